/*
 * Checks a sheet name against fixed rules, then against the other sheets of the workbook without
 * regard to case. The first rule that fails supplies the message, which is returned or thrown.
 */
#include "sheet/SheetNames.h"

#include "core/TextUtils.h"
#include "sheet/Workbook.h"

QString SheetNameProblem(const QString &AName) {
  if (AName.isEmpty()) return QStringLiteral("工作表名称不能为空");
  // Length is counted in UTF-16 units, so a character outside the basic plane counts twice.
  if (AName.size() > KMaxSheetNameLength)
    return QStringLiteral("工作表名称“%1”超过 %2 个字符").arg(AName).arg(KMaxSheetNameLength);
  for (QChar ch : AName) {
    if (QStringView(u":\\/?*[]").contains(ch))
      return QStringLiteral("工作表名称“%1”含有不允许的字符“%2”（不能使用 : \\ / ? * [ ]）").arg(AName, ch);
    if (ch.unicode() < 32)
      return QStringLiteral("工作表名称“%1”含有控制字符").arg(AName);
  }
  if (AName.startsWith(u'\'') || AName.endsWith(u'\''))
    return QStringLiteral("工作表名称“%1”不能以单引号开头或结尾").arg(AName);
  if (SameText(AName, QStringLiteral("History")))
    return QStringLiteral("“%1”是保留名称，不能用作工作表名称").arg(AName);
  return QString();
}

void ValidateSheetName(const TWorkbook &AWorkbook, const QString &AName, int AIgnoreIndex) {
  const QString problem = SheetNameProblem(AName);
  if (!problem.isEmpty()) throw TSheetNameError(problem);
  // AIgnoreIndex lets a renamed sheet keep its own name; the default -1 matches no sheet, so every
  // sheet is compared.
  for (int i = 0; i < AWorkbook.SheetCount(); ++i)
    if (i != AIgnoreIndex && SameText(AWorkbook.Sheet(i).Name(), AName))
      throw TSheetNameError(QStringLiteral("工作簿中已有名为“%1”的工作表").arg(AWorkbook.Sheet(i).Name()));
}
