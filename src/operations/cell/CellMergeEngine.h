#pragma once
// Two ways of merging by header text in every sheet of the target workbooks: runs of equal cell
// texts down a column become merged blocks (row merge), or the texts of two or more columns are
// joined row by row into the leftmost of them and the others deleted (column join).

#include "CellHeader.h"

class TCellMergeEngine : public TCellHeaderEngine {
public:
  TCellMergeEngine() : TCellHeaderEngine(TCellScanKind::cskCellMerge) {}
  QString CliName() const override { return QStringLiteral("cell-merge"); }
  QString Caption() const override { return QStringLiteral("单元格合并"); }
  QStringList PlanColumns() const override;
  QString ReceivedLine(int ACount) const override;
  QString RunText() const override;
  QString NothingToDoMessage() const override;
  QStringList CounterKeys() const override;
  QString SummaryLine() const override;

  void UpdateRowStates() override;
  QString CheckOptions() const override;
  void BuildPlan() override;
  bool ColumnJoin() const;
  QStringList Names() const; // the mode's typed header names
  bool IgnoreMissing() const;

protected:
  void DefineRows() override;
  void RunBatch(TProgressSink *AProgress) override;

private:
  bool FRanJoin = false; // the mode of the last run, for its summary
};

// Merges the runs of equal trimmed display texts (ASCII letters without regard to case) in column
// ACol from ATop to ABottom into merged ranges; returns how many were added.
int MergeEqualRuns(TSheet &ASheet, int ACol, int ATop, int ABottom);
