/*
 * Rewrites the cell references in a formula text through RewriteFormulaReferences; each public
 * function passes a callback that edits one reference token and returns false to leave it as it
 * was. Shifting moves relative row and column parts. Column edits go through EditCol for single
 * cells and EditSpan for areas and plain ranges. Sheet renames and missing-sheet checks touch only
 * the sheet names, and a reference that leaves the grid or loses all its columns is flagged
 * RefError rather than removed.
 */
#include "sheet/FormulaShift.h"

#include "core/TextUtils.h"
#include "sheet/FormulaLexer.h"

namespace {

// Column edit of one column index: the new index, or -1 when it was deleted.
int EditCol(int ACol, int AFirst, int ACount, bool AInsert) {
  if (ACol < AFirst) return ACol;
  if (AInsert) return ACol + ACount;
  // Deleted columns AFirst..AFirst+ACount-1 give -1, and later ones move left by ACount; e.g.
  // first 2, count 3: column 3 gives -1, column 6 gives 3.
  return ACol < AFirst + ACount ? -1 : ACol - ACount;
}

// Applies a column insert/delete to columns C1..C2 of an area; false when nothing is left.
bool EditSpan(int &AC1, int &AC2, int AFirst, int ACount, bool AInsert) {
  if (AInsert) {
    const int c1 = EditCol(AC1, AFirst, ACount, true), c2 = EditCol(AC2, AFirst, ACount, true);
    // On insert an area whose first column is pushed off the grid is gone; otherwise its last
    // column is clipped to the final column.
    if (c1 >= KMaxCols) return false;
    AC1 = c1;
    AC2 = qMin(c2, KMaxCols - 1);
    return true;
  }
  const int last = AFirst + ACount - 1;
  if (AC1 >= AFirst && AC2 <= last) return false;
  // An edge inside the deleted block snaps inward: the left edge to the block's start, the right
  // edge to the column before it. E.g. with columns 2..4 deleted, area 3..8 becomes 2..5.
  AC1 = AC1 < AFirst ? AC1 : (AC1 <= last ? AFirst : AC1 - ACount);
  AC2 = AC2 < AFirst ? AC2 : (AC2 <= last ? AFirst - 1 : AC2 - ACount);
  return true;
}

} // namespace

QString ShiftFormulaReferences(const QString &AFormula, int ADeltaRow, int ADeltaCol) {
  if (ADeltaRow == 0 && ADeltaCol == 0) return AFormula;
  return RewriteFormulaReferences(AFormula, [&](TFormulaToken &t) {
    // References that are already #REF! stay as written.
    if (t.RefError) return false;
    auto moveRow = [&](int &ARow, bool AAbs) { if (!AAbs) ARow += ADeltaRow; return ARow >= 0 && ARow < KMaxRows; };
    auto moveCol = [&](int &ACol, bool AAbs) { if (!AAbs) ACol += ADeltaCol; return ACol >= 0 && ACol < KMaxCols; };
    bool ok = true;
    if (t.Form != TRefForm::rfRows) {
      // The call comes before "&& ok" so every part still moves after an earlier part has failed.
      ok = moveCol(t.Col1, t.AbsCol1) && ok;
      if (t.Form != TRefForm::rfCell) ok = moveCol(t.Col2, t.AbsCol2) && ok;
    }
    if (t.Form != TRefForm::rfColumns) {
      ok = moveRow(t.Row1, t.AbsRow1) && ok;
      if (t.Form != TRefForm::rfCell) ok = moveRow(t.Row2, t.AbsRow2) && ok;
    }
    // One part off the grid makes the whole reference #REF!; true is returned even when only
    // absolute parts were seen.
    if (!ok) t.RefError = true;
    return true;
  });
}

QString AdjustFormulaForColumns(const QString &AFormula, const QString &AFormulaSheet,
                                const QString &AEditedSheet, int AFirstCol, int ACount, bool AInsert) {
  if (ACount <= 0) return AFormula;
  // Most formulas never name the edited sheet: no need to read them.
  if (!SameText(AFormulaSheet, AEditedSheet)) {
    QString quoted = AEditedSheet;
    quoted.replace(QStringLiteral("'"), QStringLiteral("''"));
    if (!AFormula.contains(AEditedSheet, Qt::CaseInsensitive) && !AFormula.contains(quoted, Qt::CaseInsensitive))
      return AFormula;
  }
  return RewriteFormulaReferences(AFormula, [&](TFormulaToken &t) {
    // Row-only references, references into other books and sheet ranges are not adjusted.
    if (t.RefError || t.Form == TRefForm::rfRows || !t.Book.isEmpty() || !t.LastSheet.isEmpty()) return false;
    // A reference without a sheet prefix belongs to the formula's own sheet; an empty name matches
    // nothing.
    const QString &sheet = t.HasSheet ? t.Sheet : AFormulaSheet;
    if (sheet.isEmpty() || !SameText(sheet, AEditedSheet)) return false;
    if (t.Form == TRefForm::rfCell) {
      const int c = EditCol(t.Col1, AFirstCol, ACount, AInsert);
      if (c == t.Col1) return false;
      if (c < 0 || c >= KMaxCols) t.RefError = true;
      else t.Col1 = t.Col2 = c;
      return true;
    }
    const int c1 = t.Col1, c2 = t.Col2;
    if (!EditSpan(t.Col1, t.Col2, AFirstCol, ACount, AInsert)) t.RefError = true;
    // A change is reported only when the area broke or one of its edges moved.
    return t.RefError || t.Col1 != c1 || t.Col2 != c2;
  });
}

bool AdjustRangeForColumns(TCellRange &ARange, int AFirstCol, int ACount, bool AInsert) {
  // A zero count or an empty range counts as kept.
  if (ACount <= 0 || ARange.IsEmpty()) return true;
  return EditSpan(ARange.Left, ARange.Right, AFirstCol, ACount, AInsert);
}

QString RenameSheetInFormula(const QString &AFormula, const QString &AOld, const QString &ANew) {
  return RewriteFormulaReferences(AFormula, [&](TFormulaToken &t) {
    if (!t.HasSheet || !t.Book.isEmpty()) return false;
    bool changed = false;
    if (SameText(t.Sheet, AOld)) { t.Sheet = ANew; changed = true; }
    // Each end of a sheet range is renamed on its own.
    if (!t.LastSheet.isEmpty() && SameText(t.LastSheet, AOld)) { t.LastSheet = ANew; changed = true; }
    return changed;
  });
}

QString BreakMissingSheetReferences(const QString &AFormula, const std::function<bool(const QString &)> &AKeep) {
  // Without '!' no reference names a sheet, so there is nothing to break.
  if (!AFormula.contains(u'!')) return AFormula;
  return RewriteFormulaReferences(AFormula, [&](TFormulaToken &t) {
    if (!t.HasSheet || t.RefError || !t.Book.isEmpty()) return false;
    // A sheet range is kept only when both of its end sheets are kept.
    if (AKeep(t.Sheet) && (t.LastSheet.isEmpty() || AKeep(t.LastSheet))) return false;
    t.RefError = true;
    t.HasSheet = false; // a name of a sheet that is not there would read as a link to another book
    return true;
  });
}
