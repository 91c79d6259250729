#include "BatchEngine.h"
#include "RunJournal.h"
#include "platform/SystemErrors.h"

#include "core/Errors.h"
#include "core/FileSafety.h"
#include "core/NamingUtils.h"
#include "core/TextUtils.h"
#include "platform/FileOps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

// ---------------------------------------------------------------------------------------------
// Rows

QStringList TBatchEngine::CounterKeys() const {
  return {QStringLiteral("succeeded"), QStringLiteral("failed"), QStringLiteral("skipped")};
}

void TBatchEngine::InitRows() {
  if (!FRowsDefined) {
    DefineRows();
    FRowsDefined = true;
  }
  FRows.ResetDefaults();
  UpdateRowStates();
}

void TBatchEngine::UpdateRowStates() {
  if (FRows.Has(QStringLiteral("rowBackup")))
    FRows.SetReadOnly(QStringLiteral("rowBackup"), CopyMode());
}

void TBatchEngine::ApplyRowChange(const QString &ARow) {
  RowChanged(ARow);
  UpdateRowStates();
}

void TBatchEngine::AddNameSourceRows() {
  TOptionRows &rows = Rows();
  rows.Add(SpinRow(QStringLiteral("rowStart"), QStringLiteral("起始序号"), 1, 0, 2147483647));
  rows.Add(SpinRow(QStringLiteral("rowStep"), QStringLiteral("步长"), 1, 1, 2147483647));
  rows.Add(SpinRow(QStringLiteral("rowPad"), QStringLiteral("补零位数"), 0, 0, 10));
  TOptionRowDef txt = TextRow(QStringLiteral("rowTxtFile"), QStringLiteral("txt 文件"));
  txt.Editor = TRowEditor::reEllipsis;
  rows.Add(txt);
  rows.Add(ComboRow(QStringLiteral("rowEncoding"), QStringLiteral("编码"), NameListEncodingItems(),
                    NameListEncodingItems().at(0)));
  rows.Add(CheckRow(QStringLiteral("rowTrimBlank"), QStringLiteral("去空行"), true));
  rows.Add(CheckRow(QStringLiteral("rowTrimSpace"), QStringLiteral("去首尾空格"), true));
  rows.Add(CheckRow(QStringLiteral("rowDedup"), QStringLiteral("列表内去重"), true));
}

QStringList TBatchEngine::NamesFromRows(TNameSource ASource, int ACount, const QString &ASuffix) const {
  const TOptionRows &rows = Rows();
  const bool trim = rows.ReadRowBool(QStringLiteral("rowTrimSpace"));
  const bool dedup = rows.ReadRowBool(QStringLiteral("rowDedup"));
  switch (ASource) {
  case TNameSource::nsFile:
    return LoadNameListFile(rows.ReadRowText(QStringLiteral("rowTxtFile")),
                            NameListEncodingFromText(rows.ReadRowText(QStringLiteral("rowEncoding"))), trim,
                            /*ADropBlankLines=*/true, dedup);
  case TNameSource::nsFixed:
    return SplitNameList(rows.ReadRowText(QStringLiteral("rowFixedNames"), false), trim, dedup);
  case TNameSource::nsNumbered:
    break;
  }
  const QString prefix = rows.ReadRowText(QStringLiteral("rowPrefix"), false);
  const qint64 start = rows.ReadRowInt(QStringLiteral("rowStart"), 1);
  const qint64 step = std::max(1, rows.ReadRowInt(QStringLiteral("rowStep"), 1));
  const int pad = std::clamp(rows.ReadRowInt(QStringLiteral("rowPad"), 0), 0, 10);
  return NumberedNames(prefix, ASuffix, ACount, start, step, pad);
}

void TBatchEngine::AddSaveRows(const QString &AAddToListCaption) {
  FRows.Add(ComboRow(QStringLiteral("rowSaveMode"), QStringLiteral("保存方式"), {InPlaceItem(), CopyItem()}, InPlaceItem()));
  FRows.Add(CheckRow(QStringLiteral("rowBackup"), QStringLiteral("修改前备份(.bak)"), true));
  TOptionRowDef list = CheckRow(QStringLiteral("rowAddToList"), AAddToListCaption, true);
  list.WindowOnly = true;
  FRows.Add(list);
}

// ---------------------------------------------------------------------------------------------
// Sources, plan, run

void TBatchEngine::SetSourceFiles(const QStringList *AList) {
  FSourceFiles.clear();
  FPlan.clear();
  FCreated.clear();
  FModified.clear();
  ClearScans();
  if (!AList)
    return;
  TCaseInsensitiveSet seen;
  for (const QString &entry : *AList) {
    const QString path = TrimText(entry);
    if (path.isEmpty())
      continue;
    const QString ext = ExtractFileExt(path).toLower();
    if (ext != QLatin1String(".xlsx") && ext != QLatin1String(".xls"))
      continue;
    if (seen.Contains(path))
      continue;
    seen.Insert(path);
    FSourceFiles << path;
  }
  const QString line = ReceivedLine(static_cast<int>(FSourceFiles.size()));
  if (!line.isEmpty())
    Log(TLogLevel::llInfo, line);
}

bool TBatchEngine::HasWork() const {
  for (const TPlanEntry &e : FPlan)
    if (e.Action == 0)
      return true;
  return false;
}

void TBatchEngine::AddPlanEntry(int AAction, const QStringList &ACols, const QString &AStatus) {
  FPlan.push_back({AAction, ACols, AStatus});
}

void TBatchEngine::Run(TProgressSink *AProgress) {
  FRunGuard = SourceGuard();
  FCreated.clear();
  FModified.clear();
  FCounters.clear();
  for (const QString &key : CounterKeys())
    FCounters.push_back({key, 0});
  RunBatch(AProgress);
}

int TBatchEngine::Counter(const QString &AKey) const {
  for (const TBatchCounter &c : FCounters)
    if (c.Key == AKey)
      return c.Value;
  return 0;
}

QString TBatchEngine::CounterText(QString AFormat, std::initializer_list<const char *> AKeys) const {
  for (const char *key : AKeys)
    AFormat = AFormat.arg(Counter(QString::fromLatin1(key)));
  return AFormat;
}

void TBatchEngine::AddCounter(const QString &AKey, int ADelta) {
  for (TBatchCounter &c : FCounters)
    if (c.Key == AKey) {
      c.Value += ADelta;
      return;
    }
  FCounters.push_back({AKey, ADelta});
}

std::vector<TBatchCounter> TBatchEngine::Counters() const {
  std::vector<TBatchCounter> list;
  for (const QString &key : CounterKeys())
    list.push_back({key, Counter(key)});
  return list;
}

void TBatchEngine::GetCreatedFiles(QStringList *AList) const {
  if (!AList)
    return;
  AList->clear();
  if (FRows.ReadRowBool(AddToListRow()))
    *AList << FCreated;
}

void TBatchEngine::GetModifiedFiles(QStringList *AList) const {
  if (!AList)
    return;
  AList->clear();
  if (FRows.ReadRowBool(AddToListRow()))
    *AList << FModified;
}

void TBatchEngine::Log(TLogLevel ALevel, const QString &AText) const {
  if (FLogSink) {
    FLogSink(ALevel, AText);
    return;
  }
  LogAt(ALevel, AText);
}

// ---------------------------------------------------------------------------------------------
// New files

TOutputGuard::TOutputGuard(const QStringList &ASources) {
  for (const QString &path : ASources) {
    if (TrimText(path).isEmpty())
      continue;
    FKeys.insert(Platform::PathKey(path));
    const QByteArray id = Platform::FileIdentity(path);
    if (!id.isEmpty())
      FFiles.insert(id);
  }
}

bool TOutputGuard::NamesSource(const QString &APath) const {
  if (APath.isEmpty() || (FKeys.isEmpty() && FFiles.isEmpty()))
    return false;
  if (FKeys.contains(Platform::PathKey(APath)))
    return true;
  if (FFiles.isEmpty())
    return false;
  const QByteArray id = Platform::FileIdentity(APath);
  return !id.isEmpty() && FFiles.contains(id);
}


void TBatchEngine::SaveNewWorkbook(const TSpreadSheetDocument &ADocument, const QString &APath,
                                   const QString &ASource) const {
  if (FRunGuard.NamesSource(APath))
    throw TArgumentError(QStringLiteral("输出文件是本次的源工作簿，未写入：") + APath, APath);
  JournaledWrite(FJournal, APath, ASource, [&] { SaveSpreadSheetAtomic(&ADocument, APath); });
}

// ---------------------------------------------------------------------------------------------
// Saving

bool TBatchEngine::CopyMode() const {
  return SameText(FRows.ReadRowText(QStringLiteral("rowSaveMode")), CopyItem());
}

QString TBatchEngine::MakeCopyFileName(const QString &APath) const {
  const QFileInfo info(APath);
  const QString ext = ExtractFileExt(APath);
  const QString name = info.fileName();
  const QString base = name.left(name.size() - ext.size());
  const QString folder = APath.left(APath.size() - name.size());
  QString candidate = folder + base + QStringLiteral("_副本") + ext;
  for (int k = 1; k <= 10000; ++k) {
    if (!QFileInfo::exists(candidate) && IndexOfText(FCreated, candidate) < 0)
      return candidate;
    candidate = folder + base + QStringLiteral("_副本(") + QString::number(k) + u')' + ext;
  }
  return candidate;
}

QString TBatchEngine::BackupFailedText(const QString &AFileName) const {
  return QStringLiteral("备份失败，跳过保存[") + AFileName + u']';
}

QString TBatchEngine::SaveFailedText(const QString &AFileName, const QString &AMessage) const {
  return QStringLiteral("保存失败[") + AFileName + QStringLiteral("]：") + AMessage;
}

bool CopyFileReplacing(const QString &AFrom, const QString &ATo, QString *AError) {
  if (IsFileReadOnly(ATo)) {
    if (AError)
      *AError = QStringLiteral("文件只读");
    return false;
  }
  const QString temp = AtomicSaveTempPath(ATo);
  Platform::RemoveFile(temp);
  QFile source(AFrom);
  if (!source.copy(temp)) {
    if (AError)
      *AError = Platform::TranslateSystemText(source.errorString());
    Platform::RemoveFile(temp);
    return false;
  }
  Platform::TOsError error;
  if (!Platform::SyncFile(temp, &error) || !Platform::MoveFileReplace(temp, ATo, &error)) {
    if (AError)
      *AError = error.Text;
    Platform::RemoveFile(temp);
    return false;
  }
  return true;
}

TSaveResult TBatchEngine::SaveTargetWorkbook(const TSpreadSheetDocument &ADocument, const QString &APath) {
  const QString fileName = ExtractFileName(APath);
  try {
    if (CopyMode()) {
      const QString target = MakeCopyFileName(APath);
      SaveNewWorkbook(ADocument, target, APath);
      FCreated << target;
      return TSaveResult::srSaved;
    }
    // A file another program saved after the load is left alone, and so is its older backup.
    CheckDocumentFileUnchanged(ADocument, APath);
    const bool backup = FRows.ReadRowBool(QStringLiteral("rowBackup"));
    if (backup && FJournal)
      FJournal->BeforeBackup(APath + QStringLiteral(".bak"));
    if (backup && !CopyFileReplacing(APath, APath + QStringLiteral(".bak"), nullptr)) {
      Log(TLogLevel::llError, BackupFailedText(fileName));
      return TSaveResult::srBackupFailed;
    }
    JournaledWrite(FJournal, APath, APath, [&] { SaveSpreadSheetAtomic(&ADocument, APath); },
                   backup ? APath + QStringLiteral(".bak") : QString());
    if (IndexOfText(FModified, APath) < 0)
      FModified << APath;
    return TSaveResult::srSaved;
  } catch (const std::exception &e) {
    Log(TLogLevel::llError, SaveFailedText(fileName, ErrorMessageOf(e)));
    return TSaveResult::srSaveFailed;
  }
}
