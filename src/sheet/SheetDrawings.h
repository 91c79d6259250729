#pragma once
// The pictures, shapes, text boxes and charts placed on a sheet, as far as drawing them needs:
// where each is anchored (to a cell corner, two cell corners or an absolute place), a picture's
// bytes, a shape's outline, fill and text, and a chart's type, titles, series with their cached
// values, legend and data labels.
//
// Usage:
//   for (const TDrawingObject &o : SheetDrawings(wb.Sheet(0)))
//     if (o.Kind == TDrawingObject::dkPicture) QImage::fromData(o.ImageData);
//
// Caveats: read from the file's drawing parts each time it is asked; a chart is described by the
// values its file caches, not by the cells its series point at; grouped objects come out one by
// one with their group's anchor scaled to them.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

// EMU (English metric units): 914400 an inch, 12700 a point.
constexpr double KEmuPerPoint = 12700.0;

// A drawing colour: an RGB value or a theme slot by its scheme name, with the brightness and
// opacity changes drawings put on it.
struct TDrawColor {
  bool Set = false;
  QString Scheme;        // "accent1", "tx1", ...; empty for RGB
  std::uint32_t Rgb = 0; // 0xRRGGBB when Scheme is empty
  double LumMod = 1, LumOff = 0, Shade = 1, Tint = 1, Alpha = 1;
};

// A place on the sheet: a cell and an offset from its top-left corner in EMU.
struct TDrawingMarker {
  int Row = 0, Col = 0;
  std::int64_t RowOff = 0, ColOff = 0;
};

struct TDrawingAnchor {
  enum TKind { akTwoCell, akOneCell, akAbsolute };
  TKind Kind = akTwoCell;
  TDrawingMarker From, To;      // To: two-cell anchors only
  std::int64_t X = 0, Y = 0;    // absolute anchors: the top-left corner from the sheet's corner
  std::int64_t Cx = 0, Cy = 0;  // one-cell and absolute anchors: the size
};

struct TChartSeries {
  QString Name;
  QStringList Categories;
  std::vector<double> Values;  // NaN where the cache has no point
  std::vector<double> XValues; // scatter charts
  TDrawColor Color;
};

struct TChartData {
  // "bar" (vertical columns unless Horizontal), "line", "area", "pie", "doughnut", "scatter",
  // or the file's name of a type not drawn ("radar", "bubble", "surface", "stock", ...).
  QString Type;
  bool Horizontal = false;
  QString Grouping;      // "clustered", "stacked", "percentStacked", "standard"
  QString Title;
  QString CategoryAxisTitle, ValueAxisTitle;
  bool HasLegend = false;
  QString LegendPosition = QStringLiteral("r"); // "r", "l", "t", "b", "tr"
  bool ShowValues = false, ShowPercent = false, ShowCategory = false;
  std::vector<TChartSeries> Series;
};

struct TDrawingObject {
  enum TKind { dkPicture, dkShape, dkChart, dkOther };
  TKind Kind = dkOther;
  TDrawingAnchor Anchor;
  // Within the anchor's box, a share of it (grouped objects take part of their group's box).
  double BoxX = 0, BoxY = 0, BoxW = 1, BoxH = 1;
  QString Name, Description;
  // Pictures: the bytes and their format by extension ("png", "jpeg", "emf", "wmf", "gif", ...).
  QByteArray ImageData;
  QString ImageFormat;
  // Shapes and text boxes.
  QString Geometry = QStringLiteral("rect"); // "rect", "roundRect", "ellipse", "line", ...
  TDrawColor FillColor, LineColor;
  bool NoFill = false, NoLine = false;
  double LineWidth = 0.75; // points
  double Rotation = 0;     // degrees, clockwise
  bool FlipH = false, FlipV = false;
  QString Text;
  double FontSize = 11; // points
  bool Bold = false, Italic = false;
  TDrawColor TextColor;
  QString TextAlign;    // "l", "ctr", "r" (empty: left)
  QString TextAnchor;   // "t", "ctr", "b" (empty: top)
  // Charts.
  std::shared_ptr<TChartData> Chart;
};

// The drawing objects of a sheet in the file's order (later ones on top); empty when none.
class TSheet;
std::vector<TDrawingObject> SheetDrawings(const TSheet &ASheet);
