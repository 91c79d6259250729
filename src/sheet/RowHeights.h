#pragma once
// How tall rows without a stored height are, as a spreadsheet program sizes them when it opens a
// file: a row grows for fonts larger than the workbook's default and for wrapped texts. The print
// layout and the grid control both ask here, so a row is as tall on paper as on screen.
//
// Usage:
//   const auto colWidth = [&](int c) { return metrics.ColWidth(c); };     // points
//   for (const TAutoRowHeight &h : AutoRowHeights(sheet, 15, colWidth))
//     heights[h.Row] = h.Height;                                        // points, > 15
//
// Caveats:
// - Rows with a stored height (custom or not) and hidden rows keep what the file says.
// - A font declared without a size takes the size of the workbook's default font.
// - Wrapped text in a merged block one row high is measured against the block's width; blocks
//   of several rows already have the room of their rows and make no row grow.
// - With a QGuiApplication, wrapped lines are counted with the installed font's advances and word
//   breaks; without one, from a rough per-character estimate.

#include "sheet/Styles.h"

#include <functional>
#include <vector>

class TSheet;

// The size a font is drawn at: its own, else the workbook's default font's, else 11.
double EffectiveFontSize(const TStyleTable &AStyles, const TFont &AFont);

// Height of one line of a font in points, rounded to whole pixels at 96 dpi as spreadsheet
// programs do (Calibri 11 gives 15, SimSun 11 13.5, Arial 10 12.75).
double LineHeightPoints(const TFont &AFont, double ASize);

// Lines a text takes when wrapped into AWidth points in a font of ASize points; line breaks in
// the text count, a word longer than the width is broken.
int WrappedLineCount(const QString &AText, const TFont &AFont, double ASize, double AWidth);

struct TAutoRowHeight {
  int Row = 0;
  double Height = 0; // points, at most 409.5
};

// Rows of ASheet without a stored height that need more than ADefaultHeight points, in row
// order. AColWidth gives a column's width in points (0 when hidden).
std::vector<TAutoRowHeight> AutoRowHeights(const TSheet &ASheet, double ADefaultHeight,
                                           const std::function<double(int)> &AColWidth);
