/*
 * Sets up the cell merge dialog on a TCellMergeEngine. It sizes the plan list's columns and gives
 * a hint for each merge option, falling back to the header-row base for the others.
 */
#include "CellMergeFrm.h"

#include "CellMergeEngine.h"

#include <QTreeWidget>
#include <QHash>

TCellMergeForm::TCellMergeForm(QWidget *AParent) : TCellHeaderForm(std::make_unique<TCellMergeEngine>(), AParent) {
  setObjectName(QStringLiteral("CellMergeForm"));
  // Columns 1 to 4 follow PlanColumns (book, sheet, data rows, matched columns); the number and
  // status columns keep their default widths.
  lstBook->setColumnWidth(1, 160);
  lstBook->setColumnWidth(2, 110);
  lstBook->setColumnWidth(3, 70);
  lstBook->setColumnWidth(4, 110);
  Initialize();
}

// The cast holds because the constructor always passes a TCellMergeEngine to the base.
TCellMergeEngine &TCellMergeForm::MergeEngine() const { return static_cast<TCellMergeEngine &>(Engine()); }

QString TCellMergeForm::RowHint(const QString &ARow) const {
  static const QHash<QString, QString> hints = {
      {QStringLiteral("rowDirection"),
       QStringLiteral("行合并：把指定列中上下相邻、内容相同的单元格合并成合并单元格，内容不变；列合并：把几列的文字逐行拼接到最左一列，再删去其余各列。")},
      {QStringLiteral("rowTargetHeaders"),
       QStringLiteral("行合并时要处理的列，按表头名指定，每行一个。")},
      {QStringLiteral("rowHeaderMiss"),
       QStringLiteral("表中缺少某个目标表头名时：跳过整张表，或只处理找到的列。")},
      {QStringLiteral("rowUnmergeFirst"),
       QStringLiteral("合并前先删除这些列数据区中已有的合并单元格（包括跨到其他列的），再按内容重新合并。")},
      {QStringLiteral("rowColSourceHeaders"),
       QStringLiteral("列合并时参与拼接的列，按表头名指定，每行一个，拼接顺序即书写顺序。")},
      {QStringLiteral("rowColHeaderMiss"),
       QStringLiteral("表中缺少某个源列表头名时：跳过整张表，或只拼接找到的列。")},
      {QStringLiteral("rowSeparator"),
       QStringLiteral("拼接时放在各列文字之间的分隔文字，可以是空格；留空时直接相连。")},
      {QStringLiteral("rowSkipEmpty"),
       QStringLiteral("空单元格不参与拼接，不会出现连续的分隔符。")},
      {QStringLiteral("rowUseDisplayText"),
       QStringLiteral("拼接单元格显示的文字（如格式化后的日期、金额）；不勾选时取单元格的原始值。")},
      {QStringLiteral("rowResultHeader"),
       QStringLiteral("拼接结果列的表头名；留空时保留最左源列原来的表头。")},
  };
  // Rows without a merge hint, such as the header row, fall through to the base's hint.
  return hints.value(ARow, TCellHeaderForm::RowHint(ARow));
}
