#pragma once
// The history of batch runs (newest first: what each changed, whether it can still be undone),
// undoing a run from it, and the main window's "撤销上次批量操作". The journal's limits (days kept,
// size budget) are set here too.

#include "batch/RunUndo.h"

#include <QDialog>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QSpinBox;
class QTreeWidget;
class TMainForm;

class TRunHistoryForm : public QDialog {
  Q_OBJECT
public:
  explicit TRunHistoryForm(const QString &AJournalRoot = TJournalStore::DefaultRoot(), QWidget *AParent = nullptr);

  // Called after each undo made from the window (the main window refreshes its list).
  void SetOnUndone(std::function<void(const TUndoResult &)> AHandler) { FOnUndone = std::move(AHandler); }

  void Reload();
  QString SelectedRunId() const;
  void SelectRun(const QString &AId);

  void lstRunChange();
  void btnUndoRunClick();
  void edLimitsChange();

private:
  void FillFiles(const TRunRecord &ARun);

  TJournalStore FStore;
  std::vector<TRunRecord> FRuns;
  QTreeWidget *lstRun = nullptr;
  QTreeWidget *lstRunFiles = nullptr;
  QLabel *lblRunInfo = nullptr;
  QPushButton *btnUndoRun = nullptr;
  QPushButton *btnClose = nullptr;
  QSpinBox *edKeepDays = nullptr;
  QSpinBox *edBudgetMB = nullptr;
  std::function<void(const TUndoResult &)> FOnUndone;
};

// Asks, undoes ARun, logs and shows the outcome (files left alone listed). Empty when the user
// declined or the undo could not start.
std::optional<TUndoResult> UndoRunWithBoxes(QWidget *AParent, TJournalStore &AStore, const TRunRecord &ARun);

// The main window after an undo: restored files refreshed (or listed again), removed files off the list.
void ApplyUndoToFileList(TMainForm &AForm, const TUndoResult &AResult);

// Connects actUndoLastRun and actRunHistory of the main window.
void InstallRunHistory(TMainForm &AForm);
void UndoLastRun(TMainForm &AForm, const QString &AJournalRoot = TJournalStore::DefaultRoot());
