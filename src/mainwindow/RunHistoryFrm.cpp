/*
 * Lists the journal's batch runs in a dialog, undoes a selected run and edits the journal's
 * limits; free functions undo the last run from the main window and bring its file list in line
 * afterwards. The dialog keeps a snapshot of FStore.List() in FRuns: Reload rebuilds the run list
 * from it, and lstRunChange fills the detail pane and enables the undo button from the same
 * snapshot. Every undo goes through UndoRunWithBoxes, which asks, calls UndoRun and reports. Its
 * result reaches ApplyUndoToFileList either directly (UndoLastRun) or through the FOnUndone
 * callback that InstallRunHistory sets on the dialog.
 */
#include "RunHistoryFrm.h"

#include "AppException.h"
#include "FileListModel.h"
#include "MainFrm.h"
#include "core/Errors.h"
#include "core/LogImpl.h"
#include "core/Settings.h"
#include "core/TextUtils.h"
#include "widgets/BaseDialogFrm.h"
#include "widgets/MessageBoxes.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Any value outside the three handled cases falls through to an empty string.
QString ChangeText(TJournalChange AChange) {
  switch (AChange) {
  case TJournalChange::jcModified: return QStringLiteral("修改");
  case TJournalChange::jcCreated: return QStringLiteral("新建");
  case TJournalChange::jcRemoved: return QStringLiteral("删除");
  }
  return QString();
}

QString WhenText(const TRunRecord &ARun) {
  return ARun.Started.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// A created file had no prior content. An empty Before means nothing was kept. When BeforeKept is
// set, the journal holds its own copy, so that label is shown instead of the Before text.
QString BeforeText(const TJournalEntry &AEntry) {
  if (AEntry.Change == TJournalChange::jcCreated)
    return QStringLiteral("（无）");
  if (AEntry.Before.isEmpty())
    return QStringLiteral("未保留");
  return AEntry.BeforeKept ? QStringLiteral("日志保留副本") : AEntry.Before;
}

QTreeWidget *NewList(const char *AName, const QStringList &AColumns) {
  auto *list = new QTreeWidget;
  list->setObjectName(QString::fromLatin1(AName));
  list->setRootIsDecorated(false);
  list->setUniformRowHeights(true);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setHeaderLabels(AColumns);
  return list;
}

} // namespace

// The store gets the limits saved in the dialog settings file, so the spin boxes below start from
// the persisted values.
TRunHistoryForm::TRunHistoryForm(const QString &AJournalRoot, QWidget *AParent)
    : QDialog(AParent), FStore(AJournalRoot, TJournalSettings::Load(TBaseDialogForm::SettingsPath())) {
  setObjectName(QStringLiteral("RunHistoryForm"));
  setWindowTitle(QStringLiteral("批量操作历史"));
  resize(900, 560);
  lstRun = NewList("lstRun", {QStringLiteral("时间"), QStringLiteral("操作"), QStringLiteral("状态"),
                              QStringLiteral("修改"), QStringLiteral("新建"), QStringLiteral("删除"),
                              QStringLiteral("能否撤销")});
  lstRunFiles = NewList("lstRunFiles", {QStringLiteral("变化"), QStringLiteral("文件"), QStringLiteral("原内容"),
                                        QStringLiteral("来源")});
  lblRunInfo = new QLabel;
  lblRunInfo->setObjectName(QStringLiteral("lblRunInfo"));
  lblRunInfo->setWordWrap(true);
  lblRunInfo->setTextInteractionFlags(Qt::TextSelectableByMouse);

  edKeepDays = new QSpinBox;
  edKeepDays->setObjectName(QStringLiteral("edKeepDays"));
  edKeepDays->setRange(1, 3650);
  edKeepDays->setValue(FStore.Settings().KeepDays);
  edBudgetMB = new QSpinBox;
  edBudgetMB->setObjectName(QStringLiteral("edBudgetMB"));
  edBudgetMB->setRange(0, 1024 * 1024);
  // Bytes become whole MB by integer division, so 1572864 bytes (1.5 MB) shows as 1.
  edBudgetMB->setValue(static_cast<int>(FStore.Settings().BudgetBytes / (1024 * 1024)));
  auto *limits = new QFormLayout;
  limits->addRow(QStringLiteral("操作日志保留天数"), edKeepDays);
  limits->addRow(QStringLiteral("撤销空间上限(MB)"), edBudgetMB);

  btnUndoRun = new QPushButton(QStringLiteral("撤销所选运行"));
  btnUndoRun->setObjectName(QStringLiteral("btnUndoRun"));
  btnClose = new QPushButton(QStringLiteral("关闭"));
  btnClose->setObjectName(QStringLiteral("btnClose"));
  auto *buttons = new QHBoxLayout;
  buttons->addLayout(limits);
  buttons->addStretch(1);
  buttons->addWidget(btnUndoRun);
  buttons->addWidget(btnClose);

  auto *split = new QSplitter(Qt::Vertical);
  split->addWidget(lstRun);
  auto *lower = new QWidget;
  auto *lowerLayout = new QVBoxLayout(lower);
  lowerLayout->setContentsMargins(0, 0, 0, 0);
  lowerLayout->addWidget(lblRunInfo);
  lowerLayout->addWidget(lstRunFiles);
  split->addWidget(lower);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(split, 1);
  layout->addLayout(buttons);

  // The signals are connected only after both spin boxes have their initial values, so filling
  // them does not call edLimitsChange and write the settings back.
  connect(lstRun, &QTreeWidget::itemSelectionChanged, this, &TRunHistoryForm::lstRunChange);
  // RunGuarded wraps the undo so that a failure inside it goes through that wrapper rather than
  // escaping the slot.
  connect(btnUndoRun, &QPushButton::clicked, this, [this] { RunGuarded([this] { btnUndoRunClick(); }); });
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
  connect(edKeepDays, &QSpinBox::valueChanged, this, &TRunHistoryForm::edLimitsChange);
  connect(edBudgetMB, &QSpinBox::valueChanged, this, &TRunHistoryForm::edLimitsChange);
  // The list is filled before the dialog is shown, and the first run gets selected.
  Reload();
}

void TRunHistoryForm::Reload() {
  // The selected id is read before clear(), which destroys the items that hold it.
  const QString keep = SelectedRunId();
  FRuns = FStore.List();
  lstRun->clear();
  for (const TRunRecord &r : FRuns) {
    // The whole list is passed because whether a run can be undone is judged against the other
    // runs. An empty reason shows as undoable in the last column.
    const QString why = WhyRunNotUndoable(r, FRuns);
    auto *item = new QTreeWidgetItem(QStringList{
        WhenText(r), r.Caption.isEmpty() ? r.Operation : r.Caption, RunStateText(r.State),
        QString::number(r.CountOf(TJournalChange::jcModified)), QString::number(r.CountOf(TJournalChange::jcCreated)),
        QString::number(r.CountOf(TJournalChange::jcRemoved)), why.isEmpty() ? QStringLiteral("可撤销") : why});
    // The run Id is stored on column 0, and SelectedRunId and SelectRun read it from there.
    item->setData(0, Qt::UserRole, r.Id);
    lstRun->addTopLevelItem(item);
  }
  for (int c = 0; c < lstRun->columnCount(); ++c)
    lstRun->resizeColumnToContents(c);
  if (!keep.isEmpty())
    SelectRun(keep);
  // If the old run is gone or nothing was selected, the first row becomes current.
  if (!lstRun->currentItem() && lstRun->topLevelItemCount() > 0)
    lstRun->setCurrentItem(lstRun->topLevelItem(0));
  // This is called explicitly so the detail pane and undo button match the list even when no
  // selection signal fires, for example when the list is empty.
  lstRunChange();
}

QString TRunHistoryForm::SelectedRunId() const {
  const QTreeWidgetItem *item = lstRun ? lstRun->currentItem() : nullptr;
  return item ? item->data(0, Qt::UserRole).toString() : QString();
}

// If no row matches, the current item stays as it was. If several rows match, the last one wins.
void TRunHistoryForm::SelectRun(const QString &AId) {
  for (int i = 0; i < lstRun->topLevelItemCount(); ++i)
    if (lstRun->topLevelItem(i)->data(0, Qt::UserRole).toString() == AId)
      lstRun->setCurrentItem(lstRun->topLevelItem(i));
}

void TRunHistoryForm::lstRunChange() {
  const QString id = SelectedRunId();
  lstRunFiles->clear();
  lblRunInfo->clear();
  // The pane is cleared and the button disabled first, so with no selection, or an id missing from
  // FRuns, both stay empty and disabled.
  btnUndoRun->setEnabled(false);
  for (const TRunRecord &r : FRuns) {
    if (r.Id != id)
      continue;
    FillFiles(r);
    btnUndoRun->setEnabled(WhyRunNotUndoable(r, FRuns).isEmpty());
  }
}

void TRunHistoryForm::FillFiles(const TRunRecord &ARun) {
  QStringList options;
  for (const auto &opt : ARun.Options)
    options << opt.first + u'=' + opt.second;
  QString info = QStringLiteral("运行 ") + ARun.Id + QStringLiteral("　") + WhenText(ARun) + QStringLiteral("　") +
                 RunStateText(ARun.State);
  if (!ARun.NotUndoableReason.isEmpty())
    info += QStringLiteral("\n") + ARun.NotUndoableReason;
  if (!options.isEmpty())
    info += QStringLiteral("\n选项：") + options.join(QStringLiteral("；"));
  lblRunInfo->setText(info);
  // Entries marked Failed are left out. Entries not Done are shown with a suffix.
  for (const TJournalEntry &e : ARun.Entries) {
    if (e.Failed)
      continue;
    QString change = ChangeText(e.Change);
    if (!e.Done)
      change += QStringLiteral("（未完成）");
    lstRunFiles->addTopLevelItem(new QTreeWidgetItem(QStringList{change, e.Path, BeforeText(e), e.Source}));
  }
  // The journal lists files in the order the workers finished them: by path the list reads the same
  // every time.
  lstRunFiles->sortItems(1, Qt::AscendingOrder);
  for (int c = 0; c < lstRunFiles->columnCount(); ++c)
    lstRunFiles->resizeColumnToContents(c);
}

void TRunHistoryForm::btnUndoRunClick() {
  const QString id = SelectedRunId();
  std::optional<TRunRecord> run;
  for (const TRunRecord &r : FRuns)
    if (r.Id == id)
      run = r;
  if (!run)
    return;
  // The run is the copy found above, so it does not depend on FRuns, which Reload replaces next.
  const std::optional<TUndoResult> result = UndoRunWithBoxes(this, FStore, *run);
  // Reload runs whether the user declined, the undo failed or it succeeded, so the list always
  // shows the journal's current state.
  Reload();
  if (result) {
    // The run named by the result's RunId is selected after the rebuild. The callback only runs
    // when there is a result.
    SelectRun(result->RunId);
    if (FOnUndone)
      FOnUndone(*result);
  }
}

// This runs on every spin step. It applies both limits to the store immediately and saves them to
// the RunJournal section.
void TRunHistoryForm::edLimitsChange() {
  TJournalSettings settings = FStore.Settings();
  settings.KeepDays = edKeepDays->value();
  // The product is computed in qint64 because the maximum, 1048576 MB × 1048576, is 2^40 and would
  // overflow int.
  settings.BudgetBytes = qint64(edBudgetMB->value()) * 1024 * 1024;
  FStore.SetSettings(settings);
  TIniFile ini(TBaseDialogForm::SettingsPath());
  ini.WriteInteger(QStringLiteral("RunJournal"), QStringLiteral("KeepDays"), settings.KeepDays);
  // MB is stored rather than bytes. The load side converts it.
  ini.WriteInteger(QStringLiteral("RunJournal"), QStringLiteral("BudgetMB"), edBudgetMB->value());
}

// ---------------------------------------------------------------------------------------------

std::optional<TUndoResult> UndoRunWithBoxes(QWidget *AParent, TJournalStore &AStore, const TRunRecord &ARun) {
  const QString what = (ARun.Caption.isEmpty() ? ARun.Operation : ARun.Caption) + QStringLiteral("（") + WhenText(ARun) +
                       QStringLiteral("）");
  // Modified and removed files are both counted as restored, and created files as deleted. For
  // example, 3 modified, 1 removed and 2 created give 4 and 2.
  const QString ask = QStringLiteral("撤销批量操作“%1”？\n将恢复 %2 个被修改的文件，删除 %3 个新建的文件；"
                                     "运行后又被改动过的文件不会被触碰。")
                          .arg(what)
                          .arg(ARun.CountOf(TJournalChange::jcModified) + ARun.CountOf(TJournalChange::jcRemoved))
                          .arg(ARun.CountOf(TJournalChange::jcCreated));
  // Any answer but Yes returns empty without touching the files.
  if (TMessageBoxes::Question(AParent, ask, QStringLiteral("撤销批量操作")) != QMessageBox::Yes)
    return std::nullopt;
  TUndoResult result;
  // An exception from UndoRun means the undo could not run and is shown as an error. Files that
  // were skipped one by one come back in LeftAlone instead.
  try {
    result = UndoRun(AStore, ARun);
  } catch (const std::exception &e) {
    TMessageBoxes::Error(AParent, QStringLiteral("撤销失败：") + ErrorMessageOf(e));
    return std::nullopt;
  }
  for (const TUndoLeftAlone &left : result.LeftAlone)
    LogWarning(QStringLiteral("撤销未处理[") + left.Path + QStringLiteral("]：") + left.Reason);
  const QString summary = QStringLiteral("撤销“") + what + QStringLiteral("”：") + UndoSummary(result);
  LogInfo(summary);
  // The user gets an information box when nothing was left alone; otherwise a warning lists each
  // path with its reason.
  if (result.LeftAlone.isEmpty()) {
    TMessageBoxes::Information(AParent, summary);
  } else {
    QStringList lines;
    for (const TUndoLeftAlone &left : result.LeftAlone)
      lines << left.Path + QStringLiteral("：") + left.Reason;
    TMessageBoxes::Warning(AParent, summary + QStringLiteral("\n以下文件未处理：\n") + lines.join(u'\n'));
  }
  return result;
}

void ApplyUndoToFileList(TMainForm &AForm, const TUndoResult &AResult) {
  TFileListModel *list = AForm.FileList();
  QStringList back;
  // Restored paths that are no longer in the list are added back before the rows are scanned.
  for (const QString &path : AResult.Restored)
    if (!list->Contains(path))
      back << path;
  if (!back.isEmpty())
    AForm.AddFiles(back);
  const TCaseInsensitiveSet restored(AResult.Restored);
  const TCaseInsensitiveSet removed(AResult.Removed);
  QList<int> gone;
  for (int row = 0; row < list->rowCount(); ++row) {
    const QString path = list->FilePath(row);
    // A removed path leaves the list only if the file is really gone from disk. Restored rows get
    // their file info refreshed. Matching ignores case.
    if (removed.Contains(path) && !QFileInfo::exists(path))
      gone << row;
    else if (restored.Contains(path))
      list->RefreshFileInfo(row);
  }
  // Rows are collected first and removed in one call, so the indices do not shift during the scan.
  if (!gone.isEmpty())
    list->RemoveRows(gone);
  AForm.UpdateFileCount();
  AForm.lstFileChange();
  AForm.CheckPreviewFile();
}

void UndoLastRun(TMainForm &AForm, const QString &AJournalRoot) {
  // This builds its own store from the root and the saved limits, independent of any open history
  // dialog.
  TJournalStore store(AJournalRoot, TJournalSettings::Load(TBaseDialogForm::SettingsPath()));
  const std::vector<TRunRecord> runs = store.List();
  const std::optional<TRunRecord> run = LastUndoCandidate(runs);
  if (!run) {
    TMessageBoxes::Information(&AForm, QStringLiteral("没有可撤销的批量操作。"));
    return;
  }
  // Undoability is checked before asking, so a blocked run gets a warning instead of the
  // confirmation box.
  const QString why = WhyRunNotUndoable(*run, runs);
  if (!why.isEmpty()) {
    TMessageBoxes::Warning(&AForm, QStringLiteral("上次批量操作“") + run->Caption + QStringLiteral("”不能撤销：") + why);
    return;
  }
  // The file list is updated only when an undo actually ran.
  if (const auto result = UndoRunWithBoxes(&AForm, store, *run))
    ApplyUndoToFileList(AForm, *result);
}

// Only actions that exist on the main window are enabled and connected. The lambdas capture AForm
// by reference, and using it as the connection context drops the connections when it is destroyed.
void InstallRunHistory(TMainForm &AForm) {
  if (QAction *undo = AForm.Action(QStringLiteral("actUndoLastRun"))) {
    undo->setEnabled(true);
    QObject::connect(undo, &QAction::triggered, &AForm, [&AForm] { RunGuarded([&] { UndoLastRun(AForm); }); });
  }
  if (QAction *history = AForm.Action(QStringLiteral("actRunHistory"))) {
    history->setEnabled(true);
    QObject::connect(history, &QAction::triggered, &AForm, [&AForm] {
      RunGuarded([&] {
        // The history dialog is modal and destroyed when the lambda ends. Undos made in it update
        // the main list through the callback.
        TRunHistoryForm form(TJournalStore::DefaultRoot(), &AForm);
        form.SetOnUndone([&AForm](const TUndoResult &AResult) { ApplyUndoToFileList(AForm, AResult); });
        form.exec();
      });
    });
  }
}
