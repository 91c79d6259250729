// Tables keep their column names in agreement with their header cells: a header cell changed by
// an edit (a paste, a typed value) renames its column in the table part at save, as the
// spreadsheet program would, instead of leaving a file the program has to repair.

#include "core/LogImpl.h"
#include "core/TextUtils.h"
#include "sheet/Workbook.h"
#include "sheet/xlsx/XlsxParts.h"
#include "sheet/xlsx/XlsxXml.h"

#include <pugixml.hpp>
#include <sstream>


namespace {
// Control characters in a column name are written as Excel writes them (_x000A_).
QString EncodeName(const QString &AName) {
  QString out;
  // Each character below U+0020 becomes _x, four hex digits and _. A newline (10) is first
  // formatted as "_x000a_", then upper-cased to "_X000A_", and the replace restores the lower-case
  // x, giving "_x000A_".
  for (QChar c : AName) {
    if (c.unicode() < 32) out += QStringLiteral("_x%1_").arg(c.unicode(), 4, 16, QLatin1Char('0')).toUpper().replace(QLatin1String("_X"), QLatin1String("_x"));
    else out += c;
  }
  return out;
}
} // namespace

// Returns rewritten table parts keyed by lower-cased part name. Only tables where at least one
// column was renamed are included.
QHash<QString, QByteArray> SyncedTableParts(const TWorkbook &AWorkbook) {
  QHash<QString, QByteArray> out;
  auto *wb = dynamic_cast<const TXlsxWorkbookExtras *>(AWorkbook.Extras.get());
  if (!wb) return out;
  for (int i = 0; i < AWorkbook.SheetCount(); ++i) {
    const TSheet &sheet = AWorkbook.Sheet(i);
    auto *x = dynamic_cast<const TXlsxSheetExtras *>(sheet.Extras.get());
    // Only sheets that have xlsx extras and that IsTableView accepts are checked.
    if (!x || !sheet.IsTableView()) continue;
    for (const TXlsxRelationship &r : x->Rels) {
      if (r.External || !r.Type.endsWith(QLatin1String("/table"))) continue;
      const QString name = ResolveTarget(x->PartName, r.Target);
      const TXlsxPart *part = nullptr;
      for (const TXlsxPart &p : wb->Parts)
        if (p.Name.compare(name, Qt::CaseInsensitive) == 0) part = &p;
      if (!part) continue;
      pugi::xml_document doc;
      if (!doc.load_buffer(part->Data.constData(), size_t(part->Data.size()),
                           pugi::parse_default | pugi::parse_declaration | pugi::parse_ws_pcdata_single))
        continue;
      pugi::xml_node table = doc.document_element();
      TCellRange ref;
      if (!ParseRangeRef(QString::fromUtf8(XmlAttribute(table, "ref").value()), ref)) continue;
      // A table whose headerRowCount is 0 has no header cells to follow, so its column names are
      // kept.
      if (XmlAttribute(table, "headerRowCount") && XmlAttribute(table, "headerRowCount").as_int(1) == 0) continue;
      pugi::xml_node columns = XmlChild(table, "tableColumns");
      QStringList renamed;
      TCaseInsensitiveSet taken;
      // Columns are matched to sheet columns by position, starting at the ref's left edge with one
      // per tableColumn element. Header text is read from the ref's top row.
      int col = ref.Left;
      for (pugi::xml_node c = columns.first_child(); c; c = c.next_sibling()) {
        if (XmlNodeName(c) != "tableColumn") continue;
        const QString current = DecodeXlsxText(std::string_view(XmlAttribute(c, "name").value()));
        QString header = sheet.DisplayText(ref.Top, col);
        if (header.isEmpty()) header = current; // an empty header keeps the column's name
        QString unique = header;
        // Names must be unique regardless of case. Headers "Price", "price" and "PRICE" give
        // "Price", "price2" and "PRICE3", since "PRICE2" clashes with "price2".
        for (int k = 2; taken.Contains(unique); ++k) unique = header + QString::number(k);
        taken.Insert(unique);
        if (unique != current) {
          pugi::xml_attribute a = XmlAttribute(c, "name");
          if (!a) a = c.append_attribute("name");
          a.set_value(EncodeName(unique).toUtf8().constData());
          renamed << QStringLiteral("“%1”→“%2”").arg(current, unique);
        }
        ++col;
      }
      if (renamed.isEmpty()) continue;
      std::ostringstream s;
      // The whole parsed document is saved back raw, so the table part's other content is kept.
      doc.save(s, "", pugi::format_raw);
      out.insert(part->Name.toLower(), QByteArray::fromStdString(s.str()));
      LogWarning(QStringLiteral("工作表“%1”中表格“%2”的标题已更改，表格的列名随之更改：%3（引用旧列名的公式需要检查）")
                     .arg(sheet.Name(), QString::fromUtf8(XmlAttribute(table, "displayName").value()), renamed.join(QStringLiteral("，"))));
    }
  }
  return out;
}

// Lists every table reachable through a sheet's relationships, with its sheet index, name, range,
// header and totals row counts, and column names.
std::vector<TTableInfo> WorkbookTables(const TWorkbook &AWorkbook) {
  std::vector<TTableInfo> out;
  auto *wb = dynamic_cast<const TXlsxWorkbookExtras *>(AWorkbook.Extras.get());
  if (!wb) return out;
  for (int i = 0; i < AWorkbook.SheetCount(); ++i) {
    auto *x = dynamic_cast<const TXlsxSheetExtras *>(AWorkbook.Sheet(i).Extras.get());
    if (!x) continue;
    for (const TXlsxRelationship &r : x->Rels) {
      if (r.External || !r.Type.endsWith(QLatin1String("/table"))) continue;
      const QString name = ResolveTarget(x->PartName, r.Target);
      for (const TXlsxPart &p : wb->Parts) {
        if (p.Name.compare(name, Qt::CaseInsensitive) != 0) continue;
        pugi::xml_document doc;
        // A table part that fails to parse, or whose ref cannot be read, is skipped. The break
        // also stops the search after the first matching part.
        if (!doc.load_buffer(p.Data.constData(), size_t(p.Data.size()))) break;
        pugi::xml_node table = doc.document_element();
        TTableInfo t;
        t.Sheet = i;
        t.Name = QString::fromUtf8(XmlAttribute(table, "displayName").value());
        // displayName is preferred; name is used only when displayName is empty.
        if (t.Name.isEmpty()) t.Name = QString::fromUtf8(XmlAttribute(table, "name").value());
        if (!ParseRangeRef(QString::fromUtf8(XmlAttribute(table, "ref").value()), t.Ref)) break;
        // Row counts are taken only when their attribute is present; otherwise TTableInfo's own
        // defaults stay.
        if (XmlAttribute(table, "headerRowCount")) t.HeaderRows = XmlAttribute(table, "headerRowCount").as_int(1);
        if (XmlAttribute(table, "totalsRowCount")) t.TotalsRows = XmlAttribute(table, "totalsRowCount").as_int(0);
        for (pugi::xml_node c = XmlChild(table, "tableColumns").first_child(); c; c = c.next_sibling())
          if (XmlNodeName(c) == "tableColumn")
            t.Columns << DecodeXlsxText(std::string_view(XmlAttribute(c, "name").value()));
        out.push_back(t);
        break;
      }
    }
  }
  return out;
}
