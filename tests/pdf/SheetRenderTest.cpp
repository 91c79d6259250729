#include "PdfTestSupport.h"
#include "pdf/SheetRender.h"
#include "sheet/Workbook.h"
#include "core/TextCodec.h"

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
