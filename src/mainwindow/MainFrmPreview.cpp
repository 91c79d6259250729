// The preview pane of the main window: the workbook of the focused row shown in a spreadsheet
// control, edited and saved back through the safe save, the save question when leaving it, the
// multi-area copy rule, and "打开", which hands a workbook to OpenWorkbook.

#include "MainFrm.h"

#include "widgets/XlsFrm.h"
#include "widgets/ShownFileWatch.h"
#include "core/FileSafety.h"
#include "core/LogImpl.h"
#include "core/TextUtils.h"
#include "sheet/Workbook.h"
#include "widgets/MessageBoxes.h"
#include "widgets/ProgressFrm.h"
#include "widgets/SpreadSheetControl.h"
#include "widgets/SpreadSheetView.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QSplitter>
#include <QTimer>
#include <QTreeView>
#include <exception>

namespace {

// A load shorter than this shows no progress window.
constexpr int KPreviewProgressDelayMs = 400;
// How often a load waiting for the mouse button to come up looks again.
constexpr int KPreviewMouseWaitMs = 30;

QString ErrorText(const std::exception &AError) { return QString::fromUtf8(AError.what()); }

} // namespace

// ---------------------------------------------------------------------------------------------
// Creation

TSpreadSheetControl *TMainForm::CreatePreviewPane() {
  auto *control = new TSpreadSheetControl;
  control->setObjectName(QStringLiteral("dxsprdshtXls"));
  connect(control, &TSpreadSheetControl::ModifiedChanged, this,
          [this] { RunGuarded([this] { dxsprdshtXlsModifiedChanged(); }); });
  connect(control, &TSpreadSheetControl::Progress, this, [this](int APercent) { PreviewLoadProgress(APercent); });
  FPreviewWatch = new TShownFileWatch(this);
  connect(FPreviewWatch, &TShownFileWatch::Changed, this, [this] {
    // Under a dialog or a running operation the check waits: the window's next activation and the
    // end of a batch run look again.
    if (!QApplication::activeModalWidget() && !TProgressForm::IsShowing())
      RunGuarded([this] { CheckPreviewFile(); });
  });
  FPreviewTimer = new QTimer(this);
  FPreviewTimer->setSingleShot(true);
  connect(FPreviewTimer, &QTimer::timeout, this, [this] { RunGuarded([this] { PreviewTimerTimeout(); }); });
  // The grid's keys pass here first for the multi-area copy rule.
  control->View()->installEventFilter(this);
  return control;
}

void TMainForm::BindPreviewActions() {
  const struct {
    const char *Name;
    void (TMainForm::*Handler)();
  } bindings[] = {{"actXlsSave", &TMainForm::actXlsSaveExecute}, {"actOpenFile", &TMainForm::actOpenFileExecute}};
  for (const auto &binding : bindings) {
    QAction *action = Action(QString::fromLatin1(binding.Name));
    const auto handler = binding.Handler;
    action->setToolTip(QString());
    action->setEnabled(true);
    connect(action, &QAction::triggered, this, [this, handler] { RunGuarded([&] { (this->*handler)(); }); });
  }
}

// What the file commands ask of the preview: to let go of a workbook they are about to rename,
// move or delete (after offering to save it), and whether it has the keyboard focus.
void TMainForm::BindPreviewHooks() {
  TPreviewHooks hooks;
  hooks.ReleasePreviewFor = [this](const QStringList &APaths) { return ReleasePreviewOf(APaths); };
  hooks.IsPreviewFocused = [this] { return IsPreviewFocused(); };
  SetPreviewHooks(hooks);
}

bool TMainForm::ReleasePreviewOf(const QStringList &APaths) {
  if (FPreviewFilePath.isEmpty() || IndexOfText(APaths, FPreviewFilePath) < 0)
    return true;
  if (!ConfirmSavePreview())
    return false;
  // The document was read into memory, so no file handle is held; forgetting the path is what
  // keeps a later save from writing to a file that has gone or is another one now.
  dxsprdshtXls->NewDocument();
  FPreviewFilePath.clear();
  FPreviewAttemptPath.clear();
  FPreviewWatch->Follow(QString());
  UpdatePreviewState();
  return true;
}

TSpreadSheetControl *TMainForm::PreviewControl() const { return dxsprdshtXls; }

// ---------------------------------------------------------------------------------------------
// Loading and saving

// Which workbook the preview should show: the focused row's, when that row is selected and the
// pane is on; empty otherwise.
QString TMainForm::PreviewWantedPath() const {
  if (!Action(QStringLiteral("actPreview"))->isChecked())
    return QString();
  const QModelIndex current = lstFile->currentIndex();
  if (!current.isValid() || !lstFile->selectionModel()->isRowSelected(current.row(), QModelIndex()))
    return QString();
  return GetItemFilePath(current.row());
}

// A row change asks for a load; the load itself runs from the event loop once the mouse button is
// up again. Loading inside the press would let anything that pauses the window during the load
// (a question, the progress window) swallow the release, and the list would act on a selection
// the user never made (a plain click on a selected row only narrows the selection on release).
void TMainForm::RequestPreview() {
  const QString wanted = PreviewWantedPath();
  if (wanted.isEmpty() || wanted == FPreviewAttemptPath)
    return;
  FPreviewTimer->start(0);
}

bool TMainForm::PreviewLoadPending() const { return FLoading || FPreviewTimer->isActive(); }

void TMainForm::PreviewTimerTimeout() {
  if (QApplication::mouseButtons() != Qt::NoButton) {
    FPreviewTimer->start(KPreviewMouseWaitMs);
    return;
  }
  // The row may have changed again while waiting or loading; the last one wins.
  for (int round = 0; round < 8; ++round) {
    const QString wanted = PreviewWantedPath();
    if (wanted.isEmpty() || wanted == FPreviewAttemptPath || FLoading)
      return;
    LoadPreview(wanted);
  }
}

void TMainForm::LoadPreview(const QString &AFilePath) {
  if (FLoading)
    return;
  FPreviewAttemptPath = AFilePath;
  if (!QFileInfo(AFilePath).isFile()) {
    LogWarning(QStringLiteral("文件不存在: ") + AFilePath, TLogPopup::lpYes);
    return;
  }
  // Changes to the workbook shown are offered for saving before another one replaces them;
  // dropping them unasked would lose the user's edits. Cancel keeps the pane as it is.
  if (AFilePath != FPreviewFilePath && !ConfirmSavePreview()) {
    FPreviewAttemptPath = FPreviewFilePath;
    return;
  }
  LoadPreviewDocument(AFilePath, false);
}

// Reads AFilePath into the pane. The progress window appears only when the load takes longer than
// a moment: a window that disables the main one would take the focus and the mouse from the list
// for every click on a row. A reload keeps the active sheet and the position in it.
void TMainForm::LoadPreviewDocument(const QString &AFilePath, bool AReload) {
  struct TPlace {
    QString Sheet;
    int Top = 0, Left = 0, Row = 0, Col = 0;
  } place;
  TSpreadSheetView *view = dxsprdshtXls->View();
  if (AReload && dxsprdshtXls->ActiveSheetIndex() >= 0) {
    place = {dxsprdshtXls->Document().Sheet(dxsprdshtXls->ActiveSheetIndex()).Name(), view->TopRow(),
             view->LeftColumn(), view->FocusRow(), view->FocusCol()};
  }
  FLoading = true;
  FLoadProgressShown = false;
  FLoadMessage = QStringLiteral("正在加载：") + QFileInfo(AFilePath).fileName();
  FLoadClock.start();
  try {
    dxsprdshtXls->LoadFromFile(AFilePath);
    FPreviewFilePath = AFilePath;
    FPreviewAttemptPath = AFilePath;
    FPreviewWatch->Follow(AFilePath, dxsprdshtXls->Document().LoadedFileStamp());
    if (AReload && !place.Sheet.isEmpty() && dxsprdshtXls->SetActiveSheetByName(place.Sheet) &&
        dxsprdshtXls->ActiveSheetIsTableView()) {
      view->SetTopRow(place.Top);
      view->SetLeftColumn(place.Left);
      view->SelectCell(place.Row, place.Col);
    }
    UpdatePreviewState();
    LogInfo((AReload ? QStringLiteral("文件已在磁盘上更改，重新加载预览: ") : QStringLiteral("预览文件: ")) +
            AFilePath);
  } catch (const std::exception &error) {
    // The pane shows nothing and names no file: neither the previous workbook nor a part of this
    // one can then be saved anywhere.
    dxsprdshtXls->NewDocument();
    dxsprdshtXls->ShowMessage(QStringLiteral("无法打开文件: ") + QFileInfo(AFilePath).fileName() +
                              QStringLiteral("\n") + ErrorText(error));
    FPreviewFilePath.clear();
    FPreviewWatch->Follow(QString());
    UpdatePreviewState();
    LogError(QStringLiteral("无法打开文件: ") + ErrorText(error));
  }
  if (FLoadProgressShown)
    TProgressForm::HideProgress();
  FLoadProgressShown = false;
  FLoading = false;
}

// Progress of a preview load: the window comes up only once the load has taken a moment.
void TMainForm::PreviewLoadProgress(int APercent) {
  if (!FLoading)
    return;
  if (!FLoadProgressShown) {
    if (FLoadClock.elapsed() < KPreviewProgressDelayMs || TProgressForm::IsShowing())
      return;
    TProgressForm::ShowProgress(FLoadMessage, this);
    FLoadProgressShown = true;
  }
  TProgressForm::SetProgress(APercent);
}

// The preview follows its file: when the file on disk is no longer the one loaded (a batch run
// rewrote it, another program saved it), an unchanged preview loads it again; a preview with edits
// is left as it is, and saving it asks first (SavePreview).
void TMainForm::CheckPreviewFile() {
  if (FLoading || FPreviewFilePath.isEmpty() || !FPreviewWatch->ChangedOnDisk())
    return;
  if (!QFileInfo(FPreviewFilePath).isFile())
    return;
  dxsprdshtXls->View()->CommitEditing();
  if (dxsprdshtXls->Modified()) {
    const TShownFileStamp stamp = TShownFileStamp::Of(FPreviewFilePath);
    if (stamp != FPreviewWarnedStamp) {
      FPreviewWarnedStamp = stamp;
      LogWarning(QStringLiteral("预览内容已修改，但磁盘上的文件已被更改（保存前会询问）: ") + FPreviewFilePath);
    }
    UpdatePreviewState();
    return;
  }
  LoadPreviewDocument(FPreviewFilePath, true);
}

bool TMainForm::SavePreview() {
  if (FPreviewFilePath.isEmpty())
    return false;
  if (!QFileInfo(FPreviewFilePath).isFile()) {
    LogWarning(QStringLiteral("原文件不存在，无法保存: ") + FPreviewFilePath, TLogPopup::lpYes);
    return false;
  }
  dxsprdshtXls->View()->CommitEditing();
  try {
    // Asks before content loaded earlier goes over a file that has changed on disk since.
    if (!FPreviewWatch->SaveOver(this, dxsprdshtXls->Document(), QStringLiteral("预览加载"),
                                 QStringLiteral("保存预览内容"), QStringLiteral("未保存预览")))
      return false;
    dxsprdshtXls->SetModified(false);
    LogInfo(QStringLiteral("保存预览文件: ") + FPreviewFilePath);
    return true;
  } catch (const std::exception &error) {
    LogError(QStringLiteral("保存失败: ") + ErrorText(error));
    return false;
  }
}

bool TMainForm::ConfirmSavePreview() {
  dxsprdshtXls->View()->CommitEditing();
  if (!dxsprdshtXls->Modified())
    return true;
  if (FPreviewFilePath.isEmpty()) {
    dxsprdshtXls->SetModified(false);
    return true;
  }
  const QMessageBox::StandardButton answer = TMessageBoxes::Question(
      this, QStringLiteral("预览内容已修改，是否保存到原文件？\r\n") + FPreviewFilePath, QStringLiteral("确认"),
      QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel);
  if (answer == QMessageBox::Yes)
    return SavePreview();
  if (answer == QMessageBox::No) {
    dxsprdshtXls->SetModified(false);
    return true;
  }
  return false;
}

void TMainForm::UpdatePreviewState() {
  const bool shown = Action(QStringLiteral("actPreview"))->isChecked();
  QString text;
  if (shown && !FPreviewFilePath.isEmpty()) {
    text = dxsprdshtXls->Modified() ? QStringLiteral("已修改") : QStringLiteral("未修改");
    if (dxsprdshtXls->Modified() && FPreviewWatch->ChangedOnDisk())
      text += QStringLiteral("（磁盘上的文件已更改）");
  }
  FStatusPanels[2]->setText(text);
  actXlsSaveUpdate();
}

// ---------------------------------------------------------------------------------------------
// Commands and events

void TMainForm::actPreviewExecute() {
  QAction *action = Action(QStringLiteral("actPreview"));
  // The action has already flipped its check mark; the pane is on when it is now unchecked.
  const bool wasShown = !action->isChecked();
  if (wasShown && dxsprdshtXls->Modified() && !ConfirmSavePreview()) {
    action->setChecked(true);
    return;
  }
  const bool visible = action->isChecked();
  SetPreviewVisible(visible);
  if (visible)
    CheckPreviewFile();
  UpdatePreviewState();
  LogInfo(visible ? QStringLiteral("显示预览面板") : QStringLiteral("隐藏预览面板"));
}

void TMainForm::actXlsSaveExecute() {
  actXlsSaveUpdate();
  if (Action(QStringLiteral("actXlsSave"))->isEnabled())
    SavePreview();
}

void TMainForm::actXlsSaveUpdate() {
  Action(QStringLiteral("actXlsSave"))
      ->setEnabled(Action(QStringLiteral("actPreview"))->isChecked() && !FPreviewFilePath.isEmpty());
}

void TMainForm::dxsprdshtXlsModifiedChanged() {
  UpdatePreviewState();
  if (dxsprdshtXls->Modified())
    LogInfo(QStringLiteral("预览内容已修改: ") + FPreviewFilePath);
}

bool TMainForm::IsPreviewFocused() const {
  if (!dxsprdshtXls->isVisible())
    return false;
  const QWidget *focus = QApplication::focusWidget();
  if (focus && (focus == dxsprdshtXls || dxsprdshtXls->isAncestorOf(focus)))
    return true;
  return dxsprdshtXls->ActiveSheetIsTableView() && dxsprdshtXls->View()->IsEditing();
}

bool TMainForm::dxsprdshtXlsKeyDown(QKeyEvent *AEvent) {
  const Qt::KeyboardModifiers mods = AEvent->modifiers() & ~Qt::KeypadModifier;
  if (mods != Qt::ControlModifier || (AEvent->key() != Qt::Key_C && AEvent->key() != Qt::Key_X))
    return false;
  TSpreadSheetView *view = dxsprdshtXls->View();
  if (!dxsprdshtXls->ActiveSheetIsTableView() || view->IsEditing() || view->SelectionAreas().size() <= 1)
    return false;
  CopyPreviewSelection(view, AEvent->key() == Qt::Key_X);
  return true;
}

void TMainForm::CopyPreviewSelection(TSpreadSheetView *AView, bool ACut) {
  // Spreadsheet programs copy one rectangle; several areas become the one that holds them all.
  const TCellRange bounds = AView->SelectionBounds();
  AView->SetSelection({bounds}, AView->FocusRow(), AView->FocusCol());
  if (ACut)
    AView->CutToClipboard();
  else
    AView->CopyToClipboard();
  LogDebug(ACut ? QStringLiteral("剪切预览表格多选区") : QStringLiteral("复制预览表格多选区"));
}

// Coming back to the window (from another program, a dialog, the viewer) is when a changed file
// is noticed at the latest.
void TMainForm::changeEvent(QEvent *AEvent) {
  QMainWindow::changeEvent(AEvent);
  if (AEvent->type() == QEvent::ActivationChange && isActiveWindow())
    QTimer::singleShot(0, this, [this] { RunGuarded([this] { CheckPreviewFile(); }); });
}

bool TMainForm::eventFilter(QObject *AObject, QEvent *AEvent) {
  if (dxsprdshtXls && AObject == dxsprdshtXls->View() && AEvent->type() == QEvent::KeyPress) {
    bool handled = false;
    RunGuarded([&] { handled = dxsprdshtXlsKeyDown(static_cast<QKeyEvent *>(AEvent)); });
    if (handled)
      return true;
  }
  return QMainWindow::eventFilter(AObject, AEvent);
}

void TMainForm::actOpenFileExecute() {
  const QString path = GetSelectedFilePath();
  if (path.isEmpty()) {
    TMessageBoxes::Information(this, QStringLiteral("请先选择一个文件"));
    return;
  }
  OpenWorkbook(path);
}
