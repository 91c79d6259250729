#pragma once
// The main window: menus and actions, the file list with its filter, the preview area, the log
// panel bound to the logger, the status bar, dropped files, and the window's persisted settings.

#include <QElapsedTimer>
#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "AppException.h"
#include "widgets/ShownFileWatch.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QSplitter;
class QStatusBar;
class QTimer;
class QTreeView;
class QWidget;
class TFileListModel;
class TLogger;
class TLogPopupBox;
class TLogView;
class TSpreadSheetControl;
class TSpreadSheetView;
class QKeyEvent;

// What the file commands ask of the preview pane. ReleasePreviewFor is called before files are
// renamed, moved or deleted with their paths: the preview lets go of any of them it shows (after
// offering to save its changes) and answers true, or answers false to stop the command (the user
// cancelled, or the workbook cannot be let go of; the preview says why). IsPreviewFocused tells
// whether the preview has the input focus, so that Ctrl+C/Ctrl+V reach it instead of the file
// clipboard. Unset hooks mean: nothing to release, never focused.
struct TPreviewHooks {
  std::function<bool(const QStringList &APaths)> ReleasePreviewFor;
  std::function<bool()> IsPreviewFocused;
};

// Where the window keeps its settings and logs; empty fields take the program's usual places
// (tests point both at a temporary folder).
struct TMainFormPlaces {
  QString IniPath;
  QString LogDir;
};

class TMainForm : public QMainWindow {
  Q_OBJECT
public:
  explicit TMainForm(const TMainFormPlaces &APlaces = TMainFormPlaces(), QWidget *AParent = nullptr);
  ~TMainForm() override;

  // The one way new files enter the list (see FileList part below).
  void AddFiles(const QStringList &AList);
  void AddDirectory(const QString &ADir);
  // Paths named on the command line: workbooks are added, folders as "添加目录" adds them.
  void AddCommandLinePaths(const QStringList &APaths);

  // Row access for the commands on files.
  QString GetItemFilePath(int AItem) const;
  QString GetSelectedFilePath() const;
  QList<int> SelectedRows() const; // in row order
  void UpdateItemPath(int AItem, const QString &AOldPath, const QString &ANewPath);
  void UpdateFileCount();

  QAction *Action(const QString &AName) const;
  TFileListModel *FileList() const { return FFiles; }
  QString CurrentDir() const { return FCurrentDir; }
  QString StatusPanelText(int APanel) const;
  QString UpdateUrl() const { return FUpdateUrl; }

  // File operations and the file clipboard (MainFrmFileOps.cpp).
  void SetPreviewHooks(const TPreviewHooks &AHooks) { FPreviewHooks = AHooks; }
  void actOpenPathExecute();
  void actCopyFileExecute();
  void actDeleteExecute();
  void actRenameExecute();
  void actCutExecute();
  void actCopyExecute();
  void actPasteExecute();
  void actClipEditUpdate();
  void actCopyToDirExecute();
  void actMoveToDirExecute();

  // Logs an exception that no command handled; installed as the application's handler.
  void AppException(const TCaughtException &AError);

  // Handlers of the actions and controls.
  void actAddFileExecute();
  void actAddDirExecute();
  void actOpenFileListExecute();
  void actExportFileListExecute();
  void actExitExecute();
  void actAllExecute();
  void actInvertExecute();
  void actPreviewExecute();
  void actStatusExecute();
  void actLogExecute();
  void actRefreshExecute();
  void actCalcExecute();
  void actNoteExecute();
  void actHelpExecute();
  void actUpdateExecute();
  void actAboutExecute();
  void btnFilterPropertiesChange();
  void lstFileChange();
  void lstFileColumnClick(int AColumn);
  // Preview pane (MainFrmPreview.cpp).
  void actXlsSaveExecute();
  void actXlsSaveUpdate();
  void actOpenFileExecute();
  void dxsprdshtXlsModifiedChanged();
  bool dxsprdshtXlsKeyDown(QKeyEvent *AEvent); // true when the key was used
  TSpreadSheetControl *PreviewControl() const;
  QString PreviewFilePath() const { return FPreviewFilePath; }
  // Loads the previewed workbook again when its file changed on disk and the preview holds no
  // edits (after batch runs, on activation, on the file system's report).
  void CheckPreviewFile();
  // A preview load is waiting for the mouse button or running.
  bool PreviewLoadPending() const;

  // Texts shown by the Help and About commands.
  static QString HelpText();
  static QString ProductVersionLine();

protected:
  void closeEvent(QCloseEvent *AEvent) override;
  void dragEnterEvent(QDragEnterEvent *AEvent) override;
  void dropEvent(QDropEvent *AEvent) override;
  bool eventFilter(QObject *AObject, QEvent *AEvent) override;
  void changeEvent(QEvent *AEvent) override;

private:
  void FormCreate();
  void FormDestroy();
  bool FormCloseQuery();
  void CreateActions();
  void CreateMenus();
  void CreateLayout();
  void LoadSettings();
  void SaveSettings();
  void CapturePanelSizes();
  void ApplyPanelSizes();
  void SetLogPanelVisible(bool AVisible);
  void SetPreviewVisible(bool AVisible);
  void ApplyFilter(const QString &AText);
  void LaunchTool(const QStringList &ACandidates, const QString &AToolName);
  int ScreenWidth() const;
  int ScreenHeight() const;
  // Preview pane (MainFrmPreview.cpp).
  TSpreadSheetControl *CreatePreviewPane();
  void BindPreviewActions();
  void BindPreviewHooks();
  bool ReleasePreviewOf(const QStringList &APaths);
  QString PreviewWantedPath() const;
  void RequestPreview();
  void PreviewTimerTimeout();
  void PreviewLoadProgress(int APercent);
  void LoadPreview(const QString &AFilePath);
  void LoadPreviewDocument(const QString &AFilePath, bool AReload);
  bool SavePreview();
  bool ConfirmSavePreview();
  void UpdatePreviewState();
  bool IsPreviewFocused() const;
  void CopyPreviewSelection(TSpreadSheetView *AView, bool ACut);
  // File operations (MainFrmFileOps.cpp).
  void ConnectFileOperations();
  bool ReleasePreviewFor(const QStringList &APaths);
  void PutFilesOnClipboard(bool ACut);
  void ReconcileCutFiles();
  void RenameOneFile(int ARow);
  void RenameSeveralFiles(const QList<int> &ARows);

  TMainFormPlaces FPlaces;
  // File list: master list and visible rows, the folder of "添加目录", the sort direction flag.
  TFileListModel *FFiles = nullptr;
  QString FCurrentDir;
  bool FSortDescending = false;
  // Preview state: the workbook shown (empty before the first load or after a failed one), the
  // last one asked for (so a failing file is not tried again at every selection change), a load
  // under way, and the state of the file on disk when it was loaded or saved.
  QString FPreviewFilePath;
  QString FPreviewAttemptPath;
  bool FLoading = false;
  bool FLoadProgressShown = false;
  QString FLoadMessage;
  QElapsedTimer FLoadClock;
  QTimer *FPreviewTimer = nullptr;
  TShownFileWatch *FPreviewWatch = nullptr;
  TShownFileStamp FPreviewWarnedStamp;
  // Sizes kept while the panels are hidden.
  int FPreviewWidth = 800;
  int FLogPanelHeight = 206;
  QString FUpdateUrl;
  // File operations: the preview's answers, and files cut to the clipboard by us, whose rows leave
  // the list once a file manager has moved them away.
  TPreviewHooks FPreviewHooks;
  QStringList FCutFiles;

  std::unique_ptr<TLogger> FLogger;
  std::unique_ptr<TLogPopupBox> FLogPopup;

  // Components.
  QStatusBar *dxstsbr = nullptr;
  QList<QLabel *> FStatusPanels;
  QWidget *dxpnlLog = nullptr;
  TLogView *cxrchdtLog = nullptr;
  QSplitter *FBottomSplitter = nullptr; // its handle is cxspltrBottom
  QWidget *dxpnlTop = nullptr;
  QSplitter *FRightSplitter = nullptr; // its handle is cxspltrRight
  QWidget *dxpnlLeft = nullptr;
  QLineEdit *btnFilter = nullptr;
  QTreeView *lstFile = nullptr;
  TSpreadSheetControl *dxsprdshtXls = nullptr;
  QMenu *dxbrpmn1 = nullptr;
};
