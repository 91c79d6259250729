#pragma once
// The sheet split dialog: rows, plan and run are TSheetSplitEngine's; the form sets the plan
// list's column widths and picks the output folder.

#include "batch/BatchDialogFrm.h"

class TSheetSplitEngine;

class TSheetSplitForm : public TBatchDialogForm {
  Q_OBJECT
public:
  explicit TSheetSplitForm(QWidget *AParent = nullptr);
  TSheetSplitEngine &SplitEngine() const;

protected:
  QString RowHint(const QString &ARow) const override;
  void RowButtonClick(TPropertyRow *ARow) override; // rowOutDirButtonClick
};
