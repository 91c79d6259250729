#include "XlsSearchLaunch.h"

#include "AppException.h"
#include "FileListModel.h"
#include "MainFrm.h"
#include "widgets/XlsFrm.h"
#include "core/TextUtils.h"
#include "tools/XlsSearchFrm.h"
#include "widgets/MessageBoxes.h"

#include <QAction>
#include <QItemSelection>
#include <QTreeView>

namespace {

// Opens a hit's workbook; when it opened in the viewer, the viewer goes to the hit's cell (an
// installed spreadsheet program is only handed the file).
void OpenHit(const QString &APath, const QString &ASheet, int ARow, int ACol) {
  OpenWorkbook(APath);
  TXlsForm *viewer = TXlsForm::Existing();
  if (viewer && viewer->isVisible() && SameText(viewer->FilePath(), APath) && ARow >= 0)
    viewer->GotoCell(ASheet, ARow, ACol);
}

} // namespace

void InstallXlsSearchLauncher(TMainForm &AForm) {
  QAction *action = AForm.Action(QStringLiteral("actSearch"));
  if (!action)
    return;
  action->setEnabled(true);
  QObject::connect(action, &QAction::triggered, &AForm, [&AForm] { RunGuarded([&] { LaunchXlsSearch(AForm); }); });
}

void LaunchXlsSearch(TMainForm &AForm) {
  TFileListModel *list = AForm.FileList();
  if (list->rowCount() == 0) {
    TMessageBoxes::Information(&AForm, QStringLiteral("文件列表为空，请先添加工作簿。"));
    return;
  }
  QStringList all, selected;
  const QList<int> rows = AForm.SelectedRows();
  const QSet<int> chosen(rows.cbegin(), rows.cend());
  for (int row = 0; row < list->rowCount(); ++row) {
    const QString path = AForm.GetItemFilePath(row);
    if (path.isEmpty())
      continue;
    all << path;
    if (chosen.contains(row))
      selected << path;
  }
  QStringList hits;
  {
    TXlsSearchForm form(&AForm);
    // Modal to the main window only: the viewer that opens a hit stays usable beside the dialog.
    form.setWindowModality(Qt::WindowModal);
    form.SetAllFiles(&all);
    form.SetSelectedFiles(&selected);
    form.SetOpenWorkbook(OpenHit);
    form.exec(); // closed with "关闭"; the result says nothing
    form.GetHitFiles(&hits);
  }
  if (hits.isEmpty())
    return;
  auto *view = AForm.findChild<QTreeView *>(QStringLiteral("lstFile"));
  if (!view)
    return;
  const TCaseInsensitiveSet wanted(hits);
  QItemSelection selection;
  for (int row = 0; row < list->rowCount(); ++row)
    if (wanted.Contains(AForm.GetItemFilePath(row)))
      selection.select(list->index(row, 0), list->index(row, list->columnCount() - 1));
  view->setUpdatesEnabled(false);
  view->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  view->setUpdatesEnabled(true);
  AForm.lstFileChange();
}
