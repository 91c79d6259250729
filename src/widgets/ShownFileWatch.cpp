#include "ShownFileWatch.h"

#include "MessageBoxes.h"
#include "core/Errors.h"
#include "core/LogImpl.h"
#include "core/SpreadSheetDocument.h"
#include "platform/FileOps.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>

namespace {
// A safe save renames a temporary file over the target; its events come in a burst.
constexpr int KSettleMs = 250;
// On the scale QDateTime keeps: whole milliseconds.
QDateTime FileTime(qint64 ANs) { return QDateTime::fromMSecsSinceEpoch(ANs / 1000000); }
} // namespace

// Through the same system query as the loader's stamp, so that the two compare on every system
// (what Qt calls a file's metadata change time is not the same time everywhere).
TShownFileStamp TShownFileStamp::Of(const QString &APath) {
  TShownFileStamp stamp;
  if (APath.isEmpty())
    return stamp;
  const Platform::TFileStat st = Platform::StatFile(APath);
  if (!st.Exists || !st.Regular)
    return stamp;
  stamp.Exists = true;
  stamp.Size = st.Size;
  stamp.Modified = FileTime(st.MTimeNs);
  stamp.StatusChanged = FileTime(st.CTimeNs);
  return stamp;
}

TShownFileStamp TShownFileStamp::Of(const TFileStamp &ALoaded) {
  TShownFileStamp stamp;
  if (!ALoaded.IsValid())
    return stamp;
  stamp.Exists = true;
  stamp.Size = ALoaded.Size;
  stamp.Modified = FileTime(ALoaded.MTimeNs);
  stamp.StatusChanged = FileTime(ALoaded.CTimeNs);
  return stamp;
}

bool TShownFileStamp::operator==(const TShownFileStamp &AOther) const {
  return Exists == AOther.Exists && Size == AOther.Size && Modified == AOther.Modified &&
         StatusChanged == AOther.StatusChanged;
}

TShownFileWatch::TShownFileWatch(QObject *AParent) : QObject(AParent) {
  FWatcher = new QFileSystemWatcher(this);
  FSettle = new QTimer(this);
  FSettle->setSingleShot(true);
  FSettle->setInterval(KSettleMs);
  connect(FWatcher, &QFileSystemWatcher::fileChanged, FSettle, qOverload<>(&QTimer::start));
  // The folder is watched too: a file replaced by a rename drops out of the file watch on some
  // systems, and the folder's event is then the only one.
  connect(FWatcher, &QFileSystemWatcher::directoryChanged, this, [this] {
    if (!FPath.isEmpty() && TShownFileStamp::Of(FPath) != FStamp)
      FSettle->start();
  });
  connect(FSettle, &QTimer::timeout, this, [this] {
    Rewatch();
    if (ChangedOnDisk())
      emit Changed();
  });
}

void TShownFileWatch::Follow(const QString &APath, const TFileStamp &ALoaded) {
  const bool samePath = APath == FPath;
  FPath = APath;
  FStamp = ALoaded.IsValid() ? TShownFileStamp::Of(ALoaded) : TShownFileStamp::Of(APath);
  if (!samePath) {
    if (!FWatcher->files().isEmpty())
      FWatcher->removePaths(FWatcher->files());
    if (!FWatcher->directories().isEmpty())
      FWatcher->removePaths(FWatcher->directories());
    if (!APath.isEmpty())
      FWatcher->addPath(QFileInfo(APath).absolutePath());
  }
  Rewatch();
}

void TShownFileWatch::Rewatch() {
  if (!FPath.isEmpty() && !FWatcher->files().contains(FPath) && QFileInfo(FPath).isFile())
    FWatcher->addPath(FPath);
}

bool TShownFileWatch::ChangedOnDisk() const { return !FPath.isEmpty() && TShownFileStamp::Of(FPath) != FStamp; }

bool TShownFileWatch::AskOverwrite(QWidget *AParent, const QString &AShownSince, const QString &ASaveText,
                                   const QString &ALogText) const {
  const QMessageBox::StandardButton answer = TMessageBoxes::Question(
      AParent,
      QStringLiteral("文件在") + AShownSince + QStringLiteral("之后已在磁盘上被更改（例如被批量操作改写）：\r\n") + FPath +
          QStringLiteral("\r\n\r\n") + ASaveText + QStringLiteral("将覆盖磁盘上较新的内容，是否仍要保存？"),
      QStringLiteral("文件已更改"), QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
  if (answer == QMessageBox::Yes)
    return true;
  LogWarning(ALogText + QStringLiteral("：文件已在磁盘上被更改: ") + FPath);
  return false;
}

bool TShownFileWatch::SaveOver(QWidget *AParent, const TSpreadSheetDocument &ADocument, const QString &AShownSince,
                               const QString &ASaveText, const QString &ALogText) {
  // After a yes the file on disk is overwritten knowingly: the document's stamp is set aside. A
  // file that is gone is written anew, with nothing to overwrite and nothing to ask.
  const bool gone = !QFileInfo(FPath).exists();
  bool agreed = gone || ChangedOnDisk();
  if (agreed && !gone && !AskOverwrite(AParent, AShownSince, ASaveText, ALogText))
    return false;
  for (;;) {
    if (agreed)
      ADocument.SetLoadedFileStamp(TFileStamp());
    try {
      SaveSpreadSheetAtomic(&ADocument, FPath);
      break;
    } catch (const TFileChangedError &) {
      if (agreed)
        throw;
      // Written since the document was read, though the watch saw no change (a write between the
      // read and the watch's record, or one that kept the file's size and times).
      if (!AskOverwrite(AParent, AShownSince, ASaveText, ALogText))
        return false;
      agreed = true;
    }
  }
  if (agreed) {
    TFileStamp stamp = StartFileStamp(FPath);
    FinishFileStamp(stamp);
    ADocument.SetLoadedFileStamp(stamp);
  }
  Follow(FPath, ADocument.LoadedFileStamp());
  return true;
}
