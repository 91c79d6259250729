// tabulyx-cli info / dump / convert: the spreadsheet engine's full load, its cells and a
// load-and-save, for scripts, smoke tests and the benchmarks.

#include "CliCommands.h"

#include "batch/BatchCli.h"
#include "core/Errors.h"
#include "core/FileSafety.h"
#include "sheet/NumberFormat.h"
#include "sheet/Workbook.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <cstdio>
#include <exception>

namespace {

// Any state other than the two hidden ones is reported as "visible".
QString StateText(TSheetState AState) {
  switch (AState) {
  case TSheetState::ssHidden: return QStringLiteral("hidden");
  case TSheetState::ssVeryHidden: return QStringLiteral("veryHidden");
  default: return QStringLiteral("visible");
  }
}

// Any kind other than worksheet or chartsheet is reported as "other".
QString KindText(TSheetKind AKind) {
  switch (AKind) {
  case TSheetKind::skWorksheet: return QStringLiteral("worksheet");
  case TSheetKind::skChartsheet: return QStringLiteral("chartsheet");
  default: return QStringLiteral("other");
  }
}

// ---- dump --json: each cell's line written straight into a byte buffer, in the form (key order,
// escapes, numbers) QJsonDocument gives the same object, without building one per cell.

void AppendJsonText(QByteArray &AOut, const QString &AText) {
  // Written into room for the longest form (six bytes per unit, two quotes), then cut to size.
  const qsizetype start = AOut.size();
  AOut.resize(start + 6 * AText.size() + 2);
  // The write pointer stays valid because the buffer is not resized again until the final cut.
  char *o = AOut.data() + start;
  static const char KHex[] = "0123456789abcdef";
  const auto escape = [&o](char16_t AUnit) {
    *o++ = '\\';
    *o++ = 'u';
    *o++ = KHex[(AUnit >> 12) & 15];
    *o++ = KHex[(AUnit >> 8) & 15];
    *o++ = KHex[(AUnit >> 4) & 15];
    *o++ = KHex[AUnit & 15];
  };
  const char16_t *p = reinterpret_cast<const char16_t *>(AText.constData());
  const char16_t *const end = p + AText.size();
  *o++ = '"';
  while (p != end) {
    const char16_t u = *p++;
    // Printable ASCII other than the quote and the backslash is copied as one byte.
    if (u < 0x80) {
      if (u >= 0x20 && u != '"' && u != '\\') {
        *o++ = char(u);
        continue;
      }
      *o++ = '\\';
      switch (u) {
      case '"': *o++ = '"'; break;
      case '\\': *o++ = '\\'; break;
      case '\b': *o++ = 'b'; break;
      case '\f': *o++ = 'f'; break;
      case '\n': *o++ = 'n'; break;
      case '\r': *o++ = 'r'; break;
      case '\t': *o++ = 't'; break;
      default:
        --o;
        escape(u);
      }
    } else if (u < 0x800) {
      *o++ = char(0xc0 | (u >> 6));
      *o++ = char(0x80 | (u & 0x3f));
    } else if (u >= 0xd800 && u < 0xe000) {
      // A surrogate pair is one code point in four bytes; a lone half cannot be UTF-8.
      if (u < 0xdc00 && p != end && *p >= 0xdc00 && *p < 0xe000) {
        // For D83D DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as F0 9F 98 80.
        const char32_t c = 0x10000 + ((char32_t(u) - 0xd800) << 10) + (char32_t(*p++) - 0xdc00);
        *o++ = char(0xf0 | (c >> 18));
        *o++ = char(0x80 | ((c >> 12) & 0x3f));
        *o++ = char(0x80 | ((c >> 6) & 0x3f));
        *o++ = char(0x80 | (c & 0x3f));
      } else {
        escape(u);
      }
    } else {
      *o++ = char(0xe0 | (u >> 12));
      *o++ = char(0x80 | ((u >> 6) & 0x3f));
      *o++ = char(0x80 | (u & 0x3f));
    }
  }
  *o++ = '"';
  // Cuts the buffer back to the bytes actually written.
  AOut.resize(o - AOut.constData());
}

// Integral values up to 2^53 as integers, other finite ones in their shortest form, the rest null.
void AppendJsonNumber(QByteArray &AOut, double AValue) {
  // NaN and infinities have no JSON form.
  if (!std::isfinite(AValue)) {
    AOut += "null";
    return;
  }
  const double magnitude = std::fabs(AValue);
  // Up to 2^53 every integer is exact in a double, so 3.0 prints as "3" and -0.0 as "0"; 2.5 takes
  // the shortest form "2.5", and larger values the 'g' form such as "1e+20".
  if (magnitude <= 9007199254740992.0 && magnitude == std::floor(magnitude))
    AOut += QByteArray::number(static_cast<qint64>(AValue));
  else
    AOut += QByteArray::number(AValue, 'g', QLocale::FloatingPointShortest);
}

// One compact JSON object per output line.
QString JsonLine(const QJsonObject &AObject) {
  return QString::fromUtf8(QJsonDocument(AObject).toJson(QJsonDocument::Compact)) + QLatin1Char('\n');
}

QJsonObject SheetInfo(const TSheet &ASheet, int AIndex) {
  // Only table-view sheets report a used area and a cell count; other sheets get a default range
  // and 0 cells.
  const TCellRange used = ASheet.IsTableView() ? ASheet.UsedArea() : TCellRange();
  QJsonObject o;
  o.insert(QStringLiteral("index"), AIndex);
  o.insert(QStringLiteral("name"), ASheet.Name());
  o.insert(QStringLiteral("state"), StateText(ASheet.State()));
  o.insert(QStringLiteral("kind"), KindText(ASheet.Kind()));
  o.insert(QStringLiteral("used"), RangeRefName(used));
  o.insert(QStringLiteral("rows"), used.RowCount());
  o.insert(QStringLiteral("cols"), used.ColCount());
  o.insert(QStringLiteral("cells"), double(ASheet.IsTableView() ? ASheet.NonEmptyCellCount() : 0));
  return o;
}

} // namespace

int CliInfo(const QStringList &AArgs) {
  bool json = false;
  QStringList files;
  for (const QString &a : AArgs) {
    if (a == QLatin1String("--json")) json = true;
    else if (a.startsWith(QLatin1String("--"))) return CliFail(QStringLiteral("未知选项：") + a, 2);
    else files << a;
  }
  if (files.isEmpty()) return CliFail(QStringLiteral("用法：tabulyx-cli info [--json] FILE..."), 2);
  bool anyFailed = false;
  // One workbook object is loaded in turn with every file; a failing file is reported and the loop
  // goes on with the next.
  TWorkbook wb;
  for (const QString &path : files) {
    QJsonObject line;
    line.insert(QStringLiteral("path"), path);
    try {
      wb.LoadFromFile(path);
      QJsonArray sheets;
      // The sheet objects are built first, and both the JSON line and the text lines are rendered
      // from them.
      for (int i = 0; i < wb.SheetCount(); ++i) sheets.append(SheetInfo(wb.Sheet(i), i));
      line.insert(QStringLiteral("ok"), true);
      line.insert(QStringLiteral("error"), QJsonValue::Null);
      line.insert(QStringLiteral("sheets"), sheets);
      if (json) {
        CliOut(JsonLine(line));
      } else {
        CliOut(path + QLatin1Char('\n'));
        for (const QJsonValue &v : sheets) {
          const QJsonObject s = v.toObject();
          // The multi-argument arg fills %2 to %5 in one pass, so a sheet name containing "%3" is
          // not substituted again; an empty used range is shown as a placeholder.
          CliOut(QStringLiteral("  #%1 %2 [%3, %4] %5 %6行 %7列 %8个单元格\n")
                     .arg(s.value(QStringLiteral("index")).toInt())
                     .arg(s.value(QStringLiteral("name")).toString(), s.value(QStringLiteral("state")).toString(),
                          s.value(QStringLiteral("kind")).toString(),
                          s.value(QStringLiteral("used")).toString().isEmpty() ? QStringLiteral("(空)")
                                                                               : s.value(QStringLiteral("used")).toString())
                     .arg(s.value(QStringLiteral("rows")).toInt())
                     .arg(s.value(QStringLiteral("cols")).toInt())
                     .arg(qint64(s.value(QStringLiteral("cells")).toDouble())));
        }
      }
    } catch (const std::exception &e) {
      // In JSON mode a failed file still gives one line, with ok false and an empty sheet list, so
      // each input keeps one line; the value CliFail returns is ignored here.
      anyFailed = true;
      line.insert(QStringLiteral("ok"), false);
      line.insert(QStringLiteral("error"), ErrorMessageOf(e));
      line.insert(QStringLiteral("sheets"), QJsonArray());
      if (json) CliOut(JsonLine(line));
      else CliFail(path + QStringLiteral("：") + ErrorMessageOf(e));
    }
  }
  return anyFailed ? 1 : 0;
}

// --sheet and --range need a following argument; without one they fall through to the
// unknown-option error. Only one file is accepted.
int CliDump(const QStringList &AArgs) {
  bool json = false;
  QString sheetArg, rangeArg, file;
  for (int i = 0; i < AArgs.size(); ++i) {
    const QString &a = AArgs[i];
    if (a == QLatin1String("--json")) json = true;
    else if (a == QLatin1String("--sheet") && i + 1 < AArgs.size()) sheetArg = AArgs[++i];
    else if (a == QLatin1String("--range") && i + 1 < AArgs.size()) rangeArg = AArgs[++i];
    else if (a.startsWith(QLatin1String("--"))) return CliFail(QStringLiteral("未知选项或缺少参数：") + a, 2);
    else if (file.isEmpty()) file = a;
    else return CliFail(QStringLiteral("dump 只接受一个文件"), 2);
  }
  if (file.isEmpty())
    return CliFail(QStringLiteral("用法：tabulyx-cli dump [--json] [--sheet NAME|#INDEX] [--range A1:D10] FILE"), 2);
  // Defaults to the whole sheet grid; ParseRangeRef replaces it when --range is given.
  TCellRange range{0, 0, KMaxCols - 1, KMaxRows - 1};
  if (!rangeArg.isEmpty() && !ParseRangeRef(rangeArg, range))
    return CliFail(QStringLiteral("区域无效：") + rangeArg, 2);

  TWorkbook wb;
  try {
    wb.LoadFromFile(file);
  } catch (const std::exception &e) {
    return CliFail(file + QStringLiteral("：") + ErrorMessageOf(e));
  }
  std::vector<int> sheets;
  if (sheetArg.isEmpty()) {
    for (int i = 0; i < wb.SheetCount(); ++i) sheets.push_back(i);
  } else {
    int index = -1;
    bool numeric = false;
    // "#2" selects index 2. If "#" is not followed by a number, or there is no "#", the argument
    // is looked up as a sheet name, so "#x" looks for a sheet named "#x".
    if (sheetArg.startsWith(u'#')) index = sheetArg.mid(1).toInt(&numeric);
    if (!numeric) index = wb.SheetIndexByName(sheetArg);
    if (index < 0 || index >= wb.SheetCount())
      return CliFail(QStringLiteral("找不到工作表：") + sheetArg);
    sheets.push_back(index);
  }
  QString out;
  QByteArray bytes; // --json
  // Reserves 2 MiB, room for the 1 MiB flush threshold below plus the line that crosses it.
  if (json)
    bytes.reserve(2 << 20);
  for (int index : sheets) {
    const TSheet &s = wb.Sheet(index);
    // Non-table sheets are skipped entirely, including their header line in text mode.
    if (!s.IsTableView()) continue;
    if (!json) out += QStringLiteral("[%1]\n").arg(s.Name());
    QByteArray sheetName;
    // The sheet name is escaped once per sheet and copied into every cell's line.
    AppendJsonText(sheetName, s.Name());
    for (const TRowRecord &row : s.Rows()) {
      // Rows and then columns outside the range are skipped, and so are empty cells.
      if (row.Index < range.Top || row.Index > range.Bottom) continue;
      for (const TCellRecord &c : row.Cells) {
        if (c.Col < range.Left || c.Col > range.Right || c.Type() == TCellType::ctEmpty) continue;
        const QString display = s.DisplayText(c);
        // The formula text is fetched only for formula cells; an empty one is written as null in
        // JSON and left out of the text line.
        const QString formula = c.HasFormula() ? s.Formula(row.Index, c.Col) : QString();
        const QString ref = CellRefName(row.Index, c.Col);
        if (json) {
          // Keys in the order QJsonObject sorts them.
          bytes += "{\"col\":";
          bytes += QByteArray::number(int(c.Col));
          bytes += ",\"display\":";
          AppendJsonText(bytes, display);
          bytes += ",\"formula\":";
          if (formula.isEmpty())
            bytes += "null";
          else
            AppendJsonText(bytes, formula);
          bytes += ",\"ref\":";
          AppendJsonText(bytes, ref);
          bytes += ",\"row\":";
          bytes += QByteArray::number(row.Index);
          bytes += ",\"sheet\":";
          bytes += sheetName;
          switch (c.Type()) {
          case TCellType::ctNumber:
            bytes += ",\"type\":\"number\",\"value\":";
            AppendJsonNumber(bytes, c.Value.Number);
            break;
          case TCellType::ctBoolean:
            // A boolean's value is taken as true for any non-zero Value.Index.
            bytes += c.Value.Index != 0 ? ",\"type\":\"boolean\",\"value\":true" : ",\"type\":\"boolean\",\"value\":false";
            break;
          // An error cell's value is its display text.
          case TCellType::ctError:
            bytes += ",\"type\":\"error\",\"value\":";
            AppendJsonText(bytes, display);
            break;
          // Strings and any other type take the value from AsString.
          default:
            bytes += ",\"type\":\"string\",\"value\":";
            AppendJsonText(bytes, s.AsString(row.Index, c.Col));
            break;
          }
          bytes += "}\n";
          // Flushes once past 1 MiB so memory stays bounded on large sheets; text mode does the
          // same at about a million characters.
          if (bytes.size() > (1 << 20)) {
            std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
            bytes.clear();
          }
        } else {
          out += ref + QLatin1Char('\t') + display;
          if (!formula.isEmpty()) out += QLatin1Char('\t') + formula;
          out += QLatin1Char('\n');
          if (out.size() > (1 << 20)) {
            CliOut(out);
            out.clear();
          }
        }
      }
    }
  }
  // Writes whatever the used buffer still holds; in each mode the other buffer is empty.
  CliOut(out);
  std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
  // Returns 0 even when the range selected no cells.
  return 0;
}

// Takes exactly two positional arguments, neither starting with "--".
int CliConvert(const QStringList &AArgs) {
  if (AArgs.size() != 2 || AArgs[0].startsWith(QLatin1String("--")) || AArgs[1].startsWith(QLatin1String("--")))
    return CliFail(QStringLiteral("用法：tabulyx-cli convert IN OUT"), 2);
  const TCliLogScope log(false); // what the target format cannot keep: Warning lines on stderr
  try {
    TWorkbook wb;
    wb.LoadFromFile(AArgs[0]);
    // Through the safe save like every other write: a failed write leaves an existing OUT as it was.
    SaveSpreadSheetAtomic(&wb, AArgs[1]);
  } catch (const std::exception &e) {
    // Load and save failures alike end here with one message.
    return CliFail(ErrorMessageOf(e));
  }
  return 0;
}
