// What a save must not lose or damage: sheets without parts, macro sheets' strings, cell
// metadata, escaped texts, controls drawn beside comment boxes, recalculation, the number-format
// codes a user chose, strict files, and the small faults (NaN, bad names, merges, indexes, the
// cell budget). Each case is a small package written here.

#include "TestSupport.h"

#include "core/Errors.h"
#include "core/Limits.h"
#include "sheet/Workbook.h"
#include "sheet/xlsx/XlsxPackage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

const QByteArray KMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const QByteArray KRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const QByteArray KRelType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

QByteArray Sheet(const QByteArray &AData, const QByteArray &AAfter = QByteArray()) {
  return "<worksheet xmlns=\"" + KMainNs + "\" xmlns:r=\"" + KRelNs + "\"><sheetData>" + AData + "</sheetData>" +
         AAfter + "</worksheet>";
}

QByteArray Rel(const char *AId, const char *AType, const char *ATarget) {
  return QByteArray("<Relationship Id=\"") + AId + "\" Type=\"" + KRelType + AType + "\" Target=\"" + ATarget + "\"/>";
}

// A package: the workbook part's inner XML (inside <workbook>), the workbook relationships and
// further members.
QByteArray Package(const QByteArray &AWorkbookInner, const QByteArray &AWorkbookRels,
                   std::vector<std::pair<QString, QByteArray>> AMembers, const QByteArray &ATypes = QByteArray()) {
  AMembers.insert(AMembers.begin(),
                  {{QStringLiteral("[Content_Types].xml"),
                    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                    "<Default Extension=\"vml\" ContentType=\"application/vnd.openxmlformats-officedocument.vmlDrawing\"/>" +
                        ATypes + "</Types>"},
                   {QStringLiteral("_rels/.rels"),
                    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
                        Rel("rId1", "officeDocument", "xl/workbook.xml") + "</Relationships>"},
                   {QStringLiteral("xl/workbook.xml"),
                    "<workbook xmlns=\"" + KMainNs + "\" xmlns:r=\"" + KRelNs + "\">" + AWorkbookInner + "</workbook>"},
                   {QStringLiteral("xl/_rels/workbook.xml.rels"),
                    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
                        AWorkbookRels + "</Relationships>"}});
  return TestSupport::MakeZip(AMembers);
}

QByteArray Member(const QByteArray &APackage, const QString &AName) {
  TZipReader zip(&APackage, QStringLiteral("test.xlsx"));
  const QString stored = zip.Find(AName);
  return stored.isEmpty() ? QByteArray() : zip.Read(stored);
}

} // namespace

// Sheets listed without a part of their own stay in position, so local names and the active tab
// keep pointing at the sheets they named.
TEST(XlsxFidelity, SheetsWithoutAPartKeepTheirPlace) {
  const QByteArray package = Package(
      "<bookViews><workbookView activeTab=\"3\"/></bookViews><sheets>"
      "<sheet name=\"A\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"Dialog1\" sheetId=\"2\" r:id=\"\"/>"
      "<sheet name=\"Lost\" sheetId=\"3\" state=\"hidden\" r:id=\"rId7\"/><sheet name=\"B\" sheetId=\"4\" r:id=\"rId2\"/></sheets>"
      "<definedNames><definedName name=\"_xlnm.Print_Area\" localSheetId=\"3\">B!$A$1:$C$3</definedName>"
      "<definedName name=\"Hidden\" localSheetId=\"1\" hidden=\"1\">A!$A$1</definedName></definedNames>",
      Rel("rId1", "worksheet", "worksheets/sheet1.xml") + Rel("rId2", "worksheet", "worksheets/sheet2.xml"),
      {{QStringLiteral("xl/worksheets/sheet1.xml"), Sheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>")},
       {QStringLiteral("xl/worksheets/sheet2.xml"), Sheet("<row r=\"1\"><c r=\"A1\"><v>2</v></c></row>")}});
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
  const QByteArray macro = "<xm:macrosheet xmlns=\"" + KMainNs + "\" xmlns:xm=\"http://schemas.microsoft.com/office/excel/2006/main\">"
                           "<sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>2</v></c><c r=\"B1\"><v>7</v></c></row></sheetData></xm:macrosheet>";
  const QByteArray package = Package(
      "<sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"Macro1\" sheetId=\"2\" r:id=\"rId2\"/></sheets>",
      Rel("rId1", "worksheet", "worksheets/sheet1.xml") +
          "<Relationship Id=\"rId2\" Type=\"http://schemas.microsoft.com/office/2006/relationships/xlMacrosheet\" Target=\"macrosheets/sheet1.xml\"/>" +
          Rel("rId3", "sharedStrings", "sharedStrings.xml"),
      {{QStringLiteral("xl/worksheets/sheet1.xml"), Sheet("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>1</v></c></row>")},
       {QStringLiteral("xl/macrosheets/sheet1.xml"), macro},
       {QStringLiteral("xl/sharedStrings.xml"),
        "<sst xmlns=\"" + KMainNs + "\"><si><t>unused</t></si><si><t>sheet text</t></si><si><t>=RETURN()</t></si></sst>"}});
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
  const QByteArray package = Package(
      "<sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets>",
      Rel("rId1", "worksheet", "worksheets/sheet1.xml") + Rel("rId2", "sheetMetadata", "metadata.xml"),
      {{QStringLiteral("xl/worksheets/sheet1.xml"),
        Sheet("<row r=\"1\"><c r=\"A1\" cm=\"1\"><f t=\"array\" ref=\"A1:A3\">_xlfn.SEQUENCE(3)</f><v>1</v></c>"
              "<c r=\"B1\" t=\"e\" vm=\"1\"><v>#VALUE!</v></c><c r=\"C1\" t=\"e\" vm=\"2\"><v>#VALUE!</v></c>"
              "<c r=\"D1\" t=\"inlineStr\" ph=\"1\"><is><t>x</t></is></c></row>"
              "<row r=\"2\"><c r=\"A2\"><v>2</v></c></row><row r=\"3\"><c r=\"A3\"><v>3</v></c></row>")},
       {QStringLiteral("xl/metadata.xml"), "<metadata xmlns=\"" + KMainNs + "\"/>"}});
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
  const QByteArray vml =
      "<xml xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
      "xmlns:x=\"urn:schemas-microsoft-com:office:excel\"><o:shapelayout v:ext=\"edit\"><o:idmap v:ext=\"edit\" data=\"1\"/></o:shapelayout>"
      "<v:shapetype id=\"_x0000_t201\" coordsize=\"21600,21600\" o:spt=\"201\"/>"
      "<v:shape id=\"_x0000_s1025\" type=\"#_x0000_t201\"><x:ClientData ObjectType=\"Checkbox\"><x:Row>5</x:Row><x:Column>5</x:Column></x:ClientData></v:shape>"
      "<v:shape id=\"_x0000_s1026\" type=\"#_x0000_t202\"><x:ClientData ObjectType=\"Note\"><x:Anchor>keep-me</x:Anchor><x:Row>0</x:Row><x:Column>0</x:Column></x:ClientData></v:shape>"
      "</xml>";
  const QByteArray package = Package(
      "<sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"T\" sheetId=\"2\" r:id=\"rId2\"/></sheets>",
      Rel("rId1", "worksheet", "worksheets/sheet1.xml") + Rel("rId2", "worksheet", "worksheets/sheet2.xml"),
      {{QStringLiteral("xl/worksheets/sheet1.xml"), Sheet("", "<legacyDrawing r:id=\"rId2\"/>")},
       {QStringLiteral("xl/worksheets/sheet2.xml"), Sheet("")},
       {QStringLiteral("xl/worksheets/_rels/sheet1.xml.rels"),
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
            Rel("rId1", "comments", "../comments1.xml") + Rel("rId2", "vmlDrawing", "../drawings/vmlDrawing1.vml") + "</Relationships>"},
       {QStringLiteral("xl/comments1.xml"),
        "<comments xmlns=\"" + KMainNs + "\"><authors><author>a</author></authors><commentList>"
        "<comment ref=\"A1\" authorId=\"0\"><text><t>one</t></text></comment></commentList></comments>"},
       {QStringLiteral("xl/drawings/vmlDrawing1.vml"), vml}});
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
  const QByteArray strictMain = "http://purl.oclc.org/ooxml/spreadsheetml/main";
  const QByteArray strictRel = "http://purl.oclc.org/ooxml/officeDocument/relationships";
  const QByteArray package = TestSupport::MakeZip({
      {QStringLiteral("[Content_Types].xml"),
       "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
       "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
       "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>"},
      {QStringLiteral("_rels/.rels"),
       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
       "Type=\"http://purl.oclc.org/ooxml/officeDocument/relationships/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
      {QStringLiteral("xl/workbook.xml"),
       "<workbook xmlns=\"" + strictMain + "\" xmlns:r=\"" + strictRel + "\" conformance=\"strict\"><sheets>"
       "<sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets><externalReferences><externalReference r:id=\"rId5\"/></externalReferences>"
       "<calcPr calcId=\"191029\"/><pivotCaches><pivotCache cacheId=\"3\" r:id=\"rId4\"/></pivotCaches></workbook>"},
      {QStringLiteral("xl/_rels/workbook.xml.rels"),
       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
       "<Relationship Id=\"rId1\" Type=\"http://purl.oclc.org/ooxml/officeDocument/relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
       "<Relationship Id=\"rId2\" Type=\"http://purl.oclc.org/ooxml/officeDocument/relationships/styles\" Target=\"styles.xml\"/>"
       "<Relationship Id=\"rId4\" Type=\"http://purl.oclc.org/ooxml/officeDocument/relationships/pivotCacheDefinition\" Target=\"pivotCache/pivotCacheDefinition1.xml\"/>"
       "<Relationship Id=\"rId5\" Type=\"http://purl.oclc.org/ooxml/officeDocument/relationships/externalLink\" Target=\"externalLinks/externalLink1.xml\"/>"
       "</Relationships>"},
      {QStringLiteral("xl/worksheets/sheet1.xml"),
       "<worksheet xmlns=\"" + strictMain + "\"><sheetData><row r=\"1\"><c r=\"A1\" s=\"1\"><v>1</v></c></row></sheetData></worksheet>"},
      {QStringLiteral("xl/styles.xml"),
       "<styleSheet xmlns=\"" + strictMain + "\"><fonts count=\"1\"><font><sz val=\"11\"/></font></fonts>"
       "<cellXfs count=\"2\"><xf numFmtId=\"0\"/><xf numFmtId=\"10\"/></cellXfs><cellStyles count=\"1\">"
       "<cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles><dxfs count=\"1\"><dxf><font><b/></font></dxf></dxfs>"
       "<tableStyles count=\"0\" defaultTableStyle=\"TableStyleMedium2\"/></styleSheet>"},
      {QStringLiteral("xl/pivotCache/pivotCacheDefinition1.xml"), "<pivotCacheDefinition/>"},
      {QStringLiteral("xl/externalLinks/externalLink1.xml"), "<externalLink/>"},
  });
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
  // An overlapping merged range never reaches the writer: the model refuses it.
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
  SetMaxCellsPerWorkbook(2500);
  EXPECT_NO_THROW(wb.LoadFromBytes(package));
  SetMaxCellsPerWorkbook(0);
  EXPECT_EQ(MaxCellsPerWorkbook(), KDefaultMaxCells);
}
