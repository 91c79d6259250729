#pragma once
// Draws laid-out worksheet pages into a PDF: cell display texts with their fonts, fills, borders,
// alignment, wrapping and shrinking, merged cells, text running into empty neighbours, gridlines
// when the sheet asks for them. Text is vector text with embedded font subsets; characters a
// font lacks come from an installed fallback font (Chinese through a CJK font).
//
// Usage:
//   std::vector<TSheetPrintLayout> sheets = {LayoutSheet(wb, 0, page)};
//   QSaveFile out(path); out.open(QIODevice::WriteOnly);
//   WriteSheetsPdf(out, wb, sheets, QStringLiteral("Sales"));   // throws TFileIoError
//   out.commit();
//
// Conditional formats, pictures, shapes and charts are drawn (CondFormatPaint, DrawingRender).
//
// Caveats: needs a QGuiApplication (fonts). Header and footer pictures (&G) and colours are left
// out.

#include "pdf/PrintLayout.h"

#include <QString>
#include <functional>
#include <vector>

class QIODevice;
class TWorkbook;

// Called after each page with the number of pages written so far; lets long runs report.
using TPageProgress = std::function<void(int APagesDone)>;

// Writes every page of the layouts, in order, as one PDF document onto ADevice (open for
// writing). A layout without pages adds nothing; no pages at all still gives a valid one-page
// blank document. ASourcePath (the workbook's file) fills the &F and &Z codes of headers and
// footers; pages are numbered through the document unless a sheet sets its first page number.
void WriteSheetsPdf(QIODevice &ADevice, const TWorkbook &AWorkbook, const std::vector<TSheetPrintLayout> &ALayouts,
                    const QString &ATitle, const QString &ASourcePath = {}, const TPageProgress &AProgress = {});

// Fixes the text a PDF written by Qt gives back when copied or extracted: Qt maps each glyph to
// the lowest code point the font draws with it, so a CJK ideograph that shares its glyph with a
// Kangxi or CJK radical ("一" with "⼀") comes back as the radical. Rewrites the ToUnicode maps to
// the ideographs. Returns the document unchanged when there is nothing to fix.
QByteArray FixPdfToUnicode(const QByteArray &APdf);
