// The preview pane of the main window: the workbook of the focused row shown in a spreadsheet
// control, edited and saved back through the safe save, the save question when leaving it, the
// multi-area copy rule, and "打开", which hands a workbook to OpenWorkbook.

#include "MainFrm.h"

#include "XlsFrm.h"
#include "core/FileSafety.h"
#include "core/LogImpl.h"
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
#include <exception>

namespace {

QString ErrorText(const std::exception &AError) { return QString::fromUtf8(AError.what()); }

} // namespace

// ---------------------------------------------------------------------------------------------
// Creation

TSpreadSheetControl *TMainForm::CreatePreviewPane() {
  auto *control = new TSpreadSheetControl;
  control->setObjectName(QStringLiteral("dxsprdshtXls"));
  connect(control, &TSpreadSheetControl::ModifiedChanged, this,
          [this] { RunGuarded([this] { dxsprdshtXlsModifiedChanged(); }); });
  connect(control, &TSpreadSheetControl::Progress, this, [](int APercent) { SpreadSheetProgress(APercent); });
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

// Percentages of a load drive the progress window shown meanwhile.
void TMainForm::SpreadSheetProgress(int APercent) { TProgressForm::SetProgress(APercent); }

TSpreadSheetControl *TMainForm::PreviewControl() const { return dxsprdshtXls; }

// ---------------------------------------------------------------------------------------------
// Loading and saving

void TMainForm::LoadPreview(const QString &AFilePath) {
  if (FLoading)
    return;
  if (!QFileInfo(AFilePath).isFile()) {
    LogWarning(QStringLiteral("文件不存在: ") + AFilePath, TLogPopup::lpYes);
    return;
  }
  FLoading = true;
  try {
    TProgressGuard progress(QStringLiteral("正在加载：") + QFileInfo(AFilePath).fileName(), this);
    // The control shows the new workbook only once it has loaded completely; after a failure it
    // still shows the previous one, which FPreviewFilePath still names, so a save writes that
    // workbook to its own file and nothing else.
    dxsprdshtXls->LoadFromFile(AFilePath);
    FPreviewFilePath = AFilePath;
    UpdatePreviewState();
    LogInfo(QStringLiteral("预览文件: ") + AFilePath);
  } catch (const std::exception &error) {
    LogError(QStringLiteral("无法打开文件: ") + ErrorText(error));
  }
  FLoading = false;
}

bool TMainForm::SavePreview() {
  if (FPreviewFilePath.isEmpty())
    return false;
  if (!QFileInfo(FPreviewFilePath).isFile()) {
    LogWarning(QStringLiteral("原文件不存在，无法保存: ") + FPreviewFilePath, TLogPopup::lpYes);
    return false;
  }
  try {
    dxsprdshtXls->View()->CommitEditing();
    SaveSpreadSheetAtomic(&dxsprdshtXls->Document(), FPreviewFilePath);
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
  if (shown && !FPreviewFilePath.isEmpty())
    text = dxsprdshtXls->Modified() ? QStringLiteral("已修改") : QStringLiteral("未修改");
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
