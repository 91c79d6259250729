/*
 * Implements the batch engine that creates many workbooks in one folder. DefineRows builds the
 * option rows. BuildNameList turns either the numbered rows or a text file into names. BuildPlan
 * then resolves each name to a target path, or to an empty path with a skip reason, and fills
 * FTargetPaths in step with the plan lines. RunBatch prepares one document, blank or loaded from
 * the template, and saves that same document to every non-empty target path, counting succeeded,
 * failed and skipped lines. BuildPlan must run before RunBatch, because RunBatch only walks
 * FTargetPaths.
 */
#include "BookAddEngine.h"

#include "BookCommon.h"
#include "core/Errors.h"
#include "core/FileSafety.h"
#include "core/NamingUtils.h"
#include "core/ProgressSink.h"
#include "core/TextUtils.h"
#include "sheet/Workbook.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace {

// These rows belong to numbered mode only; UpdateRowStates makes them read-only while the txt mode
// is chosen.
const QStringList KNumberRows = {QStringLiteral("cxdtrwCount"), QStringLiteral("cxdtrwPrefix"), QStringLiteral("cxdtrwSuffix"),
                                 QStringLiteral("cxdtrwStart"), QStringLiteral("cxdtrwStep"),   QStringLiteral("cxdtrwPad")};
// These rows belong to txt mode only and are read-only in numbered mode; together with KNumberRows
// they hold all twelve rows that carry a mode category in DefineRows.
const QStringList KTxtRows = {QStringLiteral("cxdtrwTxtFile"),  QStringLiteral("cxdtrwEncoding"), QStringLiteral("cxdtrwTrimBlank"),
                              QStringLiteral("cxdtrwTrimSpace"), QStringLiteral("cxdtrwDedup"),   QStringLiteral("cxdtrwAddExt")};
// BuildPlan skips a name when the folder plus the name is longer than this many characters.
constexpr int KMaxPathLength = 255;

// The test ignores case, so "Book.XLSX" passes; a name with any other extension, or with none,
// fails and BuildPlan skips it.
bool IsWorkbookExt(const QString &AName) {
  const QString ext = ExtractFileExt(AName).toLower();
  return ext == QLatin1String(".xlsx") || ext == QLatin1String(".xls");
}

} // namespace

QStringList TBookAddEngine::PlanColumns() const {
  return {QStringLiteral("序号"), QStringLiteral("文件名"), QStringLiteral("状态")};
}

QString TBookAddEngine::NothingToDoMessage() const {
  return QStringLiteral("没有可创建的工作簿，请检查命名方式、数量或重名设置。");
}

// Returns an empty line after a failed preparation; otherwise it reports the counters that
// RunBatch added.
QString TBookAddEngine::SummaryLine() const {
  if (!FInitError.isEmpty())
    return QString();
  return QStringLiteral("批量创建工作簿完成：成功 %1，失败 %2，目录 %3")
      .arg(Counter(QStringLiteral("succeeded")))
      .arg(Counter(QStringLiteral("failed")))
      .arg(Folder());
}

QString TBookAddEngine::InitErrorText() const {
  return FInitError.isEmpty() ? QString() : QStringLiteral("初始化工作簿失败：") + FInitError;
}

// Rows appear in the order of the Add calls. The `in` lambda takes the definition by value, sets
// its Category and returns the copy, so each mode-dependent row is filed under its mode's
// category.
void TBookAddEngine::DefineRows() {
  TOptionRows &rows = Rows();
  TOptionRowDef dir = TextRow(QStringLiteral("cxdtrwDir"), QStringLiteral("目标目录（必填）"));
  dir.Editor = TRowEditor::reFolder;
  dir.ComboTyped = true;
  rows.Add(dir);
  TOptionRowDef tpl = TextRow(QStringLiteral("cxdtrwTemplate"), QStringLiteral("模板文件（可选）"));
  tpl.Editor = TRowEditor::reEllipsis;
  rows.Add(tpl);
  rows.Add(ComboRow(QStringLiteral("cxdtrwNameMode"), QStringLiteral("命名方式"),
                    {QStringLiteral("自定义序号"), QStringLiteral("从 txt 文件读取")}, QStringLiteral("自定义序号")));
  auto in = [](TOptionRowDef ADef, const QString &ACategory) {
    ADef.Category = ACategory;
    return ADef;
  };
  const QString numbered = CategoryNumbered();
  // BuildNameList also caps the count at 9999, so a larger value read from the rows makes no more
  // names.
  rows.Add(in(SpinRow(QStringLiteral("cxdtrwCount"), QStringLiteral("新建数量"), 10, 1, 9999), numbered));
  rows.Add(in(TextRow(QStringLiteral("cxdtrwPrefix"), QStringLiteral("前缀")), numbered));
  rows.Add(in(TextRow(QStringLiteral("cxdtrwSuffix"), QStringLiteral("后缀")), numbered));
  rows.Add(in(SpinRow(QStringLiteral("cxdtrwStart"), QStringLiteral("起始值"), 1, 0, 999999), numbered));
  rows.Add(in(SpinRow(QStringLiteral("cxdtrwStep"), QStringLiteral("步长"), 1, 0, 9999), numbered));
  rows.Add(in(SpinRow(QStringLiteral("cxdtrwPad"), QStringLiteral("补零位数"), 0, 0, 10), numbered));
  const QString txt = CategoryTxt();
  TOptionRowDef file = TextRow(QStringLiteral("cxdtrwTxtFile"), QStringLiteral("txt 文件"));
  file.Editor = TRowEditor::reEllipsis;
  rows.Add(in(file, txt));
  // The encoding combo defaults to the first item of NameListEncodingItems.
  rows.Add(in(ComboRow(QStringLiteral("cxdtrwEncoding"), QStringLiteral("编码"), NameListEncodingItems(),
                       NameListEncodingItems().value(0)),
              txt));
  rows.Add(in(CheckRow(QStringLiteral("cxdtrwTrimBlank"), QStringLiteral("去除空行"), true), txt));
  rows.Add(in(CheckRow(QStringLiteral("cxdtrwTrimSpace"), QStringLiteral("去除首尾空格"), true), txt));
  rows.Add(in(CheckRow(QStringLiteral("cxdtrwDedup"), QStringLiteral("列表内去重"), true), txt));
  rows.Add(in(CheckRow(QStringLiteral("cxdtrwAddExt"), QStringLiteral("无扩展名时自动补"), true), txt));
  // BuildPlan compares DupMode with 1 and 2 by position, so these items must keep this order.
  rows.Add(ComboRow(QStringLiteral("cxdtrwDupMode"), QStringLiteral("重名处理"),
                    {QStringLiteral("跳过"), QStringLiteral("覆盖"), QStringLiteral("自动加序号改名")}, QStringLiteral("跳过")));
  TOptionRowDef list = CheckRow(QStringLiteral("cxdtrwAddToList"), QStringLiteral("创建后加入文件列表"), true);
  list.WindowOnly = true;
  rows.Add(list);
}

// Compares the shown combo text, ignoring case, with the second NameMode item rather than using
// its index; if that item's text changed, the engine would always stay in numbered mode.
bool TBookAddEngine::TxtMode() const {
  return SameText(Rows().ReadRowText(QStringLiteral("cxdtrwNameMode")), QStringLiteral("从 txt 文件读取"));
}

// A negative combo index, meaning no selection, counts as 0, which is skip.
int TBookAddEngine::DupMode() const { return std::max(0, Rows().ReadRowCombo(QStringLiteral("cxdtrwDupMode"))); }
QString TBookAddEngine::Folder() const { return Rows().ReadRowText(QStringLiteral("cxdtrwDir")); }
QString TBookAddEngine::TemplatePath() const { return Rows().ReadRowText(QStringLiteral("cxdtrwTemplate")); }

// Runs after the base's update; each row of one mode becomes read-only when the other mode is
// chosen, so only one set can be edited.
void TBookAddEngine::UpdateRowStates() {
  TBatchEngine::UpdateRowStates();
  const bool txt = TxtMode();
  for (const QString &row : KNumberRows)
    Rows().SetReadOnly(row, txt);
  for (const QString &row : KTxtRows)
    Rows().SetReadOnly(row, !txt);
}

// A blank or whitespace-only folder leaves the current row value unchanged.
void TBookAddEngine::SetDefaultDir(const QString &ADir) {
  if (!TrimText(ADir).isEmpty())
    Rows().SetValue(QStringLiteral("cxdtrwDir"), ADir);
}

// Checks only what can be known before a plan exists: a folder is set and, if a template is given,
// it is an existing file. Problems with names show up in the plan lines instead.
QString TBookAddEngine::CheckOptions() const {
  if (Folder().isEmpty())
    return QStringLiteral("请选择目标目录");
  const QString tpl = TemplatePath();
  if (!tpl.isEmpty() && !QFileInfo(tpl).isFile())
    return QStringLiteral("模板文件不存在：") + tpl;
  return QString();
}

// False for an empty plan, or for one where every line was skipped.
bool TBookAddEngine::HasWork() const {
  return std::any_of(FTargetPaths.cbegin(), FTargetPaths.cend(), [](const QString &P) { return !P.isEmpty(); });
}

QStringList TBookAddEngine::BuildNameList() const {
  const TOptionRows &rows = Rows();
  QStringList names;
  if (TxtMode()) {
    const QString file = rows.ReadRowText(QStringLiteral("cxdtrwTxtFile"));
    // A missing or unset text file yields no names, so the plan is empty and HasWork returns
    // false.
    if (file.isEmpty() || !QFileInfo::exists(file))
      return names;
    return LoadNameListFile(file, NameListEncodingFromText(rows.ReadRowText(QStringLiteral("cxdtrwEncoding"))),
                            rows.ReadRowBool(QStringLiteral("cxdtrwTrimSpace")), rows.ReadRowBool(QStringLiteral("cxdtrwTrimBlank")),
                            rows.ReadRowBool(QStringLiteral("cxdtrwDedup")), rows.ReadRowBool(QStringLiteral("cxdtrwAddExt")));
  }
  // A count of 0 or less makes the loop below run zero times.
  const int count = std::min(rows.ReadRowInt(QStringLiteral("cxdtrwCount"), 0), 9999);
  // Start and step are 64-bit, so k * step is computed in 64 bits and start + k * step cannot
  // overflow before the clamp.
  const qint64 start = rows.ReadRowInt(QStringLiteral("cxdtrwStart"), 1);
  const qint64 step = rows.ReadRowInt(QStringLiteral("cxdtrwStep"), 1);
  const int width = std::clamp(rows.ReadRowInt(QStringLiteral("cxdtrwPad"), 0), 0, 10);
  const QString prefix = rows.ReadRowText(QStringLiteral("cxdtrwPrefix"));
  const QString suffix = rows.ReadRowText(QStringLiteral("cxdtrwSuffix"));
  for (int k = 0; k < count; ++k) {
    // Example: prefix "A", start 1, step 5, pad 3 give A001.xlsx, A006.xlsx, A011.xlsx. A step of
    // 0 repeats one name, which BuildPlan then renames within the batch.
    const qint64 number = std::clamp<qint64>(start + k * step, INT_MIN, INT_MAX);
    names << prefix + FormatSeqNumber(static_cast<int>(number), width) + suffix + QStringLiteral(".xlsx");
  }
  return names;
}

// Each name makes exactly one plan line and one FTargetPaths entry, in the same order, so entry i
// of TargetPaths belongs to plan line i.
void TBookAddEngine::BuildPlan() {
  FPlan.clear();
  FTargetPaths.clear();
  const QString folder = Folder();
  // base is the cleaned absolute folder with one trailing separator, so base + name is a full
  // path.
  const QString base = folder.isEmpty() ? QString() : WithSeparator(QDir::cleanPath(QFileInfo(folder).absoluteFilePath()));
  const int dupMode = DupMode();
  // planned feeds MakeUniqueFileName with the paths already claimed; plannedSet gives
  // case-insensitive lookups of the same paths.
  QStringList planned;
  TCaseInsensitiveSet plannedSet;
  // A target that the guard reports as a source is skipped, so the template is never written over.
  const TOutputGuard sources = SourceGuard();
  for (const QString &name : BuildNameList()) {
    QString path;
    QString status;
    // The checks run in this order and the first one that applies decides the line. The path is
    // assigned only in the length test; later branches keep it, rename it or clear it.
    if (!IsValidFileName(name)) {
      status = QStringLiteral("非法文件名（跳过）");
    } else if (!IsWorkbookExt(name)) {
      status = QStringLiteral("不是 .xlsx 或 .xls 文件名（跳过）");
    } else if (folder.isEmpty()) {
      status = QStringLiteral("未选择目标目录");
    } else if ((path = base + name).size() > KMaxPathLength) {
      status = QStringLiteral("路径过长（跳过）");
      path.clear();
    } else if (sources.NamesSource(path)) {
      status = QStringLiteral("与模板文件同名（跳过）");
      path.clear();
    } else if (plannedSet.Contains(path)) {
      path = MakeUniqueFileName(path, planned, TUniqueSuffix::usParen);
      status = QStringLiteral("批内重名 → ") + ExtractFileName(path);
    } else if (!QFileInfo::exists(path)) {
      status = QStringLiteral("将创建");
    } else if (dupMode == 1) {
      status = QStringLiteral("已存在（覆盖）");
    } else if (dupMode == 2) {
      path = MakeUniqueFileName(path, planned, TUniqueSuffix::usParen);
      status = QStringLiteral("重名 → ") + ExtractFileName(path);
    } else {
      status = QStringLiteral("已存在（跳过）");
      path.clear();
    }
    // InsertNew records the path and reports a clash in one call.
    if (!path.isEmpty() && !plannedSet.InsertNew(path)) {
      // Every numbered candidate was taken: nothing left to create under this name.
      status = QStringLiteral("批内重名（跳过）");
      path.clear();
    }
    if (!path.isEmpty())
      planned << path;
    // An empty entry is still appended so that the indices stay in step with the plan lines.
    FTargetPaths << path;
    // Passes 0 when the line keeps a path and 1 when it was skipped.
    AddPlanEntry(path.isEmpty() ? 1 : 0, {name}, status);
  }
}

// One document is prepared once and saved to every target. If it cannot be prepared, FInitError is
// set, no file is written, and CloseAfterRun keeps the dialog open.
void TBookAddEngine::RunBatch(TProgressSink *AProgress) {
  FInitError.clear();
  const QString folder = Folder();
  // mkpath also returns true for an existing folder; a failure counts one failure and stops before
  // any file is written.
  if (!QDir().mkpath(folder)) {
    Log(TLogLevel::llError, QStringLiteral("无法创建目标目录：") + folder);
    AddCounter(QStringLiteral("failed"));
    return;
  }
  TWorkbook document;
  const QString tpl = TemplatePath();
  // An exception from creating the blank document or loading the template is caught here. Its text
  // goes to FInitError and the run ends with no counters added.
  try {
    if (tpl.isEmpty())
      document.CreateNew();
    else
      document.LoadFromFile(tpl);
  } catch (const std::exception &e) {
    FInitError = ErrorMessageOf(e);
    Log(TLogLevel::llError, InitErrorText());
    return;
  }
  // n counts only the lines that have a path, because only those report progress.
  int n = 0;
  for (const QString &path : FTargetPaths)
    if (!path.isEmpty())
      ++n;
  int done = 0;
  for (const QString &path : FTargetPaths) {
    if (path.isEmpty()) {
      AddCounter(QStringLiteral("skipped"));
      continue;
    }
    try {
      for (int s = 0; s < document.SheetCount(); ++s)
        CheckFitsTargetFormat(document.Sheet(s).UsedArea(), path, true);
      SaveNewWorkbook(document, path);
      // FCreated collects the written paths in plan order.
      FCreated << path;
      AddCounter(QStringLiteral("succeeded"));
    } catch (const std::exception &e) {
      Log(TLogLevel::llError, QStringLiteral("创建失败[") + ExtractFileName(path) + QStringLiteral("]：") + ErrorMessageOf(e));
      AddCounter(QStringLiteral("failed"));
    }
    // Progress moves for every line with a path, whether it saved or failed.
    if (AProgress)
      AProgress->SetProgress(ProgressPercent(done++, n));
  }
}
