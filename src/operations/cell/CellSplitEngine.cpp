/*
 * Implements the cell split engine. The option rows name the column to split, the header row, the
 * mode, the separator and the new header prefix. BuildPlan turns each scanned sheet into one
 * target with a status, and only targets that pass every check get Action 0. RunBatch reads each
 * target sheet again, splits every data row of the matched column, inserts as many columns as the
 * widest row needs, and writes the pieces and numbered headers. The mode is found by comparing the
 * combo text with ModeItems, so the item order and CharClassMode must agree.
 */
#include "CellSplitEngine.h"

#include "core/NamingUtils.h"
#include "core/TextUtils.h"
#include "sheet/ColumnEdit.h"
#include "sheet/Sheet.h"
#include "sheet/Workbook.h"

#include <algorithm>

namespace {

// Item 0 is the separator mode and item 1 is character-class mode. CharClassMode compares the row
// text with item 1, so the order of these items matters.
QStringList ModeItems() { return {QStringLiteral("按分隔符"), QStringLiteral("智能识别(按字符类型)")}; }

// Class 1 covers the CJK unified ideographs, their extension A and the compatibility block. Class
// 2 is ASCII digits, class 3 is ASCII letters, and 0 is everything else. Only one UTF-16 unit is
// tested at a time, so surrogate halves fall into class 0.
int CharClass(char16_t C) {
  if ((C >= 0x4E00 && C <= 0x9FFF) || (C >= 0x3400 && C <= 0x4DBF) || (C >= 0xF900 && C <= 0xFAFF))
    return 1;
  if (C >= u'0' && C <= u'9')
    return 2;
  if ((C >= u'a' && C <= u'z') || (C >= u'A' && C <= u'Z'))
    return 3;
  return 0;
}

} // namespace

// A piece is kept or dropped by its trimmed text, but a kept piece is stored untrimmed. For
// example, "a,,b" with "," gives "a", "", "b", and with ASkipEmpty it gives "a", "b". Empty text
// split at a separator gives one empty piece, or no pieces when ASkipEmpty is set.
QStringList SplitBySeparator(const QString &AText, const QString &ASeparator, bool ASkipEmpty) {
  QStringList candidates;
  if (ASeparator.isEmpty())
    candidates << AText;
  else
    candidates = AText.split(ASeparator, Qt::KeepEmptyParts, Qt::CaseSensitive);
  if (!ASkipEmpty)
    return candidates;
  QStringList pieces;
  for (const QString &p : std::as_const(candidates))
    if (!TrimText(p).isEmpty())
      pieces << p;
  return pieces;
}

// Trace of "ab12 cd": "ab" is class 3; '1' changes the class, so "ab" is emitted; the space waits
// in pending; 'c' changes the class again, so "12" is emitted and the space is dropped. The result
// is "ab", "12", "cd". Leading and trailing class-0 characters never appear in any piece, and text
// with no classed character gives an empty list.
QStringList SplitByCharClass(const QString &AText) {
  QStringList pieces;
  QString token, pending;
  int cls = 0;
  for (QChar ch : AText) {
    const int k = CharClass(ch.unicode());
    // Class-0 characters wait here until the next classed character shows whether the run goes on.
    if (k == 0) {
      pending += ch;
    } else if (token.isEmpty()) {
      token = ch;
      cls = k;
      pending.clear();
    } else if (k == cls) {
      token += pending;
      token += ch;
      pending.clear();
    } else {
      pieces << token;
      token = ch;
      cls = k;
      pending.clear();
    }
  }
  if (!token.isEmpty())
    pieces << token;
  return pieces;
}

// BuildPlan supplies the four middle values: workbook, sheet, row count and matched column.
QStringList TCellSplitEngine::PlanColumns() const {
  return {QStringLiteral("序号"), QStringLiteral("工作簿"), QStringLiteral("工作表"), QStringLiteral("数据行数"),
          QStringLiteral("拆分列"), QStringLiteral("状态")};
}

QString TCellSplitEngine::ReceivedLine(int ACount) const {
  return QStringLiteral("单元格拆分：接收 ") + QString::number(ACount) + QStringLiteral(" 个目标工作簿");
}

QString TCellSplitEngine::NothingToDoMessage() const {
  return QStringLiteral("所有目标都被跳过(只读/加载失败/未匹配表头名/数据区为空)，请调整设置后重试。");
}

QStringList TCellSplitEngine::CounterKeys() const {
  return TBatchEngine::CounterKeys() << QStringLiteral("sheets") << QStringLiteral("columns");
}

QString TCellSplitEngine::SummaryLine() const {
  return CounterText(QStringLiteral("单元格拆分完成：%1 簿成功, %2 表处理, %3 新增列, %4 跳过, %5 失败"),
                     {"succeeded", "sheets", "columns", "skipped", "failed"});
}

// These row names are the keys that CheckOptions, BuildPlan, RunBatch and the form's RowHint read
// back. The header row spin allows 1 to 1000 and defaults to 1.
void TCellSplitEngine::DefineRows() {
  TOptionRows &rows = Rows();
  rows.Add(TextRow(QStringLiteral("rowSourceHeader"), QStringLiteral("要拆分的列表头名")));
  rows.Add(SpinRow(QStringLiteral("rowHeaderRow"), QStringLiteral("表头行"), 1, 1, 1000));
  rows.Add(ComboRow(QStringLiteral("rowSplitMode"), QStringLiteral("拆分方式"), ModeItems(), ModeItems().at(0)));
  rows.Add(TextRow(QStringLiteral("rowDelimiter"), QStringLiteral("分隔符(可多字符)"), QStringLiteral(",")));
  rows.Add(CheckRow(QStringLiteral("rowSkipEmpty"), QStringLiteral("跳过空段(连续分隔符不产生空列)"), true));
  rows.Add(CheckRow(QStringLiteral("rowUseDisplayText"), QStringLiteral("取显示文本(否则取原始值)"), true));
  rows.Add(TextRow(QStringLiteral("rowNewHeaderPrefix"), QStringLiteral("新列表头前缀(空=源表头名+序号)")));
  AddSaveRows();
}

bool TCellSplitEngine::CharClassMode() const {
  return SameText(Rows().ReadRowText(QStringLiteral("rowSplitMode")), ModeItems().at(1));
}

// The delimiter is locked in character-class mode because RunBatch ignores it there.
void TCellSplitEngine::UpdateRowStates() {
  TCellHeaderEngine::UpdateRowStates();
  Rows().SetReadOnly(QStringLiteral("rowDelimiter"), CharClassMode());
}

// Returns the first problem found as a message, or an empty string when the options can run. The
// delimiter is read with the same second argument that RunBatch uses, so the check sees the
// separator that will actually be used.
QString TCellSplitEngine::CheckOptions() const {
  if (Rows().ReadRowText(QStringLiteral("rowSourceHeader")).isEmpty())
    return QStringLiteral("请填写要拆分的列表头名(将按表头名匹配要拆分的列)。");
  if (!CharClassMode() && Rows().ReadRowText(QStringLiteral("rowDelimiter"), false).isEmpty())
    return QStringLiteral("请填写拆分用的分隔符(如逗号、制表符等)，或将拆分方式改为\"智能识别\"。");
  return QString();
}

// Builds one target per sheet of each scanned workbook. The checks run in this order: the workbook
// loaded, a source header is given, the header matches a column, and the data area is not empty.
// The first check that fails sets the status, and Action stays unset.
void TCellSplitEngine::BuildPlan() {
  CheckHeaderRescan();
  FTargets.clear();
  FPlan.clear();
  const QString source = Rows().ReadRowText(QStringLiteral("rowSourceHeader"));
  const QString dash = QStringLiteral("—");
  for (const auto &scan : FBookScans) {
    // When AddUnreadBook returns true, the book gets no per-sheet targets here.
    if (AddUnreadBook(*scan))
      continue;
    for (const auto &sheet : scan->Sheets) {
      TSheetTarget t;
      t.BookPath = scan->BookPath;
      t.SheetName = sheet->SheetName;
      t.HeaderRow0 = HeaderRow0();
      t.DataTop = t.HeaderRow0 + 1;
      // An empty sheet gets DataBottom -1, which lies below any DataTop.
      t.DataBottom = sheet->IsEmptySheet ? -1 : sheet->DimBottom;
      t.MatchedLabel = dash;
      const int rows = DataRowCount(t.DataTop, t.DataBottom);
      if (!scan->LoadOK) {
        t.StatusText = scan->ReadOnly ? QStringLiteral("工作簿只读（跳过）") : QStringLiteral("加载失败（跳过）");
      } else if (source.isEmpty()) {
        t.StatusText = QStringLiteral("未填要拆分的列表头名（跳过）");
      } else if ((t.SourceCol = MatchHeaderName(sheet->HeaderTexts, source)) < 0) {
        t.StatusText = QStringLiteral("未匹配到列（跳过）");
      } else {
        t.MatchedLabel = ColumnLetters(t.SourceCol);
        if (rows <= 0) {
          t.StatusText = QStringLiteral("数据区为空（跳过）");
        } else {
          t.Action = 0;
          t.StatusText = QStringLiteral("将拆分 %1（动态列）").arg(t.MatchedLabel);
        }
      }
      // The workbook file name, sheet, data row count and matched column letters, or the dash when
      // no column matched.
      const QStringList cols{ExtractFileName(t.BookPath), t.SheetName, QString::number(rows), t.MatchedLabel};
      AddTarget(std::move(t), cols);
    }
  }
}

// All options are read once before the run. Each sheet is then checked again against the loaded
// file: used area and header match. A sheet that changed since the scan is skipped instead of
// split at a stale column.
void TCellSplitEngine::RunBatch(TProgressSink *AProgress) {
  const QString source = Rows().ReadRowText(QStringLiteral("rowSourceHeader"));
  const bool byClass = CharClassMode();
  const QString separator = Rows().ReadRowText(QStringLiteral("rowDelimiter"), false);
  const bool skipEmpty = Rows().ReadRowBool(QStringLiteral("rowSkipEmpty"));
  const bool display = Rows().ReadRowBool(QStringLiteral("rowUseDisplayText"));
  const QString prefix = Rows().ReadRowText(QStringLiteral("rowNewHeaderPrefix"));
  RunTargets(
      AProgress, QStringLiteral("列拆分失败"),
      [&](TCellBookRun &ARun, const TSheetTarget &ATarget, TSheet &ASheet) {
        // Example: header row 0, used bottom 3, and column 1 holding "a,b", "c", "d,e,f" with
        // separator ",". Then widest is 3, two columns are inserted at column 2, each row writes
        // columns 1 to 3 (row 2 gets "c", "", ""), and the header cells at columns 2 and 3 become
        // base+"2" and base+"3".
        const TCellRange used = ASheet.UsedArea();
        const int top = ATarget.HeaderRow0 + 1;
        const int bottom = used.IsEmpty() ? -1 : used.Bottom;
        if (bottom < top)
          return TCellSheetResult::csrSkipped;
        const QStringList headers = ReadHeaderTexts(ASheet, ATarget.HeaderRow0);
        const int col = MatchHeaderName(headers, source);
        if (col < 0)
          return TCellSheetResult::csrSkipped;
        // One pass: the pieces of every data row, kept for writing.
        std::vector<QStringList> pieces(static_cast<size_t>(bottom - top + 1));
        int widest = 0;
        for (int r = top; r <= bottom; ++r) {
          QString text;
          // An empty cell gives empty text. That is one empty piece in separator mode and no piece
          // in character-class mode.
          if (!ASheet.IsCellEmpty(r, col))
            text = display ? ASheet.DisplayText(r, col) : ASheet.AsString(r, col);
          QStringList &p = pieces[static_cast<size_t>(r - top)];
          p = byClass ? SplitByCharClass(text) : SplitBySeparator(text, separator, skipEmpty);
          widest = std::max(widest, static_cast<int>(p.size()));
        }
        // If no row splits into two or more pieces, the sheet is left unchanged and counted as
        // skipped.
        if (widest < 2)
          return TCellSheetResult::csrSkipped;
        // Called before the first change to the sheet.
        RefuseProtected(ASheet);
        // The columns are inserted before any write, so the existing cells to the right of the
        // source move out of the way of the new pieces.
        InsertColumns(ASheet, col + 1, widest - 1);
        for (int r = top; r <= bottom; ++r) {
          const QStringList &p = pieces[static_cast<size_t>(r - top)];
          for (int i = 0; i < widest; ++i)
            ASheet.SetString(r, col + i, i < p.size() ? p.at(i) : QString());
        }
        // If the header list is shorter than col, value() gives an empty base. Numbering starts at
        // 2 because the source column keeps its own header for the first piece.
        const QString base = prefix.isEmpty() ? headers.value(col) : prefix;
        for (int n = 2; n <= widest; ++n)
          ASheet.SetString(ATarget.HeaderRow0, col + n - 1, base + QString::number(n));
        ARun.Changed = true;
        // Count adds up the new columns of every sheet in the workbook for the per-book log line.
        ARun.Count += widest - 1;
        AddCounter(QStringLiteral("columns"), widest - 1);
        return TCellSheetResult::csrProcessed;
      },
      [&](const TCellBookRun &ARun) {
        Log(TLogLevel::llInfo, QStringLiteral("列拆分：[%1] %2 表拆分，新增 %3 列").arg(ARun.FileName).arg(ARun.Sheets).arg(ARun.Count));
      });
}
