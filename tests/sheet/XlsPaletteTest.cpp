// Colours of an .xls save: the ones outside the standard palette are kept exactly through a
// custom palette (read back by xlrd and by us); past the entries there are, the nearest is taken.

#include "sheet/Workbook.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TColor Rgb(std::uint32_t ARgb) {
  TColor c;
  c.Kind = TColor::ckRgb;
  c.Argb = 0xFF000000u | ARgb;
  return c;
}

// One cell per colour in A1 down, the colour as its font colour and, in column B, as its fill.
void Paint(TWorkbook &AWb, const std::vector<std::uint32_t> &AColors) {
  TStyleTable &st = AWb.Styles();
  for (size_t i = 0; i < AColors.size(); ++i) {
    TFont f;
    f.Color = Rgb(AColors[i]);
    TCellFormat font;
    font.FontId = st.AddFont(f);
    font.ApplyFont = true;
    TFill fill;
    fill.PatternType = QStringLiteral("solid");
    fill.FgColor = Rgb(AColors[i]);
    TCellFormat filled;
    filled.FillId = st.AddFill(fill);
    filled.ApplyFill = true;
    AWb.Sheet(0).SetNumber(int(i), 0, double(i));
    AWb.Sheet(0).SetCellStyle(int(i), 0, st.AddCellFormat(font));
    AWb.Sheet(0).SetNumber(int(i), 1, double(i));
    AWb.Sheet(0).SetCellStyle(int(i), 1, st.AddCellFormat(filled));
  }
}

// A colour as shown: an indexed one through the standard palette (what a file without PALETTE has).
std::uint32_t Shown(const TColor &AColor) {
  static const std::uint32_t standard[56] = {
      0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0x800000, 0x008000,
      0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080, 0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF,
      0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF, 0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000,
      0x008080, 0x0000FF, 0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99,
      0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699, 0x969696, 0x003366, 0x339966,
      0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333};
  if (AColor.Kind == TColor::ckIndexed && AColor.Index >= 8 && AColor.Index < 64) return standard[AColor.Index - 8];
  return AColor.Argb & 0xFFFFFF;
}

std::uint32_t FontRgb(const TWorkbook &AWb, int ARow) {
  const TStyleTable &st = AWb.Styles();
  return Shown(st.Fonts[size_t(st.CellFormat(AWb.Sheet(0).CellStyle(ARow, 0)).FontId)].Color);
}

std::uint32_t FillRgb(const TWorkbook &AWb, int ARow) {
  const TStyleTable &st = AWb.Styles();
  return Shown(st.Fills[size_t(st.CellFormat(AWb.Sheet(0).CellStyle(ARow, 1)).FillId)].FgColor);
}

// Font and fill colours of column A and B, as "RRGGBB" per row, as xlrd resolves them.
QJsonArray XlrdColors(const QString &APath) {
  const char *script = R"(
import json, sys, xlrd
b = xlrd.open_workbook(sys.argv[1], formatting_info=True, logfile=open('/dev/null', 'w'))
s = b.sheet_by_index(0)
hexa = lambda c: '%02X%02X%02X' % c if c else None
out = []
for r in range(s.nrows):
    font = b.font_list[b.xf_list[s.cell_xf_index(r, 0)].font_index]
    fill = b.xf_list[s.cell_xf_index(r, 1)].background
    out.append([hexa(b.colour_map.get(font.colour_index)), hexa(b.colour_map.get(fill.pattern_colour_index))])
print(json.dumps(out))
)";
  QProcess p;
  p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(script), APath});
  if (!p.waitForFinished(60000) || p.exitCode() != 0) return QJsonArray();
  return QJsonDocument::fromJson(p.readAllStandardOutput()).array();
}

TEST(XlsPaletteTest, CustomColoursAreKeptExactly) {
  // Standard ones (red, the palette's grey-blue) and ones no standard entry has.
  const std::vector<std::uint32_t> colors = {0xFF0000, 0x9999FF, 0x123456, 0xFEDCBA, 0x1F497D, 0x00B050};
  TWorkbook wb;
  Paint(wb, colors);
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("palette.xls"));
  wb.SaveToFile(path);
  TWorkbook back;
  back.LoadFromFile(path);
  for (size_t i = 0; i < colors.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(FontRgb(back, int(i)), colors[i]);
    EXPECT_EQ(FillRgb(back, int(i)), colors[i]);
  }
  // Saved again, the colours stay.
  const QString again = dir.filePath(QStringLiteral("again.xls"));
  back.SaveToFile(again);
  TWorkbook third;
  third.LoadFromFile(again);
  for (size_t i = 0; i < colors.size(); ++i) EXPECT_EQ(FontRgb(third, int(i)), colors[i]);

  QProcess probe;
  probe.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import xlrd")});
  if (!probe.waitForFinished(30000) || probe.exitCode() != 0) GTEST_SKIP() << "python3-xlrd is not installed";
  const QJsonArray x = XlrdColors(path);
  ASSERT_EQ(x.size(), int(colors.size()));
  for (size_t i = 0; i < colors.size(); ++i) {
    const QString want = QStringLiteral("%1").arg(colors[i], 6, 16, QLatin1Char('0')).toUpper();
    EXPECT_EQ(x.at(int(i)).toArray().at(0).toString(), want);
    EXPECT_EQ(x.at(int(i)).toArray().at(1).toString(), want);
  }
}

TEST(XlsPaletteTest, MoreColoursThanEntriesTakeTheNearest) {
  // 70 distinct greys: 56 entries cannot hold them all; each comes back as itself or a close grey.
  std::vector<std::uint32_t> colors;
  for (int i = 0; i < 70; ++i) {
    const std::uint32_t g = std::uint32_t(i * 255 / 69);
    colors.push_back((g << 16) | (g << 8) | g);
  }
  TWorkbook wb;
  Paint(wb, colors);
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("greys.xls"));
  wb.SaveToFile(path);
  TWorkbook back;
  back.LoadFromFile(path);
  int exact = 0;
  for (size_t i = 0; i < colors.size(); ++i) {
    const std::uint32_t got = FontRgb(back, int(i));
    if (got == colors[i]) ++exact;
    EXPECT_LE(std::abs(int(got & 0xFF) - int(colors[i] & 0xFF)), 32) << i;
  }
  EXPECT_GE(exact, 50);
}

} // namespace
