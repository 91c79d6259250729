#pragma once
// Plans and runs the merge of all sheets of each workbook into one new first sheet of that
// workbook: columns matched by their header texts (one result column per distinct header, in
// order of first appearance), data rows stacked sheet after sheet, values only, optionally with
// the source sheet's name in a last column. The source sheets stay as they were.

#include "batch/BatchEngine.h"
#include "scan/ScanRecords.h"

class TWorkbook;
class TSheet;

class TSheetMergeEngine : public TBatchEngine {
public:
  QString CliName() const override { return QStringLiteral("sheet-merge"); }
  QString Caption() const override { return QStringLiteral("工作表合并"); }
  QStringList PlanColumns() const override;
  QString ReceivedLine(int ACount) const override;
  QString ScanText() const override { return QStringLiteral("正在扫描工作簿..."); }
  QString RunText() const override { return QStringLiteral("正在合并工作表..."); }
  QString NoSourceMessage() const override;
  QString NothingToDoMessage() const override;
  QStringList CounterKeys() const override;
  QString SummaryLine() const override;

  void UpdateRowStates() override;
  bool RowAffectsScan(const QString &ARow) const override { return ARow == QLatin1String("rowHeaderRows"); }
  QString CheckOptions() const override;
  TOkRefresh OkRefresh() const override { return TOkRefresh::orScanQuiet; }
  bool HasWork() const override;
  bool CloseAfterRun() const override { return Counter(QStringLiteral("succeeded")) > 0; }
  QString StayOpenMessage() const override;
  QString BackupFailedText(const QString &AFileName) const override;
  QString SaveFailedText(const QString &AFileName, const QString &AMessage) const override;

  void ScanSources(TProgressSink *AProgress) override;
  void BuildPlan() override;
  const TBookScanList &BookScans() const { return FBookScans; }

  // Option values as the run reads them.
  int HeaderRows() const;     // 1..100
  QString NewSheetName() const; // sanitised; "合并结果" when empty
  QString SourceColTitle() const;

  // Merges the loaded workbook's sheets into a new first sheet named after the options (unique
  // against its sheets) and stores that name in AScan.NewName. False, with the workbook
  // unchanged, when fewer than two sheets qualify. ARows and ACols receive the data rows written
  // and the result columns; AUncached (when given) the formula cells copied without a cached
  // result, which arrive blank.
  bool MergeBook(TWorkbook &ADocument, TBookScan &AScan, int &ARows, int &ACols, QStringList *AUncached = nullptr) const;

protected:
  void DefineRows() override;
  void RunBatch(TProgressSink *AProgress) override;
  void ClearScans() override { FBookScans.clear(); }

private:
  TBookScanList FBookScans;
};

// The column key of a loaded sheet's column (see MakeColumnKey): header rows 0..AHeaderRows-1.
QString BuildColumnKey(const TSheet &ASheet, int ACol, int AHeaderRows);
