#pragma once
// What the .xlsx reader keeps aside for the writer: package parts the model does not consume,
// content types, relationships and the original XML of parts the writer patches, and per sheet
// the raw elements of the sheet part in their original order.

#include "sheet/Sheet.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

struct TXlsxRelationship {
  QString Id, Type, Target; // Target as written in the .rels part
  bool External = false;
};

struct TXlsxPart {
  QString Name; // stored member name
  QByteArray Data;
};

class TXlsxWorkbookExtras : public TFormatExtras {
public:
  std::vector<TXlsxPart> Parts;             // members not consumed, bytes as read
  QHash<QString, QString> DefaultTypes;     // extension (lower case) -> content type
  QHash<QString, QString> OverrideTypes;    // part name (lower case, no leading '/') -> type
  QString WorkbookPart;                     // "xl/workbook.xml"
  QByteArray WorkbookXml;                   // original, patched by the writer
  QString StylesPart, SharedStringsPart;
  QByteArray StylesXml;                     // original, patched by the writer
  std::vector<TXlsxRelationship> WorkbookRels; // relationships of the workbook part kept as they are
  bool Strict = false;
};

class TXlsxSheetExtras : public TFormatExtras {
public:
  // One child of <worksheet> in file order: raw XML, or (Xml empty) a section the model owns.
  struct TItem {
    QByteArray Name; // local name ("sheetPr", "cols", "sheetData", "AlternateContent")
    QByteArray Xml;
  };
  QString PartName;   // "xl/worksheets/sheet1.xml"
  QString RelId;      // id of the workbook relationship to this sheet
  QString RelType;    // relationship type of that relationship
  int SheetId = 0;
  QByteArray RootAttributes; // attributes of the root element (namespaces, mc:Ignorable)
  std::vector<TItem> Items;
  std::vector<TXlsxRelationship> Rels; // relationships of the sheet part kept as they are
  bool HadRelsPart = false; // the sheet part came with a relationships part (kept even when empty)
  // The part the legacy comments were read from: rewritten under that name, as other parts
  // (or other programs) may name it.
  QString CommentsPart;
  // Legacy comments: the VML drawing that places their boxes is kept when the commented cells
  // did not change; its relationship id and part name.
  QString VmlRelId, VmlPart;
  std::set<std::pair<int, int>> CommentCells;
  // Cell attributes the model has no field for (cm: the metadata that makes an array formula a
  // dynamic one; vm: pictures in cells, linked data types; ph: show phonetic), as written, with
  // what the cell held when read: a cell that since changed type or lost its formula drops them.
  struct TCellAttributes {
    QByteArray Xml; // ` cm="1" vm="2"`
    std::uint8_t Type = 0;
    bool Formula = false;
  };
  std::map<std::pair<int, int>, TCellAttributes> CellAttributes;

  QByteArray SheetElement(const QByteArray &AName) const override {
    for (const TItem &item : Items)
      if (item.Name == AName) return item.Xml;
    return QByteArray();
  }
  // A copy keeps the elements that do not point at other parts (XlsxSheetCopy.cpp).
  std::shared_ptr<TFormatExtras> CloneForSheetCopy(QStringList &AWarnings) const override;
  // Column insert/delete in the kept elements and the parts they point at (XlsxColumnEdit.cpp).
  void CheckColumnEdit(const TColumnEditInfo &AEdit, const QString &ASheetName,
                       const TFormatExtras *AWorkbookExtras) const override;
  void FollowColumnEdit(const TColumnEditInfo &AEdit, const QString &ASheetName,
                        TFormatExtras *AWorkbookExtras, TColumnEditResult &AResult) override;
};
