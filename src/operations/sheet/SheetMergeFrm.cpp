#include "SheetMergeFrm.h"

#include "SheetMergeEngine.h"

#include <QTreeWidget>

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

TSheetMergeEngine &TSheetMergeForm::MergeEngine() const { return static_cast<TSheetMergeEngine &>(Engine()); }
