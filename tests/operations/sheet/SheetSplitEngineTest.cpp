// The sheet split engine over workbooks built in the test: the three rules, header rows, names
// from templates, duplicate modes, skipped sheets and the template adjustment of the rule row.

#include "MergeFixtures.h"
#include "../TransferCheck.h"
#include "operations/sheet/SheetSplitEngine.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using TOptions = std::vector<std::pair<QString, QString>>;

// Split rebuilds FEngine for each call, and FLog collects the log text of the latest call only.
class SheetSplitEngine : public ::testing::Test {
protected:
  QTemporaryDir FDir;
  std::unique_ptr<TSheetSplitEngine> FEngine;
  QStringList FLog;

  QString Path(const QString &AName) const { return FDir.filePath(AName); }

  // Options are applied in order, each through ApplyRowChange, so couplings such as template swaps
  // run as in the dialog; an option listed after the rule overrides what the rule set. Scan and
  // plan always run, and Run is skipped when APlanOnly is set.
  void Split(const QStringList &APaths, const TOptions &AOptions = {}, bool APlanOnly = false) {
    FEngine = std::make_unique<TSheetSplitEngine>();
    FLog.clear();
    // Every level goes into FLog; tests search its text.
    FEngine->SetLogSink([this](TLogLevel, const QString &AText) { FLog << AText; });
    FEngine->InitRows();
    for (const auto &[row, value] : AOptions) {
      FEngine->Rows().SetValue(row, value);
      FEngine->ApplyRowChange(row);
    }
    FEngine->SetSourceFiles(&APaths);
    FEngine->ScanSources(nullptr);
    FEngine->BuildPlan();
    if (!APlanOnly)
      FEngine->Run(nullptr);
  }
  QStringList Statuses() const {
    QStringList list;
    for (const TPlanEntry &e : FEngine->Plan())
      list << e.StatusText;
    return list;
  }
  // Blocks whose Action is not 0 give an empty string, so positions stay aligned with Blocks().
  QStringList OutNames() const {
    QStringList list;
    for (const TSplitBlock &b : FEngine->Blocks())
      list << (b.Action == 0 ? QFileInfo(b.OutFile).fileName() : QString());
    return list;
  }
  // Reads the first sheet of a written file; when ASheetName is given, it also receives that
  // sheet's name.
  static std::vector<QStringList> Grid(const QString &APath, QString *ASheetName = nullptr) {
    TWorkbook book;
    book.LoadFromFile(APath);
    if (ASheetName)
      *ASheetName = book.Sheet(0).Name();
    return ReadGrid(book.Sheet(0));
  }
};

// A header "id, x" followed by rows i and i*10; for example Numbered(3) has 4 rows, the last being
// 3, 30.
std::vector<QStringList> Numbered(int ARows) {
  std::vector<QStringList> rows{{"id", "x"}};
  for (int i = 1; i <= ARows; ++i)
    rows.push_back({QString::number(i), QString::number(i * 10)});
  return rows;
}

TEST_F(SheetSplitEngine, RowBlocksCarryTheHeaderAndAreNumberedPerSheet) {
  WriteBook(Path("a.xlsx"), {{"S", Numbered(2500)}});
  // 2500 data rows split into pieces of 1000 rows: 1000, 1000 and 500. Pieces are numbered per
  // sheet from 001.
  Split({Path("a.xlsx")});
  EXPECT_EQ(OutNames(), (QStringList{"a_S_001.xlsx", "a_S_002.xlsx", "a_S_003.xlsx"}));
  ASSERT_EQ(FEngine->Plan().size(), 3u);
  EXPECT_EQ(FEngine->Plan()[2].Cols.at(3), QStringLiteral("500行×2列"));
  EXPECT_EQ(FEngine->Counter("produced"), 3);
  const auto last = Grid(Path("a_S_003.xlsx"));
  // The header plus 500 data rows gives 501; the first data row of the third piece is source row
  // 2001, with x = 20010.
  ASSERT_EQ(last.size(), 501u);
  EXPECT_EQ(last[0], (QStringList{"id", "x"}));
  EXPECT_EQ(last[1], (QStringList{"2001", "20010"}));
  // The summary is accepted either from the log or from SummaryLine.
  EXPECT_TRUE(FLog.contains(QStringLiteral("工作表拆分完成：产出 3 个文件，跳过 0，覆盖 0，失败 0")) ||
              FEngine->SummaryLine() == QStringLiteral("工作表拆分完成：产出 3 个文件，跳过 0，覆盖 0，失败 0"));
}

TEST_F(SheetSplitEngine, GroupsFollowFirstAppearanceWithBlankValuesNamedBlank) {
  // The city column reads 北京, 上海, 北京, blank, 上海. Groups keep first-appearance order, and the blank
  // value becomes "_blank" in both the file name and the sheet name.
  WriteBook(Path("销售.xlsx"), {{"Sheet1", {{"城市", "金额"}, {"北京", "1"}, {"上海", "2"}, {"北京", "3"}, {"", "4"}, {"上海", "5"}}}});
  Split({Path("销售.xlsx")}, {{"rowSplitMode", "按某列值分组"}});
  EXPECT_EQ(OutNames(), (QStringList{"销售_Sheet1_北京.xlsx", "销售_Sheet1_上海.xlsx", "销售_Sheet1__blank.xlsx"}));
  QString sheet;
  EXPECT_EQ(Grid(Path("销售_Sheet1_北京.xlsx"), &sheet),
            (std::vector<QStringList>{{"城市", "金额"}, {"北京", "1"}, {"北京", "3"}}));
  EXPECT_EQ(sheet, QStringLiteral("北京"));
  EXPECT_EQ(Grid(Path("销售_Sheet1__blank.xlsx"), &sheet), (std::vector<QStringList>{{"城市", "金额"}, {"", "4"}}));
  EXPECT_EQ(sheet, QStringLiteral("_blank"));
}

TEST_F(SheetSplitEngine, ColumnBlocksRepeatTheKeyColumnWhenAsked) {
  QStringList header;
  for (int c = 0; c < 12; ++c)
    header << QString(QChar(u'A' + c));
  // Twelve columns, A to L, with a header row and one copy of it as data.
  WriteBook(Path("c.xlsx"), {{"S", {header, header}}});
  for (const auto &[keep, widths] : std::vector<std::pair<QString, std::vector<int>>>{{"True", {5, 6, 3}}, {"False", {5, 5, 2}}}) {
    Split({Path("c.xlsx")}, {{"rowSplitMode", "按固定列数分块"}, {"rowKeepKeyCol", keep}, {"rowDupMode", "覆盖"}});
    ASSERT_EQ(FEngine->Blocks().size(), 3u);
    for (size_t i = 0; i < 3; ++i)
      EXPECT_EQ(FEngine->Blocks()[i].ColCount, widths[i]) << keep.toStdString() << " block " << i;
    const auto second = Grid(Path("c_S_002.xlsx"));
    // The second block starts with the repeated A only when the key column is kept; otherwise it
    // starts at F.
    EXPECT_EQ(second[0].first(), keep == "True" ? QStringLiteral("A") : QStringLiteral("F"));
  }
}

TEST_F(SheetSplitEngine, DuplicateModesOfATemplateWithoutIndex) {
  WriteBook(Path("d.xlsx"), {{"S", Numbered(3)}});
  struct TCase {
    const char *Mode;
    QStringList Status;
    QStringList Files;
  };
  const std::vector<TCase> cases = {
      {"跳过", {"新建", "跳过(重名)", "跳过(重名)"}, {"name.xlsx"}},
      {"覆盖", {"新建", "覆盖(重名)", "覆盖(重名)"}, {"name.xlsx"}},
      {"加序号", {"新建", "改名→name_1", "改名→name_2"}, {"name.xlsx", "name_1.xlsx", "name_2.xlsx"}},
  };
  for (const TCase &c : cases) {
    // Each mode writes into its own folder named after the mode, so the file lists do not mix.
    QDir out(Path(QString::fromUtf8(c.Mode)));
    // A chunk size of 1 makes three pieces, all named "name" because the template has no index, so
    // the second and third are duplicates of the first.
    Split({Path("d.xlsx")}, {{"rowChunkRows", "1"}, {"rowOutFileTpl", "name"}, {"rowOutDir", out.path()},
                             {"rowDupMode", QString::fromUtf8(c.Mode)}});
    EXPECT_EQ(Statuses(), c.Status) << c.Mode;
    EXPECT_EQ(out.entryList(QDir::Files, QDir::Name), c.Files) << c.Mode;
  }
  // FEngine now holds the last case, 加序号, which renames rather than overwrites, so nothing is
  // counted as overwritten.
  EXPECT_EQ(FEngine->Counter("overwritten"), 0);
}

TEST_F(SheetSplitEngine, SheetsWithoutPiecesAreListedAsSkipped) {
  // 表头 has only a header row; 数据 has one data row.
  WriteBook(Path("e.xlsx"), {{"表头", {{"a", "b"}}}, {"数据", {{"a", "b"}, {"1", "2"}}}});
  Split({Path("e.xlsx")}, {{"rowSplitMode", "按某列值分组"}, {"rowGroupCol", "5"}}, true);
  // Group column 5 lies beyond both sheets' two columns; that reason is reported even for the
  // sheet without data rows.
  EXPECT_EQ(Statuses(), (QStringList{"跳过(分组列超出数据区)", "跳过(分组列超出数据区)"}));
  Split({Path("e.xlsx")}, {{"rowSplitMode", "按某列值分组"}}, true);
  // With the default group column, and also under the default rule, only the header-only sheet is
  // skipped.
  EXPECT_EQ(Statuses(), (QStringList{"跳过(无数据行)", "新建"}));
  Split({Path("e.xlsx")}, {}, true);
  EXPECT_EQ(Statuses(), (QStringList{"跳过(无数据行)", "新建"}));
}

// Switching the rule resets a template only while it still holds the previous rule's default: the
// edited file template survives, the name template does not.
TEST_F(SheetSplitEngine, ChangingTheRuleAdjustsOnlyDefaultTemplates) {
  TSheetSplitEngine engine;
  engine.InitRows();
  auto set = [&](const QString &ARow, const QString &AValue) {
    engine.Rows().SetValue(ARow, AValue);
    engine.ApplyRowChange(ARow);
  };
  set("rowSplitMode", "按某列值分组");
  EXPECT_EQ(engine.Rows().Value("rowNewNameTpl"), QStringLiteral("{value}"));
  EXPECT_EQ(engine.Rows().Value("rowOutFileTpl"), QStringLiteral("{book}_{sheet}_{value}"));
  set("rowOutFileTpl", "{value}_x");
  set("rowSplitMode", "按固定行数分块");
  EXPECT_EQ(engine.Rows().Value("rowNewNameTpl"), QStringLiteral("{sheet}_{index}"));
  EXPECT_EQ(engine.Rows().Value("rowOutFileTpl"), QStringLiteral("{value}_x"));
  EXPECT_TRUE(engine.Rows().ReadOnly("rowGroupCol"));
  set("rowHeaderRows", "0");
  EXPECT_TRUE(engine.Rows().ReadOnly("rowCopyHeader"));
}

TEST_F(SheetSplitEngine, WithoutFormatsFormulasArriveAsValues) {
  WriteBook(Path("f.xlsx"), {{"S", {{"a"}, {"=1+2|3"}}}});
  for (const char *keep : {"True", "False"}) {
    Split({Path("f.xlsx")}, {{"rowKeepFormat", keep}, {"rowDupMode", "覆盖"}});
    TWorkbook book;
    book.LoadFromFile(Path("f_S_001.xlsx"));
    // The cell shows 3 in both cases; only the kept-format run also carries the formula.
    EXPECT_EQ(book.Sheet(0).DisplayText(1, 0), QStringLiteral("3"));
    EXPECT_EQ(book.Sheet(0).HasFormula(1, 0), QString::fromLatin1(keep) == "True") << keep;
  }
}

// An output that names a source of the run (itself, another selected workbook, the same file
// through another path) is planned as skipped in every duplicate mode, and refused again at run
// time when the disk changed after planning.
TEST_F(SheetSplitEngine, NeverWritesOverASourceOfTheRun) {
  const QString a = Path("a.xlsx");
  const QString b = Path("b.xlsx");
  WriteBook(a, {{"S", Numbered(3)}});
  WriteBook(b, {{"T", Numbered(2)}});
  auto bytes = [](const QString &APath) {
    QFile f(APath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  };
  const QByteArray before = bytes(a) + bytes(b);
  // alias is a link to the temporary folder itself, so an output written under alias reaches the
  // sources through another path.
  ASSERT_TRUE(QFile::link(FDir.path(), Path("alias")));
  struct TCase {
    const char *Template;
    const char *Dir;
  };
  // Three routes to a source: {book} in the same folder, the fixed name "b" for the other source,
  // and {book} through the alias.
  for (const TCase c : {TCase{"{book}", ""}, TCase{"b", ""}, TCase{"{book}", "alias"}}) {
    for (const char *mode : {"覆盖", "跳过", "加序号"}) {
      Split({a, b}, {{"rowOutFileTpl", c.Template}, {"rowChunkRows", "1"}, {"rowOutDir", c.Dir[0] ? Path(c.Dir) : QString()},
                     {"rowDupMode", QString::fromUtf8(mode)}});
      // With a chunk size of 1, a gives 3 pieces and b gives 2, so there are 5 statuses, all
      // skipped in every duplicate mode.
      EXPECT_EQ(Statuses(), QStringList(5, QStringLiteral("跳过(与源工作簿同名)"))) << c.Template << c.Dir << mode;
      EXPECT_EQ(FEngine->Counter("produced"), 0);
      EXPECT_TRUE(FEngine->Created().isEmpty());
    }
  }
  EXPECT_EQ(bytes(a) + bytes(b), before);

  // Planned as new, but by the run the name has become a link to the source.
  Split({a}, {{"rowOutFileTpl", "out"}, {"rowChunkRows", "100"}}, true);
  ASSERT_EQ(Statuses(), QStringList{QStringLiteral("新建")});
  // The link is made after planning, so only the check at run time can catch it; the run counts it
  // as failed.
  ASSERT_TRUE(QFile::link(a, Path("out.xlsx")));
  FEngine->Run(nullptr);
  EXPECT_EQ(FEngine->Counter("failed"), 1);
  EXPECT_TRUE(FLog.join('\n').contains(QStringLiteral("输出文件是本次的源工作簿，未写入"))) << FLog.join('\n').toStdString();
  EXPECT_EQ(bytes(a) + bytes(b), before);
}

// A piece is a new workbook made from one source: it keeps the source's date system, and a
// formula naming another sheet keeps its value (the other sheet is not in the piece).
TEST_F(SheetSplitEngine, PiecesKeepTheDateSystemAndValuesOfOtherSheets) {
  const QString c = Path("c.xlsx");
  // TransferCheck builds c as a workbook using the 1904 date system; the test is skipped when that
  // helper reports SKIP.
  if (TransferCheck({"make-1904", c}).value(0) == QLatin1String("SKIP"))
    GTEST_SKIP() << "openpyxl is not installed";
  const QString f = Path("f.xlsx");
  WriteBook(f, {{"S", {{"=T!A1*2|10"}, {"=A1+1|11"}}}, {"T", {{"5"}}}});
  // With no header rows every row is data, so each sheet yields one piece holding all of its rows.
  Split({c, f}, {{"rowHeaderRows", "0"}});
  ASSERT_EQ(FEngine->Counter("failed"), 0) << FLog.join('\n').toStdString();
  const QStringList dates = TransferDump(Path("c_Dates_001.xlsx"));
  for (const char *line : {"epoch 1904", "Dates_001!A1 = 2024-03-15T00:00:00", "Dates_001!A3 = 08:15:00",
                           "Dates_001!A4 = duration 1 day, 12:00:00", "Dates_001!A6 = =A1+1"})
    EXPECT_TRUE(dates.contains(QString::fromUtf8(line))) << line << "\n" << dates.join('\n').toStdString();
  const QStringList links = TransferDump(Path("f_S_001.xlsx"));
  // The formula on S that names sheet T arrives as its value 10, while the formula within S stays
  // a formula.
  EXPECT_TRUE(links.contains(QStringLiteral("S_001!A1 = 10"))) << links.join('\n').toStdString();
  EXPECT_TRUE(links.contains(QStringLiteral("S_001!A2 = =A1+1"))) << links.join('\n').toStdString();
}

TEST_F(SheetSplitEngine, AnUnwritableOutputFolderFailsThePieceAndLeavesTheSource) {
  WriteBook(Path("g.xlsx"), {{"S", Numbered(2)}});
  // blocker is a plain file, so the folder blocker/sub can never be created.
  QFile blocker(Path("blocker"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  Split({Path("g.xlsx")}, {{"rowOutDir", Path("blocker/sub")}});
  // The piece is counted as failed, the log names the folder error and no created file is listed.
  EXPECT_EQ(FEngine->Counter("failed"), 1);
  EXPECT_TRUE(FLog.join('\n').contains(QStringLiteral("无法创建输出目录：")));
  EXPECT_TRUE(FEngine->Created().isEmpty());
}

} // namespace

namespace {

TEST_F(SheetSplitEngine, XlsOutputsAreWrittenOrFailWithoutAFileWhenTooWide) {
  QStringList wide;
  // 300 columns is more than the 256 an .xls sheet can hold.
  for (int c = 0; c < 300; ++c)
    wide << QString::number(c);
  WriteBook(Path("x.xlsx"), {{"窄", Numbered(3)}, {"宽", {wide, wide}}});
  Split({Path("x.xlsx")}, {{"rowOutExt", "统一 .xls"}});
  // Both pieces are still planned as writes, so both names appear even though only one file is
  // produced.
  EXPECT_EQ(OutNames(), (QStringList{"x_窄_001.xls", "x_宽_001.xls"}));
  EXPECT_EQ(FEngine->Counter("produced"), 1);
  EXPECT_EQ(FEngine->Counter("failed"), 1);
  // The wide piece fails and leaves no file behind.
  EXPECT_FALSE(QFileInfo::exists(Path("x_宽_001.xls"))) << "never a truncated file";
  EXPECT_TRUE(FLog.join('\n').contains(QStringLiteral("拆分失败[")));
  TWorkbook book;
  book.LoadFromFile(Path("x_窄_001.xls"));
  EXPECT_EQ(ReadGrid(book.Sheet(0)).size(), 4u);
  // Row 3, column 1 is x of the third numbered row: 3 × 10 = 30.
  EXPECT_EQ(book.Sheet(0).DisplayText(3, 1), QStringLiteral("30"));
}

} // namespace
