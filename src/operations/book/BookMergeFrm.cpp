#include "BookMergeFrm.h"

#include "BookMergeEngine.h"
#include "core/NamingUtils.h"
#include "widgets/MessageBoxes.h"
#include "widgets/PropertyGrid.h"

#include <QDir>
#include <QTreeWidget>

TBookMergeForm::TBookMergeForm(QWidget *AParent) : TBatchDialogForm(std::make_unique<TBookMergeEngine>(), AParent) {
  setObjectName(QStringLiteral("BookMergeForm"));
  const int widths[] = {60, 200, 160, 130, 180, 160};
  for (int i = 0; i < 6; ++i)
    lstBook->setColumnWidth(i, widths[i]);
  Initialize();
}

TBookMergeEngine &TBookMergeForm::MergeEngine() const { return static_cast<TBookMergeEngine &>(Engine()); }

QString TBookMergeForm::GetMergedFile() const { return MergeEngine().GetMergedFile(); }

void TBookMergeForm::RowButtonClick(TPropertyRow *ARow) {
  if (!ARow || ARow->Name() != QLatin1String("rowTargetFile"))
    return;
  QString preset = ReadRowText(QStringLiteral("rowTargetFile"));
  if (preset.isEmpty())
    preset = QStringLiteral("合并结果.xlsx");
  QString path = TFileDialogs::GetSaveFileName(this, QStringLiteral("指定合并结果工作簿"), preset,
                                               QStringLiteral("Excel 工作簿|*.xlsx|Excel 97-2003|*.xls"));
  if (path.isEmpty())
    return;
  if (ExtractFileExt(path).isEmpty())
    path += QStringLiteral(".xlsx");
  ARow->SetText(QDir::toNativeSeparators(path));
  edRowChange(ARow);
}
