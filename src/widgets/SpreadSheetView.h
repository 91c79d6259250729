#pragma once
// The grid control of a sheet: column letters and row numbers, the workbook's column widths and
// row heights, hidden rows and columns, frozen panes, cells drawn with their fonts, fills, borders,
// alignment, wrapping, merged ranges and display texts; a selection of several rectangular areas
// with a focused cell; in-cell editing; cut, copy and paste through the clipboard; undo and redo.
//
// Only what is on screen is looked at: positions come from a sparse list of the rows and columns
// whose size differs from the default, so a sheet of a million cells scrolls as fast as a small one.
//
// Usage:
//   TSpreadSheetView view;  view.SetModel(&model);
//   TCellRange b2, d5;  ParseRangeRef(u"B2", b2);  ParseRangeRef(u"D5", d5);
//   view.SetSelection({b2, d5}, 4, 3);   // two areas, D5 focused
//   view.CopyToClipboard();               // the rectangle holding every area: B2:D5

#include "sheet/CellTypes.h"

#include <QAbstractScrollArea>
#include <QList>
#include <vector>

class QLineEdit;
class TSpreadSheetModel;
struct TStyleLook;

// Positions along one axis of the grid: most rows (or columns) have the default size; the others
// are kept sorted with the running sum of their differences, so a position is a binary search.
class TGridAxis {
public:
  // AOverrides: index and size in pixels (0 = hidden); later entries win for repeated indexes.
  void Build(int ACount, int ADefault, std::vector<std::pair<int, int>> AOverrides);
  int Count() const { return FCount; }
  qint64 Pos(int AIndex) const;  // start of AIndex; Pos(Count()) is the total
  int Size(int AIndex) const;
  // The index whose span holds APos (the last one when APos is beyond the end).
  int IndexAt(qint64 APos) const;
  qint64 Total() const { return Pos(FCount); }

private:
  int FCount = 0, FDefault = 20;
  std::vector<int> FIndex, FSize;
  std::vector<qint64> FPrefix; // FPrefix[k] = sum of (size - default) of the first k entries
};

class TSpreadSheetView : public QAbstractScrollArea {
  Q_OBJECT
public:
  explicit TSpreadSheetView(QWidget *AParent = nullptr);
  ~TSpreadSheetView() override;

  void SetModel(TSpreadSheetModel *AModel);
  TSpreadSheetModel *Model() const { return FModel; }

  // ---- selection: rectangular areas and the focused cell inside one of them
  const QList<TCellRange> &SelectionAreas() const { return FAreas; }
  int FocusRow() const { return FFocusRow; }
  int FocusCol() const { return FFocusCol; }
  // Replaces the selection; the focused cell is kept inside the grid.
  void SetSelection(const QList<TCellRange> &AAreas, int AFocusRow, int AFocusCol);
  void SelectCell(int ARow, int ACol);
  // The smallest rectangle holding the focused cell and every area.
  TCellRange SelectionBounds() const;

  // ---- scrolling: the first row and column of the scrolling part (below and right of frozen panes)
  int TopRow() const;
  int LeftColumn() const;
  void SetTopRow(int ARow);
  void SetLeftColumn(int ACol);
  // Scrolls as little as needed to show the cell.
  void MakeCellVisible(int ARow, int ACol);
  // The cell's rectangle in viewport coordinates (as currently scrolled).
  QRect CellRect(int ARow, int ACol) const;
  // The cell under a viewport point; false over the headers.
  bool CellAt(const QPoint &APos, int &ARow, int &ACol) const;
  const TGridAxis &RowAxis() const { return FRowAxis; }
  const TGridAxis &ColAxis() const { return FColAxis; }

  // ---- editing
  bool IsEditing() const;
  void StartEditing(const QString &AInitial = QString(), bool AReplace = false);
  void CommitEditing();
  void CancelEditing();
  QLineEdit *Editor() const { return FEditor; }

  // ---- clipboard, each on the rectangle holding the selection
  void CopyToClipboard();
  void CutToClipboard();
  void PasteFromClipboard();
  // Display texts of a block, as copied.
  QList<QStringList> BlockTexts(const TCellRange &AArea) const;
  // The text a cell shows at its current width: a General number shortened to fit ("1234.568"
  // for 1234.5678901 in a narrow column), a row of '#' for a number that still does not fit or
  // has an explicit format; other values as they are.
  QString ShownText(int ARow, int ACol) const;

signals:
  void SelectionChanged();

protected:
  bool event(QEvent *AEvent) override;
  bool eventFilter(QObject *AObject, QEvent *AEvent) override;
  void paintEvent(QPaintEvent *AEvent) override;
  void resizeEvent(QResizeEvent *AEvent) override;
  void scrollContentsBy(int ADx, int ADy) override;
  void keyPressEvent(QKeyEvent *AEvent) override;
  void mousePressEvent(QMouseEvent *AEvent) override;
  void mouseMoveEvent(QMouseEvent *AEvent) override;
  void mouseReleaseEvent(QMouseEvent *AEvent) override;
  void mouseDoubleClickEvent(QMouseEvent *AEvent) override;
  void wheelEvent(QWheelEvent *AEvent) override;
  bool focusNextPrevChild(bool ANext) override;

private:
  struct TBand {
    int First = 0, Last = -1; // index range
    qint64 Offset = 0;        // screen = Offset + Pos(index)
    int ClipFrom = 0, ClipTo = 0;
  };
  void ModelReset();
  void RebuildAxes();
  void UpdateScrollBars();
  int HeaderHeight() const { return FHeaderHeight; }
  int RowHeaderWidth() const { return FRowHeaderWidth; }
  qint64 FrozenWidth() const;
  qint64 FrozenHeight() const;
  void Bands(bool ARows, TBand &AFrozen, TBand &AScroll) const;
  int ScreenX(int ACol) const;
  int ScreenY(int ARow) const;
  void PaintCells(class QPainter &APainter, const TBand &ARows, const TBand &ACols);
  // AMerged: the text of a merged range, which stays inside it.
  void PaintText(QPainter &APainter, int ARow, int ACol, const QRect &ACellRect, bool AMerged);
  QString FitNumberText(int ARow, int ACol, const TStyleLook &ALook, int AWidth) const;
  void PaintHeaders(QPainter &APainter, const TBand &ARowsFrozen, const TBand &ARowsScroll,
                    const TBand &AColsFrozen, const TBand &AColsScroll);
  TCellRange MergedAt(int ARow, int ACol) const;
  void MoveFocus(int ADRow, int ADCol, bool AExtend);
  void JumpToDataEdge(int ADRow, int ADCol, bool AExtend);
  int StepIndex(const TGridAxis &AAxis, int AIndex, int AStep) const;
  void UpdateEditorGeometry();
  void ExtendLastArea(int ARow, int ACol);
  TCellRange ClampToData(const TCellRange &AArea) const;

  TSpreadSheetModel *FModel = nullptr;
  TGridAxis FRowAxis, FColAxis;
  int FFrozenRows = 0, FFrozenCols = 0;
  int FHeaderHeight = 22, FRowHeaderWidth = 40;
  QList<TCellRange> FAreas;
  int FFocusRow = 0, FFocusCol = 0, FAnchorRow = 0, FAnchorCol = 0;
  enum TDragKind { dkNone, dkCells, dkRows, dkCols } FDrag = dkNone;
  QLineEdit *FEditor = nullptr;
  int FEditRow = -1, FEditCol = -1;
  std::vector<TCellRange> FMerged; // the sheet's merged ranges sorted by top row
  int FMaxMergedHeight = 0;        // rows spanned by the tallest merged range
};
