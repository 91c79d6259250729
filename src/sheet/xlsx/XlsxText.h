#pragma once
// Texts in an .xlsx package (shared and inline strings, text results, comments, sheet and defined
// names) carry characters XML cannot hold (control characters, lone surrogates, U+FFFE/U+FFFF)
// as _xHHHH_, and a literal "_xHHHH_" as _x005F_xHHHH_. One rule for every place that reads or
// writes such a text, the engine's reader and writer and the scan's fast reader alike:
// DecodeXlsxText undoes it, EncodeXlsxText applies it (XML escaping comes on top).

#include <QString>
#include <string_view>

QString DecodeXlsxText(std::string_view AUtf8);
// UTF-8 to QString keeping a leading U+FEFF: it is a character of the cell's text, while
// QString::fromUtf8 would drop it as a byte-order mark.
QString XlsxUtf8Text(std::string_view AUtf8);
QString DecodeXlsxText(const QString &AText);
QString EncodeXlsxText(QStringView AText);
