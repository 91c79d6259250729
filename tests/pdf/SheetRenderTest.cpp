#include "PdfTestSupport.h"
#include "pdf/SheetRender.h"
#include "sheet/Workbook.h"
#include "core/TextCodec.h"
#include "sheet/xlsx/XlsxExtras.h"

#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QString WritePdf(const TWorkbook &AWb, const TPrinterPage &APage, const QString &APath) {
  std::vector<TSheetPrintLayout> lays;
  for (int i = 0; i < AWb.SheetCount(); ++i) lays.push_back(LayoutSheet(AWb, i, APage));
  QSaveFile out(APath);
  EXPECT_TRUE(out.open(QIODevice::WriteOnly));
  WriteSheetsPdf(out, AWb, lays, QStringLiteral("t"));
  EXPECT_TRUE(out.commit());
  return APath;
}

// True when every entry of the PDF's cross-reference table points at its object, as a reader
// that trusts the table needs (poppler quietly rebuilds a broken one).
bool XrefPointsAtObjects(const QString &APath) {
  QFile file(APath);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray pdf = file.readAll();
  const qsizetype at = pdf.lastIndexOf("startxref\n");
  const qsizetype xref = at < 0 ? -1 : pdf.mid(at + 10, 12).split('\n').front().toLongLong();
  if (xref < 0 || !pdf.mid(xref).startsWith("xref\n0 ")) return false;
  const qsizetype first = pdf.indexOf('\n', xref + 5) + 1;
  const int count = pdf.mid(xref + 7, first - xref - 8).toInt();
  for (int i = 1; i < count; ++i) {
    const QByteArray entry = pdf.mid(first + 20 * i, 20);
    if (entry.at(17) == 'n' && !pdf.mid(entry.left(10).toLongLong()).startsWith(QByteArray(QByteArray::number(i) + " 0 obj")))
      return false;
  }
  return true;
}

} // namespace

// Every character of the common Chinese set (GB2312 level 1, 3755 ideographs, among them the
// ones that share their glyph with a Kangxi radical such as 一 and 人) comes back from the PDF
// as the same character, whichever CJK font draws them (Noto CJK maps radicals and ideographs
// to one glyph).
TEST(SheetRender, ChineseTextExtractsAsDrawn) {
  if (!PdfTest::HavePoppler()) GTEST_SKIP() << "poppler-utils missing";
  for (const QString font : {QStringLiteral("Calibri"), QStringLiteral("Noto Sans CJK SC")}) {
  SCOPED_TRACE(font.toStdString());
  QTemporaryDir dir;
  TWorkbook wb;
  wb.Styles().Fonts.front().Name = font;
  QStringList lines;
  for (int hi = 0xB0; hi <= 0xD7; ++hi) {
    QByteArray gb;
    for (int lo = 0xA1; lo <= 0xFE && !(hi == 0xD7 && lo > 0xF9); ++lo) gb.append(char(hi)).append(char(lo));
    lines << DecodeGbk(gb);
  }
  for (int i = 0; i < lines.size(); ++i) wb.Sheet(0).SetString(i, 0, lines[i]);
  wb.Sheet(0).SetColumnWidth(0, 255);
  TPrinterPage page;
  page.DMPaper = 8;
  page.Orientation = TPageOrientation::poLandscape;
  page.ScaleMode = TScaleMode::smFit;
  const QString path = WritePdf(wb, page, dir.filePath(QStringLiteral("zh.pdf")));
  const QString text = PdfTest::PdfText(path);
  ASSERT_FALSE(text.isEmpty());
  for (const QString &line : lines)
    for (QChar ch : line)
      if (!text.contains(ch)) ADD_FAILURE() << "missing " << QString(ch).toStdString() << " U+" << std::hex << int(ch.unicode());
  }
}

// What a page shows and leaves out, read back through pdftotext: hidden rows and columns are
// left out, a number too wide for its column shows as '#', a merged block crossing a page break
// keeps its text, and characters no installed font has still give a document.
TEST(SheetRender, PagesShowWhatThePrintShows) {
  if (!PdfTest::HavePoppler()) GTEST_SKIP() << "poppler-utils missing";
  QTemporaryDir dir;
  TWorkbook wb;
  TSheet &s = wb.Sheet(0);
  s.SetString(0, 0, QStringLiteral("可见"));
  s.SetString(1, 0, QStringLiteral("隐藏行"));
  s.SetRowHidden(1, true);
  s.SetString(0, 2, QStringLiteral("隐藏列"));
  s.SetColumnHidden(2, true);
  s.SetNumber(2, 1, 123456789012.0);
  s.SetColumnWidth(1, 3);
  TCellFormat fixed;
  fixed.NumFmtId = 2; // 0.00
  s.SetCellStyle(2, 1, wb.Styles().AddCellFormat(fixed));
  // Rows 40..60 merged in column A across the break after row 47.
  for (int r = 3; r < 80; ++r) s.SetNumber(r, 3, r);
  s.AddMergedRange({0, 40, 0, 60});
  s.SetString(40, 0, QStringLiteral("合并块"));
  s.SetString(79, 0, QStringLiteral("线形文字𐀀𐀁 😀 ᠮᠣᠩᠭᠣᠯ"));
  TCellFormat upright;
  upright.Alignment.TextRotation = 90;
  s.SetString(0, 4, QStringLiteral("竖写标题"));
  s.SetCellStyle(0, 4, wb.Styles().AddCellFormat(upright));
  s.SetRowHeight(0, 60);
  const QString path = WritePdf(wb, TPrinterPage(), dir.filePath(QStringLiteral("show.pdf")));
  EXPECT_EQ(PdfTest::PdfPageCount(path), 2);
  const QString text = PdfTest::PdfText(path);
  EXPECT_TRUE(text.contains(QStringLiteral("可见")));
  EXPECT_FALSE(text.contains(QStringLiteral("隐藏行")));
  EXPECT_FALSE(text.contains(QStringLiteral("隐藏列")));
  EXPECT_FALSE(text.contains(QStringLiteral("123456789012")));
  EXPECT_TRUE(text.contains(QStringLiteral("##")));
  EXPECT_TRUE(text.contains(QStringLiteral("合并块")));
  EXPECT_TRUE(text.contains(QStringLiteral("线形文字")));
  EXPECT_TRUE(text.contains(QStringLiteral("竖写标题")));
}

// A small sheet of averages and ratios in standard columns: General numbers wider than their
// column print shortened as a spreadsheet program shows them, never as '#' nor cut; a number
// under an explicit format that does not fit prints as '#'. English text in Calibri's stand-in
// extracts with its letters ("ff", "fi", "ti" are not set as ligature glyphs).
TEST(SheetRender, NumbersFitAndLatinTextExtractsAsWritten) {
  if (!PdfTest::HavePoppler()) GTEST_SKIP() << "poppler-utils missing";
  QTemporaryDir dir;
  TWorkbook wb;
  TSheet &s = wb.Sheet(0);
  const double values[] = {1.0 / 3, 2.0 / 3, 3.14159265358979, 1234567.891, 123456789012.0};
  for (int c = 0; c < 5; ++c) s.SetNumber(0, c, values[c]);
  s.SetNumber(1, 5, 1234.5678901);
  s.SetColumnWidth(5, 6);
  s.SetNumber(2, 6, 1234.5678901);
  TCellFormat fixed;
  fixed.NumFmtId = 2; // 0.00
  s.SetCellStyle(2, 6, wb.Styles().AddCellFormat(fixed));
  s.SetColumnWidth(6, 6);
  const QString prose = QStringLiteral("Effective after the office staff fixed the affiliation traffic figures");
  s.SetString(4, 2, prose);
  const QString path = WritePdf(wb, TPrinterPage(), dir.filePath(QStringLiteral("fit.pdf")));
  const QString text = PdfTest::PdfText(path);
  for (const char *shown : {"0.333333", "0.666667", "3.141593", "1234568", "1.23E+11", "1235"})
    EXPECT_TRUE(text.contains(QLatin1String(shown))) << shown << " in\n" << text.toStdString();
  EXPECT_FALSE(text.contains(QStringLiteral("234.5"))) << text.toStdString();
  // Only the number under an explicit format is a run of '#'.
  EXPECT_EQ(text.split(QRegularExpression(QStringLiteral("[^#]+")), Qt::SkipEmptyParts).size(), 1) << text.toStdString();
  EXPECT_TRUE(text.contains(prose)) << text.toStdString();
  EXPECT_TRUE(XrefPointsAtObjects(path));
}

// Ideographs of the extension planes that no installed font draws (U+20000, U+2A6D6, U+30000)
// print as boxes but stay in the text layer, in cells and in headers, next to common Chinese.
TEST(SheetRender, CharactersWithoutAFontStayInTheTextLayer) {
  if (!PdfTest::HavePoppler()) GTEST_SKIP() << "poppler-utils missing";
  QTemporaryDir dir;
  TWorkbook wb;
  TSheet &s = wb.Sheet(0);
  const QString rare = QStringLiteral("姓氏𠀀与𪛖和𰀀字");
  s.SetString(0, 0, rare);
  s.SetString(1, 0, QStringLiteral("常用汉字"));
  s.SetColumnWidth(0, 40);
  auto extras = std::make_shared<TXlsxSheetExtras>();
  extras->Items.push_back({"headerFooter", "<headerFooter><oddHeader>&amp;C页眉𠀀</oddHeader></headerFooter>"});
  s.Extras = extras;
  const QString path = WritePdf(wb, TPrinterPage(), dir.filePath(QStringLiteral("rare.pdf")));
  const QString text = PdfTest::PdfText(path);
  EXPECT_TRUE(text.contains(rare)) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("常用汉字"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("页眉𠀀"))) << text.toStdString();
  EXPECT_TRUE(XrefPointsAtObjects(path));
}

// Header and footer codes as a sheet stores them: parts, sheet name, page numbers through the
// document, the workbook's file name.
TEST(SheetRender, HeadersAndFooters) {
  if (!PdfTest::HavePoppler()) GTEST_SKIP() << "poppler-utils missing";
  QTemporaryDir dir;
  TWorkbook wb;
  wb.Sheet(0).SetName(QStringLiteral("月报"));
  for (int r = 0; r < 60; ++r) wb.Sheet(0).SetNumber(r, 0, r);
  auto extras = std::make_shared<TXlsxSheetExtras>();
  extras->Items.push_back({"headerFooter", "<headerFooter><oddHeader>&amp;L&amp;\"宋体,加粗\"&amp;14&amp;A 报表&amp;R&amp;F</oddHeader>"
                                           "<oddFooter>&amp;C第 &amp;P 页，共 &amp;N 页 &amp;&amp; 完</oddFooter></headerFooter>"});
  wb.Sheet(0).Extras = extras;
  const std::vector<TSheetPrintLayout> lays = {LayoutSheet(wb, 0, TPrinterPage())};
  const QString path = dir.filePath(QStringLiteral("hf.pdf"));
  QSaveFile out(path);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  WriteSheetsPdf(out, wb, lays, QStringLiteral("hf"), QStringLiteral("/data/销售.xlsx"));
  ASSERT_TRUE(out.commit());
  const QString text = PdfTest::PdfText(path);
  EXPECT_TRUE(text.contains(QStringLiteral("月报 报表"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("销售.xlsx")));
  EXPECT_TRUE(text.contains(QStringLiteral("第 1 页，共 2 页 & 完")));
  EXPECT_TRUE(text.contains(QStringLiteral("第 2 页，共 2 页 & 完")));
}
