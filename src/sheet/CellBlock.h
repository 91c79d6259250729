#pragma once
// Copy and paste of a rectangular block of cells, within one workbook or between two.
//
// Usage:
//   TCellBlock block = CopyCellBlock(src.Sheet(0), area);          // self-contained snapshot
//   PasteCellBlock(block, dst.Sheet(1), 2, 1, cpoAllButSkipBlanks);  // top-left at B3
//   PasteCellBlock(block, dst.Sheet(1), 2, 1, cpoValues | cpoSkipBlanks);
//
// What each option brings:
// - cpoValues: constants, and formula cells as their cached values.
// - cpoFormulas: formula cells as formulas, their relative references moved by the paste as a
//   spreadsheet program moves them (absolute parts kept, references pushed off the grid become
//   #REF!); constants as with cpoValues. Between workbooks a reference to another sheet names the
//   sheet of that name in the target, or becomes #REF! when the target has none (no external
//   links are made).
// - cpoComments: comments of the area (the target area's own comments go, unless skip blanks).
// - cpoNumberFormatting: the number format only; without it a date arrives as its serial number
//   in the target cell's format.
// - cpoStyles: fonts, fills, borders, alignment, protection, remapped into the target workbook's
//   style table; merged ranges inside the area travel with it (merged ranges of the target that
//   the area touches are unmerged first).
// - cpoColumnWidths: the widths of the area's columns.
// - cpoSkipBlanks: a source cell with neither value nor formula leaves its target cell as it is.
// Hyperlinks wholly inside the area travel with cpoValues or cpoFormulas.
// Between workbooks of different date systems (1900 and 1904) the serial of a number shown as a
// date (a date or date-and-time format of its source cell) is converted, so it shows the same
// day; times of day (values below 1) and durations ([h]:mm and the like) stay as they are, and
// so does a 1900 date before 1904, which the 1904 system cannot hold.
//
// Caveats:
// - The block owns copies of its texts, styles and formulas, so it stays valid when the source
//   workbook changes or goes away; copying and moving a block is cheap (shared, immutable data).
// - Pasting into the source workbook reuses style and text indexes directly; into another one each
//   distinct style and text is looked up once.
// - Throws TSheetEditError when the block would reach past the grid or the target sheet is
//   protected; nothing is changed then.

#include "sheet/Sheet.h"
#include "sheet/SheetErrors.h"
#include "sheet/Styles.h"

#include <functional>
#include <memory>

enum TPasteOption : unsigned {
  cpoValues = 1,
  cpoFormulas = 2,
  cpoComments = 4,
  cpoNumberFormatting = 8,
  cpoStyles = 16,
  cpoColumnWidths = 32,
  cpoSkipBlanks = 64,
  cpoAllButSkipBlanks = 63
};

// What a paste into another workbook may be told beyond its options, and what it reports.
struct TPasteTransfer {
  // Rewrites a formula text (already moved by the paste) for the target; false pastes the cell as
  // its cached value. Unset: a reference to a sheet the target lacks becomes #REF!.
  std::function<bool(QString &AText)> CarryFormula;
  // For a cell CarryFormula refuses that has no cached value to keep: the formula with what cannot
  // be carried made #REF!, so the cell is never left blank. Unset: the cell arrives empty.
  std::function<QString(const QString &AText)> BreakFormula;
  // The place an internal hyperlink leads to ("Sheet2!A1"), for the target. Unset: unchanged.
  std::function<QString(const QString &ALocation)> CarryLocation;
  // Counted by the paste: date cells whose serial was converted, formula cells pasted as values,
  // formulas written through BreakFormula.
  int DatesConverted = 0;
  int FormulasAsValues = 0;
  int FormulasBroken = 0;
};

class TCellBlock {
public:
  TCellBlock();
  ~TCellBlock();
  TCellBlock(const TCellBlock &);
  TCellBlock(TCellBlock &&) noexcept;
  TCellBlock &operator=(const TCellBlock &);
  TCellBlock &operator=(TCellBlock &&) noexcept;

  // Size of the copied area (0 x 0 for an empty block).
  int RowCount() const;
  int ColCount() const;
  bool IsEmpty() const { return RowCount() == 0 || ColCount() == 0; }
  // The area it was copied from, in its source sheet.
  TCellRange SourceArea() const;
  // Stored cells in the block (styled blanks included).
  std::size_t StoredCellCount() const;

  struct TData;

private:
  friend TCellBlock CopyCellBlock(const TSheet &ASource, const TCellRange &AArea);
  friend void PasteCellBlock(const TCellBlock &ABlock, TSheet &ATarget, int ATopRow, int ALeftCol,
                             unsigned AOptions, TPasteTransfer *ATransfer);
  std::shared_ptr<const TData> FData;
};

// Copies the area of ASource (clipped to the grid) into a block.
TCellBlock CopyCellBlock(const TSheet &ASource, const TCellRange &AArea);
// Pastes ABlock with its top-left cell at (ATopRow, ALeftCol) of ATarget; AOptions is a
// combination of TPasteOption values. ATransfer (optional) rules formulas between workbooks.
void PasteCellBlock(const TCellBlock &ABlock, TSheet &ATarget, int ATopRow, int ALeftCol,
                    unsigned AOptions, TPasteTransfer *ATransfer = nullptr);
