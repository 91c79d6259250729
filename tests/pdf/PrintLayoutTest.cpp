/*
 * Tests the print layout: splitting sizes into page bands, turning column widths and row heights
 * into points, automatic row heights, pages from breaks, print areas, title rows and hidden rows,
 * the scale modes, the printed area of a sheet and parsing of defined-name ranges. Sheets are
 * filled in memory with Fill, given raw page-setup XML through SetSheetXml, and laid out by
 * LayoutSheet for a TPrinterPage; the tests then read the bands, page counts and percentages of
 * the result. A default sheet uses 48-pt columns and 15-pt rows.
 */
#include "pdf/PrintLayout.h"
#include "sheet/Workbook.h"
#include "sheet/xlsx/XlsxExtras.h"

#include <gtest/gtest.h>

namespace {

// A4 portrait with the normal margins (0.7" left/right, 0.75" top/bottom) leaves
// 494.48 x 733.89 points.
constexpr double KA4BodyWidth = 595.28 - 0.7 * 72 * 2;

// Cell (r, c) holds r*100 + c, so every cell up to the given size has a value and counts as
// printed.
void Fill(TSheet &ASheet, int ARows, int ACols) {
  for (int r = 0; r < ARows; ++r)
    for (int c = 0; c < ACols; ++c) ASheet.SetNumber(r, c, r * 100 + c);
}

// Gives the sheet raw page-setup elements as a file would carry them.
void SetSheetXml(TSheet &ASheet, const std::vector<std::pair<QByteArray, QByteArray>> &AItems) {
  // Replaces the sheet's extras as a whole, so one call must carry every element a case needs.
  auto extras = std::make_shared<TXlsxSheetExtras>();
  for (const auto &[name, xml] : AItems) extras->Items.push_back({name, xml});
  ASheet.Extras = extras;
}

// One page wide with no limit in height (0); AMinScale is the floor in percent, and 0 sets none.
TPrinterPage FitOneWide(int AMinScale = 0) {
  TPrinterPage p;
  p.ScaleMode = TScaleMode::smFit;
  p.FitToPagesHorizontally = 1;
  p.FitToPagesVertically = 0;
  p.MinFitScale = AMinScale;
  return p;
}

} // namespace

TEST(PrintLayout, PaginateBandsTable) {
  struct TCase {
    const char *Name;
    std::vector<double> Sizes;
    double Avail;
    std::vector<int> Breaks;
    std::vector<TPrintBand> Expected;
  };
  // Bands are inclusive index pairs. "spills": 10 + 10 fits in 25, a third would make 30, so entry
  // 2 opens a page. An 80 wider than 50 stands alone. Zero-size entries join the current band even
  // when it is full. A break before entry 0 opens nothing.
  const TCase cases[] = {
      {"fits on one", {10, 10, 10}, 30, {}, {{0, 2}}},
      {"spills", {10, 10, 10}, 25, {}, {{0, 1}, {2, 2}}},
      {"manual break", {10, 10, 10, 10}, 100, {2}, {{0, 1}, {2, 3}}},
      {"break on first row is no break", {10, 10}, 100, {0}, {{0, 1}}},
      {"oversized entry alone", {10, 80, 10}, 50, {}, {{0, 0}, {1, 1}, {2, 2}}},
      {"hidden entries never open a page", {10, 10, 0, 0}, 20, {}, {{0, 3}}},
      {"trailing hidden after break joins", {10, 10, 0}, 100, {2}, {{0, 2}}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    // The space is asked for per band index; here every band gets the same.
    const auto bands = PaginateBands(
        0, static_cast<int>(c.Sizes.size()) - 1, c.Breaks, [&](int i) { return c.Sizes[size_t(i)]; },
        [&](int) { return c.Avail; });
    EXPECT_EQ(bands, c.Expected);
  }
}

TEST(PrintLayout, WidthsAndHeightsToPoints) {
  struct TCase {
    const char *Name;
    QString FontName;
    double Width;           // stored characters, -1 = default
    double ExpectedWidthPt; // spreadsheet programs: pixels at 96 dpi x 0.75
    double ExpectedDefaultRowPt;
  };
  // Points are pixels × 0.75: 64 px give 48, 140 give 105, 93 give 69.75; the default font decides
  // both the default column and the default row.
  const TCase cases[] = {
      {"Calibri default column", QStringLiteral("Calibri"), -1, 48, 15},        // 64 px
      {"Calibri 9.140625 chars", QStringLiteral("Calibri"), 9.140625, 48, 15},  // 64 px
      {"Calibri 20 chars", QStringLiteral("Calibri"), 20, 105, 15},             // 140 px
      {"SimSun default column", QStringLiteral("宋体"), -1, 54, 13.5},          // 72 px
      {"SimSun 10 chars", QStringLiteral("宋体"), 10, 60, 13.5},                // 80 px
      {"Arial default column", QStringLiteral("Arial"), -1, 54, 14.25},         // 72 px
      {"Arial 11.69 chars", QStringLiteral("Arial"), 11.6862745098039, 69.75, 14.25}, // 93 px
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TWorkbook wb;
    // The workbook's first font is the default one that column widths and row heights are measured
    // in.
    wb.Styles().Fonts.front().Name = c.FontName;
    TSheet &s = wb.Sheet(0);
    if (c.Width >= 0) s.SetColumnWidth(0, c.Width);
    const TSheetMetrics m(s, TSheetPageSetup());
    EXPECT_DOUBLE_EQ(m.ColWidth(0), c.ExpectedWidthPt);
    EXPECT_DOUBLE_EQ(m.RowHeight(0), c.ExpectedDefaultRowPt);
  }
  TWorkbook wb;
  TSheet &s = wb.Sheet(0);
  // A hidden column or row measures 0 and a stored height of 30 is kept; every other row takes the
  // page setup's DefaultRowHeight of 18.
  s.SetColumnHidden(1, true);
  s.SetRowHidden(2, true);
  s.SetRowHeight(3, 30);
  TSheetPageSetup ps;
  ps.DefaultRowHeight = 18;
  const TSheetMetrics m(s, ps);
  EXPECT_EQ(m.ColWidth(1), 0);
  EXPECT_EQ(m.RowHeight(2), 0);
  EXPECT_EQ(m.RowHeight(3), 30);
  EXPECT_EQ(m.RowHeight(4), 18);
}

// Rows without a stored height: a wrapped title merged over five columns is measured against the
// block (one line, not one per word), a block of several rows makes no row grow, a font declared
// without a size wraps at the default size, a larger font gives a taller line, a stored height wins.
TEST(PrintLayout, AutoRowHeights) {
  TWorkbook wb;
  TSheet &s = wb.Sheet(0);
  TStyleTable &st = wb.Styles();
  TFont big;
  big.Size = 16; // 30 px lines: 22.5 pt
  TFont noSize;
  noSize.Size = 0;
  TCellFormat wrapBig, wrapNoSize, plainBig;
  wrapBig.FontId = plainBig.FontId = st.AddFont(big);
  wrapNoSize.FontId = st.AddFont(noSize);
  wrapBig.Alignment.WrapText = wrapNoSize.Alignment.WrapText = true;
  const int wrapBigStyle = st.AddCellFormat(wrapBig);
  const QString title = QStringLiteral("2024 quarterly sales");
  for (int r : {0, 2, 4}) {
    s.SetString(r, 0, title);
    s.SetCellStyle(r, 0, wrapBigStyle);
  }
  // TCellRange is {left column, top row, right column, bottom row}: {0, 0, 4, 0} spans A1:E1 and
  // {0, 4, 4, 6} spans A5:E7.
  s.AddMergedRange({0, 0, 4, 0}); // A1:E1
  s.AddMergedRange({0, 4, 4, 6}); // A5:E7
  s.SetString(8, 0, QStringLiteral("a\nb\nc"));
  s.SetCellStyle(8, 0, st.AddCellFormat(wrapNoSize));
  for (int r : {9, 10}) {
    s.SetString(r, 0, QStringLiteral("x"));
    s.SetCellStyle(r, 0, st.AddCellFormat(plainBig));
  }
  s.SetRowHeight(10, 12);
  const TSheetMetrics m(s, TSheetPageSetup());
  // In five merged columns the title fits on one line of the 16-pt font, 22.5 pt.
  EXPECT_DOUBLE_EQ(m.RowHeight(0), 22.5);
  EXPECT_GE(m.RowHeight(2), 3 * 22.5); // the same title in one column: a line per word
  // A block spanning three rows leaves each of them at the default 15 pt.
  for (int r : {4, 5, 6}) EXPECT_DOUBLE_EQ(m.RowHeight(r), 15) << "row " << r;
  // Three lines at the default size: 3 × 15 = 45 pt.
  EXPECT_DOUBLE_EQ(m.RowHeight(8), 45);
  // Without wrapping, the large font still sets one 22.5-pt line.
  EXPECT_DOUBLE_EQ(m.RowHeight(9), 22.5);
  // A stored height is kept even when it is smaller than the font needs.
  EXPECT_DOUBLE_EQ(m.RowHeight(10), 12);
}

TEST(PrintLayout, PagesFromBreaksAreasTitlesAndHiddenRows) {
  struct TCase {
    const char *Name;
    std::function<void(TWorkbook &)> Setup;
    int Pages;
    std::vector<TPrintBand> RowBands; // of the first area
  };
  // 100 rows of 15 pt: 48 rows on an A4 portrait page.
  const TCase cases[] = {
      {"plain", [](TWorkbook &) {}, 3, {{0, 47}, {48, 95}, {96, 99}}},
      {"manual row break",
       [](TWorkbook &wb) {
         SetSheetXml(wb.Sheet(0), {{"rowBreaks", R"(<rowBreaks count="1" manualBreakCount="1"><brk id="10" max="16383" man="1"/></rowBreaks>)"}});
       },
       3, {{0, 9}, {10, 57}, {58, 99}}},
      {"print area",
       [](TWorkbook &wb) { wb.DefinedNames().push_back({QStringLiteral("_xlnm.Print_Area"), QStringLiteral("Sheet1!$B$2:$C$5"), 0}); },
       1, {{1, 4}}},
      {"title rows repeat on later pages",
       [](TWorkbook &wb) { wb.DefinedNames().push_back({QStringLiteral("_xlnm.Print_Titles"), QStringLiteral("Sheet1!$1:$2"), 0}); },
       3, {{0, 47}, {48, 93}, {94, 99}}},
      {"hidden rows left out",
       [](TWorkbook &wb) {
         for (int r = 10; r < 60; ++r) wb.Sheet(0).SetRowHidden(r, true);
       },
       2, {{0, 97}, {98, 99}}},
      {"margins from the sheet",
       [](TWorkbook &wb) {
         SetSheetXml(wb.Sheet(0), {{"pageMargins", R"(<pageMargins left="0.25" right="0.25" top="0.25" bottom="0.25" header="0" footer="0"/>)"}});
       },
       2, {{0, 52}, {53, 99}}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TWorkbook wb;
    Fill(wb.Sheet(0), 100, 3);
    c.Setup(wb);
    // A default TPrinterPage is A4 portrait at 100 %.
    const TSheetPrintLayout lay = LayoutSheet(wb, 0, TPrinterPage());
    EXPECT_EQ(lay.PageCount(), c.Pages);
    ASSERT_FALSE(lay.Areas.empty());
    EXPECT_EQ(lay.Areas[0].RowBands, c.RowBands);
  }
}

TEST(PrintLayout, ScaleModes) {
  struct TCase {
    const char *Name;
    int Cols;
    TPrinterPage Page;
    int ScalePercent, FitPercent, ColPages;
  };
  TPrinterPage landscape = FitOneWide();
  landscape.Orientation = TPageOrientation::poLandscape;
  TPrinterPage adjust50;
  adjust50.ScaleFactor = 50;
  TPrinterPage twoWide = FitOneWide();
  twoWide.FitToPagesHorizontally = 2;
  // 29 default columns are 1392 pt wide.
  const TCase cases[] = {
      {"100 % spreads over columns", 29, TPrinterPage(), 100, 0, 3},
      {"fit one wide", 29, FitOneWide(), 35, 35, 1},
      {"fit never enlarges", 3, FitOneWide(), 100, 100, 1},
      {"landscape fits more", 29, landscape, 53, 53, 1},
      {"minimum readable floor", 29, FitOneWide(60), 60, 35, 2},
      {"floor above the fit is not applied", 8, FitOneWide(60), 100, 100, 1},
      {"fixed percentage", 29, adjust50, 50, 0, 2},
      {"fit two wide: the first percentage whose columns fit", 29, twoWide, 68, 68, 2},
      {"fit stops at 10 %", 400, FitOneWide(), 10, 10, 4},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TWorkbook wb;
    Fill(wb.Sheet(0), 5, c.Cols);
    const TSheetPrintLayout lay = LayoutSheet(wb, 0, c.Page);
    EXPECT_EQ(lay.ScalePercent, c.ScalePercent);
    EXPECT_EQ(lay.FitPercent, c.FitPercent);
    ASSERT_EQ(lay.Areas.size(), 1u);
    EXPECT_EQ(static_cast<int>(lay.Areas[0].ColBands.size()), c.ColPages);
    double widest = 0;
    for (const TPrintBand &b : lay.Areas[0].ColBands) widest = std::max(widest, (b.Last - b.First + 1) * 48.0);
    // 100.8 pt is the two 0.7-inch side margins; each band of whole columns must fit the paper's
    // remaining width at the chosen scale, with 1e-6 allowed for rounding.
    EXPECT_LE(widest * c.ScalePercent / 100, lay.Paper.width() - 100.8 + 1e-6);
  }
  (void)KA4BodyWidth;
}

TEST(PrintLayout, PrintedAreaAndEmptySheets) {
  TWorkbook wb;
  TSheet &s = wb.Sheet(0);
  // A new sheet has nothing to print and no pages.
  EXPECT_TRUE(PrintedArea(s).IsEmpty());
  EXPECT_EQ(LayoutSheet(wb, 0, TPrinterPage()).PageCount(), 0);
  // A styled blank without fill or border prints nothing; one with a border does.
  TFont big;
  big.Size = 20;
  TCellFormat xf;
  xf.FontId = wb.Styles().AddFont(big);
  s.SetCellStyle(10, 10, wb.Styles().AddCellFormat(xf));
  // A style with only a font prints nothing.
  EXPECT_TRUE(PrintedArea(s).IsEmpty());
  TBorder b;
  b.Bottom.Style = QStringLiteral("thin");
  TCellFormat bordered;
  bordered.BorderId = wb.Styles().AddBorder(b);
  s.SetCellStyle(4, 2, wb.Styles().AddCellFormat(bordered));
  s.SetString(1, 1, QStringLiteral("x"));
  // The bordered cell (row 4, column 2) and the text at (1, 1) give columns 1 to 2 and rows 1 to
  // 4.
  EXPECT_EQ(PrintedArea(s), (TCellRange{1, 1, 2, 4}));
  // A blank merged block prints nothing; one with text prints whole.
  s.AddMergedRange({0, 100, 5, 200});
  // The blank block over rows 100 to 200 leaves the area as it was.
  EXPECT_EQ(PrintedArea(s), (TCellRange{1, 1, 2, 4}));
  s.AddMergedRange({0, 6, 6, 8});
  s.SetString(6, 0, QStringLiteral("合并"));
  // Text at row 6, column 0 sits in the block over columns 0 to 6 and rows 6 to 8, so the whole
  // block joins the area.
  EXPECT_EQ(PrintedArea(s), (TCellRange{0, 1, 6, 8}));
  // A chart sheet has no pages.
  wb.AddSheet(QStringLiteral("Chart1"), TSheetKind::skChartsheet);
  // The chart sheet is the second sheet, index 1.
  EXPECT_EQ(LayoutSheet(wb, 1, TPrinterPage()).PageCount(), 0);
}

TEST(PrintLayout, NameAreas) {
  // Ranges are separated by commas, with sheet names quoted where needed; whole rows span every
  // column up to KMaxCols - 1, and whole columns span every row.
  EXPECT_EQ(ParseNameAreas(QStringLiteral("'My Sheet'!$A$1:$H$20,'My Sheet'!$J$1:$K$5")),
            (std::vector<TCellRange>{{0, 0, 7, 19}, {9, 0, 10, 4}}));
  EXPECT_EQ(ParseNameAreas(QStringLiteral("Sheet1!$1:$2,Sheet1!$A:$B")),
            (std::vector<TCellRange>{{0, 0, KMaxCols - 1, 1}, {0, 0, 1, KMaxRows - 1}}));
  // A reference that became #REF! yields no range.
  EXPECT_TRUE(ParseNameAreas(QStringLiteral("Sheet1!#REF!")).empty());
}
