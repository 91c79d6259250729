// The one formula lexer and the reference edits built on it.

#include "sheet/FormulaLexer.h"
#include "sheet/FormulaShift.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

// Tokens as "kind:text" for reading in expectations.
std::string Tokens(const QString &AFormula) {
  // KNames is indexed by int(t.Kind), so it needs an entry for each token kind, in the order of
  // the prefixes used in the expected strings below.
  static const char *const KNames[] = {"t", "s", "e", "n", "fn", "name", "ref", "tbl"};
  QStringList out;
  // Each token's text is cut from the original formula by its Start and Length. The output
  // therefore shows exactly what the lexer covered; for example, ")*" comes out as one plain
  // token.
  for (const TFormulaToken &t : TokenizeFormula(AFormula))
    out << QString::fromLatin1(KNames[int(t.Kind)]) + u':' + AFormula.mid(t.Start, t.Length);
  return out.join(u' ').toStdString();
}

} // namespace

// Each expectation lists every token in order. XFD1 is a ref but XFE1 is a name, because XFE lies
// past the last column. The # after A1 is plain text joined with the following +.
TEST(FormulaLexer, SplitsFormulasAsExcelReadsThem) {
  struct TCase {
    const char *Formula, *Expected;
  };
  const TCase cases[] = {
      {"SUM(A1:B2)*$C$1", "fn:SUM t:( ref:A1:B2 t:)* ref:$C$1"},
      {"'My ''x'' sheet'!A1+Sheet2!B:B", "ref:'My ''x'' sheet'!A1 t:+ ref:Sheet2!B:B"},
      {"Sheet1:Sheet3!A1", "ref:Sheet1:Sheet3!A1"},
      {"[1]Sheet1!$A$1+'C:\\x\\[b.xlsx]S'!A1", "ref:[1]Sheet1!$A$1 t:+ ref:'C:\\x\\[b.xlsx]S'!A1"},
      {"\"A1\"&#N/A&#REF!", "s:\"A1\" t:& e:#N/A t:& e:#REF!"},
      {"Table1[[#This Row],[A1]]+[@Qty]", "tbl:Table1[[#This Row],[A1]] t:+ tbl:[@Qty]"},
      {"LOG10(A1)+TRUE+Rate+1.5E+10", "fn:LOG10 t:( ref:A1 t:)+ name:TRUE t:+ name:Rate t:+ n:1.5E+10"},
      {"SUM(1:3)+XFD1+XFE1", "fn:SUM t:( ref:1:3 t:)+ ref:XFD1 t:+ name:XFE1"},
      {"Sheet1!#REF!+Data!Total", "ref:Sheet1!#REF! t:+ name:Data!Total"},
      {"A1#+数据!A1", "ref:A1 t:#+ ref:数据!A1"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Formula);
    // fromUtf8 is needed for the last case, whose sheet name is not Latin-1.
    EXPECT_EQ(Tokens(QString::fromUtf8(c.Formula)), c.Expected);
  }
}

// Every case's Result is computed while the array is built, so all the edits run before any
// expectation. Name only labels the trace.
TEST(FormulaLexer, ReferenceEdits) {
  struct TCase {
    const char *Name;
    QString Result;
    const char *Expected;
  };
  // other reports every sheet except Gone as existing. BreakMissingSheetReferences therefore turns
  // only Gone!A1 into #REF! and leaves Kept!A1 and the unprefixed A1 alone.
  const auto other = [](const QString &AName) { return AName != QStringLiteral("Gone"); };
  // With a shift of one row and one column, A1 becomes B2 and $B2 becomes $B3: the absolute column
  // stays and the relative row grows by one. Shifting SUM(A1:B2) up one row pushes row 1 off the
  // grid, so the whole area becomes #REF!.
  const TCase cases[] = {
      {"move keeps the prefix as written", ShiftFormulaReferences(QStringLiteral("'My A1'!A1+Sheet2!$B2"), 1, 1), "'My A1'!B2+Sheet2!$B3"},
      {"area off the grid as a whole", ShiftFormulaReferences(QStringLiteral("SUM(A1:B2)"), -1, 0), "SUM(#REF!)"},
      {"whole rows off the grid", ShiftFormulaReferences(QStringLiteral("Data!1:2"), -1, 0), "Data!#REF!"},
      {"external book moves too", ShiftFormulaReferences(QStringLiteral("[1]S!A1"), 0, 1), "[1]S!B1"},
      {"insert: unprefixed on the edited sheet", AdjustFormulaForColumns(QStringLiteral("A1+C1+$C$1+B1:D1"), QStringLiteral("S"), QStringLiteral("s"), 2, 1, true), "A1+D1+$D$1+B1:E1"},
      {"insert: other sheet untouched", AdjustFormulaForColumns(QStringLiteral("C1+T!C1"), QStringLiteral("T"), QStringLiteral("S"), 2, 1, true), "C1+T!C1"},
      {"insert: area grows to XFD and stops", AdjustFormulaForColumns(QStringLiteral("S!A1:XFD1+S!XFD1"), QString(), QStringLiteral("S"), 2, 1, true), "S!A1:XFD1+S!#REF!"},
      {"delete: area loses its columns", AdjustFormulaForColumns(QStringLiteral("'S'!B1:E9+S!C:C"), QString(), QStringLiteral("S"), 2, 2, false), "'S'!B1:C9+S!#REF!"},
      {"rename quotes as needed", RenameSheetInFormula(QStringLiteral("Old!A1+'old'!B2+Other!A1"), QStringLiteral("OLD"), QStringLiteral("New one")), "'New one'!A1+'New one'!B2+Other!A1"},
      {"rename to a name like a cell", RenameSheetInFormula(QStringLiteral("Old!A1"), QStringLiteral("Old"), QStringLiteral("R1C1")), "'R1C1'!A1"},
      {"missing sheet breaks, no link", BreakMissingSheetReferences(QStringLiteral("Gone!A1+Kept!A1+A1"), other), "#REF!+Kept!A1+A1"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    // Compared as std::string so a failure prints both formulas readably.
    EXPECT_EQ(c.Result.toStdString(), c.Expected);
  }
}
