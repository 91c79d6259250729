#pragma once
// The sheet add dialog: rows, plan and run are TSheetAddEngine's; the form sets the plan list's
// column widths and picks the name-list file.

#include "batch/BatchDialogFrm.h"

class TSheetAddEngine;

class TSheetAddForm : public TBatchDialogForm {
  Q_OBJECT
public:
  explicit TSheetAddForm(QWidget *AParent = nullptr);
  TSheetAddEngine &AddEngine() const;

protected:
  QString RowHint(const QString &ARow) const override;
  void RowButtonClick(TPropertyRow *ARow) override; // rowTxtFileButtonClick
};
