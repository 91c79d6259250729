#pragma once
// Plans and runs the creation of many workbooks in one folder: blank, or copies of a template
// (every sheet with its content and formatting), named by a numbered pattern or by a list of
// names read from a text file; a name already on disk is skipped, overwritten or numbered. Works
// on no source workbooks: the target folder is an option row (--dir on the command line).

#include "batch/BatchEngine.h"

class TBookAddEngine : public TBatchEngine {
public:
  QString CliName() const override { return QStringLiteral("book-add"); }
  QString Caption() const override { return QStringLiteral("批量新建工作簿"); }
  QStringList PlanColumns() const override;
  QString RunText() const override { return QStringLiteral("正在批量创建工作簿..."); }
  QString NoSourceMessage() const override { return QString(); }
  QString NothingToDoMessage() const override;
  QString SummaryLine() const override; // empty when the document could not be prepared
  QString AddToListRow() const override { return QStringLiteral("cxdtrwAddToList"); }
  bool NeedsSources() const override { return false; }
  // The template file is read for every new workbook and never written over.
  QStringList ProtectedSources() const override { return {TemplatePath()}; }
  bool CloseAfterRun() const override { return FInitError.isEmpty(); }
  QString StayOpenMessage() const override { return InitErrorText(); }
  bool StayOpenIsError() const override { return true; }

  void UpdateRowStates() override;
  QString CheckOptions() const override;
  bool HasWork() const override;

  void ScanSources(TProgressSink *AProgress) override { (void)AProgress; }
  void BuildPlan() override;
  // The path of each plan line, "" for a line that will not be created.
  const QStringList &TargetPaths() const { return FTargetPaths; }

  // Puts a non-blank folder into the folder row.
  void SetDefaultDir(const QString &ADir);
  bool TxtMode() const;
  int DupMode() const; // 0 skip, 1 overwrite, 2 numbered name
  QString Folder() const;
  QString TemplatePath() const;
  // The names of the plan, in order (numbered or from the text file).
  QStringList BuildNameList() const;
  // "初始化工作簿失败：" + the reason, after a run whose document could not be prepared; else "".
  QString InitErrorText() const;

  static QString CategoryNumbered() { return QStringLiteral("自定义序号"); }
  static QString CategoryTxt() { return QStringLiteral("从 TXT 文件读取"); }

protected:
  void DefineRows() override;
  void RunBatch(TProgressSink *AProgress) override;

private:
  QStringList FTargetPaths;
  QString FInitError;
};
