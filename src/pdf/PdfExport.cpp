/*
 * Batch-exports workbook files to PDF. ExportBooksToPdf checks the output folder, then
 * TPdfExportRun reuses one TWorkbook and one TSpreadSheetReportLink for every source. For each
 * source it loads the file, applies the page setup, enforces the minimum readable scale, and
 * writes either one PDF for the whole book or one PDF per sheet. The link lays pages out lazily:
 * setters only mark its layouts stale, and page count, scale queries and export rebuild them.
 * ExportReportToPdf judges each result by whether the file exists afterwards. Progress splits
 * 0–100 evenly among sources, with fixed sub-steps inside each source's share.
 */
#include "pdf/PdfExport.h"
#include "platform/SystemErrors.h"

#include "core/Errors.h"
#include "core/LogImpl.h"
#include "core/ProgressSink.h"
#include "sheet/Workbook.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <cmath>
#include <exception>

namespace {

// Rounded to the nearest integer, ties to the even neighbour, as every progress figure is. The
// value is first snapped to a millionth so that 1.15 x 50 counts as the tie 57.5 it stands for.
int RoundPercent(double AValue) { return static_cast<int>(std::nearbyint(std::round(AValue * 1e6) / 1e6)); }

// Goes to the caller's log callback when one is set, and otherwise to the global log, never to
// both.
void Emit(const TPdfLog &ALog, TLogLevel ALevel, const QString &AText) {
  if (ALog) {
    ALog(ALevel, AText);
    return;
  }
  LogAt(ALevel, AText);
}

QString ErrorText(const std::exception &AError) { return QString::fromUtf8(AError.what()); }

QString WithDelimiter(const QString &ADir) {
  // "out" becomes "out" plus the native separator; "out/" and "out\\" are returned unchanged.
  return ADir.endsWith(u'/') || ADir.endsWith(u'\\') ? ADir : ADir + QDir::separator();
}

// A file (not a folder) is there. A folder of the same name is no PDF to keep: the export tries
// and fails with a message instead of counting a skip as a success.
bool PdfExists(const QString &APath) {
  const QFileInfo info(APath);
  return info.exists() && !info.isDir();
}

} // namespace

// ---- TSpreadSheetReportLink

// The report is built when something asks for it (page count, scale, export), so a setup applied
// several times in a row lays a large sheet out once.
void TSpreadSheetReportLink::SetActive(bool AActive) {
  FActive = AActive;
  // Repeating SetActive(true) also marks the layouts stale, which is what the off/on pair in
  // EnforceMinReadableScale relies on.
  FBuilt = false;
}

void TSpreadSheetReportLink::RebuildReport() { FBuilt = false; }

void TSpreadSheetReportLink::EnsureBuilt() const {
  if (FBuilt) return;
  FLayouts.clear();
  // Set before the early return, so an inactive or empty link reports zero pages without laying
  // out again on every query.
  FBuilt = true;
  if (!FActive || !FDocument || FDocument->SheetCount() == 0) return;
  // In all-sheets mode every table-view sheet gets a layout; otherwise only the active sheet does,
  // and only if it is a table view.
  if (FAllSheets) {
    for (int i = 0; i < FDocument->SheetCount(); ++i)
      if (FDocument->Sheet(i).IsTableView()) FLayouts.push_back(LayoutSheet(*FDocument, i, FPage));
  } else if (FDocument->ActiveSheet().IsTableView()) {
    FLayouts.push_back(LayoutSheet(*FDocument, FDocument->ActiveSheetIndex(), FPage));
  }
}

int TSpreadSheetReportLink::PageCount() const {
  EnsureBuilt();
  int n = 0;
  for (const TSheetPrintLayout &lay : FLayouts) n += lay.PageCount();
  return n;
}

bool TSpreadSheetReportLink::DataProviderPresent() const { return PageCount() > 0; }

// The smallest ScalePercent among layouts that have pages, or 0 when none do; layouts at 80 and 65
// give 65.
int TSpreadSheetReportLink::RealScaleFactor() const {
  EnsureBuilt();
  int least = 0;
  for (const TSheetPrintLayout &lay : FLayouts)
    if (lay.PageCount() > 0) least = least == 0 ? lay.ScalePercent : std::min(least, lay.ScalePercent);
  return least;
}

int TSpreadSheetReportLink::FitScaleFactor() const {
  EnsureBuilt();
  int least = 0;
  for (const TSheetPrintLayout &lay : FLayouts) {
    if (lay.PageCount() == 0) continue;
    // FitPercent is preferred when it is positive, so this can differ from RealScaleFactor.
    const int p = lay.FitPercent > 0 ? lay.FitPercent : lay.ScalePercent;
    least = least == 0 ? p : std::min(least, p);
  }
  return least;
}

void TSpreadSheetReportLink::ExportToPDF(const QString &APath, const TPageProgress &AProgress) const {
  EnsureBuilt();
  if (!FDocument) throw TArgumentError(QStringLiteral("没有要导出的文档"));
  // QSaveFile writes beside the target and replaces it only on commit. If WriteSheetsPdf throws,
  // the file is never committed and the existing PDF is left as it was.
  QSaveFile out(APath);
  if (!out.open(QIODevice::WriteOnly))
    throw TFileIoError(QStringLiteral("无法写入文件 ") + APath + QStringLiteral("（") + Platform::TranslateSystemText(out.errorString()) +
                           QStringLiteral("）"),
                       APath);
  WriteSheetsPdf(out, *FDocument, FLayouts, QFileInfo(APath).completeBaseName(), FSourcePath, AProgress);
  if (!out.commit())
    throw TFileIoError(QStringLiteral("无法写入文件 ") + APath + QStringLiteral("（") + Platform::TranslateSystemText(out.errorString()) +
                           QStringLiteral("）"),
                       APath);
}

// ---- naming

QString BuildPdfFileName(const QString &ABookPath, const QString &ASheetName, const TPdfExportConfig &AConfig,
                         int AOutputIndex, const TNameClock &AClock) {
  // Numbering is on only when NumStart is positive; the index is offset by NumStart, and the width
  // is clamped to 0..10.
  const QString number = AConfig.NumStart > 0
                              ? FormatSeqNumber(AConfig.NumStart + AOutputIndex, std::clamp(AConfig.IndexWidth, 0, 10))
                              : QString();
  QString tpl = AConfig.FileNameTpl;
  // With no template, per-sheet mode (1) names files by book and sheet, and every other mode by
  // book alone.
  if (tpl.isEmpty()) tpl = AConfig.OutputMode == 1 ? QStringLiteral("{book}_{sheet}") : QStringLiteral("{book}");
  const QString name = ExpandNameTemplate(tpl, ABookPath, ASheetName, number, AClock);
  QString full;
  // NumPos 1 puts the number after the name, 2 after the suffix, and any other value between
  // prefix and name.
  switch (AConfig.NumPos) {
  case 1: full = AConfig.Prefix + name + number + AConfig.Suffix; break;
  case 2: full = AConfig.Prefix + name + AConfig.Suffix + number; break;
  default: full = AConfig.Prefix + number + name + AConfig.Suffix; break;
  }
  return StripFileName(full);
}

// ---- steps

bool SheetHasData(const TSheet &ASheet) {
  const TCellRange used = ASheet.UsedArea();
  // An inverted range, or one whose right or bottom edge is negative, counts as no data.
  return used.Right >= used.Left && used.Bottom >= used.Top && used.Right >= 0 && used.Bottom >= 0;
}

void ApplyPageSetup(TSpreadSheetReportLink &ALink, const TPdfExportConfig &AConfig) {
  TPrinterPage &page = ALink.PrinterPage();
  // Any PaperSize outside 1..3 takes the default branch.
  switch (AConfig.PaperSize) {
  case 1: page.DMPaper = 8; break;
  case 2: page.DMPaper = 1; break;
  case 3: page.DMPaper = 5; break;
  default: page.DMPaper = 9; break;
  }
  page.Orientation = AConfig.Orientation == 1 ? TPageOrientation::poLandscape : TPageOrientation::poPortrait;
  // Fitting to one page across keeps columns together. Otherwise the sheet is printed at 100% and
  // may split.
  if (AConfig.NoSplitCols) {
    page.ScaleMode = TScaleMode::smFit;
    page.FitToPagesHorizontally = 1;
    page.FitToPagesVertically = 0;
  } else {
    page.ScaleMode = TScaleMode::smAdjust;
    page.ScaleFactor = 100;
  }
  // Cleared on every call so that a minimum raised for an earlier sheet or book does not carry
  // over; EnforceMinReadableScale may raise it again.
  page.MinFitScale = 0;
  ALink.RebuildReport();
}

void EnforceMinReadableScale(TSpreadSheetReportLink &ALink, const TPdfExportConfig &AConfig, const TPdfLog &ALog) {
  if (AConfig.NoSplitCols && AConfig.MinReadableScale > 0) {
    // Marking the layouts stale makes RealScaleFactor measure the plain fit scale under the setup
    // just applied.
    ALink.SetActive(false);
    ALink.SetActive(true);
    const int real = ALink.RealScaleFactor();
    // A real scale of 0 means no pages, so nothing is raised. With a minimum of 60 and a fit of
    // 45%, MinFitScale becomes 60.
    if (real > 0 && real < AConfig.MinReadableScale) {
      // Sheets the fit would shrink below the minimum are printed at the minimum instead (their
      // columns then spread over more pages); sheets that fit at a readable scale keep it.
      ALink.PrinterPage().MinFitScale = AConfig.MinReadableScale;
      Emit(ALog, TLogLevel::llInfo, QStringLiteral("列不分割缩放 %1% < 最小可读 %2%，改用 %3%")
                  .arg(real)
                  .arg(AConfig.MinReadableScale)
                  .arg(AConfig.MinReadableScale));
    }
  }
  // Needed in every case so the next query lays out with the final MinFitScale.
  ALink.RebuildReport();
}

bool ExportReportToPdf(TSpreadSheetReportLink &ALink, const TPdfExportConfig &AConfig, const QString &APdfPath,
                       const QString &ADisplayName, const TPageProgress &AProgress, const TPdfLog &ALog,
                       const TPdfWriteWrapper &AWrap, const QString &ASource) {
  if (!ALink.DataProviderPresent()) {
    Emit(ALog, TLogLevel::llWarning, QStringLiteral("导出PDF跳过：无可打印数据 ") + ADisplayName);
    return false;
  }
  // Measured after any minimum was applied, so this warns only when the layout still falls below
  // the threshold.
  const int real = ALink.RealScaleFactor();
  if (AConfig.NoSplitCols && AConfig.MinReadableScale > 0 && real > 0 && real < AConfig.MinReadableScale)
    Emit(ALog, TLogLevel::llWarning, QStringLiteral("导出 PDF 字号偏小 [") + ADisplayName +
               QStringLiteral("]：实际缩放 %1% < 最小可读阈值 %2%").arg(real).arg(AConfig.MinReadableScale));
  try {
    // AWrap receives the path, the source and this step, and decides how to run it. Exceptions
    // from either are caught below as a failed export.
    const std::function<void()> write = [&] { ALink.ExportToPDF(APdfPath, AProgress); };
    if (AWrap)
      AWrap(APdfPath, ASource, write);
    else
      write();
  } catch (const std::exception &e) {
    Emit(ALog, TLogLevel::llError, QStringLiteral("导出 PDF 失败 [") + ADisplayName + QStringLiteral("]：") + ErrorText(e));
    return false;
  }
  // Success is judged by the file on disk, so a wrapper that skips the write without throwing is
  // still reported as a failure. Layout warnings are only logged for PDFs that exist.
  if (PdfExists(APdfPath)) {
    for (const TSheetPrintLayout &lay : ALink.Layouts())
      for (const QString &warning : lay.Warnings) Emit(ALog, TLogLevel::llWarning, warning);
    Emit(ALog, TLogLevel::llInfo, QStringLiteral("导出PDF成功：") + APdfPath);
    return true;
  }
  Emit(ALog, TLogLevel::llError, QStringLiteral("导出 PDF 失败：文件未生成 ") + APdfPath);
  return false;
}

// ---- the run

namespace {

class TPdfExportRun {
public:
  // Only references are stored, so the config, progress sink, callbacks and wrapper must outlive
  // the run.
  TPdfExportRun(const TPdfExportConfig &AConfig, TProgressSink &AProgress, const std::function<void()> &AProcess,
                const TPdfLog &ALog, const TPdfWriteWrapper &AWrap)
      : FConfig(AConfig), FProgress(AProgress), FProcess(AProcess), FLog(ALog), FWrap(AWrap) {}

  void Run(const QStringList &ASources, int &ASucceeded, int &AFailed) {
    FDocument.CreateNew();
    FLink.SetComponent(&FDocument);
    // Mode 1 prints just the active sheet, which ExportSheets switches per sheet.
    FLink.SetPrintAllSheets(FConfig.OutputMode != 1);
    ApplyPageSetup(FLink, FConfig);
    FLink.SetActive(true);
    const int n = static_cast<int>(ASources.size());
    for (int i = 0; i < n; ++i) {
      ExportBook(ASources[i], i, n, ASucceeded, AFailed);
      FProgress.SetProgress(ProgressPercent(i, n));
      FProgress.SetMessage(QStringLiteral("已导出 %1 页 | 进度 %2/%3").arg(FTotalPages).arg(i + 1).arg(n));
      ProcessMessages();
    }
    // The link is detached and the document emptied, so the last book is not held after the run.
    FLink.SetComponent(nullptr);
    FDocument.CreateNew();
  }

  // The PDFs this run wrote (not those it left in place), in order.
  const QStringList &Written() const { return FWritten; }

private:
  void ProcessMessages() {
    if (FProcess) FProcess();
  }

  // "已导出 N 页 | what (M页)", built without arg() so that names holding "%1" stay as they are.
  QString PagesMessage(int ADone, const QString &AWhat, int APages) const {
    // With 120 pages done before, 30 done now, "a.xlsx" and 50 pages, this gives "已导出 150 页 |
    // a.xlsx (50页)".
    return QStringLiteral("已导出 ") + QString::number(FTotalPages + ADone) + QStringLiteral(" 页 | ") + AWhat +
           QStringLiteral(" (") + QString::number(APages) + QStringLiteral("页)");
  }

  // Moves the bar from AFrom to ATo (percent of the run) as pages are written.
  TPageProgress PageProgress(double AFrom, double ATo, int APages, const QString &AWhat) {
    return [=, this](int ADone) {
      // Only every tenth page, page 0 included, updates the bar. A non-positive page count is
      // ignored, which also prevents a division by zero.
      if (ADone % 10 != 0 || APages <= 0) return;
      // From 50 to 100 over 40 pages, page 20 gives 50 + 50 × 20 / 40 = 75.
      FProgress.SetProgress(RoundPercent(AFrom + (ATo - AFrom) * ADone / APages));
      FProgress.SetMessage(PagesMessage(ADone, AWhat, APages));
      ProcessMessages();
    };
  }

  void ExportBook(const QString &APath, int AIndex, int ACount, int &ASucceeded, int &AFailed) {
    const QString fileName = ExtractFileName(APath);
    const double i = AIndex, n = ACount;
    if (!QFileInfo(APath).isFile()) {
      Emit(FLog, TLogLevel::llWarning, QStringLiteral("导出PDF跳过：文件不存在 ") + APath);
      ++AFailed;
      return;
    }
    FProgress.SetMessage(QStringLiteral("正在加载 ") + fileName + QStringLiteral("..."));
    // Loading is shown at 15% of this book's share: book 1 of 2 gives 1.15 × 50 = 57.5, which
    // rounds to 58.
    FProgress.SetProgress(RoundPercent((i + 0.15) * 100 / n));
    try {
      FDocument.CreateNew();
      FLink.SetComponent(&FDocument);
      FDocument.LoadFromFile(APath);
    } catch (const std::exception &e) {
      Emit(FLog, TLogLevel::llError, QStringLiteral("导出PDF加载失败[") + fileName + QStringLiteral("]：") + ErrorText(e));
      ++AFailed;
      // The partly loaded book is discarded, so the next source starts from an empty document.
      FDocument.CreateNew();
      return;
    }
    FLink.SetComponent(&FDocument);
    // The source path travels into the written PDF and to the wrapper as ASource.
    FLink.SetSourcePath(APath);
    FProgress.SetMessage(QStringLiteral("正在分析页面 ") + fileName + QStringLiteral("..."));
    FProgress.SetProgress(RoundPercent((i + 0.3) * 100 / n));
    // The setup is applied to the whole book before the mode is chosen. The whole-book path
    // applies it again after deleting sheets.
    ApplyPageSetup(FLink, FConfig);
    EnforceMinReadableScale(FLink, FConfig, FLog);
    if (FConfig.OutputMode == 1)
      ExportSheets(APath, fileName, AIndex, ACount, ASucceeded, AFailed);
    else
      ExportWholeBook(APath, fileName, AIndex, ACount, ASucceeded, AFailed);
  }

  void ExportWholeBook(const QString &APath, const QString &AFileName, int AIndex, int ACount, int &ASucceeded,
                       int &AFailed) {
    const double i = AIndex, n = ACount;
    try {
      // The check comes before any deletion; a book with no table-view sheet holding data counts
      // as failed.
      bool anyLeft = false;
      for (int s = 0; s < FDocument.SheetCount(); ++s)
        anyLeft = anyLeft || (FDocument.Sheet(s).IsTableView() && SheetHasData(FDocument.Sheet(s)));
      if (!anyLeft) {
        Emit(FLog, TLogLevel::llWarning, QStringLiteral("导出PDF跳过：无有效数据 ") + AFileName);
        ++AFailed;
        return;
      }
      // Deleting from the end keeps the indexes of sheets not yet visited valid.
      for (int s = FDocument.SheetCount() - 1; s >= 0; --s)
        if (!FDocument.Sheet(s).IsTableView() || !SheetHasData(FDocument.Sheet(s))) FDocument.DeleteSheet(s);
      ApplyPageSetup(FLink, FConfig);
      EnforceMinReadableScale(FLink, FConfig, FLog);
      const int pages = FLink.PageCount();
      FProgress.SetProgress(RoundPercent((i + 0.5) * 100 / n));
      // The index advances even when the file is then skipped as existing, so numbers follow each
      // output's position in the run, not the count of files written.
      const QString name = BuildPdfFileName(APath, QString(), FConfig, FOutputIndex);
      const QString pdfPath = WithDelimiter(FConfig.OutputDir) + name + QStringLiteral(".pdf");
      ++FOutputIndex;
      // A PDF already in place counts as a success but is added neither to Written nor to the page
      // total.
      if (!FConfig.Overwrite && PdfExists(pdfPath)) {
        Emit(FLog, TLogLevel::llInfo, QStringLiteral("导出PDF跳过：文件已存在 ") + pdfPath);
        ++ASucceeded;
        return;
      }
      FProgress.SetMessage(PagesMessage(0, AFileName, pages));
      if (ExportReportToPdf(FLink, FConfig, pdfPath, AFileName,
                            PageProgress((i + 0.5) * 100 / n, (i + 1) * 100 / n, pages, AFileName), FLog, FWrap,
                            APath)) {
        ++ASucceeded;
        FTotalPages += pages;
        FWritten << pdfPath;
      } else {
        ++AFailed;
      }
    } catch (const std::exception &e) {
      Emit(FLog, TLogLevel::llError, QStringLiteral("导出PDF失败[") + AFileName + QStringLiteral("]：") + ErrorText(e));
      ++AFailed;
    }
  }

  void ExportSheets(const QString &APath, const QString &AFileName, int AIndex, int ACount, int &ASucceeded,
                    int &AFailed) {
    const double i = AIndex, n = ACount;
    const int m = FDocument.SheetCount();
    for (int j = 0; j < m; ++j) {
      const TSheet &sheet = FDocument.Sheet(j);
      // Sheets that are not table views, or that hold no data, produce no file and no number.
      if (!sheet.IsTableView() || !SheetHasData(sheet)) continue;
      const QString caption = sheet.Name();
      const QString display = AFileName + QStringLiteral("/") + caption;
      try {
        FDocument.SetActiveSheetIndex(j);
        ApplyPageSetup(FLink, FConfig);
        EnforceMinReadableScale(FLink, FConfig, FLog);
        const int pages = FLink.PageCount();
        const double from = (i + 0.4 + (j + 1) * 0.6 / m) * 100 / n;
        FProgress.SetProgress(RoundPercent(from));
        const QString name = BuildPdfFileName(APath, StripFileName(caption), FConfig, FOutputIndex);
        const QString pdfPath = WithDelimiter(FConfig.OutputDir) + name + QStringLiteral(".pdf");
        ++FOutputIndex;
        if (!FConfig.Overwrite && PdfExists(pdfPath)) {
          Emit(FLog, TLogLevel::llInfo, QStringLiteral("导出PDF跳过：文件已存在 ") + pdfPath);
          ++ASucceeded;
          // Needed here because continue skips the call at the end of the loop.
          ProcessMessages();
          continue;
        }
        FProgress.SetMessage(PagesMessage(0, display, pages));
        const double to = (i + 0.4 + (j + 2) * 0.6 / m) * 100 / n;
        if (ExportReportToPdf(FLink, FConfig, pdfPath, display,
                              PageProgress(from, std::min(to, (i + 1) * 100 / n), pages, display), FLog, FWrap,
                              APath)) {
          ++ASucceeded;
          FTotalPages += pages;
          FWritten << pdfPath;
        } else {
          ++AFailed;
        }
      } catch (const std::exception &e) {
        Emit(FLog, TLogLevel::llError, QStringLiteral("导出PDF失败[") + display + QStringLiteral("]：") + ErrorText(e));
        ++AFailed;
      }
      ProcessMessages();
    }
  }

  const TPdfExportConfig &FConfig;
  TProgressSink &FProgress;
  const std::function<void()> &FProcess;
  const TPdfLog &FLog;
  const TPdfWriteWrapper &FWrap;
  TWorkbook FDocument;
  TSpreadSheetReportLink FLink;
  int FTotalPages = 0;
  // Shared by all books, so numbering continues through the whole run.
  int FOutputIndex = 0;
  QStringList FWritten;
};

} // namespace

bool ExportBooksToPdf(const QStringList &ASources, const TPdfExportConfig &AConfig, int &ASucceeded, int &AFailed,
                      TProgressSink *AProgress, const std::function<void()> &AProcessMessages, const TPdfLog &ALog,
                      QStringList *AWritten, const TPdfWriteWrapper &AWrap) {
  // Zeroed before any check, so early returns report 0 and 0.
  ASucceeded = 0;
  AFailed = 0;
  if (AConfig.OutputDir.isEmpty() || !QFileInfo(AConfig.OutputDir).isDir()) {
    Emit(ALog, TLogLevel::llError, QStringLiteral("导出PDF失败：输出目录无效 ") + AConfig.OutputDir);
    return false;
  }
  // true means the run took place, whatever its failure count; false only for a bad folder or an
  // empty source list.
  if (ASources.isEmpty()) return false;
  TNullProgressSink none;
  // Without a sink, the local null sink lasts exactly as long as the run that refers to it.
  TPdfExportRun run(AConfig, AProgress ? *AProgress : none, AProcessMessages, ALog, AWrap);
  run.Run(ASources, ASucceeded, AFailed);
  // Appended, so any entries already in the caller's list are kept.
  if (AWritten) *AWritten << run.Written();
  return true;
}
