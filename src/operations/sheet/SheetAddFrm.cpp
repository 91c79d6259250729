/*
 * Builds the sheet add dialog on a TSheetAddEngine. It sets the plan list's column widths, opens a
 * file picker for the name-list row and gives each option row a hint, falling back to the base
 * form's hints for the others.
 */
#include "SheetAddFrm.h"

#include "SheetAddEngine.h"
#include "widgets/MessageBoxes.h"
#include "widgets/PropertyGrid.h"

#include <QDir>
#include <QTreeWidget>
#include <QHash>

TSheetAddForm::TSheetAddForm(QWidget *AParent) : TBatchDialogForm(std::make_unique<TSheetAddEngine>(), AParent) {
  setObjectName(QStringLiteral("SheetAddForm"));
  // Columns 1 to 5 are the workbook, existing sheet count, new name, position and status of
  // PlanColumns.
  lstBook->setColumnWidth(1, 180);
  lstBook->setColumnWidth(2, 60);
  lstBook->setColumnWidth(3, 120);
  lstBook->setColumnWidth(4, 120);
  lstBook->setColumnWidth(5, 220);
  Initialize();
}

// The static_cast holds because the constructor always passes a TSheetAddEngine.
TSheetAddEngine &TSheetAddForm::AddEngine() const { return static_cast<TSheetAddEngine &>(Engine()); }

// Only the name-list file row reacts to its button; clicks on other rows' buttons do nothing here.
void TSheetAddForm::RowButtonClick(TPropertyRow *ARow) {
  if (ARow && ARow->Name() == QLatin1String("rowTxtFile"))
    PickRowFile(ARow, QStringLiteral("选择名称列表 txt"), QStringLiteral("文本文件|*.txt|所有文件|*.*"));
}

QString TSheetAddForm::RowHint(const QString &ARow) const {
  static const QHash<QString, QString> hints = {
      {QStringLiteral("rowNameMode"),
       QStringLiteral("新工作表名称的来源：按前缀 + 序号自动生成、从 txt 文件逐行读取，或直接在“名称列表”中输入。")},
      {QStringLiteral("rowFixedNames"),
       QStringLiteral("“直接输入名称列表”时使用：每行一个新工作表名称，每个名称在每本工作簿中新建一张表。")},
      {QStringLiteral("rowCount"),
       QStringLiteral("“自定义序号”时每本工作簿新建的工作表数量，计划中每本工作簿列出相应数量的新表。")},
      {QStringLiteral("rowPrefix"),
       QStringLiteral("自动命名时写在序号前面的文字，例如前缀“Sheet”、序号 1 得到“Sheet1”。")},
      {QStringLiteral("rowSuffix"),
       QStringLiteral("自动命名时写在序号后面的文字。")},
      {QStringLiteral("rowInsertPos"),
       QStringLiteral("新工作表在工作簿中的位置：末尾、开头，或“锚点表名”所指工作表的前后。")},
      {QStringLiteral("rowAnchorSheet"),
       QStringLiteral("插入位置选“指定表之后”或“指定表之前”时作为参照的工作表名称。")},
      {QStringLiteral("rowContentSrc"),
       QStringLiteral("新工作表是空白表，还是复制本工作簿中“模板表名”所指的工作表（内容和格式一起复制）。")},
      {QStringLiteral("rowTemplateSheet"),
       QStringLiteral("新表内容选“复制本簿现有表”时，被复制的工作表名称。")},
      {QStringLiteral("rowDupMode"),
       QStringLiteral("工作簿中已有同名工作表时：跳过不建、清空原表后沿用它，或在名称后加序号自动改名。")},
  };
  // Rows with no entry here, such as the numbering, encoding, trim and save rows, get the base
  // form's hint.
  return hints.value(ARow, TBatchDialogForm::RowHint(ARow));
}
