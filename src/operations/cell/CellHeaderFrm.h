#pragma once
// The base of the cell dialogs that find columns by a header row: the engine's re-scan after a
// change of the header row runs under the progress window.

#include "batch/BatchDialogFrm.h"

class TCellHeaderEngine;

class TCellHeaderForm : public TBatchDialogForm {
  Q_OBJECT
public:
  TCellHeaderForm(std::unique_ptr<TCellHeaderEngine> AEngine, QWidget *AParent = nullptr);

protected:
  QString RowHint(const QString &ARow) const override;
};
