#include "SheetSplitFrm.h"

#include "SheetSplitEngine.h"
#include "widgets/MessageBoxes.h"
#include "widgets/PropertyGrid.h"

#include <QDir>
#include <QTreeWidget>

TSheetSplitForm::TSheetSplitForm(QWidget *AParent)
    : TBatchDialogForm(std::make_unique<TSheetSplitEngine>(), AParent) {
  setObjectName(QStringLiteral("SheetSplitForm"));
  lstBook->setColumnWidth(1, 160);
  lstBook->setColumnWidth(2, 130);
  lstBook->setColumnWidth(3, 200);
  lstBook->setColumnWidth(4, 110);
  lstBook->setColumnWidth(5, 150);
  Initialize();
}

TSheetSplitEngine &TSheetSplitForm::SplitEngine() const { return static_cast<TSheetSplitEngine &>(Engine()); }

void TSheetSplitForm::RowButtonClick(TPropertyRow *ARow) {
  if (ARow && ARow->Name() == QLatin1String("rowOutDir"))
    PickRowFolder(ARow, QStringLiteral("选择输出目录"), Engine().Rows().ReadRowText(ARow->Name()));
}
