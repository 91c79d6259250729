#include "CondFormatFixture.h"
#include "sheet/ConditionalFormat.h"
#include "sheet/Workbook.h"

#include <gtest/gtest.h>

using namespace XlsxFixtures;

namespace {

std::uint32_t Rgb(const TColor &A) { return A.Kind == TColor::ckRgb ? A.Argb & 0xFFFFFF : 0xFFFFFFFF; }

} // namespace

// Each kind of rule, read from the file, gives the cells it matches its fill and font, and only
// those; a rule of higher priority keeps what it set.
TEST(ConditionalFormat, RulesGiveTheirCellsTheirFormat) {
  TWorkbook wb;
  wb.LoadFromBytes(CondFormatPackage());
  const TSheet &sheet = wb.Sheet(0);
  const TCondFormatEvaluator eval(sheet, SheetConditionalFormats(sheet));
  ASSERT_FALSE(eval.IsEmpty());
  constexpr std::uint32_t none = 0xFFFFFFFF, red = 0xFFC7CE, green = 0x00FF00;
  struct TCase {
    const char *Cell;
    std::uint32_t Fill;
    bool Bold, Italic;
  } cases[] = {
      {"A1", none, false, false},  {"A3", green, false, false}, {"A5", green, false, false},
      {"A6", none, false, false},  {"A9", red, true, false},    {"A10", red, true, false},
      {"B1", green, false, false}, {"B3", green, false, false}, {"B2", none, false, true},
      {"B4", none, false, false},  {"C1", none, false, false},  {"C2", green, false, false},
      {"C6", green, false, false}, {"D8", none, false, false},  {"D9", green, false, false},
      {"E3", none, false, false},  {"E4", green, false, false}, {"J1", none, false, false},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Cell);
    int row = 0, col = 0;
    ASSERT_TRUE(ParseCellRef(QString::fromLatin1(c.Cell), row, col));
    const TCondLook look = eval.Evaluate(row, col);
    EXPECT_EQ(Rgb(look.Fill), c.Fill);
    EXPECT_EQ(look.Bold.value_or(false), c.Bold);
    EXPECT_EQ(look.Italic.value_or(false), c.Italic);
    if (c.Bold) {
      EXPECT_EQ(Rgb(look.FontColor), 0x9C0006u);
    }
  }
}

// Colour scales mix their stops by where the value lies; data bars and icon sets place the
// value between the thresholds.
TEST(ConditionalFormat, ScalesBarsAndIcons) {
  TWorkbook wb;
  wb.LoadFromBytes(CondFormatPackage());
  const TSheet &sheet = wb.Sheet(0);
  const TCondFormatEvaluator eval(sheet, SheetConditionalFormats(sheet));
  const double mixes[] = {0, 0.5, 1};
  for (int r = 0; r < 3; ++r) {
    const TCondLook look = eval.Evaluate(r, 5);
    EXPECT_EQ(Rgb(look.Fill), 0xFF0000u) << r;
    EXPECT_EQ(Rgb(look.FillTo), 0x00FF00u) << r;
    EXPECT_DOUBLE_EQ(look.FillMix, mixes[r]) << r;
    const TCondLook icon = eval.Evaluate(r, 7);
    EXPECT_EQ(icon.IconSet, QStringLiteral("3Arrows"));
    EXPECT_EQ(icon.Icon, r);
    EXPECT_EQ(icon.IconCount, 3);
  }
  EXPECT_NEAR(eval.Evaluate(0, 6).Bar, 0.1, 1e-9);
  EXPECT_NEAR(eval.Evaluate(1, 6).Bar, 0.9, 1e-9);
  EXPECT_EQ(Rgb(eval.Evaluate(1, 6).BarColor), 0x638EC6u);
}

// The formula evaluator behind expression rules: what it gives, and what it refuses rather
// than guesses.
TEST(ConditionalFormat, SimpleFormulas) {
  TWorkbook wb;
  TSheet &s = wb.Sheet(0);
  s.SetNumber(0, 0, 4);               // A1
  s.SetString(0, 1, QStringLiteral("Apple")); // B1
  s.SetNumber(1, 0, 7);               // A2
  struct TCase {
    const char *Formula;
    int Row, Col; // evaluated for this cell, written for A1
    bool Ok;
    double Number;
    const char *Text;
  } cases[] = {
      {"A1*2+1", 0, 0, true, 9, nullptr},
      {"$A1>5", 1, 3, true, 1, nullptr},        // moved down one row: A2 = 7
      {"A$1>5", 1, 3, true, 0, nullptr},        // the column moves, the row stays: D1, empty
      {"B1=\"apple\"", 0, 0, true, 1, nullptr}, // texts compare without case
      {"AND(A1>1,OR(A2<0,ISTEXT(B1)))", 0, 0, true, 1, nullptr},
      {"MOD(ROW(),2)=0", 3, 0, true, 1, nullptr},
      {"B1&\"!\"", 0, 0, true, 0, "Apple!"},
      {"IF(A1>10,1,-1)", 0, 0, true, -1, nullptr},
      {"LEN(B1)+COLUMN()", 0, 0, true, 6, nullptr},
      {"A1/0", 0, 0, false, 0, nullptr},
      {"SUM(A1:A2)>1", 0, 0, false, 0, nullptr}, // areas and unknown functions are refused
      {"Sheet2!A1>1", 0, 0, false, 0, nullptr},
      {"(A1", 0, 0, false, 0, nullptr},
      {"--A1", 0, 0, true, 4, nullptr},
  };
  // Deep nesting from a hostile file is refused, not followed down the stack.
  TCellValue deep;
  EXPECT_FALSE(EvaluateSimpleFormula(s, QString(100000, u'-') + u'1', 0, 0, 0, 0, deep));
  EXPECT_FALSE(EvaluateSimpleFormula(s, QString(100000, u'(') + u'1', 0, 0, 0, 0, deep));
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Formula);
    TCellValue v;
    const bool ok = EvaluateSimpleFormula(s, QString::fromLatin1(c.Formula), 0, 0, c.Row, c.Col, v);
    EXPECT_EQ(ok, c.Ok);
    if (!ok || !c.Ok) continue;
    if (c.Text) EXPECT_EQ(v.Text, QString::fromLatin1(c.Text));
    else EXPECT_DOUBLE_EQ(v.Number, c.Number);
  }
}
