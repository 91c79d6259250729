/*
 * Holds a batch operation's option rows, its source list, the plan and the results of a run, and
 * runs a run's items on a worker pool. In a parallel run each worker writes its logs, counters and
 * created or modified paths into a private TBatchItemRecord through thread_local pointers, and the
 * run's thread commits those records strictly in item order, so the results read as if the items
 * ran one after another. Items that write the same output wait for the earlier writer, and
 * workbooks in progress are kept within a memory budget. Saving goes through the journal, with
 * copy mode, optional backups and a check against writing over the run's own sources.
 */
#include "BatchEngine.h"
#include "RunJournal.h"
#include "platform/SystemErrors.h"

#include "core/Errors.h"
#include "core/FileSafety.h"
#include "core/Limits.h"
#include "core/LogHold.h"
#include "core/ProgressSink.h"
#include "core/NamingUtils.h"
#include "core/TextUtils.h"
#include "platform/FileOps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

// What one item did on a worker, held until the run's thread commits it in item order.
struct TBatchItemRecord {
  // On commit, Engine chooses between Log and the program's logger, which also gets the popup
  // kind.
  struct TLine {
    bool Engine; // through TBatchEngine::Log, else through the program's logger
    TLogLevel Level;
    QString Text;
    TLogPopup Popup;
  };
  std::vector<TLine> Lines;
  // Deltas, added to the run's totals through AddCounter in the order they were made.
  std::vector<std::pair<QString, int>> Counters;
  QStringList Created;
  QStringList Modified;
  // The item's exception; on commit the first one stops the pool and is rethrown after the threads
  // join.
  std::exception_ptr Error;
};

namespace {
// The record of the item this thread works on, and how it waits for the earlier items to be
// committed, while it works on one.
thread_local TBatchItemRecord *GItemRecord = nullptr;
// Set only while a pool worker runs an item; null on the run's thread and in the single-thread
// path, where AwaitEarlierItems returns at once.
thread_local const std::function<void()> *GAwaitEarlier = nullptr;

// Workers choose copy names ("_副本") against Created() while the run's thread commits to it.
std::mutex GCreatedLock;
} // namespace

// ---------------------------------------------------------------------------------------------
// Rows

QStringList TBatchEngine::CounterKeys() const {
  // Counters() reports exactly these keys in this order, and Run seeds each at zero.
  return {QStringLiteral("succeeded"), QStringLiteral("failed"), QStringLiteral("skipped")};
}

void TBatchEngine::InitRows() {
  // DefineRows runs once per engine; later calls only reset values to their defaults and reapply
  // couplings.
  if (!FRowsDefined) {
    DefineRows();
    FRowsDefined = true;
  }
  FRows.ResetDefaults();
  UpdateRowStates();
}

void TBatchEngine::UpdateRowStates() {
  // The backup row is read-only in copy mode and editable otherwise; operations without save rows
  // are skipped.
  if (FRows.Has(QStringLiteral("rowBackup")))
    FRows.SetReadOnly(QStringLiteral("rowBackup"), CopyMode());
}

void TBatchEngine::ApplyRowChange(const QString &ARow) {
  RowChanged(ARow);
  UpdateRowStates();
}

void TBatchEngine::AddNameSourceRows() {
  TOptionRows &rows = Rows();
  // Start may be 0 and step is at least 1; pad runs from 0 to 10 digits.
  rows.Add(SpinRow(QStringLiteral("rowStart"), QStringLiteral("起始序号"), 1, 0, 2147483647));
  rows.Add(SpinRow(QStringLiteral("rowStep"), QStringLiteral("步长"), 1, 1, 2147483647));
  rows.Add(SpinRow(QStringLiteral("rowPad"), QStringLiteral("补零位数"), 0, 0, 10));
  TOptionRowDef txt = TextRow(QStringLiteral("rowTxtFile"), QStringLiteral("txt 文件"));
  txt.Editor = TRowEditor::reEllipsis;
  rows.Add(txt);
  rows.Add(ComboRow(QStringLiteral("rowEncoding"), QStringLiteral("编码"), NameListEncodingItems(),
                    NameListEncodingItems().at(0)));
  rows.Add(CheckRow(QStringLiteral("rowTrimBlank"), QStringLiteral("去空行"), true));
  rows.Add(CheckRow(QStringLiteral("rowTrimSpace"), QStringLiteral("去首尾空格"), true));
  rows.Add(CheckRow(QStringLiteral("rowDedup"), QStringLiteral("列表内去重"), true));
}

QStringList TBatchEngine::NamesFromRows(TNameSource ASource, int ACount, const QString &ASuffix) const {
  const TOptionRows &rows = Rows();
  const bool trim = rows.ReadRowBool(QStringLiteral("rowTrimSpace"));
  const bool dedup = rows.ReadRowBool(QStringLiteral("rowDedup"));
  switch (ASource) {
  case TNameSource::nsFile:
    // A file list always drops blank lines here, whatever rowTrimBlank holds; trimming and dedup
    // come from their rows.
    return LoadNameListFile(rows.ReadRowText(QStringLiteral("rowTxtFile")),
                            NameListEncodingFromText(rows.ReadRowText(QStringLiteral("rowEncoding"))), trim,
                            /*ADropBlankLines=*/true, dedup);
  case TNameSource::nsFixed:
    return SplitNameList(rows.ReadRowText(QStringLiteral("rowFixedNames"), false), trim, dedup);
  case TNameSource::nsNumbered:
    break;
  }
  const QString prefix = rows.ReadRowText(QStringLiteral("rowPrefix"), false);
  const qint64 start = rows.ReadRowInt(QStringLiteral("rowStart"), 1);
  // Step is raised to at least 1 and pad clamped to 0..10 whatever the rows hold, and start and
  // step are widened to qint64. Start 1, step 2, pad 3 numbers the names 001, 003, 005.
  const qint64 step = std::max(1, rows.ReadRowInt(QStringLiteral("rowStep"), 1));
  const int pad = std::clamp(rows.ReadRowInt(QStringLiteral("rowPad"), 0), 0, 10);
  return NumberedNames(prefix, ASuffix, ACount, start, step, pad);
}

void TBatchEngine::AddSaveRows(const QString &AAddToListCaption) {
  FRows.Add(ComboRow(QStringLiteral("rowSaveMode"), QStringLiteral("保存方式"), {InPlaceItem(), CopyItem()}, InPlaceItem()));
  FRows.Add(CheckRow(QStringLiteral("rowBackup"), QStringLiteral("修改前备份(.bak)"), true));
  TOptionRowDef list = CheckRow(QStringLiteral("rowAddToList"), AAddToListCaption, true);
  list.WindowOnly = true;
  FRows.Add(list);
}

// ---------------------------------------------------------------------------------------------
// Sources, plan, run

void TBatchEngine::SetSourceFiles(const QStringList *AList) {
  // Every earlier plan, output list and scan result is dropped before the new list is taken; a
  // null list leaves the engine empty and logs nothing.
  FSourceFiles.clear();
  FPlan.clear();
  FCreated.clear();
  FCreatedKeys = {};
  FModified.clear();
  ClearScans();
  if (!AList)
    return;
  // Entries are trimmed, kept only with an .xlsx or .xls extension in any case, and deduplicated
  // without regard to case, keeping the first spelling: " a.XLSX" and "A.xlsx" leave only
  // "a.XLSX".
  TCaseInsensitiveSet seen;
  for (const QString &entry : *AList) {
    const QString path = TrimText(entry);
    if (path.isEmpty())
      continue;
    const QString ext = ExtractFileExt(path).toLower();
    if (ext != QLatin1String(".xlsx") && ext != QLatin1String(".xls"))
      continue;
    if (seen.Contains(path))
      continue;
    seen.Insert(path);
    FSourceFiles << path;
  }
  // The received count is logged only when the operation gives a line for it.
  const QString line = ReceivedLine(static_cast<int>(FSourceFiles.size()));
  if (!line.isEmpty())
    Log(TLogLevel::llInfo, line);
}

bool TBatchEngine::HasWork() const {
  // Action 0 marks an entry that will be worked on; a plan of other actions only has nothing to
  // do.
  for (const TPlanEntry &e : FPlan)
    if (e.Action == 0)
      return true;
  return false;
}

void TBatchEngine::AddPlanEntry(int AAction, const QStringList &ACols, const QString &AStatus) {
  FPlan.push_back({AAction, ACols, AStatus});
}

void TBatchEngine::Run(TProgressSink *AProgress) {
  // Each run starts uncancelled, with a source guard built from the current sources, empty output
  // lists and the standard counters at zero.
  FCancel.store(false, std::memory_order_relaxed);
  FRunGuard = SourceGuard();
  FCreated.clear();
  FCreatedKeys = {};
  FModified.clear();
  FCounters.clear();
  for (const QString &key : CounterKeys())
    FCounters.push_back({key, 0});
  RunBatch(AProgress);
}

int TBatchEngine::Counter(const QString &AKey) const {
  for (const TBatchCounter &c : FCounters)
    if (c.Key == AKey)
      return c.Value;
  return 0;
}

QString TBatchEngine::CounterText(QString AFormat, std::initializer_list<const char *> AKeys) const {
  for (const char *key : AKeys)
    AFormat = AFormat.arg(Counter(QString::fromLatin1(key)));
  return AFormat;
}

void TBatchEngine::AddCounter(const QString &AKey, int ADelta) {
  // On a pool worker the delta goes into the item's record and is added on commit; otherwise it
  // adds to an existing key or appends a new one.
  if (GItemRecord) {
    GItemRecord->Counters.emplace_back(AKey, ADelta);
    return;
  }
  for (TBatchCounter &c : FCounters)
    if (c.Key == AKey) {
      c.Value += ADelta;
      return;
    }
  FCounters.push_back({AKey, ADelta});
}

std::vector<TBatchCounter> TBatchEngine::Counters() const {
  std::vector<TBatchCounter> list;
  for (const QString &key : CounterKeys())
    list.push_back({key, Counter(key)});
  return list;
}

void TBatchEngine::GetCreatedFiles(QStringList *AList) const {
  if (!AList)
    return;
  AList->clear();
  // Both lists are handed out only when the add-to-list row is checked; otherwise the caller gets
  // an empty list.
  if (FRows.ReadRowBool(AddToListRow()))
    *AList << FCreated;
}

void TBatchEngine::GetModifiedFiles(QStringList *AList) const {
  if (!AList)
    return;
  AList->clear();
  if (FRows.ReadRowBool(AddToListRow()))
    *AList << FModified;
}

void TBatchEngine::Log(TLogLevel ALevel, const QString &AText) const {
  // Routes in order: the worker's record, then a set log sink, then the program's logger.
  if (GItemRecord) {
    GItemRecord->Lines.push_back({true, ALevel, AText, TLogPopup::lpDefault});
    return;
  }
  if (FLogSink) {
    FLogSink(ALevel, AText);
    return;
  }
  LogAt(ALevel, AText);
}

void TBatchEngine::NoteCreated(const QString &APath) {
  if (GItemRecord)
    GItemRecord->Created << APath;
  else if (FCreatedKeys.InsertNew(APath)) {
    const std::lock_guard<std::mutex> guard(GCreatedLock);
    FCreated << APath;
  }
}

void TBatchEngine::NoteModified(const QString &APath) {
  if (GItemRecord)
    GItemRecord->Modified << APath;
  else if (IndexOfText(FModified, APath) < 0)
    FModified << APath;
}

// ---------------------------------------------------------------------------------------------
// The worker pool

int TBatchEngine::Workers() {
  // A configured job count wins; otherwise the hardware thread count, or 1 when that reports 0.
  if (BatchJobs() > 0)
    return BatchJobs();
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

void TBatchEngine::AwaitEarlierItems() {
  // Blocks an item's work until every earlier item has been committed; outside a pool worker it
  // returns at once.
  if (GAwaitEarlier)
    (*GAwaitEarlier)();
}

void TBatchEngine::RunItems(int ACount, const std::function<void(int)> &AWork, TProgressSink *AProgress,
                            const TItemTraits &ATraits) {
  // With at most one worker (also when ACount is 0 or 1) items run here in order, stopping at
  // cancel, with no records: logs and counters go straight to their targets.
  const int workers = std::min(Workers(), ACount);
  if (workers <= 1) {
    for (int i = 0; i < ACount && !Cancelled(); ++i) {
      AWork(i);
      if (AProgress)
        AProgress->SetProgress(ProgressPercent(i, ACount));
    }
    return;
  }

  // Workers take items in order, as long as the workbooks in progress fit the budget; this thread
  // commits finished items in order and reports progress.
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::unique_ptr<TBatchItemRecord>> done(static_cast<size_t>(ACount));
  std::vector<char> over(static_cast<size_t>(ACount), 0);
  // next is the next item to hand out, running the items in progress, finished those done on
  // workers, applied those committed; cost sums the estimates of items in progress.
  int next = 0, running = 0, finished = 0, applied = 0;
  qint64 cost = 0;
  bool stop = false;
  const qint64 budget = BatchMemoryBudget();
  // An item's cost is its file size times KWorkbookBytesPerFileByte, with negative sizes counting
  // as 0; without a FileBytes function every item costs 0.
  const auto costOf = [&](int AItem) {
    return ATraits.FileBytes ? std::max<qint64>(0, ATraits.FileBytes(AItem)) * KWorkbookBytesPerFileByte : 0;
  };
  // Per item the earlier items it must wait for: per file it writes, the last earlier writer.
  std::vector<std::vector<int>> after(static_cast<size_t>(ACount));
  // Outputs are compared by path key. If items 0, 2 and 4 all write out.xlsx, after[2] is {0} and
  // after[4] is {2}, so the writers of one file finish in item order.
  if (ATraits.Outputs) {
    QHash<QString, int> lastWriter;
    for (int i = 0; i < ACount; ++i)
      for (const QString &path : ATraits.Outputs(i)) {
        const QString key = Platform::PathKey(path);
        auto it = lastWriter.find(key);
        if (it != lastWriter.end()) {
          if (it.value() != i) // an item writing one file twice waits for nobody but earlier items
            after[size_t(i)].push_back(it.value());
          it.value() = i;
        } else {
          lastWriter.insert(key, i);
        }
      }
  }

  const auto worker = [&] {
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
      qint64 itemCost = 0;
      // A worker takes the next item when nothing else runs or its cost fits the budget, so an
      // item larger than the budget still runs alone. Items are handed out strictly in order, and
      // a costly next item holds back the rest.
      changed.wait(guard, [&] {
        if (stop || next >= ACount || Cancelled())
          return true;
        itemCost = costOf(next);
        return running == 0 || cost + itemCost <= budget;
      });
      if (stop || next >= ACount || Cancelled())
        return;
      const int item = next++;
      ++running;
      cost += itemCost;
      // Once claimed, the item waits with the lock released until each earlier writer of its
      // outputs has finished; it still counts as running and its cost stays booked.
      changed.wait(guard, [&] {
        return std::all_of(after[size_t(item)].begin(), after[size_t(item)].end(),
                           [&](int AEarlier) { return over[size_t(AEarlier)] != 0; });
      });
      guard.unlock();
      auto record = std::make_unique<TBatchItemRecord>();
      // Waits until applied reaches item, meaning every earlier item has been committed.
      const std::function<void()> awaitEarlier = [&, item] {
        std::unique_lock<std::mutex> wait(lock);
        changed.wait(wait, [&] { return applied >= item; });
      };
      {
        // The thread_local pointers and the TLogHold send every log line, counter and output of
        // the item into its record while AWork runs; an exception is kept in the record instead of
        // ending the thread.
        GItemRecord = record.get();
        GAwaitEarlier = &awaitEarlier;
        TBatchItemRecord *held = record.get();
        const TLogHold hold([held](TLogLevel ALevel, const QString &AText, TLogPopup APopup) {
          held->Lines.push_back({false, ALevel, AText, APopup});
        });
        try {
          AWork(item);
        } catch (...) {
          record->Error = std::current_exception();
        }
        GItemRecord = nullptr;
        GAwaitEarlier = nullptr;
      }
      // Publishing the record and releasing its cost wakes waiting workers, dependent items and
      // the run's thread.
      guard.lock();
      done[static_cast<size_t>(item)] = std::move(record);
      over[static_cast<size_t>(item)] = 1;
      --running;
      cost -= itemCost;
      ++finished;
      changed.notify_all();
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(static_cast<size_t>(workers));
  for (int w = 0; w < workers; ++w)
    threads.emplace_back(worker);

  std::exception_ptr error;
  int committed = 0, reported = 0;
  // No item is in progress and none will start: everything started has finished.
  const auto drained = [&] { return running == 0 && (stop || next >= ACount || Cancelled()); };
  std::unique_lock<std::mutex> guard(lock);
  for (;;) {
    // The run's thread wakes for each finished item or when the pool has drained; last is read
    // before committing, so a drain seen here ends the loop after this round.
    changed.wait(guard, [&] { return finished > reported || drained(); });
    const bool last = drained();
    const int nowFinished = finished;
    std::vector<std::unique_ptr<TBatchItemRecord>> ready;
    // Only the unbroken run of finished records is taken: if item 2 finishes before item 1, it
    // waits in done until 1 is there, then both commit in order.
    while (committed < ACount && done[static_cast<size_t>(committed)])
      ready.push_back(std::move(done[static_cast<size_t>(committed++)]));
    // Commits run without the lock so workers keep going; on this thread GItemRecord is null, so
    // Log, AddCounter and the Note calls apply directly.
    guard.unlock();
    for (const auto &record : ready) {
      for (const TBatchItemRecord::TLine &line : record->Lines) {
        if (line.Engine)
          Log(line.Level, line.Text);
        else
          LogAt(line.Level, line.Text, line.Popup);
      }
      for (const auto &[key, delta] : record->Counters)
        AddCounter(key, delta);
      for (const QString &path : record->Created)
        NoteCreated(path);
      for (const QString &path : record->Modified)
        NoteModified(path);
      // The first error in item order is kept and stops further hand-outs; items already started
      // still finish, and later errors are dropped.
      if (record->Error && !error) {
        error = record->Error;
        const std::lock_guard<std::mutex> stopGuard(lock);
        stop = true;
        changed.notify_all();
      }
    }
    // Progress follows items finished, counted under the lock, rather than items committed.
    for (; reported < nowFinished; ++reported)
      if (AProgress)
        AProgress->SetProgress(ProgressPercent(reported, ACount));
    guard.lock();
    if (!ready.empty()) {
      // Raising applied releases workers waiting in AwaitEarlierItems once their earlier items are
      // committed.
      applied += static_cast<int>(ready.size());
      changed.notify_all();
    }
    if (last)
      break;
  }
  guard.unlock();
  // All threads are joined before the first error is rethrown, so no worker outlives the locals it
  // refers to.
  for (std::thread &t : threads)
    t.join();
  if (error)
    std::rethrow_exception(error);
}

// ---------------------------------------------------------------------------------------------
// New files

TOutputGuard::TOutputGuard(const QStringList &ASources) {
  // Blank entries are skipped; each source is known by its path key and, when the platform gives
  // one, its file identity, so another path to the same file is still recognized.
  for (const QString &path : ASources) {
    if (TrimText(path).isEmpty())
      continue;
    FKeys.insert(Platform::PathKey(path));
    const QByteArray id = Platform::FileIdentity(path);
    if (!id.isEmpty())
      FFiles.insert(id);
  }
}

bool TOutputGuard::NamesSource(const QString &APath) const {
  // An empty path or a guard without sources never matches; the identity is looked up only when
  // the key did not match and identities were recorded.
  if (APath.isEmpty() || (FKeys.isEmpty() && FFiles.isEmpty()))
    return false;
  if (FKeys.contains(Platform::PathKey(APath)))
    return true;
  if (FFiles.isEmpty())
    return false;
  const QByteArray id = Platform::FileIdentity(APath);
  return !id.isEmpty() && FFiles.contains(id);
}


void TBatchEngine::SaveNewWorkbook(const TSpreadSheetDocument &ADocument, const QString &APath,
                                   const QString &ASource) const {
  // Throws before anything is written when the target is one of the run's sources; otherwise the
  // write is journaled together with the source it came from.
  if (FRunGuard.NamesSource(APath))
    throw TArgumentError(QStringLiteral("输出文件是本次的源工作簿，未写入：") + APath, APath);
  JournaledWrite(FJournal, APath, ASource, [&] { SaveSpreadSheetAtomic(&ADocument, APath); });
}

// ---------------------------------------------------------------------------------------------
// Saving

bool TBatchEngine::CopyMode() const {
  return SameText(FRows.ReadRowText(QStringLiteral("rowSaveMode")), CopyItem());
}

QString TBatchEngine::MakeCopyFileName(const QString &APath) const {
  const QFileInfo info(APath);
  const QString ext = ExtractFileExt(APath);
  const QString name = info.fileName();
  const QString base = name.left(name.size() - ext.size());
  const QString folder = APath.left(APath.size() - name.size());
  // For book.xlsx the first candidate is book_副本.xlsx, then book_副本(1).xlsx upward; a name is
  // taken only if it neither exists on disk nor is already in FCreated.
  QString candidate = folder + base + QStringLiteral("_副本") + ext;
  // The lock holds FCreated steady against the run's thread appending during the search.
  const std::lock_guard<std::mutex> guard(GCreatedLock);
  for (int k = 1; k <= 10000; ++k) {
    if (!QFileInfo::exists(candidate) && IndexOfText(FCreated, candidate) < 0)
      return candidate;
    candidate = folder + base + QStringLiteral("_副本(") + QString::number(k) + u')' + ext;
  }
  // Once k passes 10000 the last candidate built is returned as it is.
  return candidate;
}

QString TBatchEngine::BackupFailedText(const QString &AFileName) const {
  return QStringLiteral("备份失败，跳过保存[") + AFileName + u']';
}

QString TBatchEngine::SaveFailedText(const QString &AFileName, const QString &AMessage) const {
  return QStringLiteral("保存失败[") + AFileName + QStringLiteral("]：") + AMessage;
}

// Copies into a temporary file beside the target, syncs it to disk, then moves it over the target,
// so the target holds either the old file or a complete copy. A read-only target fails before any
// copying; every failure removes the temporary file and fills AError when it is given.
bool CopyFileReplacing(const QString &AFrom, const QString &ATo, QString *AError) {
  if (IsFileReadOnly(ATo)) {
    if (AError)
      *AError = QStringLiteral("文件只读");
    return false;
  }
  const QString temp = AtomicSaveTempPath(ATo);
  // A leftover temporary is removed first, since QFile::copy does not overwrite an existing file.
  Platform::RemoveFile(temp);
  QFile source(AFrom);
  if (!source.copy(temp)) {
    if (AError)
      *AError = Platform::TranslateSystemText(source.errorString());
    Platform::RemoveFile(temp);
    return false;
  }
  Platform::TOsError error;
  if (!Platform::SyncFile(temp, &error) || !Platform::MoveFileReplace(temp, ATo, &error)) {
    if (AError)
      *AError = error.Text;
    Platform::RemoveFile(temp);
    return false;
  }
  return true;
}

TSaveResult TBatchEngine::SaveTargetWorkbook(const TSpreadSheetDocument &ADocument, const QString &APath) {
  const QString fileName = ExtractFileName(APath);
  try {
    // Copy mode leaves the original alone: the document goes to a fresh copy name that is noted as
    // created.
    if (CopyMode()) {
      const QString target = MakeCopyFileName(APath);
      SaveNewWorkbook(ADocument, target, APath);
      NoteCreated(target);
      return TSaveResult::srSaved;
    }
    // A file another program saved after the load is left alone, and so is its older backup.
    CheckDocumentFileUnchanged(ADocument, APath);
    // The journal is told about the .bak before it is replaced, and a failed backup skips the save
    // with its own result.
    const bool backup = FRows.ReadRowBool(QStringLiteral("rowBackup"));
    if (backup && FJournal)
      FJournal->BeforeBackup(APath + QStringLiteral(".bak"));
    if (backup && !CopyFileReplacing(APath, APath + QStringLiteral(".bak"), nullptr)) {
      Log(TLogLevel::llError, BackupFailedText(fileName));
      return TSaveResult::srBackupFailed;
    }
    // The journaled write is given the backup path when a backup was made, and an empty one
    // otherwise.
    JournaledWrite(FJournal, APath, APath, [&] { SaveSpreadSheetAtomic(&ADocument, APath); },
                   backup ? APath + QStringLiteral(".bak") : QString());
    NoteModified(APath);
    return TSaveResult::srSaved;
  } catch (const std::exception &e) {
    Log(TLogLevel::llError, SaveFailedText(fileName, ErrorMessageOf(e)));
    return TSaveResult::srSaveFailed;
  }
}
