// Copying a sheet's used range into another workbook: formats with widths, heights and hidden
// rows/columns moved with the block, or values only.

#include "sheet/CellBlock.h"
#include "sheet/SheetTransfer.h"
#include "sheet/Workbook.h"

#include <gtest/gtest.h>

TEST(SheetTransfer, MovesFormatsWithTheBlockOrCopiesValuesOnly) {
  TWorkbook src;
  TSheet &s = src.Sheet(0);
  TFont bold;
  bold.Bold = true;
  TCellFormat xf;
  xf.FontId = src.Styles().AddFont(bold);
  xf.ApplyFont = true;
  const int style = src.Styles().AddCellFormat(xf);
  s.SetString(4, 2, QStringLiteral("h"));
  s.SetCellStyle(4, 2, style);
  s.SetFormula(5, 3, QStringLiteral("C5&\"x\""), TCellValue::FromString(QStringLiteral("hx")));
  s.SetRowHeight(4, 30);
  s.SetRowHidden(5, true);
  s.SetColumnWidth(2, 22);
  s.SetColumnHidden(3, true);
  s.AddMergedRange({2, 6, 3, 6});
  s.SetString(6, 2, QStringLiteral("m"));

  struct TCase {
    int Top, Left; // where the block goes; -1: its own place
    int Row, Col;  // where C5 arrives
  };
  for (const TCase c : {TCase{0, 0, 0, 0}, TCase{-1, -1, 4, 2}}) {
    TWorkbook out;
    CopyUsedRangeInto(s, out.Sheet(0), c.Top, c.Left, true);
    const TSheet &o = out.Sheet(0);
    EXPECT_EQ(o.AsString(c.Row, c.Col), QStringLiteral("h"));
    EXPECT_TRUE(out.Styles().Fonts.at(size_t(out.Styles().CellFormat(o.CellStyle(c.Row, c.Col)).FontId)).Bold);
    EXPECT_EQ(o.Formula(c.Row + 1, c.Col + 1), c.Top == 0 ? QStringLiteral("=A1&\"x\"") : QStringLiteral("=C5&\"x\""));
    EXPECT_DOUBLE_EQ(o.RowHeight(c.Row), 30);
    EXPECT_TRUE(o.IsRowHidden(c.Row + 1));
    EXPECT_DOUBLE_EQ(o.ColumnWidth(c.Col), 22);
    EXPECT_TRUE(o.IsColumnHidden(c.Col + 1));
    ASSERT_EQ(o.MergedRanges().size(), 1u);
    EXPECT_EQ(o.MergedRanges()[0], (TCellRange{c.Col, c.Row + 2, c.Col + 1, c.Row + 2}));
  }
  TWorkbook values;
  CopyUsedRangeInto(s, values.Sheet(0), 0, 0, false);
  const TSheet &v = values.Sheet(0);
  EXPECT_EQ(v.AsString(1, 1), QStringLiteral("hx"));
  EXPECT_FALSE(v.HasFormula(1, 1));
  EXPECT_EQ(v.CellStyle(0, 0), 0);
  EXPECT_LT(v.RowHeight(0), 0);
  EXPECT_FALSE(v.IsRowHidden(1));
  EXPECT_LT(v.ColumnWidth(0), 0);
  EXPECT_TRUE(v.MergedRanges().empty());
}

TEST(SheetTransfer, AFormulaNamingAMissingSheetKeepsItsValue) {
  TWorkbook src;
  src.AddSheet(QStringLiteral("Data")).SetNumber(0, 0, 5);
  TSheet &s = src.Sheet(0);
  s.SetFormula(0, 0, QStringLiteral("Data!A1*2"), TCellValue::FromNumber(10));
  s.SetFormula(1, 0, QStringLiteral("A1+1"), TCellValue::FromNumber(11));
  s.SetFormula(2, 0, QStringLiteral("#REF!+1"), TCellValue::FromString(QStringLiteral("#REF!")));
  TWorkbook out;
  CopyUsedRangeInto(s, out.Sheet(0), 0, 0, true);
  EXPECT_FALSE(out.Sheet(0).HasFormula(0, 0));
  EXPECT_EQ(out.Sheet(0).AsFloat(0, 0), 10.0);
  EXPECT_EQ(out.Sheet(0).Formula(1, 0), QStringLiteral("=A1+1"));
  EXPECT_TRUE(out.Sheet(0).HasFormula(2, 0)) << "a formula broken in the source stays as it was";
  // A target whose own sheet merely shares the name is not the source's sheet: still the value;
  // when the sheet is copied too, the formula names the copy.
  TWorkbook both;
  both.AddSheet(QStringLiteral("Data"));
  CopyUsedRangeInto(s, both.Sheet(0), 0, 0, true);
  EXPECT_FALSE(both.Sheet(0).HasFormula(0, 0));
  TSheetTransfer transfer(src, both, false);
  transfer.MapSheet(QStringLiteral("Data"), QStringLiteral("Data"));
  transfer.CopyUsedRange(s, both.Sheet(0), 0, 0, true);
  EXPECT_EQ(both.Sheet(0).Formula(0, 0), QStringLiteral("=Data!A1*2"));
}

namespace {

TDefinedName Name(const QString &AName, const QString &AFormula, int ALocalSheet = -1) {
  TDefinedName d;
  d.Name = AName;
  d.Formula = AFormula;
  d.LocalSheet = ALocalSheet;
  return d;
}

int DateStyle(TWorkbook &ABook, const QString &ACode) {
  TCellFormat xf;
  xf.NumFmtId = ABook.Styles().AddNumberFormat(ACode);
  xf.ApplyNumberFormat = true;
  return ABook.Styles().AddCellFormat(xf);
}

} // namespace

// One rule for formulas carried into another workbook: references to sheets copied too name the
// copies, anything else keeps the cached value; names go along when all they name is copied.
TEST(SheetTransfer, FormulasFollowCopiedSheetsAndTheirNames) {
  TWorkbook src;
  TSheet &main = src.Sheet(0);
  main.SetName(QStringLiteral("Main"));
  src.AddSheet(QStringLiteral("Rates")).SetNumber(0, 0, 10);
  src.Sheet(1).SetNumber(1, 0, 20);
  src.AddSheet(QStringLiteral("Other")).SetNumber(0, 0, 7);
  src.DefinedNames().push_back(Name(QStringLiteral("MyRange"), QStringLiteral("Rates!$A$1:$A$2")));
  src.DefinedNames().push_back(Name(QStringLiteral("Far"), QStringLiteral("Other!$A$1")));
  src.DefinedNames().push_back(Name(QStringLiteral("Tax"), QStringLiteral("0.1"), 0));
  src.DefinedNames().push_back(Name(QStringLiteral("Both"), QStringLiteral("MyRange")));
  src.DefinedNames().push_back(Name(QStringLiteral("Twice"), QStringLiteral("LAMBDA(x,x*2+Other!A1)")));
  const QStringList formulas = {
      QStringLiteral("Rates!A1*2"),     // a copied sheet: names the copy
      QStringLiteral("SUM(MyRange)"),   // a name over a copied sheet: copied, retargeted
      QStringLiteral("Other!A1"),       // a sheet not copied: value
      QStringLiteral("SUM(Far)"),       // a name over a sheet not copied: value
      QStringLiteral("Tax*2"),          // the sheet's own name without references: copied
      QStringLiteral("Rates:Other!A1"), // several sheets: value
      QStringLiteral("SUM(T1[Qty])"),   // a table: value
      QStringLiteral("[1]Ext!A1"),      // another workbook: value
      QStringLiteral("SUM(Both)"),      // a name built on a name: value
      QStringLiteral("Twice(1)"),       // a function kept in a name that names a sheet not copied: value
      QStringLiteral("Main!A1+A1+TRUE"), // its own sheet, prefixed or not
  };
  for (int i = 0; i < formulas.size(); ++i)
    main.SetFormula(i, 1, formulas.at(i), TCellValue::FromNumber(100 + i));
  THyperlink link;
  link.Range = {1, 0, 1, 0};
  link.Location = QStringLiteral("Rates!A2");
  main.AddHyperlink(link);

  TWorkbook out;
  out.Sheet(0).SetName(QStringLiteral("Copy"));
  out.AddSheet(QStringLiteral("RatesCopy"));
  TSheetTransfer transfer(src, out, true);
  transfer.MapSheet(QStringLiteral("Main"), QStringLiteral("Copy"));
  transfer.MapSheet(QStringLiteral("rates"), QStringLiteral("RatesCopy"));
  transfer.CopyUsedRange(main, out.Sheet(0), -1, -1, true);
  transfer.CopyUsedRange(src.Sheet(1), out.Sheet(1), -1, -1, true);
  const QStringList expected = {
      QStringLiteral("=RatesCopy!A1*2"), QStringLiteral("=SUM(MyRange)"), "", "", QStringLiteral("=Tax*2"), "", "", "", "", "",
      QStringLiteral("=Copy!A1+A1+TRUE")};
  const TSheet &o = out.Sheet(0);
  ASSERT_EQ(o.Hyperlinks().size(), 1u);
  EXPECT_EQ(o.Hyperlinks()[0].Location, QStringLiteral("RatesCopy!A2")) << "an internal link leads to the copy";
  for (int i = 0; i < formulas.size(); ++i) {
    EXPECT_EQ(o.HasFormula(i, 1) ? o.Formula(i, 1) : QString(), expected.at(i)) << formulas.at(i).toStdString();
    EXPECT_EQ(o.AsFloat(i, 1), 100 + i) << "the cached value travels either way";
  }
  EXPECT_EQ(transfer.FormulasAsValues(), 7);
  ASSERT_EQ(out.DefinedNames().size(), 2u);
  EXPECT_EQ(out.DefinedNames()[0].Name, QStringLiteral("MyRange"));
  EXPECT_EQ(out.DefinedNames()[0].Formula, QStringLiteral("RatesCopy!$A$1:$A$2"));
  EXPECT_EQ(out.DefinedNames()[0].LocalSheet, -1);
  EXPECT_EQ(out.DefinedNames()[1].Name, QStringLiteral("Tax"));
  EXPECT_EQ(out.DefinedNames()[1].LocalSheet, 0);
  EXPECT_EQ(transfer.NamesCopied(), 2);

  // A target that already holds the name with another meaning: the formula keeps its value; the
  // same meaning is shared.
  for (const bool same : {false, true}) {
    TWorkbook other;
    other.AddSheet(QStringLiteral("RatesCopy"));
    other.DefinedNames().push_back(Name(QStringLiteral("myrange"), same ? QStringLiteral("RatesCopy!$A$1:$A$2") : QStringLiteral("RatesCopy!$B$1")));
    TSheetTransfer again(src, other, false);
    again.MapSheet(QStringLiteral("Rates"), QStringLiteral("RatesCopy"));
    again.CopyBlock(main, {1, 1, 1, 1}, other.Sheet(0), 0, 0, cpoValues | cpoFormulas);
    EXPECT_EQ(other.Sheet(0).HasFormula(0, 0), same);
    EXPECT_EQ(other.DefinedNames().size(), 1u);
  }

  // Copied alone, the sheet keeps no link to sheets of the target that merely share a name. A
  // formula without a cached value (written by a script) is not left blank: #REF! shows the link.
  main.SetFormula(20, 1, QStringLiteral("Other!B1+Rates!B1+B1"), TCellValue());
  TWorkbook lone;
  lone.AddSheet(QStringLiteral("Rates"));
  TSheetTransfer single(src, lone, false);
  single.CopyUsedRange(main, lone.Sheet(0), 0, 0, true);
  EXPECT_FALSE(lone.Sheet(0).HasFormula(0, 0));
  EXPECT_EQ(lone.Sheet(0).Formula(20, 0), QStringLiteral("=#REF!+#REF!+A1"));
  EXPECT_EQ(single.FormulasBroken(), 1);
}

// Date serials between the 1900 and the 1904 date system: a new workbook takes the source's
// system; a target of the other system gets converted dates, times and durations unchanged.
TEST(SheetTransfer, DatesKeepTheirDayAcrossDateSystems) {
  TWorkbook src;
  src.SetDate1904(true);
  TSheet &s = src.Sheet(0);
  const int date = DateStyle(src, QStringLiteral("yyyy-mm-dd"));
  const int time = DateStyle(src, QStringLiteral("h:mm"));
  const int duration = DateStyle(src, QStringLiteral("[h]:mm"));
  const int colour = DateStyle(src, QStringLiteral("[Magenta]yyyy-mm-dd"));
  s.SetNumber(0, 0, 43904); // 2024-03-15 in 1904
  s.SetCellStyle(0, 0, date);
  s.SetNumber(1, 0, 0.34375);
  s.SetCellStyle(1, 0, time);
  s.SetNumber(2, 0, 1.5);
  s.SetCellStyle(2, 0, duration);
  s.SetNumber(3, 0, 43904);
  s.SetFormula(4, 0, QStringLiteral("A1+1"), TCellValue::FromNumber(43905));
  s.SetCellStyle(4, 0, date);
  s.SetNumber(5, 0, 43904);
  s.SetCellStyle(5, 0, colour);

  TWorkbook fresh;
  TSheetTransfer adopt(src, fresh, true);
  adopt.CopyUsedRange(s, fresh.Sheet(0), 0, 0, true);
  EXPECT_TRUE(fresh.Date1904());
  EXPECT_FALSE(adopt.ConvertsDates());
  EXPECT_EQ(fresh.Sheet(0).AsFloat(0, 0), 43904);

  TWorkbook older; // 1900, with something in it already
  TSheetTransfer convert(src, older, false);
  EXPECT_TRUE(convert.ConvertsDates());
  convert.CopyUsedRange(s, older.Sheet(0), 0, 0, true);
  const TSheet &o = older.Sheet(0);
  EXPECT_EQ(o.DisplayText(0, 0), QStringLiteral("2024-03-15"));
  EXPECT_EQ(o.DisplayText(0, 0), s.DisplayText(0, 0));
  EXPECT_EQ(o.AsFloat(1, 0), 0.34375) << "a time of day";
  EXPECT_EQ(o.AsFloat(2, 0), 1.5) << "a duration";
  EXPECT_EQ(o.AsFloat(3, 0), 43904) << "a plain number";
  EXPECT_EQ(o.AsFloat(4, 0), 43905 + 1462) << "a formula's cached date";
  EXPECT_EQ(o.DisplayText(5, 0), s.DisplayText(5, 0)) << "a colour is no duration";
  EXPECT_EQ(convert.DatesConverted(), 3);

  // Back into 1904, and a plain paste between workbooks follows the same rule; a 1900 date
  // before 1904 has no 1904 serial and stays.
  older.Sheet(0).SetNumber(6, 0, 1000);
  older.Sheet(0).SetCellStyle(6, 0, o.CellStyle(0, 0));
  TWorkbook mac;
  mac.SetDate1904(true);
  TPasteTransfer counts;
  PasteCellBlock(CopyCellBlock(older.Sheet(0), {0, 0, 0, 6}), mac.Sheet(0), 0, 0, cpoAllButSkipBlanks, &counts);
  EXPECT_EQ(mac.Sheet(0).AsFloat(0, 0), 43904);
  EXPECT_EQ(mac.Sheet(0).AsFloat(6, 0), 1000);
  EXPECT_EQ(counts.DatesConverted, 3);
}

TEST(SheetTransfer, AWorkbookOfCopiedSheetsShowsOne) {
  TWorkbook book;
  book.AddSheet(QStringLiteral("B"));
  book.AddSheet(QStringLiteral("C")).SetState(TSheetState::ssVeryHidden);
  book.Sheet(0).SetState(TSheetState::ssHidden);
  EnsureVisibleSheet(book);
  EXPECT_EQ(book.ActiveSheetIndex(), 1) << "the active tab is a visible one";
  EXPECT_EQ(book.Sheet(0).State(), TSheetState::ssHidden);
  book.Sheet(1).SetState(TSheetState::ssHidden);
  EnsureVisibleSheet(book);
  EXPECT_EQ(book.Sheet(0).State(), TSheetState::ssVisible);
  EXPECT_EQ(book.ActiveSheetIndex(), 0);
  EXPECT_EQ(book.Sheet(2).State(), TSheetState::ssVeryHidden);
}
