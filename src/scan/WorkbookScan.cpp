/*
 * Scans workbooks for the operation dialogs and turns each file into the records of ScanRecords.h.
 * Every read goes through ReadMetas: the fast ".xlsx" reader first, else a full load whose sheets
 * FullSheetMeta converts into the same TXlsxSheetMeta records, so each dialog maps only one kind
 * of record. ScanLists and ScanBooks run the per-file loop: build the cache key before reading,
 * answer from the dialog's cache when it holds the key, otherwise read, map and store what
 * succeeded. The full-load document and the metas buffer are locals of one scan call, reused from
 * file to file, while GFileReads counts attempted reads across all threads.
 */
#include "WorkbookScan.h"

#include "ScanCache.h"
#include "XlsxMetaReader.h"
#include "core/Errors.h"
#include "core/FileSafety.h"
#include "core/LogImpl.h"
#include "core/NamingUtils.h"
#include "core/ProgressSink.h"
#include "core/TextUtils.h"
#include "sheet/Workbook.h"

#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>

namespace {

// Counted from every thread that scans.
std::atomic<qint64> GFileReads{0};

// Called once a file is handled; a null sink means no progress is shown.
void Report(TProgressSink *AProgress, int AIndex, int ACount) {
  if (AProgress)
    AProgress->SetProgress(ProgressPercent(AIndex, ACount));
}

// The fast reader for ".xlsx" files. Returns false when the full load has to be taken: another
// extension, the reader declining, or the reader raising (logged, as the fallback is worth
// knowing about).
bool FastRead(const QString &APath, int AHeaderRows, int AGroupCol, const TXlsxProgressCallback &AOnProgress,
              std::vector<std::unique_ptr<TXlsxSheetMeta>> &AMetas) {
  // Starts empty so records of the previous file never survive a declined extension.
  AMetas.clear();
  if (!APath.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive))
    return false;
  // Counted before the attempt, so a file that then falls back to the full load is counted twice.
  ++GFileReads;
  int sheetCount = 0;
  try {
    // sheetCount is filled by the reader and not used further here.
    if (ReadXlsxSheetMetas(APath, AHeaderRows, sheetCount, AOnProgress, AGroupCol, AMetas))
      return true;
  } catch (const std::exception &e) {
    LogWarning(QStringLiteral("xlsx 快速路径失败[") + ExtractFileName(APath) + QStringLiteral("]，回退慢路径：") + ErrorMessageOf(e));
  }
  // The reader may have added records before declining or raising; they are dropped so that a
  // false return always leaves AMetas empty.
  AMetas.clear();
  return false;
}

// The spreadsheet document of one scan, created at the first full load and reused after that.
class TFullLoader {
public:
  // The returned document belongs to this loader and is replaced by the next Load, so a caller
  // must be done with it before loading another file. Exceptions from LoadFromFile are not caught
  // here; ReadMetas turns them into a message.
  const TWorkbook &Load(const QString &APath, TProgressSink *AProgress) {
    if (!FBook)
      FBook = std::make_unique<TWorkbook>();
    ++GFileReads;
    FBook->CreateNew();
    FBook->LoadFromFile(APath, AProgress);
    return *FBook;
  }

private:
  std::unique_ptr<TWorkbook> FBook;
};

// The sheets of one file as the fast reader's records: the fast reader for ".xlsx", else (or
// when it declines or fails) the full load turned into the same records, so that both paths go
// through one mapping per dialog. False with AError set when the full load failed.
bool ReadMetas(const QString &APath, int AHeaderRows, int AGroupCol, TFullLoader &ALoader, TProgressSink *ALoadProgress,
               const TXlsxProgressCallback &AOnFast, std::vector<std::unique_ptr<TXlsxSheetMeta>> &AMetas,
               QString &AError) {
  // AOnFast only reaches the fast reader and ALoadProgress only the full load.
  if (FastRead(APath, AHeaderRows, AGroupCol, AOnFast, AMetas))
    return true;
  try {
    // AGroupCol -1 means FullSheetMeta collects no group column texts.
    AMetas = FullSheetMetas(ALoader.Load(APath, ALoadProgress), AHeaderRows, AGroupCol);
    return true;
  } catch (const std::exception &e) {
    // AError is written only on failure; on success it keeps what the caller passed in.
    AMetas.clear();
    AError = ErrorMessageOf(e);
    return false;
  }
}

// The file tests of the dialogs that change their sources. False (with LoadMsg set) when the
// file must not be read.
bool PassesFileTests(TBookScan &AScan) {
  // Any state other than usable stops the read. ReadOnly and InUse are set only for their own
  // states, other states get just the message, and LoadOK stays false, so ScanBooks neither reads
  // nor caches such a file.
  const TFileState state = GetFileState(AScan.BookPath);
  if (state == TFileState::fsUsable)
    return true;
  AScan.ReadOnly = state == TFileState::fsReadOnly;
  AScan.InUse = state == TFileState::fsInUse;
  AScan.LoadMsg = FileStateText(state);
  return false;
}

// Rows DimTop..DimBottom inclusive, e.g. 2..5 gives 4; an empty sheet has none.
int RowCountOf(const TXlsxSheetMeta &AMeta) { return AMeta.IsEmptySheet ? 0 : AMeta.DimBottom - AMeta.DimTop + 1; }
// No empty test: the empty dims 0..-1 give 0 columns, while a single blank cell in column 3 (dims
// 3..3) gives 1.
int ColCountOf(const TXlsxSheetMeta &AMeta) { return AMeta.DimRight - AMeta.DimLeft + 1; }

// Also true for an inverted range, where Right is left of Left or Bottom above Top.
bool IsSingleCell(const TCellRange &AArea) { return AArea.Right <= AArea.Left && AArea.Bottom <= AArea.Top; }

// A loaded sheet is empty when its used range is at most one cell and that cell is empty.
bool IsEmptyByCellTest(const TSheet &ASheet, const TCellRange &AArea) {
  // The one cell tested is the range's top-left corner.
  return IsSingleCell(AArea) && ASheet.IsCellEmpty(AArea.Top, AArea.Left);
}


// Empty text for a row or slot the reader did not deliver, so a short header row or a missing one
// reads as blank instead of out of range.
QString HeaderText(const std::vector<QStringList> &ATexts, int ARow, int ASlot) {
  if (ARow < 0 || static_cast<size_t>(ARow) >= ATexts.size() || ASlot < 0 || ASlot >= ATexts[ARow].size())
    return QString();
  return ATexts[ARow][ASlot];
}

// The common loop of the dialogs whose scan is a list of records per workbook: the cache first,
// else ABuild(i, path); a list with records is cached.
// The key is built once, before the file is read, and serves both the look-up and the store.
template <typename TRecord, typename TCache, typename TKey, typename TBuild>
TOwnedList<TRecord> ScanLists(const QStringList &APaths, TProgressSink *AProgress, TCache &ACache, TKey AKey, TBuild ABuild) {
  TOwnedList<TRecord> result;
  for (int i = 0; i < APaths.size(); ++i) {
    const QString &path = APaths[i];
    // Built before ABuild reads the file, so a file saved during the read is stored under its old
    // status and misses next time.
    const TScanKey key = AKey(path);
    std::optional<TOwnedList<TRecord>> hit = ACache.TryGet(key);
    // A hit is moved out of the clone the cache handed back; only a miss reads the file.
    TOwnedList<TRecord> records = hit ? std::move(*hit) : ABuild(i, path);
    // Empty lists, as a failed load or a book without sheets gives, are not stored, so such a file
    // is read again on the next scan. Put stores its own clone, which leaves records free to be
    // moved into the result.
    if (!hit && !records.empty())
      ACache.Put(key, records);
    for (auto &r : records)
      result.push_back(std::move(r));
    // Reports index i after file i, so the last report is for APaths.size() - 1.
    Report(AProgress, i, APaths.size());
  }
  return result;
}

} // namespace

// Reads attempted since program start by every scan on every thread; a cache hit adds nothing.
qint64 ScanFileReads() { return GFileReads.load(); }

std::unique_ptr<TXlsxSheetMeta> FullSheetMeta(const TSheet &ASheet, int AIndex, int AHeaderRows, int AGroupCol) {
  // At least one header row is collected even when 0 is asked for, but the group column rows below
  // still start after AHeaderRows.
  const int headerRows = std::max(1, AHeaderRows);
  const TSheet &sheet = ASheet;
  auto m = std::make_unique<TXlsxSheetMeta>();
  m->SheetIndex = AIndex;
  m->SheetName = sheet.Name();
  // Hidden and very hidden both count as hidden; SheetState keeps them apart and is empty for a
  // visible sheet.
  m->IsHidden = sheet.State() != TSheetState::ssVisible;
  m->SheetState = sheet.State() == TSheetState::ssHidden       ? QStringLiteral("hidden")
                  : sheet.State() == TSheetState::ssVeryHidden ? QStringLiteral("veryHidden")
                                                               : QString();
  // Kinds not listed leave SheetKind empty.
  switch (sheet.Kind()) {
  case TSheetKind::skWorksheet: m->SheetKind = QStringLiteral("worksheet"); break;
  case TSheetKind::skChartsheet: m->SheetKind = QStringLiteral("chartsheet"); break;
  case TSheetKind::skDialogsheet: m->SheetKind = QStringLiteral("dialogsheet"); break;
  case TSheetKind::skMacrosheet: m->SheetKind = QStringLiteral("macrosheet"); break;
  default: break;
  }
  // Sheets that are no table view (chart sheets, sheets without a part) come as empty, as the
  // fast reader gives them.
  const TCellRange area = sheet.IsTableView() ? sheet.UsedArea() : TCellRange();
  m->DimensionRef = RangeRefName(area);
  // An empty range gets dims 0, 0, -1, -1, the same defaults the scan records use, so ColCountOf
  // gives 0 for it.
  m->DimLeft = area.IsEmpty() ? 0 : area.Left;
  m->DimTop = area.IsEmpty() ? 0 : area.Top;
  m->DimRight = area.IsEmpty() ? -1 : area.Right;
  m->DimBottom = area.IsEmpty() ? -1 : area.Bottom;
  // Also empty when the used range is a single blank cell.
  m->IsEmptySheet = area.IsEmpty() || IsEmptyByCellTest(sheet, area);
  if (!m->IsEmptySheet) {
    // Blank cells give an empty string instead of their display text.
    auto text = [&](int ARow, int ACol) { return sheet.IsCellEmpty(ARow, ACol) ? QString() : sheet.DisplayText(ARow, ACol); };
    // Header texts come from rows 0 to headerRows - 1 of the sheet, not from area.Top, and each
    // row holds one slot per column area.Left..area.Right, so slot k is column area.Left + k.
    m->HeaderTexts.assign(static_cast<size_t>(headerRows), QStringList());
    for (int r = 0; r < headerRows; ++r)
      for (int c = area.Left; c <= area.Right; ++c)
        m->HeaderTexts[static_cast<size_t>(r)] << text(r, c);
    // Group texts are taken only when the column lies in the used range and at least one row is
    // left below the header rows; the 64-bit sum keeps Top + AHeaderRows from overflowing. E.g.
    // Top 0, AHeaderRows 1, Bottom 4 gives the texts of rows 1 to 4.
    if (AGroupCol >= 0 && area.Left <= AGroupCol && AGroupCol <= area.Right &&
        static_cast<qint64>(area.Bottom) >= static_cast<qint64>(area.Top) + AHeaderRows)
      for (int r = area.Top + AHeaderRows; r <= area.Bottom; ++r)
        m->GroupColTexts << text(r, AGroupCol);
  }
  return m;
}

std::vector<std::unique_ptr<TXlsxSheetMeta>> FullSheetMetas(const TWorkbook &ABook, int AHeaderRows, int AGroupCol) {
  std::vector<std::unique_ptr<TXlsxSheetMeta>> metas;
  // One record per sheet of every kind, in workbook order, with its position as SheetIndex.
  for (int i = 0; i < ABook.SheetCount(); ++i)
    metas.push_back(FullSheetMeta(ABook.Sheet(i), i, AHeaderRows, AGroupCol));
  return metas;
}

QString MakeColumnKey(const QStringList &AHeaderTexts, int ACol) {
  // Each trimmed text is followed by the 0x0001 separator, so {"ab", ""} and {"a", "b"} give
  // different keys. A column with any non-blank header text is keyed by its texts (prefix N); one
  // whose texts are all blank, or that has no header rows, by its column number (prefix P), e.g.
  // "P3" for column 3.
  QString joined;
  for (const QString &text : AHeaderTexts) {
    joined += TrimText(text);
    joined += QChar(0x0001);
  }
  QString bare = joined;
  bare.remove(QChar(0x0001));
  if (!TrimText(bare).isEmpty())
    return u'N' + joined;
  return u'P' + QString::number(ACol);
}

// ---------------------------------------------------------------------------------------------
// Book merge and book split

namespace {

// What book merge and book split record of one sheet.
struct TSheetFacts {
  int Index = 0;
  QString Name;
  bool Hidden = false;
  int Rows = 0;
  int Cols = 0;
  bool Empty = true;
};

// A book merge or book split record with what both take from the sheet's facts.
template <typename TRecord>
std::unique_ptr<TRecord> RecordFromFacts(const QString &APath, const TSheetFacts &AFacts) {
  // Hidden and Empty are not copied here; book split sets IsHidden itself.
  auto r = std::make_unique<TRecord>();
  r->BookPath = APath;
  r->SheetIndex = AFacts.Index;
  r->SheetName = AFacts.Name;
  r->RowCount = AFacts.Rows;
  r->ColCount = AFacts.Cols;
  r->Action = 1;
  return r;
}

// Every sheet, by the fast path or the full load. False when the full load failed (logged).
// ASheetCount is the number of sheets of any kind.
bool ReadSheetFacts(const QString &APath, int AHeaderRows, TFullLoader &ALoader,
                    std::vector<std::unique_ptr<TXlsxSheetMeta>> &AMetas, std::vector<TSheetFacts> &AFacts,
                    int &ASheetCount) {
  // AMetas and AFacts are buffers the caller reuses from file to file; both are refilled per file
  // and left empty, with ASheetCount 0, when the read fails.
  AFacts.clear();
  ASheetCount = 0;
  QString error;
  // No group column and no progress for these dialogs.
  if (!ReadMetas(APath, AHeaderRows, -1, ALoader, nullptr, nullptr, AMetas, error)) {
    LogWarning(QStringLiteral("打开源工作簿失败[") + ExtractFileName(APath) + QStringLiteral("]：") + error);
    return false;
  }
  for (const auto &m : AMetas)
    AFacts.push_back({m->SheetIndex, m->SheetName, m->IsHidden, RowCountOf(*m), ColCountOf(*m), m->IsEmptySheet});
  ASheetCount = static_cast<int>(AMetas.size());
  return true;
}

} // namespace

TSheetMetaList ScanBookMergeSources(const QStringList &APaths, TProgressSink *AProgress) {
  // The loader and buffers live for this call and are shared by every file through the build
  // lambda.
  TFullLoader loader;
  std::vector<std::unique_ptr<TXlsxSheetMeta>> metas;
  std::vector<TSheetFacts> facts;
  return ScanLists<TSheetMeta>(
      APaths, AProgress, GBookMergeScanCache, [](const QString &P) { return GBookMergeScanCache.Key(P); },
      [&](int, const QString &APath) {
        TSheetMetaList records;
        int sheetCount = 0;
        // 0 header rows, as book merge keeps no header texts. The result is not checked: a failed
        // read leaves facts empty, so the workbook adds no records and is not cached.
        ReadSheetFacts(APath, 0, loader, metas, facts, sheetCount);
        for (const TSheetFacts &f : facts)
          records.push_back(RecordFromFacts<TSheetMeta>(APath, f));
        return records;
      });
}

TSplitMetaList ScanBookSplitSources(const QStringList &APaths, TProgressSink *AProgress) {
  TFullLoader loader;
  std::vector<std::unique_ptr<TXlsxSheetMeta>> metas;
  std::vector<TSheetFacts> facts;
  return ScanLists<TSplitMeta>(
      APaths, AProgress, GBookSplitScanCache, [](const QString &P) { return GBookSplitScanCache.Key(P); },
      [&](int, const QString &APath) {
        TSplitMetaList records;
        int sheetCount = 0;
        // One header row is asked for, though the split records keep no header texts.
        ReadSheetFacts(APath, 1, loader, metas, facts, sheetCount);
        // Fewer than two sheets, or fewer than two worth splitting (non-empty), on either path.
        const auto usable = std::count_if(facts.begin(), facts.end(), [](const TSheetFacts &F) { return !F.Empty; });
        // E.g. three sheets of which two are empty give usable 1, so the whole book is marked
        // single and every sheet is skipped.
        const bool single = sheetCount < 2 || usable < 2;
        for (const TSheetFacts &f : facts) {
          std::unique_ptr<TSplitMeta> r = RecordFromFacts<TSplitMeta>(APath, f);
          r->IsHidden = f.Hidden;
          r->IsSingleSheetBook = single;
          if (single)
            r->StatusText = QStringLiteral("单表簿（跳过）");
          records.push_back(std::move(r));
        }
        // Logged only when the read gave records; books marked single are still cached, their
        // lists being non-empty.
        if (!records.empty() && single)
          LogWarning(QStringLiteral("源簿[") + ExtractFileName(APath) + QStringLiteral("]仅 1 张有效表，跳过拆分"));
        return records;
      });
}

// ---------------------------------------------------------------------------------------------
// Dialogs with one TBookScan per workbook

namespace {

// The common loop of the book-scan dialogs: cache, file tests, fast path, full load, failure
// rule, cache condition. AFill fills the scan from the sheet records of either path; AWarn is the
// dialog's warning text for a failed load.
template <typename TCache, typename TKey, typename TFill>
TBookScanList ScanBooks(const QStringList &APaths, TProgressSink *AProgress, TCache &ACache, TKey AKey, int AHeaderRows,
                        TFill AFill, const std::function<QString(const QString &)> &AWarn) {
  TBookScanList result;
  // One loader for the whole call, reused for every file that needs a full load.
  TFullLoader loader;
  std::vector<std::unique_ptr<TXlsxSheetMeta>> metas;
  for (int i = 0; i < APaths.size(); ++i) {
    const QString &path = APaths[i];
    const TScanKey key = AKey(path); // before the file is read
    // A hit is answered without the file tests and without a read.
    if (std::unique_ptr<TBookScan> hit = ACache.TryGet(key)) {
      result.push_back(std::move(hit));
      Report(AProgress, i, APaths.size());
      continue;
    }
    auto scan = std::make_unique<TBookScan>();
    scan->BookPath = path;
    // A file that fails the tests is still returned with its message, but unread and with LoadOK
    // false.
    if (PassesFileTests(*scan)) {
      QString error;
      if (ReadMetas(path, AHeaderRows, -1, loader, nullptr, nullptr, metas, error)) {
        AFill(*scan, metas);
        scan->LoadOK = true;
      } else {
        // AFill has not run, so Sheets is empty anyway; the scan carries only the error message.
        scan->Sheets.clear();
        scan->LoadOK = false;
        scan->LoadMsg = error;
        LogWarning(AWarn(ExtractFileName(path)) + QStringLiteral("：") + scan->LoadMsg);
      }
    }
    // Only loaded scans are cached, so files that failed the tests or the load are checked again
    // next time.
    if (scan->LoadOK)
      ACache.Put(key, scan.get());
    result.push_back(std::move(scan));
    Report(AProgress, i, APaths.size());
  }
  return result;
}

// The default failure text, the file name in brackets after the prefix; sheet merge passes its own
// spelling with a space.
QString OpenFailed(const QString &AName) { return QStringLiteral("打开工作簿失败[") + AName + u']'; }

// Copies what all book-scan dialogs share; ColCount, ColKeys and HeaderTexts are left to each
// dialog.
std::unique_ptr<TSheetScan> SheetFromMeta(const TXlsxSheetMeta &AMeta) {
  auto s = std::make_unique<TSheetScan>();
  s->SheetIndex = AMeta.SheetIndex;
  s->SheetName = AMeta.SheetName;
  s->IsHidden = AMeta.IsHidden;
  s->DimLeft = AMeta.DimLeft;
  s->DimTop = AMeta.DimTop;
  s->DimRight = AMeta.DimRight;
  s->DimBottom = AMeta.DimBottom;
  s->IsEmptySheet = AMeta.IsEmptySheet;
  return s;
}

} // namespace

TBookScanList ScanSheetAddSources(const QStringList &APaths, TProgressSink *AProgress) {
  // Asks for one header row although only the sheet names are used.
  return ScanBooks(
      APaths, AProgress, GSheetAddScanCache, [](const QString &P) { return GSheetAddScanCache.Key(P); }, 1,
      [](TBookScan &AScan, const std::vector<std::unique_ptr<TXlsxSheetMeta>> &AMetas) {
        // Sheet add keeps only the count and the names; Sheets stays empty.
        AScan.SheetCount = static_cast<int>(AMetas.size());
        for (const auto &m : AMetas)
          AScan.ExistingNames << m->SheetName;
      },
      OpenFailed);
}

TBookScanList ScanSheetMergeSources(const QStringList &APaths, int AHeaderRows, TProgressSink *AProgress) {
  // Only the column-key loop uses the clamped count; the cache key and the reader get AHeaderRows
  // as given.
  const int headerRows = std::max(0, AHeaderRows);
  return ScanBooks(
      APaths, AProgress, GBookScanCache, [&](const QString &P) { return GBookScanCache.Key(P, AHeaderRows); }, AHeaderRows,
      [&](TBookScan &AScan, const std::vector<std::unique_ptr<TXlsxSheetMeta>> &AMetas) {
        AScan.SheetTotal = static_cast<int>(AMetas.size());
        for (const auto &m : AMetas) {
          std::unique_ptr<TSheetScan> s = SheetFromMeta(*m);
          if (!s->IsEmptySheet) {
            // One key per used column, from header rows 0 to headerRows - 1 at slot c - DimLeft;
            // e.g. with DimLeft 1, column 3 reads slot 2 of each row. With no header rows every
            // key is P plus the column, and empty sheets get no keys.
            for (int c = m->DimLeft; c <= m->DimRight; ++c) {
              QStringList texts;
              for (int r = 0; r < headerRows; ++r)
                texts << HeaderText(m->HeaderTexts, r, c - m->DimLeft);
              s->ColKeys << MakeColumnKey(texts, c);
            }
          }
          AScan.Sheets.push_back(std::move(s));
        }
      },
      [](const QString &AName) { return QStringLiteral("打开工作簿失败 [%1]").arg(AName); });
}

TBookScanList ScanCellSources(TCellScanKind AKind, const QStringList &APaths, int AHeaderRow0, TProgressSink *AProgress) {
  const int row0 = std::max(0, AHeaderRow0);
  // Any kind other than cell add or cell merge uses the cell split cache.
  TParamBookScanCache &cache = AKind == TCellScanKind::cskCellAdd     ? static_cast<TParamBookScanCache &>(GCellAddScanCache)
                               : AKind == TCellScanKind::cskCellMerge ? static_cast<TParamBookScanCache &>(GCellMergeScanCache)
                                                                      : static_cast<TParamBookScanCache &>(GCellSplitScanCache);
  // Applied only inside the fill, so a scan that failed to load keeps HeaderRow0 0.
  auto finish = [row0](TBookScan &AScan) { AScan.HeaderRow0 = row0; };
  // row0 + 1 header rows are asked for so that row row0 is among the delivered ones.
  return ScanBooks(
      APaths, AProgress, cache, [&](const QString &P) { return cache.Key(P, row0); }, row0 + 1,
      [&](TBookScan &AScan, const std::vector<std::unique_ptr<TXlsxSheetMeta>> &AMetas) {
        finish(AScan);
        for (const auto &m : AMetas) {
          std::unique_ptr<TSheetScan> s = SheetFromMeta(*m);
          if (!s->IsEmptySheet) {
            s->ColCount = m->DimRight - m->DimLeft + 1;
            // Sized to DimRight + 1 so HeaderTexts is indexed by absolute column, with columns
            // left of DimLeft empty. E.g. DimLeft 2, DimRight 4 gives five entries: 0 and 1 empty,
            // 2 to 4 from slots 0 to 2 of row row0.
            s->HeaderTexts.resize(m->DimRight + 1);
            for (int c = m->DimLeft; c <= m->DimRight; ++c)
              s->HeaderTexts[c] = HeaderText(m->HeaderTexts, row0, c - m->DimLeft);
          }
          AScan.Sheets.push_back(std::move(s));
        }
      },
      OpenFailed);
}

TBookScanList ScanCellCleanSources(const QStringList &APaths, TProgressSink *AProgress) {
  // Zero for an empty sheet or inverted dims, else the width of the used range.
  auto colCount = [](const TSheetScan &S) { return S.IsEmptySheet || S.DimRight < S.DimLeft ? 0 : S.DimRight - S.DimLeft + 1; };
  // One header row for the reader; its texts are not used.
  return ScanBooks(
      APaths, AProgress, GCellCleanScanCache, [](const QString &P) { return GCellCleanScanCache.Key(P); }, 1,
      [&](TBookScan &AScan, const std::vector<std::unique_ptr<TXlsxSheetMeta>> &AMetas) {
        for (const auto &m : AMetas) {
          std::unique_ptr<TSheetScan> s = SheetFromMeta(*m);
          s->ColCount = colCount(*s);
          AScan.Sheets.push_back(std::move(s));
        }
      },
      OpenFailed);
}

// ---------------------------------------------------------------------------------------------
// Sheet split

std::unique_ptr<TSheetScanMeta> SheetSplitRecord(const QString &APath, const TXlsxSheetMeta &AMeta, int AHeaderRows,
                                                 int AMode, int AGroupCol) {
  // Negative header counts are treated as 0.
  const int h = std::max(0, AHeaderRows);
  auto r = std::make_unique<TSheetScanMeta>();
  r->BookPath = APath;
  r->SheetIndex = AMeta.SheetIndex;
  r->SheetName = AMeta.SheetName;
  r->DimLeft = AMeta.DimLeft;
  r->DimTop = AMeta.DimTop;
  r->DimRight = AMeta.DimRight;
  r->DimBottom = AMeta.DimBottom;
  r->ColCount = ColCountOf(AMeta);
  r->RowCount = RowCountOf(AMeta);
  // A sheet not flagged empty whose dims are inverted, so fewer than one row, also counts as
  // empty.
  r->IsEmptySheet = AMeta.IsEmptySheet || r->RowCount < 1;
  r->HeaderTexts = AMeta.HeaderTexts;
  // Row keys only in mode 1, for a group column inside the used columns with at least one data row
  // below the h header rows; the 64-bit sum avoids overflow.
  if (AMode == 1 && !r->IsEmptySheet && r->DimLeft <= AGroupCol && AGroupCol <= r->DimRight &&
      static_cast<qint64>(r->DimBottom) >= static_cast<qint64>(r->DimTop) + h) {
    // E.g. DimTop 0, h 1, DimBottom 10 gives 10 keys, one per data row 1 to 10. Missing group
    // texts become empty keys and surplus ones are ignored.
    const int count = r->DimBottom - (r->DimTop + h) + 1;
    r->RowKeys.reserve(count);
    for (int k = 0; k < count; ++k)
      r->RowKeys << (k < AMeta.GroupColTexts.size() ? TrimText(AMeta.GroupColTexts[k]) : QString());
  }
  return r;
}

TSheetScanMetaList ScanSheetSplitSources(const QStringList &APaths, int AHeaderRows, int AMode, int AGroupCol,
                                         TProgressSink *AProgress) {
  const int h = std::max(0, AHeaderRows);
  // groupCol goes to the reader, so outside mode 1 no group texts are collected.
  const int groupCol = AMode == 1 ? AGroupCol : -1;
  const int n = static_cast<int>(APaths.size());
  TFullLoader loader;
  std::vector<std::unique_ptr<TXlsxSheetMeta>> metas;
  // The key gets the clamped h; the cache itself drops AGroupCol outside mode 1.
  return ScanLists<TSheetScanMeta>(
      APaths, AProgress, GSheetSplitScanCache, [&](const QString &P) { return GSheetSplitScanCache.Key(P, h, AMode, AGroupCol); },
      [&](int i, const QString &path) {
        TSheetScanMetaList records;
        // The reader's own percentage p of this file moves the bar to (p / 100 + i) * 100 / n.
        TXlsxProgressCallback onProgress;
        if (AProgress)
          onProgress = [AProgress, i, n](int APercent) {
            // E.g. n 4, i 1, p 50: (0.5 + 1) * 100 / 4 = 37.5, which nearbyint rounds to 38 in the
            // default rounding mode.
            AProgress->SetProgress(static_cast<int>(std::nearbyint((APercent / 100.0 + i) * 100.0 / n)));
          };
        QString error;
        // The full load reports to AProgress directly, not through onProgress. A failed read is
        // logged and gives an empty list, which ScanLists does not cache.
        if (!ReadMetas(path, h, groupCol, loader, AProgress, onProgress, metas, error)) {
          LogWarning(QStringLiteral("打开源工作簿失败[") + ExtractFileName(path) + QStringLiteral("]：") + error);
          return records;
        }
        for (const auto &m : metas) {
          std::unique_ptr<TSheetScanMeta> r = SheetSplitRecord(path, *m, h, AMode, AGroupCol);
          records.push_back(std::move(r));
        }
        return records;
      });
}

// ---------------------------------------------------------------------------------------------
// Batch PDF

TPdfScanList ScanPdfSources(const QStringList &APaths, TProgressSink *AProgress) {
  // No cache here: every file is read on every call.
  TPdfScanList result;
  TFullLoader loader;
  std::vector<std::unique_ptr<TXlsxSheetMeta>> metas;
  if (AProgress)
    AProgress->SetMessage(QStringLiteral("正在扫描工作簿..."));
  for (int i = 0; i < APaths.size(); ++i) {
    const QString &path = APaths[i];
    TPdfScanList items;
    auto add = [&](int ASheetIndex, const QString &AName, bool AHidden, int ARows, int ACols, const QString &AMsg) {
      auto r = std::make_unique<TPdfScanItem>();
      r->BookPath = path;
      // BookIndex is the path's position in APaths, also for failure items.
      r->BookIndex = i;
      r->SheetIndex = ASheetIndex;
      r->SheetName = AName;
      r->IsHidden = AHidden;
      r->RowCount = ARows;
      r->ColCount = ACols;
      r->LoadMsg = AMsg;
      items.push_back(std::move(r));
    };
    // A missing file becomes one item with SheetIndex -1 and is not read.
    if (!QFileInfo::exists(path)) {
      add(-1, QString(), false, 0, 0, QStringLiteral("文件不存在"));
    } else {
      QString error;
      // One header row and no group column; only names, visibility and sizes are kept.
      if (ReadMetas(path, 1, -1, loader, AProgress, nullptr, metas, error)) {
        for (const auto &m : metas)
          add(m->SheetIndex, m->SheetName, m->IsHidden, RowCountOf(*m), ColCountOf(*m), QString());
      } else {
        // items is still empty here; the failure becomes one item carrying the error text.
        items.clear();
        add(-1, QString(), false, 0, 0, error);
      }
    }
    // A workbook read without any sheet still yields one item, so every path gives at least one
    // item.
    if (items.empty())
      add(-1, QString(), false, 0, 0, QStringLiteral("未找到可用工作表"));
    for (auto &r : items)
      result.push_back(std::move(r));
    Report(AProgress, i, APaths.size());
  }
  return result;
}
