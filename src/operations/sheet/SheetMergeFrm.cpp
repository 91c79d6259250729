/*
 * Builds the sheet merge dialog around a TSheetMergeEngine that is handed to the base form, sets
 * the plan list's column widths before Initialize runs, and supplies hint texts keyed by option
 * row name. Any row not in the hint table gets the base form's hint.
 */
#include "SheetMergeFrm.h"

#include "SheetMergeEngine.h"

#include <QTreeWidget>
#include <QHash>

TSheetMergeForm::TSheetMergeForm(QWidget *AParent)
    : TBatchDialogForm(std::make_unique<TSheetMergeEngine>(), AParent) {
  setObjectName(QStringLiteral("SheetMergeForm"));
  lstBook->setColumnWidth(1, 200);
  lstBook->setColumnWidth(2, 180);
  lstBook->setColumnWidth(3, 90);
  lstBook->setColumnWidth(4, 110);
  lstBook->setColumnWidth(5, 200);
  Initialize();
}

// The cast holds because the constructor always hands the base form a TSheetMergeEngine.
TSheetMergeEngine &TSheetMergeForm::MergeEngine() const { return static_cast<TSheetMergeEngine &>(Engine()); }

QString TSheetMergeForm::RowHint(const QString &ARow) const {
  static const QHash<QString, QString> hints = {
      {QStringLiteral("rowNewSheetName"),
       QStringLiteral("合并结果写入的新工作表名称；表名中不允许的字符会被替换，留空时用“合并结果”。")},
      {QStringLiteral("rowHeaderRows"),
       QStringLiteral("每张源表开头的表头行数：表头只从第一张表取一次，其余表跳过这些行，只合并数据。")},
      {QStringLiteral("rowAddSourceCol"),
       QStringLiteral("勾选后在结果表中加一列，写明每行数据来自哪张工作表。")},
      {QStringLiteral("rowSourceColName"),
       QStringLiteral("来源列的表头文字，留空时用“来源表”；不添加来源列时不可改。")},
      {QStringLiteral("rowSkipEmptyRows"),
       QStringLiteral("整行都为空的行不复制到结果表中。")},
      {QStringLiteral("rowSkipHidden"),
       QStringLiteral("隐藏的工作表不参与合并。")},
  };
  return hints.value(ARow, TBatchDialogForm::RowHint(ARow));
}
