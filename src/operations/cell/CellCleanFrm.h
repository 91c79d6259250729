#pragma once
// The cell clean dialog: rows, plan and run are TCellCleanEngine's.

#include "batch/BatchDialogFrm.h"

class TCellCleanForm : public TBatchDialogForm {
  Q_OBJECT
public:
  explicit TCellCleanForm(QWidget *AParent = nullptr);

protected:
  QString RowHint(const QString &ARow) const override;
};
