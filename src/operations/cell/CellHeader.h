#pragma once
// What the cell dialogs share: the header-row model (the header row option, header texts read from
// a loaded sheet, matching typed names against them, splitting a typed list of names, column
// letters, the data area below the header), the plan record of every cell dialog, and the run
// skeleton that loads each planned workbook once, works its sheets and saves it when changed.
//
// Matching compares trimmed texts with ASCII letters folded and every other character exact, so
// "Ｎame" (full-width N) never matches "name"; duplicate headers resolve to the leftmost column.

#include "batch/BatchEngine.h"
#include "scan/ScanRecords.h"
#include "scan/WorkbookScan.h"
#include "sheet/CellTypes.h"

#include <QString>
#include <QStringList>
#include <any>
#include <functional>
#include <vector>

class TSheet;
class TWorkbook;

// The zero-based header row of rowHeaderRow (1-based, default 1), never below 0.
int HeaderRowIndex(const TOptionRows &ARows);
// "A" for 0, "Z" for 25, "AA" for 26, "AAA" for 702; "" for a negative index.
QString ColumnLetters(int ACol);
// The letters of each column joined by ", ".
QString ColumnLettersList(const std::vector<int> &ACols);
// Equal after trimming, ASCII letters without regard to case, every other character exactly.
bool SameHeaderText(const QString &AHeader, const QString &AName);
// The first column whose trimmed header text matches the trimmed name, or -1 (also for an empty name).
int MatchHeaderName(const QStringList &AHeaderTexts, const QString &AName);
// Each name matched in order; unmatched names passed over, repeated columns kept once.
std::vector<int> MatchHeaderNames(const QStringList &AHeaderTexts, const QStringList &ANames);
// A typed list of header names: the name-list separators, trimmed, empty ones and repeats dropped.
QStringList SplitHeaderNames(const QString &AText);
// The header row of a loaded sheet: display texts of columns 0 .. the used area's right edge.
QStringList ReadHeaderTexts(const TSheet &ASheet, int AHeaderRow0);
// Rows from ATop to ABottom, 0 when ABottom is above ATop.
int DataRowCount(int ATop, int ABottom);
// The longest text a spreadsheet program accepts in a cell; longer ones make the file unreadable.
constexpr int KMaxCellText = 32767;

// Throws TSheetEditError for a protected sheet: its cells are not changed.
void RefuseProtected(const TSheet &ASheet);
// A text cut to its first 60 characters followed by "…" when longer.
QString CutPlanText(const QString &AText);

// The plan record of the cell dialogs: one per scanned sheet. Each dialog fills the fields it uses.
struct TSheetTarget {
  QString BookPath;
  QString SheetName;
  int Action = 1; // 0 = will be done, 1 = skipped
  QString StatusText;
  // cell clean
  TCellRange Dim;
  int Rows = 0, Cols = 0;
  // header-row dialogs
  int HeaderRow0 = 0;
  int DataTop = 0, DataBottom = -1;
  // cell add
  int AnchorCol0 = -1;
  int DimRight = -1;
  int ExistingColCount = 0;
  QStringList NewNames;
  // cell merge
  std::vector<int> TargetCols;
  QString MatchedLabels;
  // cell split
  int SourceCol = -1;
  QString MatchedLabel;
};

// What one workbook's run has done so far.
struct TCellBookRun {
  TWorkbook &Document;
  QString FileName;
  bool Changed = false;
  int Sheets = 0; // processed
  int Count = 0;  // the operation's own count (cells, columns, blocks)
  std::any Own;   // the operation's own state for this workbook
};

// How a sheet went: processed (counted as a processed sheet) or skipped (counted, nothing logged).
enum class TCellSheetResult { csrProcessed, csrSkipped };

// The base of the cell dialogs: scan records, the plan and the run skeleton.
class TCellEngine : public TBatchEngine {
public:
  const TBookScanList &BookScans() const { return FBookScans; }
  const std::vector<TSheetTarget> &Targets() const { return FTargets; }
  QString NoSourceMessage() const override { return QStringLiteral("没有可操作的目标工作簿，请先在主文件列表选择。"); }
  QString ScanText() const override { return QStringLiteral("正在扫描目标工作簿..."); }
  QString BackupFailedText(const QString &AFileName) const override;
  QString SaveFailedText(const QString &AFileName, const QString &AMessage) const override;

protected:
  void ClearScans() override {
    FTargets.clear();
    FBookScans.clear();
  }
  // Adds a target and its plan line.
  void AddTarget(TSheetTarget ATarget, const QStringList &ACols);
  // A workbook the scan could not read lists no sheets; it gets one skipped line that says why
  // (in use, read-only, missing, unreadable). True when the line was added.
  bool AddUnreadBook(const TBookScan &AScan);
  // The skip status of a workbook the scan could not read.
  static QString UnreadBookStatus(const TBookScan &AScan);
  // Per workbook in scan order: a workbook without work adds its skipped targets; otherwise it is
  // loaded once, AOnSheet runs for every planned sheet (missing sheets warned and skipped, errors
  // logged as AFailPrefix + "[" file "]/[" sheet "]：" message), ASheetsDone (when given) runs
  // after its last sheet, and a changed workbook is saved; ASaved then logs its line. The document
  // of each workbook lives on the worker that runs it (RunItems), so the callbacks keep their
  // per-workbook state in the TCellBookRun they are given.
  void RunTargets(TProgressSink *AProgress, const QString &AFailPrefix,
                  const std::function<TCellSheetResult(TCellBookRun &, const TSheetTarget &, TSheet &)> &AOnSheet,
                  const std::function<void(const TCellBookRun &)> &ASaved,
                  const std::function<void(const TCellBookRun &)> &ASheetsDone = {});

  TBookScanList FBookScans;
  std::vector<TSheetTarget> FTargets;
};

// The three dialogs that find columns by a header row: the header row's re-scan.
class TCellHeaderEngine : public TCellEngine {
public:
  // Runs a re-scan with its progress text; the dialog shows its progress window around it.
  using TRescanRunner = std::function<void(const QString &AText, const std::function<void(TProgressSink *)> &AScan)>;
  void SetRescanRunner(TRescanRunner ARunner) { FRescanRunner = std::move(ARunner); }

  void SetSourceFiles(const QStringList *AList) override;
  void ScanSources(TProgressSink *AProgress) override;
  int HeaderRow0() const { return HeaderRowIndex(Rows()); }
  int ScannedHeaderRow0() const { return FScannedHeaderRow0; }
  // How many scans ran since the sources were set (tests).
  int ScanRuns() const { return FScanRuns; }

protected:
  explicit TCellHeaderEngine(TCellScanKind AKind) : FKind(AKind) {}
  // The start of every BuildPlan: after a first scan, a changed header row scans again.
  void CheckHeaderRescan();

private:
  TCellScanKind FKind;
  int FScannedHeaderRow0 = -1;
  int FScanRuns = 0;
  TRescanRunner FRescanRunner;
};
