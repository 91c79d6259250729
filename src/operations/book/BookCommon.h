#pragma once
// Small helpers the workbook operations share: path pieces and the grid limit of the output format.

#include "sheet/CellTypes.h"

#include <QString>

// The folder of a file path, without a trailing separator ("" for a bare name).
QString FolderOf(const QString &APath);
// AFolder with one trailing separator ("/" unless it already ends in "/" or "\").
QString WithSeparator(const QString &AFolder);
class TSheet;

// No value in the used range: a range of at most one cell whose cell is empty.
bool IsBlankSheet(const TSheet &ASheet);
// Throws TUnsupportedError when a block of AArea's size pasted at A1 (or at its own place with
// AAtOwnPlace) does not fit the grid of the format APath's extension names (".xls": 65,536 rows
// and 256 columns), so that a sheet is never written cut short.
void CheckFitsTargetFormat(const TCellRange &AArea, const QString &APath, bool AAtOwnPlace = false);
