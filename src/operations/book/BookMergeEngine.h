#pragma once
// Plans and runs the merge of workbooks: every sheet of two or more sources becomes a sheet of
// one new target workbook, named after the source sheet, the source file or its position, with
// repeated names skipped, overwritten or numbered; the data keeps its position, with formats or
// values only. The target's format follows its extension.

#include "batch/BatchEngine.h"
#include "scan/ScanRecords.h"

class TBookMergeEngine : public TBatchEngine {
public:
  QString CliName() const override { return QStringLiteral("book-merge"); }
  QString Caption() const override { return QStringLiteral("工作簿合并"); }
  QStringList PlanColumns() const override;
  QString ScanText() const override { return QStringLiteral("正在扫描源工作簿..."); }
  QString RunText() const override { return QStringLiteral("正在合并工作簿..."); }
  QString NoSourceMessage() const override;
  QString NothingToDoMessage() const override { return QString(); }
  QString SummaryLine() const override; // empty after a failed merge
  bool CloseAfterRun() const override { return !FMergedFile.isEmpty(); }
  QString StayOpenMessage() const override { return QStringLiteral("合并失败，详见日志。"); }
  bool StayOpenIsError() const override { return true; }

  QString CheckOptions() const override;
  TOkRefresh OkRefresh() const override { return TOkRefresh::orScanWithProgress; }
  // Even a plan that skips every sheet writes the target (with its one empty sheet).
  bool HasWork() const override { return true; }

  // Also fills an empty target row with "合并结果.xlsx" in the first source's folder.
  void SetSourceFiles(const QStringList *AList) override;
  void ScanSources(TProgressSink *AProgress) override;
  void BuildPlan() override;
  const TSheetMetaList &Meta() const { return FMeta; }

  int NamingMode() const; // 0 sheet name, 1 file_sheet, 2 file name, 3 "Sheet" + position
  int DupMode() const;    // 0 skip, 1 overwrite, 2 numbered
  // The trimmed target row, absolute, ".xlsx" appended when it has no extension.
  QString TargetPath() const;
  // The merged workbook of the last run when "合并后加入文件列表" is on, else "".
  QString GetMergedFile() const;

protected:
  void DefineRows() override;
  void RunBatch(TProgressSink *AProgress) override;
  void ClearScans() override {
    FMeta.clear();
    FMergedFile.clear();
  }

private:
  TSheetMetaList FMeta;
  QString FMergedFile;
};
