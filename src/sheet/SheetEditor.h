#pragma once
// Internal to the sheet engine: direct access to a sheet's stores for the editing operations that
// rebuild them in bulk (paste, column insert and delete, sheet copy). Not for other layers.

#include "sheet/Sheet.h"

class TSheetEditor {
public:
  static std::vector<TRowRecord> &Rows(TSheet &A) { return A.FRows; }
  static std::vector<TColumnRange> &Columns(TSheet &A) { return A.FColumns; }
  static std::vector<TFormula> &Formulas(TSheet &A) { return A.FFormulas; }
  static std::vector<TCellRange> &Merged(TSheet &A) { return A.FMerged; }
  static std::map<std::pair<int, int>, TComment> &Comments(TSheet &A) { return A.FComments; }
  static std::vector<THyperlink> &Hyperlinks(TSheet &A) { return A.FHyperlinks; }
  static void SetFormulaBits(TCellRecord &ACell, int AFormulaId, bool ASharedChild) {
    ACell.Bits = (ACell.Bits & 0xF) | (ASharedChild ? 0x10u : 0u) |
                 (static_cast<std::uint32_t>(AFormulaId + 1) << 5);
  }
};
