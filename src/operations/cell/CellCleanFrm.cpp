#include "CellCleanFrm.h"

#include "CellCleanEngine.h"

#include <QTreeWidget>

TCellCleanForm::TCellCleanForm(QWidget *AParent) : TBatchDialogForm(std::make_unique<TCellCleanEngine>(), AParent) {
  setObjectName(QStringLiteral("CellCleanForm"));
  lstBook->setColumnWidth(1, 200);
  lstBook->setColumnWidth(2, 140);
  lstBook->setColumnWidth(3, 110);
  Initialize();
}
