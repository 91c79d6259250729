#pragma once
// Inserting and deleting whole columns of a worksheet, as Excel does it across the workbook.
//
// Usage:
//   InsertColumns(wb.Sheet(0), 2, 2);   // two new empty columns at C:D, C.. moves to E..
//   DeleteColumns(wb.Sheet(0), 2, 2);   // removes C:D again
//
// What follows the edit: cells, styles, column widths and settings, comments, hyperlinks, merged
// ranges (those the edit cuts are unmerged), formula references in every sheet (absolute ones too;
// a reference to a deleted cell becomes #REF!, areas shrink or grow), defined names, hyperlink
// targets, and what a file format keeps raw for the sheets (conditional formats, data validation,
// filters, tables, ...), or one Warning line in the log naming what could not follow. Formula
// groups that the edit would move apart are turned into ordinary formulas first.
//
// Columns inserted inside a table widen it (new table columns named like "列1", their header
// cells written); columns deleted inside one narrow it.
//
// Errors (TSheetEditError, nothing changed): a protected sheet or another kind of sheet, content
// pushed past the last column (XFD), part of an array formula, every column of a table, columns
// off the grid. CheckColumnEdit runs the same checks without changing anything, so that an
// operation can check all its edits of a sheet before its first change.

#include "sheet/Sheet.h"
#include "sheet/SheetErrors.h"

void CheckColumnEdit(const TSheet &ASheet, int AFirstCol, int ACount, bool AInsert);
void InsertColumns(TSheet &ASheet, int AFirstCol, int ACount);
void DeleteColumns(TSheet &ASheet, int AFirstCol, int ACount);
