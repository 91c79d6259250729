/*
 * Places a sheet's drawing objects in sheet points from their anchors and draws them onto printed
 * pages. DrawingRect turns an anchor into a box. IncludeDrawings uses that box to widen the
 * printed cell range and to collect warnings for objects that will print as labelled frames.
 * TDrawingPainter computes every box once when it is built, then for each page block draws the
 * objects meeting it, handing each to picture, shape or chart painting. Pictures decode on first
 * use into a cache that later pages reuse.
 */
#include "pdf/DrawingRender.h"

#include "pdf/ChartRender.h"
#include "pdf/PdfColors.h"
#include "sheet/Sheet.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace {

constexpr int KMaxWalk = 200000; // rows or columns walked to find where an object ends

double ColX(const TSheetMetrics &AMetrics, const TDrawingMarker &AMarker) {
  // The offset inside the column is converted from EMU to points and clamped to the column's
  // width. An offset past the column's end therefore stops at its right edge.
  return AMetrics.ColSpan(0, AMarker.Col) + std::clamp(AMarker.ColOff / KEmuPerPoint, 0.0, AMetrics.ColWidth(AMarker.Col));
}

double RowY(const TSheetMetrics &AMetrics, const TDrawingMarker &AMarker) {
  return AMetrics.RowSpan(0, AMarker.Row) + std::clamp(AMarker.RowOff / KEmuPerPoint, 0.0, AMetrics.RowHeight(AMarker.Row));
}

// The index whose span holds AEnd, walking from AFrom (start of AFrom at AStart).
template <class F> int IndexAt(int AFrom, double AStart, double AEnd, int ALimit, F &&ASize) {
  int i = AFrom;
  double at = AStart;
  // The walk stops at ALimit - 1 or after KMaxWalk steps, so a huge or far-off end still yields a
  // bounded index.
  for (int n = 0; n < KMaxWalk && i < ALimit - 1; ++n) {
    const double next = at + ASize(i);
    // The tolerance keeps an end lying on a boundary in the earlier index. With rows of 15 pt from
    // 0 and AEnd 30, the result is 1, not 2.
    if (next >= AEnd - 1e-6) break;
    at = next;
    ++i;
  }
  return i;
}

QString PictureLabel(const TDrawingObject &AObject) {
  // An unnamed picture gets a fixed default label. A known format is appended in upper case, in
  // parentheses.
  const QString name = AObject.Name.isEmpty() ? QStringLiteral("图片") : AObject.Name;
  return AObject.ImageFormat.isEmpty() ? name : name + QStringLiteral(" (") + AObject.ImageFormat.toUpper() + u')';
}

bool CanDecode(const TDrawingObject &AObject) {
  if (AObject.ImageData.isEmpty()) return false;
  QBuffer buffer;
  buffer.setData(AObject.ImageData);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  // Only checks that a reader recognises the data; the image is not decoded here.
  return reader.canRead();
}

} // namespace

QRectF DrawingRect(const TDrawingObject &AObject, const TSheetMetrics &AMetrics) {
  const TDrawingAnchor &a = AObject.Anchor;
  QRectF r;
  switch (a.Kind) {
  case TDrawingAnchor::akTwoCell: {
    const double x1 = ColX(AMetrics, a.From), y1 = RowY(AMetrics, a.From);
    const double x2 = ColX(AMetrics, a.To), y2 = RowY(AMetrics, a.To);
    // max keeps the corners ordered. A To marker left of or above From yields zero width or
    // height, and callers skip such boxes.
    r = QRectF(QPointF(x1, y1), QPointF(std::max(x1, x2), std::max(y1, y2)));
    break;
  }
  case TDrawingAnchor::akOneCell:
    r = QRectF(ColX(AMetrics, a.From), RowY(AMetrics, a.From), a.Cx / KEmuPerPoint, a.Cy / KEmuPerPoint);
    break;
  case TDrawingAnchor::akAbsolute:
    r = QRectF(a.X / KEmuPerPoint, a.Y / KEmuPerPoint, a.Cx / KEmuPerPoint, a.Cy / KEmuPerPoint);
    break;
  }
  // The Box fields act as fractions of the anchored box. BoxX 0.5 with BoxW 0.5 puts the object in
  // the right half.
  return QRectF(r.x() + AObject.BoxX * r.width(), r.y() + AObject.BoxY * r.height(), AObject.BoxW * r.width(),
                AObject.BoxH * r.height());
}

void IncludeDrawings(const TSheet &ASheet, const TSheetMetrics &AMetrics, TCellRange &AArea, QStringList &AWarnings) {
  for (const TDrawingObject &o : SheetDrawings(ASheet)) {
    const QRectF r = DrawingRect(o, AMetrics);
    if (r.width() <= 0 || r.height() <= 0) continue;
    int top = 0, left = 0;
    if (o.Anchor.Kind != TDrawingAnchor::akAbsolute) {
      top = o.Anchor.From.Row;
      left = o.Anchor.From.Col;
    } else {
      // The extra 1e-3 moves a top that lies exactly on a boundary into the next row. With rows of
      // 15 pt, a top of 15 gives row 1.
      top = IndexAt(0, 0, r.top() + 1e-3, KMaxRows, [&](int i) { return AMetrics.RowHeight(i); });
      left = IndexAt(0, 0, r.left() + 1e-3, KMaxCols, [&](int i) { return AMetrics.ColWidth(i); });
    }
    // The walk for the far edge starts at the top row's own start, so it scans only the rows the
    // object covers.
    const int bottom = IndexAt(top, AMetrics.RowSpan(0, top), r.bottom(), KMaxRows, [&](int i) { return AMetrics.RowHeight(i); });
    const int right = IndexAt(left, AMetrics.ColSpan(0, left), r.right(), KMaxCols, [&](int i) { return AMetrics.ColWidth(i); });
    AArea.Include(top, left);
    AArea.Include(bottom, right);
    // Each picture a reader does not recognise and each chart type IsChartTypeDrawn rejects adds
    // one warning line naming the sheet and the object.
    if (o.Kind == TDrawingObject::dkPicture && !CanDecode(o))
      AWarnings << QStringLiteral("导出PDF：工作表「%1」的图片「%2」无法绘制，以标注框代替").arg(ASheet.Name(), PictureLabel(o));
    else if (o.Kind == TDrawingObject::dkChart && o.Chart && !IsChartTypeDrawn(*o.Chart))
      AWarnings << QStringLiteral("导出PDF：工作表「%1」的图表「%2」类型 %3 暂不支持，以标注框代替")
                       .arg(ASheet.Name(), o.Name, o.Chart->Type);
  }
}

QColor DrawColor(const TDrawColor &AColor, const TColorResolver &AColors, const QColor &ADefault) {
  if (!AColor.Set) return ADefault;
  QColor c = AColor.Scheme.isEmpty() ? QColor::fromRgb(AColor.Rgb) : AColors.Scheme(AColor.Scheme);
  if (!c.isValid()) return ADefault;
  // Luminance modulation and offset work in HSL. The lightness becomes l*LumMod+LumOff clamped to
  // 0..1, so 0.6*0.75+0.25 gives 0.7.
  if (AColor.LumMod != 1 || AColor.LumOff != 0) {
    float h, s, l, a;
    c.getHslF(&h, &s, &l, &a);
    l = static_cast<float>(std::clamp(l * AColor.LumMod + AColor.LumOff, 0.0, 1.0));
    c = QColor::fromHslF(h, s, l);
  }
  // Shade then mixes the colour toward black and tint mixes it toward white, each only when its
  // factor is not 1.
  if (AColor.Shade != 1) c = TColorResolver::Mix(Qt::black, c, AColor.Shade);
  if (AColor.Tint != 1) c = TColorResolver::Mix(Qt::white, c, AColor.Tint);
  // Alpha is set last and replaces any alpha the scheme colour had.
  c.setAlphaF(static_cast<float>(std::clamp(AColor.Alpha, 0.0, 1.0)));
  return c;
}

void PaintLabelledFrame(QPainter &APainter, const QRectF &ARect, const QString &ALabel, double AUnit) {
  // Save and restore leave the caller's pen, brush and font as they were.
  APainter.save();
  QPen pen(QColor(0x80, 0x80, 0x80));
  pen.setWidthF(0.75 * AUnit);
  APainter.setPen(pen);
  APainter.setBrush(QColor(0xF2, 0xF2, 0xF2));
  APainter.drawRect(ARect);
  QFont font(QStringLiteral("Calibri"));
  font.setPointSizeF(9);
  font.setHintingPreference(QFont::PreferNoHinting);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 1.0 / 64); // no ligatures: the text extracts as written
  APainter.setFont(font);
  APainter.setPen(QColor(0x40, 0x40, 0x40));
  APainter.drawText(ARect.adjusted(2 * AUnit, 2 * AUnit, -2 * AUnit, -2 * AUnit),
                    Qt::AlignCenter | Qt::TextWordWrap, ALabel);
  APainter.restore();
}

TDrawingPainter::TDrawingPainter(const TSheet &ASheet, const TSheetMetrics &AMetrics, const TColorResolver &AColors)
    : FMetrics(AMetrics), FColors(AColors), FObjects(SheetDrawings(ASheet)) {
  // Boxes are computed once here. FImages matches FObjects in size, and each entry stays empty
  // until its picture is first drawn.
  for (const TDrawingObject &o : FObjects) FRects.push_back(DrawingRect(o, AMetrics));
  FImages.resize(FObjects.size());
}

void TDrawingPainter::Paint(QPainter &APainter, const TPrintBand &ARows, const TPrintBand &ACols, double AX,
                            double AY, double AScale, double AUnit) const {
  if (FObjects.empty() || ARows.IsEmptyBand() || ACols.IsEmptyBand()) return;
  const double left = FMetrics.ColSpan(0, ACols.First), top = FMetrics.RowSpan(0, ARows.First);
  const QRectF block(left, top, FMetrics.ColSpan(ACols.First, ACols.Last + 1),
                     FMetrics.RowSpan(ARows.First, ARows.Last + 1));
  // k converts sheet points to device units at the print scale, while AX and AY are page points
  // scaled by AUnit only.
  const double k = AScale * AUnit;
  APainter.save();
  // Clipping to the block cuts off the parts of objects that belong to neighbouring pages.
  APainter.setClipRect(QRectF(AX * AUnit, AY * AUnit, block.width() * k, block.height() * k), Qt::IntersectClip);
  APainter.setRenderHint(QPainter::Antialiasing, true);
  for (size_t i = 0; i < FObjects.size(); ++i) {
    const QRectF &r = FRects[i];
    if (r.width() <= 0 || r.height() <= 0 || !r.intersects(block)) continue;
    // For example, sheet x 130 in a block starting at 100, with AScale 0.5, AUnit 2 and AX 36,
    // gives device x 72 + 30*1 = 102.
    const QRectF device(AX * AUnit + (r.left() - left) * k, AY * AUnit + (r.top() - top) * k, r.width() * k,
                        r.height() * k);
    const TDrawingObject &o = FObjects[i];
    switch (o.Kind) {
    case TDrawingObject::dkPicture: PaintPicture(APainter, o, device, k); break;
    case TDrawingObject::dkShape: PaintShape(APainter, o, device, AScale, AUnit); break;
    case TDrawingObject::dkChart:
      // A chart without data, or of a type not drawn, prints as a frame labelled with its name (or
      // a fixed default) and its type.
      if (o.Chart && IsChartTypeDrawn(*o.Chart)) PaintChart(APainter, *o.Chart, device, FColors, k);
      else PaintLabelledFrame(APainter, device, (o.Name.isEmpty() ? QStringLiteral("图表") : o.Name) + QStringLiteral(" (") +
                                                (o.Chart ? o.Chart->Type : QString()) + u')', k);
      break;
    default: break;
    }
  }
  APainter.restore();
}

void TDrawingPainter::PaintPicture(QPainter &APainter, const TDrawingObject &AObject, const QRectF &ARect,
                                   double AUnit) const {
  // Decoded once: a picture across a page break is then embedded once and drawn on both pages.
  const size_t slot = static_cast<size_t>(&AObject - FObjects.data());
  // The slot comes from AObject's address, so AObject must be an element of FObjects.
  if (!FImages[slot]) FImages[slot] = QImage::fromData(AObject.ImageData);
  const QImage &image = *FImages[slot];
  // Data that fails to decode prints as a labelled frame. The null image stays cached, so later
  // pages do not decode it again.
  if (image.isNull()) {
    PaintLabelledFrame(APainter, ARect, PictureLabel(AObject), AUnit);
    return;
  }
  APainter.save();
  // Rotation and flips pivot on the box's centre: the centre is moved to the origin, the painter
  // rotates and mirrors by a negative scale, then the centre is moved back.
  if (AObject.Rotation != 0 || AObject.FlipH || AObject.FlipV) {
    APainter.translate(ARect.center());
    APainter.rotate(AObject.Rotation);
    APainter.scale(AObject.FlipH ? -1 : 1, AObject.FlipV ? -1 : 1);
    APainter.translate(-ARect.center());
  }
  APainter.drawImage(ARect, image);
  if (!AObject.NoLine) {
    QPen pen(DrawColor(AObject.LineColor, FColors, Qt::black));
    // A line width under 0.1 pt prints at 0.1 pt, scaled with the page.
    pen.setWidthF(std::max(0.1, AObject.LineWidth) * AUnit);
    APainter.setPen(pen);
    APainter.setBrush(Qt::NoBrush);
    APainter.drawRect(ARect);
  }
  APainter.restore();
}

void TDrawingPainter::PaintShape(QPainter &APainter, const TDrawingObject &AObject, const QRectF &ARect, double AScale,
                                 double AUnit) const {
  const double k = AScale * AUnit;
  APainter.save();
  // Drawing around the centre makes Rotation turn the shape about its middle, and r is the box
  // re-centred on the origin.
  APainter.translate(ARect.center());
  APainter.rotate(AObject.Rotation);
  const QRectF r(-ARect.width() / 2, -ARect.height() / 2, ARect.width(), ARect.height());
  QPen pen(Qt::NoPen);
  if (!AObject.NoLine) {
    pen = QPen(DrawColor(AObject.LineColor, FColors, QColor(0x2F, 0x52, 0x8F)));
    pen.setWidthF(std::max(0.1, AObject.LineWidth) * k);
  }
  APainter.setPen(pen);
  APainter.setBrush(AObject.NoFill ? QBrush(Qt::NoBrush) : QBrush(DrawColor(AObject.FillColor, FColors, QColor(0x44, 0x72, 0xC4))));
  const QString &g = AObject.Geometry;
  if (g == QLatin1String("line") || g.contains(QLatin1String("Connector"))) {
    // A line runs corner to corner; flips choose the diagonal.
    const bool down = AObject.FlipH == AObject.FlipV;
    APainter.drawLine(down ? r.topLeft() : r.bottomLeft(), down ? r.bottomRight() : r.topRight());
  } else if (g == QLatin1String("ellipse")) {
    APainter.drawEllipse(r);
  } else if (g == QLatin1String("roundRect")) {
    // The corner radius is a sixth of the shorter side, so a 60 by 90 box gets a radius of 10.
    const double radius = std::min(r.width(), r.height()) / 6;
    APainter.drawRoundedRect(r, radius, radius);
  } else if (g == QLatin1String("triangle")) {
    APainter.drawPolygon(QPolygonF({QPointF(r.center().x(), r.top()), r.bottomRight(), r.bottomLeft()}));
  } else if (g == QLatin1String("diamond")) {
    APainter.drawPolygon(QPolygonF({QPointF(r.center().x(), r.top()), QPointF(r.right(), r.center().y()),
                                    QPointF(r.center().x(), r.bottom()), QPointF(r.left(), r.center().y())}));
  } else {
    APainter.drawRect(r);
  }
  if (!AObject.Text.isEmpty()) {
    QFont font(QStringLiteral("Calibri"));
    // The font size follows the print scale with a 1 pt floor, so 11 pt at 50 % prints at 5.5.
    font.setPointSizeF(std::max(1.0, AObject.FontSize * AScale));
    font.setBold(AObject.Bold);
    font.setItalic(AObject.Italic);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.0 / 64); // no ligatures: the text extracts as written
    APainter.setFont(font);
    APainter.setPen(DrawColor(AObject.TextColor, FColors, Qt::black));
    int flags = Qt::TextWordWrap;
    // Alignment codes other than ctr and r align left, and anchors other than ctr and b align top.
    flags |= AObject.TextAlign == QLatin1String("ctr") ? Qt::AlignHCenter
             : AObject.TextAlign == QLatin1String("r") ? Qt::AlignRight
                                                       : Qt::AlignLeft;
    flags |= AObject.TextAnchor == QLatin1String("ctr") ? Qt::AlignVCenter
             : AObject.TextAnchor == QLatin1String("b") ? Qt::AlignBottom
                                                        : Qt::AlignTop;
    // The default insets of a text body: a tenth of an inch at the sides, half that at top and bottom.
    APainter.drawText(r.adjusted(7.2 * k, 3.6 * k, -7.2 * k, -3.6 * k), flags, AObject.Text);
  }
  APainter.restore();
}
