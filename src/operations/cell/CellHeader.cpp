/*
 * Implements the header-row helpers and the two engine bases of the cell dialogs. The free
 * functions turn the 1-based header-row option into a zero-based index, name columns by letters,
 * and match typed names against a loaded sheet's header texts. TCellEngine builds plan lines
 * through AddTarget and runs them through RunTargets: each planned workbook is loaded once, every
 * sheet goes to the caller's callback, and the book is saved when its run record says it changed.
 * TCellHeaderEngine remembers the header row its last scan used, so CheckHeaderRescan can scan
 * again before a plan is built on a changed row.
 */
#include "CellHeader.h"

#include <QFileInfo>

#include "core/Errors.h"
#include "core/NamingUtils.h"
#include "core/ProgressSink.h"
#include "core/TextUtils.h"
#include "sheet/Sheet.h"
#include "sheet/SheetErrors.h"
#include "sheet/Workbook.h"

#include <QFileInfo>
#include <algorithm>

int HeaderRowIndex(const TOptionRows &ARows) {
  // Subtracting 1 and clamping at 0 maps the default 1 to row 0, and turns a stored 0 or negative
  // value into row 0 instead of a negative index.
  return std::max(0, ARows.ReadRowInt(QStringLiteral("rowHeaderRow"), 1) - 1);
}

QString ColumnLetters(int ACol) {
  if (ACol < 0)
    return QString();
  QString letters;
  // Bijective base 26 with no zero digit: m starts at the index plus one, each step takes its last
  // letter from (m - 1) % 26 and moves on with (m - 1) / 26. For 26, m = 27 gives 'A', then m = 1
  // gives 'A', so "AA". qint64 keeps ACol + 1 from overflowing at the int maximum.
  for (qint64 m = qint64(ACol) + 1; m > 0; m = (m - 1) / 26)
    letters.prepend(QChar(u'A' + char16_t((m - 1) % 26)));
  return letters;
}

QString ColumnLettersList(const std::vector<int> &ACols) {
  QStringList parts;
  // A negative index adds an empty entry, so the joined text still keeps a position for it.
  for (int c : ACols)
    parts << ColumnLetters(c);
  return parts.join(QStringLiteral(", "));
}

namespace {

// Only a–z are folded, by subtracting 32 to reach A–Z. Every other code unit, including full-width
// and accented letters, passes unchanged.
inline char16_t AsciiUpper(char16_t A) { return A >= u'a' && A <= u'z' ? char16_t(A - 32) : A; }

} // namespace

bool SameHeaderText(const QString &AHeader, const QString &AName) {
  const QString a = TrimText(AHeader);
  const QString b = TrimText(AName);
  // The comparison below goes code unit by code unit, and folding never changes a length, so
  // different trimmed lengths can never match.
  if (a.size() != b.size())
    return false;
  for (qsizetype i = 0; i < a.size(); ++i)
    if (AsciiUpper(a[i].unicode()) != AsciiUpper(b[i].unicode()))
      return false;
  return true;
}

int MatchHeaderName(const QStringList &AHeaderTexts, const QString &AName) {
  // A blank name would otherwise match the first column whose header is blank, because both trim
  // to empty.
  if (TrimText(AName).isEmpty())
    return -1;
  // The scan goes left to right and returns on the first hit, which is how duplicate headers
  // resolve to the leftmost column.
  for (qsizetype c = 0; c < AHeaderTexts.size(); ++c)
    if (SameHeaderText(AHeaderTexts[c], AName))
      return static_cast<int>(c);
  return -1;
}

std::vector<int> MatchHeaderNames(const QStringList &AHeaderTexts, const QStringList &ANames) {
  std::vector<int> cols;
  for (const QString &name : ANames) {
    const int c = MatchHeaderName(AHeaderTexts, name);
    // The first occurrence keeps its place in the order. Names ["B","A","b"] against headers
    // ["a","b"] give columns 1 then 0, and the second "b" is dropped as a repeat.
    if (c >= 0 && std::find(cols.begin(), cols.end(), c) == cols.end())
      cols.push_back(c);
  }
  return cols;
}

QStringList SplitHeaderNames(const QString &AText) { return SplitNameList(AText, true, true); }

QStringList ReadHeaderTexts(const TSheet &ASheet, int AHeaderRow0) {
  const TCellRange used = ASheet.UsedArea();
  QStringList texts;
  // An empty used area yields no texts, so every match against it returns -1.
  if (used.IsEmpty())
    return texts;
  // Columns start at 0 rather than at the used area's left edge, so a text's position in the list
  // equals its sheet column and matches need no offset.
  texts.reserve(used.Right + 1);
  for (int c = 0; c <= used.Right; ++c)
    texts << (ASheet.IsCellEmpty(AHeaderRow0, c) ? QString() : ASheet.DisplayText(AHeaderRow0, c));
  return texts;
}

int DataRowCount(int ATop, int ABottom) { return ABottom >= ATop ? ABottom - ATop + 1 : 0; }

void RefuseProtected(const TSheet &ASheet) {
  if (ASheet.IsProtected())
    throw TSheetEditError(QStringLiteral("工作表“%1”受保护，无法修改单元格").arg(ASheet.Name()));
}

QString CutPlanText(const QString &AText) {
  // A 60-character text stays whole; a 61-character one keeps 60 and gains the ellipsis.
  return AText.size() > 60 ? AText.left(60) + QStringLiteral("…") : AText;
}

// ---------------------------------------------------------------------------------------------

QString TCellEngine::BackupFailedText(const QString &AFileName) const {
  return QStringLiteral("备份失败，跳过保存[") + AFileName + QStringLiteral("]");
}

QString TCellEngine::SaveFailedText(const QString &AFileName, const QString &AMessage) const {
  return QStringLiteral("保存失败[") + AFileName + QStringLiteral("]：") + AMessage;
}

void TCellEngine::AddTarget(TSheetTarget ATarget, const QStringList &ACols) {
  // The plan line is added before the move, while ATarget's action and status can still be read.
  AddPlanEntry(ATarget.Action, ACols, ATarget.StatusText);
  FTargets.push_back(std::move(ATarget));
}

QString TCellEngine::UnreadBookStatus(const TBookScan &AScan) {
  if (AScan.InUse)
    return QStringLiteral("被其他程序占用（跳过）");
  if (AScan.ReadOnly)
    return QStringLiteral("工作簿只读（跳过）");
  if (!QFileInfo::exists(AScan.BookPath))
    return QStringLiteral("文件不存在（跳过）");
  return QStringLiteral("加载失败（跳过）");
}

bool TCellEngine::AddUnreadBook(const TBookScan &AScan) {
  // A book that loaded, or that still lists sheets, is left to the caller's per-sheet loop. Only a
  // failed load with no sheets gets this single line.
  if (AScan.LoadOK || !AScan.Sheets.empty())
    return false;
  TSheetTarget t;
  t.BookPath = AScan.BookPath;
  t.StatusText = UnreadBookStatus(AScan);
  // Number and status are the first and last columns; the book's name goes in the one after the
  // number, the others stay empty.
  QStringList cols{ExtractFileName(AScan.BookPath)};
  // Pads with empty cells so that, once the number and status columns are added around them, the
  // line spans every plan column. For the six merge columns that is the name plus three blanks.
  while (cols.size() < PlanColumns().size() - 2)
    cols << QString();
  AddTarget(std::move(t), cols);
  return true;
}

void TCellEngine::RunTargets(TProgressSink *AProgress, const QString &AFailPrefix,
                             const std::function<TCellSheetResult(TCellBookRun &, const TSheetTarget &, TSheet &)> &AOnSheet,
                             const std::function<void(const TCellBookRun &)> &ASaved,
                             const std::function<void(const TCellBookRun &)> &ASheetsDone) {
  // There is one work item per scan record, in scan order. The item index selects both the book
  // and, through bookPath, its file size.
  const int n = static_cast<int>(FBookScans.size());
  const auto bookPath = [&](int AItem) { return FBookScans[static_cast<size_t>(AItem)]->BookPath; };
  RunItems(
      n,
      [&](int AItem) {
        const QString path = bookPath(AItem);
        const QString fileName = ExtractFileName(path);
        // Targets are gathered by path, so each workbook is loaded only once however many of its
        // sheets are planned.
        std::vector<const TSheetTarget *> targets;
        bool anyWork = false;
        for (const TSheetTarget &t : FTargets)
          if (t.BookPath == path) {
            targets.push_back(&t);
            anyWork = anyWork || t.Action == 0;
          }
        // A book whose targets are all skipped is never opened. Each of its targets counts once as
        // skipped.
        if (!anyWork) {
          AddCounter(QStringLiteral("skipped"), static_cast<int>(targets.size()));
          return;
        }
        TWorkbook document;
        try {
          // A load failure counts the workbook once as failed, not once per sheet, and nothing is
          // saved.
          document.LoadFromFile(path);
        } catch (const std::exception &e) {
          Log(TLogLevel::llError, QStringLiteral("打开工作簿失败[") + fileName + QStringLiteral("]：") + ErrorMessageOf(e));
          AddCounter(QStringLiteral("failed"));
          return;
        }
        TCellBookRun run{document, fileName};
        for (const TSheetTarget *t : targets) {
          // In a book that has work, each target planned as skipped still counts as skipped, so
          // the totals cover every plan line.
          if (t->Action != 0) {
            AddCounter(QStringLiteral("skipped"));
            continue;
          }
          TSheet *sheet = document.SheetByName(t->SheetName);
          // The sheet is looked up again by name in the freshly loaded document. One that is gone
          // since the scan, or is not a table view, is warned about and skipped.
          if (!sheet || !sheet->IsTableView()) {
            Log(TLogLevel::llWarning, QStringLiteral("未找到工作表[") + t->SheetName + QStringLiteral("]，跳过"));
            AddCounter(QStringLiteral("skipped"));
            continue;
          }
          try {
            // Only a processed result adds to the book's Sheets count. An exception counts this
            // sheet as failed and the loop goes on to the next sheet; anything the callback
            // already changed stays in the document.
            if (AOnSheet(run, *t, *sheet) == TCellSheetResult::csrProcessed) {
              ++run.Sheets;
              AddCounter(QStringLiteral("sheets"));
            } else {
              AddCounter(QStringLiteral("skipped"));
            }
          } catch (const std::exception &e) {
            Log(TLogLevel::llError, AFailPrefix + QStringLiteral("[") + fileName + QStringLiteral("]/[") +
                                        t->SheetName + QStringLiteral("]：") + ErrorMessageOf(e));
            AddCounter(QStringLiteral("failed"));
          }
        }
        // ASheetsDone sees the run before the save decision, so it can still set Changed or adjust
        // Count.
        if (ASheetsDone)
          ASheetsDone(run);
        // An unchanged workbook is neither saved nor counted as succeeded. ASaved runs only after
        // a save reports srSaved; any other save result counts as failed.
        if (run.Changed) {
          if (SaveTargetWorkbook(document, path) == TSaveResult::srSaved) {
            AddCounter(QStringLiteral("succeeded"));
            ASaved(run);
          } else {
            AddCounter(QStringLiteral("failed"));
          }
        }
      },
      AProgress, {[&](int AItem) { return QFileInfo(bookPath(AItem)).size(); }, {}});
}

// ---------------------------------------------------------------------------------------------

void TCellHeaderEngine::SetSourceFiles(const QStringList *AList) {
  // Resetting the scanned row to -1 makes CheckHeaderRescan do nothing until the new sources have
  // been scanned once.
  TCellEngine::SetSourceFiles(AList);
  FScannedHeaderRow0 = -1;
  FScanRuns = 0;
}

void TCellHeaderEngine::ScanSources(TProgressSink *AProgress) {
  FTargets.clear();
  // The row is recorded before scanning, so a later BuildPlan compares against the row this scan
  // actually used.
  FScannedHeaderRow0 = HeaderRow0();
  ++FScanRuns;
  FBookScans = ScanCellSources(FKind, FSourceFiles, FScannedHeaderRow0, AProgress);
}

void TCellHeaderEngine::CheckHeaderRescan() {
  // With no scan yet, or with the same row, the scan records still hold.
  if (FScannedHeaderRow0 < 0 || HeaderRow0() == FScannedHeaderRow0)
    return;
  auto scan = [this](TProgressSink *AProgress) { ScanSources(AProgress); };
  // Without a runner the scan still happens, but it reports to a null progress sink.
  if (FRescanRunner) {
    FRescanRunner(QStringLiteral("表头行已变更，正在重新扫描..."), scan);
  } else {
    TNullProgressSink none;
    scan(&none);
  }
}
