// The worksheet functions: logic, information, lookup, math, statistics, text, dates, finance.

#include "sheet/calc/CalcInternal.h"

#include "sheet/NumberFormat.h"

#include <QDate>
#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <numeric>

namespace Calc {
namespace {

using C_ = TEvalContext;

// ---------------------------------------------------------------- argument helpers

bool Has(C_ &C, const int *A, int N, int I) { return I < N && !C.IsMissing(A[I]); }

TValue V(C_ &C, int ANode) { return Deref(C, C.Eval(ANode)); }

// Converts one argument with ToNumber; on failure the code ToNumber reports is wrapped as an error
// value in AErr, so the caller can return it as the function's result.
bool GetNum(C_ &C, int ANode, double &AX, TValue &AErr) {
  const TValue v = V(C, ANode);
  int e = 0;
  if (ToNumber(v, AX, e)) return true;
  AErr = TValue::Error(e);
  return false;
}
// Same contract as GetNum, with ToBool: true on success, otherwise AErr holds the error built from
// the reported code.
bool GetBool(C_ &C, int ANode, bool &AX, TValue &AErr) {
  const TValue v = V(C, ANode);
  int e = 0;
  if (ToBool(v, AX, e)) return true;
  AErr = TValue::Error(e);
  return false;
}

#define NUM(I, X)                                                                                  \
  double X = 0;                                                                                    \
  {                                                                                                \
    TValue e_;                                                                                     \
    if (!GetNum(C, A[I], X, e_)) return e_;                                                        \
  }
#define NUMOPT(I, X, DEF)                                                                          \
  double X = (DEF);                                                                                \
  if (Has(C, A, N, I)) {                                                                           \
    TValue e_;                                                                                     \
    if (!GetNum(C, A[I], X, e_)) return e_;                                                        \
  }
// Text form of argument I; an error value is returned from the enclosing function as is, rather
// than being turned into its text.
#define STR(I, S)                                                                                  \
  QString S;                                                                                       \
  {                                                                                                \
    const TValue v_ = V(C, A[I]);                                                                  \
    if (v_.IsErr()) return v_;                                                                     \
    S = ToText(v_);                                                                                \
  }
// Optional Boolean argument with default DEF, read through GetBool, so a number or text that
// ToBool rejects ends the function with that error.
#define BOOLOPT(I, X, DEF)                                                                         \
  bool X = (DEF);                                                                                  \
  if (Has(C, A, N, I)) {                                                                           \
    TValue e_;                                                                                     \
    if (!GetBool(C, A[I], X, e_)) return e_;                                                       \
  }

// Wraps every computed number; infinities and NaN, e.g. from exp(1000), 171 factorial or a
// negative base with a fractional power, become eNum instead of being stored.
TValue Num(double X) {
  if (!std::isfinite(X)) return TValue::Error(eNum);
  return TValue::Number(X);
}

// Visits every value an argument stands for: the cells of a reference, the items of an array
// (AFromRef true), or the argument's own value (false).
template <class F> void Walk(C_ &C, int ANode, F &&AVisit) {
  // Plain Eval, not V: a reference must stay a reference here so its cells can be visited one by
  // one.
  TValue v = C.Eval(ANode);
  if (v.Kind == TValue::vRef) {
    // The position arguments ForEachValue passes are dropped; visitors only see the value and the
    // flag saying it came from a range.
    C.ForEachValue(v.Ref, [&](int, int, int, const TValue &x) { AVisit(x, true); });
  } else if (v.Kind == TValue::vArr) {
    // Array items are flagged like cells of a reference, so literal arrays follow the same skip
    // rules as ranges.
    for (const TValue &x : v.Arr->Items) AVisit(x, true);
  } else {
    AVisit(v, false);
  }
}

// The numbers of the arguments as SUM, AVERAGE, MIN, MAX see them: numbers (and dates) in
// references, direct arguments coerced; AAll (the *A functions): texts count as 0, Booleans too.
bool Numbers(C_ &C, const int *A, int N, std::vector<double> &AOut, TValue &AErr, bool AAll = false) {
  // ok doubles as the loop guard and as the stop flag inside the visitor, because Walk cannot be
  // left early.
  bool ok = true;
  for (int i = 0; i < N && ok; ++i) {
    if (C.IsMissing(A[i])) continue;
    Walk(C, A[i], [&](const TValue &x, bool fromRef) {
      // Once an error has been stored, the remaining visits of the same Walk return at once so the
      // first error wins.
      if (!ok) return;
      if (x.Kind == TValue::vErr) { AErr = x; ok = false; return; }
      if (x.Kind == TValue::vNum) { AOut.push_back(x.Num); return; }
      // Inside ranges and arrays only numbers count; with AAll a text adds 0 and a Boolean adds
      // its stored Num, any other kind is skipped.
      if (fromRef) {
        if (AAll && x.Kind == TValue::vStr) AOut.push_back(0);
        if (AAll && x.Kind == TValue::vBool) AOut.push_back(x.Num);
        return;
      }
      double d;
      int e;
      // A direct argument that is empty (for example a cell reference already dereferenced to a
      // blank) is skipped rather than counted as 0.
      if (x.Kind == TValue::vEmpty) return;
      // Any other direct argument must convert with ToNumber; a text that fails ends the whole
      // call with the conversion error.
      if (!ToNumber(x, d, e)) { AErr = TValue::Error(e); ok = false; return; }
      AOut.push_back(d);
    });
  }
  return ok;
}

// ---------------------------------------------------------------- criteria (COUNTIF and family)

bool WildMatch(const QString &AP, int APi, const QString &AS, int ASi) {
  // Recursive glob match from pattern index APi and subject index ASi: '*' is any run, '?' one
  // character, '~' escapes the next wildcard; letters compare case-folded.
  while (APi < AP.size()) {
    const QChar p = AP[APi];
    if (p == u'*') {
      while (APi < AP.size() && AP[APi] == u'*') ++APi;
      if (APi == AP.size()) return true;
      // Tries every split point for the star, including the empty tail where k equals the subject
      // length, and succeeds at the first that lets the rest match.
      for (int k = ASi; k <= AS.size(); ++k)
        if (WildMatch(AP, APi, AS, k)) return true;
      return false;
    }
    // Every non-star pattern character needs a subject character, so "a?" fails against "a".
    if (ASi >= AS.size()) return false;
    if (p == u'?') { ++APi; ++ASi; continue; }
    QChar lit = p;
    // A tilde escapes only '*', '?' or '~'; e.g. "~*" matches a literal star, while "~x" compares
    // the tilde itself and then 'x'.
    if (p == u'~' && APi + 1 < AP.size() && (AP[APi + 1] == u'*' || AP[APi + 1] == u'?' || AP[APi + 1] == u'~')) {
      lit = AP[APi + 1];
      ++APi;
    }
    // Case folding on both sides makes "ABC" match "abc".
    if (lit.toCaseFolded() != AS[ASi].toCaseFolded()) return false;
    ++APi;
    ++ASi;
  }
  // The pattern is used up, so the match holds only if the subject is also used up; "a?" against
  // "abc" fails here.
  return ASi == AS.size();
}

// A parsed criterion as used by COUNTIF and the *IFS functions: an operator, the operand, and
// flags that choose how Matches compares.
struct TCriterion {
  enum { oEq, oNe, oLt, oLe, oGt, oGe } Op = oEq;
  TValue Val;
  bool Numeric = false, Wild = false, Blank = false;

  // Numbers, Booleans and errors given directly become the operand with equality; only texts are
  // parsed for an operator prefix.
  explicit TCriterion(const TValue &AV) {
    if (AV.Kind == TValue::vNum || AV.Kind == TValue::vBool || AV.Kind == TValue::vErr) {
      Val = AV;
      Numeric = AV.Kind == TValue::vNum;
      return;
    }
    QString s = AV.Kind == TValue::vEmpty ? QString() : AV.Str;
    // An empty criterion behaves like the number 0 compared for equality.
    if (AV.Kind == TValue::vEmpty) { Val = TValue::Number(0); Numeric = true; return; }
    // Two-character operators are tested before their one-character prefixes, so "<=5" becomes oLe
    // with operand "5" rather than oLt with "=5".
    if (s.startsWith(QLatin1String("<="))) { Op = oLe; s = s.mid(2); }
    else if (s.startsWith(QLatin1String(">="))) { Op = oGe; s = s.mid(2); }
    else if (s.startsWith(QLatin1String("<>"))) { Op = oNe; s = s.mid(2); }
    else if (s.startsWith(u'<')) { Op = oLt; s = s.mid(1); }
    else if (s.startsWith(u'>')) { Op = oGt; s = s.mid(1); }
    else if (s.startsWith(u'=')) { Op = oEq; s = s.mid(1); }
    double d;
    // An operator with nothing after it, such as "=" or "<>", becomes a test for blank cells.
    if (s.isEmpty()) { Blank = true; Val = TValue::Text(s); return; }
    // A numeric operand switches to numeric comparison, e.g. ">=10" gives oGe with the number 10.
    if (ParseNumberText(s, d)) { Val = TValue::Number(d); Numeric = true; return; }
    if (s.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0) { Val = TValue::Bool(true); return; }
    if (s.compare(QLatin1String("FALSE"), Qt::CaseInsensitive) == 0) { Val = TValue::Bool(false); return; }
    // A nonzero ErrorCode means the operand is the text of an error, and the criterion then
    // matches cells holding that error.
    if (const int e = ErrorCode(s)) { Val = TValue::Error(e); return; }
    Val = TValue::Text(s);
    // Wildcards apply only with = and <>; with "<a*" the star is compared literally as part of the
    // text.
    Wild = (Op == oEq || Op == oNe) && (s.contains(u'*') || s.contains(u'?') || s.contains(u'~'));
  }
  bool Matches(const TValue &AX) const {
    // Blank criteria: "=" matches an empty cell or empty text, "<>" matches everything else, and
    // ordering operators never match.
    if (Blank) {
      const bool empty = AX.Kind == TValue::vEmpty || (AX.Kind == TValue::vStr && AX.Str.isEmpty());
      if (Op == oEq) return empty;
      if (Op == oNe) return !empty;
      return false;
    }
    bool same = false;
    int cmp = 0;
    bool comparable = false;
    if (Numeric) {
      double d = 0;
      if (AX.Kind == TValue::vNum) { d = AX.Num; comparable = true; }
      else if (AX.Kind == TValue::vStr && Op == oEq) {
        // "=5" also finds the text "5"
        comparable = ParseNumberText(AX.Str, d) && !AX.Str.trimmed().isEmpty() && Op == oEq && false;
      }
      if (comparable) {
        // Both sides go through Round15 before the three-way comparison, so the criterion and the
        // cell are compared as rounded values.
        const double x = Round15(d), y = Round15(Val.Num);
        cmp = x < y ? -1 : x > y ? 1 : 0;
      }
    } else if (Val.Kind == TValue::vStr) {
      if (AX.Kind == TValue::vStr) {
        comparable = true;
        // A wildcard match gives only equal (0) or unequal (1); that is enough because Wild is set
        // only for = and <>.
        if (Wild) cmp = WildMatch(Val.Str, 0, AX.Str, 0) ? 0 : 1;
        else cmp = AX.Str.compare(Val.Str, Qt::CaseInsensitive);
        cmp = cmp < 0 ? -1 : cmp > 0 ? 1 : 0;
      } else if (AX.Kind == TValue::vEmpty && Op == oNe) {
        // An empty cell against a text criterion with "<>" counts as a match, e.g. "<>apple"
        // counts blanks.
        return true;
      }
    } else if (Val.Kind == TValue::vBool) {
      // Booleans compare only with Booleans, through their stored Num values.
      if (AX.Kind == TValue::vBool) { comparable = true; cmp = AX.Num < Val.Num ? -1 : AX.Num > Val.Num ? 1 : 0; }
    } else if (Val.Kind == TValue::vErr) {
      // Errors compare only with errors and only for equality of the code; any other operator sees
      // them as unequal (cmp 1).
      if (AX.Kind == TValue::vErr) { comparable = true; cmp = AX.Err == Val.Err ? 0 : 1; }
    }
    // Values of a kind the criterion cannot compare match only "<>": ">5" never matches the text
    // "abc", but "<>5" does.
    if (!comparable) return Op == oNe;
    same = cmp == 0;
    switch (Op) {
    case oEq: return same;
    case oNe: return !same;
    case oLt: return cmp < 0;
    case oLe: return cmp <= 0;
    case oGt: return cmp > 0;
    default: return cmp >= 0;
    }
  }
};

// A range argument as an area (criteria functions need references); arrays are accepted too.
struct TGrid {
  // Either a reference or an array; Grid wraps a plain value as a 1x1 array so every caller reads
  // through At.
  TValue Src; // vRef or vArr
  int Rows = 0, Cols = 0;
  bool Ok = false;
  // R and Co are offsets from the top-left of the area or array, and the caller keeps them inside
  // Rows and Cols.
  TValue At(C_ &C, int R, int Co) const {
    if (Src.Kind == TValue::vArr) return Src.Arr->At(R, Co);
    return C.CellValue(Src.Ref.Sheet, Src.Ref.R1 + R, Src.Ref.C1 + Co);
  }
};

// Builds a TGrid from one argument; an error value leaves Ok false and Src holding the error so
// the caller can return it.
TGrid Grid(C_ &C, int ANode) {
  TGrid g;
  TValue v = C.Eval(ANode);
  if (v.Kind == TValue::vRef) {
    g.Src = v;
    g.Rows = v.Ref.Rows();
    g.Cols = v.Ref.Cols();
    g.Ok = true;
  } else if (v.Kind == TValue::vArr) {
    g.Src = v;
    g.Rows = v.Arr->Rows;
    g.Cols = v.Arr->Cols;
    g.Ok = true;
  } else if (v.Kind != TValue::vErr) {
    auto one = std::make_shared<TArray>(1, 1);
    one->At(0, 0) = v;
    g.Src = TValue::Array(one);
    g.Rows = g.Cols = 1;
    g.Ok = true;
  } else {
    g.Src = v;
  }
  return g;
}

// Same-shaped areas of a *IFS: AReduce gets (row, col) of every cell meeting all criteria.
template <class F>
TValue ForMatches(C_ &C, const int *APairs, int APairCount, const TGrid *ASum, F &&AOnMatch) {
  // APairs holds range and criterion nodes alternately; each pair is evaluated in order and the
  // first range error is returned.
  std::vector<TGrid> ranges;
  std::vector<TCriterion> crits;
  for (int i = 0; i < APairCount; ++i) {
    TGrid g = Grid(C, APairs[2 * i]);
    if (!g.Ok) return g.Src;
    ranges.push_back(g);
    crits.emplace_back(V(C, APairs[2 * i + 1]));
  }
  // With no pairs at all there is nothing to match against, so the result is eValue.
  if (ranges.empty()) return TValue::Error(eValue);
  const int rows = ranges[0].Rows, cols = ranges[0].Cols;
  // Every criteria range must have the shape of the first, e.g. A1:A10 with B1:B9 gives eValue.
  for (const TGrid &g : ranges)
    if (g.Rows != rows || g.Cols != cols) return TValue::Error(eValue);
  (void)ASum;
  // walk the first range's stored cells when the criterion cannot match a blank
  const bool blankMatches = crits[0].Matches(TValue());
  if (!blankMatches && ranges[0].Src.Kind == TValue::vRef) {
    TArea a = ranges[0].Src.Ref;
    // Limits the walk to the first sheet of the area.
    a.LastSheet = a.Sheet;
    std::vector<std::pair<int, int>> hits;
    C.ForEachValue(a, [&](int, int r, int c, const TValue &x) {
      // Hits are stored as offsets from the area's top-left so they address the same cell in every
      // other range.
      if (crits[0].Matches(x)) hits.push_back({r - a.R1, c - a.C1});
    });
    // The remaining criteria are checked at the same offset in their own ranges before the match
    // is reported.
    for (auto [r, c] : hits) {
      bool all = true;
      for (size_t k = 1; k < ranges.size() && all; ++k) all = crits[k].Matches(ranges[k].At(C, r, c));
      if (all) AOnMatch(r, c);
    }
    return TValue();
  }
  // Otherwise every cell is visited, which is required when blanks can match, e.g. COUNTIF(A1:A3,
  // "") must count empty cells.
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      bool all = true;
      for (size_t k = 0; k < ranges.size() && all; ++k) all = crits[k].Matches(ranges[k].At(C, r, c));
      if (all) AOnMatch(r, c);
    }
  return TValue();
}

// The values to add/average: the sum range, sized like the criteria range from its top-left.
TValue IfsAggregate(C_ &C, const int *A, int N, int AKind /*0 sum 1 count 2 avg 3 max 4 min*/, bool ASingle) {
  // SUMIF(range, crit, [sum]); SUMIFS(sum, r1, c1, ...); COUNTIFS(r1, c1, ...)
  TGrid sum;
  // Criterion pairs in the layout ForMatches expects; the sum grid stays default (not Ok) for the
  // counting functions.
  std::vector<int> pairs;
  // SUMIF and AVERAGEIF take range and criterion first and use the optional third argument, or the
  // criteria range itself, as the values.
  if (ASingle) {
    pairs = {A[0], A[1]};
    if (AKind != 1) {
      sum = Grid(C, Has(C, A, N, 2) ? A[2] : A[0]);
      if (!sum.Ok) return sum.Src;
    }
  } else if (AKind == 1) {
    if (N % 2) return TValue::Error(eValue);
    pairs.assign(A, A + N);
  } else {
    // SUMIFS and its relatives need the value range plus at least one complete pair, so N is odd
    // and at least 3.
    if (N < 3 || (N - 1) % 2) return TValue::Error(eValue);
    sum = Grid(C, A[0]);
    if (!sum.Ok) return sum.Src;
    pairs.assign(A + 1, A + N);
  }
  // best is seeded by the first numeric match (count still 0), so MAXIFS over negative values does
  // not start from 0.
  double total = 0, best = 0;
  std::int64_t count = 0;
  TValue err;
  bool failed = false;
  // pairs.size() / 2 is the number of criterion pairs passed on.
  TValue r = ForMatches(C, pairs.data(), int(pairs.size()) / 2, &sum, [&](int R, int Co) {
    // Counting needs no values: every cell meeting all criteria counts, whatever it holds.
    if (AKind == 1) { ++count; return; }
    TValue x;
    if (sum.Src.Kind == TValue::vRef) {
      // A reference sum range is read at the match offset from its top-left even past its own
      // size, so SUMIF(A1:A3, ">0", B1) reads B1:B3.
      if (ASingle || true) x = C.CellValue(sum.Src.Ref.Sheet, sum.Src.Ref.R1 + R, sum.Src.Ref.C1 + Co);
    } else if (R < sum.Rows && Co < sum.Cols) {
      // An array sum range is read only inside its shape; offsets outside leave x empty, which is
      // skipped below.
      x = sum.At(C, R, Co);
    }
    // Only the first error among the matched values is kept; it is returned after matching, so
    // criterion errors from ForMatches come first.
    if (x.Kind == TValue::vErr) { if (!failed) { failed = true; err = x; } return; }
    // Texts, Booleans and blanks are ignored, so AVERAGEIF divides by the number of matched
    // numbers only.
    if (x.Kind != TValue::vNum) return;
    if (count == 0) best = x.Num;
    else if (AKind == 3) best = std::max(best, x.Num);
    else if (AKind == 4) best = std::min(best, x.Num);
    total += x.Num;
    ++count;
  });
  if (r.IsErr()) return r;
  if (failed) return err;
  switch (AKind) {
  case 0: return Num(total);
  case 1: return TValue::Number(double(count));
  // Averaging zero numbers gives eDiv0, e.g. AVERAGEIF over a range where nothing matches.
  case 2: return count ? Num(total / double(count)) : TValue::Error(eDiv0);
  // MAXIFS and MINIFS return 0 when no matched cell holds a number.
  default: return TValue::Number(count ? best : 0);
  }
}

// ---------------------------------------------------------------- logic

TValue FnIf(C_ &C, const int *A, int N) {
  bool b;
  TValue e;
  // In an array formula the condition is evaluated as an array and, when it has more than one
  // item, the result is built item by item.
  if (C.InArrayFormula()) {
    // element by element: IF(A1:A9>0, A1:A9) in an array formula
    TValue c = C.EvalArray(A[0]);
    if (c.Kind == TValue::vArr && c.Arr->Items.size() > 1) {
      // A missing value_if_true becomes 0 here; a missing value_if_false becomes 0, while an
      // absent one becomes FALSE.
      TValue t = N > 1 && !C.IsMissing(A[1]) ? C.EvalArray(A[1]) : TValue::Number(0);
      TValue f = N > 2 ? (C.IsMissing(A[2]) ? TValue::Number(0) : C.EvalArray(A[2])) : TValue::Bool(false);
      auto out = std::make_shared<TArray>(c.Arr->Rows, c.Arr->Cols);
      // Picks item (r, col) of a branch value: one-row or one-column arrays are stretched across
      // the condition, scalars are used as they are, and positions outside a smaller array give
      // eNA.
      auto pick = [](const TValue &v, int r, int col) -> TValue {
        if (v.Kind != TValue::vArr) return v;
        const int rr = v.Arr->Rows == 1 ? 0 : r, cc = v.Arr->Cols == 1 ? 0 : col;
        if (rr >= v.Arr->Rows || cc >= v.Arr->Cols) return TValue::Error(eNA);
        return v.Arr->At(rr, cc);
      };
      for (int r = 0; r < c.Arr->Rows; ++r)
        for (int col = 0; col < c.Arr->Cols; ++col) {
          const TValue &x = c.Arr->At(r, col);
          int ec;
          // An error item in the condition is copied to the same position of the result, and a
          // non-Boolean item that ToBool rejects becomes its error.
          if (x.IsErr()) { out->At(r, col) = x; continue; }
          if (!ToBool(x, b, ec)) { out->At(r, col) = TValue::Error(ec); continue; }
          out->At(r, col) = pick(b ? t : f, r, col);
        }
      return TValue::Array(out);
    }
  }
  // Scalar path: only the chosen branch is evaluated, so an error in the other branch never shows.
  TValue cond = V(C, A[0]);
  int ec;
  if (!ToBool(cond, b, ec)) return TValue::Error(ec);
  // IF(x) with no second argument returns TRUE when x is true, while IF(x,) with an empty slot
  // returns 0.
  if (b) return N > 1 ? (C.IsMissing(A[1]) ? TValue::Number(0) : C.Eval(A[1])) : TValue::Bool(true);
  if (N > 2) return C.IsMissing(A[2]) ? TValue::Number(0) : C.Eval(A[2]);
  return TValue::Bool(false);
}
TValue FnIfs(C_ &C, const int *A, int N) {
  // Arguments come as condition and value pairs, so an odd count is rejected.
  if (N % 2) return TValue::Error(eValue);
  for (int i = 0; i < N; i += 2) {
    bool b;
    TValue e;
    // Conditions are tested in order and a condition error ends the search at once; values after
    // the first true condition are never evaluated.
    if (!GetBool(C, A[i], b, e)) return e;
    if (b) return C.Eval(A[i + 1]);
  }
  // No condition was true, so the result is eNA.
  return TValue::Error(eNA);
}
TValue FnIfError(C_ &C, const int *A, int N) {
  (void)N;
  // The undereferenced value is kept and returned when there is no error, so a reference result
  // stays a reference for the caller.
  TValue v = C.Eval(A[0]);
  TValue d = Deref(C, v);
  // Any error in the first argument selects the fallback; an empty fallback slot gives 0.
  if (d.IsErr()) return C.IsMissing(A[1]) ? TValue::Number(0) : C.Eval(A[1]);
  return v;
}
TValue FnIfNa(C_ &C, const int *A, int N) {
  (void)N;
  TValue v = C.Eval(A[0]);
  TValue d = Deref(C, v);
  // Only eNA selects the fallback; every other error passes through unchanged.
  if (d.IsErr() && d.Err == eNA) return C.IsMissing(A[1]) ? TValue::Number(0) : C.Eval(A[1]);
  return v;
}
TValue Logical(C_ &C, const int *A, int N, int AKind /*0 and 1 or 2 xor*/) {
  // result starts true for AND and false for OR; XOR ignores it and counts true values instead.
  bool any = false, result = AKind == 0;
  int trues = 0;
  TValue err;
  bool failed = false;
  for (int i = 0; i < N && !failed; ++i)
    Walk(C, A[i], [&](const TValue &x, bool fromRef) {
      if (failed) return;
      if (x.Kind == TValue::vErr) { err = x; failed = true; return; }
      bool b;
      int e;
      // Numbers and Booleans are true when their Num is nonzero, whether given directly or found
      // in a range.
      if (x.Kind == TValue::vNum || x.Kind == TValue::vBool) b = x.Num != 0;
      else if (fromRef || x.Kind == TValue::vEmpty) return;
      else if (!ToBool(x, b, e)) { err = TValue::Error(e); failed = true; return; }
      any = true;
      if (b) ++trues;
      if (AKind == 0) result = result && b;
      if (AKind == 1) result = result || b;
    });
  if (failed) return err;
  // When nothing counted, for example AND over a range holding only text, the result is eValue.
  if (!any) return TValue::Error(eValue);
  // XOR is true for an odd number of true values, e.g. XOR(TRUE, TRUE, TRUE) is TRUE.
  if (AKind == 2) return TValue::Bool(trues % 2 == 1);
  return TValue::Bool(result);
}
TValue FnAnd(C_ &C, const int *A, int N) { return Logical(C, A, N, 0); }
TValue FnOr(C_ &C, const int *A, int N) { return Logical(C, A, N, 1); }
TValue FnXor(C_ &C, const int *A, int N) { return Logical(C, A, N, 2); }
TValue FnNot(C_ &C, const int *A, int N) {
  (void)N;
  bool b;
  TValue e;
  if (!GetBool(C, A[0], b, e)) return e;
  return TValue::Bool(!b);
}
TValue FnTrue(C_ &, const int *, int) { return TValue::Bool(true); }
TValue FnFalse(C_ &, const int *, int) { return TValue::Bool(false); }
TValue FnSwitch(C_ &C, const int *A, int N) {
  // The first argument is the value to match; the rest are value and result pairs, with an
  // optional trailing default.
  TValue x = V(C, A[0]);
  if (x.IsErr()) return x;
  int i = 1;
  // The loop stops before a lone last argument, which is then the default; in SWITCH(2, 1, "a", 2,
  // "b", "z") argument 4 ("b") is returned.
  for (; i + 1 < N; i += 2) {
    TValue k = V(C, A[i]);
    if (k.IsErr()) return k;
    // Kinds must agree exactly, so the number 1 never equals TRUE or the text "1", and a blank
    // matches only a blank.
    if (k.Kind == x.Kind || (k.Kind != TValue::vEmpty && x.Kind != TValue::vEmpty))
      if (CompareValues(x, k) == 0 && (x.Kind == k.Kind)) return C.Eval(A[i + 1]);
  }
  if (i < N) return C.Eval(A[i]);
  return TValue::Error(eNA);
}
TValue FnChoose(C_ &C, const int *A, int N) {
  // The index is cut toward zero by the int conversion, so CHOOSE(2.9, "a", "b", "c") returns "b";
  // only the chosen argument is evaluated.
  NUM(0, k);
  const int i = int(k);
  if (i < 1 || i >= N) return TValue::Error(eValue);
  return C.Eval(A[i]);
}

// ---------------------------------------------------------------- information

TValue IsKind(C_ &C, const int *A, int AKind) {
  // The raw result is kept so ISREF can see the reference before Deref replaces it with a value.
  TValue raw = C.Eval(A[0]);
  TValue v = Deref(C, raw);
  switch (AKind) {
  case 0: return TValue::Bool(v.IsErr() && v.Err == eNA);
  case 1: return TValue::Bool(v.IsErr());
  case 2: return TValue::Bool(v.IsErr() && v.Err != eNA);
  case 3: return TValue::Bool(v.Kind == TValue::vNum);
  case 4: return TValue::Bool(v.Kind == TValue::vStr);
  // ISNONTEXT is true for every non-text kind, including blanks and errors.
  case 5: return TValue::Bool(v.Kind != TValue::vStr);
  case 6: return TValue::Bool(v.Kind == TValue::vEmpty);
  case 7: return TValue::Bool(v.Kind == TValue::vBool);
  case 8: return TValue::Bool(raw.Kind == TValue::vRef);
  default: return TValue::Bool(false);
  }
}
TValue FnIsNa(C_ &C, const int *A, int) { return IsKind(C, A, 0); }
TValue FnIsError(C_ &C, const int *A, int) { return IsKind(C, A, 1); }
TValue FnIsErr(C_ &C, const int *A, int) { return IsKind(C, A, 2); }
TValue FnIsNumber(C_ &C, const int *A, int) { return IsKind(C, A, 3); }
TValue FnIsText(C_ &C, const int *A, int) { return IsKind(C, A, 4); }
TValue FnIsNonText(C_ &C, const int *A, int) { return IsKind(C, A, 5); }
TValue FnIsBlank(C_ &C, const int *A, int) { return IsKind(C, A, 6); }
TValue FnIsLogical(C_ &C, const int *A, int) { return IsKind(C, A, 7); }
TValue FnIsRef(C_ &C, const int *A, int) { return IsKind(C, A, 8); }
TValue FnIsEven(C_ &C, const int *A, int N) {
  (void)N;
  NUM(0, x);
  // The value is truncated before the parity test, so 3.7 tests as 3; for -3, fmod gives -1 and
  // the number counts as odd.
  return TValue::Bool(std::fmod(std::trunc(x), 2) == 0);
}
TValue FnIsOdd(C_ &C, const int *A, int N) {
  (void)N;
  NUM(0, x);
  return TValue::Bool(std::fmod(std::trunc(x), 2) != 0);
}
TValue FnNa(C_ &, const int *, int) { return TValue::Error(eNA); }
TValue FnN(C_ &C, const int *A, int) {
  TValue v = V(C, A[0]);
  if (v.IsErr()) return v;
  // Booleans return their stored Num; texts and blanks give 0.
  if (v.Kind == TValue::vNum || v.Kind == TValue::vBool) return TValue::Number(v.Num);
  return TValue::Number(0);
}
TValue FnT(C_ &C, const int *A, int) {
  TValue v = V(C, A[0]);
  if (v.IsErr()) return v;
  // Anything that is not text, including numbers and Booleans, gives an empty text.
  return TValue::Text(v.Kind == TValue::vStr ? v.Str : QString());
}
TValue FnType(C_ &C, const int *A, int) {
  TValue v = C.Eval(A[0]);
  // An array is recognised before Deref; for a reference, the type of the value it yields is
  // reported.
  if (v.Kind == TValue::vArr) return TValue::Number(64);
  v = Deref(C, v);
  switch (v.Kind) {
  case TValue::vStr: return TValue::Number(2);
  case TValue::vBool: return TValue::Number(4);
  case TValue::vErr: return TValue::Number(16);
  // Numbers and every other kind, blanks included, report 1.
  default: return TValue::Number(1);
  }
}
TValue FnErrorType(C_ &C, const int *A, int) {
  TValue v = V(C, A[0]);
  if (!v.IsErr()) return TValue::Error(eNA);
  // Error codes up to 7 are returned as they are and any higher code is reported as 8.
  return TValue::Number(v.Err <= 7 ? v.Err : 8);
}

// ---------------------------------------------------------------- references and lookup

TValue FnRow(C_ &C, const int *A, int N) {
  // Without an argument the row of the cell holding the formula is returned; the +1 turns
  // zero-based rows into 1-based numbers.
  if (N == 0 || C.IsMissing(A[0])) return TValue::Number(C.HostRow() + 1);
  TValue v = C.Eval(A[0]);
  if (v.Kind != TValue::vRef) return v.IsErr() ? v : TValue::Error(eValue);
  // In an array formula a multi-row reference yields a column of row numbers, e.g. ROW(B3:B5)
  // gives 3, 4, 5; otherwise only the top row.
  if (v.Ref.Rows() > 1 && C.InArrayFormula()) {
    auto arr = std::make_shared<TArray>(v.Ref.Rows(), 1);
    for (int r = 0; r < v.Ref.Rows(); ++r) arr->At(r, 0) = TValue::Number(v.Ref.R1 + r + 1);
    return TValue::Array(arr);
  }
  return TValue::Number(v.Ref.R1 + 1);
}
TValue FnColumn(C_ &C, const int *A, int N) {
  if (N == 0 || C.IsMissing(A[0])) return TValue::Number(C.HostCol() + 1);
  TValue v = C.Eval(A[0]);
  if (v.Kind != TValue::vRef) return v.IsErr() ? v : TValue::Error(eValue);
  // Same as ROW across columns: COLUMN(B1:D1) in an array formula gives 2, 3, 4 as one row.
  if (v.Ref.Cols() > 1 && C.InArrayFormula()) {
    auto arr = std::make_shared<TArray>(1, v.Ref.Cols());
    for (int c = 0; c < v.Ref.Cols(); ++c) arr->At(0, c) = TValue::Number(v.Ref.C1 + c + 1);
    return TValue::Array(arr);
  }
  return TValue::Number(v.Ref.C1 + 1);
}
TValue FnRows(C_ &C, const int *A, int) {
  TValue v = C.Eval(A[0]);
  if (v.Kind == TValue::vRef) return TValue::Number(v.Ref.Rows());
  if (v.Kind == TValue::vArr) return TValue::Number(v.Arr->Rows);
  // A single value counts as one row; an error passes through.
  return v.IsErr() ? v : TValue::Number(1);
}
TValue FnColumns(C_ &C, const int *A, int) {
  TValue v = C.Eval(A[0]);
  if (v.Kind == TValue::vRef) return TValue::Number(v.Ref.Cols());
  if (v.Kind == TValue::vArr) return TValue::Number(v.Arr->Cols);
  return v.IsErr() ? v : TValue::Number(1);
}

TValue FnIndex(C_ &C, const int *A, int N) {
  // Row and column default to 0, which means the whole row or column of the source.
  TValue src = C.Eval(A[0]);
  if (src.IsErr()) return src;
  NUMOPT(1, row, 0);
  NUMOPT(2, col, 0);
  int r = int(row), c = int(col);
  // Negative positions are rejected with eValue.
  if (r < 0 || c < 0) return TValue::Error(eValue);
  if (src.Kind == TValue::vRef) {
    const TArea &a = src.Ref;
    // With only two arguments, a single-row range takes the number as a column, and a multi-row,
    // multi-column range gives eRef.
    if (N == 2 && a.Rows() == 1) { c = r; r = 0; }
    else if (N == 2 && a.Cols() > 1) return TValue::Error(eRef);
    // Positions past the area give eRef.
    if (r > a.Rows() || c > a.Cols()) return TValue::Error(eRef);
    TArea out = a;
    // A zero position keeps the full extent in that direction, so INDEX(A1:C3, 2, 0) returns the
    // reference A2:C2.
    if (r > 0) out.R1 = out.R2 = a.R1 + r - 1;
    if (c > 0) out.C1 = out.C2 = a.C1 + c - 1;
    return TValue::Area(out);
  }
  if (src.Kind != TValue::vArr) {
    // A single value can be indexed only at 0 or 1 in each direction, and then comes back as
    // itself.
    if ((r == 0 || r == 1) && (c == 0 || c == 1)) return src;
    return TValue::Error(eRef);
  }
  const TArray &arr = *src.Arr;
  if (N == 2 && arr.Rows == 1) { c = r; r = 0; }
  if (r > arr.Rows || c > arr.Cols) return TValue::Error(eRef);
  // With both positions given one item is returned; with one position a row or column slice is
  // copied out, and a slice of one item is returned as that item.
  if (r > 0 && c > 0) return arr.At(r - 1, c - 1);
  if (r > 0) {
    if (arr.Cols == 1) return arr.At(r - 1, 0);
    auto out = std::make_shared<TArray>(1, arr.Cols);
    for (int k = 0; k < arr.Cols; ++k) out->At(0, k) = arr.At(r - 1, k);
    return TValue::Array(out);
  }
  if (c > 0) {
    if (arr.Rows == 1) return arr.At(0, c - 1);
    auto out = std::make_shared<TArray>(arr.Rows, 1);
    for (int k = 0; k < arr.Rows; ++k) out->At(k, 0) = arr.At(k, c - 1);
    return TValue::Array(out);
  }
  return src;
}

// One row or column of values to search.
struct TVector {
  // Fixed is the other coordinate of the row or column being read, and Count its length.
  TValue Src;
  bool Column = true;
  int Fixed = 0, Count = 0;
  TValue At(C_ &C, int I) const {
    if (Src.Kind == TValue::vRef) {
      const TArea &a = Src.Ref;
      return Column ? C.CellValue(a.Sheet, a.R1 + I, a.C1 + Fixed) : C.CellValue(a.Sheet, a.R1 + Fixed, a.C1 + I);
    }
    return Column ? Src.Arr->At(I, Fixed) : Src.Arr->At(Fixed, I);
  }
};

// Reads the length from the rows (AColumn) or columns of a reference or array; a plain value
// returns false and leaves Count unset.
bool MakeVector(const TValue &AV, bool AColumn, int AFixed, TVector &AOut) {
  AOut.Src = AV;
  AOut.Column = AColumn;
  AOut.Fixed = AFixed;
  if (AV.Kind == TValue::vRef) AOut.Count = AColumn ? AV.Ref.Rows() : AV.Ref.Cols();
  else if (AV.Kind == TValue::vArr) AOut.Count = AColumn ? AV.Arr->Rows : AV.Arr->Cols;
  else return false;
  return true;
}

TValue Scalarize(const TValue &AV) {
  // An array key becomes its first item, and an empty array becomes an empty value.
  if (AV.Kind == TValue::vArr) return AV.Arr->Items.empty() ? TValue() : AV.Arr->Items[0];
  return AV;
}

bool SameType(const TValue &A, const TValue &B) {
  // Blanks count as numbers here, so a blank is treated like a number when checking whether kinds
  // agree.
  auto k = [](const TValue &v) { return v.Kind == TValue::vEmpty ? TValue::vNum : v.Kind; };
  return k(A) == k(B);
}

// Exact match (wildcards for texts when AWild); -1 when absent.
int FindExact(C_ &C, const TVector &AV, const TValue &AKey, bool AWild, bool AReverse = false) {
  // Wildcards are used only when AWild is set and the key is text containing '*', '?' or '~'.
  const bool wild = AWild && AKey.Kind == TValue::vStr &&
                    (AKey.Str.contains(u'*') || AKey.Str.contains(u'?') || AKey.Str.contains(u'~'));
  for (int k = 0; k < AV.Count; ++k) {
    // With AReverse the scan starts from the end, so the last occurrence is returned.
    const int i = AReverse ? AV.Count - 1 - k : k;
    const TValue x = AV.At(C, i);
    // Blank cells never match, so callers turn an empty key into 0 beforehand.
    if (x.Kind == TValue::vEmpty) continue;
    if (wild) {
      if (x.Kind == TValue::vStr && WildMatch(AKey.Str, 0, x.Str, 0)) return i;
      continue;
    }
    // Kinds must agree exactly, so the text "5" never equals the number 5.
    if (x.Kind != AKey.Kind) continue;
    if (CompareValues(x, AKey) == 0) return i;
  }
  return -1;
}

// Approximate match in ascending (ADesc false) or descending order: the last position whose
// value is <= key (>= for descending); binary search as Excel does.
int FindSorted(C_ &C, const TVector &AV, const TValue &AKey, bool ADesc) {
  // Binary search; found keeps the best position so far and only moves right, giving the last
  // position whose value is on the key's side.
  int lo = 0, hi = AV.Count - 1, found = -1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    TValue x = AV.At(C, mid);
    // skip values of another type (or blanks) downwards
    int m = mid;
    // When mid lands on a blank or a value of another kind, the search steps down to the nearest
    // comparable item not below lo.
    while (m >= lo && (x.Kind == TValue::vEmpty || !SameType(x, AKey))) {
      if (--m < lo) break;
      x = AV.At(C, m);
    }
    // No comparable item lies between lo and mid, so only the upper half can still hold the
    // answer.
    if (m < lo) { lo = mid + 1; continue; }
    const int cmp = CompareValues(x, AKey);
    // Example: values 10, 20, 30 with key 25 give mid 1 (20, found 1), then mid 2 (30, too big, hi
    // 1), so position 1 holds 20.
    if (ADesc ? cmp >= 0 : cmp <= 0) {
      found = m;
      lo = mid + 1;
    } else {
      // hi moves below m rather than mid because the items between m and mid were already found
      // incomparable.
      hi = m - 1;
    }
  }
  return found;
}

TValue FnVHLookup(C_ &C, const int *A, int N, bool AVertical) {
  TValue key = Scalarize(V(C, A[0]));
  if (key.IsErr()) return key;
  TValue table = C.Eval(A[1]);
  if (table.IsErr()) return table;
  // A table that is neither a reference nor an array gives eNA.
  if (table.Kind != TValue::vRef && table.Kind != TValue::vArr) return TValue::Error(eNA);
  NUM(2, idx);
  BOOLOPT(3, approx, true);
  const int index = int(idx);
  if (index < 1) return TValue::Error(eValue);
  TVector keys;
  // The keys are the first column for VLOOKUP or the first row for HLOOKUP.
  MakeVector(table, AVertical, 0, keys);
  const int width = table.Kind == TValue::vRef ? (AVertical ? table.Ref.Cols() : table.Ref.Rows())
                                               : (AVertical ? table.Arr->Cols : table.Arr->Rows);
  // The result index counts from 1 across the table, e.g. 3 on a three-column table is its last
  // column; a larger index gives eRef.
  if (index > width) return TValue::Error(eRef);
  // An empty key is looked up as the number 0.
  if (key.Kind == TValue::vEmpty) key = TValue::Number(0);
  // Approximate mode assumes ascending keys; exact mode allows wildcards in a text key.
  const int pos = approx ? FindSorted(C, keys, key, false) : FindExact(C, keys, key, true);
  if (pos < 0) return TValue::Error(eNA);
  TVector out;
  // The result vector is the index - 1 column (or row), read at the position found among the keys.
  MakeVector(table, AVertical, index - 1, out);
  TValue v = out.At(C, pos);
  return v;
}
TValue FnVLookup(C_ &C, const int *A, int N) { return FnVHLookup(C, A, N, true); }
TValue FnHLookup(C_ &C, const int *A, int N) { return FnVHLookup(C, A, N, false); }

TValue FnMatch(C_ &C, const int *A, int N) {
  TValue key = Scalarize(V(C, A[0]));
  if (key.IsErr()) return key;
  TValue arr = C.Eval(A[1]);
  if (arr.IsErr()) return arr;
  // type 0 means exact match with wildcards; positive means ascending approximate and negative
  // descending approximate.
  NUMOPT(2, type, 1);
  TVector v;
  if (!MakeVector(arr, true, 0, v)) return TValue::Error(eNA);
  const int rows = arr.Kind == TValue::vRef ? arr.Ref.Rows() : arr.Arr->Rows;
  const int cols = arr.Kind == TValue::vRef ? arr.Ref.Cols() : arr.Arr->Cols;
  // Only one-row or one-column ranges can be searched; a block gives eNA.
  if (rows > 1 && cols > 1) return TValue::Error(eNA);
  // A one-row range is searched along its columns; the vector built above would read down its
  // first column instead.
  if (rows == 1) MakeVector(arr, false, 0, v);
  if (key.Kind == TValue::vEmpty) key = TValue::Number(0);
  int pos;
  if (type == 0) pos = FindExact(C, v, key, true);
  else pos = FindSorted(C, v, key, type < 0);
  // The position is returned 1-based.
  return pos < 0 ? TValue::Error(eNA) : TValue::Number(pos + 1);
}

TValue FnXMatchCore(C_ &C, const TValue &AKey, const TVector &AV, int AMode, int ASearch, int &APos) {
  // Modes: 0 exact, 2 wildcard, -1 exact or next smaller, 1 exact or next larger; search -1 and -2
  // scan from the end. The result goes out through APos.
  APos = -1;
  TValue key = AKey;
  if (key.Kind == TValue::vEmpty) key = TValue::Number(0);
  if (AMode == 0 || AMode == 2) {
    // Both exact modes share FindExact; the search mode only sets the direction.
    APos = FindExact(C, AV, key, AMode == 2, ASearch == -1 || ASearch == -2);
    return TValue();
  }
  // next smaller (-1) or next larger (1): scan
  int best = -1;
  TValue bestV;
  for (int k = 0; k < AV.Count; ++k) {
    const int i = (ASearch == -1 || ASearch == -2) ? AV.Count - 1 - k : k;
    const TValue x = AV.At(C, i);
    if (x.Kind == TValue::vEmpty || !SameType(x, key)) continue;
    const int cmp = CompareValues(x, key);
    // An exact hit returns at once, before any closer-value candidate is considered.
    if (cmp == 0) { APos = i; return TValue(); }
    if ((AMode == -1 && cmp < 0) || (AMode == 1 && cmp > 0)) {
      // Keeps the largest value below the key for -1 or the smallest above it for 1; with 10, 30,
      // 20 and key 25 in mode -1, position 2 (20) wins.
      if (best < 0 || (AMode == -1 ? CompareValues(x, bestV) > 0 : CompareValues(x, bestV) < 0)) {
        best = i;
        bestV = x;
      }
    }
  }
  APos = best;
  return TValue();
}

TValue FnXLookup(C_ &C, const int *A, int N) {
  TValue key = Scalarize(V(C, A[0]));
  if (key.IsErr()) return key;
  // Both ranges are evaluated before any search, so an error in either is returned even when the
  // key would not be found.
  TValue look = C.Eval(A[1]), ret = C.Eval(A[2]);
  if (look.IsErr()) return look;
  if (ret.IsErr()) return ret;
  NUMOPT(4, mode, 0);
  NUMOPT(5, search, 1);
  TVector v;
  if (!MakeVector(look, true, 0, v)) return TValue::Error(eValue);
  const int lrows = look.Kind == TValue::vRef ? look.Ref.Rows() : look.Arr->Rows;
  // A lookup range with more than one row is searched down its first column; a single row is
  // searched across.
  const bool column = lrows > 1;
  if (!column) MakeVector(look, false, 0, v);
  int pos;
  FnXMatchCore(C, key, v, int(mode), int(search), pos);
  // The if_not_found argument is evaluated only when nothing matched.
  if (pos < 0) return Has(C, A, N, 3) ? C.Eval(A[3]) : TValue::Error(eNA);
  if (ret.Kind == TValue::vRef) {
    TArea a = ret.Ref;
    // A reference result keeps the full width of the return area, so returning from B1:D10 at
    // position 3 gives B4:D4.
    if (column) a.R1 = a.R2 = a.R1 + pos;
    else a.C1 = a.C2 = a.C1 + pos;
    return TValue::Area(a);
  }
  if (ret.Kind == TValue::vArr) {
    TVector out;
    MakeVector(ret, column, 0, out);
    // An array result reads the item from the first column or row; a position past its end gives
    // eValue.
    if (pos >= out.Count) return TValue::Error(eValue);
    return out.At(C, pos);
  }
  // A plain return value is returned unchanged whatever position was found.
  return ret;
}
TValue FnXMatch(C_ &C, const int *A, int N) {
  TValue key = Scalarize(V(C, A[0]));
  if (key.IsErr()) return key;
  TValue look = C.Eval(A[1]);
  if (look.IsErr()) return look;
  NUMOPT(2, mode, 0);
  NUMOPT(3, search, 1);
  TVector v;
  if (!MakeVector(look, true, 0, v)) return TValue::Error(eValue);
  const int lrows = look.Kind == TValue::vRef ? look.Ref.Rows() : look.Arr->Rows;
  // A single-row lookup range is searched along its columns, so positions count across.
  if (lrows == 1) MakeVector(look, false, 0, v);
  int pos;
  FnXMatchCore(C, key, v, int(mode), int(search), pos);
  return pos < 0 ? TValue::Error(eNA) : TValue::Number(pos + 1);
}

TValue FnLookup(C_ &C, const int *A, int N) {
  TValue key = Scalarize(V(C, A[0]));
  if (key.IsErr()) return key;
  TValue look = C.Eval(A[1]);
  if (look.IsErr()) return look;
  // A plain value is sized 1 by 1 here but is rejected just below.
  const int rows = look.Kind == TValue::vRef ? look.Ref.Rows() : look.Kind == TValue::vArr ? look.Arr->Rows : 1;
  const int cols = look.Kind == TValue::vRef ? look.Ref.Cols() : look.Kind == TValue::vArr ? look.Arr->Cols : 1;
  if (look.Kind != TValue::vRef && look.Kind != TValue::vArr) return TValue::Error(eNA);
  // Tall or square ranges are searched down their first column, wide ones along their first row,
  // always as an ascending approximate match.
  const bool column = rows >= cols;
  TVector v;
  MakeVector(look, column, 0, v);
  const int pos = FindSorted(C, v, key, false);
  if (pos < 0) return TValue::Error(eNA);
  if (N < 3) {
    TVector out;
    // Without a result vector the answer comes from the last column (or row) of the lookup range,
    // e.g. column C of A1:C5.
    MakeVector(look, column, column ? cols - 1 : rows - 1, out);
    return out.At(C, pos);
  }
  TValue ret = C.Eval(A[2]);
  if (ret.IsErr()) return ret;
  TVector out;
  const int rrows = ret.Kind == TValue::vRef ? ret.Ref.Rows() : ret.Kind == TValue::vArr ? ret.Arr->Rows : 1;
  // The result vector's direction comes from its own shape, so a column lookup can return from a
  // row; a position past its end gives eNA.
  if (!MakeVector(ret, rrows > 1, 0, out)) return TValue::Error(eNA);
  if (pos >= out.Count) return TValue::Error(eNA);
  return out.At(C, pos);
}

TValue FnOffset(C_ &C, const int *A, int N) {
  TValue base = C.Eval(A[0]);
  if (base.IsErr()) return base;
  if (base.Kind != TValue::vRef) return TValue::Error(eValue);
  NUM(1, dr);
  NUM(2, dc);
  // Height and width default to the size of the base reference.
  NUMOPT(3, h, base.Ref.Rows());
  NUMOPT(4, w, base.Ref.Cols());
  TArea a = base.Ref;
  // Offsets and sizes are truncated toward zero before use.
  a.R1 += int(std::trunc(dr));
  a.C1 += int(std::trunc(dc));
  const int hh = int(std::trunc(h)), ww = int(std::trunc(w));
  // A zero height or width cannot form an area, so it gives eRef.
  if (hh == 0 || ww == 0) return TValue::Error(eRef);
  // A negative size extends back from the shifted corner: height -2 sets R2 one row above R1, and
  // the swap below then orders them.
  a.R2 = a.R1 + (hh > 0 ? hh - 1 : hh + 1);
  a.C2 = a.C1 + (ww > 0 ? ww - 1 : ww + 1);
  if (a.R1 > a.R2) std::swap(a.R1, a.R2);
  if (a.C1 > a.C2) std::swap(a.C1, a.C2);
  // The result must lie fully inside the sheet, limited by KMaxRows and KMaxCols.
  if (a.R1 < 0 || a.C1 < 0 || a.R2 >= KMaxRows || a.C2 >= KMaxCols) return TValue::Error(eRef);
  return TValue::Area(a);
}
TValue FnIndirect(C_ &C, const int *A, int N) {
  STR(0, text);
  BOOLOPT(1, a1, true);
  // The second argument chooses A1 notation (true) or R1C1 notation for the text.
  return C.ParseReferenceText(text, a1);
}
TValue FnAddress(C_ &C, const int *A, int N) {
  NUM(0, row);
  NUM(1, col);
  // abs_num: 1 both parts absolute, 2 row only, 3 column only, anything else neither.
  NUMOPT(2, abs, 1);
  BOOLOPT(3, a1, true);
  // Row and column are checked against 1 and the sheet limits before any text is built.
  if (row < 1 || col < 1 || row > KMaxRows || col > KMaxCols) return TValue::Error(eValue);
  const int k = int(abs);
  // Example: ADDRESS(3, 2, 2) gives B$3; in R1C1 notation a relative part is bracketed, so
  // ADDRESS(3, 2, 3, FALSE) gives R[3]C2.
  const bool ar = k == 1 || k == 2, ac = k == 1 || k == 3;
  QString s;
  if (a1) {
    s = (ac ? QStringLiteral("$") : QString()) + ColumnName(int(col) - 1) + (ar ? QStringLiteral("$") : QString()) +
        QString::number(int(row));
  } else {
    s = QStringLiteral("R") + (ar ? QString::number(int(row)) : u'[' + QString::number(int(row)) + u']') + u'C' +
        (ac ? QString::number(int(col)) : u'[' + QString::number(int(col)) + u']');
  }
  if (Has(C, A, N, 4)) {
    STR(4, sheet);
    // A sheet name is quoted unless it is non-empty and uses only letters, digits, underscores and
    // dots; inner quotes are doubled, and an empty name becomes ''.
    bool plain = !sheet.isEmpty();
    for (QChar ch : sheet) if (!ch.isLetterOrNumber() && ch != u'_' && ch != u'.') plain = false;
    s = (plain ? sheet : u'\'' + QString(sheet).replace(QStringLiteral("'"), QStringLiteral("''")) + u'\'') + u'!' + s;
  }
  return TValue::Text(s);
}
TValue FnTranspose(C_ &C, const int *A, int) {
  // A value that is not an array after EvalArray, such as a single number or an error, is returned
  // unchanged.
  TValue v = C.EvalArray(A[0]);
  if (v.Kind != TValue::vArr) return v;
  auto out = std::make_shared<TArray>(v.Arr->Cols, v.Arr->Rows);
  for (int r = 0; r < v.Arr->Rows; ++r)
    for (int c = 0; c < v.Arr->Cols; ++c) out->At(c, r) = v.Arr->At(r, c);
  return TValue::Array(out);
}

// ---------------------------------------------------------------- math

TValue FnSum(C_ &C, const int *A, int N) {
  // Same rules as Numbers without AAll, but adds as it goes instead of collecting a vector.
  double s = 0;
  bool ok = true;
  TValue err;
  for (int i = 0; i < N && ok; ++i) {
    if (C.IsMissing(A[i])) continue;
    Walk(C, A[i], [&](const TValue &x, bool fromRef) {
      if (!ok) return;
      if (x.Kind == TValue::vNum) { s += x.Num; return; }
      if (x.Kind == TValue::vErr) { err = x; ok = false; return; }
      // Texts and Booleans inside ranges are ignored, as are blank direct arguments; other direct
      // values must convert with ToNumber.
      if (fromRef || x.Kind == TValue::vEmpty) return;
      double d;
      int e;
      if (!ToNumber(x, d, e)) { err = TValue::Error(e); ok = false; return; }
      s += d;
    });
  }
  return ok ? Num(s) : err;
}
TValue FnProduct(C_ &C, const int *A, int N) {
  std::vector<double> v;
  TValue e;
  if (!Numbers(C, A, N, v, e)) return e;
  // When no numbers were found the product is 0, not 1.
  if (v.empty()) return TValue::Number(0);
  double p = 1;
  for (double x : v) p *= x;
  return Num(p);
}
TValue FnSumSq(C_ &C, const int *A, int N) {
  std::vector<double> v;
  TValue e;
  if (!Numbers(C, A, N, v, e)) return e;
  double s = 0;
  for (double x : v) s += x * x;
  return Num(s);
}
TValue FnSumProduct(C_ &C, const int *A, int N) {
  std::vector<TValue> arrays;
  for (int i = 0; i < N; ++i) {
    // Each argument is evaluated as an array, and plain values are turned into arrays with ToArray
    // so every argument has a shape.
    TValue v = C.EvalArray(A[i]);
    if (v.IsErr()) return v;
    if (v.Kind != TValue::vArr) v = ToArray(C, v);
    arrays.push_back(v);
  }
  // Shapes must equal the first array's, e.g. a 3x1 with a 1x3 gives eValue.
  const int rows = arrays[0].Arr->Rows, cols = arrays[0].Arr->Cols;
  for (const TValue &v : arrays)
    if (v.Arr->Rows != rows || v.Arr->Cols != cols) return TValue::Error(eValue);
  double s = 0;
  for (size_t k = 0; k < arrays[0].Arr->Items.size(); ++k) {
    double p = 1;
    for (const TValue &v : arrays) {
      const TValue &x = v.Arr->Items[k];
      if (x.IsErr()) return x;
      // Items that are not numbers count as 0, so a text anywhere zeroes that product; an error
      // item ends the call.
      p *= x.Kind == TValue::vNum ? x.Num : 0;
    }
    s += p;
  }
  return Num(s);
}
TValue Unary1(C_ &C, const int *A, double (*F)(double), bool APositive = false, bool ANonNeg = false) {
  NUM(0, x);
  // APositive requires x > 0 (LN, LOG10) and ANonNeg x >= 0 (SQRT); both give eNum outside the
  // domain.
  if (APositive && x <= 0) return TValue::Error(eNum);
  if (ANonNeg && x < 0) return TValue::Error(eNum);
  return Num(F(x));
}
TValue FnAbs(C_ &C, const int *A, int) { return Unary1(C, A, [](double x) { return std::fabs(x); }); }
TValue FnSign(C_ &C, const int *A, int) { return Unary1(C, A, [](double x) { return x > 0 ? 1.0 : x < 0 ? -1.0 : 0.0; }); }
// The value passes through Round15 before the floor, so the floor is taken of the rounded value.
TValue FnInt(C_ &C, const int *A, int) { return Unary1(C, A, [](double x) { return std::floor(Round15(x)); }); }
TValue FnSqrt(C_ &C, const int *A, int) { return Unary1(C, A, [](double x) { return std::sqrt(x); }, false, true); }
TValue FnExp(C_ &C, const int *A, int) { return Unary1(C, A, [](double x) { return std::exp(x); }); }
TValue FnLn(C_ &C, const int *A, int) { return Unary1(C, A, [](double x) { return std::log(x); }, true); }
TValue FnLog10(C_ &C, const int *A, int) { return Unary1(C, A, [](double x) { return std::log10(x); }, true); }
TValue FnSin(C_ &C, const int *A, int) { return Unary1(C, A, [](double x) { return std::sin(x); }); }
TValue FnCos(C_ &C, const int *A, int) { return Unary1(C, A, [](double x) { return std::cos(x); }); }
TValue FnTan(C_ &C, const int *A, int) { return Unary1(C, A, [](double x) { return std::tan(x); }); }
TValue FnAtan(C_ &C, const int *A, int) { return Unary1(C, A, [](double x) { return std::atan(x); }); }
TValue FnAsin(C_ &C, const int *A, int) {
  NUM(0, x);
  if (x < -1 || x > 1) return TValue::Error(eNum);
  return Num(std::asin(x));
}
TValue FnAcos(C_ &C, const int *A, int) {
  NUM(0, x);
  if (x < -1 || x > 1) return TValue::Error(eNum);
  return Num(std::acos(x));
}
TValue FnAtan2(C_ &C, const int *A, int) {
  NUM(0, x);
  NUM(1, y);
  // Arguments are read as (x, y) and passed to atan2 in (y, x) order; the origin has no angle and
  // gives eDiv0.
  if (x == 0 && y == 0) return TValue::Error(eDiv0);
  return Num(std::atan2(y, x));
}
TValue FnDegrees(C_ &C, const int *A, int) { return Unary1(C, A, [](double x) { return x * 180.0 / M_PI; }); }
TValue FnRadians(C_ &C, const int *A, int) { return Unary1(C, A, [](double x) { return x * M_PI / 180.0; }); }
TValue FnPi(C_ &, const int *, int) { return TValue::Number(M_PI); }
TValue FnLog(C_ &C, const int *A, int N) {
  NUM(0, x);
  NUMOPT(1, b, 10);
  // A base of 1 makes the divisor log(1) zero and gives eDiv0; other non-positive inputs give
  // eNum.
  if (x <= 0 || b <= 0 || b == 1) return TValue::Error(b == 1 ? eDiv0 : eNum);
  return Num(std::log(x) / std::log(b));
}
TValue FnPower(C_ &C, const int *A, int) {
  NUM(0, x);
  NUM(1, y);
  // 0 to the power 0 gives eNum and 0 to a negative power eDiv0; a negative base with a fractional
  // power yields NaN, which Num turns into eNum.
  if (x == 0 && y == 0) return TValue::Error(eNum);
  if (x == 0 && y < 0) return TValue::Error(eDiv0);
  return Num(std::pow(x, y));
}
TValue FnMod(C_ &C, const int *A, int) {
  NUM(0, x);
  NUM(1, y);
  if (y == 0) return TValue::Error(eDiv0);
  // The result takes the divisor's sign: MOD(-7, 3) is -7 - 3 * floor(-2.33), that is -7 + 9 = 2.
  double r = x - y * std::floor(x / y);
  // When floating-point error leaves the remainder equal to the divisor within a relative 1e-15,
  // it is set to 0.
  if (std::fabs(r - y) < std::fabs(y) * 1e-15) r = 0;
  return Num(r);
}
TValue FnQuotient(C_ &C, const int *A, int) {
  NUM(0, x);
  NUM(1, y);
  if (y == 0) return TValue::Error(eDiv0);
  // Truncates toward zero, so QUOTIENT(-7, 2) is -3.
  return Num(std::trunc(x / y));
}

double RoundDigits(double AX, int ADigits, int AMode /*0 half away, 1 up (away), 2 down (toward 0)*/) {
  // Negative digits divide by the scale, e.g. ROUND(1234, -2): 1234 / 100 = 12.34, rounded to 12,
  // times 100 gives 1200.
  const double scale = std::pow(10.0, std::abs(ADigits));
  double y = ADigits >= 0 ? AX * scale : AX / scale;
  y = Round15(y); // 2.675*100 is 267.49999...: Excel rounds the decimal it shows
  double r;
  // std::round rounds halves away from zero, so -2.5 becomes -3.
  if (AMode == 0) r = std::round(y);
  else if (AMode == 1) r = y < 0 ? -std::ceil(-y) : std::ceil(y);
  else r = std::trunc(y);
  return ADigits >= 0 ? r / scale : r * scale;
}
TValue RoundFn(C_ &C, const int *A, int N, int AMode, bool ADefault0) {
  NUM(0, x);
  double d = 0;
  // TRUNC may omit the digits (then 0); ROUND, ROUNDUP and ROUNDDOWN always read their second
  // argument.
  if (!ADefault0 || Has(C, A, N, 1)) {
    TValue e;
    if (!GetNum(C, A[1], d, e)) return e;
  }
  return Num(RoundDigits(x, int(std::trunc(d)), AMode));
}
TValue FnRound(C_ &C, const int *A, int N) { return RoundFn(C, A, N, 0, false); }
TValue FnRoundUp(C_ &C, const int *A, int N) { return RoundFn(C, A, N, 1, false); }
TValue FnRoundDown(C_ &C, const int *A, int N) { return RoundFn(C, A, N, 2, false); }
TValue FnTrunc(C_ &C, const int *A, int N) { return RoundFn(C, A, N, 2, true); }
TValue FnMRound(C_ &C, const int *A, int) {
  NUM(0, x);
  NUM(1, m);
  // A multiple of 0 gives 0, and opposite signs of value and multiple give eNum.
  if (m == 0) return TValue::Number(0);
  if ((x > 0 && m < 0) || (x < 0 && m > 0)) return TValue::Error(eNum);
  // Example: MROUND(7, 3) rounds 7 / 3 = 2.33 to 2 and gives 6.
  return Num(std::round(Round15(x / m)) * m);
}
TValue FnCeiling(C_ &C, const int *A, int N) {
  NUM(0, x);
  // The significance defaults to 1 with the sign of x, so CEILING(-2.5) rounds to -2.
  NUMOPT(1, s, x < 0 ? -1 : 1);
  if (s == 0) return TValue::Number(0);
  // A positive value with a negative significance gives eNum; a negative value with a positive
  // significance is allowed.
  if (x > 0 && s < 0) return TValue::Error(eNum);
  const double q = Round15(x / s);
  return Num(std::ceil(q) * s);
}
TValue FnFloor(C_ &C, const int *A, int N) {
  NUM(0, x);
  NUMOPT(1, s, x < 0 ? -1 : 1);
  // A zero significance gives 0 only for x = 0, otherwise eDiv0.
  if (s == 0) return x == 0 ? TValue::Number(0) : TValue::Error(eDiv0);
  if (x > 0 && s < 0) return TValue::Error(eNum);
  const double q = Round15(x / s);
  return Num(std::floor(q) * s);
}
TValue FnCeilingMath(C_ &C, const int *A, int N) {
  NUM(0, x);
  NUMOPT(1, s, 1);
  NUMOPT(2, mode, 0);
  // The sign of the significance is ignored; this function also serves CEILING.PRECISE and
  // ISO.CEILING, which cannot pass a mode.
  s = std::fabs(s);
  if (s == 0) return TValue::Number(0);
  const double q = Round15(x / s);
  // A nonzero mode rounds negative values away from zero: CEILING.MATH(-2.5, 1, 1) gives -3
  // instead of -2.
  if (x < 0 && mode != 0) return Num(std::floor(q) * s);
  return Num(std::ceil(q) * s);
}
TValue FnFloorMath(C_ &C, const int *A, int N) {
  NUM(0, x);
  NUMOPT(1, s, 1);
  NUMOPT(2, mode, 0);
  s = std::fabs(s);
  if (s == 0) return TValue::Number(0);
  const double q = Round15(x / s);
  // A nonzero mode rounds negative values toward zero: FLOOR.MATH(-2.5, 1, 1) gives -2 instead of
  // -3.
  if (x < 0 && mode != 0) return Num(std::ceil(q) * s);
  return Num(std::floor(q) * s);
}
TValue FnEven(C_ &C, const int *A, int) {
  NUM(0, x);
  // Rounds the magnitude up to an even number and restores the sign, so EVEN(-1.5) is -2 and
  // EVEN(0) is 0.
  const double a = std::ceil(std::fabs(x) / 2) * 2;
  return Num(x < 0 ? -a : a);
}
TValue FnOdd(C_ &C, const int *A, int) {
  NUM(0, x);
  double a = std::ceil(std::fabs(x));
  // An even magnitude after rounding up moves to the next odd number, so ODD(0) is 1 and ODD(2) is
  // 3.
  if (std::fmod(a, 2) == 0) a += 1;
  return Num(x < 0 ? -a : a);
}
TValue FnFact(C_ &C, const int *A, int) {
  NUM(0, x);
  if (x < 0) return TValue::Error(eNum);
  double f = 1;
  // int(x) drops the fraction, so FACT(4.7) is 24; from 171 the product exceeds the double range
  // and Num gives eNum.
  for (int i = 2; i <= int(x); ++i) f *= i;
  return Num(f);
}
TValue FnCombin(C_ &C, const int *A, int) {
  NUM(0, n);
  NUM(1, k);
  n = std::trunc(n);
  k = std::trunc(k);
  if (n < 0 || k < 0 || k > n) return TValue::Error(eNum);
  double r = 1;
  // Multiplies and divides in turn so intermediate values stay small; COMBIN(5, 2) goes 4 then 4 *
  // 5 / 2 = 10, and the final round removes drift.
  for (int i = 1; i <= int(k); ++i) r = r * (n - k + i) / i;
  return Num(std::round(r));
}
TValue FnGcdLcm(C_ &C, const int *A, int N, bool AGcd) {
  std::vector<double> v;
  TValue e;
  if (!Numbers(C, A, N, v, e)) return e;
  // GCD starts at 0 because gcd(0, k) is k; LCM starts at 1 and becomes 0 once any value is 0.
  long long r = AGcd ? 0 : 1;
  for (double x : v) {
    if (x < 0) return TValue::Error(eNum);
    // Values are truncated, so GCD(12.9, 8) works with 12 and 8 and gives 4.
    const long long k = (long long)std::trunc(x);
    if (AGcd) r = std::gcd(r, k);
    else r = (k == 0 || r == 0) ? 0 : std::lcm(r, k);
  }
  return TValue::Number(double(r));
}
TValue FnGcd(C_ &C, const int *A, int N) { return FnGcdLcm(C, A, N, true); }
TValue FnLcm(C_ &C, const int *A, int N) { return FnGcdLcm(C, A, N, false); }
TValue FnRand(C_ &C, const int *, int) { return TValue::Number(C.Random()); }
TValue FnRandBetween(C_ &C, const int *A, int) {
  NUM(0, lo);
  NUM(1, hi);
  // Bounds are pulled inward to whole numbers, so RANDBETWEEN(1.2, 3.8) draws from 2 and 3; an
  // empty span gives eNum.
  lo = std::ceil(lo);
  hi = std::floor(hi);
  if (hi < lo) return TValue::Error(eNum);
  return TValue::Number(lo + std::floor(C.Random() * (hi - lo + 1)));
}

// ---------------------------------------------------------------- statistics

TValue FnCount(C_ &C, const int *A, int N) {
  double n = 0;
  for (int i = 0; i < N; ++i) {
    if (C.IsMissing(A[i])) continue;
    Walk(C, A[i], [&](const TValue &x, bool fromRef) {
      // Numbers always count; direct Booleans and direct texts that ParseNumberText reads count
      // too, while errors are neither counted nor returned.
      if (x.Kind == TValue::vNum) ++n;
      else if (!fromRef && (x.Kind == TValue::vBool || (x.Kind == TValue::vStr && [&] { double d; return ParseNumberText(x.Str, d); }())))
        ++n;
    });
  }
  return TValue::Number(n);
}
TValue FnCountA(C_ &C, const int *A, int N) {
  double n = 0;
  for (int i = 0; i < N; ++i)
    Walk(C, A[i], [&](const TValue &x, bool fromRef) {
      // Range items count when not empty, and every direct argument counts whatever its value.
      if (x.Kind != TValue::vEmpty || !fromRef) ++n;
    });
  return TValue::Number(n);
}
TValue FnCountBlank(C_ &C, const int *A, int) {
  TValue v = C.Eval(A[0]);
  if (v.Kind != TValue::vRef) return v.IsErr() ? v : TValue::Error(eValue);
  double filled = 0;
  C.ForEachValue(v.Ref, [&](int, int, int, const TValue &x) {
    // A value that is empty text does not count as filled, so a cell holding "" is counted as
    // blank.
    if (!(x.Kind == TValue::vStr && x.Str.isEmpty())) ++filled;
  });
  // Blanks are the area's cell count minus the filled values.
  return TValue::Number(double(v.Ref.Rows()) * v.Ref.Cols() - filled);
}
TValue Aggregate(C_ &C, const int *A, int N, int AKind, bool AAll = false) {
  std::vector<double> v;
  TValue e;
  if (!Numbers(C, A, N, v, e, AAll)) return e;
  switch (AKind) {
  case 0: { // average
    if (v.empty()) return TValue::Error(eDiv0);
    double s = 0;
    for (double x : v) s += x;
    return Num(s / double(v.size()));
  }
  // MAX and MIN return 0 rather than an error when no numbers were found.
  case 1: return TValue::Number(v.empty() ? 0 : *std::max_element(v.begin(), v.end()));
  case 2: return TValue::Number(v.empty() ? 0 : *std::min_element(v.begin(), v.end()));
  case 3: { // median
    if (v.empty()) return TValue::Error(eNum);
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    // An even count averages the two middle values: 1, 2, 3, 4 gives 2.5.
    return Num(n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
  }
  case 4: { // mode
    std::sort(v.begin(), v.end());
    double best = 0;
    // bestN starts at 1, so a value becomes the mode only if it occurs at least twice; a later run
    // replaces it only when strictly longer.
    size_t bestN = 1;
    bool found = false;
    for (size_t i = 0; i < v.size();) {
      size_t j = i;
      while (j < v.size() && v[j] == v[i]) ++j;
      // Because runs are met in sorted order, ties keep the smallest value: 3, 1, 3, 1 sorts to 1,
      // 1, 3, 3 and gives 1.
      if (j - i > bestN) { bestN = j - i; best = v[i]; found = true; }
      i = j;
    }
    // the first value (in order given) among the most frequent: re-check order
    if (!found) return TValue::Error(eNA);
    return TValue::Number(best);
  }
  default: { // 5 stdev.s, 6 stdev.p, 7 var.s, 8 var.p
    const bool sample = AKind == 5 || AKind == 7;
    // Sample measures need two values and population measures one, otherwise eDiv0.
    if (v.size() < (sample ? 2u : 1u)) return TValue::Error(eDiv0);
    double m = 0;
    for (double x : v) m += x;
    m /= double(v.size());
    double ss = 0;
    for (double x : v) ss += (x - m) * (x - m);
    // Two passes, mean first, then squared deviations; for 2 and 4 the mean is 3, the sum is 2 and
    // the sample variance is 2 / 1 = 2.
    const double var = ss / double(v.size() - (sample ? 1 : 0));
    return Num(AKind <= 6 ? std::sqrt(var) : var);
  }
  }
}
TValue FnAverage(C_ &C, const int *A, int N) { return Aggregate(C, A, N, 0); }
TValue FnAverageA(C_ &C, const int *A, int N) { return Aggregate(C, A, N, 0, true); }
TValue FnMax(C_ &C, const int *A, int N) { return Aggregate(C, A, N, 1); }
TValue FnMin(C_ &C, const int *A, int N) { return Aggregate(C, A, N, 2); }
TValue FnMaxA(C_ &C, const int *A, int N) { return Aggregate(C, A, N, 1, true); }
TValue FnMinA(C_ &C, const int *A, int N) { return Aggregate(C, A, N, 2, true); }
TValue FnMedian(C_ &C, const int *A, int N) { return Aggregate(C, A, N, 3); }
TValue FnMode(C_ &C, const int *A, int N) { return Aggregate(C, A, N, 4); }
TValue FnStdevS(C_ &C, const int *A, int N) { return Aggregate(C, A, N, 5); }
TValue FnStdevP(C_ &C, const int *A, int N) { return Aggregate(C, A, N, 6); }
TValue FnVarS(C_ &C, const int *A, int N) { return Aggregate(C, A, N, 7); }
TValue FnVarP(C_ &C, const int *A, int N) { return Aggregate(C, A, N, 8); }
TValue KthValue(C_ &C, const int *A, bool ALarge) {
  std::vector<double> v;
  TValue e;
  // Only the first argument is data; the second is k.
  if (!Numbers(C, A, 1, v, e)) return e;
  NUM(1, k);
  // k is rounded up, so LARGE(x, 1.2) returns the second largest value.
  const int i = int(std::ceil(k));
  if (i < 1 || i > int(v.size())) return TValue::Error(eNum);
  std::sort(v.begin(), v.end());
  return TValue::Number(ALarge ? v[v.size() - size_t(i)] : v[size_t(i) - 1]);
}
TValue FnLarge(C_ &C, const int *A, int) { return KthValue(C, A, true); }
TValue FnSmall(C_ &C, const int *A, int) { return KthValue(C, A, false); }
TValue RankFn(C_ &C, const int *A, int N, bool AAvg) {
  NUM(0, x);
  std::vector<double> v;
  TValue e;
  TValue ref = C.Eval(A[1]);
  if (ref.Kind != TValue::vRef) return ref.IsErr() ? ref : TValue::Error(eValue);
  // Only numeric cells of the reference take part; texts and blanks are ignored.
  C.ForEachValue(ref.Ref, [&](int, int, int, const TValue &y) { if (y.Kind == TValue::vNum) v.push_back(y.Num); });
  NUMOPT(2, order, 0);
  int better = 0, same = 0;
  for (double y : v) {
    // Ties are found after Round15 on both sides; a value not present in the list gives eNA.
    if (Round15(y) == Round15(x)) ++same;
    else if (order == 0 ? y > x : y < x) ++better;
  }
  if (!same) return TValue::Error(eNA);
  // The rank is the number of better values plus 1; RANK.AVG averages the tied places: values 5,
  // 5, 3 with x = 5 give 0 + 3 / 2 = 1.5.
  return TValue::Number(AAvg ? better + (same + 1) / 2.0 : better + 1);
}
TValue FnRank(C_ &C, const int *A, int N) { return RankFn(C, A, N, false); }
TValue FnRankAvg(C_ &C, const int *A, int N) { return RankFn(C, A, N, true); }
TValue PercentileFn(C_ &C, const int *A, double AP, bool AExclusive) {
  std::vector<double> v;
  TValue e;
  if (!Numbers(C, A, 1, v, e)) return e;
  if (v.empty() || AP < 0 || AP > 1) return TValue::Error(eNum);
  std::sort(v.begin(), v.end());
  const double n = double(v.size());
  double h;
  if (AExclusive) {
    // Exclusive method: h = p(n + 1) - 1 must lie within 0..n - 1, so for four values p = 0.1
    // gives h = -0.5 and eNum.
    h = AP * (n + 1) - 1;
    if (h < 0 || h > n - 1) return TValue::Error(eNum);
  } else {
    // Inclusive method: h = p(n - 1); for 1, 2, 3, 4 and p = 0.5, h = 1.5 and the result is 2 +
    // 0.5 * (3 - 2) = 2.5.
    h = AP * (n - 1);
  }
  const size_t lo = size_t(std::floor(h));
  const double f = h - double(lo);
  // At the last position there is no neighbour to interpolate toward, so that value is returned as
  // is.
  if (lo + 1 >= v.size()) return TValue::Number(v[lo]);
  return Num(v[lo] + f * (v[lo + 1] - v[lo]));
}
TValue FnPercentile(C_ &C, const int *A, int) {
  // The percentage is read before the data, so its error is returned first.
  NUM(1, p);
  return PercentileFn(C, A, p, false);
}
TValue FnPercentileExc(C_ &C, const int *A, int) {
  NUM(1, p);
  return PercentileFn(C, A, p, true);
}
TValue FnQuartile(C_ &C, const int *A, int) {
  NUM(1, q);
  // The quart is truncated to 0..4 and maps to the percentiles 0, 0.25, 0.5, 0.75 and 1.
  const int k = int(std::trunc(q));
  if (k < 0 || k > 4) return TValue::Error(eNum);
  return PercentileFn(C, A, k / 4.0, false);
}
TValue FnSumIf(C_ &C, const int *A, int N) { return IfsAggregate(C, A, N, 0, true); }
TValue FnSumIfs(C_ &C, const int *A, int N) { return IfsAggregate(C, A, N, 0, false); }
TValue FnCountIf(C_ &C, const int *A, int N) { return IfsAggregate(C, A, N, 1, true); }
TValue FnCountIfs(C_ &C, const int *A, int N) { return IfsAggregate(C, A, N, 1, false); }
TValue FnAverageIf(C_ &C, const int *A, int N) { return IfsAggregate(C, A, N, 2, true); }
TValue FnAverageIfs(C_ &C, const int *A, int N) { return IfsAggregate(C, A, N, 2, false); }
TValue FnMaxIfs(C_ &C, const int *A, int N) { return IfsAggregate(C, A, N, 3, false); }
TValue FnMinIfs(C_ &C, const int *A, int N) { return IfsAggregate(C, A, N, 4, false); }

TValue FnSubtotal(C_ &C, const int *A, int N) {
  NUM(0, fn);
  // Function numbers above 100 map to the same function, e.g. 109 to SUM; the rest of the
  // arguments are passed on as a shorter list.
  const int k = int(fn) % 100;
  const int *rest = A + 1;
  const int n = N - 1;
  switch (k) {
  case 1: return FnAverage(C, rest, n);
  case 2: return FnCount(C, rest, n);
  case 3: return FnCountA(C, rest, n);
  case 4: return FnMax(C, rest, n);
  case 5: return FnMin(C, rest, n);
  case 6: return FnProduct(C, rest, n);
  case 7: return FnStdevS(C, rest, n);
  case 8: return FnStdevP(C, rest, n);
  case 9: return FnSum(C, rest, n);
  case 10: return FnVarS(C, rest, n);
  case 11: return FnVarP(C, rest, n);
  default: return TValue::Error(eValue);
  }
}

// ---------------------------------------------------------------- text

// Excel's Chinese edition counts a double-byte character as two bytes in the *B functions.
int ByteLen(QChar AC) { return AC.unicode() > 0xFF ? 2 : 1; }

TValue FnConcat(C_ &C, const int *A, int N) {
  QString s;
  bool ok = true;
  TValue err;
  for (int i = 0; i < N && ok; ++i)
    Walk(C, A[i], [&](const TValue &x, bool) {
      if (!ok) return;
      if (x.IsErr()) { err = x; ok = false; return; }
      s += ToText(x);
    });
  if (!ok) return err;
  return TValue::Text(s);
}
TValue FnConcatenate(C_ &C, const int *A, int N) {
  QString s;
  for (int i = 0; i < N; ++i) {
    // Each argument is reduced by V to one value and converted with ToText, which is how
    // CONCATENATE differs from CONCAT.
    STR(i, t);
    s += t;
  }
  return TValue::Text(s);
}
TValue FnTextJoin(C_ &C, const int *A, int N) {
  STR(0, delim);
  // Skipping empty texts is the default; with FALSE they still add a delimiter each.
  BOOLOPT(1, skip, true);
  QStringList parts;
  bool ok = true;
  TValue err;
  for (int i = 2; i < N && ok; ++i)
    Walk(C, A[i], [&](const TValue &x, bool) {
      if (!ok) return;
      if (x.IsErr()) { err = x; ok = false; return; }
      const QString t = ToText(x);
      if (skip && t.isEmpty()) return;
      parts << t;
    });
  if (!ok) return err;
  return TValue::Text(parts.join(delim));
}
TValue FnLen(C_ &C, const int *A, int) {
  STR(0, s);
  // Counts UTF-16 code units, so a character outside the Basic Multilingual Plane counts as 2.
  return TValue::Number(s.size());
}
TValue FnLenB(C_ &C, const int *A, int) {
  STR(0, s);
  int n = 0;
  // Example: "a" plus one CJK character counts 1 + 2 = 3 bytes.
  for (QChar c : s) n += ByteLen(c);
  return TValue::Number(n);
}
TValue FnLeft(C_ &C, const int *A, int N) {
  STR(0, s);
  NUMOPT(1, n, 1);
  if (n < 0) return TValue::Error(eValue);
  // The count is capped at 1e9 before the int conversion so very large numbers cannot overflow the
  // cast.
  return TValue::Text(s.left(int(std::min(n, 1e9))));
}
TValue FnRight(C_ &C, const int *A, int N) {
  STR(0, s);
  NUMOPT(1, n, 1);
  if (n < 0) return TValue::Error(eValue);
  return TValue::Text(s.right(int(std::min(n, 1e9))));
}
TValue FnMid(C_ &C, const int *A, int) {
  STR(0, s);
  NUM(1, start);
  NUM(2, n);
  if (start < 1 || n < 0) return TValue::Error(eValue);
  // A start past the end gives empty text rather than an error.
  if (start > s.size()) return TValue::Text(QString());
  return TValue::Text(s.mid(int(start) - 1, int(std::min(n, 1e9))));
}
// Bytes counted as the Chinese edition does; a character cut in half is dropped.
QString ByteMid(const QString &AS, int AStart, int ALen) {
  QString out;
  // pos is the 1-based byte position of the current character; a character is kept only if all its
  // bytes fall in AStart .. AStart + ALen - 1.
  int pos = 1;
  for (QChar c : AS) {
    const int w = ByteLen(c);
    // Example: for a CJK character then "a", MIDB(s, 2, 2) drops the CJK character (bytes 1-2
    // start before 2) and keeps "a" at byte 3.
    if (pos >= AStart && pos + w - 1 < AStart + ALen) out += c;
    pos += w;
  }
  return out;
}
TValue FnLeftB(C_ &C, const int *A, int N) {
  STR(0, s);
  NUMOPT(1, n, 1);
  if (n < 0) return TValue::Error(eValue);
  return TValue::Text(ByteMid(s, 1, int(std::min(n, 1e9))));
}
TValue FnRightB(C_ &C, const int *A, int N) {
  STR(0, s);
  NUMOPT(1, n, 1);
  if (n < 0) return TValue::Error(eValue);
  int total = 0;
  for (QChar c : s) total += ByteLen(c);
  // The byte window starts at total - k + 1, so a two-byte character cut by the left edge is
  // dropped rather than returned.
  const int k = int(std::min(n, double(total)));
  return TValue::Text(ByteMid(s, total - k + 1, k));
}
TValue FnMidB(C_ &C, const int *A, int) {
  STR(0, s);
  NUM(1, start);
  NUM(2, n);
  if (start < 1 || n < 0) return TValue::Error(eValue);
  return TValue::Text(ByteMid(s, int(start), int(std::min(n, 1e9))));
}
TValue FnUpper(C_ &C, const int *A, int) {
  STR(0, s);
  return TValue::Text(s.toUpper());
}
TValue FnLower(C_ &C, const int *A, int) {
  STR(0, s);
  return TValue::Text(s.toLower());
}
TValue FnProper(C_ &C, const int *A, int) {
  STR(0, s);
  bool prevLetter = false;
  for (QChar &c : s) {
    // A character after a non-letter is uppercased, so "o'neil 2nd" becomes "O'Neil 2Nd".
    c = prevLetter ? c.toLower() : c.toUpper();
    prevLetter = c.isLetter();
  }
  return TValue::Text(s);
}
TValue FnTrim(C_ &C, const int *A, int) {
  STR(0, s);
  // only the ASCII space is trimmed and collapsed
  QString out;
  bool space = false;
  for (QChar c : s) {
    if (c == u' ') { space = true; continue; }
    // A space is written only before the next non-space character and only after some output,
    // which removes leading and trailing runs and collapses inner ones.
    if (space && !out.isEmpty()) out += u' ';
    space = false;
    out += c;
  }
  return TValue::Text(out);
}
TValue FnClean(C_ &C, const int *A, int) {
  STR(0, s);
  QString out;
  // Code units below 32 are dropped; every other character is kept.
  for (QChar c : s) if (c.unicode() >= 32) out += c;
  return TValue::Text(out);
}
TValue FnSubstitute(C_ &C, const int *A, int N) {
  STR(0, s);
  STR(1, from);
  STR(2, to);
  // An empty search text leaves the text unchanged.
  if (from.isEmpty()) return TValue::Text(s);
  if (Has(C, A, N, 3)) {
    NUM(3, inst);
    if (inst < 1) return TValue::Error(eValue);
    int pos = -1;
    for (int k = 0; k < int(inst); ++k) {
      pos = s.indexOf(from, pos + 1);
      if (pos < 0) return TValue::Text(s);
      // After each hit that is not the one wanted, the search resumes past it, so hits never
      // overlap: SUBSTITUTE("aaa", "aa", "x", 2) finds no second hit and returns "aaa".
      if (k + 1 < int(inst)) pos += from.size() - 1;
    }
    return TValue::Text(s.left(pos) + to + s.mid(pos + from.size()));
  }
  // Without an instance number every occurrence is replaced, case-sensitively.
  return TValue::Text(s.replace(from, to));
}
TValue FnReplace(C_ &C, const int *A, int) {
  STR(0, s);
  NUM(1, start);
  NUM(2, n);
  STR(3, with);
  if (start < 1 || n < 0) return TValue::Error(eValue);
  // A start past the end is clamped to the length, so the new text is appended; REPLACE("abcdef",
  // 2, 3, "X") gives "aXef".
  const int st = std::min(int(start) - 1, int(s.size()));
  return TValue::Text(s.left(st) + with + s.mid(st + int(n)));
}
TValue FindFn(C_ &C, const int *A, int N, bool ASearch) {
  STR(0, what);
  STR(1, in);
  NUMOPT(2, start, 1);
  // The start may be one past the end, where only an empty search text can be found.
  if (start < 1 || start > in.size() + 1) return TValue::Error(eValue);
  const int from = int(start) - 1;
  if (!ASearch) {
    // FIND is case-sensitive and treats wildcard characters literally; FINDB and SEARCHB share
    // these paths, so positions count characters.
    const int p = in.indexOf(what, from, Qt::CaseSensitive);
    return p < 0 ? TValue::Error(eValue) : TValue::Number(p + 1);
  }
  const bool wild = what.contains(u'*') || what.contains(u'?') || what.contains(u'~');
  if (!wild) {
    const int p = in.indexOf(what, from, Qt::CaseInsensitive);
    return p < 0 ? TValue::Error(eValue) : TValue::Number(p + 1);
  }
  // A star is appended so the pattern only has to match a prefix from position p: SEARCH("b?d",
  // "abcde") matches at p = 1 and returns 2.
  const QString pat = what + u'*';
  for (int p = from; p <= in.size(); ++p)
    if (WildMatch(pat, 0, in, p)) return TValue::Number(p + 1);
  return TValue::Error(eValue);
}
TValue FnFind(C_ &C, const int *A, int N) { return FindFn(C, A, N, false); }
TValue FnSearch(C_ &C, const int *A, int N) { return FindFn(C, A, N, true); }
TValue FnRept(C_ &C, const int *A, int) {
  STR(0, s);
  NUM(1, n);
  // The repeated text may not exceed 32767 code units.
  if (n < 0 || s.size() * n > 32767) return TValue::Error(eValue);
  return TValue::Text(s.repeated(int(n)));
}
TValue FnExact(C_ &C, const int *A, int) {
  STR(0, a);
  STR(1, b);
  // QString equality is case-sensitive, so "A" and "a" differ.
  return TValue::Bool(a == b);
}
TValue FnChar(C_ &C, const int *A, int) {
  NUM(0, x);
  if (x < 1 || x > 255) return TValue::Error(eValue);
  // Numbers 1 to 255 become the character with the same code unit value.
  return TValue::Text(QString(QChar(ushort(x))));
}
TValue FnUnichar(C_ &C, const int *A, int) {
  NUM(0, x);
  if (x < 1 || x > 0x10FFFF) return TValue::Error(eValue);
  return TValue::Text(QString::fromUcs4(reinterpret_cast<const char32_t *>(&(const uint &)uint(x)), 1));
}
TValue FnCode(C_ &C, const int *A, int) {
  STR(0, s);
  if (s.isEmpty()) return TValue::Error(eValue);
  // Returns the first UTF-16 code unit, so a surrogate pair reports only its first half.
  return TValue::Number(s[0].unicode());
}
TValue FnUnicode(C_ &C, const int *A, int) {
  STR(0, s);
  if (s.isEmpty()) return TValue::Error(eValue);
  // toUcs4 joins surrogate pairs, so the whole code point of the first character is returned.
  return TValue::Number(s.toUcs4().value(0));
}
TValue FnValue(C_ &C, const int *A, int) {
  TValue v = V(C, A[0]);
  if (v.IsErr()) return v;
  // Numbers pass through, blanks give 0, texts must parse with ParseNumberText; Booleans and other
  // kinds give eValue.
  if (v.Kind == TValue::vNum) return v;
  if (v.Kind == TValue::vEmpty) return TValue::Number(0);
  double d;
  if (v.Kind == TValue::vStr && ParseNumberText(v.Str, d)) return TValue::Number(d);
  return TValue::Error(eValue);
}
TValue FnNumberValue(C_ &C, const int *A, int N) {
  STR(0, s);
  QString dec = QStringLiteral("."), grp = QStringLiteral(",");
  // Only the first character of each separator argument is used.
  if (Has(C, A, N, 1)) { STR(1, d); dec = d.left(1); }
  if (Has(C, A, N, 2)) { STR(2, g); grp = g.left(1); }
  s.remove(u' ');
  // Group separators go before the decimal one is replaced: NUMBERVALUE("1.234,5", ",", ".")
  // becomes "1234,5", then "1234.5".
  if (!grp.isEmpty()) s.remove(grp);
  if (dec != QLatin1String(".")) s.replace(dec, QStringLiteral("."));
  // A text that is empty after removing spaces and separators gives 0.
  if (s.isEmpty()) return TValue::Number(0);
  double d;
  if (!ParseNumberText(s, d)) return TValue::Error(eValue);
  return TValue::Number(d);
}
TValue FnText(C_ &C, const int *A, int) {
  TValue v = V(C, A[0]);
  if (v.IsErr()) return v;
  STR(1, fmt);
  double d;
  int e;
  // Text that does not read as a number is formatted as text; numeric text is formatted as the
  // number it holds.
  if (v.Kind == TValue::vStr && !ParseNumberText(v.Str, d)) return TValue::Text(FormatTextValue(v.Str, fmt));
  if (v.Kind == TValue::vBool) return TValue::Text(ToText(v));
  if (!ToNumber(v, d, e)) return TValue::Error(e);
  // The workbook's date system is passed so date codes in the format use the same serials as the
  // cell.
  return TValue::Text(FormatNumberValue(d, fmt, C.Date1904()));
}
TValue FnFixed(C_ &C, const int *A, int N) {
  NUM(0, x);
  NUMOPT(1, d, 2);
  BOOLOPT(2, noCommas, false);
  const int dd = int(d);
  // The value is rounded first; negative digits round left of the point, so FIXED(1234.5, -2)
  // formats 1200 as "1,200".
  const double r = RoundDigits(x, dd, 0);
  QString code = noCommas ? QStringLiteral("0") : QStringLiteral("#,##0");
  // Only positive digit counts add a decimal part of that many zeros.
  if (dd > 0) code += u'.' + QString(dd, u'0');
  return TValue::Text(FormatNumberValue(r, code, false));
}

// ---------------------------------------------------------------- dates

// Excel's serial of a calendar day: 1900 system with its 29 February 1900, or 1904.
bool DateSerial(int AY, int AM, int AD, bool A1904, double &AOut) {
  // Years 0 to 1899 are read as offsets from 1900, so DATE(99, 1, 1) is in 1999.
  if (AY >= 0 && AY < 1900) AY += 1900;
  if (AY < 0 || AY > 9999) return false;
  // Months outside 1..12 carry into the year: month 14 becomes February of the next year, month 0
  // December of the previous year.
  AY += int(std::floor((AM - 1) / 12.0));
  AM = ((AM - 1) % 12 + 12) % 12 + 1;
  const QDate first(AY, AM, 1);
  if (!first.isValid()) return false;
  if (!A1904 && AY == 1900 && AM <= 2 && AD >= 1) {
    // days of January and February 1900 count as written; 29 Feb 1900 is serial 60
    const double s = (AM == 1 ? 0 : 31) + AD;
    if (s <= 60) { AOut = s; return true; }
  }
  // The day is added to the first of the month, so day 0 is the last day of the previous month and
  // day 32 spills into the next.
  const QDate d = first.addDays(AD - 1);
  if (A1904) {
    AOut = double(QDate(1904, 1, 1).daysTo(d));
  } else {
    AOut = double(QDate(1899, 12, 30).daysTo(d));
    // Serials below 61 from the general path drop by one; for example DATE(1900, 1, 0), 31
    // December 1899, would be 1 and becomes 0.
    if (AOut < 61) AOut -= 1;
  }
  // A negative serial or a year past 9999 after the day carry fails.
  if (AOut < 0 || d.year() > 9999) return false;
  return true;
}

bool SerialParts(C_ &C, double ASerial, TExcelDateTime &AOut) {
  return ExcelSerialToDateTime(ASerial, C.Date1904(), AOut);
}
QDate SerialToQDate(C_ &C, double ASerial) {
  TExcelDateTime t;
  // Only the whole-day part of the serial is converted.
  if (!SerialParts(C, std::floor(ASerial), t)) return {};
  if (t.Day == 0) return QDate(1899, 12, 31);
  // Serial 0 (day 0) and the day 29 February 1900 have no QDate, so they map to 31 December 1899
  // and 28 February 1900.
  if (t.Month == 2 && t.Day == 29 && t.Year == 1900) return QDate(1900, 2, 28);
  return QDate(t.Year, t.Month, t.Day);
}
double QDateToSerial(C_ &C, const QDate &AD) {
  double s = 0;
  // If DateSerial fails the result stays 0.
  DateSerial(AD.year(), AD.month(), AD.day(), C.Date1904(), s);
  return s;
}

// Like NUM for a serial date, but negative serials give eNum.
#define DATEARG(I, X)                                                                              \
  NUM(I, X);                                                                                       \
  if (X < 0) return TValue::Error(eNum);

TValue FnDate(C_ &C, const int *A, int) {
  NUM(0, y);
  NUM(1, m);
  NUM(2, d);
  double s;
  // Year, month and day are truncated toward zero before DateSerial.
  if (!DateSerial(int(std::trunc(y)), int(std::trunc(m)), int(std::trunc(d)), C.Date1904(), s)) return TValue::Error(eNum);
  return TValue::Number(s);
}
TValue FnTime(C_ &C, const int *A, int) {
  NUM(0, h);
  NUM(1, m);
  NUM(2, s);
  // Hours, minutes and seconds are truncated and added as seconds; a negative total gives eNum.
  const double t = std::trunc(h) * 3600 + std::trunc(m) * 60 + std::trunc(s);
  if (t < 0) return TValue::Error(eNum);
  // Times wrap at a full day, so TIME(25, 0, 0) is 1/24.
  return Num(std::fmod(t, 86400) / 86400);
}
TValue DatePart(C_ &C, const int *A, int APart) {
  DATEARG(0, x);
  TExcelDateTime t;
  if (!SerialParts(C, x, t)) return TValue::Error(eNum);
  switch (APart) {
  case 0: return TValue::Number(t.Year);
  // Serial 0 reports month 1 with day 0 in the 1900 system.
  case 1: return TValue::Number(t.Year == 1900 && t.Month == 1 && t.Day == 0 ? 1 : t.Month);
  case 2: return TValue::Number(t.Day);
  case 3: return TValue::Number(t.Hour);
  case 4: return TValue::Number(t.Minute);
  // Seconds round half up using the SubSecond part.
  default: return TValue::Number(t.Second + (t.SubSecond >= 0.5 ? 1 : 0));
  }
}
TValue FnYear(C_ &C, const int *A, int) { return DatePart(C, A, 0); }
TValue FnMonth(C_ &C, const int *A, int) { return DatePart(C, A, 1); }
TValue FnDay(C_ &C, const int *A, int) { return DatePart(C, A, 2); }
TValue FnHour(C_ &C, const int *A, int) { return DatePart(C, A, 3); }
TValue FnMinute(C_ &C, const int *A, int) { return DatePart(C, A, 4); }
TValue FnSecond(C_ &C, const int *A, int) { return DatePart(C, A, 5); }
TValue FnToday(C_ &C, const int *, int) { return TValue::Number(std::floor(C.Now())); }
TValue FnNow(C_ &C, const int *, int) { return TValue::Number(C.Now()); }
TValue FnWeekday(C_ &C, const int *A, int N) {
  DATEARG(0, x);
  NUMOPT(1, type, 1);
  TExcelDateTime t;
  if (!SerialParts(C, x, t)) return TValue::Error(eNum);
  const int dow = t.DayOfWeek; // 0 Sunday
  switch (int(type)) {
  case 1: case 17: return TValue::Number(dow + 1);
  // Type 2 or 11 numbers Monday as 1 and Sunday as 7; type 3 numbers Monday as 0.
  case 2: case 11: return TValue::Number((dow + 6) % 7 + 1);
  case 3: return TValue::Number((dow + 6) % 7);
  case 12: case 13: case 14: case 15: case 16: {
    const int start = int(type) - 10; // 12 = Tuesday (2)
    // Types 12 to 16 start the week on Tuesday to Saturday; with type 12 a Monday (dow 1) gives (1
    // - 2 + 7) % 7 + 1 = 7.
    return TValue::Number((dow - start + 7) % 7 + 1);
  }
  default: return TValue::Error(eNum);
  }
}
TValue FnWeekNum(C_ &C, const int *A, int N) {
  DATEARG(0, x);
  NUMOPT(1, type, 1);
  const QDate d = SerialToQDate(C, x);
  if (!d.isValid()) return TValue::Error(eNum);
  // Type 21 uses ISO weeks from QDate::weekNumber.
  if (int(type) == 21) return TValue::Number(d.weekNumber());
  int start; // first day of week, Qt numbering 1 = Monday .. 7 = Sunday
  switch (int(type)) {
  case 1: case 17: start = 7; break;
  case 2: case 11: start = 1; break;
  case 12: start = 2; break;
  case 13: start = 3; break;
  case 14: start = 4; break;
  case 15: start = 5; break;
  case 16: start = 6; break;
  default: return TValue::Error(eNum);
  }
  const QDate jan1(d.year(), 1, 1);
  // offset is how far 1 January lies past the week's first day; with 1 January on a Wednesday and
  // weeks from Sunday it is 3, so 5 January is (4 + 3) / 7 + 1 = week 2.
  const int offset = (jan1.dayOfWeek() - start + 7) % 7;
  return TValue::Number((d.dayOfYear() - 1 + offset) / 7 + 1);
}
TValue FnIsoWeekNum(C_ &C, const int *A, int) {
  DATEARG(0, x);
  const QDate d = SerialToQDate(C, x);
  if (!d.isValid()) return TValue::Error(eNum);
  return TValue::Number(d.weekNumber());
}
TValue FnEDate(C_ &C, const int *A, int) {
  DATEARG(0, x);
  NUM(1, m);
  const QDate d = SerialToQDate(C, x);
  if (!d.isValid()) return TValue::Error(eNum);
  // QDate::addMonths keeps the day where it exists and clamps it otherwise, so 31 January plus one
  // month ends on the last day of February.
  const QDate r = d.addMonths(int(std::trunc(m)));
  if (!r.isValid() || r.year() < 1900) return TValue::Error(eNum);
  return TValue::Number(QDateToSerial(C, r));
}
TValue FnEOMonth(C_ &C, const int *A, int) {
  DATEARG(0, x);
  NUM(1, m);
  const QDate d = SerialToQDate(C, x);
  if (!d.isValid()) return TValue::Error(eNum);
  // Months are added from the first of the month, then the last day of the result month is taken.
  QDate r = QDate(d.year(), d.month(), 1).addMonths(int(std::trunc(m)));
  if (!r.isValid() || r.year() < 1900) return TValue::Error(eNum);
  r = QDate(r.year(), r.month(), r.daysInMonth());
  return TValue::Number(QDateToSerial(C, r));
}
TValue FnDays(C_ &C, const int *A, int) {
  NUM(0, e);
  NUM(1, s);
  // Both values are floored and subtracted; unlike most date functions, negative serials are
  // accepted.
  return TValue::Number(std::floor(e) - std::floor(s));
}
TValue FnDateDif(C_ &C, const int *A, int) {
  DATEARG(0, s);
  DATEARG(1, e);
  STR(2, unit);
  if (s > e) return TValue::Error(eNum);
  const QDate a = SerialToQDate(C, s), b = SerialToQDate(C, e);
  if (!a.isValid() || !b.isValid()) return TValue::Error(eNum);
  const QString u = unit.toUpper();
  // Whole months between the dates; one is dropped when the end day is before the start day, so 31
  // January to 28 February counts 0 months.
  int months = (b.year() - a.year()) * 12 + b.month() - a.month();
  if (b.day() < a.day()) --months;
  if (u == QLatin1String("D")) return TValue::Number(std::floor(e) - std::floor(s));
  if (u == QLatin1String("M")) return TValue::Number(months);
  if (u == QLatin1String("Y")) return TValue::Number(months / 12);
  if (u == QLatin1String("YM")) return TValue::Number(months % 12);
  if (u == QLatin1String("MD")) {
    int d = b.day() - a.day();
    // MD borrows the length of the month before the end date's month when the day difference is
    // negative.
    if (d < 0) d += QDate(b.year(), b.month(), 1).addDays(-1).daysInMonth();
    return TValue::Number(d);
  }
  if (u == QLatin1String("YD")) {
    // YD measures from the start date's anniversary in the end year, clamped to that month's
    // length, and uses the year before when the anniversary falls after the end.
    QDate x(b.year(), a.month(), std::min(a.day(), QDate(b.year(), a.month(), 1).daysInMonth()));
    if (x > b) x = QDate(b.year() - 1, a.month(), std::min(a.day(), QDate(b.year() - 1, a.month(), 1).daysInMonth()));
    return TValue::Number(x.daysTo(b));
  }
  return TValue::Error(eNum);
}
TValue FnDateValue(C_ &C, const int *A, int) {
  STR(0, s);
  double d;
  // The text must parse as a number and contain one of the characters in the pattern, so plain
  // numeric text is rejected; only the whole-day part is kept.
  if (!ParseNumberText(s, d) || !s.contains(QRegularExpression(QStringLiteral("[-/年A-Za-z]")))) return TValue::Error(eValue);
  return TValue::Number(std::floor(d));
}
TValue FnTimeValue(C_ &C, const int *A, int) {
  STR(0, s);
  double d;
  // A colon is required, and only the fraction of the parsed value is returned.
  if (!ParseNumberText(s, d) || !s.contains(u':')) return TValue::Error(eValue);
  return TValue::Number(d - std::floor(d));
}

// Holidays as a set of serial days.
bool Holidays(C_ &C, const int *A, int N, int AI, std::vector<double> &AOut, TValue &AErr) {
  // The holidays argument is optional; without it the list stays empty.
  if (!Has(C, A, N, AI)) return true;
  bool ok = true;
  // dates as numbers, or as texts of dates
  Walk(C, A[AI], [&](const TValue &x, bool) {
    // Blanks are skipped, numbers are used as they are, and other values must convert with
    // ToNumber.
    if (!ok || x.Kind == TValue::vEmpty) return;
    double d;
    int e;
    if (x.Kind == TValue::vNum) AOut.push_back(x.Num);
    else if (!ToNumber(x, d, e)) { AErr = TValue::Error(e); ok = false; }
    else AOut.push_back(d);
  });
  return ok;
}
bool IsWorkday(C_ &C, double AS, const std::vector<double> &AHol, const QString &AWeekend) {
  TExcelDateTime t;
  if (!SerialParts(C, AS, t)) return false;
  // Converts the Sunday-based day to a Monday-based index into the seven-character mask, where '1'
  // marks a day off.
  const int monFirst = (t.DayOfWeek + 6) % 7; // 0 Monday
  if (AWeekend[monFirst] == u'1') return false;
  // Holidays are compared exactly with the serial, so callers floor both.
  return std::find(AHol.begin(), AHol.end(), AS) == AHol.end();
}
bool WeekendMask(C_ &C, const int *A, int N, int AI, QString &AMask) {
  AMask = QStringLiteral("0000011");
  // Without the weekend argument Saturday and Sunday are off; the plain functions pass 99, which
  // is never present.
  if (!Has(C, A, N, AI)) return true;
  TValue v = V(C, A[AI]);
  if (v.Kind == TValue::vStr) {
    // A text mask must have exactly seven characters, Monday first.
    if (v.Str.size() != 7) return false;
    AMask = v.Str;
    return true;
  }
  double d;
  int e;
  if (!ToNumber(v, d, e)) return false;
  static const char *const KMasks[] = {"", "0000011", "1000001", "1100000", "0110000", "0011000", "0001100", "0000110"};
  const int k = int(d);
  if (k >= 1 && k <= 7) { AMask = QString::fromLatin1(KMasks[k]); return true; }
  // Codes 11 to 17 mark a single day off, from Sunday (index 6) through Saturday (index 5).
  if (k >= 11 && k <= 17) { AMask = QStringLiteral("0000000"); AMask[(k - 11 + 6) % 7] = u'1'; return true; }
  return false;
}
TValue NetworkDaysFn(C_ &C, const int *A, int N, bool AIntl) {
  DATEARG(0, s);
  DATEARG(1, e);
  QString mask;
  if (!WeekendMask(C, A, N, AIntl ? 2 : 99, mask)) return TValue::Error(eNum);
  std::vector<double> hol;
  TValue err;
  if (!Holidays(C, A, N, AIntl ? 3 : 2, hol, err)) return err;
  // Holidays are floored so times of day do not stop them from matching.
  for (double &h : hol) h = std::floor(h);
  double a = std::floor(s), b = std::floor(e);
  // Both ends are counted, and a start after the end gives a negative count.
  const int sign = a <= b ? 1 : -1;
  if (a > b) std::swap(a, b);
  double n = 0;
  for (double d = a; d <= b; ++d)
    if (IsWorkday(C, d, hol, mask)) ++n;
  return TValue::Number(sign * n);
}
TValue FnNetworkDays(C_ &C, const int *A, int N) { return NetworkDaysFn(C, A, N, false); }
TValue FnNetworkDaysIntl(C_ &C, const int *A, int N) { return NetworkDaysFn(C, A, N, true); }
TValue WorkdayFn(C_ &C, const int *A, int N, bool AIntl) {
  DATEARG(0, s);
  NUM(1, days);
  QString mask;
  if (!WeekendMask(C, A, N, AIntl ? 2 : 99, mask)) return TValue::Error(eNum);
  std::vector<double> hol;
  TValue err;
  if (!Holidays(C, A, N, AIntl ? 3 : 2, hol, err)) return err;
  for (double &h : hol) h = std::floor(h);
  double d = std::floor(s);
  // Fractional day counts are truncated; zero returns the start day itself.
  int left = int(std::trunc(days));
  const int step = left >= 0 ? 1 : -1;
  while (left != 0) {
    d += step;
    if (d < 0) return TValue::Error(eNum);
    // The start day itself is never counted; each step moves one day and counts it only if it is a
    // workday.
    if (IsWorkday(C, d, hol, mask)) left -= step;
  }
  return TValue::Number(d);
}
TValue FnWorkday(C_ &C, const int *A, int N) { return WorkdayFn(C, A, N, false); }
TValue FnWorkdayIntl(C_ &C, const int *A, int N) { return WorkdayFn(C, A, N, true); }
TValue FnDays360(C_ &C, const int *A, int N) {
  DATEARG(0, s);
  DATEARG(1, e);
  BOOLOPT(2, european, false);
  const QDate a = SerialToQDate(C, s), b = SerialToQDate(C, e);
  int d1 = a.day(), d2 = b.day();
  if (european) {
    if (d1 == 31) d1 = 30;
    if (d2 == 31) d2 = 30;
  } else {
    // In the US method a start on the last day of February counts as day 30.
    const bool aLastFeb = a.month() == 2 && a.day() == a.daysInMonth();
    if (d1 == 31 || aLastFeb) d1 = 30;
    // The end's day 31 becomes 30 only when the start day is already 30 or more; 30 January to 31
    // March gives 2 * 30 + 0 = 60.
    if (d2 == 31 && d1 >= 30) d2 = 30;
  }
  return TValue::Number((b.year() - a.year()) * 360 + (b.month() - a.month()) * 30 + d2 - d1);
}
TValue FnYearFrac(C_ &C, const int *A, int N) {
  DATEARG(0, s);
  DATEARG(1, e);
  NUMOPT(2, basis, 0);
  double a = std::floor(s), b = std::floor(e);
  // The dates are ordered first, so the fraction is never negative.
  if (a > b) std::swap(a, b);
  const QDate da = SerialToQDate(C, a), db = SerialToQDate(C, b);
  switch (int(basis)) {
  case 0: {
    int d1 = da.day(), d2 = db.day();
    const bool aLastFeb = da.month() == 2 && da.day() == da.daysInMonth();
    const bool bLastFeb = db.month() == 2 && db.day() == db.daysInMonth();
    // Basis 0 follows the US 30/360 rules, with extra handling when the start is the last day of
    // February.
    if (aLastFeb && bLastFeb) d2 = 30;
    if (aLastFeb) d1 = 30;
    if (d2 == 31 && d1 >= 30) d2 = 30;
    if (d1 == 31) d1 = 30;
    return Num(((db.year() - da.year()) * 360 + (db.month() - da.month()) * 30 + d2 - d1) / 360.0);
  }
  case 1: {
    double days;
    // Within one calendar year the year length is that year's 365 or 366 days.
    if (da.year() == db.year()) days = QDate::isLeapYear(da.year()) ? 366 : 365;
    else if (da.addYears(1) >= db) {
      bool leap = false;
      // Spans up to one year use 366 days if the period covers a 29 February, otherwise 365.
      if (QDate::isLeapYear(da.year()) && da <= QDate(da.year(), 2, 29)) leap = true;
      if (QDate::isLeapYear(db.year()) && db >= QDate(db.year(), 2, 29)) leap = true;
      days = leap ? 366 : 365;
    } else {
      double total = 0;
      for (int y = da.year(); y <= db.year(); ++y) total += QDate::isLeapYear(y) ? 366 : 365;
      // Longer spans divide by the average year length: 2019 through 2021 gives (365 + 366 + 365)
      // / 3 = 365.33.
      days = total / (db.year() - da.year() + 1);
    }
    return Num((b - a) / days);
  }
  case 2: return Num((b - a) / 360);
  case 3: return Num((b - a) / 365);
  case 4: {
    // European 30/360 caps both days at 30.
    int d1 = std::min(da.day(), 30), d2 = std::min(db.day(), 30);
    return Num(((db.year() - da.year()) * 360 + (db.month() - da.month()) * 30 + d2 - d1) / 360.0);
  }
  default: return TValue::Error(eNum);
  }
}

// ---------------------------------------------------------------- finance

TValue FnPmt(C_ &C, const int *A, int N) {
  NUM(0, rate);
  NUM(1, nper);
  NUM(2, pv);
  NUMOPT(3, fv, 0);
  NUMOPT(4, type, 0);
  // A zero period count has no payment, so eNum.
  if (nper == 0) return TValue::Error(eNum);
  // With a zero rate the total is spread evenly: 10 periods on 1000 give -100.
  if (rate == 0) return Num(-(pv + fv) / nper);
  const double f = std::pow(1 + rate, nper);
  // A nonzero type means payments at the start of each period, which divides the payment by 1 +
  // rate.
  return Num(-(rate * (fv + pv * f)) / ((1 + rate * (type != 0 ? 1 : 0)) * (f - 1)));
}
TValue FnFv(C_ &C, const int *A, int N) {
  NUM(0, rate);
  NUM(1, nper);
  NUM(2, pmt);
  NUMOPT(3, pv, 0);
  NUMOPT(4, type, 0);
  // With a zero rate the future value is minus the present value plus all payments.
  if (rate == 0) return Num(-(pv + pmt * nper));
  const double f = std::pow(1 + rate, nper);
  return Num(-(pv * f + pmt * (1 + rate * (type != 0 ? 1 : 0)) * (f - 1) / rate));
}
TValue FnPv(C_ &C, const int *A, int N) {
  NUM(0, rate);
  NUM(1, nper);
  NUM(2, pmt);
  NUMOPT(3, fv, 0);
  NUMOPT(4, type, 0);
  if (rate == 0) return Num(-(fv + pmt * nper));
  const double f = std::pow(1 + rate, nper);
  // The future value and the payment stream are discounted back by f = (1 + rate)^nper.
  return Num(-(fv + pmt * (1 + rate * (type != 0 ? 1 : 0)) * (f - 1) / rate) / f);
}
TValue FnNpv(C_ &C, const int *A, int N) {
  NUM(0, rate);
  std::vector<double> v;
  TValue e;
  // Cash flows follow the rate and use the same number rules as SUM; texts in ranges are skipped.
  if (!Numbers(C, A + 1, N - 1, v, e)) return e;
  double s = 0;
  // The first cash flow is discounted one full period, so NPV(0.1, 110) is 100.
  for (size_t i = 0; i < v.size(); ++i) s += v[i] / std::pow(1 + rate, double(i + 1));
  return Num(s);
}

// ---------------------------------------------------------------- the table

const std::vector<TFunctionInfo> KTable = {
    // logic
    {"IF", FnIf, 1, 3, 0}, {"IFS", FnIfs, 2, -1, 0}, {"IFERROR", FnIfError, 2, 2, 0},
    {"IFNA", FnIfNa, 2, 2, 0}, {"AND", FnAnd, 1, -1, 0}, {"OR", FnOr, 1, -1, 0}, {"XOR", FnXor, 1, -1, 0},
    {"NOT", FnNot, 1, 1, 0}, {"TRUE", FnTrue, 0, 0, 0}, {"FALSE", FnFalse, 0, 0, 0},
    {"SWITCH", FnSwitch, 3, -1, 0}, {"CHOOSE", FnChoose, 2, -1, 0},
    // information
    {"ISNA", FnIsNa, 1, 1, 0}, {"ISERROR", FnIsError, 1, 1, 0}, {"ISERR", FnIsErr, 1, 1, 0},
    {"ISNUMBER", FnIsNumber, 1, 1, 0}, {"ISTEXT", FnIsText, 1, 1, 0}, {"ISNONTEXT", FnIsNonText, 1, 1, 0},
    {"ISBLANK", FnIsBlank, 1, 1, 0}, {"ISLOGICAL", FnIsLogical, 1, 1, 0}, {"ISREF", FnIsRef, 1, 1, 0},
    {"ISEVEN", FnIsEven, 1, 1, 0}, {"ISODD", FnIsOdd, 1, 1, 0}, {"NA", FnNa, 0, 0, 0}, {"N", FnN, 1, 1, 0},
    {"T", FnT, 1, 1, 0}, {"TYPE", FnType, 1, 1, 0}, {"ERROR.TYPE", FnErrorType, 1, 1, 0},
    // lookup and references
    {"ROW", FnRow, 0, 1, 0}, {"COLUMN", FnColumn, 0, 1, 0}, {"ROWS", FnRows, 1, 1, 0},
    {"COLUMNS", FnColumns, 1, 1, 0}, {"INDEX", FnIndex, 1, 4, 0}, {"MATCH", FnMatch, 2, 3, fArrayArgs},
    {"VLOOKUP", FnVLookup, 3, 4, 0}, {"HLOOKUP", FnHLookup, 3, 4, 0}, {"LOOKUP", FnLookup, 2, 3, fArrayArgs},
    {"XLOOKUP", FnXLookup, 3, 6, fArrayArgs}, {"XMATCH", FnXMatch, 2, 4, fArrayArgs},
    {"OFFSET", FnOffset, 3, 5, fDynamic}, {"INDIRECT", FnIndirect, 1, 2, fDynamic},
    {"ADDRESS", FnAddress, 2, 5, 0}, {"TRANSPOSE", FnTranspose, 1, 1, fArrayArgs},
    // math
    {"SUM", FnSum, 1, -1, 0}, {"PRODUCT", FnProduct, 1, -1, 0}, {"SUMSQ", FnSumSq, 1, -1, 0},
    {"SUMPRODUCT", FnSumProduct, 1, -1, fArrayArgs}, {"ABS", FnAbs, 1, 1, 0}, {"SIGN", FnSign, 1, 1, 0},
    {"INT", FnInt, 1, 1, 0}, {"TRUNC", FnTrunc, 1, 2, 0}, {"ROUND", FnRound, 2, 2, 0},
    {"ROUNDUP", FnRoundUp, 2, 2, 0}, {"ROUNDDOWN", FnRoundDown, 2, 2, 0}, {"MROUND", FnMRound, 2, 2, 0},
    {"CEILING", FnCeiling, 1, 2, 0}, {"FLOOR", FnFloor, 1, 2, 0}, {"CEILING.MATH", FnCeilingMath, 1, 3, 0},
    {"FLOOR.MATH", FnFloorMath, 1, 3, 0}, {"CEILING.PRECISE", FnCeilingMath, 1, 2, 0}, {"ISO.CEILING", FnCeilingMath, 1, 2, 0},
    {"FLOOR.PRECISE", FnFloorMath, 1, 2, 0}, {"EVEN", FnEven, 1, 1, 0}, {"ODD", FnOdd, 1, 1, 0},
    {"MOD", FnMod, 2, 2, 0}, {"QUOTIENT", FnQuotient, 2, 2, 0}, {"POWER", FnPower, 2, 2, 0},
    {"SQRT", FnSqrt, 1, 1, 0}, {"EXP", FnExp, 1, 1, 0}, {"LN", FnLn, 1, 1, 0}, {"LOG", FnLog, 1, 2, 0},
    {"LOG10", FnLog10, 1, 1, 0}, {"PI", FnPi, 0, 0, 0}, {"SIN", FnSin, 1, 1, 0}, {"COS", FnCos, 1, 1, 0},
    {"TAN", FnTan, 1, 1, 0}, {"ASIN", FnAsin, 1, 1, 0}, {"ACOS", FnAcos, 1, 1, 0}, {"ATAN", FnAtan, 1, 1, 0},
    {"ATAN2", FnAtan2, 2, 2, 0}, {"DEGREES", FnDegrees, 1, 1, 0}, {"RADIANS", FnRadians, 1, 1, 0},
    {"FACT", FnFact, 1, 1, 0}, {"COMBIN", FnCombin, 2, 2, 0}, {"GCD", FnGcd, 1, -1, 0}, {"LCM", FnLcm, 1, -1, 0},
    {"RAND", FnRand, 0, 0, fVolatile}, {"RANDBETWEEN", FnRandBetween, 2, 2, fVolatile},
    {"SUBTOTAL", FnSubtotal, 2, -1, 0},
    // statistics
    {"COUNT", FnCount, 1, -1, 0}, {"COUNTA", FnCountA, 1, -1, 0}, {"COUNTBLANK", FnCountBlank, 1, 1, 0},
    {"AVERAGE", FnAverage, 1, -1, 0}, {"AVERAGEA", FnAverageA, 1, -1, 0}, {"MAX", FnMax, 1, -1, 0},
    {"MIN", FnMin, 1, -1, 0}, {"MAXA", FnMaxA, 1, -1, 0}, {"MINA", FnMinA, 1, -1, 0},
    {"MEDIAN", FnMedian, 1, -1, 0}, {"MODE", FnMode, 1, -1, 0}, {"MODE.SNGL", FnMode, 1, -1, 0},
    {"STDEV", FnStdevS, 1, -1, 0}, {"STDEV.S", FnStdevS, 1, -1, 0}, {"STDEVP", FnStdevP, 1, -1, 0},
    {"STDEV.P", FnStdevP, 1, -1, 0}, {"VAR", FnVarS, 1, -1, 0}, {"VAR.S", FnVarS, 1, -1, 0},
    {"VARP", FnVarP, 1, -1, 0}, {"VAR.P", FnVarP, 1, -1, 0}, {"LARGE", FnLarge, 2, 2, 0},
    {"SMALL", FnSmall, 2, 2, 0}, {"RANK", FnRank, 2, 3, 0}, {"RANK.EQ", FnRank, 2, 3, 0},
    {"RANK.AVG", FnRankAvg, 2, 3, 0}, {"PERCENTILE", FnPercentile, 2, 2, 0},
    {"PERCENTILE.INC", FnPercentile, 2, 2, 0}, {"PERCENTILE.EXC", FnPercentileExc, 2, 2, 0},
    {"QUARTILE", FnQuartile, 2, 2, 0}, {"QUARTILE.INC", FnQuartile, 2, 2, 0},
    {"SUMIF", FnSumIf, 2, 3, 0}, {"SUMIFS", FnSumIfs, 3, -1, 0}, {"COUNTIF", FnCountIf, 2, 2, 0},
    {"COUNTIFS", FnCountIfs, 2, -1, 0}, {"AVERAGEIF", FnAverageIf, 2, 3, 0},
    {"AVERAGEIFS", FnAverageIfs, 3, -1, 0}, {"MAXIFS", FnMaxIfs, 3, -1, 0}, {"MINIFS", FnMinIfs, 3, -1, 0},
    // text
    {"CONCATENATE", FnConcatenate, 1, -1, 0}, {"CONCAT", FnConcat, 1, -1, 0}, {"TEXTJOIN", FnTextJoin, 3, -1, 0},
    {"LEN", FnLen, 1, 1, 0}, {"LENB", FnLenB, 1, 1, 0}, {"LEFT", FnLeft, 1, 2, 0}, {"RIGHT", FnRight, 1, 2, 0},
    {"MID", FnMid, 3, 3, 0}, {"LEFTB", FnLeftB, 1, 2, 0}, {"RIGHTB", FnRightB, 1, 2, 0}, {"MIDB", FnMidB, 3, 3, 0},
    {"UPPER", FnUpper, 1, 1, 0}, {"LOWER", FnLower, 1, 1, 0}, {"PROPER", FnProper, 1, 1, 0},
    {"TRIM", FnTrim, 1, 1, 0}, {"CLEAN", FnClean, 1, 1, 0}, {"SUBSTITUTE", FnSubstitute, 3, 4, 0},
    {"REPLACE", FnReplace, 4, 4, 0}, {"FIND", FnFind, 2, 3, 0}, {"SEARCH", FnSearch, 2, 3, 0},
    {"FINDB", FnFind, 2, 3, 0}, {"SEARCHB", FnSearch, 2, 3, 0}, {"REPT", FnRept, 2, 2, 0},
    {"EXACT", FnExact, 2, 2, 0}, {"CHAR", FnChar, 1, 1, fCodePage}, {"UNICHAR", FnUnichar, 1, 1, 0},
    {"CODE", FnCode, 1, 1, fCodePage}, {"UNICODE", FnUnicode, 1, 1, 0}, {"VALUE", FnValue, 1, 1, 0},
    {"NUMBERVALUE", FnNumberValue, 1, 3, 0}, {"TEXT", FnText, 2, 2, 0}, {"FIXED", FnFixed, 1, 3, 0},
    // dates
    {"DATE", FnDate, 3, 3, 0}, {"TIME", FnTime, 3, 3, 0}, {"YEAR", FnYear, 1, 1, 0},
    {"MONTH", FnMonth, 1, 1, 0}, {"DAY", FnDay, 1, 1, 0}, {"HOUR", FnHour, 1, 1, 0},
    {"MINUTE", FnMinute, 1, 1, 0}, {"SECOND", FnSecond, 1, 1, 0}, {"TODAY", FnToday, 0, 0, fVolatile},
    {"NOW", FnNow, 0, 0, fVolatile}, {"WEEKDAY", FnWeekday, 1, 2, 0}, {"WEEKNUM", FnWeekNum, 1, 2, 0},
    {"ISOWEEKNUM", FnIsoWeekNum, 1, 1, 0}, {"EDATE", FnEDate, 2, 2, 0}, {"EOMONTH", FnEOMonth, 2, 2, 0},
    {"DAYS", FnDays, 2, 2, 0}, {"DATEDIF", FnDateDif, 3, 3, 0}, {"DATEVALUE", FnDateValue, 1, 1, 0},
    {"TIMEVALUE", FnTimeValue, 1, 1, 0}, {"NETWORKDAYS", FnNetworkDays, 2, 3, 0},
    {"NETWORKDAYS.INTL", FnNetworkDaysIntl, 2, 4, 0}, {"WORKDAY", FnWorkday, 2, 3, 0},
    {"WORKDAY.INTL", FnWorkdayIntl, 2, 4, 0}, {"DAYS360", FnDays360, 2, 3, 0},
    {"YEARFRAC", FnYearFrac, 2, 3, 0},
    // finance
    {"PMT", FnPmt, 3, 5, 0}, {"FV", FnFv, 3, 5, 0}, {"PV", FnPv, 3, 5, 0}, {"NPV", FnNpv, 2, -1, 0},
};

} // namespace

const std::vector<TFunctionInfo> &FunctionTable() { return KTable; }

int FindFunction(const QString &AUpperName) {
  // The name index is built once, on the first call, from the table's names.
  static const QHash<QString, int> index = [] {
    QHash<QString, int> h;
    for (int i = 0; i < int(KTable.size()); ++i) h.insert(QString::fromLatin1(KTable[size_t(i)].Name), i);
    return h;
  }();
  // Names are looked up as given, so callers pass them uppercased; an unknown name gives -1.
  return index.value(AUpperName, -1);
}

} // namespace Calc
