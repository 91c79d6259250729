// Cell clean: the text rules in their order, text to number, and runs over workbooks written to
// disk and read back (formulas, clearing, counters, cells never created, other sheets untouched).

#include "../sheet/MergeFixtures.h"
#include "operations/cell/CellCleanEngine.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Unknown names are ignored, and the case names all write CaseMode, so the last one given wins: 1
// upper, 2 lower, 3 title.
TCleanRules Rules(std::initializer_list<const char *> AOn) {
  TCleanRules r;
  for (const char *name : AOn) {
    const std::string n(name);
    if (n == "trim") r.Trim = true;
    else if (n == "collapse") r.CollapseSpaces = true;
    else if (n == "breaks") r.RemoveLineBreaks = true;
    else if (n == "invisible") r.RemoveInvisible = true;
    else if (n == "half") r.FullToHalf = true;
    else if (n == "html") r.RemoveHtml = true;
    else if (n == "upper") r.CaseMode = 1;
    else if (n == "lower") r.CaseMode = 2;
    else if (n == "title") r.CaseMode = 3;
    else if (n == "replace") r.ReplaceEnabled = true;
    else if (n == "matchcase") r.MatchCase = true;
  }
  return r;
}

TEST(CellCleanText, RulesApplyInTheirOrder) {
  // These three rules are the engine's defaults, which the check test below turns off to leave no
  // rule.
  TCleanRules defaults = Rules({"trim", "breaks", "invisible"});
  TCleanRules replaceA = Rules({"replace"});
  replaceA.FindText = "A";
  TCleanRules replaceCase = Rules({"replace", "matchcase"});
  // Matching case, "ab" becomes "abab" while "AB" stays, and the inserted text is not searched
  // again.
  replaceCase.FindText = "ab";
  replaceCase.ReplaceWith = "abab";
  TCleanRules replaceAfterCollapse = Rules({"collapse", "replace"});
  replaceAfterCollapse.FindText = " x";
  replaceAfterCollapse.ReplaceWith = "_";
  const QString zwsp = QString(QChar(0x200B));
  const QString bom = QString(QChar(0xFEFF));
  const QString ideo = QString(QChar(0x3000));
  const QString nbsp = QString(QChar(0x00A0));
  const QString emoji = QString::fromUtf8("😀");        // a surrogate pair
  const QString combining = QString::fromUtf8("e\u0301"); // e + combining acute
  // How the cases behave: an unclosed "<" drops the rest of the text, and trim runs after HTML
  // removal; the ideographic and no-break spaces are not blanks for trim or collapse unless
  // half-width conversion turns them into blanks first; title case only raises the first letter of
  // each blank-separated word and leaves the rest as it was; upper and lower change ASCII letters
  // only, so é, ß and full-width letters stay; surrogate pairs and combining marks survive
  // untouched.
  struct TCase {
    QString In;
    TCleanRules Rules;
    QString Out;
  } cases[] = {
      {"  a\r\n\tb  ", defaults, "a  b"},
      {"  a\r\n\tb  ", Rules({"trim", "breaks", "invisible", "collapse"}), "a b"},
      {"<b>Total</b> > 5", Rules({"html"}), "Total  5"},
      {"a < b", Rules({"html"}), "a "},
      {"a < b", Rules({"html", "trim"}), "a"},
      {"ab" + zwsp + "c", Rules({"invisible"}), "abc"},
      {bom, Rules({"invisible"}), ""},
      {QString::fromUtf8("ＡＢＣ１２３"), Rules({"half"}), "ABC123"},
      // the ideographic space becomes a blank first, so trimming and collapsing then see it
      {ideo + "a" + ideo + ideo + "b", Rules({"half", "collapse", "trim"}), "a b"},
      {ideo + "a", Rules({"trim"}), ideo + "a"},
      {nbsp + "a" + nbsp + nbsp, Rules({"trim", "collapse"}), nbsp + "a" + nbsp + nbsp},
      {"a\t\tb", Rules({"collapse"}), "a\t\tb"},           // tabs only merge after the line-break rule
      {"a\t\tb", Rules({"breaks", "collapse"}), "a b"},
      {"hello world-wide", Rules({"title"}), "Hello World-wide"},
      {"mcDONALD (abc", Rules({"title"}), "McDONALD (abc"},
      {QString::fromUtf8("éß abc"), Rules({"upper"}), QString::fromUtf8("éß ABC")},
      {QString::fromUtf8("ＡＢ"), Rules({"lower"}), QString::fromUtf8("ＡＢ")},
      {QString::fromUtf8("ＡＢ"), Rules({"half", "lower"}), "ab"},
      {"aAa", replaceA, ""},
      {"abAB", replaceCase, "ababAB"},                      // inserted text is not searched again
      {"a   x", replaceAfterCollapse, "a_"},                // replace sees the collapsed text
          {emoji + " " + combining + " ", Rules({"trim", "invisible", "upper"}), emoji + " " + QString::fromUtf8("E\u0301")},
      {"<" + emoji, Rules({"html"}), ""},
  };
  // The input is printed with each failure so the failing case can be found.
  for (const TCase &c : cases)
    EXPECT_EQ(CleanText(c.In, c.Rules), c.Out) << c.In.toStdString();
}

// Accepted: surrounding blanks, currency signs, thousands commas or blanks, leading zeros,
// exponents and a bare leading point. Rejected: percent, parentheses, full-width digits or comma,
// hex, inf, nan, overflow, and more than 15 significant digits, where leading zeros and trailing
// decimal zeros do not count, so "000123456789012345" and "1.500000000000000000" pass while
// "1234567890123456" does not.
TEST(CellCleanText, TextToNumberTable) {
  struct TCase {
    QString In;
    bool Converts;
    double Value;
  } cases[] = {
      {QString::fromUtf8(" ¥1,234.50 "), true, 1234.5}, {"0012", true, 12},
      {"1e3", true, 1000},                               {"-2.5E-2", true, -0.025},
      {"$ 1 000", true, 1000},                           {QString::fromUtf8("€7"), true, 7},
      {QString::fromUtf8("￥8"), true, 8},                {".5", true, 0.5},
      {"12%", false, 0},                                 {"1.2.3", false, 0},
      {"(100)", false, 0},                               {"$", false, 0},
      {QString::fromUtf8("１２"), false, 0},              {QString::fromUtf8("1，234"), false, 0},
      {"1e", false, 0},                                  {"inf", false, 0},
      {"nan", false, 0},                                 {"0x10", false, 0},
      {"1e999", false, 0},                               {"", false, 0},
      // More than 15 significant digits: a number cell would change the last ones.
      {"110101199003071234", false, 0},                  {"123456789012345", true, 123456789012345.0},
      {"1234567890123456", false, 0},                    {"-0.0001234567890123456", false, 0},
      {"000123456789012345", true, 123456789012345.0},   {"1.500000000000000000", true, 1.5},
      {"1,234,567,890,123,456", false, 0},               {"1234567890123456e3", false, 0},
  };
  // ParseTextNumber tells too many digits apart from no number at all, and takes a null value
  // pointer when only the verdict is wanted.
  EXPECT_EQ(ParseTextNumber("110101199003071234", nullptr), TTextNumber::tnTooPrecise);
  EXPECT_EQ(ParseTextNumber("12%", nullptr), TTextNumber::tnNone);
  for (const TCase &c : cases) {
    // v starts at -1 so a conversion that reports success without writing a value still fails the
    // comparison.
    double v = -1;
    EXPECT_EQ(TryTextToNumber(c.In, &v), c.Converts) << c.In.toStdString();
    if (c.Converts) {
      EXPECT_DOUBLE_EQ(v, c.Value) << c.In.toStdString();
    }
  }
}

using TOptions = std::vector<std::pair<QString, QString>>;

class CellClean : public ::testing::Test {
protected:
  QTemporaryDir FDir;
  std::unique_ptr<TCellCleanEngine> FEngine;
  QStringList FLog;
  QString Path(const QString &AName) const { return FDir.filePath(AName); }

  // The order is required: InitRows creates the option rows before any SetValue, each value is
  // applied with ApplyRowChange, and scan, plan and run follow on the given sources; FLog is
  // cleared so it holds only this run's texts.
  void Clean(const QStringList &APaths, const TOptions &AOptions) {
    FEngine = std::make_unique<TCellCleanEngine>();
    FLog.clear();
    FEngine->SetLogSink([this](TLogLevel, const QString &AText) { FLog << AText; });
    FEngine->InitRows();
    for (const auto &[row, value] : AOptions) {
      FEngine->Rows().SetValue(row, value);
      FEngine->ApplyRowChange(row);
    }
    FEngine->SetSourceFiles(&APaths);
    FEngine->ScanSources(nullptr);
    FEngine->BuildPlan();
    FEngine->Run(nullptr);
  }
  int C(const char *AKey) const { return FEngine->Counter(QString::fromLatin1(AKey)); }
};

TEST_F(CellClean, CleansConvertsAndCountsEachCellOnce) {
  {
    TWorkbook wb;
    wb.CreateNew();
    TSheet &s = wb.Sheet(0);
    s.SetName("Data");
    // Half-width turns this into "1,234" and text to number then makes it 1234: two rules, but the
    // cell is counted once.
    s.SetString(0, 0, QString::fromUtf8(" １，２３４ "));        // cleaned, then a number: one cell
    // The formula's cached text is what gets trimmed once formula to value drops the formula.
    s.SetFormula(1, 0, "\"x\"&\" y \"", TCellValue::FromString(" x y ")); // formula dropped, text trimmed
    // Turning the formula into its own value still counts as a change, which is why A3 is among
    // the five cells.
    s.SetFormula(2, 0, "1+1", TCellValue::FromNumber(2));        // formula to value, same value
    s.SetNumber(3, 0, 5);
    s.SetString(3, 2, "keep");
    s.SetString(5, 4, "  z");
    // A comment on an unchanged cell must survive the save.
    s.SetComment(3, 2, TComment{"note", "me", {}, {}});
    TSheet &other = wb.AddSheet("Other");
    other.SetString(0, 0, "  untouched  ");
    wb.SaveToFile(Path("a.xlsx"));
  }
  Clean({Path("a.xlsx")}, {{"rowFullToHalf", "True"}, {"rowTextToNumber", "True"}, {"rowFormulaToValue", "True"}});
  EXPECT_EQ(C("succeeded"), 1);
  EXPECT_EQ(C("sheets"), 2);
  // The number in D4 and "keep" in C4 need no change, so only these five cells count.
  EXPECT_EQ(C("cells"), 5); // A1, A2, A3, E6 and Other!A1
  EXPECT_TRUE(FLog.contains(QStringLiteral("单元格清洗：[a.xlsx] 2 表清洗，5 格修改")));
  EXPECT_EQ(FEngine->SummaryLine(), QStringLiteral("单元格清洗完成：1 簿成功, 2 表处理, 5 格修改, 0 跳过, 0 失败"));
  TWorkbook wb;
  wb.LoadFromFile(Path("a.xlsx"));
  const TSheet &s = *wb.SheetByName("Data");
  EXPECT_EQ(s.CellType(0, 0), TCellType::ctNumber);
  EXPECT_EQ(s.AsFloat(0, 0), 1234);
  EXPECT_FALSE(s.HasFormula(1, 0));
  EXPECT_EQ(s.AsString(1, 0), "x y");
  EXPECT_FALSE(s.HasFormula(2, 0));
  EXPECT_EQ(s.AsFloat(2, 0), 2);
  EXPECT_EQ(s.AsString(5, 4), "z");
  ASSERT_TRUE(s.Comment(3, 2));
  // absent rows and cells inside the used area stay absent
  EXPECT_EQ(s.FindRow(4), nullptr);
  EXPECT_EQ(s.FindCell(3, 1), nullptr);
  EXPECT_EQ(wb.SheetByName("Other")->AsString(0, 0), "untouched"); // every sheet is cleaned
}

TEST_F(CellClean, FormulasKeepTheirFormulaUnlessTurnedToValues) {
  {
    TWorkbook wb;
    wb.CreateNew();
    // Without formula to value, formula cells are left alone even when their cached text would
    // trim or convert.
    wb.Sheet(0).SetFormula(0, 0, "\" 12 \"", TCellValue::FromString(" 12 "));
    wb.Sheet(0).SetFormula(1, 0, "B2&\" \"", TCellValue::FromString(" x "));
    wb.Sheet(0).SetString(2, 0, " 7 ");
    wb.SaveToFile(Path("f.xlsx"));
  }
  Clean({Path("f.xlsx")}, {{"rowTextToNumber", "True"}});
  EXPECT_EQ(C("cells"), 1); // only the plain text
  TWorkbook wb;
  wb.LoadFromFile(Path("f.xlsx"));
  const TSheet &s = wb.Sheet(0);
  EXPECT_TRUE(s.HasFormula(0, 0));
  EXPECT_EQ(s.AsString(0, 0), " 12 ");
  EXPECT_TRUE(s.HasFormula(1, 0));
  EXPECT_EQ(s.Formula(1, 0), "=B2&\" \"");
  EXPECT_EQ(s.AsFloat(2, 0), 7);
}

TEST_F(CellClean, ClearingSavesEvenWithNothingToClearAndUnchangedBooksStayUnsaved) {
  {
    TWorkbook wb;
    wb.CreateNew();
    TSheet &s = wb.Sheet(0);
    s.SetString(0, 0, "a");
    s.SetString(1, 1, "link");
    s.AddHyperlink(THyperlink{TCellRange{0, 1, 1, 2}, "https://example.com", {}, {}, {}});
    s.SetComment(0, 0, TComment{"c", "me", {}, {}});
    wb.SaveToFile(Path("links.xlsx"));
    wb.SaveToFile(Path("clean.xlsx"));
  }
  // Clearing links and comments changes no cell text, so cells is 0, yet the book still counts as
  // succeeded and is saved.
  Clean({Path("links.xlsx")}, {{"rowClearHyperlink", "True"}, {"rowClearComment", "True"}});
  EXPECT_EQ(C("succeeded"), 1);
  EXPECT_EQ(C("cells"), 0);
  TWorkbook wb;
  wb.LoadFromFile(Path("links.xlsx"));
  EXPECT_TRUE(wb.Sheet(0).Hyperlinks().empty());
  EXPECT_FALSE(wb.Sheet(0).Comment(0, 0));
  EXPECT_EQ(wb.Sheet(0).AsString(1, 1), "link");

  const QFileInfo before(Path("clean.xlsx"));
  // A book where nothing changes is not saved: it is not counted as succeeded, gets no .bak and is
  // absent from Modified.
  Clean({Path("clean.xlsx")}, {}); // the defaults find nothing to change
  EXPECT_EQ(C("succeeded"), 0);
  EXPECT_EQ(C("failed"), 0);
  EXPECT_EQ(C("sheets"), 1);
  EXPECT_FALSE(QFileInfo::exists(Path("clean.xlsx.bak")));
  EXPECT_TRUE(FEngine->Modified().isEmpty());
}

TEST_F(CellClean, PlanChecksAndProtectedSheets) {
  WriteBook(Path("p.xlsx"), {{"S", {{" a "}}}, {"Empty", {}}});
  {
    TWorkbook wb;
    wb.LoadFromFile(Path("p.xlsx"));
    wb.Sheet(0).SetProtected(true);
    wb.SaveToFile(Path("p.xlsx"));
  }
  Clean({Path("p.xlsx")}, {{"rowClearFormat", "True"}});
  ASSERT_EQ(FEngine->Plan().size(), 2u);
  // Column 2 of the plan shows the sheet's size from the scan, here one row by one column.
  EXPECT_EQ(FEngine->Plan()[0].Cols.at(2), QStringLiteral("1行×1列"));
  EXPECT_EQ(C("skipped"), 1); // the empty sheet: planned from its stored dimension, skipped at run time
  // The protected sheet refuses clearing formats, yet trimming " a " still counts it as succeeded.
  EXPECT_EQ(C("succeeded"), 1); // clearing refused on the protected sheet, the text still trimmed

  TCellCleanEngine engine;
  engine.InitRows();
  for (const char *row : {"rowTrim", "rowRemoveLineBreaks", "rowRemoveInvisible"})
    engine.Rows().SetBool(QString::fromLatin1(row), false);
  engine.Rows().SetBool("rowReplaceEnabled", true);
  // The rule check comes first: replace turned on with nothing to find does not count as a rule.
  EXPECT_EQ(engine.CheckOptions(), QStringLiteral("请至少选择一项清洗规则。"));
  engine.Rows().SetBool("rowTrim", true);
  EXPECT_EQ(engine.CheckOptions(), QStringLiteral("已启用查找替换，但查找内容为空，请填写查找内容或取消启用。"));
  // Row states are recomputed by UpdateRowStates, which is called after each change here; the find
  // and match-case rows are editable only while replace is on.
  engine.UpdateRowStates();
  EXPECT_FALSE(engine.Rows().ReadOnly("rowFindText"));
  engine.Rows().SetBool("rowReplaceEnabled", false);
  engine.UpdateRowStates();
  EXPECT_TRUE(engine.Rows().ReadOnly("rowMatchCase"));
}

TEST_F(CellClean, TextsAtTheCellLimit) {
  const QString full(32767, u'a');
  // A1 is 32767 characters, a blank on each side of 32765 letters; B1 is 32767 letters, the most a
  // cell holds.
  WriteBook(Path("long.xlsx"), {{"S", {{" " + full.left(32765) + " ", full}}}});
  // Replacing "a" with "aa" would double both texts past the limit, and trim is off so nothing
  // else changes.
  Clean({Path("long.xlsx")}, {{"rowReplaceEnabled", "True"}, {"rowFindText", "a"}, {"rowReplaceWith", "aa"}, {"rowTrim", "False"}});
  // A1 would grow past the limit: left as it was with a warning; B1 as well
  EXPECT_EQ(C("cells"), 0);
  EXPECT_EQ(FLog.filter(QStringLiteral("清洗结果超过 32767 个字符，单元格未修改[long.xlsx]/[S]!")).size(), 2);
  // With the defaults only A1's blanks are trimmed, leaving 32765 characters; B1 has nothing to
  // trim.
  Clean({Path("long.xlsx")}, {});
  EXPECT_EQ(C("cells"), 1);
  TWorkbook wb;
  wb.LoadFromFile(Path("long.xlsx"));
  EXPECT_EQ(wb.Sheet(0).AsString(0, 0), full.left(32765));
  EXPECT_EQ(wb.Sheet(0).AsString(0, 1), full);
}

} // namespace
