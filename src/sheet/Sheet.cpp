/*
 * Keeps one sheet's cells as a vector of rows sorted by row index, each holding cell records
 * sorted by column, and finds them by binary search. Readers decode each record's type bits and
 * fetch text and error values from the workbook's string table, which writers fill when they store
 * a value. Writers create rows and cells on demand and mark the workbook as needing recalculation.
 * Formulas sit in an append-only list that cells point at by id, so ids never move. Column
 * settings are sorted ranges, split when one column changes, and merged ranges, comments and
 * hyperlinks are checked per area or cell.
 */
#include "sheet/Sheet.h"

#include "core/Errors.h"

#include "sheet/FormulaShift.h"
#include "sheet/NumberFormat.h"
#include "sheet/SheetErrors.h"
#include "sheet/Workbook.h"

#include <algorithm>
#include <queue>

namespace {

// Binary search for the first cell whose column is at least ACol, or end() when every cell lies
// left of it; the row's cells must be sorted by column.
std::vector<TCellRecord>::iterator LowerCell(std::vector<TCellRecord> &ACells, int ACol) {
  return std::lower_bound(ACells.begin(), ACells.end(), ACol,
                          [](const TCellRecord &c, int col) { return c.Col < col; });
}

// Const twin of the search above, used by the read-only lookups.
std::vector<TCellRecord>::const_iterator LowerCell(const std::vector<TCellRecord> &ACells,
                                                   int ACol) {
  return std::lower_bound(ACells.begin(), ACells.end(), ACol,
                          [](const TCellRecord &c, int col) { return c.Col < col; });
}

} // namespace

TSheet::TSheet(TWorkbook *AWorkbook, const QString &AName, TSheetKind AKind)
    : FWorkbook(AWorkbook), FName(AName), FKind(AKind) {}

TSheet::~TSheet() = default;

// ---------------------------------------------------------------- reading cells

const TRowRecord *TSheet::FindRow(int ARow) const {
  // Works only because FRows stays sorted by Index; a miss gives null and never creates a row.
  auto it = std::lower_bound(FRows.begin(), FRows.end(), ARow,
                             [](const TRowRecord &r, int row) { return r.Index < row; });
  return (it != FRows.end() && it->Index == ARow) ? &*it : nullptr;
}

const TCellRecord *TSheet::FindCell(int ARow, int ACol) const {
  const TRowRecord *row = FindRow(ARow);
  if (!row) return nullptr;
  auto it = LowerCell(row->Cells, ACol);
  return (it != row->Cells.end() && it->Col == ACol) ? &*it : nullptr;
}

TCellRecord *TSheet::FindCellMutable(int ARow, int ACol) {
  // The const_cast is valid because this runs on a non-const sheet, so the record found is not
  // really const.
  return const_cast<TCellRecord *>(FindCell(ARow, ACol));
}

// Each row adds only its first and last stored cells, which are enough because cells are
// column-sorted: a row 3 holding columns 2, 5 and 9 adds (3,2) and (3,9). Styled blanks count
// because IsEmpty is not checked here.
TCellRange TSheet::UsedArea() const {
  TCellRange area;
  for (const TRowRecord &row : FRows) {
    if (row.Cells.empty()) continue;
    area.Include(row.Index, row.Cells.front().Col);
    area.Include(row.Index, row.Cells.back().Col);
  }
  // Merged blocks and commented cells count as used even where the file stores no cells for
  // them, as in Excel's own dimension.
  for (const TCellRange &m : FMerged) {
    area.Include(m.Top, m.Left);
    area.Include(m.Bottom, m.Right);
  }
  // Comment keys are (row, column) pairs.
  for (const auto &[pos, comment] : FComments) area.Include(pos.first, pos.second);
  return area;
}

bool TSheet::IsCellEmpty(int ARow, int ACol) const {
  const TCellRecord *c = FindCell(ARow, ACol);
  return !c || c->IsEmpty();
}

TCellType TSheet::CellType(int ARow, int ACol) const {
  const TCellRecord *c = FindCell(ARow, ACol);
  return c ? c->Type() : TCellType::ctEmpty;
}

TSheet::TDataType TSheet::DataType(int ARow, int ACol) const {
  const TCellRecord *c = FindCell(ARow, ACol);
  if (!c) return dtEmpty;
  switch (c->Type()) {
  case TCellType::ctString: return dtText;
  case TCellType::ctBoolean: return dtBoolean;
  case TCellType::ctError: return dtError;
  case TCellType::ctNumber:
    // Only numbers can be date-times: the style's number format code decides, so the same value
    // reads as dtNumber under a plain format.
    return IsDateFormatCode(FWorkbook->Styles().NumberFormatCode(c->Style)) ? dtDateTime : dtNumber;
  default: return dtEmpty;
  }
}

TCellValue TSheet::CellValue(int ARow, int ACol) const {
  const TCellRecord *c = FindCell(ARow, ACol);
  if (!c) return {};
  switch (c->Type()) {
  case TCellType::ctNumber: return TCellValue::FromNumber(c->Value.Number);
  // Booleans keep 0 or 1 in Index, not in Number.
  case TCellType::ctBoolean: return TCellValue::FromBoolean(c->Value.Index != 0);
  // String and error cells both store an index into the workbook's string table.
  case TCellType::ctString: return TCellValue::FromString(FWorkbook->Strings().Text(int(c->Value.Index)));
  case TCellType::ctError: return TCellValue::FromError(FWorkbook->Strings().Text(int(c->Value.Index)));
  default: return {};
  }
}

QString TSheet::AsString(int ARow, int ACol) const {
  const TCellRecord *c = FindCell(ARow, ACol);
  if (!c) return QString();
  switch (c->Type()) {
  case TCellType::ctNumber: return FormatGeneralNumber(c->Value.Number);
  case TCellType::ctBoolean: return c->Value.Index ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
  case TCellType::ctString:
  case TCellType::ctError: return FWorkbook->Strings().Text(int(c->Value.Index));
  default: return QString();
  }
}

double TSheet::AsFloat(int ARow, int ACol) const {
  const TCellRecord *c = FindCell(ARow, ACol);
  if (!c) return 0;
  if (c->Type() == TCellType::ctNumber) return c->Value.Number;
  if (c->Type() == TCellType::ctBoolean) return c->Value.Index ? 1 : 0;
  return 0;
}

QString TSheet::DisplayText(const TCellRecord &ACell) const {
  switch (ACell.Type()) {
  case TCellType::ctNumber:
    return FormatNumberValue(ACell.Value.Number, FWorkbook->Styles().NumberFormatCode(ACell.Style),
                             FWorkbook->Date1904());
  case TCellType::ctString: {
    const QString text = FWorkbook->Strings().Text(int(ACell.Value.Index));
    // Style 0 shows the stored text directly, without looking up a format code.
    if (ACell.Style == 0) return text;
    const QString code = FWorkbook->Styles().NumberFormatCode(ACell.Style);
    // Without '@' and with fewer than four sections (General included) the code has no text
    // section; a fourth section applies to text even without '@' ("0;-0;0;\"n/a\"" shows n/a).
    if (!code.contains(u'@') && code.count(u';') < 3) return text;
    return FormatTextValue(text, code);
  }
  case TCellType::ctBoolean: return ACell.Value.Index ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
  case TCellType::ctError: return FWorkbook->Strings().Text(int(ACell.Value.Index));
  default: return QString();
  }
}

QString TSheet::DisplayText(int ARow, int ACol) const {
  const TCellRecord *c = FindCell(ARow, ACol);
  return c ? DisplayText(*c) : QString();
}

bool TSheet::HasFormula(int ARow, int ACol) const {
  const TCellRecord *c = FindCell(ARow, ACol);
  return c && c->HasFormula();
}

const TFormula *TSheet::FormulaRecord(int ARow, int ACol) const {
  const TCellRecord *c = FindCell(ARow, ACol);
  if (!c || !c->HasFormula()) return nullptr;
  const int id = c->FormulaId();
  // An id outside the formula list gives null instead of reading past its end.
  return (id >= 0 && id < int(FFormulas.size())) ? &FFormulas[size_t(id)] : nullptr;
}

QString TSheet::Formula(int ARow, int ACol) const {
  const TCellRecord *c = FindCell(ARow, ACol);
  const TFormula *f = FormulaRecord(ARow, ACol);
  if (!c || !f) return QString();
  if (c->IsSharedChild())
    return QLatin1Char('=') + ShiftFormulaReferences(f->Text, ARow - f->MasterRow, ACol - f->MasterCol);
  return QLatin1Char('=') + f->Text;
}

int TSheet::CellStyle(int ARow, int ACol) const {
  const TCellRecord *c = FindCell(ARow, ACol);
  return c ? c->Style : 0;
}

// Styled blanks are stored but not counted.
std::int64_t TSheet::NonEmptyCellCount() const {
  std::int64_t n = 0;
  for (const TRowRecord &row : FRows)
    for (const TCellRecord &c : row.Cells)
      if (!c.IsEmpty()) ++n;
  return n;
}

// ---------------------------------------------------------------- writing cells

TRowRecord &TSheet::GetOrCreateRow(int ARow) {
  // Appending past the last row is the fast path for rows arriving in order; otherwise a new row
  // is inserted at its sorted place. Both can reallocate FRows, so references to other rows held
  // by the caller become invalid.
  Q_ASSERT(ARow >= 0 && ARow < KMaxRows);
  if (FRows.empty() || FRows.back().Index < ARow) {
    FRows.emplace_back();
    FRows.back().Index = ARow;
    return FRows.back();
  }
  auto it = std::lower_bound(FRows.begin(), FRows.end(), ARow,
                             [](const TRowRecord &r, int row) { return r.Index < row; });
  if (it != FRows.end() && it->Index == ARow) return *it;
  it = FRows.insert(it, TRowRecord());
  it->Index = ARow;
  return *it;
}

TCellRecord &TSheet::GetOrCreateCell(int ARow, int ACol) {
  Q_ASSERT(ACol >= 0 && ACol < KMaxCols);
  TRowRecord &row = GetOrCreateRow(ARow);
  // Cells are binary-searched by column and inserted at that position, which keeps the row sorted.
  auto it = LowerCell(row.Cells, ACol);
  if (it != row.Cells.end() && it->Col == ACol) return *it;
  TCellRecord cell{};
  cell.Col = static_cast<std::uint16_t>(ACol);
  // A new cell in a row or column with a format takes that format, as in Excel.
  if (row.Flags & TRowRecord::rfCustomFormat) cell.Style = row.Style;
  // Inserting shifts the row's later cells and can invalidate references to other cells of the
  // row.
  return *row.Cells.insert(it, cell);
}

void TSheet::ReleaseFormula(TCellRecord &ACell) {
  // The formula record stays in the list (ids of other cells must not move); the writer skips
  // records no cell refers to.
  ACell.Bits &= 0xF;
}

void TSheet::SetFormulaBits(TCellRecord &ACell, int AFormulaId, bool ASharedChild) {
  // The id is stored plus one, so 0 still means no formula: id 0 gives 1 << 5 = 32, and id 2 as a
  // shared child gives (3 << 5) | 16 = 112. The type bits stay as they were.
  ACell.Bits = (ACell.Bits & 0xF) | (ASharedChild ? 0x10u : 0u) |
               (static_cast<std::uint32_t>(AFormulaId + 1) << 5);
}

void TSheet::SetValue(int ARow, int ACol, const TCellValue &AValue) {
  FWorkbook->SetCalcNeeded(true);
  TCellRecord &c = GetOrCreateCell(ARow, ACol);
  ReleaseFormula(c);
  // Overwriting Bits sets the new type and drops any formula reference at the same time.
  c.Bits = static_cast<std::uint32_t>(AValue.Type);
  switch (AValue.Type) {
  case TCellType::ctNumber: c.Value.Number = AValue.Number; break;
  // Number is zeroed first so the union bytes that Index does not cover are zero too.
  case TCellType::ctBoolean: c.Value.Number = 0; c.Value.Index = AValue.Number != 0 ? 1 : 0; break;
  case TCellType::ctString:
  // The text is added to the workbook's string table, and the returned index is stored in the
  // cell.
  case TCellType::ctError: c.Value.Number = 0; c.Value.Index = std::uint32_t(FWorkbook->Strings().Add(AValue.Text)); break;
  default: c.Value.Number = 0; break;
  }
}

void TSheet::SetNumber(int ARow, int ACol, double AValue) { SetValue(ARow, ACol, TCellValue::FromNumber(AValue)); }
void TSheet::SetString(int ARow, int ACol, const QString &AText) { SetValue(ARow, ACol, TCellValue::FromString(AText)); }
void TSheet::SetBoolean(int ARow, int ACol, bool AValue) { SetValue(ARow, ACol, TCellValue::FromBoolean(AValue)); }
void TSheet::SetError(int ARow, int ACol, const QString &AError) { SetValue(ARow, ACol, TCellValue::FromError(AError)); }

void TSheet::SetFormula(int ARow, int ACol, const QString &AFormula, const TCellValue &ACached) {
  // SetValue creates the cell, stores the cached result and drops any earlier formula reference;
  // the old formula record stays in the list.
  SetValue(ARow, ACol, ACached);
  TFormula f;
  f.Text = AFormula.startsWith(u'=') ? AFormula.mid(1) : AFormula;
  f.MasterRow = ARow;
  f.MasterCol = ACol;
  // Each call appends a new record, so setting the same cell twice leaves two records.
  const int id = AddFormulaRecord(std::move(f));
  // The cell is looked up again rather than kept from SetValue, and it exists because SetValue
  // created it.
  SetFormulaBits(*FindCellMutable(ARow, ACol), id, false);
}

void TSheet::SetCellStyle(int ARow, int ACol, int AStyle) {
  // Cells hold 16-bit style indexes; a larger one must not silently name another format.
  if (AStyle < 0 || AStyle > 0xFFFF)
    throw TArgumentError(QStringLiteral("单元格格式编号 %1 超出范围（0 到 65535）").arg(AStyle));
  GetOrCreateCell(ARow, ACol).Style = static_cast<std::uint16_t>(AStyle);
}

void TSheet::ClearCellValue(int ARow, int ACol) {
  FWorkbook->SetCalcNeeded(true);
  // A missing cell is not created, and an existing one keeps its style.
  if (TCellRecord *c = FindCellMutable(ARow, ACol)) {
    c->Bits = 0;
    c->Value.Number = 0;
  }
}

bool TSheet::CanClearArea(const TCellRange &AArea) const {
  // The area plays no part: the sheet's protection and kind decide alone.
  Q_UNUSED(AArea);
  return !FProtected && IsTableView();
}

void TSheet::ClearCells(const TCellRange &AArea, unsigned AFlags) {
  // The recalculation flag is set before the checks, so it is set even when the area is empty or
  // the call throws.
  FWorkbook->SetCalcNeeded(true);
  if (AArea.IsEmpty()) return;
  if (!CanClearArea(AArea))
    throw TSheetEditError(FProtected ? QStringLiteral("工作表“%1”受保护，无法清除单元格").arg(FName)
                                     : QStringLiteral("“%1”不是工作表，无法清除单元格").arg(FName));
  // A style reduced to its number format, once per style index.
  std::map<int, std::uint16_t> numberOnly;
  // Builds the default format (style 0) carrying only the source style's number format. If that is
  // already the default's, the result is 0; if the new index does not fit 16 bits, the original
  // style is kept. Results are cached per source style, so a style used in many cells is looked up
  // once.
  auto keepNumber = [&](int AStyle) -> std::uint16_t {
    auto it = numberOnly.find(AStyle);
    if (it != numberOnly.end()) return it->second;
    TStyleTable &styles = FWorkbook->Styles();
    const TCellFormat base = styles.CellFormat(0);
    const int numFmt = styles.CellFormat(AStyle).NumFmtId;
    std::uint16_t style = 0;
    if (numFmt != base.NumFmtId) {
      TCellFormat f = base;
      f.NumFmtId = numFmt;
      f.ApplyNumberFormat = true;
      const int index = styles.FindOrAddCellFormat(f);
      style = index <= 0xFFFF ? std::uint16_t(index) : std::uint16_t(AStyle);
    }
    numberOnly.emplace(AStyle, style);
    return style;
  };
  if (AFlags & (cfValues | cfStyles | cfStylesKeepNumberFormat)) {
    // Rows are binary-searched from Area.Top, and cells from Area.Left within each row, so cells
    // outside the area are never visited.
    auto first = std::lower_bound(FRows.begin(), FRows.end(), AArea.Top,
                                  [](const TRowRecord &r, int row) { return r.Index < row; });
    for (auto row = first; row != FRows.end() && row->Index <= AArea.Bottom; ++row) {
      auto &cells = row->Cells;
      for (auto c = LowerCell(cells, AArea.Left); c != cells.end() && c->Col <= AArea.Right; ++c) {
        if (AFlags & cfValues) {
          c->Bits = 0;
          c->Value.Number = 0;
        }
        if (AFlags & cfStyles) c->Style = 0;
        else if ((AFlags & cfStylesKeepNumberFormat) && c->Style != 0) c->Style = keepNumber(c->Style);
      }
      // Only cells from Area.Left to Area.Right that are left with no value, formula or style are
      // erased; cells on either side stay.
      cells.erase(std::remove_if(LowerCell(cells, AArea.Left), cells.end(),
                                 [&](const TCellRecord &c) {
                                   return c.Col <= AArea.Right && c.IsEmpty() && c.Style == 0;
                                 }),
                  cells.end());
    }
  }
  if (AFlags & cfComments) {
    // erase returns the next iterator, which keeps the loop valid while entries are removed.
    for (auto it = FComments.begin(); it != FComments.end();)
      it = AArea.Contains(it->first.first, it->first.second) ? FComments.erase(it) : std::next(it);
  }
  // A link that only partly overlaps the area is removed whole.
  if (AFlags & cfHyperlinks) RemoveHyperlinksInArea(AArea);
}

void TSheet::RemoveCell(int ARow, int ACol) {
  FWorkbook->SetCalcNeeded(true);
  const TRowRecord *row = FindRow(ARow);
  if (!row) return;
  // The const_cast is valid on this non-const sheet. A row left with no cells stays stored.
  auto &cells = const_cast<TRowRecord *>(row)->Cells;
  auto it = LowerCell(cells, ACol);
  if (it != cells.end() && it->Col == ACol) cells.erase(it);
}

// The new id is the record's index, which stays fixed because records are only ever appended.
int TSheet::AddFormulaRecord(TFormula AFormula) {
  FFormulas.push_back(std::move(AFormula));
  return static_cast<int>(FFormulas.size() - 1);
}

void TSheet::PutCell(int ARow, const TCellRecord &ACell) {
  TRowRecord &row = GetOrCreateRow(ARow);
  auto it = LowerCell(row.Cells, ACell.Col);
  // An existing cell in that column is replaced whole, including its style and formula bits.
  if (it != row.Cells.end() && it->Col == ACell.Col)
    *it = ACell;
  else
    row.Cells.insert(it, ACell);
}

void TSheet::AppendRow(TRowRecord &&ARow) {
  // Rows arriving in ascending order are moved in without any search.
  if (FRows.empty() || FRows.back().Index < ARow.Index) {
    FRows.push_back(std::move(ARow));
    return;
  }
  // Rows out of order (rare, but Excel reads them): merge into the existing row.
  TRowRecord &row = GetOrCreateRow(ARow.Index);
  // The stored row's attributes are replaced only when the incoming row has any; the incoming
  // cells then overwrite stored cells of the same columns.
  if (ARow.HasAttributes()) {
    row.Height = ARow.Height;
    row.Style = ARow.Style;
    row.Flags = ARow.Flags;
    row.OutlineLevel = ARow.OutlineLevel;
  }
  for (const TCellRecord &c : ARow.Cells) PutCell(ARow.Index, c);
}

void TRowRecord::SortCells() {
  // The stable sort keeps input order among equal columns, which lets the last one win: columns 3,
  // 1, 3' sort to 1, 3, 3' and reduce to 1, 3'.
  std::stable_sort(Cells.begin(), Cells.end(),
                   [](const TCellRecord &a, const TCellRecord &b) { return a.Col < b.Col; });
  std::vector<TCellRecord> unique;
  unique.reserve(Cells.size());
  for (const TCellRecord &c : Cells) {
    if (!unique.empty() && unique.back().Col == c.Col) unique.back() = c;
    else unique.push_back(c);
  }
  // Assigning from a reserved copy leaves Cells at exactly the number of unique columns.
  Cells.assign(unique.begin(), unique.end());
}

void TSheet::MergeRows(std::vector<TRowRecord> &&ARows) {
  if (ARows.empty()) return;
  // A stable sort keeps repeated rows in arrival order, so the later one is merged last and wins.
  std::stable_sort(ARows.begin(), ARows.end(),
                   [](const TRowRecord &a, const TRowRecord &b) { return a.Index < b.Index; });
  std::vector<TRowRecord> merged;
  merged.reserve(FRows.size() + ARows.size());
  // Appends a row, or combines it with the last merged row when the index repeats. The later row's
  // attributes win when it has any or a style, and the combined cells are re-sorted.
  auto take = [&](TRowRecord &&ARow) {
    if (merged.empty() || merged.back().Index != ARow.Index) {
      merged.push_back(std::move(ARow));
      return;
    }
    TRowRecord &row = merged.back();
    if (ARow.HasAttributes() || ARow.Style) {
      row.Height = ARow.Height;
      row.Style = ARow.Style;
      row.Flags = ARow.Flags;
      row.OutlineLevel = ARow.OutlineLevel;
    }
    row.Cells.insert(row.Cells.end(), ARow.Cells.begin(), ARow.Cells.end());
    row.SortCells();
  };
  size_t i = 0, j = 0;
  while (i < FRows.size() || j < ARows.size()) {
    // On equal indexes the stored row goes first, so the incoming row is merged into it and its
    // cells win.
    if (j >= ARows.size() || (i < FRows.size() && FRows[i].Index <= ARows[j].Index)) take(std::move(FRows[i++]));
    else take(std::move(ARows[j++]));
  }
  // The swap replaces all rows at once; the entries of ARows are moved from.
  FRows.swap(merged);
}

// ---------------------------------------------------------------- rows and columns

double TSheet::RowHeight(int ARow) const {
  const TRowRecord *row = FindRow(ARow);
  return row ? row->Height : -1;
}

void TSheet::SetRowHeight(int ARow, double AHeight) {
  TRowRecord &row = GetOrCreateRow(ARow);
  // A negative height is stored as given, and the custom-height flag is cleared.
  row.Height = static_cast<float>(AHeight);
  if (AHeight >= 0)
    row.Flags |= TRowRecord::rfCustomHeight;
  else
    row.Flags &= ~TRowRecord::rfCustomHeight;
}

bool TSheet::IsRowHidden(int ARow) const {
  const TRowRecord *row = FindRow(ARow);
  return row && (row->Flags & TRowRecord::rfHidden);
}

void TSheet::SetRowHidden(int ARow, bool AHidden) {
  TRowRecord &row = GetOrCreateRow(ARow);
  if (AHidden)
    row.Flags |= TRowRecord::rfHidden;
  else
    row.Flags &= ~TRowRecord::rfHidden;
}

namespace {
const TColumnRange *FindColumn(const std::vector<TColumnRange> &ACols, int ACol) {
  // The ranges must be sorted and must not overlap. The search finds the first range ending at or
  // after ACol, and its First must reach ACol: with [1-3] and [6-8], column 5 finds [6-8] and
  // returns null.
  auto it = std::lower_bound(ACols.begin(), ACols.end(), ACol,
                             [](const TColumnRange &r, int col) { return r.Last < col; });
  return (it != ACols.end() && it->First <= ACol) ? &*it : nullptr;
}
} // namespace

double TSheet::ColumnWidth(int ACol) const {
  const TColumnRange *c = FindColumn(FColumns, ACol);
  return c ? c->Width : -1;
}

bool TSheet::IsColumnHidden(int ACol) const {
  const TColumnRange *c = FindColumn(FColumns, ACol);
  return c && c->Hidden;
}

// Makes ACol a range of its own so it can be changed alone.
void TSheet::SplitColumnsAt(int ACol) {
  // For example, a range 2-6 split at 4 becomes 2-3, 4 and 5-6, all with the old settings. A
  // column that no range covers gets a new single range with default settings.
  auto it = std::lower_bound(FColumns.begin(), FColumns.end(), ACol,
                             [](const TColumnRange &r, int col) { return r.Last < col; });
  if (it == FColumns.end() || it->First > ACol) {
    TColumnRange r;
    r.First = r.Last = ACol;
    FColumns.insert(it, r);
    return;
  }
  if (it->First == ACol && it->Last == ACol) return;
  TColumnRange before = *it, single = *it, after = *it;
  before.Last = ACol - 1;
  single.First = single.Last = ACol;
  after.First = ACol + 1;
  const auto pos = it - FColumns.begin();
  FColumns.erase(it);
  std::vector<TColumnRange> parts;
  if (before.First <= before.Last) parts.push_back(before);
  parts.push_back(single);
  if (after.First <= after.Last) parts.push_back(after);
  FColumns.insert(FColumns.begin() + pos, parts.begin(), parts.end());
}

void TSheet::SetColumnWidth(int ACol, double AWidth) {
  SplitColumnsAt(ACol);
  // The split above guarantees a range for ACol, so the pointer is not null.
  auto *c = const_cast<TColumnRange *>(FindColumn(FColumns, ACol));
  c->Width = AWidth;
  c->CustomWidth = AWidth >= 0;
}

void TSheet::SetColumnHidden(int ACol, bool AHidden) {
  SplitColumnsAt(ACol);
  const_cast<TColumnRange *>(FindColumn(FColumns, ACol))->Hidden = AHidden;
}

// ---------------------------------------------------------------- merged ranges

namespace {
bool ValidMerge(const TCellRange &A) {
  // Valid means more than one cell, and every edge on the grid.
  return !A.IsEmpty() && (A.Left != A.Right || A.Top != A.Bottom) && A.Left >= 0 && A.Top >= 0 &&
         A.Right < KMaxCols && A.Bottom < KMaxRows;
}
} // namespace

bool TSheet::AddMergedRange(const TCellRange &ARange) {
  if (!ValidMerge(ARange) || HasMergedInArea(ARange)) return false;
  FMerged.push_back(ARange);
  return true;
}

int TSheet::LoadMergedRanges(std::vector<TCellRange> ARanges) {
  // Sweep down the rows: the ranges open at a row are disjoint in columns, kept ordered by their
  // left column, so each new range meets at most its two neighbours.
  std::vector<size_t> order;
  order.reserve(ARanges.size());
  for (size_t i = 0; i < ARanges.size(); ++i)
    if (ValidMerge(ARanges[i])) order.push_back(i);
  // The sort is stable, so among ranges with the same top row the earlier input is checked first
  // and kept.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return ARanges[a].Top < ARanges[b].Top; });
  std::map<int, TCellRange> open; // by Left
  std::priority_queue<std::pair<int, int>, std::vector<std::pair<int, int>>, std::greater<>> ends; // (Bottom, Left)
  std::vector<bool> keep(ARanges.size(), false);
  for (size_t i : order) {
    const TCellRange &r = ARanges[i];
    // Ranges ending above this top are closed. The Bottom check skips a heap entry whose range at
    // that Left has since been closed and replaced by another.
    while (!ends.empty() && ends.top().first < r.Top) {
      const auto it = open.find(ends.top().second);
      if (it != open.end() && it->second.Bottom == ends.top().first) open.erase(it);
      ends.pop();
    }
    auto next = open.lower_bound(r.Left);
    // Open ranges do not overlap in columns, so only the nearest range starting at or after r.Left
    // and the one before it can overlap. For example, with A1:B2 open (left 0, right 1, bottom 1),
    // B2:C3 (top 1, left 1) finds that range before it, whose Right 1 reaches Left 1, and is
    // dropped.
    bool clash = next != open.end() && next->second.Left <= r.Right;
    if (!clash && next != open.begin()) clash = std::prev(next)->second.Right >= r.Left;
    if (clash) continue;
    open.emplace(r.Left, r);
    ends.push({r.Bottom, r.Left});
    keep[i] = true;
  }
  FMerged.clear();
  // Kept ranges stay in input order. The count returned also includes ranges dropped as invalid.
  for (size_t i = 0; i < ARanges.size(); ++i)
    if (keep[i]) FMerged.push_back(ARanges[i]);
  return int(ARanges.size() - FMerged.size());
}

bool TSheet::HasMergedInArea(const TCellRange &AArea) const {
  return std::any_of(FMerged.begin(), FMerged.end(),
                     [&](const TCellRange &r) { return r.Intersects(AArea); });
}

int TSheet::DeleteMergedInArea(const TCellRange &AArea) {
  const auto before = FMerged.size();
  FMerged.erase(std::remove_if(FMerged.begin(), FMerged.end(),
                               [&](const TCellRange &r) { return r.Intersects(AArea); }),
                FMerged.end());
  // Counts every range removed, including ones only touching the area.
  return static_cast<int>(before - FMerged.size());
}

TCellRange TSheet::MergedRangeAt(int ARow, int ACol) const {
  // Linear scan; with no overlaps at most one range can contain the cell.
  for (const TCellRange &r : FMerged)
    if (r.Contains(ARow, ACol)) return r;
  return {};
}

// ---------------------------------------------------------------- comments and hyperlinks

const TComment *TSheet::Comment(int ARow, int ACol) const {
  auto it = FComments.find({ARow, ACol});
  return it == FComments.end() ? nullptr : &it->second;
}

// Replaces any comment already at that cell.
void TSheet::SetComment(int ARow, int ACol, const TComment &AComment) { FComments[{ARow, ACol}] = AComment; }
void TSheet::RemoveComment(int ARow, int ACol) { FComments.erase({ARow, ACol}); }

const THyperlink *TSheet::HyperlinkAt(int ARow, int ACol) const {
  // Scans in insertion order and returns the first link whose range holds the cell.
  for (const THyperlink &h : FHyperlinks)
    if (h.Range.Contains(ARow, ACol)) return &h;
  return nullptr;
}

void TSheet::AddHyperlink(const THyperlink &ALink) { FHyperlinks.push_back(ALink); }

void TSheet::RemoveHyperlinksInArea(const TCellRange &AArea) {
  // Removes every link that overlaps the area, not only those fully inside it.
  FHyperlinks.erase(std::remove_if(FHyperlinks.begin(), FHyperlinks.end(),
                                   [&](const THyperlink &h) { return h.Range.Intersects(AArea); }),
                    FHyperlinks.end());
}
