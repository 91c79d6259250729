#pragma once
// What a typed or pasted text becomes in a cell, read the way a spreadsheet program reads it, and
// the clipboard forms of a block of cells (tab-separated text and an HTML table).
//
// Usage:
//   TCellInput in = ParseCellInput(QStringLiteral("12.5%"), false);  // number 0.125, code "0.00%"
//   QString tsv = CellsToTsv({{"a", "b"}, {"1", "2"}});              // "a\tb\r\n1\t2\r\n"
//   QList<QStringList> rows = ParseTsv(tsv);                          // back to the table
//
// Caveats: dates are read in year-first order (2024-3-5, 2024/3/5, 2024年3月5日) as the Chinese
// locale writes them; day-first and month-first forms stay text.

#include "sheet/CellTypes.h"

#include <QList>
#include <QString>
#include <QStringList>

struct TCellInput {
  enum TKind { ikEmpty, ikValue, ikFormula };
  TKind Kind = ikEmpty;
  TCellValue Value;     // ikValue
  QString Formula;      // ikFormula: the text with its leading '='
  QString NumberFormat; // a code the input implies ("0%", "yyyy/m/d"), for a cell still in General
  bool QuotePrefix = false; // the text was typed with a leading apostrophe
};

TCellInput ParseCellInput(const QString &AText, bool ADate1904);

// Excel serial of a date and time of day (1900 or 1904 system); -1 when the date is before the
// system's first day.
double DateToSerial(int AYear, int AMonth, int ADay, bool ADate1904);

// Rows of cells as tab-separated lines ending in CR LF; a cell holding a tab, a line break or a
// quote is quoted with doubled quotes, as spreadsheet programs write and read it.
QString CellsToTsv(const QList<QStringList> &ARows);
// The same rows as an HTML table that spreadsheet programs and word processors paste as cells.
QString CellsToHtml(const QList<QStringList> &ARows);
// Splits tab-separated text into rows of cells (quoted cells may hold tabs and line breaks); a
// final line break does not start another row.
QList<QStringList> ParseTsv(const QString &AText);
