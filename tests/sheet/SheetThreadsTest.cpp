// The document engine used from several threads at once, as the search's reading threads use it:
// number formats (one process-wide table of parsed codes) and whole workbooks of both formats
// read and shown on every thread. Each thread must see what one thread alone sees. Also run
// under ThreadSanitizer (label "threads"), which reports the races these would hide.

#include "sheet/NumberFormat.h"
#include "sheet/Styles.h"
#include "sheet/Workbook.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

constexpr int KThreads = 4;

// Runs AWork(thread index) on KThreads threads at once and waits for all.
template <typename TWork>
void OnThreads(TWork AWork) {
  std::vector<std::thread> threads;
  for (int t = 0; t < KThreads; ++t) threads.emplace_back(AWork, t);
  for (std::thread &t : threads) t.join();
}

const char *const KCodes[] = {"General", "0.00", "#,##0.00", "0%", "0.00E+00", "# ?/?", "yyyy-mm-dd",
                              "yyyy\"年\"m\"月\"d\"日\"", "h:mm:ss", "[h]:mm", "[Red]0.0;[Blue]-0.0;\"零\"",
                              "[DBNum1][$-804]General", "@\"元\"", "mmm d, yyyy"};
const double KValues[] = {0, 1, -1.5, 2.675, 45292.5, 1e-7, 123456789.123, -0.25};

QString ShowAll(int ARotate) {
  QString out;
  const int n = int(std::size(KCodes));
  for (int i = 0; i < n; ++i) {
    const QString code = QString::fromUtf8(KCodes[(i + ARotate) % n]);
    for (double v : KValues) out += FormatNumberValue(v, code, false) + u'|' + FormatNumberValue(v, code, true) + u'|';
    out += FormatTextValue(QStringLiteral("文本"), code) + u'\n';
  }
  return out;
}

} // namespace

// Every thread formats the same values under the same codes in its own order, and some threads
// keep seeing new codes, so that the shared table is searched, grown and emptied (it is emptied
// beyond 20,000 codes) while the others hold codes parsed from it.
TEST(SheetThreads, NumberFormatsFromSeveralThreadsAgreeWithOneThread) {
  QStringList alone;
  for (int t = 0; t < KThreads; ++t) alone << ShowAll(t);
  std::vector<QString> seen(KThreads);
  std::vector<int> wrongNew(KThreads, 0);
  OnThreads([&](int AThread) {
    for (int round = 0; round < 3; ++round) {
      seen[size_t(AThread)] = ShowAll(AThread);
      // 6,000 codes never seen before per thread: more than the table keeps in all.
      for (int i = 0; i < 2000; ++i) {
        const int k = (round * 2000 + i) * KThreads + AThread;
        const QString code = QStringLiteral("0.0\"#%1\"").arg(k);
        if (FormatNumberValue(2.25, code, false) != QStringLiteral("2.3#%1").arg(k)) ++wrongNew[size_t(AThread)];
      }
    }
  });
  for (int t = 0; t < KThreads; ++t) {
    SCOPED_TRACE(t);
    EXPECT_EQ(seen[size_t(t)].toStdString(), alone[t].toStdString());
    EXPECT_EQ(wrongNew[size_t(t)], 0);
  }
}

namespace {

// Every stored cell as its sheet shows it.
QString ShowBook(const QString &APath) {
  TWorkbook wb;
  wb.LoadFromFile(APath);
  QString out;
  for (int s = 0; s < wb.SheetCount(); ++s) {
    const TSheet &sheet = wb.Sheet(s);
    out += sheet.Name() + u'\n';
    for (const TRowRecord &row : sheet.Rows())
      for (const TCellRecord &cell : row.Cells) out += sheet.DisplayText(cell) + u'|';
  }
  return out;
}

} // namespace

// Workbooks of both formats read and shown on several threads at once give what one thread gives.
TEST(SheetThreads, WorkbooksReadOnSeveralThreadsAgreeWithOneThread) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  TWorkbook wb;
  for (int s = 0; s < 2; ++s) {
    TSheet &sheet = s == 0 ? wb.Sheet(0) : wb.AddSheet(QStringLiteral("第二"));
    for (int r = 0; r < 60; ++r) {
      const int style = [&] {
        TCellFormat f;
        f.NumFmtId = wb.Styles().AddNumberFormat(QString::fromUtf8(KCodes[r % std::size(KCodes)]));
        f.ApplyNumberFormat = true;
        return wb.Styles().AddCellFormat(f);
      }();
      sheet.SetNumber(r, 0, KValues[r % std::size(KValues)] + r);
      sheet.SetCellStyle(r, 0, style);
      sheet.SetString(r, 1, QStringLiteral("行%1").arg(r));
      sheet.SetCellStyle(r, 1, style);
      sheet.SetBoolean(r, 2, r % 2 == 0);
      sheet.SetFormula(r, 3, QStringLiteral("A%1*2").arg(r + 1), TCellValue::FromNumber(r * 2.0));
    }
  }
  const QStringList paths = {dir.filePath(QStringLiteral("a.xlsx")), dir.filePath(QStringLiteral("a.xls"))};
  for (const QString &p : paths) wb.SaveToFile(p);
  QStringList alone;
  for (const QString &p : paths) alone << ShowBook(p);
  ASSERT_FALSE(alone[0].isEmpty());
  std::vector<QStringList> seen(KThreads);
  std::vector<std::string> errors(KThreads);
  OnThreads([&](int AThread) {
    try {
      for (int round = 0; round < 3; ++round)
        for (int i = 0; i < paths.size(); ++i) seen[size_t(AThread)] << ShowBook(paths[(i + AThread) % paths.size()]);
    } catch (const std::exception &e) {
      errors[size_t(AThread)] = e.what();
    }
  });
  for (int t = 0; t < KThreads; ++t) {
    SCOPED_TRACE(t);
    ASSERT_EQ(errors[size_t(t)], "");
    ASSERT_EQ(seen[size_t(t)].size(), 3 * paths.size());
    for (int k = 0; k < seen[size_t(t)].size(); ++k)
      EXPECT_EQ(seen[size_t(t)][k].toStdString(), alone[(k + t) % paths.size()].toStdString());
  }
}
