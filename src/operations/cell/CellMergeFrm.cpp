#include "CellMergeFrm.h"

#include "CellMergeEngine.h"

#include <QTreeWidget>

TCellMergeForm::TCellMergeForm(QWidget *AParent) : TCellHeaderForm(std::make_unique<TCellMergeEngine>(), AParent) {
  setObjectName(QStringLiteral("CellMergeForm"));
  lstBook->setColumnWidth(1, 160);
  lstBook->setColumnWidth(2, 110);
  lstBook->setColumnWidth(3, 70);
  lstBook->setColumnWidth(4, 110);
  Initialize();
}

TCellMergeEngine &TCellMergeForm::MergeEngine() const { return static_cast<TCellMergeEngine &>(Engine()); }
