/*
 * Draws one sheet of a TSpreadSheetModel as a scrollable grid and turns keys, mouse and clipboard
 * actions into selection changes and model edits. Two TGridAxis objects map row and column indices
 * to pixel offsets from a default size plus sparse overrides, and Bands splits each axis into a
 * frozen part and a scrolling part, so paintEvent paints four clipped quadrants and then the
 * headers. The selection is a list of areas whose last entry is the active one, plus a focus cell
 * and an anchor cell from which extensions are measured. An in-place QLineEdit edits the focused
 * cell and hands its text to SetCellInput, and copy and paste go through tab-separated text and
 * PasteTable. The axes and merged ranges are rebuilt only on model reset and on row or column
 * insertion, so painting and hit-testing assume RebuildAxes has run since the model last changed
 * shape.
 */
#include "SpreadSheetView.h"

#include "SpreadSheetInput.h"
#include "SpreadSheetModel.h"
#include "sheet/NumberFormat.h"
#include "sheet/RowHeights.h"
#include "sheet/Sheet.h"
#include "sheet/Workbook.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

namespace {

// Fixed colours for grid lines and headers; the selection fill has an alpha of 40 so the cells
// under a selection stay readable.
const QColor KGridColor(0xD9, 0xD9, 0xD9);
const QColor KHeaderColor(0xF3, 0xF3, 0xF3);
const QColor KHeaderSelected(0xD2, 0xD2, 0xD2);
const QColor KHeaderLine(0xC6, 0xC6, 0xC6);
const QColor KSelectionFill(0x21, 0x73, 0x46, 40);
const QColor KSelectionLine(0x21, 0x73, 0x46);
// Horizontal gap between a cell's edge and its text, used both when painting and when ShownText
// measures the room a number has.
const int KPadding = 2;
// How many columns a text may spill over into empty neighbours.
const int KMaxOverflowCols = 64;

// Converts a row height in points to pixels using 4/3, the pixels per point at 96 pixels per inch,
// and never returns less than 0; for example 15 pt gives 20 px and 12.75 pt gives 17 px.
int RowPx(double APoints) { return std::max(0, int(std::lround(APoints * 4 / 3))); }

} // namespace

// ---------------------------------------------------------------------------------------------
// Axis

void TGridAxis::Build(int ACount, int ADefault, std::vector<std::pair<int, int>> AOverrides) {
  // A negative count is treated as an empty axis, so Pos and IndexAt never see a negative FCount.
  FCount = std::max(0, ACount);
  FDefault = ADefault;
  // The sort is stable so that entries with the same index keep their input order, which lets the
  // duplicate check below keep the later one.
  std::stable_sort(AOverrides.begin(), AOverrides.end(),
                   [](const auto &A, const auto &B) { return A.first < B.first; });
  FIndex.clear();
  FSize.clear();
  // Indices outside the axis are dropped, and a later entry for an index already stored replaces
  // the earlier size instead of adding a second override.
  for (const auto &[index, size] : AOverrides) {
    if (index < 0 || index >= FCount)
      continue;
    if (!FIndex.empty() && FIndex.back() == index) {
      FSize.back() = size;
      continue;
    }
    FIndex.push_back(index);
    FSize.push_back(size);
  }
  // FPrefix[k] is the summed difference from the default of the first k overrides, so Pos needs
  // one binary search. With default 20 and overrides {3: 40, 5: 0}, FPrefix is {0, 20, 0}.
  FPrefix.assign(FIndex.size() + 1, 0);
  for (size_t k = 0; k < FIndex.size(); ++k)
    FPrefix[k + 1] = FPrefix[k] + (FSize[k] - FDefault);
}

// Returns the pixel offset where an index starts; AIndex is clamped to [0, FCount], so Pos(FCount)
// is the whole axis length. Using the example above, Pos(4) = 4 * 20 + FPrefix[1] = 100 and Pos(6)
// = 120 + FPrefix[2] = 120.
qint64 TGridAxis::Pos(int AIndex) const {
  AIndex = std::clamp(AIndex, 0, FCount);
  // k counts the overrides strictly before AIndex, which are the only ones that shift its start.
  const size_t k = size_t(std::lower_bound(FIndex.begin(), FIndex.end(), AIndex) - FIndex.begin());
  return qint64(AIndex) * FDefault + FPrefix[k];
}

// Out-of-range indices have size 0, the same as hidden ones, so callers can treat both alike.
int TGridAxis::Size(int AIndex) const {
  if (AIndex < 0 || AIndex >= FCount)
    return 0;
  const auto it = std::lower_bound(FIndex.begin(), FIndex.end(), AIndex);
  return it != FIndex.end() && *it == AIndex ? FSize[size_t(it - FIndex.begin())] : FDefault;
}

// Binary search for the index whose span holds APos. Because it looks for the first end beyond
// APos, a zero-size index is never returned for a position at its start; with the example above,
// APos 110 gives index 4. Positions before the axis give 0 and positions past it give FCount - 1.
int TGridAxis::IndexAt(qint64 APos) const {
  if (FCount == 0)
    return 0;
  // The first index whose end lies beyond APos.
  int lo = 0, hi = FCount - 1;
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (Pos(mid + 1) > APos)
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

// ---------------------------------------------------------------------------------------------
// Creation and model

TSpreadSheetView::TSpreadSheetView(QWidget *AParent) : QAbstractScrollArea(AParent) {
  // Strong focus lets the grid take keys from both clicks and Tab, and the opaque-paint flag is
  // possible because paintEvent fills the whole viewport white before drawing.
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  viewport()->setMouseTracking(false);
  // The editor is a child of the viewport so its geometry uses the same coordinates as CellRect;
  // the event filter sends its keys and focus loss to eventFilter.
  FEditor = new QLineEdit(viewport());
  FEditor->setObjectName(QStringLiteral("cellEditor"));
  FEditor->setFrame(false);
  FEditor->hide();
  FEditor->installEventFilter(this);
  // The widget font is fixed at 13 px and is the header font; the header height and, later, the
  // row header width are measured from it.
  QFont header = font();
  header.setPixelSize(13);
  setFont(header);
  FHeaderHeight = fontMetrics().height() + 6;
  // Single steps match the default row height and column width in pixels.
  verticalScrollBar()->setSingleStep(20);
  horizontalScrollBar()->setSingleStep(64);
}

TSpreadSheetView::~TSpreadSheetView() = default;

void TSpreadSheetView::SetModel(TSpreadSheetModel *AModel) {
  // Only connections from the old model to this object are removed before the new model is wired
  // up.
  if (FModel)
    disconnect(FModel, nullptr, this, nullptr);
  FModel = AModel;
  if (FModel) {
    // A reset re-reads everything, including selection and scroll position; insertions only resize
    // the axes and keep the selection; any data change repaints the viewport.
    connect(FModel, &QAbstractItemModel::modelReset, this, &TSpreadSheetView::ModelReset);
    connect(FModel, &QAbstractItemModel::rowsInserted, this, [this] { RebuildAxes(); });
    connect(FModel, &QAbstractItemModel::columnsInserted, this, [this] { RebuildAxes(); });
    connect(FModel, &QAbstractItemModel::dataChanged, viewport(), qOverload<>(&QWidget::update));
  }
  ModelReset();
}

// Cancels an open edit without committing, since the cell it belongs to may no longer exist, then
// restores the active cell and scroll position the sheet's view settings record.
void TSpreadSheetView::ModelReset() {
  CancelEditing();
  RebuildAxes();
  FAreas.clear();
  FFocusRow = FFocusCol = FAnchorRow = FAnchorCol = 0;
  if (FModel && FModel->Sheet()) {
    const TSheetViewInfo &info = FModel->ViewInfo();
    SelectCell(info.ActiveRow, info.ActiveCol);
    // Scrolling starts at zero and moves only when the stored top row or left column lies past the
    // frozen panes, because those positions are relative to the scrolling part.
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    if (info.TopRow > FFrozenRows)
      SetTopRow(info.TopRow);
    if (info.LeftCol > FFrozenCols)
      SetLeftColumn(info.LeftCol);
  } else {
    // Without a sheet the selection is still one area, so code that reads FAreas.last() always has
    // an entry.
    FAreas = {TCellRange{0, 0, 0, 0}};
  }
  viewport()->update();
  emit SelectionChanged();
}

// Rebuilds both axes, the frozen counts and the sorted merged ranges from the model's sheet, then
// resizes the scroll bars and the row header.
void TSpreadSheetView::RebuildAxes() {
  FMerged.clear();
  FMaxMergedHeight = 0;
  const TSheet *sheet = FModel ? FModel->Sheet() : nullptr;
  if (!sheet) {
    FRowAxis.Build(0, 20, {});
    FColAxis.Build(0, 64, {});
    FFrozenRows = FFrozenCols = 0;
    UpdateScrollBars();
    return;
  }
  const TSheetViewInfo &info = FModel->ViewInfo();
  std::vector<std::pair<int, int>> cols;
  const int colCount = FModel->columnCount();
  for (const TColumnRange &range : sheet->Columns()) {
    // A visible column range with a negative width keeps the default width and adds no overrides.
    if (!range.Hidden && range.Width < 0)
      continue;
    // Column widths are in character units at 7 px each; 8.43 gives 59 px. Hidden ranges get 0 and
    // ranges are cut at the model's column count.
    const int size = range.Hidden ? 0 : std::max(0, int(std::lround(range.Width * 7)));
    for (int c = range.First; c <= std::min(range.Last, colCount - 1); ++c)
      cols.emplace_back(c, size);
  }
  FColAxis.Build(colCount, info.DefaultColWidthPx, std::move(cols));
  std::vector<std::pair<int, int>> rows;
  for (const TRowRecord &row : sheet->Rows()) {
    if (row.Flags & TRowRecord::rfHidden)
      rows.emplace_back(row.Index, 0);
    else if (row.Height >= 0)
      rows.emplace_back(row.Index, RowPx(row.Height));
  }
  // Rows without a stored height grow for larger fonts and wrapped texts, as they do on paper.
  const auto colPoints = [this](int ACol) { return ACol < FColAxis.Count() ? FColAxis.Size(ACol) * 0.75 : 0.0; };
  // Automatic heights are appended after the stored ones, so when both name the same row Build
  // keeps the automatic one.
  for (const TAutoRowHeight &h : AutoRowHeights(*sheet, info.DefaultRowHeightPx * 0.75, colPoints))
    rows.emplace_back(h.Row, RowPx(h.Height));
  FRowAxis.Build(FModel->rowCount(), info.DefaultRowHeightPx, std::move(rows));
  // Frozen counts are limited to the axis sizes, so Pos(FFrozenRows) never clamps.
  FFrozenRows = std::min(info.FrozenRows, FRowAxis.Count());
  FFrozenCols = std::min(info.FrozenCols, FColAxis.Count());
  FMerged = sheet->MergedRanges();
  // Sorting by Top lets MergedAt and PaintCells binary search; FMaxMergedHeight bounds how far
  // above a row a range covering it can start.
  std::sort(FMerged.begin(), FMerged.end(), [](const TCellRange &A, const TCellRange &B) { return A.Top < B.Top; });
  for (const TCellRange &m : FMerged)
    FMaxMergedHeight = std::max(FMaxMergedHeight, m.RowCount());
  // The row header is as wide as the largest row number needs: with 1100 rows that is the width of
  // "9999" plus 14 px.
  const int digits = int(QString::number(std::max(1, FRowAxis.Count())).size());
  FRowHeaderWidth = fontMetrics().horizontalAdvance(QString(digits, u'9')) + 14;
  UpdateScrollBars();
  viewport()->update();
}

void TSpreadSheetView::UpdateScrollBars() {
  // The scrolling part may scroll until its last row (column) is the first one shown, so any cell
  // can be brought to the top left corner, as in a spreadsheet program.
  const QSize size = viewport()->size();
  // Page sizes are the viewport minus headers and frozen panes, never below 1.
  const qint64 pageW = std::max<qint64>(1, size.width() - RowHeaderWidth() - FrozenWidth());
  const qint64 pageH = std::max<qint64>(1, size.height() - HeaderHeight() - FrozenHeight());
  // The range ends where the last row or column starts right after the frozen part. With 100 rows
  // of 20 px and 2 frozen, maxY = 99 * 20 - 40 = 1940, and then TopRow is IndexAt(40 + 1940) = 99.
  // Values are clamped to int because QScrollBar takes int.
  const qint64 maxX = FColAxis.Pos(std::max(0, FColAxis.Count() - 1)) - FrozenWidth();
  const qint64 maxY = FRowAxis.Pos(std::max(0, FRowAxis.Count() - 1)) - FrozenHeight();
  horizontalScrollBar()->setRange(0, int(std::clamp<qint64>(maxX, 0, INT_MAX)));
  horizontalScrollBar()->setPageStep(int(pageW));
  verticalScrollBar()->setRange(0, int(std::clamp<qint64>(maxY, 0, INT_MAX)));
  verticalScrollBar()->setPageStep(int(pageH));
}

// Pixel extent of the frozen columns and rows, measured from the start of the axis.
qint64 TSpreadSheetView::FrozenWidth() const { return FColAxis.Pos(FFrozenCols); }
qint64 TSpreadSheetView::FrozenHeight() const { return FRowAxis.Pos(FFrozenRows); }

// Frozen columns and rows ignore the scroll bar; everything else shifts left or up by its value.
int TSpreadSheetView::ScreenX(int ACol) const {
  const qint64 base = RowHeaderWidth() + FColAxis.Pos(ACol);
  return int(ACol < FFrozenCols ? base : base - horizontalScrollBar()->value());
}

int TSpreadSheetView::ScreenY(int ARow) const {
  const qint64 base = HeaderHeight() + FRowAxis.Pos(ARow);
  return int(ARow < FFrozenRows ? base : base - verticalScrollBar()->value());
}

// Fills the frozen and scrolling bands of one axis: the index range to paint, the pixel range to
// clip to, and the Offset that turns Pos(index) into a screen coordinate. The frozen band's clip
// is capped at the viewport edge.
void TSpreadSheetView::Bands(bool ARows, TBand &AFrozen, TBand &AScroll) const {
  const TGridAxis &axis = ARows ? FRowAxis : FColAxis;
  const int frozen = ARows ? FFrozenRows : FFrozenCols;
  const int header = ARows ? HeaderHeight() : RowHeaderWidth();
  const int extent = ARows ? viewport()->height() : viewport()->width();
  const int scroll = ARows ? verticalScrollBar()->value() : horizontalScrollBar()->value();
  const qint64 frozenSize = axis.Pos(frozen);
  AFrozen = TBand{0, frozen - 1, header, header, int(std::min<qint64>(extent, header + frozenSize))};
  AScroll.ClipFrom = AFrozen.ClipTo;
  AScroll.ClipTo = extent;
  // For the scrolling band the screen position of index i is header + Pos(i) - scroll, the same
  // formula ScreenX and ScreenY use.
  AScroll.Offset = header - qint64(scroll);
  // An empty scrolling band gets Last = -1 so the paint loops run zero times.
  if (axis.Count() <= frozen || AScroll.ClipFrom >= extent) {
    AScroll.First = 0;
    AScroll.Last = -1;
    return;
  }
  // The first and last visible indices come from the pixel positions at both ends of the band.
  // With header 20, two frozen 20 px rows, scroll 100 and viewport height 300, the band clips 60
  // to 300 and paints rows 7 to 19.
  AScroll.First = std::max(frozen, axis.IndexAt(frozenSize + scroll));
  AScroll.Last = axis.IndexAt(frozenSize + scroll + (extent - AScroll.ClipFrom));
}

// The rectangle of one cell only; callers that need a merged range's box build it from the axes.
QRect TSpreadSheetView::CellRect(int ARow, int ACol) const {
  return QRect(ScreenX(ACol), ScreenY(ARow), FColAxis.Size(ACol), FRowAxis.Size(ARow));
}

// Maps a viewport point to a cell. A point over a header maps to index 0 on that axis, or to the
// frozen position it lies over, and the result is false in that case so callers can tell header
// hits from cell hits.
bool TSpreadSheetView::CellAt(const QPoint &APos, int &ARow, int &ACol) const {
  if (FRowAxis.Count() == 0 || FColAxis.Count() == 0)
    return false;
  const qint64 x = APos.x() - RowHeaderWidth(), y = APos.y() - HeaderHeight();
  ACol = FColAxis.IndexAt(x < FrozenWidth() ? std::max<qint64>(0, x) : x + horizontalScrollBar()->value());
  ARow = FRowAxis.IndexAt(y < FrozenHeight() ? std::max<qint64>(0, y) : y + verticalScrollBar()->value());
  return x >= 0 && y >= 0;
}

// The first scrolling row shown, found at the pixel just after the frozen rows.
int TSpreadSheetView::TopRow() const {
  return FRowAxis.IndexAt(FrozenHeight() + verticalScrollBar()->value());
}

int TSpreadSheetView::LeftColumn() const {
  return FColAxis.IndexAt(FrozenWidth() + horizontalScrollBar()->value());
}

void TSpreadSheetView::SetTopRow(int ARow) {
  // Scrolls so ARow sits directly below the frozen rows; QScrollBar also clamps the value to its
  // range.
  verticalScrollBar()->setValue(int(std::clamp<qint64>(FRowAxis.Pos(ARow) - FrozenHeight(), 0, INT_MAX)));
}

void TSpreadSheetView::SetLeftColumn(int ACol) {
  horizontalScrollBar()->setValue(int(std::clamp<qint64>(FColAxis.Pos(ACol) - FrozenWidth(), 0, INT_MAX)));
}

// Frozen rows and columns are always on screen, so only the scrolling axes are adjusted.
void TSpreadSheetView::MakeCellVisible(int ARow, int ACol) {
  // Scrolls ABar the least that shows [AStart, AStart + ASize) in a page of APage.
  auto reveal = [](QScrollBar *ABar, qint64 AStart, qint64 ASize, qint64 APage) {
    // Scrolls up or left to the cell's start when it is before the page, otherwise scrolls so its
    // end meets the page end, but never past its start. With page 200, value 100, start 400 and
    // size 20, the value becomes min(400, 220) = 220.
    if (AStart < ABar->value())
      ABar->setValue(int(AStart));
    else if (AStart + ASize > ABar->value() + APage)
      ABar->setValue(int(std::min<qint64>(AStart, AStart + ASize - APage)));
  };
  if (ARow >= FFrozenRows)
    reveal(verticalScrollBar(), FRowAxis.Pos(ARow) - FrozenHeight(), FRowAxis.Size(ARow),
           viewport()->height() - HeaderHeight() - FrozenHeight());
  if (ACol >= FFrozenCols)
    reveal(horizontalScrollBar(), FColAxis.Pos(ACol) - FrozenWidth(), FColAxis.Size(ACol),
           viewport()->width() - RowHeaderWidth() - FrozenWidth());
}

void TSpreadSheetView::resizeEvent(QResizeEvent *AEvent) {
  QAbstractScrollArea::resizeEvent(AEvent);
  // Page sizes and maximum scroll positions depend on the viewport size.
  UpdateScrollBars();
}

void TSpreadSheetView::scrollContentsBy(int, int) {
  // The scroll deltas are ignored because every position is recomputed from the scroll bar values;
  // the editor is moved to stay over its cell.
  UpdateEditorGeometry();
  viewport()->update();
}

// ---------------------------------------------------------------------------------------------
// Painting

TCellRange TSpreadSheetView::MergedAt(int ARow, int ACol) const {
  // Ranges starting at most FMaxMergedHeight rows above can cover the row.
  auto it = std::lower_bound(FMerged.begin(), FMerged.end(), ARow - FMaxMergedHeight + 1,
                             [](const TCellRange &A, int B) { return A.Top < B; });
  // Starts at the first range whose Top could still cover ARow and stops once a Top passes ARow.
  // With the tallest range 3 rows high and ARow 10, only ranges starting at rows 8 to 10 are
  // tested.
  for (; it != FMerged.end() && it->Top <= ARow; ++it)
    if (it->Contains(ARow, ACol))
      return *it;
  // An empty range means the cell is not merged; callers test IsEmpty.
  return TCellRange();
}

void TSpreadSheetView::paintEvent(QPaintEvent *) {
  QPainter painter(viewport());
  // The whole viewport is painted white first, which the opaque-paint flag in the constructor
  // relies on.
  painter.fillRect(viewport()->rect(), Qt::white);
  if (!FModel || !FModel->Sheet())
    return;
  TBand rowsFrozen, rowsScroll, colsFrozen, colsScroll;
  Bands(true, rowsFrozen, rowsScroll);
  Bands(false, colsFrozen, colsScroll);
  // Each of the four row and column band pairs is painted under its own clip, so a cell in the
  // scrolling part never draws over the frozen panes.
  for (const TBand *rows : {&rowsScroll, &rowsFrozen})
    for (const TBand *cols : {&colsScroll, &colsFrozen})
      if (rows->Last >= rows->First && cols->Last >= cols->First)
        PaintCells(painter, *rows, *cols);
  // Headers come after the cells so they cover anything a clipped text or frame drew near them.
  PaintHeaders(painter, rowsFrozen, rowsScroll, colsFrozen, colsScroll);
  painter.setPen(QColor(0x80, 0x80, 0x80));
  // A grey line marks each frozen edge, drawn on the last pixel of the frozen band.
  if (FFrozenRows > 0)
    painter.drawLine(0, rowsFrozen.ClipTo - 1, viewport()->width(), rowsFrozen.ClipTo - 1);
  if (FFrozenCols > 0)
    painter.drawLine(colsFrozen.ClipTo - 1, 0, colsFrozen.ClipTo - 1, viewport()->height());
}

namespace {

// Width 0 draws nothing and an invalid colour means black. Flat caps keep the line from reaching
// past its end points into the neighbouring cell.
void DrawBorderLine(QPainter &APainter, const TBorderLook &ALook, QPoint AFrom, QPoint ATo) {
  if (ALook.Width == 0)
    return;
  QPen pen(ALook.Color.isValid() ? ALook.Color : QColor(Qt::black));
  pen.setStyle(ALook.Style);
  pen.setCapStyle(Qt::FlatCap);
  // A double border is two 1 px lines, one pixel each side of the line it stands on.
  if (ALook.Double) {
    pen.setWidth(1);
    APainter.setPen(pen);
    const bool horizontal = AFrom.y() == ATo.y();
    const QPoint shift = horizontal ? QPoint(0, 1) : QPoint(1, 0);
    APainter.drawLine(AFrom - shift, ATo - shift);
    APainter.drawLine(AFrom + shift, ATo + shift);
    return;
  }
  pen.setWidth(ALook.Width);
  APainter.setPen(pen);
  APainter.drawLine(AFrom, ATo);
}

} // namespace

// Paints one quadrant: grid, fills, merged fills, texts, borders, comment marks, then the
// selection. Later steps draw over earlier ones, so the order decides what hides what.
void TSpreadSheetView::PaintCells(QPainter &APainter, const TBand &ARows, const TBand &ACols) {
  // The clip is the intersection of the row and column bands; everything below, including spilled
  // text and merged boxes, is cut at it.
  const QRect clip(ACols.ClipFrom, ARows.ClipFrom, ACols.ClipTo - ACols.ClipFrom, ARows.ClipTo - ARows.ClipFrom);
  if (clip.isEmpty())
    return;
  APainter.save();
  APainter.setClipRect(clip);
  const TSheet &sheet = *FModel->Sheet();
  const bool grid = FModel->ViewInfo().ShowGridLines;
  auto cellRect = [&](int ARow, int ACol) {
    return QRect(int(ACols.Offset + FColAxis.Pos(ACol)), int(ARows.Offset + FRowAxis.Pos(ARow)), FColAxis.Size(ACol),
                 FRowAxis.Size(ARow));
  };
  // A merged range's box starts at its first cell and spans the summed sizes, so it may reach
  // outside the band and is cut by the clip.
  auto mergedRect = [&](const TCellRange &AMerged) {
    const QRect first = cellRect(AMerged.Top, AMerged.Left);
    return QRect(first.left(), first.top(), int(FColAxis.Pos(AMerged.Right + 1) - FColAxis.Pos(AMerged.Left)),
                 int(FRowAxis.Pos(AMerged.Bottom + 1) - FRowAxis.Pos(AMerged.Top)));
  };

  // Grid lines on the right and bottom edge of each cell.
  if (grid) {
    APainter.setPen(KGridColor);
    for (int c = ACols.First; c <= ACols.Last; ++c) {
      // Each grid line sits on the last pixel of its cell (Pos(c + 1) - 1); hidden columns and
      // rows get none, so no double line appears where they are.
      const int x = int(ACols.Offset + FColAxis.Pos(c + 1)) - 1;
      if (FColAxis.Size(c) > 0)
        APainter.drawLine(x, clip.top(), x, clip.bottom());
    }
    for (int r = ARows.First; r <= ARows.Last; ++r) {
      const int y = int(ARows.Offset + FRowAxis.Pos(r + 1)) - 1;
      if (FRowAxis.Size(r) > 0)
        APainter.drawLine(clip.left(), y, clip.right(), y);
    }
  }

  // Merged ranges that reach into the band.
  std::vector<TCellRange> merged;
  {
    // Collects merged ranges that reach into the band with the same lower_bound bound as MergedAt,
    // so inMerged below scans a short list.
    auto it = std::lower_bound(FMerged.begin(), FMerged.end(), ARows.First - FMaxMergedHeight + 1,
                               [](const TCellRange &A, int B) { return A.Top < B; });
    for (; it != FMerged.end() && it->Top <= ARows.Last; ++it)
      if (it->Bottom >= ARows.First && it->Right >= ACols.First && it->Left <= ACols.Last)
        merged.push_back(*it);
  }
  auto inMerged = [&](int ARow, int ACol) {
    for (const TCellRange &m : merged)
      if (m.Contains(ARow, ACol))
        return true;
    return false;
  };

  // Fills.
  for (int r = ARows.First; r <= ARows.Last; ++r) {
    if (FRowAxis.Size(r) == 0)
      continue;
    const TRowRecord *row = sheet.FindRow(r);
    for (int c = ACols.First; c <= ACols.Last; ++c) {
      if (FColAxis.Size(c) == 0)
        continue;
      const TStyleLook &look = FModel->CellLook(r, c, row);
      if (!look.Fill.isValid())
        continue;
      // The fill reaches one pixel left and up, so it covers the grid line of the neighbour on
      // those sides as well as its own right and bottom lines, which lie inside the cell.
      const QRect rect = cellRect(r, c).adjusted(-1, -1, 0, 0);
      APainter.fillRect(rect, look.Fill);
      // A pattern is drawn over the base fill in its own colour.
      if (look.Pattern != Qt::SolidPattern)
        APainter.fillRect(rect, QBrush(look.PatternColor, look.Pattern));
    }
  }
  // Merged ranges hide the grid inside them and take the fill of their first cell.
  for (const TCellRange &m : merged) {
    const TStyleLook &look = FModel->CellLook(m.Top, m.Left, sheet.FindRow(m.Top));
    // The merged box stops one pixel short on the right and bottom so the range keeps its outer
    // grid lines; it is painted white when it has no fill so the grid lines inside it disappear.
    const QRect rect = mergedRect(m).adjusted(0, 0, -1, -1);
    APainter.fillRect(rect, look.Fill.isValid() ? look.Fill : QColor(Qt::white));
    if (look.Fill.isValid() && look.Pattern != Qt::SolidPattern)
      APainter.fillRect(rect, QBrush(look.PatternColor, look.Pattern));
  }

  // Texts: the stored cells of each row, plus the nearest one left of the band, whose text may
  // spill into it.
  for (int r = ARows.First; r <= ARows.Last; ++r) {
    if (FRowAxis.Size(r) == 0)
      continue;
    const TRowRecord *row = sheet.FindRow(r);
    if (!row)
      continue;
    // Row records are sorted by column, which the lower_bound relies on.
    const auto &cells = row->Cells;
    auto it = std::lower_bound(cells.begin(), cells.end(), ACols.First,
                               [](const TCellRecord &A, int B) { return A.Col < B; });
    // Walks left from the band past empty records to the nearest non-empty cell; only that one may
    // spill into the band, and only from at most KMaxOverflowCols away. The loop stops at it
    // whether or not it is painted.
    for (auto back = it; back != cells.begin();) {
      --back;
      if (back->IsEmpty())
        continue;
      if (ACols.First - back->Col <= KMaxOverflowCols && FColAxis.Size(back->Col) > 0 && !inMerged(r, back->Col))
        PaintText(APainter, r, back->Col, cellRect(r, back->Col), false);
      break;
    }
    for (; it != cells.end() && it->Col <= ACols.Last; ++it) {
      if (it->IsEmpty() || FColAxis.Size(it->Col) == 0 || inMerged(r, it->Col))
        continue;
      // Its text is clipped by the band, so of a cell left of the band only the part spilled into
      // it shows.
      PaintText(APainter, r, it->Col, cellRect(r, it->Col), false);
    }
  }
  // A merged range's text is laid out in the whole box and never spills, since AMerged is true.
  for (const TCellRange &m : merged)
    if (!sheet.IsCellEmpty(m.Top, m.Left))
      PaintText(APainter, m.Top, m.Left, mergedRect(m), true);

  // Borders: each side at the grid line it stands on; inside a merged range only its outer edge.
  for (int r = ARows.First; r <= ARows.Last; ++r) {
    if (FRowAxis.Size(r) == 0)
      continue;
    const TRowRecord *row = sheet.FindRow(r);
    for (int c = ACols.First; c <= ACols.Last; ++c) {
      if (FColAxis.Size(c) == 0)
        continue;
      // Borders come from the cell format alone, not from CellLook, so conditional formats do not
      // change them.
      const TStyleLook &look = FModel->StyleLook(FModel->EffectiveStyle(r, c, row));
      if (!look.Left.Width && !look.Right.Width && !look.Top.Width && !look.Bottom.Width)
        continue;
      TCellRange m;
      for (const TCellRange &candidate : merged)
        if (candidate.Contains(r, c))
          m = candidate;
      const QRect rect = cellRect(r, c);
      // x0 and y0 are the neighbour's grid line left of and above the cell, x1 and y1 the cell's
      // own right and bottom lines, so every side is drawn over a grid line.
      const int x0 = rect.left() - 1, x1 = rect.right(), y0 = rect.top() - 1, y1 = rect.bottom();
      // Inside a merged range a side is drawn only where the cell lies on the range's matching
      // outer edge.
      if (m.IsEmpty() || c == m.Left)
        DrawBorderLine(APainter, look.Left, QPoint(x0, y0), QPoint(x0, y1));
      if (m.IsEmpty() || c == m.Right)
        DrawBorderLine(APainter, look.Right, QPoint(x1, y0), QPoint(x1, y1));
      if (m.IsEmpty() || r == m.Top)
        DrawBorderLine(APainter, look.Top, QPoint(x0, y0), QPoint(x1, y0));
      if (m.IsEmpty() || r == m.Bottom)
        DrawBorderLine(APainter, look.Bottom, QPoint(x0, y1), QPoint(x1, y1));
    }
  }

  // Commented cells carry a small red triangle in their top right corner.
  {
    const auto &comments = sheet.Comments();
    // Comments are keyed by (row, column) in order, so the scan starts at the band's first row and
    // ends after its last.
    for (auto it = comments.lower_bound({ARows.First, 0}); it != comments.end() && it->first.first <= ARows.Last; ++it) {
      const auto [r, c] = it->first;
      if (c < ACols.First || c > ACols.Last || FRowAxis.Size(r) == 0 || FColAxis.Size(c) == 0)
        continue;
      const TCellRange m = MergedAt(r, c);
      // A comment anywhere in a merged range puts its mark at the range's top right corner.
      const QRect rect = m.IsEmpty() ? cellRect(r, c) : mergedRect(m);
      // The 5 px triangle's corner is one pixel left of the right grid line.
      const QPoint corner(rect.right() - 1, rect.top());
      const QPoint mark[3] = {corner, corner - QPoint(5, 0), corner + QPoint(0, 5)};
      APainter.setPen(Qt::NoPen);
      APainter.setBrush(QColor(0xE0, 0x00, 0x00));
      APainter.drawPolygon(mark, 3);
      APainter.setBrush(Qt::NoBrush);
    }
  }

  // Selection: a tint over the areas (not the focused cell) and a frame around the focused area.
  for (int i = 0; i < FAreas.size(); ++i) {
    const TCellRange &a = FAreas[i];
    const int top = std::max(a.Top, ARows.First), bottom = std::min(a.Bottom, ARows.Last);
    const int left = std::max(a.Left, ACols.First), right = std::min(a.Right, ACols.Last);
    if (top > bottom || left > right)
      continue;
    // The visible part of the area, grown one pixel left and up so the tint and frame cover the
    // grid lines around it.
    const QRect rect(int(ACols.Offset + FColAxis.Pos(left)) - 1, int(ARows.Offset + FRowAxis.Pos(top)) - 1,
                     int(FColAxis.Pos(right + 1) - FColAxis.Pos(left)) + 1,
                     int(FRowAxis.Pos(bottom + 1) - FRowAxis.Pos(top)) + 1);
    const bool single = a.Left == a.Right && a.Top == a.Bottom;
    // A lone single-cell selection gets no tint, only the frame; once there are several areas
    // every one is tinted.
    if (!single || FAreas.size() > 1) {
      // The focused cell stays untinted, so it shows where typing goes.
      QRegion tinted(rect);
      if (a.Contains(FFocusRow, FFocusCol)) {
        const TCellRange fm = MergedAt(FFocusRow, FFocusCol);
        // When the focused cell is merged its whole range is left untinted.
        tinted -= QRegion(fm.IsEmpty() ? cellRect(FFocusRow, FFocusCol) : mergedRect(fm));
      }
      for (const QRect &part : tinted)
        APainter.fillRect(part, KSelectionFill);
    }
    // Only the last area, the one the focus belongs to, is framed; its 2 px lines are placed with
    // +1 offsets so they cover the grid line and the pixel inside it.
    if (i == FAreas.size() - 1) {
      // The frame follows the area's real edges, so a clipped side is not drawn.
      QPen pen(KSelectionLine, 2);
      APainter.setPen(pen);
      APainter.setBrush(Qt::NoBrush);
      const QRect full(int(ACols.Offset + FColAxis.Pos(a.Left)) - 1, int(ARows.Offset + FRowAxis.Pos(a.Top)) - 1,
                       int(FColAxis.Pos(a.Right + 1) - FColAxis.Pos(a.Left)),
                       int(FRowAxis.Pos(a.Bottom + 1) - FRowAxis.Pos(a.Top)));
      if (a.Top >= ARows.First)
        APainter.drawLine(rect.left(), full.top() + 1, rect.right(), full.top() + 1);
      if (a.Bottom <= ARows.Last)
        APainter.drawLine(rect.left(), full.bottom(), rect.right(), full.bottom());
      if (a.Left >= ACols.First)
        APainter.drawLine(full.left() + 1, rect.top(), full.left() + 1, rect.bottom());
      if (a.Right <= ACols.Last)
        APainter.drawLine(full.right(), rect.top(), full.right(), rect.bottom());
    }
  }
  APainter.restore();
}

// Paints one cell's shown text within ACellRect, choosing between rotated, wrapped, shrunk,
// repeated, number and spilling layouts in that order of precedence.
void TSpreadSheetView::PaintText(QPainter &APainter, int ARow, int ACol, const QRect &ACellRect, bool AMerged) {
  const TSheet &sheet = *FModel->Sheet();
  QColor color;
  QString text = FModel->CellText(ARow, ACol, &color);
  if (text.isEmpty())
    return;
  const TRowRecord *row = sheet.FindRow(ARow);
  const TStyleLook &look = FModel->CellLook(ARow, ACol, row);
  // A colour from the number format section wins over the font colour; neither gives black.
  if (!color.isValid())
    color = look.FontColor.isValid() ? look.FontColor : QColor(Qt::black);
  TStyleLook::THAlign h = look.HAlign;
  const TCellType type = sheet.CellType(ARow, ACol);
  if (h == TStyleLook::haGeneral)
    h = FModel->GeneralAlignment(ARow, ACol);
  // Font and pen are set only on change to spare state changes over many cells; a pen wider than 1
  // left by borders or the frame is always replaced.
  if (APainter.font() != look.Font)
    APainter.setFont(look.Font);
  if (APainter.pen().color() != color || APainter.pen().width() > 1)
    APainter.setPen(color);
  const QFontMetrics &metrics = *look.Metrics;
  // Insets of 2 px left, 3 px right (padding plus the grid line), 1 px top and 2 px bottom.
  QRect rect = ACellRect.adjusted(KPadding, 1, -KPadding - 1, -2);
  // Each indent level is three spaces wide: Indent 2 with a 4 px space moves the text 24 px.
  const int indent = look.Indent * 3 * metrics.horizontalAdvance(u' ');
  if (h == TStyleLook::haLeft || h == TStyleLook::haDistributed)
    rect.setLeft(rect.left() + indent);
  else if (h == TStyleLook::haRight)
    rect.setRight(rect.right() - indent);
  int flags = 0;
  switch (look.VAlign) {
  case TStyleLook::vaTop: flags |= Qt::AlignTop; break;
  case TStyleLook::vaCenter:
  case TStyleLook::vaJustify: flags |= Qt::AlignVCenter; break;
  default: flags |= Qt::AlignBottom; break;
  }
  switch (h) {
  case TStyleLook::haRight: flags |= Qt::AlignRight; break;
  case TStyleLook::haCenter:
  case TStyleLook::haCenterContinuous:
  case TStyleLook::haDistributed: flags |= Qt::AlignHCenter; break;
  case TStyleLook::haJustify: flags |= Qt::AlignJustify; break;
  default: flags |= Qt::AlignLeft; break;
  }
  // Rotated text ignores the alignment flags and is centred in its cell under a clip to the cell.
  if (look.Rotation != 0) {
    APainter.save();
    APainter.setClipRect(ACellRect.intersected(APainter.clipBoundingRect().toAlignedRect()));
    const QPointF centre = QRectF(ACellRect).center();
    APainter.translate(centre);
    // Rotation 255 stacks the characters one per line; trimmed() drops the last line break.
    if (look.Rotation == 255) {
      QString stacked;
      for (const QChar ch : text)
        stacked += ch + QStringLiteral("\n");
      APainter.drawText(QRectF(-ACellRect.width() / 2.0, -ACellRect.height() / 2.0, ACellRect.width(),
                               ACellRect.height()),
                        Qt::AlignCenter, stacked.trimmed());
    } else {
      // Values up to 90 turn counter-clockwise and 91 to 180 clockwise by the value minus 90,
      // since QPainter::rotate turns clockwise for positive angles: 45 becomes -45 and 135 becomes
      // 45.
      const int degrees = look.Rotation <= 90 ? -look.Rotation : look.Rotation - 90;
      APainter.rotate(degrees);
      const int w = metrics.horizontalAdvance(text);
      APainter.drawText(QRectF(-w / 2.0 - 2, -metrics.height() / 2.0, w + 4, metrics.height()), Qt::AlignCenter, text);
    }
    APainter.restore();
    return;
  }
  // Wrapped text breaks at words inside its own cell and never spills.
  if (look.Wrap) {
    APainter.save();
    APainter.setClipRect(ACellRect.intersected(APainter.clipBoundingRect().toAlignedRect()));
    APainter.drawText(rect, flags | Qt::TextWordWrap, text);
    APainter.restore();
    return;
  }
  // Without wrapping, line breaks in the text show as spaces on one line.
  text.replace(u'\n', u' ');
  int width = metrics.horizontalAdvance(text);
  // The pixel size is scaled by the room over the text width and never falls below 1: a 14 px font
  // with 150 px of text in 100 px becomes 9 px.
  if (look.Shrink && width > rect.width() && width > 0) {
    // Shrink to fit: the font gets smaller until the text fits the cell.
    QFont smaller = look.Font;
    smaller.setPixelSize(std::max(1, look.Font.pixelSize() * rect.width() / width));
    APainter.setFont(smaller);
    APainter.drawText(rect, flags, text);
    return;
  }
  // Fill alignment repeats the text as many whole times as fit, at least once: 12 px of text in 50
  // px gives 4 copies, 48 px wide.
  if (h == TStyleLook::haFill && width > 0) {
    const int copies = std::max(1, rect.width() / width);
    text = text.repeated(copies);
    width *= copies;
  }
  if (width <= rect.width()) {
    APainter.drawText(rect, flags, text);
    return;
  }
  // Numbers never spill; a too-wide number is shortened or turned into '#' by FitNumberText.
  const bool number = type == TCellType::ctNumber;
  if (number && h != TStyleLook::haFill) {
    APainter.drawText(rect, flags, FitNumberText(ARow, ACol, look, rect.width()));
    return;
  }
  // Text spills into empty neighbours: rightwards when left-aligned, leftwards when right-aligned,
  // both ways when centred. Merged cells and wrapped texts stay in their box.
  QRect area = ACellRect;
  if (!AMerged && !number) {
    // Takes empty, unmerged neighbours in direction AStep, at most KMaxOverflowCols, until the
    // extra width is covered or the grid ends. Left-aligned text 150 px wide in a 60 px room needs
    // 90 px, so it takes two 64 px neighbours.
    auto spill = [&](int AStep) {
      int c = ACol + AStep, steps = 0;
      int need = width - rect.width();
      // Centred text spills both ways, so each side needs half the overflow plus one pixel.
      if (h == TStyleLook::haCenter || h == TStyleLook::haCenterContinuous)
        need = need / 2 + 1;
      while (need > 0 && c >= 0 && c < FColAxis.Count() && steps < KMaxOverflowCols && sheet.IsCellEmpty(ARow, c) &&
             MergedAt(ARow, c).IsEmpty()) {
        const int size = FColAxis.Size(c);
        if (AStep > 0)
          area.setRight(area.right() + size);
        else
          area.setLeft(area.left() - size);
        need -= size;
        c += AStep;
        ++steps;
      }
    };
    // Justified text spills rightwards like left-aligned text; distributed and fill text do not
    // spill.
    if (h == TStyleLook::haLeft || h == TStyleLook::haCenter || h == TStyleLook::haCenterContinuous ||
        h == TStyleLook::haJustify)
      spill(1);
    if (h == TStyleLook::haRight || h == TStyleLook::haCenter || h == TStyleLook::haCenterContinuous)
      spill(-1);
    // The background behind spilled text is cleared of grid lines, as in a spreadsheet program.
  }
  // The text box is placed by hand and drawn left-aligned, because Qt would realign text inside a
  // box narrower than it: centred text is centred on the cell, right-aligned text ends at the
  // room's right edge.
  QRect textRect = rect;
  if (h == TStyleLook::haCenter || h == TStyleLook::haCenterContinuous) {
    const int centre = rect.center().x();
    textRect.setLeft(centre - width / 2 - 1);
    textRect.setWidth(width + 2);
  } else if (h == TStyleLook::haRight) {
    textRect.setLeft(rect.right() - width);
  } else {
    textRect.setWidth(width + 1);
  }
  APainter.save();
  // The clip is the cell plus what it spilled into, minus the last pixel so the end grid line
  // stays, and is kept inside the band's clip.
  APainter.setClipRect(area.adjusted(0, 0, -1, -1).intersected(APainter.clipBoundingRect().toAlignedRect()));
  APainter.drawText(textRect, (flags & ~Qt::AlignHorizontal_Mask) | Qt::AlignLeft, text);
  APainter.restore();
}

// A number wider than its cell: a General one gives up decimals, then digits, as in a spreadsheet
// program; what still does not fit, and any number under an explicit format, is a row of '#'.
QString TSpreadSheetView::FitNumberText(int ARow, int ACol, const TStyleLook &ALook, int AWidth) const {
  // A General number shown through FitGeneralNumber, measured with the cell's font; an empty
  // result, another format or a missing cell record gives as many '#' as fit, at least one: 40 px
  // with a 7 px '#' gives 5.
  const QFontMetrics &metrics = *ALook.Metrics;
  QString text;
  const TCellRecord *cell = FModel->Sheet()->FindCell(ARow, ACol);
  if (cell && IsGeneralFormatCode(FModel->StyleLook(cell->Style).NumberFormat))
    text = FitGeneralNumber(cell->Value.Number, AWidth,
                            [&](const QString &AText) { return double(metrics.horizontalAdvance(AText)); });
  if (text.isEmpty())
    text = QString(std::max(1, AWidth / std::max(1, metrics.horizontalAdvance(u'#'))), u'#');
  return text;
}

// The text a cell shows on screen: a number too wide for its cell is replaced the same way
// painting replaces it; every other value, and numbers under wrap, shrink, rotation or fill, come
// back as the model gives them.
QString TSpreadSheetView::ShownText(int ARow, int ACol) const {
  if (!FModel || !FModel->Sheet())
    return QString();
  const QString text = FModel->CellText(ARow, ACol);
  if (text.isEmpty() || FModel->Sheet()->CellType(ARow, ACol) != TCellType::ctNumber)
    return text;
  const TStyleLook &look = FModel->StyleLook(FModel->EffectiveStyle(ARow, ACol, FModel->Sheet()->FindRow(ARow)));
  if (look.Wrap || look.Shrink || look.Rotation != 0 || look.HAlign == TStyleLook::haFill)
    return text;
  const TCellRange merged = MergedAt(ARow, ACol);
  int width = 0;
  // The room is the width of the cell, or of its whole merged range, less the same insets and
  // indent PaintText uses; a 64 px column leaves 59 px.
  for (int c = merged.IsEmpty() ? ACol : merged.Left; c <= (merged.IsEmpty() ? ACol : merged.Right); ++c)
    width += FColAxis.Size(c);
  width -= 2 * KPadding + 1;
  if (look.HAlign == TStyleLook::haLeft || look.HAlign == TStyleLook::haRight || look.HAlign == TStyleLook::haDistributed)
    width -= look.Indent * 3 * look.Metrics->horizontalAdvance(u' ');
  return look.Metrics->horizontalAdvance(text) <= width ? text : FitNumberText(ARow, ACol, look, width);
}

// Headers are painted per band under a clip to the header strip, so frozen and scrolling headers
// line up with their cells; a column or row any area touches is highlighted.
void TSpreadSheetView::PaintHeaders(QPainter &APainter, const TBand &ARowsFrozen, const TBand &ARowsScroll,
                                    const TBand &AColsFrozen, const TBand &AColsScroll) {
  const int hh = HeaderHeight(), rw = RowHeaderWidth();
  auto colSelected = [&](int ACol) {
    for (const TCellRange &a : FAreas)
      if (ACol >= a.Left && ACol <= a.Right)
        return true;
    return false;
  };
  auto rowSelected = [&](int ARow) {
    for (const TCellRange &a : FAreas)
      if (ARow >= a.Top && ARow <= a.Bottom)
        return true;
    return false;
  };
  APainter.setFont(font());
  for (const TBand *cols : {&AColsScroll, &AColsFrozen}) {
    APainter.save();
    APainter.setClipRect(QRect(cols->ClipFrom, 0, cols->ClipTo - cols->ClipFrom, hh));
    for (int c = cols->First; c <= cols->Last; ++c) {
      const int size = FColAxis.Size(c);
      if (size == 0)
        continue;
      const QRect rect(int(cols->Offset + FColAxis.Pos(c)), 0, size, hh);
      APainter.fillRect(rect, colSelected(c) ? KHeaderSelected : KHeaderColor);
      APainter.setPen(KHeaderLine);
      APainter.drawLine(rect.right(), 0, rect.right(), hh - 1);
      APainter.drawLine(rect.left(), hh - 1, rect.right(), hh - 1);
      APainter.setPen(Qt::black);
      APainter.drawText(rect, Qt::AlignCenter, ColumnName(c));
    }
    APainter.restore();
  }
  for (const TBand *rows : {&ARowsScroll, &ARowsFrozen}) {
    APainter.save();
    APainter.setClipRect(QRect(0, rows->ClipFrom, rw, rows->ClipTo - rows->ClipFrom));
    for (int r = rows->First; r <= rows->Last; ++r) {
      const int size = FRowAxis.Size(r);
      if (size == 0)
        continue;
      const QRect rect(0, int(rows->Offset + FRowAxis.Pos(r)), rw, size);
      APainter.fillRect(rect, rowSelected(r) ? KHeaderSelected : KHeaderColor);
      APainter.setPen(KHeaderLine);
      APainter.drawLine(rect.left(), rect.bottom(), rect.right(), rect.bottom());
      APainter.drawLine(rw - 1, rect.top(), rw - 1, rect.bottom());
      APainter.setPen(Qt::black);
      // Row headers number rows from 1.
      APainter.drawText(rect, Qt::AlignCenter, QString::number(r + 1));
    }
    APainter.restore();
  }
  // The corner box is painted last, over where the two header strips meet.
  APainter.fillRect(QRect(0, 0, rw, hh), KHeaderColor);
  APainter.setPen(KHeaderLine);
  APainter.drawLine(rw - 1, 0, rw - 1, hh - 1);
  APainter.drawLine(0, hh - 1, rw - 1, hh - 1);
}

// ---------------------------------------------------------------------------------------------
// Selection

void TSpreadSheetView::SetSelection(const QList<TCellRange> &AAreas, int AFocusRow, int AFocusCol) {
  // Areas are clamped into the grid and empty ones dropped; focus and anchor both move to the
  // given cell. TCellRange's brace order is left, top, right, bottom.
  const int maxRow = std::max(0, FRowAxis.Count() - 1), maxCol = std::max(0, FColAxis.Count() - 1);
  FAreas.clear();
  for (TCellRange a : AAreas) {
    if (a.IsEmpty())
      continue;
    a.Top = std::clamp(a.Top, 0, maxRow);
    a.Bottom = std::clamp(a.Bottom, 0, maxRow);
    a.Left = std::clamp(a.Left, 0, maxCol);
    a.Right = std::clamp(a.Right, 0, maxCol);
    FAreas << a;
  }
  FFocusRow = FAnchorRow = std::clamp(AFocusRow, 0, maxRow);
  FFocusCol = FAnchorCol = std::clamp(AFocusCol, 0, maxCol);
  // When nothing is left the focus cell becomes the only area, so FAreas is never empty after this
  // call.
  if (FAreas.isEmpty())
    FAreas << TCellRange{FFocusCol, FFocusRow, FFocusCol, FFocusRow};
  viewport()->update();
  emit SelectionChanged();
}

// A cell inside a merged range selects the whole range, while the focus stays on the given cell.
void TSpreadSheetView::SelectCell(int ARow, int ACol) {
  const TCellRange merged = MergedAt(ARow, ACol);
  SetSelection({merged.IsEmpty() ? TCellRange{ACol, ARow, ACol, ARow} : merged}, ARow, ACol);
}

// The smallest rectangle holding the focus and every area; copy and cut use it, so separate areas
// are copied as the whole box between them.
TCellRange TSpreadSheetView::SelectionBounds() const {
  TCellRange bounds{FFocusCol, FFocusRow, FFocusCol, FFocusRow};
  for (const TCellRange &a : FAreas) {
    bounds.Include(a.Top, a.Left);
    bounds.Include(a.Bottom, a.Right);
  }
  return bounds;
}

// Replaces the last area with the rectangle from the anchor to the given cell, grown until no
// merged range sticks out of it. The pass repeats because taking one range in can reach another:
// anchor A1 to B2 with B2:C4 merged gives A1:C4, and a range C4:D5 then gives A1:D5.
void TSpreadSheetView::ExtendLastArea(int ARow, int ACol) {
  TCellRange area{std::min(FAnchorCol, ACol), std::min(FAnchorRow, ARow), std::max(FAnchorCol, ACol),
                  std::max(FAnchorRow, ARow)};
  // An area takes in every merged range it touches.
  for (bool grown = true; grown;) {
    grown = false;
    for (const TCellRange &m : FMerged) {
      if (!m.Intersects(area))
        continue;
      TCellRange next = area;
      next.Include(m.Top, m.Left);
      next.Include(m.Bottom, m.Right);
      if (!(next == area)) {
        area = next;
        grown = true;
      }
    }
    // With more than 10000 merged ranges the area grows by one pass only.
    if (FMerged.size() > 10000)
      break; // a sheet with that many merged ranges gets the plain rectangle
  }
  if (FAreas.isEmpty())
    FAreas << area;
  else
    FAreas.last() = area;
  viewport()->update();
  emit SelectionChanged();
}

// The next index with a nonzero size in direction AStep; at the grid edge, or when every index
// beyond is hidden, the index stays where it is.
int TSpreadSheetView::StepIndex(const TGridAxis &AAxis, int AIndex, int AStep) const {
  int next = AIndex;
  for (int i = AIndex + AStep; i >= 0 && i < AAxis.Count(); i += AStep)
    if (AAxis.Size(i) > 0) {
      next = i;
      break;
    }
  return next;
}

void TSpreadSheetView::MoveFocus(int ADRow, int ADCol, bool AExtend) {
  // An extended selection moves its far corner; a plain move moves the focused cell.
  int row = AExtend ? (FAreas.isEmpty() ? FFocusRow : (FAreas.last().Top == FAnchorRow ? FAreas.last().Bottom : FAreas.last().Top))
                    : FFocusRow;
  int col = AExtend ? (FAreas.isEmpty() ? FFocusCol : (FAreas.last().Left == FAnchorCol ? FAreas.last().Right : FAreas.last().Left))
                    : FFocusCol;
  if (!AExtend) {
    // Leaving a merged range goes past its far edge.
    const TCellRange m = MergedAt(row, col);
    // From a merged range a plain move starts at the range's edge in the direction of travel, so
    // one step leaves it: from B2 in B2:C3, Right starts at C and lands on D.
    if (!m.IsEmpty()) {
      if (ADRow > 0) row = m.Bottom;
      if (ADCol > 0) col = m.Right;
      if (ADRow < 0) row = m.Top;
      if (ADCol < 0) col = m.Left;
    }
  }
  // Each step skips hidden rows or columns, so a page move of N steps passes N visible rows.
  for (int i = 0; i < std::abs(ADRow); ++i)
    row = StepIndex(FRowAxis, row, ADRow > 0 ? 1 : -1);
  for (int i = 0; i < std::abs(ADCol); ++i)
    col = StepIndex(FColAxis, col, ADCol > 0 ? 1 : -1);
  if (AExtend) {
    ExtendLastArea(row, col);
  } else {
    // Landing inside a merged range puts the focus on its top left cell.
    const TCellRange m = MergedAt(row, col);
    if (!m.IsEmpty()) {
      row = m.Top;
      col = m.Left;
    }
    SelectCell(row, col);
  }
  MakeCellVisible(row, col);
}

// Ctrl+arrow: to the end of the run of filled cells, or to the next filled cell after a gap, or
// to the grid's edge when there is none.
void TSpreadSheetView::JumpToDataEdge(int ADRow, int ADCol, bool AExtend) {
  const TSheet *sheet = FModel ? FModel->Sheet() : nullptr;
  if (!sheet)
    return;
  int row = FFocusRow, col = FFocusCol;
  if (AExtend && !FAreas.isEmpty()) {
    row = FAreas.last().Top == FAnchorRow ? FAreas.last().Bottom : FAreas.last().Top;
    col = FAreas.last().Left == FAnchorCol ? FAreas.last().Right : FAreas.last().Left;
  }
  const int lastRow = FRowAxis.Count() - 1, lastCol = FColAxis.Count() - 1;
  auto inside = [&](int ARow, int ACol) { return ARow >= 0 && ACol >= 0 && ARow <= lastRow && ACol <= lastCol; };
  auto filled = [&](int ARow, int ACol) { return !sheet->IsCellEmpty(ARow, ACol); };
  int r = row + ADRow, c = col + ADCol;
  if (!inside(r, c))
    return;
  // From a filled cell with a filled neighbour the jump runs to the last filled cell before a gap;
  // otherwise it crosses empty cells to the next filled one or to the grid edge. With A1:A5
  // filled, from A2 Down goes to A5; from A5 with only A10 below, to A10.
  if (filled(row, col) && filled(r, c)) {
    while (inside(r + ADRow, c + ADCol) && filled(r + ADRow, c + ADCol)) {
      r += ADRow;
      c += ADCol;
    }
  } else {
    while (inside(r + ADRow, c + ADCol) && !filled(r, c)) {
      r += ADRow;
      c += ADCol;
    }
  }
  if (AExtend) {
    ExtendLastArea(r, c);
  } else {
    SelectCell(r, c);
  }
  MakeCellVisible(r, c);
}

// ---------------------------------------------------------------------------------------------
// Keyboard and mouse

bool TSpreadSheetView::event(QEvent *AEvent) {
  // Accepting ShortcutOverride makes Qt deliver the key to keyPressEvent instead of firing a
  // window shortcut with the same keys. While editing the line editor gets the keys, so nothing is
  // claimed here.
  if (AEvent->type() == QEvent::ShortcutOverride && !IsEditing()) {
    // Keys the grid handles itself win over window shortcuts that share them (copy, paste and
    // delete of files in the main window); others (Ctrl+S) pass on.
    auto *key = static_cast<QKeyEvent *>(AEvent);
    // The keypad flag is masked off so keypad keys count as their plain counterparts.
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    const bool ctrl = mods == Qt::ControlModifier || mods == (Qt::ControlModifier | Qt::ShiftModifier);
    const int k = key->key();
    if ((ctrl && (k == Qt::Key_C || k == Qt::Key_X || k == Qt::Key_V || k == Qt::Key_Z || k == Qt::Key_Y ||
                  k == Qt::Key_A || k == Qt::Key_Home || k == Qt::Key_End || k == Qt::Key_Up ||
                  k == Qt::Key_Down || k == Qt::Key_Left || k == Qt::Key_Right)) ||
        (!(mods & Qt::ControlModifier) && (k == Qt::Key_Delete || k == Qt::Key_F2 || k == Qt::Key_Return ||
                                           k == Qt::Key_Enter || k == Qt::Key_Backspace ||
                                           (!key->text().isEmpty() && key->text()[0].isPrint())))) {
      AEvent->accept();
      return true;
    }
  }
  return QAbstractScrollArea::event(AEvent);
}

void TSpreadSheetView::keyPressEvent(QKeyEvent *AEvent) {
  const Qt::KeyboardModifiers mods = AEvent->modifiers() & ~Qt::KeypadModifier;
  const bool ctrl = mods & Qt::ControlModifier;
  const bool shift = mods & Qt::ShiftModifier;
  // A page is the scrolling height divided by 20 px, whatever the rows' real heights, and at least
  // one row.
  const int pageRows = std::max(1, (viewport()->height() - HeaderHeight() - int(FrozenHeight())) / 20);
  if (ctrl) {
    switch (AEvent->key()) {
    case Qt::Key_C: CopyToClipboard(); return;
    case Qt::Key_X: CutToClipboard(); return;
    case Qt::Key_V: PasteFromClipboard(); return;
    case Qt::Key_Z:
      // Ctrl+Shift+Z redoes, Ctrl+Z undoes.
      if (FModel) shift ? FModel->UndoStack()->redo() : FModel->UndoStack()->undo();
      return;
    case Qt::Key_Y:
      if (FModel) FModel->UndoStack()->redo();
      return;
    case Qt::Key_A:
      // Select all keeps the focus cell where it is.
      SetSelection({TCellRange{0, 0, FColAxis.Count() - 1, FRowAxis.Count() - 1}}, FFocusRow, FFocusCol);
      return;
    case Qt::Key_Home:
      // Ctrl+Home goes to the first cell outside the frozen panes.
      SelectCell(FFrozenRows, FFrozenCols);
      MakeCellVisible(FFrozenRows, FFrozenCols);
      return;
    case Qt::Key_End: {
      // Ctrl+End goes to the bottom right of the sheet's used area and does nothing on an empty
      // sheet.
      const TCellRange used = FModel && FModel->Sheet() ? FModel->Sheet()->UsedArea() : TCellRange();
      if (!used.IsEmpty()) {
        SelectCell(used.Bottom, used.Right);
        MakeCellVisible(used.Bottom, used.Right);
      }
      return;
    }
    default: break;
    }
  }
  if (ctrl && (AEvent->key() == Qt::Key_Up || AEvent->key() == Qt::Key_Down || AEvent->key() == Qt::Key_Left ||
               AEvent->key() == Qt::Key_Right)) {
    const int dr = AEvent->key() == Qt::Key_Up ? -1 : AEvent->key() == Qt::Key_Down ? 1 : 0;
    const int dc = AEvent->key() == Qt::Key_Left ? -1 : AEvent->key() == Qt::Key_Right ? 1 : 0;
    JumpToDataEdge(dr, dc, shift);
    return;
  }
  switch (AEvent->key()) {
  case Qt::Key_Up: MoveFocus(-1, 0, shift); return;
  case Qt::Key_Down: MoveFocus(1, 0, shift); return;
  case Qt::Key_Left: MoveFocus(0, -1, shift); return;
  case Qt::Key_Right: MoveFocus(0, 1, shift); return;
  case Qt::Key_PageUp: MoveFocus(-pageRows, 0, shift); return;
  case Qt::Key_PageDown: MoveFocus(pageRows, 0, shift); return;
  case Qt::Key_Home:
    // Home goes to column 0 of the focused row even when it is frozen or hidden.
    SelectCell(FFocusRow, 0);
    MakeCellVisible(FFocusRow, 0);
    return;
  case Qt::Key_Return:
  case Qt::Key_Enter: MoveFocus(shift ? -1 : 1, 0, false); return;
  case Qt::Key_Tab: MoveFocus(0, 1, false); return;
  case Qt::Key_Backtab: MoveFocus(0, -1, false); return;
  case Qt::Key_F2: StartEditing(); return;
  case Qt::Key_Delete:
    // Delete clears values and formulas of every area as one edit; formats stay.
    if (FModel) FModel->ClearContents(FAreas);
    return;
  // Backspace opens the editor empty; typing a printable key opens it holding only that key's
  // text.
  case Qt::Key_Backspace: StartEditing(QString(), true); return;
  default: break;
  }
  const QString text = AEvent->text();
  if (!ctrl && !text.isEmpty() && text[0].isPrint()) {
    StartEditing(text, true);
    return;
  }
  QAbstractScrollArea::keyPressEvent(AEvent);
}

// Returning false keeps Tab and Backtab from moving focus out of the grid, so they reach
// keyPressEvent.
bool TSpreadSheetView::focusNextPrevChild(bool) { return false; }

void TSpreadSheetView::mousePressEvent(QMouseEvent *AEvent) {
  if (AEvent->button() != Qt::LeftButton || !FModel || !FModel->Sheet())
    return;
  // An open edit is committed before the click changes the focus cell it belongs to.
  if (IsEditing())
    CommitEditing();
  setFocus(Qt::MouseFocusReason);
  int row = 0, col = 0;
  CellAt(AEvent->position().toPoint(), row, col);
  const QPoint pos = AEvent->position().toPoint();
  const bool ctrl = AEvent->modifiers() & Qt::ControlModifier;
  const bool shift = AEvent->modifiers() & Qt::ShiftModifier;
  const int lastRow = FRowAxis.Count() - 1, lastCol = FColAxis.Count() - 1;
  // The corner box selects every cell and keeps the focus.
  if (pos.y() < HeaderHeight() && pos.x() < RowHeaderWidth()) {
    SetSelection({TCellRange{0, 0, lastCol, lastRow}}, FFocusRow, FFocusCol);
    return;
  }
  TCellRange area;
  FDrag = dkCells;
  // A header click selects the whole column or row; the focus goes to the top row or left column
  // shown, and the drag mode decides what mouseMoveEvent extends.
  if (pos.y() < HeaderHeight()) {
    FDrag = dkCols;
    area = TCellRange{col, 0, col, lastRow};
    row = TopRow();
  } else if (pos.x() < RowHeaderWidth()) {
    FDrag = dkRows;
    area = TCellRange{0, row, lastCol, row};
    col = LeftColumn();
  }
  // Shift extends the last area only for clicks on cells; on a header only the drag mode is set.
  if (shift && !FAreas.isEmpty()) {
    if (FDrag == dkCells)
      ExtendLastArea(row, col);
    return;
  }
  // Ctrl adds the new area to the existing ones instead of replacing them.
  QList<TCellRange> areas = ctrl ? FAreas : QList<TCellRange>();
  if (FDrag == dkCells) {
    const TCellRange m = MergedAt(row, col);
    area = m.IsEmpty() ? TCellRange{col, row, col, row} : m;
    if (!m.IsEmpty()) {
      row = m.Top;
      col = m.Left;
    }
  }
  areas << area;
  FAreas = areas;
  // Focus and anchor both move to the clicked cell, or to the top left of the merged range clicked
  // in.
  FFocusRow = FAnchorRow = row;
  FFocusCol = FAnchorCol = col;
  viewport()->update();
  emit SelectionChanged();
}

void TSpreadSheetView::mouseMoveEvent(QMouseEvent *AEvent) {
  if (FDrag == dkNone || !(AEvent->buttons() & Qt::LeftButton))
    return;
  int row = 0, col = 0;
  const QPoint pos = AEvent->position().toPoint();
  CellAt(pos, row, col);
  // Past the viewport's bottom or right edge, or over the headers or frozen panes, a drag scrolls
  // by 20 px vertically or 64 px horizontally per move event; a column drag never scrolls rows and
  // a row drag never scrolls columns.
  if (pos.y() > viewport()->height())
    verticalScrollBar()->setValue(verticalScrollBar()->value() + 20);
  else if (pos.y() < HeaderHeight() + FrozenHeight() && FDrag != dkCols)
    verticalScrollBar()->setValue(verticalScrollBar()->value() - 20);
  if (pos.x() > viewport()->width())
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() + 64);
  else if (pos.x() < RowHeaderWidth() + FrozenWidth() && FDrag != dkRows)
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() - 64);
  if (FDrag == dkCells) {
    ExtendLastArea(row, col);
  } else if (FDrag == dkRows) {
    // A row or column drag spans whole rows or columns from the anchor to the pointer; FAreas has
    // a last entry because the press added one.
    FAreas.last() = TCellRange{0, std::min(FAnchorRow, row), FColAxis.Count() - 1, std::max(FAnchorRow, row)};
    viewport()->update();
    emit SelectionChanged();
  } else {
    FAreas.last() = TCellRange{std::min(FAnchorCol, col), 0, std::max(FAnchorCol, col), FRowAxis.Count() - 1};
    viewport()->update();
    emit SelectionChanged();
  }
}

void TSpreadSheetView::mouseReleaseEvent(QMouseEvent *) { FDrag = dkNone; }

void TSpreadSheetView::mouseDoubleClickEvent(QMouseEvent *AEvent) {
  int row = 0, col = 0;
  // The press before the double click already moved the focus, so the editor opens on the cell
  // clicked.
  if (AEvent->button() == Qt::LeftButton && CellAt(AEvent->position().toPoint(), row, col))
    StartEditing();
}

void TSpreadSheetView::wheelEvent(QWheelEvent *AEvent) {
  // Three rows per notch, as spreadsheet programs scroll.
  const int notches = AEvent->angleDelta().y() / 120;
  if (notches != 0 && !(AEvent->modifiers() & Qt::ShiftModifier)) {
    const int row = TopRow();
    // Three rows per notch, kept between the first scrolling row and the last row: two notches up
    // move the top row 6 rows up.
    SetTopRow(std::clamp(row - notches * 3, FFrozenRows, std::max(FFrozenRows, FRowAxis.Count() - 1)));
    AEvent->accept();
    return;
  }
  QAbstractScrollArea::wheelEvent(AEvent);
}

// ---------------------------------------------------------------------------------------------
// In-cell editing

bool TSpreadSheetView::IsEditing() const { return FEditor->isVisible(); }

void TSpreadSheetView::StartEditing(const QString &AInitial, bool AReplace) {
  // Editing is only possible when the sheet's IsTableView is true.
  if (!FModel || !FModel->Sheet() || !FModel->Sheet()->IsTableView())
    return;
  // The edited cell is remembered apart from the focus, since the focus moves on commit and the
  // editor must follow its own cell on scrolling.
  FEditRow = FFocusRow;
  FEditCol = FFocusCol;
  MakeCellVisible(FEditRow, FEditCol);
  const TStyleLook &look =
      FModel->StyleLook(FModel->EffectiveStyle(FEditRow, FEditCol, FModel->Sheet()->FindRow(FEditRow)));
  FEditor->setFont(look.Font);
  // With AReplace the editor starts from AInitial; otherwise from the model's edit text, the
  // formula or a form of the value that reads back as it.
  FEditor->setText(AReplace ? AInitial : FModel->EditText(FEditRow, FEditCol));
  UpdateEditorGeometry();
  FEditor->show();
  FEditor->setFocus();
  // The cursor goes to the end of the text without selecting it.
  FEditor->end(false);
}

void TSpreadSheetView::UpdateEditorGeometry() {
  // A negative FEditRow means no edit is open.
  if (FEditRow < 0)
    return;
  const TCellRange m = MergedAt(FEditRow, FEditCol);
  QRect rect = CellRect(FEditRow, FEditCol);
  // A merged cell's editor covers the whole range.
  if (!m.IsEmpty())
    rect.setSize(QSize(int(FColAxis.Pos(m.Right + 1) - FColAxis.Pos(m.Left)),
                       int(FRowAxis.Pos(m.Bottom + 1) - FRowAxis.Pos(m.Top))));
  // The editor widens beyond the cell to fit its text plus 12 px and is at least as tall as its
  // size hint.
  const int width = std::max(rect.width(), FEditor->fontMetrics().horizontalAdvance(FEditor->text()) + 12);
  FEditor->setGeometry(QRect(rect.left(), rect.top(), width, std::max(rect.height() - 1, FEditor->sizeHint().height())));
}

void TSpreadSheetView::CommitEditing() {
  if (!IsEditing())
    return;
  const QString text = FEditor->text();
  const int row = FEditRow, col = FEditCol;
  // The editor is hidden and the cell forgotten before the model is called, so the focus-out that
  // hiding can cause finds IsEditing false and does not commit a second time.
  FEditor->hide();
  FEditRow = FEditCol = -1;
  setFocus();
  // Unchanged text creates no undo step.
  if (FModel && text != FModel->EditText(row, col))
    FModel->SetCellInput(row, col, text);
}

// The typed text is dropped; the model is not touched.
void TSpreadSheetView::CancelEditing() {
  if (!IsEditing())
    return;
  FEditor->hide();
  FEditRow = FEditCol = -1;
  setFocus();
}

bool TSpreadSheetView::eventFilter(QObject *AObject, QEvent *AEvent) {
  if (AObject == FEditor) {
    if (AEvent->type() == QEvent::KeyPress) {
      auto *key = static_cast<QKeyEvent *>(AEvent);
      const bool shift = key->modifiers() & Qt::ShiftModifier;
      switch (key->key()) {
      // Enter, Tab and Backtab commit and then move as they do outside the editor; Escape only
      // closes it.
      case Qt::Key_Return:
      case Qt::Key_Enter:
        CommitEditing();
        MoveFocus(shift ? -1 : 1, 0, false);
        return true;
      case Qt::Key_Tab:
        CommitEditing();
        MoveFocus(0, 1, false);
        return true;
      case Qt::Key_Backtab:
        CommitEditing();
        MoveFocus(0, -1, false);
        return true;
      case Qt::Key_Escape:
        CancelEditing();
        return true;
      default:
        break;
      }
    } else if (AEvent->type() == QEvent::FocusOut) {
      auto *focus = static_cast<QFocusEvent *>(AEvent);
      // Focus lost to a popup or to another window leaves the editor open; any other focus loss
      // commits.
      if (focus->reason() != Qt::PopupFocusReason && focus->reason() != Qt::ActiveWindowFocusReason)
        CommitEditing();
    }
  }
  return QAbstractScrollArea::eventFilter(AObject, AEvent);
}

// ---------------------------------------------------------------------------------------------
// Clipboard

TCellRange TSpreadSheetView::ClampToData(const TCellRange &AArea) const {
  // Whole rows or columns are copied as far as the sheet holds data.
  TCellRange area = AArea;
  const TCellRange used = FModel && FModel->Sheet() ? FModel->Sheet()->UsedArea() : TCellRange();
  area.Bottom = std::min(area.Bottom, std::max(area.Top, used.IsEmpty() ? area.Top : used.Bottom));
  area.Right = std::min(area.Right, std::max(area.Left, used.IsEmpty() ? area.Left : used.Right));
  return area;
}

// Each cell contributes its shown text, not its value or formula.
QList<QStringList> TSpreadSheetView::BlockTexts(const TCellRange &AArea) const {
  QList<QStringList> rows;
  if (!FModel || !FModel->Sheet())
    return rows;
  for (int r = AArea.Top; r <= AArea.Bottom; ++r) {
    QStringList row;
    for (int c = AArea.Left; c <= AArea.Right; ++c)
      row << FModel->CellText(r, c);
    rows << row;
  }
  return rows;
}

void TSpreadSheetView::CopyToClipboard() {
  if (IsEditing() || !FModel || !FModel->Sheet())
    return;
  const QList<QStringList> rows = BlockTexts(ClampToData(SelectionBounds()));
  // QClipboard::setMimeData takes ownership of the mime data, so it is not deleted here.
  auto *mime = new QMimeData;
  mime->setText(CellsToTsv(rows));
  mime->setHtml(CellsToHtml(rows));
  QApplication::clipboard()->setMimeData(mime);
}

void TSpreadSheetView::CutToClipboard() {
  if (IsEditing() || !FModel || !FModel->Sheet())
    return;
  CopyToClipboard();
  // The cleared block is the same bounds that were copied, cleared as one undoable edit.
  FModel->ClearContents({ClampToData(SelectionBounds())});
}

void TSpreadSheetView::PasteFromClipboard() {
  if (IsEditing() || !FModel || !FModel->Sheet())
    return;
  const QList<QStringList> rows = ParseTsv(QApplication::clipboard()->text());
  if (rows.isEmpty())
    return;
  // The paste starts at the top left of the area holding the focus (the last such area), or at the
  // focus cell when none does.
  TCellRange target{FFocusCol, FFocusRow, FFocusCol, FFocusRow};
  for (const TCellRange &a : FAreas)
    if (a.Contains(FFocusRow, FFocusCol))
      target = a;
  FModel->PasteTable(target.Top, target.Left, rows);
  int width = 0;
  for (const QStringList &row : rows)
    width = std::max(width, int(row.size()));
  // The pasted block is selected, as wide as its longest row: rows of 2, 4 and 1 fields pasted at
  // C5 select C5:F7.
  SetSelection({TCellRange{target.Left, target.Top, target.Left + width - 1, target.Top + int(rows.size()) - 1}},
               target.Top, target.Left);
}
