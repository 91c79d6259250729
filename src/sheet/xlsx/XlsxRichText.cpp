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
    if (r.HasFont) WriteXlsxFont(w, r.Font, "rPr", "rFont"); // <rPr> takes the children of <font>
    AOut.append(w.Data);
    AppendXlsxText(AOut, AText.mid(start, end - start));
    AOut.append("</r>");
    pos = end;
  }
  plain(int(AText.size()));
}
