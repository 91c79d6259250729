// What a copy of a worksheet keeps of the elements the reader set aside: everything that stands
// on its own (views, page margins, conditional formats, data validation, filters); elements that
// point at other parts through relationships (drawings, tables, controls) stay with the original.

#include "sheet/xlsx/XlsxExtras.h"

#include <QRegularExpression>

std::shared_ptr<TFormatExtras> TXlsxSheetExtras::CloneForSheetCopy(QStringList &AWarnings) const {
  auto copy = std::make_shared<TXlsxSheetExtras>();
  copy->RootAttributes = RootAttributes;
  copy->RelType = RelType;
  static const QRegularExpression KRelAttr(QStringLiteral("\\s[A-Za-z_][\\w.-]*:id=\"[^\"]*\""));
  for (const TItem &item : Items) {
    if (item.Xml.isEmpty() || !QString::fromUtf8(item.Xml).contains(KRelAttr)) {
      copy->Items.push_back(item);
      continue;
    }
    if (item.Name == "pageSetup") {
      // Only the printer settings part is left behind; the page setup itself stays.
      QString xml = QString::fromUtf8(item.Xml);
      xml.remove(KRelAttr);
      copy->Items.push_back({item.Name, xml.toUtf8()});
      continue;
    }
    if (item.Name == "legacyDrawing" && !CommentCells.empty()) continue; // comments get a new one
    AWarnings << QStringLiteral("未能复制“%1”（它引用了工作簿中的其他部件，只保留在原工作表中）")
                     .arg(QString::fromUtf8(item.Name));
  }
  return copy;
}
