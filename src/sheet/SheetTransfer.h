#pragma once
// Copies the used range of a worksheet into a sheet of another workbook (or the same one), as the
// workbook operations need it: a new workbook per sheet, or the sheets of many workbooks in one.
//
// Usage:
//   TWorkbook out;                                    // one empty sheet
//   CopyUsedRangeInto(source.Sheet(2), out.Sheet(0), 0, 0, true);   // data at A1, formats kept
//   CopyUsedRangeInto(source.Sheet(2), out.Sheet(0), -1, -1, false); // values at their own place
//
// With AKeepFormat the block carries values, formulas, comments, number formats and styles
// (fonts, fills, borders, alignment; merged ranges inside the range) plus the column widths and
// row heights of the range and its hidden rows and columns; without it values only (a formula
// arrives as its cached value). A formula naming a sheet the target lacks would arrive as #REF!:
// it arrives as its cached value instead. A negative ATop/ALeft keeps the source's own position.
// Throws TSheetEditError when the range would reach past the target's grid.

class TSheet;

void CopyUsedRangeInto(const TSheet &ASource, TSheet &ATarget, int ATop, int ALeft, bool AKeepFormat);

// Options of CellBlock's paste for the two modes (see CellBlock.h).
unsigned SheetTransferPasteOptions(bool AKeepFormat);
