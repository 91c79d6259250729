/*
 * The cell-clean dialog on the batch-dialog base: it gives the base a TCellCleanEngine, sets
 * widths for list columns 1 to 3, and maps each cleaning rule's row name to a hint, while rows
 * missing from the table, such as the save rows, get the base hint.
 */
#include "CellCleanFrm.h"

#include "CellCleanEngine.h"

#include <QTreeWidget>
#include <QHash>

// Widths are set before Initialize; columns 0 and 4 keep the list's default width.
TCellCleanForm::TCellCleanForm(QWidget *AParent) : TBatchDialogForm(std::make_unique<TCellCleanEngine>(), AParent) {
  setObjectName(QStringLiteral("CellCleanForm"));
  lstBook->setColumnWidth(1, 200);
  lstBook->setColumnWidth(2, 140);
  lstBook->setColumnWidth(3, 110);
  Initialize();
}

QString TCellCleanForm::RowHint(const QString &ARow) const {
  // The static table is built on the first call and shared by every instance of the form.
  static const QHash<QString, QString> hints = {
      {QStringLiteral("rowTrim"),
       QStringLiteral("去掉文字首尾的空格。")},
      {QStringLiteral("rowCollapseSpaces"),
       QStringLiteral("把文字中连续的多个空白字符合并为一个空格。")},
      {QStringLiteral("rowRemoveLineBreaks"),
       QStringLiteral("把单元格中的换行、回车和制表符换成一个空格，文字变为一行。")},
      {QStringLiteral("rowRemoveInvisible"),
       QStringLiteral("删除看不见却会影响查找和比较的字符：控制符、零宽字符和 BOM。")},
      {QStringLiteral("rowFullToHalf"),
       QStringLiteral("把全角的字母、数字、标点和空格转为半角。")},
      {QStringLiteral("rowCaseMode"),
       QStringLiteral("英文字母的大小写：不转换、全部大写、全部小写，或每个单词首字母大写。")},
      {QStringLiteral("rowRemoveHtml"),
       QStringLiteral("删除文字中的 HTML 标签（如 <b>、<br>），只保留标签之间的文字。")},
      {QStringLiteral("rowReplaceEnabled"),
       QStringLiteral("勾选后按下面的“查找内容”和“替换为”在每个文字单元格中替换。")},
      {QStringLiteral("rowFindText"),
       QStringLiteral("要查找的文字（按原样匹配，不是通配符或正则表达式）。")},
      {QStringLiteral("rowReplaceWith"),
       QStringLiteral("查找到的文字替换成的内容；留空时把查找到的文字删除。")},
      {QStringLiteral("rowMatchCase"),
       QStringLiteral("查找时区分英文字母大小写。")},
      {QStringLiteral("rowTextToNumber"),
       QStringLiteral("把看起来是数字的文字（可带千分位逗号、货币符号）转为真正的数值，便于计算和排序。")},
      {QStringLiteral("rowFormulaToValue"),
       QStringLiteral("把公式替换为它当前的计算结果，公式本身不再保留。")},
      {QStringLiteral("rowClearFormat"),
       QStringLiteral("清除已用区域中单元格的字体、填充、边框等样式，恢复为默认样式；单元格的值保留。")},
      {QStringLiteral("rowClearComment"),
       QStringLiteral("删除单元格上的批注。")},
      {QStringLiteral("rowClearHyperlink"),
       QStringLiteral("删除单元格上的超链接，单元格中的文字保留。")},
  };
  // A row with no entry here falls back to TBatchDialogForm's hint.
  return hints.value(ARow, TBatchDialogForm::RowHint(ARow));
}
