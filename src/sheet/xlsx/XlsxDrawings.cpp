// The drawing part of a worksheet (pictures, shapes, text boxes, chart frames, groups) and the
// chart parts it points at, read from the parts the package reader keeps as they are.

#include "sheet/SheetDrawings.h"

#include "core/Errors.h"
#include "sheet/Sheet.h"
#include "sheet/Workbook.h"
#include "sheet/xlsx/XlsxParts.h"
#include "sheet/xlsx/XlsxXml.h"

#include <QHash>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Caps that bound work on deep or oversized input: group nesting depth, objects gathered per
// drawing, points per series list, and series per chart.
constexpr int KMaxDepth = 16;       // nested groups
constexpr int KMaxObjects = 20000;  // per drawing
constexpr int KMaxPoints = 100000;  // per chart series
constexpr size_t KMaxSeries = 255;  // per chart, as spreadsheet programs allow

// The constructor indexes the package parts. Read then walks the sheet's drawing relationships,
// and ReadDrawing sets FRels and FPart for the drawing being read before any ReadObject call uses
// them.
class TDrawingReader {
public:
  // Keys are lower-cased so that Part lookups ignore case. The map stores pointers into
  // ABook.Parts, so the book must outlive the reader.
  TDrawingReader(const TXlsxWorkbookExtras &ABook, const TWorkbook &AWorkbook) : FWorkbook(AWorkbook) {
    for (const TXlsxPart &p : ABook.Parts) FParts.insert(p.Name.toLower(), &p);
  }

  // Each internal relationship whose type ends in "/drawing" is resolved against the sheet's part
  // name. Objects from all of those drawings are appended to one vector in relationship order.
  std::vector<TDrawingObject> Read(const TXlsxSheetExtras &ASheet) {
    std::vector<TDrawingObject> out;
    for (const TXlsxRelationship &r : ASheet.Rels) {
      if (r.External || !r.Type.endsWith(QLatin1String("/drawing"))) continue;
      ReadDrawing(ResolveTarget(ASheet.PartName, r.Target), out);
    }
    return out;
  }

private:
  // Gives nullptr when no part has that name.
  const TXlsxPart *Part(const QString &AName) const { return FParts.value(AName.toLower(), nullptr); }

  // Relationship id -> part name, for the part APart.
  QHash<QString, QString> RelsOf(const QString &APart) const {
    // External targets are left out. Entries inserted before a TTabulyxError stay, so a partly
    // broken rels part can still resolve some ids.
    QHash<QString, QString> out;
    const TXlsxPart *rels = Part(RelsPartName(APart));
    if (!rels) return out;
    try {
      for (const TXlsxRelationship &r : ReadRelationships(rels->Data, rels->Name, QString()))
        if (!r.External) out.insert(r.Id, ResolveTarget(APart, r.Target));
    } catch (const TTabulyxError &) {
      // A broken relationships part leaves the drawing's pictures and charts unresolved.
    }
    return out;
  }

  static bool Load(pugi::xml_document &ADoc, const QByteArray &AData) {
    return ADoc.load_buffer(AData.constData(), static_cast<size_t>(AData.size()),
                            pugi::parse_default & ~pugi::parse_doctype);
  }

  // FRels and FPart are overwritten for each drawing, so relationship ids resolve only against the
  // current drawing. A missing or unparsable part adds nothing.
  void ReadDrawing(const QString &APart, std::vector<TDrawingObject> &AOut) {
    const TXlsxPart *part = Part(APart);
    pugi::xml_document doc;
    if (!part || !Load(doc, part->Data)) return;
    FRels = RelsOf(APart);
    FPart = APart;
    for (pugi::xml_node anchor : doc.document_element().children()) {
      const std::string_view name = XmlNodeName(anchor);
      TDrawingAnchor a;
      if (name == "twoCellAnchor") a.Kind = TDrawingAnchor::akTwoCell;
      else if (name == "oneCellAnchor") a.Kind = TDrawingAnchor::akOneCell;
      else if (name == "absoluteAnchor") a.Kind = TDrawingAnchor::akAbsolute;
      else continue;
      a.From = Marker(XmlChild(anchor, "from"));
      a.To = Marker(XmlChild(anchor, "to"));
      // pos and ext are absent on two-cell anchors and then read as 0. Negative extents are
      // clamped to 0, but positions are not.
      const pugi::xml_node pos = XmlChild(anchor, "pos"), ext = XmlChild(anchor, "ext");
      a.X = XmlAttribute(pos, "x").as_llong(0);
      a.Y = XmlAttribute(pos, "y").as_llong(0);
      a.Cx = std::max<long long>(0, XmlAttribute(ext, "cx").as_llong(0));
      a.Cy = std::max<long long>(0, XmlAttribute(ext, "cy").as_llong(0));
      for (pugi::xml_node child : anchor.children()) {
        const std::string_view n = XmlNodeName(child);
        // The anchor's placement children are skipped; every other child is read as an object, and
        // each starts with the unit box covering the whole anchor.
        if (n == "from" || n == "to" || n == "pos" || n == "ext" || n == "clientData") continue;
        ReadObject(child, a, TBox{}, AOut, 0);
      }
      // The cap is checked between anchors and again in ReadObject, so reading stops soon after
      // the count passes KMaxObjects.
      if (static_cast<int>(AOut.size()) > KMaxObjects) break;
    }
  }

  // A rectangle given as fractions of the anchor's area; the default (0,0,1,1) is the whole
  // anchor.
  struct TBox {
    double X = 0, Y = 0, W = 1, H = 1;
  };

  // Column and row are clamped to 0 or more; the offsets are kept as read.
  static TDrawingMarker Marker(pugi::xml_node ANode) {
    TDrawingMarker m;
    m.Col = std::max(0, XmlChild(ANode, "col").text().as_int(0));
    m.Row = std::max(0, XmlChild(ANode, "row").text().as_int(0));
    m.ColOff = XmlChild(ANode, "colOff").text().as_llong(0);
    m.RowOff = XmlChild(ANode, "rowOff").text().as_llong(0);
    return m;
  }

  void ReadObject(pugi::xml_node ANode, const TDrawingAnchor &AAnchor, const TBox &ABox,
                  std::vector<TDrawingObject> &AOut, int ADepth) {
    // Recursion stops past KMaxDepth nested groups or alternates, so hostile nesting cannot
    // exhaust the stack.
    if (ADepth > KMaxDepth || static_cast<int>(AOut.size()) > KMaxObjects) return;
    const std::string_view n = XmlNodeName(ANode);
    // Choice and Fallback are tried in document order. A branch that produces no objects, for
    // example one whose only content is unrecognised, falls through to the next.
    if (n == "AlternateContent") {
      // The first choice that holds an object, else the fallback.
      for (pugi::xml_node alt : ANode.children())
        if (alt.first_child()) {
          const size_t before = AOut.size();
          for (pugi::xml_node c : alt.children()) ReadObject(c, AAnchor, ABox, AOut, ADepth + 1);
          if (AOut.size() > before) return;
        }
      return;
    }
    // Example: chOff (0,0), chExt (200,100), a child at off (50,25) with ext (100,50), and a
    // parent box (0,0,1,1) give the child box (0.25,0.25,0.5,0.5). A zero chExt or a child without
    // xfrm leaves the child with the parent's box.
    if (n == "grpSp") {
      // Children are placed in the group's own coordinates (chOff/chExt) inside its box.
      const pugi::xml_node xfrm = XmlChild(XmlChild(ANode, "grpSpPr"), "xfrm");
      const double chX = XmlAttribute(XmlChild(xfrm, "chOff"), "x").as_double(0);
      const double chY = XmlAttribute(XmlChild(xfrm, "chOff"), "y").as_double(0);
      const double chW = XmlAttribute(XmlChild(xfrm, "chExt"), "cx").as_double(0);
      const double chH = XmlAttribute(XmlChild(xfrm, "chExt"), "cy").as_double(0);
      for (pugi::xml_node c : ANode.children()) {
        const std::string_view cn = XmlNodeName(c);
        if (cn == "nvGrpSpPr" || cn == "grpSpPr") continue;
        TBox box = ABox;
        const pugi::xml_node cx = ChildXfrm(c);
        if (cx && chW > 0 && chH > 0) {
          const double x = (XmlAttribute(XmlChild(cx, "off"), "x").as_double(0) - chX) / chW;
          const double y = (XmlAttribute(XmlChild(cx, "off"), "y").as_double(0) - chY) / chH;
          const double w = XmlAttribute(XmlChild(cx, "ext"), "cx").as_double(0) / chW;
          const double h = XmlAttribute(XmlChild(cx, "ext"), "cy").as_double(0) / chH;
          box = {ABox.X + x * ABox.W, ABox.Y + y * ABox.H, w * ABox.W, h * ABox.H};
        }
        ReadObject(c, AAnchor, box, AOut, ADepth + 1);
      }
      return;
    }
    TDrawingObject o;
    o.Anchor = AAnchor;
    o.BoxX = ABox.X;
    o.BoxY = ABox.Y;
    o.BoxW = ABox.W;
    o.BoxH = ABox.H;
    pugi::xml_node props;
    // Takes cNvPr from the last child whose name starts with "nv"; with none, Name and Description
    // stay empty.
    for (pugi::xml_node c : ANode.children())
      if (XmlNodeName(c).substr(0, 2) == "nv") props = XmlChild(c, "cNvPr");
    o.Name = XmlText(XmlAttribute(props, "name").value());
    o.Description = XmlText(XmlAttribute(props, "descr").value());
    // The image is found through the blip's embed id in FRels, and its format is the target's
    // extension, lower-cased, with "jpg" mapped to "jpeg". Pictures never get a fill, and they get
    // an outline only when spPr has an ln element.
    if (n == "pic") {
      o.Kind = TDrawingObject::dkPicture;
      const pugi::xml_node blip = XmlChild(XmlChild(ANode, "blipFill"), "blip");
      const QString target = FRels.value(XmlText(XmlAttribute(blip, "embed").value()));
      if (const TXlsxPart *img = target.isEmpty() ? nullptr : Part(target)) {
        o.ImageData = img->Data;
        o.ImageFormat = target.mid(target.lastIndexOf(u'.') + 1).toLower();
        if (o.ImageFormat == QLatin1String("jpg")) o.ImageFormat = QStringLiteral("jpeg");
      }
      ReadShapeProps(XmlChild(ANode, "spPr"), XmlChild(ANode, "style"), o);
      o.NoFill = true;
      if (!XmlChild(XmlChild(ANode, "spPr"), "ln")) o.NoLine = true;
    } else if (n == "sp" || n == "cxnSp") {
      o.Kind = TDrawingObject::dkShape;
      // Connectors become a line with no fill, although an explicit solidFill in spPr can still
      // turn the fill back on, and a prstGeom can replace the geometry.
      if (n == "cxnSp") {
        o.Geometry = QStringLiteral("line");
        o.NoFill = true;
      }
      ReadShapeProps(XmlChild(ANode, "spPr"), XmlChild(ANode, "style"), o);
      ReadText(XmlChild(ANode, "txBody"), XmlChild(ANode, "style"), o);
    } else if (n == "graphicFrame") {
      o.Kind = TDrawingObject::dkOther;
      const pugi::xml_node data = XmlChild(XmlChild(ANode, "graphic"), "graphicData");
      const std::string_view uri = XmlAttribute(data, "uri").value();
      const pugi::xml_node chart = XmlChild(data, "chart");
      // Charts whose frame uri contains "/chartex" are not parsed; they get an empty chart typed
      // "chartex". Frames without a chart element stay dkOther with no chart.
      if (chart && uri.find("/chartex") == std::string_view::npos) {
        o.Kind = TDrawingObject::dkChart;
        o.Chart = ReadChart(FRels.value(XmlText(XmlAttribute(chart, "id").value())));
      } else if (chart) {
        o.Kind = TDrawingObject::dkChart;
        o.Chart = std::make_shared<TChartData>();
        o.Chart->Type = QStringLiteral("chartex");
      }
    } else {
      // Unrecognised element names produce no object.
      return;
    }
    AOut.push_back(std::move(o));
  }

  static pugi::xml_node ChildXfrm(pugi::xml_node ANode) {
    // The first of spPr, grpSpPr or a direct xfrm that exists decides the result. If spPr exists
    // without an xfrm, a null node is returned even when another candidate has one.
    for (const char *props : {"spPr", "grpSpPr", "xfrm"}) {
      pugi::xml_node p = XmlChild(ANode, props);
      if (!p) continue;
      return std::string_view(props) == "xfrm" ? p : XmlChild(p, "xfrm");
    }
    return {};
  }

  // ---- colours and shape properties

  static TDrawColor Color(pugi::xml_node AHolder) {
    TDrawColor c;
    for (pugi::xml_node n : AHolder.children()) {
      const std::string_view name = XmlNodeName(n);
      if (name == "srgbClr") {
        // Hex text is masked to 24 bits; text that fails to parse gives 0.
        c.Rgb = QString::fromLatin1(XmlAttribute(n, "val").value()).toUInt(nullptr, 16) & 0xFFFFFF;
      } else if (name == "schemeClr") {
        c.Scheme = XmlText(XmlAttribute(n, "val").value());
      } else if (name == "sysClr") {
        c.Rgb = QString::fromLatin1(XmlAttribute(n, "lastClr").value()).toUInt(nullptr, 16) & 0xFFFFFF;
      } else if (name == "prstClr") {
        const std::string_view v = XmlAttribute(n, "val").value();
        // Preset names outside this list read as 0.
        c.Rgb = v == "white" ? 0xFFFFFF : v == "red" ? 0xFF0000 : v == "green" ? 0x008000 : v == "blue" ? 0x0000FF
                : v == "yellow" ? 0xFFFF00 : v == "gray" ? 0x808080 : 0;
      } else {
        continue;
      }
      c.Set = true;
      for (pugi::xml_node m : n.children()) {
        const std::string_view mod = XmlNodeName(m);
        const double v = XmlAttribute(m, "val").as_double(100000) / 100000.0;
        if (mod == "lumMod") c.LumMod = v;
        else if (mod == "lumOff") c.LumOff = v;
        else if (mod == "shade") c.Shade = v;
        else if (mod == "tint") c.Tint = v;
        else if (mod == "alpha") c.Alpha = v;
      }
      break;
    }
    return c;
  }

  // Rotation is in 60000ths of a degree, so 5400000 gives 90. The style's fillRef and lnRef set
  // the baseline, and explicit fills and lines in spPr override it because they are applied
  // afterwards.
  static void ReadShapeProps(pugi::xml_node ASpPr, pugi::xml_node AStyle, TDrawingObject &AObj) {
    if (pugi::xml_node xfrm = XmlChild(ASpPr, "xfrm")) {
      AObj.Rotation = XmlAttribute(xfrm, "rot").as_double(0) / 60000.0;
      AObj.FlipH = XmlAttribute(xfrm, "flipH").as_bool(false);
      AObj.FlipV = XmlAttribute(xfrm, "flipV").as_bool(false);
    }
    if (pugi::xml_node geom = XmlChild(ASpPr, "prstGeom")) {
      const QString prst = XmlText(XmlAttribute(geom, "prst").value());
      if (!prst.isEmpty()) AObj.Geometry = prst;
    }
    // The style's references give the theme's fill and line unless the shape sets its own;
    // without a style a shape has neither until it sets them.
    if (!AStyle) {
      AObj.NoFill = true;
      AObj.NoLine = true;
    } else {
      // A fillRef or lnRef index of 0 means no theme fill or line.
      if (XmlAttribute(XmlChild(AStyle, "fillRef"), "idx").as_int(0) > 0)
        AObj.FillColor = Color(XmlChild(AStyle, "fillRef"));
      else
        AObj.NoFill = true;
      if (XmlAttribute(XmlChild(AStyle, "lnRef"), "idx").as_int(0) > 0)
        AObj.LineColor = Color(XmlChild(AStyle, "lnRef"));
      else
        AObj.NoLine = true;
    }
    if (pugi::xml_node solid = XmlChild(ASpPr, "solidFill")) {
      AObj.FillColor = Color(solid);
      AObj.NoFill = false;
    } else if (XmlChild(ASpPr, "noFill")) {
      AObj.NoFill = true;
    } else if (pugi::xml_node grad = XmlChild(ASpPr, "gradFill")) {
      // A gradient prints as its first stop.
      AObj.FillColor = Color(XmlChild(XmlChild(grad, "gsLst"), "gs"));
      // A gradient whose first stop has no recognised colour counts as unfilled.
      AObj.NoFill = !AObj.FillColor.Set;
    }
    if (pugi::xml_node ln = XmlChild(ASpPr, "ln")) {
      // The width is converted from EMUs to points.
      if (pugi::xml_attribute w = XmlAttribute(ln, "w")) AObj.LineWidth = w.as_double(9525) / KEmuPerPoint;
      if (pugi::xml_node solid = XmlChild(ln, "solidFill")) {
        AObj.LineColor = Color(solid);
        AObj.NoLine = false;
      } else if (XmlChild(ln, "noFill")) {
        AObj.NoLine = true;
      }
    }
  }

  // The text colour starts from the style's fontRef. The first run that has rPr sets size, bold,
  // italic and, if it has one, colour for the whole object. Alignment comes from the first
  // paragraph that names one.
  static void ReadText(pugi::xml_node ABody, pugi::xml_node AStyle, TDrawingObject &AObj) {
    if (!ABody) return;
    AObj.TextAnchor = XmlText(XmlAttribute(XmlChild(ABody, "bodyPr"), "anchor").value());
    AObj.TextColor = Color(XmlChild(AStyle, "fontRef"));
    QStringList lines;
    bool first = true;
    for (pugi::xml_node p : ABody.children()) {
      if (XmlNodeName(p) != "p") continue;
      if (AObj.TextAlign.isEmpty()) AObj.TextAlign = XmlText(XmlAttribute(XmlChild(p, "pPr"), "algn").value());
      QString line;
      for (pugi::xml_node r : p.children()) {
        const std::string_view rn = XmlNodeName(r);
        // A <br> adds a newline within the line and then is skipped by the next check, because it
        // is neither r nor fld.
        if (rn == "br") line += u'\n';
        if (rn != "r" && rn != "fld") continue;
        line += XmlText(XmlChild(r, "t").child_value());
        const pugi::xml_node rpr = XmlChild(r, "rPr");
        if (first && rpr) {
          first = false;
          // sz is in hundredths of a point: 1800 gives 18, clamped to between 1 and 400.
          if (pugi::xml_attribute sz = XmlAttribute(rpr, "sz")) AObj.FontSize = std::clamp(sz.as_double(1100) / 100, 1.0, 400.0);
          AObj.Bold = XmlAttribute(rpr, "b").as_bool(false);
          AObj.Italic = XmlAttribute(rpr, "i").as_bool(false);
          const TDrawColor c = Color(XmlChild(rpr, "solidFill"));
          if (c.Set) AObj.TextColor = c;
        }
      }
      lines << line;
    }
    while (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    AObj.Text = lines.join(u'\n');
  }

  // ---- charts

  QString RichText(pugi::xml_node ANode) const {
    // <c:tx><c:rich><a:p><a:r><a:t>..</a:t></a:r></a:p></c:rich></c:tx>, or a cached string.
    QStringList paras;
    // Rich text paragraphs are joined with newlines. Otherwise a literal v is used, and failing
    // that the strRef's cached strings joined by spaces.
    const pugi::xml_node tx = XmlChild(ANode, "tx");
    if (pugi::xml_node rich = XmlChild(tx, "rich")) {
      for (pugi::xml_node p : rich.children()) {
        if (XmlNodeName(p) != "p") continue;
        QString line;
        for (pugi::xml_node r : p.children())
          if (XmlNodeName(r) == "r" || XmlNodeName(r) == "fld") line += XmlText(XmlChild(r, "t").child_value());
        paras << line;
      }
      return paras.join(u'\n');
    }
    if (pugi::xml_node v = XmlChild(tx, "v")) return XmlText(v.child_value()); // a literal series name
    return CachedStrings(XmlChild(tx, "strRef")).join(u' ');
  }

  QStringList CachedStrings(pugi::xml_node ARef) const {
    // strRef/strCache, numRef/numCache, strLit, numLit, multiLvlStrRef (first level).
    pugi::xml_node cache;
    // A ref with no cache but with a formula is read from the workbook's live cells. Literal lists
    // such as strLit act as their own cache, and a multi-level cache uses its first lvl only.
    for (const char *name : {"strCache", "numCache", "multiLvlStrCache"})
      if ((cache = XmlChild(ARef, name))) break;
    if (!cache && XmlChild(ARef, "f")) return FromCells(ARef);
    if (!cache) cache = ARef;
    if (XmlNodeName(cache) == "multiLvlStrCache") cache = XmlChild(cache, "lvl");
    // The list is pre-sized to ptCount, clamped to KMaxPoints, and each pt lands at its idx.
    // Example: ptCount 3 with pts at idx 0 and 2 gives ["a","","c"]. An idx beyond ptCount grows
    // the list instead.
    const int count = std::clamp(XmlAttribute(XmlChild(cache, "ptCount"), "val").as_int(0), 0, KMaxPoints);
    QStringList out;
    for (int i = 0; i < count; ++i) out << QString();
    for (pugi::xml_node pt : cache.children()) {
      if (XmlNodeName(pt) != "pt") continue;
      const int idx = XmlAttribute(pt, "idx").as_int(-1);
      if (idx < 0 || idx >= KMaxPoints) continue;
      while (out.size() <= idx) out << QString();
      out[idx] = XmlText(XmlChild(pt, "v").child_value());
    }
    return out;
  }

  std::vector<double> CachedNumbers(pugi::xml_node AHolder) const {
    pugi::xml_node ref = XmlChild(AHolder, "numRef");
    // numRef is preferred, then numLit, then strRef. Entries that do not parse become NaN, so
    // every value keeps its category's position.
    if (!ref) ref = XmlChild(AHolder, "numLit");
    if (!ref) ref = XmlChild(AHolder, "strRef");
    std::vector<double> out;
    for (const QString &s : CachedStrings(ref)) {
      bool ok = false;
      const double v = s.toDouble(&ok);
      out.push_back(ok ? v : std::numeric_limits<double>::quiet_NaN());
    }
    return out;
  }

  // Flags are ORed across the chart's groups and series, so once one is set it stays set.
  static void ReadLabels(pugi::xml_node ADLbls, TChartData &AChart) {
    if (!ADLbls) return;
    AChart.ShowValues = AChart.ShowValues || XmlAttribute(XmlChild(ADLbls, "showVal"), "val").as_bool(false);
    AChart.ShowPercent = AChart.ShowPercent || XmlAttribute(XmlChild(ADLbls, "showPercent"), "val").as_bool(false);
    AChart.ShowCategory = AChart.ShowCategory || XmlAttribute(XmlChild(ADLbls, "showCatName"), "val").as_bool(false);
  }

  // Always returns a chart. A missing or unparsable part gives Type "unknown" and no series.
  std::shared_ptr<TChartData> ReadChart(const QString &APart) const {
    auto chart = std::make_shared<TChartData>();
    chart->Type = QStringLiteral("unknown");
    const TXlsxPart *part = APart.isEmpty() ? nullptr : Part(APart);
    pugi::xml_document doc;
    if (!part || !Load(doc, part->Data)) return chart;
    const pugi::xml_node root = XmlChild(doc.document_element(), "chart");
    const pugi::xml_node plot = XmlChild(root, "plotArea");
    static const std::pair<const char *, const char *> types[] = {
        {"barChart", "bar"},         {"bar3DChart", "bar"},   {"lineChart", "line"},    {"line3DChart", "line"},
        {"areaChart", "area"},       {"area3DChart", "area"}, {"pieChart", "pie"},      {"pie3DChart", "pie"},
        {"doughnutChart", "doughnut"}, {"scatterChart", "scatter"}, {"radarChart", "radar"},
        {"bubbleChart", "bubble"},   {"stockChart", "stock"}, {"surfaceChart", "surface"},
        {"surface3DChart", "surface"}, {"ofPieChart", "ofPie"}};
    std::string firstAxis;
    for (pugi::xml_node group : plot.children()) {
      const std::string_view gname = XmlNodeName(group);
      const char *type = nullptr;
      for (const auto &[name, t] : types)
        if (gname == name) type = t;
      if (!type) {
        // If there are several category axes, the last titled one wins.
        if (gname == "catAx" || gname == "dateAx" || gname == "serAx") {
          if (XmlChild(group, "title")) chart->CategoryAxisTitle = RichText(XmlChild(group, "title"));
        } else if (gname == "valAx") {
          // Scatter charts have two value axes: the one the chart names first holds the x values.
          const QString title = XmlChild(group, "title") ? RichText(XmlChild(group, "title")) : QString();
          const std::string_view id = XmlAttribute(XmlChild(group, "axId"), "val").value();
          // firstAxis is the first axis id of the group that set the chart type, so in a scatter
          // chart that axis's title becomes the category title.
          if (chart->Type == QLatin1String("scatter") && id == firstAxis) chart->CategoryAxisTitle = title;
          else if (!title.isEmpty()) chart->ValueAxisTitle = title;
        }
        continue;
      }
      // A combined chart: groups of its first type add their series (on one value axis), others
      // are left out.
      if (!chart->Series.empty() && chart->Type != QLatin1String(type)) continue;
      if (chart->Series.empty()) {
        chart->Type = QString::fromLatin1(type);
        firstAxis = XmlAttribute(XmlChild(group, "axId"), "val").value();
        // barDir "bar" means horizontal bars; "col" or an absent value means vertical.
        chart->Horizontal = XmlAttribute(XmlChild(group, "barDir"), "val").value() == std::string_view("bar");
        chart->Grouping = XmlText(XmlAttribute(XmlChild(group, "grouping"), "val").value());
      }
      ReadLabels(XmlChild(group, "dLbls"), *chart);
      for (pugi::xml_node ser : group.children()) {
        if (XmlNodeName(ser) != "ser") continue;
        if (chart->Series.size() >= KMaxSeries) break;
        TChartSeries s;
        s.Name = RichText(ser);
        // Unnamed series are numbered from 1 by their position in the chart: Series1, Series2, and
        // so on.
        if (s.Name.isEmpty()) s.Name = QStringLiteral("Series%1").arg(chart->Series.size() + 1);
        const pugi::xml_node spPr = XmlChild(ser, "spPr");
        s.Color = Color(XmlChild(spPr, "solidFill"));
        // When a series has no fill colour, the colour of its line is used instead.
        if (!s.Color.Set) s.Color = Color(XmlChild(XmlChild(spPr, "ln"), "solidFill"));
        pugi::xml_node cat = XmlChild(ser, "cat");
        if (!cat) cat = XmlChild(ser, "xVal");
        pugi::xml_node catRef = XmlChild(cat, "strRef");
        if (!catRef) catRef = XmlChild(cat, "numRef");
        if (!catRef) catRef = XmlChild(cat, "multiLvlStrRef");
        if (!catRef) catRef = XmlChild(cat, "strLit");
        if (!catRef) catRef = XmlChild(cat, "numLit");
        s.Categories = CachedStrings(catRef);
        // For scatter charts, xVal gives both the Categories strings and the numeric XValues, and
        // yVal gives the values.
        if (chart->Type == QLatin1String("scatter")) {
          s.XValues = CachedNumbers(cat);
          s.Values = CachedNumbers(XmlChild(ser, "yVal"));
        } else {
          s.Values = CachedNumbers(XmlChild(ser, "val"));
        }
        ReadLabels(XmlChild(ser, "dLbls"), *chart);
        chart->Series.push_back(std::move(s));
      }
    }
    if (pugi::xml_node title = XmlChild(root, "title")) {
      chart->Title = RichText(title);
      // A title without text of its own names the only series.
      if (chart->Title.isEmpty() && chart->Series.size() == 1) chart->Title = chart->Series.front().Name;
    }
    if (pugi::xml_node legend = XmlChild(root, "legend")) {
      chart->HasLegend = true;
      const QString pos = XmlText(XmlAttribute(XmlChild(legend, "legendPos"), "val").value());
      if (!pos.isEmpty()) chart->LegendPosition = pos;
    }
    return chart;
  }

  // The texts of the cells a series formula names ("'Sheet 1'!$A$2:$A$5"): the values of a
  // series whose file caches none (as some generators write them).
  QStringList FromCells(pugi::xml_node ARef) const {
    QStringList out;
    const QString f = XmlText(XmlChild(ARef, "f").child_value()).trimmed();
    const qsizetype bang = f.lastIndexOf(u'!');
    // With no '!', or one at the start, there is no sheet name and the result is empty.
    if (bang <= 0) return out;
    QString name = f.left(bang);
    if (name.startsWith(u'\'') && name.endsWith(u'\'') && name.size() >= 2) name = name.mid(1, name.size() - 2).replace(QLatin1String("''"), QLatin1String("'"));
    TCellRange range;
    if (!ParseRangeRef(f.mid(bang + 1), range)) return out;
    for (int i = 0; i < FWorkbook.SheetCount(); ++i) {
      const TSheet &sheet = FWorkbook.Sheet(i);
      if (sheet.Name() != name) continue;
      for (int r = range.Top; r <= range.Bottom && out.size() < KMaxPoints; ++r)
        for (int c = range.Left; c <= range.Right && out.size() < KMaxPoints; ++c)
          out << (sheet.CellType(r, c) == TCellType::ctNumber ? QString::number(sheet.AsFloat(r, c), 'g', 17)
                                                              : sheet.DisplayText(r, c));
      break;
    }
    return out;
  }

  const TWorkbook &FWorkbook;
  // Lower-cased part name mapped to a part owned by the workbook extras.
  QHash<QString, const TXlsxPart *> FParts;
  // Relationship id mapped to the resolved part name for the drawing being read; it is replaced by
  // each ReadDrawing call.
  QHash<QString, QString> FRels;
  QString FPart;
};

} // namespace

// Returns nothing unless both the sheet and its workbook carry xlsx extras.
std::vector<TDrawingObject> ReadXlsxDrawings(const TSheet &ASheet) {
  const auto *sheet = dynamic_cast<const TXlsxSheetExtras *>(ASheet.Extras.get());
  const auto *book = dynamic_cast<const TXlsxWorkbookExtras *>(ASheet.Workbook().Extras.get());
  if (!sheet || !book) return {};
  TDrawingReader reader(*book, ASheet.Workbook());
  return reader.Read(*sheet);
}
