#include "sheet/CellBlock.h"
#include "core/TextUtils.h"

#include "sheet/FormulaShift.h"
#include "sheet/NumberFormat.h"
#include "sheet/SheetEditor.h"
#include "sheet/Workbook.h"

#include <algorithm>
#include <climits>
#include <unordered_map>

// ---------------------------------------------------------------- the block's data

struct TCellBlock::TData {
  // A style resolved into its parts, so another workbook can rebuild it.
  struct TStyle {
    int SourceIndex = 0;
    TCellFormat Format;
    TFont Font;
    TFill Fill;
    TBorder Border;
    int NumFmtId = 0;
    QString NumFmtCode;
  };
  // A formula of the block: Text is the formula of the cell at (Row, Col) of the source sheet;
  // block cells marked as children carry it moved to their own position.
  struct TFormulaEntry {
    QString Text;
    int Row = 0, Col = 0;
    TFormulaKind Kind = TFormulaKind::fkNormal;
    TCellRange Ref; // array formulas: the range, in source coordinates
    QList<QPair<QString, QString>> Options;
  };
  struct TRow {
    int Index = 0;                  // relative to the area's top
    std::vector<TCellRecord> Cells; // Col relative to the area's left; Style = block style;
                                    // text/error Value.Index = block text; formula = block entry
  };

  TCellRange Area;
  std::uint64_t SourceContent = 0;
  bool Date1904 = false; // the source workbook's date system
  std::vector<TRow> Rows;
  std::vector<QString> Texts;
  std::vector<QByteArray> RichBlobs; // parallel to Texts; empty for plain texts
  std::vector<std::vector<TRichRun>> RichRuns; // parallel to Texts
  std::vector<std::uint32_t> SourceTextIndex; // parallel to Texts
  std::vector<TStyle> Styles;
  std::vector<TFormulaEntry> Formulas;
  std::vector<std::pair<std::pair<int, int>, TComment>> Comments; // relative positions
  std::vector<TCellRange> Merged;                                 // relative
  std::vector<THyperlink> Hyperlinks;                             // relative
  std::vector<double> ColumnWidths;                               // per column; < 0 = default
  std::size_t CellCount = 0;
};

TCellBlock::TCellBlock() = default;
TCellBlock::~TCellBlock() = default;
TCellBlock::TCellBlock(const TCellBlock &) = default;
TCellBlock::TCellBlock(TCellBlock &&) noexcept = default;
TCellBlock &TCellBlock::operator=(const TCellBlock &) = default;
TCellBlock &TCellBlock::operator=(TCellBlock &&) noexcept = default;

int TCellBlock::RowCount() const { return FData ? FData->Area.RowCount() : 0; }
int TCellBlock::ColCount() const { return FData ? FData->Area.ColCount() : 0; }
TCellRange TCellBlock::SourceArea() const { return FData ? FData->Area : TCellRange(); }
std::size_t TCellBlock::StoredCellCount() const { return FData ? FData->CellCount : 0; }

namespace {

// Days between the two date systems' day 0: 1904-01-01 is serial 1462 in the 1900 system.
constexpr double KDateSystemDays = 1462;

// A code that shows elapsed time ([h]:mm, [mm]:ss): a duration, the same in both date systems.
bool IsDurationCode(const QString &ACode) {
  bool quoted = false;
  for (int i = 0; i + 1 < ACode.size(); ++i) {
    const QChar c = ACode.at(i);
    if (c == u'"') quoted = !quoted;
    else if (c == u'\\') ++i;
    else if (!quoted && c == u'[') {
      // [h], [hh], [mm], [ss] — not a colour such as [Magenta] or a condition
      const int close = ACode.indexOf(u']', i + 1);
      if (close < 0) return false;
      const QString inner = ACode.mid(i + 1, close - i - 1).toLower();
      if (!inner.isEmpty() && (inner.count(u'h') == inner.size() || inner.count(u'm') == inner.size() ||
                               inner.count(u's') == inner.size()))
        return true;
      i = close;
    }
  }
  return false;
}

TCellRange Moved(const TCellRange &A, int ADr, int ADc) {
  return {A.Left + ADc, A.Top + ADr, A.Right + ADc, A.Bottom + ADr};
}

bool Inside(const TCellRange &AInner, const TCellRange &AOuter) {
  return !AInner.IsEmpty() && AInner.Left >= AOuter.Left && AInner.Right <= AOuter.Right &&
         AInner.Top >= AOuter.Top && AInner.Bottom <= AOuter.Bottom;
}

// Index map from a source numbering to the block's: dense while the source list is small enough,
// hashed otherwise.
class TIndexMap {
public:
  TIndexMap(std::size_t ASourceCount, std::size_t AExpected) {
    if (ASourceCount <= std::max<std::size_t>(1u << 16, AExpected * 4)) FDense.assign(ASourceCount, -1);
    else FUseHash = true;
  }
  int Find(std::uint32_t AKey) const {
    if (!FUseHash) return AKey < FDense.size() ? FDense[AKey] : -1;
    const auto it = FHash.find(AKey);
    return it == FHash.end() ? -1 : it->second;
  }
  void Set(std::uint32_t AKey, int AValue) {
    if (!FUseHash) {
      if (AKey >= FDense.size()) FDense.resize(AKey + 1, -1);
      FDense[AKey] = AValue;
    } else {
      FHash[AKey] = AValue;
    }
  }

private:
  bool FUseHash = false;
  std::vector<int> FDense;
  std::unordered_map<std::uint32_t, int> FHash;
};

} // namespace

// ---------------------------------------------------------------- copy

TCellBlock CopyCellBlock(const TSheet &ASource, const TCellRange &AArea) {
  auto data = std::make_shared<TCellBlock::TData>();
  TCellRange area = AArea;
  area.Left = qMax(0, area.Left);
  area.Top = qMax(0, area.Top);
  area.Right = qMin(KMaxCols - 1, area.Right);
  area.Bottom = qMin(KMaxRows - 1, area.Bottom);
  TCellBlock block;
  if (area.IsEmpty()) {
    block.FData = data;
    return block;
  }
  data->Area = area;
  const TWorkbook &wb = ASource.Workbook();
  data->SourceContent = wb.ContentId();
  data->Date1904 = wb.Date1904();
  const TStringTable &strings = wb.Strings();
  const TStyleTable &styles = wb.Styles();

  const auto &rows = ASource.Rows();
  auto firstRow = std::lower_bound(rows.begin(), rows.end(), area.Top,
                                   [](const TRowRecord &r, int row) { return r.Index < row; });
  const std::size_t expected =
      std::size_t(std::min<std::int64_t>(std::int64_t(area.RowCount()) * area.ColCount(), 1 << 24));
  TIndexMap textMap(std::size_t(strings.Count()), expected);
  std::vector<int> styleMap(std::size_t(qMax(1, styles.CellFormatCount())), -1);
  std::vector<int> formulaMap(ASource.Formulas().size(), -1);

  auto blockStyle = [&](int ASourceStyle) -> std::uint16_t {
    if (ASourceStyle < 0 || std::size_t(ASourceStyle) >= styleMap.size()) ASourceStyle = 0;
    int &slot = styleMap[std::size_t(ASourceStyle)];
    if (slot < 0) {
      TCellBlock::TData::TStyle s;
      s.SourceIndex = ASourceStyle;
      s.Format = styles.CellFormat(ASourceStyle);
      auto pick = [](const auto &AList, int AIndex) {
        using T = std::decay_t<decltype(AList[0])>;
        return AIndex >= 0 && std::size_t(AIndex) < AList.size() ? AList[std::size_t(AIndex)] : T();
      };
      s.Font = pick(styles.Fonts, s.Format.FontId);
      s.Fill = pick(styles.Fills, s.Format.FillId);
      s.Border = pick(styles.Borders, s.Format.BorderId);
      s.NumFmtId = s.Format.NumFmtId;
      s.NumFmtCode = styles.NumberFormatCodeById(s.NumFmtId);
      slot = int(data->Styles.size());
      data->Styles.push_back(std::move(s));
    }
    return std::uint16_t(slot);
  };

  auto blockText = [&](std::uint32_t ASourceIndex) -> std::uint32_t {
    int i = textMap.Find(ASourceIndex);
    if (i < 0) {
      i = int(data->Texts.size());
      data->Texts.push_back(strings.Text(int(ASourceIndex)));
      data->RichBlobs.push_back(strings.IsRich(int(ASourceIndex)) ? strings.RichBlob(int(ASourceIndex)) : QByteArray());
      data->RichRuns.push_back(strings.RichRuns(int(ASourceIndex)));
      data->SourceTextIndex.push_back(ASourceIndex);
      textMap.Set(ASourceIndex, i);
    }
    return std::uint32_t(i);
  };

  // Returns the block entry for the formula of a source cell and whether the cell is a child of
  // it (-1: the cell arrives as its value only).
  auto blockFormula = [&](int ARow, const TCellRecord &ACell, bool &AChild) -> int {
    const int id = ACell.FormulaId();
    if (id < 0 || std::size_t(id) >= ASource.Formulas().size()) return -1;
    const TFormula &f = ASource.Formulas()[std::size_t(id)];
    if (f.Kind == TFormulaKind::fkDataTable) return -1;
    if (f.Kind == TFormulaKind::fkArray) {
      const bool master = !ACell.IsSharedChild() && f.MasterRow == ARow && f.MasterCol == ACell.Col;
      if (!master || !Inside(f.Ref.IsEmpty() ? TCellRange{ACell.Col, ARow, ACell.Col, ARow} : f.Ref, area))
        return -1;
      AChild = false;
      TCellBlock::TData::TFormulaEntry e;
      e.Text = f.Text;
      e.Row = ARow;
      e.Col = ACell.Col;
      e.Kind = TFormulaKind::fkArray;
      e.Ref = f.Ref.IsEmpty() ? TCellRange{ACell.Col, ARow, ACell.Col, ARow} : f.Ref;
      e.Options = f.Options;
      data->Formulas.push_back(std::move(e));
      return int(data->Formulas.size() - 1);
    }
    int &slot = formulaMap[std::size_t(id)];
    if (slot >= 0) {
      AChild = true;
      return slot;
    }
    // The first cell of a formula group met in the block carries the group's text.
    TCellBlock::TData::TFormulaEntry e;
    const bool child = ACell.IsSharedChild() || f.MasterRow != ARow || f.MasterCol != ACell.Col;
    e.Text = child ? ShiftFormulaReferences(f.Text, ARow - f.MasterRow, ACell.Col - f.MasterCol) : f.Text;
    e.Row = ARow;
    e.Col = ACell.Col;
    if (child && e.Text.count(QLatin1String("#REF!")) != f.Text.count(QLatin1String("#REF!"))) {
      // Moving the group's text to this cell lost references the next cells still have: give
      // this cell an entry of its own and let the group keep its master's text.
      TCellBlock::TData::TFormulaEntry own = e;
      own.Options = f.Options;
      data->Formulas.push_back(std::move(own));
      const int ownIndex = int(data->Formulas.size() - 1);
      e.Text = f.Text;
      e.Row = f.MasterRow;
      e.Col = f.MasterCol;
      e.Options = f.Options;
      data->Formulas.push_back(std::move(e));
      slot = int(data->Formulas.size() - 1);
      AChild = false;
      return ownIndex;
    }
    e.Options = f.Options;
    data->Formulas.push_back(std::move(e));
    slot = int(data->Formulas.size() - 1);
    AChild = false;
    return slot;
  };

  for (auto row = firstRow; row != rows.end() && row->Index <= area.Bottom; ++row) {
    auto cell = std::lower_bound(row->Cells.begin(), row->Cells.end(), area.Left,
                                 [](const TCellRecord &c, int col) { return c.Col < col; });
    const auto end = std::lower_bound(cell, row->Cells.end(), area.Right + 1,
                                      [](const TCellRecord &c, int col) { return c.Col < col; });
    if (cell == end) continue;
    TCellBlock::TData::TRow out;
    out.Index = row->Index - area.Top;
    out.Cells.reserve(size_t(end - cell));
    for (; cell != end; ++cell) {
      if (cell->IsEmpty() && cell->Style == 0) continue;
      TCellRecord c = *cell;
      c.Col = std::uint16_t(cell->Col - area.Left);
      c.Style = blockStyle(cell->Style);
      const TCellType type = cell->Type();
      if (type == TCellType::ctString || type == TCellType::ctError)
        c.Value.Index = blockText(cell->Value.Index);
      c.Bits &= 0xF;
      if (cell->HasFormula()) {
        bool child = false;
        const int entry = blockFormula(row->Index, *cell, child);
        if (entry >= 0) TSheetEditor::SetFormulaBits(c, entry, child);
      }
      out.Cells.push_back(c);
    }
    if (!out.Cells.empty()) {
      data->CellCount += out.Cells.size();
      data->Rows.push_back(std::move(out));
    }
  }

  for (const auto &[pos, comment] : ASource.Comments())
    if (area.Contains(pos.first, pos.second))
      data->Comments.push_back({{pos.first - area.Top, pos.second - area.Left}, comment});
  for (const TCellRange &m : ASource.MergedRanges())
    if (Inside(m, area)) data->Merged.push_back(Moved(m, -area.Top, -area.Left));
  for (const THyperlink &h : ASource.Hyperlinks())
    if (Inside(h.Range, area)) {
      THyperlink l = h;
      l.Range = Moved(h.Range, -area.Top, -area.Left);
      data->Hyperlinks.push_back(l);
    }
  data->ColumnWidths.reserve(std::size_t(area.ColCount()));
  for (int c = area.Left; c <= area.Right; ++c) data->ColumnWidths.push_back(ASource.ColumnWidth(c));

  block.FData = std::move(data);
  return block;
}

// ---------------------------------------------------------------- paste

namespace {

class TPaster {
public:
  TPaster(const TCellBlock::TData &AData, TSheet &ATarget, int ATop, int ALeft, unsigned AOptions,
          TPasteTransfer *ATransfer)
      : D(AData), FTarget(ATarget), FWorkbook(ATarget.Workbook()), FTop(ATop), FLeft(ALeft),
        FOptions(AOptions), FTransfer(ATransfer) {
    FDr = ATop - AData.Area.Top;
    FDc = ALeft - AData.Area.Left;
    FSame = AData.SourceContent == FWorkbook.ContentId();
    FValues = AOptions & (cpoValues | cpoFormulas);
    FFormulas = AOptions & cpoFormulas;
    FStyles = AOptions & cpoStyles;
    FNumFmt = AOptions & cpoNumberFormatting;
    FSkipBlanks = AOptions & cpoSkipBlanks;
    FTextMap.assign(D.Texts.size(), -1);
    FFullStyleMap.assign(D.Styles.size(), -1);
    FFormulaMap.assign(D.Formulas.size(), -2);
    if (!FSame && D.Date1904 != FWorkbook.Date1904()) {
      FDateShift = D.Date1904 ? KDateSystemDays : -KDateSystemDays;
      FDateStyle.assign(D.Styles.size(), -1);
    }
  }

  void Run() {
    if (FValues || FStyles || FNumFmt) PasteCells();
    const TCellRange target{FLeft, FTop, FLeft + D.Area.ColCount() - 1, FTop + D.Area.RowCount() - 1};
    if (FOptions & cpoComments) {
      auto &comments = TSheetEditor::Comments(FTarget);
      if (!FSkipBlanks)
        for (auto it = comments.begin(); it != comments.end();)
          it = target.Contains(it->first.first, it->first.second) ? comments.erase(it) : std::next(it);
      for (const auto &[pos, comment] : D.Comments) comments[{pos.first + FTop, pos.second + FLeft}] = comment;
    }
    if (FStyles) {
      FTarget.DeleteMergedInArea(target);
      for (const TCellRange &m : D.Merged) FTarget.AddMergedRange(Moved(m, FTop, FLeft));
    }
    if (FValues) {
      if (!FSkipBlanks) FTarget.RemoveHyperlinksInArea(target);
      for (const THyperlink &h : D.Hyperlinks) {
        THyperlink l = h;
        l.Range = Moved(h.Range, FTop, FLeft);
        if (!FSame && l.Target.isEmpty() && !l.Location.isEmpty() && FTransfer && FTransfer->CarryLocation)
          l.Location = FTransfer->CarryLocation(l.Location);
        FTarget.AddHyperlink(l);
      }
    }
    if (FOptions & cpoColumnWidths)
      for (int i = 0; i < int(D.ColumnWidths.size()); ++i)
        if (D.ColumnWidths[size_t(i)] >= 0 || FTarget.ColumnWidth(FLeft + i) >= 0)
          FTarget.SetColumnWidth(FLeft + i, D.ColumnWidths[size_t(i)]);
  }

private:
  // ---- texts, styles, formulas of the target

  std::uint32_t TargetText(std::uint32_t ABlockText) {
    int &slot = FTextMap[ABlockText];
    if (slot < 0) {
      TStringTable &strings = FWorkbook.Strings();
      const std::uint32_t src = D.SourceTextIndex[ABlockText];
      if (FSame && int(src) < strings.Count()) slot = int(src);
      else if (!D.RichBlobs[ABlockText].isEmpty() || !D.RichRuns[ABlockText].empty())
        slot = strings.AppendRich(D.Texts[ABlockText], D.RichBlobs[ABlockText], D.RichRuns[ABlockText]);
      else slot = strings.Add(D.Texts[ABlockText]);
    }
    return std::uint32_t(slot);
  }

  int MapNumFmt(const TCellBlock::TData::TStyle &AStyle) {
    if (FSame) return AStyle.NumFmtId;
    return FWorkbook.Styles().FindOrAddNumberFormat(AStyle.NumFmtId, AStyle.NumFmtCode);
  }

  // The block style as a target cell format, every part remapped.
  int FullStyle(int ABlockStyle) {
    int &slot = FFullStyleMap[size_t(ABlockStyle)];
    if (slot >= 0) return slot;
    const TCellBlock::TData::TStyle &s = D.Styles[size_t(ABlockStyle)];
    TStyleTable &styles = FWorkbook.Styles();
    if (FSame && s.SourceIndex < styles.CellFormatCount()) return slot = s.SourceIndex;
    TCellFormat f = s.Format;
    f.NumFmtId = MapNumFmt(s);
    f.FontId = styles.FindOrAddFont(s.Font);
    f.FillId = styles.FindOrAddFill(s.Fill);
    f.BorderId = styles.FindOrAddBorder(s.Border);
    f.XfId = 0; // named cell styles are the source workbook's own
    return slot = Checked(styles.FindOrAddCellFormat(f));
  }

  // Cells hold a style in 16 bits; a workbook beyond that many formats takes no more.
  int Checked(int AStyle) const {
    if (AStyle > 0xFFFF)
      throw TSheetEditError(QStringLiteral("无法粘贴到工作表“%1”：工作簿中的单元格格式已超过 65536 种").arg(FTarget.Name()));
    return AStyle;
  }

  // The style a target cell ends with, from its own (ATarget) and the block's (-1: a cell the
  // block does not store, i.e. the default format).
  int ResultStyle(int ATarget, int ABlockStyle) {
    if (!FStyles && !FNumFmt) return ATarget;
    if (FStyles && FNumFmt) return ABlockStyle < 0 ? 0 : FullStyle(ABlockStyle);
    const std::uint64_t key = (std::uint64_t(std::uint32_t(ATarget)) << 32) | std::uint32_t(ABlockStyle + 1);
    const auto it = FMixed.find(key);
    if (it != FMixed.end()) return it->second;
    TStyleTable &styles = FWorkbook.Styles();
    TCellFormat f;
    if (FStyles) {
      // Everything from the block except the number format, which stays the target's.
      f = ABlockStyle < 0 ? styles.CellFormat(0) : styles.CellFormat(FullStyle(ABlockStyle));
      const TCellFormat &own = styles.CellFormat(ATarget);
      f.NumFmtId = own.NumFmtId;
      f.ApplyNumberFormat = own.ApplyNumberFormat;
    } else {
      f = styles.CellFormat(ATarget);
      f.NumFmtId = ABlockStyle < 0 ? 0 : MapNumFmt(D.Styles[size_t(ABlockStyle)]);
      f.ApplyNumberFormat = f.NumFmtId != 0;
    }
    const int result = Checked(styles.FindOrAddCellFormat(f));
    FMixed.emplace(key, result);
    return result;
  }

  // The formula text moved by the paste and carried into the target; false: the cell is to keep
  // its value.
  bool MovedText(const QString &AText, int ADr, int ADc, QString &AOut) const {
    AOut = ShiftFormulaReferences(AText, ADr, ADc);
    if (FSame)
      return true;
    if (FTransfer && FTransfer->CarryFormula)
      return FTransfer->CarryFormula(AOut);
    AOut = BreakMissingSheetReferences(AOut, [this](const QString &AName) { return FWorkbook.SheetIndexByName(AName) >= 0; });
    return true;
  }

  // Writes the formula of the block cell into the target cell at (ARow, ACell.Col); false when
  // the cell is to keep its value instead.
  bool PutFormula(TCellRecord &ACell, int ARow, const TCellRecord &ABlockCell) {
    const int entry = ABlockCell.FormulaId();
    const TCellBlock::TData::TFormulaEntry &e = D.Formulas[size_t(entry)];
    int &slot = FFormulaMap[size_t(entry)];
    if (slot == -3)
      return PutBroken(ACell, ARow, ABlockCell, e);
    if (slot == -2) {
      // First use: the group's text moved by the paste, shared by its cells when nothing was lost.
      TFormula f;
      if (!MovedText(e.Text, FDr, FDc, f.Text)) {
        slot = -3; // the group's cells all name what the target lacks
        return PutBroken(ACell, ARow, ABlockCell, e);
      }
      f.MasterRow = e.Row + FDr;
      f.MasterCol = e.Col + FDc;
      f.Kind = e.Kind == TFormulaKind::fkArray ? TFormulaKind::fkArray : TFormulaKind::fkNormal;
      if (f.Kind == TFormulaKind::fkArray) f.Ref = Moved(e.Ref, FDr, FDc);
      f.Options = e.Options;
      const bool onGrid = f.MasterRow >= 0 && f.MasterRow < KMaxRows && f.MasterCol >= 0 && f.MasterCol < KMaxCols;
      if (onGrid && f.Text.count(QLatin1String("#REF!")) == e.Text.count(QLatin1String("#REF!")))
        slot = FTarget.AddFormulaRecord(std::move(f));
      else
        slot = -1; // per cell
    }
    if (slot >= 0) {
      const bool child = ABlockCell.IsSharedChild() || ARow != e.Row + FDr || ACell.Col != e.Col + FDc;
      TSheetEditor::SetFormulaBits(ACell, slot, child);
      return true;
    }
    const int srcRow = ARow - FDr, srcCol = ACell.Col - FDc;
    const QString own = ShiftFormulaReferences(e.Text, srcRow - e.Row, srcCol - e.Col);
    TFormula f;
    if (!MovedText(own, FDr, FDc, f.Text))
      return PutBroken(ACell, ARow, ABlockCell, e);
    f.MasterRow = ARow;
    f.MasterCol = ACell.Col;
    f.Options = e.Options;
    TSheetEditor::SetFormulaBits(ACell, FTarget.AddFormulaRecord(std::move(f)), false);
    return true;
  }

  // A formula that cannot be carried, in a cell without a cached value: rather than a blank, the
  // formula with what cannot be carried made #REF! (when the transfer says how).
  bool PutBroken(TCellRecord &ACell, int ARow, const TCellRecord &ABlockCell,
                 const TCellBlock::TData::TFormulaEntry &AEntry) {
    if (ABlockCell.Type() != TCellType::ctEmpty || !FTransfer || !FTransfer->BreakFormula)
      return false;
    const int srcRow = ARow - FDr, srcCol = ACell.Col - FDc;
    TFormula f;
    f.Text = FTransfer->BreakFormula(
        ShiftFormulaReferences(ShiftFormulaReferences(AEntry.Text, srcRow - AEntry.Row, srcCol - AEntry.Col), FDr, FDc));
    f.MasterRow = ARow;
    f.MasterCol = ACell.Col;
    f.Options = AEntry.Options;
    TSheetEditor::SetFormulaBits(ACell, FTarget.AddFormulaRecord(std::move(f)), false);
    ++FTransfer->FormulasBroken;
    return true;
  }

  // Whether block style AStyle shows a number as a date (a day, not only a time or a duration).
  bool IsDateStyle(int AStyle) {
    if (AStyle < 0 || size_t(AStyle) >= FDateStyle.size())
      return false;
    signed char &known = FDateStyle[size_t(AStyle)];
    if (known < 0) {
      const QString &code = D.Styles[size_t(AStyle)].NumFmtCode;
      known = IsDateFormatCode(code) && !IsDurationCode(code) ? 1 : 0;
    }
    return known == 1;
  }

  // A number cell of a date style carried into the target's date system.
  void ConvertDate(TCellRecord &ACell, int ABlockStyle) {
    if (FDateShift == 0 || ACell.Type() != TCellType::ctNumber || !IsDateStyle(ABlockStyle))
      return;
    const double v = ACell.Value.Number;
    // Times of day carry no date; a 1900 date before 1904 has no 1904 serial.
    if (!(v >= 1) || (FDateShift < 0 && v < KDateSystemDays))
      return;
    ACell.Value.Number = v + FDateShift;
    if (FTransfer)
      ++FTransfer->DatesConverted;
  }

  // ---- cells

  // The target cell made from the block cell B over the target's own cell T (null when none).
  // Returns false when the result is to be dropped (nothing left in it).
  bool Combine(const TCellRecord *T, const TCellRecord *B, int ARow, int ACol, std::uint16_t ARowStyle,
               TCellRecord &AOut) {
    const bool blank = !B || B->IsEmpty();
    if (blank && FSkipBlanks) {
      if (!T) return false;
      AOut = *T;
      return true;
    }
    if (T) {
      AOut = *T;
    } else {
      AOut = TCellRecord{};
      AOut.Col = std::uint16_t(ACol);
      AOut.Style = ARowStyle;
    }
    if (FValues) {
      AOut.Bits = 0;
      AOut.Value.Number = 0;
      if (!blank) {
        const TCellType type = B->Type();
        AOut.Bits = std::uint32_t(type);
        if (type == TCellType::ctString || type == TCellType::ctError) AOut.Value.Index = TargetText(B->Value.Index);
        else AOut.Value = B->Value;
        ConvertDate(AOut, B->Style);
        if (FFormulas && B->HasFormula() && !PutFormula(AOut, ARow, *B) && FTransfer)
          ++FTransfer->FormulasAsValues;
      }
    }
    AOut.Style = std::uint16_t(ResultStyle(AOut.Style, B ? int(B->Style) : -1));
    return !(AOut.IsEmpty() && AOut.Style == 0);
  }

  void MergeRow(TRowRecord &ARow, const TCellBlock::TData::TRow *ABlock) {
    static const std::vector<TCellRecord> KNone;
    const std::vector<TCellRecord> &src = ABlock ? ABlock->Cells : KNone;
    std::vector<TCellRecord> &cells = ARow.Cells;
    const int right = FLeft + D.Area.ColCount() - 1;
    const std::uint16_t rowStyle = (ARow.Flags & TRowRecord::rfCustomFormat) ? ARow.Style : 0;
    auto first = std::lower_bound(cells.begin(), cells.end(), FLeft,
                                  [](const TCellRecord &c, int col) { return c.Col < col; });
    auto last = std::lower_bound(first, cells.end(), right + 1,
                                 [](const TCellRecord &c, int col) { return c.Col < col; });
    std::vector<TCellRecord> mid;
    mid.reserve(size_t(last - first) + src.size());
    auto t = first;
    size_t b = 0;
    TCellRecord out;
    auto putCell = [&](const TCellRecord *T, const TCellRecord *B, int ACol) {
      if (Combine(T, B, ARow.Index, ACol, rowStyle, out)) mid.push_back(out);
    };
    while (t != last || b < src.size()) {
      const int tc = t != last ? t->Col : INT_MAX;
      const int bc = b < src.size() ? src[b].Col + FLeft : INT_MAX;
      if (tc < bc) putCell(&*t++, nullptr, tc);
      else if (bc < tc) putCell(nullptr, &src[b++], bc);
      else putCell(&*t++, &src[b++], tc);
    }
    if (cells.empty()) {
      cells.swap(mid);
    } else if (mid.size() == size_t(last - first)) {
      std::copy(mid.begin(), mid.end(), first);
    } else {
      const auto pos = first - cells.begin();
      cells.erase(first, last);
      cells.insert(cells.begin() + pos, mid.begin(), mid.end());
    }
  }

  void PasteCells() {
    std::vector<TRowRecord> &rows = TSheetEditor::Rows(FTarget);
    const int top = FTop, bottom = FTop + D.Area.RowCount() - 1;
    auto first = std::lower_bound(rows.begin(), rows.end(), top,
                                  [](const TRowRecord &r, int row) { return r.Index < row; });
    auto last = std::lower_bound(first, rows.end(), bottom + 1,
                                 [](const TRowRecord &r, int row) { return r.Index < row; });
    // Rows of the target that the block has nothing for only change when blanks overwrite.
    const bool blanksWrite = !FSkipBlanks;
    std::vector<TRowRecord> mid;
    mid.reserve(size_t(last - first) + D.Rows.size());
    auto t = first;
    size_t b = 0;
    auto keep = [&](TRowRecord &&ARow, bool AExisted) {
      if (!ARow.Cells.empty() || (AExisted && (ARow.HasAttributes() || ARow.Style))) mid.push_back(std::move(ARow));
    };
    while (t != last || b < D.Rows.size()) {
      const int tr = t != last ? t->Index : INT_MAX;
      const int br = b < D.Rows.size() ? D.Rows[b].Index + top : INT_MAX;
      if (tr < br) {
        TRowRecord row = std::move(*t++);
        if (blanksWrite) MergeRow(row, nullptr);
        keep(std::move(row), true);
      } else if (br < tr) {
        TRowRecord row;
        row.Index = br;
        MergeRow(row, &D.Rows[b++]);
        keep(std::move(row), false);
      } else {
        TRowRecord row = std::move(*t++);
        MergeRow(row, &D.Rows[b++]);
        keep(std::move(row), true);
      }
    }
    const auto pos = first - rows.begin();
    if (mid.size() == size_t(last - first)) {
      std::move(mid.begin(), mid.end(), first);
    } else {
      rows.erase(first, last);
      rows.insert(rows.begin() + pos, std::make_move_iterator(mid.begin()), std::make_move_iterator(mid.end()));
    }
  }

  const TCellBlock::TData &D;
  TSheet &FTarget;
  TWorkbook &FWorkbook;
  int FTop, FLeft;
  unsigned FOptions;
  TPasteTransfer *FTransfer = nullptr;
  int FDr = 0, FDc = 0;
  double FDateShift = 0; // days added to a date serial: 1904 -> 1900 +1462, 1900 -> 1904 -1462
  std::vector<signed char> FDateStyle; // per block style: -1 not known yet, 0 no date, 1 date
  bool FSame = false, FValues = false, FFormulas = false, FStyles = false, FNumFmt = false, FSkipBlanks = false;
  std::vector<int> FTextMap, FFullStyleMap, FFormulaMap;
  std::unordered_map<std::uint64_t, int> FMixed;
};

} // namespace

void PasteCellBlock(const TCellBlock &ABlock, TSheet &ATarget, int ATopRow, int ALeftCol, unsigned AOptions,
                    TPasteTransfer *ATransfer) {
  if (!ABlock.FData || ABlock.IsEmpty()) return;
  ATarget.Workbook().SetCalcNeeded(true);
  const TCellBlock::TData &d = *ABlock.FData;
  if (ATopRow < 0 || ALeftCol < 0 || ATopRow + d.Area.RowCount() > KMaxRows ||
      ALeftCol + d.Area.ColCount() > KMaxCols)
    throw TSheetEditError(QStringLiteral("无法粘贴到工作表“%1”的 %2：%3的区域超出了工作表的范围")
                              .arg(ATarget.Name(), CellRefName(qMax(0, ATopRow), qMax(0, ALeftCol)),
                                   AreaSizeText(d.Area.RowCount(), d.Area.ColCount())));
  if (ATarget.IsProtected())
    throw TSheetEditError(QStringLiteral("工作表“%1”受保护，无法粘贴").arg(ATarget.Name()));
  if (!ATarget.IsTableView())
    throw TSheetEditError(QStringLiteral("“%1”不是工作表，无法粘贴单元格").arg(ATarget.Name()));
  TPaster(d, ATarget, ATopRow, ALeftCol, AOptions, ATransfer).Run();
}
