// The header-row model and the three header dialogs' engines (add, split, merge) over workbooks
// written to disk, run, saved and read back: matching, column letters, plans, inserted and deleted
// columns with merged ranges and formulas following, counters and skipped sheets.

#include "../sheet/MergeFixtures.h"
#include "operations/cell/CellAddEngine.h"
#include "operations/cell/CellMergeEngine.h"
#include "operations/cell/CellSplitEngine.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using TOptions = std::vector<std::pair<QString, QString>>;

// ColumnLetters counts in base 26 with no zero digit: 25 is Z, 26 wraps to AA, 701 = 26*26 + 25
// gives ZZ, 702 starts AAA, 16383 is XFD, and a negative index gives an empty text.
TEST(CellHeaderModel, LettersMatchingAndNameLists) {
  const std::pair<int, const char *> letters[] = {{0, "A"}, {25, "Z"}, {26, "AA"}, {701, "ZZ"}, {702, "AAA"}, {16383, "XFD"}, {-1, ""}};
  for (const auto &[col, text] : letters)
    EXPECT_EQ(ColumnLetters(col), QString::fromLatin1(text)) << col;
  // The list keeps the order it is given, column 3 before column 0, rather than sorting.
  EXPECT_EQ(ColumnLettersList({3, 0}), "D, A");
  // Index 0 is blank and index 1 is padded. "Total" at 2 comes back lower-case at 4. Together they
  // show trimming, case folding and first match wins: "TOTAL" gives 2, not 4.
  const QStringList headers{"", " Name ", "Total", QString::fromUtf8("Ｎame"), "total", QString::fromUtf8("名称")};
  // A blank request never matches, not even the blank header at index 0, and "Nam" shows there is
  // no prefix matching.
  const std::pair<const char *, int> cases[] = {{"name", 1}, {"TOTAL", 2}, {"  ", -1}, {"Nam", -1}, {"名称", 5}};
  for (const auto &[name, col] : cases)
    EXPECT_EQ(MatchHeaderName(headers, QString::fromUtf8(name)), col) << name;
  EXPECT_EQ(MatchHeaderName(headers, QString::fromUtf8("ｎame")), -1); // full-width letters are not folded
  // Results follow the request order, unmatched names are dropped and a column found once is not
  // repeated: total→2, x dropped, name→1, Total→2 again and dropped.
  EXPECT_EQ(MatchHeaderNames(headers, {"total", "x", "name", "Total"}), (std::vector<int>{2, 1}));
  // Commas, the full-width semicolon, the enumeration comma and line breaks all split. Pieces are
  // trimmed, and a repeat that differs only in case is dropped ("a" again, "B" after "b").
  EXPECT_EQ(SplitHeaderNames(QString::fromUtf8("a, b；c、a\r\nB")), (QStringList{"a", "b", "c"}));
  TOptionRows rows;
  // The header row is typed 1-based within 1..1000, and HeaderRowIndex turns it into a 0-based
  // row.
  rows.Add(SpinRow("rowHeaderRow", "表头行", 1, 1, 1000));
  // Zero, negative and non-numeric texts fall back to row 0. "2.9" is cut to 2 and so gives row 1,
  // and the top of the range, 1000, gives 999.
  const std::pair<const char *, int> rowCases[] = {{"1", 0}, {"0", 0}, {"-5", 0}, {"2.9", 1}, {"abc", 0}, {"1000", 999}};
  for (const auto &[text, row0] : rowCases) {
    rows.SetValue("rowHeaderRow", text);
    EXPECT_EQ(HeaderRowIndex(rows), row0) << text;
  }
}

// With Skip on, empty and blank-only pieces are dropped, but kept pieces are not trimmed ("a "
// keeps its space). A multi-character separator is matched whole and matching is case-sensitive.
// An empty separator returns the text as one piece, and an empty text gives one empty piece only
// with Skip off.
TEST(CellSplitRules, SeparatorAndCharClassTables) {
  struct TCase {
    QString Text, Separator;
    bool Skip;
    QStringList Pieces;
  } sep[] = {
      {"a,,b,", ",", true, {"a", "b"}},
      {"a,,b,", ",", false, {"a", "", "b", ""}},
      {"a, b,c", ", ", true, {"a", "b,c"}},
      {"a , b", ",", true, {"a ", " b"}},
      {"", ",", false, {""}},
      {"", ",", true, {}},
      {" , ", ",", true, {}},
      {"aXbxc", "X", true, {"a", "bxc"}},
      {"abc", "", true, {"abc"}},
      {"1||2||", "||", true, {"1", "2"}},
  };
  for (const TCase &c : sep)
    EXPECT_EQ(SplitBySeparator(c.Text, c.Separator, c.Skip), c.Pieces) << c.Text.toStdString();
  // Pieces break where the text changes between Han characters, numbers and Latin letters; the
  // decimal point stays inside "1.5". A space inside a Latin run does not break it, and
  // punctuation between classes is dropped. A leading bracket is dropped while punctuation after
  // the digits stays. Full-width letters are dropped, and blank text gives no pieces.
  const std::pair<const char *, QStringList> cls[] = {
      {"张三2024", {QString::fromUtf8("张三"), "2024"}},
      {"1.5kg", {"1.5", "kg"}},
      {"价格：100元", {QString::fromUtf8("价格"), "100", QString::fromUtf8("元")}},
      {"ab cd", {"ab cd"}},
      {"(010)-1234", {"010)-1234"}},
      {"ＡＢ12", {"12"}},
      {"  ", {}},
  };
  for (const auto &[text, pieces] : cls)
    EXPECT_EQ(SplitByCharClass(QString::fromUtf8(text)), pieces) << text;
}

// Each test gets a fresh temporary folder, removed with the fixture, so files written by one test
// never reach another.
class CellHeaderOps : public ::testing::Test {
protected:
  QTemporaryDir FDir;
  // Cleared at the start of each Run, so after several runs it holds only the last run's lines.
  QStringList FLog;
  QString Path(const QString &AName) const { return FDir.filePath(AName); }

  template <class TEngine>
  std::unique_ptr<TEngine> Run(const QStringList &APaths, const TOptions &AOptions, bool APlanOnly = false) {
    auto engine = std::make_unique<TEngine>();
    FLog.clear();
    engine->SetLogSink([this](TLogLevel, const QString &AText) { FLog << AText; });
    engine->InitRows();
    // Backups are off, so the folder holds only the workbooks the test reads back.
    engine->Rows().SetBool("rowBackup", false);
    for (const auto &[row, value] : AOptions) {
      engine->Rows().SetValue(row, value);
      // Each typed value is applied at once, so rows that depend on it update before the next
      // option is set. The column count of 3 in the add test comes from the fixed names this way.
      engine->ApplyRowChange(row);
    }
    engine->SetSourceFiles(&APaths);
    engine->ScanSources(nullptr);
    engine->BuildPlan();
    // Plan-only runs leave every file as written, which lets one workbook serve several planning
    // cases.
    if (!APlanOnly)
      engine->Run(nullptr);
    return engine;
  }
  // With no sheet name the first sheet is read. A named sheet must exist, since the lookup result
  // is dereferenced.
  static std::vector<QStringList> Grid(const QString &APath, const QString &ASheet = QString()) {
    TWorkbook book;
    book.LoadFromFile(APath);
    return ReadGrid(ASheet.isEmpty() ? book.Sheet(0) : *book.SheetByName(ASheet));
  }
};

TEST_F(CellHeaderOps, AddInsertsBeforeTheAnchorAndFormulasFollow) {
  {
    // Inserting three columns before D cuts the merged C4:E4 and shifts E5:F5 whole. It also moves
    // a formula on this sheet and one on sheet O that points at S!D2.
    TWorkbook wb;
    wb.CreateNew();
    TSheet &s = wb.Sheet(0);
    s.SetName("S");
    FillSheet(s, {{"A", "B", "C", "Total", "E", "F"}, {"1", "2", "3", "4", "5", "6"}});
    s.SetFormula(2, 0, "SUM(D2:F2)", TCellValue::FromNumber(15));
    s.AddMergedRange(TCellRange{2, 3, 4, 3}); // C4:E4, cut by the insert at D
    s.AddMergedRange(TCellRange{4, 4, 5, 4}); // E5:F5, moves whole
    TSheet &o = wb.AddSheet("O");
    o.SetFormula(0, 0, "S!D2*2", TCellValue::FromNumber(8));
    FillSheet(wb.AddSheet("NoAnchor"), {{"x", "y"}});
    wb.SaveToFile(Path("a.xlsx"));
  }
  // 甲 is listed twice, so three columns are planned, and " total " finds "Total" in D after
  // trimming and case folding. Sheet O holds only a formula in A1 and NoAnchor has no Total
  // header, so both are skipped.
  auto e = Run<TCellAddEngine>({Path("a.xlsx")}, {{"rowFixedNames", QString::fromUtf8("甲, 乙；丙、甲")},
                                                   {"rowAnchorHeader", " total "}, {"rowDupMode", "跳过重名列"}});
  ASSERT_EQ(e->Plan().size(), 3u);
  // The repeated 甲 is gone from the listed names, and D is the anchor letter.
  EXPECT_EQ(e->Plan()[0].Cols, (QStringList{"a.xlsx", "S", "6", "D", QString::fromUtf8("甲, 乙, 丙")}));
  EXPECT_EQ(e->Plan()[1].StatusText, QString::fromUtf8("未找到锚点（跳过）"));
  EXPECT_EQ(e->Rows().Value("rowColCount"), "3");
  // One book saved, sheet S processed, three columns made, and O and NoAnchor skipped.
  EXPECT_EQ(e->SummaryLine(), QString::fromUtf8("新建列完成：1 簿成功, 1 表处理, 3 列新建, 2 跳过, 0 失败"));
  TWorkbook wb;
  wb.LoadFromFile(Path("a.xlsx"));
  const TSheet &s = *wb.SheetByName("S");
  // The new columns sit at D, E and F, and everything from Total on moves right by three.
  EXPECT_EQ(ReadGrid(s)[0], (QStringList{"A", "B", "C", QString::fromUtf8("甲"), QString::fromUtf8("乙"), QString::fromUtf8("丙"), "Total", "E", "F"}));
  // D2:F2 shifts three columns to G2:I2.
  EXPECT_EQ(s.Formula(2, 0), "=SUM(G2:I2)");
  EXPECT_EQ(wb.SheetByName("O")->Formula(0, 0), "=S!G2*2");
  // TCellRange reads Left, Top, Right, Bottom, so {7,4,8,4} is H5:I5, the old E5:F5 moved three
  // columns; the range cut by the insert is gone.
  EXPECT_EQ(s.MergedRanges(), (std::vector<TCellRange>{TCellRange{7, 4, 8, 4}})); // C4:E4 unmerged, E5:F5 at H5:I5
  // Only the header row is filled; the data cells of new columns stay empty.
  EXPECT_TRUE(s.IsCellEmpty(1, 3));
}

TEST_F(CellHeaderOps, AddPlanStatusesAndMissingAnchorModes) {
  // The padded " 乙 " shows that duplicate checks trim, and the sheet with no cells shows the case
  // where there is no header row at all.
  WriteBook(Path("b.xlsx"), {{"S", {{"a", QString::fromUtf8(" 乙 "), "c", "d", "e", "f"}}}, {"Empty", {}}});
  struct TCase {
    TOptions Options;
    QString Status, Anchor, Names;
  } cases[] = {
      {{{"rowFixedNames", QString::fromUtf8("甲;乙;丙")}, {"rowDupMode", "跳过重名列"}, {"rowAnchorHeader", "zz"}, {"rowAnchorMiss", "插到末尾"}},
       QString::fromUtf8("将新建 2 列（跳过 1 重名）"), QString::fromUtf8("末尾(G)"), QString::fromUtf8("甲, 丙")},
      {{{"rowFixedNames", QString::fromUtf8("乙")}, {"rowDupMode", "跳过重名列"}, {"rowAnchorHeader", "c"}},
       QString::fromUtf8("全部重名（跳过）"), "C", ""},
      {{{"rowNameMode", "前缀+自动序号"}, {"rowPrefix", "C"}, {"rowStart", "8"}, {"rowStep", "2"}, {"rowPad", "3"}, {"rowColCount", "3"},
        {"rowAnchorHeader", "zz"}, {"rowAnchorMiss", "插到最前(A列前)"}},
       QString::fromUtf8("将新建 3 列"), QString::fromUtf8("最前(A)"), "C008, C010, C012"},
      {{{"rowNameMode", "前缀+自动序号"}, {"rowColCount", "300"}, {"rowAnchorHeader", "a"}}, QString::fromUtf8("将新建 256 列"), "A", ""},
      {{{"rowFixedNames", " ; "}, {"rowAnchorHeader", "a"}}, QString::fromUtf8("无列名（跳过）"), QString::fromUtf8("—"), ""},
  };
  // A missing anchor with the end fallback gives G, the column after the used F. A list made only
  // of existing names skips the sheet but still shows anchor C. Prefix mode counts 8, 10, 12,
  // padded to three digits. A count of 300 is capped at 256, and a blank name list skips the sheet
  // with a dash for the anchor.
  for (const TCase &c : cases) {
    auto e = Run<TCellAddEngine>({Path("b.xlsx")}, c.Options, true);
    ASSERT_GE(e->Plan().size(), 1u);
    EXPECT_EQ(e->Plan()[0].StatusText, c.Status);
    EXPECT_EQ(e->Plan()[0].Cols.at(3), c.Anchor);
    if (!c.Names.isEmpty()) {
      EXPECT_EQ(e->Plan()[0].Cols.at(4), c.Names);
    }
  }
  // Thirty generated names overflow the names column of the plan, which is shortened for display.
  auto e = Run<TCellAddEngine>({Path("b.xlsx")}, {{"rowNameMode", "前缀+自动序号"}, {"rowColCount", "30"}, {"rowAnchorHeader", "a"}}, true);
  EXPECT_EQ(e->Plan()[0].Cols.at(4).size(), 61); // cut to 60 characters and "…"
  EXPECT_TRUE(e->Plan()[0].Cols.at(4).endsWith(QString::fromUtf8("…")));

  // appending after the used area inserts nothing; the names go into G and H
  Run<TCellAddEngine>({Path("b.xlsx")}, {{"rowFixedNames", "X;Y"}, {"rowAnchorHeader", "zz"}, {"rowAnchorMiss", "插到末尾"}});
  // The end fallback writes into G and H without inserting, since nothing lies to the right of the
  // used area.
  EXPECT_EQ(Grid(Path("b.xlsx"), "S")[0], (QStringList{"a", QString::fromUtf8(" 乙 "), "c", "d", "e", "f", "X", "Y"}));
  // the front choice: two columns inserted at A (the sheet without cells got X, Y at A above)
  Run<TCellAddEngine>({Path("b.xlsx")}, {{"rowFixedNames", "P;Q"}, {"rowAnchorHeader", "zz"}, {"rowAnchorMiss", "插到最前(A列前)"}});
  // The front fallback inserts two columns at A, pushing all earlier contents, X and Y included,
  // right by two.
  EXPECT_EQ(Grid(Path("b.xlsx"), "S")[0], (QStringList{"P", "Q", "a", QString::fromUtf8(" 乙 "), "c", "d", "e", "f", "X", "Y"}));
  EXPECT_EQ(Grid(Path("b.xlsx"), "Empty")[0], (QStringList{"P", "Q", "X", "Y"})); // X, Y from the end run, at A
  // FLog holds only this last run's lines, and a missing anchor with a chosen fallback is not
  // logged as not found.
  EXPECT_TRUE(FLog.filter(QString::fromUtf8("未找到")).isEmpty());
}

TEST_F(CellHeaderOps, SplitInsertsTheWidestRowAndHeadsTheNewColumns) {
  {
    // Addr in B holds cells with two, one, three and zero pieces, and B6 is a number shown with
    // two decimals. A formula in E1 points at C, which the split moves.
    TWorkbook wb;
    wb.CreateNew();
    TSheet &s = wb.Sheet(0);
    FillSheet(s, {{"id", "Addr", "z"}, {"1", "a,b", "z1"}, {"2", "c", "z2"}, {"3", "d,e,f", "z3"}, {"4", "", "z4"}});
    s.SetNumber(5, 1, 12.5);
    TCellFormat format;
    format.NumFmtId = wb.Styles().FindOrAddNumberFormat(200, QStringLiteral("0.00"));
    s.SetCellStyle(5, 1, wb.Styles().FindOrAddCellFormat(format));
    s.SetFormula(0, 4, "SUM(C2:C3)", TCellValue::FromNumber(0));
    wb.SaveToFile(Path("s.xlsx"));
  }
  WriteBook(Path("none.xlsx"), {{"S", {{"Addr"}, {"a"}, {"b"}}}});
  // The default separator is the comma, and "addr" matches "Addr" ignoring case. none.xlsx has no
  // comma in its Addr column.
  auto e = Run<TCellSplitEngine>({Path("s.xlsx"), Path("none.xlsx")}, {{"rowSourceHeader", "addr"}});
  EXPECT_EQ(e->Plan()[0].StatusText, QString::fromUtf8("将拆分 B（动态列）"));
  EXPECT_EQ(e->Plan()[0].Cols.at(2), "5");
  // The widest cell, "d,e,f", has three pieces, so two columns are added after B; none.xlsx is the
  // skipped book.
  EXPECT_EQ(e->SummaryLine(), QString::fromUtf8("单元格拆分完成：1 簿成功, 1 表处理, 2 新增列, 1 跳过, 0 失败"));
  const auto g = Grid(Path("s.xlsx"));
  // The first piece stays under the source header, the new columns take that header with 2 and 3
  // appended, and z moves from C to E.
  EXPECT_EQ(g[0].mid(0, 5), (QStringList{"id", "Addr", "Addr2", "Addr3", "z"}));
  EXPECT_EQ(g[1].mid(0, 5), (QStringList{"1", "a", "b", "", "z1"}));
  // Cells with fewer pieces leave the extra columns empty, and a cell without the separator keeps
  // its text.
  EXPECT_EQ(g[2].mid(0, 5), (QStringList{"2", "c", "", "", "z2"}));
  EXPECT_EQ(g[3].mid(0, 5), (QStringList{"3", "d", "e", "f", "z3"}));
  // B6 is rewritten as its display text, so the format's two decimals survive as text.
  EXPECT_EQ(g[5].mid(1, 3), (QStringList{"12.50", "", ""})); // the display text, as text
  TWorkbook wb;
  wb.LoadFromFile(Path("s.xlsx"));
  // The formula moved from E1 to G1, and its range C2:C3 shifted two columns to E2:E3.
  EXPECT_EQ(wb.Sheet(0).Formula(0, 6), "=SUM(E2:E3)");
  EXPECT_EQ(wb.Sheet(0).CellType(5, 1), TCellType::ctString);
  EXPECT_TRUE(e->Modified().contains(Path("s.xlsx")));
  EXPECT_FALSE(e->Modified().contains(Path("none.xlsx"))); // no separator anywhere: skipped, not saved

  WriteBook(Path("p.xlsx"), {{"S", {{"Addr"}, {"a b"}}}});
  // A space separator splits "a b". The prefix " P " is trimmed, and numbering still starts at 2.
  Run<TCellSplitEngine>({Path("p.xlsx")}, {{"rowSourceHeader", "Addr"}, {"rowDelimiter", " "}, {"rowNewHeaderPrefix", " P "}});
  EXPECT_EQ(Grid(Path("p.xlsx"))[0], (QStringList{"Addr", "P2"}));
}

TEST_F(CellHeaderOps, RowMergeRunsTable) {
  // Column K reads A, a, " A ", blank, A, B, B. The first three are equal after trimming and case
  // folding, the blank breaks the run, and the next A stays single. Column V reads 1, 1, then 2,
  // 2, 2, then blank and 3.
  WriteBook(Path("m.xlsx"), {{"S", {{"K", "V"}, {"A", "1"}, {"a", "1"}, {" A ", "2"}, {"", "2"}, {"A", "2"}, {"B", ""}, {"B", "3"}}}});
  // "none" matches no header, and the ignore mode plans the two that match instead of skipping the
  // sheet.
  auto e = Run<TCellMergeEngine>({Path("m.xlsx")}, {{"rowTargetHeaders", "k\nv\nnone"}, {"rowHeaderMiss", "忽略未匹配列"}});
  EXPECT_EQ(e->Plan()[0].StatusText, QString::fromUtf8("将合并 2 列（忽略未匹配）"));
  EXPECT_EQ(e->Plan()[0].Cols.at(3), "A, B");
  TWorkbook wb;
  wb.LoadFromFile(Path("m.xlsx"));
  std::vector<TCellRange> ranges = wb.Sheet(0).MergedRanges();
  // The engine's order of ranges is not checked, so they are sorted before comparing.
  std::sort(ranges.begin(), ranges.end(), [](auto &a, auto &b) { return std::tie(a.Left, a.Top) < std::tie(b.Left, b.Top); });
  // Read as Left, Top, Right, Bottom, these are A2:A4, A7:A8, B2:B3 and B4:B6, four blocks.
  const std::vector<TCellRange> expected{{0, 1, 0, 3}, {0, 6, 0, 7}, {1, 1, 1, 2}, {1, 3, 1, 5}};
  EXPECT_EQ(ranges, expected);
  EXPECT_EQ(e->Counter("blocks"), 4);
  EXPECT_EQ(ReadGrid(wb.Sheet(0))[3], (QStringList{" A ", "2"})); // contents unchanged

  // an existing range reaching into another column goes first; with no runs the book is not saved
  {
    TWorkbook w;
    w.CreateNew();
    FillSheet(w.Sheet(0), {{"K", "V"}, {"x", "y"}, {"z", ""}});
    // A2:B2 spans K and V. K's values x and z differ, so no run forms.
    w.Sheet(0).AddMergedRange(TCellRange{0, 1, 1, 1});
    w.SaveToFile(Path("u.xlsx"));
    w.SaveToFile(Path("n.xlsx"));
  }
  e = Run<TCellMergeEngine>({Path("u.xlsx")}, {{"rowTargetHeaders", "K"}});
  // Unmerging first removes A2:B2, and that alone changes the book and counts it as succeeded.
  EXPECT_EQ(e->Counter("succeeded"), 1);
  wb.LoadFromFile(Path("u.xlsx"));
  EXPECT_TRUE(wb.Sheet(0).MergedRanges().empty());
  e = Run<TCellMergeEngine>({Path("n.xlsx")}, {{"rowTargetHeaders", "K"}, {"rowUnmergeFirst", "False"}});
  // With unmerging off nothing changes. The sheet is still counted, but the book is neither
  // counted as succeeded nor saved.
  EXPECT_EQ(e->Counter("succeeded"), 0);
  EXPECT_EQ(e->Counter("sheets"), 1);
  EXPECT_TRUE(e->Modified().isEmpty());
}

// Sources are named Last, Mid, First, so the values x, blank and y are joined in that order into
// A, where First stands. Mid and Last are deleted, leaving First and K.
TEST_F(CellHeaderOps, ColumnJoinTable) {
  struct TCase {
    TOptions Options;
    QStringList Row1, Header;
  } cases[] = {
      {{{"rowSeparator", "-"}}, {"x-y", "k"}, {"First", "K"}},
      {{{"rowSeparator", "-"}, {"rowSkipEmpty", "False"}}, {"x--y", "k"}, {"First", "K"}},
      {{{"rowSeparator", " "}, {"rowResultHeader", "All"}}, {"x y", "k"}, {"All", "K"}},
      {{}, {"xy", "k"}, {"First", "K"}},
  };
  // The cases cover a separator with blanks skipped, blanks kept (two separators around the empty
  // Mid), a custom result header, and no separator at all.
  for (const TCase &c : cases) {
    // The book is rewritten for each case, since each run changes it.
    WriteBook(Path("j.xlsx"), {{"S", {{"First", "Mid", "K", "Last"}, {"y", "", "k", "x"}}}});
    TOptions options{{"rowDirection", "列合并"}, {"rowColSourceHeaders", "Last;Mid;First"}};
    options.insert(options.end(), c.Options.begin(), c.Options.end());
    auto e = Run<TCellMergeEngine>({Path("j.xlsx")}, options);
    EXPECT_EQ(e->Plan()[0].StatusText, QString::fromUtf8("将拼接 3 列 → A"));
    const auto g = Grid(Path("j.xlsx"));
    EXPECT_EQ(g[1], c.Row1);
    EXPECT_EQ(g[0], c.Header);
    EXPECT_EQ(e->Counter("joined"), 3);
  }
  // a joined text longer than a cell takes refuses the sheet before anything changes
  WriteBook(Path("long.xlsx"), {{"S", {{"A", "B"}, {"x", "y"}, {QString(20000, u'a'), QString(20000, u'b')}}}});
  // 20000 + 20000 characters exceed the 32767 a cell holds, so the sheet fails before any column
  // is touched and row 2 keeps x and y.
  auto refused = Run<TCellMergeEngine>({Path("long.xlsx")}, {{"rowDirection", "列合并"}, {"rowColSourceHeaders", "A;B"}});
  EXPECT_EQ(refused->Counter("failed"), 1);
  EXPECT_EQ(FLog.filter(QString::fromUtf8("列合并失败[long.xlsx]/[S]：拼接结果超过 32767 个字符（A3）")).size(), 1);
  EXPECT_EQ(Grid(Path("long.xlsx"))[1], (QStringList{"x", "y"}));

  WriteBook(Path("one.xlsx"), {{"S", {{"First", "K"}, {"a", "b"}}}});
  // Only First matches, so fewer than two sources remain and the sheet is skipped even though
  // unmatched names are ignored.
  auto e = Run<TCellMergeEngine>({Path("one.xlsx")}, {{"rowDirection", "列合并"}, {"rowColSourceHeaders", "First;Zed"}, {"rowColHeaderMiss", "忽略未匹配列"}}, true);
  EXPECT_EQ(e->Plan()[0].StatusText, QString::fromUtf8("匹配源列不足 2 个（跳过）"));
  // CheckOptions counts the typed names, not the matches: two names pass though Zed is absent, and
  // one name fails.
  EXPECT_EQ(e->CheckOptions(), QString());
  e->Rows().SetValue("rowColSourceHeaders", "First");
  EXPECT_EQ(e->CheckOptions(), QString::fromUtf8("列合并需填写至少 2 个源列表头名(将按表头名匹配后拼接为 1 列)。"));
}

TEST_F(CellHeaderOps, HeaderRowChangeScansAgainOnce) {
  // The title row sits above the real header, so header row 1 sees "title" and finds no Name.
  WriteBook(Path("h.xlsx"), {{"S", {{"title"}, {"Name"}, {"a"}, {"a"}}}});
  auto e = Run<TCellMergeEngine>({Path("h.xlsx")}, {{"rowTargetHeaders", "Name"}}, true);
  EXPECT_EQ(e->Plan()[0].StatusText, QString::fromUtf8("未匹配到表头名（跳过）"));
  // Three rows lie below row 1, and two lie below row 2.
  EXPECT_EQ(e->Plan()[0].Cols.at(2), "3");
  // The value is set without ApplyRowChange. BuildPlan sees that the header row differs from the
  // last scan and scans again.
  e->Rows().SetValue("rowHeaderRow", "2");
  e->BuildPlan();
  EXPECT_EQ(e->ScanRuns(), 2);
  EXPECT_EQ(e->Plan()[0].StatusText, QString::fromUtf8("将合并 1 列"));
  EXPECT_EQ(e->Plan()[0].Cols.at(2), "2");
  e->BuildPlan(); // other re-plans never scan
  EXPECT_EQ(e->ScanRuns(), 2);

}

} // namespace

// A workbook the scan cannot read lists one skipped line that says why, in every cell dialog,
// instead of vanishing from the plan (issue 25).
TEST_F(CellHeaderOps, UnreadWorkbooksListOneLineWithTheReason) {
  {
    TWorkbook wb;
    wb.CreateNew();
    FillSheet(wb.Sheet(0), {{"A", "B"}, {"1", "2"}});
    wb.SaveToFile(Path("ok.xlsx"));
    wb.SaveToFile(Path("locked.xlsx"));
  }
  // A lock file with this name next to locked.xlsx marks that book as in use.
  QFile lock(Path(".~lock.locked.xlsx#"));
  ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
  lock.close();
  // broken.xlsx holds bytes that are not a workbook, and gone.xlsx is never written.
  QFile broken(Path("broken.xlsx"));
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
  broken.write("PK\x03\x04 not a workbook");
  broken.close();
  const QStringList paths{Path("locked.xlsx"), Path("ok.xlsx"), Path("broken.xlsx"), Path("gone.xlsx")};
  // Every engine lists all four books in path order. Each skipped entry has Action 1 and keeps the
  // file name in its first column.
  const auto check = [&](const TBatchEngine &AEngine, const char *AName) {
    SCOPED_TRACE(AName);
    ASSERT_EQ(AEngine.Plan().size(), 4u);
    const TPlanEntry &locked = AEngine.Plan()[0];
    EXPECT_EQ(locked.Action, 1);
    EXPECT_EQ(locked.StatusText, QString::fromUtf8("被其他程序占用（跳过）"));
    EXPECT_EQ(locked.Cols.value(0), "locked.xlsx");
    EXPECT_EQ(locked.Cols.size(), AEngine.PlanColumns().size() - 2); // the status stays in its column
    EXPECT_EQ(AEngine.Plan()[2].StatusText, QString::fromUtf8("加载失败（跳过）"));
    EXPECT_EQ(AEngine.Plan()[3].StatusText, QString::fromUtf8("文件不存在（跳过）"));
  };
  // The add engine needs a name before it can plan, so X is given; split and merge plan with their
  // defaults.
  check(*Run<TCellAddEngine>(paths, {{"rowFixedNames", "X"}}, true), "add");
  check(*Run<TCellSplitEngine>(paths, {}, true), "split");
  check(*Run<TCellMergeEngine>(paths, {}, true), "merge");
}
