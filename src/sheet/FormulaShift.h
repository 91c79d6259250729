#pragma once
// The reference edits formulas go through, all on the one formula lexer (FormulaLexer.h):
// moving a formula to another cell (fill, paste), following an insert or delete of columns, and
// following a sheet's new name.
//
// Usage:
//   ShiftFormulaReferences("SUM(A1:B2)*$C$1", 2, 1)            // "SUM(B3:C4)*$C$1"
//   AdjustFormulaForColumns("Data!C1+D1", "Data", "Data", 2, 1, true)   // "Data!D1+E1"
//   RenameSheetInFormula("'Old one'!A1*2", "Old one", "New")    // "New!A1*2"
//
// Caveats: texts are given without '='. Strings, names, table references and external books are
// left alone (a reference into another workbook still moves with a fill, as in Excel); a
// reference pushed off the grid becomes #REF! (its sheet prefix stays).

#include "sheet/CellTypes.h"

#include <QString>
#include <functional>

// Moves the relative parts of every reference by the given rows and columns.
QString ShiftFormulaReferences(const QString &AFormula, int ADeltaRow, int ADeltaCol);

// Follows an insert (AInsert) or delete of ACount columns from AFirstCol on sheet AEditedSheet,
// for a formula that lives on AFormulaSheet (empty for workbook-level texts such as defined names,
// whose references always name their sheet). Absolute and relative parts move alike; a deleted
// cell becomes #REF!, an area loses its deleted columns, an area that grows past the last column
// ends there.
QString AdjustFormulaForColumns(const QString &AFormula, const QString &AFormulaSheet,
                                const QString &AEditedSheet, int AFirstCol, int ACount, bool AInsert);
// The same for a plain range (merged ranges, hyperlinks, ranges kept by a file format); false when
// the range was deleted whole.
bool AdjustRangeForColumns(TCellRange &ARange, int AFirstCol, int ACount, bool AInsert);

// References naming sheet AOld (without regard to case) name ANew instead, quoted as needed.
QString RenameSheetInFormula(const QString &AFormula, const QString &AOld, const QString &ANew);
// References naming a sheet for which AKeep answers false become #REF! (paste between workbooks:
// no link to another workbook is made).
QString BreakMissingSheetReferences(const QString &AFormula, const std::function<bool(const QString &)> &AKeep);
