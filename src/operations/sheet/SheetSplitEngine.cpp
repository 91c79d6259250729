/*
 * Splits source sheets into pieces, each saved as a new one-sheet workbook. ScanSources records
 * each sheet's used area and, under the group rule, one key per data row. BuildPlan then turns
 * each sheet into blocks by one of three rules: fixed row chunks, groups by one column's value, or
 * fixed column chunks. It names every block from templates and settles clashes with sources,
 * earlier blocks and existing files. RunBatch loads each source once per run of its blocks,
 * rechecks each sheet's used area against the scan, replans a sheet whose area changed, and writes
 * the blocks while counting produced, skipped, overwritten and failed pieces.
 */
#include "SheetSplitEngine.h"

#include "core/Errors.h"
#include "core/FileSafety.h"
#include "core/ProgressSink.h"
#include "core/TextUtils.h"
#include "scan/WorkbookScan.h"
#include "sheet/CellBlock.h"
#include "sheet/Sheet.h"
#include "sheet/SheetTransfer.h"
#include "sheet/Workbook.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <algorithm>

namespace {

// Defaults for the block rules. AdjustTemplates swaps them with the group-rule pair below, but
// only while a row still holds the exact default text.
const QString KSheetTpl = QStringLiteral("{sheet}_{index}");
const QString KFileTpl = QStringLiteral("{book}_{sheet}_{index}");
const QString KSheetTplGroup = QStringLiteral("{value}");
const QString KFileTplGroup = QStringLiteral("{book}_{sheet}_{value}");
// Stands in for an empty key, so rows with a blank group cell still give a named piece.
const QString KBlank = QStringLiteral("_blank");

// Mode() and the other readers compare the row text with these items by position, so the order
// here fixes mode numbers 0, 1 and 2.
QStringList ModeItems() {
  return {QStringLiteral("按固定行数分块"), QStringLiteral("按某列值分组"), QStringLiteral("按固定列数分块")};
}
QStringList ExtItems() {
  return {QStringLiteral("与源相同"), QStringLiteral("统一 .xlsx"), QStringLiteral("统一 .xls")};
}
// Item 2, adding a number, is the default that DefineRows sets.
QStringList DupItems() { return {QStringLiteral("跳过"), QStringLiteral("覆盖"), QStringLiteral("加序号")}; }

bool ContainsPath(const QStringList &AList, const QString &APath) { return IndexOfText(AList, APath) >= 0; }

} // namespace

QStringList TSheetSplitEngine::PlanColumns() const {
  return {QStringLiteral("序号"), QStringLiteral("源工作簿"), QStringLiteral("源工作表"), QStringLiteral("输出文件"),
          QStringLiteral("行×列"), QStringLiteral("状态")};
}

// RunBatch adds to these keys, and SummaryLine reads them with the base keys.
QStringList TSheetSplitEngine::CounterKeys() const {
  return TBatchEngine::CounterKeys() << QStringLiteral("produced") << QStringLiteral("overwritten");
}

QString TSheetSplitEngine::SummaryLine() const {
  return CounterText(QStringLiteral("工作表拆分完成：产出 %1 个文件，跳过 %2，覆盖 %3，失败 %4"),
                     {"produced", "skipped", "overwritten", "failed"});
}

void TSheetSplitEngine::DefineRows() {
  TOptionRows &rows = Rows();
  rows.Add(ComboRow(QStringLiteral("rowSplitMode"), QStringLiteral("拆分规则"), ModeItems(), ModeItems().at(0)));
  rows.Add(SpinRow(QStringLiteral("rowChunkRows"), QStringLiteral("每块行数"), 1000, 1, 1000000));
  rows.Add(SpinRow(QStringLiteral("rowGroupCol"), QStringLiteral("分组列号(0基)"), 0, 0, 16384));
  rows.Add(SpinRow(QStringLiteral("rowChunkCols"), QStringLiteral("每块列数"), 5, 1, 16384));
  rows.Add(CheckRow(QStringLiteral("rowKeepKeyCol"), QStringLiteral("保留首列主键"), true));
  rows.Add(SpinRow(QStringLiteral("rowHeaderRows"), QStringLiteral("表头行数"), 1, 0, 100));
  rows.Add(CheckRow(QStringLiteral("rowCopyHeader"), QStringLiteral("每表复制表头"), true));
  rows.Add(CheckRow(QStringLiteral("rowKeepFormat"), QStringLiteral("保留格式"), true));
  rows.Add(TextRow(QStringLiteral("rowNewNameTpl"), QStringLiteral("新表命名模板"), KSheetTpl));
  TOptionRowDef outDir = TextRow(QStringLiteral("rowOutDir"), QStringLiteral("输出目录"));
  outDir.Editor = TRowEditor::reEllipsis;
  rows.Add(outDir);
  rows.Add(TextRow(QStringLiteral("rowOutFileTpl"), QStringLiteral("文件名模板"), KFileTpl));
  rows.Add(ComboRow(QStringLiteral("rowOutExt"), QStringLiteral("输出格式"), ExtItems(), ExtItems().at(0)));
  rows.Add(ComboRow(QStringLiteral("rowDupMode"), QStringLiteral("重名处理"), DupItems(), DupItems().at(2)));
  TOptionRowDef addToList = CheckRow(QStringLiteral("rowAddToList"), QStringLiteral("完成后刷新文件列表"), true);
  addToList.WindowOnly = true;
  rows.Add(addToList);
}

// Any text matching neither later item falls back to mode 0, fixed row chunks.
int TSheetSplitEngine::Mode() const {
  const QString text = Rows().ReadRowText(QStringLiteral("rowSplitMode"));
  if (SameText(text, ModeItems().at(1)))
    return 1;
  if (SameText(text, ModeItems().at(2)))
    return 2;
  return 0;
}

// Negative values read as 0, which means no header rows: every row from the top of the used area
// is then data.
int TSheetSplitEngine::HeaderRows() const {
  return std::max(0, Rows().ReadRowInt(QStringLiteral("rowHeaderRows"), 1));
}

int TSheetSplitEngine::GroupCol() const {
  return std::clamp(Rows().ReadRowInt(QStringLiteral("rowGroupCol"), 0), 0, KMaxCols);
}

// Only the options of the chosen rule stay editable. The header-copy option locks when there are
// no header rows to copy.
void TSheetSplitEngine::UpdateRowStates() {
  TBatchEngine::UpdateRowStates();
  const int mode = Mode();
  TOptionRows &rows = Rows();
  rows.SetReadOnly(QStringLiteral("rowChunkRows"), mode != 0);
  rows.SetReadOnly(QStringLiteral("rowGroupCol"), mode != 1);
  rows.SetReadOnly(QStringLiteral("rowChunkCols"), mode != 2);
  rows.SetReadOnly(QStringLiteral("rowKeepKeyCol"), mode != 2);
  rows.SetReadOnly(QStringLiteral("rowCopyHeader"), HeaderRows() <= 0);
}

// The scan reads row keys from the group column only under the group rule, so that column changes
// the scan only then.
bool TSheetSplitEngine::RowAffectsScan(const QString &ARow) const {
  return ARow == QLatin1String("rowHeaderRows") || ARow == QLatin1String("rowSplitMode") ||
         (ARow == QLatin1String("rowGroupCol") && Mode() == 1);
}

void TSheetSplitEngine::RowChanged(const QString &ARow) {
  if (ARow == QLatin1String("rowSplitMode"))
    AdjustTemplates();
}

// Default templates follow the rule: the group rule names pieces by their value, the block rules
// by their number. Templates the user changed stay as they are.
void TSheetSplitEngine::AdjustTemplates() {
  TOptionRows &rows = Rows();
  const QString sheetTpl = rows.ReadRowText(QStringLiteral("rowNewNameTpl"));
  const QString fileTpl = rows.ReadRowText(QStringLiteral("rowOutFileTpl"));
  if (Mode() == 1) {
    if (sheetTpl == KSheetTpl)
      rows.SetValue(QStringLiteral("rowNewNameTpl"), KSheetTplGroup);
    if (fileTpl == KFileTpl)
      rows.SetValue(QStringLiteral("rowOutFileTpl"), KFileTplGroup);
  } else {
    if (sheetTpl == KSheetTplGroup)
      rows.SetValue(QStringLiteral("rowNewNameTpl"), KSheetTpl);
    if (fileTpl == KFileTplGroup)
      rows.SetValue(QStringLiteral("rowOutFileTpl"), KFileTpl);
  }
}

// An empty option means the source's own folder. A separator is appended so a file name can be
// concatenated directly, e.g. source C:/data/a.xlsx gives C:/data plus the native separator.
QString TSheetSplitEngine::OutputDir(const QString &ASourcePath) const {
  QString dir = Rows().ReadRowText(QStringLiteral("rowOutDir"));
  if (dir.isEmpty())
    dir = QFileInfo(ASourcePath).absolutePath();
  if (!dir.endsWith(u'/') && !dir.endsWith(u'\\'))
    dir += QDir::separator();
  return dir;
}

// With "same as source", only .xlsx and .xls are kept. Any other suffix, e.g. .xlsm, gives .xlsx.
QString TSheetSplitEngine::OutputExt(const QString &ASourcePath) const {
  const QString choice = Rows().ReadRowText(QStringLiteral("rowOutExt"));
  if (SameText(choice, ExtItems().at(1)))
    return QStringLiteral(".xlsx");
  if (SameText(choice, ExtItems().at(2)))
    return QStringLiteral(".xls");
  const QString ext = QStringLiteral(".") + QFileInfo(ASourcePath).suffix().toLower();
  return (ext == QLatin1String(".xlsx") || ext == QLatin1String(".xls")) ? ext : QStringLiteral(".xlsx");
}

// ---------------------------------------------------------------------------------------------
// Scan and plan

void TSheetSplitEngine::ScanSources(TProgressSink *AProgress) {
  // Blocks hold pointers into the FSheets records, so they are dropped before the scan replaces
  // those records.
  FBlocks.clear();
  const int mode = Mode();
  // The group column is passed only under the group rule; -1 tells the scan to collect no row
  // keys.
  FSheets = ScanSheetSplitSources(FSourceFiles, HeaderRows(), mode, mode == 1 ? GroupCol() : -1, AProgress);
}

// Action 1 marks a skip. OutFile stays empty, and RunBatch reads that as a skip decided by the
// scan rather than by the output name.
void TSheetSplitEngine::AddSkippedBlock(const TSheetScanMeta &ASheet, const QString &AStatus,
                                        std::vector<TSplitBlock> &ABlocks) const {
  TSplitBlock block;
  block.Src = &ASheet;
  block.Mode = Mode();
  block.Action = 1;
  block.StatusText = AStatus;
  block.ColCount = ASheet.ColCount;
  block.ColLeft = ASheet.DimLeft;
  block.ColRight = ASheet.DimRight;
  ABlocks.push_back(std::move(block));
}

void TSheetSplitEngine::NameBlock(TSplitBlock &ABlock, int AIndex, QStringList &AReserved,
                                  const TOutputGuard &ASources) const {
  const TSheetScanMeta &src = *ABlock.Src;
  // The index is 1-based and zero-padded to three digits, e.g. AIndex 0 gives "001" and 1233 gives
  // "1234".
  const QString index = QString::asprintf("%.3d", AIndex + 1);
  QString sheetTpl = Rows().ReadRowText(QStringLiteral("rowNewNameTpl"));
  if (sheetTpl.isEmpty())
    sheetTpl = KSheetTpl;
  QString fileTpl = Rows().ReadRowText(QStringLiteral("rowOutFileTpl"));
  if (fileTpl.isEmpty())
    fileTpl = KFileTpl;
  ABlock.NewSheetName = SanitizeSheetName(
      ExpandNameTemplate(sheetTpl, src.BookPath, src.SheetName, index, ABlock.GroupValue, ABlock.RowCount,
                         ABlock.ColCount, FClock),
      TSheetNameForm::snfSplit);
  const QString path =
      OutputDir(src.BookPath) +
      SanitizeFileName(ExpandNameTemplate(fileTpl, src.BookPath, src.SheetName, index, ABlock.GroupValue,
                                          ABlock.RowCount, ABlock.ColCount, FClock)) +
      OutputExt(src.BookPath);
  // This check comes before the duplicate-mode check, so a path naming a source is skipped even
  // under overwrite.
  if (ASources.NamesSource(path)) {
    // A source of this run is never written over, whatever the duplicate mode says.
    ABlock.Action = 1;
    ABlock.OutFile = path;
    ABlock.StatusText = QStringLiteral("跳过(与源工作簿同名)");
    return;
  }
  // AReserved holds outputs already planned in this pass. Two blocks whose templates expand to the
  // same path therefore clash before either exists on disk.
  if (ContainsPath(AReserved, path) || QFileInfo::exists(path)) {
    const QString dup = Rows().ReadRowText(QStringLiteral("rowDupMode"));
    if (SameText(dup, DupItems().at(1))) {
      ABlock.OutFile = path;
      ABlock.StatusText = QStringLiteral("覆盖(重名)");
    } else if (SameText(dup, DupItems().at(2))) {
      ABlock.OutFile = MakeUniqueFileName(path, AReserved, TUniqueSuffix::usUnderscore);
      ABlock.StatusText = QStringLiteral("改名→") + QFileInfo(ABlock.OutFile).completeBaseName();
    } else {
      ABlock.Action = 1;
      ABlock.OutFile = path;
      ABlock.StatusText = QStringLiteral("跳过(重名)");
      return;
    }
  } else {
    ABlock.OutFile = path;
    ABlock.StatusText = QStringLiteral("新建");
  }
  // Overwrite targets are reserved too, so a later block with the same path is treated as a clash
  // again.
  AReserved << ABlock.OutFile;
}

void TSheetSplitEngine::PlanSheet(const TSheetScanMeta &s, std::vector<TSplitBlock> &ABlocks, QStringList &AReserved,
                                  const TOutputGuard &ASources) const {
  const int mode = Mode();
  const int h = HeaderRows();
  const int chunkRows = std::max(1, Rows().ReadRowInt(QStringLiteral("rowChunkRows"), 1000));
  const int chunkCols = std::max(1, Rows().ReadRowInt(QStringLiteral("rowChunkCols"), 5));
  const int g = GroupCol();
  const bool keepKey = Rows().ReadRowBool(QStringLiteral("rowKeepKeyCol"));
  int j = 0;
  // e is the first data row, e.g. DimTop 0 with one header row gives 1. It is a qint64 so the
  // loops below can step past the int range without overflowing.
  const qint64 e = qint64(s.DimTop) + h;
  // j counts only blocks that get a name, so {index} restarts at 001 for each sheet. Scan skips go
  // through AddSkippedBlock and use no number.
  auto append = [&](TSplitBlock &&ABlock) {
    ABlock.Src = &s;
    ABlock.Mode = mode;
    ABlocks.push_back(std::move(ABlock));
    NameBlock(ABlocks.back(), j, AReserved, ASources);
    ++j;
  };
  if (s.IsEmptySheet || s.RowCount < 1) {
    AddSkippedBlock(s, QStringLiteral("跳过(空表)"), ABlocks);
    return;
  }
  if (mode == 0) {
    if (s.DimBottom < e) {
      AddSkippedBlock(s, QStringLiteral("跳过(无数据行)"), ABlocks);
      return;
    }
    // Header rows are left out of the chunks; WriteBlock adds them back when asked. Example:
    // DimTop 0, h 1, DimBottom 2500 and chunkRows 1000 give tops 1, 1001 and 2001, and the last
    // block holds rows 2001..2500 (500 rows).
    for (qint64 top = e; top <= s.DimBottom; top += chunkRows) {
      TSplitBlock b;
      b.RowTop = static_cast<int>(top);
      b.RowBottom = static_cast<int>(std::min<qint64>(top + chunkRows - 1, s.DimBottom));
      b.ColLeft = s.DimLeft;
      b.ColRight = s.DimRight;
      b.RowCount = b.RowBottom - b.RowTop + 1;
      b.ColCount = s.ColCount;
      append(std::move(b));
    }
  } else if (mode == 2) {
    int k = 0;
    // Column chunks span all rows, headers included. Example: columns 0..11 with chunkCols 5 give
    // 0-4, 5-9 and 10-11. With the key kept, the later two also carry column 0, so their ColCount
    // is 6 and 3.
    for (qint64 left = s.DimLeft; left <= s.DimRight; left += chunkCols, ++k) {
      TSplitBlock b;
      b.ColLeft = static_cast<int>(left);
      b.ColRight = static_cast<int>(std::min<qint64>(left + chunkCols - 1, s.DimRight));
      b.ExtraKeyCol = (k > 0 && keepKey) ? s.DimLeft : -1;
      b.RowTop = s.DimTop;
      b.RowBottom = s.DimBottom;
      b.ColCount = b.ColRight - b.ColLeft + 1 + (b.ExtraKeyCol >= 0 ? 1 : 0);
      b.RowCount = s.RowCount;
      append(std::move(b));
    }
  } else {
    // The group column must lie inside the used area, or the sheet has no keys to group by.
    if (g < s.DimLeft || g > s.DimRight) {
      AddSkippedBlock(s, QStringLiteral("跳过(分组列超出数据区)"), ABlocks);
      return;
    }
    if (s.RowKeys.isEmpty() || s.DimBottom < e) {
      AddSkippedBlock(s, QStringLiteral("跳过(无数据行)"), ABlocks);
      return;
    }
    // Groups in order of first appearance; values compared exactly.
    QHash<QString, int> groupOf;
    std::vector<std::pair<QString, std::vector<int>>> groups;
    // RowKeys holds one key per data row starting at row e, so key k belongs to sheet row e + k.
    for (int k = 0; k < s.RowKeys.size(); ++k) {
      const QString &value = s.RowKeys.at(k);
      auto it = groupOf.constFind(value);
      int index;
      if (it == groupOf.cend()) {
        index = static_cast<int>(groups.size());
        groupOf.insert(value, index);
        groups.push_back({value, {}});
      } else {
        index = it.value();
      }
      // Row numbers are appended in ascending order, and WriteBlock relies on that to find runs of
      // adjacent rows.
      groups[static_cast<size_t>(index)].second.push_back(static_cast<int>(e) + k);
    }
    for (auto &group : groups) {
      TSplitBlock b;
      b.GroupValue = group.first.isEmpty() ? KBlank : group.first;
      b.ColLeft = s.DimLeft;
      b.ColRight = s.DimRight;
      b.Rows = std::move(group.second);
      b.RowCount = static_cast<int>(b.Rows.size());
      b.ColCount = s.ColCount;
      append(std::move(b));
    }
  }
}

// One reserved list serves every sheet, so outputs from different sheets and books clash with each
// other. Only blocks that will be written show an output name in the plan.
void TSheetSplitEngine::BuildPlan() {
  FBlocks.clear();
  FPlan.clear();
  QStringList reserved;
  const TOutputGuard sources = SourceGuard();
  for (const auto &sheetPtr : FSheets)
    PlanSheet(*sheetPtr, FBlocks, reserved, sources);
  for (const TSplitBlock &b : FBlocks)
    AddPlanEntry(b.Action,
                 {ExtractFileName(b.Src->BookPath), b.Src->SheetName,
                  b.Action == 0 ? QFileInfo(b.OutFile).completeBaseName() : QString(),
                  AreaSizeText(b.RowCount, b.ColCount)},
                 b.StatusText);
}

// ---------------------------------------------------------------------------------------------
// Run

void TSheetSplitEngine::WriteBlock(const TSplitBlock &ABlock, const TWorkbook &ASource, unsigned APasteOptions) const {
  // Each piece is a fresh workbook whose only sheet takes the block's name.
  const TSheet &source = ASource.Sheet(ABlock.Src->SheetIndex);
  const TSheetScanMeta &s = *ABlock.Src;
  const int h = HeaderRows();
  const bool copyHeader = Rows().ReadRowBool(QStringLiteral("rowCopyHeader")) && h >= 1;
  TWorkbook piece;
  piece.CreateNew();
  TSheet &target = piece.Sheet(0);
  target.SetName(ABlock.NewSheetName);
  TSheetTransfer transfer(ASource, piece, true);
  transfer.MapSheet(source.Name(), ABlock.NewSheetName);
  auto copy = [&](const TCellRange &AArea, int ATop, int ALeft) {
    transfer.CopyBlock(source, AArea, target, ATop, ALeft, APasteOptions);
  };
  // Column mode copies rows DimTop..DimBottom, header rows included, and ignores the header-copy
  // option. The key column goes to target column 0, which shifts the chunk to column 1.
  if (ABlock.Mode == 2) {
    int c = 0;
    if (ABlock.ExtraKeyCol >= 0) {
      copy(TCellRange{ABlock.ExtraKeyCol, s.DimTop, ABlock.ExtraKeyCol, s.DimBottom}, 0, 0);
      c = 1;
    }
    copy(TCellRange{ABlock.ColLeft, s.DimTop, ABlock.ColRight, s.DimBottom}, 0, c);
  } else {
    int r = 0;
    // Under the row and group rules, header rows go to the top of the target when enabled, and
    // data starts at row h below them.
    if (copyHeader) {
      copy(TCellRange{s.DimLeft, s.DimTop, s.DimRight, s.DimTop + h - 1}, 0, 0);
      r = h;
    }
    if (ABlock.Mode == 0) {
      copy(TCellRange{ABlock.ColLeft, ABlock.RowTop, ABlock.ColRight, ABlock.RowBottom}, r, 0);
    } else {
      // The group's rows arrive packed and in source order, one copy per run of adjacent rows.
      size_t i = 0;
      // Example: rows 5, 6, 7 and 10 give two copies: 5..7 to target rows r..r+2, and 10 to row
      // r+3.
      while (i < ABlock.Rows.size()) {
        size_t end = i;
        while (end + 1 < ABlock.Rows.size() && ABlock.Rows[end + 1] == ABlock.Rows[end] + 1)
          ++end;
        copy(TCellRange{ABlock.ColLeft, ABlock.Rows[i], ABlock.ColRight, ABlock.Rows[end]}, r, 0);
        r += static_cast<int>(end - i + 1);
        i = end + 1;
      }
    }
  }
  SaveNewWorkbook(piece, ABlock.OutFile);
}

// Rebuilds the sheet's record from the loaded sheet and compares emptiness and used area with the
// planned record. On a match it returns false and the planned blocks stand. Otherwise it replans
// the sheet into AReplacement and returns true.
bool TSheetSplitEngine::CheckLoadedSheet(const TSplitBlock &ABlock, const TSheet &ASheet, std::vector<TSplitBlock> &AReplacement) {
  const TSheetScanMeta &planned = *ABlock.Src;
  const int mode = Mode();
  std::unique_ptr<TSheetScanMeta> actual = SheetSplitRecord(
      planned.BookPath, *FullSheetMeta(ASheet, planned.SheetIndex, HeaderRows(), mode == 1 ? GroupCol() : -1), HeaderRows(),
      mode, GroupCol());
  auto area = [](const TSheetScanMeta &S) {
    return S.IsEmptySheet ? QStringLiteral("空") : RangeRefName(TCellRange{S.DimLeft, S.DimTop, S.DimRight, S.DimBottom});
  };
  if (actual->IsEmptySheet == planned.IsEmptySheet &&
      (planned.IsEmptySheet || (actual->DimLeft == planned.DimLeft && actual->DimTop == planned.DimTop &&
                                actual->DimRight == planned.DimRight && actual->DimBottom == planned.DimBottom)))
    return false;
  Log(TLogLevel::llWarning, QStringLiteral("工作表[%1]/[%2]的实际数据区(%3)与扫描所得(%4)不同，按实际数据区拆分")
                                .arg(ExtractFileName(planned.BookPath), planned.SheetName, area(*actual), area(planned)));
  // The sheet's pieces again, named against every output the plan keeps for other sheets and what
  // the run wrote before (so against the earlier items' outputs, as one worker would see them).
  AwaitEarlierItems();
  // This sheet's own planned outputs are left out of the list, so its new pieces may take those
  // names again.
  QStringList reserved = FCreated;
  for (const TSplitBlock &b : FBlocks)
    if (b.Src != ABlock.Src && b.Action == 0)
      reserved << b.OutFile;
  // FRunSheets keeps the new record for the rest of the run, because the replacement blocks point
  // at it.
  FRunSheets.push_back(std::move(actual));
  PlanSheet(*FRunSheets.back(), AReplacement, reserved, SourceGuard());
  return true;
}

void TSheetSplitEngine::RunBatch(TProgressSink *AProgress) {
  // With "keep format", the copy includes values, formulas, comments, number formats and styles;
  // without it, values only.
  const unsigned options = Rows().ReadRowBool(QStringLiteral("rowKeepFormat"))
                               ? (cpoValues | cpoFormulas | cpoComments | cpoNumberFormatting | cpoStyles)
                               : unsigned(cpoValues);
  // Replacement records from an earlier run are released here, before any new one is made.
  FRunSheets.clear();
  // One item per run of blocks from one source, which is loaded once for them.
  std::vector<std::pair<int, int>> items; // first block, end
  const int n = static_cast<int>(FBlocks.size());
  // Only consecutive blocks from the same book share an item. Example: blocks from books a, a, b,
  // a give items [0,2), [2,3) and [3,4), so a is loaded twice.
  for (int i = 0; i < n; ++i)
    if (items.empty() || FBlocks[size_t(i)].Src->BookPath != FBlocks[size_t(i - 1)].Src->BookPath)
      items.push_back({i, i + 1});
    else
      items.back().second = i + 1;
  // Each item has its own document. It is loaded on the first block that needs the source, and
  // blocks that need none leave it unloaded.
  const auto work = [&](int AItem) {
    TWorkbook document;
    bool loaded = false;
    // Each planned sheet is checked against the loaded one once; a sheet whose loaded used area
    // differs from the scan (a stale or missing stored dimension) is split by what is loaded.
    QSet<const TSheetScanMeta *> checked, replaced;
    // Replacement pieces can themselves be skips, so the action is checked again here.
    auto produce = [&](const TSplitBlock &ABlock) {
      const QString fileName = ExtractFileName(ABlock.Src->BookPath);
      if (ABlock.Action != 0) {
        AddCounter(QStringLiteral("skipped"));
        return;
      }
      const QString folder = QFileInfo(ABlock.OutFile).absolutePath();
      if (!folder.isEmpty() && !QDir(folder).exists() && !QDir().mkpath(folder)) {
        Log(TLogLevel::llError, QStringLiteral("无法创建输出目录：") + QDir::toNativeSeparators(folder));
        AddCounter(QStringLiteral("failed"));
        return;
      }
      // This check runs before the write, so a file that existed beforehand counts as overwritten
      // even if the write then fails.
      if (QFileInfo::exists(ABlock.OutFile))
        AddCounter(QStringLiteral("overwritten"));
      try {
        WriteBlock(ABlock, document, options);
        AddCounter(QStringLiteral("produced"));
        AddCounter(QStringLiteral("succeeded"));
        NoteCreated(ABlock.OutFile);
        Log(TLogLevel::llInfo, QStringLiteral("拆分：") + fileName + QStringLiteral(" / ") + ABlock.Src->SheetName +
                                   QStringLiteral(" → ") + QDir::toNativeSeparators(ABlock.OutFile) + QStringLiteral(" (") +
                                   AreaSizeText(ABlock.RowCount, ABlock.ColCount) + QStringLiteral(")"));
      } catch (const std::exception &e) {
        Log(TLogLevel::llError, QStringLiteral("拆分失败[") + QDir::toNativeSeparators(ABlock.OutFile) +
                                    QStringLiteral("]：") + ErrorMessageOf(e));
        AddCounter(QStringLiteral("failed"));
      }
    };
    for (int i = items[size_t(AItem)].first; i < items[size_t(AItem)].second; ++i) {
      const TSplitBlock &block = FBlocks[static_cast<size_t>(i)];
      const QString bookPath = block.Src->BookPath;
      const QString fileName = ExtractFileName(bookPath);
      if (replaced.contains(block.Src)) // its pieces were made from the loaded sheet
        continue;
      // Blocks skipped for their name need no source; those skipped for what the scan saw are
      // checked against the loaded sheet like the others.
      const bool scanSkip = block.Action != 0 && block.OutFile.isEmpty();
      // A name skip never needs the source. A scan skip does, once, unless its sheet has already
      // been checked and matched the scan.
      if (block.Action != 0 && (!scanSkip || checked.contains(block.Src))) {
        AddCounter(QStringLiteral("skipped"));
        continue;
      }
      // A failure to load or to find the sheet counts as failed for a block meant to be written,
      // and as skipped for a scan skip.
      const QString failedKey = block.Action == 0 ? QStringLiteral("failed") : QStringLiteral("skipped");
      if (!loaded) {
        try {
          document.CreateNew();
          document.LoadFromFile(bookPath);
          loaded = true;
        } catch (const std::exception &e) {
          Log(TLogLevel::llWarning, QStringLiteral("打开源工作簿失败[") + fileName + QStringLiteral("]：") + ErrorMessageOf(e));
          AddCounter(failedKey);
          // loaded stays false, so the next block of this item tries to load the book again.
          continue;
        }
      }
      const int sheetIndex = block.Src->SheetIndex;
      // The stored sheet index must still exist in the loaded book and name a table sheet.
      if (sheetIndex < 0 || sheetIndex >= document.SheetCount() || !document.Sheet(sheetIndex).IsTableView()) {
        AddCounter(failedKey);
        continue;
      }
      // Only the first block of each sheet triggers the check. When the sheet is replanned, its
      // replacement pieces are all produced here, and its remaining planned blocks are passed over
      // at the replaced check without being counted.
      if (!checked.contains(block.Src)) {
        checked.insert(block.Src);
        std::vector<TSplitBlock> pieces;
        if (CheckLoadedSheet(block, document.Sheet(sheetIndex), pieces)) {
          replaced.insert(block.Src);
          for (const TSplitBlock &piece : pieces)
            produce(piece);
          continue;
        }
      }
      produce(block);
    }
  };
  TItemTraits traits;
  // The item's size is that of its first block's book; all blocks in the item share that book.
  traits.FileBytes = [&](int AItem) { return QFileInfo(FBlocks[size_t(items[size_t(AItem)].first)].Src->BookPath).size(); };
  // Lists the planned outputs of the item's writing blocks; the plan's skips are left out.
  traits.Outputs = [&](int AItem) {
    QStringList outputs;
    for (int i = items[size_t(AItem)].first; i < items[size_t(AItem)].second; ++i)
      if (FBlocks[size_t(i)].Action == 0)
        outputs << FBlocks[size_t(i)].OutFile;
    return outputs;
  };
  RunItems(static_cast<int>(items.size()), work, AProgress, traits);
}
