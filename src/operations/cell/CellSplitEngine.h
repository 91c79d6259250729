#pragma once
// Splits one column, found by its header text, into several in every sheet of the target
// workbooks: by a separator (several characters; empty pieces skipped or kept) or by character
// class (runs of CJK ideographs, ASCII digits, ASCII letters). The widest row decides how many
// columns are inserted right of the source; the source keeps the first piece.

#include "CellHeader.h"

// The pieces of AText cut at ASeparator (searched case-sensitively from the left); an empty
// separator gives the whole text. With ASkipEmpty pieces blank after trimming are dropped.
QStringList SplitBySeparator(const QString &AText, const QString &ASeparator, bool ASkipEmpty);
// The runs of one character class; other characters between two of the same class stay inside.
QStringList SplitByCharClass(const QString &AText);

class TCellSplitEngine : public TCellHeaderEngine {
public:
  TCellSplitEngine() : TCellHeaderEngine(TCellScanKind::cskCellSplit) {}
  QString CliName() const override { return QStringLiteral("cell-split"); }
  QString Caption() const override { return QStringLiteral("单元格拆分"); }
  QStringList PlanColumns() const override;
  QString ReceivedLine(int ACount) const override;
  QString RunText() const override { return QStringLiteral("正在批量拆分列..."); }
  QString NothingToDoMessage() const override;
  QStringList CounterKeys() const override;
  QString SummaryLine() const override;

  void UpdateRowStates() override;
  QString CheckOptions() const override;
  void BuildPlan() override;
  bool CharClassMode() const;

protected:
  void DefineRows() override;
  void RunBatch(TProgressSink *AProgress) override;
};
