// Legacy comment parts (xl/commentsN.xml) and the VML drawing that places their boxes.

#include "sheet/xlsx/XlsxParts.h"

#include "sheet/Sheet.h"
#include "sheet/xlsx/XlsxXml.h"

#include <QHash>
#include <set>
#include <sstream>

void AppendXlsxText(QByteArray &AOut, QStringView AText); // XlsxSharedStrings.cpp

namespace {

// Real comment texts nest three levels (text, r, t); deeper is hostile and simply not read.
void CollectText(pugi::xml_node ANode, QString &AText, bool &ARich, int ADepth = 0) {
  if (ADepth > 8) return;
  for (pugi::xml_node c = ANode.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    const std::string_view n = XmlNodeName(c);
    if (n == "rPh") continue;
    if (n == "r") ARich = true;
    if (n == "t") AText += DecodeXlsxText(std::string_view(c.child_value()));
    else CollectText(c, AText, ARich, ADepth + 1);
  }
}

} // namespace

void ReadComments(const QByteArray &AXml, TSheet &ASheet, const QString &APart, const QString &AFile) {
  pugi::xml_document doc;
  LoadXmlDocument(doc, AXml, APart, AFile);
  const pugi::xml_node root = doc.document_element();
  QStringList authors;
  for (pugi::xml_node a : XmlChild(root, "authors").children())
    if (XmlNodeName(a) == "author") authors << DecodeXlsxText(std::string_view(a.child_value()));
  for (pugi::xml_node c : XmlChild(root, "commentList").children()) {
    if (XmlNodeName(c) != "comment") continue;
    int row, col;
    if (!ParseCellRef(XmlText(XmlAttribute(c, "ref").value()), row, col)) continue;
    TComment comment;
    const int author = XmlAttribute(c, "authorId").as_int(-1);
    if (author >= 0 && author < authors.size()) comment.Author = authors[author];
    bool rich = false;
    const pugi::xml_node text = XmlChild(c, "text");
    CollectText(text, comment.Text, rich);
    if (rich) {
      // Without the source part's prefixes, as the writer puts runs under its default namespace.
      for (pugi::xml_node n = text.first_child(); n;) {
        if (n.type() == pugi::node_element) {
          const std::string local(XmlLocalName(n.name()));
          n.set_name(local.c_str());
        }
        if (n.first_child()) { n = n.first_child(); continue; }
        while (n && !n.next_sibling() && n != text) n = n.parent();
        if (!n || n == text) break;
        n = n.next_sibling();
      }
      std::ostringstream out;
      for (pugi::xml_node k = text.first_child(); k; k = k.next_sibling()) k.print(out, "", pugi::format_raw);
      comment.RichBlob = QByteArray::fromStdString(out.str());
    }
    if (pugi::xml_node pr = XmlChild(c, "commentPr")) comment.Description = XmlText(XmlAttribute(pr, "altText").value());
    ASheet.SetComment(row, col, comment);
  }
}

void ReadVmlCommentAltTexts(const QByteArray &AVml, TSheet &ASheet) {
  pugi::xml_document doc;
  // Old VML is often not well-formed; whatever cannot be read simply adds nothing.
  if (!doc.load_buffer(AVml.constData(), size_t(AVml.size()))) return;
  // Shapes sit at the top or inside a group; a plain walk finds them without recursion.
  std::vector<pugi::xml_node> shapes;
  for (pugi::xml_node n = doc.first_child(); n;) {
    if (n.type() == pugi::node_element && XmlNodeName(n) == "shape") shapes.push_back(n);
    if (n.first_child()) { n = n.first_child(); continue; }
    while (n && !n.next_sibling()) n = n.parent();
    if (n) n = n.next_sibling();
  }
  for (const pugi::xml_node shape : shapes) {
    const QString alt = XmlText(shape.attribute("alt").value());
    if (alt.isEmpty()) continue;
    const pugi::xml_node data = XmlChild(shape, "ClientData");
    if (!data) continue;
    const int row = QString::fromUtf8(XmlChild(data, "Row").child_value()).trimmed().toInt();
    const int col = QString::fromUtf8(XmlChild(data, "Column").child_value()).trimmed().toInt();
    if (const TComment *c = ASheet.Comment(row, col)) {
      if (!c->Description.isEmpty()) continue;
      TComment copy = *c;
      copy.Description = alt;
      ASheet.SetComment(row, col, copy);
    }
  }
}

QByteArray WriteComments(const TSheet &ASheet) {
  QStringList authors;
  QHash<QString, int> authorIndex;
  for (const auto &[pos, c] : ASheet.Comments())
    if (!authorIndex.contains(c.Author)) {
      authorIndex.insert(c.Author, int(authors.size()));
      authors << c.Author;
    }
  TXmlWriter w;
  w.Raw("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<comments xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><authors>");
  for (const QString &a : authors) {
    w.Raw("<author>");
    AppendXlsxString(w.Data, a, false);
    w.Raw("</author>");
  }
  w.Raw("</authors><commentList>");
  for (const auto &[pos, c] : ASheet.Comments()) {
    w.Raw("<comment").Attr("ref", CellRefName(pos.first, pos.second)).Attr("authorId", authorIndex.value(c.Author));
    w.Raw(" shapeId=\"0\"><text>");
    if (!c.RichBlob.isEmpty()) w.Raw(c.RichBlob);
    else AppendXlsxText(w.Data, c.Text);
    w.Raw("</text></comment>");
  }
  w.Raw("</commentList></comments>");
  return w.Data;
}

namespace {

const char *const KNoteShapeType =
    "<v:shapetype id=\"_x0000_t202\" coordsize=\"21600,21600\" o:spt=\"202\" path=\"m,l,21600r21600,l21600,xe\">"
    "<v:stroke joinstyle=\"miter\"/><v:path gradientshapeok=\"t\" o:connecttype=\"rect\"/></v:shapetype>";

void AppendNoteShape(TXmlWriter &w, int AId, int ARow, int ACol, const TComment &AComment) {
  w.Raw("<v:shape").Attr("id", QStringLiteral("_x0000_s%1").arg(AId)).Raw(" type=\"#_x0000_t202\"");
  w.Raw(" style=\"position:absolute;margin-left:59.25pt;margin-top:1.5pt;width:108pt;height:59.25pt;z-index:1;visibility:hidden\"");
  if (!AComment.Description.isEmpty()) w.Attr("alt", AComment.Description);
  w.Raw(" fillcolor=\"#ffffe1\" o:insetmode=\"auto\"><v:fill color2=\"#ffffe1\"/>"
        "<v:shadow on=\"t\" color=\"black\" obscured=\"t\"/><v:path o:connecttype=\"none\"/>"
        "<v:textbox style=\"mso-direction-alt:auto\"><div style=\"text-align:left\"></div></v:textbox>"
        "<x:ClientData ObjectType=\"Note\"><x:MoveWithCells/><x:SizeWithCells/>");
  w.Raw("<x:Anchor>")
      .Raw(QStringLiteral("%1, 15, %2, 2, %3, 15, %4, 16").arg(ACol + 1).arg(ARow).arg(ACol + 3).arg(ARow + 3).toLatin1())
      .Raw("</x:Anchor><x:AutoFill>False</x:AutoFill>");
  w.Raw("<x:Row>").Raw(QByteArray::number(ARow)).Raw("</x:Row><x:Column>").Raw(QByteArray::number(ACol)).Raw("</x:Column>");
  w.Raw("</x:ClientData></v:shape>");
}

// The number inside <x:TAG>n</x:TAG> of a shape's text, or -1.
int ClientValue(const QByteArray &AShape, const char *ATag) {
  const QByteArray open = QByteArray("<x:") + ATag + '>';
  const qsizetype i = AShape.indexOf(open);
  if (i < 0) return -1;
  const qsizetype end = AShape.indexOf('<', i + open.size());
  bool ok = false;
  const int v = AShape.mid(i + open.size(), end - i - open.size()).trimmed().toInt(&ok);
  return ok ? v : -1;
}

// Top-level <v:shape> elements of a VML drawing: [start, end) byte ranges.
std::vector<std::pair<qsizetype, qsizetype>> VmlShapes(const QByteArray &AVml) {
  std::vector<std::pair<qsizetype, qsizetype>> out;
  qsizetype from = 0;
  for (;;) {
    const qsizetype i = AVml.indexOf("<v:shape", from);
    if (i < 0) break;
    const qsizetype after = i + 8;
    if (after >= AVml.size()) break;
    const char next = AVml[after];
    if (next != ' ' && next != '>' && next != '\t' && next != '\r' && next != '\n' && next != '/') {
      from = after;
      continue;
    }
    const qsizetype gt = AVml.indexOf('>', after);
    if (gt < 0) break;
    qsizetype end;
    if (AVml[gt - 1] == '/') {
      end = gt + 1;
    } else {
      const qsizetype close = AVml.indexOf("</v:shape>", gt);
      if (close < 0) break;
      end = close + 10;
    }
    out.push_back({i, end});
    from = end;
  }
  return out;
}

bool IsNoteShape(const QByteArray &AShape) {
  return AShape.contains("ObjectType=\"Note\"") || AShape.contains("ObjectType='Note'");
}

} // namespace

bool VmlHasOtherShapes(const QByteArray &AVml) {
  for (const auto &[b, e] : VmlShapes(AVml))
    if (!IsNoteShape(AVml.mid(b, e - b))) return true;
  // Controls may also sit in groups or other shape kinds; any of those counts too.
  return AVml.contains("<v:group") || AVml.contains("<v:rect") || AVml.contains("<v:oval") ||
         AVml.contains("<v:line") || AVml.contains("<v:roundrect") || AVml.contains("<v:image");
}

QByteArray WriteCommentsVml(const TSheet &ASheet, const QByteArray &AOriginal, int ABlock) {
  const int firstId = qMax(1, ABlock) * 1024 + 1;
  if (AOriginal.isEmpty()) {
    TXmlWriter w;
    w.Raw("<xml xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
          "xmlns:x=\"urn:schemas-microsoft-com:office:excel\">"
          "<o:shapelayout v:ext=\"edit\"><o:idmap v:ext=\"edit\"")
        .Attr("data", qMax(1, ABlock))
        .Raw("/></o:shapelayout>")
        .Raw(KNoteShapeType);
    int id = firstId;
    for (const auto &[pos, c] : ASheet.Comments()) AppendNoteShape(w, id++, pos.first, pos.second, c);
    w.Raw("</xml>");
    return w.Data;
  }
  // An existing drawing: the boxes of comments still there stay as they were (their size and
  // place), boxes of removed comments go, new comments get a box after the highest shape id;
  // every other shape (check boxes, buttons) stays untouched.
  QByteArray out;
  std::set<std::pair<int, int>> boxed;
  int maxId = firstId - 1;
  qsizetype copied = 0;
  for (const auto &[b, e] : VmlShapes(AOriginal)) {
    const QByteArray shape = AOriginal.mid(b, e - b);
    const qsizetype idAt = shape.indexOf("_x0000_s");
    if (idAt >= 0) {
      qsizetype k = idAt + 8;
      int id = 0, digits = 0;
      while (k < shape.size() && shape[k] >= '0' && shape[k] <= '9' && digits < 9) id = id * 10 + (shape[k++] - '0'), ++digits;
      maxId = qMax(maxId, id);
    }
    if (!IsNoteShape(shape)) continue;
    const std::pair<int, int> pos{ClientValue(shape, "Row"), ClientValue(shape, "Column")};
    out.append(AOriginal.mid(copied, b - copied));
    copied = e;
    if (ASheet.Comment(pos.first, pos.second) && !boxed.count(pos)) {
      boxed.insert(pos);
      out.append(shape);
    }
  }
  qsizetype tail = AOriginal.lastIndexOf("</xml>");
  if (tail < copied) tail = AOriginal.size();
  out.append(AOriginal.mid(copied, tail - copied));
  TXmlWriter w;
  bool needed = false;
  for (const auto &[pos, c] : ASheet.Comments()) needed = needed || !boxed.count(pos);
  if (needed && !AOriginal.contains("id=\"_x0000_t202\"")) w.Raw(KNoteShapeType);
  int id = maxId + 1;
  for (const auto &[pos, c] : ASheet.Comments())
    if (!boxed.count(pos)) AppendNoteShape(w, id++, pos.first, pos.second, c);
  out.append(w.Data);
  out.append(AOriginal.mid(tail));
  return out;
}
