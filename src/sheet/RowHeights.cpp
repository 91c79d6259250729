#include "sheet/RowHeights.h"

#include "sheet/Sheet.h"
#include "sheet/Workbook.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>

namespace {

constexpr double KPointsPerPixel = 0.75; // 96 dpi screen pixels
constexpr double KMaxRowHeight = 409.5;
constexpr double KTextPad = 3;           // points of a cell's width that text does not use
constexpr double KMeasurePx = 100;       // fonts are measured at this pixel size, then scaled

bool IsSongFamily(const QString &AName) {
  return AName.contains(QStringLiteral("宋体")) || AName.contains(QLatin1String("SimSun"), Qt::CaseInsensitive) ||
         AName.contains(QLatin1String("Song"), Qt::CaseInsensitive);
}

// Counts wrapped lines with one font's real advances and word breaks, made once per font.
class TLineCounter {
public:
  explicit TLineCounter(const TFont &AFont) {
    QFont font(AFont.Name.isEmpty() ? QStringLiteral("Calibri") : AFont.Name);
    font.setPixelSize(static_cast<int>(KMeasurePx));
    font.setBold(AFont.Bold);
    font.setItalic(AFont.Italic);
    font.setKerning(false);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.0 / 64); // no ligatures, as printed
    FMetrics = std::make_unique<QFontMetricsF>(font);
  }
  int Lines(const QString &AText, double ASize, double AWidth) const {
    const double width = AWidth / ASize * KMeasurePx;
    const QRectF need = FMetrics->boundingRect(QRectF(0, 0, width, 1e9), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                                               AText);
    const double line = std::max(1.0, FMetrics->lineSpacing());
    return std::max(1, static_cast<int>(std::lround(need.height() / line)));
  }

private:
  std::unique_ptr<QFontMetricsF> FMetrics;
};

bool HaveFonts() { return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr; }

// True when a text surely takes one line: no line break, and even at 1.3 em per character (wider
// than any character of the usual text fonts; Verdana's '%' is 1.27 em) it fits. Spares measuring
// most wrapped cells, whose texts are short.
bool SurelyOneLine(const QString &AText, double ASize, double AWidth) {
  return AText.size() * ASize * 1.3 <= AWidth && !AText.contains(u'\n');
}

// Without fonts: CJK characters take a full em, others about half, breaking anywhere.
int RoughLineCount(const QString &AText, double ASize, double AWidth) {
  int lines = 1;
  double x = 0;
  for (QChar ch : AText) {
    if (ch == u'\n') {
      ++lines;
      x = 0;
      continue;
    }
    const double w = ch.unicode() >= 0x2E80 ? ASize : ASize * 0.55;
    if (x + w > AWidth && x > 0) {
      ++lines;
      x = 0;
    }
    x += w;
  }
  return lines;
}

} // namespace

double EffectiveFontSize(const TStyleTable &AStyles, const TFont &AFont) {
  if (AFont.Size > 0) return AFont.Size;
  if (!AStyles.Fonts.empty() && AStyles.Fonts.front().Size > 0) return AStyles.Fonts.front().Size;
  return 11;
}

double LineHeightPoints(const TFont &AFont, double ASize) {
  double ratio = 15.0 / 11.0;
  if (IsSongFamily(AFont.Name))
    ratio = 13.5 / 11.0;
  else if (AFont.Name.contains(QLatin1String("Arial"), Qt::CaseInsensitive))
    ratio = 12.75 / 10.0;
  else if (AFont.Name.contains(QStringLiteral("等线")) || AFont.Name == QLatin1String("DengXian"))
    ratio = 14.25 / 11.0;
  const double px = std::ceil(ASize * ratio / KPointsPerPixel - 1e-9);
  return px * KPointsPerPixel;
}

int WrappedLineCount(const QString &AText, const TFont &AFont, double ASize, double AWidth) {
  if (AWidth <= 0 || ASize <= 0 || AText.isEmpty()) return 1;
  if (!HaveFonts()) return RoughLineCount(AText, ASize, AWidth);
  return TLineCounter(AFont).Lines(AText, ASize, AWidth);
}

std::vector<TAutoRowHeight> AutoRowHeights(const TSheet &ASheet, double ADefaultHeight,
                                           const std::function<double(int)> &AColWidth) {
  std::vector<TAutoRowHeight> out;
  const TStyleTable &styles = ASheet.Workbook().Styles();
  const QString defaultName = styles.Fonts.empty() ? QString() : styles.Fonts.front().Name;
  const double defaultSize = styles.Fonts.empty() || styles.Fonts.front().Size <= 0 ? 11 : styles.Fonts.front().Size;
  const bool fonts = HaveFonts();
  std::unordered_map<int, std::unique_ptr<TLineCounter>> counters; // by font id

  // Merged blocks, swept along the rows: the ones that cover the current row are active.
  std::vector<const TCellRange *> merged;
  for (const TCellRange &m : ASheet.MergedRanges()) merged.push_back(&m);
  std::sort(merged.begin(), merged.end(), [](const TCellRange *A, const TCellRange *B) { return A->Top < B->Top; });
  size_t nextMerged = 0;
  std::vector<const TCellRange *> active;

  for (const TRowRecord &row : ASheet.Rows()) {
    while (nextMerged < merged.size() && merged[nextMerged]->Top <= row.Index) active.push_back(merged[nextMerged++]);
    std::erase_if(active, [&](const TCellRange *m) { return m->Bottom < row.Index; });
    if (row.Height >= 0 || row.Cells.empty() || (row.Flags & TRowRecord::rfHidden)) continue;
    double h = 0;
    for (const TCellRecord &cell : row.Cells) {
      const TCellFormat &xf = styles.CellFormat(cell.Style);
      if (xf.FontId < 0 || static_cast<size_t>(xf.FontId) >= styles.Fonts.size()) continue;
      TFont font = styles.Fonts[static_cast<size_t>(xf.FontId)];
      if (font.Name.isEmpty()) font.Name = defaultName; // declared without a name: the default's
      const double size = EffectiveFontSize(styles, font);
      const bool bigger = size > defaultSize + 1e-9;
      const bool wrap = xf.Alignment.WrapText && cell.Type() == TCellType::ctString;
      if (!bigger && !wrap) continue;
      // A cell under a merged block shows nothing of its own; a block taller than one row has
      // its rows' room already.
      double width = 0;
      const TCellRange *block = nullptr;
      for (const TCellRange *m : active)
        if (m->Contains(row.Index, cell.Col)) block = m;
      if (block && (block->Top != row.Index || block->Left != cell.Col || block->RowCount() > 1)) continue;
      if (wrap) {
        const int last = block ? block->Right : cell.Col;
        for (int c = cell.Col; c <= last && width < 20000; ++c) width += AColWidth(c);
      }
      int lines = 1;
      if (wrap && width > KTextPad) {
        const QString text = ASheet.DisplayText(cell);
        if (SurelyOneLine(text, size, width - KTextPad)) {
          lines = 1;
        } else if (!fonts) {
          lines = RoughLineCount(text, size, width - KTextPad);
        } else {
          auto &counter = counters[xf.FontId];
          if (!counter) counter = std::make_unique<TLineCounter>(font);
          lines = counter->Lines(text, size, width - KTextPad);
        }
      }
      h = std::max(h, LineHeightPoints(font, size) * lines);
    }
    if (h > ADefaultHeight) out.push_back({row.Index, std::min(h, KMaxRowHeight)});
  }
  return out;
}
