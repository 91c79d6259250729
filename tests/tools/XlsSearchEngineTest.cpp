// The search engine: match modes, snippets, the walk over workbooks (targets, header rows, the
// limit, unreadable files), the partial .xlsx reading against a full load, and the results
// workbook read back by openpyxl.

#include "core/Errors.h"
#include "core/FileSafety.h"
#include "core/Limits.h"
#include "core/LogImpl.h"
#include "sheet/Styles.h"
#include "sheet/Workbook.h"
#include "tools/XlsSearchEngine.h"

#include "TestFiles.h"
#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using M = TSearchMatchMode;

// Tests TXlsSearchEngine, from single matches up to whole workbooks. Match-level tests call
// MatchText, RegexLeadingLiteral and MakeSnippet directly. Engine tests build TSearchOptions with
// Opts and call Prepare, which returns an empty string when the options are usable and a message
// otherwise. They then run RunSearch, SearchBook or SearchDocument and read Results, HitLimit and
// FailedBooks. The same options go through the package-reading paths and through a fully loaded
// TWorkbook, and the outcomes are compared line by line, including log lines that TLogCapture
// records through the global GLogger; hand-written packages cover layouts writers do not produce,
// and the exported results workbook is read back with openpyxl.
class TRecordingView : public TLogViewSink {
public:
  void AppendLogLine(const QString &ALine, TLogLevel) override { Lines << ALine; }
  void ClearLog() override {}
  // Every line the logger passes on, in arrival order.
  QStringList Lines;
};

// Installs a logger that records its lines for one test.
struct TLogCapture {
  // Declared before Logger so it already exists when Logger is built with its address.
  TRecordingView View;
  TLogger Logger{&View, QString()};
  // GLogger is a single global, so only one capture should be alive at a time; the destructor
  // leaves no logger installed.
  TLogCapture() { GLogger = &Logger; }
  ~TLogCapture() { GLogger = nullptr; }
  // Counts the lines that contain APart, so a message logged twice counts 2.
  int Count(const QString &APart) const {
    int n = 0;
    for (const QString &l : View.Lines) n += l.contains(APart) ? 1 : 0;
    return n;
  }
};

// Registers ACode as a number format and returns the index of a cell format that applies it, ready
// for SetCellStyle.
int StyleWithFormat(TWorkbook &ABook, const QString &ACode) {
  TCellFormat f;
  f.NumFmtId = ABook.Styles().AddNumberFormat(ACode);
  f.ApplyNumberFormat = true;
  return ABook.Styles().AddCellFormat(f);
}

// One Sheet!Cell:type item per result, joined by spaces, so a whole result list compares as one
// string, order included.
QString Hits(const std::vector<TSearchResult> &AResults) {
  QStringList s;
  for (const TSearchResult &r : AResults) s << r.SheetName + u'!' + r.CellRef + u':' + r.HitType;
  return s.join(u' ');
}

TSearchOptions Opts(const QString &AKeyword, M AMode = M::smContains) {
  TSearchOptions o;
  o.Keyword = AKeyword;
  o.MatchMode = AMode;
  return o;
}

// Prepare must return an empty message before RunSearch; a failure is recorded but the search
// still runs.
std::vector<TSearchResult> Search(const TSearchOptions &AOptions, const QStringList &APaths) {
  TXlsSearchEngine e(AOptions);
  EXPECT_EQ(e.Prepare(), QString());
  e.RunSearch(APaths);
  return e.Results();
}

} // namespace

// ---------------------------------------------------------------- matching

TEST(XlsSearchMatch, ModesAndCase) {
  struct TCase {
    const char *Name;
    const char *Text;
    const char *Keyword;
    M Mode;
    bool MatchCase;
    bool Expected;
  };
  // Contains finds the keyword anywhere and, without case, compares capitals, so ß finds SS. Whole
  // word means the whole cell text, so abc misses abc def, and its case folding covers only ASCII,
  // so ä misses Ä. Wildcards are anchored at both ends (x2024 fails 2024*, A11 fails ?1), ignore
  // letter case even when MatchCase is set, support [set], [a-z] and [!set], take regex characters
  // literally and treat a surrogate pair as one character. Regex searches anywhere and ignores
  // case unless MatchCase is set.
  const TCase cases[] = {
      {"contains 3 in 13", "13", "3", M::smContains, false, true},
      {"contains 3 in 3.0", "3.0", "3", M::smContains, false, true},
      {"contains ignores case", "Acme Ltd", "acme", M::smContains, false, true},
      {"contains with case", "Acme Ltd", "acme", M::smContains, true, false},
      {"contains non-ASCII upper", "straße", "STRASSE", M::smContains, false, true},
      {"contains Chinese", "北京客户", "客户", M::smContains, true, true},
      {"contains surrogate pair", "a\xF0\x9F\x98\x80z", "\xF0\x9F\x98\x80", M::smContains, false, true},
      {"empty text", "", "x", M::smContains, false, false},
      {"whole 3 vs 3", "3", "3", M::smWholeWord, false, true},
      {"whole 3 vs 13", "13", "3", M::smWholeWord, false, false},
      {"whole 3 vs 3.0", "3.0", "3", M::smWholeWord, false, false},
      {"whole is not a word", "abc def", "abc", M::smWholeWord, false, false},
      {"whole ASCII case", "ABC", "abc", M::smWholeWord, false, true},
      {"whole with case", "ABC", "abc", M::smWholeWord, true, false},
      {"whole non-ASCII exact", "Ä", "ä", M::smWholeWord, false, false},
      {"wild prefix star", "2024-05-01", "2024*", M::smWildcard, false, true},
      {"wild prefix not at start", "x2024", "2024*", M::smWildcard, false, false},
      {"wild letters ignore case even with case", "ABC", "abc", M::smWildcard, true, true},
      {"wild question", "A1", "?1", M::smWildcard, false, true},
      {"wild question one char", "A11", "?1", M::smWildcard, false, false},
      {"wild set", "b9", "[abc]9", M::smWildcard, false, true},
      {"wild range", "q9", "[a-z]9", M::smWildcard, true, true},
      {"wild negated set", "a9", "[!abc]9", M::smWildcard, false, false},
      {"wild negated set other", "x9", "[!abc]9", M::smWildcard, false, true},
      {"wild trailing star empty rest", "ab", "ab*", M::smWildcard, false, true},
      {"wild regex chars literal", "a.b+(c)\\", "a.b+(c)\\", M::smWildcard, false, true},
      {"wild dot is not any", "axb", "a.b", M::smWildcard, false, false},
      {"wild backtracking", "abcabcabd", "*abd", M::smWildcard, false, true},
      {"wild question takes a surrogate pair", "\xF0\x9F\x98\x80", "?", M::smWildcard, false, true},
      {"wild star steps over a surrogate pair", "a\xF0\x9F\x98\x80" "b", "a*b", M::smWildcard, false, true},
      {"wild surrogate literal", "x\xF0\x9F\x98\x80", "?\xF0\x9F\x98\x80", M::smWildcard, true, true},
      {"regex anywhere", "order 12345 done", "\\d{5}", M::smRegex, false, true},
      {"regex ignores case", "ABC", "^abc$", M::smRegex, false, true},
      {"regex with case", "ABC", "^abc$", M::smRegex, true, false},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    // fromUtf8 turns the byte escapes in the table into the emoji's surrogate pair.
    EXPECT_EQ(MatchText(QString::fromUtf8(c.Text), QString::fromUtf8(c.Keyword), c.MatchCase, c.Mode), c.Expected);
  }
}

// "包含" without case compares capitals: every character whose capitals hold an ASCII letter
// (ﬁ -> FI, ı -> I, ʼn -> ʼN ...) must let an ASCII keyword find that letter.
TEST(XlsSearchMatch, ContainsFindsLettersInEveryCharactersCapitals) {
  int found = 0;
  // Every code point above ASCII; the surrogate range holds no characters of its own and is
  // skipped.
  for (char32_t c = 0x80; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    // Capitals may be longer than one character, so each QChar of them is checked.
    const QString capitals = QString::fromUcs4(&c, 1).toUpper();
    for (QChar q : capitals)
      if (q.unicode() < 0x80 && q.isLetter()) {
        SCOPED_TRACE(QString::number(uint(c), 16).toStdString());
        // The character sits between dashes so a hit must come from inside it; the keyword is the
        // found capital lowercased.
        EXPECT_TRUE(MatchText(QStringLiteral("-") + QString::fromUcs4(&c, 1) + QStringLiteral("-"), QString(q).toLower(),
                              false, M::smContains));
        ++found;
        // One letter per code point is enough, so found counts code points, not letters.
        break;
      }
  }
  // Makes sure the loop actually tested some characters.
  EXPECT_GT(found, 10);
  // The Kelvin sign lowercases to k, yet kelvin misses it, which shows capitals, not lowercase,
  // are compared.
  EXPECT_FALSE(MatchText(QStringLiteral("\u212Aelvin"), QStringLiteral("kelvin"), false, M::smContains))
      << "the Kelvin sign's capital is itself";
}

TEST(XlsSearchMatch, RegexLeadingLiteral) {
  const struct {
    const char *Pattern, *Literal;
  } cases[] = {
      {"KW\\d{4}", "KW"}, {"^abc$", "abc"}, {"ab?c", "a"}, {"ab*", "a"}, {"ab{2}", "a"}, {"a|b", ""},
      {"(?i)abc", ""},     {"[a]bc", ""},    {"a.c", "a"},  {"客户 x", "客户 x"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Pattern);
    EXPECT_EQ(RegexLeadingLiteral(QString::fromUtf8(c.Pattern)), QString::fromUtf8(c.Literal));
  }
}

TEST(XlsSearchMatch, InvalidPatternsAreReportedBeforeSearching) {
  struct TCase {
    const char *Keyword;
    M Mode;
    const char *Prefix;
  };
  // Prepare rejects an unbalanced regex group, an unclosed set, a range with no start and a star
  // followed by 31 characters; the same star followed by 30 characters, below, is accepted.
  const TCase cases[] = {
      {"(abc", M::smRegex, "正则表达式无效："},
      {"a[bc", M::smWildcard, "通配符无效："},
      {"a[-z]", M::smWildcard, "通配符无效："},
      {"*0123456789012345678901234567890", M::smWildcard, "通配符无效："},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Keyword);
    TXlsSearchEngine e(Opts(QString::fromUtf8(c.Keyword), c.Mode));
    // Prepare is called a second time only to print its message when the prefix check fails.
    EXPECT_TRUE(e.Prepare().startsWith(QString::fromUtf8(c.Prefix))) << e.Prepare().toStdString();
  }
  TSearchOptions none = Opts(QStringLiteral("x"));
  // With the value target off and no other target on, nothing would be searched.
  none.SearchValue = false;
  EXPECT_EQ(TXlsSearchEngine(none).Prepare(), QStringLiteral("请至少选择一类搜索目标。"));
  EXPECT_EQ(TXlsSearchEngine(Opts(QString())).Prepare(), QStringLiteral("请输入搜索关键字。"));
  // Thirty parts after a star are still fine.
  EXPECT_EQ(TXlsSearchEngine(Opts(QStringLiteral("*012345678901234567890123456789"), M::smWildcard)).Prepare(), QString());
}

TEST(XlsSearchSnippet, CutsAroundTheKeyword) {
  const QString x20(20, u'x'), y20(20, u'y');
  const QString long200 = QString(99, u'a') + QStringLiteral("KEY") + QString(98, u'b');
  struct TCase {
    const char *Name;
    QString Text, Keyword, Expected;
  };
  // Short text is returned whole, with CR LF, CR, LF and tab each turned into one space. Longer
  // text keeps 20 characters on each side of the first case-insensitive occurrence and marks each
  // cut end with '...'. When the keyword is not found literally, the window starts at 0: 0 + 4
  // keyword characters + 20 gives 24 z's. Before KEY in the last case, 19 a's and the emoji make
  // 21 units; the 20 kept are 18 a's and the whole pair.
  const TCase cases[] = {
      {"short text whole", QStringLiteral("a\r\nb\tc\rd\ne"), QStringLiteral("b"), QStringLiteral("a b c d e")},
      {"middle", long200, QStringLiteral("key"),
       QStringLiteral("...") + QString(20, u'a') + QStringLiteral("KEY") + QString(20, u'b') + QStringLiteral("...")},
      {"start", QStringLiteral("KEY") + QString(60, u'b'), QStringLiteral("KEY"),
       QStringLiteral("KEY") + QString(20, u'b') + QStringLiteral("...")},
      {"end", QString(60, u'a') + QStringLiteral("KEY"), QStringLiteral("KEY"),
       QStringLiteral("...") + QString(20, u'a') + QStringLiteral("KEY")},
      {"no occurrence starts at the text's start", QString(50, u'z'), QStringLiteral("^z+$"),
       QString(24, u'z') + QStringLiteral("...")},
      {"no half surrogate", QString(19, u'a') + QStringLiteral("\U0001F600") + QStringLiteral("KEY") + QString(60, u'b'),
       QStringLiteral("KEY"),
       QStringLiteral("...") + QString(18, u'a') + QStringLiteral("\U0001F600KEY") + QString(20, u'b') + QStringLiteral("...")},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(MakeSnippet(c.Text, c.Keyword), c.Expected);
  }
}

// ---------------------------------------------------------------- workbooks

class XlsSearchEngine : public ::testing::Test {
protected:
  void SetUp() override {
    // Every path below lives in FDir, so a folder that could not be created stops the test here.
    ASSERT_TRUE(FDir.isValid());
    // Sheet "数据": header in row 3 (data starts lower), numbers with formats, a date, a formula,
    // comments on a filled and on an empty cell; a hidden sheet; an empty sheet.
    TWorkbook wb;
    // Rows and columns are zero-based: SetString(2, 1) fills B3, the name the results use.
    TSheet &s = wb.Sheet(0);
    s.SetName(QStringLiteral("数据"));
    s.SetString(2, 1, QStringLiteral("客户"));
    s.SetString(2, 2, QStringLiteral("金额"));
    s.SetString(3, 1, QStringLiteral("北京客户A"));
    s.SetNumber(3, 2, 1234.5);
    s.SetCellStyle(3, 2, StyleWithFormat(wb, QStringLiteral("#,##0.00\"元\"")));
    s.SetNumber(4, 1, 13);
    s.SetNumber(4, 2, 3);
    // Under the date format, this number's display text is 2024年1月1日, which is what a value search
    // matches.
    s.SetNumber(5, 1, 45292);
    s.SetCellStyle(5, 1, StyleWithFormat(wb, QStringLiteral("yyyy\"年\"m\"月\"d\"日\"")));
    // The cached 1237.5 is what a value search sees; the formula text is searched only with
    // SearchFormula.
    s.SetFormula(5, 2, QStringLiteral("SUM(C4:C5)"), TCellValue::FromNumber(1237.5));
    s.SetComment(3, 1, TComment{QStringLiteral("重要客户"), QStringLiteral("me"), QString(), QByteArray()});
    // Row 7, column 4 is E8, a cell with a comment and no value.
    s.SetComment(7, 4, TComment{QStringLiteral("空单元格的批注"), QStringLiteral("me"), QString(), QByteArray()});
    s.SetString(6, 1, QStringLiteral("北京客户A")); // the same shared text again
    TSheet &h = wb.AddSheet(QStringLiteral("隐藏"));
    h.SetState(TSheetState::ssHidden);
    h.SetString(0, 0, QStringLiteral("客户名单"));
    wb.AddSheet(QStringLiteral("空"));
    FBook = FDir.filePath(QStringLiteral("客户台账.xlsx"));
    // Written to a real file because the engine searches by path.
    SaveSpreadSheetAtomic(&wb, FBook);
  }

  QTemporaryDir FDir;
  QString FBook;
};

TEST_F(XlsSearchEngine, TargetsFindTheirCellsInOrder) {
  struct TCase {
    const char *Name;
    const char *Keyword;
    M Mode;
    bool Value, Formula, Comment, FileName, SkipHeader;
    const char *Expected;
  };
  // Hidden sheets are searched too. The header row is the used range's first row, row 3 here, not
  // row 1. Numbers match by their display text: C4 shows 1,234.50元, so contains 3 hits it along
  // with 13, 3 and 1237.5, while whole word 3 hits only C5. Formula text carries its leading = and
  // ignores case. A file-name hit has - for sheet and cell. With both targets on, 1237.5 hits C6's
  // value only, because the formula text SUM(C4:C5) lacks it.
  const TCase cases[] = {
      {"values incl. hidden sheet", "客户", M::smContains, true, false, false, false, false,
       "数据!B3:值 数据!B4:值 数据!B7:值 隐藏!A1:值"},
      {"header row of the used range skipped", "客户", M::smContains, true, false, false, false, true,
       "数据!B4:值 数据!B7:值"},
      {"number display text with literal", "元", M::smContains, true, false, false, false, false, "数据!C4:值"},
      {"number display grouping", "1,234.50", M::smContains, true, false, false, false, false, "数据!C4:值"},
      {"date display text", "2024年1月1日", M::smWholeWord, true, false, false, false, false, "数据!B6:值"},
      {"whole number 3 not 13", "3", M::smWholeWord, true, false, false, false, false, "数据!C5:值"},
      {"contains 3", "3", M::smContains, true, false, false, false, false, "数据!C4:值 数据!B5:值 数据!C5:值 数据!C6:值"},
      {"formula text", "SUM(", M::smContains, false, true, false, false, false, "数据!C6:公式"},
      {"formula text ignores case", "=sum(c4", M::smContains, false, true, false, false, false, "数据!C6:公式"},
      {"comments, also on an empty cell", "批注|重要", M::smRegex, false, false, true, false, false,
       "数据!B4:批注 数据!E8:批注"},
      {"file name only", "台账", M::smContains, false, false, false, true, false, "-!-:文件名"},
      {"value and formula of one cell", "1237.5", M::smContains, true, true, false, false, false, "数据!C6:值"},
      {"wildcard over values", "北京*A", M::smWildcard, true, false, false, false, false, "数据!B4:值 数据!B7:值"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TSearchOptions o = Opts(QString::fromUtf8(c.Keyword), c.Mode);
    o.SearchValue = c.Value;
    o.SearchFormula = c.Formula;
    o.SearchComment = c.Comment;
    o.SearchFileName = c.FileName;
    o.SkipHeader = c.SkipHeader;
    EXPECT_EQ(Hits(Search(o, {FBook})), QString::fromUtf8(c.Expected));
  }
  const std::vector<TSearchResult> r = Search(Opts(QStringLiteral("元")), {FBook});
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].BookPath, FBook);
  EXPECT_EQ(r[0].BookName, QStringLiteral("客户台账.xlsx"));
  // RowIndex and ColIndex are zero-based: 3 and 2 name C4.
  EXPECT_EQ(r[0].RowIndex, 3);
  EXPECT_EQ(r[0].ColIndex, 2);
  // The snippet is the formatted display text, not the stored 1234.5.
  EXPECT_EQ(r[0].Snippet, QStringLiteral("1,234.50元"));
}

TEST_F(XlsSearchEngine, LimitIsTestedAfterEachCell) {
  // Value and formula of C6 both match: limit 1 still yields both, then the search stops.
  TSearchOptions o = Opts(QStringLiteral("1"));
  o.SearchFormula = true;
  o.MaxResults = 1;
  TXlsSearchEngine e(o);
  ASSERT_EQ(e.Prepare(), QString());
  e.RunSearch({FBook, FBook});
  // C4 is the first cell whose text contains 1, and the limit of one stops the walk after that
  // cell, so FBook's second copy is never reached.
  EXPECT_EQ(Hits(e.Results()), QStringLiteral("数据!C4:值"));
  EXPECT_TRUE(e.HitLimit());

  o.Keyword = QStringLiteral("SUM");
  o.SearchValue = false;
  o.SearchFileName = false;
  TXlsSearchEngine e2(o);
  ASSERT_EQ(e2.Prepare(), QString());
  e2.RunSearch({FBook, FBook});
  EXPECT_EQ(e2.Results().size(), 1u) << "the second workbook is not searched";

  o.Keyword = QStringLiteral("1237");
  o.SearchValue = true;
  TXlsSearchEngine e3(o);
  ASSERT_EQ(e3.Prepare(), QString());
  e3.RunSearch({FBook});
  // The keyword 1237 hits only C6's value; the formula text SUM(C4:C5) does not contain it.
  EXPECT_EQ(Hits(e3.Results()), QStringLiteral("数据!C6:值"));
  // =SUM hits C6's formula once in each of the two copies.
  o.Keyword = QStringLiteral("=SUM");
  o.MatchMode = M::smContains;
  o.MaxResults = 0;
  EXPECT_EQ(Hits(Search(o, {FBook, FBook})), QStringLiteral("数据!C6:公式 数据!C6:公式")) << "0 = no limit";
}

TEST_F(XlsSearchEngine, UnreadableWorkbooksAreLoggedAndSkipped) {
  TLogCapture log;
  const QString corrupt = FDir.filePath(QStringLiteral("坏.xlsx"));
  // A ZIP signature followed by garbage: the file looks like a package but cannot be opened.
  ASSERT_TRUE(TestSupport::WriteFileBytes(corrupt, QByteArray("PK\x03\x04garbage", 11)));
  const QString missing = FDir.filePath(QStringLiteral("没有.xlsx"));
  // A workbook name over plain text.
  const QString notBook = FDir.filePath(QStringLiteral("文本.xls"));
  ASSERT_TRUE(TestSupport::WriteFileBytes(notBook, "hello"));
  TSearchOptions o = Opts(QStringLiteral("客户"));
  o.SearchFileName = true;
  TXlsSearchEngine e(o);
  ASSERT_EQ(e.Prepare(), QString());
  e.RunSearch({corrupt, missing, notBook, FBook});
  // Each of the three bad paths counts once, and the search still goes on to FBook.
  EXPECT_EQ(e.FailedBooks(), 3);
  EXPECT_EQ(log.Count(QStringLiteral("搜索打开工作簿失败[坏.xlsx]：")), 1);
  EXPECT_EQ(log.Count(QStringLiteral("搜索打开工作簿失败[没有.xlsx]：")), 1);
  EXPECT_EQ(log.Count(QStringLiteral("搜索打开工作簿失败[文本.xls]：")), 1);
  // A workbook's file-name hit comes before its cell hits; the bad files' names do not contain the
  // keyword.
  EXPECT_EQ(Hits(e.Results()), QStringLiteral("-!-:文件名 数据!B3:值 数据!B4:值 数据!B7:值 隐藏!A1:值"));

  // Searching only file names never opens a workbook, not even a corrupt one.
  o.SearchValue = false;
  TXlsSearchEngine names(o);
  ASSERT_EQ(names.Prepare(), QString());
  names.RunSearch({corrupt});
  EXPECT_EQ(names.FailedBooks(), 0);
}

TEST_F(XlsSearchEngine, RunawayRegexGivesUpOnOneCellAndGoesOn) {
  TWorkbook wb;
  // 30000 a's and then b: (a+)+$ can fail on this text only after a huge amount of backtracking.
  wb.Sheet(0).SetString(0, 0, QString(30000, u'a') + u'b');
  wb.Sheet(0).SetString(1, 0, QStringLiteral("aaa"));
  const QString path = FDir.filePath(QStringLiteral("slow.xlsx"));
  SaveSpreadSheetAtomic(&wb, path);
  TLogCapture log;
  // Only A2's aaa is reported; A1 gives the warning below instead of a hit.
  EXPECT_EQ(Hits(Search(Opts(QStringLiteral("(a+)+$"), M::smRegex), {path})), QStringLiteral("Sheet1!A2:值"));
  EXPECT_EQ(log.Count(QStringLiteral("[警告] 正则表达式匹配回溯过多，已放弃该单元格：slow.xlsx [Sheet1] A1")), 1);
}

// The partial reading of an .xlsx package must find exactly what a full load finds.
TEST(XlsSearchCorpus, PartialReadingFindsWhatAFullLoadFinds) {
  // CorpusDir is empty when no corpus is present, and then the test is skipped.
  const QString corpus = TestSupport::CorpusDir();
  if (corpus.isEmpty()) GTEST_SKIP() << "corpus absent";
  struct TCase {
    const char *Keyword;
    M Mode;
  };
  const TCase cases[] = {{"1", M::smContains}, {"[0-9]{4}", M::smRegex}, {"20\\d", M::smRegex}, {"年", M::smContains},
                         {"E+", M::smContains}, {"0.5", M::smWholeWord}, {"*0", M::smWildcard}};
  int books = 0;
  QDirIterator it(corpus, {QStringLiteral("*.xlsx")}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    // Workbooks above 1 MiB (1 << 20 bytes) are left out.
    if (QFileInfo(path).size() > (1 << 20)) continue;
    TWorkbook full;
    try {
      // A workbook the full loader rejects has nothing to compare against and is passed over.
      full.LoadFromFile(path);
    } catch (const std::exception &) {
      continue;
    }
    ++books;
    for (const TCase &c : cases) {
      SCOPED_TRACE(path.toStdString() + " / " + c.Keyword);
      TSearchOptions o = Opts(QString::fromUtf8(c.Keyword), c.Mode);
      // All three cell targets and no limit, so every hit of both paths is compared.
      o.SearchFormula = o.SearchComment = true;
      o.MaxResults = 0;
      TXlsSearchEngine partial(o), whole(o);
      ASSERT_EQ(partial.Prepare(), QString());
      ASSERT_EQ(whole.Prepare(), QString());
      // partial reads the package from its path, while whole walks the workbook already loaded;
      // both use the same options.
      partial.SearchBook(path);
      whole.SearchDocument(full, path);
      ASSERT_EQ(partial.FailedBooks(), 0);
      // Every non-empty cell's display text tested on its own: what the shortcuts (shared texts
      // tested once, numbers skipped when their format cannot show the keyword) must not change.
      QStringList plain;
      TSearchMatcher matcher;
      // A plain matcher without case, against which the engine's shortcuts are checked.
      ASSERT_EQ(matcher.Prepare(o.Keyword, c.Mode, false), QString());
      for (int s = 0; s < full.SheetCount(); ++s) {
        const TSheet &sheet = full.Sheet(s);
        // Sheets not in table view are left out of the walk.
        if (!sheet.IsTableView()) continue;
        for (const TRowRecord &row : sheet.Rows())
          for (const TCellRecord &cell : row.Cells) {
            if (cell.IsEmpty()) continue;
            if (matcher.Match(sheet.DisplayText(cell)))
              plain << sheet.Name() + u'!' + CellRefName(row.Index, cell.Col) + u':' + SearchHitType::Value;
            // A cell's value hit is listed before its formula hit, in sheet, row and cell order:
            // the order the engine's results must have.
            if (cell.HasFormula() && matcher.Match(sheet.Formula(row.Index, cell.Col)))
              plain << sheet.Name() + u'!' + CellRefName(row.Index, cell.Col) + u':' + SearchHitType::Formula;
          }
      }
      QStringList found;
      for (const TSearchResult &r : whole.Results())
        if (r.HitType != SearchHitType::Comment) found << r.SheetName + u'!' + r.CellRef + u':' + r.HitType;
      ASSERT_EQ(found.join(u' ').toStdString(), plain.join(u' ').toStdString());
      // Partial and whole must agree result by result, snippets included, not just in count.
      ASSERT_EQ(partial.Results().size(), whole.Results().size());
      for (size_t i = 0; i < partial.Results().size(); ++i) {
        const TSearchResult &a = partial.Results()[i], &b = whole.Results()[i];
        ASSERT_EQ(QString(a.SheetName + a.CellRef + a.HitType + a.Snippet).toStdString(),
                  QString(b.SheetName + b.CellRef + b.HitType + b.Snippet).toStdString());
      }
      // Without formulas among the targets the worksheets are not loaded but read for their
      // values only: still what the loaded sheets give.
      o.SearchFormula = false;
      TXlsSearchEngine values(o), loaded(o);
      ASSERT_EQ(values.Prepare(), QString());
      ASSERT_EQ(loaded.Prepare(), QString());
      values.SearchBook(path);
      loaded.SearchDocument(full, path);
      ASSERT_EQ(values.FailedBooks(), 0);
      // Value-only reading and the loaded sheets must give the same count and the same results in
      // the same order.
      ASSERT_EQ(values.Results().size(), loaded.Results().size());
      for (size_t i = 0; i < values.Results().size(); ++i) {
        const TSearchResult &a = values.Results()[i], &b = loaded.Results()[i];
        ASSERT_EQ(QString(a.SheetName + a.CellRef + a.HitType + a.Snippet).toStdString(),
                  QString(b.SheetName + b.CellRef + b.HitType + b.Snippet).toStdString());
      }
    }
  }
  // At least one workbook must have been compared, or the test checked nothing.
  EXPECT_GT(books, 0);
}

// ---------------------------------------------------------------- the value-only reading

namespace {

// The main spreadsheet namespace; the two below are the package and office relationship namespaces
// used by the hand-written parts.
const QByteArray KMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const QByteArray KRels = "http://schemas.openxmlformats.org/package/2006/relationships";
const QByteArray KRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// One relationship element, whose type is the office relationship namespace followed by AType.
QByteArray Rel(const char *AId, const char *AType, const QByteArray &ATarget) {
  return QByteArray("<Relationship Id=\"") + AId + "\" Type=\"" + KRel + "/" + AType + "\" Target=\"" + ATarget + "\"/>";
}

// A worksheet whose sheetData holds ARows; AAfter goes after sheetData, for example a mergeCells
// element.
QByteArray SheetXml(const QByteArray &ARows, const QByteArray &AAfter = QByteArray()) {
  return "<worksheet xmlns=\"" + KMain + "\" xmlns:r=\"" + KRel + "\"><sheetData>" + ARows + "</sheetData>" + AAfter +
         "</worksheet>";
}

// A package written by hand, for what writers never produce (rows and cells out of order, inline
// texts): worksheets (name, XML), shared texts, a comment part for the sheet that has one.
bool WritePackage(const QString &APath, const std::vector<std::pair<QByteArray, QByteArray>> &ASheets,
                  const QStringList &AShared, int ACommentSheet = -1, const QByteArray &AComments = QByteArray()) {
  QByteArray sheets, rels, types;
  std::vector<std::pair<QString, QByteArray>> members;
  // Sheet i gets id rId(i+1) and part worksheets/sheet(i+1).xml, linked from workbook.xml and its
  // rels.
  for (size_t i = 0; i < ASheets.size(); ++i) {
    const QByteArray n = QByteArray::number(qulonglong(i + 1));
    sheets += "<sheet name=\"" + ASheets[i].first + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
    rels += Rel(QByteArray("rId" + n).constData(), "worksheet", "worksheets/sheet" + n + ".xml");
    members.push_back({QStringLiteral("xl/worksheets/sheet%1.xml").arg(i + 1), ASheets[i].second});
  }
  QByteArray sst = "<sst xmlns=\"" + KMain + "\">";
  // Texts are escaped for XML, and xml:space keeps their blanks.
  for (const QString &s : AShared) sst += "<si><t xml:space=\"preserve\">" + s.toHtmlEscaped().toUtf8() + "</t></si>";
  members.push_back({QStringLiteral("xl/sharedStrings.xml"), sst + "</sst>"});
  // The fixed ids rIdS and rIdT cannot clash with the rId1, rId2 ... given to sheets.
  rels += Rel("rIdS", "sharedStrings", "sharedStrings.xml") + Rel("rIdT", "styles", "styles.xml");
  // Cell formats by index: 0 default, 1 a date format, 2 two decimals followed by the literal 元, 3
  // a text format that puts 前缀 before the text, 4 a fill only.
  members.push_back(
      {QStringLiteral("xl/styles.xml"),
       "<styleSheet xmlns=\"" + KMain + "\"><numFmts count=\"3\">"
       "<numFmt numFmtId=\"164\" formatCode=\"yyyy&quot;年&quot;m&quot;月&quot;d&quot;日&quot;\"/>"
       "<numFmt numFmtId=\"165\" formatCode=\"0.00&quot;元&quot;\"/><numFmt numFmtId=\"166\" formatCode=\"&quot;前缀&quot;@\"/>"
       "</numFmts><fonts count=\"1\"><font><sz val=\"11\"/></font></fonts><fills count=\"2\"><fill><patternFill/></fill>"
       "<fill><patternFill patternType=\"gray125\"/></fill></fills><borders count=\"1\"><border/></borders>"
       "<cellStyleXfs count=\"1\"><xf/></cellStyleXfs><cellXfs count=\"5\"><xf/>"
       "<xf numFmtId=\"164\" applyNumberFormat=\"1\"/><xf numFmtId=\"165\" applyNumberFormat=\"1\"/>"
       "<xf numFmtId=\"166\" applyNumberFormat=\"1\"/><xf fillId=\"1\" applyFill=\"1\"/></cellXfs></styleSheet>"});
  // The comment part is linked from the chosen sheet's own rels as comments1.xml.
  if (ACommentSheet >= 0) {
    const QByteArray n = QByteArray::number(ACommentSheet + 1);
    members.push_back({QStringLiteral("xl/worksheets/_rels/sheet%1.xml.rels").arg(ACommentSheet + 1),
                       "<Relationships xmlns=\"" + KRels + "\">" + Rel("rId1", "comments", "../comments1.xml") +
                           "</Relationships>"});
    members.push_back({QStringLiteral("xl/comments1.xml"), "<comments xmlns=\"" + KMain +
                                                               "\"><authors><author>me</author></authors><commentList>" +
                                                               AComments + "</commentList></comments>"});
  }
  // Content types, the root rels and the workbook part are put in front of the members already
  // built.
  members.insert(members.begin(),
                 {{QStringLiteral("[Content_Types].xml"),
                   "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                   "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                   "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>"},
                  {QStringLiteral("_rels/.rels"),
                   "<Relationships xmlns=\"" + KRels + "\">" + Rel("rId1", "officeDocument", "xl/workbook.xml") +
                       "</Relationships>"},
                  {QStringLiteral("xl/workbook.xml"),
                   "<workbook xmlns=\"" + KMain + "\" xmlns:r=\"" + KRel + "\"><sheets>" + sheets + "</sheets></workbook>"},
                  {QStringLiteral("xl/_rels/workbook.xml.rels"), "<Relationships xmlns=\"" + KRels + "\">" + rels + "</Relationships>"}});
  return TestSupport::WriteZip(APath, members);
}

// Gives results with their zero-based row and column, type and snippet, then the log lines cut at
// their first '[', then the failed-book count as the last line; equal strings mean equal outcomes.
QString Described(const std::vector<TSearchResult> &AResults, const QStringList &ALog, int AFailed) {
  QStringList s;
  for (const TSearchResult &r : AResults)
    s << r.SheetName + u'!' + r.CellRef + QStringLiteral("(%1,%2):").arg(r.RowIndex).arg(r.ColIndex) + r.HitType +
             u'=' + r.Snippet;
  for (const QString &l : ALog) s << l.mid(l.indexOf(u'[')); // without the time
  s << QString::number(AFailed);
  return s.join(u'\n');
}

} // namespace

// Without formulas among the targets a worksheet's cells are sorted as they are read, and only
// those that could hit reach the walk: the same hits, order, snippets and log as the walk over
// the fully loaded sheet.
TEST_F(XlsSearchEngine, ValueOnlyReadingFindsWhatTheLoadedSheetGives) {
  // Shared texts by index: 0 and 1 contain the keyword, 2 is other text, and 3 is the
  // 30001-character text on which (a+)+$ backtracks.
  const QStringList shared = {QStringLiteral("客户"), QStringLiteral("北京客户A"), QStringLiteral("其他"),
                              QString(30000, u'a') + u'b'};
  const QString book = FDir.filePath(QStringLiteral("值.xlsx"));
  ASSERT_TRUE(WritePackage(
      book,
      {// Rows and cells out of file order (read whole), after an inline text.
       {"序", SheetXml("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>序客户</t></is></c></row>"
                      "<row r=\"3\"><c r=\"C3\" t=\"s\"><v>1</v></c><c r=\"A3\" t=\"s\"><v>0</v></c></row>"
                      "<row r=\"2\"><c r=\"B2\" t=\"s\"><v>1</v></c><c r=\"D2\"><v>13</v></c></row>")},
       // A styled blank on the top row, every kind of value, comments (one below the cells),
       // a row with only a height.
       {"杂", SheetXml("<row r=\"2\" s=\"4\" customFormat=\"1\"><c r=\"A2\" s=\"4\"/></row>"
                      "<row r=\"3\"><c r=\"A3\" t=\"inlineStr\"><is><r><t>行内</t></r><r><t>客户</t></r></is></c>"
                      "<c r=\"B3\" t=\"b\"><v>1</v></c><c r=\"C3\" t=\"e\"><v>#N/A</v></c>"
                      "<c r=\"D3\" t=\"str\"><f>\"客\"&amp;\"户\"</f><v>客户</v></c></row>"
                      "<row r=\"4\"><c r=\"A4\" s=\"1\"><v>45292</v></c><c r=\"B4\" s=\"2\"><v>1234.5</v></c>"
                      "<c r=\"C4\" s=\"3\" t=\"s\"><v>2</v></c><c r=\"D4\" t=\"d\"><v>2024-01-01</v></c><c r=\"E4\"><v>1.5E+20</v></c></row>"
                      "<row r=\"5\"><c r=\"A5\" t=\"s\"><v>0</v></c><c r=\"B5\" t=\"s\"><v>1</v></c>"
                      "<c r=\"C5\" t=\"s\"><v>0</v></c><c r=\"D5\" t=\"s\"><v>1</v></c></row>"
                      "<row r=\"6\"><c r=\"A6\" t=\"s\"><v>3</v></c><c r=\"B6\" t=\"s\"><v>3</v></c></row>"
                      "<row r=\"8\" ht=\"30\" customHeight=\"1\"/>")},
       // A merged block above the cells is the used area's first row.
       {"并", SheetXml("<row r=\"3\"><c r=\"A3\" t=\"s\"><v>0</v></c></row><row r=\"4\"><c r=\"A4\" t=\"s\"><v>1</v></c></row>",
                      "<mergeCells count=\"1\"><mergeCell ref=\"A1:B1\"/></mergeCells>")}},
      shared, 1,
      "<comment ref=\"B5\" authorId=\"0\"><text><t>重要客户</t></text></comment>"
      "<comment ref=\"F9\" authorId=\"0\"><text><t>客户批注</t></text></comment>"));
  // The same package fully loaded, used by the first way of searching.
  TWorkbook full;
  full.LoadFromFile(book);

  struct TCase {
    const char *Keyword;
    M Mode;
    bool SkipHeader, Comments;
    int Max;
    bool Values = true;
  };
  // Limits 7 and 9 stop the walk part-way, so the order of hits must match, not only their set.
  // Other cases reach particular cells: true the boolean, #N/A the error, 元 and ^前缀 the formatted
  // cells, 年 the dates, E+ the exponent number and (a+)+$ the long text. The last case searches
  // comments only.
  const TCase cases[] = {
      {"客户", M::smContains, false, false, 0}, {"客户", M::smContains, true, false, 0},
      {"客户", M::smContains, true, true, 0},   {"客户", M::smContains, false, false, 7},
      {"客户", M::smContains, false, true, 9},  {"1", M::smContains, false, false, 0},
      {"年", M::smContains, true, false, 0},    {"true", M::smWholeWord, false, false, 0},
      {"#N/A", M::smContains, false, false, 0}, {"元", M::smContains, false, false, 0},
      {"^前缀", M::smRegex, false, false, 0},   {"(a+)+$", M::smRegex, false, false, 0},
      {"*客户*", M::smWildcard, true, true, 0}, {"E+", M::smContains, false, false, 0},
      {"客户", M::smContains, true, true, 0, false},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(std::string(c.Keyword) + (c.SkipHeader ? " skip header" : "") + (c.Comments ? " comments" : "") +
                 (c.Values ? "" : " no values") + " max " + std::to_string(c.Max));
    TSearchOptions o = Opts(QString::fromUtf8(c.Keyword), c.Mode);
    o.SkipHeader = c.SkipHeader;
    o.SearchComment = c.Comments;
    o.MaxResults = c.Max;
    o.SearchValue = c.Values;
    QString described[3];
    // Way 0 is the reference; ways 1 and 2 must give exactly its description.
    for (int way = 0; way < 3; ++way) {
      TLogCapture log;
      TXlsSearchEngine e(o);
      ASSERT_EQ(e.Prepare(), QString());
      if (way == 0) e.SearchDocument(full, book); // the loaded sheets
      else if (way == 1) e.SearchBook(book);      // one sheet at a time
      else e.RunSearch({book});                   // read ahead on a worker
      // Log lines are part of the description, so a warning written by one way only would show.
      described[way] = Described(e.Results(), log.View.Lines, e.FailedBooks());
    }
    // A description starting with the count 0 would mean no hit and no log line at all.
    EXPECT_FALSE(described[0].startsWith(u'0')) << "every case finds something";
    EXPECT_EQ(described[1].toStdString(), described[0].toStdString());
    EXPECT_EQ(described[2].toStdString(), described[0].toStdString());
  }

  // Faults end the reading of the workbook as they do when formulas are searched too, and as when
  // a workbook is read one sheet at a time: the same log line, and the hits of the sheets before
  // the faulty one.
  const QString broken = FDir.filePath(QStringLiteral("坏.xlsx"));
  // A valid first row: A1 holds shared text 0 and B1 the number 5.
  const QByteArray row = "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\"><v>5</v></c></row>";
  const struct {
    const char *Name;
    QByteArray Sheet;
    qint64 MaxCells;
    bool GoodSheetFirst = false;
  } faults[] = {
      {"malformed second sheet", SheetXml(row + "<row r=\"2\"><c r=\"A2\"><v>1</v></row>"), 0, true},
      {"malformed row", SheetXml(row + "<row r=\"2\"><c r=\"A2\"><v>1</v></row>"), 0},
      {"shared text past the table", SheetXml(row + "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>7</v></c></row>"), 0},
      {"cell budget", SheetXml(row + QByteArray(row).replace("r=\"1\"", "r=\"2\"").replace("A1", "A2").replace("B1", "B2")), 5},
      {"truncated", SheetXml(row).left(120), 0},
  };
  for (const auto &f : faults) {
    SCOPED_TRACE(f.Name);
    if (f.GoodSheetFirst) ASSERT_TRUE(WritePackage(broken, {{"好", SheetXml(row)}, {"S", f.Sheet}}, shared));
    else ASSERT_TRUE(WritePackage(broken, {{"S", f.Sheet}}, shared));
    // A nonzero MaxCells sets the per-workbook cell limit for these three runs.
    if (f.MaxCells) SetMaxCellsPerWorkbook(f.MaxCells);
    QString described[3];
    for (int way = 0; way < 3; ++way) {
      TLogCapture log;
      TSearchOptions o = Opts(QStringLiteral("客户"));
      // Way 0 also searches formulas, so it loads the worksheets; ways 1 and 2 use the value-only
      // reading, through RunSearch and SearchBook.
      o.SearchFormula = way == 0;
      TXlsSearchEngine e(o);
      ASSERT_EQ(e.Prepare(), QString());
      if (way == 2) e.SearchBook(broken);
      else e.RunSearch({broken});
      described[way] = Described(e.Results(), log.View.Lines, e.FailedBooks());
    }
    // Reset right after the runs so later faults and tests do not inherit the limit.
    SetMaxCellsPerWorkbook(0);
    // The count line at the end is 1: the faulty workbook counts as failed whichever way reads it.
    EXPECT_TRUE(described[0].endsWith(QStringLiteral("\n1"))) << described[0].toStdString();
    if (f.GoodSheetFirst) {
      // Hits from the good sheet, read before the fault, are kept.
      EXPECT_TRUE(described[0].startsWith(QStringLiteral("好!A1"))) << described[0].toStdString();
    }
    EXPECT_EQ(described[1].toStdString(), described[0].toStdString());
    EXPECT_EQ(described[2].toStdString(), described[0].toStdString());
  }
}

// ---------------------------------------------------------------- results workbook

namespace {

// Debian's interpreter, which has python3-openpyxl (a pyenv or venv python may not).
QString Python() {
  return QFileInfo::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                             : QStringLiteral("python3");
}

// The rows of the first sheet as openpyxl reads them, one line per row, cells joined by '|'.
QString ReadWithOpenpyxl(const QString &APath, QString *ASheetName) {
  // The script prints the sheet title first, then one line per row, each cell as its Python type
  // name and value, or nothing for an empty cell.
  QProcess p;
  p.start(Python(),
          {QStringLiteral("-c"),
           QStringLiteral("import sys, openpyxl\n"
                          "wb = openpyxl.load_workbook(sys.argv[1])\n"
                          "ws = wb.worksheets[0]\n"
                          "print(ws.title)\n"
                          "for row in ws.iter_rows(values_only=True):\n"
                          "    print('|'.join('' if v is None else (type(v).__name__ + ':' + str(v)) for v in row))\n"),
           APath});
  // A minute to finish; a timeout or a nonzero exit gives an empty string.
  if (!p.waitForFinished(60000) || p.exitCode() != 0) return QString();
  QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
  if (lines.isEmpty()) return QString();
  *ASheetName = lines.takeFirst();
  // The title line was taken off above, so the rest are the rows.
  return lines.join(u'\n');
}

bool HaveOpenpyxl() {
  QProcess p;
  p.start(Python(), {QStringLiteral("-c"), QStringLiteral("import openpyxl")});
  // True only if the import ran and Python exited normally with code 0.
  return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

TEST_F(XlsSearchEngine, ResultsWorkbookReadsBackWithOpenpyxl) {
  // Skipped, not failed, when openpyxl cannot be imported.
  if (!HaveOpenpyxl()) GTEST_SKIP() << "python3-openpyxl absent";
  TLogCapture log;
  TSearchOptions o = Opts(QStringLiteral("客户"));
  o.SearchFileName = true;
  o.SearchComment = true;
  const std::vector<TSearchResult> results = Search(o, {FBook});
  // Six hits in this order: the file name, B3, B4, the comment on B4, B7, and A1 on the hidden
  // sheet.
  ASSERT_EQ(results.size(), 6u);
  // A folder that does not exist yet is created.
  const QString path = FDir.filePath(QStringLiteral("新/结果/search_results.xlsx"));
  // The returned path is where the file was written, here the path asked for.
  EXPECT_EQ(ExportSearchResults(results, path), path);
  EXPECT_EQ(log.Count(QStringLiteral("导出搜索结果 XLSX：") + path + QStringLiteral(" (6 条)")), 1);
  QString sheet;
  const QStringList rows = ReadWithOpenpyxl(path, &sheet).split(u'\n');
  EXPECT_EQ(sheet, QStringLiteral("搜索结果"));
  // A header row and one row per result.
  ASSERT_EQ(rows.size(), 7);
  // Every cell, serial numbers included, is read back as text.
  EXPECT_EQ(rows[0], QStringLiteral("str:序号|str:工作簿|str:工作表|str:单元格|str:类型|str:内容片段|str:完整路径"));
  EXPECT_EQ(rows[1], QStringLiteral("str:1|str:客户台账.xlsx|str:-|str:-|str:文件名|str:客户台账.xlsx|str:") + FBook);
  EXPECT_EQ(rows[3], QStringLiteral("str:3|str:客户台账.xlsx|str:数据|str:B4|str:值|str:北京客户A|str:") + FBook);
  // A cell's comment hit follows its value hit with the next serial number.
  EXPECT_EQ(rows[4], QStringLiteral("str:4|str:客户台账.xlsx|str:数据|str:B4|str:批注|str:重要客户|str:") + FBook);
}

TEST_F(XlsSearchEngine, ResultsWorkbookHeldOpenGoesToASibling) {
  TLogCapture log;
  const std::vector<TSearchResult> results = Search(Opts(QStringLiteral("客户")), {FBook});
  const QString path = FDir.filePath(QStringLiteral("res.xlsx"));
  ASSERT_TRUE(TestSupport::WriteFileBytes(path, "held"));
  // A lock file beside res.xlsx marks it as held open.
  ASSERT_TRUE(TestSupport::WriteFileBytes(FDir.filePath(QStringLiteral(".~lock.res.xlsx#")), "x"));
  const QString used = ExportSearchResults(results, path);
  EXPECT_NE(used, path);
  // The sibling stays in the same folder with the same extension, and its name starts with the old
  // base name and an underscore.
  EXPECT_TRUE(QFileInfo(used).fileName().startsWith(QStringLiteral("res_"))) << used.toStdString();
  EXPECT_TRUE(used.endsWith(QStringLiteral(".xlsx")));
  EXPECT_EQ(TestSupport::ReadFileBytes(path), QByteArray("held")) << "the held file is untouched";
  TWorkbook back;
  back.LoadFromFile(used);
  // Row 1 is the first result and column 5 the snippet, here 客户 from B3.
  EXPECT_EQ(back.Sheet(0).AsString(1, 5), QStringLiteral("客户"));
  EXPECT_EQ(log.Count(QStringLiteral("搜索结果文件被占用，改用替代路径: ") + used), 1);

  // A path that cannot be made a folder fails with a message and writes nothing.
  ASSERT_TRUE(TestSupport::WriteFileBytes(FDir.filePath(QStringLiteral("afile")), "x"));
  // afile is a file, so afile/sub cannot be created as a folder and the export throws.
  EXPECT_THROW(ExportSearchResults(results, FDir.filePath(QStringLiteral("afile/sub/r.xlsx"))), TTabulyxError);
}
