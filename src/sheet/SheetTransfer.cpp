#include "sheet/SheetTransfer.h"

#include "sheet/CellBlock.h"
#include "sheet/Sheet.h"

#include <algorithm>

unsigned SheetTransferPasteOptions(bool AKeepFormat) {
  return AKeepFormat ? unsigned(cpoValues | cpoFormulas | cpoComments | cpoNumberFormatting | cpoStyles | cpoColumnWidths)
                     : unsigned(cpoValues);
}

namespace {

// A formula that named another sheet of the source becomes #REF! where the target has no sheet of
// that name; rather than a broken formula the cell keeps the value it showed.
void KeepValuesOfBrokenLinks(const TSheet &ASource, TSheet &ATarget, const TCellRange &AArea, int ARowShift,
                             int AColShift) {
  const auto &formulas = ASource.Formulas();
  if (std::none_of(formulas.begin(), formulas.end(), [](const TFormula &F) { return F.Text.contains(u'!'); }))
    return;
  const QString ref = QStringLiteral("#REF!");
  ASource.ForEachCell([&](int ARow, const TCellRecord &ACell) {
    if (!ACell.HasFormula() || !AArea.Contains(ARow, ACell.Col))
      return;
    const int row = ARow + ARowShift;
    const int col = ACell.Col + AColShift;
    if (!ATarget.HasFormula(row, col) || !ATarget.Formula(row, col).contains(ref) ||
        ASource.Formula(ARow, ACell.Col).contains(ref))
      return;
    const TCellValue value = ASource.CellValue(ARow, ACell.Col);
    ATarget.ClearCellValue(row, col);
    ATarget.SetValue(row, col, value);
  });
}

} // namespace

void CopyUsedRangeInto(const TSheet &ASource, TSheet &ATarget, int ATop, int ALeft, bool AKeepFormat) {
  const TCellRange area = ASource.UsedArea();
  if (area.IsEmpty())
    return;
  const int top = ATop < 0 ? area.Top : ATop;
  const int left = ALeft < 0 ? area.Left : ALeft;
  PasteCellBlock(CopyCellBlock(ASource, area), ATarget, top, left, SheetTransferPasteOptions(AKeepFormat));
  if (!AKeepFormat)
    return;
  KeepValuesOfBrokenLinks(ASource, ATarget, area, top - area.Top, left - area.Left);
  // Row heights and hidden rows; the paste has checked that the block fits the grid.
  for (const TRowRecord &row : ASource.Rows()) {
    if (row.Index < area.Top || row.Index > area.Bottom)
      continue;
    const int to = top + row.Index - area.Top;
    if (row.Height >= 0)
      ATarget.SetRowHeight(to, row.Height);
    if (row.Flags & TRowRecord::rfHidden)
      ATarget.SetRowHidden(to, true);
  }
  for (const TColumnRange &cols : ASource.Columns()) {
    if (!cols.Hidden)
      continue;
    for (int c = std::max(cols.First, area.Left); c <= std::min(cols.Last, area.Right); ++c)
      ATarget.SetColumnHidden(left + c - area.Left, true);
  }
}
