// Journals of batch runs and undoing them: real operations (cell clean, book split) over
// workbooks on disk, every file compared byte for byte with its state before the run.

#include "../operations/sheet/MergeFixtures.h"
#include "batch/BatchEngine.h"
#include "batch/RunJournal.h"
#include "batch/RunUndo.h"
#include "operations/book/BookSplitEngine.h"
#include "operations/cell/CellCleanEngine.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace {

using TOptions = std::vector<std::pair<QString, QString>>;
using TSnapshot = std::map<QString, QByteArray>; // relative path -> bytes

class RunJournal : public ::testing::Test {
protected:
  QTemporaryDir FDir;
  TJournalSettings FSettings;

  QString Work() const { return FDir.filePath(QStringLiteral("work")); }
  QString Root() const { return FDir.filePath(QStringLiteral("journal")); }
  QString Path(const QString &AName) const { return QDir(Work()).filePath(AName); }
  TJournalStore Store() const { return TJournalStore(Root(), FSettings); }

  void SetUp() override { ASSERT_TRUE(QDir().mkpath(Work())); }

  // Workbooks whose cells cell clean changes (blanks trimmed), with AFill more rows of distinct
  // texts where the size of the files matters.
  QStringList MakeBooks(int ACount, int AFill = 0) {
    QStringList paths;
    for (int i = 0; i < ACount; ++i) {
      const QString path = Path(QStringLiteral("b%1.xlsx").arg(i));
      std::vector<QStringList> rows = {{"Name", "Qty"}, {QStringLiteral("  item%1  ").arg(i), "3"}};
      for (int r = 0; r < AFill; ++r)
        rows.push_back({QStringLiteral("t%1").arg(r * 7919 % 100003), QString::number(r * 104729 % 1000003)});
      WriteBook(path, {{QStringLiteral("Data"), rows}, {QStringLiteral("Other"), {{"x"}}}});
      paths << path;
    }
    return paths;
  }

  // Every file under the work folder; ".bak" files apart when ABak is false.
  TSnapshot Snapshot(bool ABak = false) const {
    TSnapshot files;
    QDirIterator it(Work(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = it.next();
      if (!ABak && path.endsWith(QLatin1String(".bak")))
        continue;
      QFile f(path);
      EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
      files[QDir(Work()).relativeFilePath(path)] = f.readAll();
    }
    return files;
  }

  static void Configure(TBatchEngine &AEngine, const QStringList &ASources, const TOptions &AOptions) {
    AEngine.SetLogSink([](TLogLevel, const QString &) {});
    AEngine.InitRows();
    for (const auto &[row, value] : AOptions) {
      AEngine.Rows().SetValue(row, value);
      AEngine.ApplyRowChange(row);
    }
    AEngine.SetSourceFiles(&ASources);
    AEngine.ScanSources(nullptr);
    AEngine.BuildPlan();
  }

  // Runs AEngine under a journal; the run's id.
  QString RunJournaled(TBatchEngine &AEngine) {
    TJournalStore store = Store();
    auto journal = TRunJournal::Begin(store, RunHeaderOf(AEngine));
    AEngine.SetJournal(journal.get());
    AEngine.Run(nullptr);
    AEngine.SetJournal(nullptr);
    journal->Finish();
    return journal->Id();
  }

  QString Clean(const QStringList &ASources, const TOptions &AOptions) {
    TCellCleanEngine engine;
    Configure(engine, ASources, AOptions);
    const QString id = RunJournaled(engine);
    EXPECT_EQ(engine.Counter(QStringLiteral("failed")), 0);
    return id;
  }

  TUndoResult Undo(const QString &AId) {
    TJournalStore store = Store();
    const auto run = store.Find(AId);
    EXPECT_TRUE(run.has_value());
    const std::vector<TRunRecord> all = store.List();
    EXPECT_EQ(WhyRunNotUndoable(*run, all), QString());
    return UndoRun(store, *run);
  }
};

const TOptions KBackupOff = {{"rowBackup", "False"}};

TEST_F(RunJournal, RunIsUndoneInFull) {
  struct TCase {
    const char *Name;
    TOptions Options;
    int Modified, Created;
    bool BakKept;
  } cases[] = {
      {"in place with .bak", {}, 3, 0, true},
      {"in place, backups off", KBackupOff, 3, 0, false},
      {"copies", {{"rowSaveMode", TBatchEngine::CopyItem()}}, 0, 3, false},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    QDir(Work()).removeRecursively();
    QDir().mkpath(Work());
    const QStringList books = MakeBooks(3);
    const TSnapshot before = Snapshot();
    const QString id = Clean(books, c.Options);
    ASSERT_NE(Snapshot(), before);
    const auto run = Store().Find(id);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->State, TRunState::rsComplete);
    EXPECT_EQ(run->Operation, QStringLiteral("cell-clean"));
    EXPECT_EQ(run->CountOf(TJournalChange::jcModified), c.Modified);
    EXPECT_EQ(run->CountOf(TJournalChange::jcCreated), c.Created);

    const TUndoResult result = Undo(id);
    EXPECT_TRUE(result.LeftAlone.isEmpty()) << result.LeftAlone.value(0).Reason.toStdString();
    EXPECT_EQ(result.Restored.size(), c.Modified);
    EXPECT_EQ(result.Removed.size(), c.Created);
    EXPECT_EQ(Snapshot(), before);
    // The user's backups stay where they are.
    EXPECT_EQ(QFile::exists(books[0] + QStringLiteral(".bak")), c.BakKept);
    const std::vector<TRunRecord> all = Store().List();
    EXPECT_EQ(all.front().UndoOf, id); // the undo is the newest run
    EXPECT_EQ(WhyRunNotUndoable(*Store().Find(id), all), QStringLiteral("已撤销"));
  }
}

TEST_F(RunJournal, FileEditedSinceTheRunIsLeftAloneTheRestRestored) {
  // Backups on and off: the earlier content comes from the ".bak" or from the journal's copy.
  for (const TOptions &options : {TOptions{}, KBackupOff}) {
    QDir(Work()).removeRecursively();
    QDir().mkpath(Work());
    const QStringList books = MakeBooks(3);
    const TSnapshot before = Snapshot();
    const QString id = Clean(books, options);
    // Another program saves b1 after the run; the same size must not hide it.
    QFile edited(books[1]);
    ASSERT_TRUE(edited.open(QIODevice::ReadWrite));
    QByteArray bytes = edited.readAll();
    bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x20);
    edited.seek(0);
    edited.write(bytes);
    edited.close();

    const TUndoResult result = Undo(id);
    ASSERT_EQ(result.LeftAlone.size(), 1);
    EXPECT_EQ(result.LeftAlone[0].Path, books[1]);
    EXPECT_EQ(result.LeftAlone[0].Reason, QStringLiteral("运行后已被修改"));
    TSnapshot expected = before;
    expected[QStringLiteral("b1.xlsx")] = bytes;
    EXPECT_EQ(Snapshot(), expected);
  }
}

TEST_F(RunJournal, ABakChangedSinceTheRunIsNotRestoredFrom) {
  const QStringList books = MakeBooks(2);
  const QString id = Clean(books, {});
  const TSnapshot after = Snapshot();
  QFile bak(books[0] + QStringLiteral(".bak"));
  ASSERT_TRUE(bak.open(QIODevice::WriteOnly));
  bak.write("not the earlier content");
  bak.close();
  const TUndoResult result = Undo(id);
  ASSERT_EQ(result.LeftAlone.size(), 1);
  EXPECT_EQ(result.LeftAlone[0].Path, books[0]);
  EXPECT_EQ(Snapshot()[QStringLiteral("b0.xlsx")], after.at(QStringLiteral("b0.xlsx")));
}

TEST_F(RunJournal, CreatedFilesRemovedAndAnOverwrittenOutputRestored) {
  const QStringList books = MakeBooks(1);
  // An output the split overwrites ("覆盖"), its earlier content unlike any workbook.
  ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("out"))));
  QFile existing(Path(QStringLiteral("out/b0_Data.xlsx")));
  ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
  existing.write("an older output");
  existing.close();
  const TSnapshot before = Snapshot();

  TBookSplitEngine engine;
  Configure(engine, books,
            {{"rowOutDirMode", "统一目录"},
             {"rowOutDir", Path(QStringLiteral("out"))},
             {"rowPerSourceSubDir", "False"},
             {"rowDupMode", "覆盖"}});
  const QString id = RunJournaled(engine);
  ASSERT_EQ(engine.Counter(QStringLiteral("failed")), 0);
  const auto run = Store().Find(id);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->CountOf(TJournalChange::jcCreated), 1);
  EXPECT_EQ(run->CountOf(TJournalChange::jcModified), 1); // the overwritten output
  ASSERT_NE(Snapshot(), before);

  const TUndoResult result = Undo(id);
  EXPECT_TRUE(result.LeftAlone.isEmpty());
  EXPECT_EQ(result.Removed.size(), 1);
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(RunJournal, UndoOfAnUndoRedoesTheRun) {
  for (const TOptions &options : {TOptions{}, KBackupOff, TOptions{{"rowSaveMode", TBatchEngine::CopyItem()}}}) {
    QDir(Work()).removeRecursively();
    QDir().mkpath(Work());
    const QStringList books = MakeBooks(2);
    const TSnapshot before = Snapshot();
    const QString id = Clean(books, options);
    const TSnapshot after = Snapshot();
    const TUndoResult undo = Undo(id);
    ASSERT_EQ(Snapshot(), before);
    ASSERT_FALSE(undo.RunId.isEmpty());
    // "Undo the last run" goes further back, past the undo: nothing is left here.
    EXPECT_FALSE(LastUndoCandidate(Store().List()));
    const TUndoResult redo = Undo(undo.RunId);
    EXPECT_TRUE(redo.LeftAlone.isEmpty());
    EXPECT_EQ(Snapshot(), after);
    // Redone, the run is the one to undo again; its files now carry the redo's times.
    EXPECT_EQ(LastUndoCandidate(Store().List())->Id, id);
    EXPECT_TRUE(Undo(id).LeftAlone.isEmpty());
    EXPECT_EQ(Snapshot(), before);
  }
}

TEST_F(RunJournal, TwoRunsUndoneNewestFirst) {
  // Backups off: each run keeps its own copies. Backups on: the second run's ".bak" replaces the
  // first's, whose content the first run's journal takes into its keeping just before.
  for (const bool backup : {false, true}) {
    SCOPED_TRACE(backup ? "backups on" : "backups off");
    QDir(Work()).removeRecursively();
    QDir().mkpath(Work());
    const QStringList books = MakeBooks(2);
    const TSnapshot before = Snapshot();
    const TOptions options = backup ? TOptions{} : KBackupOff;
    const QString first = Clean(books, options);
    const TSnapshot afterFirst = Snapshot();
    TOptions upper = options;
    upper.push_back({"rowCaseMode", "全大写"});
    const QString second = Clean(books, upper);
    ASSERT_NE(Snapshot(), afterFirst);

    EXPECT_TRUE(Undo(second).LeftAlone.isEmpty());
    ASSERT_EQ(Snapshot(), afterFirst);
    const TUndoResult result = Undo(first);
    EXPECT_TRUE(result.LeftAlone.isEmpty()) << result.LeftAlone.value(0).Reason.toStdString();
    EXPECT_EQ(Snapshot(), before);
    // The ".bak" files stay as the user's last backup left them.
    if (backup)
      EXPECT_EQ(Snapshot(true).at(QStringLiteral("b0.xlsx.bak")), afterFirst.at(QStringLiteral("b0.xlsx")));
  }
}

TEST_F(RunJournal, SizeBudget) {
  // Each run over freshly made books, so that every run rewrites all three; big enough for a
  // journal's own lines to count little beside its copies.
  QStringList books = MakeBooks(3, 2000);
  qint64 total = 0;
  for (const QString &b : books)
    total += QFileInfo(b).size();

  // Beyond the budget the run is not undoable from its start, and keeps no copies.
  FSettings.BudgetBytes = total - 1;
  const QString id = Clean(books, KBackupOff);
  const auto run = Store().Find(id);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->CountOf(TJournalChange::jcModified), 3);
  EXPECT_FALSE(run->Undoable);
  EXPECT_TRUE(WhyRunNotUndoable(*run, Store().List()).startsWith(QStringLiteral("无法撤销")));
  EXPECT_FALSE(QDir(run->Folder).exists(QStringLiteral("kept")));
  // With ".bak" files nothing needs keeping: the same budget is enough.
  books = MakeBooks(3, 2000);
  EXPECT_TRUE(Store().Find(Clean(books, {}))->Undoable);

  // Room for two runs' copies: a third removes the oldest journals, never the ".bak" files.
  FSettings.BudgetBytes = 2 * total + total / 2;
  QStringList ids;
  for (int i = 0; i < 3; ++i) {
    books = MakeBooks(3, 2000);
    ids << Clean(books, KBackupOff);
  }
  EXPECT_FALSE(Store().Find(ids[0]));
  EXPECT_TRUE(Store().Find(ids[1]));
  EXPECT_TRUE(Store().Find(ids[2]));
  EXPECT_LE(Store().TotalBytes(), FSettings.BudgetBytes);
  EXPECT_TRUE(QFile::exists(books[0] + QStringLiteral(".bak")));

  // Journals older than the days kept go at the next housekeeping.
  TJournalStore store = Store();
  EXPECT_EQ(store.Housekeep(0, QDateTime::currentDateTimeUtc().addDays(FSettings.KeepDays - 1)), 0);
  EXPECT_EQ(store.Housekeep(0, QDateTime::currentDateTimeUtc().addDays(FSettings.KeepDays + 1)),
            static_cast<int>(store.List().size()));
}

TEST_F(RunJournal, AJournalWithoutAnEndReadsAsInterrupted) {
  const QStringList books = MakeBooks(2);
  TJournalStore store = Store();
  TCellCleanEngine engine;
  Configure(engine, books, KBackupOff);
  auto journal = TRunJournal::Begin(store, RunHeaderOf(engine));
  // While the run holds its journal it is running and cannot be undone.
  EXPECT_EQ(store.Find(journal->Id())->State, TRunState::rsRunning);
  EXPECT_EQ(WhyRunNotUndoable(*store.Find(journal->Id()), store.List()), QStringLiteral("运行尚未结束"));
  // Its last line cut short, as by a process killed while writing it.
  const int n = journal->BeforeWrite(books[0], books[0]);
  journal->AfterWrite(n);
  QFile items(QDir(journal->Folder()).filePath(QStringLiteral("items.jsonl")));
  ASSERT_TRUE(items.open(QIODevice::Append));
  items.write("{\"t\":\"begin\",\"n\":1,\"pa");
  items.close();
  const QString folder = journal->Folder();
  // A killed process leaves the header as it was and lets go of the folder lock.
  const QByteArray header = [&] {
    QFile h(QDir(folder).filePath(QStringLiteral("header.json")));
    h.open(QIODevice::ReadOnly);
    return h.readAll();
  }();
  journal.reset();
  QFile h(QDir(folder).filePath(QStringLiteral("header.json")));
  ASSERT_TRUE(h.open(QIODevice::WriteOnly));
  h.write(header);
  h.close();
  const auto run = TJournalStore::ReadRun(folder);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->State, TRunState::rsInterrupted);
  ASSERT_EQ(run->Entries.size(), 1u);
  EXPECT_TRUE(run->Entries[0].Done);
}

} // namespace
