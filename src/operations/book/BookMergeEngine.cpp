/*
 * Implements the engine that merges the sheets of two or more source workbooks into one new
 * workbook, one target sheet per source sheet. ScanSources fills FMeta with one entry per source
 * sheet. BuildPlan names each target sheet, resolves clashes by the duplicate mode, and writes
 * Action, TargetSheet and StatusText back into FMeta. RunBatch reads FMeta: it loads each source
 * in order through a read-ahead queue, copies the planned sheets into one output workbook through
 * one TSheetTransfer per source, and saves the result. ScanSources, BuildPlan and RunBatch must
 * run in that order.
 */
#include "BookMergeEngine.h"

#include "batch/ReadAhead.h"

#include "BookCommon.h"
#include "core/Errors.h"
#include "core/FileSafety.h"
#include "core/NamingUtils.h"
#include "core/ProgressSink.h"
#include "core/TextUtils.h"
#include "scan/WorkbookScan.h"
#include "sheet/SheetNames.h"
#include "sheet/SheetTransfer.h"
#include "sheet/Workbook.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <optional>

namespace {

// SetSourceFiles puts this name, in the first source's folder, into an empty target row.
const QString KDefaultTarget = QStringLiteral("合并结果.xlsx");

// The minimum of 2 in the message matches the test in CheckOptions.
QString TooFewSources(int ACount) {
  return QStringLiteral("工作簿合并需要至少 %1 个源工作簿，本次仅选择了 %2 个。\r\n请在主文件列表中选中 %3 个及以上工作簿后重试。")
      .arg(2)
      .arg(ACount)
      .arg(2);
}

// The merge form of the sheet-name rule, and then whatever Excel still refuses (a backslash or
// slash from a file name, apostrophes at the ends, "History") through the add form.
QString TargetSheetName(const QString &ACandidate) {
  // Each fallback runs only while SheetNameProblem still reports a problem, ending at the fixed
  // name "Sheet".
  QString name = SanitizeSheetName(ACandidate, TSheetNameForm::snfMerge);
  if (!SheetNameProblem(name).isEmpty())
    name = SanitizeSheetName(name, TSheetNameForm::snfAdd);
  if (!SheetNameProblem(name).isEmpty())
    name = QStringLiteral("Sheet");
  return name;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Texts and rows

QStringList TBookMergeEngine::PlanColumns() const {
  return {QStringLiteral("序号"),     QStringLiteral("源工作簿"),   QStringLiteral("源工作表"),
          QStringLiteral("行列信息"), QStringLiteral("目标工作表"), QStringLiteral("状态")};
}

// With no sources at all, the too-few message reports a count of 0.
QString TBookMergeEngine::NoSourceMessage() const { return TooFewSources(0); }

// Empty unless the last run saved a file.
QString TBookMergeEngine::SummaryLine() const {
  if (FMergedFile.isEmpty())
    return QString();
  return QStringLiteral("工作簿合并完成：%1 个源簿共 %2 表原样合并，跳过 %3，输出 %4")
      .arg(FSourceFiles.size())
      .arg(Counter(QStringLiteral("succeeded")))
      .arg(Counter(QStringLiteral("skipped")))
      .arg(FMergedFile);
}

// The item order sets the indices BuildPlan switches on: naming 0 is the sheet name, 1 file_sheet,
// 2 the file name and 3 a sequence; duplicates 0 skip, 1 overwrite and 2 numbered.
void TBookMergeEngine::DefineRows() {
  TOptionRows &rows = Rows();
  TOptionRowDef target = TextRow(QStringLiteral("rowTargetFile"), QStringLiteral("目标工作簿"));
  target.Editor = TRowEditor::reEllipsis;
  rows.Add(target);
  rows.Add(ComboRow(QStringLiteral("rowSheetNaming"), QStringLiteral("独立表命名"),
                    {QStringLiteral("源工作表名"), QStringLiteral("源文件名_表名"), QStringLiteral("源文件名"), QStringLiteral("序号")},
                    QStringLiteral("源文件名_表名")));
  rows.Add(ComboRow(QStringLiteral("rowSheetDupMode"), QStringLiteral("表名重复处理"),
                    {QStringLiteral("跳过"), QStringLiteral("覆盖"), QStringLiteral("加序号")}, QStringLiteral("加序号")));
  rows.Add(CheckRow(QStringLiteral("rowKeepFormat"), QStringLiteral("保留格式"), true));
  TOptionRowDef list = CheckRow(QStringLiteral("rowAddToList"), QStringLiteral("合并后加入文件列表"), true);
  list.WindowOnly = true;
  rows.Add(list);
}

// A negative combo index counts as 0.
int TBookMergeEngine::NamingMode() const { return std::max(0, Rows().ReadRowCombo(QStringLiteral("rowSheetNaming"))); }
int TBookMergeEngine::DupMode() const { return std::max(0, Rows().ReadRowCombo(QStringLiteral("rowSheetDupMode"))); }

// An empty row gives an empty path, which CheckOptions rejects. A name without an extension gets
// ".xlsx", and a relative path resolves against the current directory.
QString TBookMergeEngine::TargetPath() const {
  QString path = Rows().ReadRowText(QStringLiteral("rowTargetFile"));
  if (path.isEmpty())
    return path;
  if (ExtractFileExt(path).isEmpty())
    path += QStringLiteral(".xlsx");
  return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// Empty when the add-to-list row is unchecked, so the caller adds nothing to the list.
QString TBookMergeEngine::GetMergedFile() const {
  return Rows().ReadRowBool(AddToListRow()) ? FMergedFile : QString();
}

// Checks in this order: the source count, that a target is set, its extension, and that it is not
// one of the sources.
QString TBookMergeEngine::CheckOptions() const {
  if (FSourceFiles.size() < 2)
    return TooFewSources(static_cast<int>(FSourceFiles.size()));
  const QString target = TargetPath();
  if (target.isEmpty())
    return QStringLiteral("请指定目标工作簿保存路径。");
  const QString ext = ExtractFileExt(target).toLower();
  if (ext != QLatin1String(".xlsx") && ext != QLatin1String(".xls"))
    return QStringLiteral("目标工作簿必须是 .xlsx 或 .xls 文件：") + target;
  if (SourceGuard().NamesSource(target))
    return QStringLiteral("目标工作簿不能是源工作簿之一：") + target;
  return QString();
}

// After the base stores the list, an empty target row gets the default name in the first source's
// folder; a target row that is already set is kept.
void TBookMergeEngine::SetSourceFiles(const QStringList *AList) {
  TBatchEngine::SetSourceFiles(AList);
  if (!FSourceFiles.isEmpty() && Rows().Has(QStringLiteral("rowTargetFile")) &&
      Rows().ReadRowText(QStringLiteral("rowTargetFile")).isEmpty())
    Rows().SetValue(QStringLiteral("rowTargetFile"), WithSeparator(FolderOf(FSourceFiles.first())) + KDefaultTarget);
}

// ---------------------------------------------------------------------------------------------
// Scan and plan

void TBookMergeEngine::ScanSources(TProgressSink *AProgress) { FMeta = ScanBookMergeSources(FSourceFiles, AProgress); }

// taken and takenSet hold the target names claimed so far. Each merged entry adds its name; a
// later entry whose candidate is already there is skipped, overwrites, or gets a numbered name.
void TBookMergeEngine::BuildPlan() {
  FPlan.clear();
  const int naming = NamingMode();
  const int dupMode = DupMode();
  QStringList taken;
  TCaseInsensitiveSet takenSet;
  for (size_t i = 0; i < FMeta.size(); ++i) {
    TSheetMeta &m = *FMeta[i];
    const QString base = ExtractFileBaseName(m.BookPath);
    QString candidate;
    switch (naming) {
    case 1: candidate = base + u'_' + m.SheetName; break;
    case 2: candidate = base; break;
    // The sequence number is the entry's 1-based position in FMeta, counted across all sources.
    case 3: candidate = QStringLiteral("Sheet") + QString::number(i + 1); break;
    default: candidate = m.SheetName; break;
    }
    candidate = TargetSheetName(candidate);
    m.Action = 1;
    m.TargetSheet = candidate;
    m.StatusText = QStringLiteral("独立表[") + candidate + u']';
    // With overwrite the entry keeps the same target name, and RunBatch replaces the earlier sheet
    // with this one.
    if (takenSet.Contains(candidate)) {
      if (dupMode == 0) {
        m.Action = 2;
        m.TargetSheet.clear();
        m.StatusText = QStringLiteral("表名重复（跳过）");
      } else if (dupMode == 1) {
        m.StatusText = QStringLiteral("独立表[") + candidate + QStringLiteral("]（覆盖）");
      } else {
        m.TargetSheet = MakeUniqueSheetName(candidate, nullptr, &taken, TUniqueSuffix::usUnderscore);
        m.StatusText = QStringLiteral("独立表[") + m.TargetSheet + u']';
      }
    }
    // For an overwriting entry InsertNew fails because the name is already present, so the name is
    // not added to taken a second time.
    if (m.Action == 1 && takenSet.InsertNew(m.TargetSheet))
      taken << m.TargetSheet;
    // Passes 0 for a merged line and 1 for a skipped one.
    AddPlanEntry(m.Action == 1 ? 0 : 1,
                 {ExtractFileName(m.BookPath), m.SheetName,
                  AreaSizeText(m.RowCount, m.ColCount),
                  m.TargetSheet},
                 m.StatusText);
  }
}

// ---------------------------------------------------------------------------------------------
// Run

void TBookMergeEngine::RunBatch(TProgressSink *AProgress) {
  // FMergedFile is cleared first, so a failed run leaves SummaryLine and GetMergedFile empty.
  FMergedFile.clear();
  const QString target = TargetPath();
  const bool keepFormat = Rows().ReadRowBool(QStringLiteral("rowKeepFormat"));
  const QString folder = FolderOf(target);
  // An existing folder is left alone; one that cannot be created counts one failure and ends the
  // run.
  if (!folder.isEmpty() && !QDir(folder).exists() && !QDir().mkpath(folder)) {
    Log(TLogLevel::llError, QStringLiteral("无法创建目标目录：") + folder);
    AddCounter(QStringLiteral("failed"));
    return;
  }
  int merged = 0;
  int skipped = 0;
  const int n = static_cast<int>(FMeta.size());
  // A sheet whose target a later sheet overwrites leaves no copy for formulas to point at.
  std::vector<char> kept(static_cast<size_t>(n), 0);
  {
    // Walking backwards, the first time a target name appears marks its last writer. Example:
    // entries 0 and 2 both targeting "Data" mark 2 as kept and 0 as not kept.
    TCaseInsensitiveSet later;
    for (int i = n - 1; i >= 0; --i) {
      const TSheetMeta &m = *FMeta[static_cast<size_t>(i)];
      if (m.Action == 1)
        kept[static_cast<size_t>(i)] = later.InsertNew(m.TargetSheet) ? 1 : 0;
    }
  }
  // The sources in the order they are loaded: read ahead on the workers while this thread copies.
  QStringList order;
  // Adds one path for each run of consecutive planned entries from the same book. The loop below
  // calls Next at each book change in the same order, so the two must stay in agreement.
  for (int i = 0; i < n; ++i) {
    const TSheetMeta &m = *FMeta[static_cast<size_t>(i)];
    if (m.Action != 2 && (order.isEmpty() || order.back() != m.BookPath))
      order << m.BookPath;
  }
  try {
    // Each path gets a fresh TWorkbook loaded from that file.
    TReadAhead<TWorkbook> ahead(order, [](const QString &APath) {
      auto book = std::make_unique<TWorkbook>();
      book->LoadFromFile(APath);
      return book;
    });
    TWorkbook out;
    std::unique_ptr<TWorkbook> loadedBook = std::make_unique<TWorkbook>();
    QString loaded;
    std::optional<TSheetTransfer> transfer; // of the loaded source, from its first merged sheet on
    bool first = true;
    for (int i = 0; i < n; ++i) {
      const TSheetMeta &m = *FMeta[static_cast<size_t>(i)];
      if (m.Action == 2) {
        ++skipped;
        continue;
      }
      // The transfer was made from the previous book, so it is reset before that book is replaced.
      if (m.BookPath != loaded) {
        loaded.clear();
        transfer.reset();
        loadedBook = ahead.Next();
        loaded = m.BookPath;
      }
      TWorkbook &source = *loadedBook;
      // A sheet index beyond the loaded book, or a sheet whose IsTableView is false, counts as
      // skipped, not failed.
      if (m.SheetIndex >= source.SheetCount() || !source.Sheet(m.SheetIndex).IsTableView()) {
        ++skipped;
        continue;
      }
      const TSheet &sheet = source.Sheet(m.SheetIndex);
      // Throws before anything is copied, which aborts the whole merge; one oversized sheet with
      // an .xls target fails the run.
      CheckFitsTargetFormat(sheet.UsedArea(), target, true);
      if (!transfer) {
        // The first merged sheet sets the target's date system; the sheets of this source that
        // are merged and stay are the ones its formulas may point at.
        transfer.emplace(source, out, first);
        // Maps every surviving sheet in this source's consecutive run, including sheets not yet
        // copied, so that formulas pointing at later sheets of the same book are mapped too.
        for (int j = i; j < n && FMeta[static_cast<size_t>(j)]->BookPath == m.BookPath; ++j) {
          const TSheetMeta &other = *FMeta[static_cast<size_t>(j)];
          if (kept[static_cast<size_t>(j)])
            transfer->MapSheet(other.SheetName, other.TargetSheet);
        }
        if (transfer->ConvertsDates())
          Log(TLogLevel::llWarning, QStringLiteral("源工作簿[%1]使用%2，合并结果使用%3，其日期和时间单元格已换算")
                                        .arg(ExtractFileName(m.BookPath), DateSystemName(transfer->SourceDate1904()),
                                             DateSystemName(transfer->TargetDate1904())));
      }
      TSheet *into = nullptr;
      // The output starts with a sheet at index 0, which the first merged sheet reuses and
      // renames.
      if (first) {
        into = &out.Sheet(0);
        into->SetName(m.TargetSheet);
        first = false;
      } else if (const int at = out.SheetIndexByName(m.TargetSheet); at >= 0) {
        // Overwrite: the later sheet takes the earlier one's place.
        into = &out.InsertSheet(at, QStringLiteral("~merge~%1").arg(i));
        out.DeleteSheet(at + 1);
        into->SetName(m.TargetSheet);
      } else {
        into = &out.AddSheet(m.TargetSheet);
      }
      transfer->CopyUsedRange(sheet, *into, -1, -1, keepFormat);
      TSheetTransfer::CopySheetState(sheet, *into);
      ++merged;
      if (AProgress)
        AProgress->SetProgress(ProgressPercent(i, n));
    }
    EnsureVisibleSheet(out);
    SaveNewWorkbook(out, target);
  } catch (const std::exception &e) {
    Log(TLogLevel::llError, QStringLiteral("合并失败：") + ErrorMessageOf(e));
    AddCounter(QStringLiteral("failed"));
    return;
  }
  // The counters and FMergedFile are set only after the save has returned.
  AddCounter(QStringLiteral("succeeded"), merged);
  AddCounter(QStringLiteral("skipped"), skipped);
  FMergedFile = target;
  FCreated << target;
}
