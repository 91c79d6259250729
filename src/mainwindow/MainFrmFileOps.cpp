// The main window as a small file manager for its workbooks: open the folder, copy the path, delete
// (to the trash), rename one file or several, cut/copy/paste through the desktop's file clipboard,
// and copy or move files to a folder. Every command works on the selected rows and keeps the list
// in step with the disk.

#include "FileListModel.h"
#include "MainFrm.h"
#include "Launchers.h"
#include "core/Errors.h"
#include "core/LogImpl.h"
#include "core/ProgressSink.h"
#include "core/TextUtils.h"
#include "platform/FileClipboard.h"
#include "platform/FileLocks.h"
#include "platform/FileOps.h"
#include "tools/RenameEngine.h"
#include "tools/RenameFrm.h"
#include "widgets/MessageBoxes.h"
#include "widgets/ProgressFrm.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QStandardPaths>
#include <QTreeView>
#include <QWindow>
#include <memory>

namespace {

// Lists at least this long show the progress window while they are worked through.
constexpr int KProgressFrom = 200;
// More failures than this are logged without a box each; one box then sums them up.
constexpr int KFailureBoxes = 3;

const QString KCrLf = QStringLiteral("\r\n");

QString FileNameOf(const QString &APath) { return QFileInfo(QDir::fromNativeSeparators(APath)).fileName(); }

QString FolderOf(const QString &APath) {
  return QDir::toNativeSeparators(QFileInfo(QDir::fromNativeSeparators(APath)).absolutePath());
}

QString JoinPath(const QString &ADir, const QString &AName) {
  return QDir::toNativeSeparators(QDir::fromNativeSeparators(ADir) + QLatin1Char('/') + AName);
}

// Another program has the file open (an office suite's lock file, or a sharing lock).
bool IsInUse(const QString &APath) { return Platform::HasOfficeLockFile(APath) || Platform::IsFileHeldOpen(APath); }

QString OsReason(const Platform::TOsError &AError) {
  return Platform::IsAlreadyExistsError(AError) ? QStringLiteral("目标文件已存在") : AError.Text;
}

// Shows the progress window for a long list only; SetProgress(i) after item i of the list.
class TListProgress {
public:
  TListProgress(const QString &AMessage, int ACount, QWidget *AOwner) : FCount(ACount) {
    if (ACount >= KProgressFrom)
      FGuard = std::make_unique<TProgressGuard>(AMessage, AOwner);
  }
  void Step(int AIndex) const {
    if (FGuard)
      TProgressForm::SetProgress(ProgressPercent(AIndex, FCount));
  }

private:
  int FCount;
  std::unique_ptr<TProgressGuard> FGuard;
};

// Logs each failure at Error level; a handful each in its own box, a long list in one box.
void ReportFailures(const QStringList &AFailures, const QString &ASummary) {
  const bool boxEach = AFailures.size() <= KFailureBoxes;
  for (const QString &failure : AFailures)
    LogError(failure, boxEach ? TLogPopup::lpDefault : TLogPopup::lpNo);
  if (!boxEach)
    LogError(ASummary.arg(AFailures.size()));
}

// "重命名异常: " / "移动文件异常: " + class name + CR LF + message, for what a command did not expect.
void LogCommandException(const QString &APrefix) {
  const TCaughtException error = DescribeCurrentException();
  LogError(APrefix + error.ClassName + KCrLf + error.Message);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Wiring

void TMainForm::ConnectFileOperations() {
  const std::pair<const char *, void (TMainForm::*)()> handlers[] = {
      {"actOpenPath", &TMainForm::actOpenPathExecute}, {"actCopyFile", &TMainForm::actCopyFileExecute},
      {"actDelete", &TMainForm::actDeleteExecute},     {"actRename", &TMainForm::actRenameExecute},
      {"actCut", &TMainForm::actCutExecute},           {"actCopy", &TMainForm::actCopyExecute},
      {"actPaste", &TMainForm::actPasteExecute},       {"actCopyToDir", &TMainForm::actCopyToDirExecute},
      {"actMoveToDir", &TMainForm::actMoveToDirExecute},
  };
  for (const auto &[name, handler] : handlers) {
    QAction *action = Action(QString::fromLatin1(name));
    action->setEnabled(true);
    action->setToolTip(QString());
    connect(action, &QAction::triggered, this, [this, handler] { RunGuarded([&] { (this->*handler)(); }); });
  }
  // Cut, copy and paste follow the focus; the shortcuts stay with the list's window only.
  for (const char *name : {"actCut", "actCopy", "actPaste"})
    Action(QString::fromLatin1(name))->setShortcutContext(Qt::WindowShortcut);
  connect(qApp, &QApplication::focusChanged, this, [this] { actClipEditUpdate(); });
  connect(qApp, &QGuiApplication::focusWindowChanged, this, [this] {
    actClipEditUpdate();
    if (isActiveWindow())
      RunGuarded([this] { ReconcileCutFiles(); });
  });
  connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this,
          [this] { RunGuarded([this] { ReconcileCutFiles(); }); });
  actClipEditUpdate();
}

bool TMainForm::ReleasePreviewFor(const QStringList &APaths) {
  return !FPreviewHooks.ReleasePreviewFor || FPreviewHooks.ReleasePreviewFor(APaths);
}

void TMainForm::actClipEditUpdate() {
  const bool previewFocused = FPreviewHooks.IsPreviewFocused && FPreviewHooks.IsPreviewFocused();
  const bool enabled = isActiveWindow() && !previewFocused;
  for (const char *name : {"actCut", "actCopy", "actPaste"})
    Action(QString::fromLatin1(name))->setEnabled(enabled);
}

// ---------------------------------------------------------------------------------------------
// Folder and path

void TMainForm::actOpenPathExecute() {
  const QString path = GetSelectedFilePath();
  if (path.isEmpty()) {
    TMessageBoxes::Information(this, QStringLiteral("请先选择一个文件"));
    return;
  }
  const QString folder = FolderOf(path);
  if (!QFileInfo(folder).isDir()) {
    LogWarning(QStringLiteral("文件夹不存在: ") + folder, TLogPopup::lpYes);
    return;
  }
  Launchers::OpenLocalPath(folder, [folder](const QString &AReason) {
    LogWarning(QStringLiteral("无法打开文件夹（") + AReason + QStringLiteral("）: ") + folder, TLogPopup::lpYes);
  });
}

void TMainForm::actCopyFileExecute() {
  const QString path = GetSelectedFilePath();
  if (path.isEmpty()) {
    TMessageBoxes::Information(this, QStringLiteral("请先选择一个文件"));
    return;
  }
  QGuiApplication::clipboard()->setText(path);
}

// ---------------------------------------------------------------------------------------------
// Delete

void TMainForm::actDeleteExecute() {
  const QList<int> rows = SelectedRows();
  if (rows.isEmpty()) {
    TMessageBoxes::Information(this, QStringLiteral("请先选择要删除的文件"));
    return;
  }
  if (TMessageBoxes::Question(this, QStringLiteral("确定要删除选中的 %1 个文件吗？").arg(rows.size()),
                              QStringLiteral("确认")) != QMessageBox::Yes)
    return;
  QStringList paths;
  for (int row : rows)
    paths << GetItemFilePath(row);
  if (!ReleasePreviewFor(paths))
    return;

  // A deleted workbook goes to the desktop's trash, where the user can get it back; only where
  // there is no trash is it deleted for good. A file that stays on disk keeps its row.
  QList<int> gone;
  QStringList failures;
  // The desktop's trash lives in the user's data folder; a fresh account may not have that folder
  // yet, and the trash cannot be made without it.
  QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
  {
    TListProgress progress(QStringLiteral("正在删除..."), int(rows.size()), this);
    for (int i = int(rows.size()) - 1; i >= 0; --i) {
      const QString &path = paths[i];
      progress.Step(int(rows.size()) - 1 - i);
      if (path.isEmpty() || !QFileInfo::exists(path)) {
        gone << rows[i];
        continue;
      }
      if (IsInUse(path)) {
        failures << QStringLiteral("删除失败(文件被占用): ") + path;
        continue;
      }
      if (QFile::moveToTrash(path)) {
        LogInfo(QStringLiteral("已移到回收站: ") + path, TLogPopup::lpNo);
        gone << rows[i];
        continue;
      }
      Platform::TOsError error;
      if (QFile::exists(path) && Platform::RemoveFile(path, &error)) {
        LogInfo(QStringLiteral("已删除(无回收站): ") + path, TLogPopup::lpNo);
        gone << rows[i];
      } else {
        failures << QStringLiteral("删除失败: ") + path + QStringLiteral("（") + error.Text + QStringLiteral("）");
      }
    }
  }
  FFiles->RemoveRows(gone);
  UpdateFileCount();
  lstFileChange();
  ReportFailures(failures, QStringLiteral("有 %1 个文件未能删除，详见运行日志"));
}

// ---------------------------------------------------------------------------------------------
// Rename

void TMainForm::actRenameExecute() {
  const QList<int> rows = SelectedRows();
  if (rows.isEmpty()) {
    TMessageBoxes::Information(this, QStringLiteral("请先选择一个文件"));
    return;
  }
  if (rows.size() == 1)
    RenameOneFile(rows.first());
  else
    RenameSeveralFiles(rows);
}

void TMainForm::RenameOneFile(int ARow) {
  const QString path = GetItemFilePath(ARow);
  if (path.isEmpty())
    return;
  const QString caption = FFiles->RowText(ARow, TFileListModel::fcName);
  const int dot = int(caption.lastIndexOf(QLatin1Char('.')));
  const QString proposed = dot >= 0 ? caption.left(dot) : caption;
  const QString name = FileNameOf(path);
  const int extDot = int(name.lastIndexOf(QLatin1Char('.')));
  const QString ext = extDot >= 0 ? name.mid(extDot) : QString();
  QString text;
  if (!TInputBox::GetText(this, QStringLiteral("重命名"), QStringLiteral("请输入新文件名:"), proposed, text) ||
      text.isEmpty())
    return;
  // The extension stays: "b.csv" gives "b.csv.xlsx".
  const QString target = JoinPath(FolderOf(path), text + ext);
  if (target == path || !ReleasePreviewFor({path}))
    return;
  std::vector<TRenameEntry> entries = MakeRenameEntries({path}, {target});
  RunRenames(entries);
  const TRenameEntry &e = entries.front();
  if (e.Status == TRenameStatus::rsRenamed) {
    UpdateItemPath(ARow, path, e.Current);
    LogInfo(QStringLiteral("重命名: ") + path + QStringLiteral(" -> ") + e.Current);
    lstFileChange();
  } else if (e.Status == TRenameStatus::rsFailed) {
    LogError(QStringLiteral("重命名失败: ") + FileNameOf(target) + QStringLiteral("（") + e.Reason +
             QStringLiteral("）"));
    if (e.Current != path) // left at a temporary name: the row follows the file
      UpdateItemPath(ARow, path, e.Current);
  }
}

void TMainForm::RenameSeveralFiles(const QList<int> &ARows) {
  try {
    QStringList paths;
    for (int row : ARows)
      paths << GetItemFilePath(row);
    if (!ReleasePreviewFor(paths))
      return;
    TRenameForm form(this);
    int k = 1;
    for (const QString &path : paths)
      form.AddFile(path, k++);
    form.exec();
    QStringList olds, news;
    form.GetRenamedFiles(olds, news);
    lstFile->setUpdatesEnabled(false);
    for (int i = 0; i < ARows.size(); ++i) {
      const qsizetype at = IndexOfText(olds, paths[i]);
      if (at >= 0)
        UpdateItemPath(ARows[i], paths[i], news[at]);
    }
    lstFile->setUpdatesEnabled(true);
    if (!olds.isEmpty())
      LogInfo(QStringLiteral("批量重命名 %1 个文件").arg(olds.size()));
    lstFileChange();
  } catch (...) {
    lstFile->setUpdatesEnabled(true);
    LogCommandException(QStringLiteral("重命名异常: "));
  }
}

// ---------------------------------------------------------------------------------------------
// Clipboard

void TMainForm::PutFilesOnClipboard(bool ACut) {
  const QList<int> rows = SelectedRows();
  if (rows.isEmpty())
    return;
  QStringList paths;
  for (int row : rows) {
    const QString path = GetItemFilePath(row);
    if (!path.isEmpty())
      paths << path;
  }
  if (paths.isEmpty())
    return;
  QGuiApplication::clipboard()->setMimeData(Platform::MakeFileListMimeData({paths, ACut}));
  // Set after the clipboard has announced its change, which would otherwise look at the new list.
  FCutFiles = ACut ? paths : QStringList();
}

void TMainForm::actCutExecute() { PutFilesOnClipboard(true); }

void TMainForm::actCopyExecute() { PutFilesOnClipboard(false); }

void TMainForm::actPasteExecute() {
  Platform::TClipboardFiles files;
  if (!Platform::ReadFileListMimeData(QGuiApplication::clipboard()->mimeData(), files)) {
    TMessageBoxes::Information(this, QStringLiteral("剪贴板中没有可粘贴的文件"));
    return;
  }
  QStringList kept;
  {
    TListProgress progress(QStringLiteral("正在读取剪贴板中的文件..."), int(files.Paths.size()), this);
    for (int i = 0; i < files.Paths.size(); ++i) {
      const QString &path = files.Paths[i];
      if (IsWorkbookPath(path) && QFileInfo(path).isFile())
        kept << path;
      progress.Step(i);
    }
  }
  if (kept.isEmpty()) {
    TMessageBoxes::Information(this, QStringLiteral("剪贴板中没有 Excel 文件"));
    return;
  }
  // Pasting lists the workbooks where they are; nothing is copied or moved on disk.
  AddFiles(kept);
}

// Files we cut are moved by whichever file manager pastes them: once they are gone from where
// they were, their rows go too.
void TMainForm::ReconcileCutFiles() {
  if (FCutFiles.isEmpty())
    return;
  QStringList moved, still;
  for (const QString &path : std::as_const(FCutFiles))
    (QFileInfo::exists(path) ? still : moved) << path;
  FCutFiles = still;
  if (moved.isEmpty())
    return;
  // Only rows that still show a vanished path go, and only they are logged: a cut file that our own
  // rename, move or delete took away already has its row changed or removed.
  const TCaseInsensitiveSet movedSet(moved);
  QList<int> rows;
  QStringList removed;
  for (int row = 0; row < FFiles->rowCount(); ++row)
    if (movedSet.Contains(GetItemFilePath(row))) {
      rows << row;
      removed << GetItemFilePath(row);
    }
  if (rows.isEmpty())
    return;
  FFiles->RemoveRows(rows);
  for (const QString &path : std::as_const(removed))
    LogInfo(QStringLiteral("剪切的文件已被移走，从列表中移除: ") + path);
  UpdateFileCount();
  lstFileChange();
}

// ---------------------------------------------------------------------------------------------
// Copy and move to a folder

void TMainForm::actCopyToDirExecute() {
  const QList<int> rows = SelectedRows();
  if (rows.isEmpty()) {
    TMessageBoxes::Information(this, QStringLiteral("请先选择要复制的文件"));
    return;
  }
  const QString dir = TFileDialogs::GetExistingDirectory(this, QStringLiteral("选择目标文件夹"), FCurrentDir);
  if (dir.isEmpty())
    return;

  // Targets taken on disk are replaced only when the user says so; two selected files of one name
  // never land on each other.
  QStringList sources, targets, clashes;
  for (int row : rows) {
    const QString path = GetItemFilePath(row);
    if (path.isEmpty())
      continue;
    const QString target = JoinPath(dir, FileNameOf(path));
    sources << path;
    targets << target;
    if (QFileInfo::exists(target) && !Platform::IsSameFile(path, target))
      clashes << FileNameOf(path);
  }
  bool replace = false;
  if (!clashes.isEmpty()) {
    QStringList shown = clashes.mid(0, 10);
    if (clashes.size() > 10)
      shown << QStringLiteral("……");
    const auto answer = TMessageBoxes::Question(
        this,
        QStringLiteral("目标文件夹中已有 %1 个同名文件：").arg(clashes.size()) + KCrLf + shown.join(KCrLf) + KCrLf +
            QStringLiteral("是否覆盖？（选“否”则跳过这些文件）"),
        QStringLiteral("确认"), QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel);
    if (answer == QMessageBox::Cancel)
      return;
    replace = answer == QMessageBox::Yes;
  }

  QStringList failures;
  TCaseInsensitiveSet written;
  {
    TListProgress progress(QStringLiteral("正在复制文件..."), int(sources.size()), this);
    for (int i = 0; i < sources.size(); ++i) {
      progress.Step(i);
      const QString &source = sources[i];
      const QString &target = targets[i];
      if (Platform::IsSameFile(source, target))
        continue; // already there
      if (written.Contains(target)) {
        failures << QStringLiteral("复制失败(与本次另一文件同名): ") + source;
        continue;
      }
      const bool exists = QFileInfo::exists(target);
      if (exists && !replace)
        continue; // the user chose to keep it
      Platform::TOsError error;
      if (!QFileInfo(source).isFile())
        failures << QStringLiteral("复制失败(文件不存在): ") + source;
      else if (Platform::CopyFileVerified(source, target, replace, &error))
        written.Insert(target);
      else
        failures << QStringLiteral("复制失败: ") + source + QStringLiteral("（") + OsReason(error) + QStringLiteral("）");
    }
  }
  ReportFailures(failures, QStringLiteral("有 %1 个文件未能复制，详见运行日志"));
  LogInfo(QStringLiteral("文件复制完成"), TLogPopup::lpYes);
}

void TMainForm::actMoveToDirExecute() {
  const QList<int> rows = SelectedRows();
  if (rows.isEmpty()) {
    TMessageBoxes::Information(this, QStringLiteral("请先选择要移动的文件"));
    return;
  }
  const QString dir = TFileDialogs::GetExistingDirectory(this, QStringLiteral("选择目标文件夹"), FCurrentDir);
  if (dir.isEmpty())
    return;
  try {
    QStringList paths;
    for (int row : rows)
      paths << GetItemFilePath(row);
    if (!ReleasePreviewFor(paths))
      return;
    int moved = 0;
    QStringList failures;
    {
      TListProgress progress(QStringLiteral("正在移动文件..."), int(rows.size()), this);
      lstFile->setUpdatesEnabled(false);
      for (int i = 0; i < rows.size(); ++i) {
        progress.Step(i);
        const QString &path = paths[i];
        if (path.isEmpty())
          continue;
        const QString target = JoinPath(dir, FileNameOf(path));
        Platform::TOsError error;
        QString reason;
        if (IsInUse(path))
          reason = QStringLiteral("文件正被其他程序使用");
        else if (!Platform::MoveFileNoReplace(path, target, &error))
          reason = OsReason(error);
        if (reason.isEmpty()) {
          UpdateItemPath(rows[i], path, target);
          ++moved;
        } else {
          failures << QStringLiteral("移动失败(目标已存在或被占用): ") + path + QStringLiteral("（") + reason +
                          QStringLiteral("）");
        }
      }
      lstFile->setUpdatesEnabled(true);
    }
    ReportFailures(failures, QStringLiteral("有 %1 个文件未能移动，详见运行日志"));
    LogInfo(QStringLiteral("文件移动完成，共移动 %1 个").arg(moved), TLogPopup::lpYes);
    lstFileChange();
  } catch (...) {
    lstFile->setUpdatesEnabled(true);
    LogCommandException(QStringLiteral("移动文件异常: "));
  }
}
