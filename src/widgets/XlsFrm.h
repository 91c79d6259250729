#pragma once
// The stand-alone workbook viewer: one window, created on first use and reused, that shows a
// workbook when no desktop spreadsheet program is installed; Ctrl+S saves it back through the
// safe save. OpenWorkbook chooses between the installed program and this window; it sits here,
// below the tools and the main window, so that every window that lists workbooks can call it.

#include <QWidget>
#include <functional>

class QStatusBar;
class TShownFileWatch;
class TSpreadSheetControl;

class TXlsForm : public QWidget {
  Q_OBJECT
public:
  // The one viewer window, created (hidden) on first use; it lives until the program ends.
  static TXlsForm *Instance();
  // The viewer if it was created, else null.
  static TXlsForm *Existing();

  // Shows the workbook at AFilePath (the caption is its file name even when loading fails). Changes
  // to the workbook shown are offered for saving first; a cancel keeps it.
  void LoadFromFile(const QString &AFilePath);
  // Makes the sheet active (when ASheetName names one) and shows and selects the zero-based cell.
  void GotoCell(const QString &ASheetName, int ARow, int ACol);
  QString FilePath() const { return FFilePath; }

  void btnSaveClick();
  // Offers to save changed content before it is replaced or hidden: true to go on (saved, or the
  // user declined), false when the user cancelled or the save failed.
  bool ConfirmSave();
  // Ctrl+S (with or without further modifiers) saves; true when the key was used.
  bool FormKeyDown(QKeyEvent *AEvent);
  // Loads the workbook again when its file changed on disk and the viewer holds no edits; with
  // edits, says so in the status bar (a save then asks before it overwrites the newer file).
  void CheckFileOnDisk();

  TSpreadSheetControl *dxsprdsht1 = nullptr;
  QStatusBar *dxstsbr1 = nullptr;

protected:
  bool eventFilter(QObject *AObject, QEvent *AEvent) override;
  void keyPressEvent(QKeyEvent *AEvent) override;
  void closeEvent(QCloseEvent *AEvent) override;
  void changeEvent(QEvent *AEvent) override;

private:
  TXlsForm();
  void WatchKeys(QWidget *AWidget);
  bool Save();
  void LoadDocument(const QString &AFilePath, bool AReload);

  QString FFilePath;
  TShownFileWatch *FWatch = nullptr;
};

// Opens a workbook for the user: in the installed spreadsheet program when there is one, else in
// the viewer window (shown, not modal). Does nothing for an empty path or a missing file.
void OpenWorkbook(const QString &AFilePath);

// Replaces the question whether a spreadsheet program is installed (tests; null restores it).
void SetSpreadsheetAppDetector(std::function<bool()> ADetector);
