// Column insert and delete in what the .xlsx reader keeps raw: ranges and formulas of the sheet's
// own elements (conditional formats, data validation, filters, sort state, selections, protected
// ranges, ignored errors, their x14 forms), the anchors of its drawing, its tables, the series of
// charts and the sources of pivot caches naming the sheet. What cannot follow is named in a
// warning; a table the edit would cut is refused before anything changes.

#include "sheet/FormulaShift.h"
#include "sheet/SheetErrors.h"
#include "sheet/xlsx/XlsxExtras.h"
#include "sheet/xlsx/XlsxParts.h"
#include "sheet/xlsx/XlsxXml.h"

#include "core/TextUtils.h"

#include <pugixml.hpp>
#include <sstream>

namespace {

constexpr unsigned KParse = pugi::parse_default | pugi::parse_fragment | pugi::parse_ws_pcdata_single;

QByteArray Print(const pugi::xml_node &ANode) {
  std::ostringstream out;
  for (pugi::xml_node n = ANode.first_child(); n; n = n.next_sibling())
    n.print(out, "", pugi::format_raw | pugi::format_no_declaration);
  return QByteArray::fromStdString(out.str());
}

bool EndsWith(const QString &AType, const char *ASuffix) { return AType.endsWith(QLatin1String(ASuffix)); }

// A space-separated list of ranges after the edit; empty when every range was deleted. Entries
// that are not plain A1 ranges stay as written.
QString EditSqref(const QString &AList, const TColumnEditInfo &AEdit) {
  QStringList out;
  for (const QString &item : AList.split(u' ', Qt::SkipEmptyParts)) {
    TCellRange r;
    if (!ParseRangeRef(item, r)) {
      out << item;
      continue;
    }
    if (AdjustRangeForColumns(r, AEdit.First, AEdit.Count, AEdit.Insert)) out << RangeRefName(r);
  }
  return out.join(u' ');
}

int EditColumnIndex(int ACol, const TColumnEditInfo &AEdit) {
  if (ACol < AEdit.First) return ACol;
  if (AEdit.Insert) return qMin(ACol + AEdit.Count, KMaxCols - 1);
  return ACol < AEdit.First + AEdit.Count ? AEdit.First : ACol - AEdit.Count;
}

// Walks one element tree; returns false when the element itself is to go.
bool EditNode(pugi::xml_node ANode, const TColumnEditInfo &AEdit, const QString &ASheet, bool AEditedSheet) {
  const std::string_view name = XmlNodeName(ANode);
  bool keep = true;
  if (AEditedSheet) {
    for (pugi::xml_attribute a = ANode.first_attribute(); a; a = a.next_attribute()) {
      const std::string_view an = a.name();
      if (an == "sqref" || (an == "ref" && name != "f")) {
        const QString edited = EditSqref(QString::fromUtf8(a.value()), AEdit);
        if (edited.isEmpty()) keep = false;
        else a.set_value(edited.toUtf8().constData());
      } else if (an == "activeCell" || an == "topLeftCell") {
        int row = 0, col = 0;
        if (ParseCellRef(QString::fromUtf8(a.value()), row, col))
          a.set_value(CellRefName(row, EditColumnIndex(col, AEdit)).toUtf8().constData());
      }
    }
    if (name == "sqref") { // x14 forms: <xm:sqref>A1:B2</xm:sqref>
      const QString edited = EditSqref(QString::fromUtf8(ANode.text().get()), AEdit);
      if (edited.isEmpty()) return false;
      ANode.text().set(edited.toUtf8().constData());
    }
  }
  if (name == "formula" || name == "formula1" || name == "formula2" || name == "f") {
    const QString text = QString::fromUtf8(ANode.text().get());
    const QString edited = AdjustFormulaForColumns(text, ASheet, AEdit.Sheet, AEdit.First, AEdit.Count, AEdit.Insert);
    if (edited != text) ANode.text().set(edited.toUtf8().constData());
  }
  std::vector<pugi::xml_node> gone;
  for (pugi::xml_node c = ANode.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && !EditNode(c, AEdit, ASheet, AEditedSheet)) gone.push_back(c);
  for (pugi::xml_node c : gone) {
    // An element of the x14 forms whose only range went goes with its parent.
    if (XmlNodeName(c) == "sqref") return false;
    ANode.remove_child(c);
  }
  return keep;
}

TXlsxPart *FindPart(TXlsxWorkbookExtras *AExtras, const QString &AName) {
  if (!AExtras) return nullptr;
  for (TXlsxPart &p : AExtras->Parts)
    if (p.Name.compare(AName, Qt::CaseInsensitive) == 0) return &p;
  return nullptr;
}

// The table's range from its part, or an empty range.
TCellRange TableRange(const QByteArray &AXml) {
  pugi::xml_document doc;
  TCellRange r;
  if (doc.load_buffer(AXml.constData(), size_t(AXml.size()), KParse))
    ParseRangeRef(QString::fromUtf8(XmlAttribute(doc.document_element(), "ref").value()), r);
  return r;
}

bool CutsTable(const TCellRange &ATable, const TColumnEditInfo &AEdit) {
  if (ATable.IsEmpty()) return false;
  if (AEdit.Insert) return ATable.Left < AEdit.First && AEdit.First <= ATable.Right;
  return ATable.Left <= AEdit.First + AEdit.Count - 1 && ATable.Right >= AEdit.First;
}

// Rewrites a whole part through EditNode-like visits; false when it could not be read.
template <class F> bool EditPart(TXlsxPart &APart, F &&AVisit) {
  pugi::xml_document doc;
  if (!doc.load_buffer(APart.Data.constData(), size_t(APart.Data.size()),
                       pugi::parse_default | pugi::parse_declaration | pugi::parse_ws_pcdata_single))
    return false;
  if (!AVisit(doc.document_element())) return true;
  std::ostringstream out;
  doc.save(out, "", pugi::format_raw);
  APart.Data = QByteArray::fromStdString(out.str());
  return true;
}

void ForEachElement(pugi::xml_node ANode, const std::function<void(pugi::xml_node)> &AVisit) {
  for (pugi::xml_node c = ANode.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element) {
      AVisit(c);
      ForEachElement(c, AVisit);
    }
}

} // namespace

void TXlsxSheetExtras::CheckColumnEdit(const TColumnEditInfo &AEdit, const QString &ASheetName,
                                       const TFormatExtras *AWorkbookExtras) const {
  if (!SameText(ASheetName, AEdit.Sheet)) return;
  auto *wb = const_cast<TXlsxWorkbookExtras *>(dynamic_cast<const TXlsxWorkbookExtras *>(AWorkbookExtras));
  for (const TXlsxRelationship &r : Rels) {
    if (r.External || !EndsWith(r.Type, "/table")) continue;
    const TXlsxPart *part = FindPart(wb, ResolveTarget(PartName, r.Target));
    if (!part) continue;
    const TCellRange table = TableRange(part->Data);
    if (CutsTable(table, AEdit))
      throw TSheetEditError(QStringLiteral("无法在工作表“%1”%2列：会改变表格（%3）的一部分")
                                .arg(ASheetName, AEdit.Insert ? QStringLiteral("插入") : QStringLiteral("删除"),
                                     RangeRefName(table)));
  }
}

void TXlsxSheetExtras::FollowColumnEdit(const TColumnEditInfo &AEdit, const QString &ASheetName,
                                        TFormatExtras *AWorkbookExtras, QStringList &AWarnings) {
  const bool edited = SameText(ASheetName, AEdit.Sheet);
  auto *wb = dynamic_cast<TXlsxWorkbookExtras *>(AWorkbookExtras);
  for (auto it = Items.begin(); it != Items.end();) {
    if (it->Xml.isEmpty()) { ++it; continue; }
    const std::string_view name(it->Name.constData(), size_t(it->Name.size()));
    if (edited && (name == "legacyDrawing" || name == "oleObjects" || name == "controls" || name == "picture")) {
      if (!(name == "legacyDrawing" && !CommentCells.empty()))
        AWarnings << QStringLiteral("工作表“%1”的%2未能随插入/删除的列移动位置").arg(ASheetName, QString::fromUtf8(it->Name));
      ++it;
      continue;
    }
    pugi::xml_document doc;
    if (!doc.load_buffer(it->Xml.constData(), size_t(it->Xml.size()), KParse)) { ++it; continue; }
    pugi::xml_node root = doc.first_child();
    while (root && root.type() != pugi::node_element) root = root.next_sibling();
    if (!root) { ++it; continue; }
    if (!EditNode(root, AEdit, ASheetName, edited)) {
      it = Items.erase(it); // every range of the element was deleted
      continue;
    }
    it->Xml = Print(doc);
    ++it;
  }
  if (edited && !CellAttributes.empty()) {
    // Kept cell attributes follow their cells; those of deleted cells go.
    std::map<std::pair<int, int>, TCellAttributes> moved;
    const int last = AEdit.First + AEdit.Count - 1;
    for (auto &[key, attrs] : CellAttributes) {
      int col = key.second;
      if (col >= AEdit.First) {
        if (AEdit.Insert) col += AEdit.Count;
        else if (col <= last) continue;
        else col -= AEdit.Count;
      }
      moved.emplace(std::make_pair(key.first, col), std::move(attrs));
    }
    CellAttributes = std::move(moved);
  }
  if (!edited || !wb) return;

  for (const TXlsxRelationship &r : Rels) {
    if (r.External) continue;
    TXlsxPart *part = FindPart(wb, ResolveTarget(PartName, r.Target));
    if (!part) continue;
    if (EndsWith(r.Type, "/table")) {
      // Tables right of the edit move (the edit never cuts one, CheckColumnEdit saw to that).
      EditPart(*part, [&](pugi::xml_node ARoot) {
        bool changed = false;
        auto move = [&](pugi::xml_node ANode) {
          pugi::xml_attribute ref = XmlAttribute(ANode, "ref");
          if (!ref) return;
          TCellRange t;
          if (!ParseRangeRef(QString::fromUtf8(ref.value()), t) || t.Left < AEdit.First) return;
          if (AdjustRangeForColumns(t, AEdit.First, AEdit.Count, AEdit.Insert)) {
            ref.set_value(RangeRefName(t).toUtf8().constData());
            changed = true;
          }
        };
        move(ARoot);
        ForEachElement(ARoot, move);
        return changed;
      });
    } else if (EndsWith(r.Type, "/drawing")) {
      // Anchors of pictures, shapes and charts: the columns of their corners.
      const bool ok = EditPart(*part, [&](pugi::xml_node ARoot) {
        bool changed = false;
        ForEachElement(ARoot, [&](pugi::xml_node ANode) {
          const std::string_view n = XmlNodeName(ANode);
          if (n != "from" && n != "to") return;
          pugi::xml_node col = XmlChild(ANode, "col");
          if (!col) return;
          const int c = col.text().as_int(-1);
          if (c < 0) return;
          const int moved = EditColumnIndex(c, AEdit);
          if (moved != c) {
            col.text().set(moved);
            changed = true;
          }
        });
        return changed;
      });
      if (!ok) AWarnings << QStringLiteral("工作表“%1”的绘图对象未能随插入/删除的列移动位置").arg(ASheetName);
    }
  }
  // Chart series and pivot cache sources anywhere in the package that name the sheet.
  for (TXlsxPart &p : wb->Parts) {
    const QString lower = p.Name.toLower();
    const bool chart = lower.contains(QLatin1String("charts/chart")) && lower.endsWith(QLatin1String(".xml"));
    const bool pivot = lower.contains(QLatin1String("pivotcachedefinition")) && lower.endsWith(QLatin1String(".xml"));
    if (!chart && !pivot) continue;
    if (!p.Data.contains(AEdit.Sheet.toUtf8())) continue;
    EditPart(p, [&](pugi::xml_node ARoot) {
      bool changed = false;
      ForEachElement(ARoot, [&](pugi::xml_node ANode) {
        const std::string_view n = XmlNodeName(ANode);
        if (chart && n == "f") {
          const QString text = QString::fromUtf8(ANode.text().get());
          const QString e = AdjustFormulaForColumns(text, QString(), AEdit.Sheet, AEdit.First, AEdit.Count, AEdit.Insert);
          if (e != text) ANode.text().set(e.toUtf8().constData()), changed = true;
        } else if (pivot && n == "worksheetSource" && SameText(QString::fromUtf8(XmlAttribute(ANode, "sheet").value()), AEdit.Sheet)) {
          pugi::xml_attribute ref = XmlAttribute(ANode, "ref");
          TCellRange t;
          if (ref && ParseRangeRef(QString::fromUtf8(ref.value()), t)) {
            if (AdjustRangeForColumns(t, AEdit.First, AEdit.Count, AEdit.Insert)) ref.set_value(RangeRefName(t).toUtf8().constData());
            else AWarnings << QStringLiteral("数据透视表的数据源（%1）已随删除的列一起删除").arg(QString::fromUtf8(ref.value()));
            changed = true;
          }
        }
      });
      return changed;
    });
  }
}
