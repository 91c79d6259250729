// The book split engine over workbooks built in the test: plan statuses and output names for
// every folder, filter, template and duplicate rule; the run with formats kept (checked by
// openpyxl against a source openpyxl wrote) and not kept; failures counted, nothing overwritten
// that must not be.

#include "BookFixtures.h"
#include "../TransferCheck.h"
#include "operations/book/BookSplitEngine.h"
#include "sheet/Workbook.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Each Split builds a fresh engine, so Plan, Count, Created and OutputExt always describe the last
// call only and must not be used before the first Split.
class BookSplitEngine : public ::testing::Test {
protected:
  // Every source and output lives in this folder, which is what lets Plan print output paths
  // relative to it.
  QTemporaryDir FDir;
  std::unique_ptr<TBookSplitEngine> FEngine;
  QStringList FLog;

  QString Path(const QString &AName) const { return FDir.filePath(AName); }
  // With APlanOnly set, DriveEngine stops once the plan is built and the caller may call
  // FEngine->Run itself, as the failure test does; otherwise the run happens too.
  void Split(const QStringList &APaths, const TOptions &AOptions = {}, bool APlanOnly = false) {
    FEngine = std::make_unique<TBookSplitEngine>();
    DriveEngine(*FEngine, FLog, APaths, AOptions, APlanOnly);
  }
  // Keys are the engine's counter names used below: "succeeded", "failed", "skipped" and
  // "overwritten".
  int Count(const char *AKey) const { return FEngine->Counter(QString::fromLatin1(AKey)); }
  // "status | output path relative to the test folder" per plan entry.
  QStringList Plan() const {
    QStringList lines;
    for (const TPlanEntry &e : FEngine->Plan()) {
      // Column 3 holds the output path and is empty for every skipped entry, so such lines end in
      // "| " with nothing after; for example FDir/a_split/a/Q1.xlsx prints as "a_split/a/Q1.xlsx".
      const QString out = e.Cols.value(3);
      lines << e.StatusText + QStringLiteral(" | ") + (out.isEmpty() ? QString() : QDir(FDir.path()).relativeFilePath(out));
    }
    return lines;
  }
};

// Five sheets in a fixed order; each expected plan below has one line per sheet in this order.
// "Empty" has no rows, and the true flag on "Secret" makes it the sheet the hidden rule skips.
const std::vector<TSheetFixture> KBook = {
    {QStringLiteral("Sales2024"), {{"H"}, {"1"}}},
    {QStringLiteral("Q1"), {{"H"}, {"2"}}},
    {QStringLiteral("Summary"), {{"H"}, {"3"}}},
    {QStringLiteral("Empty"), {}},
    {QStringLiteral("Secret"), {{"H"}, {"4"}}, true},
};

} // namespace

TEST_F(BookSplitEngine, PlanRules) {
  struct TCase {
    const char *Name;
    TOptions Options;
    QStringList Expected;
  };
  // Worked reading of the cases: the filter " Sales*|q? " is trimmed, split at "|" and matched
  // without case, so "q?" takes Q1; {index} is the sheet's position among all five sheets, so
  // Summary is 003 even though nothing before it was skipped; width 0 gives a bare "2"; the
  // default sub-folder is "<book>_split" plus a folder per source; ":" in "out:{book}" becomes
  // "_", giving out_a.
  const std::vector<TCase> cases = {
      {"defaults: beside the source, {book}_{sheet}, empty sheets skipped, hidden ones split",
       {},
       {"拆分 | a_Sales2024.xlsx", "拆分 | a_Q1.xlsx", "拆分 | a_Summary.xlsx", "空表（跳过） | ", "拆分 | a_Secret.xlsx"}},
      {"hidden skipped, empty kept",
       {{"rowSkipHidden", "True"}, {"rowSkipEmpty", "False"}},
       {"拆分 | a_Sales2024.xlsx", "拆分 | a_Q1.xlsx", "拆分 | a_Summary.xlsx", "拆分 | a_Empty.xlsx", "隐藏（跳过） | "}},
      {"filter of masks",
       {{"rowSheetFilter", " Sales*|q? "}},
       {"拆分 | a_Sales2024.xlsx", "拆分 | a_Q1.xlsx", "过滤（跳过） | ", "空表（跳过） | ", "过滤（跳过） | "}},
      {"negated filter",
       {{"rowSheetFilter", "!Sales*"}},
       {"过滤（跳过） | ", "拆分 | a_Q1.xlsx", "拆分 | a_Summary.xlsx", "空表（跳过） | ", "拆分 | a_Secret.xlsx"}},
      {"sets and negated sets",
       {{"rowSheetFilter", "[r-t]*|[!a-r]?"}},
       {"拆分 | a_Sales2024.xlsx", "过滤（跳过） | ", "拆分 | a_Summary.xlsx", "空表（跳过） | ", "拆分 | a_Secret.xlsx"}},
      {"index template counts every sheet, width 3",
       {{"rowFileNameTpl", "{index}_{sheet}"}, {"rowIndexWidth", "3"}, {"rowSkipHidden", "True"}},
       {"拆分 | 001_Sales2024.xlsx", "拆分 | 002_Q1.xlsx", "拆分 | 003_Summary.xlsx", "空表（跳过） | ", "隐藏（跳过） | "}},
      {"index width 0",
       {{"rowFileNameTpl", "{index}"}, {"rowIndexWidth", "0"}, {"rowSheetFilter", "Q1"}},
       {"过滤（跳过） | ", "拆分 | 2.xlsx", "过滤（跳过） | ", "空表（跳过） | ", "过滤（跳过） | "}},
      {"sub-folder beside the source, one per source",
       {{"rowOutDirMode", "源文件同目录下的子目录"}, {"rowFileNameTpl", "{sheet}"}, {"rowSheetFilter", "Q1"}},
       {"过滤（跳过） | ", "拆分 | a_split/a/Q1.xlsx", "过滤（跳过） | ", "空表（跳过） | ", "过滤（跳过） | "}},
      {"named sub-folder without a folder per source, as .xls",
       {{"rowOutDirMode", "源文件同目录下的子目录"}, {"rowSubDirName", "out:{book}"}, {"rowPerSourceSubDir", "False"},
        {"rowSheetFilter", "Q1"}, {"rowOutExt", "统一 .xls"}},
       {"过滤（跳过） | ", "拆分 | out_a/a_Q1.xls", "过滤（跳过） | ", "空表（跳过） | ", "过滤（跳过） | "}},
  };
  // Every case plans from this same a.xlsx, whose stem "a" fills {book}.
  const QString book = Path("a.xlsx");
  WriteBook(book, KBook);
  for (const TCase &c : cases) {
    Split({book}, c.Options, true);
    EXPECT_EQ(Plan(), c.Expected) << c.Name;
  }
  // One folder for all sources, a sub-folder per source.
  Split({book}, {{"rowOutDirMode", "统一目录"}, {"rowOutDir", Path("all")}, {"rowSheetFilter", "Q1"}}, true);
  EXPECT_EQ(Plan().at(1), QStringLiteral("拆分 | all/a/a_Q1.xlsx"));
  // Without a unified extension the output keeps the source's extension, lower-cased.
  EXPECT_EQ(FEngine->OutputExt("/x/A.XLS"), QStringLiteral(".xls"));
  EXPECT_EQ(FEngine->OutputExt("/x/A.XLSX"), QStringLiteral(".xlsx"));
}

TEST_F(BookSplitEngine, SingleSheetBooksAndCollidingNames) {
  const QString single = Path("one.xlsx");
  // A book with one sheet has nothing to split; it is always the first plan line below because
  // sources are planned in the order given.
  WriteBook(single, {{QStringLiteral("Only"), {{"1"}}}});
  const QString book = Path("b.xlsx");
  // Two names that become the same file name, and a file already on disk.
  WriteBook(book, {{QStringLiteral("a<b"), {{"1"}}}, {QStringLiteral("a>b"), {{"2"}}}, {QStringLiteral("c"), {{"3"}}}});
  WriteBook(Path("c.xlsx"), {{QStringLiteral("x"), {{"0"}}}});
  struct TCase {
    const char *Mode;
    QStringList Expected;
  };
  // Numbering gives the second a_b the suffix _1 and c the suffix _1 because c.xlsx exists; skip
  // drops both later claims; overwrite keeps both paths and marks them.
  const std::vector<TCase> cases = {
      {"加序号", {"拆分 | a_b.xlsx", "拆分（加序号） | a_b_1.xlsx", "拆分（加序号） | c_1.xlsx"}},
      {"跳过", {"拆分 | a_b.xlsx", "重名（跳过） | ", "重名（跳过） | "}},
      {"覆盖", {"拆分 | a_b.xlsx", "拆分（覆盖已有） | a_b.xlsx", "拆分（覆盖已有） | c.xlsx"}},
  };
  for (const TCase &c : cases) {
    Split({single, book}, {{"rowFileNameTpl", "{sheet}"}, {"rowDupMode", c.Mode}}, true);
    QStringList expected = {"单表簿（跳过） | "};
    EXPECT_EQ(Plan(), expected + c.Expected) << c.Mode;
  }
  // Overwrite: both go to one path, the second counted as overwritten; the file on disk too.
  Split({single, book}, {{"rowFileNameTpl", "{sheet}"}, {"rowDupMode", "覆盖"}});
  EXPECT_EQ(Count("succeeded"), 3);
  EXPECT_EQ(Count("overwritten"), 2);
  EXPECT_EQ(Count("skipped"), 1);
  EXPECT_EQ(FEngine->Created(), (QStringList{Path("a_b.xlsx"), Path("c.xlsx")}));
  TWorkbook out;
  out.LoadFromFile(Path("a_b.xlsx"));
  // The later sheet writes last, so the shared file ends up holding "a>b".
  EXPECT_EQ(out.Sheet(0).Name(), QStringLiteral("a>b"));
  EXPECT_TRUE(FLog.contains(QStringLiteral("Info 工作簿拆分：接收 2 个源簿")));

  // A target that is a source of the run is never written, whatever the mode.
  Split({single, book, Path("c.xlsx")}, {{"rowFileNameTpl", "{sheet}"}, {"rowDupMode", "覆盖"}}, true);
  EXPECT_EQ(Plan().at(3), QStringLiteral("与源工作簿同名（跳过） | "));
}

TEST_F(BookSplitEngine, RunWritesValuesAtA1AndNamesSheets) {
  const QString book = Path("r.xlsx");
  // Thirty-one characters is the longest sheet name a workbook allows, so the name must survive
  // whole.
  const QString longName = QStringLiteral("L").repeated(31);
  // S1's data starts at C3 with two empty rows and columns before it; the formula cell reads back
  // as 3, and sheet E has no rows.
  WriteBook(book, {{QStringLiteral("S1"), {{}, {}, {"", "", "a", "=1+2|3"}, {"", "", "", "b"}}},
                   {longName, {{"x"}}},
                   {QStringLiteral("E"), {}}});
  // The default index width is 2, giving 01 and 02; E would be 03 but is skipped as empty, so no
  // 03 file exists.
  Split({book}, {{"rowKeepFormat", "False"}, {"rowFileNameTpl", "{index}"}});
  EXPECT_EQ(Count("succeeded"), 2);
  EXPECT_EQ(Count("skipped"), 1);
  EXPECT_EQ(Count("failed"), 0);
  EXPECT_EQ(Plan().at(2), QStringLiteral("空表（跳过） | ")) << "an empty sheet is empty to the scan as to the run";
  EXPECT_FALSE(QFile::exists(Path("03.xlsx")));
  TWorkbook out;
  out.LoadFromFile(Path("01.xlsx"));
  // Without formats the block moves up-left by two rows and two columns: a from C3 to A1, b from
  // D4 to B2.
  EXPECT_EQ(ReadGrid(out.Sheet(0)), (std::vector<QStringList>{{"a", "3"}, {"", "b"}})) << "data moved from C3 to A1";
  EXPECT_FALSE(out.Sheet(0).HasFormula(0, 1)) << "values only";
  EXPECT_EQ(out.Sheet(0).Name(), QStringLiteral("S1"));
  out.LoadFromFile(Path("02.xlsx"));
  EXPECT_EQ(out.Sheet(0).Name(), longName);
  EXPECT_TRUE(FLog.contains(QStringLiteral("Info 拆分：r.xlsx / S1 → ") + Path("01.xlsx")));

  // Formats are kept by default here; with the sheet name not kept the output sheet takes the
  // default name Sheet1.
  Split({book}, {{"rowKeepSheetName", "False"}, {"rowFileNameTpl", "k{index}"}});
  out.LoadFromFile(Path("k01.xlsx"));
  EXPECT_EQ(out.Sheet(0).Name(), QStringLiteral("Sheet1"));
  EXPECT_TRUE(out.Sheet(0).HasFormula(0, 1)) << "formulas kept with formats";
}

TEST_F(BookSplitEngine, FormatsKeptAsOpenpyxlSeesThem) {
  const QString book = Path("styled.xlsx");
  // BookCheck runs the openpyxl helper: "make" writes a styled source, returning "SKIP" when
  // openpyxl is missing, an empty string on success and an error text otherwise.
  const QString made = BookCheck({"make", book});
  if (made == QLatin1String("SKIP"))
    GTEST_SKIP() << "openpyxl is not installed";
  ASSERT_TRUE(made.isEmpty()) << made.toStdString();
  Split({book}, {{"rowFileNameTpl", "{sheet}"}});
  ASSERT_EQ(Count("succeeded"), 2) << FLog.join('\n').toStdString();
  // Data starting at C5 starts at A1: rows move by -4, columns by -2.
  EXPECT_EQ(BookCheck({"compare", book, "Data", Path("Data.xlsx"), "Data", "-4", "-2", "1"}), QStringLiteral("ok"));
  // Second needs no shift, so its cells are compared in place.
  EXPECT_EQ(BookCheck({"compare", book, "Second", Path("Second.xlsx"), "Second", "0", "0", "1"}), QStringLiteral("ok"));
  Split({book}, {{"rowFileNameTpl", "v_{sheet}"}, {"rowKeepFormat", "False"}});
  EXPECT_EQ(BookCheck({"compare", book, "Data", Path("v_Data.xlsx"), "Data", "-4", "-2", "0"}), QStringLiteral("ok"));
}

// Each new workbook takes its source's date system, so a 1904 workbook's dates keep their day.
TEST_F(BookSplitEngine, OutputsKeepTheSourcesDateSystem) {
  const QString c = Path("mac.xlsx");
  if (TransferCheck({"make-1904", c}).value(0) == QLatin1String("SKIP"))
    GTEST_SKIP() << "openpyxl is not installed";
  Split({c});
  ASSERT_EQ(Count("succeeded"), 2) << FLog.join('\n').toStdString();
  // TransferDump lists the output's epoch line and cell values; matching the source's times shows
  // the 1904 system was carried over rather than the values being shifted.
  const QStringList seen = TransferDump(Path("mac_Dates.xlsx"));
  for (const char *line : {"epoch 1904", "Dates!A1 = 2024-03-15T00:00:00", "Dates!A2 = 2023-12-31T18:30:00"})
    EXPECT_TRUE(seen.contains(QString::fromUtf8(line))) << line << "\n" << seen.join('\n').toStdString();
}

TEST_F(BookSplitEngine, FailuresAreCountedAndLeaveNothingBehind) {
  const QString book = Path("f.xlsx");
  WriteBook(book, {{QStringLiteral("A"), {{"1"}}}, {QStringLiteral("B"), {{"2"}}}});
  // The source turns unreadable between plan and run: each planned sheet fails.
  Split({book}, {}, true);
  // The plan was built from the intact file; truncating it to 10 bytes makes every open in the run
  // fail, and each planned sheet opens the source again, hence two warnings.
  QFile::resize(book, 10);
  // Split stopped after planning, so the run is started here by hand.
  FEngine->Run(nullptr);
  EXPECT_EQ(Count("failed"), 2);
  EXPECT_EQ(FLog.filter(QStringLiteral("Warning 打开源工作簿失败[f.xlsx]：")).size(), 2);
  EXPECT_TRUE(FEngine->Created().isEmpty());

  // An output folder under a file cannot be made.
  WriteBook(book, {{QStringLiteral("A"), {{"1"}}}, {QStringLiteral("B"), {{"2"}}}});
  QFile blocker(Path("blocker"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  // The per-source folder f is appended below blocker/sub, and no folder can be made under a plain
  // file, so both sheets fail.
  Split({book}, {{"rowOutDirMode", "统一目录"}, {"rowOutDir", Path("blocker/sub")}});
  EXPECT_EQ(Count("failed"), 2);
  EXPECT_TRUE(FLog.contains(QStringLiteral("Error 无法创建输出目录：") + Path("blocker/sub/f")));

  // A sheet beyond the .xls grid is a failed output, never a cut one.
  TWorkbook big;
  big.Sheet(0).SetName(QStringLiteral("Big"));
  big.Sheet(0).SetNumber(0, 0, 1);
  // Row index 70000 lies past the 65536 rows of the .xls format, and column index 300 below lies
  // past its 256 columns.
  big.Sheet(0).SetNumber(70000, 0, 1);
  big.AddSheet(QStringLiteral("Wide")).SetNumber(0, 300, 1);
  big.Sheet(1).SetNumber(0, 1, 1);
  big.AddSheet(QStringLiteral("Fine")).SetNumber(0, 0, 1);
  big.SaveToFile(Path("big.xlsx"));
  // Fine is filtered out here so only the two oversized sheets are planned.
  Split({Path("big.xlsx")}, {{"rowOutExt", "统一 .xls"}, {"rowFileNameTpl", "{sheet}"}, {"rowSheetFilter", "Big|Wide"}});
  EXPECT_EQ(Count("failed"), 2);
  EXPECT_FALSE(QFile::exists(Path("Big.xls")));
  EXPECT_FALSE(QFile::exists(Path("Wide.xls")));
  EXPECT_EQ(FLog.filter(QStringLiteral("超出 .xls 格式的上限")).size(), 2) << FLog.join('\n').toStdString();

  // A sheet that fits goes through the format layer: written where .xls is supported, else a
  // failed output with the format layer's reason and no file left behind.
  bool xlsWrites = true;
  // Probe whether the workbook layer can save .xls on this build; an exception means it cannot.
  try {
    TWorkbook probe;
    probe.SaveToFile(Path("probe.xls"));
  } catch (const std::exception &) {
    xlsWrites = false;
  }
  Split({Path("big.xlsx")}, {{"rowOutExt", "统一 .xls"}, {"rowFileNameTpl", "{sheet}"}, {"rowSheetFilter", "Fine"}});
  if (xlsWrites) {
    EXPECT_EQ(Count("succeeded"), 1);
    TWorkbook fine;
    fine.LoadFromFile(Path("Fine.xls"));
    EXPECT_EQ(fine.Sheet(0).AsFloat(0, 0), 1.0);
  } else {
    EXPECT_EQ(Count("failed"), 1);
    EXPECT_EQ(FLog.filter(QStringLiteral("Error 拆分失败[") + Path("Fine.xls") + QStringLiteral("]：")).size(), 1);
    // No .xls file at all remains: neither the failed output nor anything from the oversized
    // sheets or the probe.
    EXPECT_EQ(QDir(FDir.path()).entryList({"*.xls"}), QStringList{});
  }
}

TEST(BookSplitFilter, Masks) {
  struct TCase {
    const char *Name;
    const char *Filter;
    bool Passes;
  };
  // Table of filter rules: a lone "!" or blanks pass every name, a lone "|" passes none, a mask
  // without wildcards must match the whole name, sets ignore case, an unclosed "[" is taken
  // literally and "*" also spans non-Latin text.
  const TCase cases[] = {
      {"Sales2024", "Sales*|Q?", true}, {"Q1", "Sales*|Q?", true},     {"Summary", "Sales*|Q?", false},
      {"Summary", "!Sales*", true},     {"Sales", "!Sales*", false},   {"x", "!", true},
      {"x", "  ", true},                {"b", "[a-c]", true},          {"B", "[a-c]", true},
      {"d", "[a-c]", false},            {"d", "[!a-c]", true},         {"a", "[!a-c]", false},
      {"ab", "a", false},               {"[x", "[x", true},            {"销售一月", "销售*", true},
      {"x", "|", false},                {"a*b", "a*b", true},          {"aXXb", "a*b*", true},
  };
  for (const TCase &c : cases)
    EXPECT_EQ(PassesSheetFilter(QString::fromUtf8(c.Name), QString::fromUtf8(c.Filter)), c.Passes)
        << c.Name << " / " << c.Filter;
}
