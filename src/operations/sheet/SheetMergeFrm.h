#pragma once
// The sheet merge dialog: its rows, plan and run are TSheetMergeEngine's; the form only sets the
// plan list's column widths.

#include "batch/BatchDialogFrm.h"

class TSheetMergeEngine;

class TSheetMergeForm : public TBatchDialogForm {
  Q_OBJECT
public:
  explicit TSheetMergeForm(QWidget *AParent = nullptr);
  TSheetMergeEngine &MergeEngine() const;

protected:
  QString RowHint(const QString &ARow) const override;
};
