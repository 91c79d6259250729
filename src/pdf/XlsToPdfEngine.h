#pragma once
// The batch PDF export as a batch operation: its option rows, the scan of the chosen workbooks
// (one item per sheet), the planned output names, and the run through ExportBooksToPdf. The
// dialog (XlsToPdfFrm) and `tabulyx-cli pdf` both drive it.

#include "batch/BatchEngine.h"
#include "pdf/PdfExport.h"
#include "scan/ScanRecords.h"

class TXlsToPdfEngine : public TBatchEngine {
public:
  QString CliName() const override { return QStringLiteral("pdf"); }
  QString Caption() const override { return QStringLiteral("导出PDF"); }
  QStringList PlanColumns() const override;
  QString ReceivedLine(int ACount) const override;
  QString ScanText() const override { return QStringLiteral("正在扫描工作簿..."); }
  QString RunText() const override { return QStringLiteral("正在批量导出PDF..."); }
  QString NoSourceMessage() const override { return QStringLiteral("没有可导出的工作簿，请先在主文件列表选择。"); }
  QString NothingToDoMessage() const override { return NoSourceMessage(); }
  QString SummaryLine() const override;

  void UpdateRowStates() override;
  QString CheckOptions() const override;
  bool HasWork() const override { return !FSourceFiles.isEmpty(); }
  // The run went through the list (the output folder existed).
  bool CloseAfterRun() const override { return FStarted; }
  QString StayOpenMessage() const override { return QStringLiteral("导出 PDF 失败，详见日志。"); }

  void ScanSources(TProgressSink *AProgress) override;
  void BuildPlan() override;
  const TPdfScanList &Meta() const { return FMeta; }

  // The rows as the export reads them (trims, defaults and clamps applied).
  TPdfExportConfig ReadConfig() const;
  // Succeeded count of the last run.
  int ExportedCount() const { return FExportedCount; }
  bool Started() const { return FStarted; }

  static QString ModeItem(int AMode);
  static QString DefaultOutputDir();

protected:
  void DefineRows() override;
  void RowChanged(const QString &ARow) override;
  void RunBatch(TProgressSink *AProgress) override;
  void ClearScans() override { FMeta.clear(); }

private:
  // A template still at one mode's default follows the mode; a typed one stays.
  void AdjustTemplate();

  TPdfScanList FMeta;
  int FExportedCount = 0;
  bool FStarted = false;
};
