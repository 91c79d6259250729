#include "sheet/SheetTransfer.h"

#include "sheet/CellBlock.h"
#include "sheet/Sheet.h"

#include <algorithm>

unsigned SheetTransferPasteOptions(bool AKeepFormat) {
  return AKeepFormat ? unsigned(cpoValues | cpoFormulas | cpoComments | cpoNumberFormatting | cpoStyles | cpoColumnWidths)
                     : unsigned(cpoValues);
}

void CopyUsedRangeInto(const TSheet &ASource, TSheet &ATarget, int ATop, int ALeft, bool AKeepFormat) {
  const TCellRange area = ASource.UsedArea();
  if (area.IsEmpty())
    return;
  const int top = ATop < 0 ? area.Top : ATop;
  const int left = ALeft < 0 ? area.Left : ALeft;
  PasteCellBlock(CopyCellBlock(ASource, area), ATarget, top, left, SheetTransferPasteOptions(AKeepFormat));
  if (!AKeepFormat)
    return;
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
