#pragma once
// The item model of one sheet of a workbook, as the spreadsheet view shows it: display texts and
// what each cell looks like (font, colours, fill, borders, alignment) resolved from the workbook's
// styles and theme, the sheet's row and column sizes and frozen panes, and the edits a user makes
// (typed input, cleared and pasted blocks) with undo, redo and the modified flag.
//
// Usage:
//   TSpreadSheetModel model;
//   model.SetWorkbook(&workbook, workbook.ActiveSheetIndex());
//   model.SetCellInput(1, 2, QStringLiteral("12%"));     // C2 = 0.12 shown as "12%"
//   model.UndoStack()->undo();                          // C2 as before; Modified() stays true
//
// Caveats: the model refers to the workbook it is given and never owns it; SetWorkbook must be
// called again (or with null) before that workbook goes away. The row and column counts are the
// used area plus a margin, and grow when an edit lands near their end.

#include "sheet/CellTypes.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QUndoStack>
#include <memory>
#include <vector>

class TWorkbook;
class TSheet;
class TCondFormatEvaluator;
struct TRowRecord;

// One side of a cell's border as drawn: no line when Width is 0.
struct TBorderLook {
  int Width = 0;           // 1 thin, 2 medium, 3 thick
  Qt::PenStyle Style = Qt::SolidLine;
  bool Double = false;
  QColor Color;
};

// Everything a cell format asks of the painter, resolved once per format.
struct TStyleLook {
  enum THAlign { haGeneral, haLeft, haCenter, haRight, haFill, haJustify, haCenterContinuous, haDistributed };
  enum TVAlign { vaBottom, vaTop, vaCenter, vaJustify };
  QFont Font;
  QColor FontColor;  // invalid = automatic (black)
  QColor Fill;       // invalid = no fill
  Qt::BrushStyle Pattern = Qt::SolidPattern;
  QColor PatternColor;
  THAlign HAlign = haGeneral;
  TVAlign VAlign = vaBottom;
  bool Wrap = false;
  bool Shrink = false;
  int Rotation = 0;
  int Indent = 0;
  TBorderLook Left, Right, Top, Bottom;
  QString NumberFormat;
  // Metrics of Font, made once: painting measures many texts in the same few fonts.
  std::shared_ptr<QFontMetrics> Metrics;
};

// View settings of a sheet that the model does not keep as cells: frozen panes, grid lines,
// default sizes, the first cell shown and the active cell.
struct TSheetViewInfo {
  int FrozenRows = 0, FrozenCols = 0;
  bool ShowGridLines = true;
  int DefaultRowHeightPx = 20;
  int DefaultColWidthPx = 64;
  int TopRow = 0, LeftCol = 0;
  int ActiveRow = 0, ActiveCol = 0;
};

// The state of one cell, kept by the undo history.
struct TCellState {
  int Row = 0, Col = 0;
  bool Exists = false;
  TCellValue Value;
  QString Formula; // with '=', empty when none
  int Style = 0;
};

class TSpreadSheetModel : public QAbstractTableModel {
  Q_OBJECT
public:
  explicit TSpreadSheetModel(QObject *AParent = nullptr);
  ~TSpreadSheetModel() override;

  // Shows ASheetIndex of AWorkbook (null for none); forgets the undo history and clears the
  // modified flag when the workbook changes.
  void SetWorkbook(TWorkbook *AWorkbook, int ASheetIndex);
  // Switches to another sheet of the same workbook; the undo history stays.
  void SetSheetIndex(int ASheetIndex);
  TWorkbook *Workbook() const { return FWorkbook; }
  TSheet *Sheet() const { return FSheet; }
  int SheetIndex() const { return FSheetIndex; }
  const TSheetViewInfo &ViewInfo() const { return FViewInfo; }

  // ---- QAbstractItemModel
  int rowCount(const QModelIndex &AParent = QModelIndex()) const override;
  int columnCount(const QModelIndex &AParent = QModelIndex()) const override;
  QVariant data(const QModelIndex &AIndex, int ARole = Qt::DisplayRole) const override;
  bool setData(const QModelIndex &AIndex, const QVariant &AValue, int ARole = Qt::EditRole) override;
  QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex &AIndex) const override;

  // ---- what the view paints
  // The cell format that applies at a cell: the cell's own, else its row's, else its column's.
  int EffectiveStyle(int ARow, int ACol, const TRowRecord *ARowRecord) const;
  const TStyleLook &StyleLook(int AStyle) const;
  // The look of a cell as shown: its format's, with what its conditional formats change (fill,
  // font, font colour).
  const TStyleLook &CellLook(int ARow, int ACol, const TRowRecord *ARowRecord) const;
  // The text shown and the colour a number format section asks for (invalid when none).
  QString CellText(int ARow, int ACol, QColor *AColor = nullptr) const;
  // The text an editor starts from: the formula, else the value in a form that reads back as it.
  QString EditText(int ARow, int ACol) const;
  // Right-aligned by default (numbers), centred (booleans, errors) or left (texts).
  TStyleLook::THAlign GeneralAlignment(int ARow, int ACol) const;

  // ---- edits (each one undoable)
  void SetCellInput(int ARow, int ACol, const QString &AText);
  // Clears values and formulas of the areas; formats stay.
  void ClearContents(const QList<TCellRange> &AAreas);
  // Enters a table of texts as typed input from the cell ARow, ACol on.
  void PasteTable(int ARow, int ACol, const QList<QStringList> &ARows);
  QUndoStack *UndoStack() { return &FUndo; }

  bool Modified() const { return FModified; }
  void SetModified(bool AModified);

  // Applies recorded cell states (the undo history calls this).
  void ApplyStates(int ASheetIndex, const std::vector<TCellState> &AStates);
  TCellState CaptureState(int ASheetIndex, int ARow, int ACol) const;

signals:
  void ModifiedChanged(bool AModified);

private:
  void BuildTheme();
  void ReadViewInfo();
  void ApplyInput(TSheet &ASheet, int ARow, int ACol, const QString &AText);
  int StyleWithFormat(int AStyle, const QString &ACode);
  void PushStates(const QString &AText, std::vector<TCellState> ABefore, const std::vector<std::pair<int, int>> &ACells);
  void GrowToHold(int ARow, int ACol);
  QColor ResolveColor(const struct TColor &AColor, const QColor &AAuto) const;

  TWorkbook *FWorkbook = nullptr;
  TSheet *FSheet = nullptr;
  int FSheetIndex = -1;
  int FRows = 0, FCols = 0;
  TSheetViewInfo FViewInfo;
  mutable std::vector<TStyleLook> FLooks;
  mutable std::vector<bool> FLookBuilt;
  // The sheet's conditional formats (built at the first cell asked for, dropped on edits) and the
  // looks they made, by format and change.
  mutable std::unique_ptr<TCondFormatEvaluator> FCond;
  mutable QHash<QString, TStyleLook> FCondLooks;
  std::vector<QColor> FTheme;
  QHash<QString, int> FFormatStyles; // "style|code" -> style made for typed input
  QUndoStack FUndo;
  bool FModified = false;
};
