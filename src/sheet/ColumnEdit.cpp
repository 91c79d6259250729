/*
 * Inserts or deletes whole columns of one sheet and carries the change through the whole workbook.
 * InsertColumns and DeleteColumns both go through EditColumns, which first runs CheckAll: the
 * model checks in Check, plus a check by each sheet's format extras. A refusal therefore throws
 * TSheetEditError before any cell or formula changes. EditColumns then visits every sheet.
 * SplitGroups breaks up formula groups the edit would tear apart, and every formula text is
 * rewritten. Only the edited sheet has its cells, formula anchors, column settings, merged ranges,
 * comments and hyperlinks moved, by MoveEditedSheet. Extras follow the edit afterwards, defined
 * names are rewritten last, and warnings are logged at the end.
 */
#include "sheet/ColumnEdit.h"

#include "core/LogImpl.h"
#include "sheet/FormulaShift.h"
#include "sheet/SheetEditor.h"
#include "sheet/Workbook.h"

#include <algorithm>

namespace {

// Every check refuses through this throw, so a failed check leaves the workbook's cells and
// formulas as they were.
[[noreturn]] void Refuse(const QString &AMessage) { throw TSheetEditError(AMessage); }

// Names the span for messages: a single column at 2 gives "C", and three columns from 2 give
// "C:E".
QString ColumnsText(int AFirst, int ACount) {
  return ACount == 1 ? ColumnName(AFirst) : ColumnName(AFirst) + u':' + ColumnName(AFirst + ACount - 1);
}

// Everything that must hold before any change.
void Check(const TSheet &ASheet, const TColumnEditInfo &AEdit) {
  const QString what = AEdit.Insert ? QStringLiteral("插入") : QStringLiteral("删除");
  // Rejects a count below one and a start off the grid. A delete must also end on the grid: First
  // 16380 with Count 5 would end past column 16383 and is refused.
  if (AEdit.Count < 1 || AEdit.First < 0 || AEdit.First >= KMaxCols || (!AEdit.Insert && AEdit.First + AEdit.Count > KMaxCols))
    Refuse(QStringLiteral("无法在工作表“%1”%2列：列的位置或数量无效（第 %3 列起 %4 列）")
               .arg(ASheet.Name(), what).arg(AEdit.First + 1).arg(AEdit.Count));
  // Sheets that are not table views have no columns to edit, and protected sheets refuse any
  // change.
  if (!ASheet.IsTableView()) Refuse(QStringLiteral("“%1”不是工作表，无法%2列").arg(ASheet.Name(), what));
  if (ASheet.IsProtected()) Refuse(QStringLiteral("工作表“%1”受保护，无法%2列").arg(ASheet.Name(), what));
  // An insert must keep at least one old column on the grid: Count >= KMaxCols - First refuses it.
  // For example, First 16380 with Count 4 is refused. This also makes First lower than the limit
  // below.
  if (AEdit.Insert && AEdit.Count >= KMaxCols - AEdit.First)
    Refuse(QStringLiteral("无法在工作表“%1”插入 %2 列：超出了工作表的最大列数").arg(ASheet.Name()).arg(AEdit.Count));
  const int last = AEdit.First + AEdit.Count - 1;
  if (AEdit.Insert) {
    const int limit = KMaxCols - AEdit.Count; // content at or right of this column would fall off
    // Non-empty cells, comment anchors and merged ranges that reach the limit would lose their
    // columns to NewCol. For example, inserting 2 columns gives a limit of 16382, so content in
    // the last two columns refuses the edit.
    bool pushed = false;
    ASheet.ForEachCell([&](int, const TCellRecord &c) { pushed = pushed || (c.Col >= limit && !c.IsEmpty()); });
    for (const auto &[pos, comment] : ASheet.Comments()) pushed = pushed || pos.second >= limit;
    for (const TCellRange &m : ASheet.MergedRanges()) pushed = pushed || m.Right >= limit;
    if (pushed)
      Refuse(QStringLiteral("无法在工作表“%1”插入 %2 列：工作表最右侧（%3 列及以后）有内容，插入后会被移出工作表")
                 .arg(ASheet.Name()).arg(AEdit.Count).arg(ColumnName(limit)));
  }
  // Part of an array formula cannot move apart from the rest.
  std::vector<bool> used(ASheet.Formulas().size(), false);
  // Marks the formula entries that some cell still uses, so that an array formula with no cells
  // left does not block the edit.
  ASheet.ForEachCell([&](int, const TCellRecord &c) {
    if (c.HasFormula() && size_t(c.FormulaId()) < used.size()) used[size_t(c.FormulaId())] = true;
  });
  for (size_t i = 0; i < used.size(); ++i) {
    const TFormula &f = ASheet.Formulas()[i];
    if (!used[i] || f.Kind != TFormulaKind::fkArray || f.Ref.IsEmpty()) continue;
    // An insert cuts an array when it lands after the array's first column. A delete cuts one when
    // it overlaps the array without covering all of it: deleting C:D cuts an array at B1:C5 but
    // not one at C1:D5.
    const bool cut = AEdit.Insert ? (f.Ref.Left < AEdit.First && AEdit.First <= f.Ref.Right)
                                  : (f.Ref.Left <= last && f.Ref.Right >= AEdit.First &&
                                     !(f.Ref.Left >= AEdit.First && f.Ref.Right <= last));
    if (cut)
      Refuse(QStringLiteral("无法在工作表“%1”%2 %3 列：不能更改数组公式（%4）的某一部分")
                 .arg(ASheet.Name(), what, ColumnsText(AEdit.First, AEdit.Count), RangeRefName(f.Ref)));
  }
}

// Formula groups (one text, moved to each cell) whose cells stand in other columns than their
// first cell do not survive columns moving between them: each cell gets its own formula.
void SplitGroups(TSheet &ASheet, const TColumnEditInfo &AEdit, bool AEditedSheet) {
  std::vector<TFormula> &formulas = TSheetEditor::Formulas(ASheet);
  // n is fixed before any entry is appended, so the loops below only look at the original entries
  // and the new per-cell formulas are never split again.
  const size_t n = formulas.size();
  std::vector<std::uint8_t> spread(n, 0); // 1: a child in another column
  std::vector<int> maxCol(n, -1);
  bool any = false;
  ASheet.ForEachCell([&](int, const TCellRecord &c) {
    if (!c.HasFormula() || size_t(c.FormulaId()) >= n) return;
    const size_t id = size_t(c.FormulaId());
    maxCol[id] = qMax(maxCol[id], int(c.Col));
    // Only a shared child in another column than its master marks the group as spread. If no group
    // is spread, the function returns before the second pass.
    if (c.IsSharedChild() && c.Col != formulas[id].MasterCol) spread[id] = 1, any = true;
  });
  if (!any) return;
  std::vector<std::uint8_t> split(n, 0);
  bool anySplit = false;
  for (size_t i = 0; i < n; ++i) {
    if (!spread[i]) continue;
    const TFormula &f = formulas[i];
    // A spread group is split when the edited sheet moves any of its columns, meaning its
    // rightmost cell or its master is at or right of First, or when the column adjustment would
    // change its text. For example, a master at B with children up to E and an insert at D splits
    // the group.
    const bool moves = AEditedSheet && qMax(maxCol[i], f.MasterCol) >= AEdit.First;
    const bool changes = AdjustFormulaForColumns(f.Text, ASheet.Name(), AEdit.Sheet, AEdit.First, AEdit.Count, AEdit.Insert) != f.Text;
    if (moves || changes) split[i] = 1, anySplit = true;
  }
  if (!anySplit) return;
  for (TRowRecord &row : TSheetEditor::Rows(ASheet)) {
    for (TCellRecord &c : row.Cells) {
      if (!c.HasFormula() || !c.IsSharedChild() || size_t(c.FormulaId()) >= n || !split[size_t(c.FormulaId())]) continue;
      const TFormula &m = formulas[size_t(c.FormulaId())];
      TFormula own;
      // Each child gets the master's text shifted by its own offset and becomes its own master.
      // For example, a master at B2 with a child at D5 shifts the text by 3 rows and 2 columns.
      own.Text = ShiftFormulaReferences(m.Text, row.Index - m.MasterRow, c.Col - m.MasterCol);
      own.MasterRow = row.Index;
      own.MasterCol = c.Col;
      formulas.push_back(std::move(own)); // may move the vector: m is not used after this
      // Points the cell at the entry just appended, which is the last one in the list.
      TSheetEditor::SetFormulaBits(c, int(formulas.size() - 1), false);
    }
  }
  // Former shared masters become normal formulas without a group range or shared index; only their
  // master cells still use them.
  for (size_t i = 0; i < n; ++i)
    if (split[i] && formulas[i].Kind == TFormulaKind::fkShared) {
      formulas[i].Kind = TFormulaKind::fkNormal;
      formulas[i].Ref = TCellRange();
      formulas[i].SharedIndex = -1;
    }
}

// Column index after the edit; -1 when deleted or pushed off.
int NewCol(int ACol, const TColumnEditInfo &AEdit) {
  if (ACol < AEdit.First) return ACol;
  // Inserting 2 columns at column 3 moves column 5 to 7. A column that would reach KMaxCols falls
  // off the grid.
  if (AEdit.Insert) return ACol + AEdit.Count < KMaxCols ? ACol + AEdit.Count : -1;
  // Deleting 2 columns at column 3 drops columns 3 and 4 and moves column 5 to 3.
  return ACol < AEdit.First + AEdit.Count ? -1 : ACol - AEdit.Count;
}

// Moves what the edited sheet keeps by column position. Every other sheet only has its formula
// texts and hyperlink targets rewritten by EditColumns.
void MoveEditedSheet(TSheet &ASheet, const TColumnEditInfo &AEdit) {
  // Cells.
  for (TRowRecord &row : TSheetEditor::Rows(ASheet)) {
    auto &cells = row.Cells;
    // Cells in a row are sorted by column. Cells left of First stay where they are; the rest are
    // compacted in place, dropped cells are skipped, and the tail is erased. NewCol keeps the
    // survivors in ascending order.
    auto first = std::lower_bound(cells.begin(), cells.end(), AEdit.First,
                                  [](const TCellRecord &c, int col) { return c.Col < col; });
    if (first == cells.end()) continue;
    auto out = first;
    for (auto it = first; it != cells.end(); ++it) {
      const int col = NewCol(it->Col, AEdit);
      if (col < 0) continue;
      *out = *it;
      out->Col = std::uint16_t(col);
      ++out;
    }
    cells.erase(out, cells.end());
  }
  auto &rows = TSheetEditor::Rows(ASheet);
  // Drops rows left with no cells, no attributes and no style, for example a row whose only cell
  // was in a deleted column.
  rows.erase(std::remove_if(rows.begin(), rows.end(),
                            [](const TRowRecord &r) { return r.Cells.empty() && !r.HasAttributes() && r.Style == 0; }),
             rows.end());
  // Formula positions and ranges.
  for (TFormula &f : TSheetEditor::Formulas(ASheet)) {
    const int col = NewCol(f.MasterCol, AEdit);
    if (col >= 0) f.MasterCol = col;
    // Ranges of grouped formulas follow through AdjustRangeForColumns. A range it reports as gone
    // becomes empty.
    if (!f.Ref.IsEmpty() && !AdjustRangeForColumns(f.Ref, AEdit.First, AEdit.Count, AEdit.Insert)) f.Ref = TCellRange();
  }
  // Column settings: a range the insert falls inside grows (the new columns look like their
  // neighbours, as in Excel); a range right of it moves.
  std::vector<TColumnRange> cols;
  for (TColumnRange r : TSheetEditor::Columns(ASheet)) {
    if (AEdit.Insert) {
      // Widths for C:E (2..4) with 2 columns inserted at D (3) keep First 2 and get Last 6, so the
      // new columns share the setting.
      if (r.First >= AEdit.First) r.First += AEdit.Count;
      if (r.Last >= AEdit.First) r.Last += AEdit.Count;
      // Settings pushed wholly past the grid are dropped, and the rest are clipped to the last
      // column.
      if (r.First >= KMaxCols) continue;
      r.Last = qMin(r.Last, KMaxCols - 1);
    } else {
      // A delete reuses the range adjuster on a one-row span. A setting whose columns are all
      // deleted is dropped.
      TCellRange span{r.First, 0, r.Last, 0};
      if (!AdjustRangeForColumns(span, AEdit.First, AEdit.Count, false)) continue;
      r.First = span.Left;
      r.Last = span.Right;
    }
    cols.push_back(r);
  }
  TSheetEditor::Columns(ASheet) = std::move(cols);

  // Merged ranges: those the edit cuts are unmerged, the others move.
  const int last = AEdit.First + AEdit.Count - 1;
  std::vector<TCellRange> merged;
  for (TCellRange m : ASheet.MergedRanges()) {
    // An insert cuts a merge when it lands after the merge's first column. A delete cuts every
    // merge it touches, even one it covers completely.
    const bool cut = AEdit.Insert ? (m.Left < AEdit.First && AEdit.First <= m.Right)
                                  : (m.Left <= last && m.Right >= AEdit.First);
    if (cut) continue;
    // Merges lying wholly at or right of First shift by Count, left for a delete and right for an
    // insert.
    if (m.Left >= AEdit.First) {
      const int d = AEdit.Insert ? AEdit.Count : -AEdit.Count;
      m.Left += d;
      m.Right += d;
      if (m.Right >= KMaxCols) continue;
    }
    merged.push_back(m);
  }
  TSheetEditor::Merged(ASheet) = std::move(merged);

  // Comments and hyperlinks.
  std::map<std::pair<int, int>, TComment> comments;
  // Comments are keyed by (row, column), so a new map is built with the moved keys. Comments in
  // deleted columns are not carried over.
  for (auto &[pos, comment] : TSheetEditor::Comments(ASheet)) {
    const int col = NewCol(pos.second, AEdit);
    if (col >= 0) comments.emplace(std::make_pair(pos.first, col), std::move(comment));
  }
  TSheetEditor::Comments(ASheet) = std::move(comments);
  auto &links = TSheetEditor::Hyperlinks(ASheet);
  // Hyperlinks whose range the adjuster reports as gone are removed, and the others move with
  // their cells.
  links.erase(std::remove_if(links.begin(), links.end(),
                             [&](THyperlink &h) { return !AdjustRangeForColumns(h.Range, AEdit.First, AEdit.Count, AEdit.Insert); }),
              links.end());
}

// Everything that must hold before any change, in the model and in what the formats keep.
void CheckAll(const TSheet &ASheet, const TColumnEditInfo &AEdit) {
  // Runs the model checks, then lets each sheet's format extras refuse the edit, with the workbook
  // extras passed along. Any refusal throws before EditColumns changes anything.
  const TWorkbook &wb = ASheet.Workbook();
  Check(ASheet, AEdit);
  for (int i = 0; i < wb.SheetCount(); ++i)
    if (wb.Sheet(i).Extras) wb.Sheet(i).Extras->CheckColumnEdit(AEdit, wb.Sheet(i).Name(), wb.Extras.get());
}

// Shared body of InsertColumns and DeleteColumns.
void EditColumns(TSheet &ASheet, int AFirstCol, int ACount, bool AInsert) {
  ASheet.Workbook().SetCalcNeeded(true);
  TWorkbook &wb = ASheet.Workbook();
  const TColumnEditInfo edit{ASheet.Name(), AFirstCol, ACount, AInsert};
  CheckAll(ASheet, edit);

  TColumnEditResult result;
  for (int i = 0; i < wb.SheetCount(); ++i) {
    TSheet &sheet = wb.Sheet(i);
    const bool edited = &sheet == &ASheet;
    if (sheet.IsTableView()) {
      // Splitting comes first so that the per-cell formulas it appends are rewritten by the loop
      // that follows.
      SplitGroups(sheet, edit, edited);
      for (TFormula &f : TSheetEditor::Formulas(sheet))
        f.Text = AdjustFormulaForColumns(f.Text, sheet.Name(), edit.Sheet, AFirstCol, ACount, AInsert);
      if (edited) MoveEditedSheet(sheet, edit);
      for (THyperlink &h : TSheetEditor::Hyperlinks(sheet))
        if (!h.Location.isEmpty())
          h.Location = AdjustFormulaForColumns(h.Location, sheet.Name(), edit.Sheet, AFirstCol, ACount, AInsert);
    }
    if (sheet.Extras) {
      // Extras adjust what the format keeps raw. They may hand back header texts for new table
      // columns and warnings in result.
      sheet.Extras->FollowColumnEdit(edit, sheet.Name(), wb.Extras.get(), result);
      if (edited)
        for (const TColumnEditResult::TCellText &t : result.Texts)
          if (sheet.IsCellEmpty(t.Row, t.Col)) sheet.SetString(t.Row, t.Col, t.Text);
      result.Texts.clear();
    }
  }
  for (TDefinedName &d : wb.DefinedNames()) {
    // A sheet-local name is adjusted against its own sheet's name. A global name, or one with an
    // index out of range, gets an empty name.
    const QString local = d.LocalSheet >= 0 && d.LocalSheet < wb.SheetCount() ? wb.Sheet(d.LocalSheet).Name() : QString();
    d.Formula = AdjustFormulaForColumns(d.Formula, local, edit.Sheet, AFirstCol, ACount, AInsert);
  }
  for (const QString &w : result.Warnings) LogWarning(w);
}

} // namespace

// Runs the same checks as the edits without changing anything, so a caller can check every planned
// edit of a sheet before the first one.
void CheckColumnEdit(const TSheet &ASheet, int AFirstCol, int ACount, bool AInsert) {
  CheckAll(ASheet, TColumnEditInfo{ASheet.Name(), AFirstCol, ACount, AInsert});
}

void InsertColumns(TSheet &ASheet, int AFirstCol, int ACount) { EditColumns(ASheet, AFirstCol, ACount, true); }
void DeleteColumns(TSheet &ASheet, int AFirstCol, int ACount) { EditColumns(ASheet, AFirstCol, ACount, false); }
