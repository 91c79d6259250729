#include "pdf/PrintLayout.h"
#include "pdf/DrawingRender.h"

#include "sheet/RowHeights.h"
#include "sheet/Workbook.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <algorithm>
#include <cmath>
#include <functional>
#include <mutex>
#include <unordered_map>

namespace {

constexpr double KPointsPerPixel = 0.75; // 96 dpi screen pixels, in which widths are defined

bool IsSongFamily(const QString &AName) {
  return AName.contains(QStringLiteral("宋体")) || AName.contains(QLatin1String("SimSun"), Qt::CaseInsensitive) ||
         AName.contains(QLatin1String("Song"), Qt::CaseInsensitive);
}

// The widest digit's advance of a font family in ems. The installed font answers when it is the
// family itself or a metric-compatible stand-in (Carlito for Calibri, Liberation for Arial, Times
// New Roman and Courier New); any other fallback would make widths depend on the machine, so the
// common families' own figures are used then.
double DigitEmOf(const QString &AFamily) {
  // Shared by every thread that lays out sheets; the font is measured outside the lock.
  static std::mutex lock;
  static std::unordered_map<QString, double> cache;
  {
    const std::lock_guard guard(lock);
    if (auto it = cache.find(AFamily); it != cache.end()) return it->second;
  }
  struct TKnown {
    const char *Family, *Compatible;
    double Em;
  };
  static const TKnown known[] = {{"Calibri", "Carlito", 0.507},          {"Arial", "Liberation Sans", 0.556},
                                 {"Times New Roman", "Liberation Serif", 0.5}, {"Courier New", "Liberation Mono", 0.6},
                                 {"Cambria", "Caladea", 0.554}};
  double em = 0.507;
  QString compatible;
  for (const TKnown &k : known)
    if (AFamily.compare(QLatin1String(k.Family), Qt::CaseInsensitive) == 0) {
      em = k.Em;
      compatible = QLatin1String(k.Compatible);
    }
  if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
    QFont font(AFamily);
    font.setPixelSize(1000);
    const QString used = QFontInfo(font).family();
    if (used.compare(AFamily, Qt::CaseInsensitive) == 0 || (!compatible.isEmpty() && used.compare(compatible, Qt::CaseInsensitive) == 0)) {
      const QFontMetricsF fm(font);
      double widest = 0;
      for (char d = '0'; d <= '9'; ++d) widest = std::max(widest, fm.horizontalAdvance(QChar::fromLatin1(d)));
      if (widest > 0) em = widest / 1000.0;
    }
  }
  const std::lock_guard guard(lock);
  cache.emplace(AFamily, em);
  return em;
}

// Widest digit of a font in pixels at 96 dpi, as spreadsheet programs measure column widths.
// Song (SimSun) is drawn from its bitmaps at these sizes, a pixel wider than its outlines.
int DigitWidthOf(const TFont &AFont, double ASize) {
  const double px = ASize * 96.0 / 72.0;
  if (IsSongFamily(AFont.Name)) return std::max(1, static_cast<int>(std::ceil(px / 2 - 1e-9)));
  return std::max(1, static_cast<int>(std::lround(px * DigitEmOf(AFont.Name))));
}

// Styles whose fill or border shows on paper.
std::vector<bool> VisibleFormatStyles(const TStyleTable &AStyles) {
  std::vector<bool> out(AStyles.CellFormats.size(), false);
  for (size_t i = 0; i < AStyles.CellFormats.size(); ++i) {
    const TCellFormat &xf = AStyles.CellFormats[i];
    bool visible = false;
    if (xf.FillId >= 0 && static_cast<size_t>(xf.FillId) < AStyles.Fills.size()) {
      const QString &p = AStyles.Fills[static_cast<size_t>(xf.FillId)].PatternType;
      visible = !p.isEmpty() && p != QLatin1String("none");
    }
    if (!visible && xf.BorderId >= 0 && static_cast<size_t>(xf.BorderId) < AStyles.Borders.size()) {
      const TBorder &b = AStyles.Borders[static_cast<size_t>(xf.BorderId)];
      visible = !b.Left.Style.isEmpty() || !b.Right.Style.isEmpty() || !b.Top.Style.isEmpty() ||
                !b.Bottom.Style.isEmpty() || !b.Diagonal.Style.isEmpty();
    }
    out[i] = visible;
  }
  return out;
}

} // namespace

QSizeF PaperSizePoints(int ADMPaper) {
  switch (ADMPaper) {
  case 1: return {612, 792};            // Letter
  case 5: return {612, 1008};           // Legal
  case 8: return {841.89, 1190.55};     // A3
  case 11: return {419.53, 595.28};     // A5
  case 13: return {515.91, 728.5};      // B5 (JIS)
  default: return {595.28, 841.89};     // A4
  }
}

// ---- TSheetMetrics

TSheetMetrics::TSheetMetrics(const TSheet &ASheet, const TSheetPageSetup &ASetup) : FSheet(ASheet) {
  const TStyleTable &styles = ASheet.Workbook().Styles();
  const TFont defaultFont = styles.Fonts.empty() ? TFont() : styles.Fonts.front();
  FDefaultFontSize = EffectiveFontSize(styles, defaultFont);
  FMaxDigitWidth = DigitWidthOf(defaultFont, FDefaultFontSize);
  FDefaultRowHeight =
      ASetup.DefaultRowHeight > 0 ? ASetup.DefaultRowHeight : LineHeightPoints(defaultFont, FDefaultFontSize);
  if (ASetup.DefaultColWidth > 0) {
    FDefaultColWidth = WidthToPoints(ASetup.DefaultColWidth);
  } else {
    const int px = ASetup.BaseColWidth * FMaxDigitWidth + 5;
    FDefaultColWidth = ((px + 7) / 8 * 8) * KPointsPerPixel;
  }

  // Rows without a stored height grow for larger fonts and wrapped texts, as a spreadsheet
  // program sizes them when it opens the file.
  const auto &rows = ASheet.Rows();
  if (rows.empty()) return;
  FAutoFirst = rows.front().Index;
  for (const TAutoRowHeight &h : AutoRowHeights(ASheet, FDefaultRowHeight, [this](int c) { return ColWidth(c); })) {
    const size_t at = static_cast<size_t>(h.Row - FAutoFirst);
    if (FAutoHeights.size() <= at) FAutoHeights.resize(at + 1, -1.0f);
    FAutoHeights[at] = static_cast<float>(h.Height);
  }
}

double TSheetMetrics::WidthToPoints(double AChars) const {
  if (AChars <= 0) return 0;
  const double px = std::trunc(((256.0 * AChars + std::trunc(128.0 / FMaxDigitWidth)) / 256.0) * FMaxDigitWidth);
  return px * KPointsPerPixel;
}

double TSheetMetrics::ColWidth(int ACol) const {
  if (FSheet.IsColumnHidden(ACol)) return 0;
  const double w = FSheet.ColumnWidth(ACol);
  return w < 0 ? FDefaultColWidth : WidthToPoints(w);
}

double TSheetMetrics::RowHeight(int ARow) const {
  const TRowRecord *row = FSheet.FindRow(ARow);
  if (!row) return FDefaultRowHeight;
  if (row->Flags & TRowRecord::rfHidden) return 0;
  if (row->Height >= 0) return row->Height;
  const long at = static_cast<long>(ARow) - FAutoFirst;
  if (at >= 0 && static_cast<size_t>(at) < FAutoHeights.size() && FAutoHeights[static_cast<size_t>(at)] > 0)
    return FAutoHeights[static_cast<size_t>(at)];
  return FDefaultRowHeight;
}

double TSheetMetrics::RowStart(int ARow) const {
  ARow = std::clamp(ARow, 0, KMaxRows);
  if (FRowStarts.empty()) FRowStarts.push_back(0);
  while (static_cast<int>(FRowStarts.size()) <= ARow) {
    const int r = static_cast<int>(FRowStarts.size()) - 1;
    FRowStarts.push_back(FRowStarts.back() + RowHeight(r));
  }
  return FRowStarts[static_cast<size_t>(ARow)];
}

double TSheetMetrics::ColStart(int ACol) const {
  ACol = std::clamp(ACol, 0, KMaxCols);
  if (FColStarts.empty()) FColStarts.push_back(0);
  while (static_cast<int>(FColStarts.size()) <= ACol) {
    const int c = static_cast<int>(FColStarts.size()) - 1;
    FColStarts.push_back(FColStarts.back() + ColWidth(c));
  }
  return FColStarts[static_cast<size_t>(ACol)];
}

// ---- printed area

TCellRange PrintedArea(const TSheet &ASheet) {
  const std::vector<bool> visible = VisibleFormatStyles(ASheet.Workbook().Styles());
  auto shows = [&](const TCellRecord &ACell) {
    return !ACell.IsEmpty() || (ACell.Style < visible.size() && visible[ACell.Style]);
  };
  TCellRange area;
  for (const TRowRecord &row : ASheet.Rows())
    for (const TCellRecord &cell : row.Cells)
      if (shows(cell)) area.Include(row.Index, cell.Col);
  // A merged block prints as a whole when its first cell shows something; blank blocks without
  // a fill or border print nothing, as blank cells do.
  for (const TCellRange &m : ASheet.MergedRanges()) {
    const TCellRecord *first = ASheet.FindCell(m.Top, m.Left);
    if (!first || !shows(*first)) continue;
    area.Include(m.Top, m.Left);
    area.Include(m.Bottom, m.Right);
  }
  return area;
}

// ---- layout

namespace {

struct TAxis {
  std::vector<int> Breaks;
  TPrintBand Titles;
  double TitleSize = 0;
};

int CountBands(int AFirst, int ALast, const TAxis &AAxis, double AFull, bool AHonourBreaks,
               const std::function<double(int)> &AMeasure, std::vector<TPrintBand> *AOut) {
  static const std::vector<int> none;
  auto avail = [&](int AStart) {
    const bool titled = AAxis.Titles.Last >= AAxis.Titles.First && AStart > AAxis.Titles.Last;
    return titled ? std::max(1.0, AFull - AAxis.TitleSize) : AFull;
  };
  std::vector<TPrintBand> bands =
      PaginateBands(AFirst, ALast, AHonourBreaks ? AAxis.Breaks : none, AMeasure, avail);
  const int n = static_cast<int>(bands.size());
  if (AOut) *AOut = std::move(bands);
  return n;
}

} // namespace

TSheetPrintLayout LayoutSheet(const TWorkbook &AWorkbook, int ASheetIndex, const TPrinterPage &APage) {
  TSheetPrintLayout lay;
  lay.SheetIndex = ASheetIndex;
  const TSheet &sheet = AWorkbook.Sheet(ASheetIndex);
  const TSheetPageSetup ps = ReadSheetPageSetup(AWorkbook, ASheetIndex);
  const TSheetMetrics metrics(sheet, ps);

  QSizeF paper = PaperSizePoints(APage.DMPaper);
  if (APage.Orientation == TPageOrientation::poLandscape) paper.transpose();
  lay.Paper = paper;
  lay.MarginLeft = ps.MarginLeft * 72;
  lay.MarginRight = ps.MarginRight * 72;
  lay.MarginTop = ps.MarginTop * 72;
  lay.MarginBottom = ps.MarginBottom * 72;
  // Margins that leave no room fall back to the narrowest ones that do.
  if (lay.MarginLeft + lay.MarginRight > paper.width() - 72) lay.MarginLeft = lay.MarginRight = 18;
  if (lay.MarginTop + lay.MarginBottom > paper.height() - 72) lay.MarginTop = lay.MarginBottom = 18;
  lay.GridLines = ps.GridLines;
  lay.CenterHorizontally = ps.CenterHorizontally;
  lay.CenterVertically = ps.CenterVertically;

  if (!sheet.IsTableView()) return lay;
  TCellRange used = PrintedArea(sheet);
  IncludeDrawings(sheet, metrics, used, lay.Warnings); // pictures and charts print too
  std::vector<TCellRange> areas;
  for (TCellRange a : ps.PrintAreas) {
    // Whole rows or columns print as far as the sheet has something to print.
    if (a.Left == 0 && a.Right == KMaxCols - 1) {
      if (used.IsEmpty()) continue;
      a.Left = used.Left;
      a.Right = used.Right;
    }
    if (a.Top == 0 && a.Bottom == KMaxRows - 1) {
      if (used.IsEmpty()) continue;
      a.Top = used.Top;
      a.Bottom = used.Bottom;
    }
    areas.push_back(a);
  }
  if (ps.PrintAreas.empty() && !used.IsEmpty()) areas.push_back(used);
  // An area whose rows or columns are all hidden prints nothing.
  std::erase_if(areas, [&](const TCellRange &a) {
    bool anyCol = false, anyRow = false;
    for (int c = a.Left; c <= a.Right && !anyCol; ++c) anyCol = metrics.ColWidth(c) > 0;
    for (int r = a.Top; r <= a.Bottom && !anyRow; ++r) anyRow = metrics.RowHeight(r) > 0;
    return !anyCol || !anyRow;
  });
  if (areas.empty()) return lay;

  TAxis rows, cols;
  rows.Breaks = ps.RowBreaks;
  cols.Breaks = ps.ColBreaks;
  if (ps.TitleRowFirst >= 0) rows.Titles = {ps.TitleRowFirst, ps.TitleRowLast};
  if (ps.TitleColFirst >= 0) cols.Titles = {ps.TitleColFirst, ps.TitleColLast};
  for (int r = rows.Titles.First; r <= rows.Titles.Last; ++r) rows.TitleSize += metrics.RowHeight(r);
  for (int c = cols.Titles.First; c <= cols.Titles.Last; ++c) cols.TitleSize += metrics.ColWidth(c);
  lay.TitleRows = rows.Titles;
  lay.TitleCols = cols.Titles;

  const std::function<double(int)> colW = [&](int c) { return metrics.ColWidth(c); };
  const std::function<double(int)> rowH = [&](int r) { return metrics.RowHeight(r); };
  const double fullW = std::max(1.0, paper.width() - lay.MarginLeft - lay.MarginRight);
  const double fullH = std::max(1.0, paper.height() - lay.MarginTop - lay.MarginBottom);
  const bool fit = APage.ScaleMode == TScaleMode::smFit;

  auto countAt = [&](int APercent, bool AColumns) {
    int most = 0;
    for (const TCellRange &a : areas) {
      const int n = AColumns ? CountBands(a.Left, a.Right, cols, fullW * 100 / APercent, false, colW, nullptr)
                             : CountBands(a.Top, a.Bottom, rows, fullH * 100 / APercent, false, rowH, nullptr);
      most = std::max(most, n);
    }
    return most;
  };
  auto totalSize = [&](bool AColumns) {
    double most = 0;
    for (const TCellRange &a : areas) {
      double sum = AColumns ? cols.TitleSize : rows.TitleSize;
      if (AColumns)
        for (int c = a.Left; c <= a.Right; ++c) sum += metrics.ColWidth(c);
      else
        for (int r = a.Top; r <= a.Bottom; ++r) sum += metrics.RowHeight(r);
      most = std::max(most, sum);
    }
    return most;
  };

  int percent = std::clamp(APage.ScaleFactor, 10, 400);
  if (fit) {
    percent = 100;
    const int wide = std::max(0, APage.FitToPagesHorizontally);
    const int tall = std::max(0, APage.FitToPagesVertically);
    if (wide > 0 && countAt(percent, true) > wide) {
      const double total = totalSize(true);
      percent = std::clamp(static_cast<int>(std::floor(100.0 * wide * fullW / total + 1e-9)), 10, 100);
      while (percent > 10 && countAt(percent, true) > wide) --percent;
    }
    if (tall > 0 && countAt(percent, false) > tall) {
      const double total = totalSize(false);
      percent = std::clamp(std::min(percent, static_cast<int>(std::floor(100.0 * tall * fullH / total + 1e-9))),
                           10, 100);
      while (percent > 10 && countAt(percent, false) > tall) --percent;
    }
    lay.FitPercent = percent;
    if (APage.MinFitScale > 0 && percent < APage.MinFitScale) percent = std::min(APage.MinFitScale, 400);
  }
  lay.ScalePercent = percent;

  for (const TCellRange &a : areas) {
    TSheetPrintLayout::TArea area;
    area.Range = a;
    CountBands(a.Top, a.Bottom, rows, fullH * 100 / percent, !fit, rowH, &area.RowBands);
    CountBands(a.Left, a.Right, cols, fullW * 100 / percent, !fit, colW, &area.ColBands);
    const int areaIndex = static_cast<int>(lay.Areas.size());
    const int nr = static_cast<int>(area.RowBands.size()), nc = static_cast<int>(area.ColBands.size());
    lay.Areas.push_back(std::move(area));
    if (ps.DownThenOver) {
      for (int c = 0; c < nc; ++c)
        for (int r = 0; r < nr; ++r) lay.Pages.push_back({areaIndex, r, c});
    } else {
      for (int r = 0; r < nr; ++r)
        for (int c = 0; c < nc; ++c) lay.Pages.push_back({areaIndex, r, c});
    }
  }
  return lay;
}
