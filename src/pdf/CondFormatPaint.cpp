/*
 * Turns the TCondLook a conditional format yields into print output: CondFillColor and
 * ApplyCondFont change what the cell's own fill and text would use, and PaintCondMarks draws the
 * data bar and the icon over the cell. Colours resolve through TColorResolver, with fixed
 * fallbacks where a look leaves one unset.
 */
#include "pdf/CondFormatPaint.h"

#include "pdf/PdfColors.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <algorithm>

bool CondFillColor(const TCondLook &ALook, const TColorResolver &AColors, QColor &AOut) {
  if (!ALook.Fill.IsSet()) return false;
  const QColor from = AColors.Resolve(ALook.Fill, Qt::white);
  // A second colour makes this a colour scale, and the two resolved colours are mixed by FillMix.
  // Each colour falls back to white if it does not resolve.
  AOut = ALook.FillTo.IsSet() ? TColorResolver::Mix(from, AColors.Resolve(ALook.FillTo, Qt::white), ALook.FillMix)
                              : from;
  return true;
}

void ApplyCondFont(const TCondLook &ALook, const TColorResolver &AColors, QFont &AFont, QColor &AColor) {
  // Each attribute is optional, and only those a rule sets override the font. A rule that sets
  // only Bold leaves italic as the cell had it.
  if (ALook.Bold) AFont.setBold(*ALook.Bold);
  if (ALook.Italic) AFont.setItalic(*ALook.Italic);
  if (ALook.Underline) AFont.setUnderline(*ALook.Underline);
  if (ALook.Strike) AFont.setStrikeOut(*ALook.Strike);
  if (ALook.FontColor.IsSet()) AColor = AColors.Resolve(ALook.FontColor, AColor);
}

namespace {

// Red, amber, green: the colours of the classes of most icon sets, lowest first.
QColor IconColor(int AIcon, int ACount) {
  static const QColor ramp[5] = {QColor(0xF8, 0x69, 0x6B), QColor(0xFF, 0xA5, 0x00), QColor(0xFF, 0xEB, 0x84),
                                 QColor(0x9A, 0xCD, 0x32), QColor(0x63, 0xBE, 0x7B)};
  if (ACount <= 1) return ramp[4];
  // Spreads the classes over the five colours. With three icons, icon 0 takes slot 0, icon 1 takes
  // slot 1*4/2 = 2 and icon 2 takes slot 4.
  const int slot = std::clamp(AIcon * 4 / (ACount - 1), 0, 4);
  return ramp[slot];
}

} // namespace

void PaintCondMarks(QPainter &APainter, const TCondLook &ALook, const TColorResolver &AColors, const QRectF &ACell,
                    double AUnit, double AScale) {
  // A one-point inset, scaled like the cell, keeps the bar and the icon off the cell's edges.
  const double pad = 1.0 * AScale * AUnit;
  // A Bar below zero means no bar. Otherwise Bar is the filled fraction of the inner width, so 0.5
  // fills half of it.
  if (ALook.Bar >= 0) {
    const QColor color = AColors.Resolve(ALook.BarColor, QColor(0x63, 0x8E, 0xC6));
    const QRectF bar(ACell.left() + pad, ACell.top() + pad, std::max(0.0, (ACell.width() - 2 * pad) * ALook.Bar),
                     std::max(0.0, ACell.height() - 2 * pad));
    APainter.fillRect(bar, color);
  }
  if (ALook.Icon >= 0) {
    const double size = std::min(ACell.height() - 2 * pad, 9.0 * AScale * AUnit);
    // A cell no taller than its two insets leaves no room, so no icon is drawn.
    if (size <= 0) return;
    const QRectF box(ACell.left() + pad, ACell.center().y() - size / 2, size, size);
    const QColor color = IconColor(ALook.Icon, ALook.IconCount);
    APainter.save();
    APainter.setPen(Qt::NoPen);
    APainter.setBrush(color);
    if (ALook.IconSet.contains(QLatin1String("Arrows"))) {
      // Up for the top class, down for the lowest, sideways between.
      QPolygonF arrow;
      const QPointF c = box.center();
      const double h = size / 2;
      if (ALook.Icon == ALook.IconCount - 1) arrow << QPointF(c.x(), c.y() - h) << QPointF(c.x() + h, c.y() + h) << QPointF(c.x() - h, c.y() + h);
      else if (ALook.Icon == 0) arrow << QPointF(c.x(), c.y() + h) << QPointF(c.x() + h, c.y() - h) << QPointF(c.x() - h, c.y() - h);
      else arrow << QPointF(c.x() + h, c.y()) << QPointF(c.x() - h, c.y() - h) << QPointF(c.x() - h, c.y() + h);
      APainter.drawPolygon(arrow);
    } else if (ALook.IconSet.contains(QLatin1String("Flags")) || ALook.IconSet.contains(QLatin1String("Quarters")) ||
               ALook.IconSet.contains(QLatin1String("Rating")) || ALook.IconSet.contains(QLatin1String("Boxes"))) {
      APainter.drawRect(box);
    } else {
      APainter.drawEllipse(box);
    }
    APainter.restore();
  }
}
