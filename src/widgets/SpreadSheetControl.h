#pragma once
// The spreadsheet control: one workbook document shown through the grid view, with a tab per
// visible sheet, loading with progress reports, and the document's modified flag.
//
// Usage:
//   TSpreadSheetControl control;
//   connect(&control, &TSpreadSheetControl::Progress, ...);      // percentages while loading
//   control.LoadFromFile(path);     // throws TTabulyxError; the shown document stays as it was
//   SaveSpreadSheetAtomic(&control.Document(), path);  control.SetModified(false);
//                                   // TFileChangedError when another program wrote path since
//
// Loading reads into a new document and shows it only once it is complete, so a failed load
// leaves the control with the document it had.

#include "sheet/CellTypes.h"

#include <QWidget>
#include <memory>

class QIODevice;
class QLabel;
class QTabBar;
class TSpreadSheetModel;
class TSpreadSheetView;
class TWorkbook;

class TSpreadSheetControl : public QWidget {
  Q_OBJECT
public:
  explicit TSpreadSheetControl(QWidget *AParent = nullptr);
  ~TSpreadSheetControl() override;

  TWorkbook &Document() { return *FDocument; }
  const TWorkbook &Document() const { return *FDocument; }
  // Back to a new empty document (one sheet), not modified.
  void NewDocument();
  // Reads the whole stream and loads it as a workbook (AName names it in error messages); the
  // document belongs to no file.
  void LoadFromStream(QIODevice &AStream, const QString &AName);
  // Loads the workbook file; the document remembers the state of the file it was read from
  // (LoadedFileStamp), which the safe save checks. Progress reaches 100 once it is shown.
  void LoadFromFile(const QString &APath);

  // A line above the grid telling why nothing is shown (a failed load); the next document shown
  // removes it.
  void ShowMessage(const QString &AText);
  QString Message() const;

  bool Modified() const;
  void SetModified(bool AModified);

  TSpreadSheetModel *Model() const { return FModel; }
  TSpreadSheetView *View() const { return FView; }
  // The active sheet is a worksheet with a cell grid (not a chart sheet).
  bool ActiveSheetIsTableView() const;
  int ActiveSheetIndex() const;
  // Makes the sheet active (a hidden one is shown without a tab); false when there is none.
  bool SetActiveSheetByName(const QString &AName);
  void SetActiveSheetIndex(int AIndex);
  QTabBar *SheetTabs() const { return FTabs; }

signals:
  void ModifiedChanged();
  void Progress(int APercent);

private:
  void ShowDocument();
  void RebuildTabs();

  std::unique_ptr<TWorkbook> FDocument;
  TSpreadSheetModel *FModel = nullptr;
  TSpreadSheetView *FView = nullptr;
  QTabBar *FTabs = nullptr;
  QLabel *FMessage = nullptr;
  bool FUpdatingTabs = false;
};
