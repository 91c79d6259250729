#pragma once
// Turns a list of workbooks into PDF files, one per workbook or one per sheet: picks the sheets
// worth printing, names the outputs, skips existing files unless told to replace them, keeps the
// fit to one page wide readable, and logs and counts every outcome.
//
// Usage:
//   TPdfExportConfig cfg;
//   cfg.OutputDir = "/tmp/out"; cfg.NoSplitCols = true; cfg.MinReadableScale = 40;
//   int ok = 0, failed = 0;
//   if (!ExportBooksToPdf({"/data/a.xlsx"}, cfg, ok, failed, &progressSink)) ...; // not started
//
// Caveats: runs in the calling (user-interface) thread and needs a QGuiApplication (fonts).
// Each PDF is written to a temporary file beside its target and renamed when complete, so a
// failed export leaves nothing behind.

#include "core/LogImpl.h"
#include "core/NamingUtils.h"
#include "pdf/PrintLayout.h"
#include "pdf/SheetRender.h"

#include <QString>
#include <QStringList>
#include <functional>

class TProgressSink;
class TSheet;
class TWorkbook;

struct TPdfExportConfig {
  QString OutputDir;
  int OutputMode = 0; // 0 one PDF per workbook, 1 one PDF per sheet
  bool Overwrite = false;
  QString FileNameTpl; // empty: "{book}" in mode 0, "{book}_{sheet}" in mode 1
  QString Prefix;
  QString Suffix;
  int NumStart = 0;   // <= 0: no number
  int IndexWidth = 0; // digits of the number, clamped to 0..10 (0 = as many as needed)
  int NumPos = 0;     // 0 after the prefix, 1 after the template part, 2 at the very end
  bool NoSplitCols = false;
  int Orientation = 0; // 0 portrait, 1 landscape
  int PaperSize = 0;   // 0 A4, 1 A3, 2 Letter, 3 Legal
  int MinReadableScale = 0; // percent; 0 disables the check
};

// The report over one document: which sheets it prints, its page setup, the built pages, and
// the export of those pages to a PDF file.
class TSpreadSheetReportLink {
public:
  void SetComponent(TWorkbook *ADocument) { FDocument = ADocument; FBuilt = false; }
  // The document's file, for the &F and &Z codes of headers and footers.
  void SetSourcePath(const QString &APath) { FSourcePath = APath; }
  TPrinterPage &PrinterPage() { return FPage; }
  const TPrinterPage &PrinterPage() const { return FPage; }
  // True: every worksheet of the document; false: the active sheet only.
  void SetPrintAllSheets(bool AAll) { FAllSheets = AAll; FBuilt = false; }
  bool Active() const { return FActive; }
  // An inactive report has no pages. Switching on, or RebuildReport, makes the next question
  // (pages, scale, export) build the report from the document and the page setup as they are.
  void SetActive(bool AActive);
  void RebuildReport();

  int PageCount() const;
  // Something to print: a worksheet with printed cells among the sheets the report covers.
  bool DataProviderPresent() const;
  // The smallest percentage the sheets are printed at (what a fit resulted in); 0 when nothing
  // is printed.
  int RealScaleFactor() const;
  // The percentage the fit alone gave, before any floor (smFit only; else RealScaleFactor).
  int FitScaleFactor() const;
  // Writes all pages through a temporary file; throws TFileIoError.
  void ExportToPDF(const QString &APath, const TPageProgress &AProgress = {}) const;
  const std::vector<TSheetPrintLayout> &Layouts() const { return FLayouts; }

private:
  void EnsureBuilt() const;
  TWorkbook *FDocument = nullptr;
  QString FSourcePath;
  TPrinterPage FPage;
  bool FAllSheets = true;
  bool FActive = false;
  mutable bool FBuilt = false;
  mutable std::vector<TSheetPrintLayout> FLayouts;
};

// Where the engine's log lines go; empty: the program's logger (LogInfo, LogWarning, LogError).
using TPdfLog = std::function<void(TLogLevel, const QString &)>;

// Carries out AWrite, which writes the PDF APdf made from ASource (and throws when it fails); the
// batch engine passes one that records the write in the run's journal. Empty: AWrite is called.
using TPdfWriteWrapper =
    std::function<void(const QString &APdf, const QString &ASource, const std::function<void()> &AWrite)>;

// The base file name (no folder, no ".pdf") of output AOutputIndex of a run.
QString BuildPdfFileName(const QString &ABookPath, const QString &ASheetName, const TPdfExportConfig &AConfig,
                         int AOutputIndex, const TNameClock &AClock = {});

// Runs the export. False when it could not start (no such output folder, empty list); true when
// it went through the list, whatever the counters say. AProcessMessages (optional) is called
// after each sheet, each workbook and every few pages so that a window stays painted. AWritten
// (optional) gets the path of every PDF written.
bool ExportBooksToPdf(const QStringList &ASources, const TPdfExportConfig &AConfig, int &ASucceeded,
                      int &AFailed, TProgressSink *AProgress = nullptr,
                      const std::function<void()> &AProcessMessages = {}, const TPdfLog &ALog = {},
                      QStringList *AWritten = nullptr, const TPdfWriteWrapper &AWrap = {});

// ---- the steps, for the engine and its tests

// The sheet's used range is not empty.
bool SheetHasData(const TSheet &ASheet);
// Paper, orientation and scale mode from the configuration.
void ApplyPageSetup(TSpreadSheetReportLink &ALink, const TPdfExportConfig &AConfig);
// Keeps a fit to one page wide from shrinking sheets below the minimum readable scale.
void EnforceMinReadableScale(TSpreadSheetReportLink &ALink, const TPdfExportConfig &AConfig, const TPdfLog &ALog = {});
// Exports the report and logs the outcome; false when nothing was written.
// AWrap/ASource: see TPdfWriteWrapper.
bool ExportReportToPdf(TSpreadSheetReportLink &ALink, const TPdfExportConfig &AConfig, const QString &APdfPath,
                       const QString &ADisplayName, const TPageProgress &AProgress = {}, const TPdfLog &ALog = {},
                       const TPdfWriteWrapper &AWrap = {}, const QString &ASource = QString());
