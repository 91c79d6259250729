/*
 * For each workbook, stacks the data rows of its non-empty table sheets, with hidden ones
 * optionally left out, into one new sheet placed first. Columns are united by a key built from the
 * display texts of the header rows, compared case-insensitively, in order of first appearance; an
 * optional last column names the source sheet. Only values are copied, and blank source cells
 * leave the target as it is. The scan gives plan estimates, while MergeBook works everything out
 * again from the loaded document. Each workbook is saved on its own, and the source sheets are
 * only read.
 */
#include "SheetMergeEngine.h"

#include "core/Errors.h"
#include "core/NamingUtils.h"
#include "core/ProgressSink.h"
#include "core/TextUtils.h"
#include "scan/WorkbookScan.h"
#include "sheet/CellBlock.h"
#include "sheet/Sheet.h"
#include "sheet/Workbook.h"

#include <QFileInfo>
#include <QHash>
#include <algorithm>

namespace {

// Used when the sheet name entered sanitises to nothing or the source column title is left empty.
const QString KDefaultSheetName = QStringLiteral("合并结果");
const QString KDefaultSourceTitle = QStringLiteral("来源表");

// A run of adjacent source columns copied in one piece.
struct TColRun {
  // Source columns SrcLeft to SrcRight go to target columns starting at DestLeft.
  int SrcLeft = 0;
  int SrcRight = 0;
  int DestLeft = 0;
};

// A run of adjacent non-empty source rows.
struct TRowBlock {
  // Source rows SrcTop to SrcBottom go to target rows starting at DestTop.
  int SrcTop = 0;
  int SrcBottom = 0;
  int DestTop = 0;
};

// Values only, and a blank source cell leaves the target as it is.
// Formula cells without a cached result (the file was saved without calculating) arrive as
// blanks: their places are added to AUncached ("Sheet1!C5").
void CopyValues(const TSheet &ASource, const TCellRange &AArea, TSheet &ATarget, int ATop, int ALeft,
                QStringList &AUncached) {
  if (AArea.IsEmpty())
    return;
  const std::vector<TRowRecord> &rows = ASource.Rows();
  // The lower_bound requires the row records to be sorted by Index. Only formula cells inside the
  // area whose type is empty are recorded.
  auto row = std::lower_bound(rows.begin(), rows.end(), AArea.Top, [](const TRowRecord &R, int AIndex) { return R.Index < AIndex; });
  for (; row != rows.end() && row->Index <= AArea.Bottom; ++row)
    for (const TCellRecord &c : row->Cells)
      if (c.Col >= AArea.Left && c.Col <= AArea.Right && c.HasFormula() && c.Type() == TCellType::ctEmpty)
        AUncached << ASource.Name() + u'!' + CellRefName(row->Index, c.Col);
  PasteCellBlock(CopyCellBlock(ASource, AArea), ATarget, ATop, ALeft, cpoValues | cpoSkipBlanks);
}

// column map entry i (column ALeft + i) -> key position; a run goes on while positions ascend by one.
std::vector<TColRun> BuildColRuns(int ALeft, const std::vector<int> &AColumnMap) {
  // Example: ALeft 2 with the map [0,1,5,6,2] gives the runs {2,3→0}, {4,5→5} and {6,6→2}. A run
  // grows only while the target positions rise by exactly one, and an empty map gives no runs.
  std::vector<TColRun> runs;
  for (size_t i = 0; i < AColumnMap.size(); ++i) {
    const int col = ALeft + static_cast<int>(i);
    if (!runs.empty() && AColumnMap[i] == AColumnMap[i - 1] + 1) {
      runs.back().SrcRight = col;
      continue;
    }
    runs.push_back({col, col, AColumnMap[i]});
  }
  return runs;
}

// A row with no record counts as empty. Only the cells inside ALeft to ARight are tested.
bool IsRowEmpty(const TSheet &ASheet, int ARow, int ALeft, int ARight) {
  const TRowRecord *row = ASheet.FindRow(ARow);
  if (!row)
    return true;
  for (const TCellRecord &cell : row->Cells)
    if (cell.Col >= ALeft && cell.Col <= ARight && !cell.IsEmpty())
      return false;
  return true;
}

// A used area that is a single empty cell also counts as an empty sheet.
bool IsEmptySheet(const TSheet &ASheet, const TCellRange &AArea) {
  return AArea.IsEmpty() ||
         (AArea.Left == AArea.Right && AArea.Top == AArea.Bottom && ASheet.IsCellEmpty(AArea.Top, AArea.Left));
}

QString FileNameOf(const QString &APath) { return ExtractFileName(APath); }

} // namespace

// The key is made from the display texts of rows 0 to AHeaderRows-1 of the column, with an empty
// cell giving an empty text. MakeColumnKey also receives the column index.
QString BuildColumnKey(const TSheet &ASheet, int ACol, int AHeaderRows) {
  QStringList texts;
  for (int r = 0; r < AHeaderRows; ++r)
    texts << (ASheet.IsCellEmpty(r, ACol) ? QString() : ASheet.DisplayText(r, ACol));
  return MakeColumnKey(texts, ACol);
}

// ---------------------------------------------------------------------------------------------
// Texts and rows

QStringList TSheetMergeEngine::PlanColumns() const {
  return {QStringLiteral("序号"), QStringLiteral("工作簿"), QStringLiteral("源工作表"), QStringLiteral("基表"),
          QStringLiteral("列/行"), QStringLiteral("状态")};
}

QString TSheetMergeEngine::ReceivedLine(int ACount) const {
  return QStringLiteral("工作表合并：接收 ") + QString::number(ACount) + QStringLiteral(" 个目标工作簿");
}

QString TSheetMergeEngine::NoSourceMessage() const {
  return QStringLiteral("没有可合并的目标工作簿，请先在主文件列表选择。");
}

QString TSheetMergeEngine::NothingToDoMessage() const {
  return QStringLiteral("所有目标工作簿都不可用(只读/加载失败)，无法合并。");
}

QString TSheetMergeEngine::StayOpenMessage() const {
  return QStringLiteral("没有工作簿被成功合并(可能均无可合并的多个工作表)，详见日志。");
}

QStringList TSheetMergeEngine::CounterKeys() const {
  return TBatchEngine::CounterKeys() << QStringLiteral("rows");
}

QString TSheetMergeEngine::SummaryLine() const {
  return CounterText(QStringLiteral("工作表合并完成：%1 簿成功, %2 数据行, %3 跳过, %4 失败"),
                     {"succeeded", "rows", "skipped", "failed"});
}

QString TSheetMergeEngine::BackupFailedText(const QString &AFileName) const {
  return QStringLiteral("备份失败，跳过保存 [%1]").arg(AFileName);
}

QString TSheetMergeEngine::SaveFailedText(const QString &AFileName, const QString &AMessage) const {
  return QStringLiteral("保存失败 [%1]").arg(AFileName) + QStringLiteral("：") + AMessage;
}

// The header row count is limited to 1 to 100 with a default of 1. The source column title is used
// only when rowAddSourceCol is checked.
void TSheetMergeEngine::DefineRows() {
  TOptionRows &rows = Rows();
  rows.Add(TextRow(QStringLiteral("rowNewSheetName"), QStringLiteral("新工作表名称"), KDefaultSheetName));
  rows.Add(SpinRow(QStringLiteral("rowHeaderRows"), QStringLiteral("表头行数"), 1, 1, 100));
  rows.Add(CheckRow(QStringLiteral("rowAddSourceCol"), QStringLiteral("添加来源表列"), true));
  rows.Add(TextRow(QStringLiteral("rowSourceColName"), QStringLiteral("来源列标题"), KDefaultSourceTitle));
  rows.Add(CheckRow(QStringLiteral("rowSkipEmptyRows"), QStringLiteral("跳过全空行"), true));
  rows.Add(CheckRow(QStringLiteral("rowSkipHidden"), QStringLiteral("跳过隐藏工作表"), true));
  AddSaveRows();
}

void TSheetMergeEngine::UpdateRowStates() {
  TBatchEngine::UpdateRowStates();
  Rows().SetReadOnly(QStringLiteral("rowSourceColName"), !Rows().ReadRowBool(QStringLiteral("rowAddSourceCol")));
}

// Clamped again so a value stored outside the spin range still gives 1 to 100 header rows.
int TSheetMergeEngine::HeaderRows() const {
  return std::clamp(Rows().ReadRowInt(QStringLiteral("rowHeaderRows"), 1), 1, 100);
}

// The same sanitising is used as in CheckOptions, which reports an empty result as an error. Here
// the default name is used instead.
QString TSheetMergeEngine::NewSheetName() const {
  const QString name = SanitizeSheetName(Rows().ReadRowText(QStringLiteral("rowNewSheetName")), TSheetNameForm::snfAdd);
  return name.isEmpty() ? KDefaultSheetName : name;
}

QString TSheetMergeEngine::SourceColTitle() const {
  const QString title = Rows().ReadRowText(QStringLiteral("rowSourceColName"));
  return title.isEmpty() ? KDefaultSourceTitle : title;
}

QString TSheetMergeEngine::CheckOptions() const {
  if (SanitizeSheetName(Rows().ReadRowText(QStringLiteral("rowNewSheetName")), TSheetNameForm::snfAdd).isEmpty())
    return QStringLiteral("新工作表名称非法或为空，请修改。");
  return QString();
}

// ---------------------------------------------------------------------------------------------
// Scan and plan

void TSheetMergeEngine::ScanSources(TProgressSink *AProgress) {
  // The header row count is passed so the scan builds its column keys from the same rows that
  // MergeBook uses.
  FBookScans = ScanSheetMergeSources(FSourceFiles, HeaderRows(), AProgress);
}

// True when at least one workbook loaded and is writable.
bool TSheetMergeEngine::HasWork() const {
  for (const auto &scan : FBookScans)
    if (scan->LoadOK && !scan->ReadOnly)
      return true;
  return false;
}

// Makes one plan line per workbook. The sheets counted are those that are not empty and, when
// skipping hidden sheets, not hidden; the first of them is shown as the base sheet. Keys are
// counted once across sheets in a case-insensitive set. The row estimate sums each sheet's
// dimension height minus the header rows; for example, rows 0 to 10 with one header row give 10.
// The sum is kept in 64 bits.
void TSheetMergeEngine::BuildPlan() {
  FPlan.clear();
  const bool skipHidden = Rows().ReadRowBool(QStringLiteral("rowSkipHidden"));
  const bool sourceCol = Rows().ReadRowBool(QStringLiteral("rowAddSourceCol"));
  const int headerRows = HeaderRows();
  const QString newName = NewSheetName();
  for (const auto &scan : FBookScans) {
    const QString book = FileNameOf(scan->BookPath);
    if (!scan->LoadOK || scan->ReadOnly) {
      // A missing file is told apart from one that failed to load by checking whether the path
      // exists.
      const QString status = scan->ReadOnly                       ? QStringLiteral("工作簿只读（跳过）")
                             : QFileInfo::exists(scan->BookPath) ? QStringLiteral("加载失败（跳过）")
                                                                  : QStringLiteral("文件不存在（跳过）");
      AddPlanEntry(1, {book, QString(), QString(), QString()}, status);
      continue;
    }
    int count = 0;
    QString base;
    QStringList names;
    TCaseInsensitiveSet keys;
    int keyCount = 0;
    qint64 rows = 0;
    for (const auto &sheet : scan->Sheets) {
      if (sheet->IsEmptySheet || (skipHidden && sheet->IsHidden))
        continue;
      if (count++ == 0)
        base = sheet->SheetName;
      names << sheet->SheetName;
      for (const QString &key : sheet->ColKeys)
        if (keys.InsertNew(key))
          ++keyCount;
      const qint64 data = qint64(sheet->DimBottom) - sheet->DimTop + 1 - headerRows;
      if (data > 0)
        rows += data;
    }
    QString joined = names.join(QStringLiteral(", "));
    // The list of sheet names is cut to 40 characters plus "…" to fit the plan column.
    if (joined.size() > 40)
      joined = joined.left(40) + QStringLiteral("…");
    const QString sheets = QString::number(count) + QStringLiteral("表: ") + joined;
    const QString size = QString::number(keyCount + (sourceCol ? 1 : 0)) + QStringLiteral("列 / 约") +
                         QString::number(rows) + QStringLiteral("行");
    int action = 1;
    QString status;
    // One sheet in the whole workbook is reported first, then none mergeable. Exactly one
    // mergeable sheet falls to the last branch.
    if (scan->SheetTotal <= 1)
      status = QStringLiteral("只有 1 个工作表（跳过）");
    else if (count == 0)
      status = QStringLiteral("无可合并工作表（跳过）");
    else if (count >= 2) {
      status = QStringLiteral("将新建[") + newName + QStringLiteral("]于首位");
      action = 0;
    } else
      status = QStringLiteral("可合并工作表仅 1 个（跳过）");
    AddPlanEntry(action, {book, sheets, base, size}, status);
  }
}

// ---------------------------------------------------------------------------------------------
// Run

bool TSheetMergeEngine::MergeBook(TWorkbook &ADocument, TBookScan &AScan, int &ARows, int &ACols,
                                  QStringList *AUncached) const {
  // Returns false when fewer than two sheets qualify. In that case nothing is added to the
  // document.
  QStringList uncached;
  const int h = HeaderRows();
  const bool skipEmptyRows = Rows().ReadRowBool(QStringLiteral("rowSkipEmptyRows"));
  const bool skipHidden = Rows().ReadRowBool(QStringLiteral("rowSkipHidden"));
  const bool sourceCol = Rows().ReadRowBool(QStringLiteral("rowAddSourceCol"));
  const QString sourceTitle = SourceColTitle();
  ARows = 0;
  ACols = 0;

  // The existing names are taken before AddSheet, so the unique name avoids every sheet already in
  // the workbook.
  QStringList existing;
  for (int i = 0; i < ADocument.SheetCount(); ++i)
    existing << ADocument.Sheet(i).Name();

  struct TSource {
    const TSheet *Sheet;
    TCellRange Area;
    std::vector<int> ColumnMap; // column Area.Left + i -> key position
  };
  std::vector<TSource> sources;
  // A sheet qualifies when it is a table view, is visible if hidden sheets are skipped, and has a
  // used area that is not a single empty cell.
  for (int i = 0; i < ADocument.SheetCount(); ++i) {
    const TSheet &sheet = ADocument.Sheet(i);
    if (!sheet.IsTableView() || (skipHidden && !sheet.IsVisible()))
      continue;
    const TCellRange area = sheet.UsedArea();
    if (IsEmptySheet(sheet, area))
      continue;
    sources.push_back({&sheet, area, {}});
  }
  if (sources.size() < 2)
    return false;

  // Column keys in order of first appearance, each with the sheet and column it came from.
  struct TOrigin {
    size_t Source;
    int Col;
  };
  std::vector<TOrigin> origins;
  QHash<QString, int> keyIndex;
  // Example: Sheet1 has the headers Name, Age and Sheet2 has Age, City. The keys then become Name
  // 0, Age 1 and City 2, with Sheet1 mapped to [0,1] and Sheet2 to [1,2]. Each key remembers the
  // first sheet and column it came from.
  for (size_t s = 0; s < sources.size(); ++s) {
    TSource &src = sources[s];
    for (int c = src.Area.Left; c <= src.Area.Right; ++c) {
      const QString key = CaseKey(BuildColumnKey(*src.Sheet, c, h));
      auto it = keyIndex.constFind(key);
      int position;
      if (it == keyIndex.cend()) {
        position = static_cast<int>(origins.size());
        keyIndex.insert(key, position);
        origins.push_back({s, c});
      } else {
        position = it.value();
      }
      src.ColumnMap.push_back(position);
    }
  }
  const int keyCount = static_cast<int>(origins.size());
  const int resultCols = keyCount + (sourceCol ? 1 : 0);

  const QString name = MakeUniqueSheetName(NewSheetName(), existing, QStringList(), TUniqueSuffix::usParen);
  TSheet &target = ADocument.AddSheet(name);
  // If the new sheet is not a table view, the merge stops and reports failure.
  if (!target.IsTableView())
    return false;
  target.SetName(name);
  AScan.NewName = name;
  ADocument.MoveSheet(ADocument.IndexOfSheet(&target), 0); // sheet-local names follow their sheets

  // Header: for every key the header cells of the column where it first appeared, copied in runs
  // of adjacent origin columns of one sheet.
  for (int k = 0; k < keyCount;) {
    int end = k;
    while (end + 1 < keyCount && origins[end + 1].Source == origins[k].Source &&
           origins[end + 1].Col == origins[end].Col + 1)
      ++end;
    CopyValues(*sources[origins[k].Source].Sheet, TCellRange{origins[k].Col, 0, origins[end].Col, h - 1}, target, 0, k,
               uncached);
    k = end + 1;
  }
  // The source title goes only in header row 0 of the last column.
  if (sourceCol)
    target.SetString(0, keyCount, sourceTitle);

  // next is the target row for the following data row. It starts just below the header rows.
  int next = h;
  for (const TSource &src : sources) {
    const TCellRange area = src.Area;
    const std::vector<TColRun> runs = BuildColRuns(area.Left, src.ColumnMap);
    if (runs.empty())
      continue;
    const QString sheetName = src.Sheet->Name();
    std::vector<TRowBlock> blocks;
    if (skipEmptyRows) {
      // Adjacent non-empty rows join into one block, and emptiness is tested across the full area
      // width. Example: h is 1 and the non-empty rows are 1, 2 and 4; this gives {1,2→next} and
      // {4,4→next+2}, so the kept rows stay contiguous in the target.
      for (int r = h; r <= area.Bottom; ++r) {
        if (IsRowEmpty(*src.Sheet, r, area.Left, area.Right))
          continue;
        if (!blocks.empty() && blocks.back().SrcBottom == r - 1)
          blocks.back().SrcBottom = r;
        else
          blocks.push_back({r, r, next});
        ++next;
      }


    } else if (area.Bottom >= h) {
      // Without skipping, all rows from h to the bottom form one block, blank rows included.
      blocks.push_back({h, area.Bottom, next});
      next += area.Bottom - h + 1;
    }
    for (const TRowBlock &block : blocks) {
      // Each block is copied once per column run, so the columns of a source sheet land at their
      // key positions.
      for (const TColRun &run : runs)
        CopyValues(*src.Sheet, TCellRange{run.SrcLeft, block.SrcTop, run.SrcRight, block.SrcBottom}, target,
                   block.DestTop, run.DestLeft, uncached);
      const int length = block.SrcBottom - block.SrcTop + 1;
      if (sourceCol)
        for (int i = 0; i < length; ++i)
          target.SetString(block.DestTop + i, keyCount, sheetName);
      // ARows counts only the data rows kept, which are the rows logged and added to the "rows"
      // counter.
      ARows += length;
    }
  }
  ACols = resultCols;
  // The formula places found are passed out only when the caller asks for them.
  if (AUncached)
    *AUncached = uncached;
  return true;
}

// Workbooks that are unreadable, read-only or have one sheet are skipped without loading. A load
// error or an exception in MergeBook counts as failed, and a false result counts as skipped. A
// merged workbook logs its first ten formula places that have no result, then is saved.
void TSheetMergeEngine::RunBatch(TProgressSink *AProgress) {
  // Each workbook gets its merged sheet and is saved on its own: one item per workbook.
  const int n = static_cast<int>(FBookScans.size());
  const auto work = [&](int i) {
    TBookScan &scan = *FBookScans[static_cast<size_t>(i)];
    TWorkbook document;
    const QString fileName = FileNameOf(scan.BookPath);
    if (!scan.LoadOK || scan.ReadOnly) {
      AddCounter(QStringLiteral("skipped"));
    } else if (scan.SheetTotal <= 1) {
      AddCounter(QStringLiteral("skipped"));
      Log(TLogLevel::llInfo, QStringLiteral("工作簿[%1]只有 %2 个工作表，跳过合并").arg(fileName).arg(scan.SheetTotal));
    } else {
      bool loaded = false;
      try {
        document.LoadFromFile(scan.BookPath);
        loaded = true;
      } catch (const std::exception &e) {
        Log(TLogLevel::llError, QStringLiteral("打开工作簿失败 [%1]").arg(fileName) + QStringLiteral("：") + ErrorMessageOf(e));
        AddCounter(QStringLiteral("failed"));
      }
      if (loaded) {
        int rows = 0;
        int cols = 0;
        bool merged = false;
        bool failed = false;
        QStringList uncached;
        try {
          merged = MergeBook(document, scan, rows, cols, &uncached);
        } catch (const std::exception &e) {
          Log(TLogLevel::llError, QStringLiteral("合并失败 [%1]").arg(fileName) + QStringLiteral("：") + ErrorMessageOf(e));
          AddCounter(QStringLiteral("failed"));
          failed = true;
        }
        if (!failed && !merged) {
          Log(TLogLevel::llWarning, QStringLiteral("无可合并工作表[") + fileName + QStringLiteral("]，跳过"));
          AddCounter(QStringLiteral("skipped"));
        } else if (merged) {
          // Until workbooks can be calculated, a formula saved without its result cannot give a
          // value: name the cells that stay blank in the result.
          if (!uncached.isEmpty())
            Log(TLogLevel::llWarning, QStringLiteral("工作表合并：[%1] %2 个公式没有缓存的计算结果（文件保存时未计算），合并结果中为空：%3")
                                          .arg(fileName)
                                          .arg(uncached.size())
                                          .arg(uncached.size() > 10 ? QStringList(uncached.mid(0, 10)).join(QStringLiteral("、")) + QStringLiteral("…")
                                                                    : uncached.join(QStringLiteral("、"))));
          if (SaveTargetWorkbook(document, scan.BookPath) == TSaveResult::srSaved) {
            AddCounter(QStringLiteral("succeeded"));
            AddCounter(QStringLiteral("rows"), rows);
            Log(TLogLevel::llInfo, QStringLiteral("工作表合并：[%1] 新建[%2]于首位，%3 列 / %4 数据行，源表未改动")
                                       .arg(fileName, scan.NewName)
                                       .arg(cols)
                                       .arg(rows));
          } else {
            AddCounter(QStringLiteral("failed"));
          }
        }
      }
    }
  };
  TItemTraits traits;
  // Gives RunItems the size of each workbook's file, read from its path.
  traits.FileBytes = [&](int i) { return QFileInfo(FBookScans[static_cast<size_t>(i)]->BookPath).size(); };
  RunItems(n, work, AProgress, traits);
}
