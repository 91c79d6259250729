/*
 * Builds small .xlsx packages in memory as ZIP bytes for tests that load, save and read workbooks
 * again. Sheet and Rel make worksheet and relationship XML fragments. Package adds the content
 * types, root relationships and workbook members to the caller's members and zips them all through
 * TestSupport::MakeZip. Each fixture function returns the bytes of one package. StrictPackage
 * builds its members by hand because Package writes transitional namespaces. Member reads one
 * member back out of a package by name.
 */
#pragma once
// Small packages that show what a save must keep (sheets without parts, macro sheets' strings,
// cell metadata, controls beside comment boxes, strict files), shared by the fidelity tests and
// the test that opens what we save with an independent reader.

#include "TestSupport.h"
#include "sheet/xlsx/XlsxPackage.h"

#include <QByteArray>
#include <QString>
#include <utility>
#include <vector>

namespace XlsxFixtures {

// Transitional SpreadsheetML main namespace, the default namespace of the workbook and sheet roots
// built here.
inline const QByteArray KMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// Transitional relationships namespace, bound to the r: prefix so that r:id attributes in workbook
// and sheet XML resolve.
inline const QByteArray KRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
// Prefix of transitional relationship types. Rel appends a short name such as "worksheet" to it,
// so the trailing slash is needed.
inline const QByteArray KRelType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// AAfter lands after sheetData and before the closing tag, where elements such as legacyDrawing
// go. Sheet("") yields a worksheet with an empty sheetData.
inline QByteArray Sheet(const QByteArray &AData, const QByteArray &AAfter = QByteArray()) {
  return "<worksheet xmlns=\"" + KMainNs + "\" xmlns:r=\"" + KRelNs + "\"><sheetData>" + AData + "</sheetData>" +
         AAfter + "</worksheet>";
}

// For example, Rel("rId1", "worksheet", "worksheets/sheet1.xml") writes Type as KRelType followed
// by "worksheet". Targets are written as given, so they are relative to the part that owns the
// relationships file.
inline QByteArray Rel(const char *AId, const char *AType, const char *ATarget) {
  return QByteArray("<Relationship Id=\"") + AId + "\" Type=\"" + KRelType + AType + "\" Target=\"" + ATarget + "\"/>";
}

// A package: the workbook part's inner XML (inside <workbook>), the workbook relationships and
// further members.
inline QByteArray Package(const QByteArray &AWorkbookInner, const QByteArray &AWorkbookRels,
                          std::vector<std::pair<QString, QByteArray>> AMembers, const QByteArray &ATypes = QByteArray()) {
  // The four standard members go in front of the caller's, so [Content_Types].xml is stored first.
  // ATypes lands inside Types after the rels, xml and vml defaults. The root relationship always
  // targets xl/workbook.xml, so targets in AWorkbookRels resolve under xl/.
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
  // AMembers is taken by value, so the insertion above changes only this copy.
  return TestSupport::MakeZip(AMembers);
}

inline QByteArray Member(const QByteArray &APackage, const QString &AName) {
  TZipReader zip(&APackage, QStringLiteral("test.xlsx"));
  // Read is given the name that Find returns, not AName. When Find returns an empty string the
  // result is empty bytes, and a caller cannot tell that apart from an empty member.
  const QString stored = zip.Find(AName);
  return stored.isEmpty() ? QByteArray() : zip.Read(stored);
}

// Four sheets: a worksheet, a dialog sheet with an empty r:id, a sheet whose relationship is
// missing, a worksheet; local names on the last and the second, the last one active.
// AAreaSheet: the sheet the print area belongs to (readers that count only sheets with parts
// cannot open a file whose local name points past their count).
inline QByteArray PartlessSheetsPackage(int AAreaSheet = 3) {
  // Only A and B have parts (rId1, rId2). Dialog1 has an empty r:id, and Lost names rId7, which
  // the workbook relationships do not define. activeTab 3 counts the partless sheets and so means
  // B. The Hidden name's localSheetId 1 is Dialog1. With the default AAreaSheet of 3, a reader
  // that skips partless sheets sees two sheets, so 3 is past its count; 0 keeps the print area on
  // A.
  return Package(
      "<bookViews><workbookView activeTab=\"3\"/></bookViews><sheets>"
      "<sheet name=\"A\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"Dialog1\" sheetId=\"2\" r:id=\"\"/>"
      "<sheet name=\"Lost\" sheetId=\"3\" state=\"hidden\" r:id=\"rId7\"/><sheet name=\"B\" sheetId=\"4\" r:id=\"rId2\"/></sheets>"
      "<definedNames><definedName name=\"_xlnm.Print_Area\" localSheetId=\"" + QByteArray::number(AAreaSheet) + "\">B!$A$1:$C$3</definedName>"
      "<definedName name=\"Hidden\" localSheetId=\"1\" hidden=\"1\">A!$A$1</definedName></definedNames>",
      Rel("rId1", "worksheet", "worksheets/sheet1.xml") + Rel("rId2", "worksheet", "worksheets/sheet2.xml"),
      {{QStringLiteral("xl/worksheets/sheet1.xml"), Sheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>")},
       {QStringLiteral("xl/worksheets/sheet2.xml"), Sheet("<row r=\"1\"><c r=\"A1\"><v>2</v></c></row>")}});
}

// A worksheet and a macro sheet whose text cell indexes the shared strings.
inline QByteArray MacroSheetPackage() {
  // The root carries the xm: prefix while its children use the default main namespace. A1 is a
  // shared-string cell at index 2, the only cell that uses that string.
  const QByteArray macro = "<xm:macrosheet xmlns=\"" + KMainNs + "\" xmlns:xm=\"http://schemas.microsoft.com/office/excel/2006/main\">"
                           "<sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>2</v></c><c r=\"B1\"><v>7</v></c></row></sheetData></xm:macrosheet>";
  // String 0 is used by no cell, string 1 by the worksheet's A1 and string 2 by the macro sheet's
  // A1. A save that writes the table again must keep the macro cell pointing at its own text. The
  // macro sheet's relationship type is outside KRelType, so it is spelled out here.
  return Package(
      "<sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"Macro1\" sheetId=\"2\" r:id=\"rId2\"/></sheets>",
      Rel("rId1", "worksheet", "worksheets/sheet1.xml") +
          "<Relationship Id=\"rId2\" Type=\"http://schemas.microsoft.com/office/2006/relationships/xlMacrosheet\" Target=\"macrosheets/sheet1.xml\"/>" +
          Rel("rId3", "sharedStrings", "sharedStrings.xml"),
      {{QStringLiteral("xl/worksheets/sheet1.xml"), Sheet("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>1</v></c></row>")},
       {QStringLiteral("xl/macrosheets/sheet1.xml"), macro},
       {QStringLiteral("xl/sharedStrings.xml"),
        "<sst xmlns=\"" + KMainNs + "\"><si><t>unused</t></si><si><t>sheet text</t></si><si><t>=RETURN()</t></si></sst>"}});
}

// A dynamic array (cm), pictures in cells (vm) and show-phonetic (ph).
inline QByteArray CellMetadataPackage() {
  // A1's array formula spills over A1:A3 and carries cm="1"; rows 2 and 3 hold the spilled 2 and 3
  // as plain cells. B1 and C1 are error cells with vm 1 and 2, and D1 is an inline string with
  // ph="1". metadata.xml is an empty element, so the attributes themselves are what a save has to
  // carry.
  return Package(
      "<sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets>",
      Rel("rId1", "worksheet", "worksheets/sheet1.xml") + Rel("rId2", "sheetMetadata", "metadata.xml"),
      {{QStringLiteral("xl/worksheets/sheet1.xml"),
        Sheet("<row r=\"1\"><c r=\"A1\" cm=\"1\"><f t=\"array\" ref=\"A1:A3\">_xlfn.SEQUENCE(3)</f><v>1</v></c>"
              "<c r=\"B1\" t=\"e\" vm=\"1\"><v>#VALUE!</v></c><c r=\"C1\" t=\"e\" vm=\"2\"><v>#VALUE!</v></c>"
              "<c r=\"D1\" t=\"inlineStr\" ph=\"1\"><is><t>x</t></is></c></row>"
              "<row r=\"2\"><c r=\"A2\"><v>2</v></c></row><row r=\"3\"><c r=\"A3\"><v>3</v></c></row>")},
       {QStringLiteral("xl/metadata.xml"), "<metadata xmlns=\"" + KMainNs + "\"/>"}});
}

// Sheet S: a comment on A1 whose legacy drawing also holds a check box; sheet T: no drawing.
inline QByteArray CommentsWithControlsPackage() {
  // One legacy drawing holds a Checkbox control at row 5, column 5, and the Note for A1 at row 0,
  // column 0. The Note's Anchor holds the marker text keep-me instead of coordinates, so a shape
  // written back as read can be told from a rebuilt one.
  const QByteArray vml =
      "<xml xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
      "xmlns:x=\"urn:schemas-microsoft-com:office:excel\"><o:shapelayout v:ext=\"edit\"><o:idmap v:ext=\"edit\" data=\"1\"/></o:shapelayout>"
      "<v:shapetype id=\"_x0000_t201\" coordsize=\"21600,21600\" o:spt=\"201\"/>"
      "<v:shape id=\"_x0000_s1025\" type=\"#_x0000_t201\"><x:ClientData ObjectType=\"Checkbox\"><x:Row>5</x:Row><x:Column>5</x:Column></x:ClientData></v:shape>"
      "<v:shape id=\"_x0000_s1026\" type=\"#_x0000_t202\"><x:ClientData ObjectType=\"Note\"><x:Anchor>keep-me</x:Anchor><x:Row>0</x:Row><x:Column>0</x:Column></x:ClientData></v:shape>"
      "</xml>";
  // S reaches the VML through legacyDrawing rId2. The comments part is linked only by its
  // relationship rId1, and no element in the sheet names it. T has no relationships member.
  return Package(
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
}

// A strict workbook with pivot caches, external references, calcPr, dxfs and cell styles.
inline QByteArray StrictPackage() {
  // These strict namespaces replace the transitional ones in every part. Package would write the
  // transitional forms, so this package is zipped directly.
  const QByteArray strictMain = "http://purl.oclc.org/ooxml/spreadsheetml/main";
  const QByteArray strictRel = "http://purl.oclc.org/ooxml/officeDocument/relationships";
  // styles.xml is reached only through its relationship, while the external reference and the
  // pivot cache are named by r:id. A1's style 1 selects the second xf, numFmtId 10. The pivot
  // cache definition is a bare element with no namespace, and the external link's own relationship
  // is External.
  return TestSupport::MakeZip({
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
      {QStringLiteral("xl/externalLinks/externalLink1.xml"),
       "<externalLink xmlns=\"" + strictMain + "\" xmlns:r=\"" + strictRel + "\"><externalBook r:id=\"rId1\"/></externalLink>"},
      {QStringLiteral("xl/externalLinks/_rels/externalLink1.xml.rels"),
       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
       "Type=\"http://purl.oclc.org/ooxml/officeDocument/relationships/externalLinkPath\" Target=\"other.xlsx\" TargetMode=\"External\"/></Relationships>"},
  });
}

} // namespace XlsxFixtures
