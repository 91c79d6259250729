// A batch on several workers: plans, log lines (the operation's and the readers' and writers'),
// counters, result lists and the files written are those of one worker; cancelling stops at an
// item boundary. Runs under ThreadSanitizer with the other threaded tests.

#include "core/Limits.h"
#include "core/LogImpl.h"
#include "core/ProgressSink.h"
#include "operations/book/BookMergeEngine.h"
#include "operations/book/BookSplitEngine.h"
#include "operations/cell/CellCleanEngine.h"
#include "operations/cell/CellSplitEngine.h"
#include "operations/sheet/SheetMergeEngine.h"
#include "operations/sheet/SheetSplitEngine.h"
#include "sheet/Sheet.h"
#include "sheet/Workbook.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <map>
#include <memory>

#include <gtest/gtest.h>

namespace {

using TOptions = std::vector<std::pair<QString, QString>>;

// Books of different sizes, so that workers finish them out of order: two sheets with a header
// row (texts to clean, numbers as text, a column to split), and one file that is no workbook.
void MakeBooks(const QString &ADir, int ACount, int ABaseRows) {
  for (int b = 0; b < ACount; ++b) {
    TWorkbook wb;
    for (int s = 0; s < 2; ++s) {
      TSheet &sheet = s == 0 ? wb.Sheet(0) : wb.AddSheet(QStringLiteral("表%1").arg(s + 1));
      if (s == 0)
        sheet.SetName(QStringLiteral("数据"));
      sheet.SetString(0, 0, QStringLiteral("名称"));
      sheet.SetString(0, 1, QStringLiteral("值"));
      sheet.SetString(0, 2, QStringLiteral("拆分"));
      const int rows = ABaseRows + ((b * 7919) % 5) * ABaseRows;
      for (int r = 1; r <= rows; ++r) {
        sheet.SetString(r, 0, QStringLiteral("  书%1 行%2\t ").arg(b).arg(r));
        sheet.SetString(r, 1, QStringLiteral("1,%1").arg(100 + r % 900));
        sheet.SetString(r, 2, QStringLiteral("a%1,b,c%2").arg(r % 3).arg(b));
      }
    }
    wb.SaveToFile(QDir(ADir).filePath(QStringLiteral("book%1.xlsx").arg(b, 2, 10, QLatin1Char('0'))));
  }
  QFile bad(QDir(ADir).filePath(QStringLiteral("broken.xlsx")));
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  bad.write("PK\x03\x04 not really a package");
}

// Everything a run shows and leaves, with the folder's name replaced.
struct TOutcome {
  QStringList Plan, Log, Created, Modified, Counters;
  std::map<QString, QByteArray> Files;
};

// The program's logger for one run: every line it gets (the engine's and those of the readers
// and writers below it), without the time.
class TLineSink final : public TLogViewSink {
public:
  QStringList Lines;
  void AppendLogLine(const QString &ALine, TLogLevel) override { Lines << ALine.mid(ALine.indexOf(QLatin1String("] ")) + 2); }
  void ClearLog() override {}
};

TOutcome RunIn(const QString &ASource, const QString &ADir, const std::function<std::unique_ptr<TBatchEngine>()> &AMake,
               TOptions AOptions, int AJobs, qint64 ABudget = 0, TProgressSink *AProgress = nullptr,
               TBatchEngine **AEngine = nullptr) {
  QDir().mkpath(ADir);
  QStringList files;
  for (const QString &name : QDir(ASource).entryList(QDir::Files, QDir::Name)) {
    QFile::copy(QDir(ASource).filePath(name), QDir(ADir).filePath(name));
    files << QDir(ADir).filePath(name);
  }
  for (auto &[row, value] : AOptions)
    value.replace(QStringLiteral("<D>"), ADir);
  SetBatchJobs(AJobs);
  SetBatchMemoryBudget(ABudget);
  TLineSink sink;
  TLogger logger(&sink, QString());
  TLogger *previous = GLogger;
  GLogger = &logger;
  std::unique_ptr<TBatchEngine> engine = AMake();
  if (AEngine)
    *AEngine = engine.get();
  engine->InitRows();
  for (const auto &[row, value] : AOptions) {
    engine->Rows().SetValue(row, value);
    engine->ApplyRowChange(row);
  }
  engine->SetSourceFiles(&files);
  engine->ScanSources(nullptr);
  engine->BuildPlan();
  engine->Run(AProgress);
  GLogger = previous;
  SetBatchJobs(0);
  SetBatchMemoryBudget(0);

  TOutcome out;
  const auto strip = [&](QStringList AList) { return AList.replaceInStrings(ADir, QStringLiteral("<D>")); };
  for (const TPlanEntry &e : engine->Plan())
    out.Plan << QString::number(e.Action) + u'|' + e.Cols.join(u'|') + u'|' + e.StatusText;
  out.Plan = strip(out.Plan);
  out.Log = strip(sink.Lines);
  out.Created = strip(engine->Created());
  out.Modified = strip(engine->Modified());
  for (const TBatchCounter &c : engine->Counters())
    out.Counters << c.Key + u'=' + QString::number(c.Value);
  QDirIterator it(ADir, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    out.Files[path.mid(ADir.size())] = f.readAll();
  }
  return out;
}

void ExpectSame(const TOutcome &AOne, const TOutcome &ATwo) {
  EXPECT_EQ(AOne.Plan, ATwo.Plan);
  EXPECT_EQ(AOne.Log, ATwo.Log);
  EXPECT_EQ(AOne.Counters, ATwo.Counters);
  EXPECT_EQ(AOne.Created, ATwo.Created);
  EXPECT_EQ(AOne.Modified, ATwo.Modified);
  ASSERT_EQ(AOne.Files.size(), ATwo.Files.size());
  for (const auto &[name, bytes] : AOne.Files) {
    auto other = ATwo.Files.find(name);
    ASSERT_NE(other, ATwo.Files.end()) << name.toStdString();
    EXPECT_TRUE(other->second == bytes) << "content differs: " << name.toStdString();
  }
}

template <class T> std::function<std::unique_ptr<TBatchEngine>()> Make() {
  return [] { return std::make_unique<T>(); };
}

} // namespace

TEST(BatchPool, TwoWorkersGiveWhatOneGives) {
  QTemporaryDir dir;
  const QString source = dir.filePath(QStringLiteral("source"));
  QDir().mkpath(source);
  MakeBooks(source, 9, 40);
  struct TCase {
    const char *Name;
    std::function<std::unique_ptr<TBatchEngine>()> MakeEngine;
    TOptions Options;
    qint64 Budget;
  };
  const TCase cases[] = {
      {"cell clean in place", Make<TCellCleanEngine>(), {{"rowTextToNumber", "True"}}, 0},
      {"cell clean as copies", Make<TCellCleanEngine>(), {{"rowSaveMode", TBatchEngine::CopyItem()}}, 0},
      {"cell clean, one workbook in memory", Make<TCellCleanEngine>(), {{"rowCollapseSpaces", "True"}}, 1},
      {"cell split", Make<TCellSplitEngine>(), {{"rowSourceHeader", "拆分"}}, 0},
      // Every source writes the same two names into one folder: the later one wins, as with one worker.
      {"book split into one folder, names shared",
       Make<TBookSplitEngine>(),
       {{"rowOutDirMode", "统一目录"}, {"rowOutDir", "<D>/out"}, {"rowFileNameTpl", "{sheet}"}, {"rowDupMode", "覆盖"}},
       0},
      {"book split beside the sources", Make<TBookSplitEngine>(), {}, 0},
      // Each source writes all its sheets to one name: an item waits for no one over its own file.
      {"book split, one name per source",
       Make<TBookSplitEngine>(),
       {{"rowOutDirMode", "统一目录"}, {"rowOutDir", "<D>/out"}, {"rowFileNameTpl", "{book}"}, {"rowDupMode", "覆盖"}},
       0},
      {"sheet split", Make<TSheetSplitEngine>(), {{"rowChunkRows", "30"}}, 0},
      {"sheet merge", Make<TSheetMergeEngine>(), {}, 0},
      // One target, its sources read ahead on the workers.
      {"book merge", Make<TBookMergeEngine>(), {{"rowTargetFile", "<D>/out/merged.xlsx"}}, 0},
  };
  int k = 0;
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const QString one = dir.filePath(QStringLiteral("one%1").arg(k)), two = dir.filePath(QStringLiteral("two%1").arg(k));
    ++k;
    const TOutcome a = RunIn(source, one, c.MakeEngine, c.Options, 1, c.Budget);
    const TOutcome b = RunIn(source, two, c.MakeEngine, c.Options, 2, c.Budget);
    EXPECT_FALSE(a.Log.isEmpty());
    EXPECT_FALSE(a.Created.isEmpty() && a.Modified.isEmpty());
    ExpectSame(a, b);
  }
}

// Cancels the run at its first report of progress.
class TCancelAtFirstStep final : public TProgressSink {
public:
  TBatchEngine **Engine = nullptr;
  int Steps = 0;
  void SetMessage(const QString &) override {}
  void SetProgress(int) override {
    if (Steps++ == 0)
      (*Engine)->Cancel();
  }
};

TEST(BatchPool, CancelStopsAtAnItemBoundary) {
  QTemporaryDir dir;
  const QString source = dir.filePath(QStringLiteral("source"));
  QDir().mkpath(source);
  MakeBooks(source, 8, 1500);
  for (int jobs : {1, 2}) {
    SCOPED_TRACE(jobs);
    const QString run = dir.filePath(QStringLiteral("run%1").arg(jobs));
    TBatchEngine *engine = nullptr;
    TCancelAtFirstStep cancel;
    cancel.Engine = &engine;
    const TOutcome out = RunIn(source, run, Make<TCellCleanEngine>(), {}, jobs, 0, &cancel, &engine);
    // The items that ran are the first ones, each finished (saved, counted, logged); the others
    // were never opened.
    const int done = static_cast<int>(out.Modified.size());
    ASSERT_GE(done, 1);
    EXPECT_LT(done, 8);
    if (jobs == 1) {
      EXPECT_EQ(done, 1);
    }
    for (int b = 0; b < 8; ++b) {
      const QString name = QStringLiteral("/book%1.xlsx").arg(b, 2, 10, QLatin1Char('0'));
      QFile original(source + name);
      original.open(QIODevice::ReadOnly);
      const bool same = original.readAll() == out.Files.at(name);
      EXPECT_EQ(b < done, !same) << name.toStdString();
      if (b < done) {
        EXPECT_EQ(out.Modified.at(b), QStringLiteral("<D>") + name);
      }
    }
    EXPECT_TRUE(out.Counters.contains(QStringLiteral("succeeded=%1").arg(done)));
    EXPECT_EQ(out.Log.filter(QStringLiteral("单元格清洗：[")).size(), done);
  }
}
