#pragma once
// Writes the workbook model as an Excel 97-2003 workbook (BIFF8 in a compound file): sheets,
// cells, formulas compiled back into tokens, the shared string table, styles, merged ranges,
// column widths, row heights, notes, hyperlinks and defined names.
//
// Caveats: a workbook beyond 65,536 rows or 256 columns is refused with TUnsupportedError naming
// the sheet (never a cut-off file); a formula that has no token form is written as its cached
// value with one Warning line per save. Of a workbook read from an .xls, the compound file's other
// streams and storages the reader kept (document properties, the VBA project, with OBJPROJ and the
// CODENAME records of the workbook and its sheets) are written again unchanged; what the model does
// not hold (drawings, charts, embedded objects, ActiveX controls, pivot caches, or the extra parts
// of an .xlsx) is not written, with one Warning line naming it.

#include <QByteArray>
#include <QString>

class TWorkbook;

// The workbook file as bytes. Throws TUnsupportedError when the workbook does not fit the format.
QByteArray WriteXlsWorkbookBytes(const TWorkbook &AWorkbook, const QString &AFileName = QString());

// Writes the file APath. Throws TUnsupportedError or TFileIoError.
void WriteXlsWorkbook(const TWorkbook &AWorkbook, const QString &APath);
