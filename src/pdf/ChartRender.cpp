/*
 * Draws parsed chart data with QPainter. The chart gets a white bordered box and an optional
 * title, then a legend that takes room from one side, then a pie or doughnut, a scatter plot, or a
 * category chart. PaintChart builds a short-lived TChartPainter whose Paint clips to the target
 * rectangle and passes the shrinking area on from the title to the legend to the plot. Every
 * length is a multiple of the point size Pt. Colours come from the series or cycle through the
 * theme's six accents, and value axes take their bounds from NiceScale. Any type other than pie,
 * doughnut and scatter goes to the category painter, which draws bars only for "bar" and lines or
 * areas otherwise.
 */
#include "pdf/ChartRender.h"

#include "pdf/DrawingRender.h"
#include "pdf/PdfColors.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace {

constexpr double KPi = 3.14159265358979323846;

// NaN and infinities count as missing values everywhere below.
bool Valid(double A) { return std::isfinite(A); }

// Series colours when the file names none: the theme's six accents, then darker and lighter.
QColor SeriesColor(const TChartData &AChart, size_t AIndex, const TColorResolver &AColors) {
  // An explicit series colour wins. Otherwise index 6 (0-based) gets accent1 mixed with black at
  // 0.4, index 12 gets accent1 mixed with white, and index 18 gets black again.
  if (AIndex < AChart.Series.size() && AChart.Series[AIndex].Color.Set)
    return DrawColor(AChart.Series[AIndex].Color, AColors, Qt::gray);
  const QColor base = AColors.Scheme(QStringLiteral("accent%1").arg(AIndex % 6 + 1));
  const size_t round = AIndex / 6;
  if (round == 0) return base;
  return round % 2 == 1 ? TColorResolver::Mix(base, Qt::black, 0.4) : TColorResolver::Mix(base, Qt::white, 0.4);
}

// Pie slices take the accents by point.
QColor PointColor(size_t AIndex, const TColorResolver &AColors) {
  // This is the same accent cycle as SeriesColor, but it ignores series colours, so each pie slice
  // gets its own colour by position.
  const QColor base = AColors.Scheme(QStringLiteral("accent%1").arg(AIndex % 6 + 1));
  const size_t round = AIndex / 6;
  if (round == 0) return base;
  return round % 2 == 1 ? TColorResolver::Mix(base, Qt::black, 0.4) : TColorResolver::Mix(base, Qt::white, 0.4);
}

// With APercent, 0.256 gives "26%". Whole numbers under 1e15 print without decimals, so 3.0 gives
// "3". Other values use six significant digits, so 1/3 gives "0.333333".
QString NumberText(double AValue, bool APercent = false) {
  if (APercent) return QString::number(std::round(AValue * 100)) + u'%';
  if (AValue == std::round(AValue) && std::fabs(AValue) < 1e15) return QString::number(AValue, 'f', 0);
  return QString::number(AValue, 'g', 6);
}

// Round axis bounds and a step of 1, 2 or 5 times a power of ten giving about five to ten ticks.
struct TScale {
  double Min = 0, Max = 1, Step = 0.2;
};

TScale NiceScale(double AMin, double AMax, bool AFromZero) {
  // Non-finite bounds fall back to 0..1.
  if (!Valid(AMin) || !Valid(AMax)) { AMin = 0; AMax = 1; }
  if (AFromZero) {
    AMin = std::min(AMin, 0.0);
    AMax = std::max(AMax, 0.0);
  }
  // A flat range is widened by 1 when it sits at zero, otherwise by a tenth of its magnitude. For
  // example, 5..5 becomes 5..5.5, which later gives a step of 0.1.
  if (AMax - AMin < 1e-12) {
    AMax = AMin + (AMin == 0 ? 1 : std::fabs(AMin) * 0.1);
  }
  // Example: 3..47 with AFromZero becomes 0..47. raw is 7.83 and mag is 1, so the first multiple
  // not below raw is 10. The bounds come out as 0 and 50, with ticks 0, 10, ..., 50.
  const double raw = (AMax - AMin) / 6;
  const double mag = std::pow(10.0, std::floor(std::log10(raw)));
  double step = mag;
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (m * mag >= raw) { step = m * mag; break; }
  TScale s;
  s.Step = step;
  // The 1e-9 nudges stop a bound that already lies on a step from moving a whole step outward
  // through rounding error.
  s.Min = std::floor(AMin / step + 1e-9) * step;
  s.Max = std::ceil(AMax / step - 1e-9) * step;
  if (s.Max <= s.Min) s.Max = s.Min + step;
  return s;
}

// Holds references to the painter, chart and colours for the length of one Paint call. Pt is the
// size of one chart point in painter units.
class TChartPainter {
public:
  TChartPainter(QPainter &APainter, const TChartData &AChart, const TColorResolver &AColors, double APoint)
      : P(APainter), C(AChart), FColors(AColors), Pt(APoint) {}

  void Paint(const QRectF &ARect) {
    // save and restore bracket the clip, pen, brush and font changes made by all the drawing
    // below, including the early return.
    P.save();
    P.setClipRect(ARect, Qt::IntersectClip);
    QPen border(QColor(0xD9, 0xD9, 0xD9));
    border.setWidthF(0.75 * Pt);
    P.setPen(border);
    P.setBrush(Qt::white);
    P.drawRect(ARect.adjusted(0.5 * Pt, 0.5 * Pt, -0.5 * Pt, -0.5 * Pt)); // the border inside the clip
    QRectF area = ARect.adjusted(6 * Pt, 6 * Pt, -6 * Pt, -6 * Pt);
    if (!C.Title.isEmpty()) {
      const QFont font = Font(14, false);
      const QFontMetricsF fm(font, P.device());
      const QRectF box = fm.boundingRect(area, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, C.Title);
      Text(area, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, C.Title, font, QColor(0x59, 0x59, 0x59));
      // The title's wrapped height plus a gap is taken off the top before the legend claims its
      // side.
      area.setTop(area.top() + box.height() + 4 * Pt);
    }
    if (C.HasLegend) area = PaintLegend(area);
    // If the title and legend use up all the room, only the frame is drawn.
    if (area.width() <= 0 || area.height() <= 0) {
      P.restore();
      return;
    }
    if (IsPie()) PaintPie(area);
    else if (C.Type == QLatin1String("scatter")) PaintScatter(area);
    else PaintCategories(area);
    P.restore();
  }

private:
  bool IsPie() const { return C.Type == QLatin1String("pie") || C.Type == QLatin1String("doughnut"); }
  bool Stacked() const { return C.Grouping == QLatin1String("stacked") || C.Grouping == QLatin1String("percentStacked"); }
  bool Percent() const { return C.Grouping == QLatin1String("percentStacked"); }

  QFont Font(double ASize, bool ABold) const {
    QFont f(QStringLiteral("Calibri"));
    // The requested size is divided by the device's logical-inch-to-point ratio, so the text
    // measures ASize × Pt device units. The size is never below 1.
    f.setPointSizeF(std::max(1.0, ASize * Pt / (P.device()->logicalDpiY() / 72.0)));
    f.setBold(ABold);
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 1.0 / 64); // no ligatures: the text extracts as written
    return f;
  }

  void Text(const QRectF &ARect, int AFlags, const QString &AText, const QFont &AFont, const QColor &AColor) {
    P.setFont(AFont);
    P.setPen(AColor);
    P.drawText(ARect, AFlags, AText);
  }

  // ---- legend

  QRectF PaintLegend(QRectF AArea) {
    QStringList names;
    std::vector<QColor> colors;
    // A pie legend lists the first series' points and names a blank or missing category by its
    // 1-based position. Other charts list one entry per series.
    if (IsPie() && !C.Series.empty()) {
      const TChartSeries &s = C.Series.front();
      const size_t n = std::max<size_t>(s.Values.size(), static_cast<size_t>(s.Categories.size()));
      for (size_t i = 0; i < n; ++i) {
        names << (i < static_cast<size_t>(s.Categories.size()) && !s.Categories[static_cast<qsizetype>(i)].isEmpty()
                      ? s.Categories[static_cast<qsizetype>(i)]
                      : QString::number(i + 1));
        colors.push_back(PointColor(i, FColors));
      }
    } else {
      for (size_t i = 0; i < C.Series.size(); ++i) {
        names << C.Series[i].Name;
        colors.push_back(SeriesColor(C, i, FColors));
      }
    }
    if (names.isEmpty()) return AArea;
    const QFont font = Font(9, false);
    const QFontMetricsF fm(font, P.device());
    const double swatch = 6 * Pt, gap = 4 * Pt, lineH = fm.height() * 1.2;
    const QString &pos = C.LegendPosition;
    // Top and bottom legends are a single unwrapped row centred on the area. Each entry takes a
    // swatch, a gap, its text and three more gaps.
    if (pos == QLatin1String("b") || pos == QLatin1String("t")) {
      double width = 0;
      for (const QString &n : names) width += swatch + gap + fm.horizontalAdvance(n) + 3 * gap;
      double x = AArea.center().x() - std::min(width, AArea.width()) / 2;
      const double y = pos == QLatin1String("b") ? AArea.bottom() - lineH : AArea.top();
      for (int i = 0; i < names.size(); ++i) {
        P.fillRect(QRectF(x, y + (lineH - swatch) / 2, swatch, swatch), colors[static_cast<size_t>(i)]);
        x += swatch + gap;
        Text(QRectF(x, y, fm.horizontalAdvance(names[i]) + gap, lineH), Qt::AlignLeft | Qt::AlignVCenter, names[i],
             font, QColor(0x59, 0x59, 0x59));
        x += fm.horizontalAdvance(names[i]) + 3 * gap;
      }
      // The plot area loses the legend row plus a gap on that side.
      if (pos == QLatin1String("b")) AArea.setBottom(y - gap);
      else AArea.setTop(y + lineH + gap);
      return AArea;
    }
    // Any other position value, including "r", "tr" and an empty one, becomes a column whose width
    // is capped at a third of the area. Only "tr" starts at the top, the others are centred
    // vertically, and only "l" sits on the left.
    double width = 0;
    for (const QString &n : names) width = std::max(width, fm.horizontalAdvance(n));
    width = std::min(width + swatch + 2 * gap, AArea.width() / 3);
    const double height = lineH * names.size();
    const double x = pos == QLatin1String("l") ? AArea.left() : AArea.right() - width;
    double y = pos == QLatin1String("tr") ? AArea.top() : AArea.center().y() - height / 2;
    for (int i = 0; i < names.size(); ++i) {
      P.fillRect(QRectF(x, y + (lineH - swatch) / 2, swatch, swatch), colors[static_cast<size_t>(i)]);
      Text(QRectF(x + swatch + gap, y, width - swatch - gap, lineH), Qt::AlignLeft | Qt::AlignVCenter, names[i], font,
           QColor(0x59, 0x59, 0x59));
      y += lineH;
    }
    if (pos == QLatin1String("l")) AArea.setLeft(x + width + gap);
    else AArea.setRight(x - gap);
    return AArea;
  }

  // ---- pie and doughnut

  void PaintPie(const QRectF &AArea) {
    // Only the first series is drawn. Non-positive and non-finite values get no slice and do not
    // count toward the total, but they keep their index, so colours stay tied to the point's
    // position.
    if (C.Series.empty()) return;
    const TChartSeries &s = C.Series.front();
    double total = 0;
    for (double v : s.Values)
      if (Valid(v) && v > 0) total += v;
    if (total <= 0) return;
    // The pie fills 90% of the shorter side and is centred in the area.
    const double d = std::min(AArea.width(), AArea.height()) * 0.9;
    const QRectF pie(AArea.center().x() - d / 2, AArea.center().y() - d / 2, d, d);
    const bool doughnut = C.Type == QLatin1String("doughnut");
    QPen edge(Qt::white);
    edge.setWidthF(0.75 * Pt);
    double start = 90; // twelve o'clock, clockwise
    const QFont font = Font(9, false);
    for (size_t i = 0; i < s.Values.size(); ++i) {
      const double v = s.Values[i];
      if (!Valid(v) || v <= 0) continue;
      // The sweep is negative because Qt measures angles counter-clockwise. For example, values 1
      // and 3 give slices of -90° and -270°.
      const double sweep = -360.0 * v / total;
      QPainterPath path;
      if (doughnut) {
        // The hole's diameter is half the pie's, a quarter off each side. The outer arc runs
        // forward and the inner arc runs back, so the path closes around the ring segment.
        const QRectF hole = pie.adjusted(d / 4, d / 4, -d / 4, -d / 4);
        path.arcMoveTo(pie, start);
        path.arcTo(pie, start, sweep);
        path.arcTo(hole, start + sweep, -sweep);
        path.closeSubpath();
      } else {
        path.moveTo(pie.center());
        path.arcTo(pie, start, sweep);
        path.closeSubpath();
      }
      P.setPen(edge);
      P.setBrush(PointColor(i, FColors));
      P.drawPath(path);
      if (C.ShowValues || C.ShowPercent || C.ShowCategory) {
        // Labels sit at the slice's middle angle. The distance from the centre is 0.33 of the
        // diameter for a pie, and 0.375 for a doughnut, which is midway between the hole at 0.25
        // and the edge at 0.5. y is subtracted because screen y grows downward.
        const double mid = (start + sweep / 2) * KPi / 180;
        const double rad = doughnut ? d * 0.375 : d * 0.33;
        const QPointF at(pie.center().x() + rad * std::cos(mid), pie.center().y() - rad * std::sin(mid));
        QStringList parts;
        // Category text appears only when the point has a category. The parts are joined with ";
        // ".
        if (C.ShowCategory && static_cast<qsizetype>(i) < s.Categories.size()) parts << s.Categories[static_cast<qsizetype>(i)];
        if (C.ShowValues) parts << NumberText(v);
        if (C.ShowPercent) parts << NumberText(v / total, true);
        Text(QRectF(at.x() - 40 * Pt, at.y() - 10 * Pt, 80 * Pt, 20 * Pt), Qt::AlignCenter, parts.join(QStringLiteral("; ")),
             font, QColor(0x40, 0x40, 0x40));
      }
      start += sweep;
    }
  }

  // ---- axes

  // Draws the value gridlines and labels along the axis (vertical unless AHorizontal) and
  // returns the plot box left inside.
  void ValueGrid(const QRectF &APlot, const TScale &AScale, bool AHorizontal) {
    const QFont font = Font(9, false);
    QPen grid(QColor(0xD9, 0xD9, 0xD9));
    grid.setWidthF(0.75 * Pt);
    // The small tolerance keeps the top tick despite rounding from repeated addition. t maps each
    // tick onto 0..1 across the plot.
    for (double v = AScale.Min; v <= AScale.Max + AScale.Step * 1e-6; v += AScale.Step) {
      const double t = (v - AScale.Min) / (AScale.Max - AScale.Min);
      // Values within a billionth of a step of zero print as 0 instead of a tiny residue left by
      // the repeated addition.
      const QString label = Percent() ? NumberText(v, true) : NumberText(std::fabs(v) < AScale.Step * 1e-9 ? 0 : v);
      P.setPen(grid);
      // A horizontal value axis gets vertical gridlines with labels under the plot. A vertical
      // axis gets horizontal gridlines with labels right-aligned in the strip left of the plot.
      if (AHorizontal) {
        const double x = APlot.left() + t * APlot.width();
        P.drawLine(QPointF(x, APlot.top()), QPointF(x, APlot.bottom()));
        Text(QRectF(x - 30 * Pt, APlot.bottom() + 2 * Pt, 60 * Pt, 12 * Pt), Qt::AlignHCenter | Qt::AlignTop, label,
             font, QColor(0x59, 0x59, 0x59));
      } else {
        const double y = APlot.bottom() - t * APlot.height();
        P.drawLine(QPointF(APlot.left(), y), QPointF(APlot.right(), y));
        Text(QRectF(APlot.left() - 62 * Pt, y - 6 * Pt, 58 * Pt, 12 * Pt), Qt::AlignRight | Qt::AlignVCenter, label,
             font, QColor(0x59, 0x59, 0x59));
      }
    }
  }

  // Returns the widest tick label, which callers use to reserve the left margin before ValueGrid
  // draws the labels there.
  double ValueLabelWidth(const TScale &AScale) const {
    const QFontMetricsF fm(Font(9, false), P.device());
    double w = 0;
    for (double v = AScale.Min; v <= AScale.Max + AScale.Step * 1e-6; v += AScale.Step)
      w = std::max(w, fm.horizontalAdvance(Percent() ? NumberText(v, true) : NumberText(v)));
    return w;
  }

  // Leaves room for the axis titles and draws them.
  QRectF AxisTitles(QRectF AArea, const QString &ABottom, const QString &ALeft) {
    const QFont font = Font(10, false);
    const QFontMetricsF fm(font, P.device());
    // The bottom title takes one text line off the bottom of the area.
    if (!ABottom.isEmpty()) {
      Text(QRectF(AArea.left(), AArea.bottom() - fm.height(), AArea.width(), fm.height()), Qt::AlignCenter, ABottom,
           font, QColor(0x59, 0x59, 0x59));
      AArea.setBottom(AArea.bottom() - fm.height() - 2 * Pt);
    }
    if (!ALeft.isEmpty()) {
      P.save();
      P.translate(AArea.left(), AArea.center().y());
      // The left title is drawn a quarter turn counter-clockwise about the area's left middle, so
      // it reads upward, and it takes one line height off the left.
      P.rotate(-90);
      Text(QRectF(-AArea.height() / 2, 0, AArea.height(), fm.height()), Qt::AlignCenter, ALeft, font,
           QColor(0x59, 0x59, 0x59));
      P.restore();
      AArea.setLeft(AArea.left() + fm.height() + 2 * Pt);
    }
    return AArea;
  }

  // The label is centred horizontally on AAt and bottom-aligned in an 11-point box that ends one
  // point above AAt.
  void Label(const QPointF &AAt, double AValue, bool APercent = false) {
    Text(QRectF(AAt.x() - 30 * Pt, AAt.y() - 12 * Pt, 60 * Pt, 11 * Pt), Qt::AlignHCenter | Qt::AlignBottom,
         NumberText(AValue, APercent), Font(9, false), QColor(0x40, 0x40, 0x40));
  }

  // ---- column, bar, line and area charts

  void PaintCategories(const QRectF &AArea) {
    size_t n = 0;
    // n is the longest value or category list. Shorter series read as 0 past their end through the
    // value lambda.
    for (const TChartSeries &s : C.Series) n = std::max({n, s.Values.size(), static_cast<size_t>(s.Categories.size())});
    if (n == 0 || C.Series.empty()) return;
    // Only bar charts with Horizontal set swap axes; lines and areas always run left to right.
    const bool horizontal = C.Type == QLatin1String("bar") && C.Horizontal;
    const bool stacked = Stacked(), percent = Percent();
    auto value = [&](size_t ASeries, size_t APoint) {
      const std::vector<double> &v = C.Series[ASeries].Values;
      return APoint < v.size() && Valid(v[APoint]) ? v[APoint] : 0.0;
    };
    // totals holds each category's sum of absolute values, which turns values into shares for
    // percent stacking. For example, 3 and -1 give a total of 4 and shares of 0.75 and -0.25.
    std::vector<double> totals(n, 0);
    for (size_t p = 0; p < n; ++p)
      for (size_t s = 0; s < C.Series.size(); ++s) totals[p] += std::fabs(value(s, p));
    double lo = 0, hi = 0;
    bool any = false;
    // Stacked charts take their range from each category's positive and negative stacks, and lo
    // and hi stay anchored at 0. Unstacked charts start from the first value, but NiceScale still
    // includes zero.
    for (size_t p = 0; p < n; ++p) {
      double pos = 0, neg = 0;
      for (size_t s = 0; s < C.Series.size(); ++s) {
        double v = value(s, p);
        if (percent) v = totals[p] > 0 ? v / totals[p] : 0;
        if (stacked) (v >= 0 ? pos : neg) += v;
        else { lo = any ? std::min(lo, v) : v; hi = any ? std::max(hi, v) : v; any = true; }
      }
      if (stacked) { lo = std::min(lo, neg); hi = std::max(hi, pos); }
    }
    // Percent charts use a fixed 0..1 scale in steps of 0.2, extended down to -1 when any share is
    // negative.
    const TScale scale = percent ? TScale{std::min(0.0, lo < 0 ? -1.0 : 0.0), 1, 0.2} : NiceScale(lo, hi, true);
    QStringList cats;
    for (size_t p = 0; p < n; ++p) {
      // A category's label is the first non-empty category among the series at that position,
      // otherwise its 1-based number.
      QString c;
      for (const TChartSeries &s : C.Series)
        if (static_cast<qsizetype>(p) < s.Categories.size() && !s.Categories[static_cast<qsizetype>(p)].isEmpty()) {
          c = s.Categories[static_cast<qsizetype>(p)];
          break;
        }
      cats << (c.isEmpty() ? QString::number(p + 1) : c);
    }
    // Horizontal bars put the value axis along the bottom, so the two titles trade places.
    QRectF plot = AxisTitles(AArea, horizontal ? C.ValueAxisTitle : C.CategoryAxisTitle,
                             horizontal ? C.CategoryAxisTitle : C.ValueAxisTitle);
    const QFont font = Font(9, false);
    const QFontMetricsF fm(font, P.device());
    double catW = 0;
    for (const QString &c : cats) catW = std::max(catW, fm.horizontalAdvance(c));
    if (horizontal) {
      // Horizontal charts reserve the widest category label, up to a third of the width, on the
      // left. Vertical charts reserve the value label width there. Both reserve one label line
      // below.
      plot.adjust(std::min(catW, plot.width() / 3) + 4 * Pt, 2 * Pt, -8 * Pt, -fm.height() - 4 * Pt);
    } else {
      plot.adjust(ValueLabelWidth(scale) + 6 * Pt, 4 * Pt, -4 * Pt, -fm.height() - 4 * Pt);
    }
    if (plot.width() <= 0 || plot.height() <= 0) return;
    ValueGrid(plot, scale, horizontal);
    const double span = scale.Max - scale.Min;
    auto at = [&](double AValue) {
      const double t = (AValue - scale.Min) / span;
      return horizontal ? plot.left() + t * plot.width() : plot.bottom() - t * plot.height();
    };
    // band is each category's slice of the category axis. For example, 4 categories on 200 units
    // give 50 units each.
    const double band = (horizontal ? plot.height() : plot.width()) / static_cast<double>(n);
    // Category labels.
    for (size_t p = 0; p < n; ++p) {
      const double c = (horizontal ? plot.top() : plot.left()) + band * (static_cast<double>(p) + 0.5);
      if (horizontal)
        Text(QRectF(AArea.left(), c - band / 2, plot.left() - AArea.left() - 4 * Pt, band), Qt::AlignRight | Qt::AlignVCenter,
             cats[static_cast<qsizetype>(p)], font, QColor(0x59, 0x59, 0x59));
      else
        Text(QRectF(c - band / 2, plot.bottom() + 2 * Pt, band, fm.height() + 2 * Pt), Qt::AlignHCenter | Qt::AlignTop,
             cats[static_cast<qsizetype>(p)], font, QColor(0x59, 0x59, 0x59));
    }
    QPen axis(QColor(0xBF, 0xBF, 0xBF));
    axis.setWidthF(0.75 * Pt);
    P.setPen(axis);
    // The axis line sits at zero, or at the nearer scale end when zero lies outside the scale.
    const double zero = at(std::clamp(0.0, scale.Min, scale.Max));
    if (horizontal) P.drawLine(QPointF(zero, plot.top()), QPointF(zero, plot.bottom()));
    else P.drawLine(QPointF(plot.left(), zero), QPointF(plot.right(), zero));

    const size_t ns = C.Series.size();
    std::vector<double> posBase(n, 0), negBase(n, 0);
    if (C.Type == QLatin1String("bar")) {
      // A bar group fills 0.66 of the band and is centred. Unstacked series split the group evenly
      // side by side; for example, 3 series in a 50-unit band get 11-unit bars starting 8.5 units
      // in.
      const double groupW = band * 0.66;
      const double barW = stacked ? groupW : groupW / static_cast<double>(ns);
      for (size_t s = 0; s < ns; ++s) {
        const QColor color = SeriesColor(C, s, FColors);
        for (size_t p = 0; p < n; ++p) {
          const std::vector<double> &vals = C.Series[s].Values;
          if (p >= vals.size() || !Valid(vals[p])) continue;
          double v = vals[p];
          if (percent) v = totals[p] > 0 ? v / totals[p] : 0;
          double from = 0;
          if (stacked) {
            // Positive and negative values stack separately, so a negative value grows down from
            // zero rather than from the top of the positive stack.
            double &base = v >= 0 ? posBase[p] : negBase[p];
            from = base;
            base += v;
          }
          const double a = at(from), b = at(from + v);
          const double c0 = (horizontal ? plot.top() : plot.left()) + band * static_cast<double>(p) + (band - groupW) / 2 +
                            (stacked ? 0 : barW * static_cast<double>(s));
          const QRectF bar = horizontal ? QRectF(QPointF(std::min(a, b), c0), QPointF(std::max(a, b), c0 + barW))
                                        : QRectF(QPointF(c0, std::min(a, b)), QPointF(c0 + barW, std::max(a, b)));
          P.fillRect(bar, color);
          // Labels show the raw value even when the bars show percent shares.
          if (C.ShowValues) {
            if (horizontal)
              Text(QRectF(bar.right() + 2 * Pt, bar.top(), 60 * Pt, bar.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   NumberText(vals[p]), Font(9, false), QColor(0x40, 0x40, 0x40));
            else
              Label(QPointF(bar.center().x(), stacked ? bar.center().y() + 6 * Pt : bar.top()), vals[p]);
          }
        }
      }
      return;
    }
    // Lines and areas: one point in the middle of each category.
    const bool area = C.Type == QLatin1String("area");
    std::vector<double> base(n, 0);
    for (size_t s = 0; s < ns; ++s) {
      const QColor color = SeriesColor(C, s, FColors);
      QPolygonF line;
      std::vector<QPointF> points;
      std::vector<double> shown;
      // Missing points count as 0 for stacking. Lines leave them out and join their neighbours
      // directly, while areas keep them at the stack height.
      for (size_t p = 0; p < n; ++p) {
        const std::vector<double> &vals = C.Series[s].Values;
        const bool has = p < vals.size() && Valid(vals[p]);
        double v = has ? vals[p] : 0;
        if (percent) v = totals[p] > 0 ? v / totals[p] : 0;
        const double from = stacked ? base[p] : 0;
        if (stacked) base[p] += v;
        const QPointF pt(plot.left() + band * (static_cast<double>(p) + (area ? 0.5 : 0.5)), at(from + v));
        if (has || area) {
          line << pt;
          points.push_back(pt);
          shown.push_back(has ? vals[p] : 0);
        }
      }
      // The polygon runs along the series' top edge left to right, then back right to left along
      // the edge beneath it. That lower edge is base minus this series' value, meaning the
      // previous series' top when stacked, otherwise zero, clamped to the scale.
      if (area && !line.isEmpty()) {
        QPolygonF poly = line;
        // Down to the series below (stacked) or to the zero line.
        for (size_t p = n; p-- > 0;) {
          double below = 0;
          if (stacked) {
            const std::vector<double> &vals = C.Series[s].Values;
            double v = p < vals.size() && Valid(vals[p]) ? vals[p] : 0;
            if (percent) v = totals[p] > 0 ? v / totals[p] : 0;
            below = base[p] - v;
          }
          poly << QPointF(plot.left() + band * (static_cast<double>(p) + 0.5), at(std::clamp(below, scale.Min, scale.Max)));
        }
        QColor fill = color;
        P.setPen(Qt::NoPen);
        P.setBrush(fill);
        P.drawPolygon(poly);
      } else {
        QPen pen(color);
        pen.setWidthF(2.25 * Pt);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        P.setPen(pen);
        P.setBrush(Qt::NoBrush);
        P.drawPolyline(line);
        P.setBrush(color);
        P.setPen(Qt::NoPen);
        for (const QPointF &pt : points) P.drawEllipse(pt, 2.5 * Pt, 2.5 * Pt);
      }
      // Labels show the raw values, with 0 for missing area points.
      if (C.ShowValues)
        for (size_t i = 0; i < points.size(); ++i) Label(points[i], shown[i]);
    }
  }

  // ---- scatter

  void PaintScatter(const QRectF &AArea) {
    // A point without a finite X uses its 1-based index as X, and a point without a finite Y is
    // skipped. If no point has a finite Y, nothing is drawn.
    double xlo = 0, xhi = 0, ylo = 0, yhi = 0;
    bool any = false;
    for (const TChartSeries &s : C.Series)
      for (size_t i = 0; i < s.Values.size(); ++i) {
        const double x = i < s.XValues.size() && Valid(s.XValues[i]) ? s.XValues[i] : static_cast<double>(i + 1);
        const double y = s.Values[i];
        if (!Valid(y)) continue;
        xlo = any ? std::min(xlo, x) : x;
        xhi = any ? std::max(xhi, x) : x;
        ylo = any ? std::min(ylo, y) : y;
        yhi = any ? std::max(yhi, y) : y;
        any = true;
      }
    if (!any) return;
    // Each axis starts at zero only when all its values are non-negative. For example, x values
    // 3..9 give a 0..10 axis in steps of 2.
    const TScale xs = NiceScale(xlo, xhi, xlo >= 0), ys = NiceScale(ylo, yhi, ylo >= 0);
    QRectF plot = AxisTitles(AArea, C.CategoryAxisTitle, C.ValueAxisTitle);
    const QFontMetricsF fm(Font(9, false), P.device());
    // The left margin is sized from the Y labels, and the X labels use the line reserved at the
    // bottom.
    plot.adjust(ValueLabelWidth(ys) + 6 * Pt, 4 * Pt, -12 * Pt, -fm.height() - 4 * Pt);
    if (plot.width() <= 0 || plot.height() <= 0) return;
    ValueGrid(plot, ys, false);
    ValueGrid(plot, xs, true);
    auto map = [&](double X, double Y) {
      return QPointF(plot.left() + (X - xs.Min) / (xs.Max - xs.Min) * plot.width(),
                     plot.bottom() - (Y - ys.Min) / (ys.Max - ys.Min) * plot.height());
    };
    for (size_t s = 0; s < C.Series.size(); ++s) {
      const TChartSeries &ser = C.Series[s];
      const QColor color = SeriesColor(C, s, FColors);
      QPolygonF line;
      for (size_t i = 0; i < ser.Values.size(); ++i) {
        if (!Valid(ser.Values[i])) continue;
        const double x = i < ser.XValues.size() && Valid(ser.XValues[i]) ? ser.XValues[i] : static_cast<double>(i + 1);
        line << map(x, ser.Values[i]);
      }
      QPen pen(color);
      pen.setWidthF(1.5 * Pt);
      P.setPen(pen);
      P.setBrush(Qt::NoBrush);
      P.drawPolyline(line);
      P.setPen(Qt::NoPen);
      P.setBrush(color);
      for (const QPointF &pt : line) P.drawEllipse(pt, 2.5 * Pt, 2.5 * Pt);
      // line holds only the finite points, so k counts the drawn points to pair each label with
      // its position.
      if (C.ShowValues)
        for (size_t i = 0, k = 0; i < ser.Values.size(); ++i)
          if (Valid(ser.Values[i])) Label(line[static_cast<qsizetype>(k++)], ser.Values[i]);
    }
  }

  QPainter &P;
  const TChartData &C;
  const TColorResolver &FColors;
  const double Pt;
};

} // namespace

bool IsChartTypeDrawn(const TChartData &AChart) {
  // The match is exact and case-sensitive, so only these six type names return true.
  static const char *const drawn[] = {"bar", "line", "area", "pie", "doughnut", "scatter"};
  for (const char *t : drawn)
    if (AChart.Type == QLatin1String(t)) return true;
  return false;
}

void PaintChart(QPainter &APainter, const TChartData &AChart, const QRectF &ARect, const TColorResolver &AColors,
                double APoint) {
  // The painter object lives only for this call and holds references to the painter, chart and
  // colours.
  TChartPainter(APainter, AChart, AColors, APoint).Paint(ARect);
}
