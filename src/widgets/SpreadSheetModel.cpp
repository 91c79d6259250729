/*
 * Shows one sheet of a TWorkbook to Qt item views and turns edits into undoable commands.
 * SetWorkbook resets the caches and theme, then SetSheetIndex picks the sheet and sizes the grid
 * from its used area plus a margin; GrowToHold later widens it as edits reach the edge. Cell looks
 * come from StyleLook, which builds each style's font, fill, borders and alignment once and caches
 * it; CellLook lays conditional-format results over them with a second cache. Typing, clearing and
 * pasting change the sheet directly, then push a TCellEditCommand holding the touched cells'
 * states before and after. ApplyStates restores such states, and it is where the code emits
 * dataChanged and marks the document modified.
 */
#include "SpreadSheetModel.h"

#include "SpreadSheetInput.h"
#include "sheet/ConditionalFormat.h"
#include "sheet/NumberFormat.h"
#include "sheet/Workbook.h"
#include "sheet/xlsx/XlsxExtras.h"

#include <QXmlStreamReader>
#include <algorithm>
#include <cmath>

namespace {

// The grid shows 50 rows and 5 columns past the used area, and never fewer than 100 rows or 26
// columns. A sheet used to row index 199 shows 250 rows.
const int KRowMargin = 50, KMinRows = 100;
const int KColMargin = 5, KMinCols = 26;

// Excel's default palette (indexes 8..63; 0..7 repeat the first eight).
const std::uint32_t KPalette[56] = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0x800000, 0x008000, 0x000080,
    0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080, 0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF, 0x660066, 0xFF8080,
    0x0066CC, 0xCCCCFF, 0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000, 0x008080, 0x0000FF, 0x00CCFF,
    0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99, 0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00,
    0xFF9900, 0xFF6600, 0x666699, 0x969696, 0x003366, 0x339966, 0x003300, 0x333300, 0x993300, 0x993366, 0x333399,
    0x333333};

// The Office theme's colours in Excel's theme index order (light 1, dark 1, light 2, dark 2,
// accents 1..6, hyperlink, followed hyperlink), used when a workbook has no theme part.
const std::uint32_t KDefaultTheme[12] = {0xFFFFFF, 0x000000, 0xEEECE1, 0x1F497D, 0x4F81BD, 0xC0504D,
                                         0x9BBB59, 0x8064A2, 0x4BACC6, 0xF79646, 0x0000FF, 0x800080};

// Tint works on HSL lightness. A negative tint darkens toward black and a positive one lightens
// toward white: l = 0.5 with tint 0.4 gives 0.5·0.6 + 0.4 = 0.7, and tint -0.25 gives 0.375.
QColor ApplyTint(const QColor &AColor, double ATint) {
  if (ATint == 0)
    return AColor;
  float h = 0, s = 0, l = 0, a = 1;
  AColor.getHslF(&h, &s, &l, &a);
  l = ATint < 0 ? float(l * (1 + ATint)) : float(l * (1 - ATint) + ATint);
  return QColor::fromHslF(h, s, std::clamp(l, 0.0f, 1.0f), a);
}

// Maps a border style name to a pen. An empty or "none" style returns the default look unchanged,
// so no colour or width is set.
TBorderLook BorderLook(const TBorderLine &ALine, const QColor &AColor) {
  TBorderLook look;
  const QString &s = ALine.Style;
  if (s.isEmpty() || s == QLatin1String("none"))
    return look;
  look.Color = AColor;
  look.Width = 1;
  // All medium variants and slantDashDot draw 2 pixels wide, thick draws 3, and double keeps width
  // 1 with the Double flag.
  if (s == QLatin1String("medium") || s.startsWith(QLatin1String("medium")) || s == QLatin1String("slantDashDot"))
    look.Width = 2;
  else if (s == QLatin1String("thick"))
    look.Width = 3;
  else if (s == QLatin1String("double"))
    look.Double = true;
  // DashDotDot is tested before DashDot, and both before dash, so "mediumDashDotDot" does not fall
  // into a shorter match.
  if (s.contains(QLatin1String("DashDotDot"), Qt::CaseInsensitive))
    look.Style = Qt::DashDotDotLine;
  else if (s.contains(QLatin1String("DashDot"), Qt::CaseInsensitive))
    look.Style = Qt::DashDotLine;
  else if (s.contains(QLatin1String("dash"), Qt::CaseInsensitive))
    look.Style = Qt::DashLine;
  else if (s == QLatin1String("dotted") || s == QLatin1String("hair"))
    look.Style = Qt::DotLine;
  return look;
}

// Column widths are in characters of 7 pixels: the common 8.43 gives lround(59.01) = 59 pixels.
int ColWidthPx(double AWidth) { return std::max(0, int(std::lround(AWidth * 7))); }

} // namespace

// ---------------------------------------------------------------------------------------------
// Undo history: one command per edit, holding the states of the touched cells before and after.

namespace {
// One undo entry. FSheet is the sheet's index at the time of the edit, so undo and redo act on
// that sheet even after another one is shown.
class TCellEditCommand : public QUndoCommand {
public:
  TCellEditCommand(TSpreadSheetModel *AModel, int ASheet, const QString &AText, std::vector<TCellState> ABefore,
                   std::vector<TCellState> AAfter)
      : QUndoCommand(AText), FModel(AModel), FSheet(ASheet), FBefore(std::move(ABefore)), FAfter(std::move(AAfter)) {}
  void undo() override { FModel->ApplyStates(FSheet, FBefore); }
  void redo() override { FModel->ApplyStates(FSheet, FAfter); }

private:
  TSpreadSheetModel *FModel;
  int FSheet;
  std::vector<TCellState> FBefore, FAfter;
};
} // namespace

TSpreadSheetModel::TSpreadSheetModel(QObject *AParent) : QAbstractTableModel(AParent) {}

// Clears the undo commands first, while the model they point to still exists.
TSpreadSheetModel::~TSpreadSheetModel() { FUndo.clear(); }

// ---------------------------------------------------------------------------------------------
// Workbook and sheet

void TSpreadSheetModel::SetWorkbook(TWorkbook *AWorkbook, int ASheetIndex) {
  // The undo history and the style-with-format cache hold style indexes and states of the old
  // workbook, so they are dropped only when the workbook changes. Reloading the same pointer keeps
  // them.
  if (AWorkbook != FWorkbook) {
    FUndo.clear();
    FFormatStyles.clear();
  }
  beginResetModel();
  FWorkbook = AWorkbook;
  // The look caches are always rebuilt, because the workbook's style table or theme may differ.
  FLooks.clear();
  FLookBuilt.clear();
  FCondLooks.clear();
  BuildTheme();
  endResetModel();
  // SetSheetIndex does its own reset; the modified flag is cleared last, so showing a document
  // never counts as an edit.
  SetSheetIndex(ASheetIndex);
  SetModified(false);
}

void TSpreadSheetModel::SetSheetIndex(int ASheetIndex) {
  beginResetModel();
  // The conditional-format evaluator belongs to the previous sheet and is rebuilt lazily by
  // CellLook.
  FCond.reset();
  FSheet = nullptr;
  FSheetIndex = -1;
  FRows = FCols = 0;
  FViewInfo = TSheetViewInfo();
  // An index out of range, or no workbook, leaves FSheet null and a 0×0 grid. A sheet that is not
  // a table view, such as a chart sheet, gets FSheet but no rows or columns.
  if (FWorkbook && ASheetIndex >= 0 && ASheetIndex < FWorkbook->SheetCount()) {
    FSheetIndex = ASheetIndex;
    FSheet = &FWorkbook->Sheet(ASheetIndex);
    if (FSheet->IsTableView()) {
      const TCellRange used = FSheet->UsedArea();
      // Capped at KMaxRows and KMaxCols, so a sheet whose used area reaches the last row does not
      // go beyond it.
      FRows = std::min(KMaxRows, std::max(KMinRows, (used.IsEmpty() ? 0 : used.Bottom + 1) + KRowMargin));
      FCols = std::min(KMaxCols, std::max(KMinCols, (used.IsEmpty() ? 0 : used.Right + 1) + KColMargin));
      ReadViewInfo();
    }
  }
  endResetModel();
}

void TSpreadSheetModel::BuildTheme() {
  FTheme.clear();
  // Starts from the default theme, so a workbook without a theme part, or a theme that lacks some
  // colours, still resolves every theme index.
  for (std::uint32_t rgb : KDefaultTheme)
    FTheme.push_back(QColor::fromRgb(rgb));
  const auto *extras = FWorkbook ? dynamic_cast<const TXlsxWorkbookExtras *>(FWorkbook->Extras.get()) : nullptr;
  if (!extras)
    return;
  for (const TXlsxPart &part : extras->Parts) {
    if (!part.Name.startsWith(QLatin1String("xl/theme/"), Qt::CaseInsensitive))
      continue;
    // Scheme order in the file: dk1 lt1 dk2 lt2 accent1..6 hlink folHlink; theme indexes swap the
    // first two pairs.
    static const char *const names[12] = {"lt1",     "dk1",     "lt2",     "dk2",     "accent1", "accent2",
                                          "accent3", "accent4", "accent5", "accent6", "hlink",   "folHlink"};
    // Reads the first theme part only (see the break below). A scheme element name sets the slot,
    // and the next colour element fills it.
    QXmlStreamReader xml(part.Data);
    int slot = -1;
    while (!xml.atEnd() && !xml.hasError()) {
      if (xml.readNext() != QXmlStreamReader::StartElement)
        continue;
      const QStringView name = xml.name();
      for (int i = 0; i < 12; ++i)
        if (name == QLatin1String(names[i]))
          slot = i;
      if (slot >= 0 && (name == QLatin1String("srgbClr") || name == QLatin1String("sysClr"))) {
        const auto attrs = xml.attributes();
        const QString value = name == QLatin1String("srgbClr") ? attrs.value(QLatin1String("val")).toString()
                                                               : attrs.value(QLatin1String("lastClr")).toString();
        bool ok = false;
        const uint rgb = value.toUInt(&ok, 16);
        // Takes an srgbClr's val or a sysClr's lastClr, and only when it has exactly six hex
        // digits, e.g. "1F497D". The slot is cleared either way, so one scheme entry sets at most
        // one colour.
        if (ok && value.size() == 6)
          FTheme[size_t(slot)] = QColor::fromRgb(rgb);
        slot = -1;
      }
      // The colour scheme comes before the font scheme, so reading stops there.
      if (name == QLatin1String("fontScheme"))
        break;
    }
    break;
  }
}

void TSpreadSheetModel::ReadViewInfo() {
  if (!FSheet->Extras)
    return;
  // View settings come from the sheet's stored XML elements; anything missing keeps the defaults
  // set in SetSheetIndex.
  for (const char *element : {"sheetFormatPr", "sheetViews"}) {
    const QByteArray itemXml = FSheet->Extras->SheetElement(element);
    if (itemXml.isEmpty())
      continue;
    QXmlStreamReader xml(itemXml);
    bool firstView = true;
    while (!xml.atEnd() && !xml.hasError()) {
      if (xml.readNext() != QXmlStreamReader::StartElement)
        continue;
      const auto attrs = xml.attributes();
      const QStringView name = xml.name();
      if (name == QLatin1String("sheetFormatPr")) {
        bool ok = false;
        const double height = attrs.value(QLatin1String("defaultRowHeight")).toDouble(&ok);
        // Row height is in points and shown at 4/3 pixels per point: 15 points give 20 pixels.
        // Values of 410 and above are ignored.
        if (ok && height > 0 && height < 410)
          FViewInfo.DefaultRowHeightPx = int(std::lround(height * 4 / 3));
        const double width = attrs.value(QLatin1String("defaultColWidth")).toDouble(&ok);
        if (ok && width > 0 && width < 256) {
          FViewInfo.DefaultColWidthPx = ColWidthPx(width);
        } else {
          // Without defaultColWidth, baseColWidth characters are converted to pixels and rounded
          // down to a multiple of 8: base 8 gives (56 + 12) / 8 · 8 = 64 pixels.
          const int base = attrs.value(QLatin1String("baseColWidth")).toInt(&ok);
          if (ok && base > 0 && base < 256)
            FViewInfo.DefaultColWidthPx = (base * 7 + 5 + 7) / 8 * 8;
        }
      } else if (name == QLatin1String("sheetView")) {
        if (!firstView)
          break; // only the first window's view counts
        firstView = false;
        if (attrs.value(QLatin1String("showGridLines")) == QLatin1String("0") ||
            attrs.value(QLatin1String("showGridLines")) == QLatin1String("false"))
          FViewInfo.ShowGridLines = false;
        int row = 0, col = 0;
        // The view's topLeftCell scrolls the grid; a frozen pane's topLeftCell read later replaces
        // it.
        if (ParseCellRef(attrs.value(QLatin1String("topLeftCell")), row, col)) {
          FViewInfo.TopRow = row;
          FViewInfo.LeftCol = col;
        }
      } else if (name == QLatin1String("pane")) {
        const QStringView state = attrs.value(QLatin1String("state"));
        if (state == QLatin1String("frozen") || state == QLatin1String("frozenSplit")) {
          // Split counts are clamped to the grid size, so a split past the grid cannot freeze more
          // than it has.
          FViewInfo.FrozenCols = std::clamp(int(attrs.value(QLatin1String("xSplit")).toDouble()), 0, FCols);
          FViewInfo.FrozenRows = std::clamp(int(attrs.value(QLatin1String("ySplit")).toDouble()), 0, FRows);
          int row = 0, col = 0;
          if (ParseCellRef(attrs.value(QLatin1String("topLeftCell")), row, col)) {
            FViewInfo.TopRow = row;
            FViewInfo.LeftCol = col;
          }
        }
      } else if (name == QLatin1String("selection")) {
        int row = 0, col = 0;
        // An active cell outside the current grid is ignored and the default stays.
        if (ParseCellRef(attrs.value(QLatin1String("activeCell")), row, col) && row < FRows && col < FCols) {
          FViewInfo.ActiveRow = row;
          FViewInfo.ActiveCol = col;
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Item model

int TSpreadSheetModel::rowCount(const QModelIndex &AParent) const { return AParent.isValid() ? 0 : FRows; }

int TSpreadSheetModel::columnCount(const QModelIndex &AParent) const { return AParent.isValid() ? 0 : FCols; }

Qt::ItemFlags TSpreadSheetModel::flags(const QModelIndex &AIndex) const {
  if (!AIndex.isValid())
    return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

QVariant TSpreadSheetModel::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const {
  if (ARole != Qt::DisplayRole || ASection < 0)
    return QVariant();
  if (AOrientation == Qt::Horizontal)
    return ASection < FCols ? QVariant(ColumnName(ASection)) : QVariant();
  // Row headers are numbered from 1; column headers come from ColumnName.
  return ASection < FRows ? QVariant(ASection + 1) : QVariant();
}

QVariant TSpreadSheetModel::data(const QModelIndex &AIndex, int ARole) const {
  if (!FSheet || !AIndex.isValid() || AIndex.row() >= FRows || AIndex.column() >= FCols)
    return QVariant();
  const int row = AIndex.row(), col = AIndex.column();
  switch (ARole) {
  case Qt::DisplayRole:
    return CellText(row, col);
  case Qt::EditRole:
    return EditText(row, col);
  case Qt::FontRole:
    return CellLook(row, col, FSheet->FindRow(row)).Font;
  case Qt::ForegroundRole: {
    const TStyleLook &look = CellLook(row, col, FSheet->FindRow(row));
    QColor color;
    // Picks up a colour from the number format, e.g. a [Red] section for negatives.
    CellText(row, col, &color);
    // A conditional format's font colour wins over a number format's.
    if (!color.isValid() || look.FontColor != StyleLook(EffectiveStyle(row, col, FSheet->FindRow(row))).FontColor)
      color = look.FontColor;
    return color.isValid() ? QVariant(color) : QVariant();
  }
  case Qt::BackgroundRole: {
    const QColor fill = CellLook(row, col, FSheet->FindRow(row)).Fill;
    return fill.isValid() ? QVariant(fill) : QVariant();
  }
  case Qt::TextAlignmentRole: {
    // Only the horizontal alignment comes from the style; the vertical part is always centred
    // here.
    TStyleLook::THAlign h = StyleLook(EffectiveStyle(row, col, FSheet->FindRow(row))).HAlign;
    if (h == TStyleLook::haGeneral)
      h = GeneralAlignment(row, col);
    const Qt::Alignment align = h == TStyleLook::haRight    ? Qt::AlignRight
                                : h == TStyleLook::haCenter ? Qt::AlignHCenter
                                                            : Qt::AlignLeft;
    return QVariant::fromValue(align | Qt::AlignVCenter);
  }
  default:
    return QVariant();
  }
}

bool TSpreadSheetModel::setData(const QModelIndex &AIndex, const QVariant &AValue, int ARole) {
  // Only EditRole writes; the text is read like typed input.
  if (!FSheet || !FSheet->IsTableView() || !AIndex.isValid() || ARole != Qt::EditRole)
    return false;
  SetCellInput(AIndex.row(), AIndex.column(), AValue.toString());
  return true;
}

// ---------------------------------------------------------------------------------------------
// Looks

int TSpreadSheetModel::EffectiveStyle(int ARow, int ACol, const TRowRecord *ARowRecord) const {
  // The order of precedence is the cell's own style, then a row style when the row has a custom
  // format, then the style of the column range containing the column, then 0. The lower_bound
  // search assumes the row's cells are sorted by column.
  if (ARowRecord) {
    const auto &cells = ARowRecord->Cells;
    const auto it = std::lower_bound(cells.begin(), cells.end(), ACol,
                                     [](const TCellRecord &A, int B) { return A.Col < B; });
    if (it != cells.end() && it->Col == ACol)
      return it->Style;
    if (ARowRecord->Flags & TRowRecord::rfCustomFormat)
      return ARowRecord->Style;
  }
  const auto &columns = FSheet->Columns();
  // Column ranges are sorted by First. upper_bound finds the first range starting after ACol, so
  // the range before it is the only one that can contain ACol. With a range B..D of style 5
  // (columns 1..3), ACol 2 gives 5, and ACol 4 falls past Last and gives 0.
  const auto it = std::upper_bound(columns.begin(), columns.end(), ACol,
                                   [](int A, const TColumnRange &B) { return A < B.First; });
  if (it != columns.begin() && std::prev(it)->Last >= ACol)
    return std::prev(it)->Style;
  return 0;
}

QColor TSpreadSheetModel::ResolveColor(const TColor &AColor, const QColor &AAuto) const {
  switch (AColor.Kind) {
  case TColor::ckRgb:
    // Alpha is dropped and only the low 24 RGB bits are used.
    return ApplyTint(QColor::fromRgb(AColor.Argb & 0xFFFFFF), AColor.Tint);
  case TColor::ckIndexed:
    // Indexes 0..7 reuse the first eight palette colours, and 8..63 map to palette entries 0..55.
    // Any other index, such as a system colour, takes AAuto.
    if (AColor.Index >= 0 && AColor.Index < 8)
      return ApplyTint(QColor::fromRgb(KPalette[AColor.Index]), AColor.Tint);
    if (AColor.Index >= 8 && AColor.Index < 64)
      return ApplyTint(QColor::fromRgb(KPalette[AColor.Index - 8]), AColor.Tint);
    return AAuto;
  case TColor::ckTheme:
    // Theme indexes beyond the known colours take AAuto.
    if (AColor.Index >= 0 && size_t(AColor.Index) < FTheme.size())
      return ApplyTint(FTheme[size_t(AColor.Index)], AColor.Tint);
    return AAuto;
  default:
    return AAuto;
  }
}

const TStyleLook &TSpreadSheetModel::CellLook(int ARow, int ACol, const TRowRecord *ARowRecord) const {
  const int style = EffectiveStyle(ARow, ACol, ARowRecord);
  const TStyleLook &base = StyleLook(style);
  if (!FSheet)
    return base;
  // Built on the first look request for a sheet and reset by SetSheetIndex and ApplyStates, so
  // rules are evaluated against the current cell values.
  if (!FCond)
    FCond = std::make_unique<TCondFormatEvaluator>(*FSheet, SheetConditionalFormats(*FSheet));
  if (FCond->IsEmpty())
    return base;
  const TCondLook cond = FCond->Evaluate(ARow, ACol);
  // When no rule changes anything, the plain style's cached look is returned.
  if (!cond.Fill.IsSet() && !cond.FontColor.IsSet() && !cond.Bold && !cond.Italic && !cond.Strike && !cond.Underline)
    return base;
  QColor fill;
  if (cond.Fill.IsSet()) {
    fill = ResolveColor(cond.Fill, QColor(Qt::white));
    // Colour scales give two colours and a mix factor. Red (1,0,0) towards white with FillMix 0.5
    // gives (1, 0.5, 0.5).
    if (cond.FillTo.IsSet()) {
      const QColor to = ResolveColor(cond.FillTo, QColor(Qt::white));
      const double t = std::clamp(cond.FillMix, 0.0, 1.0);
      fill = QColor::fromRgbF(float(fill.redF() + (to.redF() - fill.redF()) * t),
                              float(fill.greenF() + (to.greenF() - fill.greenF()) * t),
                              float(fill.blueF() + (to.blueF() - fill.blueF()) * t));
    }
  }
  const QColor font = cond.FontColor.IsSet() ? ResolveColor(cond.FontColor, QColor(Qt::black)) : QColor();
  auto flag = [](const std::optional<bool> &A) { return A ? (*A ? u'1' : u'0') : u'-'; };
  // The key combines the style, the resolved colours and three-state font flags ('1' set on, '0'
  // set off, '-' unchanged). Cells with the same outcome share one cached look instead of building
  // fonts per cell.
  const QString key = QString::number(style) + u'|' + (fill.isValid() ? fill.name() : QString()) + u'|' +
                      (font.isValid() ? font.name() : QString()) + flag(cond.Bold) + flag(cond.Italic) +
                      flag(cond.Strike) + flag(cond.Underline);
  auto it = FCondLooks.find(key);
  if (it != FCondLooks.end())
    return *it;
  TStyleLook look = base;
  if (fill.isValid()) {
    look.Fill = fill;
    look.Pattern = Qt::SolidPattern;
  }
  if (font.isValid())
    look.FontColor = font;
  if (cond.Bold) look.Font.setBold(*cond.Bold);
  if (cond.Italic) look.Font.setItalic(*cond.Italic);
  if (cond.Strike) look.Font.setStrikeOut(*cond.Strike);
  if (cond.Underline) look.Font.setUnderline(*cond.Underline);
  // The metrics are remade because the font may have changed.
  look.Metrics = std::make_shared<QFontMetrics>(look.Font);
  return *FCondLooks.insert(key, look);
}

const TStyleLook &TSpreadSheetModel::StyleLook(int AStyle) const {
  const int count = FWorkbook ? FWorkbook->Styles().CellFormatCount() : 0;
  // A style index outside the table falls back to style 0.
  const size_t slot = size_t(AStyle >= 0 && AStyle < count ? AStyle : 0);
  // The cache grows to the style count, with at least one slot so slot 0 exists even without a
  // workbook. FLookBuilt runs parallel to it and marks which slots are already filled.
  if (FLooks.size() < size_t(std::max(count, 1))) {
    FLooks.resize(size_t(std::max(count, 1)));
    FLookBuilt.resize(FLooks.size(), false);
  }
  if (FLookBuilt[slot])
    return FLooks[slot];
  FLookBuilt[slot] = true;
  TStyleLook &look = FLooks[slot];
  if (!FWorkbook) {
    look.Metrics = std::make_shared<QFontMetrics>(look.Font);
    return look;
  }
  const TStyleTable &styles = FWorkbook->Styles();
  const TCellFormat &xf = styles.CellFormat(int(slot));
  if (xf.FontId >= 0 && size_t(xf.FontId) < styles.Fonts.size()) {
    const TFont &font = styles.Fonts[size_t(xf.FontId)];
    // A font without a name or size takes the workbook's default font's (as Excel does).
    const TFont &base = styles.Fonts.front();
    const QString name = !font.Name.isEmpty() ? font.Name : !base.Name.isEmpty() ? base.Name : QStringLiteral("Calibri");
    const double size = font.Size >= 1 ? font.Size : base.Size >= 1 ? base.Size : 11;
    look.Font = QFont(name);
    // Whole pixels rounded down: Calibri 11 then has the 7-pixel digits that column widths are
    // measured in, so a column holds the digits it holds in Excel.
    look.Font.setPixelSize(std::max(1, int(std::floor(std::min(size, 409.0) * 4 / 3 + 0.01))));
    look.Font.setBold(font.Bold);
    look.Font.setItalic(font.Italic);
    look.Font.setStrikeOut(font.Strike);
    // Any underline kind other than "none" shows as a plain underline.
    look.Font.setUnderline(!font.Underline.isEmpty() && font.Underline != QLatin1String("none"));
    look.FontColor = ResolveColor(font.Color, QColor());
  } else {
    look.Font.setPixelSize(14);
  }
  if (xf.FillId >= 0 && size_t(xf.FillId) < styles.Fills.size()) {
    const TFill &fill = styles.Fills[size_t(xf.FillId)];
    const QString &p = fill.PatternType;
    // A solid fill is drawn in its foreground colour, with black when the colour is automatic.
    if (p == QLatin1String("solid")) {
      look.Fill = ResolveColor(fill.FgColor, QColor(Qt::black));
    } else if (!p.isEmpty() && p != QLatin1String("none")) {
      // Pattern fills: the background colour under a pattern of the foreground colour.
      look.Fill = ResolveColor(fill.BgColor, QColor(Qt::white));
      look.PatternColor = ResolveColor(fill.FgColor, QColor(Qt::black));
      // Chosen by substring: gray125 and gray0625 map to the sparsest pattern, other grays to a
      // medium one, and Horizontal, Vertical, Down and Up to lines and diagonals. Anything else,
      // such as darkGrid or darkTrellis, becomes a cross pattern.
      look.Pattern = p.contains(QLatin1String("gray125")) || p.contains(QLatin1String("gray0625"))
                         ? Qt::Dense6Pattern
                     : p.contains(QLatin1String("Gray")) || p.contains(QLatin1String("gray")) ? Qt::Dense4Pattern
                     : p.contains(QLatin1String("Horizontal"))                              ? Qt::HorPattern
                     : p.contains(QLatin1String("Vertical"))                                ? Qt::VerPattern
                     : p.contains(QLatin1String("Down"))                                    ? Qt::FDiagPattern
                     : p.contains(QLatin1String("Up"))                                      ? Qt::BDiagPattern
                                                                                            : Qt::CrossPattern;
    } else if (!fill.Opaque.isEmpty()) {
      // A gradient: its first stop's colour stands for it.
      const int at = int(fill.Opaque.indexOf("rgb=\""));
      bool ok = false;
      const uint argb = at >= 0 ? QString::fromLatin1(fill.Opaque.mid(at + 5, 8)).toUInt(&ok, 16) : 0;
      if (ok)
        look.Fill = QColor::fromRgb(argb & 0xFFFFFF);
    }
  }
  if (xf.BorderId >= 0 && size_t(xf.BorderId) < styles.Borders.size()) {
    const TBorder &b = styles.Borders[size_t(xf.BorderId)];
    look.Left = BorderLook(b.Left, ResolveColor(b.Left.Color, QColor(Qt::black)));
    look.Right = BorderLook(b.Right, ResolveColor(b.Right.Color, QColor(Qt::black)));
    look.Top = BorderLook(b.Top, ResolveColor(b.Top.Color, QColor(Qt::black)));
    look.Bottom = BorderLook(b.Bottom, ResolveColor(b.Bottom.Color, QColor(Qt::black)));
  }
  const TAlignment &a = xf.Alignment;
  static const char *const hNames[] = {"general", "left", "center", "right", "fill", "justify", "centerContinuous",
                                       "distributed"};
  // The index into hNames is cast to THAlign, so the list must keep the enum's order. An unknown
  // name keeps the default.
  for (int i = 0; i < 8; ++i)
    if (a.Horizontal == QLatin1String(hNames[i]))
      look.HAlign = TStyleLook::THAlign(i);
  look.VAlign = a.Vertical == QLatin1String("top")                                              ? TStyleLook::vaTop
                : a.Vertical == QLatin1String("center")                                         ? TStyleLook::vaCenter
                : a.Vertical == QLatin1String("justify") || a.Vertical == QLatin1String("distributed") ? TStyleLook::vaJustify
                                                                                                       : TStyleLook::vaBottom;
  // Justified and distributed text always wraps, whatever the wrap flag says.
  look.Wrap = a.WrapText || look.HAlign == TStyleLook::haJustify || look.HAlign == TStyleLook::haDistributed ||
              look.VAlign == TStyleLook::vaJustify;
  look.Shrink = a.ShrinkToFit;
  look.Rotation = a.TextRotation;
  look.Indent = a.Indent;
  look.NumberFormat = styles.NumberFormatCode(int(slot));
  look.Metrics = std::make_shared<QFontMetrics>(look.Font);
  return look;
}

QString TSpreadSheetModel::CellText(int ARow, int ACol, QColor *AColor) const {
  if (AColor)
    *AColor = QColor();
  const TCellRecord *cell = FSheet ? FSheet->FindCell(ARow, ACol) : nullptr;
  if (!cell)
    return QString();
  if (cell->Type() == TCellType::ctNumber) {
    // The 1904 flag matters because date codes turn the serial into a calendar date.
    const TNumberFormatResult r =
        FormatNumberValueEx(cell->Value.Number, StyleLook(cell->Style).NumberFormat, FWorkbook->Date1904());
    if (AColor && r.Color.Valid)
      *AColor = QColor::fromRgb(r.Color.Rgb);
    return r.Text;
  }
  // The text section of a format is used only when a colour is requested and the code has an '@'
  // or four sections. Otherwise strings show the sheet's display text.
  if (cell->Type() == TCellType::ctString && AColor) {
    const QString &code = StyleLook(cell->Style).NumberFormat;
    if (code.contains(u'@') || code.count(u';') >= 3) {
      const TNumberFormatResult r = FormatTextValueEx(FWorkbook->Strings().Text(int(cell->Value.Index)), code);
      if (r.Color.Valid)
        *AColor = QColor::fromRgb(r.Color.Rgb);
      return r.Text;
    }
  }
  return FSheet->DisplayText(*cell);
}

QString TSpreadSheetModel::EditText(int ARow, int ACol) const {
  const TCellRecord *cell = FSheet ? FSheet->FindCell(ARow, ACol) : nullptr;
  if (!cell)
    return QString();
  if (cell->HasFormula())
    return FSheet->Formula(ARow, ACol);
  switch (cell->Type()) {
  case TCellType::ctNumber: {
    const QString &code = StyleLook(cell->Style).NumberFormat;
    // Dates, times and percentages are edited as shown, so that they read back as they are.
    if (IsDateFormatCode(code) || code.contains(u'%'))
      return CellText(ARow, ACol);
    return FSheet->AsString(ARow, ACol);
  }
  case TCellType::ctString: {
    const QString text = FSheet->AsString(ARow, ACol);
    // A text that would read back as something else keeps its apostrophe.
    const TCellInput again = ParseCellInput(text, FWorkbook->Date1904());
    // Text that would parse as something else, such as "123" or "TRUE", is offered as "'123", so
    // saving the edit unchanged keeps it text.
    const bool plain = again.Kind == TCellInput::ikValue && again.Value.Type == TCellType::ctString;
    return plain || text.isEmpty() ? text : QLatin1Char('\'') + text;
  }
  default:
    return FSheet->AsString(ARow, ACol);
  }
}

TStyleLook::THAlign TSpreadSheetModel::GeneralAlignment(int ARow, int ACol) const {
  switch (FSheet ? FSheet->CellType(ARow, ACol) : TCellType::ctEmpty) {
  case TCellType::ctNumber:
    return TStyleLook::haRight;
  case TCellType::ctBoolean:
  case TCellType::ctError:
    return TStyleLook::haCenter;
  default:
    return TStyleLook::haLeft;
  }
}

// ---------------------------------------------------------------------------------------------
// Edits

TCellState TSpreadSheetModel::CaptureState(int ASheetIndex, int ARow, int ACol) const {
  // Requires a loaded workbook and a valid sheet index. A missing cell records only Exists =
  // false, and undoing to it removes the cell.
  const TSheet &sheet = FWorkbook->Sheet(ASheetIndex);
  TCellState state;
  state.Row = ARow;
  state.Col = ACol;
  const TCellRecord *cell = sheet.FindCell(ARow, ACol);
  state.Exists = cell != nullptr;
  if (cell) {
    state.Value = sheet.CellValue(ARow, ACol);
    state.Formula = sheet.Formula(ARow, ACol);
    state.Style = cell->Style;
  }
  return state;
}

void TSpreadSheetModel::ApplyStates(int ASheetIndex, const std::vector<TCellState> &AStates) {
  if (!FWorkbook || ASheetIndex < 0 || ASheetIndex >= FWorkbook->SheetCount())
    return;
  TSheet &sheet = FWorkbook->Sheet(ASheetIndex);
  int top = KMaxRows, left = KMaxCols, bottom = -1, right = -1;
  for (const TCellState &s : AStates) {
    // Replays a recorded state: a missing cell is removed, a formula is restored with its cached
    // value, and an empty but styled cell keeps its style with no value.
    if (!s.Exists) {
      sheet.RemoveCell(s.Row, s.Col);
    } else {
      if (!s.Formula.isEmpty())
        sheet.SetFormula(s.Row, s.Col, s.Formula, s.Value);
      else if (s.Value.Type == TCellType::ctEmpty) {
        sheet.SetCellStyle(s.Row, s.Col, s.Style);
        sheet.ClearCellValue(s.Row, s.Col);
      } else
        sheet.SetValue(s.Row, s.Col, s.Value);
      // The style is set after the value too, so restoring a value cannot leave the cell with
      // another style.
      sheet.SetCellStyle(s.Row, s.Col, s.Style);
    }
    top = std::min(top, s.Row);
    left = std::min(left, s.Col);
    bottom = std::max(bottom, s.Row);
    right = std::max(right, s.Col);
  }
  if (ASheetIndex == FSheetIndex && bottom >= 0) {
    // Rules that rank or count the cells of a range may now give any cell of it another look.
    const bool ranged = FCond && !FCond->IsEmpty();
    FCond.reset();
    if (ranged) {
      top = 0;
      left = 0;
      bottom = std::max(bottom, FRows - 1);
      right = std::max(right, FCols - 1);
    }
    // Edits near the edge widen the grid before views are told about the changed cells.
    GrowToHold(bottom, right);
    emit dataChanged(index(top, left), index(bottom, right));
  }
  // Set even when the edit is on a sheet not shown, since the workbook still changed.
  SetModified(true);
}

int TSpreadSheetModel::StyleWithFormat(int AStyle, const QString &ACode) {
  // Typing "5%" into several cells of style 0 reuses one new style instead of adding a cell format
  // per entry. The cache is cleared when the workbook changes because the indexes belong to it.
  const QString key = QString::number(AStyle) + u'|' + ACode;
  if (const auto it = FFormatStyles.constFind(key); it != FFormatStyles.constEnd())
    return *it;
  TStyleTable &styles = FWorkbook->Styles();
  TCellFormat xf = styles.CellFormat(AStyle);
  xf.NumFmtId = styles.AddNumberFormat(ACode);
  xf.ApplyNumberFormat = true;
  const int style = styles.AddCellFormat(xf);
  // New formats are added to the table, so its cached data is invalidated before the index is
  // used.
  styles.InvalidateCache();
  FFormatStyles.insert(key, style);
  return style;
}

void TSpreadSheetModel::ApplyInput(TSheet &ASheet, int ARow, int ACol, const QString &AText) {
  const TCellInput input = ParseCellInput(AText, FWorkbook->Date1904());
  switch (input.Kind) {
  case TCellInput::ikEmpty:
    // Clearing keeps the cell's style.
    ASheet.ClearCellValue(ARow, ACol);
    return;
  case TCellInput::ikFormula:
    ASheet.SetFormula(ARow, ACol, input.Formula);
    return;
  case TCellInput::ikValue:
    ASheet.SetValue(ARow, ACol, input.Value);
    break;
  }
  if (!input.NumberFormat.isEmpty()) {
    const int style = ASheet.CellStyle(ARow, ACol);
    const QString current = FWorkbook->Styles().NumberFormatCode(style);
    // An implied format replaces only General. Typing "5%" into a cell formatted "0.00" stores
    // 0.05 and keeps "0.00".
    if (current.isEmpty() || current.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0)
      ASheet.SetCellStyle(ARow, ACol, StyleWithFormat(style, input.NumberFormat));
  }
}

void TSpreadSheetModel::PushStates(const QString &AText, std::vector<TCellState> ABefore,
                                   const std::vector<std::pair<int, int>> &ACells) {
  // The after states are read from the sheet once the edit is done, so undo and redo restore
  // exactly what the edit produced.
  std::vector<TCellState> after;
  after.reserve(ACells.size());
  for (const auto &[row, col] : ACells)
    after.push_back(CaptureState(FSheetIndex, row, col));
  FUndo.push(new TCellEditCommand(this, FSheetIndex, AText, std::move(ABefore), std::move(after)));
}

void TSpreadSheetModel::SetCellInput(int ARow, int ACol, const QString &AText) {
  // Out-of-range cells and sheets without a cell grid are ignored with no undo entry.
  if (!FSheet || !FSheet->IsTableView() || ARow < 0 || ACol < 0 || ARow >= KMaxRows || ACol >= KMaxCols)
    return;
  // The before state is taken ahead of ApplyInput, which changes the cell.
  std::vector<TCellState> before{CaptureState(FSheetIndex, ARow, ACol)};
  ApplyInput(*FSheet, ARow, ACol, AText);
  PushStates(QStringLiteral("输入 ") + CellRefName(ARow, ACol), std::move(before), {{ARow, ACol}});
}

void TSpreadSheetModel::ClearContents(const QList<TCellRange> &AAreas) {
  if (!FSheet || !FSheet->IsTableView())
    return;
  std::vector<TCellState> before;
  std::vector<std::pair<int, int>> cells;
  // Only stored cells can change; walking the stored rows keeps a whole-column clear cheap.
  for (const TCellRange &area : AAreas) {
    const auto &rows = FSheet->Rows();
    auto it = std::lower_bound(rows.begin(), rows.end(), area.Top,
                               [](const TRowRecord &A, int B) { return A.Index < B; });
    // Rows are sorted by index, so the walk starts at the area's first stored row and stops past
    // its bottom. Empty stored cells are skipped.
    for (; it != rows.end() && it->Index <= area.Bottom; ++it)
      for (const TCellRecord &cell : it->Cells)
        if (cell.Col >= area.Left && cell.Col <= area.Right && !cell.IsEmpty())
          cells.emplace_back(it->Index, int(cell.Col));
  }
  std::sort(cells.begin(), cells.end());
  // Overlapping areas would list a cell twice; sorting and removing duplicates leaves each cell
  // once in the undo states.
  cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
  // Clearing only empty cells makes no undo entry.
  if (cells.empty())
    return;
  for (const auto &[row, col] : cells)
    before.push_back(CaptureState(FSheetIndex, row, col));
  for (const auto &[row, col] : cells)
    FSheet->ClearCellValue(row, col);
  PushStates(QStringLiteral("清除内容"), std::move(before), cells);
}

void TSpreadSheetModel::PasteTable(int ARow, int ACol, const QList<QStringList> &ARows) {
  if (!FSheet || !FSheet->IsTableView() || ARows.isEmpty())
    return;
  std::vector<TCellState> before;
  std::vector<std::pair<int, int>> cells;
  // The pasted block is clipped at the sheet's last row and column. Rows of different lengths each
  // paste their own cells.
  for (int r = 0; r < ARows.size() && ARow + r < KMaxRows; ++r)
    for (int c = 0; c < ARows[r].size() && ACol + c < KMaxCols; ++c)
      cells.emplace_back(ARow + r, ACol + c);
  // All before states are captured before any cell is written, so the whole paste is one undo
  // step.
  for (const auto &[row, col] : cells)
    before.push_back(CaptureState(FSheetIndex, row, col));
  for (const auto &[row, col] : cells)
    ApplyInput(*FSheet, row, col, ARows[row - ARow][col - ACol]);
  PushStates(QStringLiteral("粘贴"), std::move(before), cells);
}

void TSpreadSheetModel::GrowToHold(int ARow, int ACol) {
  // The grid grows once an edit comes within the margin of the end: with 150 rows, an edit at row
  // 120 (120 + 50 > 150) extends it to 171. Inserting rows instead of resetting keeps the views'
  // scroll position and selection.
  if (ARow + KRowMargin > FRows && FRows < KMaxRows) {
    const int rows = std::min(KMaxRows, ARow + 1 + KRowMargin);
    beginInsertRows(QModelIndex(), FRows, rows - 1);
    FRows = rows;
    endInsertRows();
  }
  if (ACol + KColMargin > FCols && FCols < KMaxCols) {
    const int cols = std::min(KMaxCols, ACol + 1 + KColMargin);
    beginInsertColumns(QModelIndex(), FCols, cols - 1);
    FCols = cols;
    endInsertColumns();
  }
}

void TSpreadSheetModel::SetModified(bool AModified) {
  // The signal fires only on a real change, so listeners are not told twice.
  if (FModified == AModified)
    return;
  FModified = AModified;
  emit ModifiedChanged(AModified);
}
