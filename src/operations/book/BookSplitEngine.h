#pragma once
// Plans and runs the split of workbooks: every sheet of each source into a workbook file of its
// own, named by a template, in the source's folder, one folder for all, or a sub-folder beside
// each source; empty, hidden and filtered sheets left out; an existing target skipped,
// overwritten or avoided by a numbered name. Formats are kept or values only.

#include "batch/BatchEngine.h"
#include "scan/ScanRecords.h"

class TBookSplitEngine : public TBatchEngine {
public:
  QString CliName() const override { return QStringLiteral("book-split"); }
  QString Caption() const override { return QStringLiteral("工作簿拆分"); }
  QStringList PlanColumns() const override;
  QString ReceivedLine(int ACount) const override;
  QString ScanText() const override { return QStringLiteral("正在扫描源工作簿..."); }
  QString RunText() const override { return QStringLiteral("正在拆分工作簿..."); }
  QString NoSourceMessage() const override;
  QString NothingToDoMessage() const override;
  QStringList CounterKeys() const override;
  QString SummaryLine() const override;

  void UpdateRowStates() override;
  QString CheckOptions() const override;
  TOkRefresh OkRefresh() const override { return TOkRefresh::orScanWithProgress; }

  // Also fills an empty unified output folder with the first source's folder.
  void SetSourceFiles(const QStringList *AList) override;
  void ScanSources(TProgressSink *AProgress) override;
  void BuildPlan() override;
  const TSplitMetaList &Meta() const { return FMeta; }

  // Option values as plan and run read them.
  int OutDirMode() const; // 0 beside the source, 1 one folder, 2 a sub-folder beside the source
  int OutExtMode() const; // 0 as the source, 1 ".xlsx", 2 ".xls"
  int DupMode() const;    // 0 skip, 1 overwrite, 2 numbered name
  // The folder a sheet of ABookPath goes to, ending in a separator.
  QString OutputFolder(const QString &ABookPath) const;
  QString OutputExt(const QString &ABookPath) const;

protected:
  void DefineRows() override;
  void RunBatch(TProgressSink *AProgress) override;
  void ClearScans() override { FMeta.clear(); }

private:
  TSplitMetaList FMeta;
};

// Whether ASheetName passes the sheet filter: "" passes everything; patterns separated by "|"
// are file-name masks (* ? [a-c] [!a-c], case ignored, whole name); a leading "!" negates.
// An unclosed "[" stands for itself.
bool PassesSheetFilter(const QString &ASheetName, const QString &AFilter);
bool MatchesFileMask(const QString &AText, const QString &AMask);
