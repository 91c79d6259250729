#pragma once
// The advanced search dialog: the option grid over the search engine, the hits listed as they are
// found and counted in the caption, the results workbook written (and opened) when a path is set,
// a hit opened by double-click, and the workbooks with hits handed back to the main window. The
// dialog stays open after a search; "关闭" closes it. Options are kept in "XlsSearchForm" (the
// keyword excepted).

#include "batch/OptionRows.h"
#include "tools/XlsSearchEngine.h"
#include "widgets/BaseDialogFrm.h"

#include <QStringList>
#include <functional>
#include <vector>

class TPropertyGrid;
class TPropertyRow;

class TXlsSearchForm : public TBaseDialogForm {
  Q_OBJECT
public:
  // Opens a workbook for the user at a cell (ASheet empty and ARow/ACol -1: no cell). The main
  // window passes its OpenWorkbook; without one nothing opens.
  using TOpenWorkbook = std::function<void(const QString &APath, const QString &ASheet, int ARow, int ACol)>;

  explicit TXlsSearchForm(QWidget *AParent = nullptr);
  ~TXlsSearchForm() override;

  // The main window's operations, all files first. Each keeps the trimmed .xlsx/.xls paths
  // without repeats (case ignored); SetSelectedFiles logs the two counts.
  void SetAllFiles(const QStringList *AList);
  void SetSelectedFiles(const QStringList *AList);
  // Clears AList; when "完成后在主列表选中命中文件" was on at the last search, fills it with the
  // workbooks that had hits, in result order without repeats.
  void GetHitFiles(QStringList *AList) const;
  QString GetIniSectionName() const override { return QStringLiteral("XlsSearchForm"); }
  void SetOpenWorkbook(TOpenWorkbook AOpen) { FOpenWorkbook = std::move(AOpen); }

  // Handlers (connected in the constructor).
  void btnOKClick();
  void lstBookDblClick();
  void edRowChange(TPropertyRow *ARow);

  TPropertyGrid *Grid() const { return FGrid; }
  const std::vector<TSearchResult> &Results() const { return FResults; }
  bool HitLimit() const { return FHitLimit; }

protected:
  void FormCreate() override;
  void FormDestroy() override;

private:
  void ReadConfig();
  void RunSearch(const QStringList &APaths);
  void ExportResults();

  QStringList FAllFiles, FSelectedFiles;
  std::vector<TSearchResult> FResults;
  bool FInitializing = false;
  bool FHitLimit = false;
  bool FSearched = false;
  TSearchConfig FCfg; // the options as read at the start of the last search
  QString FExportUsed; // where the last export went (possibly the alternative path)
  TOptionRows FRows;
  TPropertyGrid *FGrid = nullptr;
  TOpenWorkbook FOpenWorkbook;
};
