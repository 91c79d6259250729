// Number-format engine: one probe set per code, plus the corners Excel is known for.

#include "sheet/NumberFormat.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <ostream>

// Readable QString values in failure messages.
inline void PrintTo(const QString &AText, std::ostream *AOut) {
  *AOut << '"' << AText.toStdString() << '"';
}

namespace {

// Reads the literal as UTF-8, so codes and expectations may hold Chinese characters that
// fromLatin1 would mangle.
QString U(const char *AText) { return QString::fromUtf8(AText); }

// One row per code: what Excel shows for a positive number, a negative number, zero and a text.
struct TProbe {
  // Code is the format code. The four fields after it are the expected output for CheckProbes'
  // positive value, negative value, zero and the text "abc".
  const char *Code;
  const char *Positive;
  const char *Negative;
  const char *Zero;
  const char *Text;
};

// Formats each probe's code four ways. APositive and ANegative come from the caller, zero is
// always 0 and the text is always "abc". The 1904 flag is off throughout.
void CheckProbes(const TProbe *AProbes, size_t ACount, double APositive, double ANegative) {
  for (size_t i = 0; i < ACount; ++i) {
    const TProbe &p = AProbes[i];
    SCOPED_TRACE(p.Code);
    const QString code = U(p.Code);
    EXPECT_EQ(FormatNumberValue(APositive, code, false), U(p.Positive));
    EXPECT_EQ(FormatNumberValue(ANegative, code, false), U(p.Negative));
    EXPECT_EQ(FormatNumberValue(0, code, false), U(p.Zero));
    EXPECT_EQ(FormatTextValue(QStringLiteral("abc"), code), U(p.Text));
  }
}

// Probed with 1234.567 and -1234.567. For example, "0" rounds to 1235, and "0%" multiplies by 100
// to 123456.7 and shows 123457. "0.0," divides once by 1000 for its trailing comma, giving
// 1.234567 and showing 1.2.
TEST(NumberFormat, NumberCodesProbeSet) {
  static const TProbe probes[] = {
      {"General", "1234.567", "-1234.567", "0", "abc"},
      {"0", "1235", "-1235", "0", "abc"},
      {"0.00", "1234.57", "-1234.57", "0.00", "abc"},
      {"#,##0", "1,235", "-1,235", "0", "abc"},
      {"#,##0.00", "1,234.57", "-1,234.57", "0.00", "abc"},
      {"0%", "123457%", "-123457%", "0%", "abc"},
      {"0.00%", "123456.70%", "-123456.70%", "0.00%", "abc"},
      {"0.00E+00", "1.23E+03", "-1.23E+03", "0.00E+00", "abc"},
      {"##0.0E+0", "1.2E+3", "-1.2E+3", "0.0E+0", "abc"},
      {"# ?/?", "1234 4/7", "-1234 4/7", "0    ", "abc"},
      {"# ?\?/??", "1234 55/97", "-1234 55/97", "0      ", "abc"},
      {"# ?/8", "1234 5/8", "-1234 5/8", "0    ", "abc"},
      {"0.0,", "1.2", "-1.2", "0.0", "abc"},
      {"#,##0,\"K\"", "1K", "-1K", "0K", "abc"},
      {"#.##", "1234.57", "-1234.57", ".", "abc"},
      {"0.0#", "1234.57", "-1234.57", "0.0", "abc"},
      {"000000", "001235", "-001235", "000000", "abc"},
      {"$#,##0.00_);($#,##0.00)", "$1,234.57 ", "($1,234.57)", "$0.00 ", "abc"},
      {"0.00;[Red]-0.00", "1234.57", "-1234.57", "0.00", "abc"},
      {"0;-0;\"zero\";\"text:\"@", "1235", "-1235", "zero", "text:abc"},
      {"0;(0);\"-\"", "1235", "(1235)", "-", "abc"},
      {"@", "1234.567", "-1234.567", "0", "abc"},
      {"0.00;@\"!\"", "1234.57", "-1234.57", "0.00", "abc!"},
      {";;;", "", "", "", ""},
      {"0;", "1235", "", "0", "abc"},
      {"\\$0.00", "$1234.57", "-$1234.57", "$0.00", "abc"},
      {"0\"元\"", "1235元", "-1235元", "0元", "abc"},
      {"#,##0.00 元", "1,234.57 元", "-1,234.57 元", "0.00 元", "abc"},
      {"[$¥-804]#,##0.00", "¥1,234.57", "-¥1,234.57", "¥0.00", "abc"},
      // Chinese numerals as Excel shows them in a Chinese (PRC) locale.
      {"[DBNum1]0", "一千二百三十五", "-一千二百三十五", "〇", "abc"},
      {"[DBNum2]0", "壹仟贰佰叁拾伍", "-壹仟贰佰叁拾伍", "零", "abc"},
      {"[DBNum3]0", "１千２百３十５", "-１千２百３十５", "０", "abc"},
      {"[DBNum1][$-804]0.00", "一千二百三十四.五七", "-一千二百三十四.五七", "〇.〇〇", "abc"},
      {"General\" pcs\"", "1234.567 pcs", "-1234.567 pcs", "0 pcs", "abc"},
      {"G/通用格式", "1234.567", "-1234.567", "0", "abc"},
      // Chinese-locale accounting format (built-in 43).
      {"_ * #,##0.00_ ;_ * \\-#,##0.00_ ;_ * \"-\"??_ ;_ @_ ", " 1,234.57 ", " -1,234.57 ",
       " -   ", " abc "},
  };
  // In the ";;;" row every section is empty, so all four inputs show nothing. "0;" has an empty
  // negative section, so -1234.567 shows "". For "# ?/?" zero gives "0" followed by four spaces,
  // the width of the literal space and "?/?".
  CheckProbes(probes, std::size(probes), 1234.567, -1234.567);
}

TEST(NumberFormat, DateCodesProbeSet) {
  // 45292.75347222222 is Monday 2024-01-01 18:05:00; negative serials cannot be dates.
  static const TProbe probes[] = {
      {"yyyy/m/d", "2024/1/1", "########", "1900/1/0", "abc"},
      {"yyyy-mm-dd hh:mm:ss", "2024-01-01 18:05:00", "########", "1900-01-00 00:00:00", "abc"},
      {"d-mmm-yy", "1-Jan-24", "########", "0-Jan-00", "abc"},
      {"mmmm d, yyyy", "January 1, 2024", "########", "January 0, 1900", "abc"},
      {"mmmmm ddd dddd", "J Mon Monday", "########", "J Sat Saturday", "abc"},
      {"h:mm AM/PM", "6:05 PM", "########", "12:00 AM", "abc"},
      {"h:mm:ss a/p", "6:05:00 p", "########", "12:00:00 a", "abc"},
      {"[h]:mm:ss", "1087026:05:00", "########", "0:00:00", "abc"},
      {"[mm]:ss", "65221565:00", "########", "00:00", "abc"},
      {"mm:ss.0", "05:00.0", "########", "00:00.0", "abc"},
      {"yyyy\"年\"m\"月\"d\"日\"", "2024年1月1日", "########", "1900年1月0日", "abc"},
      {"上午/下午h\"时\"mm\"分\"", "下午6时05分", "########", "上午12时00分", "abc"},
      {"aaaa", "星期一", "########", "星期六", "abc"},
      {"aaa", "一", "########", "六", "abc"},
      {"[$-804]dddd mmmm", "星期一 一月", "########", "星期六 一月", "abc"},
      {"[$-F800]dddd, mmmm dd, yyyy", "2024年1月1日", "########", "1900年1月0日", "abc"},
      {"[$-409]m/d/yy h:mm;@", "1/1/24 18:05", "########", "1/0/00 0:00", "abc"},
      {"yyyy/m/d;-0;\"none\"", "2024/1/1", "-1", "none", "abc"},
  };
  // Date codes show -1 as "########". The last row instead has a "-0" section for negatives, which
  // gives "-1". Zero is serial 0, which these codes print as day 0 of January 1900.
  CheckProbes(probes, std::size(probes), 45292.75347222222, -1);
}

// One expectation: format Code applied to Value must give Expected.
struct TCase {
  const char *Code;
  double Value;
  const char *Expected;
};

// ADate1904 chooses the 1904 date system for every case in the batch. It defaults to false, the
// 1900 system most cases use.
void CheckCases(const TCase *ACases, size_t ACount, bool ADate1904 = false) {
  for (size_t i = 0; i < ACount; ++i) {
    const TCase &c = ACases[i];
    // The trace names both code and value, because the same code repeats with many values.
    SCOPED_TRACE(std::string(c.Code) + " with " + std::to_string(c.Value));
    EXPECT_EQ(FormatNumberValue(c.Value, U(c.Code), ADate1904), U(c.Expected));
  }
}

// General uses at most eleven characters, sign and point included. 1/3 keeps nine decimals in
// "0.333333333", while -1/3 keeps one fewer for the sign. -12345678901 needs twelve characters, so
// it switches to "-1.2346E+10".
TEST(NumberFormat, GeneralFitsElevenCharacters) {
  static const TCase cases[] = {
      {"General", 0.1 + 0.2, "0.3"},
      {"General", 1.0 / 3, "0.333333333"},
      {"General", -1.0 / 3, "-0.33333333"},
      {"General", 2.5, "2.5"},
      {"General", 1234567.891, "1234567.891"},
      {"General", 12345678901.0, "12345678901"},
      {"General", -12345678901.0, "-1.2346E+10"},
      {"General", 123456789012.0, "1.23457E+11"},
      {"General", 99999999999.5, "1E+11"},
      {"General", 1e20, "1E+20"},
      {"General", 1e100, "1E+100"},
      {"General", 1e-10, "1E-10"},
      {"General", 0.00001, "0.00001"},
      {"General", 1.23456789e-5, "1.23457E-05"},
      {"General", 0.000123456789, "0.000123457"},
      {"General", 0.99999999999, "1"},
      {"", 42, "42"},
  };
  CheckCases(cases, std::size(cases));
}

// A General number in a column too narrow for it: fewer decimals, then a shorter scientific form,
// then the whole number ("0" for 0.3 in the narrowest column); nothing fits -> empty (the cell
// shows '#'). Widths are in characters here.
TEST(NumberFormat, GeneralShortensToFitItsCell) {
  // Value is formatted to fit within Chars units of the width measure passed to FitGeneralNumber.
  struct TFit {
    double Value;
    int Chars;
    const char *Expected;
  };
  // 1234.5678901 loses decimals as the width shrinks: 8 characters give "1234.568" and 5 give
  // "1235". At 3 characters the result is empty, because the whole number needs four.
  static const TFit cases[] = {
      {1234.5678901, 11, "1234.56789"}, {1234.5678901, 8, "1234.568"}, {1234.5678901, 6, "1234.6"},
      {1234.5678901, 5, "1235"},        {1234.5678901, 4, "1235"},     {1234.5678901, 3, ""},
      {123456789012.0, 11, "1.23457E+11"}, {123456789012.0, 8, "1.23E+11"}, {123456789012.0, 5, "1E+11"},
      {123456789012.0, 4, ""},
      {-2.0 / 3, 11, "-0.66666667"}, {-2.0 / 3, 6, "-0.667"}, {-2.0 / 3, 3, "-1"}, {-2.0 / 3, 1, ""},
      {2.86, 3, "2.9"}, {2.86, 2, "3"}, {2.3, 1, "2"}, {0.3, 2, "0"}, {0.3, 1, "0"}, {-0.3, 1, "0"},
      {99999.7, 5, "1E+05"}, {0.00001, 6, "1E-05"}, {0.000123456, 7, "0.00012"},
      {12345678901.0, 10, "1.2346E+10"}, {1e100, 5, ""}, {0, 1, "0"},
  };
  // Counts one unit per character, so Chars in each case is a character count.
  const auto chars = [](const QString &AText) { return double(AText.size()); };
  for (const TFit &c : cases) {
    SCOPED_TRACE(std::to_string(c.Value) + " in " + std::to_string(c.Chars) + " characters");
    EXPECT_EQ(FitGeneralNumber(c.Value, c.Chars, chars), U(c.Expected));
  }
}

// What a standard-width column (8.43 characters, 59 pixels for text) shows in Excel with Calibri
// 11 at 96 dpi, where digits, 'E' and '+' take 7 pixels and '.' and '-' 4.
TEST(NumberFormat, GeneralInAStandardColumn) {
  // Counts 4 for '.' and '-' and 7 for any other character. For example, "0.333333" is 7 + 4 + 6 *
  // 7 = 53 pixels, inside 59, while one more digit would take 60.
  const auto pixels = [](const QString &AText) {
    double w = 0;
    for (QChar ch : AText) w += ch == u'.' || ch == u'-' ? 4 : 7;
    return w;
  };
  // Pi likewise fits as "3.141593" at 53 pixels. "1234567.9" would need 8 * 7 + 4 = 60 pixels, so
  // 1234567.891 shows "1234567" at 49.
  static const TCase cases[] = {
      {"", 1.0 / 3, "0.333333"},    {"", std::numbers::pi, "3.141593"}, {"", 1234567.891, "1234568"},
      {"", 123456789012.0, "1.23E+11"}, {"", 42.5, "42.5"}, {"", 2.0 / 3, "0.666667"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(std::to_string(c.Value));
    EXPECT_EQ(FitGeneralNumber(c.Value, 59, pixels), U(c.Expected));
  }
}

// Rounding follows the decimal digits as written, not the binary value: 2.675, stored just below
// that, still gives 2.68. Halves go away from zero, so 2.5 becomes 3 rather than the even 2.
TEST(NumberFormat, RoundsHalfAwayFromZeroOnDecimalDigits) {
  static const TCase cases[] = {
      {"0.00", 2.675, "2.68"},     // binary 2.67499999...
      {"0.00", 1.005, "1.01"},
      {"0.00", -2.675, "-2.68"},
      {"0", 0.5, "1"},
      {"0", 2.5, "3"},
      {"0", -0.5, "-1"},
      {"0.00", -0.001, "-0.00"},   // Excel keeps the sign of a value that rounds to zero
      {"#,##0", 1234567.5, "1,234,568"},
      {"0", 1e20, "100000000000000000000"},
      {"0.000", 0.1 + 0.2, "0.300"},
      {"0.0", 9.96, "10.0"},
      {"#,##0.00", 999999.999, "1,000,000.00"},
  };
  CheckCases(cases, std::size(cases));
}

TEST(NumberFormat, PlaceholdersLiteralsAndScaling) {
  static const TCase cases[] = {
      {"(###) ###-####", 5551234567, "(555) 123-4567"},
      {"000-0000", 1234567, "123-4567"},
      {"0.##", 1, "1."},
      {".00", 1.5, "1.50"},
      {"???.??", 1.5, "  1.5 "},
      {"0,000", 5, "0,005"},
      {"0.0,,", 1234567, "1.2"},
      {"0.0%", 0.12345, "12.3%"},
      {"%0", 0.5, "%50"},
      {"0_)", 5, "5 "},
      {"_(* #,##0_)", 5, " 5 "},
      {"\"abc\"", -5, "-abc"},
      {"0 \"m\"\\²", 3, "3 m²"},
      {"#,##0 AED", 1234, "1,234 AED"},  // letters beside digit placeholders are a unit
      {"0.0 kg", 2, "2.0 kg"},
  };
  CheckCases(cases, std::size(cases));
}

// Chinese numerals: zeros inside a number said once (〇 in the lower-case form, 零 in the
// financial one), 万 and 亿 groups, "一十" as Excel writes it, separators dropped, General too.
TEST(NumberFormat, ChineseNumerals) {
  // 10050 reads 一万〇五十: the 万 group, then a single 〇 for the empty thousands and hundreds, then 五十.
  // 100005 gives 一十万〇五 in the same way.
  static const TCase cases[] = {
      {"[DBNum1]0", 10, "一十"},
      {"[DBNum1]0", 15, "一十五"},
      {"[DBNum1]0", 101, "一百〇一"},
      {"[DBNum1]0", 1005, "一千〇五"},
      {"[DBNum1]0", 10050, "一万〇五十"},
      {"[DBNum1]0", 100005, "一十万〇五"},
      {"[DBNum1]0", 20000000, "二千万"},
      {"[DBNum1]0", 123456789, "一亿二千三百四十五万六千七百八十九"},
      {"[DBNum1]0", 100000000, "一亿"},
      {"[DBNum2]0", 101, "壹佰零壹"},
      {"[DBNum2]0", 20030, "贰万零叁拾"},
      {"[DBNum3]0", 2024, "２千０２十４"},
      {"[DBNum1]#,##0", 1234567, "一百二十三万四千五百六十七"},
      {"[DBNum2]0\元", 35, "叁拾伍元"},
      {"[DBNum1][$-804]General", 3.5, "三.五"},
      {"[DBNum1][$-804]yyyy\年m\月d\日", 45651, "二〇二四年十二月二十五日"},
  };
  CheckCases(cases, std::size(cases));
}

TEST(NumberFormat, ScientificAndFractions) {
  static const TCase cases[] = {
      {"0.00E+00", 0.000123, "1.23E-04"},
      {"0.00E-00", 12345, "1.23E04"},
      {"0.00E-00", 0.000123, "1.23E-04"},
      {"0E+0", 9.6, "1E+1"},
      {"0.0E+0", 9.99, "1.0E+1"},
      {"##0.0E+0", 12345, "12.3E+3"},
      {"##0.0E+0", 0.001234, "1.2E-3"},
      {"00.00E+00", 12345, "12.35E+03"},
      {"# ?/?", 0.5, " 1/2"},
      {"# ?/?", 1.25, "1 1/4"},
      {"# ?/?", 2, "2    "},
      {"# ?/?", 0.99, "1    "},
      {"?/?", 1.25, "5/4"},
      {"# ?\?/16", 0.3, "  5/16"},
      {"0 ?/?", 0.5, "0 1/2"},
      {"# ??\?/???", 3.14159265, "3  16/113"},
  };
  CheckCases(cases, std::size(cases));
}

// Conditioned sections are tried in order. -5000 fails [>=1000] and falls to "0", keeping its sign
// as "-5000". [>=0];[<0] drops the sign in its second section and shows "neg 5". When no condition
// holds, as for 5 under [>100] and [<-100], the result is "########".
TEST(NumberFormat, ConditionsChooseSections) {
  static const TCase cases[] = {
      {"[>100]\"big\";[<=100]\"small\"", 150, "big"},
      {"[>100]\"big\";[<=100]\"small\"", 50, "small"},
      {"[=1]\"one\";[=2]\"two\";\"other\"", 2, "two"},
      {"[=1]\"one\";[=2]\"two\";\"other\"", 3, "other"},
      {"[>=1000]#,##0,\"K\";0", 1500, "2K"},
      {"[>=1000]#,##0,\"K\";0", 999, "999"},
      {"[>=1000]#,##0,\"K\";0", -5000, "-5000"},  // custom conditions keep the sign
      {"[>=0]0;[<0]\"neg \"0", -5, "neg 5"},       // ...standard ones do not
      {"[<0]\"\";0%", -5, ""},                      // a first section for negatives hides them
      {"[<0]\"\";0%", 0.5, "50%"},
      {"[>=1000000]0.0,,\"M\";[>=1000]0.0,\"K\";0", 2500000, "2.5M"},
      {"[>=1000000]0.0,,\"M\";[>=1000]0.0,\"K\";0", 2500, "2.5K"},
      {"[>=1000000]0.0,,\"M\";[>=1000]0.0,\"K\";0", -5, "-5"},
      {"[<=9999999]###-####;(###) ###-####", 5551234, "555-1234"},
      {"[<=9999999]###-####;(###) ###-####", 5551234567, "(555) 123-4567"},
      {"[>100]0;[<-100]0", 5, "########"},  // no section applies
  };
  CheckCases(cases, std::size(cases));
}

TEST(NumberFormat, ColoursBelongToTheChosenSection) {
  // FormatNumberValueEx returns the text together with the colour of the section it chose. -3
  // takes the [Red] section (index 3, 0xFF0000), while 3 takes the first section, which has no
  // colour.
  auto red = FormatNumberValueEx(-3, QStringLiteral("0.00;[Red]-0.00"), false);
  EXPECT_EQ(red.Text, QStringLiteral("-3.00"));
  ASSERT_TRUE(red.Color.Valid);
  EXPECT_EQ(red.Color.Index, 3);
  EXPECT_EQ(red.Color.Rgb, 0xFF0000u);
  EXPECT_FALSE(FormatNumberValueEx(3, QStringLiteral("0.00;[Red]-0.00"), false).Color.Valid);

  // [Color10] gives palette index 10, which is 0x008000. [蓝色] gives 0x0000FF. Index 99 yields no
  // colour, so Valid stays false.
  auto indexed = FormatNumberValueEx(1, QStringLiteral("[Color10]0"), false);
  EXPECT_EQ(indexed.Color.Index, 10);
  EXPECT_EQ(indexed.Color.Rgb, 0x008000u);
  EXPECT_EQ(FormatNumberValueEx(1, U("[蓝色]0"), false).Color.Rgb, 0x0000FFu);
  EXPECT_FALSE(FormatNumberValueEx(1, QStringLiteral("[Color99]0"), false).Color.Valid);

  // Text uses the fourth section, so the colour of its [Blue] tag, index 5, applies.
  auto text = FormatTextValueEx(QStringLiteral("x"), QStringLiteral("0;0;0;[Blue]@"));
  EXPECT_EQ(text.Text, QStringLiteral("x"));
  EXPECT_EQ(text.Color.Index, 5);
}

// Times round to the shown unit before the date is split off. 0.99999999 is under a second before
// midnight and shows 0:00:00, 45292.999999999 carries into the next day, and 59.6 seconds rounds
// up to 11:00:00. Plain h wraps at 24, so 1.5 shows 12:00, while [h] shows 36. 2958465 is the last
// serial that still shows a date.
TEST(NumberFormat, DateSerialsAndTimeRounding) {
  static const TCase cases[] = {
      {"yyyy-mm-dd", 1, "1900-01-01"},
      {"yyyy-mm-dd", 59, "1900-02-28"},
      {"yyyy-mm-dd", 60, "1900-02-29"},  // the leap day Excel inherited from Lotus 1-2-3
      {"yyyy-mm-dd", 61, "1900-03-01"},
      {"yyyy-mm-dd dddd", 45292, "2024-01-01 Monday"},
      {"yyyy-mm-dd", 2958465, "9999-12-31"},
      {"yyyy-mm-dd", 2958466, "########"},
      {"h:mm:ss", 0.99999999, "0:00:00"},
      {"yyyy-mm-dd hh:mm", 45292.999999999, "2024-01-02 00:00"},
      {"h:mm", (10 * 3600 + 59 * 60 + 30) / 86400.0, "10:59"},
      {"h:mm:ss", (10 * 3600 + 59 * 60 + 59.6) / 86400.0, "11:00:00"},
      {"hh:mm:ss.000", 0.5 + 0.1234 / 86400, "12:00:00.123"},
      {"[h]:mm", 1.5, "36:00"},
      {"h:mm", 1.5, "12:00"},
      {"[s]", 1.0 / 24, "3600"},
      {"yy", 45292, "24"},
      {"mm/dd", 45292, "01/01"},
      {"m", 45292, "1"},
      {"h:m", 0.5 + 60.0 / 86400 * 7, "12:7"},
      {"m:s", 0.5 + 65.0 / 86400, "1:5"},
  };
  CheckCases(cases, std::size(cases));
  // In the 1904 system serial 0 is 1 January 1904, so 2024-01-01 is serial 43830, 1462 fewer than
  // the 1900 serial 45292.
  static const TCase cases1904[] = {
      {"yyyy-mm-dd dddd", 0, "1904-01-01 Friday"},
      {"yyyy-mm-dd", 1, "1904-01-02"},
      {"yyyy-mm-dd", 43830, "2024-01-01"},
  };
  CheckCases(cases1904, std::size(cases1904), true);
}

// @ stands for the text and may repeat. A text section without @ replaces the text entirely. A
// numeric or date code with no text section shows the text unchanged.
TEST(NumberFormat, TextSections) {
  EXPECT_EQ(FormatTextValue(QStringLiteral("5"), QStringLiteral("@\" kg\"")), QStringLiteral("5 kg"));
  EXPECT_EQ(FormatTextValue(QStringLiteral("abc"), QStringLiteral("\"[\"@\"]\"")), QStringLiteral("[abc]"));
  EXPECT_EQ(FormatTextValue(QStringLiteral("ab"), QStringLiteral("0;0;0;@@")), QStringLiteral("abab"));
  EXPECT_EQ(FormatTextValue(QStringLiteral("ab"), QStringLiteral("0;0;0;\"none\"")), QStringLiteral("none"));
  EXPECT_EQ(FormatTextValue(QStringLiteral("ab"), QStringLiteral("0.00")), QStringLiteral("ab"));
  EXPECT_EQ(FormatTextValue(QStringLiteral("ab"), QStringLiteral("yyyy-mm-dd")), QStringLiteral("ab"));
}

// Ids without a built-in code, such as 23, -1 and 164, return an empty string, and the loop below
// skips them.
TEST(NumberFormat, BuiltinCodesAndDateDetection) {
  EXPECT_EQ(BuiltinNumberFormatCode(0), QStringLiteral("General"));
  EXPECT_EQ(BuiltinNumberFormatCode(14), QStringLiteral("yyyy/m/d"));
  EXPECT_EQ(BuiltinNumberFormatCode(31), U("yyyy\"年\"m\"月\"d\"日\""));
  EXPECT_TRUE(BuiltinNumberFormatCode(23).isEmpty());
  EXPECT_TRUE(BuiltinNumberFormatCode(-1).isEmpty());
  EXPECT_TRUE(BuiltinNumberFormatCode(164).isEmpty());
  // Every built-in code renders, and exactly the date/time ids count as dates.
  for (int id = 0; id < 60; ++id) {
    const QString code = BuiltinNumberFormatCode(id);
    if (code.isEmpty())
      continue;
    SCOPED_TRACE(id);
    const bool date = (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) ||
                      (id >= 50 && id <= 58);
    EXPECT_EQ(IsDateFormatCode(code), date);
    // Each built-in code must give some text for the serial 45292.5, whether it is a date code or
    // not.
    EXPECT_FALSE(FormatNumberValue(45292.5, code, false).isEmpty());
  }
  EXPECT_EQ(FormatNumberValue(45292.5, BuiltinNumberFormatCode(22), false), QStringLiteral("2024/1/1 12:00"));
  EXPECT_EQ(FormatNumberValue(45292.5, BuiltinNumberFormatCode(32), false), U("12时00分"));
  EXPECT_EQ(FormatNumberValue(-5, BuiltinNumberFormatCode(8), false), U("¥-5.00"));
  // A quoted "d" is a literal and does not make the code a date. Bracketed elapsed hours and a
  // [$-F800] locale tag do.
  EXPECT_FALSE(IsDateFormatCode(QStringLiteral("0.00\"d\"")));
  EXPECT_FALSE(IsDateFormatCode(QStringLiteral("@")));
  EXPECT_TRUE(IsDateFormatCode(QStringLiteral("[h]:mm")));
  EXPECT_TRUE(IsDateFormatCode(QStringLiteral("[$-F800]dddd, mmmm dd, yyyy")));
}

// 45292.75347222222 splits into 2024-01-01 at 18:05, with DayOfWeek 1 for that Monday. Serial 60
// gives February 29, read as Month * 100 + Day = 229. -1 and 3e6 lie outside the date range, so
// the call returns false.
TEST(NumberFormat, SerialToDateTime) {
  TExcelDateTime dt;
  ASSERT_TRUE(ExcelSerialToDateTime(45292.75347222222, false, dt));
  EXPECT_EQ(dt.Year, 2024);
  EXPECT_EQ(dt.Month, 1);
  EXPECT_EQ(dt.Day, 1);
  EXPECT_EQ(dt.Hour, 18);
  EXPECT_EQ(dt.Minute, 5);
  EXPECT_EQ(dt.DayOfWeek, 1);
  ASSERT_TRUE(ExcelSerialToDateTime(60, false, dt));
  EXPECT_EQ(dt.Month * 100 + dt.Day, 229);
  EXPECT_FALSE(ExcelSerialToDateTime(-1, false, dt));
  EXPECT_FALSE(ExcelSerialToDateTime(3e6, false, dt));
}

// Each code is run against zero, both signs, the extremes, infinity and NaN under both date
// systems, then through the text formatter and date detection. The loop checks only that nothing
// crashes.
TEST(NumberFormat, MalformedCodesDoNotCrash) {
  static const char *const codes[] = {
      "\"unterminated", "[Red", "0.00;;;;;;", "\\", "_", "*", "[", "]", "[]", "[$", "[$-",
      "[>]0", "[=abc]0", "E+", "0E+", "#/#", "0/0", "?/0", "?\?/???????????", "[Color99]0",
      "yyyyyyyyyy", "mmmmmmmm", "ddddddd", "hhhhh", "[hhhhh]", "[h", ".....", ",,,,",
      "%%%%", "0.0.0", "0E+0E+0", "@;@;@;@", "[$-F800]", "[$-F400]", "上午/", "a/", "AM/",
      "0;[Red]", ";", "[>1][<2][=3]0", "\"\"\"\"", "0.000000000000000000000000000000"};
  const double values[] = {0, 1.5, -1.5, 1e308, -1e308, 1e-308, 45292.5,
                           std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN()};
  for (const char *code : codes) {
    SCOPED_TRACE(code);
    for (double v : values) {
      (void)FormatNumberValue(v, U(code), false);
      (void)FormatNumberValue(v, U(code), true);
    }
    (void)FormatTextValue(QStringLiteral("abc"), U(code));
    (void)IsDateFormatCode(U(code));
  }
  // Sensible results for a few of them.
  EXPECT_EQ(FormatNumberValue(5, QStringLiteral("\"unterminated"), false), QStringLiteral("unterminated"));
  // Empty sections after the first are ignored for a positive value, and the unreadable condition
  // [=abc] leaves plain "0" formatting. 1e308 under "0" is written out in full, 309 digits.
  EXPECT_EQ(FormatNumberValue(5, QStringLiteral("0.00;;;;;;"), false), QStringLiteral("5.00"));
  EXPECT_EQ(FormatNumberValue(5, QStringLiteral("[=abc]0"), false), QStringLiteral("5"));
  EXPECT_EQ(FormatNumberValue(1e308, QStringLiteral("0"), false).size(), 309);
  EXPECT_EQ(FormatNumberValue(1.0 / 3, QStringLiteral("?\?/???????????"), false),
            QStringLiteral(" 1/3          "));
}

} // namespace
