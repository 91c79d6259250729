#pragma once
// The book add dialog: rows, plan and run are TBookAddEngine's; the form opens the template and
// name-list pickers, shows the category of the chosen naming mode expanded and the other
// collapsed, and has its own OK sequence (it works on a folder, not on source workbooks).

#include "batch/BatchDialogFrm.h"

class TBookAddEngine;

class TBookAddForm : public TBatchDialogForm {
  Q_OBJECT
public:
  explicit TBookAddForm(QWidget *AParent = nullptr);
  TBookAddEngine &AddEngine() const;
  // The initial target folder (ignored when blank); rebuilds the plan.
  void SetDefaultDir(const QString &ADir);
  void btnOKClick() override;

protected:
  QString RowHint(const QString &ARow) const override;
  void RowButtonClick(TPropertyRow *ARow) override;

private:
  void ShowModeCategories();
};
