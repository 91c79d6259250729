/*
 * Decides how a cell looks under a sheet's conditional formats, and holds a small evaluator for
 * their rule formulas. EvaluateSimpleFormula tokenizes a formula, turns the tokens into lexemes
 * with Lex, and runs TSimpleEvaluator. That evaluator parses by recursive descent and evaluates as
 * it parses; relative references are shifted by the distance from the rule's origin cell.
 * TCondFormatEvaluator collects the supported rules, sorts them by priority, and for each cell
 * passed to Evaluate merges the looks of the matching rules. Statistics over a rule's ranges are
 * built on first need and cached per rule. SheetConditionalFormats returns formats only for sheets
 * with xlsx extras.
 */
#include "sheet/ConditionalFormat.h"

#include "sheet/FormulaLexer.h"
#include "sheet/Sheet.h"
#include "sheet/Workbook.h"
#include "sheet/xlsx/XlsxExtras.h"
#include "sheet/xlsx/XlsxParts.h"

#include <QDateTime>
#include <QHash>
#include <algorithm>
#include <cmath>

// ---------------------------------------------------------------------------------------------
// The small formula evaluator

namespace {

// Text holds one of: a string's unquoted text, an uppercased function or name, an operator, or an
// error. Ref points into the caller's token vector, which must outlive the lexemes.
struct TLexeme {
  enum TKind { lkEnd, lkNumber, lkString, lkRef, lkFunction, lkName, lkOp, lkOpen, lkClose, lkComma, lkError } Kind;
  QString Text;
  double Number = 0;
  const TFormulaToken *Ref = nullptr;
};

// Flattens the formula's tokens into lexemes. AOk turns false for anything the evaluator cannot
// handle: an unparsable number, a reference with a sheet or error flag or a form other than one
// cell, or a stray character. Lexing still goes on, and an lkEnd lexeme always closes the list.
std::vector<TLexeme> Lex(QStringView AText, const std::vector<TFormulaToken> &ATokens, bool &AOk) {
  std::vector<TLexeme> out;
  for (const TFormulaToken &t : ATokens) {
    const QStringView s = AText.mid(t.Start, t.Length);
    switch (t.Kind) {
    case TFormulaTokenKind::ftkNumber: {
      bool ok = false;
      const double v = s.toString().toDouble(&ok);
      if (!ok) AOk = false;
      out.push_back({TLexeme::lkNumber, {}, v});
      break;
    }
    case TFormulaTokenKind::ftkString:
      // Strips the outer quotes and turns each doubled quote into one, so "a""b" becomes a"b.
      out.push_back({TLexeme::lkString, s.mid(1, s.size() - 2).toString().replace(QLatin1String("\"\""), QLatin1String("\""))});
      break;
    case TFormulaTokenKind::ftkReference:
      if (t.HasSheet || t.RefError || t.Form != TRefForm::rfCell) AOk = false;
      out.push_back({TLexeme::lkRef, {}, 0, &t});
      break;
    case TFormulaTokenKind::ftkFunction: {
      QString name = s.toString().toUpper();
      // A function token may end with its opening parenthesis. The parenthesis is chopped from the
      // name and emitted as its own lkOpen, and an _XLFN. prefix is removed so both spellings name
      // the same function.
      if (name.endsWith(u'(')) name.chop(1);
      name.remove(QLatin1String("_XLFN."));
      out.push_back({TLexeme::lkFunction, name.trimmed()});
      if (s.endsWith(u'(')) out.push_back({TLexeme::lkOpen, {}});
      break;
    }
    case TFormulaTokenKind::ftkName: out.push_back({TLexeme::lkName, s.toString().toUpper()}); break;
    case TFormulaTokenKind::ftkError: out.push_back({TLexeme::lkError, s.toString()}); break;
    // Free text between tokens holds parentheses, commas and operators. The pairs <=, >= and <>
    // are taken before single characters, and any other character makes AOk false.
    case TFormulaTokenKind::ftkText:
      for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar ch = s[i];
        if (ch.isSpace()) continue;
        if (ch == u'(') out.push_back({TLexeme::lkOpen, {}});
        else if (ch == u')') out.push_back({TLexeme::lkClose, {}});
        else if (ch == u',') out.push_back({TLexeme::lkComma, {}});
        else if ((ch == u'<' || ch == u'>') && i + 1 < s.size() && (s[i + 1] == u'=' || (ch == u'<' && s[i + 1] == u'>'))) {
          out.push_back({TLexeme::lkOp, s.mid(i, 2).toString()});
          ++i;
        } else if (QStringLiteral("+-*/^&=<>%").contains(ch)) {
          out.push_back({TLexeme::lkOp, QString(ch)});
        } else {
          AOk = false;
        }
      }
      break;
    default: AOk = false; break;
    }
  }
  out.push_back({TLexeme::lkEnd, {}});
  return out;
}

// Excel's order of values in comparisons: numbers, then texts (without case), then booleans.
int CompareValues(const TCellValue &A, const TCellValue &B) {
  // The ranks put numbers (and anything not text or boolean) first, texts next and booleans last.
  auto rank = [](const TCellValue &V) {
    switch (V.Type) {
    case TCellType::ctString: return 1;
    case TCellType::ctBoolean: return 2;
    default: return 0;
    }
  };
  TCellValue a = A, b = B;
  // An empty cell is 0 beside a number, "" beside a text, FALSE beside a boolean.
  if (a.Type == TCellType::ctEmpty) {
    // An empty side takes the other side's type with value 0. Two empties compare as the numbers 0
    // and 0, which are equal.
    a.Type = b.Type == TCellType::ctEmpty ? TCellType::ctNumber : b.Type;
    a.Number = 0;
  }
  if (b.Type == TCellType::ctEmpty) {
    b.Type = a.Type;
    b.Number = 0;
  }
  const int ra = rank(a), rb = rank(b);
  if (ra != rb) return ra < rb ? -1 : 1;
  // Texts compare without case, so "abc" equals "ABC". Numbers and booleans compare by Number, so
  // TRUE (1) is above FALSE (0).
  if (ra == 1) return a.Text.compare(b.Text, Qt::CaseInsensitive) < 0 ? -1 : a.Text.compare(b.Text, Qt::CaseInsensitive) > 0 ? 1 : 0;
  return a.Number < b.Number ? -1 : a.Number > b.Number ? 1 : 0;
}

// Parses by precedence, from lowest to highest: comparison, &, + and -, * and /, ^, then unary
// signs and %, then primaries. FDRow and FDCol shift relative references from the origin to the
// cell; FRow and FCol are the cell itself, used by ROW() and COLUMN(). Any failure clears FOk,
// which stops every loop.
class TSimpleEvaluator {
public:
  TSimpleEvaluator(const TSheet &ASheet, std::vector<TLexeme> ALex, int ADRow, int ADCol, int ARow, int ACol)
      : FSheet(ASheet), FLex(std::move(ALex)), FDRow(ADRow), FDCol(ADCol), FRow(ARow), FCol(ACol) {}

  // Succeeds only when no step failed, the parse stopped at lkEnd and the result is not an error.
  // For example, "1)" stops at the parenthesis and fails.
  bool Run(TCellValue &AOut) {
    AOut = Compare();
    return FOk && FLex[FPos].Kind == TLexeme::lkEnd && AOut.Type != TCellType::ctError;
  }

private:
  static TCellValue Num(double A) { TCellValue v; v.Type = TCellType::ctNumber; v.Number = A; return v; }
  static TCellValue Bool(bool A) { TCellValue v; v.Type = TCellType::ctBoolean; v.Number = A ? 1 : 0; return v; }
  static TCellValue Str(const QString &A) { TCellValue v; v.Type = TCellType::ctString; v.Text = A; return v; }
  // Marks the whole evaluation as failed and returns an error value; the callers stop when they
  // get it.
  TCellValue Fail() { FOk = false; TCellValue v; v.Type = TCellType::ctError; return v; }

  // Text counts as a number only when it parses after trimming, so " 12 " gives 12. Any other text
  // and every error fail the evaluation.
  double ToNumber(const TCellValue &A) {
    if (A.Type == TCellType::ctNumber || A.Type == TCellType::ctBoolean || A.Type == TCellType::ctEmpty) return A.Number;
    if (A.Type == TCellType::ctString) {
      bool ok = false;
      const double v = A.Text.trimmed().toDouble(&ok);
      if (ok) return v;
    }
    FOk = false;
    return 0;
  }
  // Text must spell TRUE or FALSE in any case. Other values are true when nonzero.
  bool ToBool(const TCellValue &A) {
    if (A.Type == TCellType::ctString) {
      if (A.Text.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0) return true;
      if (A.Text.compare(QLatin1String("FALSE"), Qt::CaseInsensitive) == 0) return false;
      FOk = false;
      return false;
    }
    return ToNumber(A) != 0;
  }
  QString ToText(const TCellValue &A) {
    switch (A.Type) {
    case TCellType::ctString: return A.Text;
    case TCellType::ctBoolean: return A.Number != 0 ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    // Numbers print with up to 15 significant digits, so 0.1+0.2 joins as "0.3".
    case TCellType::ctNumber: return QString::number(A.Number, 'g', 15);
    default: return {};
    }
  }
  const TLexeme &Peek() const { return FLex[FPos]; }
  bool IsOp(const char *AOp) const { return Peek().Kind == TLexeme::lkOp && Peek().Text == QLatin1String(AOp); }

  TCellValue Compare() {
    TCellValue left = Concat();
    // Comparisons chain from left to right. 1<2<3 compares TRUE with 3, and since booleans rank
    // above numbers the result is FALSE.
    while (FOk && Peek().Kind == TLexeme::lkOp &&
           (Peek().Text == u"=" || Peek().Text == u"<>" || Peek().Text == u"<" || Peek().Text == u">" ||
            Peek().Text == u"<=" || Peek().Text == u">=")) {
      const QString op = FLex[FPos++].Text;
      const TCellValue right = Concat();
      if (left.Type == TCellType::ctError || right.Type == TCellType::ctError) return Fail();
      const int c = CompareValues(left, right);
      left = Bool(op == u"=" ? c == 0 : op == u"<>" ? c != 0 : op == u"<" ? c < 0 : op == u">" ? c > 0
                  : op == u"<=" ? c <= 0 : c >= 0);
    }
    return left;
  }
  TCellValue Concat() {
    TCellValue left = Additive();
    while (FOk && IsOp("&")) {
      ++FPos;
      const TCellValue right = Additive();
      left = Str(ToText(left) + ToText(right));
    }
    return left;
  }
  TCellValue Additive() {
    TCellValue left = Term();
    while (FOk && (IsOp("+") || IsOp("-"))) {
      const bool plus = FLex[FPos++].Text == u"+";
      const double r = ToNumber(Term());
      left = Num(plus ? ToNumber(left) + r : ToNumber(left) - r);
    }
    return left;
  }
  TCellValue Term() {
    TCellValue left = Power();
    while (FOk && (IsOp("*") || IsOp("/"))) {
      const bool times = FLex[FPos++].Text == u"*";
      const double r = ToNumber(Power());
      // Division by zero fails the evaluation instead of giving an error value.
      if (!times && r == 0) return Fail();
      left = Num(times ? ToNumber(left) * r : ToNumber(left) / r);
    }
    return left;
  }
  TCellValue Power() {
    TCellValue left = Unary();
    // The loop makes ^ group from the left, so 2^3^2 gives (2^3)^2 = 64. Signs bind tighter than
    // ^, so -2^2 gives 4.
    while (FOk && IsOp("^")) {
      ++FPos;
      left = Num(std::pow(ToNumber(left), ToNumber(Unary())));
    }
    return left;
  }
  TCellValue Unary() {
    if (IsOp("-") || IsOp("+")) {
      const bool minus = IsOp("-");
      ++FPos;
      // Each nested sign counts toward the same depth limit of 64 as nested primaries.
      if (++FDepth > 64) return Fail(); // a file's run of signs must not exhaust the stack
      const TCellValue v = Unary();
      --FDepth;
      return minus ? Num(-ToNumber(v)) : v;
    }
    TCellValue v = Primary();
    // A trailing % divides by 100 and can repeat: 50% gives 0.5, and 50%% gives 0.005.
    while (FOk && IsOp("%")) { ++FPos; v = Num(ToNumber(v) / 100); }
    return v;
  }
  TCellValue Primary() {
    // FDepth counts how deeply parentheses and function arguments nest. Every primary that
    // succeeds lowers it again before returning.
    if (++FDepth > 64) return Fail();
    const TLexeme &t = FLex[FPos];
    TCellValue out;
    switch (t.Kind) {
    case TLexeme::lkNumber: ++FPos; out = Num(t.Number); break;
    case TLexeme::lkString: ++FPos; out = Str(t.Text); break;
    case TLexeme::lkRef: {
      ++FPos;
      // A relative part moves by the offset from the origin. A rule with origin A1 that holds B1
      // reads D3 when asked about C3. Positions above or left of the grid fail.
      const int r = t.Ref->Row1 + (t.Ref->AbsRow1 ? 0 : FDRow), c = t.Ref->Col1 + (t.Ref->AbsCol1 ? 0 : FDCol);
      if (r < 0 || c < 0) return Fail();
      out = FSheet.CellValue(r, c);
      // Normalizes a stored boolean to exactly 0 or 1.
      if (out.Type == TCellType::ctBoolean) out.Number = out.Number != 0;
      break;
    }
    case TLexeme::lkName:
      ++FPos;
      // Only TRUE and FALSE are known names; any other name fails.
      if (t.Text == u"TRUE") out = Bool(true);
      else if (t.Text == u"FALSE") out = Bool(false);
      else return Fail();
      break;
    case TLexeme::lkOpen:
      ++FPos;
      out = Compare();
      if (Peek().Kind != TLexeme::lkClose) return Fail();
      ++FPos;
      break;
    case TLexeme::lkFunction: out = Function(); break;
    default: return Fail();
    }
    --FDepth;
    return out;
  }
  TCellValue Function() {
    const QString name = FLex[FPos++].Text;
    if (Peek().Kind != TLexeme::lkOpen) return Fail();
    ++FPos;
    // ROW()/COLUMN() without arguments, or with one cell reference.
    if ((name == u"ROW" || name == u"COLUMN") && (Peek().Kind == TLexeme::lkClose || Peek().Kind == TLexeme::lkRef)) {
      int r = FRow, c = FCol;
      if (Peek().Kind == TLexeme::lkRef) {
        const TFormulaToken *ref = FLex[FPos++].Ref;
        r = ref->Row1 + (ref->AbsRow1 ? 0 : FDRow);
        c = ref->Col1 + (ref->AbsCol1 ? 0 : FDCol);
      }
      if (Peek().Kind != TLexeme::lkClose) return Fail();
      ++FPos;
      return Num(name == u"ROW" ? r + 1 : c + 1);
    }
    std::vector<TCellValue> args;
    if (Peek().Kind != TLexeme::lkClose) {
      for (;;) {
        // Each argument is a full comparison expression, and commas separate the arguments.
        args.push_back(Compare());
        if (!FOk) return Fail();
        if (Peek().Kind == TLexeme::lkComma) { ++FPos; continue; }
        break;
      }
    }
    if (Peek().Kind != TLexeme::lkClose) return Fail();
    ++FPos;
    const size_t n = args.size();
    // The ISxxx tests need exactly one argument; any other count gives FALSE.
    auto is = [&](TCellType AType) { return n == 1 && args[0].Type == AType; };
    if (name == u"AND" || name == u"OR") {
      if (n == 0) return Fail();
      bool acc = name == u"AND";
      // Every argument is converted with ToBool. Text that is neither TRUE nor FALSE fails the
      // whole call.
      for (const TCellValue &a : args) acc = name == u"AND" ? (acc && ToBool(a)) : (acc || ToBool(a));
      return Bool(acc);
    }
    if (name == u"NOT" && n == 1) return Bool(!ToBool(args[0]));
    // IF without a third argument gives FALSE when its condition is false.
    if (name == u"IF" && (n == 2 || n == 3)) return ToBool(args[0]) ? args[1] : n == 3 ? args[2] : Bool(false);
    if (name == u"MOD" && n == 2) {
      const double a = ToNumber(args[0]), b = ToNumber(args[1]);
      if (b == 0) return Fail();
      // The result takes the divisor's sign: MOD(-7,3) = -7 - 3*floor(-2.33) = 2.
      return Num(a - b * std::floor(a / b));
    }
    if (name == u"ABS" && n == 1) return Num(std::fabs(ToNumber(args[0])));
    if (name == u"INT" && n == 1) return Num(std::floor(ToNumber(args[0])));
    if (name == u"ROUND" && n == 2) {
      // The digit count is truncated toward zero. ROUND(7.25, 1.9) uses 1 digit and gives
      // round(72.5)/10 = 7.3, and ROUND(1234.5, -2) gives 1200.
      const double p = std::pow(10.0, std::trunc(ToNumber(args[1])));
      return Num(std::round(ToNumber(args[0]) * p) / p);
    }
    if (name == u"LEN" && n == 1) return Num(ToText(args[0]).size());
    if ((name == u"TRIM") && n == 1) return Str(ToText(args[0]).simplified());
    if ((name == u"UPPER" || name == u"LOWER") && n == 1)
      return Str(name == u"UPPER" ? ToText(args[0]).toUpper() : ToText(args[0]).toLower());
    if ((name == u"LEFT" || name == u"RIGHT") && (n == 1 || n == 2)) {
      // The count is truncated toward zero and defaults to 1; a negative count fails.
      const int k = n == 2 ? static_cast<int>(ToNumber(args[1])) : 1;
      if (k < 0) return Fail();
      return Str(name == u"LEFT" ? ToText(args[0]).left(k) : ToText(args[0]).right(k));
    }
    if ((name == u"SEARCH" || name == u"FIND") && n == 2) {
      // SEARCH ignores case and FIND does not. Both return a 1-based position from the start,
      // without wildcards. When the text is not found they give #VALUE!, which Run then rejects.
      const qsizetype at = ToText(args[1]).indexOf(ToText(args[0]), 0,
                                                    name == u"SEARCH" ? Qt::CaseInsensitive : Qt::CaseSensitive);
      if (at < 0) { TCellValue e; e.Type = TCellType::ctError; e.Text = QStringLiteral("#VALUE!"); return e; }
      return Num(static_cast<double>(at + 1));
    }
    if (name == u"ISBLANK") return Bool(is(TCellType::ctEmpty));
    if (name == u"ISNUMBER") return Bool(is(TCellType::ctNumber));
    if (name == u"ISTEXT") return Bool(is(TCellType::ctString));
    if (name == u"ISERROR" || name == u"ISERR") return Bool(is(TCellType::ctError));
    if ((name == u"ISEVEN" || name == u"ISODD") && n == 1) {
      // The number is truncated first: ISEVEN(-3.7) looks at -3 and gives FALSE.
      const long long v = static_cast<long long>(std::trunc(ToNumber(args[0])));
      return Bool((v % 2 == 0) == (name == u"ISEVEN"));
    }
    if ((name == u"TODAY" || name == u"NOW") && n == 0) {
      const QDateTime now = QDateTime::currentDateTime();
      // Counts days from the QDate base in the code, which gives the serial numbers of Excel's
      // 1900 date system for present-day dates. NOW adds the part of the local day that has
      // passed, so noon adds 0.5.
      const double days = static_cast<double>(QDate(1899, 12, 30).daysTo(now.date()));
      return Num(name == u"TODAY" ? days : days + now.time().msecsSinceStartOfDay() / 86400000.0);
    }
    return Fail();
  }

  const TSheet &FSheet;
  std::vector<TLexeme> FLex;
  size_t FPos = 0;
  int FDRow, FDCol, FRow, FCol;
  int FDepth = 0;
  bool FOk = true;
};

} // namespace

// Evaluates a rule formula written for the origin cell as if it stood at (ARow, ACol); a leading =
// is optional. Returns false for empty text, for anything Lex rejects, and for any evaluation
// failure or error result. tokens lives until eval is done, because the lexemes point into it.
bool EvaluateSimpleFormula(const TSheet &ASheet, const QString &AFormula, int AOriginRow, int AOriginCol, int ARow,
                           int ACol, TCellValue &AResult) {
  QString text = AFormula.trimmed();
  if (text.startsWith(u'=')) text.remove(0, 1);
  if (text.isEmpty()) return false;
  const std::vector<TFormulaToken> tokens = TokenizeFormula(text);
  bool ok = true;
  std::vector<TLexeme> lex = Lex(text, tokens, ok);
  if (!ok) return false;
  TSimpleEvaluator eval(ASheet, std::move(lex), ARow - AOriginRow, ACol - AOriginCol, ARow, ACol);
  return eval.Run(AResult);
}

// ---------------------------------------------------------------------------------------------
// Rules

std::shared_ptr<const TSheetCondFormats> SheetConditionalFormats(const TSheet &ASheet) {
  // Sheets without xlsx extras get no formats, so an evaluator built for them has no rules.
  if (dynamic_cast<const TXlsxSheetExtras *>(ASheet.Extras.get())) return ReadXlsxConditionalFormats(ASheet);
  return nullptr;
}

// Index is the rule's place before the priority sort, so each rule keeps its own statistics slot
// after sorting.
struct TCondFormatEvaluator::TRuleRef {
  const TCondFormat *Format;
  const TCondRule *Rule;
  size_t Index; // into FStats
};

// Thresholds holds one resolved value for each threshold of the rule, in the rule's order.
struct TCondFormatEvaluator::TStats {
  std::vector<double> Sorted; // the numbers of the ranges, ascending
  double Mean = 0, StdDev = 0;
  QHash<QString, int> Counts; // duplicates: value key -> occurrences
  std::vector<double> Thresholds;
};

namespace {

// Visits the non-empty cells inside the ranges, using binary search over the sorted rows and
// cells, so the cost follows the stored cells rather than the area. A cell inside overlapping
// ranges is visited once for each range.
template <class F> void ForEachValue(const TSheet &ASheet, const std::vector<TCellRange> &ARanges, F &&AVisit) {
  const std::vector<TRowRecord> &rows = ASheet.Rows();
  for (const TCellRange &range : ARanges) {
    auto row = std::lower_bound(rows.begin(), rows.end(), range.Top,
                                [](const TRowRecord &R, int A) { return R.Index < A; });
    for (; row != rows.end() && row->Index <= range.Bottom; ++row) {
      auto cell = std::lower_bound(row->Cells.begin(), row->Cells.end(), range.Left,
                                   [](const TCellRecord &C, int A) { return C.Col < A; });
      for (; cell != row->Cells.end() && cell->Col <= range.Right; ++cell)
        if (cell->Type() != TCellType::ctEmpty) AVisit(row->Index, static_cast<int>(cell->Col));
    }
  }
}

// Builds the key for duplicate counting. The type letter keeps 1 and "1" apart, numbers use 17
// digits so distinct doubles stay distinct, and text is lowercased so "A" and "a" count as
// duplicates.
QString ValueKey(const TCellValue &A) {
  switch (A.Type) {
  case TCellType::ctNumber: return QLatin1Char('n') + QString::number(A.Number, 'g', 17);
  case TCellType::ctString: return QLatin1Char('s') + A.Text.toLower();
  case TCellType::ctBoolean: return A.Number != 0 ? QStringLiteral("bT") : QStringLiteral("bF");
  case TCellType::ctError: return QLatin1Char('e') + A.Text;
  default: return {};
  }
}

// Interpolates linearly between neighbouring values. For {10,20,30,40} and p 0.5, the position is
// 1.5, giving 20 + 10*0.5 = 25; p is clamped to 0..1.
double Percentile(const std::vector<double> &ASorted, double AP) {
  if (ASorted.empty()) return 0;
  const double at = std::clamp(AP, 0.0, 1.0) * static_cast<double>(ASorted.size() - 1);
  const size_t lo = static_cast<size_t>(std::floor(at));
  const size_t hi = std::min(lo + 1, ASorted.size() - 1);
  return ASorted[lo] + (ASorted[hi] - ASorted[lo]) * (at - static_cast<double>(lo));
}

int IconCountOf(const QString &ASet) {
  // Reads the leading digit of the set name, so "5Arrows" gives 5. An empty name, or a digit
  // outside 3..5, gives 3.
  const int n = ASet.isEmpty() ? 3 : ASet.at(0).digitValue();
  return n >= 3 && n <= 5 ? n : 3;
}

} // namespace

// Keeps raw pointers into the formats, which the shared pointer keeps alive. Unsupported rules are
// skipped. FBounds boxes the ranges of all kept rules, so Evaluate can turn away distant cells at
// once. stable_sort keeps the file order among rules of equal priority, and FStats gets one empty
// slot per rule.
TCondFormatEvaluator::TCondFormatEvaluator(const TSheet &ASheet, std::shared_ptr<const TSheetCondFormats> AFormats)
    : FSheet(ASheet), FFormats(std::move(AFormats)) {
  if (!FFormats) return;
  for (const TCondFormat &f : FFormats->Formats)
    for (const TCondRule &r : f.Rules) {
      if (r.Type == TCondRuleType::crUnsupported) continue;
      FRules.push_back({&f, &r, FRules.size()});
      for (const TCellRange &range : f.Ranges) {
        // The first range seeds the box; starting from the default empty box would pull Left and
        // Top down to 0.
        if (FBounds.IsEmpty()) FBounds = range;
        FBounds.Left = std::min(FBounds.Left, range.Left);
        FBounds.Top = std::min(FBounds.Top, range.Top);
        FBounds.Right = std::max(FBounds.Right, range.Right);
        FBounds.Bottom = std::max(FBounds.Bottom, range.Bottom);
      }
    }
  std::stable_sort(FRules.begin(), FRules.end(),
                   [](const TRuleRef &A, const TRuleRef &B) { return A.Rule->Priority < B.Rule->Priority; });
  FStats.resize(FRules.size());
}

TCondFormatEvaluator::~TCondFormatEvaluator() = default;

const TCondFormatEvaluator::TStats &TCondFormatEvaluator::StatsOf(const TRuleRef &ARef) const {
  // Builds the statistics on the first call for a rule and stores them in its slot, so later calls
  // return the same object. Duplicate and unique rules only count values; every other rule
  // collects only numeric cells.
  std::unique_ptr<TStats> &slot = FStats[ARef.Index];
  if (slot) return *slot;
  slot = std::make_unique<TStats>();
  TStats &s = *slot;
  const TCondRule &rule = *ARef.Rule;
  const bool counts = rule.Type == TCondRuleType::crDuplicates || rule.Type == TCondRuleType::crUnique;
  ForEachValue(FSheet, ARef.Format->Ranges, [&](int ARow, int ACol) {
    const TCellValue v = FSheet.CellValue(ARow, ACol);
    if (counts) ++s.Counts[ValueKey(v)];
    else if (v.Type == TCellType::ctNumber) s.Sorted.push_back(v.Number);
  });
  std::sort(s.Sorted.begin(), s.Sorted.end());
  if (!s.Sorted.empty()) {
    double sum = 0;
    for (double v : s.Sorted) sum += v;
    s.Mean = sum / static_cast<double>(s.Sorted.size());
    double sq = 0;
    for (double v : s.Sorted) sq += (v - s.Mean) * (v - s.Mean);
    // This is the population deviation, dividing by the count: {2,4} has mean 3 and deviation 1.
    s.StdDev = std::sqrt(sq / static_cast<double>(s.Sorted.size()));
  }
  // Thresholds of scales, bars and icons, low to high.
  const TCellRange &origin = ARef.Format->Ranges.empty() ? TCellRange{} : ARef.Format->Ranges.front();
  for (const TCondThreshold &t : rule.Thresholds) {
    const double lo = s.Sorted.empty() ? 0 : s.Sorted.front(), hi = s.Sorted.empty() ? 0 : s.Sorted.back();
    double value = 0;
    bool ok = true;
    double given = 0;
    // A threshold value is read as a number, or else evaluated as a simple formula at the origin.
    // A formula that fails or gives no number leaves ok false.
    if (!t.Value.isEmpty()) {
      given = t.Value.toDouble(&ok);
      if (!ok) {
        TCellValue r;
        ok = EvaluateSimpleFormula(FSheet, t.Value, origin.Top, origin.Left, origin.Top, origin.Left, r) &&
             r.Type == TCellType::ctNumber;
        given = r.Number;
      }
    }
    // For numbers 10..50, percent 25 gives 10 + 40*25/100 = 20, and percentile 50 gives the
    // median, 30. Any other type uses the given value, or the lowest number when it could not be
    // read.
    if (t.Type == QLatin1String("min") || t.Type == QLatin1String("autoMin")) value = lo;
    else if (t.Type == QLatin1String("max") || t.Type == QLatin1String("autoMax")) value = hi;
    else if (t.Type == QLatin1String("percent")) value = lo + (hi - lo) * given / 100;
    else if (t.Type == QLatin1String("percentile")) value = Percentile(s.Sorted, given / 100);
    else value = ok ? given : lo;
    s.Thresholds.push_back(value);
  }
  return s;
}

// Tests one rule at one cell. Color scales, data bars and icon sets also write their look into
// ALook, and they do not match when a rule of higher priority already set that look. Evaluate
// calls this only for a cell inside the rule's ranges, so Ranges is not empty here.
bool TCondFormatEvaluator::Matches(const TRuleRef &ARef, int ARow, int ACol, TCondLook &ALook) const {
  const TCondRule &rule = *ARef.Rule;
  const TCellRange origin = ARef.Format->Ranges.front();
  const TCellValue value = FSheet.CellValue(ARow, ACol);
  const bool number = value.Type == TCellType::ctNumber;
  auto formula = [&](int AIndex, TCellValue &AOut) {
    return AIndex < rule.Formulas.size() &&
           EvaluateSimpleFormula(FSheet, rule.Formulas[AIndex], origin.Top, origin.Left, ARow, ACol, AOut);
  };
  // Text rules read strings as stored, empty cells as "", and other values as the sheet displays
  // them.
  auto text = [&]() {
    return value.Type == TCellType::ctString ? value.Text : value.Type == TCellType::ctEmpty ? QString()
                                                                                          : FSheet.DisplayText(ARow, ACol);
  };
  switch (rule.Type) {
  // The cell is compared with the first formula's result using CompareValues. For between, the
  // bounds may come in either order: between 10 and 5 matches 7.
  case TCondRuleType::crCellIs: {
    TCellValue a, b;
    if (!formula(0, a)) return false;
    const int c = CompareValues(value, a);
    const QString &op = rule.Operator;
    if (op == QLatin1String("between") || op == QLatin1String("notBetween")) {
      if (!formula(1, b)) return false;
      const bool ordered = CompareValues(a, b) <= 0;
      const TCellValue &low = ordered ? a : b, &high = ordered ? b : a;
      const bool in = CompareValues(value, low) >= 0 && CompareValues(value, high) <= 0;
      return op == QLatin1String("between") ? in : !in;
    }
    if (op == QLatin1String("equal")) return c == 0;
    if (op == QLatin1String("notEqual")) return c != 0;
    if (op == QLatin1String("greaterThan")) return c > 0;
    if (op == QLatin1String("lessThan")) return c < 0;
    if (op == QLatin1String("greaterThanOrEqual")) return c >= 0;
    if (op == QLatin1String("lessThanOrEqual")) return c <= 0;
    return false;
  }
  case TCondRuleType::crExpression: {
    TCellValue r;
    if (!formula(0, r)) return false;
    // A text result never matches. Numbers and booleans match when nonzero, and an empty result
    // counts as 0.
    if (r.Type == TCellType::ctString) return false;
    return r.Number != 0;
  }
  case TCondRuleType::crTop10: {
    if (!number) return false;
    const TStats &s = StatsOf(ARef);
    if (s.Sorted.empty()) return false;
    const size_t n = s.Sorted.size();
    // k is a count, or with Percent that share of the numbers rounded down, then clamped to 1..n.
    // The top 10% of 25 numbers gives k 2, so values at least the second largest match, and ties
    // at the cutoff all match.
    size_t k = rule.Percent ? static_cast<size_t>(std::floor(static_cast<double>(n) * rule.Rank / 100.0))
                            : static_cast<size_t>(std::max(0, rule.Rank));
    k = std::clamp<size_t>(k, 1, n);
    return rule.Bottom ? value.Number <= s.Sorted[k - 1] : value.Number >= s.Sorted[n - k];
  }
  case TCondRuleType::crAboveAverage: {
    if (!number) return false;
    const TStats &s = StatsOf(ARef);
    if (s.Sorted.empty()) return false;
    // The bound is the mean moved StdDev deviations up or down. With mean 50 and deviation 10, a
    // below-average rule with StdDev 1 uses 40.
    const double bound = s.Mean + (rule.AboveAverage ? 1 : -1) * rule.StdDev * s.StdDev;
    if (rule.AboveAverage) return rule.EqualAverage ? value.Number >= bound : value.Number > bound;
    return rule.EqualAverage ? value.Number <= bound : value.Number < bound;
  }
  case TCondRuleType::crDuplicates:
  case TCondRuleType::crUnique: {
    if (value.Type == TCellType::ctEmpty) return false;
    const int count = StatsOf(ARef).Counts.value(ValueKey(value));
    return rule.Type == TCondRuleType::crDuplicates ? count > 1 : count == 1;
  }
  case TCondRuleType::crContainsText: return text().contains(rule.Text, Qt::CaseInsensitive);
  case TCondRuleType::crNotContainsText: return !text().contains(rule.Text, Qt::CaseInsensitive);
  case TCondRuleType::crBeginsWith: return text().startsWith(rule.Text, Qt::CaseInsensitive);
  case TCondRuleType::crEndsWith: return text().endsWith(rule.Text, Qt::CaseInsensitive);
  case TCondRuleType::crBlanks: return value.Type == TCellType::ctEmpty || text().trimmed().isEmpty();
  case TCondRuleType::crNoBlanks: return !(value.Type == TCellType::ctEmpty || text().trimmed().isEmpty());
  case TCondRuleType::crErrors: return value.Type == TCellType::ctError;
  case TCondRuleType::crNoErrors: return value.Type != TCellType::ctError;
  case TCondRuleType::crColorScale: {
    // The value picks the segment between two neighbouring thresholds, and FillMix is its position
    // in that segment. Thresholds 0, 50, 100 with value 75 pick colors 1 and 2 with mix 0.5;
    // values outside the thresholds clamp to the end colors.
    if (!number || ALook.Fill.IsSet() || rule.Colors.size() < 2) return false;
    const TStats &s = StatsOf(ARef);
    const size_t stops = std::min(s.Thresholds.size(), rule.Colors.size());
    if (stops < 2) return false;
    const double v = value.Number;
    size_t i = 0;
    while (i + 2 < stops && v > s.Thresholds[i + 1]) ++i;
    const double lo = s.Thresholds[i], hi = s.Thresholds[i + 1];
    ALook.Fill = rule.Colors[i];
    ALook.FillTo = rule.Colors[i + 1];
    ALook.FillMix = hi > lo ? std::clamp((v - lo) / (hi - lo), 0.0, 1.0) : (v >= hi ? 1.0 : 0.0);
    return true;
  }
  case TCondRuleType::crDataBar: {
    if (!number || ALook.Bar >= 0 || rule.Colors.empty()) return false;
    const TStats &s = StatsOf(ARef);
    if (s.Thresholds.size() < 2) return false;
    const double lo = s.Thresholds[0], hi = s.Thresholds[1];
    // Only the first two thresholds count, and equal thresholds give a full bar. With 0 and 100,
    // the value 25 gives 0.1 + 0.8*0.25 = 0.3.
    const double t = hi > lo ? std::clamp((value.Number - lo) / (hi - lo), 0.0, 1.0) : 1.0;
    ALook.Bar = 0.1 + 0.8 * t; // the shortest bar keeps a tenth of the cell, the longest leaves one
    ALook.BarColor = rule.Colors.front();
    ALook.HideValue = ALook.HideValue || !rule.ShowValue;
    return true;
  }
  case TCondRuleType::crIconSet: {
    if (!number || ALook.Icon >= 0) return false;
    const TStats &s = StatsOf(ARef);
    const int count = IconCountOf(rule.IconSet);
    int icon = 0;
    // Each threshold after the first that the value passes raises the icon, and the last one
    // passed wins. Three icons with thresholds 0, 33, 67 and value 50 give icon 1. Reverse counts
    // from the other end.
    for (size_t i = 1; i < s.Thresholds.size() && static_cast<int>(i) < count; ++i) {
      const bool gte = rule.Thresholds[i].GreaterOrEqual;
      if (gte ? value.Number >= s.Thresholds[i] : value.Number > s.Thresholds[i]) icon = static_cast<int>(i);
    }
    ALook.IconSet = rule.IconSet.isEmpty() ? QStringLiteral("3TrafficLights1") : rule.IconSet;
    ALook.IconCount = count;
    ALook.Icon = rule.Reverse ? count - 1 - icon : icon;
    ALook.HideValue = ALook.HideValue || !rule.ShowValue;
    return true;
  }
  default: return false;
  }
}

// Walks the rules in priority order after the bounds check. A matching rule's differential style
// fills only properties still unset. StopIfTrue ends the walk at the first matching rule that has
// it, whether or not that rule has a style.
TCondLook TCondFormatEvaluator::Evaluate(int ARow, int ACol) const {
  TCondLook look;
  if (FRules.empty() || !FBounds.Contains(ARow, ACol)) return look;
  for (const TRuleRef &ref : FRules) {
    bool inside = false;
    for (const TCellRange &r : ref.Format->Ranges)
      if (r.Contains(ARow, ACol)) { inside = true; break; }
    if (!inside || !Matches(ref, ARow, ACol, look)) continue;
    const TCondRule &rule = *ref.Rule;
    if (rule.DxfId >= 0 && static_cast<size_t>(rule.DxfId) < FFormats->Styles.size()) {
      // A rule of higher priority that set a property keeps it.
      const TCondDiffStyle &d = FFormats->Styles[static_cast<size_t>(rule.DxfId)];
      if (d.Fill.IsSet() && !look.Fill.IsSet()) look.Fill = d.Fill;
      if (d.FontColor.IsSet() && !look.FontColor.IsSet()) look.FontColor = d.FontColor;
      if (d.Bold && !look.Bold) look.Bold = d.Bold;
      if (d.Italic && !look.Italic) look.Italic = d.Italic;
      if (d.Strike && !look.Strike) look.Strike = d.Strike;
      if (d.Underline && !look.Underline) look.Underline = d.Underline;
    }
    if (rule.StopIfTrue) break;
  }
  return look;
}
