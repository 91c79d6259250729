/*
 * Hosts a batch operation's engine in a dialog: the constructor wires the property grid and the OK
 * button, FormCreate builds grid rows from the engine's row definitions, and the first show scans
 * the sources and fills lstBook with the plan. Every grid edit is copied into the engine's rows,
 * the engine applies its couplings, and SyncGridFromRows pushes values and read-only states back
 * before the plan is rebuilt. OK validates the options, refreshes the plan, opens a run journal
 * and runs the engine under a progress window. Row, scan and plan state all live in the engine,
 * which this form owns.
 */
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
#include <QHash>

namespace {

// Maps each row editor kind to the grid editor kind of the same role; a value outside the listed
// cases falls back to a plain text editor.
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

// FEngine is initialized from the moved pointer before the body reads Caption and PlanColumns from
// it, so a null engine cannot be passed.
TBatchDialogForm::TBatchDialogForm(std::unique_ptr<TBatchEngine> AEngine, QWidget *AParent)
    : TBaseDialogForm(AParent), FEngine(std::move(AEngine)) {
  setWindowTitle(FEngine->Caption());
  FGrid = new TPropertyGrid;
  FGrid->setObjectName(QStringLiteral("cxvrtclgrdBook"));
  SetOptionGrid(FGrid);
  lstBook->setHeaderLabels(FEngine->PlanColumns());
  // RowChanged reaches edRowChange, which ignores changes while FInitializing is set during
  // FormCreate.
  connect(FGrid, &TPropertyGrid::RowChanged, this, &TBatchDialogForm::edRowChange);
  connect(FGrid, &TPropertyGrid::RowButtonClick, this, [this](TPropertyRow *ARow) { RowButtonClick(ARow); });
  connect(btnOK, &QPushButton::clicked, this, &TBatchDialogForm::btnOKClick);
}

TBatchDialogForm::~TBatchDialogForm() = default;

// ---------------------------------------------------------------------------------------------
// Rows

void TBatchDialogForm::FormCreate() {
  // FInitializing keeps edRowChange from feeding the engine while rows are built and filled; the
  // catch clears it before rethrowing so a failed build does not leave the grid muted.
  FInitializing = true;
  try {
    InitRows();
  } catch (...) {
    FInitializing = false;
    throw;
  }
  FInitializing = false;
  // Applies the engine's couplings again and shows them in the grid, now with edits allowed
  // through.
  UpdateRowStates();
}

void TBatchDialogForm::InitRows() {
  FEngine->InitRows();
  const TOptionRows &rows = FEngine->Rows();
  for (int i = 0; i < rows.Count(); ++i) {
    const TOptionRowDef &def = rows.Def(i);
    // The category text serves as both arguments.
    if (!def.Category.isEmpty())
      FGrid->AddCategory(def.Category, def.Category);
    // A row already in the grid is reused rather than added, so repeated InitRows calls keep one
    // row per name.
    TPropertyRow *row = FGrid->Row(def.Name);
    if (!row)
      row = FGrid->AddRow(def.Name, GridEditor(def.Editor), QString(), def.Category);
    row->SetCaption(def.Caption);
    row->SetHint(RowHint(def.Name));
    // Only combo and folder editors take an item list and the typed-entry flag.
    if (def.Editor == TRowEditor::reCombo || def.Editor == TRowEditor::reFolder) {
      row->SetItems(def.Items);
      row->SetComboTyped(def.ComboTyped);
    }
    // Limits are set only when they form a range; a definition with Min greater than Max leaves
    // the spin editor's limits untouched.
    if (def.Editor == TRowEditor::reSpin && def.Min <= def.Max)
      row->SetLimits(def.Min, def.Max);
  }
  SyncGridFromRows();
}

// Copies every defined row's value and read-only flag into the grid, skipping names with no grid
// row; text is only written when it differs from what the editor holds.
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
  // The engine drops its plan, outputs and scans for any new list; a null list only clears.
  FEngine->SetSourceFiles(AList);
  lstBook->clear();
  // Only a real list re-arms the scan for the next show; null clears the list view but leaves
  // FScanned unchanged.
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
  // showEvent calls this on every show; FScanned limits scan and plan to the first show after
  // construction or after SetSourceFiles with a list.
  if (FScanned)
    return;
  FScanned = true;
  UpdateRowStates();
  ScanSources(true);
  BuildPlan();
}

void TBatchDialogForm::ScanSources(bool AWithProgress) {
  // Scans through a null sink when progress is not wanted or the engine gives no progress caption;
  // otherwise the progress window lasts as long as the TProgressGuard, which ends when the
  // function returns.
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
  // Updates are suspended and the items gathered into one list, so the tree repaints once after
  // the whole plan is added.
  lstBook->setUpdatesEnabled(false);
  lstBook->clear();
  QList<QTreeWidgetItem *> items;
  int number = 0;
  for (const TPlanEntry &entry : FEngine->Plan()) {
    QStringList texts;
    // Each line is a 1-based running number, then the entry's own columns, then its status text; a
    // plan of three entries is numbered 1, 2, 3.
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
  // Ignored while FormCreate builds rows, and for a null row.
  if (FInitializing || !ARow)
    return;
  const QString name = ARow->Name();
  // The grid text becomes the row value before the engine applies couplings; the following sync
  // shows rows the couplings changed. A re-scan runs only for rows the engine says affect it, the
  // plan is always rebuilt.
  FEngine->Rows().SetValue(name, ARow->Text());
  FEngine->ApplyRowChange(name);
  SyncGridFromRows();
  if (FEngine->RowAffectsScan(name))
    ScanSources(true);
  BuildPlan();
}

void TBatchDialogForm::btnOKClick() {
  // Each failing check warns and leaves the dialog open: missing sources, then the engine's option
  // check (empty means no problem), then an empty plan after the refresh.
  if (FEngine->NeedsSources() && FEngine->SourceFiles().isEmpty()) {
    TMessageBoxes::Warning(this, FEngine->NoSourceMessage());
    return;
  }
  const QString check = FEngine->CheckOptions();
  if (!check.isEmpty()) {
    TMessageBoxes::Warning(this, check);
    return;
  }
  // The engine decides how fresh the scan must be before a run: plan only, a scan without the
  // progress window, or one with it; the plan is rebuilt in every case.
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
  // False means the user declined a run that could not be undone; nothing was run.
  if (!RunEngine())
    return;
  const QString summary = FEngine->SummaryLine();
  if (!summary.isEmpty())
    FEngine->Log(TLogLevel::llInfo, summary);
  // When the engine keeps the dialog open after a run, its message shows as an error or as
  // information and accept() is skipped.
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
  // Stays null when the journal could not begin and the user chose to run anyway; the engine then
  // runs with a null journal.
  std::unique_ptr<TRunJournal> journal;
  if (!BeginJournal(journal))
    return false;
  TProgressGuard progress(FEngine->RunText(), this);
  TProgressWindowSink sink;
  // The engine holds the journal's raw pointer only during Run; it is cleared on both the normal
  // and the exception path so it never outlives this unique_ptr. Finish is reached only when Run
  // returned normally.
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
  // The journal settings are loaded from the settings path each time a run starts.
  TJournalStore store(TJournalStore::DefaultRoot(), TJournalSettings::Load(SettingsPath()));
  try {
    // A failure to begin is not fatal: the user is asked whether to run without undo, and AJournal
    // stays null.
    AJournal = TRunJournal::Begin(store, RunHeaderOf(*FEngine));
  } catch (const std::exception &e) {
    const QString text = QStringLiteral("无法写入操作日志（") + ErrorMessageOf(e) +
                         QStringLiteral("），本次运行完成后将无法撤销。\n是否继续？");
    return TMessageBoxes::Question(this, text, windowTitle()) == QMessageBox::Yes;
  }
  // A journal that began but cannot undo this run also needs consent, with the journal's own
  // reason shown; on refusal it is discarded and released.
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
  // The dialog opens before the row is checked; cancel (an empty name) or a null row returns false
  // with nothing changed.
  const QString file = TFileDialogs::GetOpenFileName(this, ACaption, QString(), AFilter);
  if (!ARow || file.isEmpty())
    return false;
  // The path gets native separators, then edRowChange is called directly so a picked file goes
  // through the same couplings, scan and plan as typed text.
  ARow->SetText(QDir::toNativeSeparators(file));
  edRowChange(ARow);
  return true;
}

bool TBatchDialogForm::PickRowFolder(TPropertyRow *ARow, const QString &ACaption, const QString &AStartDir) {
  // A start folder that does not exist is replaced by an empty one, leaving the starting place to
  // the file dialog.
  const QString dir = TFileDialogs::GetExistingDirectory(this, ACaption, QDir(AStartDir).exists() ? AStartDir : QString());
  if (!ARow || dir.isEmpty())
    return false;
  ARow->SetText(QDir::toNativeSeparators(dir));
  edRowChange(ARow);
  return true;
}

QString TBatchDialogForm::RowHint(const QString &ARow) const {
  // The table is built on the first call; names not in it get an empty hint.
  static const QHash<QString, QString> hints = {
      {QStringLiteral("rowSaveMode"),
       QStringLiteral("原地保存：结果直接写回原工作簿；另存为副本：原文件不动，结果写入同一文件夹中的“原名_副本”工作簿。")},
      {QStringLiteral("rowBackup"),
       QStringLiteral("原地保存前先把原文件复制为“原文件名.bak”，出错或不满意时可以从它找回；另存为副本时原文件不动，此项不可改。")},
      {QStringLiteral("rowAddToList"),
       QStringLiteral("勾选后，完成时把新生成的工作簿加入主窗口的文件列表，并刷新被改写的文件的大小和时间。")},
      {QStringLiteral("rowStart"),
       QStringLiteral("自动编号时第一个名称使用的序号，之后每个名称按步长递增。")},
      {QStringLiteral("rowStep"),
       QStringLiteral("相邻两个名称的序号之差，例如步长 2 时序号为 1、3、5…")},
      {QStringLiteral("rowPad"),
       QStringLiteral("序号不足这个位数时在前面补 0，例如 3 位时 1 写作 001；0 表示不补。")},
      {QStringLiteral("rowTxtFile"),
       QStringLiteral("“从 txt 文件读取”时使用的名称列表文件，每行一个名称。")},
      {QStringLiteral("rowEncoding"),
       QStringLiteral("txt 文件的文字编码；“自动”先看文件开头的 BOM，没有时按 UTF-8 读取，不是有效的 UTF-8 再按 GBK 读取。")},
      {QStringLiteral("rowTrimBlank"),
       QStringLiteral("读取名称列表时丢弃只含空白的行，不会为它们生成名称。")},
      {QStringLiteral("rowTrimSpace"),
       QStringLiteral("去掉每个名称首尾的空格后再使用。")},
      {QStringLiteral("rowDedup"),
       QStringLiteral("名称列表中重复的名称只保留第一个，计划中不会出现两个同名的新建项。")},
  };
  return hints.value(ARow, QString());
}
