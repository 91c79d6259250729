// The in-place row scanner against the streaming XML parser, which reads the same rows through
// expat: every worksheet of the corpus and a table of small sheets with the XML forms real
// writers use (prefixes, references, CDATA, comments, rich and phonetic inline strings, shared
// and array formulas, kept cell attributes) must come out identical in everything the model and
// the kept extras hold, and broken rows must be refused by both.

#include "TestSupport.h"
#include "XlsxFixtures.h"

#include "core/Errors.h"
#include "sheet/Workbook.h"
#include "sheet/xlsx/XlsxExtras.h"
#include "sheet/xlsx/XlsxPackage.h"
#include "sheet/xlsx/XlsxParts.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <sstream>

namespace {

// Renders one read sheet as text, one fact per line, so two readings can be compared line by line
// and the first difference pinpointed. Every field the model and the kept extras hold is printed,
// so any disagreement between the readers shows up as a differing line.
std::string Dump(const TWorkbook &AWorkbook, const TSheet &ASheet, const TXlsxSheetExtras &AExtras,
                 const std::vector<TXlsxPendingLink> &ALinks) {
  std::ostringstream o;
  const TStringTable &strings = AWorkbook.Strings();
  o << "protected " << ASheet.IsProtected() << "\n";
  for (const TRowRecord &row : ASheet.Rows()) {
    o << "row " << row.Index << " ht " << row.Height << " s " << row.Style << " f " << int(row.Flags) << " o "
      << int(row.OutlineLevel) << "\n";
    for (const TCellRecord &c : row.Cells) {
      // The numeric value is printed by its raw bit pattern rather than as a decimal, so the
      // readings match only when both doubles are bit-identical, down to the sign of a zero.
      o << "  c " << c.Col << " s " << c.Style << " t " << int(c.Type()) << " bits " << c.Bits;
      if (c.Type() == TCellType::ctNumber) {
        std::uint64_t bits;
        std::memcpy(&bits, &c.Value.Number, sizeof bits);
        o << " n " << bits;
      } else if (c.Type() != TCellType::ctEmpty) {
        o << " i " << c.Value.Index;
        // Booleans keep their value in the index and are never looked up as strings. Only indexes
        // below the table's count are resolved to text, so an index that names no string is dumped
        // as the number alone.
        if (c.Type() != TCellType::ctBoolean && int(c.Value.Index) < strings.Count())
          o << " \"" << strings.Text(int(c.Value.Index)).toStdString() << "\"";
      }
      o << "\n";
    }
  }
  for (const TFormula &f : ASheet.Formulas()) {
    o << "formula \"" << f.Text.toStdString() << "\" k " << int(f.Kind) << " ref " << f.Ref.Left << ","
      << f.Ref.Top << "," << f.Ref.Right << "," << f.Ref.Bottom << " si " << f.SharedIndex << " at "
      << f.MasterRow << "," << f.MasterCol;
    for (const auto &opt : f.Options) o << " " << opt.first.toStdString() << "=" << opt.second.toStdString();
    o << "\n";
  }
  for (const TCellRange &m : ASheet.MergedRanges()) o << "merge " << m.Left << "," << m.Top << "," << m.Right << "," << m.Bottom << "\n";
  for (const TColumnRange &c : ASheet.Columns()) o << "col " << c.First << "-" << c.Last << " w " << c.Width << " s " << c.Style << "\n";
  for (const TXlsxPendingLink &l : ALinks)
    o << "link " << l.RelId.toStdString() << " " << l.Link.Location.toStdString() << " " << l.Link.Range.Left << ","
      << l.Link.Range.Top << "\n";
  o << "root " << AExtras.RootAttributes.toStdString() << "\n";
  for (const auto &item : AExtras.Items) o << "item " << item.Name.toStdString() << " " << item.Xml.toStdString() << "\n";
  // The kept XML is appended with no separator and brings its own leading space, giving lines such
  // as attrs 7,0 cm="1" vm="2" ph="1" t 1 f 1.
  for (const auto &[cell, attrs] : AExtras.CellAttributes)
    o << "attrs " << cell.first << "," << cell.second << attrs.Xml.toStdString() << " t " << int(attrs.Type) << " f "
      << attrs.Formula << "\n";
  o << "vml " << AExtras.VmlRelId.toStdString() << "\n";
  return o.str();
}

// One worksheet part read into a fresh workbook; the dump, or "error: " and the kind of error.
std::string ReadPart(const TZipReader &AZip, const QString &APart, bool AStreamRows) {
  TWorkbook wb;
  TSheet &sheet = wb.AddSheet(QStringLiteral("S"));
  TXlsxSheetExtras extras;
  std::vector<TXlsxPendingLink> links;
  TXlsxSheetReadContext context;
  // The limits are set high enough that the corpus sheets read in full. Both readers then stop
  // only on malformed XML, not on size.
  context.SharedStringCount = 1 << 30;
  context.CellFormatCount = 0x10000;
  context.CellsLeft = 50'000'000;
  // False selects the in-place row scanner and true the expat-based streaming parser. The same
  // part, zip and limits are used for both, so only the row reading path differs.
  context.StreamRows = AStreamRows;
  try {
    ReadWorksheet(AZip, APart, sheet, extras, links, context, nullptr);
  } catch (const TLimitExceededError &) {
    return "error: limit";
  } catch (const TFileFormatError &) {
    return "error: format";
  }
  return Dump(wb, sheet, extras, links);
}

// "" when equal, else the first line that differs in both readings.
std::string FirstDifference(const std::string &AScanned, const std::string &AStreamed) {
  std::istringstream a(AScanned), b(AStreamed);
  std::string la, lb;
  for (int line = 1;; ++line) {
    const bool ha = bool(std::getline(a, la)), hb = bool(std::getline(b, lb));
    if (!ha && !hb) return std::string();
    if (!ha || !hb || la != lb)
      return "line " + std::to_string(line) + ": scanned [" + (ha ? la : "(end)") + "] streamed [" + (hb ? lb : "(end)") + "]";
  }
}

QByteArray OneSheetPackage(const QByteArray &ASheetXml) {
  return TestSupport::MakeZip({{QStringLiteral("xl/worksheets/sheet1.xml"), ASheetXml}});
}

std::pair<std::string, std::string> BothReadings(const QByteArray &ASheetXml) {
  const QByteArray package = OneSheetPackage(ASheetXml);
  TZipReader zip(&package, QStringLiteral("t.xlsx"));
  const QString part = QStringLiteral("xl/worksheets/sheet1.xml");
  // The scanned reading comes first and the streamed one second, the order FirstDifference
  // expects.
  return {ReadPart(zip, part, false), ReadPart(zip, part, true)};
}

} // namespace

TEST(XlsxRowScan, EveryCorpusWorksheetReadsAsTheStreamingParserReadsIt) {
  const QString corpus = TestSupport::CorpusDir();
  if (corpus.isEmpty()) GTEST_SKIP() << "corpus not present";
  // The pattern matches sheet parts at any depth, ignoring case. It accepts
  // xl/worksheets/sheet1.xml but not xl/worksheets/_rels/sheet1.xml.rels, because [^/]+ allows no
  // further slash and the name must end in .xml.
  const QRegularExpression sheetPart(QStringLiteral("(^|/)(worksheets|macrosheets|dialogsheets)/[^/]+\\.xml$"),
                                     QRegularExpression::CaseInsensitiveOption);
  int compared = 0;
  QDirIterator it(corpus + QStringLiteral("/files"), {QStringLiteral("*.xlsx"), QStringLiteral("*.xlsm")}, QDir::Files,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    std::unique_ptr<TZipReader> zip;
    try {
      zip = std::make_unique<TZipReader>(nullptr, path);
    } catch (const TTabulyxError &) {
      continue; // not a package: the corpus test covers how it is refused
    }
    for (const QString &member : zip->MemberNames()) {
      if (!sheetPart.match(member).hasMatch()) continue;
      SCOPED_TRACE(QString(path + QStringLiteral(" ") + member).toStdString());
      std::string scanned, streamed;
      // Both reads share one handler. If either throws something other than a format or limit
      // error, the part is skipped and not counted, even when the other reader succeeded.
      try {
        scanned = ReadPart(*zip, member, false);
        streamed = ReadPart(*zip, member, true);
      } catch (const TTabulyxError &) {
        // Damage below the XML (checksums, encryption) fails both alike.
        continue;
      }
      EXPECT_EQ(FirstDifference(scanned, streamed), "");
      ++compared;
    }
  }
  // A corpus that matched few or no sheet parts would otherwise pass without comparing anything.
  // At least 101 compared parts are required.
  EXPECT_GT(compared, 100);
}

TEST(XlsxRowScan, XmlFormsOfRealWritersReadAlike) {
  struct TCase {
    const char *Name;
    QByteArray Rows;
    const char *Expect; // a line the dump must hold
  };
  // Agreement alone would pass if both readers were wrong in the same way, so each case also pins
  // one expected dump line. Indexes are zero-based: r='2' becomes row 1, and ref="A6:A8" becomes
  // 0,5,0,7 with the master cell at 5,0. The row without an r is expected at index 11, one past
  // the row r="11" (index 10). Tab and CRLF in an attribute each become one space, so the aca
  // value reads as x y z. The text a_x000D_b is expected as a, a carriage return, then b.
  const std::array cases{
      TCase{"references in texts and formulas",
            R"(<row r="1"><c r="A1" t="str"><f>"a&amp;b"&amp;CHAR(60)&lt;&gt;"&#x4E2D;&#20013;"</f><v>a&amp;b&lt;&#x1F600;</v></c>)"
            R"(<c r="B1" t="inlineStr"><is><t>x&quot;y&apos;z</t></is></c></row>)",
            "formula \"\"a&b\"&CHAR(60)<>\"中中\"\""},
      TCase{"prefixed elements and single quotes",
            R"(<x:row r='2' ht='20' customHeight='1'><x:c r='C2' s='3' t='b'><x:v>1</x:v></x:c></x:row>)",
            "row 1 ht 20 s 0 f 2 o 0"},
      TCase{"CDATA, comments and processing instructions among the cells",
            R"(<!-- before --><row r="3"><?pi x?><c r="A3" t="str"><v><![CDATA[<a&b>]]>!</v></c><!-- x --><c r="B3"><v>4<!-- c -->2</v></c></row>)",
            "\"<a&b>!\""},
      TCase{"line breaks in text and attributes",
            "<row r=\"4\"><c r=\"A4\" t=\"inlineStr\"><is><t>a\r\nb\rc&#13;</t></is></c><c r=\"B4\"><f t=\"array\" ref=\"B4\" aca=\"x\ty\r\nz\">1</f><v>1</v></c></row>",
            "aca=x y z"},
      TCase{"rich inline string with phonetic runs left out",
            R"(<row r="5"><c r="A5" t="inlineStr"><is><r><rPr><b/></rPr><t xml:space="preserve">东京 </t></r><r><t>都</t></r>)"
            R"(<rPh sb="0" eb="2"><t>トウキョウ</t></rPh><phoneticPr fontId="1"/></is></c></row>)",
            "\"东京 都\""},
      TCase{"shared formulas, a plain column formula and an orphan child",
            R"(<row r="6"><c r="A6"><f t="shared" ref="A6:A8" si="0">B6*2</f><v>2</v></c><c r="B6"><f>C6+1</f><v>1</v></c><c r="C6"><f t="shared" si="9"/><v>3</v></c></row>)"
            R"(<row r="7"><c r="A7"><f t="shared" si="0"/><v>4</v></c><c r="B7"><f>C7+1</f><v>1</v></c></row>)",
            "formula \"B6*2\" k 1 ref 0,5,0,7 si 0 at 5,0"},
      TCase{"kept cell attributes, unknown ones and unknown children",
            R"(<row r="8" spans="1:3" x14ac:dyDescent="0.25" foo="1"><c r="A8" cm="1" vm="2" ph="1" zz="3"><f t="array" ref="A8:A9">SEQUENCE(2)</f><v>1</v><extLst><ext uri="u"><x/></ext></extLst></c><c r="B8" s="70000"/></row>)",
            "attrs 7,0 cm=\"1\" vm=\"2\" ph=\"1\" t 1 f 1"},
      TCase{"empty values, empty rows and cells without references",
            R"(<row r="10"/><row r="11" hidden="1"/><row><c t="s"><v/></c><c t="str"><f>""</f><v></v></c><c t="e"><v> #N/A </v></c><c t="d"><v>2024-02-29T12:00:00</v></c></row>)",
            "row 11 ht -1 s 0 f 0 o 0"},
      TCase{"rows and cells out of order", R"(<row r="20"><c r="C20"><v>3</v></c><c r="A20"><v>1</v></c></row><row r="15"><c r="A15"><v>0.5</v></c></row>)",
            "row 14 ht"},
      TCase{"_xHHHH_ escapes and repeated texts",
            R"(<row r="21"><c r="A21" t="inlineStr"><is><t>a_x000D_b</t></is></c><c r="B21" t="inlineStr"><is><t>a_x000D_b</t></is></c><c r="C21" t="str"><f>A1</f><v>a_x000D_b</v></c></row>)",
            "\"a\rb\""},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    // XlsxFixtures::Sheet wraps the rows into a whole worksheet, and BothReadings puts it in a
    // one-part package before reading it both ways.
    const auto [scanned, streamed] = BothReadings(XlsxFixtures::Sheet(c.Rows));
    EXPECT_EQ(FirstDifference(scanned, streamed), "");
    EXPECT_NE(scanned.find(c.Expect), std::string::npos) << scanned;
  }
}

TEST(XlsxRowScan, BrokenRowsAreRefusedAsFormatErrors) {
  // Each case must be refused by both readers as a format error, never as a limit error and never
  // with a partial dump. This includes the 300-deep nesting under extLst.
  const std::array<std::pair<const char *, QByteArray>, 13> cases{{
      {"mismatched end tag", R"(<row r="1"><c r="A1"><v>1</x></c></row>)"},
      {"cell closed by the row", R"(<row r="1"><c r="A1"><v>1</v></row>)"},
      {"unquoted attribute", R"(<row r=1><c r="A1"><v>1</v></c></row>)"},
      {"less-than in an attribute", R"(<row r="1"><c r="A<1"><v>1</v></c></row>)"},
      {"unknown entity", R"(<row r="1"><c r="A1" t="str"><v>&nbsp;</v></c></row>)"},
      {"reference to NUL", R"(<row r="1"><c r="A1" t="str"><v>&#0;</v></c></row>)"},
      {"reference to a surrogate", R"(<row r="1"><c r="A1" t="str"><v>&#xD800;</v></c></row>)"},
      {"unended reference", R"(<row r="1"><c r="A1" t="str"><v>a&amp b</v></c></row>)"},
      {"unended comment", R"(<row r="1"><!-- <c r="A1"/></row>)"},
      {"attributes run together", R"(<row r="1"><c r="A1"s="1"><v>1</v></c></row>)"},
      {"stray end tag", R"(</c><row r="1"/>)"},
      {"rows ended under another prefix", R"(<row r="1"><c r="A1"><v>1</v></c></row></x:sheetData><sheetData>)"},
      {"nesting too deep", QByteArray(R"(<row r="1"><c r="A1"><extLst>)") + QByteArray("<a>").repeated(300) +
                                  QByteArray("</a>").repeated(300) + "</extLst></c></row>"},
  }};
  for (const auto &[name, rows] : cases) {
    SCOPED_TRACE(name);
    const auto [scanned, streamed] = BothReadings(XlsxFixtures::Sheet(rows));
    // The comparison is exact, so a reader that accepts a broken row produces a dump instead of
    // the error text and fails.
    EXPECT_EQ(scanned, "error: format");
    EXPECT_EQ(streamed, "error: format");
  }
}
