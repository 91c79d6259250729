/*
 * Tests the batch export of workbooks to PDF: file names built from the config, one file per
 * workbook or per sheet, empty sheets and existing files passed over, runs that cannot start, the
 * minimum readable scale, progress texts and a sample of real-world files. Each test installs a
 * recording logger through TLogScope and checks log lines by their text, then reads the written
 * PDFs back with the poppler helpers where those are installed. MakeBook saves workbooks into a
 * temporary folder and Config gives every run the same base settings, which a test then adjusts.
 * ExportBooksToPdf reports outcomes through its two counter arguments, and the tests here see it
 * return false when there is no valid output folder or no book at all.
 */
#include "PdfTestSupport.h"
#include "core/LogImpl.h"
#include "core/ProgressSink.h"
#include "pdf/PdfExport.h"
#include "sheet/Workbook.h"

#include <QDateTime>
#include <QDirIterator>
#include "TestSupport.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct TRecordingLog : TLogViewSink {
  QStringList Lines;
  // section(u' ', 2) keeps everything from the third space-separated field on and drops the first
  // two fields, so what is stored starts at the bracketed level.
  void AppendLogLine(const QString &ALine, TLogLevel) override { Lines << ALine.section(u' ', 2); }
  void ClearLog() override {}
  // True when any recorded line contains AText, so a check can match the start of a line whose
  // tail (a path, an error text) varies.
  bool Has(const QString &AText) const {
    for (const QString &l : Lines)
      if (l.contains(AText)) return true;
    return false;
  }
};

// The logger for one test: lines recorded as "[级别] message", no file, no boxes.
class TLogScope {
public:
  // Points the global logger at this scope's logger for the test; the destructor clears it again,
  // so no later code writes through a pointer into a dead TRecordingLog.
  TLogScope() : FLogger(&Log, QString()) { GLogger = &FLogger; }
  ~TLogScope() { GLogger = nullptr; }
  TRecordingLog Log;

private:
  // Declared after Log, so it is built after the sink it holds a pointer to and destroyed before
  // it.
  TLogger FLogger;
};

// A workbook on disk: each sheet gets ARows x ACols numbers after a title cell; an entry of 0
// rows leaves that sheet empty.
QString MakeBook(const QString &APath, const std::vector<std::pair<QString, int>> &ASheets, int ACols = 4) {
  TWorkbook wb;
  // A new workbook starts with one sheet; deleting it leaves exactly the sheets named in ASheets,
  // in their order.
  wb.DeleteSheet(0);
  for (const auto &[name, rows] : ASheets) {
    TSheet &s = wb.AddSheet(name);
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < ACols; ++c)
        r == 0 ? s.SetString(r, c, name + QStringLiteral("标题") + QString::number(c)) : s.SetNumber(r, c, r * 10 + c);
  }
  wb.SaveToFile(APath);
  return APath;
}

// Base settings for every test: columns are never split, Orientation 1 is landscape (see the page
// count in OneFilePerWorkbook) and the readable floor is 40 %.
TPdfExportConfig Config(const QString &AOutDir, int AMode = 0) {
  TPdfExportConfig cfg;
  cfg.OutputDir = AOutDir;
  cfg.OutputMode = AMode;
  cfg.NoSplitCols = true;
  cfg.Orientation = 1;
  cfg.MinReadableScale = 40;
  return cfg;
}

} // namespace

TEST(PdfExport, BuildPdfFileNameCases) {
  // A fixed clock, so {date} and {time} always give 20240309 and 080507.
  const auto clock = [] { return QDateTime(QDate(2024, 3, 9), QTime(8, 5, 7)); };
  struct TCase {
    const char *Name;
    std::function<void(TPdfExportConfig &)> Setup;
    QString Sheet;
    int Index;
    QString Expected;
  };
  // Worked cases: index 1 with NumStart 5 gives 6, hence P_006; NumStart 1 plus index 9 gives 10,
  // unpadded at width 0; width 99 pads to 10 digits; ':' and '?' are removed; a template of only
  // illegal characters falls back to "Sheet".
  const TCase cases[] = {
      {"no number", [](TPdfExportConfig &) {}, QString(), 0, QStringLiteral("Sales")},
      {"number after prefix",
       [](TPdfExportConfig &c) { c.NumStart = 5; c.IndexWidth = 3; c.Prefix = QStringLiteral("P_"); c.FileNameTpl = QStringLiteral("{book}"); },
       QString(), 0, QStringLiteral("P_005Sales")},
      {"second output",
       [](TPdfExportConfig &c) { c.NumStart = 5; c.IndexWidth = 3; c.Prefix = QStringLiteral("P_"); },
       QString(), 1, QStringLiteral("P_006Sales")},
      {"number after template",
       [](TPdfExportConfig &c) { c.NumStart = 1; c.IndexWidth = 2; c.NumPos = 1; c.Suffix = QStringLiteral("_s"); },
       QString(), 0, QStringLiteral("Sales01_s")},
      {"number at the end",
       [](TPdfExportConfig &c) { c.NumStart = 1; c.IndexWidth = 0; c.NumPos = 2; c.Suffix = QStringLiteral("_s"); },
       QString(), 9, QStringLiteral("Sales_s10")},
      {"width clamped to 10",
       [](TPdfExportConfig &c) { c.NumStart = 7; c.IndexWidth = 99; },
       QString(), 0, QStringLiteral("0000000007Sales")},
      {"{index} and the number both",
       [](TPdfExportConfig &c) { c.NumStart = 3; c.IndexWidth = 1; c.FileNameTpl = QStringLiteral("{book}-{index}"); },
       QString(), 0, QStringLiteral("3Sales-3")},
      {"{index} empty without numbering",
       [](TPdfExportConfig &c) { c.FileNameTpl = QStringLiteral("{book}-{index}"); },
       QString(), 0, QStringLiteral("Sales-")},
      {"sheet mode default template",
       [](TPdfExportConfig &c) { c.OutputMode = 1; },
       QStringLiteral("一月"), 0, QStringLiteral("Sales_一月")},
      {"date and time",
       [](TPdfExportConfig &c) { c.FileNameTpl = QStringLiteral("{book}_{date}_{time}"); },
       QString(), 0, QStringLiteral("Sales_20240309_080507")},
      {"illegal characters removed",
       [](TPdfExportConfig &c) { c.Prefix = QStringLiteral("a:b?"); },
       QString(), 0, QStringLiteral("abSales")},
      {"never empty",
       [](TPdfExportConfig &c) { c.FileNameTpl = QStringLiteral("***"); },
       QString(), 0, QStringLiteral("Sheet")},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TPdfExportConfig cfg;
    c.Setup(cfg);
    // The book name comes from the path without its extension, the sheet name is empty in book
    // mode, and the expected names carry no ".pdf".
    EXPECT_EQ(BuildPdfFileName(QStringLiteral("/data/Sales.xlsx"), c.Sheet, cfg, c.Index, clock), c.Expected);
  }
}

TEST(PdfExport, OneFilePerWorkbook) {
  if (!PdfTest::HavePoppler()) GTEST_SKIP() << "poppler-utils missing";
  QTemporaryDir dir;
  TLogScope log;
  const QString out = dir.filePath(QStringLiteral("out"));
  QDir().mkpath(out);
  // Book a has a 120-row sheet, an empty sheet and a 3-row sheet; the empty book has only empty
  // sheets.
  const QString a = MakeBook(dir.filePath(QStringLiteral("a.xlsx")), {{QStringLiteral("一月"), 120}, {QStringLiteral("空"), 0}, {QStringLiteral("二月"), 3}});
  const QString empty = MakeBook(dir.filePath(QStringLiteral("empty.xlsx")), {{QStringLiteral("S1"), 0}, {QStringLiteral("S2"), 0}});
  const QString missing = dir.filePath(QStringLiteral("missing.xlsx"));
  QFile bad(dir.filePath(QStringLiteral("bad.xlsx")));
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  bad.write("not a workbook");
  bad.close();

  // Both counters start at -1 so the checks show that ExportBooksToPdf sets them.
  int ok = -1, failed = -1;
  // One good book, one with no data, one missing and one that is not a workbook: the skipped books
  // are counted as failures along with the unreadable one, giving 1 and 3.
  ASSERT_TRUE(ExportBooksToPdf({a, empty, missing, bad.fileName()}, Config(out), ok, failed));
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(failed, 3);
  const QString pdf = out + QStringLiteral("/a.pdf");
  EXPECT_TRUE(log.Log.Has(QStringLiteral("[消息] 导出PDF成功：") + pdf));
  EXPECT_TRUE(log.Log.Has(QStringLiteral("[警告] 导出PDF跳过：无有效数据 empty.xlsx")));
  EXPECT_TRUE(log.Log.Has(QStringLiteral("[警告] 导出PDF跳过：文件不存在 ") + missing));
  EXPECT_TRUE(log.Log.Has(QStringLiteral("[错误] 导出PDF加载失败[bad.xlsx]：")));
  // 120 rows of 15 pt at 100 % on A4 landscape (about 30 rows a page) and the second sheet.
  EXPECT_EQ(PdfTest::PdfPageCount(pdf), 5);
  const QString text = PdfTest::PdfText(pdf);
  EXPECT_TRUE(text.contains(QStringLiteral("一月标题0")));
  EXPECT_TRUE(text.contains(QStringLiteral("二月标题3")));
  EXPECT_TRUE(text.contains(QStringLiteral("1193")));
  EXPECT_EQ(QDir(out).entryList(QDir::Files), QStringList{QStringLiteral("a.pdf")}); // no temporary left
}

TEST(PdfExport, OneFilePerSheetSkipsEmptySheetsAndExistingFiles) {
  if (!PdfTest::HavePoppler()) GTEST_SKIP() << "poppler-utils missing";
  QTemporaryDir dir;
  TLogScope log;
  // The PDFs go straight into the temporary folder beside the workbook.
  const QString out = dir.path();
  const QString a = MakeBook(dir.filePath(QStringLiteral("Sales.xlsx")),
                             {{QStringLiteral("一月"), 3}, {QStringLiteral("空"), 0}, {QStringLiteral("a|b"), 3}});
  // A file already at the first sheet's planned name: without Overwrite it is left as it is, and
  // it still counts as a success, so ok is 2.
  QFile existing(out + QStringLiteral("/N_01Sales_一月.pdf"));
  ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
  existing.write("keep me");
  existing.close();
  TPdfExportConfig cfg = Config(out, 1);
  cfg.Prefix = QStringLiteral("N_");
  cfg.NumStart = 1;
  cfg.IndexWidth = 2;
  int ok = 0, failed = 0;
  ASSERT_TRUE(ExportBooksToPdf({a}, cfg, ok, failed));
  EXPECT_EQ(ok, 2);
  EXPECT_EQ(failed, 0);
  EXPECT_TRUE(log.Log.Has(QStringLiteral("[消息] 导出PDF跳过：文件已存在 ") + existing.fileName()));
  QFile check(existing.fileName());
  ASSERT_TRUE(check.open(QIODevice::ReadOnly));
  EXPECT_EQ(check.readAll(), QByteArray("keep me"));
  // The empty sheet is passed over without a number: the third sheet is output 2.
  const QString second = out + QStringLiteral("/N_02Sales_ab.pdf");
  ASSERT_TRUE(QFileInfo::exists(second));
  EXPECT_TRUE(PdfTest::PdfText(second).contains(QStringLiteral("a|b标题1")));

  // With Overwrite the existing file is replaced.
  cfg.Overwrite = true;
  ASSERT_TRUE(ExportBooksToPdf({a}, cfg, ok, failed));
  EXPECT_EQ(ok, 2);
  // Now the file is a real one-page PDF instead of the bytes "keep me".
  EXPECT_EQ(PdfTest::PdfPageCount(existing.fileName()), 1);
}

TEST(PdfExport, RunThatCannotStart) {
  QTemporaryDir dir;
  TLogScope log;
  int ok = -1, failed = -1;
  const QString gone = dir.filePath(QStringLiteral("gone"));
  // The output folder does not exist, so nothing starts: false, both counters 0, and exactly one
  // error line.
  EXPECT_FALSE(ExportBooksToPdf({dir.filePath(QStringLiteral("x.xlsx"))}, Config(gone), ok, failed));
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(log.Log.Lines, QStringList{QStringLiteral("[错误] 导出PDF失败：输出目录无效 ") + gone});
  // An empty list of books cannot start either.
  EXPECT_FALSE(ExportBooksToPdf({}, Config(dir.path()), ok, failed));
}

TEST(PdfExport, MinimumReadableScale) {
  QTemporaryDir dir;
  TLogScope log;
  // 29 default columns fit one A4 portrait page wide at 35 %.
  const QString a = MakeBook(dir.filePath(QStringLiteral("wide.xlsx")), {{QStringLiteral("S"), 3}}, 29);
  TPdfExportConfig cfg = Config(dir.path());
  // Orientation 0 is portrait: 29 columns fit one page wide at 35 %, below the 60 % floor, so the
  // floor is used and the columns need two pages.
  cfg.Orientation = 0;
  cfg.MinReadableScale = 60;
  int ok = 0, failed = 0;
  ASSERT_TRUE(ExportBooksToPdf({a}, cfg, ok, failed));
  EXPECT_EQ(ok, 1);
  EXPECT_TRUE(log.Log.Has(QStringLiteral("[消息] 列不分割缩放 35% < 最小可读 60%，改用 60%")));
  if (PdfTest::HavePoppler()) {
    EXPECT_EQ(PdfTest::PdfPageCount(dir.filePath(QStringLiteral("wide.pdf"))), 2);
  }

  // Without the minimum the sheet stays on one page at 35 %.
  cfg.MinReadableScale = 0;
  // wide.pdf exists from the first run; without Overwrite this run would only skip it.
  cfg.Overwrite = true;
  ASSERT_TRUE(ExportBooksToPdf({a}, cfg, ok, failed));
  if (PdfTest::HavePoppler()) {
    EXPECT_EQ(PdfTest::PdfPageCount(dir.filePath(QStringLiteral("wide.pdf"))), 1);
  }
}

// A folder where the PDF should go is no existing PDF: the export fails and says so, and
// nothing is counted as done.
TEST(PdfExport, FolderInTheWayOfThePdf) {
  QTemporaryDir dir;
  TLogScope log;
  const QString a = MakeBook(dir.filePath(QStringLiteral("a.xlsx")), {{QStringLiteral("S"), 3}});
  // A folder named a.pdf stands exactly where the book's PDF would be written.
  QDir().mkpath(dir.filePath(QStringLiteral("a.pdf")));
  int ok = 0, failed = 0;
  // The run itself starts, so it returns true; the book is counted as failed and the folder is
  // left in place.
  ASSERT_TRUE(ExportBooksToPdf({a}, Config(dir.path()), ok, failed));
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(failed, 1);
  EXPECT_TRUE(log.Log.Has(QStringLiteral("[错误] 导出 PDF 失败 [a.xlsx]：")));
  EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("a.pdf"))).isDir());
}

TEST(PdfExport, ProgressTexts) {
  QTemporaryDir dir;
  TLogScope log;
  // Records every message and percentage in the order they arrive.
  struct TRecorder : TProgressSink {
    QStringList Messages;
    QList<int> Percents;
    void SetMessage(const QString &A) override { Messages << A; }
    void SetProgress(int A) override { Percents << A; }
  } rec;
  const QString a = MakeBook(dir.filePath(QStringLiteral("a.xlsx")), {{QStringLiteral("S"), 3}});
  const QString b = MakeBook(dir.filePath(QStringLiteral("b.xlsx")), {{QStringLiteral("S"), 3}, {QStringLiteral("T"), 3}});
  int ok = 0, failed = 0;
  TPdfExportConfig cfg = Config(dir.path(), 1);
  // Per-sheet mode: a gives one output and b gives two, so ok is 3.
  ASSERT_TRUE(ExportBooksToPdf({a, b}, cfg, ok, failed, &rec));
  EXPECT_EQ(ok, 3);
  // For each book: loading, analysing, one line per sheet with the pages exported before it, then
  // a line with the total so far and the book's place in the run.
  EXPECT_EQ(rec.Messages, (QStringList{QStringLiteral("正在加载 a.xlsx..."), QStringLiteral("正在分析页面 a.xlsx..."),
                                       QStringLiteral("已导出 0 页 | a.xlsx/S (1页)"), QStringLiteral("已导出 1 页 | 进度 1/2"),
                                       QStringLiteral("正在加载 b.xlsx..."), QStringLiteral("正在分析页面 b.xlsx..."),
                                       QStringLiteral("已导出 1 页 | b.xlsx/S (1页)"), QStringLiteral("已导出 2 页 | b.xlsx/T (1页)"),
                                       QStringLiteral("已导出 3 页 | 进度 2/2")}));
  // (0 + 0.15) x 50 = 7.5 -> 8, (0 + 0.3) x 50 = 15, (0 + 0.4 + 0.6) x 50 = 50, then 50;
  // b: 57.5 -> 58, 65, (1 + 0.4 + 0.3) x 50 = 85, (1 + 0.4 + 0.6) x 50 = 100, 100.
  EXPECT_EQ(rec.Percents, (QList<int>{8, 15, 50, 50, 58, 65, 85, 100, 100}));
}

// Real-world workbooks (broken ones included): every one is exported or fails with its line;
// none is lost from the counters, none crashes the run.
TEST(PdfExport, CorpusWorkbooksExportOrFailCleanly) {
  // The corpus is optional; without it the test is skipped, not failed.
  const QString corpus = TestSupport::CorpusDir();
  if (corpus.isEmpty()) GTEST_SKIP() << "corpus absent";
  QStringList books;
  QDirIterator it(corpus + QStringLiteral("/files"), {QStringLiteral("*.xlsx")}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) books << it.next();
  books.sort();
  books = books.mid(0, 60); // a sample keeps the suite quick; the CLI runs the whole set
  QTemporaryDir dir;
  TLogScope log;
  int ok = 0, failed = 0;
  TPdfExportConfig cfg = Config(dir.path(), 1);
  cfg.Overwrite = true;
  // The run must finish even if some books are broken; the checks below look only at counts.
  ASSERT_TRUE(ExportBooksToPdf(books, cfg, ok, failed));
  // More than half of the sample must export.
  EXPECT_GT(ok, books.size() / 2);
  int lines = 0;
  for (const QString &l : log.Log.Lines)
    if (l.contains(QStringLiteral("导出PDF成功")) || l.contains(QStringLiteral("跳过")) || l.contains(QStringLiteral("失败")))
      ++lines;
  // Every counted outcome leaves exactly one matching line, so the counters and the log agree.
  EXPECT_EQ(lines, ok + failed) << log.Log.Lines.join(u'\n').toStdString();
  // Each success is a PDF of its own in the folder.
  EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("*.pdf")}, QDir::Files).size(), ok);
}
