/*
 * Compiles every formula cell of the workbook into a node tree, evaluates the trees on demand in
 * dependency order and writes each result back into its sheet record. Build scans the table-view
 * sheets. It compiles each formula once per shared form through CompileAt and lists formula cells
 * and array-area parts as TCell entries indexed by key and by column. CalculateAll sends every
 * entry through Ensure, which evaluates a cell's precedents before the cell. While TEval runs,
 * CellValue can also pull in pending formula cells and flag circular reads. Recalculate uses the
 * reverse index from BuildDeps to find the cells that depend on positions reported through
 * CellChanged and on volatile cells, and re-evaluates only those.
 */
#include "sheet/calc/Calculator.h"

#include "sheet/calc/CalcInternal.h"
#include "core/LogImpl.h"
#include "sheet/FormulaLexer.h"
#include "sheet/NumberFormat.h"
#include "sheet/SheetEditor.h"
#include "sheet/Workbook.h"
#include "sheet/xlsx/XlsxParts.h"

#include <QDateTime>
#include <QHash>
#include <algorithm>
#include <cstdio>
#include <cmath>
#include <random>
#include <unordered_map>

using namespace Calc;

namespace {

// ---------------------------------------------------------------- parsing

enum TPTokKind { pNum, pStr, pErr, pFunc, pName, pRef, pTable, pOp, pSpace, pEnd };

// A parser token. Kind and Text come from SplitTokens. References and names keep Lex, the index of
// their lexer token, so the parser can read sheet, book and row/column details that the text alone
// would not give.
struct TPTok {
  TPTokKind Kind = pEnd;
  QString Text;      // upper-case function/name, op text, string content
  int Lex = -1;      // index of the lexer token (references)
};

// Maps lexer tokens to parser tokens. String tokens lose their quotes and undo doubled quotes, so
// "a""b" becomes a"b. Function names and error texts are upper-cased. Free text is split into runs
// of blanks (one pSpace per run), the two-character operators <=, >= and <>, and single
// characters. The list always ends with a pEnd token.
std::vector<TPTok> SplitTokens(const QString &AText, std::vector<TFormulaToken> &ALex) {
  ALex = TokenizeFormula(AText);
  std::vector<TPTok> out;
  for (int i = 0; i < int(ALex.size()); ++i) {
    const TFormulaToken &t = ALex[size_t(i)];
    const QStringView s = QStringView(AText).mid(t.Start, t.Length);
    TPTok p;
    switch (t.Kind) {
    case TFormulaTokenKind::ftkString:
      p.Kind = pStr;
      p.Text = s.mid(1, s.size() - 2).toString().replace(QStringLiteral("\"\""), QStringLiteral("\""));
      out.push_back(p);
      break;
    case TFormulaTokenKind::ftkError: p.Kind = pErr; p.Text = s.toString().toUpper(); out.push_back(p); break;
    case TFormulaTokenKind::ftkNumber: p.Kind = pNum; p.Text = s.toString(); out.push_back(p); break;
    case TFormulaTokenKind::ftkFunction: p.Kind = pFunc; p.Text = s.toString().toUpper(); out.push_back(p); break;
    case TFormulaTokenKind::ftkName: p.Kind = pName; p.Text = s.toString(); p.Lex = i; out.push_back(p); break;
    case TFormulaTokenKind::ftkReference: p.Kind = pRef; p.Lex = i; out.push_back(p); break;
    case TFormulaTokenKind::ftkStructured: p.Kind = pTable; p.Text = s.toString(); out.push_back(p); break;
    case TFormulaTokenKind::ftkText:
      // Each blank run must stay a token of its own, because RangeExpr reads a blank between two
      // references as the intersection operator.
      for (int k = 0; k < s.size();) {
        const QChar c = s[k];
        if (c.isSpace()) {
          while (k < s.size() && s[k].isSpace()) ++k;
          out.push_back({pSpace, QString(), -1});
          continue;
        }
        if (k + 1 < s.size()) {
          const QString two = s.mid(k, 2).toString();
          if (two == QLatin1String("<=") || two == QLatin1String(">=") || two == QLatin1String("<>")) {
            out.push_back({pOp, two, -1});
            k += 2;
            continue;
          }
        }
        out.push_back({pOp, QString(c), -1});
        ++k;
      }
      break;
    }
  }
  // The closing pEnd acts as a sentinel. Peek and SkipSpace index Toks with no bounds check, and
  // every parse loop stops at pEnd because pEnd is neither an operator nor a space.
  out.push_back({pEnd, QString(), -1});
  return out;
}

} // namespace

// ---------------------------------------------------------------- the calculator's state

struct TCalculator::TImpl {
  // The workbook is read for formulas and written with results. Build can also add empty cells to
  // it for array areas.
  TWorkbook &Wb;
  explicit TImpl(TWorkbook &A) : Wb(A) {}

  // One formula cell or array-area part. Dr and Dc are this cell's offset from the origin of its
  // compiled form, and ResolveSpec adds them to relative references. State goes from 0 to 1 while
  // the cell is evaluated and to 2 once it is done. Flags combines the ccf flags with
  // KCycleCandidate.
  struct TCell {
    int Sheet = 0, Row = 0, Col = 0;
    int Compiled = -1; // -1: a part of an array formula's area (Master names its master)
    int Dr = 0, Dc = 0;
    int Master = -1;
    std::uint8_t State = 0; // 0 pending, 1 in progress, 2 done
    std::uint8_t Flags = 0;
    bool ArrayFormula = false;
    TCellRange ArrayRef;
    std::shared_ptr<TArray> ArrayResult;
  };
  // Cells and Keys share one index, and Master, ColIndex, the dependency lists and Closure all
  // store positions in this vector.
  std::vector<TCell> Cells;
  // FindCell's binary search relies on Keys being ascending.
  std::vector<std::uint64_t> Keys; // sorted, parallel to Cells
  std::vector<TCompiled> Compiled;
  // Formulas that differ only by where they stand (A1+B1 in C1, A2+B2 in C2) share one compiled
  // form: key = the text with relative references written as offsets; value = compiled index.
  QHash<QString, int> SharedForms;
  // Origin is the cell whose position a compiled form's relative references were written at.
  // CompileText sets (0,0), and CompileAt replaces it with the master position.
  std::vector<std::pair<int, int>> Origin; // [compiled]: the cell its relative references count from
  std::vector<std::vector<int>> CompiledOf;                   // [sheet][formula id]
  // For each column of a sheet, the (row, cell) pairs of its formula cells and parts. Ensure uses
  // lower_bound on a column's list, so the rows in each list must be ascending.
  std::vector<std::vector<std::vector<std::pair<int, int>>>> ColIndex; // [sheet][col] -> (row, cell)
  // defined names: slot -> compiled (lazily), and lookup
  struct TNameSlot {
    // A defined name, compiled only the first time a formula uses it. Compiling stays true during
    // that compile so that a name reached again from inside its own definition can be detected.
    QString Name;
    int LocalSheet = -1;
    int Compiled = -1;
    bool Compiling = false;
  };
  std::vector<TNameSlot> Names;
  std::vector<TTableInfo> Tables;
  // Set when the sheet has array-area parts. Their stored records carry no formula flag, so
  // CellValue and ForEachValue must look every read on such a sheet up in Cells.
  std::vector<char> SheetHasParts; // [sheet]: array areas cover cells without formulas
  bool Built = false;
  bool CircularSeen = false;
  TCalcStats *Stats = nullptr;
  bool Record = false;
  bool KeepCached = false; // the save's calculation: see CalculateAll's ASaving
  std::mt19937_64 Rng{std::random_device{}()};
  double NowSerial = 0;
  int Depth = 0;
  // incremental
  std::vector<std::uint64_t> ChangedKeys;
  bool DepsBuilt = false;
  // Pairs of (key of the single cell read, index of the reader), sorted by key in BuildDeps so
  // ForDependents can use equal_range.
  std::vector<std::pair<std::uint64_t, int>> SingleDeps;
  // A multi-cell area that one or more formulas read, together with the indices of those readers.
  // Identical areas share one entry.
  struct TRangeDep {
    TArea Area;
    std::vector<int> Dependents;
  };
  std::vector<TRangeDep> RangeDeps;
  // Narrow areas are listed under each column they span. Areas wider than 64 columns go to
  // WideRanges and are checked on every lookup on that sheet.
  std::vector<std::vector<std::vector<int>>> RangeByCol; // [sheet][col] -> range dep ids
  std::vector<std::vector<int>> WideRanges;              // [sheet]

  // Bit 64 in TCell::Flags. Ensure sets it on cells that appear to lie on a loop of named
  // precedents. It turns into ccfCircular only in FlagCycles.
  static constexpr std::uint8_t KCycleCandidate = 64;
  // Cells named on a cycle whose value came out as the cycle's #NUM! are on it.
  void FlagCycles(const std::vector<int> *AOnly) {
    // A candidate becomes circular only when its stored result is the #NUM! text and some cell
    // actually read a value still in progress during this run (CircularSeen). A loop that is only
    // named, such as IF(FALSE,A1,0) in A1, does not count.
    auto check = [&](TCell &c) {
      if (!(c.Flags & KCycleCandidate) || c.Compiled < 0) return;
      const TCellRecord *r = Wb.Sheet(c.Sheet).FindCell(c.Row, c.Col);
      if (r && r->Type() == TCellType::ctError && Wb.Strings().Text(int(r->Value.Index)) == QLatin1String("#NUM!") &&
          CircularSeen)
        c.Flags |= ccfCircular;
    };
    if (AOnly) for (int i : *AOnly) check(Cells[size_t(i)]);
    else for (TCell &c : Cells) check(c);
  }
  // Packs sheet, row and column into one key: column in bits 0–13, row in bits 14–39, sheet above
  // that. Ordering by key then means ordering by sheet, then row, then column, as long as rows fit
  // 26 bits and columns fit 14.
  static std::uint64_t Key(int S, int R, int C) {
    return (std::uint64_t(S) << 40) | (std::uint64_t(R) << 14) | std::uint64_t(C);
  }
  // Returns -1 when the position holds neither a formula cell nor an array-area part.
  int FindCell(int S, int R, int C) const {
    const std::uint64_t k = Key(S, R, C);
    auto it = std::lower_bound(Keys.begin(), Keys.end(), k);
    return (it != Keys.end() && *it == k) ? int(it - Keys.begin()) : -1;
  }

  void Build();
  int CompileText(const QString &AText, int ASheet, int AHostRow = -1);
  int CompileAt(const QString &AText, int ASheet, int ARow, int ACol);
  int NameSlot(const QString &AName, int ASheet);
  void Compile(TCompiled &AOut, const QString &AText, int ASheet, int AHostRow = -1);
  void EvaluateCell(int AIndex);
  void Ensure(int AIndex);
  void RunPending(const std::vector<int> &AOrder);
  void Precedents(int AIndex, std::vector<TArea> &AOut);
  void AddCompiledAreas(const TCompiled &AC, const TCell &ACell, std::vector<TArea> &AOut, int ADepth);
  bool ResolveSpec(const TRefSpec &ASpec, int ASheet, int ADr, int ADc, TArea &AOut) const;
  void WriteValue(const TCell &ACell, const TValue &AValue);
  TCellValue ReadCellValue(int S, int R, int C) const;
  void BuildDeps();
  // Calls AVisit for every formula cell that reads the cell AKey (directly).
  template <class F> void ForDependents(std::uint64_t AKey, F &&AVisit) const {
    // equal_range compares only the key half of each pair, so the -1 in the probe value has no
    // effect.
    auto [lo, hi] = std::equal_range(SingleDeps.begin(), SingleDeps.end(), std::make_pair(AKey, -1),
                                     [](const auto &a, const auto &b) { return a.first < b.first; });
    for (auto it = lo; it != hi; ++it) AVisit(it->second);
    // Unpacks the key with the same bit layout that Key uses.
    const int s = int(AKey >> 40), r = int((AKey >> 14) & 0x3FFFFFF), c = int(AKey & 0x3FFF);
    // A range found under the column may still miss the row, so containment is checked before its
    // dependents are visited. A reader can be visited more than once, for example through two
    // areas, so callers must tolerate repeats.
    auto visit = [&](int id) {
      const TArea &a = RangeDeps[size_t(id)].Area;
      if (r < a.R1 || r > a.R2 || c < a.C1 || c > a.C2) return;
      for (int d : RangeDeps[size_t(id)].Dependents) AVisit(d);
    };
    if (s < int(RangeByCol.size())) {
      const auto &cols = RangeByCol[size_t(s)];
      if (c < int(cols.size()))
        for (int id : cols[size_t(c)]) visit(id);
      for (int id : WideRanges[size_t(s)]) visit(id);
    }
  }
  // The cells of ASeeds and every cell depending on them, transitively (array areas included).
  std::vector<int> Closure(std::vector<int> ASeeds, const std::vector<std::uint64_t> &AKeys, std::vector<char> &AMark);
};

// ---------------------------------------------------------------- the compiler

namespace {

// A recursive-descent parser. Precedence runs from lowest to highest: comparison, &, + and -, *
// and /, ^, postfix %, unary minus, range and intersection, then primaries. Each binary level
// loops, which makes it left-associative, so 2^3^2 is (2^3)^2 = 64. Unary minus binds tighter than
// ^, so -2^2 parses as (-2)^2 = 4.
struct TParser {
  TCalculator::TImpl &Impl;
  TCompiled &Out;
  std::vector<TPTok> Toks;
  std::vector<TFormulaToken> Lex;
  int Pos = 0;
  int Sheet = 0;
  bool Failed = false;
  int HostRow = -1; // the row relative references count from (-1: none, as in defined names)

  const TPTok &Peek() {
    return Toks[size_t(Pos)];
  }
  void SkipSpace() {
    while (Toks[size_t(Pos)].Kind == pSpace) ++Pos;
  }
  bool IsOp(const char *AOp) {
    SkipSpace();
    return Peek().Kind == pOp && Peek().Text == QLatin1String(AOp);
  }
  // The child indices are written to Kids before the node is pushed. Because every child is added
  // first, a child's node index is always lower than its parent's.
  int Add(TNode ANode, std::initializer_list<int> AKids = {}) {
    ANode.First = int(Out.Kids.size());
    ANode.Count = int(AKids.size());
    for (int k : AKids) Out.Kids.push_back(k);
    Out.Nodes.push_back(ANode);
    return int(Out.Nodes.size()) - 1;
  }
  // Records the failure but still returns a #NAME? error node, so parsing can go on and build a
  // tree. Compile then marks the formula Unknown.
  int Fail() {
    Failed = true;
    TNode n;
    n.Kind = nErr;
    n.Num = eName;
    return Add(n);
  }
  int Bin(TBinOp AOp, int A, int B) {
    TNode n;
    n.Kind = nBin;
    n.Op = AOp;
    return Add(n, {A, B});
  }

  int Expr() { return Compare(); }
  // A non-comparison operator such as ")" or "," ends the loop and is left for the caller to
  // consume.
  int Compare() {
    int a = Concat();
    for (;;) {
      SkipSpace();
      if (Peek().Kind != pOp) return a;
      const QString &o = Peek().Text;
      TBinOp op;
      if (o == QLatin1String("=")) op = bEq;
      else if (o == QLatin1String("<>")) op = bNe;
      else if (o == QLatin1String("<")) op = bLt;
      else if (o == QLatin1String("<=")) op = bLe;
      else if (o == QLatin1String(">")) op = bGt;
      else if (o == QLatin1String(">=")) op = bGe;
      else return a;
      ++Pos;
      a = Bin(op, a, Concat());
    }
  }
  int Concat() {
    int a = Additive();
    while (IsOp("&")) { ++Pos; a = Bin(bCat, a, Additive()); }
    return a;
  }
  int Additive() {
    int a = Mult();
    for (;;) {
      if (IsOp("+")) { ++Pos; a = Bin(bAdd, a, Mult()); }
      else if (IsOp("-")) { ++Pos; a = Bin(bSub, a, Mult()); }
      else return a;
    }
  }
  int Mult() {
    int a = Power();
    for (;;) {
      if (IsOp("*")) { ++Pos; a = Bin(bMul, a, Power()); }
      else if (IsOp("/")) { ++Pos; a = Bin(bDiv, a, Power()); }
      else return a;
    }
  }
  int Power() {
    int a = Percent();
    while (IsOp("^")) { ++Pos; a = Bin(bPow, a, Percent()); }
    return a;
  }
  int Percent() {
    int a = Unary();
    while (IsOp("%")) {
      ++Pos;
      TNode n;
      n.Kind = nPercent;
      a = Add(n, {a});
    }
    return a;
  }
  int Unary() {
    if (IsOp("-")) {
      ++Pos;
      TNode n;
      n.Kind = nNeg;
      return Add(n, {Unary()});
    }
    if (IsOp("+")) {
      ++Pos;
      return Unary();
    }
    return RangeExpr();
  }
  static bool StartsOperand(const TPTok &T) {
    return T.Kind == pRef || T.Kind == pName || T.Kind == pFunc || (T.Kind == pOp && T.Text == QLatin1String("("));
  }
  // Function calls count here because some functions return references at run time. RangeExpr
  // still refuses to treat a blank after a call as an intersection.
  bool IsRefNode(int ANode) const {
    const TNode &n = Out.Nodes[size_t(ANode)];
    return n.Kind == nRef || n.Kind == nName || (n.Kind == nFunc) || (n.Kind == nBin && (n.Op == bRange || n.Op == bIsect));
  }
  // A colon joins two primaries into a range. A blank becomes the intersection operator only when
  // a reference-like node comes before it and a reference or name comes after it. Otherwise the
  // blank is left, and unless an operator follows it, Compile sees extra tokens and reports a
  // syntax failure.
  int RangeExpr() {
    int a = Primary();
    for (;;) {
      if (Peek().Kind == pOp && Peek().Text == QLatin1String(":")) {
        ++Pos;
        a = Bin(bRange, a, Primary());
        continue;
      }
      // a blank between two references is the intersection operator
      if (Peek().Kind == pSpace && IsRefNode(a)) {
        int p = Pos;
        while (Toks[size_t(p)].Kind == pSpace) ++p;
        const TPTok &next = Toks[size_t(p)];
        if ((next.Kind == pRef || next.Kind == pName) && !(Out.Nodes[size_t(a)].Kind == nFunc)) {
          Pos = p;
          a = Bin(bIsect, a, Primary());
          continue;
        }
      }
      return a;
    }
  }
  // Reads one element of an array constant. A leading minus is consumed, but it is applied only to
  // numbers. Anything other than a number, string, error or TRUE/FALSE becomes a failure node.
  int Constant() {
    SkipSpace();
    TNode n;
    bool neg = false;
    if (IsOp("-")) { neg = true; ++Pos; SkipSpace(); }
    const TPTok t = Peek();
    ++Pos;
    if (t.Kind == pNum) { n.Kind = nNum; n.Num = (neg ? -1 : 1) * t.Text.toDouble(); return Add(n); }
    if (t.Kind == pStr) { n.Kind = nStr; n.Index = int(Out.Strings.size()); Out.Strings.push_back(t.Text); return Add(n); }
    if (t.Kind == pErr) { n.Kind = nErr; n.Num = ErrorCode(t.Text); return Add(n); }
    if (t.Kind == pName && (t.Text.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0 ||
                            t.Text.compare(QLatin1String("FALSE"), Qt::CaseInsensitive) == 0)) {
      n.Kind = nBool;
      n.Num = t.Text.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0;
      return Add(n);
    }
    return Fail();
  }
  // {1,2;3,4} gives two rows of two: commas separate columns and semicolons separate rows. The
  // element nodes stay in Nodes, but evaluation reads only the TArray built here.
  int ArrayConst() {
    // after '{'
    std::vector<std::vector<int>> rows(1);
    for (;;) {
      rows.back().push_back(Constant());
      SkipSpace();
      if (IsOp(",")) { ++Pos; continue; }
      if (IsOp(";")) { ++Pos; rows.emplace_back(); continue; }
      if (IsOp("}")) { ++Pos; break; }
      return Fail();
    }
    const int cols = int(rows[0].size());
    auto arr = std::make_shared<TArray>(int(rows.size()), cols);
    for (int r = 0; r < arr->Rows; ++r) {
      // Every row must have as many items as the first row, so {1,2;3} fails.
      if (int(rows[size_t(r)].size()) != cols) return Fail();
      for (int c = 0; c < cols; ++c) {
        const TNode &k = Out.Nodes[size_t(rows[size_t(r)][size_t(c)])];
        TValue v;
        if (k.Kind == nNum) v = TValue::Number(k.Num);
        else if (k.Kind == nStr) v = TValue::Text(Out.Strings[size_t(k.Index)]);
        else if (k.Kind == nBool) v = TValue::Bool(k.Num != 0);
        else v = TValue::Error(int(k.Num));
        arr->At(r, c) = v;
      }
    }
    TNode n;
    n.Kind = nArr;
    n.Index = int(Out.Arrays.size());
    Out.Arrays.push_back(arr);
    return Add(n);
  }
  // References into another workbook are marked Unknown. A sheet name that cannot be found turns
  // both sheet indices into -2, which ResolveSpec rejects as #REF!. A reversed 3-D span is put in
  // order. Whole-column forms cover every row with absolute row parts, so shifting a shared
  // formula never moves them; whole-row forms do the same for columns.
  int RefNode(const TFormulaToken &t) {
    if (!t.Book.isEmpty()) {
      Out.Unknown = true;
      Out.UnknownNames << QStringLiteral("[external]");
      return Fail();
    }
    TRefSpec r;
    if (t.HasSheet) {
      r.Sheet = Impl.Wb.SheetIndexByName(t.Sheet);
      r.LastSheet = t.LastSheet.isEmpty() ? r.Sheet : Impl.Wb.SheetIndexByName(t.LastSheet);
      if (r.Sheet < 0 || r.LastSheet < 0) r.Sheet = r.LastSheet = -2;
      if (r.LastSheet < r.Sheet) std::swap(r.Sheet, r.LastSheet);
    }
    r.Error = t.RefError;
    r.R1 = t.Row1; r.C1 = t.Col1; r.R2 = t.Row2; r.C2 = t.Col2;
    r.AR1 = t.AbsRow1; r.AC1 = t.AbsCol1; r.AR2 = t.AbsRow2; r.AC2 = t.AbsCol2;
    if (t.Form == TRefForm::rfCell) { r.R2 = r.R1; r.C2 = r.C1; r.AR2 = r.AR1; r.AC2 = r.AC1; }
    if (t.Form == TRefForm::rfColumns) { r.WholeCols = true; r.R1 = 0; r.R2 = KMaxRows - 1; r.AR1 = r.AR2 = true; }
    if (t.Form == TRefForm::rfRows) { r.WholeRows = true; r.C1 = 0; r.C2 = KMaxCols - 1; r.AC1 = r.AC2 = true; }
    TNode n;
    n.Kind = nRef;
    n.Index = int(Out.Refs.size());
    Out.Refs.push_back(r);
    return Add(n);
  }
  // Table1[Col], Table1[[#Headers],[A]:[B]], [@Col], Table1[#All], Table1[] as an area.
  bool TableRef(const QString &AText, TRefSpec &AOut) {
    // With no table name, the table used is the one on the formula's sheet that contains HostRow.
    // The body may be a bare column, a single special, an @ this-row form, or a list of bracketed
    // items, where ":" marks a column range and an apostrophe escapes the next character. The
    // function fails when no table matches, a column is unknown, or a special is not recognised.
    const int open = AText.indexOf(u'[');
    if (open < 0) return false;
    const QString name = AText.left(open);
    const TTableInfo *table = nullptr;
    for (const TTableInfo &ti : Impl.Tables) {
      if (name.isEmpty() ? (ti.Sheet == Sheet && HostRow >= ti.Ref.Top && HostRow <= ti.Ref.Bottom)
                         : ti.Name.compare(name, Qt::CaseInsensitive) == 0) {
        if (name.isEmpty() && !ti.Ref.Contains(HostRow, ti.Ref.Left)) continue;
        table = &ti;
        break;
      }
    }
    if (!table) return false;
    // the parts: items in brackets, at one or two levels
    QString body = AText.mid(open + 1);
    if (!body.endsWith(u']')) return false;
    body.chop(1);
    QStringList specials, columns;
    bool range = false;
    if (body.startsWith(u'@')) {
      specials << QStringLiteral("#THIS ROW");
      body = body.mid(1);
      if (body.startsWith(u'[') && body.endsWith(u']')) body = body.mid(1, body.size() - 2);
      if (!body.isEmpty()) columns << body;
    } else if (!body.contains(u'[')) {
      if (body.startsWith(u'#')) specials << body.toUpper();
      else if (!body.isEmpty()) columns << body;
    } else {
      // [..],[..]:[..]
      int i = 0;
      while (i < body.size()) {
        if (body[i] == u' ' || body[i] == u',') { ++i; continue; }
        if (body[i] == u':') { range = true; ++i; continue; }
        if (body[i] != u'[') return false;
        QString item;
        ++i;
        for (; i < body.size(); ++i) {
          if (body[i] == u'\'' && i + 1 < body.size()) { item += body[++i]; continue; }
          if (body[i] == u']') break;
          item += body[i];
        }
        ++i;
        if (item.startsWith(u'#')) specials << item.toUpper();
        else if (item.startsWith(u'@')) { specials << QStringLiteral("#THIS ROW"); if (item.size() > 1) columns << item.mid(1); }
        else columns << item;
      }
    }
    const TCellRange &ref = table->Ref;
    int c1 = ref.Left, c2 = ref.Right;
    if (!columns.isEmpty()) {
      auto find = [&](const QString &AC) {
        for (int k = 0; k < table->Columns.size(); ++k)
          if (table->Columns[k].compare(AC.trimmed(), Qt::CaseInsensitive) == 0) return ref.Left + k;
        return -1;
      };
      c1 = find(columns.first());
      c2 = find(range || columns.size() > 1 ? columns.last() : columns.first());
      if (c1 < 0 || c2 < 0) return false;
      if (c1 > c2) std::swap(c1, c2);
    }
    // Take a table on rows 0–10 with one header row and one totals row. The data rows are then
    // 1–9, #Headers gives row 0, #Totals gives row 10, [#Headers],[#Data] gives rows 0–9 and
    // [#Data],[#Totals] gives rows 1–10.
    const int dataTop = ref.Top + table->HeaderRows, dataBottom = ref.Bottom - table->TotalsRows;
    int r1 = dataTop, r2 = dataBottom;
    bool thisRow = false;
    if (!specials.isEmpty()) {
      bool headers = false, data = false, totals = false, all = false;
      for (const QString &sp : specials) {
        if (sp == QLatin1String("#ALL")) all = true;
        else if (sp == QLatin1String("#HEADERS")) headers = true;
        else if (sp == QLatin1String("#DATA")) data = true;
        else if (sp == QLatin1String("#TOTALS")) totals = true;
        else if (sp == QLatin1String("#THIS ROW")) thisRow = true;
        else return false;
      }
      if (all) { r1 = ref.Top; r2 = ref.Bottom; }
      else if (!thisRow) {
        r1 = headers ? ref.Top : data ? dataTop : dataBottom + 1;
        r2 = totals ? ref.Bottom : data ? dataBottom : ref.Top + table->HeaderRows - 1;
        // A table without header rows asked for #Headers gets r1 = Top and r2 = Top-1, and fails
        // here.
        if (r2 < r1) return false;
      }
    }
    AOut.Sheet = AOut.LastSheet = table->Sheet;
    AOut.C1 = c1;
    AOut.C2 = c2;
    if (thisRow) {
      if (HostRow < 0) return false;
      AOut.R1 = AOut.R2 = HostRow;
      // CompileAt passes the master's row as HostRow. The cell's Dr then shifts this row to the
      // cell's own row, so one compiled form serves the whole column.
      AOut.AR1 = AOut.AR2 = false; // moves with the cell, as the formula is shared by position
    } else {
      AOut.R1 = r1;
      AOut.R2 = r2;
    }
    return true;
  }

  int Primary() {
    SkipSpace();
    const TPTok t = Peek();
    TNode n;
    switch (t.Kind) {
    case pNum: ++Pos; n.Kind = nNum; n.Num = t.Text.toDouble(); return Add(n);
    case pStr: ++Pos; n.Kind = nStr; n.Index = int(Out.Strings.size()); Out.Strings.push_back(t.Text); return Add(n);
    case pErr:
      ++Pos;
      // a reference whose sheet was deleted is written "#REF!A1"
      if (Peek().Kind == pRef || (Peek().Kind == pName && !Lex[size_t(Peek().Lex)].HasSheet)) ++Pos;
      n.Kind = nErr;
      n.Num = ErrorCode(t.Text);
      return Add(n);
    case pRef: ++Pos; return RefNode(Lex[size_t(t.Lex)]);
    case pTable: {
      ++Pos;
      TRefSpec r;
      if (!TableRef(t.Text, r)) {
        Out.Unknown = true;
        Out.UnknownNames << QStringLiteral("[table]");
        return Fail();
      }
      n.Kind = nRef;
      n.Index = int(Out.Refs.size());
      Out.Refs.push_back(r);
      return Add(n);
    }
    case pName: {
      ++Pos;
      const TFormulaToken &lt = Lex[size_t(t.Lex)];
      // TRUE and FALSE arrive as names, and only a name without a sheet prefix is read as a
      // Boolean.
      if (!lt.HasSheet) {
        if (t.Text.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0) { n.Kind = nBool; n.Num = 1; return Add(n); }
        if (t.Text.compare(QLatin1String("FALSE"), Qt::CaseInsensitive) == 0) { n.Kind = nBool; n.Num = 0; return Add(n); }
      }
      if (!lt.Book.isEmpty()) {
        Out.Unknown = true;
        Out.UnknownNames << QStringLiteral("[external]");
        return Fail();
      }
      int sheet = Sheet;
      QString name = t.Text;
      if (lt.HasSheet) {
        sheet = Impl.Wb.SheetIndexByName(lt.Sheet);
        name = t.Text.mid(lt.PrefixLength);
      }
      // If no defined name matches, the parser tries a table name as a whole-table reference, so
      // Table1 is read as Table1[], its data rows. Any other unknown name becomes a #NAME? node
      // without setting Failed, so the formula stays known and evaluates to #NAME?.
      const int slot = Impl.NameSlot(name, sheet);
      if (slot < 0) {
        TRefSpec r;
        if (!lt.HasSheet && TableRef(name + QStringLiteral("[]"), r)) {
          n.Kind = nRef;
          n.Index = int(Out.Refs.size());
          Out.Refs.push_back(r);
          return Add(n);
        }
        n.Kind = nErr;
        n.Num = eName;
        return Add(n);
      }
      n.Kind = nName;
      n.Index = slot;
      Out.Names.push_back(slot);
      return Add(n);
    }
    case pFunc: {
      ++Pos;
      QString name = t.Text;
      // Strips the prefixes that Excel writes before newer function names, so _XLFN._XLWS.FILTER
      // is looked up as FILTER.
      for (const char *p : {"_XLFN.", "_XLWS.", "_XLFN._XLWS."})
        if (name.startsWith(QLatin1String(p))) name = name.mid(int(qstrlen(p)));
      if (name.startsWith(QLatin1String("_XLFN."))) name = name.mid(6);
      if (name.startsWith(QLatin1String("_XLWS."))) name = name.mid(6);
      const int f = FindFunction(name);
      SkipSpace();
      if (!IsOp("(")) return Fail();
      ++Pos;
      std::vector<int> args;
      SkipSpace();
      if (IsOp(")")) {
        ++Pos;
      } else {
        for (;;) {
          SkipSpace();
          // An empty argument position becomes an nMissing node, so IF(A1,,2) has three arguments
          // with a missing middle one. F() has no arguments at all.
          if (IsOp(",") || IsOp(")")) {
            TNode m;
            m.Kind = nMissing;
            args.push_back(Add(m));
          } else {
            args.push_back(Expr());
          }
          SkipSpace();
          if (IsOp(",")) { ++Pos; continue; }
          if (IsOp(")")) { ++Pos; break; }
          return Fail();
        }
      }
      // The unknown function is reported only after its argument list has been parsed, so the
      // parse position is already past its closing parenthesis.
      if (f < 0) {
        Out.Unknown = true;
        Out.UnknownNames << name;
        return Fail();
      }
      const TFunctionInfo &info = FunctionTable()[size_t(f)];
      // A wrong argument count is not a syntax failure. The call compiles to a #VALUE! error node.
      // A negative MaxArgs means there is no upper limit.
      if (int(args.size()) < info.MinArgs || (info.MaxArgs >= 0 && int(args.size()) > info.MaxArgs)) {
        n.Kind = nErr;
        n.Num = eValue;
        return Add(n);
      }
      // The first argument of these functions is used only for its address. Marking it AddressOnly
      // keeps its cells out of the precedents, so ROWS(A1:A1000) does not force those cells to be
      // calculated first.
      if (name == QLatin1String("ROW") || name == QLatin1String("COLUMN") || name == QLatin1String("ROWS") ||
          name == QLatin1String("COLUMNS") || name == QLatin1String("OFFSET") || name == QLatin1String("ISREF")) {
        if (!args.empty() && Out.Nodes[size_t(args[0])].Kind == nRef)
          Out.Refs[size_t(Out.Nodes[size_t(args[0])].Index)].AddressOnly = true;
      }
      if (info.Flags & fVolatile) Out.Volatile = true;
      if (info.Flags & fDynamic) Out.Dynamic = true;
      if (info.Flags & fCodePage) Out.CodePage = true;
      n.Kind = nFunc;
      n.Func = f;
      // The node is built by hand because the arguments are in a vector, not the initializer list
      // that Add takes.
      n.First = int(Out.Kids.size());
      n.Count = int(args.size());
      for (int a : args) Out.Kids.push_back(a);
      Out.Nodes.push_back(n);
      return int(Out.Nodes.size()) - 1;
    }
    case pOp:
      if (t.Text == QLatin1String("(")) {
        ++Pos;
        const int e = Expr();
        SkipSpace();
        if (!IsOp(")")) return Fail();
        ++Pos;
        return e;
      }
      if (t.Text == QLatin1String("{")) {
        ++Pos;
        return ArrayConst();
      }
      return Fail();
    default: return Fail();
    }
  }
};

} // namespace

// Parses the whole text into AOut. Tokens left over after the expression set Failed. A failed
// parse is reported as "[syntax]" only when no more specific unknown reason, such as an external
// reference, a table or a function, was already recorded.
void TCalculator::TImpl::Compile(TCompiled &AOut, const QString &AText, int ASheet, int AHostRow) {
  TParser p{*this, AOut, {}, {}, 0, ASheet, false, AHostRow};
  p.Toks = SplitTokens(AText, p.Lex);
  AOut.Root = p.Expr();
  p.SkipSpace();
  if (p.Peek().Kind != pEnd) p.Failed = true;
  if (p.Failed && !AOut.Unknown) {
    AOut.Unknown = true;
    AOut.UnknownNames << QStringLiteral("[syntax]");
  }
}

// Relative references in the result count from (0,0). This fits defined names, which are evaluated
// with Dr = Dc = 0.
int TCalculator::TImpl::CompileText(const QString &AText, int ASheet, int AHostRow) {
  TCompiled c;
  Compile(c, AText, ASheet, AHostRow);
  Compiled.push_back(std::move(c));
  Origin.push_back({0, 0});
  return int(Compiled.size()) - 1;
}

// Builds a sharing key. It holds the sheet, the text between references unchanged, and for each
// reference its form, with absolute parts written as $value and relative parts as ~offset from the
// host. For example, A1+B1 in C1 and A2+B2 in C2 give the same key (~0~-2 for the first
// reference), so the second cell reuses the first compile.
int TCalculator::TImpl::CompileAt(const QString &AText, int ASheet, int ARow, int ACol) {
  QString key = QString::number(ASheet) + u'|';
  int last = 0;
  for (const TFormulaToken &t : TokenizeFormula(AText)) {
    // a table reference without the table's name means the table the cell stands in
    if (t.Kind == TFormulaTokenKind::ftkStructured && AText[t.Start] == u'[')
      key += u'@' + QString::number(ARow) + u',' + QString::number(ACol);
    if (t.Kind != TFormulaTokenKind::ftkReference) continue;
    key += QStringView(AText).mid(last, t.Start - last);
    key += QStringView(AText).mid(t.Start, t.PrefixLength);
    auto part = [&](bool AAbs, int AValue, int AHost) {
      key += AAbs ? u'$' : u'~';
      key += QString::number(AAbs ? AValue : AValue - AHost);
    };
    // The form digit keeps A1, A:A and 1:1 apart when their numeric parts match.
    key += QChar(u'0' + int(t.Form));
    if (t.RefError) key += QStringLiteral("#REF!");
    else {
      if (t.Form != TRefForm::rfColumns) part(t.AbsRow1, t.Row1, ARow);
      if (t.Form != TRefForm::rfRows) part(t.AbsCol1, t.Col1, ACol);
      if (t.Form != TRefForm::rfCell) {
        key += u':';
        if (t.Form != TRefForm::rfColumns) part(t.AbsRow2, t.Row2, ARow);
        if (t.Form != TRefForm::rfRows) part(t.AbsCol2, t.Col2, ACol);
      }
    }
    last = t.Start + t.Length;
  }
  key += QStringView(AText).mid(last);
  auto it = SharedForms.constFind(key);
  if (it != SharedForms.constEnd()) return *it;
  // The first formula with a new key is compiled with its own row as HostRow, and its position
  // becomes the Origin that every later cell's Dr/Dc is measured from.
  const int c = CompileText(AText, ASheet, ARow);
  Origin[size_t(c)] = {ARow, ACol};
  SharedForms.insert(key, c);
  return c;
}

// A sheet-local name wins over a workbook name. When several defined names match the slot, the
// formula text comes from the last one. A workbook-level name is compiled against sheet 0.
int TCalculator::TImpl::NameSlot(const QString &AName, int ASheet) {
  // a sheet-local name first, then the workbook's
  int found = -1;
  for (int pass = 0; pass < 2 && found < 0; ++pass)
    for (int i = 0; i < int(Names.size()); ++i)
      if (Names[size_t(i)].LocalSheet == (pass == 0 ? ASheet : -1) &&
          Names[size_t(i)].Name.compare(AName, Qt::CaseInsensitive) == 0) {
        found = i;
        break;
      }
  if (found < 0) return -1;
  TNameSlot &slot = Names[size_t(found)];
  if (slot.Compiled < 0 && !slot.Compiling) {
    slot.Compiling = true;
    QString text;
    for (const TDefinedName &d : Wb.DefinedNames())
      if (d.LocalSheet == slot.LocalSheet && d.Name.compare(slot.Name, Qt::CaseInsensitive) == 0) text = d.Formula;
    const int c = CompileText(text, slot.LocalSheet >= 0 ? slot.LocalSheet : 0);
    Names[size_t(found)].Compiled = c;
    Names[size_t(found)].Compiling = false;
  } else if (slot.Compiling) {
    // A name reached while it is still compiling, such as a name defined through itself, returns
    // -1. The parser then turns that use into a #NAME? node.
    return -1; // a name defined through itself
  }
  return found;
}

// Rebuilds all state from the workbook. Names are listed but compiled only on first use. Each
// formula record is compiled at most once through CompiledOf, and records that share a formula
// reuse that compile. Only the master cell of an array formula is marked as an array formula.
// Data-table formulas get no entry, so their stored values remain.
void TCalculator::TImpl::Build() {
  Cells.clear();
  Keys.clear();
  Compiled.clear();
  Origin.clear();
  SharedForms.clear();
  Names.clear();
  DepsBuilt = false;
  ChangedKeys.clear();
  for (const TDefinedName &d : Wb.DefinedNames())
    Names.push_back({d.Name, d.LocalSheet, -1, false});
  Tables = WorkbookTables(Wb);
  size_t formulaCells = 0;
  for (int s = 0; s < Wb.SheetCount(); ++s)
    for (const TRowRecord &row : Wb.Sheet(s).Rows())
      for (const TCellRecord &c : row.Cells) formulaCells += c.HasFormula();
  Cells.reserve(formulaCells);
  CompiledOf.assign(size_t(Wb.SheetCount()), {});
  ColIndex.assign(size_t(Wb.SheetCount()), {});
  for (int s = 0; s < Wb.SheetCount(); ++s) {
    const TSheet &sh = Wb.Sheet(s);
    if (!sh.IsTableView()) continue;
    CompiledOf[size_t(s)].assign(sh.Formulas().size(), -1);
    std::vector<TCell> arrayParts;
    sh.ForEachCell([&](int r, const TCellRecord &rec) {
      if (!rec.HasFormula()) return;
      const int id = rec.FormulaId();
      if (id < 0 || id >= int(sh.Formulas().size())) return;
      const TFormula &f = sh.Formulas()[size_t(id)];
      if (f.Kind == TFormulaKind::fkDataTable) return; // what-if tables keep their values
      int &ci = CompiledOf[size_t(s)][size_t(id)];
      if (ci < 0) ci = CompileAt(f.Text, s, f.MasterRow, f.MasterCol);
      TCell c;
      c.Sheet = s;
      c.Row = r;
      c.Col = rec.Col;
      c.Compiled = ci;
      c.Dr = r - Origin[size_t(ci)].first;
      c.Dc = int(rec.Col) - Origin[size_t(ci)].second;
      if (f.Kind == TFormulaKind::fkArray && !rec.IsSharedChild() && r == f.MasterRow && int(rec.Col) == f.MasterCol) {
        c.ArrayFormula = true;
        c.ArrayRef = f.Ref.IsEmpty() ? TCellRange{c.Col, r, c.Col, r} : f.Ref;
      }
      Cells.push_back(c);
    });
  }
  // the other cells of array formulas' areas follow their master
  const size_t n = Cells.size();
  std::vector<TCell> parts;
  for (size_t i = 0; i < n; ++i) {
    const TCell &c = Cells[i];
    if (!c.ArrayFormula) continue;
    const TCellRange &a = c.ArrayRef;
    // Array areas larger than one million cells get no part entries, so their other cells are
    // never written.
    if (std::int64_t(a.RowCount()) * a.ColCount() > 1000000) continue;
    for (int r = a.Top; r <= a.Bottom; ++r)
      for (int col = a.Left; col <= a.Right; ++col) {
        if (r == c.Row && col == c.Col) continue;
        // Makes sure a stored record exists, so reads find the position. This changes the workbook
        // during Build.
        if (!Wb.Sheet(c.Sheet).FindCell(r, col)) Wb.Sheet(c.Sheet).SetValue(r, col, TCellValue());
        TCell p;
        p.Sheet = c.Sheet;
        p.Row = r;
        p.Col = col;
        p.Master = int(i);
        parts.push_back(p);
      }
  }
  // Master holds indices from before sorting, so the sort goes through an index map, and `where`
  // later moves each Master to its new position. When two entries share a key, the first one kept
  // is a formula cell, because stable_sort keeps formula cells ahead of the parts appended after
  // them. A part at an occupied position is dropped, and a later formula cell takes the slot over.
  if (!parts.empty()) {
    // masters are referred to by index: sort with an index map
    for (TCell &p : parts) Cells.push_back(p);
    std::vector<int> order(Cells.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = int(i);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
      return Key(Cells[size_t(a)].Sheet, Cells[size_t(a)].Row, Cells[size_t(a)].Col) <
             Key(Cells[size_t(b)].Sheet, Cells[size_t(b)].Row, Cells[size_t(b)].Col);
    });
    std::vector<int> where(Cells.size());
    std::vector<TCell> sorted;
    sorted.reserve(Cells.size());
    for (size_t i = 0; i < order.size(); ++i) {
      where[size_t(order[i])] = int(sorted.size());
      const TCell &c = Cells[size_t(order[i])];
      // a formula cell inside another's array area stays itself; a part that duplicates a cell goes
      if (!sorted.empty() && Key(sorted.back().Sheet, sorted.back().Row, sorted.back().Col) ==
                                 Key(c.Sheet, c.Row, c.Col)) {
        where[size_t(order[i])] = int(sorted.size()) - 1;
        if (c.Master >= 0) continue;
        sorted.back() = c;
        continue;
      }
      sorted.push_back(c);
    }
    for (TCell &c : sorted)
      if (c.Master >= 0) c.Master = where[size_t(c.Master)];
    Cells = std::move(sorted);
  }
  // The final pass fills Keys and ColIndex in the final order and sets the flags. Volatile and
  // Dynamic forms both mark ccfVolatile. Parts keep Flags at zero.
  Keys.resize(Cells.size());
  SheetHasParts.assign(size_t(Wb.SheetCount()), 0);
  for (size_t i = 0; i < Cells.size(); ++i) {
    TCell &c = Cells[i];
    if (c.Master >= 0) SheetHasParts[size_t(c.Sheet)] = 1;
    Keys[i] = Key(c.Sheet, c.Row, c.Col);
    auto &cols = ColIndex[size_t(c.Sheet)];
    if (int(cols.size()) <= c.Col) cols.resize(size_t(c.Col) + 1);
    cols[size_t(c.Col)].push_back({c.Row, int(i)});
    if (c.Compiled >= 0) {
      const TCompiled &k = Compiled[size_t(c.Compiled)];
      c.Flags = ccfFormula;
      if (k.Volatile || k.Dynamic) c.Flags |= ccfVolatile;
      if (k.Unknown) c.Flags |= ccfUnknown;
    }
  }
  Built = true;
}

// Resolves a reference for one cell. Relative parts move by the cell's offset, and sheet -1
// becomes the host sheet. Corners are put back in order after moving: $A$5:A6 shifted up three
// rows gives A5:A3 and then A3:A5. A result outside the grid returns false, which evaluates to
// #REF!.
bool TCalculator::TImpl::ResolveSpec(const TRefSpec &S, int ASheet, int ADr, int ADc, TArea &AOut) const {
  if (S.Error || S.Sheet == -2) return false;
  AOut.Sheet = S.Sheet >= 0 ? S.Sheet : ASheet;
  AOut.LastSheet = S.Sheet >= 0 ? S.LastSheet : ASheet;
  AOut.R1 = S.R1 + (S.AR1 ? 0 : ADr);
  AOut.R2 = S.R2 + (S.AR2 ? 0 : ADr);
  AOut.C1 = S.C1 + (S.AC1 ? 0 : ADc);
  AOut.C2 = S.C2 + (S.AC2 ? 0 : ADc);
  if (AOut.R1 > AOut.R2) std::swap(AOut.R1, AOut.R2);
  if (AOut.C1 > AOut.C2) std::swap(AOut.C1, AOut.C2);
  if (AOut.R1 < 0 || AOut.C1 < 0 || AOut.R2 >= KMaxRows || AOut.C2 >= KMaxCols) return false;
  return true;
}

// AddressOnly references are skipped. Defined names are followed up to depth 8 with a zero offset,
// the same way TEval evaluates them. References reached through a name count as precedents of the
// host cell.
void TCalculator::TImpl::AddCompiledAreas(const TCompiled &AC, const TCell &ACell, std::vector<TArea> &AOut, int ADepth) {
  for (const TRefSpec &s : AC.Refs) {
    if (s.AddressOnly) continue;
    TArea a;
    if (ResolveSpec(s, ACell.Sheet, ACell.Dr, ACell.Dc, a)) AOut.push_back(a);
  }
  if (ADepth > 8) return;
  for (int slot : AC.Names) {
    const int c = Names[size_t(slot)].Compiled;
    if (c >= 0) {
      TCell host = ACell;
      host.Dr = host.Dc = 0;
      AddCompiledAreas(Compiled[size_t(c)], host, AOut, ADepth + 1);
    }
  }
}

// An array-area part depends only on its master, whose evaluation yields the part's value.
void TCalculator::TImpl::Precedents(int AIndex, std::vector<TArea> &AOut) {
  const TCell &c = Cells[size_t(AIndex)];
  if (c.Compiled < 0) {
    if (c.Master >= 0) {
      const TCell &m = Cells[size_t(c.Master)];
      AOut.push_back({m.Sheet, m.Sheet, m.Row, m.Col, m.Row, m.Col});
    }
    return;
  }
  AddCompiledAreas(Compiled[size_t(c.Compiled)], c, AOut, 0);
}

TCellValue TCalculator::TImpl::ReadCellValue(int S, int R, int C) const {
  if (S < 0 || S >= Wb.SheetCount()) return {};
  return Wb.Sheet(S).CellValue(R, C);
}

// Converts the value and stores it in the sheet's record. Infinite or NaN numbers become #NUM!, -0
// is stored as 0, and empty, reference and array values store 0. Row and cell records are found by
// binary search on Index and Col.
void TCalculator::TImpl::WriteValue(const TCell &ACell, const TValue &AValue) {
  TSheet &sh = Wb.Sheet(ACell.Sheet);
  auto &rows = TSheetEditor::Rows(sh);
  auto rit = std::lower_bound(rows.begin(), rows.end(), ACell.Row,
                              [](const TRowRecord &r, int row) { return r.Index < row; });
  TCellValue nv;
  switch (AValue.Kind) {
  case TValue::vNum:
    if (!std::isfinite(AValue.Num)) nv = TCellValue::FromError(ErrorText(eNum));
    else nv = TCellValue::FromNumber(AValue.Num == 0 ? 0.0 : AValue.Num);
    break;
  case TValue::vStr: nv = TCellValue::FromString(AValue.Str); break;
  case TValue::vBool: nv = TCellValue::FromBoolean(AValue.Num != 0); break;
  case TValue::vErr: nv = TCellValue::FromError(ErrorText(AValue.Err)); break;
  default: nv = TCellValue::FromNumber(0); break;
  }
  const bool exists = rit != rows.end() && rit->Index == ACell.Row &&
                      std::binary_search(rit->Cells.begin(), rit->Cells.end(), TCellRecord{{0}, 0, std::uint16_t(ACell.Col), 0},
                                         [](const TCellRecord &a, const TCellRecord &b) { return a.Col < b.Col; });
  // This branch is for a position with no stored record. The change is recorded with an empty old
  // value, and the record is created through SetValue.
  if (!exists) {
    // a part of an array area that had no stored cell
    if (Record && Stats) Stats->Changes.push_back({ACell.Sheet, ACell.Row, ACell.Col, TCellValue(), nv});
    sh.SetValue(ACell.Row, ACell.Col, nv);
    return;
  }
  auto cit = std::lower_bound(rit->Cells.begin(), rit->Cells.end(), ACell.Col,
                              [](const TCellRecord &a, int col) { return a.Col < col; });
  TCellRecord &rec = *cit;
  // During the save calculation, a cached value stays when the new number matches it to 15 digits,
  // or when the new value is an error and the cached one is not. A calculation that fails
  // therefore never replaces a cached good result.
  if (KeepCached && rec.Type() != TCellType::ctEmpty) {
    const TCellValue before = sh.CellValue(ACell.Row, ACell.Col);
    const bool numeric = before.Type == TCellType::ctNumber || before.Type == TCellType::ctBoolean;
    if (numeric && (nv.Type == TCellType::ctNumber || nv.Type == TCellType::ctBoolean) &&
        Round15(before.Number) == Round15(nv.Number))
      return;
    if (nv.Type == TCellType::ctError && before.Type != TCellType::ctError) return;
  }
  // Only real changes are recorded. Two numbers that differ only past 15 significant digits count
  // as the same.
  if (Record && Stats) {
    const TCellValue before = sh.CellValue(ACell.Row, ACell.Col);
    bool same = before == nv;
    if (!same && before.Type == TCellType::ctNumber && nv.Type == TCellType::ctNumber)
      same = Round15(before.Number) == Round15(nv.Number);
    if (!same) Stats->Changes.push_back({ACell.Sheet, ACell.Row, ACell.Col, before, nv});
  }
  // The low four bits of Bits hold the type. A Boolean's value goes into Index, and text and error
  // values are added to the shared string table.
  rec.Bits = (rec.Bits & ~0xFu) | std::uint32_t(nv.Type);
  switch (nv.Type) {
  case TCellType::ctNumber: rec.Value.Number = nv.Number; break;
  case TCellType::ctBoolean: rec.Value.Number = 0; rec.Value.Index = nv.Number != 0 ? 1 : 0; break;
  default: rec.Value.Number = 0; rec.Value.Index = std::uint32_t(Wb.Strings().Add(nv.Text)); break;
  }
}

// ---------------------------------------------------------------- the evaluator

namespace {

// The context for evaluating one cell. C, Dr and Dc are swapped out while a defined name or an
// INDIRECT text is evaluated, and restored afterwards. ArrayMode is on for array formulas and
// inside functions flagged fArrayArgs, and it decides whether operands that are references become
// arrays or single values.
class TEval final : public TEvalContext {
public:
  TCalculator::TImpl &I;
  const TCompiled *C;
  int Sheet, Row, Col, Dr, Dc;
  bool ArrayFormula;
  bool ArrayMode = false;

  TEval(TCalculator::TImpl &AI, const TCompiled *AC, int AS, int AR, int ACo, int ADr, int ADc, bool AArr)
      : I(AI), C(AC), Sheet(AS), Row(AR), Col(ACo), Dr(ADr), Dc(ADc), ArrayFormula(AArr), ArrayMode(AArr) {}

  const TNode &N(int A) const { return C->Nodes[size_t(A)]; }
  int Kid(const TNode &AN, int AK) const { return C->Kids[size_t(AN.First + AK)]; }

  TValue Eval(int ANode) override {
    const TNode &n = N(ANode);
    switch (n.Kind) {
    case nNum: return TValue::Number(n.Num);
    case nStr: return TValue::Text(C->Strings[size_t(n.Index)]);
    case nBool: return TValue::Bool(n.Num != 0);
    case nErr: return TValue::Error(int(n.Num));
    case nMissing: return TValue();
    case nArr: return TValue::Array(C->Arrays[size_t(n.Index)]);
    case nRef: {
      TArea a;
      if (!I.ResolveSpec(C->Refs[size_t(n.Index)], Sheet, Dr, Dc, a)) return TValue::Error(eRef);
      const TRefSpec &s = C->Refs[size_t(n.Index)];
      // Whole columns and rows are cut to the used area across the span's sheets. If the data on a
      // sheet ends at row 99, A:A covers rows 0–99. The area never ends before its first row.
      if (s.WholeCols || s.WholeRows) {
        // trim to the stored data: nothing beyond it can hold a value
        int maxR = 0, maxC = 0;
        for (int sh = a.Sheet; sh <= a.LastSheet; ++sh) {
          const TCellRange u = UsedArea(sh);
          if (!u.IsEmpty()) { maxR = std::max(maxR, u.Bottom); maxC = std::max(maxC, u.Right); }
        }
        if (s.WholeCols) a.R2 = std::min(a.R2, std::max(maxR, a.R1));
        if (s.WholeRows) a.C2 = std::min(a.C2, std::max(maxC, a.C1));
      }
      return TValue::Area(a);
    }
    // A name evaluates in its own compiled form at a zero offset. More than 64 nested name
    // evaluations, or an unknown or uncompiled name, give #NAME?.
    case nName: {
      const auto &slot = I.Names[size_t(n.Index)];
      if (slot.Compiled < 0) return TValue::Error(eName);
      const TCompiled &nc = I.Compiled[size_t(slot.Compiled)];
      if (nc.Unknown) return TValue::Error(eName);
      if (I.Depth > 64) return TValue::Error(eName);
      const TCompiled *saved = C;
      const int sd = Dr, sc = Dc;
      C = &nc;
      Dr = Dc = 0;
      ++I.Depth;
      TValue v = Eval(nc.Root);
      --I.Depth;
      C = saved;
      Dr = sd;
      Dc = sc;
      return v;
    }
    case nFunc: {
      const TFunctionInfo &f = FunctionTable()[size_t(n.Func)];
      // ArrayMode is restored after the call, so array evaluation stays inside the function's own
      // arguments.
      const bool saved = ArrayMode;
      if (f.Flags & fArrayArgs) ArrayMode = true;
      TValue v = f.Fn(*this, &C->Kids[size_t(n.First)], n.Count);
      ArrayMode = saved;
      return v;
    }
    case nNeg:
    case nPlus:
    case nPercent: {
      // Array operands are mapped element by element. -{1,"x"} gives {-1,#VALUE!}.
      TValue a = Operand(Kid(n, 0));
      auto unary = [&](const TValue &x) {
        double d;
        int e;
        if (!ToNumber(x, d, e)) return TValue::Error(e);
        return TValue::Number(n.Kind == nNeg ? -d : n.Kind == nPercent ? d / 100 : d);
      };
      if (a.Kind == TValue::vArr) {
        auto out = std::make_shared<TArray>(a.Arr->Rows, a.Arr->Cols);
        for (size_t k = 0; k < out->Items.size(); ++k) out->Items[k] = unary(a.Arr->Items[k]);
        return TValue::Array(out);
      }
      return unary(a);
    }
    case nBin: return Binary(n);
    }
    return TValue::Error(eValue);
  }

  // An operand of an operator: a reference becomes its value (implicit intersection), or an
  // array in array mode.
  TValue Operand(int ANode) {
    // A bare reference used as an operand turns into a value here. In array mode it becomes the
    // full array, otherwise the implicitly intersected cell.
    TValue v = Eval(ANode);
    if (v.Kind == TValue::vRef) return ArrayMode ? ToArray(*this, v) : Deref(*this, v);
    return v;
  }

  // The left error wins over the right one. & joins texts through ToText. Comparisons use
  // CompareValues, so "a"="A" is TRUE and 1<"0" is TRUE, because numbers sort before texts.
  // Arithmetic coerces texts, so "3"+1 is 4.
  static TValue Scalar(TBinOp AOp, const TValue &A, const TValue &B) {
    if (A.IsErr()) return A;
    if (B.IsErr()) return B;
    if (AOp == bCat) return TValue::Text(ToText(A) + ToText(B));
    if (AOp >= bEq && AOp <= bGe) {
      const int c = CompareValues(A, B);
      switch (AOp) {
      case bEq: return TValue::Bool(c == 0);
      case bNe: return TValue::Bool(c != 0);
      case bLt: return TValue::Bool(c < 0);
      case bLe: return TValue::Bool(c <= 0);
      case bGt: return TValue::Bool(c > 0);
      default: return TValue::Bool(c >= 0);
      }
    }
    double x, y;
    int e;
    if (!ToNumber(A, x, e)) return TValue::Error(e);
    if (!ToNumber(B, y, e)) return TValue::Error(e);
    double r = 0;
    switch (AOp) {
    case bAdd: r = x + y; break;
    case bSub:
      r = x - y;
      // Excel rounds a difference of nearly equal numbers to zero
      if (r != 0 && std::fabs(r) < std::fabs(x) * 1e-15) r = 0;
      break;
    case bMul: r = x * y; break;
    case bDiv:
      if (y == 0) return TValue::Error(eDiv0);
      r = x / y;
      break;
    case bPow:
      // 0^0 gives #NUM! and 0^-1 gives #DIV/0!. Results that are not finite, such as (-8)^(1/3) or
      // overflow, also end as #NUM!.
      if (x == 0 && y == 0) return TValue::Error(eNum);
      if (x == 0 && y < 0) return TValue::Error(eDiv0);
      r = std::pow(x, y);
      break;
    default: break;
    }
    if (!std::isfinite(r)) return TValue::Error(eNum);
    return TValue::Number(r);
  }

  TValue Binary(const TNode &n) {
    const TBinOp op = TBinOp(n.Op);
    // Both operands must be references on the same first sheet, and the result keeps the left
    // operand's sheet span. A1:C3 with B2:D4 gives A1:D4 as a range and B2:C3 as an intersection.
    // Areas that do not overlap intersect to #NULL!.
    if (op == bRange || op == bIsect) {
      TValue a = Eval(Kid(n, 0)), b = Eval(Kid(n, 1));
      if (a.IsErr()) return a;
      if (b.IsErr()) return b;
      if (a.Kind != TValue::vRef || b.Kind != TValue::vRef || a.Ref.Sheet != b.Ref.Sheet) return TValue::Error(eValue);
      TArea r = a.Ref;
      if (op == bRange) {
        r.R1 = std::min(a.Ref.R1, b.Ref.R1);
        r.C1 = std::min(a.Ref.C1, b.Ref.C1);
        r.R2 = std::max(a.Ref.R2, b.Ref.R2);
        r.C2 = std::max(a.Ref.C2, b.Ref.C2);
      } else {
        r.R1 = std::max(a.Ref.R1, b.Ref.R1);
        r.C1 = std::max(a.Ref.C1, b.Ref.C1);
        r.R2 = std::min(a.Ref.R2, b.Ref.R2);
        r.C2 = std::min(a.Ref.C2, b.Ref.C2);
        if (r.R1 > r.R2 || r.C1 > r.C2) return TValue::Error(eNull);
      }
      return TValue::Area(r);
    }
    TValue a = Operand(Kid(n, 0));
    TValue b = Operand(Kid(n, 1));
    if (a.Kind != TValue::vArr && b.Kind != TValue::vArr) return Scalar(op, a, b);
    const int ar = a.Kind == TValue::vArr ? a.Arr->Rows : 1, ac = a.Kind == TValue::vArr ? a.Arr->Cols : 1;
    const int br = b.Kind == TValue::vArr ? b.Arr->Rows : 1, bc = b.Kind == TValue::vArr ? b.Arr->Cols : 1;
    // A 1-row or 1-column operand is stretched to fit the other operand. Positions beyond a larger
    // operand give #N/A, so {1,2,3}+{10,20} is {11,22,#N/A}.
    const int rr = std::max(ar, br), rc = std::max(ac, bc);
    auto out = std::make_shared<TArray>(rr, rc);
    auto pick = [](const TValue &v, int r, int c, int vr, int vc) -> TValue {
      if (v.Kind != TValue::vArr) return v;
      if (vr == 1) r = 0;
      if (vc == 1) c = 0;
      if (r >= vr || c >= vc) return TValue::Error(eNA);
      return v.Arr->At(r, c);
    };
    for (int r = 0; r < rr; ++r)
      for (int c = 0; c < rc; ++c)
        out->At(r, c) = Scalar(op, pick(a, r, c, ar, ac), pick(b, r, c, br, bc));
    return TValue::Array(out);
  }

  // Array mode is limited to this one subtree, and a reference at the top becomes an array as
  // well.
  TValue EvalArray(int ANode) override {
    const bool saved = ArrayMode;
    ArrayMode = true;
    TValue v = Eval(ANode);
    ArrayMode = saved;
    if (v.Kind == TValue::vRef) return ToArray(*this, v);
    return v;
  }
  bool IsMissing(int ANode) const override { return N(ANode).Kind == nMissing; }
  // A sheet index outside the workbook gives #REF!. Formula cells, and every cell on a sheet with
  // array parts, are looked up in Cells. Reading a cell whose State is 1 marks both that cell and
  // the reader circular and returns #NUM!. A pending cell is evaluated on the spot.
  TValue CellValue(int AS, int AR, int AC) override {
    const TSheet *sh = (AS >= 0 && AS < I.Wb.SheetCount()) ? &I.Wb.Sheet(AS) : nullptr;
    if (!sh) return TValue::Error(eRef);
    const TCellRecord *rec = sh->FindCell(AR, AC);
    if ((rec && rec->HasFormula()) || I.SheetHasParts[size_t(AS)]) {
      const int idx = I.FindCell(AS, AR, AC);
      if (idx >= 0) {
        auto &cell = I.Cells[size_t(idx)];
        if (cell.State == 1) {
          // a value in progress is read: a circular reference
          cell.Flags |= ccfCircular;
          const int host = I.FindCell(Sheet, Row, Col);
          if (host >= 0) I.Cells[size_t(host)].Flags |= ccfCircular;
          I.CircularSeen = true;
          return TValue::Error(eNum);
        }
        if (cell.State == 0) {
          I.Ensure(idx);
          // Evaluation can insert records into the sheet, so the record pointer is looked up
          // again.
          rec = sh->FindCell(AR, AC);
        }
      }
    }
    if (!rec) return TValue();
    switch (rec->Type()) {
    case TCellType::ctNumber: return TValue::Number(rec->Value.Number);
    case TCellType::ctString: return TValue::Text(I.Wb.Strings().Text(int(rec->Value.Index)));
    case TCellType::ctBoolean: return TValue::Bool(rec->Value.Index != 0);
    case TCellType::ctError: return TValue::Error(ErrorCode(I.Wb.Strings().Text(int(rec->Value.Index))));
    default: return TValue();
    }
  }
  // Plain values are read straight from the records. Formula cells, and every cell on sheets with
  // parts, go through CellValue, which may calculate them first. Empty results are not passed to
  // AVisit.
  void ForEachValue(const TArea &A, const std::function<void(int, int, int, const TValue &)> &AVisit) override {
    for (int s = A.Sheet; s <= A.LastSheet && s < I.Wb.SheetCount(); ++s) {
      const TSheet &sh = I.Wb.Sheet(s);
      const auto &rows = sh.Rows();
      auto rit = std::lower_bound(rows.begin(), rows.end(), A.R1,
                                  [](const TRowRecord &r, int row) { return r.Index < row; });
      const bool parts = I.SheetHasParts[size_t(s)];
      for (; rit != rows.end() && rit->Index <= A.R2; ++rit) {
        const int r = rit->Index;
        auto cit = std::lower_bound(rit->Cells.begin(), rit->Cells.end(), A.C1,
                                    [](const TCellRecord &c, int col) { return c.Col < col; });
        for (; cit != rit->Cells.end() && cit->Col <= A.C2; ++cit) {
          if (!cit->HasFormula() && !parts) {
            switch (cit->Type()) {
            case TCellType::ctNumber: AVisit(s, r, cit->Col, TValue::Number(cit->Value.Number)); break;
            case TCellType::ctBoolean: AVisit(s, r, cit->Col, TValue::Bool(cit->Value.Index != 0)); break;
            case TCellType::ctString: AVisit(s, r, cit->Col, TValue::Text(I.Wb.Strings().Text(int(cit->Value.Index)))); break;
            case TCellType::ctError: AVisit(s, r, cit->Col, TValue::Error(ErrorCode(I.Wb.Strings().Text(int(cit->Value.Index))))); break;
            default: break;
            }
            continue;
          }
          const int col = cit->Col;
          const size_t ri = size_t(rit - rows.begin()), ci = size_t(cit - rit->Cells.begin());
          TValue v = CellValue(s, r, col);
          // calculating may have stored new cells: find the place again
          rit = rows.begin() + std::ptrdiff_t(ri);
          cit = rit->Cells.begin() + std::ptrdiff_t(ci);
          if (v.Kind != TValue::vEmpty) AVisit(s, r, col, v);
        }
      }
    }
  }
  TCellRange UsedArea(int AS) const override {
    if (AS < 0 || AS >= I.Wb.SheetCount()) return {};
    return I.Wb.Sheet(AS).UsedArea();
  }
  int HostSheet() const override { return Sheet; }
  int HostRow() const override { return Row; }
  int HostCol() const override { return Col; }
  bool InArrayFormula() const override { return ArrayFormula; }
  bool Date1904() const override { return I.Wb.Date1904(); }
  int SheetCount() const override { return I.Wb.SheetCount(); }
  int SheetIndex(const QString &AName) const override { return I.Wb.SheetIndexByName(AName); }
  QString SheetName(int AS) const override { return I.Wb.Sheet(AS).Name(); }
  QString CellFormat(int AS, int AR, int AC) const override {
    const TSheet &sh = I.Wb.Sheet(AS);
    return I.Wb.Styles().NumberFormatCode(sh.CellStyle(AR, AC));
  }
  // Only A1-style text is accepted. The text is compiled as a temporary formula on the host sheet,
  // and its root must be a reference, a name or a range. It is evaluated with a zero offset, and
  // any result that is not a reference becomes #REF!.
  TValue ParseReferenceText(const QString &AText, bool AA1) override {
    if (!AA1) return TValue::Error(eRef);
    TCompiled tmp;
    I.Compile(tmp, AText.trimmed(), Sheet);
    if (tmp.Unknown || tmp.Root < 0) return TValue::Error(eRef);
    const TNode &root = tmp.Nodes[size_t(tmp.Root)];
    if (root.Kind != nRef && root.Kind != nName && !(root.Kind == nBin && root.Op == bRange)) return TValue::Error(eRef);
    const TCompiled *saved = C;
    const int sd = Dr, sc = Dc;
    C = &tmp;
    Dr = Dc = 0;
    TValue v = Eval(tmp.Root);
    C = saved;
    Dr = sd;
    Dc = sc;
    if (v.Kind != TValue::vRef) return TValue::Error(eRef);
    return v;
  }
  double Now() const override { return I.NowSerial; }
  double Random() override { return std::uniform_real_distribution<double>(0, 1)(I.Rng); }
};

} // namespace

// An array-area part takes the element of its master's result at its own offset from the area's
// top-left corner. A one-row or one-column result repeats across the area, positions outside the
// result get #N/A, and empty elements become 0. For example, a 1×3 result in a 2×3 area fills both
// rows with the same three values.
void TCalculator::TImpl::EvaluateCell(int AIndex) {
  TCell &c = Cells[size_t(AIndex)];
  if (c.Compiled < 0) {
    // a part of an array formula's area: its element of the master's result
    if (c.Master < 0) { c.State = 2; return; }
    TCell &m = Cells[size_t(c.Master)];
    // A part whose master could not be compiled keeps its stored value.
    if (m.Flags & ccfUnknown) { c.State = 2; return; }
    TValue v = TValue::Error(eNA);
    if (m.ArrayResult) {
      const int r = c.Row - m.ArrayRef.Top, col = c.Col - m.ArrayRef.Left;
      const TArray &a = *m.ArrayResult;
      const int rr = a.Rows == 1 ? 0 : r, cc = a.Cols == 1 ? 0 : col;
      if (rr < a.Rows && cc < a.Cols) v = a.At(rr, cc);
      if (v.Kind == TValue::vEmpty) v = TValue::Number(0);
    }
    WriteValue(c, v);
    c.State = 2;
    if (Stats) ++Stats->Calculated;
    return;
  }
  const TCompiled &k = Compiled[size_t(c.Compiled)];
  // A formula that did not compile keeps its stored value and is only marked done.
  if (k.Unknown) {
    c.State = 2;
    return;
  }
  // State 1 during evaluation lets CellValue notice when the cell's own value is read back.
  c.State = 1;
  TEval ev(*this, &k, c.Sheet, c.Row, c.Col, c.Dr, c.Dc, c.ArrayFormula);
  TValue v = ev.Eval(k.Root);
  // re-fetch: evaluation may have grown nothing, but stay safe with references
  TCell &cell = Cells[size_t(AIndex)];
  // An array formula keeps its full result for its parts, and its own cell shows the top-left
  // element. A scalar result is wrapped in a 1×1 array and repeats across the area.
  if (cell.ArrayFormula) {
    if (v.Kind == TValue::vRef) v = ToArray(ev, v);
    if (v.Kind == TValue::vArr) {
      cell.ArrayResult = v.Arr;
      v = v.Arr->At(0, 0);
    } else {
      auto one = std::make_shared<TArray>(1, 1);
      one->At(0, 0) = v;
      cell.ArrayResult = one;
    }
  } else {
    // An ordinary cell shows a reference through implicit intersection and an array through its
    // top-left element.
    if (v.Kind == TValue::vRef) v = Deref(ev, v);
    if (v.Kind == TValue::vArr) v = v.Arr->Rows > 0 && v.Arr->Cols > 0 ? v.Arr->At(0, 0) : TValue::Error(eValue);
  }
  if (v.Kind == TValue::vRef) v = TValue::Error(eValue);
  // A cell flagged circular always stores #NUM!, whatever its tree produced.
  if (cell.Flags & ccfCircular) v = TValue::Error(eNum);
  WriteValue(cell, v);
  cell.State = 2;
  cell.Flags |= ccfCalculated;
  if (Stats) ++Stats->Calculated;
}

// Evaluates the cell after everything it reads, walking the graph with an explicit stack (long
// chains must not exhaust the call stack).
void TCalculator::TImpl::Ensure(int AIndex) {
  // Evaluates the cell in post-order. Each frame owns the slice of `work` that holds its pending
  // precedents, found through ColIndex. A frame whose slice is used up is popped and evaluated. A
  // precedent found at State 1 marks the frames from it to the top as cycle candidates. Depth
  // counts nested calls that come in through CellValue, for cells reached only at run time such as
  // through INDIRECT. Past 200 levels, the cell keeps its stored value.
  if (Cells[size_t(AIndex)].State != 0) return;
  struct TFrame {
    int Cell;
    size_t Begin, End, Pos;
  };
  std::vector<TFrame> stack;
  std::vector<int> work;
  std::vector<TArea> areas;
  auto push = [&](int ACell) {
    Cells[size_t(ACell)].State = 1;
    areas.clear();
    Precedents(ACell, areas);
    const size_t begin = work.size();
    for (const TArea &a : areas)
      for (int s = a.Sheet; s <= a.LastSheet && s < int(ColIndex.size()); ++s) {
        const auto &cols = ColIndex[size_t(s)];
        // Columns past the last indexed column hold no formula cells, so the scan stops there.
        const int cEnd = std::min(a.C2, int(cols.size()) - 1);
        for (int col = a.C1; col <= cEnd; ++col) {
          const auto &v = cols[size_t(col)];
          // The probe row of -1 makes lower_bound land on the first entry whose row is at least
          // R1.
          auto it = std::lower_bound(v.begin(), v.end(), std::make_pair(a.R1, -1));
          for (; it != v.end() && it->first <= a.R2; ++it) {
            const std::uint8_t st = Cells[size_t(it->second)].State;
            if (st == 2) continue;
            if (st == 1) {
              // a cycle in what the formulas name: every cell on the stack from that one up may be
              // on it; whether it is shows when a value in progress is really read
              for (size_t f = stack.size(); f-- > 0;) {
                Cells[size_t(stack[f].Cell)].Flags |= KCycleCandidate;
                if (stack[f].Cell == it->second) break;
              }
              Cells[size_t(ACell)].Flags |= KCycleCandidate;
              continue;
            }
            work.push_back(it->second);
          }
        }
      }
    stack.push_back({ACell, begin, work.size(), begin});
  };
  const int base = Depth;
  if (++Depth > 200) {
    // far too deep through dynamic references: leave the cell's value as it is
    --Depth;
    Cells[size_t(AIndex)].State = 2;
    return;
  }
  push(AIndex);
  while (!stack.empty()) {
    TFrame &f = stack.back();
    if (f.Pos < f.End) {
      const int next = work[f.Pos++];
      // A cell can sit in several slices, so its State is checked again when it is reached. Cells
      // already done are skipped.
      if (Cells[size_t(next)].State == 0) push(next);
      else if (Cells[size_t(next)].State == 1) {
        for (size_t k = stack.size(); k-- > 0;) {
          Cells[size_t(stack[k].Cell)].Flags |= KCycleCandidate;
          if (stack[k].Cell == next) break;
        }
      }
      continue;
    }
    const int cell = f.Cell;
    // The frames of the children have all been popped, so this frame's slice is at the top of
    // `work`, and cutting `work` back to Begin frees exactly that slice.
    work.resize(f.Begin);
    stack.pop_back();
    EvaluateCell(cell);
  }
  Depth = base;
}

// Cells that are done are skipped, including those evaluated earlier as precedents of other cells.
void TCalculator::TImpl::RunPending(const std::vector<int> &AOrder) {
  for (int i : AOrder)
    if (Cells[size_t(i)].State == 0) Ensure(i);
}

// Builds the reverse index over every cell's precedents. Single cells go into SingleDeps. Larger
// areas are deduplicated by their bytes, so all readers of A1:B10 share one RangeDep that is
// indexed once.
void TCalculator::TImpl::BuildDeps() {
  SingleDeps.clear();
  RangeDeps.clear();
  RangeByCol.assign(size_t(Wb.SheetCount()), {});
  WideRanges.assign(size_t(Wb.SheetCount()), {});
  QHash<QByteArray, int> unique;
  std::vector<TArea> areas;
  for (int i = 0; i < int(Cells.size()); ++i) {
    areas.clear();
    Precedents(i, areas);
    for (const TArea &a : areas) {
      if (a.IsCell()) {
        SingleDeps.push_back({Key(a.Sheet, a.R1, a.C1), i});
        continue;
      }
      const QByteArray key(reinterpret_cast<const char *>(&a), sizeof a);
      auto it = unique.find(key);
      int id;
      if (it == unique.end()) {
        id = int(RangeDeps.size());
        unique.insert(key, id);
        RangeDeps.push_back({a, {}});
        for (int s = a.Sheet; s <= a.LastSheet; ++s) {
          if (a.Cols() > 64) {
            WideRanges[size_t(s)].push_back(id);
            continue;
          }
          auto &cols = RangeByCol[size_t(s)];
          if (int(cols.size()) <= a.C2) cols.resize(size_t(a.C2) + 1);
          for (int c = a.C1; c <= a.C2; ++c) cols[size_t(c)].push_back(id);
        }
      } else {
        id = *it;
      }
      RangeDeps[size_t(id)].Dependents.push_back(i);
    }
  }
  std::sort(SingleDeps.begin(), SingleDeps.end());
  DepsBuilt = true;
}

// A breadth-first walk. It starts from the seeds and from direct readers of the changed keys. A
// reached array formula brings in its parts and every reader of any position in its area. AMark
// ensures each cell is queued once. The result is in discovery order, not evaluation order.
std::vector<int> TCalculator::TImpl::Closure(std::vector<int> ASeeds, const std::vector<std::uint64_t> &AKeys,
                                            std::vector<char> &AMark) {
  if (!DepsBuilt) BuildDeps();
  AMark.assign(Cells.size(), 0);
  std::vector<int> queue;
  auto add = [&](int d) {
    if (!AMark[size_t(d)]) { AMark[size_t(d)] = 1; queue.push_back(d); }
  };
  for (int i : ASeeds) add(i);
  for (std::uint64_t k : AKeys) ForDependents(k, add);
  for (size_t q = 0; q < queue.size(); ++q) {
    const TCell &c = Cells[size_t(queue[q])];
    if (c.ArrayFormula) {
      for (int r = c.ArrayRef.Top; r <= c.ArrayRef.Bottom; ++r)
        for (int col = c.ArrayRef.Left; col <= c.ArrayRef.Right; ++col) {
          const int p = FindCell(c.Sheet, r, col);
          if (p >= 0) add(p);
          ForDependents(Key(c.Sheet, r, col), add);
        }
    } else {
      ForDependents(Key(c.Sheet, c.Row, c.Col), add);
    }
  }
  return queue;
}

// ---------------------------------------------------------------- the public side

TCalculator::TCalculator(TWorkbook &AWorkbook) : F(std::make_unique<TImpl>(AWorkbook)) {}
TCalculator::~TCalculator() = default;

static double NowSerial(bool A1904) {
  const QDateTime now = QDateTime::currentDateTime();
  const QDate base = A1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 30);
  return double(base.daysTo(now.date())) + now.time().msecsSinceStartOfDay() / 86400000.0;
}

// Always rebuilds first. When saving, cells that depend on volatile or code-page functions and
// already hold a value keep it: they are marked done and are never evaluated. AOnlyMissing does
// the same for every formula cell that has a stored value. Parts follow their master in both
// cases. Ensure then reorders by dependency, so walking the cells in index order is enough.
TCalcStats TCalculator::CalculateAll(bool ARecordChanges, bool AOnlyMissing, bool ASaving) {
  TCalcStats stats;
  F->Build();
  F->KeepCached = ASaving;
  if (ASaving) {
    std::vector<int> seeds;
    for (int i = 0; i < int(F->Cells.size()); ++i) {
      const auto &c = F->Cells[size_t(i)];
      if (c.Compiled >= 0 && (F->Compiled[size_t(c.Compiled)].Volatile || F->Compiled[size_t(c.Compiled)].CodePage))
        seeds.push_back(i);
    }
    if (!seeds.empty()) {
      std::vector<char> mark;
      for (int i : F->Closure(seeds, {}, mark)) {
        auto &c = F->Cells[size_t(i)];
        const TCellRecord *r = F->Wb.Sheet(c.Sheet).FindCell(c.Row, c.Col);
        if (c.Compiled >= 0 && r && r->Type() != TCellType::ctEmpty) c.State = 2;
      }
      for (auto &c : F->Cells)
        if (c.Master >= 0 && F->Cells[size_t(c.Master)].State == 2) c.State = 2;
    }
  }
  if (AOnlyMissing) {
    for (auto &c : F->Cells)
      if (c.Compiled >= 0) {
        const TCellRecord *r = F->Wb.Sheet(c.Sheet).FindCell(c.Row, c.Col);
        if (r && r->Type() != TCellType::ctEmpty) c.State = 2;
      }
    for (auto &c : F->Cells)
      if (c.Master >= 0 && F->Cells[size_t(c.Master)].State == 2) c.State = 2;
  }
  F->Stats = &stats;
  F->Record = ARecordChanges;
  F->CircularSeen = false;
  F->NowSerial = NowSerial(F->Wb.Date1904());
  std::vector<int> order(F->Cells.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = int(i);
  F->RunPending(order);
  F->FlagCycles(nullptr);
  for (const auto &c : F->Cells) {
    if (c.Compiled < 0) continue;
    ++stats.Formulas;
    if (c.Flags & ccfCircular) ++stats.Circular;
    if (c.Flags & ccfUnknown) {
      ++stats.Unknown;
      for (const QString &n : F->Compiled[size_t(c.Compiled)].UnknownNames) ++stats.UnknownFunctions[n];
    }
  }
  F->Stats = nullptr;
  return stats;
}

// The position is only queued here. Nothing is evaluated until Recalculate.
void TCalculator::CellChanged(int ASheet, int ARow, int ACol) {
  F->ChangedKeys.push_back(TImpl::Key(ASheet, ARow, ACol));
}

// Falls back to a full calculation if Build has not run yet. Otherwise the volatile cells and the
// readers of the queued positions, along with everything that depends on them, are reset to
// pending and have their cycle flags cleared. Cells outside that set keep State 2, so reads return
// their stored values. The returned counts cover only the recalculated cells, and UnknownFunctions
// is not filled.
TCalcStats TCalculator::Recalculate(bool ARecordChanges) {
  if (!F->Built) return CalculateAll(ARecordChanges);
  TCalcStats stats;
  if (!F->DepsBuilt) F->BuildDeps();
  F->Stats = &stats;
  F->Record = ARecordChanges;
  F->CircularSeen = false;
  F->NowSerial = NowSerial(F->Wb.Date1904());
  std::vector<int> seeds;
  for (int i = 0; i < int(F->Cells.size()); ++i)
    if (F->Cells[size_t(i)].Flags & ccfVolatile) seeds.push_back(i);
  std::vector<std::uint64_t> keys = F->ChangedKeys;
  F->ChangedKeys.clear();
  std::vector<char> dirty;
  std::vector<int> queue = F->Closure(seeds, keys, dirty);
  for (int i : queue) {
    F->Cells[size_t(i)].State = 0;
    F->Cells[size_t(i)].Flags &= std::uint8_t(~(ccfCircular | TImpl::KCycleCandidate));
  }
  // Sorting puts the queue in index order, which is key order when Cells is sorted.
  std::sort(queue.begin(), queue.end());
  F->RunPending(queue);
  F->FlagCycles(&queue);
  for (int i : queue) {
    const auto &c = F->Cells[size_t(i)];
    if (c.Compiled < 0) continue;
    ++stats.Formulas;
    if (c.Flags & ccfCircular) ++stats.Circular;
    if (c.Flags & ccfUnknown) ++stats.Unknown;
  }
  F->Stats = nullptr;
  return stats;
}

// Sets ccfVolatileInput on each volatile cell and every cell that depends on one. It needs an
// earlier Build, because it reads Cells and the dependency index.
void TCalculator::FlagVolatileDependents() {
  std::vector<int> seeds;
  for (int i = 0; i < int(F->Cells.size()); ++i)
    if (F->Cells[size_t(i)].Flags & ccfVolatile) seeds.push_back(i);
  std::vector<char> mark;
  for (int i : F->Closure(seeds, {}, mark)) F->Cells[size_t(i)].Flags |= ccfVolatileInput;
}

// Returns 0 for any position that holds neither a formula cell nor an array-area part.
unsigned TCalculator::CellFlags(int ASheet, int ARow, int ACol) const {
  const int i = F->FindCell(ASheet, ARow, ACol);
  return i < 0 ? 0u : F->Cells[size_t(i)].Flags;
}

// Dynamic-array functions count as volatile here, just as Build treats them.
bool TCalculator::IsVolatileFunction(const QString &AName) {
  const int f = FindFunction(AName.toUpper());
  return f >= 0 && (FunctionTable()[size_t(f)].Flags & (fVolatile | fDynamic));
}

bool TCalculator::IsKnownFunction(const QString &AName) { return FindFunction(AName.toUpper()) >= 0; }

// Returns true at the first formula cell with no stored value on a table-view sheet.
bool WorkbookLacksFormulaValues(const TWorkbook &AWorkbook) {
  for (int s = 0; s < AWorkbook.SheetCount(); ++s) {
    const TSheet &sh = AWorkbook.Sheet(s);
    if (!sh.IsTableView() || sh.Formulas().empty()) continue;
    for (const TRowRecord &row : sh.Rows())
      for (const TCellRecord &c : row.Cells)
        if (c.HasFormula() && c.Type() == TCellType::ctEmpty) return true;
  }
  return false;
}

// csMissingOnly returns at once when every formula already has a value, and otherwise fills only
// the empty ones. csAll passes ASaving, which keeps cached volatile results and good cached values
// that would turn into errors.
TCalcStats CalculateWorkbook(TWorkbook &AWorkbook, TCalcScope AScope) {
  if (AScope == TCalcScope::csMissingOnly && !WorkbookLacksFormulaValues(AWorkbook)) return {};
  TCalculator calc(AWorkbook);
  TCalcStats stats = calc.CalculateAll(false, AScope == TCalcScope::csMissingOnly, AScope == TCalcScope::csAll);
  AWorkbook.SetCalcNeeded(false);
  if (stats.Circular > 0)
    LogWarning(QStringLiteral("公式存在循环引用：%1 个单元格的值记为 #NUM!").arg(stats.Circular));
  return stats;
}
