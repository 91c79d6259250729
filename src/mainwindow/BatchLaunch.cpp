/*
 * Builds one TBatchLauncher per batch command and runs the shared sequence behind each.
 * BatchLaunchers creates the table once. InstallBatchLaunchers enables each action found on the
 * main form and connects it to LaunchBatchDialog under RunGuarded. LaunchBatchDialog checks the
 * selection against the launcher's minimum and lets Open create the dialog over the selected
 * paths. After an accepted run it uses Results to add created files and refresh rewritten ones,
 * then updates the details, the preview and any visible viewer.
 */
#include "BatchLaunch.h"

#include "AppException.h"
#include "FileListModel.h"
#include "MainFrm.h"
#include "core/LogImpl.h"
#include "core/TextUtils.h"
#include "operations/cell/CellAddFrm.h"
#include "operations/cell/CellCleanFrm.h"
#include "operations/cell/CellMergeFrm.h"
#include "operations/cell/CellSplitFrm.h"
#include "operations/sheet/SheetAddFrm.h"
#include "operations/book/BookAddFrm.h"
#include "operations/book/BookMergeFrm.h"
#include "operations/book/BookSplitFrm.h"
#include "operations/sheet/SheetMergeFrm.h"
#include "operations/sheet/SheetSplitFrm.h"
#include "pdf/XlsToPdfFrm.h"
#include "widgets/MessageBoxes.h"
#include "widgets/XlsFrm.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

// A launcher of a dialog built on TBatchDialogForm.
template <typename TForm>
TBatchLauncher FormLauncher(const char *AAction, int AMinSelected, const QString &ALogText, const QString &ABoxText) {
  TBatchLauncher launcher;
  launcher.Action = QString::fromLatin1(AAction);
  launcher.MinSelected = AMinSelected;
  launcher.LogText = ALogText;
  launcher.BoxText = ABoxText;
  launcher.Open = [](QWidget *AOwner, const QStringList &ASelection) {
    auto form = std::make_unique<TForm>(AOwner);
    // The form receives the selection's address; LaunchBatchDialog keeps that list alive until the
    // dialog is destroyed.
    form->SetSourceFiles(&ASelection);
    return std::unique_ptr<QDialog>(std::move(form));
  };
  // Results casts back to TForm, which holds only for a dialog created by this same launcher's
  // Open.
  launcher.Results = [](QDialog *ADialog, QStringList &ACreated, QStringList &AModified) {
    auto *form = static_cast<TForm *>(ADialog);
    form->GetCreatedFiles(&ACreated);
    form->GetModifiedFiles(&AModified);
  };
  return launcher;
}

// The PDF export: an empty list and an empty selection each have their box, nothing is logged,
// and the PDF files it writes are not workbooks for the list.
TBatchLauncher PdfLauncher() {
  TBatchLauncher launcher = FormLauncher<TXlsToPdfForm>("actXlsToPdf", 1, QString(),
                                                         QStringLiteral("请先在文件列表中选中要导出的工作簿。"));
  launcher.EmptyListText = QStringLiteral("文件列表为空，请先添加工作簿。");
  launcher.MergeResults = false;
  return launcher;
}

// Book add works on a folder: the list's current folder, else the folder of the selected row, else
// the program's folder.
TBatchLauncher BookAddLauncher() {
  TBatchLauncher launcher;
  launcher.Action = QStringLiteral("actBookAdd");
  // A minimum of 0 means the selection check in LaunchBatchDialog never stops this command, so its
  // log and box texts stay empty.
  launcher.MinSelected = 0;
  launcher.Open = [](QWidget *AOwner, const QStringList &) {
    QString dir;
    if (auto *main = qobject_cast<TMainForm *>(AOwner)) {
      dir = main->CurrentDir();
      if (dir.isEmpty() && !main->GetSelectedFilePath().isEmpty())
        dir = QFileInfo(main->GetSelectedFilePath()).absolutePath();
    }
    if (dir.isEmpty())
      dir = QCoreApplication::applicationDirPath();
    auto form = std::make_unique<TBookAddForm>(AOwner);
    // absolutePath returns '/' separators; toNativeSeparators turns them into the platform's form
    // before the dialog shows the folder.
    form->SetDefaultDir(QDir::toNativeSeparators(dir));
    return std::unique_ptr<QDialog>(std::move(form));
  };
  launcher.Results = [](QDialog *ADialog, QStringList &ACreated, QStringList &AModified) {
    static_cast<TBookAddForm *>(ADialog)->GetCreatedFiles(&ACreated);
    // Book add only creates workbooks, so nothing is reported as rewritten.
    AModified.clear();
  };
  return launcher;
}

} // namespace

const std::vector<TBatchLauncher> &BatchLaunchers() {
  // A function-local static, built on first call and kept for the program's life. The connections
  // made in InstallBatchLaunchers rely on this, since they capture launchers by reference.
  static const std::vector<TBatchLauncher> list = {
      BookAddLauncher(),
      FormLauncher<TBookMergeForm>("actBookMerge", 2, QStringLiteral("工作簿合并需要至少 2 个源工作簿，本次选中 %d 个"),
                                   QStringLiteral("工作簿合并需要至少选择 2 个工作簿合并成 1 个新建工作簿。\r\n"
                                                  "请在文件列表中选中 2 个及以上工作簿后重试。")),
      FormLauncher<TBookSplitForm>("actBookSplit", 1, QStringLiteral("请先在文件列表中选择要拆分的工作簿（可多选）。"),
                                   QStringLiteral("请先在文件列表中选择要拆分的工作簿（可多选）。")),
      FormLauncher<TSheetMergeForm>("actSheetMerge", 1, QStringLiteral("请先在文件列表选择要合并工作表的工作簿"),
                                    QStringLiteral("请先在文件列表中选择要合并工作表的工作簿（可多选）。")),
      FormLauncher<TSheetSplitForm>("actSheetSplit", 1, QStringLiteral("请先在文件列表中选择要拆分的工作簿（可多选）。"),
                                    QStringLiteral("请先在文件列表中选择要拆分的工作簿（可多选）。")),
      FormLauncher<TSheetAddForm>("actSheetAdd", 1, QStringLiteral("请先在文件列表中选择要新建工作表的工作簿（可多选）。"),
                                  QStringLiteral("请先在文件列表中选择要新建工作表的工作簿（可多选）。")),
      PdfLauncher(),
      FormLauncher<TCellAddForm>("actCellAdd", 1, QStringLiteral("请先在文件列表中选择要新建列的工作簿（可多选）。"),
                                 QStringLiteral("请先在文件列表中选择要新建列的工作簿（可多选）。")),
      FormLauncher<TCellMergeForm>("actCellMerge", 1, QStringLiteral("请先在文件列表选择要合并单元格的工作簿"),
                                   QStringLiteral("请先在文件列表中选择要合并单元格的工作簿（可多选）。")),
      FormLauncher<TCellSplitForm>("actCellSplit", 1, QStringLiteral("请先在文件列表选择要拆分单元格的工作簿"),
                                   QStringLiteral("请先在文件列表中选择要拆分单元格的工作簿（可多选）。")),
      FormLauncher<TCellCleanForm>("actCellClean", 1, QStringLiteral("请先在文件列表选择要清洗单元格的工作簿"),
                                   QStringLiteral("请先在文件列表中选择要清洗单元格的工作簿（可多选）。")),
  };
  return list;
}

void InstallBatchLaunchers(TMainForm &AForm) {
  for (const TBatchLauncher &launcher : BatchLaunchers()) {
    // Actions the form does not have are skipped, so a launcher without a matching action stays
    // inert.
    QAction *action = AForm.Action(launcher.Action);
    if (!action)
      continue;
    action->setEnabled(true);
    action->setToolTip(action->text());
    QObject::connect(action, &QAction::triggered, &AForm,
                     [&AForm, &launcher] { RunGuarded([&] { LaunchBatchDialog(AForm, launcher); }); });
  }
}

void LaunchBatchDialog(TMainForm &AForm, const TBatchLauncher &ALauncher) {
  // Among the launchers built here, only the PDF export sets EmptyListText, so only it checks the
  // list before the selection.
  if (!ALauncher.EmptyListText.isEmpty() && AForm.FileList()->rowCount() == 0) {
    TMessageBoxes::Information(&AForm, ALauncher.EmptyListText);
    return;
  }
  const QList<int> rows = AForm.SelectedRows();
  // For example, book merge with one row selected logs "…本次选中 1 个" and shows its box. An empty
  // LogText logs nothing, but the box still appears.
  if (rows.size() < ALauncher.MinSelected) {
    QString text = ALauncher.LogText;
    if (text.contains(QLatin1String("%d")))
      text.replace(QLatin1String("%d"), QString::number(rows.size()));
    if (!text.isEmpty())
      LogInfo(text);
    TMessageBoxes::Information(&AForm, ALauncher.BoxText);
    return;
  }
  QStringList selection;
  // Rows without a path are dropped, so the dialog may get fewer paths than rows selected, in
  // SelectedRows' order.
  for (int row : rows)
    if (!AForm.GetItemFilePath(row).isEmpty())
      selection << AForm.GetItemFilePath(row);

  std::unique_ptr<QDialog> dialog = ALauncher.Open(&AForm, selection);
  // A cancelled dialog, or one whose results are not merged, is destroyed by the unique_ptr on
  // return and leaves the list as it was.
  if (dialog->exec() != QDialog::Accepted || !ALauncher.MergeResults)
    return;
  QStringList created;
  QStringList modified;
  ALauncher.Results(dialog.get(), created, modified);
  dialog.reset();
  if (!created.isEmpty())
    AForm.AddFiles(created);
  if (!modified.isEmpty()) {
    // The match is case-insensitive, like the list's own index. A modified file that no longer
    // exists keeps its old size and time.
    TCaseInsensitiveSet changed(modified);
    TFileListModel *list = AForm.FileList();
    for (int row = 0; row < list->rowCount(); ++row)
      if (changed.Contains(list->FilePath(row)) && QFileInfo::exists(list->FilePath(row)))
        list->RefreshFileInfo(row);
  }
  // The details of the selected file show the new size and time; a preview or viewer of a
  // rewritten workbook shows what the run wrote, not the state before it.
  AForm.lstFileChange();
  AForm.CheckPreviewFile();
  if (TXlsForm *viewer = TXlsForm::Existing(); viewer && viewer->isVisible())
    viewer->CheckFileOnDisk();
}
