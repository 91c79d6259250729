// tabulyx-cli dump --json: every cell's line as Qt's JSON writer gives the same object (keys
// sorted, its escapes and number forms), so scripts reading it see no difference.

#include "sheet/Sheet.h"
#include "sheet/Styles.h"
#include "sheet/Workbook.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <limits>

#include <gtest/gtest.h>

namespace {

// The object of one cell, built the way a script would expect it.
QByteArray ReferenceLine(const TSheet &ASheet, int ARow, const TCellRecord &ACell) {
  // QJsonDocument writes an object's keys in sorted order, so the order of the inserts below does
  // not change the line; the compact form plus '\n' gives one line per cell.
  QJsonObject o;
  const QString display = ASheet.DisplayText(ACell);
  o.insert(QStringLiteral("sheet"), ASheet.Name());
  o.insert(QStringLiteral("ref"), CellRefName(ARow, ACell.Col));
  o.insert(QStringLiteral("row"), ARow);
  o.insert(QStringLiteral("col"), int(ACell.Col));
  // Numbers keep their double and booleans become true or false from Value.Index being non-zero.
  // Errors take the display text as their value. Every other type falls to the default branch and
  // takes the sheet's AsString text.
  switch (ACell.Type()) {
  case TCellType::ctNumber:
    o.insert(QStringLiteral("type"), QStringLiteral("number"));
    o.insert(QStringLiteral("value"), ACell.Value.Number);
    break;
  case TCellType::ctBoolean:
    o.insert(QStringLiteral("type"), QStringLiteral("boolean"));
    o.insert(QStringLiteral("value"), ACell.Value.Index != 0);
    break;
  case TCellType::ctError:
    o.insert(QStringLiteral("type"), QStringLiteral("error"));
    o.insert(QStringLiteral("value"), display);
    break;
  default:
    o.insert(QStringLiteral("type"), QStringLiteral("string"));
    o.insert(QStringLiteral("value"), ASheet.AsString(ARow, ACell.Col));
  }
  // "formula" is JSON null both when the cell has no formula and when the sheet returns empty
  // formula text; for the cell at row 3, col 2 it is the text given to SetFormula below, as
  // Formula returns it.
  const QString formula = ACell.HasFormula() ? ASheet.Formula(ARow, ACell.Col) : QString();
  o.insert(QStringLiteral("formula"), formula.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(formula));
  o.insert(QStringLiteral("display"), display);
  return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

} // namespace

TEST(CliDump, JsonLinesMatchQtJsonWriter) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("cells.xlsx"));
  TWorkbook wb;
  TSheet &s = wb.Sheet(0);
  // The sheet name carries CJK characters, a space and double quotes, so the "sheet" value needs
  // escaping on every line.
  s.SetName(QStringLiteral("数据 \"q\" x"));
  // These values test how numbers are written: negative zero, 2^53 and the next representable
  // double above it, a subnormal, the largest double, and a sum that is not exactly 0.3.
  const double numbers[] = {0.0, -0.0, 1.0, -1.0, 0.1, -2.5, 123.456, 1e15, 1e16, 9007199254740992.0,
                            9007199254740994.0, 1e300, -1e-300, 5e-324, 45292.0, 0.30000000000000004,
                            1234567890123.5, std::numeric_limits<double>::max()};
  int r = 0;
  // Column A takes one number per row, rows 0 to 17; r then points at the next free row for the
  // formatted cell.
  for (double v : numbers)
    s.SetNumber(r++, 0, v);
  // This number carries a cell format, so its DisplayText may differ from the raw double in
  // "value".
  TCellFormat date;
  date.NumFmtId = 14;
  s.SetNumber(r, 0, 45292.75);
  s.SetCellStyle(r++, 0, wb.Styles().AddCellFormat(date));
  // These strings test JSON escaping: quote, backslash and slash, tab/LF/CR, other control
  // characters and DEL, non-ASCII text, a surrogate pair, unpaired surrogates,
  // U+FEFF/U+FFFE/U+2028, and an empty string.
  const QString texts[] = {QStringLiteral("plain"),
                           QStringLiteral("quote \" backslash \\ slash /"),
                           QStringLiteral("tab\tnew\nline\rcr"),
                           QString(QChar(1)) + QChar(0x1f) + QChar(8) + QChar(12) + QChar(0x7f),
                           QStringLiteral("中文 é ß €"),
                           QString::fromUcs4(U"emoji \U0001F600 end"),
                           QString(QChar(0xd800)) + QStringLiteral("lone") + QChar(0xdfff),
                           QString(QChar(0xfeff)) + QChar(0xfffe) + QChar(0x2028),
                           QString()};
  for (const QString &t : texts)
    s.SetString(r++, 1, t);
  // Column C holds booleans, an error and formulas whose cached results are a number, a string and
  // a boolean, so every switch branch and both formula states are covered.
  s.SetBoolean(0, 2, true);
  s.SetBoolean(1, 2, false);
  s.SetError(2, 2, QStringLiteral("#DIV/0!"));
  s.SetFormula(3, 2, QStringLiteral("SUM(A1:A3)"), TCellValue::FromNumber(1));
  s.SetFormula(4, 2, QStringLiteral("\"a\"&\"b\""), TCellValue::FromString(QStringLiteral("ab")));
  s.SetFormula(5, 2, QStringLiteral("A1>0"), TCellValue::FromBoolean(false));
  // A cell at row 1048575, col 16383 gives the largest "row" and "col" numbers and the longest
  // "ref".
  s.SetNumber(1048575, 16383, 7);
  // A second sheet checks that the lines of every sheet appear, in sheet order.
  wb.AddSheet(QStringLiteral("two")).SetString(0, 0, QStringLiteral("second"));
  wb.SaveToFile(path);

  // The reference from the workbook as the command loads it.
  TWorkbook loaded;
  // The reference is built from the reloaded file, not from wb, so it sees the same values the
  // command reads after the save and load.
  loaded.LoadFromFile(path);
  QByteArray expected;
  // Sheets, then rows, then cells, skipping empty cells; the command's lines are compared by
  // position, so it must emit them in this order.
  for (int i = 0; i < loaded.SheetCount(); ++i)
    for (const TRowRecord &row : loaded.Sheet(i).Rows())
      for (const TCellRecord &c : row.Cells)
        if (c.Type() != TCellType::ctEmpty)
          expected += ReferenceLine(loaded.Sheet(i), row.Index, c);

  QProcess p;
  p.start(QStringLiteral(TABULYX_CLI), {QStringLiteral("dump"), QStringLiteral("--json"), path});
  ASSERT_TRUE(p.waitForFinished(60000));
  ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  const QByteArray got = p.readAllStandardOutput();
  // Both texts end in '\n', so each split ends with an empty element; the size check also catches
  // a missing or extra line.
  const QList<QByteArray> gotLines = got.split('\n'), wantLines = expected.split('\n');
  ASSERT_EQ(gotLines.size(), wantLines.size());
  for (qsizetype i = 0; i < gotLines.size(); ++i)
    EXPECT_EQ(gotLines[i].toStdString(), wantLines[i].toStdString()) << "line " << i;
}
