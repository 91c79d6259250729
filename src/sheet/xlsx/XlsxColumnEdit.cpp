// Column insert and delete in what the .xlsx reader keeps raw: ranges and formulas of the sheet's
// own elements (conditional formats, data validation, filters, sort state, selections, protected
// ranges, ignored errors, their x14 forms), the anchors of its drawing, its tables, the series of
// charts and the sources of pivot caches naming the sheet. What cannot follow is named in a
// warning. Tables grow and shrink with columns inserted and deleted inside them; an edit that would
// delete every column of a table, or cut a query or XML table, is refused before anything changes.

#include "sheet/FormulaShift.h"
#include "sheet/SheetErrors.h"
#include "sheet/xlsx/XlsxExtras.h"
#include "sheet/xlsx/XlsxParts.h"
#include "sheet/xlsx/XlsxText.h"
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
      } else if (an == "activeCell") {
        // The selection moves with its cells. A view's or pane's topLeftCell is where the view is
        // scrolled to and where a frozen split lies: inserting or deleting columns moves neither.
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

bool DeletesWholeTable(const TCellRange &ATable, const TColumnEditInfo &AEdit) {
  return !ATable.IsEmpty() && !AEdit.Insert && ATable.Left >= AEdit.First && ATable.Right <= AEdit.First + AEdit.Count - 1;
}

// A table filled from a query or an XML map: its columns are tied to parts an edit cannot follow.
bool IsBoundTable(const QByteArray &AXml) {
  pugi::xml_document doc;
  if (!doc.load_buffer(AXml.constData(), size_t(AXml.size()), KParse)) return false;
  const std::string_view type = XmlAttribute(doc.document_element(), "tableType").value();
  return !type.empty() && type != "worksheet";
}

// Columns inserted into or deleted from the inside of a table part (ATable: its range before the
// edit): its tableColumns list, the filter columns of its autoFilter, and (insert) the names and
// header cells of the new columns. The ranges are moved by the caller.
void EditTableColumns(pugi::xml_node ATable, const TCellRange &ARange, const TColumnEditInfo &AEdit,
                      TColumnEditResult &AResult) {
  pugi::xml_node columns = XmlChild(ATable, "tableColumns");
  if (!columns) return;
  std::vector<pugi::xml_node> list;
  for (pugi::xml_node c = columns.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && XmlNodeName(c) == "tableColumn") list.push_back(c);
  const int first = qMax(AEdit.First, ARange.Left) - ARange.Left; // index of the first column edited
  const int count = AEdit.Insert ? AEdit.Count : qMin(AEdit.First + AEdit.Count - 1, ARange.Right) - ARange.Left - first + 1;
  if (AEdit.Insert) {
    TCaseInsensitiveSet names;
    unsigned maxId = 0;
    for (pugi::xml_node c : list) {
      names.Insert(DecodeXlsxText(std::string_view(XmlAttribute(c, "name").value())));
      maxId = qMax(maxId, XmlAttribute(c, "id").as_uint());
    }
    // The element name with the part's prefix, as the list's own children are written.
    const std::string element = list.empty() ? std::string("tableColumn") : std::string(list.front().name());
    pugi::xml_node before = first < int(list.size()) ? list[size_t(first)] : pugi::xml_node();
    const bool header = XmlAttribute(ATable, "headerRowCount").as_int(1) != 0;
    int k = 1;
    for (int i = 0; i < count; ++i) {
      QString name;
      do name = QStringLiteral("列%1").arg(k++);
      while (names.Contains(name));
      names.Insert(name);
      pugi::xml_node added = before ? columns.insert_child_before(element.c_str(), before) : columns.append_child(element.c_str());
      added.append_attribute("id").set_value(++maxId);
      added.append_attribute("name").set_value(name.toUtf8().constData());
      if (header) AResult.Texts.push_back({ARange.Top, AEdit.First + i, name});
    }
  } else {
    for (int i = first; i < first + count && i < int(list.size()); ++i) columns.remove_child(list[size_t(i)]);
  }
  int left = 0;
  for (pugi::xml_node c = columns.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && XmlNodeName(c) == "tableColumn") ++left;
  if (pugi::xml_attribute a = XmlAttribute(columns, "count")) a.set_value(left);
  // Filter columns are numbered from the table's first column.
  if (pugi::xml_node filter = XmlChild(ATable, "autoFilter")) {
    std::vector<pugi::xml_node> gone;
    for (pugi::xml_node f = filter.first_child(); f; f = f.next_sibling()) {
      if (f.type() != pugi::node_element || XmlNodeName(f) != "filterColumn") continue;
      pugi::xml_attribute id = XmlAttribute(f, "colId");
      const int col = id.as_int(-1);
      if (col < first) continue;
      if (AEdit.Insert) id.set_value(col + count);
      else if (col < first + count) gone.push_back(f);
      else id.set_value(col - count);
    }
    for (pugi::xml_node f : gone) filter.remove_child(f);
  }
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
    if (DeletesWholeTable(table, AEdit))
      throw TSheetEditError(QStringLiteral("无法在工作表“%1”删除列：会删除表格（%2）的全部列")
                                .arg(ASheetName, RangeRefName(table)));
    if (CutsTable(table, AEdit) && IsBoundTable(part->Data))
      throw TSheetEditError(QStringLiteral("无法在工作表“%1”%2列：会改变表格（%3）的一部分")
                                .arg(ASheetName, AEdit.Insert ? QStringLiteral("插入") : QStringLiteral("删除"),
                                     RangeRefName(table)));
  }
}

void TXlsxSheetExtras::FollowColumnEdit(const TColumnEditInfo &AEdit, const QString &ASheetName,
                                        TFormatExtras *AWorkbookExtras, TColumnEditResult &AResult) {
  QStringList &AWarnings = AResult.Warnings;
  const bool edited = SameText(ASheetName, AEdit.Sheet);
  auto *wb = dynamic_cast<TXlsxWorkbookExtras *>(AWorkbookExtras);
  if (edited && !CellAttributes.empty()) {
    // cm/vm/ph move with their cells; those of deleted columns go.
    std::map<std::pair<int, int>, TCellAttributes> moved;
    for (const auto &[pos, attrs] : CellAttributes) {
      int col = pos.second;
      if (AEdit.Insert) {
        if (col >= AEdit.First) col += AEdit.Count;
      } else if (col >= AEdit.First + AEdit.Count) {
        col -= AEdit.Count;
      } else if (col >= AEdit.First) {
        continue;
      }
      moved[{pos.first, col}] = attrs;
    }
    CellAttributes = std::move(moved);
  }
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
    bool keep = EditNode(root, AEdit, ASheetName, edited);
    if (keep && name == "dataValidations") {
      // The list says how many it holds; none left, no list.
      int count = 0;
      for (pugi::xml_node c = root.first_child(); c; c = c.next_sibling())
        if (XmlNodeName(c) == "dataValidation") ++count;
      if (pugi::xml_attribute a = XmlAttribute(root, "count")) a.set_value(count);
      keep = count > 0;
    }
    if (!keep) {
      it = Items.erase(it); // every range of the element was deleted
      continue;
    }
    it->Xml = Print(doc);
    ++it;
  }
  if (!edited || !wb) return;

  for (const TXlsxRelationship &r : Rels) {
    if (r.External) continue;
    TXlsxPart *part = FindPart(wb, ResolveTarget(PartName, r.Target));
    if (!part) continue;
    if (EndsWith(r.Type, "/table")) {
      // Tables right of the edit move; a table the edit falls inside gains or loses columns
      // (CheckColumnEdit refused an edit that would delete all of them).
      EditPart(*part, [&](pugi::xml_node ARoot) {
        bool changed = false;
        TCellRange table;
        ParseRangeRef(QString::fromUtf8(XmlAttribute(ARoot, "ref").value()), table);
        if (CutsTable(table, AEdit)) {
          EditTableColumns(ARoot, table, AEdit, AResult);
          changed = true;
        }
        std::vector<pugi::xml_node> gone;
        auto move = [&](pugi::xml_node ANode) {
          pugi::xml_attribute ref = XmlAttribute(ANode, "ref");
          if (!ref) return;
          TCellRange t;
          if (!ParseRangeRef(QString::fromUtf8(ref.value()), t) || t.Right < AEdit.First) return;
          if (AdjustRangeForColumns(t, AEdit.First, AEdit.Count, AEdit.Insert)) ref.set_value(RangeRefName(t).toUtf8().constData());
          else gone.push_back(ANode); // a sort condition on a deleted column
          changed = true;
        };
        move(ARoot);
        ForEachElement(ARoot, move);
        for (pugi::xml_node g : gone)
          if (g != ARoot) g.parent().remove_child(g);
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
