/*
 * Renders a workbook's sheet print layouts into a PDF by painting with QPainter on a QPdfWriter,
 * and corrects the PDF's ToUnicode CMaps as its bytes stream out. WriteSheetsPdf walks every page
 * of every layout, switches the paper where it changes, fills a header/footer context and hands
 * each page to TPagePainter. That painter draws the repeated title blocks and the body block, then
 * drawings, then the header and footer; each block paints fills, merged ranges, texts and finally
 * batched borders. Every CJK code point it draws is recorded in a set shared with
 * TToUnicodeFixDevice, which uses it with SharedGlyphCodes to rewrite CMap destinations that name
 * a radical or variant instead of the character typed. FixPdfToUnicode applies the same correction
 * to a finished PDF without that set.
 */
#include "pdf/SheetRender.h"
#include "pdf/MissingGlyphs.h"
#include "platform/SystemErrors.h"

#include "core/Errors.h"
#include "sheet/NumberFormat.h"
#include "sheet/RowHeights.h"
#include "sheet/Workbook.h"
#include "sheet/xlsx/XlsxExtras.h"
#include "pdf/CondFormatPaint.h"
#include "pdf/DrawingRender.h"
#include "pdf/PdfColors.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QRawFont>
#include <QHash>
#include <QSet>
#include <QIODevice>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <pugixml.hpp>
#include <map>
#include <unordered_map>
#include <unordered_set>

namespace {

// ---- drawing one page

constexpr double KTextPad = 1.5; // points between a cell's edge and its text

// Horizontal placement after the cell's alignment attribute and its value-type default are
// resolved.
enum class THAlign { haLeft, haCenter, haRight };
enum class TVAlign { vaTop, vaCenter, vaBottom };

// Pen width in points for a border style name, multiplied later by FUnit and the scale; "thin" and
// any unknown name fall through to 0.5, and "mediumDashed" gives 1.0.
double BorderWidth(const QString &AStyle) {
  if (AStyle == QLatin1String("hair")) return 0.25;
  if (AStyle == QLatin1String("medium") || AStyle == QLatin1String("mediumDashed") ||
      AStyle == QLatin1String("mediumDashDot") || AStyle == QLatin1String("mediumDashDotDot"))
    return 1.0;
  if (AStyle == QLatin1String("thick")) return 1.5;
  return 0.5;
}

// The order of tests matters: "mediumDashDotDot" also contains "DashDot", so DashDotDot is tested
// first. "ashed" matches both "dashed" and "mediumDashed" whatever the case of the letter before
// it.
Qt::PenStyle BorderPenStyle(const QString &AStyle) {
  if (AStyle.contains(QLatin1String("DashDotDot"), Qt::CaseInsensitive)) return Qt::DashDotDotLine;
  if (AStyle.contains(QLatin1String("DashDot"), Qt::CaseInsensitive)) return Qt::DashDotLine;
  if (AStyle.contains(QLatin1String("ashed"))) return Qt::DashLine;
  if (AStyle == QLatin1String("dotted") || AStyle == QLatin1String("hair")) return Qt::DotLine;
  return Qt::SolidLine;
}

// Latin text is set without ligatures, as spreadsheet programs set it: the PDF's text layer names
// each glyph by one character, so an "ff" or "ti" ligature would copy and extract as one letter or
// none ("a er" for "after"). Qt leaves ligatures out of letter-spaced text (scripts that need them
// keep them); the smallest spacing it holds, 1/64 of a device pixel at 720 dpi, moves nothing
// visibly. (Turning shaping off instead would also drop private-use characters.)
void NoLigatures(QFont &AFont) { AFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.0 / 64); }

// ---- header and footer texts

// One of the three parts (&L, &C, &R) of a header or footer, codes resolved.
struct THeaderPart {
  // The part's text with field codes already replaced by their values.
  QString Text;
  QString Font;
  double Size = 0; // 0: the default font's size
  bool Bold = false, Italic = false, Underline = false, Strike = false;
};

// The values the &P, &N, &A, &F, &Z, &D and &T codes insert; WriteSheetsPdf refills Page and Pages
// for every page.
struct THeaderContext {
  int Page = 1, Pages = 1;
  QString SheetName, FileName, FilePath;
  QDateTime Now;
};

// Resolves the codes of a stored header or footer text into its three parts. Formatting codes
// apply to the whole part they appear in.
void ParseHeaderFooter(const QString &ACode, const THeaderContext &AContext, THeaderPart AParts[3]) {
  int part = 1; // text before any &L/&C/&R is centred
  const qsizetype n = ACode.size();
  for (qsizetype i = 0; i < n; ++i) {
    const QChar ch = ACode[i];
    // A lone '&' at the very end of the code is kept as literal text.
    if (ch != u'&' || i + 1 >= n) {
      AParts[part].Text += ch;
      continue;
    }
    // Codes are matched case-insensitively, so "&b" toggles bold just as "&B" does.
    const QChar code = ACode[++i];
    THeaderPart &p = AParts[part];
    switch (code.toUpper().unicode()) {
    case u'&': p.Text += u'&'; break;
    case u'L': part = 0; break;
    case u'C': part = 1; break;
    case u'R': part = 2; break;
    case u'P': p.Text += QString::number(AContext.Page); break;
    case u'N': p.Text += QString::number(AContext.Pages); break;
    case u'A': p.Text += AContext.SheetName; break;
    case u'F': p.Text += AContext.FileName; break;
    case u'Z': p.Text += AContext.FilePath; break;
    case u'D': p.Text += AContext.Now.toString(QStringLiteral("yyyy/M/d")); break;
    case u'T': p.Text += AContext.Now.toString(QStringLiteral("H:mm")); break;
    // Bold, italic, underline and strike toggle, so a second "&B" in the same part turns bold off
    // again; only the final state reaches the painted part.
    case u'B': p.Bold = !p.Bold; break;
    case u'I': p.Italic = !p.Italic; break;
    // "&E" is drawn as a single underline, the same as "&U".
    case u'U': case u'E': p.Underline = !p.Underline; break;
    case u'S': p.Strike = !p.Strike; break;
    // Skips up to six characters after &K without reading them, clamped so i stays within the
    // string; for "&KFF0000Red" the loop resumes at "R".
    case u'K': i += std::min<qsizetype>(6, n - 1 - i); break; // colour: six hex digits or a theme code
    // &"family,style": the font text runs to the next quote, and an unclosed quote swallows the
    // rest of the code. A family of "-" keeps the current one; the style words can set bold or
    // italic but never clear them.
    case u'"': {
      const qsizetype close = ACode.indexOf(u'"', i + 1);
      const QString fontText = ACode.mid(i + 1, close < 0 ? -1 : close - i - 1);
      i = close < 0 ? n : close;
      const QString family = fontText.section(u',', 0, 0).trimmed();
      const QString style = fontText.section(u',', 1).toLower();
      if (!family.isEmpty() && family != QLatin1String("-")) p.Font = family;
      if (style.contains(QLatin1String("bold")) || style.contains(QStringLiteral("粗"))) p.Bold = true;
      if (style.contains(QLatin1String("italic")) || style.contains(QStringLiteral("斜"))) p.Italic = true;
      break;
    }
    default:
      // A size takes up to three digits: "&14Title" sets Size 14 and leaves "Title", while "&1234"
      // sets 123 and prints "4" as text.
      if (code.isDigit()) {
        qsizetype end = i;
        while (end + 1 < n && end - i < 2 && ACode[end + 1].isDigit()) ++end;
        p.Size = ACode.mid(i, end - i + 1).toInt();
        i = end;
      }
      break; // pictures (&G) and codes we do not know print nothing
    }
  }
}

// Paints one page of a sheet print layout per call. The sheet's setup, metrics, conditional
// formats, drawings and font cache are rebuilt only when the sheet index changes, so consecutive
// pages of one sheet reuse them. Per-block state (FRows, FCols, FBlockX/FBlockY, FMerged, FLines)
// is set by PaintBlock and read by the helpers it calls.
class TPagePainter {
public:
  // AUnit is device units per point. ADrawn and AMissing belong to the caller, which goes on using
  // both when it finishes the output after painting.
  TPagePainter(QPainter &APainter, const TWorkbook &AWorkbook, const TColorResolver &AColors, double AUnit,
               QSet<char16_t> &ADrawn, TMissingGlyphs &AMissing)
      : FPainter(APainter), FWorkbook(AWorkbook), FStyles(AWorkbook.Styles()), FColors(AColors), FUnit(AUnit),
        FDrawn(ADrawn), FMissing(AMissing) {}

  // Drawing order: title corner, title rows, title columns, body, drawings, all under the margin
  // clip, then header and footer outside it.
  void Paint(const TSheetPrintLayout &ALayout, int APage, const THeaderContext &AContext) {
    FLayout = &ALayout;
    FSheet = &FWorkbook.Sheet(ALayout.SheetIndex);
    // The font cache is cleared together with the metrics because both belong to the sheet being
    // drawn.
    if (!FMetrics || FMetricsSheet != ALayout.SheetIndex) {
      FSetup = ReadSheetPageSetup(FWorkbook, ALayout.SheetIndex);
      FMetrics = std::make_unique<TSheetMetrics>(*FSheet, FSetup);
      FMetricsSheet = ALayout.SheetIndex;
      FFonts.clear();
      FCond = std::make_unique<TCondFormatEvaluator>(*FSheet, SheetConditionalFormats(*FSheet));
      FDrawings = std::make_unique<TDrawingPainter>(*FSheet, *FMetrics, FColors);
    }
    // FScale multiplies every sheet size in points before FUnit turns it into device units.
    FScale = ALayout.Scale();
    const TSheetPrintLayout::TPageRef &ref = ALayout.Pages.at(static_cast<size_t>(APage));
    const TSheetPrintLayout::TArea &area = ALayout.Areas.at(static_cast<size_t>(ref.Area));
    const TPrintBand rows = area.RowBands.at(static_cast<size_t>(ref.RowBand));
    const TPrintBand cols = area.ColBands.at(static_cast<size_t>(ref.ColBand));
    // Titles repeat only on pages whose band starts after them, so the page that already shows
    // them does not print them twice. With title rows 0..1, a band starting at row 0 gets none and
    // one starting at row 40 gets them.
    const bool titleRows = !ALayout.TitleRows.IsEmptyBand() && rows.First > ALayout.TitleRows.Last;
    const bool titleCols = !ALayout.TitleCols.IsEmptyBand() && cols.First > ALayout.TitleCols.Last;
    // Sizes here are unscaled points; positions below multiply them by FScale.
    const double titleH = titleRows ? SizeOf(ALayout.TitleRows, false) : 0;
    const double titleW = titleCols ? SizeOf(ALayout.TitleCols, true) : 0;
    const double bodyW = SizeOf(cols, true), bodyH = SizeOf(rows, false);

    // Layout margins and paper are in points, as the clip rectangle below converts them with FUnit
    // alone.
    double x0 = ALayout.MarginLeft, y0 = ALayout.MarginTop;
    const double availW = ALayout.Paper.width() - ALayout.MarginLeft - ALayout.MarginRight;
    const double availH = ALayout.Paper.height() - ALayout.MarginTop - ALayout.MarginBottom;
    // Centring offset: with availW 500 and content 400 at scale 1, x0 moves right by 50; content
    // wider than the space gets no negative shift.
    if (ALayout.CenterHorizontally) x0 += std::max(0.0, (availW - (titleW + bodyW) * FScale) / 2);
    if (ALayout.CenterVertically) y0 += std::max(0.0, (availH - (titleH + bodyH) * FScale) / 2);
    // Whatever is wider or taller than the printable part (one huge column) is cut at the margin.
    FPainter.save();
    FPainter.setClipRect(QRectF(ALayout.MarginLeft * FUnit, ALayout.MarginTop * FUnit, availW * FUnit,
                                availH * FUnit));
    // The corner where title rows meet title columns, drawn only when both repeat on this page.
    if (titleRows && titleCols) PaintBlock(ALayout.TitleRows, ALayout.TitleCols, x0, y0);
    if (titleRows) PaintBlock(ALayout.TitleRows, cols, x0 + titleW * FScale, y0);
    if (titleCols) PaintBlock(rows, ALayout.TitleCols, x0, y0 + titleH * FScale);
    PaintBlock(rows, cols, x0 + titleW * FScale, y0 + titleH * FScale);
    // Drawings are placed from the body block's origin and painted after all cells, so they lie on
    // top of them.
    FDrawings->Paint(FPainter, rows, cols, x0 + titleW * FScale, y0 + titleH * FScale, FScale, FUnit);
    FPainter.restore();
    // Painted after restore so that the margin clip does not cut the header and footer away.
    PaintHeaderFooter(APage, AContext);
  }

private:
  // A cell's text, deferred until every fill of the block is painted, so that text overflowing
  // into a neighbour is not covered by that neighbour's fill.
  struct TTextJob {
    QRectF Cell;  // device units
    QRectF Limit; // where overflowing text may go
    int Row, Col;
    const TCellRecord *Cell_;
  };

  // Page index 0 of the layout takes the first-page texts when DifferentFirst is set. Otherwise
  // even page numbers from AContext.Page, which may start at FirstPageNumber, take the even texts;
  // with first-page number 4, index 0 prints as page 4 and uses the even texts under
  // DifferentOddEven.
  void PaintHeaderFooter(int APage, const THeaderContext &AContext) {
    const bool first = FSetup.DifferentFirst && APage == 0;
    const bool even = !first && FSetup.DifferentOddEven && AContext.Page % 2 == 0;
    const QString header = first ? FSetup.FirstHeader : even ? FSetup.EvenHeader : FSetup.OddHeader;
    const QString footer = first ? FSetup.FirstFooter : even ? FSetup.EvenFooter : FSetup.OddFooter;
    const QSizeF paper = FLayout->Paper;
    // The band spans the full paper height and the printable width between the side margins, in
    // device units.
    const QRectF band(FLayout->MarginLeft * FUnit, 0, (paper.width() - FLayout->MarginLeft - FLayout->MarginRight) * FUnit,
                      paper.height() * FUnit);
    // Header and footer margins are in inches in FSetup; ×72 gives points and ×FUnit device units.
    if (!header.isEmpty()) PaintHeaderText(header, AContext, band, FSetup.MarginHeader * 72 * FUnit, true);
    if (!footer.isEmpty()) PaintHeaderText(footer, AContext, band, FSetup.MarginFooter * 72 * FUnit, false);
  }

  void PaintHeaderText(const QString &ACode, const THeaderContext &AContext, const QRectF &ABand, double AEdge,
                       bool ATop) {
    THeaderPart parts[3];
    ParseHeaderFooter(ACode, AContext, parts);
    // The workbook's first font is the default; with no fonts at all a default TFont is used.
    const TFont def = FStyles.Fonts.empty() ? TFont() : FStyles.Fonts.front();
    // With ScaleWithDoc the header text follows the sheet's print scale, otherwise it keeps its
    // own size.
    const double scale = FSetup.ScaleWithDoc ? FScale : 1.0;
    const int align[3] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight};
    for (int i = 0; i < 3; ++i) {
      const THeaderPart &p = parts[i];
      if (p.Text.isEmpty()) continue;
      QFont font(p.Font.isEmpty() ? def.Name : p.Font);
      // Size precedence: the part's own &nn size, else the default font's size, else 11; the
      // result is scaled and kept at 1 point or more.
      font.setPointSizeF(std::max(1.0, (p.Size > 0 ? p.Size : def.Size > 0 ? def.Size : 11) * scale));
      font.setBold(p.Bold);
      font.setItalic(p.Italic);
      font.setUnderline(p.Underline);
      font.setStrikeOut(p.Strike);
      font.setHintingPreference(QFont::PreferNoHinting);
      NoLigatures(font);
      FMissing.AddBoxFamily(font);
      FPainter.setFont(font);
      FPainter.setPen(Qt::black);
      // A header sits in the top half of the page, starting AEdge below the top and aligned to the
      // top. A footer sits in the bottom half, aligned to the bottom, so it ends AEdge above the
      // page's bottom edge.
      const QRectF rect = ATop ? QRectF(ABand.left(), AEdge, ABand.width(), ABand.height() / 2 - AEdge)
                               : QRectF(ABand.left(), ABand.height() / 2, ABand.width(), ABand.height() / 2 - AEdge);
      // CJK code points drawn are recorded so that the ToUnicode fix leaves them as they are.
      for (QChar ch : p.Text)
        if (ch.unicode() >= 0x2E80 && ch.unicode() <= 0x9FFF) FDrawn.insert(ch.unicode());
      FPainter.drawText(rect, align[i] | (ATop ? Qt::AlignTop : Qt::AlignBottom) | Qt::TextDontClip,
                        FMissing.Stand(p.Text, font));
    }
  }

  // Sums the sizes of the band's rows or columns, both ends included, in unscaled points.
  double SizeOf(const TPrintBand &ABand, bool AColumns) const {
    double sum = 0;
    for (int i = ABand.First; i <= ABand.Last; ++i)
      sum += AColumns ? FMetrics->ColWidth(i) : FMetrics->RowHeight(i);
    return sum;
  }

  // Fonts are cached per font id; the returned reference stays valid because inserting into an
  // unordered_map does not move existing elements. Out-of-range ids use a default TFont, and an
  // empty name falls back to the first font's name.
  const QFont &FontOf(int AFontId) {
    auto it = FFonts.find(AFontId);
    if (it != FFonts.end()) return it->second;
    const TFont def;
    const TFont &f = AFontId >= 0 && static_cast<size_t>(AFontId) < FStyles.Fonts.size()
                         ? FStyles.Fonts[static_cast<size_t>(AFontId)]
                         : def;
    QFont font(!f.Name.isEmpty() || FStyles.Fonts.empty() ? f.Name : FStyles.Fonts.front().Name);
    font.setPointSizeF(std::max(1.0, EffectiveFontSize(FStyles, f) * FScale));
    font.setBold(f.Bold);
    font.setItalic(f.Italic);
    font.setUnderline(!f.Underline.isEmpty() && f.Underline != QLatin1String("none"));
    font.setStrikeOut(f.Strike);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(false);
    NoLigatures(font);
    FMissing.AddBoxFamily(font);
    return FFonts.emplace(AFontId, font).first->second;
  }

  // Out-of-range font ids and colours that cannot be resolved give black.
  QColor FontColor(int AFontId) const {
    if (AFontId < 0 || static_cast<size_t>(AFontId) >= FStyles.Fonts.size()) return Qt::black;
    return FColors.Resolve(FStyles.Fonts[static_cast<size_t>(AFontId)].Color, Qt::black);
  }

  // Returns false when nothing should be painted. A solid fill uses fgColor when it is set and
  // bgColor otherwise.
  bool FillOf(const TCellFormat &AXf, QColor &AOut) const {
    if (AXf.FillId < 0 || static_cast<size_t>(AXf.FillId) >= FStyles.Fills.size()) return false;
    const TFill &fill = FStyles.Fills[static_cast<size_t>(AXf.FillId)];
    const QString &p = fill.PatternType;
    if (p.isEmpty() || p == QLatin1String("none")) return false;
    const QColor bg = FColors.Resolve(fill.BgColor, Qt::white);
    QColor fg = FColors.Resolve(fill.FgColor, Qt::black);
    if (p == QLatin1String("solid")) {
      AOut = fill.FgColor.IsSet() ? fg : bg;
      return true;
    }
    // Patterns print as the mix of their two colours they look like from a distance.
    double share = 0.5;
    // share is the foreground's weight: lightGray with a black foreground over white gives 0.25
    // black plus 0.75 white, a grey of about 0.75 in each channel. Unlisted patterns mix half and
    // half.
    if (p == QLatin1String("darkGray")) share = 0.75;
    else if (p == QLatin1String("lightGray")) share = 0.25;
    else if (p == QLatin1String("gray125")) share = 0.125;
    else if (p == QLatin1String("gray0625")) share = 0.0625;
    AOut = QColor::fromRgbF(fg.redF() * share + bg.redF() * (1 - share), fg.greenF() * share + bg.greenF() * (1 - share),
                            fg.blueF() * share + bg.blueF() * (1 - share));
    return true;
  }

  // Linear scan, kept short because FMerged holds only the ranges that touch the current block.
  const TCellRange *MergedAt(int ARow, int ACol) const {
    for (const TCellRange *m : FMerged)
      if (m->Contains(ARow, ACol)) return m;
    return nullptr;
  }

  // x (points on the page) of the left edge of column ACol, measured from the block's first column.
  double XOf(int ACol) const { return FBlockX + FMetrics->ColSpan(FCols.First, ACol) * FScale; }
  // The same as XOf, for the top edge of row ARow.
  double YOf(int ARow) const { return FBlockY + FMetrics->RowSpan(FRows.First, ARow) * FScale; }
  // Turns an inclusive cell range into a device rectangle; the right and bottom edges come from
  // the next column and row, so one cell (r, c) spans XOf(c) to XOf(c + 1).
  QRectF DeviceRect(int ATop, int ALeft, int ABottom, int ARight) const {
    const double x1 = XOf(ALeft), x2 = XOf(ARight + 1), y1 = YOf(ATop), y2 = YOf(ABottom + 1);
    return QRectF(x1 * FUnit, y1 * FUnit, (x2 - x1) * FUnit, (y2 - y1) * FUnit);
  }

  // Order inside a block: grid, cell fills and conditional marks, merged ranges, texts, then
  // borders, so overflowing text lies over neighbouring fills and borders sit on top of
  // everything.
  void PaintBlock(const TPrintBand &ARows, const TPrintBand &ACols, double AX, double AY) {
    FRows = ARows;
    FCols = ACols;
    FBlockX = AX;
    FBlockY = AY;
    const TCellRange block{ACols.First, ARows.First, ACols.Last, ARows.Last};
    const QRectF blockRect = DeviceRect(ARows.First, ACols.First, ARows.Last, ACols.Last);
    // Only merged ranges that intersect the block are kept, which keeps MergedAt short.
    FMerged.clear();
    for (const TCellRange &m : FSheet->MergedRanges())
      if (m.Intersects(block)) FMerged.push_back(&m);

    FPainter.save();
    // Intersects with the page's margin clip instead of replacing it.
    FPainter.setClipRect(blockRect, Qt::IntersectClip);
    if (FLayout->GridLines) PaintGrid(blockRect);

    std::vector<TTextJob> texts;
    std::vector<std::pair<QRectF, int>> borders; // cell rectangle, border id
    for (int r = ARows.First; r <= ARows.Last; ++r) {
      // Rows and columns of zero or negative size are skipped entirely.
      if (FMetrics->RowHeight(r) <= 0) continue;
      const TRowRecord *row = FSheet->FindRow(r);
      if (!row) continue;
      // lower_bound requires a row's cells to be sorted by Col.
      auto it = std::lower_bound(row->Cells.begin(), row->Cells.end(), ACols.First,
                                 [](const TCellRecord &c, int col) { return c.Col < col; });
      for (; it != row->Cells.end() && it->Col <= ACols.Last; ++it) {
        const int c = it->Col;
        if (FMetrics->ColWidth(c) <= 0) continue;
        const TCellFormat &xf = FStyles.CellFormat(it->Style);
        const QRectF rect = DeviceRect(r, c, r, c);
        // Border ids are queued even for cells inside merged ranges, so borders of every member
        // cell are drawn; id 0 means no border.
        if (xf.BorderId > 0) borders.emplace_back(rect, xf.BorderId);
        // Cells inside a merged range get their fill and text from PaintMerged instead.
        if (!FMerged.empty() && MergedAt(r, c)) continue;
        QColor fill;
        const TCondLook cond = FCond->Evaluate(r, c);
        // A conditional fill takes precedence over the cell's own fill.
        if (CondFillColor(cond, FColors, fill) || FillOf(xf, fill)) FPainter.fillRect(rect, fill);
        PaintCondMarks(FPainter, cond, FColors, rect, FUnit, FScale);
        // Empty cells get no text job, but they still serve as overflow space for neighbours
        // through IsFree.
        if (!it->IsEmpty()) texts.push_back({rect, rect, r, c, &*it});
      }
    }
    // Merged ranges are painted after the ordinary fills, so their own fill covers the member
    // cells.
    for (const TCellRange *m : FMerged) PaintMerged(*m);
    for (TTextJob &job : texts) PaintText(job, *job.Cell_, FStyles.CellFormat(job.Cell_->Style), false);
    for (const auto &[rect, id] : borders) PaintBorder(rect, id);
    // Emits the batched borders and clears FLines, so edge de-duplication starts afresh for the
    // next block.
    FlushLines();
    FPainter.restore();
  }

  // Draws a line at every visible column and row boundary, plus the closing edges at Last + 1;
  // columns and rows of zero size get no line of their own.
  void PaintGrid(const QRectF &ABlock) {
    QPen pen(QColor(0x80, 0x80, 0x80));
    pen.setWidthF(0.25 * FUnit);
    FPainter.setPen(pen);
    for (int c = FCols.First; c <= FCols.Last + 1; ++c) {
      if (c <= FCols.Last && FMetrics->ColWidth(c) <= 0) continue;
      const double x = XOf(c) * FUnit;
      FPainter.drawLine(QPointF(x, ABlock.top()), QPointF(x, ABlock.bottom()));
    }
    for (int r = FRows.First; r <= FRows.Last + 1; ++r) {
      if (r <= FRows.Last && FMetrics->RowHeight(r) <= 0) continue;
      const double y = YOf(r) * FUnit;
      FPainter.drawLine(QPointF(ABlock.left(), y), QPointF(ABlock.right(), y));
    }
  }

  // A merged range takes its style and value from its top-left cell, and style 0 when that cell is
  // absent. With gridlines on and no fill, white paint hides the grid lines drawn inside it. The
  // rectangle covers the whole merge, and the block clip cuts what lies outside.
  void PaintMerged(const TCellRange &AMerged) {
    const QRectF rect = DeviceRect(AMerged.Top, AMerged.Left, AMerged.Bottom, AMerged.Right);
    const TCellRecord *cell = FSheet->FindCell(AMerged.Top, AMerged.Left);
    const TCellFormat &xf = FStyles.CellFormat(cell ? cell->Style : 0);
    QColor fill;
    const TCondLook cond = FCond->Evaluate(AMerged.Top, AMerged.Left);
    if (CondFillColor(cond, FColors, fill) || FillOf(xf, fill))
      FPainter.fillRect(rect, fill);
    else if (FLayout->GridLines)
      FPainter.fillRect(rect, Qt::white); // no grid inside a merged block
    PaintCondMarks(FPainter, cond, FColors, rect, FUnit, FScale);
    // AMerged is true here so the merged text never overflows past the range.
    if (cell && !cell->IsEmpty()) {
      TTextJob job{rect, rect, AMerged.Top, AMerged.Left, cell};
      PaintText(job, *cell, xf, true);
    }
  }

  // Zero-width columns count as free, so overflow can cross them; a cell inside a merged range is
  // never free.
  bool IsFree(int ARow, int ACol) const {
    if (FMetrics->ColWidth(ACol) <= 0) return true;
    if (!FSheet->IsCellEmpty(ARow, ACol)) return false;
    return FMerged.empty() || !MergedAt(ARow, ACol);
  }

  // Resolves the display text and colour, applies type-based alignment defaults and the
  // conditional format, then chooses among rotation, wrapping, shrinking, number fitting, overflow
  // and clipping.
  void PaintText(TTextJob &AJob, const TCellRecord &ACell, const TCellFormat &AXf, bool AMerged) {
    QString text;
    QColor color = FontColor(AXf.FontId);
    const TCellType type = ACell.Type();
    if (type == TCellType::ctNumber) {
      // Numbers go through the cell's number format, whose colour section, when valid, replaces
      // the font colour.
      const TNumberFormatResult r = FormatNumberValueEx(ACell.Value.Number, FStyles.NumberFormatCode(ACell.Style),
                                                        FWorkbook.Date1904());
      text = r.Text;
      if (r.Color.Valid) color = QColor::fromRgb(r.Color.Rgb);
    } else {
      text = FSheet->DisplayText(ACell);
    }
    // A value that formats to empty text draws nothing.
    if (text.isEmpty()) return;
    text = FMissing.Stand(text, FontOf(AXf.FontId));

    const TAlignment &al = AXf.Alignment;
    // The default follows the value type: numbers right, booleans and errors centred, everything
    // else left. An explicit horizontal alignment overrides it, and any value not listed keeps the
    // default.
    THAlign h = type == TCellType::ctNumber ? THAlign::haRight
                : (type == TCellType::ctBoolean || type == TCellType::ctError) ? THAlign::haCenter
                                                                               : THAlign::haLeft;
    if (al.Horizontal == QLatin1String("left") || al.Horizontal == QLatin1String("justify") ||
        al.Horizontal == QLatin1String("fill"))
      h = THAlign::haLeft;
    else if (al.Horizontal == QLatin1String("center") || al.Horizontal == QLatin1String("centerContinuous") ||
             al.Horizontal == QLatin1String("distributed"))
      h = THAlign::haCenter;
    else if (al.Horizontal == QLatin1String("right"))
      h = THAlign::haRight;
    // Vertical alignment defaults to bottom.
    TVAlign v = TVAlign::vaBottom;
    if (al.Vertical == QLatin1String("top")) v = TVAlign::vaTop;
    else if (al.Vertical == QLatin1String("center") || al.Vertical == QLatin1String("justify") ||
             al.Vertical == QLatin1String("distributed"))
      v = TVAlign::vaCenter;
    // Wrapping is on when the cell asks for it, and also under justify or distributed alignment in
    // either direction.
    const bool wrap = al.WrapText || al.Horizontal == QLatin1String("justify") ||
                      al.Horizontal == QLatin1String("distributed") || al.Vertical == QLatin1String("justify") ||
                      al.Vertical == QLatin1String("distributed");

    QFont font = FontOf(AXf.FontId);
    const TCondLook cond = FCond->Evaluate(AJob.Row, AJob.Col);
    // A conditional format that hides values leaves the cell blank.
    if (cond.HideValue) return;
    ApplyCondFont(cond, FColors, font, color);
    // The text box lies KTextPad in from the left and right edges and 0.75 pt up from the bottom,
    // all scaled.
    QRectF inner = AJob.Cell.adjusted(KTextPad * FScale * FUnit, 0, -KTextPad * FScale * FUnit, -0.75 * FScale * FUnit);
    if (al.Indent > 0 && h != THAlign::haCenter) {
      // Each indent level is 3 × MaxDigitWidth × 0.75; indent 2 with MaxDigitWidth 7 gives 31.5
      // before scale and FUnit. The clamp keeps inner from turning inside out.
      const double indent = al.Indent * 3.0 * FMetrics->MaxDigitWidth() * 0.75 * FScale * FUnit;
      if (h == THAlign::haLeft) inner.setLeft(std::min(inner.right(), inner.left() + indent));
      else inner.setRight(std::max(inner.left(), inner.right() - indent));
    }
    // A cell too narrow or short to hold its padding draws no text.
    if (inner.width() <= 0 || inner.height() <= 0) return;

    // Rotated and stacked text skip wrapping, shrinking and overflow.
    if (al.TextRotation != 0) {
      PaintRotated(AJob.Cell, text, font, color, al.TextRotation, h, v);
      return;
    }
    int flags = Qt::TextDontClip;
    flags |= h == THAlign::haLeft ? Qt::AlignLeft : h == THAlign::haRight ? Qt::AlignRight : Qt::AlignHCenter;
    flags |= v == TVAlign::vaTop ? Qt::AlignTop : v == TVAlign::vaBottom ? Qt::AlignBottom : Qt::AlignVCenter;
    bool clip = false;
    QRectF clipRect = AJob.Cell;
    // Wrapped text that needs more height than the box, with 0.5 device units of slack, is clipped
    // to its cell.
    if (wrap) {
      flags |= Qt::TextWordWrap;
      const QFontMetricsF fm(font, FPainter.device());
      const QRectF need = fm.boundingRect(inner, flags, text);
      clip = need.height() > inner.height() + 0.5;
    } else {
      const QFontMetricsF fm(font, FPainter.device());
      double width = 0;
      // For multi-line text the widest line decides.
      for (const QString &line : text.split(u'\n')) width = std::max(width, fm.horizontalAdvance(line));
      if (width > inner.width()) {
        if (AXf.Alignment.ShrinkToFit) {
          // Shrink to fit scales the point size by the shortfall: text 120 wide in a box 80 wide
          // gets 2/3 of its size, never less than 0.5.
          font.setPointSizeF(std::max(0.5, font.pointSizeF() * inner.width() / width));
        } else if (type == TCellType::ctNumber) {
          // A General number gives up decimals, then digits, to fit; what still does not fit,
          // and any number under an explicit format, shows as a row of '#'.
          if (IsGeneralFormatCode(FStyles.NumberFormatCode(ACell.Style)))
            text = FitGeneralNumber(ACell.Value.Number, inner.width(),
                                    [&](const QString &AText) { return fm.horizontalAdvance(AText); });
          else
            text.clear();
          if (text.isEmpty()) {
            const double hash = std::max(1.0, fm.horizontalAdvance(QStringLiteral("#")));
            // As many '#' as fit the box, at least one; a box 50 wide with '#' 6 wide gets 8.
            text = QString(std::max(1, static_cast<int>(inner.width() / hash)), u'#');
          }
        } else if (!AMerged && type == TCellType::ctString) {
          // Strings overflow into free neighbours and are clipped only when the widened rectangle
          // is still narrower than the text plus both pads.
          clipRect = OverflowRect(AJob, h, width - inner.width());
          clip = clipRect.width() < width + 2 * KTextPad * FScale * FUnit;
        } else {
          // Other values that are too wide, such as booleans, errors and merged strings, are
          // clipped to their own cell.
          clip = true;
        }
      }
      if (text.contains(u'\n')) flags |= Qt::TextWordWrap;
    }
    for (QChar ch : text)
      if (ch.unicode() >= 0x2E80 && ch.unicode() <= 0x9FFF) FDrawn.insert(ch.unicode());
    FPainter.setFont(font);
    FPainter.setPen(color);
    // clipRect is either the cell or its widened overflow rectangle; unclipped text relies on
    // TextDontClip to run past the box.
    if (clip) {
      FPainter.save();
      FPainter.setClipRect(clipRect, Qt::IntersectClip);
      FPainter.drawText(inner, flags, text);
      FPainter.restore();
    } else {
      FPainter.drawText(inner, flags, text);
    }
  }

  // Rotated text (1..90 counter-clockwise, 91..180 clockwise by the amount over 90) and stacked
  // text (255, one character under the other), kept inside its cell.
  void PaintRotated(const QRectF &ACell, const QString &AText, const QFont &AFont, const QColor &AColor, int ARotation,
                    THAlign AH, TVAlign AV) {
    // The original text's CJK code points are recorded before drawing, as in PaintText.
    for (QChar ch : AText)
      if (ch.unicode() >= 0x2E80 && ch.unicode() <= 0x9FFF) FDrawn.insert(ch.unicode());
    const double pad = KTextPad * FScale * FUnit;
    const int hFlag = AH == THAlign::haLeft ? Qt::AlignLeft : AH == THAlign::haRight ? Qt::AlignRight : Qt::AlignHCenter;
    const int vFlag = AV == TVAlign::vaTop ? Qt::AlignTop : AV == TVAlign::vaBottom ? Qt::AlignBottom : Qt::AlignVCenter;
    FPainter.save();
    FPainter.setClipRect(ACell, Qt::IntersectClip);
    FPainter.setFont(AFont);
    FPainter.setPen(AColor);
    // Stacked text puts a line break between characters except next to an existing one, so "AB\nC"
    // becomes "A\nB\nC".
    if (ARotation == 255) {
      QString stacked;
      for (qsizetype i = 0; i < AText.size(); ++i) {
        if (i > 0 && AText[i] != u'\n' && AText[i - 1] != u'\n') stacked += u'\n';
        stacked += AText[i];
      }
      FPainter.drawText(ACell.adjusted(pad, 0, -pad, 0), hFlag | vFlag | Qt::TextDontClip, stacked);
      FPainter.restore();
      return;
    }
    // Rotations 91..180 become negative angles, so 135 gives -45. QPainter's rotate turns
    // clockwise for positive values, hence rotate(-angle).
    const double angle = ARotation <= 90 ? ARotation : -(ARotation - 90); // counter-clockwise
    const bool steep = std::abs(angle) > 45;
    FPainter.translate(ACell.center());
    FPainter.rotate(-angle);
    // Above 45 degrees the text runs along the cell's height, so the box's width and height swap.
    const double w = steep ? ACell.height() : ACell.width(), ht = steep ? ACell.width() : ACell.height();
    int flags = Qt::TextDontClip | Qt::AlignVCenter | Qt::AlignHCenter;
    if (steep) {
      // Along the line the cell's vertical alignment decides, across it the horizontal one.
      const bool up = angle > 0; // read from bottom to top
      // For text reading upward, bottom alignment means the start of the line (AlignLeft lands at
      // the cell's bottom), and left alignment maps to AlignTop across the line; reading downward
      // swaps both ends.
      const int along = AV == TVAlign::vaCenter ? Qt::AlignHCenter
                        : (AV == TVAlign::vaBottom) == up ? Qt::AlignLeft : Qt::AlignRight;
      const int across = AH == THAlign::haCenter ? Qt::AlignVCenter
                         : (AH == THAlign::haLeft) == up ? Qt::AlignTop : Qt::AlignBottom;
      flags = Qt::TextDontClip | along | across;
    } else {
      flags = Qt::TextDontClip | hFlag | vFlag;
    }
    // The box is centred on the cell's centre and padded along the line by KTextPad on each side.
    FPainter.drawText(QRectF(-w / 2 + pad, -ht / 2, w - 2 * pad, ht), flags, AText);
    FPainter.restore();
  }

  // The cell widened over empty neighbours in the row, as far as the text needs and the block
  // allows: to the right for left-aligned text, to the left for right-aligned, both ways centred.
  QRectF OverflowRect(const TTextJob &AJob, THAlign AAlign, double AExcess) const {
    QRectF rect = AJob.Cell;
    // Centred text 40 units too wide needs 20 on each side; right-aligned text grows to the left
    // only.
    double needRight = AAlign == THAlign::haLeft ? AExcess : AAlign == THAlign::haCenter ? AExcess / 2 : 0;
    double needLeft = AAlign == THAlign::haRight ? AExcess : AAlign == THAlign::haCenter ? AExcess / 2 : 0;
    // Stops at the first cell that is not free or at the block's edge; whole column widths are
    // added, so the rectangle can end up wider than needed.
    for (int c = AJob.Col + 1; needRight > 0 && c <= FCols.Last && IsFree(AJob.Row, c); ++c) {
      const double w = FMetrics->ColWidth(c) * FScale * FUnit;
      rect.setRight(rect.right() + w);
      needRight -= w;
    }
    for (int c = AJob.Col - 1; needLeft > 0 && c >= FCols.First && IsFree(AJob.Row, c); --c) {
      const double w = FMetrics->ColWidth(c) * FScale * FUnit;
      rect.setLeft(rect.left() - w);
      needLeft -= w;
    }
    return rect;
  }

  // Border lines are gathered per pen and drawn together at the end of a block; the edge two
  // neighbouring cells share is drawn once.
  void PaintLine(const TBorderLine &ALine, QPointF AFrom, QPointF ATo, bool AHorizontal) {
    if (ALine.Style.isEmpty() || ALine.Style == QLatin1String("none")) return;
    const QColor color = FColors.Resolve(ALine.Color, Qt::black);
    // Lines are grouped by style name and RGBA colour, and each group shares one pen.
    TPenLines &group = FLines[{ALine.Style, color.rgba()}];
    // The pen is set only when the group is created; scale is floored at 0.5 so borders keep some
    // width on heavily reduced pages.
    if (group.Lines.empty() && group.Seen.empty()) {
      group.Pen = QPen(color);
      group.Pen.setWidthF(BorderWidth(ALine.Style) * FUnit * std::max(FScale, 0.5));
      group.Pen.setStyle(BorderPenStyle(ALine.Style));
      group.Pen.setCapStyle(Qt::FlatCap);
    }
    // Device coordinates of a page fit in 16 bits each; edges outside that are not de-duplicated.
    const long x1 = qRound(AFrom.x()), y1 = qRound(AFrom.y()), x2 = qRound(ATo.x()), y2 = qRound(ATo.y());
    // The key packs four 16-bit device coordinates, rounded to whole units. PaintBorder always
    // passes the top or left point first, so a cell's right edge and its neighbour's left edge
    // give the same key.
    if (x1 >= 0 && y1 >= 0 && x2 >= 0 && y2 >= 0 && x1 < 65536 && y1 < 65536 && x2 < 65536 && y2 < 65536) {
      const quint64 edge = (quint64(x1) << 48) | (quint64(y1) << 32) | (quint64(x2) << 16) | quint64(y2);
      if (!group.Seen.insert(edge).second) return;
    }
    // A double border becomes two lines, 0.75 pt (scaled) to either side of the edge.
    if (ALine.Style == QLatin1String("double")) {
      const double d = 0.75 * FUnit * std::max(FScale, 0.5);
      const QPointF off = AHorizontal ? QPointF(0, d) : QPointF(d, 0);
      group.Lines.emplace_back(AFrom - off, ATo - off);
      group.Lines.emplace_back(AFrom + off, ATo + off);
    } else {
      group.Lines.emplace_back(AFrom, ATo);
    }
  }

  // std::map emits the pen groups in a fixed order, by style name then colour, so later groups
  // paint over earlier ones where they cross.
  void FlushLines() {
    for (auto it = FLines.begin(); it != FLines.end(); ++it) {
      if (it->second.Lines.empty()) continue;
      FPainter.setPen(it->second.Pen);
      FPainter.drawLines(it->second.Lines.data(), static_cast<int>(it->second.Lines.size()));
    }
    FLines.clear();
  }

  // Out-of-range border ids draw nothing. Both diagonals use the single Diagonal line, down from
  // the top-left, up from the bottom-left, or both.
  void PaintBorder(const QRectF &ARect, int ABorderId) {
    if (static_cast<size_t>(ABorderId) >= FStyles.Borders.size()) return;
    const TBorder &b = FStyles.Borders[static_cast<size_t>(ABorderId)];
    PaintLine(b.Top, ARect.topLeft(), ARect.topRight(), true);
    PaintLine(b.Bottom, ARect.bottomLeft(), ARect.bottomRight(), true);
    PaintLine(b.Left, ARect.topLeft(), ARect.bottomLeft(), false);
    PaintLine(b.Right, ARect.topRight(), ARect.bottomRight(), false);
    if (b.DiagonalDown) PaintLine(b.Diagonal, ARect.topLeft(), ARect.bottomRight(), false);
    if (b.DiagonalUp) PaintLine(b.Diagonal, ARect.bottomLeft(), ARect.topRight(), false);
  }

  QPainter &FPainter;
  const TWorkbook &FWorkbook;
  const TStyleTable &FStyles;
  const TColorResolver &FColors;
  const double FUnit; // device units per point
  // Shared with TToUnicodeFixDevice, which reads it while the PDF is written out.
  QSet<char16_t> &FDrawn;
  TMissingGlyphs &FMissing;
  // The layout of the page being painted, valid only during Paint.
  const TSheetPrintLayout *FLayout = nullptr;
  const TSheet *FSheet = nullptr;
  TSheetPageSetup FSetup;
  std::unique_ptr<TSheetMetrics> FMetrics;
  std::unique_ptr<TCondFormatEvaluator> FCond; // the conditional formats of the sheet being drawn
  std::unique_ptr<TDrawingPainter> FDrawings;   // its pictures, shapes and charts
  // The sheet index the cached setup, metrics and font cache belong to; -1 before the first Paint.
  int FMetricsSheet = -1;
  double FScale = 1;
  // Keyed by font id; cleared whenever the sheet changes.
  std::unordered_map<int, QFont> FFonts;
  TPrintBand FRows, FCols;
  double FBlockX = 0, FBlockY = 0;
  // Points into the sheet's merged-range list and is rebuilt for every block.
  std::vector<const TCellRange *> FMerged;
  struct TPenLines {
    QPen Pen;
    std::vector<QLineF> Lines;
    std::unordered_set<quint64> Seen;
  };
  std::map<std::pair<QString, QRgb>, TPenLines> FLines;
};

// ---- text extraction fix

// Code points in the CJK blocks (U+2E80..U+9FFF) that an installed CJK font draws with one glyph:
// Kangxi radicals and their ideographs (⼀ 一), supplement radicals and simplified forms (⻉ 贝),
// extension-A variants (㬵 胶). Qt names each glyph by the lowest such code point, which is
// rarely the one typed. Each entry lists a code point's partners.
const QHash<char16_t, QList<char16_t>> &SharedGlyphCodes() {
  // Built once, on first use, from up to six installed fonts that support Simplified Chinese. Code
  // points that map to the same nonzero glyph in a font become partners, and relations found in
  // different fonts are merged.
  static const QHash<char16_t, QList<char16_t>> table = [] {
    QHash<char16_t, QList<char16_t>> out;
    QString codes;
    // Every code point from 0x2E80 to 0x9FFF lies in the BMP, so one glyph per character is
    // expected; a font whose glyph list has another length is skipped.
    for (char16_t c = 0x2E80; c <= 0x9FFF; ++c) codes += QChar(c);
    int fonts = 0;
    for (const QString &family : QFontDatabase::families(QFontDatabase::SimplifiedChinese)) {
      if (fonts >= 6) break;
      const QRawFont raw = QRawFont::fromFont(QFont(family), QFontDatabase::SimplifiedChinese);
      if (!raw.isValid()) continue;
      ++fonts;
      const QList<quint32> glyphs = raw.glyphIndexesForString(codes);
      if (glyphs.size() != codes.size()) continue;
      QHash<quint32, QList<char16_t>> byGlyph;
      for (qsizetype i = 0; i < glyphs.size(); ++i)
        if (glyphs[i] != 0) byGlyph[glyphs[i]].append(codes[i].unicode());
      for (const QList<char16_t> &group : std::as_const(byGlyph)) {
        if (group.size() < 2) continue;
        for (char16_t c : group)
          for (char16_t partner : group)
            if (partner != c && !out[c].contains(partner)) out[c].append(partner);
      }
    }
    return out;
  }();
  return table;
}

// Unified ideographs first, then extension A, then the rest; a lower rank is the likelier text.
int CodeRank(char16_t ACode) {
  // 0x4E00 and above ranks 0, 0x3400..0x4DBF ranks 1, and radicals such as 0x2F00 rank 2.
  if (ACode >= 0x4E00) return 0;
  if (ACode >= 0x3400 && ACode <= 0x4DBF) return 1;
  return 2;
}

// The code point a glyph stood for: ACode itself when it was drawn, else the drawn partner,
// else the likeliest partner; 0 when ACode needs no change.
char16_t IntendedCode(char16_t ACode, const QSet<char16_t> *ADrawn) {
  // 0 means keep the code; code points that were actually drawn are left as they are.
  if (ACode < 0x2E80 || ACode > 0x9FFF) return 0;
  if (ADrawn && ADrawn->contains(ACode)) return 0;
  const auto it = SharedGlyphCodes().constFind(ACode);
  // Without partners, code points up to U+2FDF fall back to their Unicode decomposition when it is
  // a single ideograph at or above U+3400.
  if (it == SharedGlyphCodes().constEnd()) {
    if (ACode > 0x2FDF) return 0;
    const QString d = QChar(ACode).decomposition();
    return d.size() == 1 && d[0].unicode() >= 0x3400 ? d[0].unicode() : 0;
  }
  // A drawn partner wins at once; otherwise the lowest-ranked partner, used only when it ranks
  // lower than ACode, so a unified ideograph is never swapped for an extension-A one.
  char16_t best = 0;
  for (char16_t p : it.value()) {
    if (ADrawn && ADrawn->contains(p)) return p;
    if (!best || CodeRank(p) < CodeRank(best)) best = p;
  }
  return best && CodeRank(best) < CodeRank(ACode) ? best : 0;
}

// Rewrites one "<XXXX>" token in place when it names a radical; same length, so offsets hold.
void FixToken(char *AHex, const QSet<char16_t> *ADrawn) {
  bool ok = false;
  // Tokens that are not four hex digits are left untouched.
  const uint code = QByteArray(AHex, 4).toUInt(&ok, 16);
  if (!ok) return;
  const char16_t to = IntendedCode(static_cast<char16_t>(code), ADrawn);
  if (!to) return;
  // Codes here are at most 0x9FFF, so four upper-case hex digits always suffice and the token
  // keeps its length; 0x4E00 gives "4E00".
  const QByteArray hex = QByteArray::number(to, 16).toUpper().rightJustified(4, '0');
  std::memcpy(AHex, hex.constData(), 4);
}

// Fixes the destinations of bfchar and bfrange entries in every complete CMap in ABytes.
void FixCMaps(QByteArray &ABytes, const QSet<char16_t> *ADrawn) {
  qsizetype at = 0;
  // Each begincmap..endcmap span is handled in turn; an unterminated span stops the scan and is
  // left as it is.
  while ((at = ABytes.indexOf("begincmap", at)) >= 0) {
    const qsizetype end = ABytes.indexOf("endcmap", at);
    if (end < 0) return;
    char *data = ABytes.data();
    for (qsizetype line = at; line < end;) {
      qsizetype eol = ABytes.indexOf('\n', line);
      if (eol < 0 || eol > end) eol = end;
      // Collect the "<...>" tokens of the line: bfchar "<src> <dst>", bfrange "<lo> <hi> <dst>"
      // or "<lo> <hi> [<d1> <d2> ...]".
      std::vector<qsizetype> tokens;
      // A '[' anywhere in the line marks the array form of bfrange.
      bool array = false;
      for (qsizetype i = line; i < eol; ++i) {
        if (data[i] == '[') array = true;
        if (data[i] == '<') tokens.push_back(i + 1);
      }
      auto fix = [&](qsizetype APos) {
        // Only four-digit tokens closed by '>' are rewritten: "<2F00>" qualifies, "<00412F00>"
        // does not.
        if (APos + 4 < eol && data[APos + 4] == '>') FixToken(data + APos, ADrawn);
      };
      // Two tokens are a bfchar entry; only the destination is fixed.
      if (tokens.size() == 2 && !array) {
        fix(tokens[1]);
      } else if (tokens.size() == 3 && !array) {
        // A range maps consecutive codes; only a range of one code can be rewritten.
        if (ABytes.mid(tokens[0], 4) == ABytes.mid(tokens[1], 4)) fix(tokens[2]);
      } else if (array) {
        // In the array form every destination after lo and hi is checked.
        for (size_t k = 2; k < tokens.size(); ++k) fix(tokens[k]);
      }
      line = eol + 1;
    }
    // The search resumes at the end of the span just handled.
    at = end;
  }
}

// Passes the PDF through to the target device, holding back each ToUnicode CMap until it is
// complete so that FixCMaps can correct it. The PDF writer counts its own offsets, and the fix
// keeps every length, so the cross-reference table stays right.
class TToUnicodeFixDevice final : public QIODevice {
public:
  // Opens itself write-only so QPdfWriter can write to it directly.
  TToUnicodeFixDevice(QIODevice &ATarget, const QSet<char16_t> &ADrawn) : FTarget(ATarget), FDrawn(ADrawn) {
    open(QIODevice::WriteOnly);
  }
  bool isSequential() const override { return true; }
  // Call once after the painter ends: fixes and sends everything still held back, and returns
  // false on a short write.
  bool Finish() {
    FixCMaps(FPending, &FDrawn);
    return Flush(FPending.size());
  }

protected:
  qint64 readData(char *, qint64) override { return -1; }
  // Reports the whole ALength as written on success even when bytes are still held back, and -1
  // when the target accepts fewer.
  qint64 writeData(const char *AData, qint64 ALength) override {
    FPending.append(AData, static_cast<qsizetype>(ALength));
    // Only the last begincmap is checked for a missing endcmap.
    const qsizetype open = FPending.lastIndexOf("begincmap");
    if (open >= 0 && FPending.indexOf("endcmap", open) < 0) {
      // An unfinished CMap: send what comes before it.
      QByteArray head = FPending.left(open);
      FixCMaps(head, &FDrawn);
      // The open CMap stays at the front of FPending until a later write supplies its "endcmap".
      FPending.remove(0, open);
      return WriteOut(head) ? ALength : -1;
    }
    FixCMaps(FPending, &FDrawn);
    // Keep a short tail in case "begincmap" arrives split over two writes.
    return Flush(std::max<qsizetype>(0, FPending.size() - 16)) ? ALength : -1;
  }

private:
  bool WriteOut(const QByteArray &ABytes) {
    // Empty writes succeed without touching the target.
    return ABytes.isEmpty() || FTarget.write(ABytes) == ABytes.size();
  }
  bool Flush(qsizetype ACount) {
    // Sent bytes are removed even when the write falls short; the false return becomes -1 in
    // writeData.
    if (ACount <= 0) return true;
    const bool ok = FTarget.write(FPending.constData(), ACount) == ACount;
    FPending.remove(0, ACount);
    return ok;
  }
  QIODevice &FTarget;
  const QSet<char16_t> &FDrawn;
  QByteArray FPending;
};

// QPageSize takes portrait dimensions, so landscape paper is passed transposed with Landscape
// orientation. Margins are zero because TPagePainter places everything itself, and FuzzyMatch lets
// sizes close to a named size snap to it.
QPageLayout PageLayoutFor(const QSizeF &APaper) {
  const bool landscape = APaper.width() > APaper.height();
  const QSizeF portrait = landscape ? APaper.transposed() : APaper;
  return QPageLayout(QPageSize(portrait, QPageSize::Point, QString(), QPageSize::FuzzyMatch),
                     landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0));
}

} // namespace

// Bytes flow QPdfWriter → fixer → rewriter → ADevice. Throws TFileIoError when the painter cannot
// start or final flushing fails.
void WriteSheetsPdf(QIODevice &ADevice, const TWorkbook &AWorkbook, const std::vector<TSheetPrintLayout> &ALayouts,
                    const QString &ATitle, const QString &ASourcePath, const TPageProgress &AProgress) {
  QSet<char16_t> drawn; // CJK code points drawn, so that the text fix can tell them apart
  TMissingGlyphs missing;
  TMissingGlyphs::TRewriteDevice rewriter(ADevice, missing);
  TToUnicodeFixDevice fixer(rewriter, drawn);
  QPdfWriter writer(&fixer);
  // 720 dpi makes FUnit 10 device units per point.
  writer.setResolution(720);
  writer.setTitle(ATitle);
  writer.setCreator(QStringLiteral("Tabulyx"));
  // Fallback paper when no layout has pages; the first page's layout must be set before
  // painter.begin.
  QSizeF first = PaperSizePoints(9);
  for (const TSheetPrintLayout &lay : ALayouts)
    if (lay.PageCount() > 0) {
      first = lay.Paper;
      break;
    }
  writer.setPageLayout(PageLayoutFor(first));
  QPainter painter;
  if (!painter.begin(&writer)) throw TFileIoError(QStringLiteral("无法创建 PDF 文档"));
  const TColorResolver colors(AWorkbook);
  TPagePainter pages(painter, AWorkbook, colors, writer.resolution() / 72.0, drawn, missing);
  QSizeF current = first;
  int done = 0;
  int total = 0;
  for (const TSheetPrintLayout &lay : ALayouts) total += lay.PageCount();
  THeaderContext context;
  context.Pages = total;
  context.Now = QDateTime::currentDateTime();
  context.FileName = QFileInfo(ASourcePath).fileName();
  context.FilePath = ASourcePath.isEmpty() ? QString() : QDir::toNativeSeparators(QFileInfo(ASourcePath).absolutePath()) + QDir::separator();
  // Each layout's setup is read here for page numbering; Paint keeps its own copy for the header
  // texts.
  for (const TSheetPrintLayout &lay : ALayouts) {
    const TSheetPageSetup setup = ReadSheetPageSetup(AWorkbook, lay.SheetIndex);
    context.SheetName = AWorkbook.Sheet(lay.SheetIndex).Name();
    for (int p = 0; p < lay.PageCount(); ++p) {
      // newPage is called only between pages, and the paper is changed just before it when the
      // next page needs other paper.
      if (done > 0) {
        if (lay.Paper != current) {
          writer.setPageLayout(PageLayoutFor(lay.Paper));
          current = lay.Paper;
        }
        writer.newPage();
      }
      // Pages are numbered through the document, or per sheet from the number the sheet sets.
      context.Page = setup.UseFirstPageNumber ? setup.FirstPageNumber + p : done + 1;
      if (setup.UseFirstPageNumber) context.Pages = lay.PageCount() + setup.FirstPageNumber - 1;
      pages.Paint(lay, p, context);
      context.Pages = total;
      ++done;
      // The callback receives the number of pages finished so far.
      if (AProgress) AProgress(done);
    }
  }
  // end must come before Finish so the writer has passed all its bytes to the fixer.
  painter.end();
  // The fixer flushes into the rewriter, so it must finish first.
  if (!fixer.Finish() || !rewriter.Finish()) throw TFileIoError(QStringLiteral("写入 PDF 失败：") + Platform::TranslateSystemText(ADevice.errorString()));
}

// Runs without a drawn set, so every code with a better-ranked partner is rewritten; byte lengths
// stay unchanged.
QByteArray FixPdfToUnicode(const QByteArray &APdf) {
  QByteArray out = APdf;
  FixCMaps(out, nullptr);
  return out;
}
