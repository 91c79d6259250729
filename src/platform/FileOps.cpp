/*
 * Wraps the file-system calls that saving, moving and copying need, with one implementation for
 * Windows and one for POSIX behind the same functions. Failures come back through an optional
 * TOsError pointer, which OsError fills from the system's code and message text. Copies and
 * cross-volume moves first write a temporary file in the target's folder, so the last step is a
 * single rename or MoveFileExW, and POSIX renames are followed by a flush of the parent folder.
 * StatFile, FileIdentity, IsSameFile and PathKey give different ways to tell whether two paths
 * name one file. TFolderLock takes an exclusive flock on a folder on POSIX and does nothing on
 * Windows.
 */
#include "FileOps.h"
#include "SystemErrors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#endif

namespace Platform {

namespace {

#ifdef Q_OS_WIN

// Windows calls take wide strings with backslashes; the POSIX Native below uses Qt's file-name
// encoding instead.
std::wstring Native(const QString &APath) { return QDir::toNativeSeparators(APath).toStdWString(); }

#else

QByteArray Native(const QString &APath) { return QFile::encodeName(APath); }

// Makes a completed rename durable: the folder entry itself is flushed. Best effort, as not every
// file system supports syncing a folder.
void SyncParentDir(const QString &APath) {
  // Opens the folder that holds APath, not APath itself; failures to open it or to fsync it are
  // ignored.
  const int fd = ::open(Native(QFileInfo(APath).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// Copies ASource into a new temporary file in ATarget's folder and returns its path.
bool CopyBeside(const QString &ASource, const QString &ATarget, QString *ACopy, TOsError *AError) {
  // Every failure sets *AError, so AError must not be null here, and no temporary file is left
  // behind.
  const int in = ::open(Native(ASource).constData(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    *AError = OsError(errno);
    return false;
  }
  // The temporary file sits in the target's folder, so the rename that follows stays within one
  // file system.
  QByteArray pattern = Native(QFileInfo(ATarget).absolutePath() + QStringLiteral("/.~move~XXXXXX"));
  const int out = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (out < 0) {
    *AError = OsError(errno);
    ::close(in);
    return false;
  }
  bool ok = true;
  char buf[65536];
  for (;;) {
    // EINTR on read or write retries the call; any other error stops the copy with ok false.
    const ssize_t n = ::read(in, buf, sizeof buf);
    if (n == 0)
      break;
    if (n < 0) {
      if (errno == EINTR)
        continue;
      ok = false;
      break;
    }
    // Loops until each chunk is fully written, since write may take fewer bytes than it was given.
    for (ssize_t done = 0; ok && done < n;) {
      const ssize_t w = ::write(out, buf + done, size_t(n - done));
      if (w < 0 && errno == EINTR)
        continue;
      if (w < 0)
        ok = false;
      else
        done += w;
    }
    if (!ok)
      break;
  }
  // The data is flushed before the caller renames the copy into place, so the target's name does
  // not point at data still in cache.
  if (ok && ::fsync(out) != 0)
    ok = false;
  // errno is saved before fstat, fchmod and close can change it; on failure it holds the read,
  // write or fsync error reported below.
  const int err = errno;
  struct stat st {};
  // The copy takes the source's permission bits, since mkostemp creates it readable and writable
  // by the owner only.
  if (ok && ::fstat(in, &st) == 0)
    ::fchmod(out, st.st_mode & 07777);
  ::close(in);
  ::close(out);
  if (!ok) {
    *AError = OsError(err);
    ::unlink(pattern.constData());
    return false;
  }
  *ACopy = QFile::decodeName(pattern);
  return true;
}

#endif

} // namespace

#ifdef Q_OS_WIN

// FormatMessageW allocates the text itself; when the system has no message for the code, Text
// stays empty and only Code is set.
TOsError OsError(int ACode) {
  TOsError e;
  e.Code = ACode;
  wchar_t *buffer = nullptr;
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 DWORD(ACode), 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  if (buffer) {
    e.Text = QString::fromWCharArray(buffer).trimmed();
    LocalFree(buffer);
  }
  return e;
}

TOsError LastOsError() { return OsError(int(GetLastError())); }

// A file that is already gone counts as removed, so removing it twice succeeds.
bool RemoveFile(const QString &APath, TOsError *AError) {
  if (DeleteFileW(Native(APath).c_str()))
    return true;
  const TOsError e = LastOsError();
  if (e.Code == ERROR_FILE_NOT_FOUND || e.Code == ERROR_PATH_NOT_FOUND)
    return true;
  if (AError)
    *AError = e;
  return false;
}

// FlushFileBuffers needs a handle with write access; read and write sharing lets the file stay
// open elsewhere while it is flushed.
bool SyncFile(const QString &APath, TOsError *AError) {
  HANDLE h = CreateFileW(Native(APath).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    if (AError)
      *AError = LastOsError();
    return false;
  }
  const bool ok = FlushFileBuffers(h);
  if (!ok && AError)
    *AError = LastOsError();
  CloseHandle(h);
  return ok;
}

bool MoveFileReplace(const QString &ASource, const QString &ATarget, TOsError *AError) {
  // Replaces an existing target; MOVEFILE_COPY_ALLOWED lets the system copy across volumes, and
  // write-through waits until the move is on disk.
  if (MoveFileExW(Native(ASource).c_str(), Native(ATarget).c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH))
    return true;
  if (AError)
    *AError = LastOsError();
  return false;
}

bool MoveFileNoReplace(const QString &ASource, const QString &ATarget, TOsError *AError) {
  // Without MOVEFILE_REPLACE_EXISTING the system refuses an existing target; across volumes it
  // copies and deletes by itself, and write-through returns only once the copy is on the disk.
  if (MoveFileExW(Native(ASource).c_str(), Native(ATarget).c_str(), MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH))
    return true;
  if (AError)
    *AError = LastOsError();
  return false;
}

bool CopyFileVerified(const QString &ASource, const QString &ATarget, bool AReplace, TOsError *AError) {
  // Copy beside the target, then one move puts it in place.
  const QString copy = QFileInfo(ATarget).absolutePath() + QStringLiteral("/~copy~") + QFileInfo(ATarget).fileName();
  if (!CopyFileW(Native(ASource).c_str(), Native(copy).c_str(), FALSE)) {
    if (AError)
      *AError = LastOsError();
    return false;
  }
  QFile a(ASource), b(copy);
  // Both files are read whole into memory and compared; a size mismatch ends the check before
  // anything is read.
  const bool same = a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly) && a.size() == b.size() &&
                    a.readAll() == b.readAll();
  a.close();
  b.close();
  const DWORD flags = MOVEFILE_WRITE_THROUGH | (AReplace ? MOVEFILE_REPLACE_EXISTING : 0);
  if (!same || !MoveFileExW(Native(copy).c_str(), Native(ATarget).c_str(), flags)) {
    // A content mismatch has no system error of its own, so it is reported as ERROR_CRC; the copy
    // is deleted in both cases.
    const TOsError e = same ? LastOsError() : OsError(ERROR_CRC);
    DeleteFileW(Native(copy).c_str());
    if (AError)
      *AError = e;
    return false;
  }
  return true;
}

// Two paths are one file when volume serial and file index match. Access 0 reads only metadata,
// FILE_FLAG_BACKUP_SEMANTICS lets folders open too, and a path that cannot be opened gives false.
bool IsSameFile(const QString &APath1, const QString &APath2) {
  auto identify = [](const QString &APath, BY_HANDLE_FILE_INFORMATION &AInfo) {
    HANDLE h = CreateFileW(Native(APath).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
      return false;
    const bool ok = GetFileInformationByHandle(h, &AInfo);
    CloseHandle(h);
    return ok;
  };
  BY_HANDLE_FILE_INFORMATION a {}, b {};
  return identify(APath1, a) && identify(APath2, b) && a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
         a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

// Either code counts as the target already existing.
bool IsAlreadyExistsError(const TOsError &AError) {
  return AError.Code == ERROR_ALREADY_EXISTS || AError.Code == ERROR_FILE_EXISTS;
}

// Returns volume and file index as decimal text, for example 1234:5678; it is empty when the path
// is empty or cannot be opened, so two empty results do not mean one file.
QByteArray FileIdentity(const QString &APath) {
  if (APath.isEmpty())
    return QByteArray();
  HANDLE h = CreateFileW(Native(APath).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return QByteArray();
  BY_HANDLE_FILE_INFORMATION info {};
  const bool ok = GetFileInformationByHandle(h, &info);
  CloseHandle(h);
  if (!ok)
    return QByteArray();
  return QByteArray::number(qulonglong(info.dwVolumeSerialNumber)) + ':' +
         QByteArray::number((qulonglong(info.nFileIndexHigh) << 32) | info.nFileIndexLow);
}

bool WriteFileBytes(const QString &APath, const QByteArray &AData, TOsError *AError) {
  // CREATE_ALWAYS creates the file or truncates an existing one; no sharing is allowed while it is
  // written.
  HANDLE h = CreateFileW(Native(APath).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    if (AError)
      *AError = LastOsError();
    return false;
  }
  qint64 done = 0;
  bool ok = true;
  while (ok && done < AData.size()) {
    DWORD wrote = 0;
    // At most 1 GiB goes to each call, since WriteFile takes a 32-bit count; a call that writes
    // zero bytes ends the loop as a failure.
    const DWORD want = DWORD(qMin<qint64>(AData.size() - done, 1 << 30));
    ok = WriteFile(h, AData.constData() + done, want, &wrote, nullptr) && wrote > 0;
    done += wrote;
  }
  if (!ok && AError)
    *AError = LastOsError();
  CloseHandle(h);
  return ok;
}

// Existence and type are checked by path before opening. A missing path gives orMissing with
// ERROR_FILE_NOT_FOUND, and a folder gives orNotRegular with AError untouched. An open failure
// gives orFailed with Qt's message and Code 0.
TOpenResult OpenRegularFile(QFile &AFile, const QString &APath, TOsError *AError) {
  const QFileInfo info(APath);
  if (!info.exists()) {
    if (AError)
      *AError = OsError(ERROR_FILE_NOT_FOUND);
    return TOpenResult::orMissing;
  }
  if (!info.isFile())
    return TOpenResult::orNotRegular;
  AFile.setFileName(APath);
  if (!AFile.open(QIODevice::ReadOnly)) {
    if (AError)
      *AError = TOsError{0, AFile.errorString()};
    return TOpenResult::orFailed;
  }
  return TOpenResult::orOpened;
}

namespace {
qint64 FileTimeNs(const FILETIME &ATime) {
  // The two 32-bit halves form one 64-bit tick count; multiplying by 100 turns ticks into
  // nanoseconds.
  const qint64 ticks = (qint64(ATime.dwHighDateTime) << 32) | ATime.dwLowDateTime;
  return (ticks - 116444736000000000ll) * 100; // 100 ns ticks since 1601
}
// FILE_BASIC_INFO times use the same tick scale, so they go through the FILETIME form.
qint64 FileTimeNs(const LARGE_INTEGER &ATime) {
  FILETIME t;
  t.dwLowDateTime = DWORD(ATime.LowPart);
  t.dwHighDateTime = DWORD(ATime.HighPart);
  return FileTimeNs(t);
}
} // namespace

TFileStat StatFile(const QString &APath) {
  TFileStat st;
  HANDLE h = CreateFileW(Native(APath).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return st;
  BY_HANDLE_FILE_INFORMATION info {};
  if (GetFileInformationByHandle(h, &info)) {
    st.Exists = true;
    // Regular means neither a folder nor anything but a disk file, so a pipe or device opened by
    // name counts as not regular.
    st.Regular = !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && GetFileType(h) == FILE_TYPE_DISK;
    st.Size = (qint64(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    st.MTimeNs = FileTimeNs(info.ftLastWriteTime);
    // Stays the write time when FileBasicInfo cannot be read; otherwise it becomes the change
    // time.
    st.CTimeNs = st.MTimeNs;
    st.Device = info.dwVolumeSerialNumber;
    st.FileId = (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    st.Links = info.nNumberOfLinks;
    FILE_BASIC_INFO basic {};
    if (GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic))
      st.CTimeNs = FileTimeNs(basic.ChangeTime);
  }
  CloseHandle(h);
  return st;
}

qint64 FileClockNowNs() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return FileTimeNs(now);
}

TFolderLock::TFolderLock(const QString &ADir, int ATimeoutMs) {
  // Windows refuses to replace or delete a file another process has open, which already keeps
  // concurrent saves from moving each other's temporary files.
  (void)ADir;
  (void)ATimeoutMs;
}

TFolderLock::~TFolderLock() = default;

bool IsFolderWritable(const QString &ADir, TOsError *AError) {
  // The read-only attribute of a Windows folder does not stop anyone from writing in it.
  (void)ADir;
  (void)AError;
  return true;
}

// QFileInfo::symLinkTarget gives an absolute path, so each step is checked again; after 40 links,
// the last path reached is returned.
QString ResolveSymLinks(const QString &APath) {
  QString path = QFileInfo(APath).absoluteFilePath();
  for (int i = 0; i < 40; ++i) {
    const QFileInfo info(path);
    if (!info.isSymLink())
      break;
    path = info.symLinkTarget();
  }
  return path;
}

#else

// SystemErrorText supplies the message for an errno value.
TOsError OsError(int ACode) { return TOsError{ACode, SystemErrorText(ACode)}; }

TOsError LastOsError() { return OsError(errno); }

bool RemoveFile(const QString &APath, TOsError *AError) {
  // ENOENT counts as success, so removing a missing file succeeds.
  if (::unlink(Native(APath).constData()) == 0 || errno == ENOENT)
    return true;
  if (AError)
    *AError = OsError(errno);
  return false;
}

bool SyncFile(const QString &APath, TOsError *AError) {
  // fsync needs no write access, so read-only is enough. errno is kept before close so that close
  // cannot replace the fsync error.
  const int fd = ::open(Native(APath).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (AError)
      *AError = OsError(errno);
    return false;
  }
  const bool ok = ::fsync(fd) == 0;
  const int err = errno;
  ::close(fd);
  if (!ok && AError)
    *AError = OsError(err);
  return ok;
}

bool MoveFileReplace(const QString &ASource, const QString &ATarget, TOsError *AError) {
  TOsError error;
  // Within one file system, rename replaces the target in one step; only EXDEV goes on to the copy
  // path, and any other error is returned.
  if (::rename(Native(ASource).constData(), Native(ATarget).constData()) == 0) {
    SyncParentDir(ATarget);
    return true;
  }
  if (errno != EXDEV) {
    if (AError)
      *AError = OsError(errno);
    return false;
  }
  // Across file systems: copy next to the target, then one rename replaces it.
  QString copy;
  if (!CopyBeside(ASource, ATarget, &copy, &error)) {
    if (AError)
      *AError = error;
    return false;
  }
  // If the final rename fails, the copy is removed and the source stays where it was.
  if (::rename(Native(copy).constData(), Native(ATarget).constData()) != 0) {
    if (AError)
      *AError = OsError(errno);
    ::unlink(Native(copy).constData());
    return false;
  }
  SyncParentDir(ATarget);
  ::unlink(Native(ASource).constData());
  return true;
}


namespace {

// Byte-for-byte comparison of two files; a copy counts as done only when this holds.
bool SameContent(const QString &A, const QString &B, TOsError *AError) {
  // A file that fails to open reports LastOsError; different sizes, or any differing 1 MiB chunk,
  // report EIO.
  QFile a(A), b(B);
  if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly)) {
    *AError = LastOsError();
    return false;
  }
  if (a.size() != b.size()) {
    *AError = OsError(EIO);
    return false;
  }
  constexpr qint64 KChunk = 1 << 20;
  while (!a.atEnd()) {
    const QByteArray x = a.read(KChunk);
    const QByteArray y = b.read(KChunk);
    // An empty read before the end also counts as a mismatch, so a read error cannot pass as equal
    // content.
    if (x.isEmpty() || x != y) {
      *AError = OsError(EIO);
      return false;
    }
  }
  return true;
}

// rename(2) that refuses an existing target; where the file system cannot do that in one call, a
// look first (a small window, but never a silent replace of a file that was there before).
int RenameNoReplace(const QByteArray &ASource, const QByteArray &ATarget) {
#ifdef RENAME_NOREPLACE
  // With RENAME_NOREPLACE an existing target fails with EEXIST in the same call. EINVAL or ENOSYS
  // mean the kernel or file system lacks the flag, so the lstat check below is used instead.
  if (::renameat2(AT_FDCWD, ASource.constData(), AT_FDCWD, ATarget.constData(), RENAME_NOREPLACE) == 0)
    return 0;
  if (errno != EINVAL && errno != ENOSYS)
    return -1;
#endif
  struct stat st {};
  // lstat is used, so a dangling symlink at the target also counts as existing.
  if (::lstat(ATarget.constData(), &st) == 0) {
    errno = EEXIST;
    return -1;
  }
  return ::rename(ASource.constData(), ATarget.constData());
}

// Copies ASource beside ATarget, checks the copy and gives it ATarget's name (replacing or not).
bool CopyIntoPlace(const QString &ASource, const QString &ATarget, bool AReplace, TOsError *AError) {
  // A copy that does not match the source is deleted, and SameContent's error is the one reported.
  QString copy;
  if (!CopyBeside(ASource, ATarget, &copy, AError))
    return false;
  if (!SameContent(ASource, copy, AError)) {
    ::unlink(Native(copy).constData());
    return false;
  }
  // AReplace chooses a plain rename, which replaces, or RenameNoReplace, which fails with EEXIST
  // if the target has appeared meanwhile.
  const int rc = AReplace ? ::rename(Native(copy).constData(), Native(ATarget).constData())
                          : RenameNoReplace(Native(copy), Native(ATarget));
  if (rc != 0) {
    *AError = OsError(errno);
    ::unlink(Native(copy).constData());
    return false;
  }
  SyncParentDir(ATarget);
  return true;
}

} // namespace

bool MoveFileNoReplace(const QString &ASource, const QString &ATarget, TOsError *AError) {
  TOsError error;
  struct stat st {};
  // The source must exist; otherwise stat's error is returned before any rename is tried.
  if (::stat(Native(ASource).constData(), &st) != 0) {
    if (AError)
      *AError = OsError(errno);
    return false;
  }
  if (RenameNoReplace(Native(ASource), Native(ATarget)) == 0) {
    SyncParentDir(ATarget);
    return true;
  }
  if (errno != EXDEV) {
    if (AError)
      *AError = OsError(errno);
    return false;
  }
  // Across file systems, the copy is verified and put in place without replacing; only then is the
  // source removed.
  if (!CopyIntoPlace(ASource, ATarget, false, &error)) {
    if (AError)
      *AError = error;
    return false;
  }
  if (::unlink(Native(ASource).constData()) != 0) {
    // The source stays where it was: undo the copy rather than leave the file twice.
    error = OsError(errno);
    ::unlink(Native(ATarget).constData());
    if (AError)
      *AError = error;
    return false;
  }
  return true;
}

// Without AReplace, an existing target, even a dangling symlink, fails at once with EEXIST;
// RenameNoReplace checks again at the rename.
bool CopyFileVerified(const QString &ASource, const QString &ATarget, bool AReplace, TOsError *AError) {
  TOsError error;
  if (!AReplace) {
    struct stat st {};
    if (::lstat(Native(ATarget).constData(), &st) == 0) {
      if (AError)
        *AError = OsError(EEXIST);
      return false;
    }
  }
  if (!CopyIntoPlace(ASource, ATarget, AReplace, &error)) {
    if (AError)
      *AError = error;
    return false;
  }
  return true;
}

// Same device and inode; stat follows links, so a link and its target count as one file.
bool IsSameFile(const QString &APath1, const QString &APath2) {
  struct stat a {}, b {};
  return ::stat(Native(APath1).constData(), &a) == 0 && ::stat(Native(APath2).constData(), &b) == 0 &&
         a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool IsAlreadyExistsError(const TOsError &AError) { return AError.Code == EEXIST; }

// Device and inode as decimal text, like the Windows form; empty when the path is empty or stat
// fails.
QByteArray FileIdentity(const QString &APath) {
  struct stat st {};
  if (APath.isEmpty() || ::stat(Native(APath).constData(), &st) != 0)
    return QByteArray();
  return QByteArray::number(qulonglong(st.st_dev)) + ':' + QByteArray::number(qulonglong(st.st_ino));
}

bool WriteFileBytes(const QString &APath, const QByteArray &AData, TOsError *AError) {
  // Mode 0666 is narrowed by the umask, and an existing file is truncated.
  const int fd = ::open(Native(APath).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (AError)
      *AError = OsError(errno);
    return false;
  }
  qint64 done = 0;
  int err = 0;
  while (done < AData.size()) {
    const ssize_t n = ::write(fd, AData.constData() + done, size_t(AData.size() - done));
    if (n < 0 && errno == EINTR)
      continue;
    // A write that returns zero bytes is treated as a full disk (ENOSPC), so the loop cannot spin.
    if (n <= 0) {
      err = n < 0 ? errno : ENOSPC;
      break;
    }
    done += n;
  }
  // A network file system may report a failed write only when the file is closed.
  if (::close(fd) != 0 && err == 0)
    err = errno;
  if (err != 0 && AError)
    *AError = OsError(err);
  return err == 0;
}

TOpenResult OpenRegularFile(QFile &AFile, const QString &APath, TOsError *AError) {
  // Non-blocking, so that opening a pipe returns at once; the type is then read from the handle.
  const int fd = ::open(Native(APath).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    if (AError)
      *AError = OsError(err);
    // ENOENT and ENOTDIR both mean nothing is at the path; ENOTDIR covers a/b when a is a file.
    return err == ENOENT || err == ENOTDIR ? TOpenResult::orMissing : TOpenResult::orFailed;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    if (AError)
      *AError = OsError(err);
    return TOpenResult::orFailed;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return TOpenResult::orNotRegular;
  }
  // O_NONBLOCK is cleared before Qt takes the descriptor, so later reads block as usual.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0)
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  // With AutoCloseHandle, QFile owns fd after a successful open; after a failed open, it is closed
  // here.
  if (!AFile.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    if (AError)
      *AError = TOsError{EIO, AFile.errorString()};
    return TOpenResult::orFailed;
  }
  return TOpenResult::orOpened;
}

TFileStat StatFile(const QString &APath) {
  TFileStat result;
  struct stat st {};
  if (::stat(Native(APath).constData(), &st) != 0)
    return result;
  result.Exists = true;
  result.Regular = S_ISREG(st.st_mode);
  result.Size = qint64(st.st_size);
  // Seconds and nanoseconds are combined into one nanosecond count, on the same scale as
  // FileClockNowNs.
  result.MTimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  result.CTimeNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  result.Device = quint64(st.st_dev);
  result.FileId = quint64(st.st_ino);
  result.Links = qint64(st.st_nlink);
  return result;
}

qint64 FileClockNowNs() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

TFolderLock::TFolderLock(const QString &ADir, int ATimeoutMs) {
  // FFd stays negative when the folder cannot be opened, and the destructor then has nothing to
  // close.
  FFd = ::open(Native(ADir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (FFd < 0)
    return; // the save itself reports a folder it cannot use
  // Retries every 20 ms; with ATimeoutMs 1000, attempts are made at 0, 20, … and 1000 ms, 51 in
  // all, before giving up.
  for (int waited = 0;; waited += 20) {
    if (::flock(FFd, LOCK_EX | LOCK_NB) == 0)
      return;
    if (errno != EWOULDBLOCK || waited >= ATimeoutMs) {
      // A timeout leaves FLocked false; any other flock error sets it true.
      FLocked = errno != EWOULDBLOCK; // no locks on this file system: nothing to wait for
      return;
    }
    ::usleep(20000);
  }
}

TFolderLock::~TFolderLock() {
  if (FFd >= 0)
    ::close(FFd); // also releases the lock
}

// Checks run in order: the path exists, is a folder, has a write bit, and passes access with W_OK
// and X_OK, since creating a file in a folder needs both write and search permission.
bool IsFolderWritable(const QString &ADir, TOsError *AError) {
  const QByteArray native = Native(ADir);
  struct stat st {};
  if (::stat(native.constData(), &st) != 0) {
    if (AError)
      *AError = OsError(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    if (AError)
      *AError = OsError(ENOTDIR);
    return false;
  }
  // A folder with no write bit at all gives EACCES without asking access(), which would let root
  // through.
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    if (AError)
      *AError = OsError(EACCES);
    return false;
  }
  if (::access(native.constData(), W_OK | X_OK) != 0) {
    if (AError)
      *AError = OsError(errno);
    return false;
  }
  return true;
}

QString ResolveSymLinks(const QString &APath) {
  QString path = QFileInfo(APath).absoluteFilePath();
  // As many links as the system itself follows before it gives up (ELOOP).
  for (int i = 0; i < 40; ++i) {
    const QByteArray native = Native(path);
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
      break;
    // Uses a 4096-byte buffer; a target that fills it may be cut off, so the loop stops and
    // returns the link's own path.
    QByteArray target(4096, '\0');
    const ssize_t n = ::readlink(native.constData(), target.data(), size_t(target.size()));
    if (n <= 0 || n >= target.size())
      break;
    target.resize(n);
    const QString next = QFile::decodeName(target);
    // A relative target counts from the link's folder (not cleaned: ".." after a linked folder
    // means what the system says it means).
    path = next.startsWith(u'/') ? next : path.left(path.lastIndexOf(u'/') + 1) + next;
  }
  return path;
}
#endif

// Absolute, cleaned path for comparing paths as text, case-folded on Windows and macOS; an empty
// path gives an empty key.
QString PathKey(const QString &APath) {
  if (APath.isEmpty())
    return QString();
  const QString path = QDir::cleanPath(QFileInfo(APath).absoluteFilePath());
#if defined(Q_OS_WIN) || defined(Q_OS_DARWIN)
  return path.toCaseFolded();
#else
  return path;
#endif
}

// Equal keys decide at once; otherwise the file identity check catches links and other spellings
// of one file. Empty paths are never the same.
bool IsSamePath(const QString &APath1, const QString &APath2) {
  if (APath1.isEmpty() || APath2.isEmpty())
    return false;
  return PathKey(APath1) == PathKey(APath2) || IsSameFile(APath1, APath2);
}

} // namespace Platform
