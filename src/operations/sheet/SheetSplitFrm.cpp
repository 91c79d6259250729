/*
 * Builds the sheet split dialog on a TSheetSplitEngine it creates and hands to TBatchDialogForm.
 * It also sets the widths of the plan list's columns, opens a folder picker for the output
 * directory row, and supplies a hint for each option row, falling back to the base form's hints
 * for any other row.
 */
#include "SheetSplitFrm.h"

#include "SheetSplitEngine.h"
#include "widgets/MessageBoxes.h"
#include "widgets/PropertyGrid.h"

#include <QDir>
#include <QTreeWidget>
#include <QHash>

TSheetSplitForm::TSheetSplitForm(QWidget *AParent)
    : TBatchDialogForm(std::make_unique<TSheetSplitEngine>(), AParent) {
  setObjectName(QStringLiteral("SheetSplitForm"));
  // Column 0 keeps its default width; columns 1 to 5 get fixed widths before Initialize runs.
  lstBook->setColumnWidth(1, 160);
  lstBook->setColumnWidth(2, 130);
  lstBook->setColumnWidth(3, 200);
  lstBook->setColumnWidth(4, 110);
  lstBook->setColumnWidth(5, 150);
  Initialize();
}

// The static cast relies on the constructor having passed a TSheetSplitEngine to the base form as
// its engine.
TSheetSplitEngine &TSheetSplitForm::SplitEngine() const { return static_cast<TSheetSplitEngine &>(Engine()); }

void TSheetSplitForm::RowButtonClick(TPropertyRow *ARow) {
  // Only the output folder row is handled here, and clicks on any other row do nothing. The picker
  // starts from the row's current text.
  if (ARow && ARow->Name() == QLatin1String("rowOutDir"))
    PickRowFolder(ARow, QStringLiteral("选择输出目录"), Engine().Rows().ReadRowText(ARow->Name()));
}

QString TSheetSplitForm::RowHint(const QString &ARow) const {
  static const QHash<QString, QString> hints = {
      {QStringLiteral("rowSplitMode"),
       QStringLiteral("把每张表拆成多块：按固定行数切块、按某一列的值分组（值相同的行在同一块），或按固定列数切块；每块写入一个新文件。")},
      {QStringLiteral("rowChunkRows"),
       QStringLiteral("“按固定行数分块”时每块包含的数据行数。")},
      {QStringLiteral("rowGroupCol"),
       QStringLiteral("“按某列值分组”时作为分组依据的列，从 0 开始数：0 为 A 列，1 为 B 列。")},
      {QStringLiteral("rowChunkCols"),
       QStringLiteral("“按固定列数分块”时每块包含的列数。")},
      {QStringLiteral("rowKeepKeyCol"),
       QStringLiteral("按列分块时每块都带上第一列（通常是编号或姓名），便于对照。")},
      {QStringLiteral("rowHeaderRows"),
       QStringLiteral("表头所占的行数，0 表示没有表头；表头不参与分块和分组。")},
      {QStringLiteral("rowCopyHeader"),
       QStringLiteral("勾选后每一块的开头都复制一份表头；表头行数为 0 时不可用。")},
      {QStringLiteral("rowKeepFormat"),
       QStringLiteral("保留单元格样式、列宽、行高和合并单元格；不勾选时只复制值。")},
      {QStringLiteral("rowNewNameTpl"),
       QStringLiteral("拆出的工作表名称模板：{sheet} 原表名，{index} 块序号，{value} 分组值，{rows} 行数，{cols} 列数，{date} 日期，{time} 时间。")},
      {QStringLiteral("rowOutDir"),
       QStringLiteral("拆分结果文件保存的文件夹；留空时保存在源工作簿所在的文件夹。")},
      {QStringLiteral("rowOutFileTpl"),
       QStringLiteral("结果文件名模板：{book} 源文件名，其余占位符同“新表命名模板”。")},
      {QStringLiteral("rowOutExt"),
       QStringLiteral("结果文件的格式：与源工作簿相同，或统一保存为 .xlsx 或 .xls。")},
      {QStringLiteral("rowDupMode"),
       QStringLiteral("结果文件已存在时：跳过不写、覆盖它，或在文件名后加序号另存。")},
  };
  // Rows with no entry in the table get the hint of TBatchDialogForm.
  return hints.value(ARow, TBatchDialogForm::RowHint(ARow));
}
