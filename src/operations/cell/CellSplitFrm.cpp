#include "CellSplitFrm.h"

#include "CellSplitEngine.h"

#include <QTreeWidget>

TCellSplitForm::TCellSplitForm(QWidget *AParent) : TCellHeaderForm(std::make_unique<TCellSplitEngine>(), AParent) {
  setObjectName(QStringLiteral("CellSplitForm"));
  lstBook->setColumnWidth(1, 160);
  lstBook->setColumnWidth(2, 110);
  lstBook->setColumnWidth(3, 70);
  lstBook->setColumnWidth(4, 110);
  Initialize();
}

TCellSplitEngine &TCellSplitForm::SplitEngine() const { return static_cast<TCellSplitEngine &>(Engine()); }
