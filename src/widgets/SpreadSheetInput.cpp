/*
 * Reads typed or pasted text into a cell value, formula or empty input, and converts blocks of
 * cells to and from their clipboard forms. ParseCellInput tries its readings in a fixed order:
 * apostrophe text, formula, boolean, error value, number, year-first date, time of day, and plain
 * text last. The first reading that matches wins, and it may carry a number format code that the
 * text implies. ParseDate and DateToSerial turn calendar dates into serial day numbers of the 1900
 * or 1904 system. CellsToTsv and ParseTsv use the same quoting, so a table written by one reads
 * back through the other.
 */
#include "SpreadSheetInput.h"

#include <QDate>
#include <QRegularExpression>
#include <cmath>

namespace {

// Matched without regard to case in ParseCellInput, but the cell stores this list's spelling, so
// "#n/a" becomes "#N/A".
const QStringList KErrorTexts = {QStringLiteral("#NULL!"), QStringLiteral("#DIV/0!"), QStringLiteral("#VALUE!"),
                                 QStringLiteral("#REF!"),  QStringLiteral("#NAME?"),  QStringLiteral("#NUM!"),
                                 QStringLiteral("#N/A")};

// An empty AFormat means the input implies no format, and the cell keeps its own.
TCellInput ValueInput(const TCellValue &AValue, const QString &AFormat = QString()) {
  TCellInput r;
  r.Kind = TCellInput::ikValue;
  r.Value = AValue;
  r.NumberFormat = AFormat;
  return r;
}

// Time of day "h:mm", "h:mm:ss", "h:mm:ss.s" with an optional AM/PM; -1 when not a time.
double ParseTime(const QString &AText, bool &AHasSeconds) {
  // Groups: 1 hour, 2 minute, 3 seconds with an optional fraction, 4 AM or PM. "9:05", "9:05:30.5"
  // and "9:05 pm" match; "9" and "9:05:" do not.
  static const QRegularExpression re(
      QStringLiteral(R"(^(\d{1,2}):(\d{1,2})(?::(\d{1,2}(?:\.\d+)?))?\s*([AaPp][Mm])?$)"));
  const QRegularExpressionMatch m = re.match(AText);
  if (!m.hasMatch())
    return -1;
  int hour = m.captured(1).toInt();
  const int minute = m.captured(2).toInt();
  const double second = m.captured(3).isEmpty() ? 0 : m.captured(3).toDouble();
  const QString half = m.captured(4).toUpper();
  if (!half.isEmpty()) {
    // With AM or PM only hours 1 to 12 are allowed, so "13:00 PM" and "0:30 AM" are not times.
    if (hour < 1 || hour > 12)
      return -1;
    // 12 AM becomes hour 0 and 12 PM becomes hour 12, because 12 % 12 is 0 before the 12 for PM is
    // added.
    hour = hour % 12 + (half == QLatin1String("PM") ? 12 : 0);
  }
  // Rejects "24:00", "7:60" and "7:00:60", so a day fraction is always below 1.
  if (hour > 23 || minute > 59 || second >= 60)
    return -1;
  // AHasSeconds is written only on success, so callers start it at false.
  AHasSeconds = !m.captured(3).isEmpty();
  // A fraction of a day: "1:30 PM" is (13·3600 + 30·60) / 86400 = 0.5625.
  return (hour * 3600 + minute * 60 + second) / 86400.0;
}

bool ParseNumber(QString AText, TCellInput &AResult) {
  QString text = AText.trimmed();
  bool negative = false;
  // Accounting negatives such as "(1,234.50)". The size check keeps "()" out; an empty inner text
  // then fails the digit test below.
  if (text.size() > 2 && text.startsWith(u'(') && text.endsWith(u')')) {
    negative = true;
    text = text.mid(1, text.size() - 2).trimmed();
  }
  // Groups: 1 sign before the currency, 2 currency, 3 sign after it, 4 integer digits (either
  // grouped by threes or plain), 5 fraction, 6 exponent, 7 percent. "1,23" matches neither integer
  // form, so it is not a number.
  static const QRegularExpression re(
      QStringLiteral(R"(^([+-])?([$¥￥])?([+-])?((?:\d{1,3}(?:,\d{3})+)|\d*)(\.\d*)?([eE][+-]?\d+)?(%)?$)"));
  const QRegularExpressionMatch m = re.match(text);
  if (!m.hasMatch())
    return false;
  const QString digits = m.captured(4), fraction = m.captured(5);
  // ".5" passes through its fraction; "." and "%" have no digit and fail.
  if (digits.isEmpty() && fraction.size() < 2)
    return false; // no digit at all ("", ".", "%")
  // A sign on both sides of the currency, as in "-$-3", is not a number.
  if (!m.captured(1).isEmpty() && !m.captured(3).isEmpty())
    return false;
  // A sign inside parentheses, as in "(-5)", is refused rather than read as a double negative.
  if (negative && (!m.captured(1).isEmpty() || !m.captured(3).isEmpty()))
    return false;
  const QString sign = m.captured(1) + m.captured(3);
  const QString currency = m.captured(2);
  const bool grouped = digits.contains(u',');
  const bool percent = !m.captured(7).isEmpty();
  // "$5%" mixes currency and percent and stays text.
  if (percent && !currency.isEmpty())
    return false;
  bool ok = false;
  // Group commas are removed before conversion. A huge exponent such as "1e999" gives an infinite
  // value and is refused.
  double value = QString(QString(digits).remove(u',') + fraction + m.captured(6)).toDouble(&ok);
  if (!ok || !std::isfinite(value))
    return false;
  if (sign == QLatin1String("-") || negative)
    value = -value;
  // Only a fraction with at least one digit picks the two-decimal codes: "3.50" does, "3." does
  // not.
  const bool decimals = fraction.size() > 1;
  QString code;
  // "12.5%" becomes 0.125 with "0.00%"; "5%" becomes 0.05 with "0%".
  if (percent) {
    value /= 100;
    code = decimals ? QStringLiteral("0.00%") : QStringLiteral("0%");
  } else if (!currency.isEmpty()) {
    // Both yen forms become the same symbol in the code, e.g. "￥1,200" gives 1200 with "¥#,##0".
    const QString symbol = currency == QLatin1String("$") ? QStringLiteral("$") : QStringLiteral("¥");
    code = symbol + (decimals ? QStringLiteral("#,##0.00") : QStringLiteral("#,##0"));
  } else if (grouped) {
    code = decimals ? QStringLiteral("#,##0.00") : QStringLiteral("#,##0");
  } else if (!m.captured(6).isEmpty()) {
    code = QStringLiteral("0.00E+00");
  }
  AResult = ValueInput(TCellValue::FromNumber(value), code);
  return true;
}

bool ParseDate(const QString &AText, bool ADate1904, TCellInput &AResult) {
  // The \2 back-reference requires the same separator twice, so "2024-3/5" stays text.
  static const QRegularExpression dashed(QStringLiteral(R"(^(\d{4})([-/])(\d{1,2})\2(\d{1,2})(?:\s+(.+))?$)"));
  static const QRegularExpression chinese(QStringLiteral(R"(^(\d{4})年(\d{1,2})月(\d{1,2})日$)"));
  static const QRegularExpression yearMonth(QStringLiteral(R"(^(\d{4})年(\d{1,2})月$)"));
  // day starts at 1 so the year-month form "2024年3月" reads as the first of the month.
  int year = 0, month = 0, day = 1;
  QString timeText, code;
  if (QRegularExpressionMatch m = dashed.match(AText); m.hasMatch()) {
    year = m.captured(1).toInt();
    month = m.captured(3).toInt();
    day = m.captured(4).toInt();
    timeText = m.captured(5);
    code = QStringLiteral("yyyy/m/d");
  } else if (QRegularExpressionMatch m = chinese.match(AText); m.hasMatch()) {
    year = m.captured(1).toInt();
    month = m.captured(2).toInt();
    day = m.captured(3).toInt();
    code = QStringLiteral("yyyy\"年\"m\"月\"d\"日\"");
  } else if (QRegularExpressionMatch m = yearMonth.match(AText); m.hasMatch()) {
    year = m.captured(1).toInt();
    month = m.captured(2).toInt();
    code = QStringLiteral("yyyy\"年\"m\"月\"");
  } else {
    return false;
  }
  // Impossible dates such as 2023-2-30 come back as -1 here and leave the text to later readings.
  double serial = DateToSerial(year, month, day, ADate1904);
  if (serial < 0)
    return false;
  if (!timeText.isEmpty()) {
    bool seconds = false;
    const double time = ParseTime(timeText, seconds);
    if (time < 0)
      return false;
    serial += time;
    // "2024-1-1 12:00" gives 45292 + 0.5 = 45292.5 with "yyyy/m/d h:mm". The code switches to
    // slash form even for a dashed date.
    code = seconds ? QStringLiteral("yyyy/m/d h:mm:ss") : QStringLiteral("yyyy/m/d h:mm");
  }
  AResult = ValueInput(TCellValue::FromNumber(serial), code);
  return true;
}

} // namespace

double DateToSerial(int AYear, int AMonth, int ADay, bool ADate1904) {
  const QDate date(AYear, AMonth, ADay);
  // Rejects invalid dates and years past 9999.
  if (!date.isValid() || AYear > 9999)
    return -1;
  if (ADate1904) {
    // In the 1904 system 1904-01-01 is serial 0; earlier dates give -1.
    const qint64 days = QDate(1904, 1, 1).daysTo(date);
    return days < 0 ? -1 : double(days);
  }
  // 1900-01-01 is day 1. 1900-02-28 is day 59 and stays 59. 1900-03-01 is day 60 and becomes 61,
  // so 2024-01-01 (day 45291) becomes 45292.
  const qint64 days = QDate(1899, 12, 31).daysTo(date);
  if (days < 1)
    return -1;
  // Serial 60 is the 29 February 1900 that the 1900 system counts although it never was.
  return double(days >= 60 ? days + 1 : days);
}

TCellInput ParseCellInput(const QString &AText, bool ADate1904) {
  // Empty text is ikEmpty, which ApplyInput turns into clearing the cell value.
  if (AText.isEmpty())
    return TCellInput();
  // The apostrophe forces text, so "'123" stores the string "123" and drops the apostrophe.
  if (AText.startsWith(u'\'')) {
    TCellInput r = ValueInput(TCellValue::FromString(AText.mid(1)));
    r.QuotePrefix = true;
    return r;
  }
  // A lone "=" is ordinary text. The formula keeps its "=" and the text is not trimmed.
  if (AText.size() > 1 && AText.startsWith(u'=')) {
    TCellInput r;
    r.Kind = TCellInput::ikFormula;
    r.Formula = AText;
    return r;
  }
  // Recognition uses the trimmed text, but the plain-text result below keeps the original spacing.
  const QString trimmed = AText.trimmed();
  if (trimmed.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0)
    return ValueInput(TCellValue::FromBoolean(true));
  if (trimmed.compare(QLatin1String("FALSE"), Qt::CaseInsensitive) == 0)
    return ValueInput(TCellValue::FromBoolean(false));
  for (const QString &error : KErrorTexts)
    if (trimmed.compare(error, Qt::CaseInsensitive) == 0)
      return ValueInput(TCellValue::FromError(error));
  TCellInput result;
  // Numbers are tried before dates, so "2024" alone is the number 2024 and never a year.
  if (ParseNumber(trimmed, result) || ParseDate(trimmed, ADate1904, result))
    return result;
  bool seconds = false;
  const double time = ParseTime(trimmed, seconds);
  // A bare time such as "9:05" gives 0.37847… with "h:mm".
  if (time >= 0)
    return ValueInput(TCellValue::FromNumber(time), seconds ? QStringLiteral("h:mm:ss") : QStringLiteral("h:mm"));
  return ValueInput(TCellValue::FromString(AText));
}

// ---------------------------------------------------------------------------------------------
// Clipboard forms

QString CellsToTsv(const QList<QStringList> &ARows) {
  // Every row, the last included, ends in CR LF. An empty row gives just CR LF, and an empty list
  // gives an empty string.
  QString out;
  for (const QStringList &row : ARows) {
    for (int c = 0; c < row.size(); ++c) {
      if (c > 0)
        out += u'\t';
      const QString &cell = row[c];
      // A cell holding a quote is wrapped and its quotes doubled: a"b is written as "a""b". Other
      // cells go out unchanged.
      if (cell.contains(u'\t') || cell.contains(u'\n') || cell.contains(u'\r') || cell.contains(u'"'))
        out += u'"' + QString(cell).replace(QStringLiteral("\""), QStringLiteral("\"\"")) + u'"';
      else
        out += cell;
    }
    out += QStringLiteral("\r\n");
  }
  return out;
}

QString CellsToHtml(const QList<QStringList> &ARows) {
  QString out = QStringLiteral("<html><head><meta charset=\"utf-8\"></head><body><table>");
  for (const QStringList &row : ARows) {
    out += QStringLiteral("<tr>");
    for (const QString &cell : row) {
      QString escaped = cell.toHtmlEscaped();
      // CR LF is replaced first, so it yields one <br> and not two. A lone CR is kept as it is.
      escaped.replace(QStringLiteral("\r\n"), QStringLiteral("<br>")).replace(u'\n', QStringLiteral("<br>"));
      out += QStringLiteral("<td>") + escaped + QStringLiteral("</td>");
    }
    out += QStringLiteral("</tr>");
  }
  out += QStringLiteral("</table></body></html>");
  return out;
}

// Walks the text once as a small state machine. quoted means inside a quoted cell; cellStarted
// means the current cell already has content or an opening quote.
QList<QStringList> ParseTsv(const QString &AText) {
  QList<QStringList> rows;
  QStringList row;
  QString cell;
  bool quoted = false, cellStarted = false;
  const int n = int(AText.size());
  for (int i = 0; i < n; ++i) {
    const QChar ch = AText[i];
    if (quoted) {
      if (ch == u'"') {
        // Inside quotes a doubled quote is one literal quote, so "a""b" reads as a"b; a single
        // quote ends the quoted part.
        if (i + 1 < n && AText[i + 1] == u'"') {
          cell += u'"';
          ++i;
        } else {
          quoted = false;
        }
      } else {
        cell += ch;
      }
      continue;
    }
    // A quote opens quoting only at the start of a cell; in a"b it is kept as a literal character.
    if (ch == u'"' && !cellStarted) {
      quoted = true;
      cellStarted = true;
    } else if (ch == u'\t') {
      row << cell;
      cell.clear();
      cellStarted = false;
    } else if (ch == u'\r' || ch == u'\n') {
      // CR LF counts as one line break; a lone CR or LF also ends the row.
      if (ch == u'\r' && i + 1 < n && AText[i + 1] == u'\n')
        ++i;
      row << cell;
      rows << row;
      row.clear();
      cell.clear();
      cellStarted = false;
    } else {
      cell += ch;
      cellStarted = true;
    }
  }
  // A trailing break leaves nothing pending, so "a\tb\r\n" is one row. "a\t" still yields the row
  // [a, ""], and empty text yields no rows.
  if (cellStarted || !row.isEmpty())
    rows << (row << cell);
  return rows;
}
