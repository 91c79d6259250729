/*
 * Records every file write of a batch run in a journal on disk, so that runs can be listed later
 * and their earlier file contents found. Begin creates a folder named after the start time under
 * the store's root, holds a folder lock on it for as long as the run lives, and writes
 * header.json. Each write then adds a "begin" line to items.jsonl, which points at a kept copy or
 * at a ".bak" of the earlier content, and later a "done" or "failed" line; Finish rewrites the
 * header as complete. ReadRun rebuilds a TRunRecord from those two files, and Housekeep deletes
 * run folders that are old or over the budget.
 */
#include "RunJournal.h"

#include "BatchEngine.h"
#include "core/Errors.h"
#include "core/Settings.h"
#include "core/TextUtils.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <algorithm>
#include <cstdlib>

// ---------------------------------------------------------------------------------------------
// Stamps

TContentStamp StampFileContent(const QString &APath) {
  // A missing file gives a stamp with Exists false. A file that exists but cannot be opened or
  // read keeps its size and time but has an empty Sha1, which SameStamp never treats as a match.
  TContentStamp stamp;
  const Platform::TFileStat st = Platform::StatFile(APath);
  if (!st.Exists)
    return stamp;
  stamp.Exists = true;
  stamp.Size = st.Size;
  stamp.MTimeNs = st.MTimeNs;
  QFile file(APath);
  if (!file.open(QIODevice::ReadOnly))
    return stamp;
  QCryptographicHash hash(QCryptographicHash::Sha1);
  if (hash.addData(&file))
    stamp.Sha1 = hash.result().toHex();
  return stamp;
}

bool SameStamp(const TContentStamp &A, const TContentStamp &B) {
  // Two missing files match, and a missing file never matches an existing one. Existing files must
  // agree on size, modification time and a non-empty SHA-1, so a stamp without a hash does not
  // even match itself.
  if (!A.Exists || !B.Exists)
    return A.Exists == B.Exists;
  return A.Size == B.Size && A.MTimeNs == B.MTimeNs && !A.Sha1.isEmpty() && A.Sha1 == B.Sha1;
}

// ---------------------------------------------------------------------------------------------
// Records

int TRunRecord::CountOf(TJournalChange AChange) const {
  // Only entries with a "done" line count, so a write that was begun but never finished, or that
  // failed, is not reported under its change.
  return static_cast<int>(std::count_if(Entries.begin(), Entries.end(), [AChange](const TJournalEntry &e) {
    return e.Done && e.Change == AChange;
  }));
}

bool TRunRecord::ChangedFiles() const {
  // True when any entry lacks a "failed" line. That includes entries that were begun but have
  // neither a "done" nor a "failed" line yet.
  return std::any_of(Entries.begin(), Entries.end(), [](const TJournalEntry &e) { return !e.Failed; });
}

QString RunStateText(TRunState AState) {
  switch (AState) {
  case TRunState::rsRunning: return QStringLiteral("进行中");
  case TRunState::rsComplete: return QStringLiteral("完成");
  case TRunState::rsInterrupted: return QStringLiteral("中断");
  }
  return QString();
}

namespace {

const QString KHeader = QStringLiteral("header.json");
const QString KItems = QStringLiteral("items.jsonl");
const QString KKept = QStringLiteral("kept");

QString ChangeName(TJournalChange AChange) {
  switch (AChange) {
  case TJournalChange::jcModified: return QStringLiteral("modified");
  case TJournalChange::jcCreated: return QStringLiteral("created");
  case TJournalChange::jcRemoved: return QStringLiteral("removed");
  }
  return QString();
}

// A missing or unrecognised change name reads as modified.
TJournalChange ChangeFromName(const QString &AName) {
  if (AName == QLatin1String("created"))
    return TJournalChange::jcCreated;
  if (AName == QLatin1String("removed"))
    return TJournalChange::jcRemoved;
  return TJournalChange::jcModified;
}

// Times are stored in UTC with milliseconds; FromIso also accepts the plain ISO form without them.
QString IsoTime(const QDateTime &ATime) { return ATime.toUTC().toString(Qt::ISODateWithMs); }

QDateTime FromIso(const QString &AText) {
  QDateTime t = QDateTime::fromString(AText, Qt::ISODateWithMs);
  if (!t.isValid())
    t = QDateTime::fromString(AText, Qt::ISODate);
  return t;
}

// Adds up file sizes through all subfolders, hidden files included. A folder that does not exist
// gives 0.
qint64 FolderBytes(const QString &AFolder) {
  qint64 total = 0;
  QDirIterator it(AFolder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    total += it.fileInfo().size();
  }
  return total;
}

// True while a process holds the run's folder lock: the run is still going on.
bool RunIsLive(const QString &AFolder) {
  const Platform::TFolderLock probe(AFolder, 0);
  return !probe.Locked();
}

void ReadItems(const QString &APath, std::vector<TJournalEntry> &AEntries) {
  QFile file(APath);
  if (!file.open(QIODevice::ReadOnly))
    return;
  // Splitting on newlines leaves an empty last piece after the final newline. Like any line that
  // does not parse, it gives an empty object and is skipped.
  const QList<QByteArray> lines = file.readAll().split('\n');
  for (const QByteArray &line : lines) {
    // A line cut short by a killed process does not parse and is left out.
    const QJsonObject o = QJsonDocument::fromJson(line).object();
    if (o.isEmpty())
      continue;
    const QString type = o.value(QLatin1String("t")).toString();
    // A line without a number gets -1, which matches no begun entry unless a "begin" line also
    // lacked one.
    const int n = o.value(QLatin1String("n")).toInt(-1);
    if (type == QLatin1String("begin")) {
      TJournalEntry e;
      e.Number = n;
      e.Change = ChangeFromName(o.value(QLatin1String("change")).toString());
      e.Path = o.value(QLatin1String("path")).toString();
      e.Source = o.value(QLatin1String("source")).toString();
      e.Before = o.value(QLatin1String("before")).toString();
      e.BeforeKept = o.value(QLatin1String("kept")).toBool();
      e.BeforeSize = o.value(QLatin1String("beforeSize")).toInteger();
      e.BeforeSha1 = o.value(QLatin1String("beforeSha1")).toString().toLatin1();
      AEntries.push_back(e);
      continue;
    }
    // A later line attaches to the first "begin" with the same number. A "done", "failed" or
    // "moved" line whose "begin" is missing is dropped.
    auto it = std::find_if(AEntries.begin(), AEntries.end(), [n](const TJournalEntry &e) { return e.Number == n; });
    if (it == AEntries.end())
      continue;
    if (type == QLatin1String("done")) {
      it->Done = true;
      // For a removal the "done" line carries only "exists": false, so size, time and hash read as
      // 0 and empty.
      it->After.Exists = o.value(QLatin1String("exists")).toBool();
      it->After.Size = o.value(QLatin1String("size")).toInteger();
      it->After.MTimeNs = o.value(QLatin1String("mtime")).toInteger();
      it->After.Sha1 = o.value(QLatin1String("sha1")).toString().toLatin1();
    } else if (type == QLatin1String("failed")) {
      it->Failed = true;
    } else if (type == QLatin1String("moved")) {
      // A later run was about to replace the ".bak": the earlier content now lies in this journal.
      it->Before = o.value(QLatin1String("before")).toString();
      it->BeforeKept = true;
    }
  }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Store

TJournalSettings TJournalSettings::Load(const QString &AIniPath) {
  // KeepDays keeps its built-in default when the ini file has none and is never below 0. BudgetMB
  // defaults to 2048, and a negative value gives a budget of 0; for example, BudgetMB 100 gives
  // 104857600 bytes.
  TJournalSettings s;
  const TIniFile ini(AIniPath.isEmpty() ? SettingsFilePath() : AIniPath);
  s.KeepDays = std::max(0, ini.ReadInteger(QStringLiteral("RunJournal"), QStringLiteral("KeepDays"), s.KeepDays));
  const int mb = ini.ReadInteger(QStringLiteral("RunJournal"), QStringLiteral("BudgetMB"), 2048);
  s.BudgetBytes = qint64(std::max(0, mb)) * 1024 * 1024;
  return s;
}

TJournalStore::TJournalStore(QString ARoot, TJournalSettings ASettings)
    : FRoot(std::move(ARoot)), FSettings(ASettings) {}

QString TJournalStore::DefaultRoot() {
  const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  return QDir(base).filePath(QStringLiteral("Tabulyx/journal"));
}

std::optional<TRunRecord> TJournalStore::ReadRun(const QString &AFolder) {
  QFile file(QDir(AFolder).filePath(KHeader));
  if (!file.open(QIODevice::ReadOnly))
    return std::nullopt;
  // A header that cannot be opened or is not a JSON object means the folder is not a run, so List
  // skips it.
  const QJsonObject o = QJsonDocument::fromJson(file.readAll()).object();
  if (o.isEmpty())
    return std::nullopt;
  TRunRecord r;
  r.Folder = AFolder;
  r.Id = o.value(QLatin1String("id")).toString();
  r.Operation = o.value(QLatin1String("operation")).toString();
  r.Caption = o.value(QLatin1String("caption")).toString();
  for (const QJsonValue &v : o.value(QLatin1String("options")).toArray()) {
    const QJsonArray pair = v.toArray();
    // Each option is stored as a two-element array [row name, value], as WriteHeader writes it.
    r.Options.append({pair.at(0).toString(), pair.at(1).toString()});
  }
  r.Started = FromIso(o.value(QLatin1String("started")).toString());
  r.Finished = FromIso(o.value(QLatin1String("finished")).toString());
  // A header without the "undoable" key counts as undoable.
  r.Undoable = o.value(QLatin1String("undoable")).toBool(true);
  r.NotUndoableReason = o.value(QLatin1String("reason")).toString();
  r.UndoOf = o.value(QLatin1String("undoOf")).toString();
  // Only a header marked complete is taken at its word. A "running" header counts as still running
  // while some holder has the folder lock, and as interrupted otherwise, which is how a killed run
  // shows up.
  if (o.value(QLatin1String("state")).toString() == QLatin1String("complete"))
    r.State = TRunState::rsComplete;
  else
    r.State = RunIsLive(AFolder) ? TRunState::rsRunning : TRunState::rsInterrupted;
  ReadItems(QDir(AFolder).filePath(KItems), r.Entries);
  r.FolderBytes = FolderBytes(AFolder);
  return r;
}

std::vector<TRunRecord> TJournalStore::List() const {
  std::vector<TRunRecord> runs;
  // Folder names are start times, so sorting the names in reverse lists the newest run first.
  const QStringList names = QDir(FRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::Reversed);
  for (const QString &name : names)
    if (auto r = ReadRun(QDir(FRoot).filePath(name)))
      runs.push_back(std::move(*r));
  return runs;
}

std::optional<TRunRecord> TJournalStore::Find(const QString &AId) const {
  // An id with a path separator or a leading dot (such as "..") could name a folder outside the
  // root, so it is refused before the path is built.
  if (AId.isEmpty() || AId.contains(u'/') || AId.contains(u'\\') || AId.startsWith(u'.'))
    return std::nullopt;
  return ReadRun(QDir(FRoot).filePath(AId));
}

qint64 TJournalStore::TotalBytes() const { return FolderBytes(FRoot); }

int TJournalStore::Housekeep(qint64 ARoomFor, const QDateTime &ANow) {
  // Oldest first: the folder names are the runs' start times.
  QStringList names = QDir(FRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
  struct TFolder {
    QString Path;
    qint64 Bytes;
    QDateTime Started;
  };
  std::vector<TFolder> folders;
  qint64 total = 0;
  for (const QString &name : names) {
    const QString path = QDir(FRoot).filePath(name);
    if (RunIsLive(path)) {
      total += FolderBytes(path); // it counts, but is never taken from under its run
      continue;
    }
    const auto run = ReadRun(path);
    // A folder without a readable header is dated by the folder itself (a run that has only
    // just made it is held live above).
    const QDateTime started = run ? run->Started : QFileInfo(path).lastModified().toUTC();
    const qint64 bytes = FolderBytes(path);
    total += bytes;
    folders.push_back({path, bytes, started});
  }
  // Example: with KeepDays 30, a run that started 31 days before ANow is old and is removed
  // whatever the budget says. Newer runs are removed, oldest first, only while the total plus
  // ARoomFor is above the budget, so that removal stops once enough has been freed.
  const QDateTime limit = ANow.addDays(-FSettings.KeepDays);
  int removed = 0;
  for (const TFolder &f : folders) {
    // A start time that could not be read counts as old.
    const bool old = !f.Started.isValid() || f.Started < limit;
    if (!old && total + ARoomFor <= FSettings.BudgetBytes)
      continue;
    // A removal that reports failure leaves its bytes in the total, so the next newer folder is
    // removed in its place.
    if (QDir(f.Path).removeRecursively()) {
      total -= f.Bytes;
      ++removed;
    }
  }
  return removed;
}

// ---------------------------------------------------------------------------------------------
// Writing a journal

std::unique_ptr<TRunJournal> TRunJournal::Begin(TJournalStore &AStore, const TRunHeader &AHeader) {
  std::unique_ptr<TRunJournal> j(new TRunJournal);
  j->FStore = AStore;
  j->FHeader = AHeader;
  j->FStarted = QDateTime::currentDateTimeUtc();
  if (!QDir().mkpath(AStore.Root()))
    throw TFileIoError(QStringLiteral("无法创建操作日志文件夹：") + AStore.Root(), AStore.Root());
  const qint64 budget = AStore.Settings().BudgetBytes;
  // Room is asked for only when the need fits within the budget. A need larger than the whole
  // budget can never fit, so housekeeping then applies only the usual limits, and the run is
  // marked not undoable below.
  AStore.Housekeep(AHeader.KeepNeed <= budget ? AHeader.KeepNeed : 0);
  if (AHeader.KeepNeed > budget) {
    j->FUndoable = false;
    // The need is rounded up to whole MB and the budget is rounded down: a KeepNeed of 1 byte
    // shows as 1 MB, and 1048577 bytes as 2 MB.
    j->FReason = QStringLiteral("需保留的原文件共 %1 MB，超出撤销空间上限 %2 MB")
                     .arg((AHeader.KeepNeed + 1024 * 1024 - 1) / (1024 * 1024))
                     .arg(budget / (1024 * 1024));
  }
  // What is left after housekeeping limits the kept copies of this run. It is held at 0 when older
  // runs already take more than the whole budget.
  j->FBudgetLeft = std::max<qint64>(0, budget - AStore.TotalBytes());
  // The folder name is the start time, so names sort as runs started; a second run in the same
  // millisecond gets a number.
  const QString base = j->FStarted.toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
  QDir root(AStore.Root());
  for (int k = 1;; ++k) {
    // Names go base, then base-2, base-3 and so on. mkdir fails when the name already exists, and
    // after 1001 tries Begin gives up with TFileIoError.
    const QString id = k == 1 ? base : base + u'-' + QString::number(k);
    if (root.mkdir(id)) {
      j->FId = id;
      break;
    }
    if (k > 1000)
      throw TFileIoError(QStringLiteral("无法创建操作日志：") + root.filePath(id), root.filePath(id));
  }
  j->FFolder = root.filePath(j->FId);
  // The ".bak" files earlier runs rely on (the newest reference to each).
  for (const TRunRecord &r : AStore.List())
    for (const TJournalEntry &e : r.Entries)
      if (e.Done && !e.BeforeKept && !e.Before.isEmpty() && !j->FBakOwners.contains(Platform::PathKey(e.Before)))
        j->FBakOwners.insert(Platform::PathKey(e.Before), {r.Folder, e.Number, e.BeforeSha1});
  // The lock is held until Finish or Discard. While it is held, RunIsLive reports this run as
  // running and Housekeep never removes its folder.
  j->FLiveLock = std::make_unique<Platform::TFolderLock>(j->FFolder, 0);
  const std::lock_guard guard(j->FLock);
  j->WriteHeader(false);
  return j;
}

TRunJournal::~TRunJournal() {
  try {
    Finish();
  } catch (...) {
    // The header stays "running": the run then reads as interrupted, which is what it was.
  }
}

bool TRunJournal::Undoable() const {
  const std::lock_guard guard(FLock);
  return FUndoable;
}

QString TRunJournal::NotUndoableReason() const {
  const std::lock_guard guard(FLock);
  return FReason;
}

// The header goes to a ".new" file, which is synced and then moved over header.json, so a reader
// sees either the old header or the new one in full. On failure the temporary file is removed and
// TFileIoError is raised.
void TRunJournal::WriteHeader(bool AComplete) {
  QJsonObject o;
  o.insert(QStringLiteral("id"), FId);
  o.insert(QStringLiteral("operation"), FHeader.Operation);
  o.insert(QStringLiteral("caption"), FHeader.Caption);
  QJsonArray options;
  for (const auto &opt : FHeader.Options)
    options.append(QJsonArray{opt.first, opt.second});
  o.insert(QStringLiteral("options"), options);
  o.insert(QStringLiteral("started"), IsoTime(FStarted));
  if (AComplete)
    o.insert(QStringLiteral("finished"), IsoTime(QDateTime::currentDateTimeUtc()));
  o.insert(QStringLiteral("state"), AComplete ? QStringLiteral("complete") : QStringLiteral("running"));
  o.insert(QStringLiteral("undoable"), FUndoable);
  if (!FReason.isEmpty())
    o.insert(QStringLiteral("reason"), FReason);
  if (!FHeader.UndoOf.isEmpty())
    o.insert(QStringLiteral("undoOf"), FHeader.UndoOf);
  const QString path = QDir(FFolder).filePath(KHeader);
  const QString temp = path + QStringLiteral(".new");
  Platform::TOsError error;
  if (!Platform::WriteFileBytes(temp, QJsonDocument(o).toJson(QJsonDocument::Indented), &error) ||
      !Platform::SyncFile(temp, &error) || !Platform::MoveFileReplace(temp, path, &error)) {
    Platform::RemoveFile(temp);
    throw TFileIoError(QStringLiteral("无法写入操作日志：") + path + QStringLiteral("（") + error.Text + QStringLiteral("）"),
                       path);
  }
}

// A short write counts as a failure. The file is synced only when ASync is set; "done" lines pass
// false and rely on the single sync in Finish.
void TRunJournal::AppendLine(const QByteArray &ALine, bool ASync) {
  const QString path = QDir(FFolder).filePath(KItems);
  QFile file(path);
  Platform::TOsError error;
  bool ok = file.open(QIODevice::WriteOnly | QIODevice::Append) && file.write(ALine + '\n') == ALine.size() + 1;
  if (ok) {
    file.close();
    if (ASync)
      ok = Platform::SyncFile(path, &error);
  } else {
    error.Text = file.errorString();
  }
  if (!ok)
    throw TFileIoError(QStringLiteral("无法写入操作日志：") + path + QStringLiteral("（") + error.Text + QStringLiteral("）"),
                       path);
}

// Only the first reason is kept, so later losses do not replace it.
void TRunJournal::MarkNotUndoable(const QString &AReason) {
  if (FReason.isEmpty())
    FReason = AReason;
}

// Called from BeforeWrite under FLock. It copies the current content into "kept" as
// "<entry>-<name>" before the file is overwritten. It returns "" with the reason in AWhyNot when
// the run is not undoable, the size exceeds the remaining budget or the verified copy fails, and
// it charges the budget only after a successful copy.
QString TRunJournal::KeepCopy(const QString &APath, qint64 ASize, QString *AWhyNot) {
  if (!FUndoable) {
    *AWhyNot = FReason;
    return QString();
  }
  if (ASize > FBudgetLeft) {
    *AWhyNot = QStringLiteral("超出撤销空间上限，未保留原文件");
    return QString();
  }
  const QString dir = QDir(FFolder).filePath(KKept);
  QDir().mkpath(dir);
  const QString target = QDir(dir).filePath(QString::number(FNextEntry) + u'-' + QFileInfo(APath).fileName());
  Platform::TOsError error;
  if (!Platform::CopyFileVerified(APath, target, false, &error)) {
    *AWhyNot = QStringLiteral("无法保留原文件：") + error.Text;
    return QString();
  }
  FBudgetLeft -= ASize;
  FKeptBytes += ASize;
  return target;
}

// Returns the entry number for AfterWrite or WriteFailed, or -1 once the journal is finished; both
// of those ignore -1. A path not on disk yet is recorded as created. An existing path is recorded
// as modified, with its earlier content at ABackup or in a kept copy, stamped so it can be checked
// later; with neither, a "lost" reason is recorded instead.
int TRunJournal::BeforeWrite(const QString &APath, const QString &ASource, const QString &ABackup) {
  const std::lock_guard guard(FLock);
  if (FFinished)
    return -1;
  const int n = FNextEntry;
  const Platform::TFileStat st = Platform::StatFile(APath);
  QJsonObject o{{QStringLiteral("t"), QStringLiteral("begin")}, {QStringLiteral("n"), n},
                {QStringLiteral("path"), APath}, {QStringLiteral("source"), ASource}};
  if (!st.Exists) {
    o.insert(QStringLiteral("change"), ChangeName(TJournalChange::jcCreated));
  } else {
    o.insert(QStringLiteral("change"), ChangeName(TJournalChange::jcModified));
    QString before = ABackup;
    bool kept = false;
    QString whyNot;
    if (before.isEmpty()) {
      before = KeepCopy(APath, st.Size, &whyNot);
      kept = !before.isEmpty();
    }
    if (!before.isEmpty()) {
      const TContentStamp stamp = StampFileContent(before);
      o.insert(QStringLiteral("before"), before);
      o.insert(QStringLiteral("kept"), kept);
      o.insert(QStringLiteral("beforeSize"), stamp.Size);
      o.insert(QStringLiteral("beforeSha1"), QString::fromLatin1(stamp.Sha1));
    } else {
      o.insert(QStringLiteral("lost"), whyNot);
      MarkNotUndoable(whyNot);
    }
  }
  // The "begin" line is written before the caller's write, so an interrupted write still leaves an
  // entry.
  AppendLine(QJsonDocument(o).toJson(QJsonDocument::Compact));
  ++FNextEntry;
  // FPaths lets AfterWrite find the path to stamp from the entry number alone.
  FPaths.push_back({n, APath});
  return n;
}

// The removal happens here. When the run is undoable and the size fits the budget, the file is
// moved into "kept"; otherwise it is deleted and a reason is recorded. The "begin" line comes
// first. A failed move or delete appends a "failed" line and returns -1, with AError set when it
// is given.
int TRunJournal::RemoveFile(const QString &APath, const QString &ASource, QString *AError) {
  const std::lock_guard guard(FLock);
  if (FFinished)
    return -1;
  const int n = FNextEntry;
  const TContentStamp stamp = StampFileContent(APath);
  QString target;
  if (FUndoable && stamp.Size <= FBudgetLeft) {
    const QString dir = QDir(FFolder).filePath(KKept);
    QDir().mkpath(dir);
    target = QDir(dir).filePath(QString::number(n) + u'-' + QFileInfo(APath).fileName());
  } else {
    MarkNotUndoable(FUndoable ? QStringLiteral("超出撤销空间上限，未保留原文件") : FReason);
  }
  QJsonObject o{{QStringLiteral("t"), QStringLiteral("begin")},  {QStringLiteral("n"), n},
                {QStringLiteral("change"), ChangeName(TJournalChange::jcRemoved)},
                {QStringLiteral("path"), APath},                {QStringLiteral("source"), ASource},
                {QStringLiteral("before"), target},             {QStringLiteral("kept"), !target.isEmpty()},
                {QStringLiteral("beforeSize"), stamp.Size},     {QStringLiteral("beforeSha1"), QString::fromLatin1(stamp.Sha1)}};
  AppendLine(QJsonDocument(o).toJson(QJsonDocument::Compact));
  ++FNextEntry;
  FPaths.push_back({n, APath});
  Platform::TOsError error;
  const bool ok = target.isEmpty() ? Platform::RemoveFile(APath, &error)
                                   : Platform::MoveFileNoReplace(APath, target, &error);
  if (!ok) {
    if (AError)
      *AError = error.Text;
    AppendLine(QJsonDocument(QJsonObject{{QStringLiteral("t"), QStringLiteral("failed")}, {QStringLiteral("n"), n}})
                   .toJson(QJsonDocument::Compact));
    return -1;
  }
  // The budget is charged only after the move has succeeded.
  if (!target.isEmpty()) {
    FBudgetLeft -= stamp.Size;
    FKeptBytes += stamp.Size;
  }
  AppendLine(QJsonDocument(QJsonObject{{QStringLiteral("t"), QStringLiteral("done")},
                                       {QStringLiteral("n"), n},
                                       {QStringLiteral("exists"), false}})
                 .toJson(QJsonDocument::Compact),
             false);
  ++FDone;
  return n;
}

// Called before the ".bak" at ABak is replaced. If an earlier run relies on that ".bak" and it
// still holds the content that run recorded, the content is copied into that run's "kept" folder
// and a "moved" line is appended to that run's items.jsonl, so reading that run points Before at
// the copy. The owner is removed from the map first, so each ".bak" is handled once per journal.
void TRunJournal::BeforeBackup(const QString &ABak) {
  const std::lock_guard guard(FLock);
  const QString key = Platform::PathKey(ABak);
  const auto it = FBakOwners.constFind(key);
  if (it == FBakOwners.constEnd())
    return;
  const TBakOwner owner = *it;
  FBakOwners.remove(key);
  const TContentStamp stamp = StampFileContent(ABak);
  if (!stamp.Exists || stamp.Sha1 != owner.Sha1 || stamp.Size > FBudgetLeft)
    return; // changed already, or no room: that run's undo will say so for the file
  const QString dir = QDir(owner.Folder).filePath(KKept);
  QDir().mkpath(dir);
  const QString target = QDir(dir).filePath(QString::number(owner.Entry) + u'-' + QFileInfo(ABak).fileName());
  if (!Platform::CopyFileVerified(ABak, target, false))
    return;
  FBudgetLeft -= stamp.Size;
  const QString items = QDir(owner.Folder).filePath(KItems);
  QFile file(items);
  const QByteArray line = QJsonDocument(QJsonObject{{QStringLiteral("t"), QStringLiteral("moved")},
                                                    {QStringLiteral("n"), owner.Entry},
                                                    {QStringLiteral("before"), target}})
                              .toJson(QJsonDocument::Compact) +
                          '\n';
  // If the append fails it is ignored, and that run's entry keeps pointing at the ".bak".
  if (file.open(QIODevice::WriteOnly | QIODevice::Append) && file.write(line) == line.size()) {
    file.close();
    Platform::SyncFile(items);
  }
}

// Stamps the file as the write left it, so a later check can tell whether anything changed it
// since. This "done" line is not synced here; Finish syncs items.jsonl once at the end.
void TRunJournal::AfterWrite(int AEntry) {
  const std::lock_guard guard(FLock);
  if (AEntry < 0 || FFinished)
    return;
  auto it = std::find_if(FPaths.begin(), FPaths.end(), [AEntry](const auto &p) { return p.first == AEntry; });
  if (it == FPaths.end())
    return;
  const TContentStamp after = StampFileContent(it->second);
  AppendLine(QJsonDocument(QJsonObject{{QStringLiteral("t"), QStringLiteral("done")},
                                       {QStringLiteral("n"), AEntry},
                                       {QStringLiteral("exists"), after.Exists},
                                       {QStringLiteral("size"), after.Size},
                                       {QStringLiteral("mtime"), after.MTimeNs},
                                       {QStringLiteral("sha1"), QString::fromLatin1(after.Sha1)}})
                 .toJson(QJsonDocument::Compact),
             false);
  ++FDone;
  // For the tests of an interrupted run: the process ends here, as if killed, once that many
  // files are written (no destructor runs, the header stays "running").
  static const int exitAfter = qEnvironmentVariableIntValue("TABULYX_TEST_EXIT_AFTER_WRITES");
  if (exitAfter > 0 && FDone >= exitAfter)
    std::_Exit(86);
}

void TRunJournal::WriteFailed(int AEntry) {
  const std::lock_guard guard(FLock);
  if (AEntry < 0 || FFinished)
    return;
  AppendLine(QJsonDocument(QJsonObject{{QStringLiteral("t"), QStringLiteral("failed")}, {QStringLiteral("n"), AEntry}})
                 .toJson(QJsonDocument::Compact));
}

void TRunJournal::Discard() {
  const std::lock_guard guard(FLock);
  FFinished = true;
  FLiveLock.reset();
  QDir(FFolder).removeRecursively();
}

void TRunJournal::Finish() {
  const std::lock_guard guard(FLock);
  if (FFinished)
    return;
  // Set first, so a Finish that throws while writing is not retried by the destructor and the
  // header stays "running".
  FFinished = true;
  Platform::SyncFile(QDir(FFolder).filePath(KItems)); // the last "done" lines, before the header says complete
  WriteHeader(true);
  // The budget counts what the run added beyond its copies too; this journal is still held, so
  // only older ones can go.
  FStore->Housekeep(0);
  FLiveLock.reset();
}

// With no journal it only writes. An error from BeforeWrite propagates before anything is written.
// If AWrite throws, a "failed" line is attempted and the original exception is rethrown. Journal
// errors after a successful write are swallowed, so a file that was written is never reported as a
// failed write.
void JournaledWrite(TRunJournal *AJournal, const QString &APath, const QString &ASource,
                    const std::function<void()> &AWrite, const QString &ABackup) {
  if (!AJournal) {
    AWrite();
    return;
  }
  const int entry = AJournal->BeforeWrite(APath, ASource, ABackup);
  try {
    AWrite();
  } catch (...) {
    try {
      AJournal->WriteFailed(entry);
    } catch (...) {
      // The entry stays unfinished; an undo then leaves the file alone unless it is unchanged.
    }
    throw;
  }
  try {
    AJournal->AfterWrite(entry);
  } catch (...) {
    // The file is written; its entry stays unfinished (see above).
  }
}

// ---------------------------------------------------------------------------------------------
// The header of an engine's run

TRunHeader RunHeaderOf(const TBatchEngine &AEngine) {
  TRunHeader h;
  h.Operation = AEngine.CliName();
  h.Caption = AEngine.Caption();
  const TOptionRows &rows = AEngine.Rows();
  for (int i = 0; i < rows.Count(); ++i) {
    const TOptionRowDef &def = rows.Def(i);
    // Window-only rows are left out of the recorded options.
    if (!def.WindowOnly)
      h.Options.append({def.Name, rows.Value(def.Name)});
  }
  // Sources rewritten in place without a ".bak" keep their earlier content in the journal.
  const QString backup = QStringLiteral("rowBackup");
  // With in-place saving and no ".bak", each source's earlier content has to be copied into the
  // journal, so their current sizes are added up for Begin to compare with the budget. For
  // example, sources of 3 MB and 5 MB give a KeepNeed of 8 MB.
  if (rows.Has(QStringLiteral("rowSaveMode")) && !AEngine.CopyMode() && rows.Has(backup) && !rows.ReadRowBool(backup))
    for (const QString &path : AEngine.SourceFiles())
      h.KeepNeed += Platform::StatFile(path).Size;
  return h;
}
