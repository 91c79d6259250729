#pragma once
// Searches workbooks for a keyword in cells' displayed values, formula texts, comments and file
// names, and writes the hits to a results workbook. No widgets: the dialog and the command line
// drive it and show its results.
//
// Usage:
//   TSearchOptions o;
//   o.Keyword = QStringLiteral("客户");
//   TXlsSearchEngine engine(o);
//   if (QString why = engine.Prepare(); !why.isEmpty()) { /* show why, search nothing */ }
//   engine.RunSearch(paths, &progress);          // workbooks that cannot be opened are logged
//   for (const TSearchResult &r : engine.Results()) ...
//   QString used = ExportSearchResults(engine.Results(), exportPath, &progress);
//
// Speed: a workbook's shared strings are matched once each, numbers get their display text only
// when the keyword could occur in it, and an .xlsx package is read only as far as the enabled
// targets need (no styles without the value target, no comments without the
// comment target, no unrelated parts at all). Without the formula target its worksheets are not
// loaded either: their cells are sorted as they are read and only those that could hit are kept.

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class TOptionRows;
class TProgressSink;
class TSheet;
class TWorkbook;

enum class TSearchMatchMode { smContains = 0, smWholeWord = 1, smWildcard = 2, smRegex = 3 };

// The captions of the match modes, in mode order ("包含", "全字匹配", "通配符", "正则表达式").
QStringList SearchMatchModeCaptions();
// The mode a caption names (without regard to case); anything else is "包含".
TSearchMatchMode SearchMatchModeOf(const QString &ACaption);

struct TSearchOptions {
  QString Keyword; // used as given, not trimmed
  TSearchMatchMode MatchMode = TSearchMatchMode::smContains;
  bool MatchCase = false;
  bool SearchValue = true;
  bool SearchFormula = false;
  bool SearchComment = false;
  bool SearchFileName = false;
  bool SkipHeader = false; // the first row of each sheet's used range
  int MaxResults = 2000;   // 0 = no limit
};

// One hit, in the order found.
struct TSearchResult {
  QString BookPath;
  QString BookName;
  QString SheetName; // "-" for a file-name hit
  QString CellRef;   // "B3", "-" for a file-name hit
  int RowIndex = -1; // zero-based, -1 for a file-name hit
  int ColIndex = -1;
  QString HitType;   // "值", "公式", "批注", "文件名"
  QString Snippet;
};

// The hit type captions.
namespace SearchHitType {
inline const QString Value = QStringLiteral("值");
inline const QString Formula = QStringLiteral("公式");
inline const QString Comment = QStringLiteral("批注");
inline const QString FileName = QStringLiteral("文件名");
} // namespace SearchHitType

// Replaces each CR LF pair, then each remaining CR, LF and tab, by one blank.
QString FlattenText(const QString &AText);
// The fragment shown for a hit: the whole text when it is at most the keyword's length + 40
// code units long, else up to 20 code units on each side of the keyword's first occurrence
// (letter case ignored; the start of the text when it does not occur), with "..." where text
// was cut. A cut never splits a surrogate pair. Flattened (FlattenText).
QString MakeSnippet(const QString &AText, const QString &AKeyword);

// A wildcard mask: "*" any run, "?" one character, [abc], [a-z] and [!abc] one character of
// (not of) the set; every other character stands for itself, letters a-z without regard to case.
// The mask matches the whole text.
class TWildcardMask {
public:
  // Throws TArgumentError for an unclosed "[", a range without a start, or more than 30 parts
  // after a "*".
  explicit TWildcardMask(const QString &AMask);
  bool Matches(QStringView AText) const;
  // The characters a matching text must contain (the literal ones), for quick rejection.
  QString LiteralChars() const;

private:
  struct TPart {
    enum TKind { pkChar, pkAny, pkStar, pkSet } Kind = pkChar;
    char16_t Ch = 0;
    bool Negated = false;
    std::vector<std::pair<char16_t, char16_t>> Ranges;
    bool MatchOne(char16_t AChar) const;
  };
  std::vector<TPart> FParts;
};

// A keyword compiled for one match mode and letter-case setting.
class TSearchMatcher {
public:
  // Empty on success, else the message to show: "正则表达式无效：" + the compiler's reason, or
  // "通配符无效：" + the reason.
  QString Prepare(const QString &AKeyword, TSearchMatchMode AMode, bool AMatchCase);
  // An empty text or keyword never matches. A regular expression that gives up on a text
  // (runaway backtracking) counts as no match and sets LastMatchFailed.
  bool Match(QStringView AText) const;
  bool LastMatchFailed() const { return FLastFailed; }
  // False when no text made of the characters in AAllowed (both cases) can match: the quick
  // test before building a number's display text.
  bool CouldMatchCharset(const QString &AAllowed) const;
  const QString &Keyword() const { return FKeyword; }
  TSearchMatchMode Mode() const { return FMode; }

private:
  QString FKeyword, FKeywordUpper;
  bool FKeywordAscii = false;
  TSearchMatchMode FMode = TSearchMatchMode::smContains;
  bool FMatchCase = false;
  bool FReady = false;
  QRegularExpression FRegex;
  QString FRegexLiteral; // text every match of the expression starts with ("" when unknown)
  std::unique_ptr<TWildcardMask> FMask;
  mutable bool FLastFailed = false;
};

// The literal text every match of the regular expression APattern begins with: the plain
// characters at its start (after a leading "^"), less one that a quantifier makes optional; empty
// when the pattern has an alternation anywhere or starts with anything else. A quick test for
// texts that cannot match; never a reason to match.
QString RegexLeadingLiteral(const QString &APattern);

// One test without a prepared matcher: an invalid wildcard mask raises TArgumentError, an
// invalid regular expression never matches.
bool MatchText(const QString &AText, const QString &AKeyword, bool AMatchCase, TSearchMatchMode AMode);

class TXlsSearchEngine {
public:
  explicit TXlsSearchEngine(const TSearchOptions &AOptions);
  ~TXlsSearchEngine();

  // Checks the keyword (empty, invalid expression or mask) and that a target is on; returns the
  // message to show, empty when the search can run. Texts: "请输入搜索关键字。",
  // "请至少选择一类搜索目标。", "正则表达式无效：...", "通配符无效：...".
  QString Prepare();
  // Searches the workbooks in order until the limit is reached. Each workbook that cannot be
  // opened is logged ("搜索打开工作簿失败[name]：reason") and skipped.
  void RunSearch(const QStringList &APaths, TProgressSink *AProgress = nullptr);
  // One workbook (AIndex of ACount, for progress).
  void SearchBook(const QString &APath, int AIndex = 0, int ACount = 1,
                  TProgressSink *AProgress = nullptr);
  // Searches the worksheets of a loaded document as the workbook APath.
  void SearchDocument(const TWorkbook &ABook, const QString &APath, int AIndex = 0, int ACount = 1,
                      TProgressSink *AProgress = nullptr);

  const std::vector<TSearchResult> &Results() const { return FResults; }
  bool HitLimit() const { return FHitLimit; }
  // Called with every new result as it is added (the dialog appends its row).
  std::function<void(const TSearchResult &)> OnResult;
  // How many workbooks could not be opened in the last run.
  int FailedBooks() const { return FFailedBooks; }
  const TSearchOptions &Options() const { return FOptions; }
  const TSearchMatcher &Matcher() const { return FMatcher; }

private:
  friend class TSheetSearch;
  void AddResult(const QString &APath, const QString &ASheet, int ARow, int ACol,
                 const QString &AHitType, const QString &AText);
  bool LimitReached() const { return FHitLimit; }

  TSearchOptions FOptions;
  TSearchMatcher FMatcher;
  std::vector<TSearchResult> FResults;
  QString FLastBookPath, FLastBookName; // the name of the workbook hits were last added for
  bool FHitLimit = false;
  bool FPrepared = false;
  int FFailedBooks = 0;
};

// Writes the results workbook: one sheet "搜索结果" with the header row "序号", "工作簿", "工作表",
// "单元格", "类型", "内容片段", "完整路径" and one text row per result, saved atomically. Missing
// folders are created. When the file exists and another program holds it, a sibling named
// name + "_" + local time "yyyy-MM-dd_hh-mm-ss" + extension is written instead (logged as a
// warning). Returns the path written; throws on failure (nothing existing is touched).
QString ExportSearchResults(const std::vector<TSearchResult> &AResults, const QString &APath,
                            TProgressSink *AProgress = nullptr);

// The export path the options start with: the user's documents folder + "search_results.xlsx".
QString DefaultSearchExportPath();

// ---- options as rows (the dialog's grid and the command line's long options)

// The option rows in grid order under their four categories, with their defaults. The scope, the
// selection of hits in the main list and the opening of the results file concern the window only.
void DefineSearchRows(TOptionRows &ARows);

// The options as read at the start of a search.
struct TSearchConfig {
  TSearchOptions Options;
  bool ScopeAll = false;   // "全部工作簿"
  bool SelectHits = true;  // select the workbooks with hits in the main list afterwards
  bool OpenExport = true;  // open the results workbook once written
  QString ExportPath;      // trimmed; empty: no results workbook
};
// Reads the rows: the keyword untrimmed, the match mode by caption (anything else is "包含"),
// the maximum as a whole number (2000 when empty or not a number, 0 when negative).
TSearchConfig ReadSearchConfig(const TOptionRows &ARows);

// The settings keys of the rows that are kept between openings (row name, key); the keyword is
// not kept.
const std::vector<std::pair<QString, QString>> &SearchSettingKeys();
