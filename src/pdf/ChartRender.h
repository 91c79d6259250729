#pragma once
// Draws a chart from the values its file caches: column, bar, line, area (clustered, stacked and
// 100 % stacked), pie, doughnut and scatter charts, with the title, axes with their titles and
// gridlines, the legend and data labels. Text stays text in the PDF.

#include "sheet/SheetDrawings.h"

#include <QRectF>

class QPainter;
class TColorResolver;

// Whether PaintChart draws this type (others print as a labelled frame).
bool IsChartTypeDrawn(const TChartData &AChart);
// Draws AChart into ARect (device units); APoint: device units a point at the page's scale.
void PaintChart(QPainter &APainter, const TChartData &AChart, const QRectF &ARect, const TColorResolver &AColors,
                double APoint);
