/*
 * The cell-add dialog on the header-dialog base: it hands a new TCellAddEngine to the base, sets
 * the plan list's column widths, opens a file picker from the text-file row's button, and supplies
 * hints for its own option rows while every other row gets the base hint.
 */
#include "CellAddFrm.h"

#include "CellAddEngine.h"
#include "widgets/MessageBoxes.h"
#include "widgets/PropertyGrid.h"

#include <QDir>
#include <QTreeWidget>
#include <QHash>

// Column widths are set before Initialize runs; column 0 keeps the list's default width.
TCellAddForm::TCellAddForm(QWidget *AParent) : TCellHeaderForm(std::make_unique<TCellAddEngine>(), AParent) {
  setObjectName(QStringLiteral("CellAddForm"));
  lstBook->setColumnWidth(1, 160);
  lstBook->setColumnWidth(2, 110);
  lstBook->setColumnWidth(3, 70);
  lstBook->setColumnWidth(4, 80);
  lstBook->setColumnWidth(5, 200);
  Initialize();
}

// The static_cast holds only because the constructor gave the base a TCellAddEngine, which
// Engine() returns.
TCellAddEngine &TCellAddForm::AddEngine() const { return static_cast<TCellAddEngine &>(Engine()); }

// Only the name-list file row has a button action here; a null row or any other row does nothing.
void TCellAddForm::RowButtonClick(TPropertyRow *ARow) {
  if (ARow && ARow->Name() == QLatin1String("rowTxtFile"))
    PickRowFile(ARow, QStringLiteral("选择名称列表 txt"), QStringLiteral("文本文件|*.txt|所有文件|*.*"));
}

QString TCellAddForm::RowHint(const QString &ARow) const {
  static const QHash<QString, QString> hints = {
      {QStringLiteral("rowNameMode"),
       QStringLiteral("新列表头名的来源：直接在“名称列表”中输入、按前缀 + 序号自动生成，或从 txt 文件逐行读取。")},
      {QStringLiteral("rowFixedNames"),
       QStringLiteral("“直接输入名称列表”时使用：每行一个新列的表头名，有几行就新建几列。")},
      {QStringLiteral("rowPrefix"),
       QStringLiteral("“前缀+自动序号”时写在序号前面的文字，例如“新列1”“新列2”。")},
      {QStringLiteral("rowColCount"),
       QStringLiteral("“前缀+自动序号”时每张表新建的列数。")},
      {QStringLiteral("rowAnchorHeader"),
       QStringLiteral("新列插在表头为这个名称的列之前；表头行中按此名称查找。")},
      {QStringLiteral("rowAnchorMiss"),
       QStringLiteral("表中找不到锚点表头名时：跳过这张表、插到 A 列之前，或接在已用区域的最后一列之后。")},
      {QStringLiteral("rowDupMode"),
       QStringLiteral("表头行中已有同名列时：仍然新建，或跳过这个名称；计划中列出每张表实际新建的列名。")},
  };
  // Rows missing from this table, including rows the base defines, get the base class's hint.
  return hints.value(ARow, TCellHeaderForm::RowHint(ARow));
}
