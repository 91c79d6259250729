#pragma once
// Plans and runs the split of every sheet of the source workbooks into new one-sheet workbooks:
// blocks of a fixed number of data rows, one piece per distinct value of a column, or blocks of a
// fixed number of columns (optionally with the first column repeated as a key). Header rows can
// head every row piece; sheet and file names come from templates. Sources are only read.

#include "batch/BatchEngine.h"
#include "core/NamingUtils.h"
#include "scan/ScanRecords.h"

#include <vector>

class TSheet;
class TWorkbook;

// One planned output file.
struct TSplitBlock {
  const TSheetScanMeta *Src = nullptr;
  int Mode = 0;                 // 0 rows, 1 group, 2 columns
  int RowTop = 0, RowBottom = -1;
  int ColLeft = 0, ColRight = -1;
  int ExtraKeyCol = -1;         // mode 2: key column copied in front, -1 none
  std::vector<int> Rows;        // mode 1: the group's source rows, ascending
  QString GroupValue;           // mode 1: "_blank" for the empty value
  QString NewSheetName;
  QString OutFile;
  int RowCount = 0, ColCount = 0;
  int Action = 0;
  QString StatusText;
};

class TSheetSplitEngine : public TBatchEngine {
public:
  QString CliName() const override { return QStringLiteral("sheet-split"); }
  QString Caption() const override { return QStringLiteral("工作表拆分"); }
  QStringList PlanColumns() const override;
  QString ScanText() const override { return QStringLiteral("正在扫描源工作簿..."); }
  QString RunText() const override { return QStringLiteral("正在拆分工作表..."); }
  QString NoSourceMessage() const override { return QStringLiteral("没有可拆分的源工作簿，请先在主文件列表选择。"); }
  QString NothingToDoMessage() const override { return QStringLiteral("没有可拆分的源工作表。"); }
  QStringList CounterKeys() const override;
  QString SummaryLine() const override;

  void UpdateRowStates() override;
  bool RowAffectsScan(const QString &ARow) const override;
  TOkRefresh OkRefresh() const override { return TOkRefresh::orScanWithProgress; }
  bool HasWork() const override { return !FBlocks.empty(); }

  void ScanSources(TProgressSink *AProgress) override;
  void BuildPlan() override;
  const std::vector<TSplitBlock> &Blocks() const { return FBlocks; }
  const TSheetScanMetaList &Sheets() const { return FSheets; }

  // Options as the plan and the run read them.
  int Mode() const;        // 0 rows, 1 group, 2 columns
  int HeaderRows() const;  // 0 or more
  int GroupCol() const;    // 0-based absolute column
  QString OutputDir(const QString &ASourcePath) const; // with a trailing separator
  QString OutputExt(const QString &ASourcePath) const; // ".xlsx" or ".xls"
  // The clock of {date} and {time} (tests); empty: local time.
  void SetClock(TNameClock AClock) { FClock = std::move(AClock); }

protected:
  void DefineRows() override;
  void RowChanged(const QString &ARow) override;
  void RunBatch(TProgressSink *AProgress) override;
  void ClearScans() override {
    FBlocks.clear();
    FSheets.clear();
  }

private:
  void AdjustTemplates();
  void NameBlock(TSplitBlock &ABlock, int AIndex, QStringList &AReserved, const TOutputGuard &ASources) const;
  void AddSkippedBlock(const TSheetScanMeta &ASheet, const QString &AStatus, std::vector<TSplitBlock> &ABlocks) const;
  // The blocks of one sheet (skipped ones included), named against AReserved and the sources.
  void PlanSheet(const TSheetScanMeta &ASheet, std::vector<TSplitBlock> &ABlocks, QStringList &AReserved,
                 const TOutputGuard &ASources) const;
  // Compares the loaded sheet with the scan the block was planned from; when they differ, logs it
  // and fills AReplacement with the sheet's blocks planned from the loaded sheet (true).
  bool CheckLoadedSheet(const TSplitBlock &ABlock, const TSheet &ASheet, std::vector<TSplitBlock> &AReplacement);
  void WriteBlock(const TSplitBlock &ABlock, const TWorkbook &ASource, unsigned APasteOptions) const;

  TSheetScanMetaList FSheets;
  std::vector<TSplitBlock> FBlocks;
  TSheetScanMetaList FRunSheets; // sheets as loaded in the run, where they differed from the scan
  TNameClock FClock;
};
