// tabulyx-cli calc: recalculates a workbook from its formulas, reports the cells whose value
// changed and the functions the calculator does not know, and saves the results.

#include "CliCommands.h"

#include "batch/BatchCli.h"
#include "core/Errors.h"
#include "core/FileSafety.h"
#include "sheet/Workbook.h"
#include "sheet/calc/Calculator.h"
#include "sheet/io/WorkbookIo.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QString ValueText(const TCellValue &AV) {
  switch (AV.Type) {
  case TCellType::ctNumber: return QString::number(AV.Number, 'g', 17);
  case TCellType::ctString: return u'"' + AV.Text + u'"';
  case TCellType::ctBoolean: return AV.Number != 0 ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
  case TCellType::ctError: return AV.Text;
  default: return QStringLiteral("(空)");
  }
}

QJsonValue ValueJson(const TCellValue &AV) {
  switch (AV.Type) {
  case TCellType::ctNumber: return AV.Number;
  case TCellType::ctString:
  case TCellType::ctError: return AV.Text;
  case TCellType::ctBoolean: return AV.Number != 0;
  default: return QJsonValue();
  }
}

} // namespace

int CliCalc(const QStringList &AArgs) {
  QStringList args = AArgs;
  const QString usage = QStringLiteral("用法：tabulyx-cli calc FILE [-o OUT] [--json]");
  QString out;
  const qsizetype o = args.indexOf(QStringLiteral("-o"));
  if (o >= 0) {
    if (o + 1 >= args.size()) return CliFail(usage, 2);
    out = args[o + 1];
    args.remove(o, 2);
  }
  const bool json = args.removeAll(QStringLiteral("--json")) > 0;
  if (args.size() != 1 || args[0].startsWith(QLatin1String("--"))) return CliFail(usage, 2);
  const TCliLogScope log(json);
  try {
    TWorkbook wb;
    // the cached values as the file has them, to compare with
    SetCalculateOnLoad(false);
    wb.LoadFromFile(args[0]);
    SetCalculateOnLoad(true);
    TCalculator calc(wb);
    const TCalcStats stats = calc.CalculateAll(true);
    wb.SetCalcNeeded(false);
    if (stats.Circular > 0)
      LogWarning(QStringLiteral("公式存在循环引用：%1 个单元格的值记为 #NUM!").arg(stats.Circular));
    if (json) {
      QJsonArray changes;
      for (const TCalcChange &c : stats.Changes)
        changes.append(QJsonObject{{QStringLiteral("sheet"), wb.Sheet(c.Sheet).Name()},
                                   {QStringLiteral("cell"), CellRefName(c.Row, c.Col)},
                                   {QStringLiteral("before"), ValueJson(c.Before)},
                                   {QStringLiteral("after"), ValueJson(c.After)}});
      QJsonObject unknown;
      for (auto it = stats.UnknownFunctions.begin(); it != stats.UnknownFunctions.end(); ++it)
        unknown.insert(it.key(), it.value());
      const QJsonObject root{{QStringLiteral("file"), args[0]},
                             {QStringLiteral("formulas"), double(stats.Formulas)},
                             {QStringLiteral("calculated"), double(stats.Calculated)},
                             {QStringLiteral("unknown"), double(stats.Unknown)},
                             {QStringLiteral("circular"), double(stats.Circular)},
                             {QStringLiteral("changed"), changes},
                             {QStringLiteral("unknownFunctions"), unknown}};
      CliOut(QString::fromUtf8(QJsonDocument(root).toJson(QJsonDocument::Compact)) + u'\n');
    } else {
      QString text = QStringLiteral("公式 %1 个，已计算 %2 个，未知函数保留原值 %3 个，循环引用 %4 个，值变化 %5 个\n")
                         .arg(stats.Formulas).arg(stats.Calculated).arg(stats.Unknown).arg(stats.Circular)
                         .arg(stats.Changes.size());
      for (const TCalcChange &c : stats.Changes)
        text += QStringLiteral("%1!%2: %3 -> %4\n")
                    .arg(wb.Sheet(c.Sheet).Name(), CellRefName(c.Row, c.Col), ValueText(c.Before), ValueText(c.After));
      for (auto it = stats.UnknownFunctions.begin(); it != stats.UnknownFunctions.end(); ++it)
        text += QStringLiteral("未知：%1（%2 个单元格）\n").arg(it.key()).arg(it.value());
      CliOut(text);
    }
    if (!out.isEmpty() || !stats.Changes.empty()) SaveSpreadSheetAtomic(&wb, out.isEmpty() ? args[0] : out);
  } catch (const std::exception &e) {
    SetCalculateOnLoad(true);
    return CliFail(ErrorMessageOf(e));
  }
  return 0;
}
