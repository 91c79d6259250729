#pragma once
// The cell split dialog: rows, plan and run are TCellSplitEngine's; the header row's re-scan runs
// under the progress window.

#include "CellHeaderFrm.h"

class TCellSplitEngine;

class TCellSplitForm : public TCellHeaderForm {
  Q_OBJECT
public:
  explicit TCellSplitForm(QWidget *AParent = nullptr);
  TCellSplitEngine &SplitEngine() const;

protected:
  QString RowHint(const QString &ARow) const override;
};
