#pragma once
// The engine half every batch operation derives from: option rows, accepted sources, the plan
// (one entry per planned piece of work with its Action and StatusText), counters, result lists,
// the save modes with backup and copy names, and the log. No widgets: the dialog base
// (BatchDialogFrm) and the command line (BatchCli) both drive an engine through these steps, so a
// dialog and its subcommand cannot disagree.
//
// An operation implements DefineRows, ScanSources, BuildPlan and RunBatch plus its texts; see
// docs/architecture.md, "batch/ — how to add an operation".

#include "OptionRows.h"
#include "core/LogImpl.h"
#include "core/TextUtils.h"

#include <QString>
#include <QSet>
#include <QStringList>
#include <atomic>
#include <functional>
#include <initializer_list>
#include <vector>

class TProgressSink;
class TRunJournal;
class TSpreadSheetDocument;

// One line of the plan list. Cols are the texts of the list's columns between "序号" and "状态".
struct TPlanEntry {
  int Action = 0; // 0 = will be done, 1 = skipped
  QStringList Cols;
  QString StatusText;
};

struct TBatchCounter {
  QString Key; // short lowerCamel name ("succeeded", "rows")
  int Value = 0;
};

// Receives every log line of the engine; the default passes it to the program's logger.
using TBatchLogSink = std::function<void(TLogLevel, const QString &)>;

// The sources of a run as the places an output must never be written to: an output path names a
// source when it is the same path (letter case ignored where the file system ignores it) or the
// same file on disk (a link, another spelling). Built once per plan or run: every source is looked
// at once, every output once.
class TOutputGuard {
public:
  TOutputGuard() = default;
  explicit TOutputGuard(const QStringList &ASources);
  bool NamesSource(const QString &APath) const;

private:
  QSet<QString> FKeys;
  QSet<QByteArray> FFiles;
};

// How OK brings the plan up to date before the run.
enum class TOkRefresh { orPlanOnly, orScanQuiet, orScanWithProgress };

enum class TSaveResult { srSaved, srBackupFailed, srSaveFailed };

class TBatchEngine {
public:
  TBatchEngine() = default;
  virtual ~TBatchEngine() = default;
  TBatchEngine(const TBatchEngine &) = delete;
  TBatchEngine &operator=(const TBatchEngine &) = delete;

  // ---- identity and texts --------------------------------------------------------------------
  virtual QString CliName() const = 0;         // subcommand, "sheet-merge"
  virtual QString Caption() const = 0;         // dialog caption, "工作表合并"
  virtual QStringList PlanColumns() const = 0; // every list column, "序号" first, "状态" last
  virtual QString ReceivedLine(int ACount) const { return {}; } // empty: nothing logged
  virtual QString ScanText() const { return {}; }                // empty: no scan
  virtual QString RunText() const = 0;
  virtual QString NoSourceMessage() const = 0;
  virtual QString NothingToDoMessage() const = 0;
  // Counter keys in report order; the first three are always succeeded, failed, skipped.
  virtual QStringList CounterKeys() const;
  virtual QString SummaryLine() const = 0; // formatted from the counters after RunBatch; "" logs nothing

  // ---- option rows ---------------------------------------------------------------------------
  TOptionRows &Rows() { return FRows; }
  const TOptionRows &Rows() const { return FRows; }
  // Defines the rows (first call) and sets every row to its default, then UpdateRowStates.
  void InitRows();
  // Row couplings: read-only states from other rows. The base makes rowBackup read-only in copy mode.
  virtual void UpdateRowStates();
  // What a change of ARow does beyond the couplings (template adjustments), then UpdateRowStates.
  // The dialog calls it on every edit; the command line once per given option, in row order.
  void ApplyRowChange(const QString &ARow);
  // True when the scan depends on ARow (the dialog scans again after its edit).
  virtual bool RowAffectsScan(const QString &ARow) const { return false; }

  // ---- steps ---------------------------------------------------------------------------------
  // Accepts the paths to work on: trimmed, non-empty, ".xlsx"/".xls" only, no repeats (case
  // ignored), in order; clears scans, plan and results, logs ReceivedLine. A null list only clears.
  virtual void SetSourceFiles(const QStringList *AList);
  const QStringList &SourceFiles() const { return FSourceFiles; }
  virtual void ScanSources(TProgressSink *AProgress) = 0;
  // Rebuilds FPlan from the scan and the current rows; never opens a workbook.
  virtual void BuildPlan() = 0;
  const std::vector<TPlanEntry> &Plan() const { return FPlan; }
  // The operation's option checks: the first failing check's warning text, or "".
  virtual QString CheckOptions() const { return {}; }
  virtual TOkRefresh OkRefresh() const { return TOkRefresh::orPlanOnly; }
  // Whether the plan offers something to do (default: an entry with Action 0).
  virtual bool HasWork() const;
  // Clears results, counters and a cancel request, then RunBatch.
  void Run(TProgressSink *AProgress);
  // Asks the running batch to stop at the next item boundary: items under way finish and are
  // reported, no further item starts. Any thread may call it (a progress sink, a signal handler).
  void Cancel() { FCancel.store(true, std::memory_order_relaxed); }
  bool Cancelled() const { return FCancel.load(std::memory_order_relaxed); }
  // Workers a run uses: BatchJobs(), else one per core.
  static int Workers();
  // Whether the dialog closes after a run that went through, and the box it shows otherwise.
  virtual bool CloseAfterRun() const { return true; }
  virtual QString StayOpenMessage() const { return {}; }
  // Whether that box is an error box (else an information box).
  virtual bool StayOpenIsError() const { return false; }
  // False for an operation that works without source workbooks (it writes new ones only).
  virtual bool NeedsSources() const { return true; }

  // ---- counters and results ------------------------------------------------------------------
  int Counter(const QString &AKey) const;
  // AFormat with %1, %2, ... filled with the counters AKeys names, in order (summary lines).
  QString CounterText(QString AFormat, std::initializer_list<const char *> AKeys) const;
  void AddCounter(const QString &AKey, int ADelta = 1);
  std::vector<TBatchCounter> Counters() const;
  const QStringList &Created() const { return FCreated; }
  const QStringList &Modified() const { return FModified; }
  // Clear AList, then add the results when the add-to-list row is on. A null AList is accepted.
  void GetCreatedFiles(QStringList *AList) const;
  void GetModifiedFiles(QStringList *AList) const;
  virtual QString AddToListRow() const { return QStringLiteral("rowAddToList"); }

  // ---- log -----------------------------------------------------------------------------------
  void SetLogSink(TBatchLogSink ASink) { FLogSink = std::move(ASink); }
  void Log(TLogLevel ALevel, const QString &AText) const;

  // ---- new files -----------------------------------------------------------------------------
  // What a run reads and must never write over: its sources (book add: its template file).
  virtual QStringList ProtectedSources() const { return FSourceFiles; }
  // The guard over ProtectedSources() as they are on disk now; plans mark an output it names as
  // skipped.
  TOutputGuard SourceGuard() const { return TOutputGuard(ProtectedSources()); }
  // The one way a run writes a new workbook (and a "_副本" copy): an output naming a source of the
  // run is refused with TArgumentError — the plan has skipped it, but the disk may have changed
  // since —, anything else goes through SaveSpreadSheetAtomic. ASource: the workbook the output
  // comes from, for the journal.
  void SaveNewWorkbook(const TSpreadSheetDocument &ADocument, const QString &APath,
                       const QString &ASource = QString()) const;

  // ---- journal -------------------------------------------------------------------------------
  // The journal of the next runs (not owned; null: none): every write of SaveNewWorkbook and
  // SaveTargetWorkbook is recorded in it before and after it happens (RunJournal.h).
  void SetJournal(TRunJournal *AJournal) { FJournal = AJournal; }
  TRunJournal *Journal() const { return FJournal; }

  // ---- saving --------------------------------------------------------------------------------
  static QString InPlaceItem() { return QStringLiteral("原地保存(覆盖原文件)"); }
  static QString CopyItem() { return QStringLiteral("另存为副本"); }
  bool CopyMode() const; // rowSaveMode reads "另存为副本"
  // "dir/base_副本.ext", else "dir/base_副本(k).ext" for the first k (1..10000) free on disk and
  // not in Created(); after 10000 taken candidates the last one.
  QString MakeCopyFileName(const QString &APath) const;
  // Copy mode: safe save to MakeCopyFileName, appended to Created(). In place: a file another
  // program wrote after ADocument was read from it fails the save before anything is written
  // (CheckDocumentFileUnchanged; backup and file left alone); with rowBackup on, copy the file to
  // APath + ".bak" first (failing: BackupFailedText logged at Error, nothing saved); then the safe
  // save over APath, appended to Modified(). A failed save logs SaveFailedText at Error. Counting
  // is the caller's.
  TSaveResult SaveTargetWorkbook(const TSpreadSheetDocument &ADocument, const QString &APath);
  virtual QString BackupFailedText(const QString &AFileName) const;
  virtual QString SaveFailedText(const QString &AFileName, const QString &AMessage) const;

protected:
  virtual void DefineRows() = 0;
  // A row's own consequences for other rows' values (templates), before UpdateRowStates.
  virtual void RowChanged(const QString &ARow) { (void)ARow; }
  virtual void RunBatch(TProgressSink *AProgress) = 0;
  // The three rows every dialog that changes existing workbooks ends with.
  void AddSaveRows(const QString &AAddToListCaption = QStringLiteral("完成后刷新文件列表"));
  // Where a list of new names comes from: the rows rowFixedNames (one per line), rowPrefix with
  // the numbering rows, or rowTxtFile; rowTrimSpace and rowDedup apply to the lists.
  enum class TNameSource { nsFixed, nsNumbered, nsFile };
  // The numbering and name-file rows in dialog order: rowStart, rowStep, rowPad, rowTxtFile,
  // rowEncoding, rowTrimBlank, rowTrimSpace, rowDedup.
  void AddNameSourceRows();
  // The names from ASource; numbered names are ACount of them, each ending in ASuffix.
  QStringList NamesFromRows(TNameSource ASource, int ACount, const QString &ASuffix = QString()) const;
  // Each entry's Cols must match PlanColumns().size() - 2.
  void AddPlanEntry(int AAction, const QStringList &ACols, const QString &AStatus);
  // Hooks of SetSourceFiles for the operation's own lists.
  virtual void ClearScans() {}

  // The pool every run of independent items goes through: AWork(i) for i = 0 .. ACount-1, each on
  // one of Workers() threads (on this thread when that is 1). What an item logs (through Log or
  // the program's logger), counts (AddCounter) and lists (NoteCreated/NoteModified) is held and
  // committed here in item order, so plans, logs, counters and result lists are those of one
  // worker. Progress counts finished items; after Cancel no further item starts. AWork must not
  // touch the engine's state beyond reading it and the calls named here; an exception it lets
  // escape is rethrown here once the items under way have finished.
  struct TItemTraits {
    // What item i reads from disk: the items in progress stay within BatchMemoryBudget() (one
    // always runs).
    std::function<qint64(int)> FileBytes;
    // The files item i writes: items naming one file (letter case ignored) run one after the
    // other in item order, so the later one's content and "overwritten" counts hold.
    std::function<QStringList(int)> Outputs;
  };
  void RunItems(int ACount, const std::function<void(int)> &AWork, TProgressSink *AProgress,
                const TItemTraits &ATraits = {});
  // Called by an item that must see everything earlier items did (their files on disk, Created()):
  // waits until those are committed. Created(), Modified() and the counters may be read after it.
  void AwaitEarlierItems();
  // Adds a path to Created() / Modified() once (letter case ignored), in item order under RunItems.
  void NoteCreated(const QString &APath);
  void NoteModified(const QString &APath);

  std::vector<TPlanEntry> FPlan;
  QStringList FSourceFiles;
  QStringList FCreated;
  QStringList FModified;

private:
  TOptionRows FRows;
  std::vector<TBatchCounter> FCounters;
  TBatchLogSink FLogSink;
  TOutputGuard FRunGuard; // the sources as the run started
  TRunJournal *FJournal = nullptr;
  bool FRowsDefined = false;
  std::atomic<bool> FCancel{false};
  TCaseInsensitiveSet FCreatedKeys;
};

// Copies AFrom to ATo (replacing ATo) through a temporary file beside it; false with AError set on
// failure, ATo then untouched. A read-only ATo is refused.
bool CopyFileReplacing(const QString &AFrom, const QString &ATo, QString *AError);
