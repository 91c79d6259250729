#include "XlsFrm.h"

#include "core/FileSafety.h"
#include "core/LogImpl.h"
#include "sheet/Workbook.h"
#include "SpreadSheetControl.h"
#include "MessageBoxes.h"
#include "SpreadSheetView.h"
#include "ShownFileWatch.h"
#include "DesktopOpen.h"
#include "ProgressFrm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QWindow>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QTabBar>
#include <QUrl>
#include <QVBoxLayout>
#include <exception>

namespace {

QPointer<TXlsForm> GXlsForm;
std::function<bool()> GAppDetector;

QString ErrorText(const std::exception &AError) { return QString::fromUtf8(AError.what()); }

// The program's main window, when there is one.
QWidget *MainWindow() {
  for (QWidget *w : QApplication::topLevelWidgets())
    if (w->inherits("QMainWindow") && w->isVisible())
      return w;
  return nullptr;
}

} // namespace

TXlsForm *TXlsForm::Instance() {
  if (!GXlsForm)
    GXlsForm = new TXlsForm;
  return GXlsForm;
}

TXlsForm *TXlsForm::Existing() { return GXlsForm; }

// A dialog-type window with the buttons of a main window: only windows of that type are marked
// for the window manager as belonging to the window they were opened from, which keeps them above
// it. As a plain window the viewer fell behind the (maximised) main window as soon as the user
// clicked a modal dialog, since the manager raises a dialog together with its main window.
TXlsForm::TXlsForm()
    : QWidget(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                           Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("XlsForm"));
  // The program ends with its main window; the viewer is closed with it (after its question).
  setAttribute(Qt::WA_QuitOnClose, false);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  dxsprdsht1 = new TSpreadSheetControl(this);
  dxsprdsht1->setObjectName(QStringLiteral("dxsprdsht1"));
  layout->addWidget(dxsprdsht1, 1);
  dxstsbr1 = new QStatusBar(this);
  dxstsbr1->setObjectName(QStringLiteral("dxstsbr1"));
  for (int i = 0; i < 4; ++i) {
    auto *panel = new QLabel(dxstsbr1);
    panel->setObjectName(QStringLiteral("dxstsbr1Panel%1").arg(i));
    dxstsbr1->addWidget(panel, 1);
  }
  layout->addWidget(dxstsbr1);
  resize(1209, 575 + dxstsbr1->sizeHint().height());
  // The window sees key presses before its controls.
  WatchKeys(dxsprdsht1->View());
  WatchKeys(dxsprdsht1->View()->viewport());
  WatchKeys(dxsprdsht1->View()->Editor());
  WatchKeys(dxsprdsht1->SheetTabs());
  FWatch = new TShownFileWatch(this);
  connect(FWatch, &TShownFileWatch::Changed, this, [this] {
    if (!TProgressForm::IsShowing())
      CheckFileOnDisk();
  });
}

void TXlsForm::WatchKeys(QWidget *AWidget) { AWidget->installEventFilter(this); }

bool TXlsForm::eventFilter(QObject *AObject, QEvent *AEvent) {
  if (AEvent->type() == QEvent::KeyPress && FormKeyDown(static_cast<QKeyEvent *>(AEvent)))
    return true;
  return QWidget::eventFilter(AObject, AEvent);
}

void TXlsForm::keyPressEvent(QKeyEvent *AEvent) {
  if (!FormKeyDown(AEvent))
    QWidget::keyPressEvent(AEvent);
}

bool TXlsForm::FormKeyDown(QKeyEvent *AEvent) {
  if (AEvent->key() != Qt::Key_S || !(AEvent->modifiers() & Qt::ControlModifier))
    return false;
  dxsprdsht1->View()->CommitEditing();
  btnSaveClick();
  AEvent->accept();
  return true;
}

void TXlsForm::LoadFromFile(const QString &AFilePath) {
  if (!ConfirmSave())
    return;
  FFilePath = AFilePath;
  setWindowTitle(QFileInfo(AFilePath).fileName());
  if (!QFileInfo(AFilePath).isFile()) {
    LogWarning(QStringLiteral("文件不存在: ") + AFilePath, TLogPopup::lpYes);
    return;
  }
  LoadDocument(AFilePath, false);
}

void TXlsForm::LoadDocument(const QString &AFilePath, bool AReload) {
  dxstsbr1->findChild<QLabel *>(QStringLiteral("dxstsbr1Panel0"))->clear();
  try {
    dxsprdsht1->LoadFromFile(AFilePath);
    FWatch->Follow(AFilePath, dxsprdsht1->Document().LoadedFileStamp());
    LogInfo((AReload ? QStringLiteral("文件已在磁盘上更改，查看器已重新加载: ") : QStringLiteral("打开文件: ")) +
            AFilePath);
  } catch (const std::exception &error) {
    // Nothing of the failed workbook is shown and no path is kept, so a save cannot write another
    // document (or an empty one) over it.
    dxsprdsht1->NewDocument();
    dxsprdsht1->ShowMessage(QStringLiteral("无法打开文件: ") + ErrorText(error));
    FFilePath.clear();
    FWatch->Follow(QString());
    LogError(QStringLiteral("无法打开文件: ") + ErrorText(error));
  }
}

void TXlsForm::CheckFileOnDisk() {
  if (FFilePath.isEmpty() || !FWatch->ChangedOnDisk() || !QFileInfo(FFilePath).isFile())
    return;
  dxsprdsht1->View()->CommitEditing();
  if (dxsprdsht1->Modified()) {
    dxstsbr1->findChild<QLabel *>(QStringLiteral("dxstsbr1Panel0"))
        ->setText(QStringLiteral("磁盘上的文件已被更改，保存前会询问"));
    return;
  }
  LoadDocument(FFilePath, true);
}

void TXlsForm::changeEvent(QEvent *AEvent) {
  QWidget::changeEvent(AEvent);
  if (AEvent->type() == QEvent::ActivationChange && isActiveWindow())
    QTimer::singleShot(0, this, [this] { CheckFileOnDisk(); });
}

void TXlsForm::btnSaveClick() { Save(); }

bool TXlsForm::Save() {
  if (FFilePath.isEmpty())
    return false;
  dxsprdsht1->View()->CommitEditing();
  try {
    // Content loaded earlier never goes over a file that changed on disk since without asking.
    if (!FWatch->SaveOver(this, dxsprdsht1->Document(), QStringLiteral("查看器打开"), QStringLiteral("保存"),
                          QStringLiteral("未保存")))
      return false;
    dxsprdsht1->SetModified(false);
    dxstsbr1->findChild<QLabel *>(QStringLiteral("dxstsbr1Panel0"))->clear();
    LogInfo(QStringLiteral("保存文件: ") + FFilePath, TLogPopup::lpYes);
    return true;
  } catch (const std::exception &error) {
    LogError(QStringLiteral("保存失败: ") + ErrorText(error));
    return false;
  }
}

// Opening another workbook or closing the window would otherwise drop the user's edits unasked.
bool TXlsForm::ConfirmSave() {
  dxsprdsht1->View()->CommitEditing();
  if (!dxsprdsht1->Modified() || FFilePath.isEmpty())
    return true;
  const QMessageBox::StandardButton answer = TMessageBoxes::Question(
      this, QStringLiteral("查看器中的内容已修改，是否保存到原文件？\r\n") + FFilePath, QStringLiteral("确认"),
      QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel);
  if (answer == QMessageBox::Yes)
    return Save();
  if (answer == QMessageBox::No) {
    dxsprdsht1->SetModified(false);
    return true;
  }
  return false;
}

void TXlsForm::closeEvent(QCloseEvent *AEvent) {
  if (!ConfirmSave()) {
    AEvent->ignore();
    return;
  }
  AEvent->accept(); // the window is hidden, not destroyed, and shows the next workbook opened
}

void TXlsForm::GotoCell(const QString &ASheetName, int ARow, int ACol) {
  try {
    if (!ASheetName.isEmpty())
      dxsprdsht1->SetActiveSheetByName(ASheetName);
    if (ARow >= 0 && ACol >= 0 && dxsprdsht1->ActiveSheetIsTableView()) {
      TSpreadSheetView *view = dxsprdsht1->View();
      view->SetTopRow(ARow < 6 ? 0 : ARow - 5);
      view->SetLeftColumn(ACol < 3 ? 0 : ACol - 2);
      view->SelectCell(ARow, ACol);
    }
  } catch (const std::exception &error) {
    LogWarning(QStringLiteral("定位单元格失败 [%1]").arg(ASheetName) + QStringLiteral("：") + ErrorText(error));
  }
}

void SetSpreadsheetAppDetector(std::function<bool()> ADetector) { GAppDetector = std::move(ADetector); }

namespace {

// Shows the workbook in the viewer window, raised above the window it was opened from.
void ShowInViewer(const QString &AFilePath) {
  const bool created = !TXlsForm::Existing();
  TXlsForm *form = TXlsForm::Instance();
  form->LoadFromFile(AFilePath);
  // The viewer stays above the window it was opened from (a dialog, else the main window), so it
  // never opens behind them; it is not that window's child, so a dialog modal to the main window
  // does not block it and the main window's progress does not disable it.
  QWidget *from = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : MainWindow();
  if (from && from != form && from->windowHandle()) {
    form->winId();
    form->windowHandle()->setTransientParent(from->windowHandle());
  }
  if (created) {
    // Centred on the main window (or the screen) the first time it opens.
    const QWidget *main = MainWindow() ? MainWindow() : QApplication::activeWindow();
    const QRect around = main ? main->frameGeometry()
                              : (QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                                  : QRect(0, 0, 1920, 1080));
    QRect frame = form->frameGeometry();
    frame.moveCenter(around.center());
    form->move(frame.topLeft());
  }
  if (form->isMinimized())
    form->showNormal();
  form->show();
  form->raise();
  form->activateWindow();
}

} // namespace

void OpenWorkbook(const QString &AFilePath) {
  if (AFilePath.isEmpty() || !QFileInfo(AFilePath).isFile())
    return;
  const bool installed = GAppDetector ? GAppDetector() : IsSpreadsheetAppInstalled();
  if (!installed) {
    ShowInViewer(AFilePath);
    return;
  }
  // When the desktop cannot open it after all, the user is told and gets the built-in viewer.
  const QString path = AFilePath;
  OpenWithDesktop(QUrl::fromLocalFile(path), [path](const QString &AReason) {
    LogWarning(QStringLiteral("无法用表格程序打开（") + AReason + QStringLiteral("），改用内置查看器: ") + path,
               TLogPopup::lpYes);
    if (QFileInfo(path).isFile())
      ShowInViewer(path);
  });
}
