/*
 * Splits workbooks so that each sheet goes into a file of its own. ScanSources fills one meta
 * entry per source sheet. BuildPlan then reads the option rows and gives each entry an Action (0
 * write, 1 skip), a status text and an output path. RunBatch must come after BuildPlan, because it
 * trusts those fields. It groups consecutive entries of one source into one work item, loads that
 * source once, and counts each sheet as succeeded, skipped, failed or overwritten. The file-mask
 * matcher that the sheet filter uses also lives here.
 */
#include "BookSplitEngine.h"

#include "BookCommon.h"
#include "core/Errors.h"
#include "core/FileSafety.h"
#include "core/NamingUtils.h"
#include "core/ProgressSink.h"
#include "core/TextUtils.h"
#include "scan/WorkbookScan.h"
#include "sheet/SheetTransfer.h"
#include "sheet/Workbook.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace {

// OutputFolder replaces {book} with the source's base name; it also uses this default when the
// sub-folder row is empty.
const QString KDefaultSubDir = QStringLiteral("{book}_split");

// One element of a file mask.
struct TMaskToken {
  // mkAny and mkStar come from "?" and "*". A set comes from a bracket group, and every other
  // character is a literal.
  enum TKind { mkLiteral, mkAny, mkStar, mkSet } Kind = mkLiteral;
  QString Literal;                      // the folded character of a literal
  // A single member is stored as a range with equal bounds, so "[ab]" holds (a,a) and (b,b).
  std::vector<std::pair<QString, QString>> Ranges; // folded bounds of a set
  bool Negated = false;
};

// Returns a string, not a character, because case folding can give more than one character, for
// example "ß" folds to "ss".
QString Fold(QChar ACh) { return QString(ACh).toCaseFolded(); }

// Yields one token per mask character, except that a bracket set takes everything up to its
// closing "]".
std::vector<TMaskToken> ParseMask(const QString &AMask) {
  std::vector<TMaskToken> tokens;
  for (int i = 0; i < AMask.size(); ++i) {
    const QChar ch = AMask.at(i);
    TMaskToken t;
    if (ch == u'*') {
      t.Kind = TMaskToken::mkStar;
    } else if (ch == u'?') {
      t.Kind = TMaskToken::mkAny;
    } else if (ch == u'[' && AMask.indexOf(u']', i + 1) > i + 1) {
      int j = i + 1;
      t.Kind = TMaskToken::mkSet;
      // "[!]" gives a negated set with no members, which matches any single character.
      if (AMask.at(j) == u'!' && j + 1 < AMask.size() && AMask.indexOf(u']', j + 1) > j) {
        t.Negated = true;
        ++j;
      }
      for (; j < AMask.size() && AMask.at(j) != u']'; ++j) {
        // A "-" becomes a range only when it stands between two members. In "[a-]" the "-" is a
        // member of its own.
        if (j + 2 < AMask.size() && AMask.at(j + 1) == u'-' && AMask.at(j + 2) != u']') {
          t.Ranges.push_back({Fold(AMask.at(j)), Fold(AMask.at(j + 2))});
          j += 2;
        } else {
          t.Ranges.push_back({Fold(AMask.at(j)), Fold(AMask.at(j))});
        }
      }
      // The for loop's ++i then steps past the "]".
      i = j; // at the closing bracket
    } else {
      t.Literal = Fold(ch);
    }
    tokens.push_back(std::move(t));
  }
  return tokens;
}

bool TokenMatches(const TMaskToken &AToken, const QString &AFolded) {
  switch (AToken.Kind) {
  case TMaskToken::mkAny: return true;
  case TMaskToken::mkLiteral: return AToken.Literal == AFolded;
  case TMaskToken::mkSet: {
    bool in = false;
    // Bounds are compared as strings. "[a-c]" takes "b", while the reversed "[c-a]" takes nothing.
    for (const auto &[low, high] : AToken.Ranges)
      if (AFolded >= low && AFolded <= high) {
        in = true;
        break;
      }
    // A negated set flips the result.
    return in != AToken.Negated;
  }
  // Stars are handled in MatchesFileMask and never as a single character.
  case TMaskToken::mkStar: return false;
  }
  return false;
}

// AreaSizeText takes rows first, so the arguments are swapped here.
QString StructureText(int ACols, int ARows) {
  return AreaSizeText(ARows, ACols);
}

} // namespace

// Runs a dynamic programming pass over the tokens. The whole folded text must be used up, so
// "Sheet*" matches "sheet12" but not "xsheet".
bool MatchesFileMask(const QString &AText, const QString &AMask) {
  const std::vector<TMaskToken> tokens = ParseMask(AMask);
  QStringList chars;
  for (const QChar ch : AText)
    chars << Fold(ch);
  // can[j]: the tokens so far can match the first j characters.
  const size_t n = static_cast<size_t>(chars.size());
  std::vector<char> can(n + 1, 0);
  can[0] = 1;
  for (const TMaskToken &t : tokens) {
    std::vector<char> next(n + 1, 0);
    // A star covers any run of characters, including none. next[j] is set once any can[k] with k
    // <= j is set.
    if (t.Kind == TMaskToken::mkStar) {
      char any = 0;
      for (size_t j = 0; j <= n; ++j) {
        any = any || can[j];
        next[j] = any;
      }
    } else {
      // Every other token takes exactly one character, moving a reachable j to j + 1.
      for (size_t j = 0; j < n; ++j)
        if (can[j] && TokenMatches(t, chars.at(static_cast<qsizetype>(j))))
          next[j + 1] = 1;
    }
    can.swap(next);
  }
  // An empty mask matches only empty text.
  return can[n] != 0;
}

// For example, "!tmp*|bak" rejects "Tmp1" and "BAK" and passes "Data". A lone "!" passes every
// sheet.
bool PassesSheetFilter(const QString &ASheetName, const QString &AFilter) {
  QString filter = TrimText(AFilter);
  if (filter.isEmpty())
    return true;
  bool negated = false;
  if (filter.startsWith(u'!')) {
    negated = true;
    filter = TrimText(filter.mid(1));
    if (filter.isEmpty())
      return true;
  }
  bool match = false;
  // Parts are tried in order and the first match wins. Empty parts are ignored, so "|" by itself
  // matches no sheet.
  for (const QString &part : filter.split(u'|')) {
    const QString pattern = TrimText(part);
    if (!pattern.isEmpty() && MatchesFileMask(ASheetName, pattern)) {
      match = true;
      break;
    }
  }
  return match != negated;
}

// ---------------------------------------------------------------------------------------------
// Texts and rows

QStringList TBookSplitEngine::PlanColumns() const {
  return {QStringLiteral("序号"), QStringLiteral("源工作簿"), QStringLiteral("源工作表"), QStringLiteral("结构"),
          QStringLiteral("输出文件"), QStringLiteral("状态")};
}

QString TBookSplitEngine::ReceivedLine(int ACount) const {
  return QStringLiteral("工作簿拆分：接收 ") + QString::number(ACount) + QStringLiteral(" 个源簿");
}

QString TBookSplitEngine::NoSourceMessage() const {
  return QStringLiteral("没有可拆分的源工作簿，请先在主文件列表选择。");
}

QString TBookSplitEngine::NothingToDoMessage() const {
  return QStringLiteral("所有工作表都被规则跳过(单表簿/空表/隐藏/过滤/重名)，请调整设置后重试。");
}

QStringList TBookSplitEngine::CounterKeys() const {
  return TBatchEngine::CounterKeys() << QStringLiteral("overwritten");
}

QString TBookSplitEngine::SummaryLine() const {
  return CounterText(QStringLiteral("工作簿拆分完成：%1 拆分, %2 跳过, %3 覆盖, %4 失败"),
                     {"succeeded", "skipped", "overwritten", "failed"});
}

// The rows' names are the keys that the readers below and the form's hints use.
void TBookSplitEngine::DefineRows() {
  TOptionRows &rows = Rows();
  rows.Add(ComboRow(QStringLiteral("rowOutDirMode"), QStringLiteral("输出目录"),
                    {QStringLiteral("源文件同目录"), QStringLiteral("统一目录"), QStringLiteral("源文件同目录下的子目录")},
                    QStringLiteral("源文件同目录")));
  TOptionRowDef outDir = TextRow(QStringLiteral("rowOutDir"), QStringLiteral("统一目录"));
  outDir.Editor = TRowEditor::reEllipsis;
  rows.Add(outDir);
  rows.Add(TextRow(QStringLiteral("rowSubDirName"), QStringLiteral("子目录名"), KDefaultSubDir));
  rows.Add(CheckRow(QStringLiteral("rowPerSourceSubDir"), QStringLiteral("每源簿独立子目录"), true));
  rows.Add(TextRow(QStringLiteral("rowFileNameTpl"), QStringLiteral("文件名模板"), QStringLiteral("{book}_{sheet}")));
  rows.Add(ComboRow(QStringLiteral("rowOutExt"), QStringLiteral("输出格式"),
                    {QStringLiteral("与源相同"), QStringLiteral("统一 .xlsx"), QStringLiteral("统一 .xls")},
                    QStringLiteral("与源相同")));
  // This row is the pad width for {index}, 2 by default, from 0 to 4. BuildPlan clamps it to the
  // same range.
  rows.Add(SpinRow(QStringLiteral("rowIndexWidth"), QStringLiteral("序号位宽"), 2, 0, 4));
  rows.Add(CheckRow(QStringLiteral("rowSkipEmpty"), QStringLiteral("跳过空表"), true));
  rows.Add(CheckRow(QStringLiteral("rowSkipHidden"), QStringLiteral("跳过隐藏表"), false));
  rows.Add(TextRow(QStringLiteral("rowSheetFilter"), QStringLiteral("表名过滤")));
  rows.Add(CheckRow(QStringLiteral("rowKeepFormat"), QStringLiteral("保留格式"), true));
  rows.Add(CheckRow(QStringLiteral("rowKeepSheetName"), QStringLiteral("保留原表名"), true));
  rows.Add(ComboRow(QStringLiteral("rowDupMode"), QStringLiteral("目标文件已存在时"),
                    {QStringLiteral("跳过"), QStringLiteral("覆盖"), QStringLiteral("加序号")}, QStringLiteral("加序号")));
  TOptionRowDef list = CheckRow(QStringLiteral("rowAddToList"), QStringLiteral("拆分后加入文件列表"), true);
  // WindowOnly marks this row as window-only.
  list.WindowOnly = true;
  rows.Add(list);
}

// A negative combo index reads as the first item, mode 0.
int TBookSplitEngine::OutDirMode() const { return std::max(0, Rows().ReadRowCombo(QStringLiteral("rowOutDirMode"))); }
int TBookSplitEngine::OutExtMode() const { return std::max(0, Rows().ReadRowCombo(QStringLiteral("rowOutExt"))); }
int TBookSplitEngine::DupMode() const { return std::max(0, Rows().ReadRowCombo(QStringLiteral("rowDupMode"))); }

// Each row is read-only when the current mode doesn't use it. The per-source sub-folder counts
// only in modes 1 and 2, just as in OutputFolder. The index width is live only when the template
// holds "{index}" in any letter case.
void TBookSplitEngine::UpdateRowStates() {
  TBatchEngine::UpdateRowStates();
  const int mode = OutDirMode();
  Rows().SetReadOnly(QStringLiteral("rowOutDir"), mode != 1);
  Rows().SetReadOnly(QStringLiteral("rowSubDirName"), mode != 2);
  Rows().SetReadOnly(QStringLiteral("rowPerSourceSubDir"), mode == 0);
  Rows().SetReadOnly(QStringLiteral("rowIndexWidth"),
                     !Rows().ReadRowText(QStringLiteral("rowFileNameTpl"), false).toLower().contains(QLatin1String("{index}")));
}

// Returns the first problem found, or "" when the options can run.
QString TBookSplitEngine::CheckOptions() const {
  if (OutDirMode() == 1 && Rows().ReadRowText(QStringLiteral("rowOutDir")).isEmpty())
    return QStringLiteral("请指定统一输出目录。");
  if (Rows().ReadRowText(QStringLiteral("rowFileNameTpl")).isEmpty())
    return QStringLiteral("文件名模板不能为空。");
  return QString();
}

// Only an empty row is filled, so a folder the user already chose is kept.
void TBookSplitEngine::SetSourceFiles(const QStringList *AList) {
  TBatchEngine::SetSourceFiles(AList);
  if (!FSourceFiles.isEmpty() && Rows().Has(QStringLiteral("rowOutDir")) &&
      Rows().ReadRowText(QStringLiteral("rowOutDir")).isEmpty())
    Rows().SetValue(QStringLiteral("rowOutDir"), FolderOf(FSourceFiles.first()));
}

// ---------------------------------------------------------------------------------------------
// Scan and plan

void TBookSplitEngine::ScanSources(TProgressSink *AProgress) { FMeta = ScanBookSplitSources(FSourceFiles, AProgress); }

// With mode 2, the default name and source "D:/a/Sales.xlsx", the result is the folder
// "Sales_split" beside the source. With the per-source sub-folder also on, the result is a folder
// "Sales" inside "Sales_split".
QString TBookSplitEngine::OutputFolder(const QString &ABookPath) const {
  const int mode = OutDirMode();
  const QString sourceDir = FolderOf(ABookPath);
  QString dir;
  if (mode == 1) {
    dir = Rows().ReadRowText(QStringLiteral("rowOutDir"));
    if (!dir.isEmpty())
      dir = QDir::cleanPath(QFileInfo(dir).absoluteFilePath());
  } else if (mode == 2) {
    QString sub = Rows().ReadRowText(QStringLiteral("rowSubDirName"));
    if (sub.isEmpty())
      sub = KDefaultSubDir;
    sub.replace(QStringLiteral("{book}"), ExtractFileBaseName(ABookPath));
    dir = WithSeparator(sourceDir) + SanitizeFileName(sub);
  } else {
    dir = sourceDir;
  }
  // An empty unified folder falls back to the source's folder.
  if (dir.isEmpty())
    dir = sourceDir;
  dir = WithSeparator(dir);
  if (mode != 0 && Rows().ReadRowBool(QStringLiteral("rowPerSourceSubDir")))
    dir += SanitizeFileName(ExtractFileBaseName(ABookPath)) + u'/';
  return dir;
}

// In mode 0 only an ".xls" source keeps its extension; any other extension gives ".xlsx".
QString TBookSplitEngine::OutputExt(const QString &ABookPath) const {
  switch (OutExtMode()) {
  case 1: return QStringLiteral(".xlsx");
  case 2: return QStringLiteral(".xls");
  default: {
    const QString ext = ExtractFileExt(ABookPath).toLower();
    return ext == QLatin1String(".xls") ? ext : QStringLiteral(".xlsx");
  }
  }
}

// Every entry starts as a skip with no output. The checks run in order: single-sheet book, empty,
// hidden, filter, then the output name. The first check that applies decides the status.
void TBookSplitEngine::BuildPlan() {
  FPlan.clear();
  const bool skipEmpty = Rows().ReadRowBool(QStringLiteral("rowSkipEmpty"));
  const bool skipHidden = Rows().ReadRowBool(QStringLiteral("rowSkipHidden"));
  const QString filter = Rows().ReadRowText(QStringLiteral("rowSheetFilter"));
  const QString tpl = Rows().ReadRowText(QStringLiteral("rowFileNameTpl"));
  const int width = std::clamp(Rows().ReadRowInt(QStringLiteral("rowIndexWidth"), 2), 0, 4);
  const int dupMode = DupMode();
  // The guard sees the paths of this run's sources.
  const TOutputGuard sources = SourceGuard();
  // The two collections always get the same paths. The list feeds MakeUniqueFileName, and the set
  // gives lookups that ignore case.
  QStringList planned;
  TCaseInsensitiveSet plannedSet;
  QString lastBook;
  QString folder;
  QString ext;
  for (auto &m : FMeta) {
    // Folder and extension are worked out once for each run of entries from the same book.
    if (m->BookPath != lastBook) {
      lastBook = m->BookPath;
      folder = OutputFolder(m->BookPath);
      ext = OutputExt(m->BookPath);
    }
    m->Action = 1;
    m->OutFile.clear();
    if (m->IsSingleSheetBook)
      m->StatusText = QStringLiteral("单表簿（跳过）");
    else if (skipEmpty && m->RowCount <= 0)
      m->StatusText = QStringLiteral("空表（跳过）");
    else if (skipHidden && m->IsHidden)
      m->StatusText = QStringLiteral("隐藏（跳过）");
    else if (!PassesSheetFilter(m->SheetName, filter))
      m->StatusText = QStringLiteral("过滤（跳过）");
    else {
      // The {index} text is the sheet's one-based position, padded to the width. With template
      // "{book}_{sheet}", sheet "Q1" of Sales.xlsx becomes "Sales_Q1" plus the extension.
      const QString name = SanitizeFileName(
          ExpandNameTemplate(tpl, m->BookPath, m->SheetName, FormatSeqNumber(m->SheetIndex + 1, width)));
      QString path = folder + name + ext;
      if (sources.NamesSource(path)) {
        // A source of this run is never written over, whatever the duplicate mode says.
        m->StatusText = QStringLiteral("与源工作簿同名（跳过）");
      } else if (plannedSet.Contains(path) || QFileInfo::exists(path)) {
        if (dupMode == 1) {
          m->Action = 0;
          m->StatusText = QStringLiteral("拆分（覆盖已有）");
        } else if (dupMode == 2) {
          // The numbered name avoids every path planned so far.
          path = MakeUniqueFileName(path, planned, TUniqueSuffix::usUnderscore);
          m->Action = 0;
          m->StatusText = QStringLiteral("拆分（加序号）");
        } else {
          m->StatusText = QStringLiteral("重名（跳过）");
        }
      } else {
        m->Action = 0;
        m->StatusText = QStringLiteral("拆分");
      }
      // Only written entries reserve their path, so a later sheet with the same name sees the
      // clash.
      if (m->Action == 0) {
        m->OutFile = path;
        planned << path;
        plannedSet.Insert(path);
      }
    }
    // Every entry gets a plan row, skipped or not.
    AddPlanEntry(m->Action, {ExtractFileName(m->BookPath), m->SheetName, StructureText(m->ColCount, m->RowCount), m->OutFile},
                 m->StatusText);
  }
}

// ---------------------------------------------------------------------------------------------
// Run

void TBookSplitEngine::RunBatch(TProgressSink *AProgress) {
  const bool keepFormat = Rows().ReadRowBool(QStringLiteral("rowKeepFormat"));
  const bool keepName = Rows().ReadRowBool(QStringLiteral("rowKeepSheetName"));
  const bool skipEmpty = Rows().ReadRowBool(QStringLiteral("rowSkipEmpty"));
  // One item per run of planned sheets from one source, which is loaded once for them.
  std::vector<std::pair<size_t, size_t>> items; // first entry, end
  // Source paths A, A, B, A give three items: 0..2, 2..3 and 3..4. Source A is then loaded twice.
  for (size_t i = 0; i < FMeta.size(); ++i)
    if (items.empty() || FMeta[i]->BookPath != FMeta[i - 1]->BookPath)
      items.push_back({i, i + 1});
    else
      items.back().second = i + 1;
  const auto work = [&](int AItem) {
    TWorkbook source;
    bool loaded = false;
    for (size_t i = items[size_t(AItem)].first; i < items[size_t(AItem)].second; ++i) {
      const TSplitMeta &m = *FMeta[i];
      const QString bookName = ExtractFileName(m.BookPath);
      // Entries the plan did not mark for writing are counted as skipped here.
      if (m.Action != 0) {
        AddCounter(QStringLiteral("skipped"));
        continue;
      }
      // A source is loaded only at its first planned entry, so a book whose sheets are all skipped
      // is never opened.
      if (!loaded) {
        try {
          source.CreateNew();
          source.LoadFromFile(m.BookPath);
          loaded = true;
        } catch (const std::exception &e) {
          // Each further sheet of the source tries again and fails with its own line.
          Log(TLogLevel::llWarning, QStringLiteral("打开源工作簿失败[") + bookName + QStringLiteral("]：") + ErrorMessageOf(e));
          AddCounter(QStringLiteral("failed"));
          continue;
        }
      }
      // The sheet may have changed since the scan, or may not be a table view. Either way this
      // entry fails and the rest go on.
      if (m.SheetIndex >= source.SheetCount() || !source.Sheet(m.SheetIndex).IsTableView()) {
        Log(TLogLevel::llError, QStringLiteral("拆分失败[") + m.OutFile + QStringLiteral("]：工作表已不存在：") + m.SheetName);
        AddCounter(QStringLiteral("failed"));
        continue;
      }
      const TSheet &sheet = source.Sheet(m.SheetIndex);
      if (skipEmpty && IsBlankSheet(sheet)) {
        // The fast scan sees the one-cell dimension an empty sheet is saved with as one row.
        Log(TLogLevel::llWarning, QStringLiteral("空表（跳过）[") + bookName + QStringLiteral(" / ") + m.SheetName + u']');
        AddCounter(QStringLiteral("skipped"));
        continue;
      }
      const QString folder = FolderOf(m.OutFile);
      // mkpath creates the whole chain of folders and also succeeds when the folder already
      // exists.
      if (!QDir().mkpath(folder)) {
        Log(TLogLevel::llError, QStringLiteral("无法创建输出目录：") + folder);
        AddCounter(QStringLiteral("failed"));
        continue;
      }
      // This is read before the save, so "overwritten" counts only files that were there before
      // this write.
      const bool existed = QFileInfo::exists(m.OutFile);
      try {
        // Any exception from here to the save is logged against this output and counted as failed.
        // The other sheets still go on.
        CheckFitsTargetFormat(sheet.UsedArea(), m.OutFile);
        TWorkbook out;
        // The name is cut to 31 characters, the sheet-name limit of Excel. When keepName is off,
        // "Sheet1" is used.
        QString name = keepName ? sheet.Name().left(31) : QString();
        if (name.isEmpty())
          name = QStringLiteral("Sheet1");
        out.Sheet(0).SetName(name);
        TSheetTransfer transfer(source, out, true);
        transfer.MapSheet(sheet.Name(), name);
        transfer.CopyUsedRange(sheet, out.Sheet(0), 0, 0, keepFormat);
        SaveNewWorkbook(out, m.OutFile);
      } catch (const std::exception &e) {
        Log(TLogLevel::llError, QStringLiteral("拆分失败[") + m.OutFile + QStringLiteral("]：") + ErrorMessageOf(e));
        AddCounter(QStringLiteral("failed"));
        continue;
      }
      // An overwrite also counts as succeeded, so "overwritten" is part of "succeeded".
      AddCounter(QStringLiteral("succeeded"));
      if (existed)
        AddCounter(QStringLiteral("overwritten"));
      NoteCreated(m.OutFile);
      Log(TLogLevel::llInfo, QStringLiteral("拆分：") + bookName + QStringLiteral(" / ") + m.SheetName + QStringLiteral(" → ") + m.OutFile);
    }
  };
  TItemTraits traits;
  // The item's size is that of its source, taken from the item's first entry.
  traits.FileBytes = [&](int AItem) { return QFileInfo(FMeta[items[size_t(AItem)].first]->BookPath).size(); };
  // Lists only the outputs this item's planned entries will write.
  traits.Outputs = [&](int AItem) {
    QStringList outputs;
    for (size_t i = items[size_t(AItem)].first; i < items[size_t(AItem)].second; ++i)
      if (FMeta[i]->Action == 0)
        outputs << FMeta[i]->OutFile;
    return outputs;
  };
  RunItems(static_cast<int>(items.size()), work, AProgress, traits);
}
