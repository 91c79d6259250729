#include "BatchDialogFrm.h"

#include "BatchEngine.h"
#include "RunJournal.h"
#include "core/Errors.h"
#include "widgets/MessageBoxes.h"
#include "widgets/ProgressFrm.h"
#include "widgets/PropertyGrid.h"

#include <QDir>
#include <QPushButton>
#include <QTreeWidget>

namespace {

TPropertyEditor GridEditor(TRowEditor AEditor) {
  switch (AEditor) {
  case TRowEditor::reText: return TPropertyEditor::peText;
  case TRowEditor::reEllipsis: return TPropertyEditor::peEllipsis;
  case TRowEditor::reMemo: return TPropertyEditor::peMemo;
  case TRowEditor::reSpin: return TPropertyEditor::peSpin;
  case TRowEditor::reCombo: return TPropertyEditor::peCombo;
  case TRowEditor::reCheck: return TPropertyEditor::peCheck;
  case TRowEditor::reFolder: return TPropertyEditor::peFolder;
  }
  return TPropertyEditor::peText;
}

} // namespace

TBatchDialogForm::TBatchDialogForm(std::unique_ptr<TBatchEngine> AEngine, QWidget *AParent)
    : TBaseDialogForm(AParent), FEngine(std::move(AEngine)) {
  setWindowTitle(FEngine->Caption());
  FGrid = new TPropertyGrid;
  FGrid->setObjectName(QStringLiteral("cxvrtclgrdBook"));
  SetOptionGrid(FGrid);
  lstBook->setHeaderLabels(FEngine->PlanColumns());
  connect(FGrid, &TPropertyGrid::RowChanged, this, &TBatchDialogForm::edRowChange);
  connect(FGrid, &TPropertyGrid::RowButtonClick, this, [this](TPropertyRow *ARow) { RowButtonClick(ARow); });
  connect(btnOK, &QPushButton::clicked, this, &TBatchDialogForm::btnOKClick);
}

TBatchDialogForm::~TBatchDialogForm() = default;

// ---------------------------------------------------------------------------------------------
// Rows

void TBatchDialogForm::FormCreate() {
  FInitializing = true;
  try {
    InitRows();
  } catch (...) {
    FInitializing = false;
    throw;
  }
  FInitializing = false;
  UpdateRowStates();
}

void TBatchDialogForm::InitRows() {
  FEngine->InitRows();
  const TOptionRows &rows = FEngine->Rows();
  for (int i = 0; i < rows.Count(); ++i) {
    const TOptionRowDef &def = rows.Def(i);
    if (!def.Category.isEmpty())
      FGrid->AddCategory(def.Category, def.Category);
    TPropertyRow *row = FGrid->Row(def.Name);
    if (!row)
      row = FGrid->AddRow(def.Name, GridEditor(def.Editor), QString(), def.Category);
    row->SetCaption(def.Caption);
    if (def.Editor == TRowEditor::reCombo || def.Editor == TRowEditor::reFolder) {
      row->SetItems(def.Items);
      row->SetComboTyped(def.ComboTyped);
    }
    if (def.Editor == TRowEditor::reSpin && def.Min <= def.Max)
      row->SetLimits(def.Min, def.Max);
  }
  SyncGridFromRows();
}

void TBatchDialogForm::SyncGridFromRows() {
  const TOptionRows &rows = FEngine->Rows();
  for (int i = 0; i < rows.Count(); ++i) {
    const QString name = rows.Def(i).Name;
    TPropertyRow *row = FGrid->Row(name);
    if (!row)
      continue;
    if (row->Text() != rows.Value(name))
      row->SetText(rows.Value(name));
    row->SetReadOnly(rows.ReadOnly(name));
  }
}

void TBatchDialogForm::UpdateRowStates() {
  FEngine->UpdateRowStates();
  SyncGridFromRows();
}

QString TBatchDialogForm::ReadRowText(const QString &ARow) const { return FEngine->Rows().ReadRowText(ARow); }
bool TBatchDialogForm::ReadRowBool(const QString &ARow) const { return FEngine->Rows().ReadRowBool(ARow); }
int TBatchDialogForm::ReadRowInt(const QString &ARow, int ADefault) const {
  return FEngine->Rows().ReadRowInt(ARow, ADefault);
}

// ---------------------------------------------------------------------------------------------
// Sources, scan, plan

void TBatchDialogForm::SetSourceFiles(const QStringList *AList) {
  FEngine->SetSourceFiles(AList);
  lstBook->clear();
  if (AList)
    FScanned = false;
}

void TBatchDialogForm::GetCreatedFiles(QStringList *AList) const { FEngine->GetCreatedFiles(AList); }
void TBatchDialogForm::GetModifiedFiles(QStringList *AList) const { FEngine->GetModifiedFiles(AList); }

void TBatchDialogForm::showEvent(QShowEvent *AEvent) {
  TBaseDialogForm::showEvent(AEvent);
  FormShow();
}

void TBatchDialogForm::FormShow() {
  if (FScanned)
    return;
  FScanned = true;
  UpdateRowStates();
  ScanSources(true);
  BuildPlan();
}

void TBatchDialogForm::ScanSources(bool AWithProgress) {
  if (!AWithProgress || FEngine->ScanText().isEmpty()) {
    TNullProgressSink none;
    FEngine->ScanSources(&none);
    return;
  }
  TProgressGuard progress(FEngine->ScanText(), this);
  TProgressWindowSink sink;
  FEngine->ScanSources(&sink);
}

void TBatchDialogForm::BuildPlan() {
  FEngine->BuildPlan();
  SyncGridFromRows(); // a plan may write rows of its own (a count shown beside a list)
  lstBook->setUpdatesEnabled(false);
  lstBook->clear();
  QList<QTreeWidgetItem *> items;
  int number = 0;
  for (const TPlanEntry &entry : FEngine->Plan()) {
    QStringList texts;
    texts << QString::number(++number) << entry.Cols << entry.StatusText;
    items << new QTreeWidgetItem(texts);
  }
  lstBook->addTopLevelItems(items);
  FitLastColumn();
  lstBook->setUpdatesEnabled(true);
}

// ---------------------------------------------------------------------------------------------
// Handlers

void TBatchDialogForm::edRowChange(TPropertyRow *ARow) {
  if (FInitializing || !ARow)
    return;
  const QString name = ARow->Name();
  FEngine->Rows().SetValue(name, ARow->Text());
  FEngine->ApplyRowChange(name);
  SyncGridFromRows();
  if (FEngine->RowAffectsScan(name))
    ScanSources(true);
  BuildPlan();
}

void TBatchDialogForm::btnOKClick() {
  if (FEngine->NeedsSources() && FEngine->SourceFiles().isEmpty()) {
    TMessageBoxes::Warning(this, FEngine->NoSourceMessage());
    return;
  }
  const QString check = FEngine->CheckOptions();
  if (!check.isEmpty()) {
    TMessageBoxes::Warning(this, check);
    return;
  }
  switch (FEngine->OkRefresh()) {
  case TOkRefresh::orPlanOnly: break;
  case TOkRefresh::orScanQuiet: ScanSources(false); break;
  case TOkRefresh::orScanWithProgress: ScanSources(true); break;
  }
  BuildPlan();
  if (!FEngine->HasWork()) {
    TMessageBoxes::Warning(this, FEngine->NothingToDoMessage());
    return;
  }
  if (!RunEngine())
    return;
  const QString summary = FEngine->SummaryLine();
  if (!summary.isEmpty())
    FEngine->Log(TLogLevel::llInfo, summary);
  if (!FEngine->CloseAfterRun()) {
    if (FEngine->StayOpenIsError())
      TMessageBoxes::Error(this, FEngine->StayOpenMessage());
    else
      TMessageBoxes::Information(this, FEngine->StayOpenMessage());
    return;
  }
  accept();
}

bool TBatchDialogForm::RunEngine() {
  std::unique_ptr<TRunJournal> journal;
  if (!BeginJournal(journal))
    return false;
  TProgressGuard progress(FEngine->RunText(), this);
  TProgressWindowSink sink;
  FEngine->SetJournal(journal.get());
  try {
    FEngine->Run(&sink);
  } catch (...) {
    FEngine->SetJournal(nullptr);
    throw;
  }
  FEngine->SetJournal(nullptr);
  if (journal)
    journal->Finish();
  return true;
}

bool TBatchDialogForm::BeginJournal(std::unique_ptr<TRunJournal> &AJournal) {
  TJournalStore store(TJournalStore::DefaultRoot(), TJournalSettings::Load(SettingsPath()));
  try {
    AJournal = TRunJournal::Begin(store, RunHeaderOf(*FEngine));
  } catch (const std::exception &e) {
    const QString text = QStringLiteral("无法写入操作日志（") + ErrorMessageOf(e) +
                         QStringLiteral("），本次运行完成后将无法撤销。\n是否继续？");
    return TMessageBoxes::Question(this, text, windowTitle()) == QMessageBox::Yes;
  }
  if (AJournal->Undoable())
    return true;
  const QString text = QStringLiteral("本次运行完成后将无法撤销：") + AJournal->NotUndoableReason() +
                       QStringLiteral("。\n（撤销空间上限可在“批量操作历史”中设置）\n是否继续？");
  if (TMessageBoxes::Question(this, text, windowTitle()) == QMessageBox::Yes)
    return true;
  AJournal->Discard();
  AJournal.reset();
  return false;
}

bool TBatchDialogForm::PickRowFile(TPropertyRow *ARow, const QString &ACaption, const QString &AFilter) {
  const QString file = TFileDialogs::GetOpenFileName(this, ACaption, QString(), AFilter);
  if (!ARow || file.isEmpty())
    return false;
  ARow->SetText(QDir::toNativeSeparators(file));
  edRowChange(ARow);
  return true;
}

bool TBatchDialogForm::PickRowFolder(TPropertyRow *ARow, const QString &ACaption, const QString &AStartDir) {
  const QString dir = TFileDialogs::GetExistingDirectory(this, ACaption, QDir(AStartDir).exists() ? AStartDir : QString());
  if (!ARow || dir.isEmpty())
    return false;
  ARow->SetText(QDir::toNativeSeparators(dir));
  edRowChange(ARow);
  return true;
}
