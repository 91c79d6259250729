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
  // A target that has the sheet keeps the formula.
  TWorkbook both;
  both.AddSheet(QStringLiteral("Data"));
  CopyUsedRangeInto(s, both.Sheet(0), 0, 0, true);
  EXPECT_EQ(both.Sheet(0).Formula(0, 0), QStringLiteral("=Data!A1*2"));
}
