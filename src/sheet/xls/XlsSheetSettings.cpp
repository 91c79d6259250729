/*
 * Converts a sheet's print and view settings between the TXlsSheetSettings fields and the .xlsx
 * sheet-part elements that the rest of the program reads through TFormatExtras::SheetElement.
 * ToElements builds each element as an XML string and pairs it with its element name, in
 * sheet-part order. FromElements parses each named element with pugixml, matching local names so
 * that prefixed XML reads the same. It clamps values to ranges the .xls records can hold, and
 * keeps the struct defaults for any element that is missing or fails to parse. The pair
 * round-trips: settings read from .xls records become elements, and the writer turns any sheet's
 * elements back into settings.
 */
#include "sheet/xls/XlsSheetSettings.h"

#include "sheet/CellTypes.h"
#include "sheet/Sheet.h"

#include <algorithm>
#include <cstring>
#include <pugixml.hpp>

namespace {

// Header and footer text goes inside element bodies, so markup characters must be escaped to keep
// the XML parseable on the way back.
QString Esc(const QString &A) { return A.toHtmlEscaped(); }

// Fifteen significant digits let a margin such as 0.75 print as "0.75" and read back as the same
// double.
QString Num(double A) { return QString::number(A, 'g', 15); }

// Local name of a possibly prefixed element or attribute.
const char *Local(const char *AName) {
  // strrchr finds the last colon, so "x:pageSetup" gives "pageSetup" and an unprefixed name comes
  // back unchanged.
  const char *colon = std::strrchr(AName, ':');
  return colon ? colon + 1 : AName;
}

// Returns the first attribute whose local name matches, or an empty attribute that tests false.
// Callers can then call value() or as_int() on a missing attribute and get pugixml's empty or
// default result.
pugi::xml_attribute Attr(const pugi::xml_node &ANode, const char *AName) {
  for (pugi::xml_attribute a : ANode.attributes())
    if (std::strcmp(Local(a.name()), AName) == 0) return a;
  return {};
}

// Only "1" and "true" read as set. Any other present value reads as false, and an absent attribute
// gives ADefault, which is how view flags such as showGridLines default to true.
bool Flag(const pugi::xml_node &ANode, const char *AName, bool ADefault) {
  pugi::xml_attribute a = Attr(ANode, AName);
  if (!a) return ADefault;
  return std::strcmp(a.value(), "1") == 0 || std::strcmp(a.value(), "true") == 0;
}

// Both a missing attribute and a value pugixml cannot read as an integer give ADefault.
int Int(const pugi::xml_node &ANode, const char *AName, int ADefault) {
  pugi::xml_attribute a = Attr(ANode, AName);
  return a ? a.as_int(ADefault) : ADefault;
}

// First child whose local name matches; empty (false) when there is none.
pugi::xml_node Child(const pugi::xml_node &ANode, const char *AName) {
  for (pugi::xml_node c : ANode.children())
    if (std::strcmp(Local(c.name()), AName) == 0) return c;
  return {};
}

// An empty element text counts as absent and is never parsed. Doctype parsing is turned off. One
// document is reused across elements, and each successful load replaces its previous contents.
bool Parse(pugi::xml_document &ADoc, const QByteArray &AXml) {
  return !AXml.isEmpty() && ADoc.load_buffer(AXml.constData(), size_t(AXml.size()),
                                             pugi::parse_default & ~pugi::parse_doctype);
}

// True only when the attribute exists and ParseCellRef accepts it. Callers with a fallback, such
// as the frozen pane's top-left cell, rely on that result.
bool Cell(const pugi::xml_node &ANode, const char *AName, int &ARow, int &ACol) {
  pugi::xml_attribute a = Attr(ANode, AName);
  return a && ParseCellRef(QString::fromUtf8(a.value()), ARow, ACol);
}

// Keeps break ids from 1 to ALimit - 1, sorts them and drops duplicates. A break at 0 would come
// before the first row or column, so it is left out. For example, ids 5, 3, 5, 0 become 3, 5.
std::vector<int> Breaks(const pugi::xml_node &ANode, int ALimit) {
  std::vector<int> out;
  for (pugi::xml_node b : ANode.children())
    if (std::strcmp(Local(b.name()), "brk") == 0) {
      const int id = Int(b, "id", -1);
      if (id > 0 && id < ALimit) out.push_back(id);
    }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// count and manualBreakCount are both the number of breaks, since every break written here is
// manual. Each break spans the sheet to AMax.
QByteArray BreaksXml(const char *AName, const std::vector<int> &ABreaks, int AMax) {
  QString s = QStringLiteral("<%1 count=\"%2\" manualBreakCount=\"%2\">").arg(QLatin1String(AName)).arg(ABreaks.size());
  for (int b : ABreaks) s += QStringLiteral("<brk id=\"%1\" max=\"%2\" man=\"1\"/>").arg(b).arg(AMax);
  s += QStringLiteral("</%1>").arg(QLatin1String(AName));
  return s.toUtf8();
}

} // namespace

// A margin of -1 means absent, so any margin at 0 or above counts as a print setting.
bool TXlsSheetSettings::HasPrintSettings() const {
  for (double m : Margin)
    if (m >= 0) return true;
  return HasSetup || FitToPage || GridLines || CenterH || CenterV || HasHeader || HasFooter ||
         !RowBreaks.empty() || !ColBreaks.empty();
}

std::vector<std::pair<QByteArray, QByteArray>> TXlsSheetSettings::ToElements() const {
  std::vector<std::pair<QByteArray, QByteArray>> out;
  // Only fit-to-page needs sheetPr; without it the element is left out altogether.
  if (FitToPage) out.push_back({"sheetPr", "<sheetPr><pageSetUpPr fitToPage=\"1\"/></sheetPr>"});

  // sheetViews is always emitted, so FromElements finds the view defaults even for an untouched
  // sheet. Only attributes that differ from the .xlsx defaults are written.
  QString v = QStringLiteral("<sheetViews><sheetView");
  if (ShowFormulas) v += QStringLiteral(" showFormulas=\"1\"");
  if (!ShowGrid) v += QStringLiteral(" showGridLines=\"0\"");
  if (!ShowHeaders) v += QStringLiteral(" showRowColHeaders=\"0\"");
  if (!ShowZeros) v += QStringLiteral(" showZeros=\"0\"");
  if (RightToLeft) v += QStringLiteral(" rightToLeft=\"1\"");
  if (Selected) v += QStringLiteral(" tabSelected=\"1\"");
  // The top-left cell is written only when the view is scrolled away from A1, that is when TopRow
  // or LeftCol is above 0.
  if (TopRow > 0 || LeftCol > 0) v += QStringLiteral(" topLeftCell=\"%1\"").arg(CellRefName(TopRow, LeftCol));
  if (Zoom != 100) v += QStringLiteral(" zoomScale=\"%1\" zoomScaleNormal=\"%1\"").arg(Zoom);
  v += QStringLiteral(" workbookViewId=\"0\">");
  QString pane = QStringLiteral("topLeft");
  // The pane holding the active cell is named by which splits exist. Rows and columns frozen gives
  // bottomRight, rows only gives bottomLeft, and columns only gives topRight.
  if (FrozenRows > 0 || FrozenCols > 0) {
    pane = FrozenRows > 0 && FrozenCols > 0 ? QStringLiteral("bottomRight")
           : FrozenRows > 0                 ? QStringLiteral("bottomLeft")
                                            : QStringLiteral("topRight");
    v += QStringLiteral("<pane");
    if (FrozenCols > 0) v += QStringLiteral(" xSplit=\"%1\"").arg(FrozenCols);
    if (FrozenRows > 0) v += QStringLiteral(" ySplit=\"%1\"").arg(FrozenRows);
    v += QStringLiteral(" topLeftCell=\"%1\" activePane=\"%2\" state=\"frozen\"/>")
             .arg(CellRefName(PaneTopRow, PaneLeftCol), pane);
  }
  // A selection is written only when the active cell is not A1. It names the frozen pane when
  // there is one, because the active cell then lies in that pane.
  if (ActiveRow > 0 || ActiveCol > 0) {
    const QString ref = CellRefName(ActiveRow, ActiveCol);
    v += QStringLiteral("<selection");
    if (pane != QLatin1String("topLeft")) v += QStringLiteral(" pane=\"%1\"").arg(pane);
    v += QStringLiteral(" activeCell=\"%1\" sqref=\"%1\"/>").arg(ref);
  }
  v += QStringLiteral("</sheetView></sheetViews>");
  out.push_back({"sheetViews", v.toUtf8()});

  if (GridLines || CenterH || CenterV) {
    QString p = QStringLiteral("<printOptions");
    if (CenterH) p += QStringLiteral(" horizontalCentered=\"1\"");
    if (CenterV) p += QStringLiteral(" verticalCentered=\"1\"");
    if (GridLines) p += QStringLiteral(" gridLines=\"1\"");
    out.push_back({"printOptions", (p + QStringLiteral("/>")).toUtf8()});
  }
  // pageMargins is written whenever any single margin is present or a SETUP was read. The margins
  // missing at that point are filled from the defaults below.
  bool anyMargin = HasSetup;
  for (double m : Margin) anyMargin = anyMargin || m >= 0;
  if (anyMargin) {
    // Absent ones are the defaults the binary format prints with.
    static const double def[6] = {0.75, 0.75, 1.0, 1.0, 0.5, 0.5};
    auto m = [&](int i) { return Num(Margin[i] >= 0 ? Margin[i] : def[i]); };
    out.push_back({"pageMargins", QStringLiteral("<pageMargins left=\"%1\" right=\"%2\" top=\"%3\" bottom=\"%4\" "
                                                 "header=\"%5\" footer=\"%6\"/>")
                                      .arg(m(0), m(1), m(2), m(3), m(4), m(5))
                                      .toUtf8()});
  }
  // pageSetup carries only the fields that differ from their .xlsx defaults. The exception is
  // orientation, which is written whenever OrientationSet is true, even for portrait.
  if (HasSetup) {
    QString s = QStringLiteral("<pageSetup");
    if (Paper > 0) s += QStringLiteral(" paperSize=\"%1\"").arg(Paper);
    if (Scale != 100) s += QStringLiteral(" scale=\"%1\"").arg(Scale);
    if (UseFirstPage) s += QStringLiteral(" firstPageNumber=\"%1\"").arg(FirstPage);
    if (FitWidth != 1) s += QStringLiteral(" fitToWidth=\"%1\"").arg(FitWidth);
    if (FitHeight != 1) s += QStringLiteral(" fitToHeight=\"%1\"").arg(FitHeight);
    if (OverThenDown) s += QStringLiteral(" pageOrder=\"overThenDown\"");
    if (OrientationSet) s += Landscape ? QStringLiteral(" orientation=\"landscape\"") : QStringLiteral(" orientation=\"portrait\"");
    if (UseFirstPage) s += QStringLiteral(" useFirstPageNumber=\"1\"");
    out.push_back({"pageSetup", (s + QStringLiteral("/>")).toUtf8()});
  }
  if (HasHeader || HasFooter) {
    QString h = QStringLiteral("<headerFooter>");
    if (HasHeader && !Header.isEmpty()) h += QStringLiteral("<oddHeader>%1</oddHeader>").arg(Esc(Header));
    if (HasFooter && !Footer.isEmpty()) h += QStringLiteral("<oddFooter>%1</oddFooter>").arg(Esc(Footer));
    out.push_back({"headerFooter", (h + QStringLiteral("</headerFooter>")).toUtf8()});
  }
  // Row breaks span to the last column and column breaks to the last row, the limits the model
  // uses.
  if (!RowBreaks.empty()) out.push_back({"rowBreaks", BreaksXml("rowBreaks", RowBreaks, KMaxCols - 1)});
  if (!ColBreaks.empty()) out.push_back({"colBreaks", BreaksXml("colBreaks", ColBreaks, KMaxRows - 1)});
  return out;
}

// Every element is optional. An element that is missing or fails to parse leaves its fields at the
// struct defaults, and null extras return the defaults untouched.
TXlsSheetSettings TXlsSheetSettings::FromElements(const TFormatExtras *AExtras) {
  TXlsSheetSettings s;
  if (!AExtras) return s;
  pugi::xml_document doc;
  if (Parse(doc, AExtras->SheetElement("sheetPr")))
    if (pugi::xml_node p = Child(doc.first_child(), "pageSetUpPr")) s.FitToPage = Flag(p, "fitToPage", false);
  if (Parse(doc, AExtras->SheetElement("sheetViews")))
    if (pugi::xml_node v = Child(doc.first_child(), "sheetView")) {
      s.ShowFormulas = Flag(v, "showFormulas", false);
      s.ShowGrid = Flag(v, "showGridLines", true);
      s.ShowHeaders = Flag(v, "showRowColHeaders", true);
      s.ShowZeros = Flag(v, "showZeros", true);
      s.RightToLeft = Flag(v, "rightToLeft", false);
      s.Selected = Flag(v, "tabSelected", false);
      Cell(v, "topLeftCell", s.TopRow, s.LeftCol);
      // Zoom is clamped to 10–400 percent, so a zoomScale of 500 reads as 400 and one of 5 reads
      // as 10.
      s.Zoom = std::clamp(Int(v, "zoomScale", 100), 10, 400);
      if (pugi::xml_node p = Child(v, "pane")) {
        const char *state = Attr(p, "state").value();
        // Both frozen states are read as frozen. A plain split pane, or a pane with no state,
        // leaves nothing frozen.
        if (std::strcmp(state, "frozen") == 0 || std::strcmp(state, "frozenSplit") == 0) {
          s.FrozenCols = std::clamp(Attr(p, "xSplit").as_int(0), 0, KMaxCols - 1);
          s.FrozenRows = std::clamp(Attr(p, "ySplit").as_int(0), 0, KMaxRows - 1);
          // Without a valid topLeftCell, the pane's first cell is the first unfrozen one. With
          // ySplit 2 and no xSplit, for example, it is row 2, column 0, that is A3.
          if (!Cell(p, "topLeftCell", s.PaneTopRow, s.PaneLeftCol)) {
            s.PaneTopRow = s.FrozenRows;
            s.PaneLeftCol = s.FrozenCols;
          }
        }
      }
      if (pugi::xml_node sel = Child(v, "selection")) Cell(sel, "activeCell", s.ActiveRow, s.ActiveCol);
    }
  if (Parse(doc, AExtras->SheetElement("printOptions"))) {
    const pugi::xml_node n = doc.first_child();
    s.GridLines = Flag(n, "gridLines", false);
    s.CenterH = Flag(n, "horizontalCentered", false);
    s.CenterV = Flag(n, "verticalCentered", false);
  }
  if (Parse(doc, AExtras->SheetElement("pageMargins"))) {
    const pugi::xml_node n = doc.first_child();
    const char *names[6] = {"left", "right", "top", "bottom", "header", "footer"};
    for (int i = 0; i < 6; ++i)
      if (pugi::xml_attribute a = Attr(n, names[i])) s.Margin[i] = std::clamp(a.as_double(0), 0.0, 49.0);
  }
  if (Parse(doc, AExtras->SheetElement("pageSetup"))) {
    const pugi::xml_node n = doc.first_child();
    // The element's mere presence makes HasSetup true, even when it carries no attributes.
    s.HasSetup = true;
    s.Paper = std::clamp(Int(n, "paperSize", 0), 0, 0xFFFF);
    s.Scale = std::clamp(Int(n, "scale", 100), 10, 400);
    s.FirstPage = std::clamp(Int(n, "firstPageNumber", 1), -32768, 32767);
    s.UseFirstPage = Flag(n, "useFirstPageNumber", false);
    s.FitWidth = std::clamp(Int(n, "fitToWidth", 1), 0, 32767);
    s.FitHeight = std::clamp(Int(n, "fitToHeight", 1), 0, 32767);
    s.OverThenDown = std::strcmp(Attr(n, "pageOrder").value(), "overThenDown") == 0;
    const char *o = Attr(n, "orientation").value();
    // An absent or unknown orientation leaves OrientationSet false and Landscape false. The .xls
    // writer then marks the orientation as not set instead of writing portrait.
    s.OrientationSet = std::strcmp(o, "landscape") == 0 || std::strcmp(o, "portrait") == 0;
    s.Landscape = std::strcmp(o, "landscape") == 0;
  }
  if (Parse(doc, AExtras->SheetElement("headerFooter"))) {
    const pugi::xml_node n = doc.first_child();
    if (pugi::xml_node h = Child(n, "oddHeader")) { s.HasHeader = true; s.Header = QString::fromUtf8(h.text().get()); }
    if (pugi::xml_node f = Child(n, "oddFooter")) { s.HasFooter = true; s.Footer = QString::fromUtf8(f.text().get()); }
  }
  // The limits are the .xls grid of 65536 rows and 256 columns, so out-of-range breaks are dropped
  // here rather than at write time.
  if (Parse(doc, AExtras->SheetElement("rowBreaks"))) s.RowBreaks = Breaks(doc.first_child(), 65536);
  if (Parse(doc, AExtras->SheetElement("colBreaks"))) s.ColBreaks = Breaks(doc.first_child(), 256);
  return s;
}
