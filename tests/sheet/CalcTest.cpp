// The formula calculator: functions by family (values as Excel documents them), value rules,
// dependencies (chains, ranges, names, other sheets, circular), incremental recalculation, and the
// load and save hooks.

#include "sheet/CellBlock.h"
#include "sheet/SheetTransfer.h"
#include "sheet/Workbook.h"
#include "sheet/calc/Calculator.h"
#include "sheet/io/WorkbookIo.h"

#include <QProcess>
#include <QTemporaryDir>
#include <cmath>

#include <gtest/gtest.h>

namespace {

// The value as the tables below write it: numbers with 15 significant digits, 'text, TRUE/FALSE,
// #ERRORS, (empty).
std::string Shown(const TCellValue &A) {
  switch (A.Type) {
  case TCellType::ctNumber: return QString::number(A.Number, 'g', 15).toStdString();
  case TCellType::ctString: return "'" + A.Text.toStdString();
  case TCellType::ctBoolean: return A.Number != 0 ? "TRUE" : "FALSE";
  case TCellType::ctError: return A.Text.toStdString();
  default: return "(empty)";
  }
}

// A workbook with data Excel's documentation uses in its examples.
//   Data!A1:A6   10 7 9 27 2 (empty)       Data!B1:B6  apple banana cherry Apple "" 5 (text)
//   Data!C1:C5   TRUE 2024-01-15 1.5 -3 0
//   Data!E1:F4   lookup table: 1 "one" / 2 "two" / 3 "three" / 5 "five"
//   name Rate = Data!$C$3, name Fruits = Data!$B$1:$B$4
void Fill(TWorkbook &AWb) {
  TSheet &d = AWb.Sheet(0);
  d.SetName(QStringLiteral("Data"));
  const double a[] = {10, 7, 9, 27, 2};
  for (int i = 0; i < 5; ++i) d.SetNumber(i, 0, a[i]);
  const char *b[] = {"apple", "banana", "cherry", "Apple", "", "5"};
  for (int i = 0; i < 6; ++i) d.SetString(i, 1, QString::fromUtf8(b[i]));
  d.SetBoolean(0, 2, true);
  d.SetNumber(1, 2, 45306); // 2024-01-15
  d.SetNumber(2, 2, 1.5);
  d.SetNumber(3, 2, -3);
  d.SetNumber(4, 2, 0);
  const char *words[] = {"one", "two", "three", "five"};
  const double keys[] = {1, 2, 3, 5};
  for (int i = 0; i < 4; ++i) {
    d.SetNumber(i, 4, keys[i]);
    d.SetString(i, 5, QString::fromUtf8(words[i]));
  }
  AWb.DefinedNames().push_back({QStringLiteral("Rate"), QStringLiteral("Data!$C$3"), -1, false, {}});
  AWb.DefinedNames().push_back({QStringLiteral("Fruits"), QStringLiteral("Data!$B$1:$B$4"), -1, false, {}});
}

struct TCase {
  const char *Formula, *Expected;
};

// Every formula goes into its own cell of sheet "Calc" (column A, row by row); then one calculation.
void Check(const std::vector<TCase> &ACases) {
  TWorkbook wb;
  Fill(wb);
  TSheet &s = wb.AddSheet(QStringLiteral("Calc"));
  for (size_t i = 0; i < ACases.size(); ++i) s.SetFormula(int(i), 0, QString::fromUtf8(ACases[i].Formula));
  TCalculator calc(wb);
  const TCalcStats stats = calc.CalculateAll();
  EXPECT_EQ(stats.Unknown, 0);
  for (size_t i = 0; i < ACases.size(); ++i) {
    SCOPED_TRACE(ACases[i].Formula);
    EXPECT_EQ(Shown(s.CellValue(int(i), 0)), ACases[i].Expected);
  }
}

} // namespace

TEST(Calc, OperatorsAndValueRules) {
  Check({
      {"1+2*3", "7"},
      {"-2^2", "4"},           // negation binds before the power
      {"2^3^2", "64"},         // left to right
      {"10%*50", "5"},
      {"\"3\"+4", "7"},        // numeric text is a number in arithmetic
      {"\"a\"+1", "#VALUE!"},
      {"TRUE+TRUE", "2"},
      {"Data!A6+1", "1"},      // an empty cell is 0
      {"Data!A6&\"x\"", "'x"}, // ... and "" for text
      {"1/0", "#DIV/0!"},
      {"\"A\"=\"a\"", "TRUE"}, // texts compare without case
      {"\"b\">\"a\"", "TRUE"},
      {"1<\"a\"", "TRUE"},     // numbers sort before texts, texts before Booleans
      {"\"z\"<FALSE", "TRUE"},
      {"0.1+0.2=0.3", "TRUE"}, // 15 significant digits
      {"1&2", "'12"},
      {"1/3&\"\"", "'0.333333333333333"},
      {"1E+20&\"\"", "'1E+20"},
      {"#N/A+1", "#N/A"},
      {"Data!B1:B3", "#VALUE!"}, // implicit intersection finds no row of its own
      {"SUM(Data!A1:A5 Data!A2:C2)", "7"}, // intersection operator
      {"SUM(Data!A1:Data!A3)", "26"},
      {"Rate*2", "3"},
      {"COUNTA(Fruits)", "4"},
      {"{1,2;3,4}", "1"},
      {"SUM({1,2;3,4})", "10"},
  });
}

TEST(Calc, LogicAndInformation) {
  Check({
      {"IF(Data!A1>5,\"big\",\"small\")", "'big"},
      {"IF(FALSE,1)", "FALSE"},
      {"IF(TRUE,,1)", "0"},
      {"IFS(Data!A2>8,\"A\",Data!A2>6,\"B\")", "'B"},
      {"IFS(FALSE,1)", "#N/A"},
      {"IFERROR(1/0,\"x\")", "'x"},
      {"IFNA(#N/A,2)", "2"},
      {"IFNA(#DIV/0!,2)", "#DIV/0!"},
      {"AND(TRUE,1,Data!A1)", "TRUE"},
      {"AND(Data!B1:B2)", "#VALUE!"}, // no logical values at all
      {"OR(FALSE,0)", "FALSE"},
      {"XOR(TRUE,TRUE,TRUE)", "TRUE"},
      {"NOT(0)", "TRUE"},
      {"SWITCH(2,1,\"a\",2,\"b\",\"z\")", "'b"},
      {"SWITCH(9,1,\"a\",\"z\")", "'z"},
      {"CHOOSE(2,\"x\",\"y\",\"z\")", "'y"},
      {"CHOOSE(4,1,2,3)", "#VALUE!"},
      {"ISNA(MATCH(99,Data!A1:A5,0))", "TRUE"},
      {"ISERROR(1/0)", "TRUE"},
      {"ISERR(#N/A)", "FALSE"},
      {"ISNUMBER(Data!C2)", "TRUE"},
      {"ISNUMBER(Data!B6)", "FALSE"},
      {"ISTEXT(Data!B5)", "TRUE"},
      {"ISBLANK(Data!A6)", "TRUE"},
      {"ISBLANK(Data!B5)", "FALSE"},
      {"ISLOGICAL(Data!C1)", "TRUE"},
      {"ISREF(Data!A1)", "TRUE"},
      {"ISEVEN(-2.5)", "TRUE"},
      {"ISODD(3)", "TRUE"},
      {"N(Data!C1)", "1"},
      {"T(Data!A1)", "'"},
      {"TYPE(Data!B1)", "2"},
      {"ERROR.TYPE(1/0)", "2"},
      {"NA()", "#N/A"},
  });
}

TEST(Calc, LookupAndReferences) {
  Check({
      {"VLOOKUP(2,Data!E1:F4,2,FALSE)", "'two"},
      {"VLOOKUP(4,Data!E1:F4,2)", "'three"},  // approximate: largest not above
      {"VLOOKUP(0,Data!E1:F4,2)", "#N/A"},
      {"VLOOKUP(2,Data!E1:F4,3,FALSE)", "#REF!"},
      {"VLOOKUP(\"b*\",Data!B1:B4,1,FALSE)", "'banana"},
      {"HLOOKUP(\"banana\",Data!B2:C2,2,FALSE)", "#REF!"},
      {"HLOOKUP(7,Data!A2:A2,1,FALSE)", "7"},
      {"INDEX(Data!E1:F4,3,2)", "'three"},
      {"SUM(INDEX(Data!E1:F4,0,1))", "11"},
      {"INDEX({1,2;3,4},2,1)", "3"},
      {"MATCH(9,Data!A1:A5,0)", "3"},
      {"MATCH(4,Data!E1:E4)", "3"},
      {"MATCH(\"APPLE\",Data!B1:B4,0)", "1"},
      {"MATCH(\"c?erry\",Data!B1:B4,0)", "3"},
      {"XLOOKUP(5,Data!E1:E4,Data!F1:F4)", "'five"},
      {"XLOOKUP(4,Data!E1:E4,Data!F1:F4,\"none\")", "'none"},
      {"XLOOKUP(4,Data!E1:E4,Data!F1:F4,,1)", "'five"},
      {"XLOOKUP(4,Data!E1:E4,Data!F1:F4,,-1)", "'three"},
      {"XMATCH(\"cherry\",Data!B1:B4)", "3"},
      {"LOOKUP(4,Data!E1:E4,Data!F1:F4)", "'three"},
      {"INDIRECT(\"Data!A\"&2)", "7"},
      {"SUM(INDIRECT(\"Data!A1:A3\"))", "26"},
      {"INDIRECT(\"nowhere!A1\")", "#REF!"},
      {"SUM(OFFSET(Data!A1,1,0,3,1))", "43"},
      {"OFFSET(Data!A1,2,4)", "3"},
      {"ROW(Data!C7)", "7"},
      {"COLUMN(Data!C7)", "3"},
      {"ROWS(Data!A1:B9)", "9"},
      {"COLUMNS(Data!A1:B9)", "2"},
      {"ADDRESS(2,3)", "'$C$2"},
      {"ADDRESS(2,3,4,TRUE,\"My Sheet\")", "''My Sheet'!C2"},
  });
}

TEST(Calc, MathAndRounding) {
  Check({
      {"SUM(Data!A1:A6,1,\"2\")", "58"},
      {"SUM(Data!B1:B6)", "0"}, // texts in ranges are skipped
      {"PRODUCT(Data!A1:A2)", "70"},
      {"SUMPRODUCT(Data!A1:A2,Data!E1:E2)", "24"},
      {"SUMPRODUCT((Data!B1:B4=\"apple\")*Data!A1:A4)", "37"},
      {"SUMPRODUCT(--(Data!A1:A5>8))", "3"},
      {"ROUND(2.5,0)", "3"},
      {"ROUND(-2.5,0)", "-3"},
      {"ROUND(2.675,2)", "2.68"},
      {"ROUND(1234.567,-2)", "1200"},
      {"ROUNDUP(3.2,0)", "4"},
      {"ROUNDUP(-3.14159,1)", "-3.2"},
      {"ROUNDDOWN(3.14159,3)", "3.141"},
      {"TRUNC(-8.9)", "-8"},
      {"INT(-8.9)", "-9"},
      {"MROUND(10,3)", "9"},
      {"MROUND(-10,3)", "#NUM!"},
      {"CEILING(2.5,1)", "3"},
      {"CEILING(-2.5,2)", "-2"},
      {"FLOOR(3.7,2)", "2"},
      {"CEILING.MATH(-5.5,2,-1)", "-6"},
      {"FLOOR.MATH(-3.2)", "-4"},
      {"EVEN(1.5)", "2"},
      {"ODD(-1.5)", "-3"},
      {"MOD(3,-2)", "-1"},
      {"MOD(-3,2)", "1"},
      {"MOD(1,0)", "#DIV/0!"},
      {"QUOTIENT(-10,3)", "-3"},
      {"POWER(5,2)", "25"},
      {"SQRT(-1)", "#NUM!"},
      {"ABS(-4)", "4"},
      {"SIGN(-0.1)", "-1"},
      {"LOG(8,2)", "3"},
      {"LN(EXP(2))", "2"},
      {"LOG10(1000)", "3"},
      {"FACT(5)", "120"},
      {"COMBIN(8,2)", "28"},
      {"GCD(24,36)", "12"},
      {"LCM(4,6)", "12"},
      {"DEGREES(PI())", "180"},
      {"SUBTOTAL(9,Data!A1:A5)", "55"},
      {"SUBTOTAL(101,Data!A1:A5)", "11"},
  });
}

TEST(Calc, Statistics) {
  Check({
      {"COUNT(Data!A1:C6)", "9"},
      {"COUNT(1,\"2\",\"x\",TRUE)", "3"},
      {"COUNTA(Data!B1:B6)", "6"},
      {"COUNTBLANK(Data!A1:B6)", "2"}, // the empty cell and the empty text
      {"AVERAGE(Data!A1:A5)", "11"},
      {"AVERAGE(Data!B1:B3)", "#DIV/0!"},
      {"AVERAGEA(Data!B5:C5)", "0"},
      {"MAX(Data!A1:A5)", "27"},
      {"MIN(Data!A1:A5,-1)", "-1"},
      {"MAX(Data!B1:B3)", "0"},
      {"MEDIAN(Data!A1:A5)", "9"},
      {"MEDIAN(1,2,3,4)", "2.5"},
      {"MODE(1,2,2,3,3)", "2"},
      {"LARGE(Data!A1:A5,2)", "10"},
      {"SMALL(Data!A1:A5,1)", "2"},
      {"SMALL(Data!A1:A5,6)", "#NUM!"},
      {"RANK(9,Data!A1:A5)", "3"},
      {"RANK(9,Data!A1:A5,1)", "3"},
      {"RANK.AVG(2,{1,2,2,3})", "#VALUE!"}, // a reference is required
      {"STDEV(2,4,4,4,5,5,7,9)", "2.1380899352994"},
      {"STDEVP(2,4,4,4,5,5,7,9)", "2"},
      {"VAR.S(1,2,3,4)", "1.66666666666667"},
      {"PERCENTILE({1,2,3,4},0.3)", "1.9"},
      {"QUARTILE({1,2,4,7,8,9,10,12},1)", "3.5"},
      {"SUMIF(Data!A1:A5,\">8\")", "46"},
      {"SUMIF(Data!B1:B4,\"apple\",Data!A1:A4)", "37"},
      {"SUMIF(Data!B1:B4,\"*an*\",Data!A1:A4)", "7"},
      {"SUMIFS(Data!A1:A5,Data!A1:A5,\">=7\",Data!A1:A5,\"<=10\")", "26"},
      {"COUNTIF(Data!B1:B6,\"<>apple\")", "4"},
      {"COUNTIF(Data!B1:B6,\"\")", "1"},
      {"COUNTIF(Data!A1:A6,\"\")", "1"},
      {"COUNTIF(Data!A1:A5,9)", "1"},
      {"COUNTIF(Data!A1:A5,\">\"&Data!A2)", "3"},
      {"COUNTIFS(Data!A1:A5,\">5\",Data!B1:B5,\"?????\")", "2"},
      {"AVERAGEIF(Data!A1:A5,\"<10\")", "6"},
      {"AVERAGEIFS(Data!A1:A5,Data!B1:B5,\"zzz\")", "#DIV/0!"},
      {"MAXIFS(Data!A1:A5,Data!B1:B5,\"*e*\")", "27"},
      {"MINIFS(Data!A1:A5,Data!A1:A5,\">7\")", "9"},
  });
}

TEST(Calc, Text) {
  Check({
      {"CONCATENATE(\"a\",1,TRUE)", "'a1TRUE"},
      {"CONCAT(Data!B1:B2)", "'applebanana"},
      {"TEXTJOIN(\"-\",TRUE,Data!B4:B6)", "'Apple-5"},
      {"LEFT(\"Sale Price\",4)", "'Sale"},
      {"LEFT(\"abc\")", "'a"},
      {"RIGHT(\"Stock Number\",6)", "'Number"},
      {"MID(\"Fluid Flow\",7,20)", "'Flow"},
      {"MID(\"abc\",5,1)", "'"},
      {"LEN(\"北京市\")", "3"},
      {"LENB(\"北京市ab\")", "8"},           // a wide character counts two bytes
      {"LEFTB(\"北京市\",3)", "'北"},        // half a character is dropped
      {"MIDB(\"a北京\",2,2)", "'北"},
      {"UPPER(\"total\")", "'TOTAL"},
      {"PROPER(\"this is a TITLE\")", "'This Is A Title"},
      {"TRIM(\"  First   Quarter \")", "'First Quarter"},
      {"SUBSTITUTE(\"Quarter 1, 2008\",\"1\",\"2\",1)", "'Quarter 2, 2008"},
      {"SUBSTITUTE(\"Quarter 1, 2011\",\"1\",\"2\",3)", "'Quarter 1, 2012"},
      {"SUBSTITUTE(\"aaa\",\"a\",\"b\")", "'bbb"},
      {"REPLACE(\"abcdefghijk\",6,5,\"*\")", "'abcde*k"},
      {"FIND(\"M\",\"Miriam McGovern\",3)", "8"},
      {"FIND(\"m\",\"Miriam\")", "6"},
      {"FIND(\"z\",\"abc\")", "#VALUE!"},
      {"SEARCH(\"e\",\"Statements\",6)", "7"},
      {"SEARCH(\"m?g\",\"Miriam McGovern\")", "8"},
      {"SEARCH(\"c?g\",\"Miriam McGovern\")", "#VALUE!"},
      {"REPT(\"ab\",3)", "'ababab"},
      {"EXACT(\"Word\",\"word\")", "FALSE"},
      {"CHAR(65)", "'A"},
      {"CODE(\"A\")", "65"},
      {"UNICODE(\"中\")", "20013"},
      {"VALUE(\"$1,000\")", "1000"},
      {"VALUE(\"16:48:00\")-VALUE(\"12:00:00\")", "0.2"},
      {"VALUE(\"abc\")", "#VALUE!"},
      {"TEXT(1234.567,\"$#,##0.00\")", "'$1,234.57"},
      {"TEXT(0.285,\"0.0%\")", "'28.5%"},
      {"TEXT(Data!C2,\"yyyy-mm-dd\")", "'2024-01-15"},
      {"TEXT(\"abc\",\"@\")", "'abc"},
      {"FIXED(1234.567,1)", "'1,234.6"},
      {"FIXED(-1234.567,-1,TRUE)", "'-1230"},
      {"NUMBERVALUE(\"2.500,27\",\",\",\".\")", "2500.27"},
  });
}

TEST(Calc, Dates) {
  Check({
      {"DATE(2008,1,1)", "39448"},
      {"DATE(2008,14,2)", "39846"},     // months past December roll over
      {"DATE(108,1,2)", "39449"},      // years below 1900 are added to 1900
      {"DATE(2008,1,-15)", "39432"},
      {"DATE(1900,2,29)", "60"},       // the day Excel believes in
      {"DATE(1900,3,1)", "61"},
      {"YEAR(39448)", "2008"},
      {"MONTH(60)", "2"},
      {"DAY(60)", "29"},
      {"WEEKDAY(39492)", "5"},         // 2008-02-14, a Thursday
      {"WEEKDAY(39492,2)", "4"},
      {"WEEKDAY(39492,3)", "3"},
      {"WEEKNUM(DATE(2012,3,9))", "10"},
      {"WEEKNUM(DATE(2012,3,9),2)", "11"},
      {"ISOWEEKNUM(DATE(2012,3,9))", "10"},
      {"EDATE(DATE(2011,1,31),1)", "40602"}, // 2011-02-28
      {"EOMONTH(DATE(2011,1,1),-3)", "40482"},
      {"DATEDIF(DATE(2001,1,1),DATE(2003,1,1),\"Y\")", "2"},
      {"DATEDIF(DATE(2001,6,1),DATE(2002,8,15),\"D\")", "440"},
      {"DATEDIF(DATE(2001,6,1),DATE(2002,8,15),\"YD\")", "75"},
      {"DATEDIF(DATE(2001,6,1),DATE(2002,8,15),\"MD\")", "14"},
      {"DATEDIF(DATE(2001,6,1),DATE(2002,8,15),\"YM\")", "2"},
      {"DATEDIF(DATE(2003,1,1),DATE(2001,1,1),\"Y\")", "#NUM!"},
      {"DAYS(\"2021-03-15\",\"2021-02-01\")", "42"},
      {"NETWORKDAYS(DATE(2012,10,1),DATE(2013,3,1))", "110"},
      {"NETWORKDAYS(DATE(2012,10,1),DATE(2013,3,1),DATE(2012,11,22))", "109"},
      {"NETWORKDAYS.INTL(DATE(2006,1,1),DATE(2006,2,1),7,{\"2006/1/2\",\"2006/1/16\"})", "22"},
      {"WORKDAY(DATE(2008,10,1),151)", "39933"},
      {"WORKDAY.INTL(DATE(2012,1,1),30,0)", "#NUM!"},
      {"DAYS360(DATE(2011,1,30),DATE(2011,12,31))", "330"},
      {"YEARFRAC(DATE(2012,1,1),DATE(2012,7,30))", "0.580555555555556"},
      {"YEARFRAC(DATE(2012,1,1),DATE(2012,7,30),1)", "0.576502732240437"},
      {"TIME(12,0,0)", "0.5"},
      {"TIME(27,0,0)", "0.125"},
      {"HOUR(0.75)", "18"},
      {"MINUTE(\"12:45:00\")", "45"},
      {"SECOND(TIME(1,2,3))", "3"},
      {"DATEVALUE(\"2008/8/22\")", "39682"},
      {"TIMEVALUE(\"6:35 PM\")", "0.774305555555556"},
      {"ROUND(PMT(0.08/12,10,10000),2)", "-1037.03"},
      {"ROUND(FV(0.06/12,10,-200,-500,1),2)", "2581.4"},
      {"ROUND(PV(0.08/12,12*20,500,,0),2)", "-59777.15"},
      {"ROUND(NPV(0.1,-10000,3000,4200,6800),2)", "1188.44"},
  });
}

TEST(Calc, DatesIn1904System) {
  TWorkbook wb;
  wb.SetDate1904(true);
  TSheet &s = wb.Sheet(0);
  s.SetFormula(0, 0, QStringLiteral("DATE(1904,1,2)"));
  s.SetFormula(1, 0, QStringLiteral("YEAR(0)"));
  s.SetFormula(2, 0, QStringLiteral("TEXT(366,\"yyyy-mm-dd\")"));
  TCalculator(wb).CalculateAll();
  EXPECT_EQ(Shown(s.CellValue(0, 0)), "1");
  EXPECT_EQ(Shown(s.CellValue(1, 0)), "1904");
  EXPECT_EQ(Shown(s.CellValue(2, 0)), "'1905-01-01");
}

TEST(Calc, DependenciesAcrossCellsSheetsAndNames) {
  TWorkbook wb;
  TSheet &a = wb.Sheet(0);
  TSheet &b = wb.AddSheet(QStringLiteral("Other sheet"));
  // a chain written bottom-up, so the order of cells is not the order of calculation
  const int n = 5000;
  for (int r = n - 1; r > 0; --r) a.SetFormula(r, 0, QStringLiteral("A%1+1").arg(r));
  a.SetNumber(0, 0, 1);
  a.SetFormula(0, 1, QStringLiteral("SUM(A:A)"));                 // a whole column of formulas
  b.SetFormula(0, 0, QStringLiteral("'Sheet1'!A%1*2").arg(n));    // another sheet
  wb.DefinedNames().push_back({QStringLiteral("Top"), QStringLiteral("'Other sheet'!$A$1"), -1, false, {}});
  a.SetFormula(0, 2, QStringLiteral("Top+1"));                    // a name over another sheet's formula
  TCalculator calc(wb);
  const TCalcStats stats = calc.CalculateAll();
  EXPECT_EQ(stats.Circular, 0);
  EXPECT_EQ(a.AsFloat(n - 1, 0), n);
  EXPECT_EQ(a.AsFloat(0, 1), double(n) * (n + 1) / 2);
  EXPECT_EQ(b.AsFloat(0, 0), 2.0 * n);
  EXPECT_EQ(a.AsFloat(0, 2), 2.0 * n + 1);

  // one changed value: only what depends on it is calculated again
  a.SetNumber(0, 0, 11);
  calc.CellChanged(0, 0, 0);
  const TCalcStats again = calc.Recalculate(true);
  EXPECT_EQ(a.AsFloat(n - 1, 0), n + 10);
  EXPECT_EQ(b.AsFloat(0, 0), 2.0 * (n + 10));
  EXPECT_EQ(a.AsFloat(0, 2), 2.0 * (n + 10) + 1);
  EXPECT_EQ(again.Calculated, n - 1 + 3);

  // a change nothing reads calculates nothing
  a.SetNumber(10, 5, 1);
  calc.CellChanged(0, 10, 5);
  EXPECT_EQ(calc.Recalculate().Calculated, 0);
}

TEST(Calc, CircularReferencesEndWithAnErrorNotAHang) {
  TWorkbook wb;
  TSheet &s = wb.Sheet(0);
  s.SetFormula(0, 0, QStringLiteral("B1+1"));
  s.SetFormula(0, 1, QStringLiteral("C1+1"));
  s.SetFormula(0, 2, QStringLiteral("A1+1"));
  s.SetFormula(1, 0, QStringLiteral("A1*2"));  // depends on the cycle
  s.SetFormula(2, 0, QStringLiteral("SUM(A1:A5)")); // reads itself through a range
  s.SetFormula(3, 0, QStringLiteral("5"));
  TCalculator calc(wb);
  const TCalcStats stats = calc.CalculateAll();
  EXPECT_EQ(stats.Circular, 4);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(Shown(s.CellValue(0, c)), "#NUM!");
  EXPECT_EQ(Shown(s.CellValue(1, 0)), "#NUM!");
  EXPECT_EQ(Shown(s.CellValue(2, 0)), "#NUM!");
  EXPECT_EQ(Shown(s.CellValue(3, 0)), "5");
  EXPECT_TRUE(calc.CellFlags(0, 0, 0) & ccfCircular);
  EXPECT_FALSE(calc.CellFlags(0, 3, 0) & ccfCircular);
}

TEST(Calc, SharedAndArrayFormulasAsStored) {
  TWorkbook wb;
  TSheet &s = wb.Sheet(0);
  for (int r = 0; r < 4; ++r) s.SetNumber(r, 0, r + 1);
  // a shared formula: master B1 "A1*10", B2:B4 use it moved
  TFormula shared;
  shared.Text = QStringLiteral("A1*10");
  shared.Kind = TFormulaKind::fkShared;
  shared.Ref = {1, 0, 1, 3};
  shared.MasterCol = 1;
  const int id = s.AddFormulaRecord(shared);
  for (int r = 0; r < 4; ++r) {
    TCellRecord c{};
    c.Col = 1;
    c.Bits = std::uint32_t((id + 1) << 5) | (r ? 0x10u : 0u);
    s.PutCell(r, c);
  }
  // an array formula over C1:C4 and a one-cell array formula summing a product
  TFormula arr;
  arr.Text = QStringLiteral("A1:A4*2");
  arr.Kind = TFormulaKind::fkArray;
  arr.Ref = {2, 0, 2, 3};
  arr.MasterCol = 2;
  const int aid = s.AddFormulaRecord(arr);
  TCellRecord master{};
  master.Col = 2;
  master.Bits = std::uint32_t((aid + 1) << 5);
  s.PutCell(0, master);
  TFormula sum;
  sum.Text = QStringLiteral("SUM(A1:A4*B1:B4)");
  sum.Kind = TFormulaKind::fkArray;
  sum.Ref = {3, 0, 3, 0};
  sum.MasterCol = 3;
  const int sid = s.AddFormulaRecord(sum);
  TCellRecord sm{};
  sm.Col = 3;
  sm.Bits = std::uint32_t((sid + 1) << 5);
  s.PutCell(0, sm);
  TCalculator(wb).CalculateAll();
  EXPECT_EQ(s.AsFloat(3, 1), 40);
  EXPECT_EQ(s.AsFloat(0, 2), 2);
  EXPECT_EQ(s.AsFloat(3, 2), 8);
  EXPECT_EQ(s.AsFloat(0, 3), 300); // 1*10 + 2*20 + 3*30 + 4*40
}

TEST(Calc, UnknownFunctionKeepsItsCachedValueAndIsCounted) {
  TWorkbook wb;
  TSheet &s = wb.Sheet(0);
  s.SetFormula(0, 0, QStringLiteral("_xlfn.NOSUCHTHING(1)+1"), TCellValue::FromNumber(42));
  s.SetFormula(1, 0, QStringLiteral("A1+1"), TCellValue::FromNumber(0));
  s.SetFormula(2, 0, QStringLiteral("Table1[Qty]"), TCellValue::FromNumber(7));
  TCalculator calc(wb);
  const TCalcStats stats = calc.CalculateAll();
  EXPECT_EQ(stats.Unknown, 2);
  EXPECT_EQ(stats.UnknownFunctions.value(QStringLiteral("NOSUCHTHING")), 1);
  EXPECT_EQ(s.AsFloat(0, 0), 42);
  EXPECT_EQ(s.AsFloat(1, 0), 43); // its dependents use the kept value
  EXPECT_EQ(s.AsFloat(2, 0), 7);
  EXPECT_TRUE(TCalculator::IsVolatileFunction(QStringLiteral("today")));
  EXPECT_FALSE(TCalculator::IsVolatileFunction(QStringLiteral("SUM")));
}

// Formulas written without results (as scripts write them) get values on load; a changed
// workbook is calculated before it is saved, so readers that do not calculate see current values.
TEST(Calc, LoadAndSaveHooks) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("f.xlsx"));
  {
    TWorkbook wb;
    TSheet &s = wb.Sheet(0);
    s.SetNumber(0, 0, 2);
    s.SetFormula(0, 1, QStringLiteral("A1*21"));
    wb.SaveToFile(path); // calculated on the way out
  }
  {
    TWorkbook wb;
    SetCalculateOnLoad(false);
    wb.LoadFromFile(path);
    SetCalculateOnLoad(true);
    EXPECT_EQ(wb.Sheet(0).AsFloat(0, 1), 42);
    wb.Sheet(0).SetNumber(0, 0, 3);
    wb.Sheet(0).SetFormula(0, 2, QStringLiteral("A1*2")); // written by an edit: no result yet
    EXPECT_TRUE(wb.CalcNeeded());
    wb.SaveToFile(path);
  }
  TWorkbook wb;
  wb.LoadFromFile(path);
  EXPECT_EQ(wb.Sheet(0).AsFloat(0, 1), 42); // the cached result stays (Excel recalculates on opening)
  EXPECT_EQ(wb.Sheet(0).AsFloat(0, 2), 6);  // the missing one is calculated
  EXPECT_FALSE(wb.CalcNeeded());
}

// A full calculation for a save recalculates an edited workbook, but what the clock or chance
// gives (and what reads it) keeps its cached value: the same edit gives the same values.
TEST(Calc, SavesKeepTheValuesOfClockAndChance) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("v.xlsx"));
  {
    TWorkbook wb;
    TSheet &s = wb.Sheet(0);
    s.SetNumber(0, 0, 2);
    s.SetFormula(0, 1, QStringLiteral("RAND()"));
    s.SetFormula(0, 2, QStringLiteral("B1*10"));
    s.SetFormula(0, 3, QStringLiteral("NOW()"));
    s.SetFormula(0, 4, QStringLiteral("A1+1"));
    wb.SaveToFile(path); // nothing cached yet: every cell is calculated
  }
  TWorkbook first;
  first.LoadFromFile(path);
  const double rand = first.Sheet(0).AsFloat(0, 1), now = first.Sheet(0).AsFloat(0, 3);
  ASSERT_GE(rand, 0);
  ASSERT_LT(rand, 1);
  EXPECT_GT(now, 40000);
  first.Sheet(0).SetNumber(0, 0, 5);
  CalculateWorkbook(first, TCalcScope::csAll);
  EXPECT_EQ(first.Sheet(0).AsFloat(0, 1), rand);
  EXPECT_EQ(first.Sheet(0).AsFloat(0, 2), rand * 10);
  EXPECT_EQ(first.Sheet(0).AsFloat(0, 3), now);
  EXPECT_EQ(first.Sheet(0).AsFloat(0, 4), 6);
}

// The scripts' case end to end, read back by an independent reader: openpyxl writes formulas
// without results; loading calculates them, and the pasted and merged copies are saved with
// those results, which openpyxl reads.
TEST(Calc, ScriptFilesPastedAndMergedFormulasCarryValuesForOpenpyxl) {
  QTemporaryDir dir;
  const QString script = dir.filePath(QStringLiteral("script.xlsx"));
  auto python = [](const QString &ACode, const QStringList &AArgs) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(TABULYX_SYSTEM_PYTHON), QStringList{QStringLiteral("-c"), ACode} + AArgs);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAll()).trimmed();
  };
  const QString wrote = python(QStringLiteral("import openpyxl,sys\n"
                                              "wb=openpyxl.Workbook();ws=wb.active;ws.title='Data'\n"
                                              "ws['A1']=2;ws['B1']='=A1*21';ws['C1']='=SUM(A1:B1)&\"!\"'\n"
                                              "from openpyxl.worksheet.table import Table\n"
                                              "for r in [('Item','Qty','Double'),('a',3,'=[@Qty]*2'),('b',4,'=Sales[[#This Row],[Qty]]*2')]: ws.append(r)\n"
                                              "ws.add_table(Table(displayName='Sales',ref='A2:C4'))\n"
                                              "ws['E1']='=SUM(Sales[Qty])+COUNTA(Sales[#Headers])+SUM(Sales[Double])'\n"
                                              "wb.save(sys.argv[1]);print('ok')"),
                               {script});
  if (wrote != QLatin1String("ok")) GTEST_SKIP() << "openpyxl not available: " << wrote.toStdString();

  TWorkbook wb;
  wb.LoadFromFile(script);
  TSheet &s = wb.Sheet(0);
  EXPECT_EQ(Shown(s.CellValue(0, 1)), "42");
  EXPECT_EQ(Shown(s.CellValue(0, 2)), "'44!");
  EXPECT_EQ(Shown(s.CellValue(2, 2)), "6");   // [@Qty]*2 in the table's own rows
  EXPECT_EQ(Shown(s.CellValue(3, 2)), "8");
  EXPECT_EQ(Shown(s.CellValue(0, 4)), "24");  // 7 + 3 headers + 14

  s.SetNumber(2, 0, 3);
  PasteCellBlock(CopyCellBlock(s, {1, 0, 1, 0}), s, 2, 1, cpoValues | cpoFormulas); // B1 -> B3: =A3*21
  const QString pasted = dir.filePath(QStringLiteral("pasted.xlsx"));
  wb.SaveToFile(pasted);

  TWorkbook merged;
  TSheetTransfer transfer(wb, merged, true);
  transfer.MapSheet(QStringLiteral("Data"), QStringLiteral("Sheet1"));
  merged.Sheet(0).SetNumber(0, 0, 10); // the target's own A1 moves below the copy
  transfer.CopyUsedRange(s, merged.Sheet(0), 0, 0, true);
  merged.Sheet(0).SetNumber(0, 0, 5); // and the formulas follow the target's values
  const QString mergedPath = dir.filePath(QStringLiteral("merged.xlsx"));
  merged.SaveToFile(mergedPath);

  const QString read = QStringLiteral("import openpyxl,sys\n"
                                      "ws=openpyxl.load_workbook(sys.argv[1],data_only=True).worksheets[0]\n"
                                      "print(ws['B1'].value, ws['C1'].value, ws['B3'].value)");
  // A formula copied with its result keeps that result until Excel recalculates on opening: a
  // save fills in results that are missing and never replaces cached ones.
  EXPECT_EQ(python(read, {pasted}).toStdString(), "42 44! 42");
  EXPECT_EQ(python(read, {mergedPath}).toStdString(), "42 44! 42");
}
