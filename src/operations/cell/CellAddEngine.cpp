/*
 * Inserts named new columns before an anchor header column in each sheet of the target workbooks.
 * The names come from a typed list, from a prefix with numbers, or from a txt file. BuildPlan uses
 * each sheet's scanned header texts to find the anchor and, if asked, to drop names that already
 * exist. RunBatch then looks for the anchor again in the loaded sheet. It shifts columns when
 * needed and writes the names into the header row, counting sheets and columns.
 */
#include "CellAddEngine.h"

#include "core/NamingUtils.h"
#include "core/TextUtils.h"
#include "sheet/ColumnEdit.h"
#include "sheet/Sheet.h"
#include "sheet/SheetErrors.h"
#include "sheet/Workbook.h"

#include <algorithm>

namespace {

QStringList NameModeItems() {
  return {QStringLiteral("直接输入名称列表"), QStringLiteral("前缀+自动序号"), QStringLiteral("从 txt 文件读取")};
}
QStringList MissItems() {
  return {QStringLiteral("跳过该表"), QStringLiteral("插到最前(A列前)"), QStringLiteral("插到末尾")};
}
QStringList DupItems() { return {QStringLiteral("仍然新建"), QStringLiteral("跳过重名列")}; }

// Only items after the first are compared. Unknown text reads as the first item, index 0.
int ItemIndex(const QString &AText, const QStringList &AItems) {
  for (int i = 1; i < AItems.size(); ++i)
    if (SameText(AText, AItems.at(i)))
      return i;
  return 0;
}

// When no anchor is found, the column shown follows the miss mode. With DimRight -1 on an empty
// sheet, "末尾" names column 0.
QString AnchorText(int AAnchor, int AMiss, int ADimRight) {
  if (AAnchor >= 0)
    return ColumnLetters(AAnchor);
  if (AMiss == 1)
    return QStringLiteral("最前(A)");
  return QStringLiteral("末尾(") + ColumnLetters(ADimRight + 1) + QStringLiteral(")");
}

} // namespace

QStringList TCellAddEngine::PlanColumns() const {
  return {QStringLiteral("序号"), QStringLiteral("工作簿"), QStringLiteral("工作表"), QStringLiteral("现有列数"),
          QStringLiteral("锚点列"), QStringLiteral("新建列名"), QStringLiteral("状态")};
}

QString TCellAddEngine::ReceivedLine(int ACount) const {
  return QStringLiteral("新建列：接收 ") + QString::number(ACount) + QStringLiteral(" 个目标工作簿");
}

QString TCellAddEngine::NothingToDoMessage() const {
  return QStringLiteral("所有目标都被跳过(只读/加载失败/未找到锚点/全部重名)，请调整设置后重试。");
}

QStringList TCellAddEngine::CounterKeys() const {
  return TBatchEngine::CounterKeys() << QStringLiteral("sheets") << QStringLiteral("columns");
}

QString TCellAddEngine::SummaryLine() const {
  return CounterText(QStringLiteral("新建列完成：%1 簿成功, %2 表处理, %3 列新建, %4 跳过, %5 失败"),
                     {"succeeded", "sheets", "columns", "skipped", "failed"});
}

void TCellAddEngine::DefineRows() {
  TOptionRows &rows = Rows();
  rows.Add(ComboRow(QStringLiteral("rowNameMode"), QStringLiteral("命名方式"), NameModeItems(), NameModeItems().at(0)));
  TOptionRowDef names = TextRow(QStringLiteral("rowFixedNames"), QStringLiteral("名称列表(每行一个)"));
  names.Editor = TRowEditor::reMemo;
  rows.Add(names);
  rows.Add(TextRow(QStringLiteral("rowPrefix"), QStringLiteral("前缀"), QStringLiteral("新列")));
  AddNameSourceRows();
  rows.Add(SpinRow(QStringLiteral("rowColCount"), QStringLiteral("新建列数"), 1, 1, 256));
  rows.Add(SpinRow(QStringLiteral("rowHeaderRow"), QStringLiteral("表头行"), 1, 1, 1000));
  rows.Add(TextRow(QStringLiteral("rowAnchorHeader"), QStringLiteral("锚点表头名")));
  rows.Add(ComboRow(QStringLiteral("rowAnchorMiss"), QStringLiteral("未找到锚点时"), MissItems(), MissItems().at(0)));
  rows.Add(ComboRow(QStringLiteral("rowDupMode"), QStringLiteral("目标已存在同名列名时"), DupItems(), DupItems().at(0)));
  AddSaveRows();
}

int TCellAddEngine::NameMode() const { return ItemIndex(Rows().ReadRowText(QStringLiteral("rowNameMode")), NameModeItems()); }
int TCellAddEngine::AnchorMiss() const { return ItemIndex(Rows().ReadRowText(QStringLiteral("rowAnchorMiss")), MissItems()); }
// Only the exact text of the second item turns skipping on; anything else creates every name.
bool TCellAddEngine::SkipDuplicates() const {
  return SameText(Rows().ReadRowText(QStringLiteral("rowDupMode")), DupItems().at(1));
}

// The count, prefix and numbering rows are live only in numbered mode, and the file rows only in
// file mode. The trim and dedup rows apply to the typed list and the file, not to numbered names.
void TCellAddEngine::UpdateRowStates() {
  TCellHeaderEngine::UpdateRowStates();
  TOptionRows &rows = Rows();
  const int mode = NameMode();
  rows.SetReadOnly(QStringLiteral("rowFixedNames"), mode != 0);
  for (const char *row : {"rowColCount", "rowPrefix", "rowStart", "rowStep", "rowPad"})
    rows.SetReadOnly(QString::fromLatin1(row), mode != 1);
  rows.SetReadOnly(QStringLiteral("rowTxtFile"), mode != 2);
  rows.SetReadOnly(QStringLiteral("rowEncoding"), mode != 2);
  for (const char *row : {"rowTrimBlank", "rowTrimSpace", "rowDedup"})
    rows.SetReadOnly(QString::fromLatin1(row), mode == 1);
}

QStringList TCellAddEngine::BuildNameList() const {
  switch (NameMode()) {
  case 2: return NamesFromRows(TNameSource::nsFile, 0);
  case 1:
    return NamesFromRows(TNameSource::nsNumbered,
                         std::clamp(Rows().ReadRowInt(QStringLiteral("rowColCount"), 1), 1, 256));
  default: return NamesFromRows(TNameSource::nsFixed, 0);
  }
}

QString TCellAddEngine::CheckOptions() const {
  if (BuildNameList().isEmpty())
    return QStringLiteral("新列名列表为空，请检查命名方式、列数或名称来源。");
  if (Rows().ReadRowText(QStringLiteral("rowAnchorHeader")).isEmpty())
    return QStringLiteral("请填写锚点表头名(新列将插入到该列之前)。");
  return QString();
}

void TCellAddEngine::BuildPlan() {
  CheckHeaderRescan();
  FTargets.clear();
  FPlan.clear();
  const QStringList names = BuildNameList();
  const int mode = NameMode();
  if (mode != 1) // the count row shows the list's length (set by the program: no re-plan)
    Rows().SetValue(QStringLiteral("rowColCount"), QString::number(names.size()));
  const QString anchor = Rows().ReadRowText(QStringLiteral("rowAnchorHeader"));
  const int miss = AnchorMiss();
  const bool skipDup = SkipDuplicates();
  const QString dash = QStringLiteral("—");
  // A book that AddUnreadBook takes gets no per-sheet targets here.
  for (const auto &scan : FBookScans) {
    if (AddUnreadBook(*scan))
      continue;
    for (const auto &sheet : scan->Sheets) {
      TSheetTarget t;
      t.BookPath = scan->BookPath;
      t.SheetName = sheet->SheetName;
      t.HeaderRow0 = HeaderRow0();
      // An empty sheet counts as having no columns, with its right edge before column 0.
      t.DimRight = sheet->IsEmptySheet ? -1 : sheet->DimRight;
      t.ExistingColCount = sheet->IsEmptySheet ? 0 : sheet->ColCount;
      QString anchorText = dash;
      const int found = MatchHeaderName(sheet->HeaderTexts, anchor);
      if (!scan->LoadOK) {
        t.StatusText = scan->ReadOnly ? QStringLiteral("工作簿只读（跳过）") : QStringLiteral("加载失败（跳过）");
      } else if (names.isEmpty()) {
        t.StatusText = QStringLiteral("无列名（跳过）");
      } else if (found < 0 && miss == 0) {
        t.StatusText = QStringLiteral("未找到锚点（跳过）");
      } else {
        t.AnchorCol0 = found;
        anchorText = AnchorText(found, miss, t.DimRight);
        int dups = 0;
        // Comparison trims and ignores case. With headers "Name" and " amount " and names "amount"
        // and "Total", only "Total" is kept and dups is 1. Repeats within the names themselves are
        // kept.
        if (skipDup) {
          TCaseInsensitiveSet existing;
          for (const QString &h : sheet->HeaderTexts) {
            const QString trimmed = TrimText(h);
            if (!trimmed.isEmpty())
              existing.Insert(trimmed);
          }
          for (const QString &name : names) {
            if (existing.Contains(TrimText(name)))
              ++dups;
            else
              t.NewNames << name;
          }
        } else {
          t.NewNames = names;
        }
        // When every name already exists, nothing is left to add and the sheet is skipped.
        if (t.NewNames.isEmpty()) {
          t.StatusText = QStringLiteral("全部重名（跳过）");
        } else {
          t.Action = 0;
          t.StatusText = dups > 0 ? QStringLiteral("将新建 %1 列（跳过 %2 重名）").arg(t.NewNames.size()).arg(dups)
                                  : QStringLiteral("将新建 %1 列").arg(t.NewNames.size());
        }
      }
      const QStringList cols{ExtractFileName(t.BookPath), t.SheetName, QString::number(t.ExistingColCount), anchorText,
                             CutPlanText(t.NewNames.join(QStringLiteral(", ")))};
      AddTarget(std::move(t), cols);
    }
  }
}

// The anchor is looked up again in the loaded sheet, because the plan's position came from the
// scan.
void TCellAddEngine::RunBatch(TProgressSink *AProgress) {
  const QString anchor = Rows().ReadRowText(QStringLiteral("rowAnchorHeader"));
  const int miss = AnchorMiss();
  RunTargets(
      AProgress, QStringLiteral("新建列失败"),
      [&](TCellBookRun &ARun, const TSheetTarget &ATarget, TSheet &ASheet) {
        if (ATarget.NewNames.isEmpty())
          return TCellSheetResult::csrSkipped;
        RefuseProtected(ASheet);
        const TCellRange used = ASheet.UsedArea();
        // An empty sheet gives -1, so appending starts at column 0.
        const int right = used.IsEmpty() ? -1 : used.Right;
        int at = MatchHeaderName(ReadHeaderTexts(ASheet, ATarget.HeaderRow0), anchor);
        if (at < 0) {
          if (miss == 1) {
            at = 0;
          } else if (miss == 2) {
            at = right + 1;
          } else {
            Log(TLogLevel::llWarning, QStringLiteral("表[") + ATarget.SheetName + QStringLiteral("]未找到锚点，跳过"));
            return TCellSheetResult::csrSkipped;
          }
        }
        const int n = static_cast<int>(ATarget.NewNames.size());
        // The check comes before any column moves, so a sheet that lacks room is left as it was.
        // The error goes to RunTargets under the failure label.
        if (at + n > KMaxCols)
          throw TSheetEditError(QStringLiteral("无法在工作表“%1”插入 %2 列：超出了工作表的最大列数").arg(ASheet.Name()).arg(n));
        // Columns are shifted only when the insert point is inside the used area. Past it the
        // cells are empty, and the names are just written.
        if (at <= right)
          InsertColumns(ASheet, at, n);
        for (int i = 0; i < n; ++i)
          ASheet.SetString(ATarget.HeaderRow0, at + i, ATarget.NewNames.at(i));
        // Count adds up the new columns of every sheet in the book for the closing log line.
        ARun.Changed = true;
        ARun.Count += n;
        AddCounter(QStringLiteral("columns"), n);
        return TCellSheetResult::csrProcessed;
      },
      [&](const TCellBookRun &ARun) {
        Log(TLogLevel::llInfo, QStringLiteral("新建列：[%1] %2 表新增 %3 列").arg(ARun.FileName).arg(ARun.Sheets).arg(ARun.Count));
      });
}
