/*
 * Builds the main window from tables: KActions becomes the window's actions, and KMenus and
 * KPopupItems place them by name in the menu bar and in the list's context menu. CreateLayout
 * nests the filter and list, the preview and the log panel in two splitters. The constructor runs
 * CreateActions, CreateLayout and CreateMenus in that order, since menus look actions up by object
 * name and the context menu needs lstFile. FormCreate then starts the logger and loads the
 * settings, and FormDestroy saves them. Panel sizes live in FPreviewWidth and FLogPanelHeight:
 * CapturePanelSizes reads them from visible panels, ApplyPanelSizes gives them back to the
 * splitters, and the ini file keeps them between runs. Action handlers and the list and filter
 * signals run inside RunGuarded.
 */
#include "MainFrm.h"

#include "AboutFrm.h"
#include "BatchLaunch.h"
#include "RunHistoryFrm.h"
#include "XlsSearchLaunch.h"
#include "FileListModel.h"
#include "Launchers.h"
#include "core/Limits.h"
#include "core/LogImpl.h"
#include "core/Settings.h"
#include "platform/AppPaths.h"
#include "widgets/LogView.h"
#include "widgets/MessageBoxes.h"
#include "widgets/SpreadSheetControl.h"
#include "widgets/XlsFrm.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Ini section names. KSectionMain holds the window's flags and sizes, and KSectionColumns holds
// the list's column widths as Count, Col0, Col1 and so on.
const QString KSectionMain = QStringLiteral("MainForm");
const QString KSectionColumns = QStringLiteral("lstFileColumns");
const QString KDefaultUpdateUrl = QStringLiteral("https://github.com/tabulyx/tabulyx/releases");
// Appended, after the caption and a full-width colon, to the tooltip of each action whose handler
// is null.
const QString KNotBuiltTip = QStringLiteral("该功能尚在开发中，暂不可用");

// Lower bound for the preview width, which is also capped at four fifths of the screen width.
// KLogPanelMinHeight is both the log panel's minimum height and the lower bound for its stored
// height.
const int KPreviewMinWidth = 500;
const int KLogPanelMinHeight = 60;
// A column wider than this is a damaged setting, not a wish.
const int KMaxColumnWidth = 10000;

// One command of the window: its action name, caption and shortcut, and its handler (null while
// the command's feature is not built: the action then stays disabled).
struct TActionDef {
  const char *Name;
  const char *Caption;
  QKeySequence Shortcut;
  void (TMainForm::*Handler)();
};

// The Name fields are the keys used by KMenus, KPopupItems and every Action lookup, so a name used
// there must exist here. Actions are created in this order.
const TActionDef KActions[] = {
    {"actAddFile", "添加文件", {}, &TMainForm::actAddFileExecute},
    {"actAddDir", "添加目录", {}, &TMainForm::actAddDirExecute},
    {"actOpenFileList", "打开文件列表", {}, &TMainForm::actOpenFileListExecute},
    {"actExportFileList", "导出文件列表", {}, &TMainForm::actExportFileListExecute},
    {"actXlsToPdf", "导出PDF", {}, nullptr},
    {"actOpenFile", "打开", QKeySequence(Qt::CTRL | Qt::Key_O), nullptr},
    {"actOpenPath", "打开路径", QKeySequence(Qt::CTRL | Qt::Key_Return), nullptr},
    {"actCopyFile", "复制完整路径和文件名", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C), nullptr},
    {"actDelete", "删除", QKeySequence(Qt::Key_Delete), nullptr},
    {"actRename", "重命名", QKeySequence(Qt::Key_F2), nullptr},
    {"actExit", "退出", {}, &TMainForm::actExitExecute},
    {"actCut", "剪切", {}, nullptr},
    {"actCopy", "复制", QKeySequence(Qt::CTRL | Qt::Key_C), nullptr},
    {"actPaste", "粘贴", QKeySequence(Qt::CTRL | Qt::Key_V), nullptr},
    {"actXlsSave", "保存预览", QKeySequence(Qt::CTRL | Qt::Key_S), nullptr},
    {"actCopyToDir", "复制到文件夹", {}, nullptr},
    {"actMoveToDir", "移动到文件夹", {}, nullptr},
    {"actAll", "全选", {}, &TMainForm::actAllExecute},
    {"actInvert", "反选", {}, &TMainForm::actInvertExecute},
    {"actPreview", "预览", {}, &TMainForm::actPreviewExecute},
    {"actStatus", "状态栏", {}, &TMainForm::actStatusExecute},
    {"actLog", "运行日志", {}, &TMainForm::actLogExecute},
    {"actRefresh", "刷新", {}, &TMainForm::actRefreshExecute},
    {"actSearch", "高级搜索", {}, nullptr},
    {"actBookAdd", "工作簿新建", {}, nullptr},
    {"actBookMerge", "工作簿合并", {}, nullptr},
    {"actBookSplit", "工作簿拆分", {}, nullptr},
    {"actSheetAdd", "工作表新建", {}, nullptr},
    {"actSheetMerge", "工作表合并", {}, nullptr},
    {"actSheetSplit", "工作表拆分", {}, nullptr},
    {"actCellAdd", "新建列", {}, nullptr},
    {"actCellMerge", "单元格合并", {}, nullptr},
    {"actCellSplit", "单元格拆分", {}, nullptr},
    {"actCellClean", "单元格清洗", {}, nullptr},
    {"actUndoLastRun", "撤销上次批量操作", {}, nullptr},
    {"actRunHistory", "批量操作历史", {}, nullptr},
    {"actCalc", "计算器", {}, &TMainForm::actCalcExecute},
    {"actNote", "记事本", {}, &TMainForm::actNoteExecute},
    {"actHelp", "帮助", {}, &TMainForm::actHelpExecute},
    {"actUpdate", "检查更新", {}, &TMainForm::actUpdateExecute},
    {"actAbout", "关于", {}, &TMainForm::actAboutExecute},
};

// Menus of the menu bar; "|" is a separator line.
struct TMenuDef {
  const char *Name;
  const char *Title;
  QStringList Items;
};

// Items are action object names from KActions. The ampersand in each title marks the Alt access
// key.
const TMenuDef KMenus[] = {
    {"mnuFile", "文件(&F)",
     {"actAddFile", "actAddDir", "|", "actOpenFileList", "actExportFileList", "|", "actXlsToPdf", "|", "actOpenFile",
      "actOpenPath", "actCopyFile", "|", "actDelete", "actRename", "|", "actExit"}},
    {"mnuEdit", "编辑(&E)",
     {"actCut", "actCopy", "actPaste", "|", "actCopyToDir", "actMoveToDir", "|", "actAll", "actInvert"}},
    {"mnuView", "视图(&V)", {"actPreview", "actStatus", "actLog", "|", "actRefresh"}},
    {"mnuSearch", "搜索(&S)", {"actSearch"}},
    {"mnuTable", "表格(&B)",
     {"actBookAdd", "actBookMerge", "actBookSplit", "|", "actSheetAdd", "actSheetMerge", "actSheetSplit", "|",
      "actCellAdd", "actCellMerge", "actCellSplit", "actCellClean", "|", "actUndoLastRun", "actRunHistory"}},
    {"mnuTools", "工具(&T)", {"actCalc", "actNote"}},
    {"mnuHelp", "帮助(&H)", {"actHelp", "|", "actUpdate", "|", "actAbout"}},
};

// Context menu of the file list, filled the same way as the menu bar menus.
const QStringList KPopupItems = {"actOpenFile", "actOpenPath", "actCopyFile", "|", "actRename", "actDelete"};

// A status bar panel that asks for its design width but may be squeezed on a small screen.
class TStatusPanel : public QLabel {
public:
  // The fixed vertical policy keeps the bar one line high. The preferred horizontal policy lets
  // the layout shrink the panel from AWidth down to AMinWidth.
  TStatusPanel(int AWidth, int AMinWidth, QWidget *AParent) : QLabel(AParent), FWidth(AWidth) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setMinimumWidth(AMinWidth);
  }
  // Reports the design width together with the label's own height, so the layout starts from
  // AWidth whatever the text is.
  QSize sizeHint() const override { return QSize(FWidth, QLabel::sizeHint().height()); }

protected:
  // A text longer than the panel loses its middle, not its end: the size and time of the file
  // details stay readable beside a long folder; the tooltip has it all.
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    // Draws inside the contents rectangle, less the label's margin on both sides.
    const QRect area = contentsRect().adjusted(margin(), 0, -margin(), 0);
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideMiddle, area.width());
    // Example: a text that fits is drawn whole and the tooltip is cleared. A text that is too wide
    // shows as its start, an ellipsis and its end, and its full text becomes the tooltip.
    setToolTip(shown == text() ? QString() : text());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, shown);
  }

private:
  int FWidth;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Creation and destruction

TMainForm::TMainForm(const TMainFormPlaces &APlaces, QWidget *AParent) : QMainWindow(AParent), FPlaces(APlaces) {
  // Empty places fall back to the program's own settings file and log folder before anything reads
  // them.
  if (FPlaces.IniPath.isEmpty())
    FPlaces.IniPath = SettingsFilePath();
  if (FPlaces.LogDir.isEmpty())
    FPlaces.LogDir = AppPaths::LogDir();
  setObjectName(QStringLiteral("MainForm"));
  setWindowTitle(QStringLiteral("TabulyxTabulyxV3.0.0.0"));
  setWindowIcon(QIcon(QStringLiteral(":/tabulyx/tabulyx-256.png")));
  CreateActions();
  CreateLayout();
  CreateMenus();
  ConnectFileOperations();
  InstallBatchLaunchers(*this);
  InstallRunHistory(*this);
  InstallXlsSearchLauncher(*this);
  // The height is the design client height plus the menu bar and a small margin. For example, a
  // 25-pixel menu bar gives 773 + 25 + 20 = 818.
  resize(1723, 773 + menuBar()->sizeHint().height() + 20);
  // Runs after the widgets exist, because it binds the logger to the log view and loads sizes into
  // the splitters.
  FormCreate();
}

TMainForm::~TMainForm() { FormDestroy(); }

void TMainForm::FormCreate() {
  // The logger writes into the log view and the log folder. GLogger makes it reachable from the
  // free Log functions. LoadSettings needs the logger for the debug flag, so it is created first.
  FLogger = std::make_unique<TLogger>(cxrchdtLog, FPlaces.LogDir);
  FLogPopup = std::make_unique<TLogPopupBox>();
  FLogger->SetPopupSink(FLogPopup.get());
  GLogger = FLogger.get();

  // Example on a 1920-pixel screen: the minimum is min(500, 1536) = 500 and the maximum is 1536.
  // On a 600-pixel screen both are 480.
  dxsprdshtXls->setMinimumWidth(std::min(KPreviewMinWidth, ScreenWidth() * 4 / 5));
  dxsprdshtXls->setMaximumWidth(ScreenWidth() * 4 / 5);
  BindPreviewActions();
  BindPreviewHooks();

  LoadSettings();

  // The status bar is shown at every start, whatever the settings say; the next exit stores it.
  Action(QStringLiteral("actStatus"))->setChecked(true);
  dxstsbr->setVisible(true);

  setAcceptDrops(true);
  UpdatePreviewState();
  // Installed only once the window is built, so an exception reported through this handler finds
  // the log ready.
  SetAppExceptionHandler([this](const TCaughtException &AError) { AppException(AError); });
  UpdateFileCount();
  LogInfo(QStringLiteral("程序启动"));
}

void TMainForm::FormDestroy() {
  // The handler is removed first, so an exception raised while the window is torn down no longer
  // reaches AppException on it.
  SetAppExceptionHandler({});
  // Guarded, so a failure while writing the ini file still lets the logger be shut down below.
  RunGuarded([this] { SaveSettings(); });
  if (FLogger) {
    LogInfo(QStringLiteral("程序退出"));
    // GLogger is cleared before the logger is freed, so no later Log call reaches a destroyed
    // object. AppException then falls back to a message box.
    GLogger = nullptr;
    FLogger.reset();
  }
}

bool TMainForm::FormCloseQuery() {
  // A modified preview, then the viewer's changes, are offered for saving first; Cancel keeps
  // the window open.
  if (!ConfirmSavePreview())
    return false;
  TXlsForm *viewer = TXlsForm::Existing();
  // No viewer, or a hidden one, has nothing to offer; otherwise the viewer's ConfirmSave decides.
  return !viewer || !viewer->isVisible() || viewer->ConfirmSave();
}

void TMainForm::closeEvent(QCloseEvent *AEvent) {
  if (!FormCloseQuery()) {
    AEvent->ignore();
    return;
  }
  // Sizes are captured while the window is still visible, because CapturePanelSizes does nothing
  // once it is not. SaveSettings later writes them out.
  CapturePanelSizes();
  AEvent->accept();
  // Closing the main window ends the program: a viewer left open would keep it running unseen.
  if (TXlsForm *viewer = TXlsForm::Existing())
    viewer->hide();
}

void TMainForm::CreateActions() {
  for (const TActionDef &def : KActions) {
    // Captions are read as UTF-8 literals, and names as Latin-1 object names.
    auto *action = new QAction(QString::fromUtf8(def.Caption), this);
    action->setObjectName(QString::fromLatin1(def.Name));
    if (!def.Shortcut.isEmpty())
      action->setShortcut(def.Shortcut);
    if (def.Handler) {
      const auto handler = def.Handler;
      // The member pointer is copied into the lambda, so each action calls its own handler through
      // RunGuarded.
      connect(action, &QAction::triggered, this, [this, handler] { RunGuarded([&] { (this->*handler)(); }); });
    } else {
      // An action without a handler stays disabled and takes its caption plus KNotBuiltTip as its
      // tooltip.
      action->setEnabled(false);
      action->setToolTip(QString::fromUtf8(def.Caption) + QStringLiteral("：") + KNotBuiltTip);
    }
    addAction(action); // shortcuts work without a menu, as "保存预览" needs
  }
  // These three carry a check mark that mirrors whether their panel is shown.
  for (const char *name : {"actPreview", "actStatus", "actLog"})
    Action(QString::fromLatin1(name))->setCheckable(true);
}

// Looks the action up by object name among the window's children. Returns null when no action has
// that name.
QAction *TMainForm::Action(const QString &AName) const { return findChild<QAction *>(AName); }

void TMainForm::CreateMenus() {
  auto fill = [this](QMenu *AMenu, const QStringList &AItems) {
    // Tooltips are shown so that the explanation on disabled actions appears in the menus.
    AMenu->setToolTipsVisible(true);
    for (const QString &item : AItems) {
      if (item == QLatin1String("|"))
        AMenu->addSeparator();
      else
        AMenu->addAction(Action(item));
    }
  };
  for (const TMenuDef &def : KMenus) {
    QMenu *menu = menuBar()->addMenu(QString::fromUtf8(def.Title));
    menu->setObjectName(QString::fromLatin1(def.Name));
    fill(menu, def.Items);
  }
  dxbrpmn1 = new QMenu(this);
  dxbrpmn1->setObjectName(QStringLiteral("dxbrpmn1"));
  fill(dxbrpmn1, KPopupItems);
  lstFile->setContextMenuPolicy(Qt::CustomContextMenu);
  // The request position is in viewport coordinates, so it is mapped from the viewport to the
  // screen before the popup opens.
  connect(lstFile, &QWidget::customContextMenuRequested, this,
          [this](const QPoint &APos) { dxbrpmn1->popup(lstFile->viewport()->mapToGlobal(APos)); });
}

void TMainForm::CreateLayout() {
  // Status bar: six panels; 0 to 2 are written by the list and the preview, 3 to 5 stay empty.
  dxstsbr = new QStatusBar(this);
  dxstsbr->setObjectName(QStringLiteral("dxstsbr"));
  dxstsbr->setSizeGripEnabled(true);
  // The count and the file details keep a readable width when the window is narrow.
  const int widths[] = {100, 600, 300, 400, 500, 500};
  // Panels 0 to 2 may shrink to 100, 300 and 80 pixels; panels 3 to 5 may shrink to nothing.
  const int minWidths[] = {100, 300, 80, 0, 0, 0};
  for (int index = 0; index < 6; ++index) {
    auto *panel = new TStatusPanel(widths[index], minWidths[index], dxstsbr);
    panel->setObjectName(QStringLiteral("dxstsbrPanel%1").arg(index));
    dxstsbr->addWidget(panel);
    // FStatusPanels keeps the panels in index order for StatusPanelText.
    FStatusPanels << panel;
  }
  setStatusBar(dxstsbr);

  // File side: the filter box above the list.
  dxpnlLeft = new QWidget;
  dxpnlLeft->setObjectName(QStringLiteral("dxpnlLeft"));
  auto *left = new QVBoxLayout(dxpnlLeft);
  left->setContentsMargins(0, 0, 0, 0);
  left->setSpacing(2);
  btnFilter = new QLineEdit;
  btnFilter->setObjectName(QStringLiteral("btnFilter"));
  btnFilter->setPlaceholderText(QStringLiteral("筛选：输入文件名或路径中的文字（区分大小写）"));
  btnFilter->setClearButtonEnabled(true);
  btnFilter->setAcceptDrops(false); // files dropped here go to the list, not into the filter text
  // The ellipsis button is part of the box's look only.
  QPixmap dots(16, 16);
  dots.fill(Qt::transparent);
  {
    QPainter painter(&dots);
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(dots.rect(), Qt::AlignCenter, QStringLiteral("…"));
  }
  QAction *ellipsis = btnFilter->addAction(QIcon(dots), QLineEdit::TrailingPosition);
  ellipsis->setText(QStringLiteral("…"));
  ellipsis->setObjectName(QStringLiteral("btnFilterEllipsis"));
  // Every edit of the filter text reruns btnFilterPropertiesChange.
  connect(btnFilter, &QLineEdit::textChanged, this, [this] { RunGuarded([this] { btnFilterPropertiesChange(); }); });
  left->addWidget(btnFilter);

  FFiles = new TFileListModel(this);
  lstFile = new QTreeView;
  lstFile->setObjectName(QStringLiteral("lstFile"));
  lstFile->setRootIsDecorated(false);
  lstFile->setItemsExpandable(false);
  lstFile->setUniformRowHeights(true);
  lstFile->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lstFile->setSelectionBehavior(QAbstractItemView::SelectRows);
  lstFile->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lstFile->setAllColumnsShowFocus(true);
  lstFile->setModel(FFiles);
  QHeaderView *header = lstFile->header();
  header->setStretchLastSection(false);
  header->setSectionsClickable(true);
  header->setSectionsMovable(false);
  // Gives the first four columns their design widths. LoadSettings may replace them with stored
  // widths.
  int column = 0;
  for (int width : {300, 500, 100, 150})
    header->resizeSection(column++, width);
  connect(header, &QHeaderView::sectionClicked, this,
          [this](int AColumn) { RunGuarded([this, AColumn] { lstFileColumnClick(AColumn); }); });
  // Both selection changes and current-row changes call lstFileChange, so moving the focus without
  // changing the selection also updates it.
  connect(lstFile->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { RunGuarded([this] { lstFileChange(); }); });
  connect(lstFile->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this] { RunGuarded([this] { lstFileChange(); }); });
  left->addWidget(lstFile, 1);

  // The preview area on the right: the workbook of the focused row.
  dxsprdshtXls = CreatePreviewPane();

  FRightSplitter = new QSplitter(Qt::Horizontal);
  FRightSplitter->setObjectName(QStringLiteral("splTop"));
  FRightSplitter->setChildrenCollapsible(false);
  FRightSplitter->setHandleWidth(8);
  FRightSplitter->addWidget(dxpnlLeft);
  FRightSplitter->addWidget(dxsprdshtXls);
  // Extra width goes to the file side, and the preview keeps its size when the window grows.
  FRightSplitter->setStretchFactor(0, 1);
  FRightSplitter->setStretchFactor(1, 0);
  // Handle 1 sits between the two children; a splitter's handle 0 is never shown.
  FRightSplitter->handle(1)->setObjectName(QStringLiteral("cxspltrRight"));

  dxpnlTop = new QWidget;
  dxpnlTop->setObjectName(QStringLiteral("dxpnlTop"));
  auto *top = new QHBoxLayout(dxpnlTop);
  top->setContentsMargins(0, 0, 0, 0);
  top->addWidget(FRightSplitter);

  // Log panel at the bottom.
  dxpnlLog = new QWidget;
  dxpnlLog->setObjectName(QStringLiteral("dxpnlLog"));
  auto *log = new QVBoxLayout(dxpnlLog);
  log->setContentsMargins(0, 0, 0, 0);
  cxrchdtLog = new TLogView;
  cxrchdtLog->setObjectName(QStringLiteral("cxrchdtLog"));
  cxrchdtLog->setLineWrapMode(QPlainTextEdit::NoWrap);
  cxrchdtLog->setMinimumHeight(20);
  dxpnlLog->setMinimumHeight(KLogPanelMinHeight);
  log->addWidget(cxrchdtLog);

  FBottomSplitter = new QSplitter(Qt::Vertical);
  FBottomSplitter->setObjectName(QStringLiteral("splMain"));
  FBottomSplitter->setChildrenCollapsible(false);
  FBottomSplitter->setHandleWidth(6);
  FBottomSplitter->addWidget(dxpnlTop);
  FBottomSplitter->addWidget(dxpnlLog);
  // Extra height goes to the upper part, and the log panel keeps its height.
  FBottomSplitter->setStretchFactor(0, 1);
  FBottomSplitter->setStretchFactor(1, 0);
  FBottomSplitter->handle(1)->setObjectName(QStringLiteral("cxspltrBottom"));
  setCentralWidget(FBottomSplitter);

  // Each drag of either handle refreshes the kept sizes.
  connect(FBottomSplitter, &QSplitter::splitterMoved, this, [this] { CapturePanelSizes(); });
  connect(FRightSplitter, &QSplitter::splitterMoved, this, [this] { CapturePanelSizes(); });
}

int TMainForm::ScreenWidth() const {
  // Prefers the window's screen, then the primary screen, then a width of 1920 (a height of 1080
  // below) when neither exists.
  const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  return screen ? screen->geometry().width() : 1920;
}

int TMainForm::ScreenHeight() const {
  const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  return screen ? screen->geometry().height() : 1080;
}

// ---------------------------------------------------------------------------------------------
// Settings

void TMainForm::LoadSettings() {
  // Limits are loaded from the same ini file before the window's own keys are read.
  LoadLimits(FPlaces.IniPath);
  const TIniFile ini(FPlaces.IniPath);
  // Clamped between 500 and four fifths of the screen width. For example, on a 1920-pixel screen a
  // stored 300 becomes 500 and a stored 2000 becomes 1536.
  FPreviewWidth = std::min(std::max(ini.ReadInteger(KSectionMain, QStringLiteral("lstFileWidth"), 800), KPreviewMinWidth),
                           ScreenWidth() * 4 / 5);
  // The same clamp, with 60 and four fifths of the screen height. On a 1080-pixel screen a stored
  // 10 gives 60 and a stored 2000 gives 864.
  FLogPanelHeight =
      std::min(std::max(ini.ReadInteger(KSectionMain, QStringLiteral("LogPanelHeight"), 206), KLogPanelMinHeight),
               ScreenHeight() * 4 / 5);
  const bool statusVisible = ini.ReadBool(KSectionMain, QStringLiteral("StatusVisible"), true);
  Action(QStringLiteral("actStatus"))->setChecked(statusVisible);
  dxstsbr->setVisible(statusVisible);
  Action(QStringLiteral("actPreview"))->setChecked(ini.ReadBool(KSectionMain, QStringLiteral("PreviewVisible"), false));
  Action(QStringLiteral("actLog"))->setChecked(ini.ReadBool(KSectionMain, QStringLiteral("LogVisible"), false));
  FLogger->SetDebugEnabled(ini.ReadBool(KSectionMain, QStringLiteral("DebugEnabled"), false));
  // The value is trimmed, and a blank one falls back to KDefaultUpdateUrl.
  FUpdateUrl = ini.ReadString(KSectionMain, QStringLiteral("UpdateUrl"), KDefaultUpdateUrl).trimmed();
  if (FUpdateUrl.isEmpty())
    FUpdateUrl = KDefaultUpdateUrl;

  QHeaderView *header = lstFile->header();
  const int columns = header->count();
  // Reads at most as many widths as the header has columns. For example, a stored Count of 6 with
  // 4 columns reads Col0 to Col3.
  const int count = std::min(ini.ReadInteger(KSectionColumns, QStringLiteral("Count"), columns), columns);
  for (int i = 0; i < count; ++i) {
    const int width = ini.ReadInteger(KSectionColumns, QStringLiteral("Col%1").arg(i), header->sectionSize(i));
    // Zero or negative widths keep the current size, and larger widths are capped at
    // KMaxColumnWidth.
    if (width > 0)
      header->resizeSection(i, std::min(width, KMaxColumnWidth));
  }
  // Applied once here; the two Set...Visible calls below apply the sizes again for any panel they
  // show.
  ApplyPanelSizes();
  SetPreviewVisible(Action(QStringLiteral("actPreview"))->isChecked());
  SetLogPanelVisible(Action(QStringLiteral("actLog"))->isChecked());
}

void TMainForm::SaveSettings() {
  // Writes every key that LoadSettings reads, including the column count, so the next run restores
  // the same state.
  TIniFile ini(FPlaces.IniPath);
  ini.WriteInteger(KSectionMain, QStringLiteral("lstFileWidth"), FPreviewWidth);
  ini.WriteBool(KSectionMain, QStringLiteral("PreviewVisible"), Action(QStringLiteral("actPreview"))->isChecked());
  ini.WriteBool(KSectionMain, QStringLiteral("StatusVisible"), Action(QStringLiteral("actStatus"))->isChecked());
  ini.WriteBool(KSectionMain, QStringLiteral("LogVisible"), Action(QStringLiteral("actLog"))->isChecked());
  ini.WriteInteger(KSectionMain, QStringLiteral("LogPanelHeight"), FLogPanelHeight);
  // DebugEnabled is skipped when the logger is gone, which leaves the stored value unchanged.
  if (FLogger)
    ini.WriteBool(KSectionMain, QStringLiteral("DebugEnabled"), FLogger->DebugEnabled());
  ini.WriteString(KSectionMain, QStringLiteral("UpdateUrl"), FUpdateUrl);
  const QHeaderView *header = lstFile->header();
  ini.WriteInteger(KSectionColumns, QStringLiteral("Count"), header->count());
  for (int i = 0; i < header->count(); ++i)
    ini.WriteInteger(KSectionColumns, QStringLiteral("Col%1").arg(i), header->sectionSize(i));
}

// Remembers the panel sizes the user set, while the window is on screen and the panels shown.
void TMainForm::CapturePanelSizes() {
  // Returns at once while the window is hidden, so layout sizes from before the first show or
  // after closing are not stored.
  if (!isVisible())
    return;
  // isVisibleTo checks that the panel is shown within the window, and a zero size is never stored.
  if (dxsprdshtXls->isVisibleTo(this) && dxsprdshtXls->width() > 0)
    FPreviewWidth = dxsprdshtXls->width();
  if (dxpnlLog->isVisibleTo(this) && dxpnlLog->height() > 0)
    FLogPanelHeight = dxpnlLog->height();
}

// Gives the preview and the log panel their kept sizes; the other side takes the rest.
void TMainForm::ApplyPanelSizes() {
  // Example: a 1000-pixel splitter with FPreviewWidth 800 gives wide = max(1000, 1100) = 1100 and
  // sizes of 300 and 800. The file side always gets at least 300.
  const int wide = std::max(FRightSplitter->width(), FPreviewWidth + 300);
  FRightSplitter->setSizes({wide - FPreviewWidth, FPreviewWidth});
  // Likewise, a height of 600 with a 206-pixel log gives max(600, 406) = 600 and sizes of 394 and
  // 206. The upper part always gets at least 200.
  const int high = std::max(FBottomSplitter->height(), FLogPanelHeight + 200);
  FBottomSplitter->setSizes({high - FLogPanelHeight, FLogPanelHeight});
}

// ---------------------------------------------------------------------------------------------
// View toggles

void TMainForm::SetLogPanelVisible(bool AVisible) {
  // The size is taken before hiding, because CapturePanelSizes skips a hidden panel.
  if (!AVisible)
    CapturePanelSizes();
  dxpnlLog->setVisible(AVisible);
  FBottomSplitter->handle(1)->setVisible(AVisible); // cxspltrBottom, at once rather than on relayout
  if (AVisible)
    ApplyPanelSizes();
}

void TMainForm::SetPreviewVisible(bool AVisible) {
  if (!AVisible)
    CapturePanelSizes();
  dxsprdshtXls->setVisible(AVisible);
  FRightSplitter->handle(1)->setVisible(AVisible); // cxspltrRight
  // Showing the panel gives back its kept width, in the same way as for the log panel.
  if (AVisible)
    ApplyPanelSizes();
}

void TMainForm::actStatusExecute() {
  // The action toggles its own check mark before this runs.
  dxstsbr->setVisible(Action(QStringLiteral("actStatus"))->isChecked());
}

// The check mark, already toggled, decides whether the panel is shown.
void TMainForm::actLogExecute() { SetLogPanelVisible(Action(QStringLiteral("actLog"))->isChecked()); }

// Goes through closeEvent, so the save questions of FormCloseQuery still apply.
void TMainForm::actExitExecute() { close(); }

// ---------------------------------------------------------------------------------------------
// Dropped files

void TMainForm::dragEnterEvent(QDragEnterEvent *AEvent) {
  // Only drags that carry URLs are accepted; other drags get no drop cursor.
  if (AEvent->mimeData()->hasUrls())
    AEvent->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent *AEvent) {
  QStringList retained;
  for (const QUrl &url : AEvent->mimeData()->urls()) {
    if (!url.isLocalFile())
      continue;
    // Local file URLs become native paths before the checks and before AddFiles.
    const QString path = QDir::toNativeSeparators(url.toLocalFile());
    // Folders are not expanded: only existing workbook files count.
    if (QFileInfo(path).isFile() && IsWorkbookPath(path))
      retained << path;
  }
  // Nothing is added when no dropped item is an existing workbook file, but the drop is still
  // accepted.
  if (!retained.isEmpty())
    AddFiles(retained);
  AEvent->acceptProposedAction();
}

// ---------------------------------------------------------------------------------------------
// Unhandled exceptions

void TMainForm::AppException(const TCaughtException &AError) {
  // The text is the exception class name in brackets, followed by its message.
  const QString text = QStringLiteral("未处理异常[") + AError.ClassName + QStringLiteral("]: ") + AError.Message;
  // Logged while a logger is installed. Before FormCreate or after FormDestroy, a message box
  // shows the text instead.
  if (GLogger)
    LogError(text);
  else
    TMessageBoxes::Error(this, text);
}

// ---------------------------------------------------------------------------------------------
// Tools and help

void TMainForm::LaunchTool(const QStringList &ACandidates, const QString &AToolName) {
  // Searches the PATH, and the order of the candidates decides which program is used.
  const QString program = Launchers::FindFirstProgram(ACandidates);
  if (program.isEmpty()) {
    // The warning lists every candidate, so the user knows what could be installed.
    LogWarning(QStringLiteral("未找到可用的") + AToolName + QStringLiteral("程序，请先安装其中之一：") +
                   ACandidates.join(QStringLiteral("、")),
               TLogPopup::lpYes);
    return;
  }
  // A program that is found but will not start gets its own warning, which names its path.
  if (!Launchers::StartProgram(program))
    LogWarning(QStringLiteral("无法启动") + AToolName + QStringLiteral(": ") + program, TLogPopup::lpYes);
}

void TMainForm::actCalcExecute() { LaunchTool(Launchers::CalculatorCandidates(), QStringLiteral("计算器")); }

void TMainForm::actNoteExecute() { LaunchTool(Launchers::TextEditorCandidates(), QStringLiteral("文本编辑器")); }

void TMainForm::actUpdateExecute() {
  // Copied by value because the failure callback may run later. It then reports the address used
  // for this attempt without touching the window.
  const QString url = FUpdateUrl;
  Launchers::OpenUrl(url, [url](const QString &AReason) {
    LogWarning(QStringLiteral("无法打开更新页面（") + AReason + QStringLiteral("），请在浏览器中访问: ") + url,
               TLogPopup::lpYes);
  });
}

QString TMainForm::ProductVersionLine() { return QStringLiteral("Tabulyx V3.0.0.0"); }

QString TMainForm::HelpText() {
  // Joined below with a newline after each line, the last one included. For example, lines "a" and
  // "" give "a" followed by two newlines.
  static const char *const lines[] = {
      "Tabulyx V3.0.0.0\u3000使用说明",
      "",
      "【流程】添加文件/目录(或直接拖入) → 选中(多选/全选/反选) → 预览 → 批量处理",
      "",
      "【批量处理】",
      "· 新建：工作簿 / 工作表 / 新建列",
      "· 合并：工作簿 / 工作表 / 单元格",
      "· 拆分：工作簿 / 工作表 / 单元格",
      "· 单元格清洗：按条件批量清理单元格",
      "· 导出 PDF：将选中工作簿批量转 PDF",
      "· 高级搜索：跨文件按内容检索并导出结果",
      "· 批量重命名：按规则重命名选中文件",
      "",
      "【文件管理】打开 / 打开路径 / 复制完整路径；复制、剪切、粘贴；",
      "\u3000复制到 / 移动到文件夹；删除(Del)、重命名(F2)",
      "",
      "【列表与视图】打开 / 导出文件列表；刷新；运行日志(操作可追溯)",
      "",
      "【提示】处理前自动检测文件是否被 Excel/WPS 占用；采用原子保存，",
      "\u3000避免中途失败损坏原文件，重要数据请先备份",
  };
  QString text;
  for (const char *line : lines)
    text += QString::fromUtf8(line) + QLatin1Char('\n');
  return text;
}

void TMainForm::actHelpExecute() { TMessageBoxes::Information(this, HelpText(), QStringLiteral("帮助")); }

void TMainForm::actAboutExecute() {
  // Shown modally on the stack; exec returns when the box is closed.
  TAboutForm about(this);
  about.exec();
}

QString TMainForm::StatusPanelText(int APanel) const {
  // An index out of range, such as -1 or 6 with six panels, gives an empty string.
  return APanel >= 0 && APanel < FStatusPanels.size() ? FStatusPanels[APanel]->text() : QString();
}
