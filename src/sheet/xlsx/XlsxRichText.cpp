// Rich text runs between the .xlsx form (<r><rPr>...</rPr><t>...</t></r> inside <si>) and the
// model's neutral TRichRun list.

#include "sheet/xlsx/XlsxParts.h"
#include "sheet/xlsx/XlsxText.h"
#include "sheet/xlsx/XlsxXml.h"

#include <pugixml.hpp>

void AppendXlsxText(QByteArray &AOut, QStringView AText); // XlsxSharedStrings.cpp

std::vector<TRichRun> ReadXlsxRichRuns(const QByteArray &AInnerXml) {
  std::vector<TRichRun> runs;
  pugi::xml_document doc;
  if (!doc.load_buffer(AInnerXml.constData(), size_t(AInnerXml.size()),
                       pugi::parse_default | pugi::parse_fragment | pugi::parse_ws_pcdata))
    return runs;
  int pos = 0;
  for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling()) {
    const std::string_view name = XmlNodeName(n);
    if (name != "r" && name != "t") continue; // phonetic parts are not text of the cell
    pugi::xml_node t = name == "t" ? n : XmlChild(n, "t");
    TRichRun run;
    run.Start = pos;
    run.Length = int(DecodeXlsxText(std::string_view(t.text().get())).size());
    if (pugi::xml_node pr = name == "r" ? XmlChild(n, "rPr") : pugi::xml_node()) {
      run.HasFont = true;
      run.Font = ReadXlsxFont(pr);
    }
    pos += run.Length;
    if (run.Length > 0) runs.push_back(std::move(run));
  }
  return runs;
}

namespace {

void AppendColor(TXmlWriter &W, const TColor &AColor) {
  if (!AColor.IsSet()) return;
  W.Raw("<color");
  switch (AColor.Kind) {
  case TColor::ckAuto: W.Raw(" auto=\"1\""); break;
  case TColor::ckRgb: W.Attr("rgb", QStringLiteral("%1").arg(AColor.Argb, 8, 16, QLatin1Char('0')).toUpper()); break;
  case TColor::ckIndexed: W.Attr("indexed", AColor.Index); break;
  case TColor::ckTheme: W.Attr("theme", AColor.Index); break;
  default: break;
  }
  if (AColor.Tint != 0) W.AttrNum("tint", AColor.Tint);
  W.Raw("/>");
}

// <rPr> takes the children of <font> in the same order, with rFont for the name.
void AppendRunProperties(TXmlWriter &W, const TFont &F) {
  W.Raw("<rPr>");
  if (F.Bold) W.Raw("<b/>");
  if (F.Italic) W.Raw("<i/>");
  if (F.Strike) W.Raw("<strike/>");
  if (F.Condense) W.Raw("<condense/>");
  if (F.Extend) W.Raw("<extend/>");
  if (F.Outline) W.Raw("<outline/>");
  if (F.Shadow) W.Raw("<shadow/>");
  if (!F.Underline.isEmpty()) {
    if (F.Underline == QLatin1String("single")) W.Raw("<u/>");
    else W.Raw("<u").Attr("val", F.Underline).Raw("/>");
  }
  if (!F.VertAlign.isEmpty()) W.Raw("<vertAlign").Attr("val", F.VertAlign).Raw("/>");
  if (F.Size > 0) W.Raw("<sz").AttrNum("val", F.Size).Raw("/>");
  AppendColor(W, F.Color);
  if (!F.Name.isEmpty()) W.Raw("<rFont").Attr("val", F.Name).Raw("/>");
  if (F.Family >= 0) W.Raw("<family").Attr("val", F.Family).Raw("/>");
  if (F.Charset >= 0) W.Raw("<charset").Attr("val", F.Charset).Raw("/>");
  if (!F.Scheme.isEmpty()) W.Raw("<scheme").Attr("val", F.Scheme).Raw("/>");
  W.Raw("</rPr>");
}

} // namespace

void AppendXlsxRichRuns(QByteArray &AOut, QStringView AText, const std::vector<TRichRun> &ARuns) {
  // Text outside every run (a reader may give runs for part of the text) becomes plain runs.
  int pos = 0;
  auto plain = [&](int AEnd) {
    if (AEnd <= pos) return;
    AOut.append("<r>");
    AppendXlsxText(AOut, AText.mid(pos, AEnd - pos));
    AOut.append("</r>");
    pos = AEnd;
  };
  for (const TRichRun &r : ARuns) {
    const int start = qBound(pos, r.Start, int(AText.size()));
    const int end = qBound(start, r.Start + r.Length, int(AText.size()));
    plain(start);
    if (end <= start) continue;
    TXmlWriter w;
    w.Raw("<r>");
    if (r.HasFont) AppendRunProperties(w, r.Font);
    AOut.append(w.Data);
    AppendXlsxText(AOut, AText.mid(start, end - start));
    AOut.append("</r>");
    pos = end;
  }
  plain(int(AText.size()));
}
