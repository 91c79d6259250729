#pragma once
// What the PDF tests share: a GUI application for fonts, and poppler's command-line tools as the
// independent reader of what we write.

#include <QString>

namespace PdfTest {

// Text of the PDF through `pdftotext -layout` (UTF-8); empty when the tool is missing or fails.
QString PdfText(const QString &APath);
// Page count through `pdfinfo`; -1 when the tool is missing or fails.
int PdfPageCount(const QString &APath);
// True when poppler's tools can be run.
bool HavePoppler();

} // namespace PdfTest
