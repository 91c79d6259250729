/*
 * Builds the cell split dialog on a TCellSplitEngine, sets the widths of the plan list's columns,
 * and gives a hint for each split option row, falling back to the base form's hints for the
 * others.
 */
#include "CellSplitFrm.h"

#include "CellSplitEngine.h"

#include <QTreeWidget>
#include <QHash>

TCellSplitForm::TCellSplitForm(QWidget *AParent) : TCellHeaderForm(std::make_unique<TCellSplitEngine>(), AParent) {
  setObjectName(QStringLiteral("CellSplitForm"));
  // Columns 1 to 4 are the workbook, sheet, row count and split column of PlanColumns; the
  // sequence and status columns keep their default widths.
  lstBook->setColumnWidth(1, 160);
  lstBook->setColumnWidth(2, 110);
  lstBook->setColumnWidth(3, 70);
  lstBook->setColumnWidth(4, 110);
  Initialize();
}

// The static_cast holds because the constructor always passes a TCellSplitEngine.
TCellSplitEngine &TCellSplitForm::SplitEngine() const { return static_cast<TCellSplitEngine &>(Engine()); }

QString TCellSplitForm::RowHint(const QString &ARow) const {
  static const QHash<QString, QString> hints = {
      {QStringLiteral("rowSourceHeader"),
       QStringLiteral("要拆分的列，按表头行中的名称查找。")},
      {QStringLiteral("rowSplitMode"),
       QStringLiteral("按分隔符切开文字，或按字符类型智能识别：连续的汉字、数字、英文字母各成一段。")},
      {QStringLiteral("rowDelimiter"),
       QStringLiteral("“按分隔符”时用来切分的文字，可以是多个字符或空格。")},
      {QStringLiteral("rowSkipEmpty"),
       QStringLiteral("连续的分隔符之间的空段不单独成列。")},
      {QStringLiteral("rowUseDisplayText"),
       QStringLiteral("拆分单元格显示的文字（如格式化后的日期、金额）；不勾选时取单元格的原始值。")},
      {QStringLiteral("rowNewHeaderPrefix"),
       QStringLiteral("新列表头名的前缀，后接序号；留空时用源列表头名加序号。拆出的新列插在源列之后，源列保留第一段。")},
  };
  // Rows with no entry here, such as the header row and the save rows, get the base form's hint.
  return hints.value(ARow, TCellHeaderForm::RowHint(ARow));
}
