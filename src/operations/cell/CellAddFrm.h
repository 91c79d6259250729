#pragma once
// The cell add dialog: rows, plan and run are TCellAddEngine's; the header row's re-scan runs
// under the progress window.

#include "CellHeaderFrm.h"

class TCellAddEngine;

class TCellAddForm : public TCellHeaderForm {
  Q_OBJECT
public:
  explicit TCellAddForm(QWidget *AParent = nullptr);
  TCellAddEngine &AddEngine() const;

protected:
  QString RowHint(const QString &ARow) const override;
  void RowButtonClick(TPropertyRow *ARow) override; // rowTxtFileButtonClick
};
