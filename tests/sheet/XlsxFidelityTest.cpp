// What a save must not lose or damage: sheets without parts, macro sheets' strings, cell
// metadata, escaped texts, controls drawn beside comment boxes, recalculation, the number-format
// codes a user chose, strict files, and the small faults (NaN, bad names, merges, indexes, the
// cell budget). Each case is a small package (XlsxFixtures.h or written here).

#include "TestSupport.h"
#include "XlsxFixtures.h"

#include "core/Errors.h"
#include "core/Limits.h"
#include "sheet/ColumnEdit.h"
#include "sheet/Workbook.h"
#include "sheet/xlsx/XlsxPackage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace XlsxFixtures;

// Sheets listed without a part of their own stay in position, so local names and the active tab
// keep pointing at the sheets they named.
TEST(XlsxFidelity, SheetsWithoutAPartKeepTheirPlace) {
  const QByteArray package = PartlessSheetsPackage();
  TWorkbook wb;
  wb.LoadFromBytes(package);
  auto check = [](const TWorkbook &W) {
    ASSERT_EQ(W.SheetCount(), 4);
    const TSheetKind kinds[] = {TSheetKind::skWorksheet, TSheetKind::skOther, TSheetKind::skOther, TSheetKind::skWorksheet};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(W.Sheet(i).Kind(), kinds[i]) << i;
    EXPECT_EQ(W.Sheet(2).Name(), QStringLiteral("Lost"));
    EXPECT_EQ(W.Sheet(2).State(), TSheetState::ssHidden);
    EXPECT_EQ(W.Sheet(3).AsFloat(0, 0), 2);
    EXPECT_EQ(W.ActiveSheetIndex(), 3);
    ASSERT_EQ(W.DefinedNames().size(), 2u);
    EXPECT_EQ(W.DefinedNames()[0].LocalSheet, 3);
    EXPECT_EQ(W.DefinedNames()[1].LocalSheet, 1);
  };
  check(wb);
  const QByteArray saved = wb.SaveToBytes();
  const QByteArray xml = Member(saved, QStringLiteral("xl/workbook.xml"));
  EXPECT_EQ(xml.count("r:id=\"\""), 2) << xml.constData();
  TWorkbook back;
  back.LoadFromBytes(saved);
  check(back);
}

// Macro sheets travel as XML, but their text cells index the shared strings the writer
// renumbers; the indexes must still name the same texts.
TEST(XlsxFidelity, MacroSheetTextsSurviveStringRenumbering) {
  const QByteArray package = MacroSheetPackage();
  TWorkbook wb;
  wb.LoadFromBytes(package);
  EXPECT_EQ(wb.Sheet(1).Kind(), TSheetKind::skMacrosheet);
  wb.Sheet(0).SetString(1, 0, QStringLiteral("new"));
  const QByteArray saved = wb.SaveToBytes();
  TWorkbook back;
  back.LoadFromBytes(saved);
  const QByteArray kept = Member(saved, QStringLiteral("xl/macrosheets/sheet1.xml"));
  const qsizetype at = kept.indexOf("t=\"s\"><v>");
  ASSERT_GE(at, 0) << kept.constData();
  const int index = kept.mid(at + 9, kept.indexOf('<', at + 9) - at - 9).toInt();
  ASSERT_LT(index, back.Strings().Count());
  EXPECT_EQ(back.Strings().View(index).toString(), QStringLiteral("=RETURN()"));
  EXPECT_TRUE(kept.contains("<v>7</v>"));
  EXPECT_EQ(back.Sheet(0).AsString(0, 0), QStringLiteral("sheet text"));
}

// cm (dynamic arrays), vm (pictures in cells, data types) and ph stay on their cells while the
// cells hold what they held; a cell given another value drops them.
TEST(XlsxFidelity, CellMetadataAttributesStayWithUnchangedCells) {
  const QByteArray package = CellMetadataPackage();
  TWorkbook wb;
  wb.LoadFromBytes(package);
  wb.Sheet(0).SetNumber(0, 2, 5); // C1 is a number now: its picture is gone
  const QByteArray saved = wb.SaveToBytes();
  const QByteArray xml = Member(saved, QStringLiteral("xl/worksheets/sheet1.xml"));
  EXPECT_TRUE(xml.contains("<c r=\"A1\" cm=\"1\"><f t=\"array\" ref=\"A1:A3\">")) << xml.constData();
  EXPECT_TRUE(xml.contains("<c r=\"B1\" vm=\"1\" t=\"e\">")) << xml.constData();
  EXPECT_TRUE(xml.contains("<c r=\"C1\"><v>5</v>")) << xml.constData();
  EXPECT_TRUE(xml.contains("ph=\"1\""));
  EXPECT_FALSE(Member(saved, QStringLiteral("xl/metadata.xml")).isEmpty());
  // They move with their cells when columns are inserted.
  InsertColumns(wb.Sheet(0), 0, 1);
  const QByteArray moved = Member(wb.SaveToBytes(), QStringLiteral("xl/worksheets/sheet1.xml"));
  EXPECT_TRUE(moved.contains("<c r=\"B1\" cm=\"1\">")) << moved.constData();
  EXPECT_TRUE(moved.contains("<c r=\"C1\" vm=\"1\" t=\"e\">")) << moved.constData();
}

// One escaping rule for every text of the package: what goes in comes back, save after save, and
// what is written is XML our reader (and any other) accepts.
TEST(XlsxFidelity, EscapedTextsRoundTripEverywhere) {
  const QString texts[] = {QStringLiteral("a_x0041_b"), QStringLiteral("ctl") + QChar(1) + QStringLiteral("end"),
                           QStringLiteral("lone") + QChar(char16_t(0xD800)), QStringLiteral("pair 😀 _x005F_")};
  TWorkbook wb;
  TSheet &s = wb.Sheet(0);
  int row = 0;
  for (const QString &t : texts) {
    s.SetString(row, 0, t);
    s.SetFormula(row, 1, QStringLiteral("A%1&\"\"").arg(row + 1), TCellValue::FromString(t));
    s.SetComment(row, 2, {t, t, QString(), QByteArray()});
    ++row;
  }
  s.SetName(QStringLiteral("名") + QChar(2));
  wb.DefinedNames().push_back({QStringLiteral("n_x0041_"), QStringLiteral("$A$1"), -1, false, {}});
  TWorkbook once, twice;
  once.LoadFromBytes(wb.SaveToBytes());
  twice.LoadFromBytes(once.SaveToBytes());
  for (const TWorkbook *w : {&once, &twice}) {
    const TSheet &b = w->Sheet(0);
    EXPECT_EQ(b.Name(), s.Name());
    ASSERT_EQ(w->DefinedNames().size(), 1u);
    EXPECT_EQ(w->DefinedNames()[0].Name, QStringLiteral("n_x0041_"));
    for (int r = 0; r < row; ++r) {
      SCOPED_TRACE(r);
      EXPECT_EQ(b.AsString(r, 0), texts[r]);
      EXPECT_EQ(b.AsString(r, 1), texts[r]);
      ASSERT_NE(b.Comment(r, 2), nullptr);
      EXPECT_EQ(b.Comment(r, 2)->Text, texts[r]);
      EXPECT_EQ(b.Comment(r, 2)->Author, texts[r]);
    }
  }
  // Escapes written by another program are decoded in comments as in cells.
  const QByteArray package = Package(
      "<sheets><sheet name=\"S_x0031_\" sheetId=\"1\" r:id=\"rId1\"/></sheets>", Rel("rId1", "worksheet", "worksheets/sheet1.xml"),
      {{QStringLiteral("xl/worksheets/sheet1.xml"), Sheet("", "<legacyDrawing r:id=\"rId2\"/>")},
       {QStringLiteral("xl/worksheets/_rels/sheet1.xml.rels"),
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
            Rel("rId1", "comments", "../comments1.xml") + Rel("rId2", "vmlDrawing", "../drawings/vmlDrawing1.vml") + "</Relationships>"},
       {QStringLiteral("xl/comments1.xml"),
        "<comments xmlns=\"" + KMainNs + "\"><authors><author>a</author></authors><commentList>"
        "<comment ref=\"A1\" authorId=\"0\"><text><t>x_x000D_y</t></text></comment></commentList></comments>"},
       {QStringLiteral("xl/drawings/vmlDrawing1.vml"), "<xml/>"}});
  TWorkbook read;
  read.LoadFromBytes(package);
  EXPECT_EQ(read.Sheet(0).Name(), QStringLiteral("S1"));
  EXPECT_EQ(read.Sheet(0).Comment(0, 0)->Text, QStringLiteral("x\ry"));
}

// Comment boxes share the legacy drawing with form controls: rewriting the comments keeps the
// controls, and drawings made for new comments never reuse another drawing's shape ids.
TEST(XlsxFidelity, CommentsRewriteKeepsControlsAndShapeIdsApart) {
  const QByteArray package = CommentsWithControlsPackage();
  TWorkbook wb;
  wb.LoadFromBytes(package);
  wb.Sheet(0).SetComment(2, 2, {QStringLiteral("two"), QStringLiteral("b"), QString(), QByteArray()});
  wb.Sheet(1).SetComment(0, 0, {QStringLiteral("three"), QStringLiteral("b"), QString(), QByteArray()});
  QByteArray saved = wb.SaveToBytes();
  QByteArray out = Member(saved, QStringLiteral("xl/drawings/vmlDrawing1.vml"));
  EXPECT_TRUE(out.contains("ObjectType=\"Checkbox\""));
  EXPECT_TRUE(out.contains("keep-me")) << "the unchanged comment keeps its box";
  EXPECT_TRUE(out.contains("<x:Row>2</x:Row><x:Column>2</x:Column>"));
  EXPECT_TRUE(out.contains("_x0000_s1027"));
  EXPECT_TRUE(Member(saved, QStringLiteral("xl/worksheets/sheet1.xml")).contains("<legacyDrawing r:id=\"rId2\"/>"));
  // The second sheet's new drawing takes an id block of its own.
  const QString rels = QString::fromUtf8(Member(saved, QStringLiteral("xl/worksheets/_rels/sheet2.xml.rels")));
  const qsizetype t = rels.indexOf(QLatin1String("drawings/"));
  ASSERT_GE(t, 0);
  const QByteArray other = Member(saved, QStringLiteral("xl/") + rels.mid(t, rels.indexOf(u'"', t) - t));
  EXPECT_TRUE(other.contains("data=\"2\"")) << other.constData();
  EXPECT_TRUE(other.contains("_x0000_s2049"));

  // Without comments the controls still have their drawing.
  wb.Sheet(0).RemoveComment(0, 0);
  wb.Sheet(0).RemoveComment(2, 2);
  saved = wb.SaveToBytes();
  out = Member(saved, QStringLiteral("xl/drawings/vmlDrawing1.vml"));
  EXPECT_TRUE(out.contains("ObjectType=\"Checkbox\""));
  EXPECT_FALSE(out.contains("ObjectType=\"Note\""));
  EXPECT_TRUE(Member(saved, QStringLiteral("xl/worksheets/sheet1.xml")).contains("<legacyDrawing r:id=\"rId2\"/>"));
}

// A saved workbook with formulas asks for a recalculation on opening; explicit number-format
// codes stay as the user wrote them unless every locale shows the built-in alike.
TEST(XlsxFidelity, RecalculationOnLoadAndExplicitNumberFormats) {
  TWorkbook wb;
  wb.Sheet(0).SetFormula(0, 0, QStringLiteral("=1+1"), TCellValue::FromNumber(2));
  EXPECT_TRUE(Member(wb.SaveToBytes(), QStringLiteral("xl/workbook.xml")).contains("fullCalcOnLoad=\"1\""));
  struct TCase {
    const char *Code;
    bool Builtin;
  } cases[] = {{"yyyy/m/d", false}, {"m/d/yyyy", false}, {"h:mm", false}, {"\"$\"#,##0.00", false},
               {"0.00", true},     {"0%", true},         {"@", true},     {"General", true}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Code);
    const int id = wb.Styles().AddNumberFormat(QString::fromUtf8(c.Code));
    EXPECT_EQ(id < 164, c.Builtin);
    EXPECT_EQ(wb.Styles().NumberFormatCodeById(id), QString::fromUtf8(c.Code));
  }
}

// A strict workbook keeps the workbook and style sections the model does not read.
TEST(XlsxFidelity, StrictWorkbookKeepsWhatTheModelDoesNotRead) {
  const QByteArray package = StrictPackage();
  TWorkbook wb;
  wb.LoadFromBytes(package);
  EXPECT_EQ(wb.Sheet(0).DisplayText(0, 0), QStringLiteral("100.00%"));
  const QByteArray saved = wb.SaveToBytes();
  const QByteArray book = Member(saved, QStringLiteral("xl/workbook.xml"));
  for (const char *part : {"<pivotCaches><pivotCache cacheId=\"3\" r:id=\"rId4\"/>", "<externalReference r:id=\"rId5\"/>",
                           "calcId=\"191029\"", "schemas.openxmlformats.org/spreadsheetml/2006/main"})
    EXPECT_TRUE(book.contains(part)) << part << "\n" << book.constData();
  EXPECT_FALSE(book.contains("purl.oclc.org"));
  const QByteArray styles = Member(saved, QStringLiteral("xl/styles.xml"));
  for (const char *part : {"<dxfs count=\"1\">", "<cellStyle name=\"Normal\"", "defaultTableStyle=\"TableStyleMedium2\""})
    EXPECT_TRUE(styles.contains(part)) << part << "\n" << styles.constData();
  TWorkbook back;
  back.LoadFromBytes(saved);
  EXPECT_EQ(back.Sheet(0).DisplayText(0, 0), QStringLiteral("100.00%"));
}

TEST(XlsxFidelity, SmallFaultsOnSaving) {
  TWorkbook wb;
  wb.Sheet(0).SetNumber(0, 0, std::numeric_limits<double>::quiet_NaN());
  wb.Sheet(0).SetNumber(0, 1, std::numeric_limits<double>::infinity());
  wb.Sheet(0).AddMergedRange({3, 3, 3, 3}); // one cell: nothing to merge
  TWorkbook back;
  back.LoadFromBytes(wb.SaveToBytes());
  EXPECT_EQ(back.Sheet(0).CellValue(0, 0), TCellValue::FromError(QStringLiteral("#NUM!")));
  EXPECT_EQ(back.Sheet(0).CellValue(0, 1), TCellValue::FromError(QStringLiteral("#NUM!")));
  EXPECT_TRUE(back.Sheet(0).MergedRanges().empty());

  const char *const badNames[] = {"a[1]", "x:y", "a*", "why?", "a/b", "a\\b", "'quoted'",
                                  "0123456789012345678901234567890123"};
  for (const char *name : badNames) {
    SCOPED_TRACE(name);
    wb.Sheet(0).SetName(QString::fromUtf8(name));
    EXPECT_THROW(wb.SaveToBytes(), TArgumentError);
  }
  wb.Sheet(0).SetName(QStringLiteral("it's fine"));
  EXPECT_NO_THROW(wb.SaveToBytes());
  // Overlaps cannot be added; a saved workbook never holds them.
  EXPECT_TRUE(wb.Sheet(0).AddMergedRange({0, 0, 1, 1}));
  EXPECT_FALSE(wb.Sheet(0).AddMergedRange({1, 1, 2, 2}));
  EXPECT_NO_THROW(wb.SaveToBytes());
  EXPECT_THROW(wb.Sheet(0).SetCellStyle(0, 0, 70000), TArgumentError);
}

TEST(XlsxFidelity, SmallFaultsOnReading) {
  struct TCase {
    const char *Name;
    QByteArray SheetXml;
    bool Loads;
  } cases[] = {
      {"comment before the rows", "<worksheet xmlns=\"" + KMainNs + "\"><!-- <sheetData> --><sheetData><row r=\"1\"><c r=\"A1\"><v>4</v></c></row></sheetData></worksheet>", true},
      {"comment split over the prefix", "<worksheet xmlns=\"" + KMainNs + "\"><!--" + QByteArray(3000, 'x') + "<sheetData>--><sheetData><row r=\"1\"><c r=\"A1\"><v>4</v></c></row></sheetData></worksheet>", true},
      {"column range from the smallest int", Sheet("<row r=\"1\"><c r=\"A1\"><v>4</v></c></row>").replace("<sheetData>", "<cols><col min=\"-2147483648\" max=\"2\" width=\"9\"/></cols><sheetData>"), true},
      {"style index beyond the table", Sheet("<row r=\"1\"><c r=\"A1\" s=\"65537\"><v>4</v></c></row>"), true},
      {"shared string beyond the table", Sheet("<row r=\"1\"><c r=\"A1\"><v>4</v></c><c r=\"B1\" t=\"s\"><v>1</v></c></row>"), false},
      {"overlapping merges", Sheet("<row r=\"1\"><c r=\"A1\"><v>4</v></c></row>", "<mergeCells><mergeCell ref=\"A1:B2\"/><mergeCell ref=\"B2:C3\"/><mergeCell ref=\"D4\"/></mergeCells>"), true},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const QByteArray package = Package(
        "<sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"T\" sheetId=\"2\" r:id=\"rId2\"/></sheets>",
        Rel("rId1", "worksheet", "worksheets/sheet2.xml") + Rel("rId2", "worksheet", "worksheets/sheet1.xml") +
            Rel("rId3", "sharedStrings", "sharedStrings.xml"),
        {{QStringLiteral("xl/worksheets/sheet2.xml"), Sheet("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>inline</t></is></c></row>")},
         {QStringLiteral("xl/worksheets/sheet1.xml"), c.SheetXml},
         {QStringLiteral("xl/sharedStrings.xml"), "<sst xmlns=\"" + KMainNs + "\"><si><t>only</t></si></sst>"}});
    TWorkbook wb;
    if (!c.Loads) {
      EXPECT_THROW(wb.LoadFromBytes(package), TFileFormatError);
      continue;
    }
    ASSERT_NO_THROW(wb.LoadFromBytes(package));
    EXPECT_EQ(wb.Sheet(1).AsFloat(0, 0), 4);
    EXPECT_EQ(wb.Sheet(1).CellStyle(0, 0), 0);
    if (!wb.Sheet(1).MergedRanges().empty()) {
      EXPECT_EQ(wb.Sheet(1).MergedRanges().size(), 1u);
      EXPECT_EQ(RangeRefName(wb.Sheet(1).MergedRanges()[0]), QStringLiteral("A1:B2"));
    }
    EXPECT_NO_THROW(wb.SaveToBytes());
  }
}

// Beyond the cell budget the load stops with a typed error instead of exhausting memory.
TEST(XlsxFidelity, CellBudgetStopsTheLoad) {
  QByteArray rows;
  for (int r = 1; r <= 100; ++r) {
    rows += "<row r=\"" + QByteArray::number(r) + "\">";
    for (int c = 0; c < 10; ++c) rows += "<c/>";
    rows += "</row>";
  }
  const QByteArray package = Package(
      "<sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"T\" sheetId=\"2\" r:id=\"rId1\"/>"
      "<sheet name=\"U\" sheetId=\"3\" r:id=\"rId2\"/></sheets>",
      Rel("rId1", "worksheet", "worksheets/sheet1.xml") + Rel("rId2", "worksheet", "worksheets/sheet2.xml"),
      {{QStringLiteral("xl/worksheets/sheet1.xml"), Sheet(rows)}, {QStringLiteral("xl/worksheets/sheet2.xml"), Sheet(rows)}});
  SetMaxCellsPerWorkbook(2000);
  TWorkbook wb;
  try {
    wb.LoadFromBytes(package, QStringLiteral("big.xlsx"));
    ADD_FAILURE() << "loaded";
  } catch (const TFileFormatError &e) {
    EXPECT_TRUE(e.Message().contains(QStringLiteral("2000"))) << e.Message().toStdString();
  }
  EXPECT_EQ(wb.SheetCount(), 1);
  // A string table of empty entries counts against the same budget.
  QByteArray sst = "<sst xmlns=\"" + KMainNs + "\">";
  for (int i = 0; i < 3000; ++i) sst += "<si/>";
  const QByteArray strings = Package("<sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets>",
                                     Rel("rId1", "worksheet", "worksheets/sheet1.xml") + Rel("rId2", "sharedStrings", "sharedStrings.xml"),
                                     {{QStringLiteral("xl/worksheets/sheet1.xml"), Sheet("")},
                                      {QStringLiteral("xl/sharedStrings.xml"), sst + "</sst>"}});
  EXPECT_THROW(wb.LoadFromBytes(strings), TFileFormatError);
  SetMaxCellsPerWorkbook(3000);
  EXPECT_NO_THROW(wb.LoadFromBytes(strings));
  SetMaxCellsPerWorkbook(2500);
  EXPECT_NO_THROW(wb.LoadFromBytes(package));
  SetMaxCellsPerWorkbook(0);
  EXPECT_EQ(MaxCellsPerWorkbook(), KDefaultMaxCells);
}

// A shared-string part no relationship names travels as a kept part; new texts must not be written
// under its name (one of the two would be lost).
TEST(XlsxFidelity, NewTextsBesideAnOrphanSharedStringPart) {
  const QByteArray package = Package(
      "<sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets>", Rel("rId1", "worksheet", "worksheets/sheet1.xml"),
      {{QStringLiteral("xl/worksheets/sheet1.xml"), Sheet("<row r=\"1\"><c r=\"B1\"><v>5</v></c></row>")},
       {QStringLiteral("xl/sharedStrings.xml"), "<sst xmlns=\"" + KMainNs + "\" count=\"0\" uniqueCount=\"0\"></sst>"}});
  TWorkbook wb;
  wb.LoadFromBytes(package, QStringLiteral("orphan.xlsx"));
  wb.Sheet(0).SetString(0, 0, QStringLiteral("新文本"));
  TWorkbook back;
  back.LoadFromBytes(wb.SaveToBytes());
  EXPECT_EQ(back.Sheet(0).AsString(0, 0), QStringLiteral("新文本"));
  EXPECT_EQ(back.Sheet(0).AsString(0, 1), QStringLiteral("5"));
}

// Comment parts numbered against the sheets' order (A's in comments2.xml, B's in comments1.xml)
// and an empty relationships part: a save keeps every member under its name, and comments new
// to a sheet take a name no other sheet's comments came from.
TEST(XlsxFidelity, CommentPartsAndEmptyRelationshipsKeepTheirNames) {
  const QByteArray relsNs = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  auto comments = [](const QByteArray &AText) -> QByteArray {
    return "<comments xmlns=\"" + KMainNs + "\"><authors><author>a</author></authors><commentList>"
           "<comment ref=\"A1\" authorId=\"0\"><text><t>" + AText + "</t></text></comment></commentList></comments>";
  };
  const QByteArray commentsType = "application/vnd.openxmlformats-officedocument.spreadsheetml.comments+xml";
  const QByteArray package = Package(
      "<sheets><sheet name=\"A\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"B\" sheetId=\"2\" r:id=\"rId2\"/>"
      "<sheet name=\"C\" sheetId=\"3\" r:id=\"rId3\"/></sheets>",
      Rel("rId1", "worksheet", "worksheets/sheet1.xml") + Rel("rId2", "worksheet", "worksheets/sheet2.xml") +
          Rel("rId3", "worksheet", "worksheets/sheet3.xml"),
      {{QStringLiteral("xl/worksheets/sheet1.xml"), Sheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>")},
       {QStringLiteral("xl/worksheets/sheet2.xml"), Sheet("<row r=\"1\"><c r=\"A1\"><v>2</v></c></row>")},
       {QStringLiteral("xl/worksheets/sheet3.xml"), Sheet("<row r=\"1\"><c r=\"A1\"><v>3</v></c></row>")},
       {QStringLiteral("xl/worksheets/_rels/sheet1.xml.rels"), relsNs + Rel("rId1", "comments", "../comments2.xml") + "</Relationships>"},
       {QStringLiteral("xl/worksheets/_rels/sheet2.xml.rels"), relsNs + Rel("rId1", "comments", "../comments1.xml") + "</Relationships>"},
       {QStringLiteral("xl/worksheets/_rels/sheet3.xml.rels"), relsNs + "</Relationships>"},
       {QStringLiteral("xl/comments2.xml"), comments("of A")},
       {QStringLiteral("xl/comments1.xml"), comments("of B")}},
      "<Override PartName=\"/xl/comments1.xml\" ContentType=\"" + commentsType + "\"/>"
      "<Override PartName=\"/xl/comments2.xml\" ContentType=\"" + commentsType + "\"/>");
  TWorkbook wb;
  wb.LoadFromBytes(package);
  const QByteArray saved = wb.SaveToBytes();
  const QStringList before = TZipReader(&package, QStringLiteral("in.xlsx")).MemberNames();
  const QStringList after = TZipReader(&saved, QStringLiteral("out.xlsx")).MemberNames();
  for (const QString &name : before) EXPECT_TRUE(after.contains(name)) << name.toStdString();
  EXPECT_TRUE(Member(saved, QStringLiteral("xl/comments2.xml")).contains("of A"));
  EXPECT_TRUE(Member(saved, QStringLiteral("xl/comments1.xml")).contains("of B"));
  EXPECT_TRUE(Member(saved, QStringLiteral("xl/worksheets/_rels/sheet1.xml.rels")).contains("Target=\"../comments2.xml\""));
  EXPECT_TRUE(Member(saved, QStringLiteral("[Content_Types].xml")).contains("/xl/comments2.xml"));

  wb.Sheet(2).SetComment(0, 0, {QStringLiteral("new on C"), QStringLiteral("b"), QString(), QByteArray()});
  TWorkbook back;
  back.LoadFromBytes(wb.SaveToBytes());
  const QStringList texts = {QStringLiteral("of A"), QStringLiteral("of B"), QStringLiteral("new on C")};
  for (int i = 0; i < 3; ++i) {
    ASSERT_NE(back.Sheet(i).Comment(0, 0), nullptr) << i;
    EXPECT_EQ(back.Sheet(i).Comment(0, 0)->Text, texts[i]);
  }
}
