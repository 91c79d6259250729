// Pictures, shapes and charts on printed pages, checked through what poppler reads back from the
// PDF: the words of titles, labels and legends with their boxes (pdftotext -bbox) and the
// embedded images with their resolution (pdfimages -list), never pixels.

#include "../sheet/XlsxFixtures.h"
#include "PdfTestSupport.h"
#include "pdf/SheetRender.h"
#include "sheet/Workbook.h"

#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct TWord {
  int Page = 0;
  QRectF Box; // points, from the page's top-left corner
  QString Text;
};

QString RunTool(const QString &AProgram, const QStringList &AArgs) {
  QProcess p;
  p.start(AProgram, AArgs);
  if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    ADD_FAILURE() << AProgram.toStdString() << ": " << p.readAllStandardError().toStdString();
    return {};
  }
  return QString::fromUtf8(p.readAllStandardOutput());
}

std::vector<TWord> PdfWords(const QString &APath) {
  std::vector<TWord> out;
  const QString html = RunTool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), APath, QStringLiteral("-")});
  static const QRegularExpression re(QStringLiteral(
      "<page |<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
  int page = 0;
  for (auto it = re.globalMatch(html); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    if (m.captured(0).startsWith(QLatin1String("<page"))) {
      ++page;
      continue;
    }
    out.push_back({page, QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                                QPointF(m.captured(3).toDouble(), m.captured(4).toDouble())),
                   m.captured(5)});
  }
  return out;
}

// The words equal to AText on APage (0: any page).
std::vector<TWord> Find(const std::vector<TWord> &AWords, const QString &AText, int APage = 0) {
  std::vector<TWord> out;
  for (const TWord &w : AWords)
    if (w.Text == AText && (APage == 0 || w.Page == APage)) out.push_back(w);
  return out;
}

bool Inside(const std::vector<TWord> &AWords, const QString &AText, int APage, const QRectF &ARect) {
  for (const TWord &w : Find(AWords, AText, APage))
    if (ARect.contains(w.Box.center())) return true;
  return false;
}

QString WritePdf(const TWorkbook &AWb, const TSheetPrintLayout &ALayout, const QString &APath) {
  QSaveFile out(APath);
  EXPECT_TRUE(out.open(QIODevice::WriteOnly));
  WriteSheetsPdf(out, AWb, {ALayout}, QStringLiteral("t"));
  EXPECT_TRUE(out.commit());
  return APath;
}

// Page geometry of the fixtures: default margins (0.75 in at the sides, 1 in at top and bottom),
// columns of 48 pt (64 px of Calibri 11), rows of 15 pt, so 46 rows to an A4 page.
constexpr double KLeft = 54, KTop = 72, KCol = 48, KRow = 15;
constexpr int KRowsPerPage = 46;

QRectF PageRect(int ARow, int ACol, double AWidth, double AHeight) {
  return QRectF(KLeft + ACol * KCol, KTop + (ARow % KRowsPerPage) * KRow, AWidth, AHeight);
}

} // namespace

// Charts of each type, drawn from a generator's file at their anchors with titles, legends,
// category labels, axis titles and data labels; a chart type not drawn and a picture no reader
// decodes print as labelled frames with one warning each; the pictures are embedded at the size
// their anchors give them; the objects stretch the printed area to three pages.
TEST(DrawingRender, ChartsAndPicturesAtTheirAnchors) {
  if (!PdfTest::HavePoppler()) GTEST_SKIP() << "poppler-utils missing";
  QTemporaryDir dir;
  QImage png(40, 30, QImage::Format_RGB32), jpeg(64, 48, QImage::Format_RGB32);
  png.fill(Qt::red);
  jpeg.fill(Qt::blue);
  ASSERT_TRUE(png.save(dir.filePath(QStringLiteral("p.png"))));
  ASSERT_TRUE(jpeg.save(dir.filePath(QStringLiteral("p.jpg")), "JPEG"));
  const QString xlsx = dir.filePath(QStringLiteral("objects.xlsx"));
  QProcess py;
  py.start(QStringLiteral(TABULYX_SYSTEM_PYTHON),
           {QStringLiteral(TABULYX_OBJECTS_FIXTURE), xlsx, dir.filePath(QStringLiteral("p.png")),
            dir.filePath(QStringLiteral("p.jpg"))});
  ASSERT_TRUE(py.waitForFinished(120000));
  if (py.exitCode() != 0) GTEST_SKIP() << "openpyxl missing: " << py.readAllStandardError().toStdString();

  TWorkbook wb;
  wb.LoadFromFile(xlsx);
  const TSheetPrintLayout lay = LayoutSheet(wb, 0, TPrinterPage());
  ASSERT_EQ(lay.Warnings.size(), 2) << lay.Warnings.join(u'\n').toStdString();
  EXPECT_TRUE(lay.Warnings[0].contains(QLatin1String("EMF")) || lay.Warnings[1].contains(QLatin1String("EMF")));
  EXPECT_TRUE(lay.Warnings.join(u' ').contains(QLatin1String("radar")));
  const QString pdf = WritePdf(wb, lay, dir.filePath(QStringLiteral("objects.pdf")));
  EXPECT_EQ(PdfTest::PdfPageCount(pdf), 3);
  const std::vector<TWord> words = PdfWords(pdf);

  const double chartW = 9 / 2.54 * 72, chartH = 6 / 2.54 * 72;
  struct TChart {
    const char *Title;
    int Row;
    std::vector<const char *> Inside; // further words inside the chart's box
  } charts[] = {
      {"Columns", 7, {"North", "South", "Jan", "Apr", "16"}}, // legend, categories, a data label
      {"Bars", 19, {"North", "Feb"}},
      {"Lines", 31, {"South", "Mar"}},
      {"Areas", 47, {"North", "Apr"}},
      {"Pies", 59, {"Jan", "33%", "21%"}}, // the legend names the points; percentages
      {"Doughnuts", 71, {"Feb", "29%"}},
      {"Scatters", 93, {"NorthAxis", "SouthAxis", "by"}}, // axis titles; a literal series name
      {"(radar)", 105, {}},
  };
  for (const TChart &c : charts) {
    SCOPED_TRACE(c.Title);
    const int page = c.Row / KRowsPerPage + 1;
    const QRectF box = PageRect(c.Row, 1, chartW, chartH);
    const std::vector<TWord> title = Find(words, QString::fromLatin1(c.Title), page);
    ASSERT_FALSE(title.empty());
    const QRectF t = title.front().Box;
    EXPECT_TRUE(box.contains(t.center()));
    if (c.Row != 105) { // titles centred at the top
      EXPECT_NEAR(t.center().x(), box.center().x(), 6);
      EXPECT_LT(t.top() - box.top(), 24);
    }
    for (const char *w : c.Inside) EXPECT_TRUE(Inside(words, QString::fromLatin1(w), page, box)) << w;
  }
  // The frame of the picture no reader decodes, at its absolute place (384 pt, 495 pt).
  EXPECT_TRUE(Inside(words, QStringLiteral("(EMF)"), 1, QRectF(KLeft + 384, KTop + 495, 37.5, 37.5)));

  // page num type width height color comp bpc enc interp object ID x-ppi y-ppi size ratio
  const QStringList lines = RunTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf}).split(u'\n', Qt::SkipEmptyParts);
  std::vector<QStringList> images;
  for (const QString &l : lines.mid(2)) images.push_back(l.simplified().split(u' '));
  ASSERT_EQ(images.size(), 2u) << lines.join(u'\n').toStdString();
  std::sort(images.begin(), images.end(), [](const QStringList &A, const QStringList &B) { return A[3].toInt() < B[3].toInt(); });
  struct TImage {
    int Page, Width, Height, XPpi, YPpi;
  } expected[] = {{1, 40, 30, 96, 96},  // one cell: its own size, 40 x 30 px = 30 x 22.5 pt
                  {1, 64, 48, 48, 38}}; // two cells I21:K27 = 96 x 90 pt
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const QStringList &f = images[i];
    ASSERT_GE(f.size(), 14);
    EXPECT_EQ(f[0].toInt(), expected[i].Page);
    EXPECT_EQ(f[3].toInt(), expected[i].Width);
    EXPECT_EQ(f[4].toInt(), expected[i].Height);
    EXPECT_NEAR(f[12].toInt(), expected[i].XPpi, 1);
    EXPECT_NEAR(f[13].toInt(), expected[i].YPpi, 1);
  }
}

// Shapes and text boxes print with their text inside their outline; a shape far from the cells
// widens what a fit to one page wide must hold.
TEST(DrawingRender, ShapesWithTheirText) {
  if (!PdfTest::HavePoppler()) GTEST_SKIP() << "poppler-utils missing";
  using namespace XlsxFixtures;
  const QByteArray a = "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"";
  auto shape = [&](const char *AGeom, int AFromCol, int AFromRow, int AToCol, int AToRow, const char *AText,
                   const char *AStyle, bool ATextBox = false) -> QByteArray {
    return QByteArray("<xdr:twoCellAnchor><xdr:from><xdr:col>") + QByteArray::number(AFromCol) +
           "</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>" + QByteArray::number(AFromRow) +
           "</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:to><xdr:col>" + QByteArray::number(AToCol) +
           "</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>" + QByteArray::number(AToRow) +
           "</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to><xdr:sp><xdr:nvSpPr><xdr:cNvPr id=\"2\" name=\"S\"/><xdr:cNvSpPr" +
           (ATextBox ? " txBox=\"1\"" : "") + "/></xdr:nvSpPr><xdr:spPr><a:prstGeom prst=\"" + AGeom +
           "\"><a:avLst/></a:prstGeom>" + AStyle + "</xdr:spPr><xdr:txBody><a:bodyPr anchor=\"ctr\"/><a:p><a:pPr algn=\"ctr\"/><a:r>"
           "<a:rPr lang=\"en-US\" sz=\"1400\" b=\"1\"/><a:t>" + AText + "</a:t></a:r></a:p></xdr:txBody></xdr:sp><xdr:clientData/></xdr:twoCellAnchor>";
  };
  // The margins of the page geometry above (a file without them gets narrower ones).
  const QByteArray KMargins = "<pageMargins left=\"0.75\" right=\"0.75\" top=\"1\" bottom=\"1\" header=\"0.5\" footer=\"0.5\"/>";
  const QByteArray solid = "<a:solidFill><a:srgbClr val=\"FFE699\"/></a:solidFill><a:ln w=\"19050\"><a:solidFill><a:schemeClr val=\"accent1\"/></a:solidFill></a:ln>";
  const QByteArray drawing =
      "<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\" " + a + ">" +
      shape("rect", 1, 1, 4, 6, "Boxed", solid) + shape("ellipse", 5, 1, 8, 6, "Round", solid) +
      shape("roundRect", 1, 8, 4, 12, "Curved", solid) + shape("rect", 5, 8, 8, 12, "Loose", "<a:noFill/>", true) +
      "<xdr:twoCellAnchor><xdr:from><xdr:col>1</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>14</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from>"
      "<xdr:to><xdr:col>8</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>16</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to>"
      "<xdr:cxnSp><xdr:nvCxnSpPr><xdr:cNvPr id=\"9\" name=\"L\"/><xdr:cNvCxnSpPr/></xdr:nvCxnSpPr><xdr:spPr>"
      "<a:prstGeom prst=\"line\"/><a:ln w=\"12700\"><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill></a:ln></xdr:spPr></xdr:cxnSp>"
      "<xdr:clientData/></xdr:twoCellAnchor>"
      "</xdr:wsDr>";
  const QByteArray package = Package(
      "<sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets>", Rel("rId1", "worksheet", "worksheets/sheet1.xml"),
      {{QStringLiteral("xl/worksheets/sheet1.xml"),
        Sheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>", KMargins + "<drawing r:id=\"rId1\"/>")},
       {QStringLiteral("xl/worksheets/_rels/sheet1.xml.rels"),
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
            Rel("rId1", "drawing", "../drawings/drawing1.xml") + "</Relationships>"},
       {QStringLiteral("xl/drawings/drawing1.xml"), drawing}});
  TWorkbook wb;
  wb.LoadFromBytes(package);

  const TSheetPrintLayout lay = LayoutSheet(wb, 0, TPrinterPage());
  ASSERT_EQ(lay.Areas.size(), 1u);
  EXPECT_EQ(lay.Areas[0].Range.Right, 7); // the shapes end at the left edge of column I
  EXPECT_EQ(lay.Areas[0].Range.Bottom, 15);
  EXPECT_TRUE(lay.Warnings.isEmpty());
  QTemporaryDir dir;
  const std::vector<TWord> words = PdfWords(WritePdf(wb, lay, dir.filePath(QStringLiteral("shapes.pdf"))));
  struct TCase {
    const char *Text;
    int Row, Col, Rows, Cols;
  } cases[] = {{"Boxed", 1, 1, 5, 3}, {"Round", 1, 5, 5, 3}, {"Curved", 8, 1, 4, 3}, {"Loose", 8, 5, 4, 3}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Text);
    const QRectF box = PageRect(c.Row, c.Col, c.Cols * KCol, c.Rows * KRow);
    const std::vector<TWord> found = Find(words, QString::fromLatin1(c.Text), 1);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NEAR(found.front().Box.center().x(), box.center().x(), 3); // centred both ways
    EXPECT_NEAR(found.front().Box.center().y(), box.center().y(), 4);
  }

  // A shape out at column Z: fitting one page wide now shrinks the page to hold it.
  TWorkbook wide;
  wide.LoadFromBytes(Package(
      "<sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets>", Rel("rId1", "worksheet", "worksheets/sheet1.xml"),
      {{QStringLiteral("xl/worksheets/sheet1.xml"), Sheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>", KMargins + "<drawing r:id=\"rId1\"/>")},
       {QStringLiteral("xl/worksheets/_rels/sheet1.xml.rels"),
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
            Rel("rId1", "drawing", "../drawings/drawing1.xml") + "</Relationships>"},
       {QStringLiteral("xl/drawings/drawing1.xml"),
        "<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\" " + a + ">" +
            shape("rect", 24, 2, 27, 5, "Far", solid) + "</xdr:wsDr>"}}));
  TPrinterPage fit;
  fit.ScaleMode = TScaleMode::smFit;
  const TSheetPrintLayout fitted = LayoutSheet(wide, 0, fit);
  EXPECT_EQ(fitted.Areas.at(0).Range.Right, 26);
  EXPECT_EQ(fitted.PageCount(), 1);
  EXPECT_LT(fitted.ScalePercent, 50);
  EXPECT_EQ(Find(PdfWords(WritePdf(wide, fitted, dir.filePath(QStringLiteral("far.pdf")))), QStringLiteral("Far"), 1).size(), 1u);
}
