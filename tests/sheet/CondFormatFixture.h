/*
 * Builds in memory an xlsx package whose single sheet, named CF, holds the cell values and
 * conditional-formatting rules that the conditional-format tests read back. CondFormatPackage
 * writes the row XML in one loop, writes the conditionalFormatting blocks and a style sheet as
 * literal byte strings, and passes all of them to Package together with relationships built by
 * Rel. The resulting bytes depend only on these literals.
 */
#pragma once
// A workbook whose one sheet carries a rule of each kind of conditional format, with the
// differential formats they use: 0 red fill + bold red font, 1 green fill, 2 italic.
//   A1:A10  1..10        top 2 (red, priority 1); between 3 and 5 (green, priority 2)
//   B1:B4   apple, Banana, apple, cherry   duplicates (green); contains "an" (italic)
//   C1:C6   1..6         MOD(ROW(),2)=0 (green)
//   D1:D10  "x"          $A1>8 (green, a reference relative to the range's first cell)
//   E1:E4   1,2,3,10     above average (green)
//   F1:F3   0,50,100     colour scale red -> green
//   G1:G2   0,10         data bar
//   H1:H3   0,50,100     three arrows at 0 %, 33 %, 67 %

#include "XlsxFixtures.h"

namespace XlsxFixtures {

inline QByteArray CondFormatPackage() {
  QByteArray rows;
  // Column values by row: fruits feeds B1:B4 and e feeds E1:E4, while f feeds both F1:F3 and
  // H1:H3, so the colour scale and the icon set see the same 0, 50 and 100.
  const char *fruits[] = {"apple", "Banana", "apple", "cherry"};
  const int e[] = {1, 2, 3, 10}, f[] = {0, 50, 100};
  // Writes one row element for each of rows 1..10. A column shorter than ten rows adds a cell only
  // while r is within its length, and the r <= 4 and r <= 3 guards keep the r - 1 indexes into
  // fruits, e and f in bounds.
  for (int r = 1; r <= 10; ++r) {
    const QByteArray n = QByteArray::number(r);
    // Column A holds the row number itself, so A9 and A10 are the top two values and A3..A5 fall
    // between 3 and 5.
    rows += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + n + "</v></c>";
    if (r <= 4) rows += "<c r=\"B" + n + "\" t=\"inlineStr\"><is><t>" + fruits[r - 1] + "</t></is></c>";
    if (r <= 6) rows += "<c r=\"C" + n + "\"><v>" + n + "</v></c>";
    // Every D cell carries the same text, so only the $A1>8 rule, read against column A of the
    // same row, sets D9 and D10 apart.
    rows += "<c r=\"D" + n + "\" t=\"inlineStr\"><is><t>x</t></is></c>";
    if (r <= 4) rows += "<c r=\"E" + n + "\"><v>" + QByteArray::number(e[r - 1]) + "</v></c>";
    if (r <= 3) rows += "<c r=\"F" + n + "\"><v>" + QByteArray::number(f[r - 1]) + "</v></c>";
    // (r - 1) * 10 gives G1 = 0 and G2 = 10, the two ends of the data bar.
    if (r <= 2) rows += "<c r=\"G" + n + "\"><v>" + QByteArray::number((r - 1) * 10) + "</v></c>";
    if (r <= 3) rows += "<c r=\"H" + n + "\"><v>" + QByteArray::number(f[r - 1]) + "</v></c>";
    rows += "</row>";
  }
  // Priorities run 1 to 10 in document order. The two A1:A10 rules share no cell, because the top
  // two (9 and 10) lie outside 3..5. &gt; escapes the > inside the $A1 formula.
  const QByteArray cf =
      "<conditionalFormatting sqref=\"A1:A10\">"
      "<cfRule type=\"top10\" dxfId=\"0\" priority=\"1\" rank=\"2\"/>"
      "<cfRule type=\"cellIs\" dxfId=\"1\" priority=\"2\" operator=\"between\"><formula>3</formula><formula>5</formula></cfRule>"
      "</conditionalFormatting>"
      "<conditionalFormatting sqref=\"B1:B4\">"
      "<cfRule type=\"duplicateValues\" dxfId=\"1\" priority=\"3\"/>"
      "<cfRule type=\"containsText\" dxfId=\"2\" priority=\"4\" operator=\"containsText\" text=\"an\">"
      "<formula>NOT(ISERROR(SEARCH(\"an\",B1)))</formula></cfRule>"
      "</conditionalFormatting>"
      "<conditionalFormatting sqref=\"C1:C6\"><cfRule type=\"expression\" dxfId=\"1\" priority=\"5\">"
      "<formula>MOD(ROW(),2)=0</formula></cfRule></conditionalFormatting>"
      "<conditionalFormatting sqref=\"D1:D10\"><cfRule type=\"expression\" dxfId=\"1\" priority=\"6\">"
      "<formula>$A1&gt;8</formula></cfRule></conditionalFormatting>"
      "<conditionalFormatting sqref=\"E1:E4\"><cfRule type=\"aboveAverage\" dxfId=\"1\" priority=\"7\"/></conditionalFormatting>"
      "<conditionalFormatting sqref=\"F1:F3\"><cfRule type=\"colorScale\" priority=\"8\"><colorScale>"
      "<cfvo type=\"min\"/><cfvo type=\"max\"/><color rgb=\"FFFF0000\"/><color rgb=\"FF00FF00\"/></colorScale></cfRule>"
      "</conditionalFormatting>"
      "<conditionalFormatting sqref=\"G1:G2\"><cfRule type=\"dataBar\" priority=\"9\"><dataBar>"
      "<cfvo type=\"min\"/><cfvo type=\"max\"/><color rgb=\"FF638EC6\"/></dataBar></cfRule></conditionalFormatting>"
      "<conditionalFormatting sqref=\"H1:H3\"><cfRule type=\"iconSet\" priority=\"10\"><iconSet iconSet=\"3Arrows\">"
      "<cfvo type=\"percent\" val=\"0\"/><cfvo type=\"percent\" val=\"33\"/><cfvo type=\"percent\" val=\"67\"/>"
      "</iconSet></cfRule></conditionalFormatting>";
  // dxfs entries are indexed in order: dxfId 0 is a bold dark-red font on a pink fill, 1 is a
  // green fill and 2 is italic. The fonts, fills, borders and single cellXfs entry give the base
  // style.
  const QByteArray styles =
      "<styleSheet xmlns=\"" + KMainNs + "\"><fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
      "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill></fills>"
      "<borders count=\"1\"><border/></borders><cellXfs count=\"1\"><xf/></cellXfs>"
      "<dxfs count=\"3\">"
      "<dxf><font><b/><color rgb=\"FF9C0006\"/></font><fill><patternFill><bgColor rgb=\"FFFFC7CE\"/></patternFill></fill></dxf>"
      "<dxf><fill><patternFill><bgColor rgb=\"FF00FF00\"/></patternFill></fill></dxf>"
      "<dxf><font><i/></font></dxf>"
      "</dxfs></styleSheet>";
  // rId1 binds the sheet entry to worksheets/sheet1.xml and rId2 adds the style sheet. The parts
  // list maps each path to its bytes, with the worksheet wrapping rows and cf through Sheet.
  return Package("<sheets><sheet name=\"CF\" sheetId=\"1\" r:id=\"rId1\"/></sheets>",
                 Rel("rId1", "worksheet", "worksheets/sheet1.xml") + Rel("rId2", "styles", "styles.xml"),
                 {{QStringLiteral("xl/worksheets/sheet1.xml"), Sheet(rows, cf)}, {QStringLiteral("xl/styles.xml"), styles}});
}

} // namespace XlsxFixtures
