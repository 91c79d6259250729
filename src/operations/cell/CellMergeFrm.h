#pragma once
// The cell merge dialog: rows, plan and run are TCellMergeEngine's; the header row's re-scan runs
// under the progress window.

#include "CellHeaderFrm.h"

class TCellMergeEngine;

class TCellMergeForm : public TCellHeaderForm {
  Q_OBJECT
public:
  explicit TCellMergeForm(QWidget *AParent = nullptr);
  TCellMergeEngine &MergeEngine() const;

protected:
  QString RowHint(const QString &ARow) const override;
};
