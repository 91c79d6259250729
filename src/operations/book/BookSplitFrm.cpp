#include "BookSplitFrm.h"

#include "BookCommon.h"
#include "BookSplitEngine.h"
#include "widgets/MessageBoxes.h"
#include "widgets/PropertyGrid.h"

#include <QDir>
#include <QTreeWidget>

TBookSplitForm::TBookSplitForm(QWidget *AParent) : TBatchDialogForm(std::make_unique<TBookSplitEngine>(), AParent) {
  setObjectName(QStringLiteral("BookSplitForm"));
  lstBook->setColumnWidth(0, 60);
  lstBook->setColumnWidth(1, 180);
  lstBook->setColumnWidth(2, 140);
  lstBook->setColumnWidth(3, 100);
  lstBook->setColumnWidth(4, 260);
  lstBook->setColumnWidth(5, 160);
  Initialize();
}

TBookSplitEngine &TBookSplitForm::SplitEngine() const { return static_cast<TBookSplitEngine &>(Engine()); }

void TBookSplitForm::RowButtonClick(TPropertyRow *ARow) {
  if (!ARow || ARow->Name() != QLatin1String("rowOutDir"))
    return;
  QString start = ReadRowText(QStringLiteral("rowOutDir"));
  if (start.isEmpty() || !QDir(start).exists()) {
    const QStringList &sources = Engine().SourceFiles();
    start = sources.isEmpty() ? QString() : FolderOf(sources.first());
  }
  PickRowFolder(ARow, QStringLiteral("选择统一输出目录"), start);
}
