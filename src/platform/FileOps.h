#pragma once
// File operations whose behaviour differs per operating system and that must report the system's
// own error: removing, flushing to disk, and moving a file onto another, replacing it.

#include <QByteArray>
#include <QString>

class QFile;

namespace Platform {

// An operating-system failure: the system's error code and its text.
struct TOsError {
  int Code = 0;
  QString Text;
};

// The calling thread's last system error (GetLastError on Windows, errno elsewhere) with its text.
TOsError LastOsError();
// The text the system gives for ACode.
TOsError OsError(int ACode);

// Removes the file (or symbolic link) at APath. True when nothing is left there, also when nothing
// was there to begin with; a folder at APath is not removed and gives false.
bool RemoveFile(const QString &APath, TOsError *AError = nullptr);

// Forces the file's data to the disk, so that a rename done afterwards can never expose a file
// whose blocks were not written yet.
bool SyncFile(const QString &APath, TOsError *AError = nullptr);

// Moves ASource onto ATarget, replacing an existing target. Within one file system this is a single
// atomic rename; where the system cannot rename across file systems the data is copied to a
// temporary file beside the target first, which then replaces the target in one step. The source is
// gone on success and untouched on failure.
bool MoveFileReplace(const QString &ASource, const QString &ATarget, TOsError *AError = nullptr);

// Moves ASource to ATarget and never replaces an existing file: a target that exists fails the move
// (the "already exists" error of the system). Within one file system a single rename; across file
// systems the data is copied beside the target, flushed, compared with the source byte for byte,
// put in place without replacing anything, and only then is the source removed. When the source
// cannot be removed (a protected folder), the copy is removed again and the move fails, so the
// file is never in two places or none.
bool MoveFileNoReplace(const QString &ASource, const QString &ATarget, TOsError *AError = nullptr);

// Copies ASource to ATarget through a temporary file beside the target, flushed and compared with
// the source before it takes the target's name. An existing target is replaced only with AReplace
// (in one step, so it is never half-written); without it the copy fails with "already exists".
bool CopyFileVerified(const QString &ASource, const QString &ATarget, bool AReplace, TOsError *AError = nullptr);

// True when both paths name one and the same file on disk (device and file number), as two spellings
// differing in letter case do on a case-insensitive file system. False when either is missing.
bool IsSameFile(const QString &APath1, const QString &APath2);

// A key naming the file at APath on disk (device and file number; volume and file index on
// Windows); empty when nothing is there. Two paths with equal non-empty keys are one file.
QByteArray FileIdentity(const QString &APath);

// APath made absolute and cleaned, case-folded where the system's file names ignore letter case
// (Windows, macOS): two paths with equal keys name the same place.
QString PathKey(const QString &APath);

// True when two paths name one file: equal PathKeys, or the same file on disk (IsSameFile).
bool IsSamePath(const QString &APath1, const QString &APath2);

// True when AError is the system's "a file of that name already exists".
bool IsAlreadyExistsError(const TOsError &AError);

// Creates or truncates APath and writes AData to it. On failure AError holds the system's reason
// (a full disk, a file-size limit, a quota) and the partial file is left for the caller to remove.
bool WriteFileBytes(const QString &APath, const QByteArray &AData, TOsError *AError = nullptr);

// ---- reading workbooks: regular files only

enum class TOpenResult { orOpened, orMissing, orNotRegular, orFailed };

// Opens APath for reading into AFile when it is a regular file (symbolic links followed). A pipe,
// a device, a socket or a folder with a workbook's name is refused at once (orNotRegular): reading
// it would block for ever or never end. Where the system can, the test is made on the opened
// handle, so the file cannot be swapped between test and open. AError holds the system's error
// for orFailed.
TOpenResult OpenRegularFile(QFile &AFile, const QString &APath, TOsError *AError = nullptr);

// ---- what a file is now: for telling whether another program wrote it

struct TFileStat {
  bool Exists = false;
  bool Regular = false;
  qint64 Size = 0;
  qint64 MTimeNs = 0;  // last write, nanoseconds since 1970 (UTC)
  qint64 CTimeNs = 0;  // last change of data or metadata (a program cannot set it back)
  quint64 Device = 0;  // with FileId: which file this is (a file replaced by a rename is another)
  quint64 FileId = 0;
  qint64 Links = 1;    // hard links (names) of the file
};

// The state of the file APath names, symbolic links followed. Exists false when there is none.
TFileStat StatFile(const QString &APath);
// The system's clock on the scale of TFileStat's times.
qint64 FileClockNowNs();

// True when new files can be made in the folder ADir. Elsewhere than on Windows a folder counts as
// read-only also when it carries no write permission at all (as files do for IsFileReadOnly, so
// that the administrator honours it too); AError then holds the system's reason (EACCES, EROFS).
bool IsFolderWritable(const QString &ADir, TOsError *AError = nullptr);

// Holds an exclusive lock on a folder while it lives (elsewhere than on Windows: flock on the
// folder, released by the system also when the process dies). The safe save takes it around its
// temporary file and the move, so two processes saving into one folder take turns instead of
// writing and moving each other's temporary files. Waits up to ATimeoutMs; Locked() says whether
// the lock was had (a file system without locks counts as had: nothing to wait for).
class TFolderLock {
public:
  TFolderLock(const QString &ADir, int ATimeoutMs);
  ~TFolderLock();
  TFolderLock(const TFolderLock &) = delete;
  TFolderLock &operator=(const TFolderLock &) = delete;
  bool Locked() const { return FLocked; }

private:
  int FFd = -1;
  bool FLocked = true;
};

// The file a chain of symbolic links ends at (APath itself when it is no link), as an absolute
// path; for a link whose target does not exist, the path the last link names. Writing there
// rather than to APath keeps the links.
QString ResolveSymLinks(const QString &APath);

} // namespace Platform
