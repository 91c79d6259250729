// Excel's value rules: coercions between numbers, texts and Booleans, comparison order, error
// texts, references read as values.

#include "sheet/calc/CalcInternal.h"

#include <QDate>
#include <QRegularExpression>
#include <cmath>

namespace Calc {

// Error texts indexed by TErr code. The loops in ErrorText and ErrorCode start at 1, so slot 0 is
// never matched or returned.
static const char *const KErrors[] = {"", "#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#N/A",
                                      "#GETTING_DATA", "#SPILL!", "#CALC!"};

// A code outside 1–10 yields "#VALUE!", so every code maps to some error text.
QString ErrorText(int AErr) {
  return (AErr >= 1 && AErr <= 10) ? QString::fromLatin1(KErrors[AErr]) : QStringLiteral("#VALUE!");
}

// Matching ignores case, so "#n/a" gives eNA. Any text that is not an error text gives 0.
int ErrorCode(const QString &AText) {
  for (int i = 1; i <= 10; ++i)
    if (AText.compare(QLatin1String(KErrors[i]), Qt::CaseInsensitive) == 0) return i;
  return 0;
}

// Rounds to 15 significant digits. For 0.1+0.2 = 0.30000000000000004, e = -1 and digits = 15, so
// the value is rounded at 1e15 and yields 0.3. Large values divide by the scale instead. Zero and
// non-finite values return unchanged, since log10 would fail on them, and the ±300 guard keeps pow
// within the double range.
double Round15(double AV) {
  if (AV == 0 || !std::isfinite(AV)) return AV;
  const int e = int(std::floor(std::log10(std::fabs(AV))));
  const int digits = 14 - e;
  if (digits > 300 || digits < -300) return AV;
  const double scale = std::pow(10.0, std::abs(digits));
  return digits >= 0 ? std::round(AV * scale) / scale : std::round(AV / scale) * scale;
}

QString NumberToText(double AV) {
  if (AV == 0) return QStringLiteral("0");
  const double a = std::fabs(AV);
  QString s;
  // Magnitudes from 1e-9 up to 1e-4 are written in fixed notation with trailing zeros removed, so
  // 0.00005 gives "0.00005".
  if (a >= 1e-9 && a < 1e-4) {
    // Excel writes small numbers in full rather than with an exponent
    s = QString::number(Round15(AV), 'f', 20);
    while (s.endsWith(u'0')) s.chop(1);
    if (s.endsWith(u'.')) s.chop(1);
    return s;
  }
  // Other values use up to 15 significant digits, and exponents are rewritten as E with a sign and
  // at least two digits. Qt's "1.5e+20" becomes "1.5E+20".
  s = QString::number(AV, 'g', 15);
  const int e = s.indexOf(u'e');
  if (e >= 0) {
    QString mant = s.left(e), exp = s.mid(e + 1);
    QChar sign = exp[0];
    exp = exp.mid(1);
    while (exp.size() > 2 && exp.startsWith(u'0')) exp = exp.mid(1);
    if (exp.size() < 2) exp.prepend(u'0');
    s = mant + u'E' + sign + exp;
  }
  return s;
}

// Tries, in this order: m/d/yyyy, day-month name-year, month name-day-year, yyyy-mm-dd with an
// optional time, the year/month/day form with CJK markers, and a bare time. Only the first three
// letters of a month name count.
static bool ParseDatePart(const QString &AText, double &ANum) {
  static const QRegularExpression reDate(QStringLiteral(
      "^(\\d{4})[-/](\\d{1,2})[-/](\\d{1,2})(?:[ T](\\d{1,2}):(\\d{1,2})(?::(\\d{1,2}(?:\\.\\d+)?))?)?$"));
  static const QRegularExpression reCn(QStringLiteral("^(\\d{4})年(\\d{1,2})月(\\d{1,2})日$"));
  static const QRegularExpression reTime(QStringLiteral("^(\\d{1,2}):(\\d{1,2})(?::(\\d{1,2}(?:\\.\\d+)?))?\\s*([AaPp][Mm])?$"));
  static const QRegularExpression reUs(QStringLiteral("^(\\d{1,2})/(\\d{1,2})/(\\d{4})$"));
  static const QRegularExpression reNamed(QStringLiteral("^(\\d{1,2})[- ]([A-Za-z]{3,9})[- ,]*(\\d{4})$"));
  static const QRegularExpression reNamed2(QStringLiteral("^([A-Za-z]{3,9})[- ](\\d{1,2}),? (\\d{4})$"));
  auto serialOf = [&](int y, int mo, int d) {
    const QDate date(y, mo, d);
    if (!date.isValid()) return false;
    double serial = double(QDate(1899, 12, 30).daysTo(date));
    // Day counts below 61 are lowered by one because serial 60 belongs to 29 February 1900, which
    // the 1900 date system counts. This puts 1900-01-01 at 1, and dates before it are rejected.
    if (serial < 61) serial -= 1;
    if (serial < 1) return false;
    ANum = serial;
    return true;
  };
  auto month = [](const QString &AName) {
    static const char *const KMonths[] = {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
    const QString l = AName.left(3).toLower();
    for (int i = 0; i < 12; ++i)
      if (l == QLatin1String(KMonths[i])) return i + 1;
    return 0;
  };
  QRegularExpressionMatch m = reUs.match(AText);
  if (m.hasMatch()) return serialOf(m.captured(3).toInt(), m.captured(1).toInt(), m.captured(2).toInt());
  m = reNamed.match(AText);
  if (m.hasMatch() && month(m.captured(2))) return serialOf(m.captured(3).toInt(), month(m.captured(2)), m.captured(1).toInt());
  m = reNamed2.match(AText);
  if (m.hasMatch() && month(m.captured(1))) return serialOf(m.captured(3).toInt(), month(m.captured(1)), m.captured(2).toInt());
  m = reDate.match(AText);
  if (!m.hasMatch()) m = reCn.match(AText);
  if (m.hasMatch()) {
    const QDate d(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!d.isValid()) return false;
    double serial = double(QDate(1899, 12, 30).daysTo(d));
    if (serial < 61) serial -= 1;
    if (serial < 1) return false;
    // reCn has only three groups, so the time part is read only when reDate matched with a time.
    // "2024-01-31 12:30" gives 45322 + 0.5208333.
    if (m.lastCapturedIndex() >= 5 && !m.captured(4).isEmpty())
      serial += (m.captured(4).toInt() * 3600 + m.captured(5).toInt() * 60 + m.captured(6).toDouble()) / 86400.0;
    ANum = serial;
    return true;
  }
  m = reTime.match(AText);
  if (m.hasMatch()) {
    int h = m.captured(1).toInt();
    const QString ampm = m.captured(4).toUpper();
    // With AM/PM, hours above 12 are rejected, "2:30 PM" becomes 14:30 (0.6041667) and "12:15 AM"
    // becomes 0:15.
    if (!ampm.isEmpty()) {
      if (h > 12) return false;
      if (ampm == QLatin1String("PM") && h < 12) h += 12;
      if (ampm == QLatin1String("AM") && h == 12) h = 0;
    }
    ANum = (h * 3600 + m.captured(2).toInt() * 60 + m.captured(3).toDouble()) / 86400.0;
    return true;
  }
  return false;
}

// Removes, in this order: surrounding blanks, accounting parentheses (negative), one sign, one
// leading currency sign, and a trailing percent sign. "(1,234.5)" gives -1234.5 and "-50%" gives
// -0.5.
bool ParseNumberText(const QString &AText, double &ANum) {
  QString t = AText.trimmed();
  if (t.isEmpty()) return false;
  bool neg = false;
  if (t.startsWith(u'(') && t.endsWith(u')')) { neg = true; t = t.mid(1, t.size() - 2).trimmed(); }
  if (t.startsWith(u'-')) { neg = !neg; t = t.mid(1).trimmed(); }
  else if (t.startsWith(u'+')) t = t.mid(1).trimmed();
  if (t.startsWith(u'$') || t.startsWith(QChar(0xA5)) || t.startsWith(QChar(0xFFE5))) t = t.mid(1).trimmed();
  bool percent = false;
  if (t.endsWith(u'%')) { percent = true; t.chop(1); t = t.trimmed(); }
  if (t.isEmpty()) return false;
  // thousands separators only between digit groups of three
  if (t.contains(u',')) {
    static const QRegularExpression reGroups(QStringLiteral("^\\d{1,3}(,\\d{3})+(\\.\\d*)?$"));
    if (!reGroups.match(t).hasMatch()) return false;
    t.remove(u',');
  }
  bool ok = false;
  static const QRegularExpression reNum(QStringLiteral("^(\\d+\\.?\\d*|\\.\\d+)([eE][-+]?\\d+)?$"));
  double v = 0;
  if (reNum.match(t).hasMatch()) {
    v = t.toDouble(&ok);
  }
  // Date and time forms are tried only when there was no sign, no parentheses and no percent sign.
  if (!ok) {
    if (percent || neg) return false;
    return ParseDatePart(t, ANum);
  }
  if (percent) v /= 100;
  ANum = neg ? -v : v;
  // Numbers that overflow, such as "1e400", are rejected.
  return std::isfinite(ANum);
}

// An empty value reads as 0 and a Boolean as 0 or 1. An array reads as its top-left element, and
// an empty array gives #VALUE!. References also give #VALUE!, so callers must Deref them first.
// AErr is set only when the result is false.
bool ToNumber(const TValue &AV, double &ANum, int &AErr) {
  switch (AV.Kind) {
  case TValue::vEmpty: ANum = 0; return true;
  case TValue::vNum:
  case TValue::vBool: ANum = AV.Num; return true;
  case TValue::vStr:
    if (ParseNumberText(AV.Str, ANum)) return true;
    AErr = eValue;
    return false;
  case TValue::vErr: AErr = AV.Err; return false;
  case TValue::vArr:
    if (AV.Arr->Items.empty()) { AErr = eValue; return false; }
    return ToNumber(AV.Arr->Items[0], ANum, AErr);
  default: AErr = eValue; return false;
  }
}

// Only the texts TRUE and FALSE convert, in any case. The text "1" gives #VALUE!.
bool ToBool(const TValue &AV, bool &ABool, int &AErr) {
  switch (AV.Kind) {
  case TValue::vEmpty: ABool = false; return true;
  case TValue::vNum:
  case TValue::vBool: ABool = AV.Num != 0; return true;
  case TValue::vStr:
    if (AV.Str.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0) { ABool = true; return true; }
    if (AV.Str.compare(QLatin1String("FALSE"), Qt::CaseInsensitive) == 0) { ABool = false; return true; }
    AErr = eValue;
    return false;
  case TValue::vErr: AErr = AV.Err; return false;
  case TValue::vArr:
    if (AV.Arr->Items.empty()) { AErr = eValue; return false; }
    return ToBool(AV.Arr->Items[0], ABool, AErr);
  default: AErr = eValue; return false;
  }
}

// Empty values and references give empty text, and an array gives its first element's text.
QString ToText(const TValue &AV) {
  switch (AV.Kind) {
  case TValue::vNum: return NumberToText(AV.Num);
  case TValue::vStr: return AV.Str;
  case TValue::vBool: return AV.Num != 0 ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
  case TValue::vErr: return ErrorText(AV.Err);
  case TValue::vArr: return AV.Arr->Items.empty() ? QString() : ToText(AV.Arr->Items[0]);
  default: return QString();
  }
}

// Numbers rank before texts, texts before Booleans, and Booleans before errors. Empty values never
// reach this, because CompareValues replaces them first.
static int Rank(const TValue &A) {
  switch (A.Kind) {
  case TValue::vNum: return 0;
  case TValue::vStr: return 1;
  case TValue::vBool: return 2;
  case TValue::vErr: return 3;
  default: return 0;
  }
}

// Arrays compare by their first element. An empty value takes the type of the other side, so empty
// = "" and empty = FALSE are both equal. Texts compare without case. All errors compare equal to
// each other. Numbers that are not exactly equal are compared after Round15, so 0.1+0.2 equals
// 0.3.
int CompareValues(const TValue &AA, const TValue &AB) {
  TValue a = AA, b = AB;
  if (a.Kind == TValue::vArr) a = a.Arr->Items.empty() ? TValue() : a.Arr->Items[0];
  if (b.Kind == TValue::vArr) b = b.Arr->Items.empty() ? TValue() : b.Arr->Items[0];
  // an empty cell is 0, "" or FALSE, whichever the other side is
  if (a.Kind == TValue::vEmpty && b.Kind == TValue::vEmpty) return 0;
  if (a.Kind == TValue::vEmpty) {
    a = b.Kind == TValue::vStr ? TValue::Text(QString()) : b.Kind == TValue::vBool ? TValue::Bool(false) : TValue::Number(0);
  }
  if (b.Kind == TValue::vEmpty) {
    b = a.Kind == TValue::vStr ? TValue::Text(QString()) : a.Kind == TValue::vBool ? TValue::Bool(false) : TValue::Number(0);
  }
  const int ra = Rank(a), rb = Rank(b);
  if (ra != rb) return ra < rb ? -1 : 1;
  if (a.Kind == TValue::vStr) {
    const int c = a.Str.compare(b.Str, Qt::CaseInsensitive);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  if (a.Kind == TValue::vErr) return 0;
  if (a.Num == b.Num) return 0;
  const double x = Round15(a.Num), y = Round15(b.Num);
  return x < y ? -1 : x > y ? 1 : 0;
}

// A single cell gives its value, and a 3-D area gives #VALUE!. In an array formula a range gives
// its top-left cell. Otherwise a one-column range gives the cell in the host's row, so A1:A10 read
// from row 5 gives A5. A one-row range gives the cell in the host's column. Any other case gives
// #VALUE!.
TValue Deref(TEvalContext &AC, const TValue &AV) {
  if (AV.Kind != TValue::vRef) {
    if (AV.Kind == TValue::vArr) return AV.Arr->Items.empty() ? TValue::Error(eValue) : AV.Arr->Items[0];
    return AV;
  }
  const TArea &a = AV.Ref;
  if (a.Sheet != a.LastSheet) return TValue::Error(eValue);
  if (a.R1 == a.R2 && a.C1 == a.C2) return AC.CellValue(a.Sheet, a.R1, a.C1);
  // implicit intersection with the formula's row or column
  if (AC.InArrayFormula()) return AC.CellValue(a.Sheet, a.R1, a.C1);
  if (a.C1 == a.C2 && AC.HostRow() >= a.R1 && AC.HostRow() <= a.R2) return AC.CellValue(a.Sheet, AC.HostRow(), a.C1);
  if (a.R1 == a.R2 && AC.HostCol() >= a.C1 && AC.HostCol() <= a.C2) return AC.CellValue(a.Sheet, a.R1, AC.HostCol());
  return TValue::Error(eValue);
}

// A scalar is wrapped in a 1×1 array. Areas above 20,000,000 cells give #NUM!. Only the first
// sheet of a 3-D area is read. Cells with no value stay empty, and positions are stored relative
// to R1 and C1.
TValue ToArray(TEvalContext &AC, const TValue &AV) {
  if (AV.Kind != TValue::vRef) {
    if (AV.Kind == TValue::vArr) return AV;
    auto one = std::make_shared<TArray>(1, 1);
    one->At(0, 0) = AV;
    return TValue::Array(one);
  }
  const TArea &a = AV.Ref;
  if (std::int64_t(a.Rows()) * a.Cols() > 20000000) return TValue::Error(eNum);
  auto arr = std::make_shared<TArray>(a.Rows(), a.Cols());
  TArea one = a;
  one.LastSheet = a.Sheet;
  AC.ForEachValue(one, [&](int, int r, int c, const TValue &v) { arr->At(r - a.R1, c - a.C1) = v; });
  return TValue::Array(arr);
}

} // namespace Calc
