#pragma once
// Pictures, shapes, text boxes and charts of a sheet on its printed pages: where their anchors
// put them, how far they stretch the printed area, and drawing the part of each that falls on a
// page. Pictures Qt cannot decode (EMF/WMF without a plugin) and chart types not drawn show as a
// labelled frame; the layout lists one warning line for each.
//
// Usage:
//   TCellRange area = PrintedArea(sheet);
//   QStringList warnings;
//   IncludeDrawings(sheet, metrics, area, warnings);     // area now covers every object
//   TDrawingPainter objects(sheet, metrics, colors);
//   objects.Paint(painter, rows, cols, x, y, scale, unit); // after the cells of a page

#include "pdf/PrintLayout.h"
#include "sheet/SheetDrawings.h"

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QStringList>
#include <optional>
#include <vector>

class QPainter;
class TColorResolver;

// The object's box in points from the sheet's top-left corner, at 100 %.
QRectF DrawingRect(const TDrawingObject &AObject, const TSheetMetrics &AMetrics);

// Grows AArea to the cells the sheet's objects cover (an empty area becomes theirs) and adds a
// warning line for each object that prints as a labelled frame.
void IncludeDrawings(const TSheet &ASheet, const TSheetMetrics &AMetrics, TCellRange &AArea, QStringList &AWarnings);

class TDrawingPainter {
public:
  TDrawingPainter(const TSheet &ASheet, const TSheetMetrics &AMetrics, const TColorResolver &AColors);
  bool IsEmpty() const { return FObjects.empty(); }
  // Draws, clipped to the block, the objects meeting rows ARows x columns ACols, whose top-left
  // corner is at (AX, AY) points on the page; AUnit device units a point.
  void Paint(QPainter &APainter, const TPrintBand &ARows, const TPrintBand &ACols, double AX, double AY, double AScale,
             double AUnit) const;

private:
  void PaintPicture(QPainter &APainter, const TDrawingObject &AObject, const QRectF &ARect, double AUnit) const;
  void PaintShape(QPainter &APainter, const TDrawingObject &AObject, const QRectF &ARect, double AScale,
                  double AUnit) const;

  const TSheetMetrics &FMetrics;
  const TColorResolver &FColors;
  std::vector<TDrawingObject> FObjects;
  std::vector<QRectF> FRects; // sheet points, per object
  mutable std::vector<std::optional<QImage>> FImages; // pictures, decoded when first drawn
};

// A drawing colour as drawn; ADefault when unset.
QColor DrawColor(const TDrawColor &AColor, const TColorResolver &AColors, const QColor &ADefault);
// Draws a frame with a centred label (objects that cannot be drawn).
void PaintLabelledFrame(QPainter &APainter, const QRectF &ARect, const QString &ALabel, double AUnit);
