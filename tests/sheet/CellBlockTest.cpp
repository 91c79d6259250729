// Copy and paste of cell blocks, within a workbook and between two: every option combination the
// batch operations use, each result saved and read back so the writer sees what the paste made.

#include "sheet/CellBlock.h"
#include "sheet/Workbook.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Source sheet "Src" (A1:D4 copied):
//   A1 10 (bold, red fill)   B1 "text"          C1 =A1*2 (20)    D1 date 45292 (yyyy-mm-dd)
//   A2 blank                 B2 =Other!A1 (5)   C2 comment       D2 =$A$1+A1 (20)
//   A3:B3 merged, A3 "m"     C3 TRUE            D3 #N/A
//   column B 30 wide
void FillSource(TWorkbook &AWb) {
  TSheet &s = AWb.Sheet(0);
  s.SetName(QStringLiteral("Src"));
  AWb.AddSheet(QStringLiteral("Other")).SetNumber(0, 0, 5);
  TStyleTable &st = AWb.Styles();
  // Pad the style table so indexes differ from a fresh workbook's.
  TFont pad;
  pad.Name = QStringLiteral("Arial");
  st.AddFont(pad);
  TCellFormat padXf;
  padXf.FontId = 1;
  st.AddCellFormat(padXf);
  TFont bold;
  bold.Bold = true;
  bold.Name = QStringLiteral("黑体");
  TFill red;
  red.PatternType = QStringLiteral("solid");
  red.FgColor.Kind = TColor::ckRgb;
  red.FgColor.Argb = 0xFFFF0000;
  TCellFormat xf;
  xf.FontId = st.AddFont(bold);
  xf.FillId = st.AddFill(red);
  xf.ApplyFont = xf.ApplyFill = true;
  const int boldStyle = st.AddCellFormat(xf);
  TCellFormat date;
  date.NumFmtId = st.FindOrAddNumberFormat(-1, QStringLiteral("yyyy-mm-dd"));
  date.ApplyNumberFormat = true;
  const int dateStyle = st.AddCellFormat(date);

  s.SetNumber(0, 0, 10);
  s.SetCellStyle(0, 0, boldStyle);
  s.SetString(0, 1, QStringLiteral("text"));
  s.SetFormula(0, 2, QStringLiteral("A1*2"), TCellValue::FromNumber(20));
  s.SetNumber(0, 3, 45292);
  s.SetCellStyle(0, 3, dateStyle);
  s.SetFormula(1, 1, QStringLiteral("Other!A1"), TCellValue::FromNumber(5));
  s.SetComment(1, 2, {QStringLiteral("备注"), QStringLiteral("me"), QString(), QByteArray()});
  s.SetFormula(1, 3, QStringLiteral("$A$1+A1"), TCellValue::FromNumber(20));
  s.SetString(2, 0, QStringLiteral("m"));
  s.AddMergedRange({0, 2, 1, 2});
  s.SetBoolean(2, 2, true);
  s.SetError(2, 3, QStringLiteral("#N/A"));
  s.SetColumnWidth(1, 30);
}

// Target "Dst": B2:E5 gets the block (top-left B2); every cell of it holds "old" first, E5 too.
void FillTarget(TSheet &ADst) {
  for (int r = 1; r <= 4; ++r)
    for (int c = 1; c <= 4; ++c) ADst.SetString(r, c, QStringLiteral("old"));
}

QString FontName(const TSheet &AS, int ARow, int ACol) {
  const TStyleTable &st = AS.Workbook().Styles();
  return st.Fonts[size_t(st.CellFormat(AS.CellStyle(ARow, ACol)).FontId)].Name;
}

struct TExpect {
  // B2 (from A1), C3 (from blank A2), D2 (formula C1), C3..., D3 (comment), E2 (date), C4 merged?
  const char *B2, *C3, *D2Formula, *D2Text, *E2Text, *D3Comment;
  bool Bold, Merged, Wide;
};

void Check(const TSheet &D, const TExpect &E) {
  EXPECT_EQ(D.AsString(1, 1), QString::fromUtf8(E.B2));
  EXPECT_EQ(D.AsString(2, 1), QString::fromUtf8(E.C3));
  EXPECT_EQ(D.Formula(1, 3), QString::fromUtf8(E.D2Formula));
  EXPECT_EQ(D.DisplayText(1, 3), QString::fromUtf8(E.D2Text));
  EXPECT_EQ(D.DisplayText(1, 4), QString::fromUtf8(E.E2Text));
  const TComment *c = D.Comment(2, 3);
  EXPECT_EQ(c ? c->Text : QString(), QString::fromUtf8(E.D3Comment));
  EXPECT_EQ(FontName(D, 1, 1) == QStringLiteral("黑体"), E.Bold);
  EXPECT_EQ(D.MergedRangeAt(3, 2) == (TCellRange{1, 3, 2, 3}), E.Merged);
  EXPECT_EQ(D.ColumnWidth(2) == 30, E.Wide);
}

} // namespace

TEST(CellBlock, PasteOptionsWithinAndBetweenWorkbooks) {
  struct TCase {
    const char *Name;
    unsigned Options;
    TExpect Expect;
  };
  // Column letters: the block's A..D land on B..E.
  const TCase cases[] = {
      {"all", cpoAllButSkipBlanks, {"10", "", "=B2*2", "20", "2024-01-01", "备注", true, true, true}},
      {"values only", cpoValues, {"10", "", "", "20", "45292", "", false, false, false}},
      {"values, skip blanks", cpoValues | cpoSkipBlanks, {"10", "old", "", "20", "45292", "", false, false, false}},
      {"formulas", cpoFormulas, {"10", "", "=B2*2", "20", "45292", "", false, false, false}},
      {"values + number formats", cpoValues | cpoNumberFormatting, {"10", "", "", "20", "2024-01-01", "", false, false, false}},
      {"styles only", cpoStyles, {"old", "old", "", "old", "old", "", true, true, false}},
      {"comments and widths", cpoComments | cpoColumnWidths, {"old", "old", "", "old", "old", "备注", false, false, true}},
      {"all, skip blanks", cpoAllButSkipBlanks | cpoSkipBlanks, {"10", "old", "=B2*2", "20", "2024-01-01", "备注", true, true, true}},
  };
  for (bool other : {false, true}) {
    for (const TCase &c : cases) {
      SCOPED_TRACE(std::string(c.Name) + (other ? " / other workbook" : " / same workbook"));
      TWorkbook src, dstBook;
      FillSource(src);
      TWorkbook &target = other ? dstBook : src;
      TSheet &dst = target.AddSheet(QStringLiteral("Dst"));
      if (other) target.AddSheet(QStringLiteral("Other")).SetNumber(0, 0, 7);
      FillTarget(dst);
      const TCellBlock block = CopyCellBlock(src.Sheet(0), {0, 0, 3, 3});
      ASSERT_EQ(block.RowCount(), 4);
      PasteCellBlock(block, dst, 1, 1, c.Options);
      Check(dst, c.Expect);
      // The formula naming another sheet names the target's sheet of that name; a relative
      // reference moves with the block, an absolute one stays.
      if (c.Options & cpoFormulas) {
        EXPECT_EQ(dst.Formula(2, 2), QStringLiteral("=Other!B2"));
        EXPECT_EQ(dst.Formula(2, 4), QStringLiteral("=$A$1+B2"));
      }
      TWorkbook back;
      back.LoadFromBytes(target.SaveToBytes());
      Check(*back.SheetByName(QStringLiteral("Dst")), c.Expect);
    }
  }
}

TEST(CellBlock, BetweenWorkbooksMissingSheetBecomesRefErrorAndStylesAreShared) {
  TWorkbook src, dst;
  FillSource(src);
  const TCellBlock block = CopyCellBlock(src.Sheet(0), {0, 0, 3, 3});
  const int before = dst.Styles().CellFormatCount();
  PasteCellBlock(block, dst.Sheet(0), 0, 0, cpoAllButSkipBlanks);
  EXPECT_EQ(dst.Sheet(0).Formula(1, 1), QStringLiteral("=#REF!"));
  const int after = dst.Styles().CellFormatCount();
  // Pasting again adds no style: each distinct style is found again by content.
  PasteCellBlock(block, dst.Sheet(0), 10, 0, cpoAllButSkipBlanks);
  EXPECT_EQ(dst.Styles().CellFormatCount(), after);
  EXPECT_GT(after, before);
  EXPECT_EQ(dst.Sheet(0).CellStyle(10, 0), dst.Sheet(0).CellStyle(0, 0));
}

TEST(CellBlock, FormulaGroupsAndRefusals) {
  TWorkbook made;
  for (int r = 0; r < 5; ++r) {
    made.Sheet(0).SetNumber(r, 0, r + 1);
    made.Sheet(0).SetFormula(r, 1, QStringLiteral("A%1*10").arg(r + 1), TCellValue::FromNumber((r + 1) * 10));
  }
  // Read back, the column of formulas is one text with moved children.
  TWorkbook wb;
  wb.LoadFromBytes(made.SaveToBytes());
  const TCellBlock block = CopyCellBlock(wb.Sheet(0), {1, 1, 1, 4}); // B2:B5
  TSheet &t = wb.AddSheet(QStringLiteral("T"));
  PasteCellBlock(block, t, 0, 3, cpoFormulas);                      // at D1
  EXPECT_EQ(t.Formula(0, 3), QStringLiteral("=C1*10"));
  EXPECT_EQ(t.Formula(3, 3), QStringLiteral("=C4*10"));
  EXPECT_EQ(t.AsString(3, 3), QStringLiteral("50"));
  PasteCellBlock(block, t, 10, 0, cpoFormulas);                     // at A11: off the grid
  EXPECT_EQ(t.Formula(10, 0), QStringLiteral("=#REF!*10"));
  TWorkbook back;
  back.LoadFromBytes(wb.SaveToBytes());
  EXPECT_EQ(back.Sheet(1).Formula(2, 3), QStringLiteral("=C3*10"));
  EXPECT_EQ(back.Sheet(1).Formula(13, 0), QStringLiteral("=#REF!*10"));

  EXPECT_THROW(PasteCellBlock(block, t, KMaxRows - 2, 0, cpoValues), TSheetEditError);
  t.SetProtected(true);
  EXPECT_THROW(PasteCellBlock(block, t, 0, 0, cpoValues), TSheetEditError);
}

TEST(CellBlock, OpenpyxlReadsThePastedWorkbook) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("pasted.xlsx"));
  TWorkbook src, dst;
  FillSource(src);
  dst.AddSheet(QStringLiteral("Other"));
  PasteCellBlock(CopyCellBlock(src.Sheet(0), {0, 0, 3, 3}), dst.Sheet(0), 1, 1, cpoAllButSkipBlanks);
  dst.SaveToFile(path);
  QProcess py;
  // Debian's interpreter, which has the packaged openpyxl (a python3 earlier on PATH may not).
  py.start(QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3"),
           {QStringLiteral("-c"),
            QStringLiteral("import sys, openpyxl\n"
                           "ws = openpyxl.load_workbook(sys.argv[1])['Sheet1']\n"
                           "print(ws['B2'].value, ws['B2'].font.b, ws['B2'].fill.fgColor.rgb, ws['D2'].value,"
                           " ws['E2'].number_format, ws['D3'].comment.text, str(ws.merged_cells.ranges[0]),"
                           " ws.column_dimensions['C'].width, ws['C3'].value)\n"),
            path});
  ASSERT_TRUE(py.waitForFinished(60000));
  if (py.exitCode() != 0 && py.readAllStandardError().contains("No module named"))
    GTEST_SKIP() << "openpyxl is not installed";
  EXPECT_EQ(QString::fromUtf8(py.readAllStandardOutput()).trimmed(),
            QStringLiteral("10 True FFFF0000 =B2*2 yyyy-mm-dd 备注 B4:C4 30.0 =Other!B2"));
}
