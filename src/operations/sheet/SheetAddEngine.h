#pragma once
// Plans and runs the addition of the same list of new sheets to every target workbook: names from
// a numbered pattern, a text file or a typed list; placed at the end, the front, or after or
// before an anchor sheet; blank or copies of a template sheet of the same workbook; a name that
// exists is skipped, its sheet cleared and reused, or the new sheet renamed "name(n)".

#include "batch/BatchEngine.h"
#include "scan/ScanRecords.h"

#include <vector>

class TSheet;

// One planned sheet in one workbook.
struct TSheetAddItem {
  QString BookPath;
  QString SheetName; // final name; empty for an illegal one
  bool IsOverwrite = false;
  bool IsRename = false;
  int Action = 1;
  QString StatusText;
};

class TSheetAddEngine : public TBatchEngine {
public:
  QString CliName() const override { return QStringLiteral("sheet-add"); }
  QString Caption() const override { return QStringLiteral("工作表新建"); }
  QStringList PlanColumns() const override;
  QString ReceivedLine(int ACount) const override;
  QString ScanText() const override { return QStringLiteral("正在扫描目标工作簿..."); }
  QString RunText() const override { return QStringLiteral("正在批量新建工作表..."); }
  QString NoSourceMessage() const override { return QStringLiteral("没有可操作的目标工作簿，请先在主文件列表选择。"); }
  QString NothingToDoMessage() const override;
  QStringList CounterKeys() const override;
  QString SummaryLine() const override;
  QString BackupFailedText(const QString &AFileName) const override;
  QString SaveFailedText(const QString &AFileName, const QString &AMessage) const override;

  void UpdateRowStates() override;
  QString CheckOptions() const override;

  void ScanSources(TProgressSink *AProgress) override;
  void BuildPlan() override;
  const std::vector<TSheetAddItem> &Items() const { return FItems; }

  // The names of the new sheets as the options give them (not yet sanitised).
  QStringList BuildNameList() const;
  int NameMode() const;    // 0 numbered, 1 text file, 2 typed list
  int InsertPos() const;   // 0 end, 1 front, 2 after the anchor, 3 before it
  bool CopyContent() const;
  int DupMode() const;     // 0 skip, 1 overwrite (clear), 2 rename

protected:
  void DefineRows() override;
  void RunBatch(TProgressSink *AProgress) override;
  void ClearScans() override {
    FItems.clear();
    FBookScans.clear();
  }

private:
  TBookScanList FBookScans;
  std::vector<TSheetAddItem> FItems;
};

// Copies the template's used area to A1 of the target with values, formulas, comments, number
// formats and styles (no column widths, row heights or sheet settings). Nothing when either is
// missing or both are the same sheet.
void CopySheetContent(const TSheet *ATemplate, TSheet *ATarget);
