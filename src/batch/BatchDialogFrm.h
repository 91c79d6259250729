#pragma once
// The dialog every batch operation form derives from: the base dialog's plan list and buttons,
// a property grid built from the engine's option rows, and the common steps around the engine:
//   FormCreate  InitRows under FInitializing, then UpdateRowStates;
//   FormShow    once per SetSourceFiles: scan under the progress window, then BuildPlan;
//   edRowChange copy the editor's content into the row, couplings, re-scan when the row affects
//               the scan, re-plan — on every keystroke;
//   btnOKClick  no sources / option checks / bring the plan up to date / nothing to do / run under
//               the progress window / summary / close (or stay open where the operation says).
// A descendant passes its engine to the constructor, sets column widths, declares Q_OBJECT (the
// settings section is its class name) and calls Initialize() last in its constructor.

#include "widgets/BaseDialogFrm.h"

#include <QStringList>
#include <memory>

class TBatchEngine;
class TPropertyGrid;
class TPropertyRow;
class TRunJournal;

class TBatchDialogForm : public TBaseDialogForm {
  Q_OBJECT
public:
  TBatchDialogForm(std::unique_ptr<TBatchEngine> AEngine, QWidget *AParent = nullptr);
  ~TBatchDialogForm() override;

  // The main window's operations (see TBatchEngine for their rules).
  void SetSourceFiles(const QStringList *AList);
  void GetCreatedFiles(QStringList *AList) const;
  void GetModifiedFiles(QStringList *AList) const;

  TBatchEngine &Engine() const { return *FEngine; }
  TPropertyGrid *Grid() const { return FGrid; }
  bool Scanned() const { return FScanned; }

  // Handlers (connected in the constructor).
  void FormShow();
  void edRowChange(TPropertyRow *ARow);
  virtual void btnOKClick();

  // Row readers over the rows the grid edits.
  QString ReadRowText(const QString &ARow) const;
  bool ReadRowBool(const QString &ARow) const;
  int ReadRowInt(const QString &ARow, int ADefault) const;

protected:
  void FormCreate() override;
  void showEvent(QShowEvent *AEvent) override;
  // Ellipsis and folder buttons of the operation's rows (rowTxtFileButtonClick, ...).
  virtual void RowButtonClick(TPropertyRow *ARow) { (void)ARow; }
  // The explanation a row's tooltip gives below its caption: what the option does and what it
  // changes in the plan. Each dialog answers for its own rows, this base for the rows every dialog
  // shares (saving, name lists).
  virtual QString RowHint(const QString &ARow) const;
  // For RowButtonClick: a file or folder the user picks becomes the row's value and the plan
  // follows, as if typed. False when the user cancelled.
  bool PickRowFile(TPropertyRow *ARow, const QString &ACaption, const QString &AFilter);
  bool PickRowFolder(TPropertyRow *ARow, const QString &ACaption, const QString &AStartDir = QString());

  void InitRows();
  void UpdateRowStates(); // the engine's couplings, shown in the grid
  // Runs the engine under the progress window with a journal of the run, so that it can be undone
  // (RunJournal.h). False when the run would not be undoable and the user chose not to run it.
  bool RunEngine();
  void ScanSources(bool AWithProgress);
  void BuildPlan(); // the engine's plan, refilled into lstBook in one update

  bool FInitializing = false;
  bool FScanned = false;

private:
  void SyncGridFromRows();
  // The run's journal before anything is written; a run that could not be undone afterwards runs
  // only when the user agrees. False: do not run.
  bool BeginJournal(std::unique_ptr<TRunJournal> &AJournal);
  QString Caption() const { return windowTitle(); } // values and read-only states of every row into the grid

  std::unique_ptr<TBatchEngine> FEngine;
  TPropertyGrid *FGrid = nullptr;
};
