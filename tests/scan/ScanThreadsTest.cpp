// The scan routines and their process-wide caches used from several threads at once: scans that
// miss, hit and store in the same caches while others empty them and shrink them give what one
// thread alone gives. Also run under ThreadSanitizer (label "threads").

#include "scan/ScanCache.h"
#include "scan/WorkbookScan.h"
#include "sheet/Workbook.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace {

constexpr int KThreads = 4;

// The records of the scans the test runs, as one text.
QString Describe(const QStringList &APaths) {
  QString out;
  for (const auto &m : ScanBookMergeSources(APaths, nullptr))
    out += QStringLiteral("M %1 %2 %3x%4\n").arg(m->BookPath, m->SheetName).arg(m->RowCount).arg(m->ColCount);
  for (const auto &b : ScanSheetMergeSources(APaths, 1, nullptr))
    for (const auto &s : b->Sheets)
      out += QStringLiteral("S %1 %2 %3\n").arg(b->BookPath, s->SheetName, s->ColKeys.join(u','));
  for (const auto &b : ScanCellSources(TCellScanKind::cskCellAdd, APaths, 0, nullptr))
    for (const auto &s : b->Sheets)
      out += QStringLiteral("C %1 %2 %3\n").arg(b->BookPath, s->SheetName, s->HeaderTexts.join(u','));
  for (const auto &m : ScanSheetSplitSources(APaths, 1, 1, 0, nullptr))
    out += QStringLiteral("T %1 %2 %3\n").arg(m->BookPath, m->SheetName, m->RowKeys.join(u','));
  return out;
}

} // namespace

TEST(ScanThreads, ScansOnSeveralThreadsShareTheCachesSafely) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QStringList paths;
  for (int b = 0; b < 12; ++b) {
    TWorkbook wb;
    TSheet &s = wb.Sheet(0);
    s.SetString(0, 0, QStringLiteral("客户"));
    s.SetString(0, 1, QStringLiteral("金额%1").arg(b));
    for (int r = 1; r <= 10 + b; ++r) {
      s.SetString(r, 0, QStringLiteral("客户%1").arg(r % 3));
      s.SetNumber(r, 1, r * 1.5);
    }
    wb.AddSheet(QStringLiteral("空"));
    // Every third one is .xls: the full load, not the fast reader, answers for it.
    paths << dir.filePath(QStringLiteral("book%1.%2").arg(b).arg(b % 3 == 2 ? "xls" : "xlsx"));
    wb.SaveToFile(paths.last());
  }
  const QString alone = Describe(paths);
  ASSERT_TRUE(alone.contains(QStringLiteral("金额11")));
  // Sorted lines: each thread scans the paths from another start.
  auto sorted = [](const QString &A) {
    QStringList l = A.split(u'\n');
    l.sort();
    return l.join(u'\n');
  };
  const QString want = sorted(alone);
  const qint64 readsBefore = ScanFileReads();
  std::vector<int> mismatches(KThreads, 0);
  std::vector<QString> firstMismatch(KThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < KThreads; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 4; ++round) {
        // One thread keeps emptying and resizing the caches the others read and fill.
        if (t == 0) {
          GBookMergeScanCache.Clear();
          GBookScanCache.SetCapacity(round % 2 ? 3 : KScanCacheCapacity);
          GCellAddScanCache.Clear();
          GSheetSplitScanCache.Clear();
        }
        QStringList mine = paths;
        std::rotate(mine.begin(), mine.begin() + t * 3, mine.end());
        const QString got = sorted(Describe(mine));
        if (got != want && ++mismatches[size_t(t)] == 1) firstMismatch[size_t(t)] = got;
      }
    });
  for (std::thread &t : threads) t.join();
  GBookScanCache.SetCapacity(KScanCacheCapacity);
  for (int t = 0; t < KThreads; ++t) EXPECT_EQ(mismatches[size_t(t)], 0)
        << "thread " << t << "\nwanted:\n" << want.toStdString() << "\ngot:\n" << firstMismatch[size_t(t)].toStdString();
  // Every file read was counted, from whichever thread.
  EXPECT_GT(ScanFileReads(), readsBefore);
  EXPECT_EQ(Describe(paths), alone);
}
