#include "CellAddFrm.h"

#include "CellAddEngine.h"
#include "widgets/MessageBoxes.h"
#include "widgets/PropertyGrid.h"

#include <QDir>
#include <QTreeWidget>

TCellAddForm::TCellAddForm(QWidget *AParent) : TCellHeaderForm(std::make_unique<TCellAddEngine>(), AParent) {
  setObjectName(QStringLiteral("CellAddForm"));
  lstBook->setColumnWidth(1, 160);
  lstBook->setColumnWidth(2, 110);
  lstBook->setColumnWidth(3, 70);
  lstBook->setColumnWidth(4, 80);
  lstBook->setColumnWidth(5, 200);
  Initialize();
}

TCellAddEngine &TCellAddForm::AddEngine() const { return static_cast<TCellAddEngine &>(Engine()); }

void TCellAddForm::RowButtonClick(TPropertyRow *ARow) {
  if (ARow && ARow->Name() == QLatin1String("rowTxtFile"))
    PickRowFile(ARow, QStringLiteral("选择名称列表 txt"), QStringLiteral("文本文件|*.txt|所有文件|*.*"));
}
