// tabulyx-cli sheet-merge as a script calls it: the option rule, --plan, --json lines, exit codes,
// and the merged workbook as openpyxl reads it.

#include "MergeFixtures.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Exit starts at -1, but RunCli always overwrites it with the process's exit code; Out and Err
// keep the two streams apart so each test can check stdout and stderr separately.
struct TCliRun {
  int Exit = -1;
  QString Out;
  QString Err;
};

// Runs the command-line binary at the TABULYX_CLI path with AArgs and waits up to 60 seconds. It
// reads both streams only after the wait and decodes them as UTF-8, so the Chinese messages
// compare equal to the literals in the tests.
TCliRun RunCli(const QStringList &AArgs) {
  QProcess p;
  p.start(QStringLiteral(TABULYX_CLI), AArgs);
  p.waitForFinished(60000);
  return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

// The first sheet's name and rows as openpyxl reads them (values, None as "").
QString ReadWithOpenpyxl(const QString &APath) {
  // Turns a float cell that holds a whole number into integer text, so 1.0 reads as "1", and None
  // into "". ensure_ascii=False keeps sheet names and cells as literal Chinese in the JSON, which
  // lets the expected string match byte for byte.
  const QString script = QStringLiteral(
      "import json,sys,openpyxl\n"
      "wb=openpyxl.load_workbook(sys.argv[1])\n"
      "ws=wb.worksheets[0]\n"
      "rows=[['' if v is None else (str(int(v)) if isinstance(v,float) and v==int(v) else str(v)) for v in r] "
      "for r in ws.iter_rows(values_only=True)]\n"
      "print(json.dumps({'names':wb.sheetnames,'rows':rows},ensure_ascii=False))\n");
  QProcess p;
  // The script goes in through -c and the workbook path becomes sys.argv[1].
  p.start(QStringLiteral(TABULYX_PYTHON3), {QStringLiteral("-c"), script, APath});
  p.waitForFinished(60000);
  // A failing script gives an empty string, so the comparison fails with a visible mismatch
  // instead of parsing bad output.
  return p.exitCode() == 0 ? QString::fromUtf8(p.readAllStandardOutput()).trimmed() : QString();
}

// True only when python3 starts within 30 seconds and imports openpyxl; the JSON test skips itself
// otherwise.
bool HaveOpenpyxl() {
  QProcess p;
  p.start(QStringLiteral(TABULYX_PYTHON3), {QStringLiteral("-c"), QStringLiteral("import openpyxl")});
  return p.waitForFinished(30000) && p.exitCode() == 0;
}

// Two sheets, each with two header rows whose first row repeats "区". The second sheet orders its
// columns 额, 名 and adds 注, and the first sheet has an empty row between its two data rows; the
// merge must line columns up by header and drop that row.
const std::vector<TSheetFixture> KTwoHeaderBook = {
    {QStringLiteral("一月"), {{"区", "区"}, {"名", "额"}, {"甲", "1"}, {}, {"乙", "2"}}},
    {QStringLiteral("二月"), {{"区", "区", "区"}, {"额", "名", "注"}, {"3", "丙", "x"}}},
};

} // namespace

// Every usage error and every failed check exits with 2. Each case checks only that stderr
// contains its text, and the byte comparison after the loop shows that no case wrote to the
// workbook, even the --plan one.
TEST(BatchCli, UsageErrorsAndChecksExitTwo) {
  QTemporaryDir dir;
  const QString book = dir.filePath("a.xlsx");
  WriteBook(book, KTwoHeaderBook);
  const struct {
    const char *Name;
    QStringList Args;
    const char *ErrContains;
  } cases[] = {
      {"unknown option", {"--bogus", book}, "unknown option: --bogus"},
      {"missing value", {book, "--header-rows"}, "option needs a value"},
      {"combo index out of range", {"--save-mode", "5", book}, "invalid value for --save-mode"},
      {"check value", {"--backup=maybe", book}, "invalid value for --backup"},
      {"no value after --no-", {"--no-backup=1", book}, "takes no value"},
      {"no workbook", {"x.csv"}, "没有可合并的目标工作簿，请先在主文件列表选择。"},
      {"option check", {"--new-sheet-name", " ''", book}, "新工作表名称非法或为空，请修改。"},
      {"nothing to do", {dir.filePath("missing.xlsx")}, "所有目标工作簿都不可用(只读/加载失败)，无法合并。"},
      {"nothing to do in a plan", {"--plan", dir.filePath("missing.xlsx")}, "无法合并"},
  };
  const QByteArray before = TestSupport::ReadFileBytes(book);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    const TCliRun run = RunCli(QStringList{"sheet-merge"} + c.Args);
    EXPECT_EQ(run.Exit, 2) << run.Err.toStdString();
    EXPECT_TRUE(run.Err.contains(QString::fromUtf8(c.ErrContains))) << run.Err.toStdString();
  }
  EXPECT_EQ(TestSupport::ReadFileBytes(book), before);
  // --help exits 0 and prints the option list to stdout, not stderr.
  const TCliRun help = RunCli({"sheet-merge", "--help"});
  EXPECT_EQ(help.Exit, 0);
  for (const char *text : {"--header-rows N", "--no-add-source-col", "--save-mode ITEM|INDEX", "counters: succeeded, failed, skipped, rows"})
    EXPECT_TRUE(help.Out.contains(QString::fromUtf8(text))) << text;
}

TEST(BatchCli, PlanPrintsTheListAndWritesNothing) {
  QTemporaryDir dir;
  const QString book = dir.filePath("a.xlsx");
  WriteBook(book, KTwoHeaderBook);
  const QByteArray before = TestSupport::ReadFileBytes(book);
  // Uses both the "=value" and the separate-value forms of an option. With --plan the run prints
  // the tab-separated plan line and must leave both the workbook and its ".bak" untouched.
  const TCliRun run = RunCli({"sheet-merge", "--plan", "--header-rows=2", "--no-add-source-col", "--new-sheet-name", "汇总", book});
  EXPECT_EQ(run.Exit, 0) << run.Err.toStdString();
  EXPECT_EQ(run.Out, QStringLiteral("1\ta.xlsx\t2表: 一月, 二月\t一月\t3列 / 约4行\t将新建[汇总]于首位\n"));
  EXPECT_EQ(TestSupport::ReadFileBytes(book), before);
  EXPECT_FALSE(QFile::exists(book + ".bak"));
}

TEST(BatchCli, JsonRunInCopyModeWithTwoHeaderRows) {
  if (!HaveOpenpyxl())
    GTEST_SKIP() << "python3 with openpyxl not found";
  QTemporaryDir dir;
  const QString book = dir.filePath("a.xlsx");
  const QString one = dir.filePath("one.xlsx");
  WriteBook(book, KTwoHeaderBook);
  WriteBook(one, {{"S", {{"H"}, {"1"}}}});
  const QByteArray before = TestSupport::ReadFileBytes(book);
  // "--save-mode 1" picks the combo item by index, here copy mode. one.xlsx has a single sheet, so
  // it is planned and then skipped rather than merged.
  const TCliRun run = RunCli({"sheet-merge", "--json", "--save-mode", "1", "--header-rows", "2", book, one});
  EXPECT_EQ(run.Exit, 0) << run.Err.toStdString();
  QStringList types;
  QJsonObject result;
  for (const QString &line : run.Out.split(u'\n', Qt::SkipEmptyParts)) {
    const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
    types << o.value("type").toString();
    if (o.value("type") == "plan") {
      // The entry whose 序号 is "1" (a.xlsx) has action 0 and the other (one.xlsx) action 1.
      EXPECT_EQ(o.value("action").toInt(), o.value("cols").toObject().value("序号") == "1" ? 0 : 1);
    }
    if (o.value("type") == "result")
      result = o;
  }
  EXPECT_EQ(types, (QStringList{"log", "plan", "plan", "log", "log", "log", "result"}));
  // Rows counts the data rows 甲, 乙 and 丙, that is 3; the empty row in 一月 is not counted. The
  // skipped item is one.xlsx.
  EXPECT_EQ(result.value("counters").toObject(),
            (QJsonObject{{"succeeded", 1}, {"failed", 0}, {"skipped", 1}, {"rows", 3}}));
  // The copy gets the "_副本" name beside its source. Only the copy is reported, as created, and the
  // source keeps its bytes.
  const QString copy = dir.filePath("a_副本.xlsx");
  EXPECT_EQ(result.value("created").toArray(), QJsonArray{copy});
  EXPECT_EQ(result.value("modified").toArray(), QJsonArray{});
  EXPECT_EQ(TestSupport::ReadFileBytes(book), before);
  // The merged sheet comes first, as 合并结果, ahead of the source sheets. 来源表 is added as a fourth
  // column because --no-add-source-col is absent. Both header rows appear once, with "" under 来源表
  // in the second. 丙 lands under 名 and 3 under 额 despite their order in 二月.
  EXPECT_EQ(ReadWithOpenpyxl(copy),
            QStringLiteral("{\"names\": [\"合并结果\", \"一月\", \"二月\"], \"rows\": [[\"区\", \"区\", \"区\", \"来源表\"], "
                           "[\"名\", \"额\", \"注\", \"\"], [\"甲\", \"1\", \"\", \"一月\"], [\"乙\", \"2\", \"\", \"一月\"], "
                           "[\"丙\", \"3\", \"x\", \"二月\"]]}"));
}

// Exit 1 means the run finished but nothing merged or an item failed. blank.xlsx has one filled
// sheet and one empty one, so there is nothing to merge and it is skipped with a warning.
TEST(BatchCli, ExitOneWhenNothingMergedOrAnItemFailed) {
  QTemporaryDir dir;
  const QString blank = dir.filePath("blank.xlsx");
  WriteBook(blank, {{"S", {{"H"}, {"1"}}}, {"E", {}}});
  TCliRun run = RunCli({"sheet-merge", blank});
  EXPECT_EQ(run.Exit, 1);
  EXPECT_TRUE(run.Err.contains(QStringLiteral("[Warning] 无可合并工作表[blank.xlsx]，跳过")));
  EXPECT_TRUE(run.Err.trimmed().endsWith(QStringLiteral("没有工作簿被成功合并(可能均无可合并的多个工作表)，详见日志。")));

  const QString book = dir.filePath("a.xlsx");
  WriteBook(book, KTwoHeaderBook);
  // A read-only ".bak" makes the backup fail, and the save is skipped. The book keeps its bytes
  // and the summary counts one failure.
  TestSupport::WriteFileBytes(book + ".bak", "old");
  QFile::setPermissions(book + ".bak", QFileDevice::ReadOwner);
  const QByteArray before = TestSupport::ReadFileBytes(book);
  run = RunCli({"sheet-merge", book});
  EXPECT_EQ(run.Exit, 1);
  EXPECT_TRUE(run.Err.contains(QStringLiteral("[Error] 备份失败，跳过保存 [a.xlsx]")));
  EXPECT_TRUE(run.Err.trimmed().endsWith(QStringLiteral("[Info] 工作表合并完成：0 簿成功, 0 数据行, 0 跳过, 1 失败")));
  EXPECT_EQ(TestSupport::ReadFileBytes(book), before);
}

// An option for a row the other options make read-only would be dropped without a word (the row
// keeps its value), so it is refused, naming what enables it; given together with what enables
// it, in any order, it is taken.
TEST(BatchCli, OptionOfAReadOnlyRowIsAUsageError) {
  QTemporaryDir dir;
  const QString book = dir.filePath("a.xlsx");
  WriteBook(book, KTwoHeaderBook);
  const QByteArray before = TestSupport::ReadFileBytes(book);
  // Never created by any case: the accepted cases all run with --plan, so the check after the loop
  // covers every case.
  const QString out = dir.filePath("out");
  const struct {
    const char *Name;
    QStringList Args;
    const char *ErrContains; // nullptr: accepted
  } cases[] = {
      {"replace without enabling", {"cell-clean", "--find-text", "张三", "--replace-with", "ZS", book},
       "选项 --find-text 需要 --replace-enabled"},
      {"replace switched off", {"cell-clean", "--no-replace-enabled", "--replace-with", "ZS", book},
       "选项 --replace-with 需要 --replace-enabled"},
      {"group column in row mode", {"sheet-split", "--group-col", "2", "--out-dir", out, book},
       "选项 --group-col 需要 --split-mode \"按某列值分组\""},
      {"chunk columns", {"sheet-split", "--split-mode", "0", "--chunk-cols", "3", "--out-dir", out, book},
       "选项 --chunk-cols 需要 --split-mode \"按固定列数分块\""},
      {"backup of a copy", {"sheet-merge", "--save-mode", "1", "--backup=false", book},
       "选项 --backup 需要 --save-mode \"原地保存(覆盖原文件)\""},
      {"enabled by a text row", {"book-split", "--index-width", "3", "--out-dir-mode", "1", "--out-dir", out, book},
       "选项 --index-width 在当前选项下不可修改（只读）"},
      {"replace enabled", {"cell-clean", "--plan", "--find-text", "张三", "--replace-enabled", "--replace-with", "ZS", book}, nullptr},
      {"group column after its mode", {"sheet-split", "--plan", "--group-col", "1", "--split-mode", "1", "--out-dir", out, book}, nullptr},
      {"index width with {index}", {"book-split", "--plan", "--index-width", "3", "--file-name-tpl", "{index}", "--out-dir-mode", "1", "--out-dir", out, book}, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    const TCliRun run = RunCli(c.Args);
    if (c.ErrContains) {
      EXPECT_EQ(run.Exit, 2) << run.Err.toStdString();
      EXPECT_TRUE(run.Err.contains(QString::fromUtf8(c.ErrContains))) << run.Err.toStdString();
      // A refused option prints nothing on stdout, neither plan nor log lines.
      EXPECT_TRUE(run.Out.isEmpty()) << run.Out.toStdString();
    } else {
      EXPECT_EQ(run.Exit, 0) << run.Err.toStdString();
    }
  }
  EXPECT_EQ(TestSupport::ReadFileBytes(book), before);
  EXPECT_FALSE(QDir(out).exists());
}

// A check-box row whose name already says "no" is switched off by the positive word, not "--no-no-".
TEST(BatchCli, NegatedOptionOfARowNamedNo) {
  // The row's name already begins with "no", so help offers the bare word as its negation and
  // never a doubled "--no-no-".
  const TCliRun help = RunCli({"pdf", "--help"});
  EXPECT_TRUE(help.Out.contains(QStringLiteral("--no-split-cols | --split-cols "))) << help.Out.toStdString();
  EXPECT_FALSE(help.Out.contains(QStringLiteral("--no-no-")));
  QTemporaryDir dir;
  const QString book = dir.filePath("a.xlsx");
  WriteBook(book, KTwoHeaderBook);
  // The positive word is a switch, and "--no-split-cols=false" sets the row by its own name with a
  // value. Both are accepted in plan mode.
  EXPECT_EQ(RunCli({"pdf", "--plan", "--split-cols", "--output-dir", dir.path(), book}).Exit, 0);
  EXPECT_EQ(RunCli({"pdf", "--plan", "--no-split-cols=false", "--output-dir", dir.path(), book}).Exit, 0);
  const TCliRun old = RunCli({"pdf", "--plan", "--no-no-split-cols", "--output-dir", dir.path(), book});
  EXPECT_EQ(old.Exit, 2);
  EXPECT_TRUE(old.Err.contains(QStringLiteral("unknown option: --no-no-split-cols"))) << old.Err.toStdString();
  // Like the "--no-" forms in the first test, the bare-word negation takes no value, so "=1" is a
  // usage error.
  const TCliRun value = RunCli({"pdf", "--plan", "--split-cols=1", "--output-dir", dir.path(), book});
  EXPECT_EQ(value.Exit, 2);
  EXPECT_TRUE(value.Err.contains(QStringLiteral("--split-cols takes no value"))) << value.Err.toStdString();
}

// The JSON result of a PDF run names the PDFs it wrote, as the other runs name their files.
TEST(BatchCli, PdfRunReportsTheFilesItWrote) {
  QTemporaryDir dir;
  const QString book = dir.filePath("a.xlsx");
  WriteBook(book, KTwoHeaderBook);
  // The PDF is named after the book and written into --output-dir. The result line's created list
  // must name it as the other operations name their files.
  const TCliRun run = RunCli({"pdf", "--json", "--output-dir", dir.path(), book});
  EXPECT_EQ(run.Exit, 0) << run.Err.toStdString();
  QJsonObject result;
  for (const QString &line : run.Out.split(u'\n', Qt::SkipEmptyParts)) {
    const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
    if (o.value("type") == "result")
      result = o;
  }
  EXPECT_EQ(result.value("created").toArray(), QJsonArray{dir.filePath("a.pdf")});
  EXPECT_TRUE(QFile::exists(dir.filePath("a.pdf")));
}
