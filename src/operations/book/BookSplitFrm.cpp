/*
 * Shows the plan of a TBookSplitEngine, which the constructor creates and hands to the base
 * dialog, before calling Initialize. The form sets the widths of the plan list's six columns. It
 * also starts the folder picker for the unified output folder row and gives each split option row
 * its hint text. Rows it has no hint for get the base dialog's hint.
 */
#include "BookSplitFrm.h"

#include "BookCommon.h"
#include "BookSplitEngine.h"
#include "widgets/MessageBoxes.h"
#include "widgets/PropertyGrid.h"

#include <QDir>
#include <QTreeWidget>
#include <QHash>

TBookSplitForm::TBookSplitForm(QWidget *AParent) : TBatchDialogForm(std::make_unique<TBookSplitEngine>(), AParent) {
  setObjectName(QStringLiteral("BookSplitForm"));
  // The widths follow the engine's six plan columns in order: number, source workbook, sheet,
  // structure, output file and status.
  lstBook->setColumnWidth(0, 60);
  lstBook->setColumnWidth(1, 180);
  lstBook->setColumnWidth(2, 140);
  lstBook->setColumnWidth(3, 100);
  lstBook->setColumnWidth(4, 260);
  lstBook->setColumnWidth(5, 160);
  Initialize();
}

// The cast holds because the constructor always gives the base a TBookSplitEngine.
TBookSplitEngine &TBookSplitForm::SplitEngine() const { return static_cast<TBookSplitEngine &>(Engine()); }

void TBookSplitForm::RowButtonClick(TPropertyRow *ARow) {
  // Only the unified output folder row has a button handled here.
  if (!ARow || ARow->Name() != QLatin1String("rowOutDir"))
    return;
  QString start = ReadRowText(QStringLiteral("rowOutDir"));
  // A folder that is empty or gone is replaced by the first source's folder. With no sources, the
  // picker starts at an empty path.
  if (start.isEmpty() || !QDir(start).exists()) {
    const QStringList &sources = Engine().SourceFiles();
    start = sources.isEmpty() ? QString() : FolderOf(sources.first());
  }
  PickRowFolder(ARow, QStringLiteral("选择统一输出目录"), start);
}

QString TBookSplitForm::RowHint(const QString &ARow) const {
  static const QHash<QString, QString> hints = {
      {QStringLiteral("rowOutDirMode"),
       QStringLiteral("拆出的文件放在哪里：源文件所在的文件夹、下面的“统一目录”，或源文件所在文件夹下的子目录。")},
      {QStringLiteral("rowOutDir"),
       QStringLiteral("输出目录选“统一目录”时，所有拆分结果都保存到这个文件夹。")},
      {QStringLiteral("rowSubDirName"),
       QStringLiteral("输出到子目录时的子目录名，{book} 代表源文件名。")},
      {QStringLiteral("rowPerSourceSubDir"),
       QStringLiteral("输出到统一目录或子目录时，再为每本源工作簿单独建一个以它命名的文件夹，不同工作簿的结果不会混在一起。")},
      {QStringLiteral("rowFileNameTpl"),
       QStringLiteral("每个新文件的文件名模板：{book} 源文件名，{sheet} 工作表名，{index} 表序号，{date} 日期，{time} 时间。")},
      {QStringLiteral("rowOutExt"),
       QStringLiteral("新文件的格式：与源工作簿相同，或统一保存为 .xlsx 或 .xls。")},
      {QStringLiteral("rowIndexWidth"),
       QStringLiteral("文件名中 {index} 的位数，不足时前面补 0；模板中没有 {index} 时不可改。")},
      {QStringLiteral("rowSkipEmpty"),
       QStringLiteral("没有任何内容的工作表不单独生成文件。")},
      {QStringLiteral("rowSkipHidden"),
       QStringLiteral("隐藏的工作表不单独生成文件。")},
      {QStringLiteral("rowSheetFilter"),
       QStringLiteral("只拆分名称符合条件的工作表：可用 * 和 ? 通配，多个条件用“|”分隔，以“!”开头表示排除；留空拆分全部。")},
      {QStringLiteral("rowKeepFormat"),
       QStringLiteral("保留单元格样式、列宽、行高和合并单元格；不勾选时只复制值。")},
      {QStringLiteral("rowKeepSheetName"),
       QStringLiteral("新文件中的工作表沿用原表名；不勾选时使用默认表名。")},
      {QStringLiteral("rowDupMode"),
       QStringLiteral("目标文件已存在时：跳过不写、覆盖它，或在文件名后加序号另存。")},
  };
  // Unknown rows fall back to the base dialog's hint.
  return hints.value(ARow, TBatchDialogForm::RowHint(ARow));
}
