#pragma once
// The book merge dialog: rows, plan and run are TBookMergeEngine's; the form sets the plan list's
// column widths and opens the save dialog of the target workbook.

#include "batch/BatchDialogFrm.h"

class TBookMergeEngine;

class TBookMergeForm : public TBatchDialogForm {
  Q_OBJECT
public:
  explicit TBookMergeForm(QWidget *AParent = nullptr);
  TBookMergeEngine &MergeEngine() const;
  // The merged workbook (when "合并后加入文件列表" is on), or "".
  QString GetMergedFile() const;

protected:
  QString RowHint(const QString &ARow) const override;
  void RowButtonClick(TPropertyRow *ARow) override;
};
