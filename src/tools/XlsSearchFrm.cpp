/*
 * Lets the user set search options in a property grid, runs TXlsSearchEngine over workbook paths
 * handed over by the main window, lists the hits, and optionally exports and opens a results
 * workbook. FormCreate builds FRows from DefineSearchRows, lays stored settings over the defaults
 * and fills the grid. Grid edits are mirrored into FRows by edRowChange, and FormDestroy writes
 * the kept rows back. A search reads FRows into FCfg, checks it, and runs the engine. FResults
 * then mirrors the list rows one for one, which double-click and GetHitFiles rely on.
 */
#include "tools/XlsSearchFrm.h"

#include "core/Errors.h"
#include "core/LogImpl.h"
#include "core/Settings.h"
#include "core/TextUtils.h"
#include "widgets/MessageBoxes.h"
#include "widgets/ProgressFrm.h"
#include "widgets/PropertyGrid.h"

#include <QFileInfo>
#include <QHash>
#include <QPushButton>
#include <QTreeWidget>

namespace {

// Any editor kind without its own case, including a text row, gets the plain text editor.
TPropertyEditor GridEditor(TRowEditor AEditor) {
  switch (AEditor) {
  case TRowEditor::reSpin: return TPropertyEditor::peSpin;
  case TRowEditor::reCombo: return TPropertyEditor::peCombo;
  case TRowEditor::reCheck: return TPropertyEditor::peCheck;
  default: return TPropertyEditor::peText;
  }
}

// What each option row does, shown below its caption as the row's tooltip.
QString SearchRowHint(const QString &ARow) {
  // Built on first use; a row name without an entry gets an empty hint through value().
  static const QHash<QString, QString> hints = {
      {QStringLiteral("rowKeyword"),
       QStringLiteral("要查找的文字；按“匹配方式”解释。")},
      {QStringLiteral("rowMatchMode"),
       QStringLiteral("包含：单元格中含有关键字即命中；全字匹配：整个单元格等于关键字；通配符：* 代表任意文字，? 代表一个字符；正则表达式：按正则规则匹配。")},
      {QStringLiteral("rowMatchCase"),
       QStringLiteral("匹配时区分英文字母大小写。")},
      {QStringLiteral("rowSearchValue"),
       QStringLiteral("在单元格的值和显示文本中查找。")},
      {QStringLiteral("rowSearchFormula"),
       QStringLiteral("在公式的文字中查找（例如查找引用了某张表的公式）。")},
      {QStringLiteral("rowSearchComment"),
       QStringLiteral("在单元格批注中查找。")},
      {QStringLiteral("rowSearchFileName"),
       QStringLiteral("也在工作簿的文件名中查找，文件名命中时记一条“文件名”类型的结果。")},
      {QStringLiteral("rowScope"),
       QStringLiteral("只在文件列表中选中的工作簿里查找，或在列表中的全部工作簿里查找。")},
      {QStringLiteral("rowSkipHeader"),
       QStringLiteral("每张工作表已用区域的第一行视为表头，不在其中查找。")},
      {QStringLiteral("rowSelectHits"),
       QStringLiteral("搜索完成后，在主窗口的文件列表中选中有命中结果的工作簿。")},
      {QStringLiteral("rowMaxResults"),
       QStringLiteral("找到这么多条结果后停止搜索；0 表示不限制。")},
      {QStringLiteral("rowOpenExport"),
       QStringLiteral("搜索完成后直接打开导出的结果工作簿。")},
      {QStringLiteral("rowExportPath"),
       QStringLiteral("搜索结果导出为这个 .xlsx 文件；文件被其他程序占用时，改用同一文件夹中带时间的文件名。")},
  };
  return hints.value(ARow);
}

// The trimmed .xlsx/.xls paths of AList without repeats (case ignored).
QStringList WorkbookPaths(const QStringList *AList) {
  QStringList out;
  // A null list yields an empty list.
  if (!AList) return out;
  TCaseInsensitiveSet seen;
  for (const QString &entry : *AList) {
    const QString path = TrimText(entry);
    const QString ext = QFileInfo(path).suffix().toLower();
    // The suffix is lowercased, so "A.XLSX" is kept; blank entries and other extensions are
    // dropped. Given " a.xls " and "A.XLS", only "a.xls" survives, because the set ignores case
    // and keeps the first spelling.
    if (path.isEmpty() || (ext != QLatin1String("xlsx") && ext != QLatin1String("xls"))) continue;
    if (seen.InsertNew(path)) out << path;
  }
  return out;
}

} // namespace

TXlsSearchForm::TXlsSearchForm(QWidget *AParent) : TBaseDialogForm(AParent) {
  setWindowTitle(QStringLiteral("高级搜索"));
  btnOK->setText(QStringLiteral("搜索"));
  // Neither default nor auto-default, so pressing Enter in the dialog does not start a search
  // through this button.
  btnOK->setDefault(false);
  btnOK->setAutoDefault(false);
  FGrid = new TPropertyGrid;
  FGrid->setObjectName(QStringLiteral("cxvrtclgrdBook"));
  FGrid->SetHeaderWidth(200);
  SetOptionGrid(FGrid);
  lstBook->setHeaderLabels({QStringLiteral("序号"), QStringLiteral("工作簿"), QStringLiteral("工作表"),
                            QStringLiteral("单元格"), QStringLiteral("类型"), QStringLiteral("内容片段")});
  const int widths[] = {-1, 180, 120, 70, 70, 240};
  // Column 0, the result number, keeps its default width; widths[0] is never read.
  for (int c = 1; c < 6; ++c) lstBook->setColumnWidth(c, widths[c]);
  lstBook->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lstBook->setSelectionBehavior(QAbstractItemView::SelectRows);
  lstBook->setSelectionMode(QAbstractItemView::SingleSelection);
  connect(FGrid, &TPropertyGrid::RowChanged, this, &TXlsSearchForm::edRowChange);
  connect(btnOK, &QPushButton::clicked, this, &TXlsSearchForm::btnOKClick);
  // A lambda drops the item and column arguments; the handler reads the current item itself.
  connect(lstBook, &QTreeWidget::itemDoubleClicked, this, [this] { lstBookDblClick(); });
  Initialize();
}

TXlsSearchForm::~TXlsSearchForm() { Finalize(); }

// ---------------------------------------------------------------- options

void TXlsSearchForm::FormCreate() {
  // While set, edRowChange ignores the change signals that SetText raises during filling.
  FInitializing = true;
  DefineSearchRows(FRows);
  // Stored options over the defaults (the keyword is never stored).
  const TIniFile ini(SettingsPath());
  const QString section = GetIniSectionName();
  // Each stored value is read with the current row value as its default, so a missing key keeps
  // the row default. A spin row that does not parse as a number falls back to 2000.
  for (const auto &[row, key] : SearchSettingKeys()) {
    const TOptionRowDef &def = FRows.Def(row);
    if (def.Editor == TRowEditor::reCheck)
      FRows.SetBool(row, ini.ReadBool(section, key, FRows.ReadRowBool(row)));
    else if (def.Editor == TRowEditor::reSpin)
      FRows.SetValue(row, QString::number(ini.ReadInteger(section, key, FRows.ReadRowInt(row, 2000))));
    else
      FRows.SetValue(row, ini.ReadString(section, key, FRows.Value(row)));
  }
  for (int i = 0; i < FRows.Count(); ++i) {
    const TOptionRowDef &def = FRows.Def(i);
    FGrid->AddCategory(def.Category, def.Category);
    TPropertyRow *row = FGrid->AddRow(def.Name, GridEditor(def.Editor), def.Caption, def.Category);
    row->SetHint(SearchRowHint(def.Name));
    if (def.Editor == TRowEditor::reCombo) row->SetItems(def.Items);
    if (def.Editor == TRowEditor::reSpin) row->SetLimits(def.Min, def.Max);
    row->SetText(FRows.Value(def.Name));
  }
  FInitializing = false;
}

void TXlsSearchForm::FormDestroy() {
  TIniFile ini(SettingsPath());
  const QString section = GetIniSectionName();
  // Only the keys in SearchSettingKeys are written, so the keyword is never stored.
  for (const auto &[row, key] : SearchSettingKeys()) {
    const TOptionRowDef &def = FRows.Def(row);
    if (def.Editor == TRowEditor::reCheck) ini.WriteBool(section, key, FRows.ReadRowBool(row));
    else if (def.Editor == TRowEditor::reSpin) ini.WriteInteger(section, key, FRows.ReadRowInt(row, 2000));
    else ini.WriteString(section, key, FRows.ReadRowText(row));
  }
}

void TXlsSearchForm::edRowChange(TPropertyRow *ARow) {
  // A null row or a change raised while filling the grid is ignored.
  if (FInitializing || !ARow) return;
  FRows.SetValue(ARow->Name(), ARow->Text());
  // Nothing couples: the export path row stays editable whatever the other rows say.
}

void TXlsSearchForm::ReadConfig() {
  // Copies every grid row again, whether or not a change signal fired, so FCfg reflects what the
  // grid shows. Grid rows that FRows does not define are skipped.
  for (TPropertyRow *row : FGrid->Rows())
    if (FRows.Has(row->Name())) FRows.SetValue(row->Name(), row->Text());
  FCfg = ReadSearchConfig(FRows);
}

// ---------------------------------------------------------------- lists from the main window

void TXlsSearchForm::SetAllFiles(const QStringList *AList) { FAllFiles = WorkbookPaths(AList); }

void TXlsSearchForm::SetSelectedFiles(const QStringList *AList) {
  FSelectedFiles = WorkbookPaths(AList);
  LogInfo(QStringLiteral("高级搜索：全部 %1 簿，选中 %2 簿").arg(FAllFiles.size()).arg(FSelectedFiles.size()));
}

void TXlsSearchForm::GetHitFiles(QStringList *AList) const {
  if (!AList) return;
  AList->clear();
  // The list stays empty before the first search or when the "select hits" row is off. Otherwise
  // it lists each workbook once, in first-hit order, ignoring case.
  if (!FSearched || !FCfg.SelectHits) return;
  TCaseInsensitiveSet seen;
  for (const TSearchResult &r : FResults)
    if (seen.InsertNew(r.BookPath)) *AList << r.BookPath;
}

// ---------------------------------------------------------------- search

void TXlsSearchForm::btnOKClick() {
  ReadConfig();
  const TSearchOptions &o = FCfg.Options;
  // The same checks Prepare makes, shown here as warnings before any engine is built.
  if (o.Keyword.isEmpty()) {
    TMessageBoxes::Warning(this, QStringLiteral("请输入搜索关键字。"));
    return;
  }
  if (!o.SearchValue && !o.SearchFormula && !o.SearchComment && !o.SearchFileName) {
    TMessageBoxes::Warning(this, QStringLiteral("请至少选择一类搜索目标。"));
    return;
  }
  // The selected workbooks are used unless the scope is all or nothing is selected. For example, 5
  // listed and 0 selected searches all 5.
  const QStringList &paths = FCfg.ScopeAll || FSelectedFiles.isEmpty() ? FAllFiles : FSelectedFiles;
  if (paths.isEmpty()) {
    TMessageBoxes::Warning(this, QStringLiteral("没有可搜索的工作簿，请先在主文件列表选择工作簿。"));
    return;
  }
  RunSearch(paths);
}

void TXlsSearchForm::RunSearch(const QStringList &APaths) {
  TXlsSearchEngine engine(FCfg.Options);
  // Prepare still reports invalid expressions or masks, which the checks above cannot see.
  const QString why = engine.Prepare();
  if (!why.isEmpty()) {
    // An invalid regular expression or wildcard mask: nothing is searched.
    TMessageBoxes::Error(this, why);
    return;
  }
  // Earlier results are discarded only after the keyword compiled, so a bad pattern leaves the
  // previous list in place.
  FResults.clear();
  FHitLimit = false;
  FSearched = true;
  lstBook->clear();
  QList<QTreeWidgetItem *> items;
  // The number column is the count of rows so far, starting at 1. The rows are added in one batch
  // after the run rather than one by one.
  engine.OnResult = [&items](const TSearchResult &r) {
    items << new QTreeWidgetItem(
        QStringList{QString::number(items.size() + 1), r.BookName, r.SheetName, r.CellRef, r.HitType, r.Snippet});
  };
  {
    TProgressGuard progress(QStringLiteral("正在搜索..."), this);
    TProgressWindowSink sink;
    lstBook->setUpdatesEnabled(false);
    // If the engine throws, the rows found so far are still shown and painting is restored before
    // the exception propagates. FResults stays empty then, so double-clicking those rows does
    // nothing.
    try {
      engine.RunSearch(APaths, &sink);
    } catch (...) {
      lstBook->addTopLevelItems(items);
      lstBook->setUpdatesEnabled(true);
      throw;
    }
    lstBook->addTopLevelItems(items);
    lstBook->setUpdatesEnabled(true);
  }
  // Copied in the same order as the rows, so a row index is a result index.
  FResults = engine.Results();
  FHitLimit = engine.HitLimit();
  const int count = int(FResults.size());
  setWindowTitle(FHitLimit ? QStringLiteral("高级搜索 - 命中 %1 条(已达上限)").arg(count)
                           : QStringLiteral("高级搜索 - 命中 %1 条").arg(count));
  LogInfo(QStringLiteral("高级搜索完成：关键字\"") + FCfg.Options.Keyword + QStringLiteral("\"，命中 %1 条").arg(count));
  // No export for an empty path or zero hits.
  if (!FCfg.ExportPath.isEmpty() && count > 0) ExportResults();
}

void TXlsSearchForm::ExportResults() {
  // Cleared first so that a failed export never leaves an older path to open.
  FExportUsed.clear();
  try {
    TProgressGuard progress(QStringLiteral("正在导出搜索结果..."), this);
    TProgressWindowSink sink;
    // The returned path can be a timestamped sibling when the target file is held by another
    // program, which is why FExportUsed, not ExportPath, is opened.
    FExportUsed = ExportSearchResults(FResults, FCfg.ExportPath, &sink);
  } catch (const std::exception &e) {
    const QString message = ErrorMessageOf(e);
    LogError(QStringLiteral("导出搜索结果 XLSX 失败：") + message);
    TMessageBoxes::Error(this, QStringLiteral("导出失败：") + message);
    return;
  }
  // The workbook opens without a sheet or cell (-1, -1), and only when the file exists and an open
  // callback is set.
  if (FCfg.OpenExport && QFileInfo::exists(FExportUsed) && FOpenWorkbook)
    FOpenWorkbook(FExportUsed, QString(), -1, -1);
}

void TXlsSearchForm::lstBookDblClick() {
  const QTreeWidgetItem *item = lstBook->currentItem();
  if (!item) return;
  const int index = lstBook->indexOfTopLevelItem(const_cast<QTreeWidgetItem *>(item));
  // Guards against rows without a matching result, as after an interrupted search.
  if (index < 0 || index >= int(FResults.size())) return;
  const TSearchResult &r = FResults[size_t(index)];
  if (!QFileInfo(r.BookPath).isFile()) {
    TMessageBoxes::Warning(this, QStringLiteral("文件不存在：") + r.BookPath);
    return;
  }
  // A file-name hit stores "-" as its sheet and -1 as its row and column, so the workbook opens
  // without selecting a sheet.
  if (FOpenWorkbook) FOpenWorkbook(r.BookPath, r.SheetName == QLatin1String("-") ? QString() : r.SheetName, r.RowIndex, r.ColIndex);
}
