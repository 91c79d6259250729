#pragma once
// Adds named columns to every sheet of the target workbooks: whole columns inserted before an
// anchor column found by its header text (or before column A, or after the used area, when the
// anchor is missing), only the header cells of the new columns written. Names from a typed list,
// a prefix with running numbers, or a text file; names already among the headers may be skipped.

#include "CellHeader.h"

class TCellAddEngine : public TCellHeaderEngine {
public:
  TCellAddEngine() : TCellHeaderEngine(TCellScanKind::cskCellAdd) {}
  QString CliName() const override { return QStringLiteral("cell-add"); }
  QString Caption() const override { return QStringLiteral("新建列"); }
  QStringList PlanColumns() const override;
  QString ReceivedLine(int ACount) const override;
  QString RunText() const override { return QStringLiteral("正在批量新建列..."); }
  QString NothingToDoMessage() const override;
  QStringList CounterKeys() const override;
  QString SummaryLine() const override;

  void UpdateRowStates() override;
  QString CheckOptions() const override;
  void BuildPlan() override;

  int NameMode() const;   // 0 typed list, 1 prefix and number, 2 text file
  int AnchorMiss() const; // 0 skip the sheet, 1 front, 2 end
  bool SkipDuplicates() const;
  QStringList BuildNameList() const;

protected:
  void DefineRows() override;
  void RunBatch(TProgressSink *AProgress) override;
};
