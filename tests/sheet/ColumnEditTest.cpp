// Inserting and deleting columns: what moves with them across the workbook, what is refused, and
// what a file keeps raw (tables, conditional formats, data validation, charts and their anchors)
// following along. Each case
// is saved and read back, so the writer sees what the edit made.

#include "sheet/ColumnEdit.h"
#include "sheet/Workbook.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Sheet "Data":
//   row 1: A..E = 1..5, D1 has a comment, E1 a link to Data!A1
//   row 2: A2 =SUM(A1:E1)  B2 =C1*2  F2 =$D$1+Data!E1
//   merged A4:B4, C5:D5, B6:D6; column C 20 wide
// Sheet "Other": A1 =Data!C1+SUM(Data!B:D); defined name Total = Data!$C$1:$E$1.
void Build(TWorkbook &AWb) {
  // TCellRange values here are written as first column, first row, last column, last row, so {4,
  // 0, 4, 0} is E1 and {1, 5, 3, 5} is B6:D6, matching the layout listed above.
  TSheet &d = AWb.Sheet(0);
  d.SetName(QStringLiteral("Data"));
  // A1:E1 hold 1..5, so an untouched sheet reads "1,2,3,4,5,," in the snapshot, and an insert at C
  // shows up as an empty entry at position 2.
  for (int c = 0; c < 5; ++c) d.SetNumber(0, c, c + 1);
  d.SetComment(0, 3, {QStringLiteral("c"), QString(), QString(), QByteArray()});
  d.AddHyperlink({{4, 0, 4, 0}, QString(), QStringLiteral("Data!A1"), QString(), QString()});
  d.SetFormula(1, 0, QStringLiteral("SUM(A1:E1)"), TCellValue::FromNumber(15));
  d.SetFormula(1, 1, QStringLiteral("C1*2"), TCellValue::FromNumber(6));
  // F2 mixes an absolute reference and a sheet-qualified one to its own sheet; the expectations
  // show both shift, e.g. $D$1 becomes $E$1 and Data!E1 becomes Data!F1 after inserting at C.
  d.SetFormula(1, 5, QStringLiteral("$D$1+Data!E1"), TCellValue::FromNumber(9));
  // Each of the three merges relates differently to column C: A4:B4 lies left of it, while C5:D5
  // and B6:D6 include it; the delete-C case shows merges containing a deleted column are dropped,
  // not shrunk.
  d.AddMergedRange({0, 3, 1, 3});
  d.AddMergedRange({2, 4, 3, 4});
  d.AddMergedRange({1, 5, 3, 5});
  d.SetColumnWidth(2, 20);
  // The whole-column range B:D widens to B:E when a column is inserted at C, and shrinks to B:C
  // when C is deleted.
  AWb.AddSheet(QStringLiteral("Other")).SetFormula(0, 0, QStringLiteral("Data!C1+SUM(Data!B:D)"));
  // The defined name is rewritten like a cell reference; Snapshot reads it through front(), so it
  // must stay the first name.
  AWb.DefinedNames().push_back({QStringLiteral("Total"), QStringLiteral("Data!$C$1:$E$1"), -1, false, {}});
}

// Everything the cases look at, as one line.
QString Snapshot(const TWorkbook &AWb) {
  const TSheet &d = AWb.Sheet(0);
  QStringList v, f, m, c, h, w;
  // Seven columns rather than five, so values pushed right by an insert (up to G after inserting
  // two at A) still appear.
  for (int col = 0; col < 7; ++col) v << d.AsString(0, col);
  // Eight columns are scanned because F2's formula lands in H2 when two columns are inserted at A.
  for (int col = 0; col < 8; ++col)
    if (d.HasFormula(1, col)) f << CellRefName(1, col) + d.Formula(1, col);
  for (const TCellRange &r : d.MergedRanges()) m << RangeRefName(r);
  // Only the commented cell's address is recorded, not the comment text.
  for (const auto &[pos, comment] : d.Comments()) c << CellRefName(pos.first, pos.second);
  for (const THyperlink &l : d.Hyperlinks()) h << RangeRefName(l.Range) + u'>' + l.Location;
  // Only widths of zero or more are listed, so the one explicit width shows where column C went,
  // or nothing once it is deleted.
  for (int col = 0; col < 8; ++col)
    if (d.ColumnWidth(col) >= 0) w << ColumnName(col) + QString::number(d.ColumnWidth(col));
  // Sorting makes the merge list independent of storage order; that is why the expectations list
  // D6:F6 before E5:F5.
  m.sort();
  return QStringLiteral("v:%1 f:%2 m:%3 c:%4 h:%5 w:%6 o:%7 n:%8")
      .arg(v.join(u','), f.join(u' '), m.join(u' '), c.join(u' '), h.join(u' '), w.join(u' '),
           AWb.Sheet(1).Formula(0, 0), AWb.DefinedNames().front().Formula);
}

} // namespace

TEST(ColumnEdit, MovesEverythingAcrossTheWorkbook) {
  struct TCase {
    const char *Name;
    bool Insert;
    int First, Count;
    const char *Expected;
  };
  // Deleting A:E moves F2 to A2, and each reference into the deleted columns becomes #REF!,
  // including the sheet-qualified ones on Other and in the defined name.
  const TCase cases[] = {
      {"insert one at C", true, 2, 1,
       "v:1,2,,3,4,5, f:A2=SUM(A1:F1) B2=D1*2 G2=$E$1+Data!F1 m:A4:B4 D5:E5 c:E1 h:F1>Data!A1 w:D20 "
       "o:=Data!D1+SUM(Data!B:E) n:Data!$D$1:$F$1"},
      {"insert two at A", true, 0, 2,
       "v:,,1,2,3,4,5 f:C2=SUM(C1:G1) D2=E1*2 H2=$F$1+Data!G1 m:C4:D4 D6:F6 E5:F5 c:F1 h:G1>Data!C1 w:E20 "
       "o:=Data!E1+SUM(Data!D:F) n:Data!$E$1:$G$1"},
      {"insert after the data", true, 6, 3,
       "v:1,2,3,4,5,, f:A2=SUM(A1:E1) B2=C1*2 F2=$D$1+Data!E1 m:A4:B4 B6:D6 C5:D5 c:D1 h:E1>Data!A1 w:C20 "
       "o:=Data!C1+SUM(Data!B:D) n:Data!$C$1:$E$1"},
      {"delete C", false, 2, 1,
       "v:1,2,4,5,,, f:A2=SUM(A1:D1) B2=#REF!*2 E2=$C$1+Data!D1 m:A4:B4 c:C1 h:D1>Data!A1 w: "
       "o:=Data!#REF!+SUM(Data!B:C) n:Data!$C$1:$D$1"},
      {"delete B:C", false, 1, 2,
       "v:1,4,5,,,, f:A2=SUM(A1:C1) D2=$B$1+Data!C1 m: c:B1 h:C1>Data!A1 w: "
       "o:=Data!#REF!+SUM(Data!B:B) n:Data!$B$1:$C$1"},
      {"delete A:E (formula cells left of F remain)", false, 0, 5,
       "v:,,,,,, f:A2=#REF!+Data!#REF! m: c: h: w: o:=Data!#REF!+SUM(Data!#REF!) n:Data!#REF!"},
  };
  // Each case builds a fresh workbook, so no edit carries into the next case.
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TWorkbook wb;
    Build(wb);
    if (c.Insert) InsertColumns(wb.Sheet(0), c.First, c.Count);
    else DeleteColumns(wb.Sheet(0), c.First, c.Count);
    EXPECT_EQ(Snapshot(wb).toStdString(), c.Expected);
    TWorkbook back;
    // The snapshot after reading back must equal the in-memory one, so the saved file has to carry
    // every moved reference, merge, comment, link and width.
    back.LoadFromBytes(wb.SaveToBytes());
    EXPECT_EQ(Snapshot(back).toStdString(), c.Expected);
  }
}

TEST(ColumnEdit, FormulaGroupsMovedApartBecomeOrdinaryFormulas) {
  // A formula filled right (B1:D1 = A1, B1, C1 +1), read back as one group.
  TWorkbook made;
  TSheet &s = made.Sheet(0);
  s.SetNumber(0, 0, 1);
  // B1:D1 hold A1+1, B1+1 and C1+1 with cached values 2, 3 and 4, each referring to the column on
  // its left.
  for (int c = 1; c <= 3; ++c) s.SetFormula(0, c, ColumnName(c - 1) + QStringLiteral("1+1"), TCellValue::FromNumber(c + 1));
  for (int r = 1; r <= 3; ++r) s.SetFormula(r, 0, QStringLiteral("A%1*2").arg(r), TCellValue::FromNumber(0));
  TWorkbook wb;
  wb.LoadFromBytes(made.SaveToBytes());
  // Column B stays in place and C:D move to D:E, so the group's members end up on both sides of
  // the gap.
  InsertColumns(wb.Sheet(0), 2, 1); // between B and C
  const TSheet &t = wb.Sheet(0);
  EXPECT_EQ(t.Formula(0, 1), QStringLiteral("=A1+1"));
  // D1, formerly C1, still refers to B1 because B did not move; E1, formerly D1, now refers to D1,
  // the former C1.
  EXPECT_EQ(t.Formula(0, 3), QStringLiteral("=B1+1"));
  EXPECT_EQ(t.Formula(0, 4), QStringLiteral("=D1+1"));
  // Column A's formulas lie left of the insert and keep their text.
  EXPECT_EQ(t.Formula(3, 0), QStringLiteral("=A3*2"));
  TWorkbook back;
  back.LoadFromBytes(wb.SaveToBytes());
  EXPECT_EQ(back.Sheet(0).Formula(0, 3), QStringLiteral("=B1+1"));
  EXPECT_EQ(back.Sheet(0).Formula(0, 4), QStringLiteral("=D1+1"));
}

TEST(ColumnEdit, RefusesWhatCannotBeDone) {
  struct TCase {
    const char *Name;
    std::function<void(TSheet &)> Setup;
    bool Insert;
    int First, Count;
  };
  const TCase cases[] = {
      {"content pushed past XFD", [](TSheet &s) { s.SetNumber(0, KMaxCols - 1, 1); }, true, 0, 1},
      {"protected sheet", [](TSheet &s) { s.SetProtected(true); }, true, 0, 1},
      {"part of an array formula", [](TSheet &s) {
         // The last stored formula is altered into an array formula over A1:C1 ({0, 0, 2, 0}), so
         // deleting column B would cut through it.
         s.SetFormula(0, 0, QStringLiteral("{1,2,3}"));
         TFormula f = s.Formulas().back();
         Q_UNUSED(f);
         const_cast<TFormula &>(s.Formulas().back()).Kind = TFormulaKind::fkArray;
         const_cast<TFormula &>(s.Formulas().back()).Ref = {0, 0, 2, 0};
       }, false, 1, 1},
      {"columns off the grid", [](TSheet &) {}, false, KMaxCols - 1, 2},
      {"no columns", [](TSheet &) {}, true, 0, 0},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TWorkbook wb;
    TSheet &s = wb.Sheet(0);
    // B1 lies inside every insert or delete range below, so a partly applied edit would move or
    // erase its 7.
    s.SetNumber(0, 1, 7);
    c.Setup(s);
    EXPECT_THROW(c.Insert ? InsertColumns(s, c.First, c.Count) : DeleteColumns(s, c.First, c.Count), TSheetEditError);
    EXPECT_EQ(s.AsString(0, 1), QStringLiteral("7")); // nothing moved
  }
}

TEST(ColumnEdit, TablesConditionalFormatsAndValidationFollow) {
  // A workbook made by openpyxl (independent writer) and checked by it after our edit.
  QTemporaryDir dir;
  const QString src = dir.filePath(QStringLiteral("in.xlsx")), out = dir.filePath(QStringLiteral("out.xlsx"));
  const QString python = QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3");
  QProcess make;
  make.start(python, {QStringLiteral("-c"), QStringLiteral(
      "import sys, openpyxl\n"
      "from openpyxl.worksheet.table import Table\n"
      "from openpyxl.formatting.rule import CellIsRule\n"
      "from openpyxl.worksheet.datavalidation import DataValidation\n"
      "wb = openpyxl.Workbook(); ws = wb.active; ws.title = 'Data'\n"
      "for r in range(1, 4):\n"
      "    for c in range(1, 6): ws.cell(r, c, 'h%d' % c if r == 1 else r * c)\n"
      "ws.add_table(Table(displayName='T1', ref='D1:E3'))\n"
      "ws.conditional_formatting.add('B2:B3', CellIsRule(operator='greaterThan', formula=['$A$2']))\n"
      "dv = DataValidation(type='whole', operator='greaterThan', formula1='C2'); dv.add('E2:E3'); ws.add_data_validation(dv)\n"
      "from openpyxl.chart import BarChart, Reference\n"
      "ch = BarChart(); ch.add_data(Reference(ws, min_col=3, min_row=1, max_row=3)); ws.add_chart(ch, 'H2')\n"
      "locked = wb.create_sheet('Locked'); locked['A1'] = 1; locked.protection.sheet = True\n"
      "wb.save(sys.argv[1])\n"), src});
  ASSERT_TRUE(make.waitForFinished(60000));
  // Without a fixture the rest has nothing to check, so the test is skipped and openpyxl's error
  // is reported.
  if (make.exitCode() != 0) GTEST_SKIP() << "openpyxl could not make the fixture: " << make.readAllStandardError().toStdString();

  TWorkbook wb;
  wb.LoadFromFile(src);
  // Columns D:E hold the whole of table T1, and removing them is refused.
  EXPECT_THROW(DeleteColumns(wb.Sheet(0), 3, 2), TSheetEditError); // every column of the table D1:E3
  ASSERT_TRUE(wb.Sheet(1).IsProtected());
  EXPECT_THROW(InsertColumns(wb.Sheet(1), 0, 1), TSheetEditError);
  // After inserting at B, the table D1:E3 becomes E1:F3, the formatted range B2:B3 becomes C2:C3
  // (its $A$2 stays), the validation range and its C2 become F2:F3 and D2, and the chart's column
  // C data becomes D with its anchor moving from column index 7 to 8.
  InsertColumns(wb.Sheet(0), 1, 1); // at B
  // A header cell changed by an edit renames its table column at save.
  wb.Sheet(0).SetString(0, 5, QStringLiteral("数量"));
  wb.SaveToFile(out);

  QProcess check;
  check.start(python, {QStringLiteral("-c"), QStringLiteral(
      "import sys, openpyxl\n"
      "ws = openpyxl.load_workbook(sys.argv[1])['Data']\n"
      "cf = [(str(r.sqref), r.rules[0].formula) for r in ws.conditional_formatting]\n"
      "dv = [(str(d.sqref), d.formula1) for d in ws.data_validations.dataValidation]\n"
      "ch = [(c.anchor._from.col, c.series[0].val.numRef.f) for c in ws._charts]\n"
      "names = [c.name for c in ws.tables['T1'].tableColumns]\n"
      "print(ws.tables['T1'].ref, names, cf, dv, ch, ws['E1'].value, ws['B2'].value)\n"), out});
  ASSERT_TRUE(check.waitForFinished(60000));
  // E1 now holds the old D1 header "h4", and B2 lies in the inserted column, so openpyxl reads it
  // as None.
  EXPECT_EQ(QString::fromUtf8(check.readAllStandardOutput()).trimmed().toStdString(),
            "E1:F3 ['h4', '数量'] [('C2:C3', ['$A$2'])] [('F2:F3', 'D2')] [(8, \"'Data'!$D$1:$D$3\")] h4 None");
}
