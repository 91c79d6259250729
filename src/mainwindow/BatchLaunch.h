#pragma once
// Launching the option dialogs of the "表格(B)" menu (and the other batch dialogs) over the rows
// selected in the file list: the precondition on the selection with its log and box texts, the
// modal dialog, and its results merged back into the list.

#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class TMainForm;

struct TBatchLauncher {
  QString Action;       // the command's action name, "actSheetMerge"
  int MinSelected = 1;  // 0, 1 or 2
  QString LogText;      // logged at Info when too few rows are selected ("%d": the number selected)
  QString BoxText;      // shown in an information box then
  // Creates the dialog (owned by AOwner) and hands it the selection.
  std::function<std::unique_ptr<QDialog>(QWidget *AOwner, const QStringList &ASelection)> Open;
  // After an OK result: the created files (new files or copies) and the files rewritten in place.
  std::function<void(QDialog *ADialog, QStringList &ACreated, QStringList &AModified)> Results;
};

// The launchers of this program, connected to their actions by InstallBatchLaunchers.
const std::vector<TBatchLauncher> &BatchLaunchers();
void InstallBatchLaunchers(TMainForm &AForm);

// The common sequence: precondition, selection in row order, modal dialog, results merged back
// (created files through AddFiles; size and time of visible rows of modified files refreshed).
void LaunchBatchDialog(TMainForm &AForm, const TBatchLauncher &ALauncher);
