#pragma once
// What conditional formats change on a printed cell: its fill, its font and colour, and the data
// bar or icon drawn inside it.

#include "sheet/ConditionalFormat.h"

#include <QColor>
#include <QFont>
#include <QRectF>

class QPainter;
class TColorResolver;

// The fill a rule gives the cell (colour scales mixed); false when none.
bool CondFillColor(const TCondLook &ALook, const TColorResolver &AColors, QColor &AOut);
// Applies bold, italic, underline, strike-through and the font colour a rule sets.
void ApplyCondFont(const TCondLook &ALook, const TColorResolver &AColors, QFont &AFont, QColor &AColor);
// Draws the data bar and the icon of ALook into ACell (device units; AUnit device units a point).
void PaintCondMarks(QPainter &APainter, const TCondLook &ALook, const TColorResolver &AColors, const QRectF &ACell,
                    double AUnit, double AScale);
