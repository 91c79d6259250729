#pragma once
// The batch PDF dialog: the PDF options of the selected workbooks in the property grid (kept in
// the settings file from one opening to the next), one plan line per planned PDF with its file
// name, and on OK the export with the number of files exported shown in the result row. Rows,
// scan, plan and run are TXlsToPdfEngine's.

#include "batch/BatchDialogFrm.h"

class TXlsToPdfEngine;

class TXlsToPdfForm : public TBatchDialogForm {
  Q_OBJECT
public:
  explicit TXlsToPdfForm(QWidget *AParent = nullptr);
  ~TXlsToPdfForm() override;

  QString GetIniSectionName() const override { return QStringLiteral("XlsToPdfForm"); }
  TXlsToPdfEngine &PdfEngine() const;
  int ExportedCount() const { return FExportedCount; }

  // As the base's, and a dialog already on screen scans and plans the new sources at once.
  void SetSourceFiles(const QStringList *AList);

  // Runs the export (replaces the base's OK: the options stay, the result row shows the count,
  // and a run that could not start leaves the dialog open with an error box).
  void btnOKClick();

protected:
  QString RowHint(const QString &ARow) const override;
  void FormCreate() override;
  void RowButtonClick(TPropertyRow *ARow) override; // the output folder's "浏览..."
  void FormDestroy() override;

private:
  void LoadSettings();
  void SaveSettings();

  int FExportedCount = 0;
};
