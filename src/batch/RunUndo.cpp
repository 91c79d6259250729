#include "RunUndo.h"

#include "BatchEngine.h"
#include "core/Errors.h"
#include "core/TextUtils.h"

#include <QFileInfo>
#include <QHash>

#include <algorithm>

#include <memory>

QString WhyRunNotUndoable(const TRunRecord &ARun, const std::vector<TRunRecord> &AAll) {
  if (ARun.State == TRunState::rsRunning)
    return QStringLiteral("运行尚未结束");
  if (!ARun.Undoable)
    return QStringLiteral("无法撤销：") + ARun.NotUndoableReason;
  if (!ARun.ChangedFiles())
    return QStringLiteral("没有改动任何文件");
  if (RunUndone(ARun, AAll))
    return QStringLiteral("已撤销");
  return QString();
}

bool RunUndone(const TRunRecord &ARun, const std::vector<TRunRecord> &AAll) {
  // An undo that was itself undone (a redo) gave the run its changes back. Undos name older runs
  // only, so this ends.
  for (const TRunRecord &r : AAll)
    if (r.UndoOf == ARun.Id && r.State == TRunState::rsComplete && !RunUndone(r, AAll))
      return true;
  return false;
}

std::optional<TRunRecord> LastUndoCandidate(const std::vector<TRunRecord> &AAll) {
  // Undos are passed over: pressed again, "undo the last run" goes one run further back; a redo
  // is made from the history (undoing the undo).
  for (const TRunRecord &r : AAll)
    if (r.UndoOf.isEmpty() && r.ChangedFiles() && !RunUndone(r, AAll))
      return r;
  return std::nullopt;
}

TRunHeader UndoHeader(const TRunRecord &ARun) {
  TRunHeader h;
  h.Operation = QStringLiteral("undo");
  h.Caption = QStringLiteral("撤销：") + (ARun.Caption.isEmpty() ? ARun.Operation : ARun.Caption);
  h.Options.append({QStringLiteral("run"), ARun.Id});
  h.UndoOf = ARun.Id;
  // The undo keeps what it replaces or takes away: the files as the run left them.
  for (const TJournalEntry &e : ARun.Entries)
    if (e.Done && e.After.Exists)
      h.KeepNeed += e.After.Size;
  return h;
}

namespace {

// The file's content equals the earlier content the entry recorded.
bool HoldsEarlierContent(const TJournalEntry &AEntry, const TContentStamp &ANow) {
  if (AEntry.Change == TJournalChange::jcCreated)
    return !ANow.Exists;
  return ANow.Exists && !AEntry.BeforeSha1.isEmpty() && ANow.Size == AEntry.BeforeSize && ANow.Sha1 == AEntry.BeforeSha1;
}

// What journaled writes left on disk, per file: a file whose last write was one of them is known
// to hold what that write left.
using TWrittenStamps = QHash<QString, QList<TContentStamp>>;

TWrittenStamps WrittenStamps(const std::vector<TRunRecord> &ARuns, const QString &AExcept) {
  TWrittenStamps stamps;
  for (const TRunRecord &r : ARuns)
    if (r.Id != AExcept)
      for (const TJournalEntry &e : r.Entries)
        if (e.Done && e.After.Exists)
          stamps[Platform::PathKey(e.Path)].append(e.After);
  return stamps;
}

// The file is as the run left it: same size, time and hash. Same content with another time counts
// too when a journaled write made that time — an undo of a later run that put the content back,
// or this undo itself (a path the run wrote twice).
bool AsRunLeftIt(const TJournalEntry &AEntry, const TContentStamp &ANow, const QList<TContentStamp> &AWritten) {
  if (SameStamp(AEntry.After, ANow))
    return true;
  if (!AEntry.After.Exists || !ANow.Exists || AEntry.After.Size != ANow.Size || AEntry.After.Sha1 != ANow.Sha1)
    return false;
  return std::any_of(AWritten.begin(), AWritten.end(), [&](const TContentStamp &s) { return SameStamp(s, ANow); });
}

class TUndoer {
public:
  TUndoer(TRunJournal *AJournal, TUndoResult &AResult, TWrittenStamps AWritten)
      : FJournal(AJournal), FResult(AResult), FWrittenStamps(std::move(AWritten)) {}

  void Undo(const TJournalEntry &AEntry) {
    if (AEntry.Failed)
      return;
    const QString &path = AEntry.Path;
    // Saves into one folder take turns (the safe save holds the same lock), so nobody writes the
    // file between the check and the restore.
    const Platform::TFolderLock folderLock(QFileInfo(path).absolutePath(), 120000);
    const TContentStamp now = StampFileContent(path);
    if (HoldsEarlierContent(AEntry, now)) {
      FResult.Unchanged << path;
      return;
    }
    if (!AEntry.Done)
      return LeaveAlone(path, QStringLiteral("运行在写入该文件时中断，无法确认其内容"));
    if (!AsRunLeftIt(AEntry, now, FWrittenStamps.value(Platform::PathKey(path))))
      return LeaveAlone(path, QStringLiteral("运行后已被修改"));
    if (AEntry.Change == TJournalChange::jcCreated)
      return RemoveCreated(AEntry);
    Restore(AEntry);
  }

private:
  void LeaveAlone(const QString &APath, const QString &AReason) { FResult.LeftAlone.append({APath, AReason}); }

  void RemoveCreated(const TJournalEntry &AEntry) {
    QString error;
    bool ok;
    if (FJournal) {
      ok = FJournal->RemoveFile(AEntry.Path, AEntry.Source, &error) >= 0;
    } else {
      Platform::TOsError os;
      ok = Platform::RemoveFile(AEntry.Path, &os);
      error = os.Text;
    }
    if (!ok)
      return LeaveAlone(AEntry.Path, QStringLiteral("无法删除：") + error);
    FResult.Removed << AEntry.Path;
  }

  void Restore(const TJournalEntry &AEntry) {
    if (AEntry.Before.isEmpty())
      return LeaveAlone(AEntry.Path, QStringLiteral("运行时未保留原内容"));
    const TContentStamp before = StampFileContent(AEntry.Before);
    if (!before.Exists || before.Size != AEntry.BeforeSize || before.Sha1 != AEntry.BeforeSha1)
      return LeaveAlone(AEntry.Path, AEntry.BeforeKept ? QStringLiteral("保留的原内容已丢失")
                                                       : QStringLiteral("备份文件已被更改或删除：") + AEntry.Before);
    const int n = FJournal ? FJournal->BeforeWrite(AEntry.Path, AEntry.Source) : -1;
    QString error;
    if (!CopyFileReplacing(AEntry.Before, AEntry.Path, &error)) {
      if (FJournal)
        FJournal->WriteFailed(n);
      return LeaveAlone(AEntry.Path, QStringLiteral("恢复失败：") + error);
    }
    if (FJournal)
      FJournal->AfterWrite(n);
    FResult.Restored << AEntry.Path;
    FWrittenStamps[Platform::PathKey(AEntry.Path)].append(StampFileContent(AEntry.Path));
  }

  TRunJournal *FJournal;
  TUndoResult &FResult;
  TWrittenStamps FWrittenStamps;
};

} // namespace

TUndoResult UndoRun(TJournalStore &AStore, const TRunRecord &ARun, bool AJournal) {
  TUndoResult result;
  result.UndoneRun = ARun.Id;
  std::unique_ptr<TRunJournal> journal;
  if (AJournal) {
    journal = TRunJournal::Begin(AStore, UndoHeader(ARun));
    result.RunId = journal->Id();
  }
  TUndoer undoer(journal.get(), result, WrittenStamps(AStore.List(), ARun.Id));
  // Last change first: a path the run wrote twice ends with its first earlier content.
  for (auto it = ARun.Entries.rbegin(); it != ARun.Entries.rend(); ++it)
    undoer.Undo(*it);
  if (journal) {
    journal->Finish();
    result.NotUndoableReason = journal->NotUndoableReason();
  } else {
    result.NotUndoableReason = QStringLiteral("未记录操作日志");
  }
  return result;
}

QString UndoSummary(const TUndoResult &AResult) {
  QString text = QStringLiteral("已恢复 %1 个文件，删除 %2 个新建文件")
                     .arg(AResult.Restored.size())
                     .arg(AResult.Removed.size());
  if (!AResult.LeftAlone.isEmpty())
    text += QStringLiteral("，%1 个文件未处理").arg(AResult.LeftAlone.size());
  return text;
}
