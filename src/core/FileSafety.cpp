#include "FileSafety.h"

#include "Errors.h"
#include "LogImpl.h"
#include "NamingUtils.h"
#include "SpreadSheetDocument.h"
#include "platform/FileLocks.h"
#include "platform/FileOps.h"
#include "platform/SpreadsheetApp.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

namespace {

[[noreturn]] void RaiseOsError(const QString &AWhat, const QString &APath, const Platform::TOsError &AError) {
  throw TFileIoError(AWhat + QStringLiteral(": ") + APath + QStringLiteral(": ") + AError.Text +
                         QStringLiteral(" (系统错误代码 ") + QString::number(AError.Code) + u')',
                     APath, AError.Code);
}

// ---------------------------------------------------------------- file stamps

// The bytes are hashed in pieces of this size, whether they come from memory or from the file, so
// both give the same value.
constexpr qsizetype KHashPiece = 1 << 20;
// How long a save waits for another process's save into the same folder to finish.
constexpr int KFolderLockWaitMs = 120000;
constexpr size_t KHashSeed = 0x5446696c65537461ull; // any fixed value: hashes live in one process

quint64 HashBytes(const char *AData, qsizetype ASize) {
  size_t h = KHashSeed;
  for (qsizetype at = 0; at < ASize; at += KHashPiece)
    h = qHashBits(AData + at, size_t(qMin(KHashPiece, ASize - at)), h);
  return quint64(h);
}

// The file's bytes hashed; false when it cannot be read.
bool HashFile(const QString &APath, quint64 &AHash) {
  QFile file;
  if (Platform::OpenRegularFile(file, APath) != Platform::TOpenResult::orOpened)
    return false;
  QByteArray piece(KHashPiece, Qt::Uninitialized);
  size_t h = KHashSeed;
  for (;;) {
    // Pieces are filled completely (short reads joined), so the cut points match HashBytes.
    qsizetype got = 0;
    while (got < KHashPiece) {
      const qint64 n = file.read(piece.data() + got, KHashPiece - got);
      if (n < 0)
        return false;
      if (n == 0)
        break;
      got += qsizetype(n);
    }
    if (got == 0)
      break;
    h = qHashBits(piece.constData(), size_t(got), h);
    if (got < KHashPiece)
      break;
  }
  AHash = quint64(h);
  return true;
}

void FillFromStat(TFileStamp &AStamp, const Platform::TFileStat &AStat) {
  AStamp.Size = AStat.Size;
  AStamp.MTimeNs = AStat.MTimeNs;
  AStamp.CTimeNs = AStat.CTimeNs;
  AStamp.Device = AStat.Device;
  AStamp.FileId = AStat.FileId;
}

bool SameState(const TFileStamp &AStamp, const Platform::TFileStat &AStat) {
  return AStat.Exists && AStat.Device == AStamp.Device && AStat.FileId == AStamp.FileId && AStat.Size == AStamp.Size &&
         AStat.MTimeNs == AStamp.MTimeNs;
}

QString CleanPath(const QString &APath) {
  const QString clean = QDir::cleanPath(QFileInfo(APath).absoluteFilePath());
#ifdef Q_OS_WIN
  return clean.toLower();
#else
  return clean;
#endif
}

// True when APath (links resolved: AReal) is the file AStamp was taken of, or its place.
bool IsStampedPlace(const TFileStamp &AStamp, const QString &AReal, const Platform::TFileStat &AStat) {
  if (!AStamp.IsValid())
    return false;
  if (AStat.Exists && AStat.Device == AStamp.Device && AStat.FileId == AStamp.FileId)
    return true;
  return CleanPath(AReal) == CleanPath(AStamp.Path);
}

// ---------------------------------------------------------------- leftovers

// libzip writes a package to "<name>.XXXXXX" beside it (six letters or digits) and renames that
// onto the name when it is complete.
bool IsLibzipTempOf(const QString &AFileName, const QString &ABase) {
  if (AFileName.size() != ABase.size() + 7 || !AFileName.startsWith(ABase) || AFileName[ABase.size()] != u'.')
    return false;
  for (qsizetype i = ABase.size() + 1; i < AFileName.size(); ++i) {
    const QChar c = AFileName[i];
    if (!(c.isDigit() || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')))
      return false;
  }
  return true;
}

} // namespace

TFileStamp StartFileStamp(const QString &APath) {
  TFileStamp stamp;
  const QString real = Platform::ResolveSymLinks(APath);
  const Platform::TFileStat st = Platform::StatFile(real);
  if (!st.Exists || !st.Regular)
    return stamp;
  stamp.Path = real;
  FillFromStat(stamp, st);
  return stamp;
}

void FinishFileStamp(TFileStamp &AStamp, const QByteArray *AContent) {
  if (!AStamp.IsValid())
    return;
  quint64 hash = 0;
  if (AContent) {
    hash = HashBytes(AContent->constData(), AContent->size());
  } else if (!HashFile(AStamp.Path, hash)) {
    AStamp.HasHash = false;
    AStamp.Doubtful = true; // checked by its bytes, which cannot match: counts as changed
    return;
  }
  AStamp.Hash = hash;
  AStamp.HasHash = true;
  const Platform::TFileStat after = Platform::StatFile(AStamp.Path);
  const qint64 now = Platform::FileClockNowNs();
  // Changed while it was read: the stamp keeps the state from before, which no longer matches.
  if (!SameState(AStamp, after))
    return;
  AStamp.CTimeNs = after.CTimeNs;
  AStamp.Doubtful = AStamp.MTimeNs > now - KFileTimeGranularityNs;
}

TFileChange CheckFileStamp(const TFileStamp &AStamp) {
  if (!AStamp.IsValid())
    return TFileChange::fcUnchanged;
  const Platform::TFileStat st = Platform::StatFile(AStamp.Path);
  if (!st.Exists)
    return TFileChange::fcRemoved;
  if (st.Device != AStamp.Device || st.FileId != AStamp.FileId)
    return TFileChange::fcReplaced;
  if (st.Size != AStamp.Size || st.MTimeNs != AStamp.MTimeNs)
    return TFileChange::fcModified;
  // Size and write time agree. They are the whole answer unless the write time could have stayed
  // the same over a write (a doubtful stamp) or was set back by the writer (a program that keeps
  // times when it copies moves the change time all the same).
  if (AStamp.Doubtful || st.CTimeNs != AStamp.CTimeNs) {
    quint64 hash = 0;
    if (!AStamp.HasHash || !HashFile(AStamp.Path, hash) || hash != AStamp.Hash)
      return TFileChange::fcModified;
  }
  return TFileChange::fcUnchanged;
}

QString FileChangeText(TFileChange AChange, const QString &APath) {
  switch (AChange) {
  case TFileChange::fcUnchanged:
    break;
  case TFileChange::fcModified:
  case TFileChange::fcReplaced:
    return QStringLiteral("文件在读取后已被其他程序修改，为免覆盖其修改未保存：%1").arg(APath);
  case TFileChange::fcRemoved:
    return QStringLiteral("文件在读取后已被其他程序移走或删除，未保存：%1").arg(APath);
  }
  return QString();
}

void CheckDocumentFileUnchanged(const TSpreadSheetDocument &ADocument, const QString &APath) {
  const TFileStamp &stamp = ADocument.LoadedFileStamp();
  if (!stamp.IsValid())
    return;
  const QString real = Platform::ResolveSymLinks(APath);
  if (!IsStampedPlace(stamp, real, Platform::StatFile(real)))
    return;
  const TFileChange change = CheckFileStamp(stamp);
  if (change != TFileChange::fcUnchanged)
    throw TFileChangedError(FileChangeText(change, APath), APath);
}

QString AtomicSaveTempPath(const QString &APath) {
  const QString name = ExtractFileName(APath);
  return APath.left(APath.size() - name.size()) + QStringLiteral("~tmp~") + name;
}

QString AtomicSaveTargetPath(const QString &APath) {
  const QString name = ExtractFileName(APath);
  if (!name.startsWith(QLatin1String("~tmp~")) || name.size() <= 5)
    return APath;
  return APath.left(APath.size() - name.size()) + name.mid(5);
}

int RemoveStaleSaveLeftovers(const QString &APath, qint64 AMinAgeSeconds) {
  const QFileInfo target(APath);
  const QString base = QStringLiteral("~tmp~") + target.fileName();
  const QDir dir = target.absoluteDir();
  const qint64 newest = Platform::FileClockNowNs() - AMinAgeSeconds * 1000000000;
  int removed = 0;
  // Compared in code, not as a name filter: a file name may hold the filter's own wildcards ("[1]").
  const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
  for (const QString &name : names) {
    if (!IsLibzipTempOf(name, base))
      continue;
    const QString path = dir.filePath(name);
    const Platform::TFileStat st = Platform::StatFile(path);
    // A save still writing it touches it all the time; one that was killed long ago does not.
    if (!st.Regular || st.MTimeNs > newest || Platform::IsFileHeldOpen(path))
      continue;
    if (Platform::RemoveFile(path))
      ++removed;
  }
  return removed;
}

void OpenWorkbookFileForReading(QFile &AFile, const QString &APath) {
  Platform::TOsError error;
  switch (Platform::OpenRegularFile(AFile, APath, &error)) {
  case Platform::TOpenResult::orOpened: return;
  case Platform::TOpenResult::orMissing: throw TFileIoError(QStringLiteral("文件不存在：%1").arg(APath), APath);
  case Platform::TOpenResult::orNotRegular:
    throw TFileIoError(QStringLiteral("不是普通文件（文件夹、管道或设备），已拒绝读取：%1").arg(APath), APath);
  case Platform::TOpenResult::orFailed:
    throw TFileIoError(QStringLiteral("无法打开文件：%1（%2）").arg(APath, error.Text), APath, error.Code);
  }
}

void SaveSpreadSheetAtomic(const TSpreadSheetDocument *ASheet, const QString &APath) {
  if (!ASheet)
    throw TArgumentError(QStringLiteral("SaveSpreadSheetAtomic: ASheet 为空"));
  if (APath.isEmpty())
    throw TArgumentError(QStringLiteral("SaveSpreadSheetAtomic: APath 为空"));

  // A path reached through symbolic links: the file they end at is replaced, the links stay.
  const QString target = Platform::ResolveSymLinks(APath);
  Platform::TOsError error;
  const QString folder = QFileInfo(target).absolutePath();
  if (QFileInfo(folder).isDir() && !Platform::IsFolderWritable(folder, &error))
    RaiseOsError(QStringLiteral("目标文件夹只读或不可写入，未保存"), folder, error);
  // The document is rendered first (building the parts and compressing them is most of a save),
  // so that saves into one folder only take turns for writing out the bytes; a file already
  // read-only or changed since the load is refused before that work.
  if (IsFileReadOnly(target) && Platform::StatFile(target).Regular)
    throw TFileIoError(QStringLiteral("文件只读，未保存：%1").arg(APath), APath);
  CheckDocumentFileUnchanged(*ASheet, APath);
  const QByteArray rendered = ASheet->RenderForFile(target);
  // One save at a time per folder, across processes: a second save of the same file waits, then
  // finds (below) that the file changed since its document was read.
  const Platform::TFolderLock lock(folder, KFolderLockWaitMs);
  if (!lock.Locked())
    throw TFileIoError(QStringLiteral("另一个程序正在保存此文件夹中的文件，请稍后再试：%1").arg(APath), APath);
  const Platform::TFileStat before = Platform::StatFile(target);
  if (before.Regular && IsFileReadOnly(target))
    throw TFileIoError(QStringLiteral("文件只读，未保存：%1").arg(APath), APath);
  CheckDocumentFileUnchanged(*ASheet, APath);

  const QString temp = AtomicSaveTempPath(target);
  if (!Platform::RemoveFile(temp, &error))
    throw TFileIoError(QStringLiteral("无法清理残留临时文件: %1").arg(temp), temp, error.Code);
  RemoveStaleSaveLeftovers(target);

  try {
    if (rendered.isEmpty())
      ASheet->SaveToFile(temp);
    else if (!Platform::WriteFileBytes(temp, rendered, &error))
      RaiseOsError(QStringLiteral("写入临时文件失败"), temp, error);
  } catch (...) {
    Platform::RemoveFile(temp);
    throw;
  }

  // A rewritten workbook keeps the permissions the user gave the old one.
  if (before.Exists)
    QFile::setPermissions(temp, QFile::permissions(target));
  if (!Platform::SyncFile(temp, &error)) {
    Platform::RemoveFile(temp);
    RaiseOsError(QStringLiteral("写入临时文件失败"), temp, error);
  }
  // A program that holds the target open would keep working on the old file and later write it
  // back over ours; Windows refuses the move in that case, other systems would not, so ask first.
  if (before.Exists && Platform::IsFileHeldOpen(target, &error)) {
    Platform::RemoveFile(temp);
    RaiseOsError(QStringLiteral("无法替换目标文件"), APath, error);
  }
  // Once more right before the move: the write may have taken a while.
  try {
    CheckDocumentFileUnchanged(*ASheet, APath);
  } catch (...) {
    Platform::RemoveFile(temp);
    throw;
  }
  const bool restamp = IsStampedPlace(ASheet->LoadedFileStamp(), target, before);
  if (!Platform::MoveFileReplace(temp, target, &error)) {
    Platform::RemoveFile(temp);
    RaiseOsError(QStringLiteral("无法替换目标文件"), APath, error);
  }
  if (restamp) {
    TFileStamp stamp = StartFileStamp(target);
    FinishFileStamp(stamp);
    ASheet->SetLoadedFileStamp(stamp);
  }
  // The move gave the name a new file; other names of the old one still show the old content.
  if (before.Exists && before.Links > 1)
    LogWarning(QStringLiteral("文件有 %1 个硬链接，保存后只有此路径是新内容，其他链接仍是原来的内容：%2")
                   .arg(before.Links)
                   .arg(APath));
}

bool IsFileReadOnly(const QString &AFileName) { return Platform::IsFileReadOnly(AFileName); }

bool IsFileLocked(const QString &AFileName) { return Platform::IsFileLocked(AFileName); }

bool IsSpreadsheetAppInstalled() { return Platform::IsSpreadsheetAppInstalled(); }

TFileState GetFileState(const QString &AFileName) {
  const QFileInfo info(AFileName);
  if (!info.exists() || info.isDir())
    return TFileState::fsMissing;
  if (IsFileReadOnly(AFileName))
    return TFileState::fsReadOnly;
  if (IsFileLocked(AFileName))
    return TFileState::fsInUse;
  return TFileState::fsUsable;
}

QString FileStateText(TFileState AState) {
  switch (AState) {
  case TFileState::fsMissing:
    return QStringLiteral("文件不存在");
  case TFileState::fsReadOnly:
    return QStringLiteral("文件只读");
  case TFileState::fsInUse:
    return QStringLiteral("文件被占用");
  case TFileState::fsUsable:
    break;
  }
  return QString();
}
