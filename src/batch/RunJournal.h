#pragma once
// The journal of a batch run: what the run changed, file by file, and where each file's earlier
// content is kept, so that the whole run can be undone later (and an undo redone: an undo is a
// run with a journal of its own).
//
// On disk one folder per run under the journal root (the user's data folder, "Tabulyx/journal"):
//   header.json  operation, options, times, state ("running" until the run ends, then
//                "complete"), whether the run can be undone; replaced as a whole (temporary file,
//                flushed, renamed), so it is always either the old or the new header;
//   items.jsonl  one line per step, appended and flushed before the run goes on: a "begin" line
//                before a file changes (its path, its source, where its earlier content is), a
//                "done" line after (size, modification time and SHA-1 of the file as the run left
//                it) or a "failed" line (the file stayed as it was);
//   kept/        copies of earlier contents that no ".bak" holds (backups off, an output written
//                over an existing file, a file an undo removed), within the size budget.
// A run killed half way leaves "running" in its header with no process holding the run's folder
// lock: it reads as interrupted, and the steps it finished are undone like any other.
//
// Every TRunJournal call is safe from any thread (one lock per journal), so a run may report its
// writes from whichever thread commits them.

#include "platform/FileOps.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class TBatchEngine;

// What a file is: size, last write and a SHA-1 of its bytes (hex). Exists false: no file.
struct TContentStamp {
  bool Exists = false;
  qint64 Size = 0;
  qint64 MTimeNs = 0;
  QByteArray Sha1;
};
// Reads the whole file; a file that cannot be read gives Exists true with an empty Sha1.
TContentStamp StampFileContent(const QString &APath);
// Both missing, or same size, modification time and hash.
bool SameStamp(const TContentStamp &A, const TContentStamp &B);

enum class TJournalChange {
  jcModified, // an existing file rewritten (earlier content in Before)
  jcCreated,  // a new file where there was none
  jcRemoved   // a file taken away (its content moved to Before)
};

struct TJournalEntry {
  int Number = 0;
  TJournalChange Change = TJournalChange::jcModified;
  QString Path;
  QString Source;       // the workbook the change came from ("" when the run does not say)
  QString Before;       // absolute path of the earlier content ("" for a created file, or none kept)
  bool BeforeKept = false; // Before is a copy in the journal (else the user's ".bak")
  qint64 BeforeSize = 0;
  QByteArray BeforeSha1;   // of the earlier content
  TContentStamp After;     // the file as the run left it (Done only)
  bool Done = false;       // the change went through
  bool Failed = false;     // the write failed: the file stayed as it was
};

enum class TRunState { rsRunning, rsComplete, rsInterrupted };

struct TRunRecord {
  QString Id;
  QString Folder;
  QString Operation; // the subcommand ("cell-clean"), "undo" for an undo
  QString Caption;   // the dialog's caption
  QList<QPair<QString, QString>> Options;
  QDateTime Started;
  QDateTime Finished;
  TRunState State = TRunState::rsRunning;
  bool Undoable = true;
  QString NotUndoableReason;
  QString UndoOf; // an undo: the run it undid
  std::vector<TJournalEntry> Entries;
  qint64 FolderBytes = 0;

  int CountOf(TJournalChange AChange) const; // done entries of that kind
  bool ChangedFiles() const;                 // a done or unfinished entry
};

QString RunStateText(TRunState AState); // "完成", "进行中", "中断"

// Where journals live and how much they may take; the settings file's section "RunJournal"
// (KeepDays, default 30; BudgetMB, default 2048).
struct TJournalSettings {
  int KeepDays = 30;
  qint64 BudgetBytes = qint64(2048) * 1024 * 1024;
  // From AIniPath ("" for the program's settings file).
  static TJournalSettings Load(const QString &AIniPath = QString());
};

// The folder of all journals.
class TJournalStore {
public:
  explicit TJournalStore(QString ARoot = DefaultRoot(), TJournalSettings ASettings = TJournalSettings::Load());
  // GenericDataLocation/Tabulyx/journal: the same for the window and the command line.
  static QString DefaultRoot();
  const QString &Root() const { return FRoot; }
  const TJournalSettings &Settings() const { return FSettings; }
  void SetSettings(const TJournalSettings &ASettings) { FSettings = ASettings; }

  // Every run, newest first (unreadable folders left out).
  std::vector<TRunRecord> List() const;
  std::optional<TRunRecord> Find(const QString &AId) const;
  static std::optional<TRunRecord> ReadRun(const QString &AFolder);
  // Bytes of every journal folder (kept copies included).
  qint64 TotalBytes() const;
  // Removes whole journals, oldest first: those older than KeepDays, then as many as it takes for
  // the rest plus ARoomFor bytes to fit the budget. A run still in progress is never removed.
  // Returns the number removed. ".bak" files are the user's and never touched.
  int Housekeep(qint64 ARoomFor = 0, const QDateTime &ANow = QDateTime::currentDateTimeUtc());

private:
  QString FRoot;
  TJournalSettings FSettings;
};

// The header of a run about to start.
struct TRunHeader {
  QString Operation;
  QString Caption;
  QList<QPair<QString, QString>> Options;
  QString UndoOf;
  // Bytes of earlier contents the journal will have to keep; beyond the budget the run is not
  // undoable from the start (no copies kept).
  qint64 KeepNeed = 0;
};

// The journal a run writes.
class TRunJournal {
public:
  // Makes the run's folder and writes its header (flushed) before anything else happens; makes
  // room by housekeeping first. Throws TFileIoError when the journal cannot be written.
  static std::unique_ptr<TRunJournal> Begin(TJournalStore &AStore, const TRunHeader &AHeader);
  ~TRunJournal(); // finishes the journal if Finish was not called
  TRunJournal(const TRunJournal &) = delete;
  TRunJournal &operator=(const TRunJournal &) = delete;

  const QString &Id() const { return FId; }
  const QString &Folder() const { return FFolder; }
  bool Undoable() const;
  QString NotUndoableReason() const;

  // Before APath is written. ABackup: a ".bak" the run has just made of it ("" for none); without
  // one the journal keeps a copy of an existing file itself (within the budget). The "begin" line
  // is on disk when this returns; throws TFileIoError when it cannot be written (the caller then
  // must not change the file). Returns the entry's number.
  int BeforeWrite(const QString &APath, const QString &ASource, const QString &ABackup = QString());
  // Takes APath away for good, its content moved into the journal (deleted when beyond the budget).
  // Returns the entry's number; false in AOk (and the file left) when it could not be moved.
  int RemoveFile(const QString &APath, const QString &ASource, QString *AError);
  // Before the run replaces the ".bak" ABak: an earlier run whose journal names ABak as the
  // earlier content of its file (and ABak still holds it) gets a copy in its own journal first,
  // so a new backup never takes an older run's undo away.
  void BeforeBackup(const QString &ABak);
  void AfterWrite(int AEntry);  // stamps the file as the write left it
  void WriteFailed(int AEntry); // the file stayed as it was
  // Marks the header complete and brings the other journals within the budget again. Nothing can
  // be added afterwards.
  void Finish();
  // Removes the journal of a run that did not start after all.
  void Discard();

private:
  TRunJournal() = default;
  // ASync false: the line reaches the disk with the next synced line (a "done" line: the next
  // file's "begin" line, or the end of the run, flushes it).
  void AppendLine(const QByteArray &ALine, bool ASync = true);
  void WriteHeader(bool AComplete);
  QString KeepCopy(const QString &APath, qint64 ASize, QString *AWhyNot); // locked
  void MarkNotUndoable(const QString &AReason);                           // locked

  mutable std::mutex FLock;
  std::optional<TJournalStore> FStore;
  TRunHeader FHeader;
  QString FId;
  QString FFolder;
  QDateTime FStarted;
  bool FUndoable = true;
  QString FReason;
  bool FFinished = false;
  int FNextEntry = 0;
  int FDone = 0;
  qint64 FKeptBytes = 0;
  qint64 FBudgetLeft = 0;
  std::vector<QPair<int, QString>> FPaths; // entry -> path, for the "done" stamps
  struct TBakOwner {
    QString Folder; // the journal naming the ".bak"
    int Entry = 0;
    QByteArray Sha1;
  };
  QHash<QString, TBakOwner> FBakOwners; // ".bak" path key -> the newest journal relying on it
  std::unique_ptr<Platform::TFolderLock> FLiveLock;
};

// Writes APath through AWrite (which throws when the write fails) as one entry of AJournal: begun
// before (the earlier content of an existing file kept), then done, or failed when AWrite threw.
// ABackup: a ".bak" just made of APath, which holds its earlier content. A null AJournal only
// writes. A journal that cannot record the beginning throws before AWrite runs.
void JournaledWrite(TRunJournal *AJournal, const QString &APath, const QString &ASource,
                    const std::function<void()> &AWrite, const QString &ABackup = QString());

// The header of AEngine's next run: its subcommand, caption, option values, and the bytes the
// journal must keep when it rewrites its sources in place without ".bak" files.
TRunHeader RunHeaderOf(const TBatchEngine &AEngine);
