// tabulyx-cli search as a script calls it: the option rule, the hit lines and JSON objects in the
// order found, log and result lines, the results workbook only with --export-path, exit codes.

#include "core/FileSafety.h"
#include "sheet/Workbook.h"

#include "TestFiles.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct TCliRun {
  int Exit = -1;
  QString Out;
  QString Err;
};

// Every call runs the search command; AArgs holds only its options and paths.
TCliRun RunCli(const QStringList &AArgs) {
  QProcess p;
  p.start(QStringLiteral(TABULYX_CLI), QStringList{QStringLiteral("search")} + AArgs);
  p.waitForFinished(60000);
  return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

class SearchCli : public ::testing::Test {
protected:
  // The keyword 客户 occurs in the file name, in A1, inside B3 after a tab, and in both the formula
  // and the cached string of B4.
  void SetUp() override {
    TWorkbook wb;
    TSheet &s = wb.Sheet(0);
    s.SetName(QStringLiteral("名单"));
    s.SetString(0, 0, QStringLiteral("客户"));
    s.SetString(2, 1, QStringLiteral("北京\t客户"));
    s.SetFormula(3, 1, QStringLiteral("\"客户\"&A1"), TCellValue::FromString(QStringLiteral("客户客户")));
    FBook = FDir.filePath(QStringLiteral("客户.xlsx"));
    // The fixture file is written with SaveSpreadSheetAtomic, not TWorkbook::SaveToFile.
    SaveSpreadSheetAtomic(&wb, FBook);
  }
  QTemporaryDir FDir;
  QString FBook;
};

} // namespace

TEST_F(SearchCli, UsageAndInputErrorsExitTwo) {
  // Each case must exit with 2 and print nothing on stdout. "3" for --match-mode is accepted, and
  // the pattern "(x" then fails as a regular expression.
  const struct {
    const char *Name;
    QStringList Args;
    const char *ErrContains;
  } cases[] = {
      {"unknown option", {"--keyword", "x", "--plan", FBook}, "unknown option: --plan"},
      {"combo value", {"--keyword", "x", "--match-mode", "模糊", FBook}, "invalid value for --match-mode"},
      {"spin value", {"--keyword", "x", "--max-results", "many", FBook}, "invalid value for --max-results"},
      {"empty keyword", {FBook}, "请输入搜索关键字。"},
      {"no target", {"--keyword", "x", "--no-search-value", FBook}, "请至少选择一类搜索目标。"},
      {"invalid expression", {"--keyword", "(x", "--match-mode", "3", FBook}, "正则表达式无效："},
      {"invalid mask", {"--keyword", "[x", "--match-mode", "通配符", FBook}, "通配符无效："},
      {"no workbook", {"--keyword", "x", "a.csv"}, "没有可搜索的工作簿"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    const TCliRun run = RunCli(c.Args);
    EXPECT_EQ(run.Exit, 2);
    EXPECT_TRUE(run.Err.contains(QString::fromUtf8(c.ErrContains))) << run.Err.toStdString();
    EXPECT_TRUE(run.Out.isEmpty());
  }
}

TEST_F(SearchCli, JsonLinesInOrderThenLogAndResult) {
  const QString corrupt = FDir.filePath(QStringLiteral("bad.xlsx"));
  // A file that cannot be read as a workbook makes the run exit 1 but does not stop the search of
  // the others.
  ASSERT_TRUE(TestSupport::WriteFileBytes(corrupt, "not a workbook"));
  const QString out = FDir.filePath(QStringLiteral("new/r.xlsx"));
  // FBook is given twice, and --export-path points into the missing folder "new", which the run
  // must create.
  const TCliRun run = RunCli({"--json", "--keyword=客户", "--search-formula", "--search-file-name", "--scope", "全部工作簿",
                              "--export-path", out, FBook, corrupt, FBook});
  EXPECT_EQ(run.Exit, 1) << "a workbook could not be read";
  QStringList kinds, hits;
  QJsonObject result;
  for (const QString &line : run.Out.split(u'\n', Qt::SkipEmptyParts)) {
    const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
    kinds << o.value("type").toString();
    // A file-name hit has "-" for sheet and cell and -1 for row and col.
    if (o.value("type") == "hit")
      hits << QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
                  .arg(QFileInfo(o.value("book").toString()).fileName(), o.value("sheet").toString(),
                       o.value("cell").toString())
                  .arg(o.value("row").toInt())
                  .arg(o.value("col").toInt())
                  .arg(o.value("hit").toString(), o.value("snippet").toString());
    if (o.value("type") == "result") result = o;
  }
  // Hits come in the order found: the file name first, then cells by row, and for B4 the value
  // before the formula.
  EXPECT_EQ(hits, (QStringList{"客户.xlsx|-|-|-1|-1|文件名|客户.xlsx", "客户.xlsx|名单|A1|0|0|值|客户",
                               "客户.xlsx|名单|B3|2|1|值|北京 客户", "客户.xlsx|名单|B4|3|1|值|客户客户",
                               "客户.xlsx|名单|B4|3|1|公式|=\"客户\"&A1"}))
      << run.Out.toStdString();
  EXPECT_EQ(kinds.count("hit"), 5) << "the same book given twice is searched once";
  EXPECT_EQ(kinds.last(), QStringLiteral("result"));
  // Log lines are JSON objects too; the failed book is named by its file name.
  EXPECT_TRUE(run.Out.contains(QStringLiteral("\"level\":\"Warning\",\"text\":\"搜索打开工作簿失败[bad.xlsx]：")));
  // In the JSON text, the quotes around the keyword appear escaped as \".
  EXPECT_TRUE(run.Out.contains(QStringLiteral("高级搜索完成：关键字\\\"客户\\\"，命中 5 条")));
  EXPECT_EQ(result.value("counters").toObject().value("hits").toInt(), 5);
  EXPECT_EQ(result.value("counters").toObject().value("failed").toInt(), 1);
  EXPECT_EQ(result.value("created").toArray().size(), 1);
  EXPECT_EQ(result.value("created").toArray().at(0).toString(), out);
  EXPECT_TRUE(QFileInfo::exists(out));
}

// Plain output is one tab-separated line per hit: book path, sheet, cell, hit kind, snippet. The
// tab inside B3 shows as a space, and the summary goes to stderr with an [Info] prefix.
TEST_F(SearchCli, PlainLinesAndNoResultsWorkbookUnlessAsked) {
  const TCliRun run = RunCli({"--keyword", "北京", FBook});
  EXPECT_EQ(run.Exit, 0) << run.Err.toStdString();
  EXPECT_EQ(run.Out, FBook + QStringLiteral("\t名单\tB3\t值\t北京 客户\n"));
  EXPECT_TRUE(run.Err.contains(QStringLiteral("[Info] 高级搜索完成：关键字\"北京\"，命中 1 条")));
  // Without --export-path no results workbook is written, so no export message appears.
  EXPECT_FALSE(run.Err.contains(QStringLiteral("导出搜索结果")));
}
