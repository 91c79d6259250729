// The book add engine: names from the numbered pattern and from text files, the plan's statuses
// for every duplicate rule, and the run from a template (checked by openpyxl) or blank.

#include "BookFixtures.h"
#include "core/TextCodec.h"
#include "operations/book/BookAddEngine.h"
#include "sheet/Workbook.h"

#include <QDir>

namespace {

// Each Add call replaces FEngine, so counters, plan and created list never carry over from one
// case to the next. FDir stays the same for the whole test, so files written by one run are seen
// by the plans that follow.
class BookAddEngine : public ::testing::Test {
protected:
  // Temporary folder that holds the text files and templates, and is also the default target
  // folder that Add puts first in every option list.
  QTemporaryDir FDir;
  std::unique_ptr<TBookAddEngine> FEngine;
  QStringList FLog;

  QString Path(const QString &AName) const { return FDir.filePath(AName); }
  // Add puts cxdtrwDir = FDir first and then the caller's options. DriveEngine applies rows in
  // list order, so a cxdtrwDir given by the caller replaces the default, as in the " " folder case
  // and the new/sub template runs. APlanOnly defaults to true, which only scans and plans, so
  // nothing is written unless false is passed.
  void Add(const TOptions &AOptions, bool APlanOnly = true) {
    FEngine = std::make_unique<TBookAddEngine>();
    TOptions options = {{"cxdtrwDir", FDir.path()}};
    options.insert(options.end(), AOptions.begin(), AOptions.end());
    DriveEngine(*FEngine, FLog, {}, options, APlanOnly);
  }
  int Count(const char *AKey) const { return FEngine->Counter(QString::fromLatin1(AKey)); }
  // Each plan entry becomes its first column (the proposed file name) and its status text, joined
  // as "name | status", which is the form the expected lists use.
  QStringList Plan() const {
    QStringList lines;
    for (const TPlanEntry &e : FEngine->Plan())
      lines << e.Cols.value(0) + QStringLiteral(" | ") + e.StatusText;
    return lines;
  }
  // ASSERT_TRUE inside a void helper only returns from the helper, so a failed open stops the
  // write but the calling test keeps going.
  void WriteFile(const QString &AName, const QByteArray &ABytes) const {
    QFile f(Path(AName));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(ABytes);
  }
};

} // namespace

// The 1.xlsx written first, with one cell "old", is the existing file that the default, rename and
// overwrite cases run into.
TEST_F(BookAddEngine, NumberedNamesAndDuplicates) {
  WriteBook(Path("1.xlsx"), {{"S", {{"old"}}}});
  struct TCase {
    const char *Name;
    TOptions Options;
    QStringList Expected;
  };
  const std::vector<TCase> cases = {
      {"defaults: ten names, 1.xlsx exists and is skipped",
       {},
       {"1.xlsx | 已存在（跳过）", "2.xlsx | 将创建", "3.xlsx | 将创建", "4.xlsx | 将创建", "5.xlsx | 将创建", "6.xlsx | 将创建",
        "7.xlsx | 将创建", "8.xlsx | 将创建", "9.xlsx | 将创建", "10.xlsx | 将创建"}},
      {"prefix, suffix and padding",
       {{"cxdtrwCount", "2"}, {"cxdtrwPrefix", "Q"}, {"cxdtrwSuffix", "_x"}, {"cxdtrwPad", "3"}},
       {"Q001_x.xlsx | 将创建", "Q002_x.xlsx | 将创建"}},
      {"step 0 repeats the number: renamed within the batch in every mode",
       {{"cxdtrwCount", "3"}, {"cxdtrwStep", "0"}, {"cxdtrwStart", "7"}},
       {"7.xlsx | 将创建", "7.xlsx | 批内重名 → 7(1).xlsx", "7.xlsx | 批内重名 → 7(2).xlsx"}},
      {"rename mode", {{"cxdtrwCount", "1"}, {"cxdtrwDupMode", "自动加序号改名"}}, {"1.xlsx | 重名 → 1(1).xlsx"}},
      {"overwrite mode", {{"cxdtrwCount", "1"}, {"cxdtrwDupMode", "覆盖"}}, {"1.xlsx | 已存在（覆盖）"}},
      {"illegal characters", {{"cxdtrwCount", "1"}, {"cxdtrwPrefix", "a:b"}}, {"a:b1.xlsx | 非法文件名（跳过）"}},
      {"no folder", {{"cxdtrwCount", "1"}, {"cxdtrwDir", " "}}, {"1.xlsx | 未选择目标目录"}},
  };
  // Every case only plans, so 1.xlsx keeps its "old" cell until the overwrite run further down.
  for (const TCase &c : cases) {
    Add(c.Options);
    EXPECT_EQ(Plan(), c.Expected) << c.Name;
  }
  // 255 characters are accepted, 256 are not.
  const int room = 255 - int(QDir::cleanPath(FDir.path()).size()) - 1 - int(QStringLiteral(".xlsx").size());
  Add({{"cxdtrwCount", "1"}, {"cxdtrwPrefix", QString(room - 1, u'p')}});
  EXPECT_EQ(FEngine->Plan().at(0).StatusText, QStringLiteral("将创建"));
  Add({{"cxdtrwCount", "1"}, {"cxdtrwPrefix", QString(room, u'p')}});
  EXPECT_EQ(FEngine->Plan().at(0).StatusText, QStringLiteral("路径过长（跳过）"));

  // Overwrite replaces the file; rename leaves it.
  Add({{"cxdtrwCount", "1"}, {"cxdtrwDupMode", "覆盖"}}, false);
  // Without a template the overwrite writes a blank workbook in place of 1.xlsx, so A1, which held
  // "old", now reads empty.
  EXPECT_EQ(Count("succeeded"), 1);
  TWorkbook book;
  book.LoadFromFile(Path("1.xlsx"));
  EXPECT_TRUE(book.Sheet(0).IsCellEmpty(0, 0));
  EXPECT_EQ(FEngine->Created(), QStringList{Path("1.xlsx")});
  EXPECT_EQ(FEngine->SummaryLine(), QStringLiteral("批量创建工作簿完成：成功 1，失败 0，目录 ") + FDir.path());
}

// The UTF-8 file starts with a BOM and mixes a padded illegal name, an empty line, a
// whitespace-only line, a .xls name, a .txt name and repeats. With the defaults, both the exact
// repeat of 报表 and REPORT.XLS, which differs from report.xls only in case, are gone from the plan.
TEST_F(BookAddEngine, NamesFromTextFiles) {
  WriteFile("utf8.txt", QByteArray("\xEF\xBB\xBF") + QStringLiteral("报表\n  a:b \n\n   \nreport.xls\nx.txt\n报表\nREPORT.XLS\n").toUtf8());
  // GBK bytes with CRLF line ends; the expected names show the CR removed once cxdtrwEncoding
  // selects ANSI(GBK).
  WriteFile("gbk.txt", EncodeText(QStringLiteral("一月\r\n二月\r\n"), TTextEncoding::teGbk));
  struct TCase {
    const char *Name;
    TOptions Options;
    QStringList Expected;
  };
  const std::vector<TCase> cases = {
      {"defaults: trimmed, blank lines dropped, repeats removed, .xlsx added",
       {{"cxdtrwTxtFile", Path("utf8.txt")}},
       {"报表.xlsx | 将创建", "a:b.xlsx | 非法文件名（跳过）", "report.xls | 将创建", "x.txt | 不是 .xlsx 或 .xls 文件名（跳过）"}},
      {"nothing trimmed, blank kept, repeats kept, no extension added",
       {{"cxdtrwTxtFile", Path("utf8.txt")}, {"cxdtrwTrimSpace", "False"}, {"cxdtrwTrimBlank", "False"},
        {"cxdtrwDedup", "False"}, {"cxdtrwAddExt", "False"}},
       {"报表 | 不是 .xlsx 或 .xls 文件名（跳过）", "  a:b  | 非法文件名（跳过）", "    | 非法文件名（跳过）",
        "report.xls | 将创建", "x.txt | 不是 .xlsx 或 .xls 文件名（跳过）", "报表 | 不是 .xlsx 或 .xls 文件名（跳过）",
        "REPORT.XLS | 批内重名 → REPORT(1).XLS"}},
      {"GBK", {{"cxdtrwTxtFile", Path("gbk.txt")}, {"cxdtrwEncoding", "ANSI(GBK)"}}, {"一月.xlsx | 将创建", "二月.xlsx | 将创建"}},
      {"a missing file gives nothing", {{"cxdtrwTxtFile", Path("none.txt")}}, {}},
  };
  for (const TCase &c : cases) {
    // The name mode row comes before the case's own options in the list, and Add then puts the
    // folder in front of both.
    TOptions options = {{"cxdtrwNameMode", "从 txt 文件读取"}};
    options.insert(options.end(), c.Options.begin(), c.Options.end());
    Add(options);
    EXPECT_EQ(Plan(), c.Expected) << c.Name;
  }
}

TEST_F(BookAddEngine, TemplateContentArrivesInEveryWorkbook) {
  const QString tpl = Path("tpl.xlsx");
  // book_check.py builds a template with Data and Second sheets; "SKIP" means openpyxl is missing
  // and the test is skipped.
  const QString made = BookCheck({"make", tpl});
  if (made == QLatin1String("SKIP"))
    GTEST_SKIP() << "openpyxl is not installed";
  // The folder new/sub does not exist yet; a count of 3 succeeded shows that the run creates it.
  Add({{"cxdtrwCount", "3"}, {"cxdtrwPrefix", "t"}, {"cxdtrwTemplate", tpl}, {"cxdtrwDir", Path("new/sub")}}, false);
  ASSERT_EQ(Count("succeeded"), 3) << FLog.join('\n').toStdString();
  // Only the first and last of the three outputs are compared, each sheet against the template
  // sheet of the same name; the script prints "ok" when they match.
  for (const QString name : {"t1.xlsx", "t3.xlsx"})
    for (const QString sheet : {"Data", "Second"})
      EXPECT_EQ(BookCheck({"compare", tpl, sheet, Path("new/sub/" + name), sheet, "0", "0", "1"}), QStringLiteral("ok")) << name.toStdString();

  // A template that cannot be read: nothing is written, the run reports it.
  WriteFile("bad.xlsx", "not a workbook");
  Add({{"cxdtrwCount", "2"}, {"cxdtrwPrefix", "b"}, {"cxdtrwTemplate", Path("bad.xlsx")}}, false);
  // An unreadable template is only found at run time: the engine keeps the dialog open with a
  // message and writes no file.
  EXPECT_FALSE(FEngine->CloseAfterRun());
  EXPECT_TRUE(FEngine->StayOpenMessage().startsWith(QStringLiteral("初始化工作簿失败："))) << FEngine->StayOpenMessage().toStdString();
  EXPECT_FALSE(QFile::exists(Path("b1.xlsx")));
  // CheckOptions only checks that the template file exists, so bad.xlsx passes, while the missing
  // gone.xlsx gives the not-found message.
  EXPECT_EQ(FEngine->CheckOptions(), QString());
  Add({{"cxdtrwTemplate", Path("gone.xlsx")}});
  EXPECT_EQ(FEngine->CheckOptions(), QStringLiteral("模板文件不存在：") + Path("gone.xlsx"));

  // The template is never written over, not even when asked to overwrite existing files.
  Add({{"cxdtrwCount", "2"}, {"cxdtrwPrefix", "t"}, {"cxdtrwTemplate", Path("new/../new/sub/t2.xlsx")}, {"cxdtrwDir", Path("new/sub")},
       {"cxdtrwDupMode", "覆盖"}},
      false);
  // The template is named through new/../new/sub, so it matches t2.xlsx only after the path is
  // cleaned. t1.xlsx exists from the earlier run and is overwritten; t2.xlsx is the template
  // itself and is skipped even in overwrite mode, which leaves one success.
  EXPECT_EQ(Plan(), (QStringList{"t1.xlsx | 已存在（覆盖）", "t2.xlsx | 与模板文件同名（跳过）"}));
  EXPECT_EQ(Count("succeeded"), 1);
}
