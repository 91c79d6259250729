/*
 * Defines the option rows of the PDF batch export, turns them into a TPdfExportConfig, and lists
 * and runs the planned PDF files. DefineRows builds the rows once, and RowChanged keeps the
 * file-name template in step with the output mode. ScanSources fills FMeta with one item per
 * sheet, which BuildPlan then reads together with ReadConfig. RunBatch reads the config again,
 * creates the default folder if needed, hands the sources to ExportBooksToPdf and stores the
 * results as counters and in the read-only result row. Combo texts become config codes by their
 * position in the item lists below, so the order of those lists is part of the config format.
 */
#include "pdf/XlsToPdfEngine.h"

#include "batch/RunJournal.h"
#include "core/NamingUtils.h"
#include "core/TextUtils.h"
#include "platform/AppPaths.h"
#include "scan/WorkbookScan.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QHash>
#include <algorithm>

namespace {

// Default template for one PDF per workbook; AdjustTemplate recognises it, ignoring case, as a
// default that follows the mode.
const QString KBookTpl = QStringLiteral("{book}");
// Default template for one PDF per sheet; ReadConfig also uses it when the template row is empty
// in that mode.
const QString KSheetTpl = QStringLiteral("{book}_{sheet}");

// Position is the mode code: 0 gives one PDF per workbook and 1 gives one PDF per sheet, as
// ModeItem and ReadConfig read it.
QStringList ModeItems() { return {QStringLiteral("每文件一个PDF"), QStringLiteral("每工作表一个PDF")}; }
// Position is the TPdfExportConfig::NumPos code 0, 1 or 2; text that matches no item reads as 0.
QStringList NumPosItems() { return {QStringLiteral("前缀后"), QStringLiteral("模板后"), QStringLiteral("末尾")}; }
QStringList OrientationItems() { return {QStringLiteral("纵向"), QStringLiteral("横向")}; }
QStringList PaperItems() {
  return {QStringLiteral("A4"), QStringLiteral("A3"), QStringLiteral("Letter"), QStringLiteral("Legal")};
}

// Returns a copy of ADef with its category set, so each row can be placed in its group as it is
// added.
TOptionRowDef In(TOptionRowDef ADef, const QString &ACategory) {
  ADef.Category = ACategory;
  return ADef;
}

} // namespace

// Any code other than 1, including out-of-range ones, gives the per-workbook item.
QString TXlsToPdfEngine::ModeItem(int AMode) { return ModeItems().value(AMode == 1 ? 1 : 0); }

// The "pdf" folder beside the program (portable use); where the program's folder cannot be
// written (an installed program), the "pdf" folder of the user's program data.
QString TXlsToPdfEngine::DefaultOutputDir() {
  // The path is computed on every call. RunBatch compares against it, so the default must resolve
  // the same way at definition time and at run time.
  QString base = AppPaths::ExecutableDir();
  if (!AppPaths::IsDirWritable(base)) {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    // When Qt reports no data location, the program folder stays the base even though it cannot be
    // written.
    if (!data.isEmpty()) base = data;
  }
  return QDir::toNativeSeparators(QDir(base).filePath(QStringLiteral("pdf")));
}

QStringList TXlsToPdfEngine::PlanColumns() const {
  return {QStringLiteral("序号"),     QStringLiteral("工作簿"),    QStringLiteral("工作表"),
          QStringLiteral("导出模式"), QStringLiteral("PDF文件名"), QStringLiteral("状态")};
}

QString TXlsToPdfEngine::ReceivedLine(int ACount) const {
  return QStringLiteral("导出PDF：接收 ") + QString::number(ACount) + QStringLiteral(" 个目标工作簿");
}

QString TXlsToPdfEngine::SummaryLine() const {
  return CounterText(QStringLiteral("导出 PDF 完成：成功 %1 个，失败 %2 个"), {"succeeded", "failed"});
}

void TXlsToPdfEngine::DefineRows() {
  const QString out = QStringLiteral("输出设置"), page = QStringLiteral("页面设置"), result = QStringLiteral("导出结果");
  // The default directory is taken when the rows are defined; LoadSettings can later replace it
  // with a stored one.
  TOptionRowDef dir = TextRow(QStringLiteral("rowOutputDir"), QStringLiteral("输出目录"), DefaultOutputDir());
  dir.Editor = TRowEditor::reFolder;
  Rows().Add(In(dir, out));
  Rows().Add(In(ComboRow(QStringLiteral("rowOutputMode"), QStringLiteral("导出模式"), ModeItems(), ModeItems()[0]), out));
  Rows().Add(In(CheckRow(QStringLiteral("rowOverwrite"), QStringLiteral("覆盖已有文件"), false), out));
  Rows().Add(In(TextRow(QStringLiteral("rowFileNameTpl"), QStringLiteral("文件名模板"), KBookTpl), out));
  Rows().Add(In(TextRow(QStringLiteral("rowPrefix"), QStringLiteral("前缀")), out));
  Rows().Add(In(TextRow(QStringLiteral("rowSuffix"), QStringLiteral("后缀")), out));
  Rows().Add(In(SpinRow(QStringLiteral("rowNumStart"), QStringLiteral("序号起始值(0=不编号)"), 0, 0, 99999), out));
  Rows().Add(In(SpinRow(QStringLiteral("rowIndexWidth"), QStringLiteral("序号位数(0=自动)"), 2, 0, 10), out));
  Rows().Add(In(ComboRow(QStringLiteral("rowNumPos"), QStringLiteral("序号位置"), NumPosItems(), NumPosItems()[0]), out));
  Rows().Add(In(CheckRow(QStringLiteral("rowNoSplitCols"), QStringLiteral("列不分割 (压至 1 页宽)"), true), page));
  // The orientation defaults to item 1, landscape.
  Rows().Add(In(ComboRow(QStringLiteral("rowPaperOrientation"), QStringLiteral("纸张方向"), OrientationItems(),
                         OrientationItems()[1]),
                page));
  Rows().Add(In(ComboRow(QStringLiteral("rowPaperSize"), QStringLiteral("纸张大小"), PaperItems(), PaperItems()[0]), page));
  Rows().Add(In(SpinRow(QStringLiteral("rowMinReadableScale"), QStringLiteral("最小可读缩放告警 (%)"), 40, 0, 100), page));
  // The row is made read-only in UpdateRowStates; only RunBatch writes it.
  TOptionRowDef count = SpinRow(QStringLiteral("rowExportedCount"), QStringLiteral("已导出文件数"), 0, 0, 1000000000);
  count.WindowOnly = true;
  Rows().Add(In(count, result));
}

void TXlsToPdfEngine::UpdateRowStates() {
  // The base runs first, so the read-only flag set afterwards is not undone by the base's state
  // update.
  TBatchEngine::UpdateRowStates();
  Rows().SetReadOnly(QStringLiteral("rowExportedCount"), true);
}

void TXlsToPdfEngine::RowChanged(const QString &ARow) {
  if (ARow == QLatin1String("rowOutputMode")) AdjustTemplate();
}

void TXlsToPdfEngine::AdjustTemplate() {
  const QString tpl = Rows().ReadRowText(QStringLiteral("rowFileNameTpl"));
  // A template the user has changed stays as typed. For example, "{book}_x" stays, while "{BOOK}"
  // is swapped because SameText ignores case.
  if (!SameText(tpl, KBookTpl) && !SameText(tpl, KSheetTpl)) return;
  const bool perSheet = SameText(Rows().ReadRowText(QStringLiteral("rowOutputMode")), ModeItems()[1]);
  Rows().SetValue(QStringLiteral("rowFileNameTpl"), perSheet ? KSheetTpl : KBookTpl);
}

QString TXlsToPdfEngine::CheckOptions() const {
  if (Rows().ReadRowText(QStringLiteral("rowOutputDir")).isEmpty()) return QStringLiteral("输出目录未设置，请在设置中指定。");
  return {};
}

TPdfExportConfig TXlsToPdfEngine::ReadConfig() const {
  const TOptionRows &rows = Rows();
  TPdfExportConfig cfg;
  cfg.OutputDir = rows.ReadRowText(QStringLiteral("rowOutputDir"));
  // The mode is compared without case. Orientation, paper size and number position below need an
  // exact item match and otherwise fall to code 0.
  cfg.OutputMode = SameText(rows.ReadRowText(QStringLiteral("rowOutputMode")), ModeItems()[1]) ? 1 : 0;
  cfg.Overwrite = rows.ReadRowBool(QStringLiteral("rowOverwrite"));
  cfg.FileNameTpl = rows.ReadRowText(QStringLiteral("rowFileNameTpl"));
  // An empty template falls back to the default of the chosen mode, so a file name is never built
  // from nothing.
  if (cfg.FileNameTpl.isEmpty()) cfg.FileNameTpl = cfg.OutputMode == 1 ? KSheetTpl : KBookTpl;
  cfg.Prefix = rows.ReadRowText(QStringLiteral("rowPrefix"), false);
  cfg.Suffix = rows.ReadRowText(QStringLiteral("rowSuffix"), false);
  // A negative start becomes 0, which the row label treats as no numbering.
  cfg.NumStart = std::max(0, rows.ReadRowInt(QStringLiteral("rowNumStart"), 0));
  cfg.IndexWidth = std::clamp(rows.ReadRowInt(QStringLiteral("rowIndexWidth"), 2), 0, 10);
  const QString pos = rows.ReadRowText(QStringLiteral("rowNumPos"));
  cfg.NumPos = pos == NumPosItems()[1] ? 1 : pos == NumPosItems()[2] ? 2 : 0;
  cfg.NoSplitCols = rows.ReadRowBool(QStringLiteral("rowNoSplitCols"));
  cfg.Orientation = rows.ReadRowText(QStringLiteral("rowPaperOrientation")) == OrientationItems()[1] ? 1 : 0;
  const QString paper = rows.ReadRowText(QStringLiteral("rowPaperSize"));
  // For example, "Letter" gives 2, and any unknown text gives 0 (A4).
  cfg.PaperSize = paper == PaperItems()[1] ? 1 : paper == PaperItems()[2] ? 2 : paper == PaperItems()[3] ? 3 : 0;
  cfg.MinReadableScale = std::clamp(rows.ReadRowInt(QStringLiteral("rowMinReadableScale"), 40), 0, 100);
  return cfg;
}

void TXlsToPdfEngine::ScanSources(TProgressSink *AProgress) { FMeta = ScanPdfSources(FSourceFiles, AProgress); }

// The first pass collects, per workbook, the sheet names of items that loaded. The second pass
// emits plan rows. A load failure gives a row with status code 1 and uses no index. Per-sheet mode
// gives one row per sheet. Per-workbook mode gives one row at the start of each run of items with
// the same BookPath. For example, A/s1, A/s2, B/s1 give files 0 and 1 per workbook, or 0, 1 and 2
// per sheet.
void TXlsToPdfEngine::BuildPlan() {
  FPlan.clear();
  QHash<QString, QStringList> sheetsByBook;
  for (const auto &item : FMeta)
    if (item->LoadMsg.isEmpty() && !item->SheetName.isEmpty()) sheetsByBook[item->BookPath] << item->SheetName;
  const TPdfExportConfig cfg = ReadConfig();
  const QString modeText = ModeItem(cfg.OutputMode);
  int j = 0;
  QString previous;
  bool first = true;
  for (const auto &item : FMeta) {
    const QString fileName = ExtractFileName(item->BookPath);
    // "New" means the path differs from the previous item's, so a workbook's sheets are expected
    // next to each other in FMeta.
    const bool newBook = first || item->BookPath != previous;
    first = false;
    previous = item->BookPath;
    // A failed item still updates previous above, so a later item from the same workbook does not
    // count as a new workbook.
    if (!item->LoadMsg.isEmpty()) {
      AddPlanEntry(1, {fileName, QStringLiteral("-"), modeText, QString()}, QStringLiteral("加载失败：") + item->LoadMsg);
      continue;
    }
    if (cfg.OutputMode == 1) {
      // An empty sheet is reported as empty even when it is also hidden. Both kinds are still
      // planned for export.
      const QString status = item->RowCount <= 0 ? QStringLiteral("空表（待导出）")
                             : item->IsHidden    ? QStringLiteral("隐藏（待导出）")
                                                 : QStringLiteral("待导出");
      // The sheet name passes through StripFileName before it is built into the file name; j is
      // the running index across all planned files.
      const QString pdf = BuildPdfFileName(item->BookPath, StripFileName(item->SheetName), cfg, j) + QStringLiteral(".pdf");
      AddPlanEntry(0, {fileName, item->SheetName, modeText, pdf}, status);
      ++j;
    } else if (newBook) {
      const QStringList sheets = sheetsByBook.value(item->BookPath);
      const QString pdf = BuildPdfFileName(item->BookPath, QString(), cfg, j) + QStringLiteral(".pdf");
      // In per-workbook mode, all sheet names are shown joined with ';', or "-" when no sheet
      // loaded.
      AddPlanEntry(0, {fileName, sheets.isEmpty() ? QStringLiteral("-") : sheets.join(u';'), modeText, pdf},
                   QStringLiteral("待导出"));
      ++j;
    }
  }
}

// The count is reset first, so a run that throws or stops early shows 0 and not the previous
// result.
void TXlsToPdfEngine::RunBatch(TProgressSink *AProgress) {
  FExportedCount = 0;
  int succeeded = 0, failed = 0;
  const TPdfExportConfig cfg = ReadConfig();
  // The default folder is the program's choice, not the user's: it is made when first needed.
  // A folder the user typed must exist.
  if (QDir::cleanPath(cfg.OutputDir) == QDir::cleanPath(DefaultOutputDir()) && !QFileInfo::exists(cfg.OutputDir))
    QDir().mkpath(cfg.OutputDir);
  // The return value records whether the run went through the list, and CloseAfterRun and the
  // dialog read it. Log lines go to the engine's log, and created files are collected in FCreated.
  FStarted = ExportBooksToPdf(FSourceFiles, cfg, succeeded, failed, AProgress, {},
                              [this](TLogLevel ALevel, const QString &AText) { Log(ALevel, AText); }, &FCreated,
                              [this](const QString &APdf, const QString &ASource, const std::function<void()> &AWrite) {
                                // Each PDF is written through the run journal together with its
                                // source workbook; AWrite performs the actual write.
                                JournaledWrite(Journal(), APdf, ASource, AWrite);
                              });
  FExportedCount = succeeded;
  AddCounter(QStringLiteral("succeeded"), succeeded);
  AddCounter(QStringLiteral("failed"), failed);
  // Mirrors the success count into the result row that the dialog shows after the run.
  Rows().SetValue(QStringLiteral("rowExportedCount"), QString::number(succeeded));
}
