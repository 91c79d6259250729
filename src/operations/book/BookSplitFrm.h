#pragma once
// The book split dialog: rows, plan and run are TBookSplitEngine's; the form sets the plan list's
// column widths and opens the folder picker of the unified output folder.

#include "batch/BatchDialogFrm.h"

class TBookSplitEngine;

class TBookSplitForm : public TBatchDialogForm {
  Q_OBJECT
public:
  explicit TBookSplitForm(QWidget *AParent = nullptr);
  TBookSplitEngine &SplitEngine() const;
  // The files written by the last run (when "拆分后加入文件列表" is on).
  void GetSplitFiles(QStringList *AList) const { GetCreatedFiles(AList); }

protected:
  QString RowHint(const QString &ARow) const override;
  void RowButtonClick(TPropertyRow *ARow) override;
};
