/*
 * Shows the plan of a TBookMergeEngine, which the constructor creates and hands to the base
 * dialog, before calling Initialize. The form itself only sets the plan list's six column widths,
 * opens a save dialog for the target workbook row, and supplies hints for the merge rows. Every
 * other row falls back to the base dialog's hint.
 */
#include "BookMergeFrm.h"

#include "BookMergeEngine.h"
#include "core/NamingUtils.h"
#include "widgets/MessageBoxes.h"
#include "widgets/PropertyGrid.h"

#include <QDir>
#include <QTreeWidget>
#include <QHash>

TBookMergeForm::TBookMergeForm(QWidget *AParent) : TBatchDialogForm(std::make_unique<TBookMergeEngine>(), AParent) {
  setObjectName(QStringLiteral("BookMergeForm"));
  // One width per plan list column, index 0 to 5.
  const int widths[] = {60, 200, 160, 130, 180, 160};
  for (int i = 0; i < 6; ++i)
    lstBook->setColumnWidth(i, widths[i]);
  Initialize();
}

// The cast holds because the constructor always gives the base a TBookMergeEngine.
TBookMergeEngine &TBookMergeForm::MergeEngine() const { return static_cast<TBookMergeEngine &>(Engine()); }

QString TBookMergeForm::GetMergedFile() const { return MergeEngine().GetMergedFile(); }

void TBookMergeForm::RowButtonClick(TPropertyRow *ARow) {
  // Only the target file row has a button handled here; clicks on other rows do nothing.
  if (!ARow || ARow->Name() != QLatin1String("rowTargetFile"))
    return;
  QString preset = ReadRowText(QStringLiteral("rowTargetFile"));
  // An empty row still opens the dialog on a sensible default name.
  if (preset.isEmpty())
    preset = QStringLiteral("合并结果.xlsx");
  QString path = TFileDialogs::GetSaveFileName(this, QStringLiteral("指定合并结果工作簿"), preset,
                                               QStringLiteral("Excel 工作簿|*.xlsx|Excel 97-2003|*.xls"));
  // An empty path means the dialog was cancelled, and the row keeps its old text.
  if (path.isEmpty())
    return;
  // A name chosen without an extension gets ".xlsx", so "汇总" becomes "汇总.xlsx".
  if (ExtractFileExt(path).isEmpty())
    path += QStringLiteral(".xlsx");
  ARow->SetText(QDir::toNativeSeparators(path));
  // Passes the new text on through the same handler an edit of the row goes through.
  edRowChange(ARow);
}

QString TBookMergeForm::RowHint(const QString &ARow) const {
  static const QHash<QString, QString> hints = {
      {QStringLiteral("rowTargetFile"),
       QStringLiteral("合并结果保存到的新工作簿；选中的各工作簿中的工作表都复制进这个文件。")},
      {QStringLiteral("rowSheetNaming"),
       QStringLiteral("复制进目标工作簿的每张表如何命名：源表名、“源文件名_表名”、源文件名，或序号。")},
      {QStringLiteral("rowSheetDupMode"),
       QStringLiteral("目标工作簿中表名重复时：跳过后来的表、覆盖先前的表，或在名称后加序号。")},
      {QStringLiteral("rowKeepFormat"),
       QStringLiteral("保留单元格样式、列宽、行高和合并单元格；不勾选时只复制值。")},
  };
  return hints.value(ARow, TBatchDialogForm::RowHint(ARow));
}
