/*
 * Provides one spreadsheet viewer window, created on demand, which loads a workbook, saves it back
 * on Ctrl+S and can scroll to a cell. OpenWorkbook prefers an installed spreadsheet program and
 * falls back to this viewer when none is detected or the launch fails. Key presses on the view,
 * its viewport, its editor and the sheet tabs pass through eventFilter, so Ctrl+S reaches
 * FormKeyDown whichever child has focus. FFilePath links a load to later saves, and while it is
 * empty a save does nothing.
 */
#include "XlsFrm.h"

#include "Launchers.h"
#include "core/FileSafety.h"
#include "core/LogImpl.h"
#include "sheet/Workbook.h"
#include "widgets/SpreadSheetControl.h"
#include "widgets/SpreadSheetView.h"

#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QStatusBar>
#include <QTabBar>
#include <QVBoxLayout>
#include <exception>

namespace {

// QPointer turns null when the window is deleted, so Instance then creates a fresh one.
QPointer<TXlsForm> GXlsForm;
// When set, this replaces IsSpreadsheetAppInstalled in OpenWorkbook.
std::function<bool()> GAppDetector;

QString ErrorText(const std::exception &AError) { return QString::fromUtf8(AError.what()); }

} // namespace

TXlsForm *TXlsForm::Instance() {
  if (!GXlsForm)
    GXlsForm = new TXlsForm;
  return GXlsForm;
}

TXlsForm *TXlsForm::Existing() { return GXlsForm; }

TXlsForm::TXlsForm() : QWidget(nullptr, Qt::Window) {
  setObjectName(QStringLiteral("XlsForm"));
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
  // The status bar's height is added so the sheet area itself gets 575 pixels.
  resize(1209, 575 + dxstsbr1->sizeHint().height());
  // The window sees key presses before its controls.
  WatchKeys(dxsprdsht1->View());
  WatchKeys(dxsprdsht1->View()->viewport());
  WatchKeys(dxsprdsht1->View()->Editor());
  WatchKeys(dxsprdsht1->SheetTabs());
}

void TXlsForm::WatchKeys(QWidget *AWidget) { AWidget->installEventFilter(this); }

bool TXlsForm::eventFilter(QObject *AObject, QEvent *AEvent) {
  // Returning true consumes the key, so the child widget never sees a handled Ctrl+S.
  if (AEvent->type() == QEvent::KeyPress && FormKeyDown(static_cast<QKeyEvent *>(AEvent)))
    return true;
  return QWidget::eventFilter(AObject, AEvent);
}

void TXlsForm::keyPressEvent(QKeyEvent *AEvent) {
  if (!FormKeyDown(AEvent))
    QWidget::keyPressEvent(AEvent);
}

bool TXlsForm::FormKeyDown(QKeyEvent *AEvent) {
  // Only the Control bit is tested, so Ctrl+Shift+S is handled too.
  if (AEvent->key() != Qt::Key_S || !(AEvent->modifiers() & Qt::ControlModifier))
    return false;
  // An open cell edit is committed first, so its text is in the document before saving.
  dxsprdsht1->View()->CommitEditing();
  btnSaveClick();
  AEvent->accept();
  return true;
}

void TXlsForm::LoadFromFile(const QString &AFilePath) {
  FFilePath = AFilePath;
  setWindowTitle(QFileInfo(AFilePath).fileName());
  if (!QFileInfo(AFilePath).isFile()) {
    LogWarning(QStringLiteral("文件不存在: ") + AFilePath, TLogPopup::lpYes);
    return;
  }
  // A successful load leaves FFilePath set, so later saves go to this file.
  try {
    dxsprdsht1->LoadFromFile(AFilePath);
    LogInfo(QStringLiteral("打开文件: ") + AFilePath);
  } catch (const std::exception &error) {
    // Nothing of the failed workbook is shown and no path is kept, so a save cannot write another
    // document (or an empty one) over it.
    dxsprdsht1->NewDocument();
    FFilePath.clear();
    LogError(QStringLiteral("无法打开文件: ") + ErrorText(error));
  }
}

void TXlsForm::btnSaveClick() {
  if (FFilePath.isEmpty())
    return;
  try {
    SaveSpreadSheetAtomic(&dxsprdsht1->Document(), FFilePath);
    // The modified flag is cleared only after the save succeeds. After a failure it stays set.
    dxsprdsht1->SetModified(false);
    LogInfo(QStringLiteral("保存文件: ") + FFilePath, TLogPopup::lpYes);
  } catch (const std::exception &error) {
    LogError(QStringLiteral("保存失败: ") + ErrorText(error));
  }
}

void TXlsForm::GotoCell(const QString &ASheetName, int ARow, int ACol) {
  try {
    if (!ASheetName.isEmpty())
      dxsprdsht1->SetActiveSheetByName(ASheetName);
    if (ARow >= 0 && ACol >= 0 && dxsprdsht1->ActiveSheetIsTableView()) {
      TSpreadSheetView *view = dxsprdsht1->View();
      // The target cell is placed 5 rows below the top and 2 columns right of the left edge. Row
      // 20, column 10 gives top 15 and left 8, and values near the start clamp to 0. A negative
      // row or column, or a sheet that is not a table view, skips the scrolling.
      view->SetTopRow(ARow < 6 ? 0 : ARow - 5);
      view->SetLeftColumn(ACol < 3 ? 0 : ACol - 2);
      view->SelectCell(ARow, ACol);
    }
  } catch (const std::exception &error) {
    LogWarning(QStringLiteral("定位单元格失败 [%1]").arg(ASheetName) + QStringLiteral("：") + ErrorText(error));
  }
}

void SetSpreadsheetAppDetector(std::function<bool()> ADetector) { GAppDetector = std::move(ADetector); }

void OpenWorkbook(const QString &AFilePath) {
  if (AFilePath.isEmpty() || !QFileInfo(AFilePath).isFile())
    return;
  const bool installed = GAppDetector ? GAppDetector() : IsSpreadsheetAppInstalled();
  if (installed) {
    if (Launchers::OpenLocalPath(AFilePath))
      return;
    LogWarning(QStringLiteral("无法用表格程序打开，改用内置查看器: ") + AFilePath);
  }
  // This is read before Instance creates the window, so the window is positioned only the first
  // time.
  const bool created = !TXlsForm::Existing();
  TXlsForm *form = TXlsForm::Instance();
  form->LoadFromFile(AFilePath);
  if (created) {
    // Centred on the main window (or the screen) the first time it opens.
    const QWidget *main = QApplication::activeWindow();
    // The window is centred on the active window, else on the primary screen, else on a fixed
    // 1920×1080 rectangle.
    const QRect around = main ? main->frameGeometry()
                              : (QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                                  : QRect(0, 0, 1920, 1080));
    QRect frame = form->frameGeometry();
    frame.moveCenter(around.center());
    form->move(frame.topLeft());
  }
  form->show();
  form->raise();
  form->activateWindow();
}
