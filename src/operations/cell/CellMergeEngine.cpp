/*
 * Implements the cell merge engine in its two modes, chosen by the direction option. DefineRows
 * groups the options by mode, and UpdateRowStates locks the rows of the mode not in use. BuildPlan
 * matches the typed header names against each scanned sheet's recorded header texts to decide,
 * sheet by sheet, whether it will run. RunBatch reads each loaded sheet again and matches again.
 * It then either merges runs of equal texts down each matched column through MergeEqualRuns, or
 * joins the matched columns into the leftmost one and deletes the others.
 */
#include "CellMergeEngine.h"

#include "core/NamingUtils.h"
#include "core/TextUtils.h"
#include "sheet/ColumnEdit.h"
#include "sheet/Sheet.h"
#include "sheet/SheetErrors.h"
#include "sheet/Workbook.h"

#include <algorithm>

namespace {

// Item order matters: index 1 of each list is what ColumnJoin and IgnoreMissing compare against,
// and index 0 is the default.
QStringList DirectionItems() { return {QStringLiteral("行合并"), QStringLiteral("列合并")}; }
QStringList MissItems() { return {QStringLiteral("跳过该表"), QStringLiteral("忽略未匹配列")}; }

} // namespace

int MergeEqualRuns(TSheet &ASheet, int ACol, int ATop, int ABottom) {
  int blocks = 0;
  int start = -1, end = -1;
  QString run;
  // close turns the current run into a merged range only when it spans at least two rows. A
  // single-row run is left alone and not counted.
  auto close = [&] {
    if (start >= 0 && start < end) {
      // Overlap with an existing merged range throws TSheetEditError naming the range, which
      // RunTargets logs as a failed sheet.
      if (!ASheet.AddMergedRange(TCellRange{ACol, start, ACol, end}))
        throw TSheetEditError(QStringLiteral("无法合并 %1：与已有的合并区域重叠")
                                  .arg(RangeRefName(TCellRange{ACol, start, ACol, end})));
      ++blocks;
    }
  };
  for (int r = ATop; r <= ABottom; ++r) {
    // Empty cells read as empty text, and texts are trimmed before comparing, so " a" and "A"
    // continue one run.
    const QString x = ASheet.IsCellEmpty(r, ACol) ? QString() : TrimText(ASheet.DisplayText(r, ACol));
    // A blank cell always breaks a run. Rows x, x, blank, x give one block of two rows and leave
    // the last row unmerged.
    if (!x.isEmpty() && start >= 0 && SameHeaderText(x, run)) {
      end = r;
      continue;
    }
    close();
    if (x.isEmpty()) {
      start = end = -1;
    } else {
      start = end = r;
      run = x;
    }
  }
  // Closes the run that reaches ABottom.
  close();
  return blocks;
}

QStringList TCellMergeEngine::PlanColumns() const {
  return {QStringLiteral("序号"), QStringLiteral("工作簿"), QStringLiteral("工作表"), QStringLiteral("数据行数"),
          QStringLiteral("匹配目标列"), QStringLiteral("状态")};
}

QString TCellMergeEngine::ReceivedLine(int ACount) const {
  return QStringLiteral("单元格合并：接收 ") + QString::number(ACount) + QStringLiteral(" 个目标工作簿");
}

QString TCellMergeEngine::RunText() const {
  return ColumnJoin() ? QStringLiteral("正在批量合并列...") : QStringLiteral("正在批量合并单元格...");
}

QString TCellMergeEngine::NothingToDoMessage() const {
  return QStringLiteral("所有目标都被跳过(只读/加载失败/未匹配表头名/数据区为空)，请调整设置后重试。");
}

QStringList TCellMergeEngine::CounterKeys() const {
  // The three extra counters are filled by RunTargets (sheets) and by the run callback (blocks,
  // joined).
  return TBatchEngine::CounterKeys() << QStringLiteral("sheets") << QStringLiteral("blocks") << QStringLiteral("joined");
}

QString TCellMergeEngine::SummaryLine() const {
  const QString text = FRanJoin ? QStringLiteral("列合并完成：%1 簿成功, %2 表处理, %3 拼接列, %4 跳过, %5 失败")
                                : QStringLiteral("单元格合并完成：%1 簿成功, %2 表处理, %3 合并块, %4 跳过, %5 失败");
  // FRanJoin, not the current option, picks the counter, so the summary matches the mode that ran
  // even if the option has changed since.
  return CounterText(text, {"succeeded", "sheets", FRanJoin ? "joined" : "blocks", "skipped", "failed"});
}

void TCellMergeEngine::DefineRows() {
  TOptionRows &rows = Rows();
  rows.Add(ComboRow(QStringLiteral("rowDirection"), QStringLiteral("合并方向"), DirectionItems(), DirectionItems().at(0)));
  // add copies the definition, sets its category and adds it, so the shared row builders need no
  // category argument.
  auto add = [&](TOptionRowDef ADef, const QString &ACategory) {
    ADef.Category = ACategory;
    rows.Add(ADef);
  };
  const QString rowCat = QStringLiteral("行合并");
  TOptionRowDef targets = TextRow(QStringLiteral("rowTargetHeaders"), QStringLiteral("目标表头名(每行一个)"));
  targets.Editor = TRowEditor::reMemo;
  add(targets, rowCat);
  add(ComboRow(QStringLiteral("rowHeaderMiss"), QStringLiteral("未匹配到表头名时"), MissItems(), MissItems().at(0)), rowCat);
  add(CheckRow(QStringLiteral("rowUnmergeFirst"), QStringLiteral("合并前先取消该列已有合并"), true), rowCat);
  const QString colCat = QStringLiteral("列合并");
  TOptionRowDef sources = TextRow(QStringLiteral("rowColSourceHeaders"), QStringLiteral("源列表头名(每行一个，按拼接顺序)"));
  sources.Editor = TRowEditor::reMemo;
  add(sources, colCat);
  add(ComboRow(QStringLiteral("rowColHeaderMiss"), QStringLiteral("未匹配到源列时"), MissItems(), MissItems().at(0)), colCat);
  add(TextRow(QStringLiteral("rowSeparator"), QStringLiteral("拼接分隔符(空=无)")), colCat);
  add(CheckRow(QStringLiteral("rowSkipEmpty"), QStringLiteral("跳过空单元格(不产生多余分隔符)"), true), colCat);
  add(CheckRow(QStringLiteral("rowUseDisplayText"), QStringLiteral("取显示文本(否则取原始值)"), true), colCat);
  add(TextRow(QStringLiteral("rowResultHeader"), QStringLiteral("结果列表头名(空=保留最左源列)")), colCat);
  const QString common = QStringLiteral("通用");
  // The 1-based header row sits in the common group because both modes find their columns by it.
  add(SpinRow(QStringLiteral("rowHeaderRow"), QStringLiteral("表头行"), 1, 1, 1000), common);
  // Each row that AddSaveRows adds is read back and added again under the common category, which
  // puts the save options in the shared group.
  const int first = rows.Count();
  AddSaveRows();
  for (int i = first; i < rows.Count(); ++i) {
    TOptionRowDef def = rows.Def(i);
    def.Category = common;
    rows.Add(def);
  }
}

bool TCellMergeEngine::ColumnJoin() const {
  // The option is compared as text against the second item, so any stored text other than that
  // item means row merge.
  return SameText(Rows().ReadRowText(QStringLiteral("rowDirection")), DirectionItems().at(1));
}

QStringList TCellMergeEngine::Names() const {
  // Each mode keeps its own list of names, so switching direction leaves the other mode's typed
  // names in place.
  return SplitHeaderNames(Rows().ReadRowText(ColumnJoin() ? QStringLiteral("rowColSourceHeaders") : QStringLiteral("rowTargetHeaders"), false));
}

bool TCellMergeEngine::IgnoreMissing() const {
  return SameText(Rows().ReadRowText(ColumnJoin() ? QStringLiteral("rowColHeaderMiss") : QStringLiteral("rowHeaderMiss")),
                  MissItems().at(1));
}

// The rows of the inactive mode become read-only rather than hidden, so their typed values stay as
// they are.
void TCellMergeEngine::UpdateRowStates() {
  TCellHeaderEngine::UpdateRowStates();
  const bool join = ColumnJoin();
  for (const char *row : {"rowTargetHeaders", "rowHeaderMiss", "rowUnmergeFirst"})
    Rows().SetReadOnly(QString::fromLatin1(row), join);
  for (const char *row : {"rowColSourceHeaders", "rowColHeaderMiss", "rowSeparator", "rowSkipEmpty", "rowUseDisplayText", "rowResultHeader"})
    Rows().SetReadOnly(QString::fromLatin1(row), !join);
}

QString TCellMergeEngine::CheckOptions() const {
  const int n = static_cast<int>(Names().size());
  // Row merge needs one name. Column join needs two, because it joins the matched columns into one
  // and deletes the rest.
  if (!ColumnJoin() && n < 1)
    return QStringLiteral("请填写至少一个目标表头名(将按表头名匹配要合并的列)。");
  if (ColumnJoin() && n < 2)
    return QStringLiteral("列合并需填写至少 2 个源列表头名(将按表头名匹配后拼接为 1 列)。");
  return QString();
}

void TCellMergeEngine::BuildPlan() {
  // A changed header row rescans first, so the header texts matched below come from the current
  // row.
  CheckHeaderRescan();
  FTargets.clear();
  FPlan.clear();
  const bool join = ColumnJoin();
  const QStringList names = Names();
  const int named = static_cast<int>(names.size());
  const bool ignore = IgnoreMissing();
  const QString dash = QStringLiteral("—");
  for (const auto &scan : FBookScans) {
    if (AddUnreadBook(*scan))
      continue;
    for (const auto &sheet : scan->Sheets) {
      TSheetTarget t;
      t.BookPath = scan->BookPath;
      t.SheetName = sheet->SheetName;
      // Every sheet uses the current header row, and its data starts just below it. The data area
      // ends at the scan's bottom dimension, or at -1 for an empty sheet, which makes the row
      // count 0.
      t.HeaderRow0 = HeaderRow0();
      t.DataTop = t.HeaderRow0 + 1;
      t.DataBottom = sheet->IsEmptySheet ? -1 : sheet->DimBottom;
      t.MatchedLabels = dash;
      const int rows = DataRowCount(t.DataTop, t.DataBottom);
      // A book that did not load but still lists sheets gets one skipped line per sheet.
      if (!scan->LoadOK) {
        t.StatusText = scan->ReadOnly ? QStringLiteral("工作簿只读（跳过）") : QStringLiteral("加载失败（跳过）");
      } else if (join && named < 2) {
        t.StatusText = QStringLiteral("未填源列表头名（至少 2 个）");
      } else if (!join && named < 1) {
        t.StatusText = QStringLiteral("未填目标表头名（跳过）");
      } else {
        // Matching here uses the header texts recorded at scan time; the run matches again against
        // the loaded sheet.
        t.TargetCols = MatchHeaderNames(sheet->HeaderTexts, names);
        const int matched = static_cast<int>(t.TargetCols.size());
        if (matched > 0)
          t.MatchedLabels = ColumnLettersList(t.TargetCols);
        // The leftmost matched column, not the first typed name, receives the join. Sources typed
        // as "Price", "Name" that sit in columns C and A are joined into A.
        const QString leftmost = matched > 0 ? ColumnLetters(*std::min_element(t.TargetCols.begin(), t.TargetCols.end())) : QString();
        // The checks run in this order, so the first one that fails sets the status: too few
        // matches for the mode, then missing names when they are not ignored, then an empty data
        // area.
        if (join && matched < 2)
          t.StatusText = QStringLiteral("匹配源列不足 %1 个（跳过）").arg(2);
        else if (!join && matched == 0)
          t.StatusText = QStringLiteral("未匹配到表头名（跳过）");
        else if (matched < named && !ignore)
          t.StatusText = QStringLiteral("仅匹配 %1/%2 列（跳过）").arg(matched).arg(named);
        else if (rows <= 0)
          t.StatusText = QStringLiteral("数据区为空（跳过）");
        else {
          // Only this branch plans work. Every other sheet keeps Action 1 and counts as skipped at
          // run time.
          t.Action = 0;
          if (join)
            t.StatusText = (matched < named ? QStringLiteral("将拼接 %1 列 → %2（忽略未匹配）") : QStringLiteral("将拼接 %1 列 → %2"))
                               .arg(matched)
                               .arg(leftmost);
          else
            t.StatusText = (matched < named ? QStringLiteral("将合并 %1 列（忽略未匹配）") : QStringLiteral("将合并 %1 列")).arg(matched);
        }
      }
      // These are the four middle columns; the number and status columns of PlanColumns are filled
      // around them.
      const QStringList cols{ExtractFileName(t.BookPath), t.SheetName, QString::number(rows), t.MatchedLabels};
      AddTarget(std::move(t), cols);
    }
  }
}

void TCellMergeEngine::RunBatch(TProgressSink *AProgress) {
  const bool join = ColumnJoin();
  // Recorded at the start of the run so that SummaryLine reports this run's mode.
  FRanJoin = join;
  const QStringList names = Names();
  const int named = static_cast<int>(names.size());
  const bool ignore = IgnoreMissing();
  // All options are read once here. The callback captures them by reference and reuses them for
  // every sheet.
  const bool unmergeFirst = Rows().ReadRowBool(QStringLiteral("rowUnmergeFirst"));
  const QString separator = Rows().ReadRowText(QStringLiteral("rowSeparator"), false);
  const bool skipEmpty = Rows().ReadRowBool(QStringLiteral("rowSkipEmpty"));
  const bool display = Rows().ReadRowBool(QStringLiteral("rowUseDisplayText"));
  const QString resultHeader = Rows().ReadRowText(QStringLiteral("rowResultHeader"));
  RunTargets(
      AProgress, join ? QStringLiteral("列合并失败") : QStringLiteral("合并失败"),
      [&](TCellBookRun &ARun, const TSheetTarget &ATarget, TSheet &ASheet) {
        // The data area is measured again on the loaded sheet rather than taken from the plan. A
        // used area that ends at or above the header row gives bottom < top, and the sheet is
        // skipped.
        const TCellRange used = ASheet.UsedArea();
        const int top = ATarget.HeaderRow0 + 1;
        const int bottom = used.IsEmpty() ? -1 : used.Bottom;
        if (bottom < top)
          return TCellSheetResult::csrSkipped;
        // Columns are matched again with the same rules as BuildPlan, so a sheet whose headers
        // changed after the scan is skipped rather than edited in the wrong columns.
        const std::vector<int> cols = MatchHeaderNames(ReadHeaderTexts(ASheet, ATarget.HeaderRow0), names);
        const int matched = static_cast<int>(cols.size());
        if ((join ? matched < 2 : matched == 0) || (matched < named && !ignore))
          return TCellSheetResult::csrSkipped;
        // Refusal comes after matching: a protected sheet without enough matches is skipped, while
        // a matched one fails.
        RefuseProtected(ASheet);
        if (!join) {
          for (int c : cols) {
            const TCellRange area{c, top, c, bottom};
            // Existing merges in this column's data area are removed only when asked and only when
            // there are some. Removing them sets Changed even if no new block follows.
            if (unmergeFirst && ASheet.HasMergedInArea(area)) {
              ASheet.DeleteMergedInArea(area);
              ARun.Changed = true;
            }
            const int blocks = MergeEqualRuns(ASheet, c, top, bottom);
            if (blocks > 0) {
              ARun.Changed = true;
              ARun.Count += blocks;
              AddCounter(QStringLiteral("blocks"), blocks);
            }
          }
          return TCellSheetResult::csrProcessed;
        }
        const int left = *std::min_element(cols.begin(), cols.end());
        // Every joined text first: one too long for a cell refuses the sheet before anything changes.
        QStringList joined;
        joined.reserve(bottom - top + 1);
        for (int r = top; r <= bottom; ++r) {
          QStringList pieces;
          for (int c : cols) {
            QString piece;
            // Raw values come from AsString and display texts from DisplayText; an empty cell
            // always gives an empty piece.
            if (!ASheet.IsCellEmpty(r, c))
              piece = display ? ASheet.DisplayText(r, c) : ASheet.AsString(r, c);
            // With skipEmpty, blank or whitespace-only pieces are dropped. Without it, "a", empty,
            // "b" joined by "-" gives "a--b" instead of "a-b".
            if (skipEmpty && TrimText(piece).isEmpty())
              continue;
            pieces << piece;
          }
          joined << pieces.join(separator);
          // The first row over the limit throws and names its cell in the leftmost column; nothing
          // has been written yet.
          if (joined.back().size() > KMaxCellText)
            throw TSheetEditError(QStringLiteral("拼接结果超过 %1 个字符（%2）").arg(KMaxCellText).arg(CellRefName(r, left)));
        }
        // The other columns go in runs of adjacent ones, right to left, so that each deletion
        // leaves the positions of the ones still to come alone. All are checked before the first
        // cell changes: a refused sheet stays as it was.
        std::vector<int> others;
        for (int c : cols)
          if (c != left)
            others.push_back(c);
        // Sorted descending, a column one to the left of the current run extends it. Others 5, 4,
        // 2 give runs (4,2) and (2,1), deleted in that order.
        std::sort(others.begin(), others.end(), std::greater<int>());
        std::vector<std::pair<int, int>> runs; // first column, count
        for (int c : others) {
          if (!runs.empty() && runs.back().first == c + 1) {
            runs.back().first = c;
            ++runs.back().second;
          } else {
            runs.push_back({c, 1});
          }
        }
        for (const auto &[first, count] : runs)
          CheckColumnEdit(ASheet, first, count, false);
        // Joined texts are written before any deletion. left is smaller than every deleted column,
        // so its position does not move.
        for (int r = top; r <= bottom; ++r)
          ASheet.SetString(r, left, joined.at(r - top));
        // An empty result header leaves the leftmost source column's own header in place.
        if (!resultHeader.isEmpty())
          ASheet.SetString(ATarget.HeaderRow0, left, resultHeader);
        for (const auto &[first, count] : runs)
          DeleteColumns(ASheet, first, count);
        ARun.Changed = true;
        // The count includes every matched column, the kept one among them.
        ARun.Count += matched;
        AddCounter(QStringLiteral("joined"), matched);
        return TCellSheetResult::csrProcessed;
      },
      [&](const TCellBookRun &ARun) {
        // Logs one line per saved workbook with its processed sheets and the mode's count;
        // workbooks that were not saved log nothing here.
        Log(TLogLevel::llInfo, join ? QStringLiteral("列合并：[%1] %2 表拼接 %3 列").arg(ARun.FileName).arg(ARun.Sheets).arg(ARun.Count)
                                    : QStringLiteral("单元格合并：[%1] %2 表新增 %3 个合并块").arg(ARun.FileName).arg(ARun.Sheets).arg(ARun.Count));
      });
}
