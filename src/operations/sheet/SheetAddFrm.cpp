#include "SheetAddFrm.h"

#include "SheetAddEngine.h"
#include "widgets/MessageBoxes.h"
#include "widgets/PropertyGrid.h"

#include <QDir>
#include <QTreeWidget>

TSheetAddForm::TSheetAddForm(QWidget *AParent) : TBatchDialogForm(std::make_unique<TSheetAddEngine>(), AParent) {
  setObjectName(QStringLiteral("SheetAddForm"));
  lstBook->setColumnWidth(1, 180);
  lstBook->setColumnWidth(2, 60);
  lstBook->setColumnWidth(3, 120);
  lstBook->setColumnWidth(4, 120);
  lstBook->setColumnWidth(5, 220);
  Initialize();
}

TSheetAddEngine &TSheetAddForm::AddEngine() const { return static_cast<TSheetAddEngine &>(Engine()); }

void TSheetAddForm::RowButtonClick(TPropertyRow *ARow) {
  if (ARow && ARow->Name() == QLatin1String("rowTxtFile"))
    PickRowFile(ARow, QStringLiteral("选择名称列表 txt"), QStringLiteral("文本文件|*.txt|所有文件|*.*"));
}
