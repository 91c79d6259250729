#include "TestFiles.h"
#include "TestDocuments.h"
#include "core/Errors.h"
#include "core/FileSafety.h"
#include "core/LogImpl.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using TestSupport::TBytesDocument;
using TestSupport::TFailingDocument;

using TestSupport::ReadFileBytes;
using TestSupport::WriteFileBytes;

namespace {

#ifndef Q_OS_WIN
// Holds an exclusive lock on a file the way another program would: through its own open file
// description, which conflicts with any other open of the file, even in this process.
class TFileLockHolder {
public:
  explicit TFileLockHolder(const QString &APath) {
    FFd = ::open(QFile::encodeName(APath).constData(), O_RDONLY | O_CLOEXEC);
    FLocked = FFd >= 0 && ::flock(FFd, LOCK_EX | LOCK_NB) == 0;
  }
  ~TFileLockHolder() {
    if (FFd >= 0)
      ::close(FFd);
  }
  bool Locked() const { return FLocked; }

private:
  int FFd = -1;
  bool FLocked = false;
};
#endif

// Sets a file's write time (seconds from now), as a program that keeps times when it copies does.
bool SetFileTime(const QString &APath, int ASecondsFromNow) {
  const struct timespec now = {::time(nullptr) + ASecondsFromNow, 0};
  const struct timespec times[2] = {now, now};
  return ::utimensat(AT_FDCWD, QFile::encodeName(APath).constData(), times, 0) == 0;
}

// Keeps the Warning lines logged while it lives.
struct TWarningRecorder : TLogViewSink {
  TWarningRecorder() : FLogger(this, QString()) { GLogger = &FLogger; }
  ~TWarningRecorder() override { GLogger = nullptr; }
  void AppendLogLine(const QString &ALine, TLogLevel ALevel) override {
    if (ALevel == TLogLevel::llWarning)
      Lines << ALine;
  }
  void ClearLog() override {}
  QStringList Lines;
  TLogger FLogger;
};

class SafeSave : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(FDir.isValid());
    ASSERT_TRUE(WriteFileBytes(FTarget, FOld));
  }
  // The target is byte-identical and no temporary file is left.
  void ExpectTargetUntouched() {
    EXPECT_EQ(ReadFileBytes(FTarget), FOld);
    EXPECT_FALSE(QFileInfo::exists(FTemp)) << "leftover " << FTemp.toStdString();
  }

  QTemporaryDir FDir;
  QString FTarget = FDir.filePath(QStringLiteral("report.xlsx"));
  QString FTemp = FDir.filePath(QStringLiteral("~tmp~report.xlsx"));
  QByteArray FOld = QByteArray("old workbook ") + QByteArray(4096, 'o');
  QByteArray FNew = QByteArray("new workbook ") + QByteArray(8192, 'n');
};

} // namespace

TEST_F(SafeSave, ReplacesTargetAndClearsLeftoverTemp) {
  ASSERT_TRUE(WriteFileBytes(FTemp, "left over from a crash"));
  QFile::setPermissions(FTarget, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
  const TBytesDocument doc(FNew);
  SaveSpreadSheetAtomic(&doc, FTarget);
  EXPECT_EQ(doc.LastPath, FTemp); // written beside the target, extension kept
  EXPECT_EQ(ReadFileBytes(FTarget), FNew);
  EXPECT_FALSE(QFileInfo::exists(FTemp));
  EXPECT_EQ(QFile::permissions(FTarget) & (QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);

  // A new file needs no target beforehand.
  const QString fresh = FDir.filePath(QStringLiteral("new.xls"));
  SaveSpreadSheetAtomic(&doc, fresh);
  EXPECT_EQ(ReadFileBytes(fresh), FNew);
  EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

TEST_F(SafeSave, ArgumentErrors) {
  const TBytesDocument doc(FNew);
  try {
    SaveSpreadSheetAtomic(nullptr, FTarget);
    ADD_FAILURE() << "no error";
  } catch (const TArgumentError &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("SaveSpreadSheetAtomic: ASheet 为空"));
  }
  try {
    SaveSpreadSheetAtomic(&doc, QString());
    ADD_FAILURE() << "no error";
  } catch (const TArgumentError &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("SaveSpreadSheetAtomic: APath 为空"));
  }
  EXPECT_EQ(doc.SaveCount, 0);
}

TEST_F(SafeSave, WriterFailingHalfWayLeavesTargetAndNoTemp) {
  const TFailingDocument doc(FNew, FNew.size() / 2);
  try {
    SaveSpreadSheetAtomic(&doc, FTarget);
    ADD_FAILURE() << "no error";
  } catch (const TFileIoError &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("磁盘已满")); // the writer's own error comes through
    EXPECT_EQ(e.SystemCode(), 28);
  }
  ExpectTargetUntouched();
}

TEST_F(SafeSave, MissingFolderFailsAtWriteWithoutTemp) {
  const TBytesDocument doc(FNew);
  const QString target = FDir.filePath(QStringLiteral("no/such/dir/out.xlsx"));
  EXPECT_THROW(SaveSpreadSheetAtomic(&doc, target), TFileIoError);
  EXPECT_FALSE(QFileInfo::exists(FDir.filePath(QStringLiteral("no"))));
}

TEST_F(SafeSave, LeftoverTempThatCannotBeRemovedStopsBeforeWriting) {
  // A folder of that name cannot be removed as a file, by root either.
  ASSERT_TRUE(QDir().mkpath(FTemp + QStringLiteral("/inside")));
  const TBytesDocument doc(FNew);
  try {
    SaveSpreadSheetAtomic(&doc, FTarget);
    ADD_FAILURE() << "no error";
  } catch (const TFileIoError &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("无法清理残留临时文件: ") + FTemp);
  }
  EXPECT_EQ(doc.SaveCount, 0);
  EXPECT_EQ(ReadFileBytes(FTarget), FOld);
}

TEST_F(SafeSave, FailingMoveLeavesTargetAndNoTemp) {
#ifdef Q_OS_WIN
  GTEST_SKIP() << "uses POSIX locks";
#else
  const TBytesDocument doc(FNew);
  {
    // Another program holds the workbook open and locked.
    TFileLockHolder holder(FTarget);
    ASSERT_TRUE(holder.Locked());
    EXPECT_THROW(SaveSpreadSheetAtomic(&doc, FTarget), TFileIoError);
    ExpectTargetUntouched();
  }
  // The system refuses the rename itself: a non-empty folder stands at the target.
  const QString dirTarget = FDir.filePath(QStringLiteral("folder.xlsx"));
  ASSERT_TRUE(QDir().mkpath(dirTarget + QStringLiteral("/keep")));
  try {
    SaveSpreadSheetAtomic(&doc, dirTarget);
    ADD_FAILURE() << "no error";
  } catch (const TFileIoError &e) {
    EXPECT_NE(e.SystemCode(), 0);
    EXPECT_TRUE(e.Message().contains(dirTarget)) << e.Message().toStdString();
  }
  EXPECT_TRUE(QFileInfo(dirTarget + QStringLiteral("/keep")).isDir());
  EXPECT_FALSE(QFileInfo::exists(FDir.filePath(QStringLiteral("~tmp~folder.xlsx"))));
#endif
}

TEST(FileState, ClassifiesInOrderMissingReadOnlyInUseUsable) {
  QTemporaryDir dir;
  const auto path = [&](const char *AName) { return dir.filePath(QString::fromUtf8(AName)); };
  ASSERT_TRUE(WriteFileBytes(path("usable.xlsx"), "x"));
  // A temp file does not make its target exist.
  ASSERT_TRUE(WriteFileBytes(path("~tmp~gone.xlsx"), "x"));
  ASSERT_TRUE(WriteFileBytes(path("ro.xlsx"), "x"));
  ASSERT_TRUE(WriteFileBytes(path("ro-locked.xlsx"), "x"));
  ASSERT_TRUE(WriteFileBytes(path("lo.xlsx"), "x"));
  ASSERT_TRUE(WriteFileBytes(path(".~lock.lo.xlsx#"), "x"));
  ASSERT_TRUE(WriteFileBytes(path("ms.xlsx"), "x"));
  ASSERT_TRUE(WriteFileBytes(path("~$ms.xlsx"), "x"));
  ASSERT_TRUE(WriteFileBytes(path("held.xlsx"), "x"));
  QDir().mkdir(path("folder.xlsx"));
  // Read-only by its permissions; this also holds when the tests run as root, who may write anyway.
  const auto readOnly = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
  QFile::setPermissions(path("ro.xlsx"), readOnly);
  QFile::setPermissions(path("ro-locked.xlsx"), readOnly);
  ASSERT_TRUE(WriteFileBytes(path(".~lock.ro-locked.xlsx#"), "x"));
#ifndef Q_OS_WIN
  TFileLockHolder holder(path("held.xlsx"));
  ASSERT_TRUE(holder.Locked());
#endif

  struct TCase {
    const char *Name;
    TFileState Expected;
  };
  const std::array<TCase, 9> cases{{{"usable.xlsx", TFileState::fsUsable},
                                    {"gone.xlsx", TFileState::fsMissing},
                                    {"folder.xlsx", TFileState::fsMissing},
                                    {"ro.xlsx", TFileState::fsReadOnly},
                                    {"ro-locked.xlsx", TFileState::fsReadOnly},
                                    {"lo.xlsx", TFileState::fsInUse},
                                    {"ms.xlsx", TFileState::fsInUse},
                                    {"held.xlsx", TFileState::fsInUse},
                                    {"~$ms.xlsx", TFileState::fsUsable}}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(GetFileState(path(c.Name)), c.Expected);
  }
  EXPECT_FALSE(IsFileLocked(path("gone.xlsx")));
  EXPECT_FALSE(IsFileReadOnly(path("gone.xlsx")));
  EXPECT_EQ(FileStateText(TFileState::fsMissing), QStringLiteral("文件不存在"));
  EXPECT_EQ(FileStateText(TFileState::fsReadOnly), QStringLiteral("文件只读"));
  EXPECT_EQ(FileStateText(TFileState::fsInUse), QStringLiteral("文件被占用"));
  EXPECT_EQ(FileStateText(TFileState::fsUsable), QString());
}

#ifndef Q_OS_WIN

// What another program may do to a workbook between our load and our save; each makes the save
// fail with TFileChangedError and leaves the file as the other program left it.
TEST_F(SafeSave, FileWrittenByAnotherProgramSinceTheLoadIsLeftAlone) {
  struct TCase {
    const char *Name;
    std::function<void(const QString &)> Act;
    bool Removed;
  };
  const QByteArray theirs = QByteArray("their workbook") + QByteArray(FOld.size() - 14, 't');
  ASSERT_EQ(theirs.size(), FOld.size());
  const std::array<TCase, 5> cases{{
      {"written, larger", [&](const QString &P) { WriteFileBytes(P, theirs + "more"); }, false},
      // Same size, and the write time put back: only the change time and the bytes tell.
      {"written, same size, time kept", [&](const QString &P) {
         WriteFileBytes(P, theirs);
         SetFileTime(P, -3600);
       }, false},
      // Saved the way office programs save: a new file renamed over the old one.
      {"replaced by rename", [&](const QString &P) {
         WriteFileBytes(P + QStringLiteral(".new"), FOld);
         QFile::remove(P);
         QFile::rename(P + QStringLiteral(".new"), P);
       }, false},
      {"removed", [&](const QString &P) { QFile::remove(P); }, true},
      {"written within the same second", [&](const QString &P) {
         WriteFileBytes(P, theirs);
         SetFileTime(P, 0);
       }, false},
  }};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_TRUE(WriteFileBytes(FTarget, FOld));
    // The last case is read in the second its file was written, which size and time cannot settle.
    ASSERT_TRUE(SetFileTime(FTarget, std::string_view(c.Name).find("same second") != std::string_view::npos ? 0 : -3600));
    const TBytesDocument doc(FNew);
    TFileStamp stamp = StartFileStamp(FTarget);
    FinishFileStamp(stamp, &FOld);
    doc.SetLoadedFileStamp(stamp);
    c.Act(FTarget);
    const QByteArray left = ReadFileBytes(FTarget);
    try {
      SaveSpreadSheetAtomic(&doc, FTarget);
      ADD_FAILURE() << "saved over the other program's file";
    } catch (const TFileChangedError &e) {
      EXPECT_TRUE(e.Message().startsWith(c.Removed ? QStringLiteral("文件在读取后已被其他程序移走或删除")
                                                   : QStringLiteral("文件在读取后已被其他程序修改")))
          << e.Message().toStdString();
    }
    EXPECT_EQ(doc.SaveCount, 0);
    EXPECT_EQ(ReadFileBytes(FTarget), left);
    EXPECT_EQ(QFileInfo::exists(FTarget), !c.Removed);
    EXPECT_FALSE(QFileInfo::exists(FTemp));
  }
}

TEST_F(SafeSave, UnchangedFileIsSavedAgainAndAgain) {
  // Read in the second it was written (the bytes decide), then its permissions changed (the
  // change time moves, the bytes do not).
  const TBytesDocument doc(FNew);
  TFileStamp stamp = StartFileStamp(FTarget);
  FinishFileStamp(stamp, &FOld);
  EXPECT_TRUE(stamp.Doubtful);
  doc.SetLoadedFileStamp(stamp);
  ASSERT_TRUE(QFile::setPermissions(FTarget, QFile::ReadOwner | QFile::WriteOwner));
  SaveSpreadSheetAtomic(&doc, FTarget);
  EXPECT_EQ(ReadFileBytes(FTarget), FNew);
  // The document now stands for the file it wrote: saved again, and a later outside write is seen.
  EXPECT_EQ(CheckFileStamp(doc.LoadedFileStamp()), TFileChange::fcUnchanged);
  SaveSpreadSheetAtomic(&doc, FTarget);
  ASSERT_TRUE(WriteFileBytes(FTarget, FOld));
  EXPECT_THROW(SaveSpreadSheetAtomic(&doc, FTarget), TFileChangedError);
  EXPECT_EQ(ReadFileBytes(FTarget), FOld);
  // Saving elsewhere is not saving over the file it was read from.
  const QString other = FDir.filePath(QStringLiteral("copy.xlsx"));
  SaveSpreadSheetAtomic(&doc, other);
  EXPECT_EQ(ReadFileBytes(other), FNew);
}

TEST_F(SafeSave, SymbolicLinksStayAndTheFileTheyNameIsReplaced) {
  const QString realDir = FDir.filePath(QStringLiteral("real"));
  ASSERT_TRUE(QDir().mkpath(realDir));
  const QString real = realDir + QStringLiteral("/book.xlsx");
  ASSERT_TRUE(WriteFileBytes(real, FOld));
  const QString link = FDir.filePath(QStringLiteral("link.xlsx"));
  const QString chain = FDir.filePath(QStringLiteral("chain.xlsx"));
  ASSERT_TRUE(QFile::link(QStringLiteral("real/book.xlsx"), link)); // relative, as ln -s makes them
  ASSERT_TRUE(QFile::link(link, chain));
  const TBytesDocument doc(FNew);
  TFileStamp stamp = StartFileStamp(chain);
  FinishFileStamp(stamp, &FOld);
  doc.SetLoadedFileStamp(stamp);
  SaveSpreadSheetAtomic(&doc, chain);
  EXPECT_EQ(doc.LastPath, realDir + QStringLiteral("/~tmp~book.xlsx")); // beside the real file
  EXPECT_TRUE(QFileInfo(chain).isSymLink());
  EXPECT_TRUE(QFileInfo(link).isSymLink());
  EXPECT_EQ(ReadFileBytes(real), FNew);
  EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 3); // + report.xlsx
  EXPECT_EQ(QDir(realDir).entryList(QDir::Files | QDir::Hidden).size(), 1);
  // Changed through the real name: the save through the links sees it.
  ASSERT_TRUE(WriteFileBytes(real, FOld + "x"));
  EXPECT_THROW(SaveSpreadSheetAtomic(&doc, link), TFileChangedError);
  // A link whose file does not exist yet: the file is made where it points.
  const QString dangling = FDir.filePath(QStringLiteral("dangling.xlsx"));
  ASSERT_TRUE(QFile::link(QStringLiteral("real/new.xlsx"), dangling));
  const TBytesDocument fresh(FNew);
  SaveSpreadSheetAtomic(&fresh, dangling);
  EXPECT_TRUE(QFileInfo(dangling).isSymLink());
  EXPECT_EQ(ReadFileBytes(realDir + QStringLiteral("/new.xlsx")), FNew);
}

TEST_F(SafeSave, HardLinkedFileIsReplacedWithAWarning) {
  const QString other = FDir.filePath(QStringLiteral("other-name.xlsx"));
  ASSERT_EQ(::link(QFile::encodeName(FTarget).constData(), QFile::encodeName(other).constData()), 0);
  TWarningRecorder warnings;
  const TBytesDocument doc(FNew);
  SaveSpreadSheetAtomic(&doc, FTarget);
  EXPECT_EQ(ReadFileBytes(FTarget), FNew);
  EXPECT_EQ(ReadFileBytes(other), FOld); // the other name keeps the old file
  ASSERT_EQ(warnings.Lines.size(), 1);
  EXPECT_TRUE(warnings.Lines[0].contains(QStringLiteral("文件有 2 个硬链接"))) << warnings.Lines[0].toStdString();
  // Once the names are apart, no warning.
  SaveSpreadSheetAtomic(&doc, FTarget);
  EXPECT_EQ(warnings.Lines.size(), 1);
}

TEST_F(SafeSave, ReadOnlyFileOrFolderIsRefusedUntouched) {
  // By the permission bits, so also when the tests run as root, who could write anyway.
  const auto readOnly = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
  const TBytesDocument doc(FNew);
  ASSERT_TRUE(QFile::setPermissions(FTarget, readOnly));
  try {
    SaveSpreadSheetAtomic(&doc, FTarget);
    ADD_FAILURE() << "no error";
  } catch (const TFileIoError &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("文件只读，未保存：") + FTarget);
  }
  EXPECT_EQ(QFile::permissions(FTarget) & (QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther), 0);
  ExpectTargetUntouched();

  const QString folder = FDir.filePath(QStringLiteral("locked"));
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString inside = folder + QStringLiteral("/book.xlsx");
  ASSERT_TRUE(WriteFileBytes(inside, FOld));
  ASSERT_TRUE(QFile::setPermissions(folder, readOnly | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther));
  try {
    SaveSpreadSheetAtomic(&doc, inside);
    ADD_FAILURE() << "no error";
  } catch (const TFileIoError &e) {
    EXPECT_TRUE(e.Message().startsWith(QStringLiteral("目标文件夹只读或不可写入，未保存: ") + folder))
        << e.Message().toStdString();
  }
  EXPECT_EQ(ReadFileBytes(inside), FOld);
  EXPECT_EQ(doc.SaveCount, 0);
  QFile::setPermissions(folder, readOnly | QFile::WriteOwner | QFile::ExeOwner);
}

TEST_F(SafeSave, OldLeftoversOfKilledSavesAreRemoved) {
  // libzip writes "<name>.XXXXXX" beside the temporary file; a kill leaves it there.
  struct TCase {
    const char *Name;
    int Age;   // seconds since it was last written
    bool Gone; // removed by the next save
  };
  const std::array<TCase, 5> cases{{{"~tmp~report.xlsx.Ab3xYz", 3600, true},
                                    {"~tmp~report.xlsx.Qw9RtY", 0, false},  // a save may still be writing it
                                    {"~tmp~report.xlsx.backup1", 3600, false}, // not the pattern
                                    {"~tmp~other.xlsx.Ab3xYz", 3600, false},  // another file's
                                    {"report.xlsx.backup", 3600, false}}};    // the user's
  for (const TCase &c : cases) {
    const QString path = FDir.filePath(QString::fromUtf8(c.Name));
    ASSERT_TRUE(WriteFileBytes(path, "PK"));
    ASSERT_TRUE(SetFileTime(path, -c.Age));
  }
  const TBytesDocument doc(FNew);
  SaveSpreadSheetAtomic(&doc, FTarget);
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(QFileInfo::exists(FDir.filePath(QString::fromUtf8(c.Name))), !c.Gone);
  }
}

// Several processes saving one workbook at once: each save is whole, so the file always holds
// one of the documents complete, never a mix or a part, and no temporary file is left.
TEST_F(SafeSave, ConcurrentSavesOfOneFileNeverMixThem) {
  constexpr int KWriters = 4, KSaves = 25;
  std::vector<QByteArray> payloads;
  for (int i = 0; i < KWriters; ++i)
    payloads.push_back(QByteArray(512 * 1024 + i * 4096, char('a' + i)));
  std::vector<pid_t> children;
  for (int i = 0; i < KWriters; ++i) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int status = 0;
      try {
        const TBytesDocument doc(payloads[size_t(i)]);
        for (int k = 0; k < KSaves && status == 0; ++k) {
          SaveSpreadSheetAtomic(&doc, FTarget);
          const QByteArray now = ReadFileBytes(FTarget);
          if (std::find(payloads.begin(), payloads.end(), now) == payloads.end())
            status = 1;
        }
      } catch (...) {
        status = 2;
      }
      ::_exit(status);
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = -1;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: saw a mixed or partial file, 2: a save failed";
  }
  EXPECT_NE(std::find(payloads.begin(), payloads.end(), ReadFileBytes(FTarget)), payloads.end());
  EXPECT_FALSE(QFileInfo::exists(FTemp));
}

// A full disk, for real: a small file system of its own (needs root to mount one; skipped otherwise,
// the command-line tests cover the same with a file-size limit).
TEST_F(SafeSave, FullDiskKeepsTheTargetAndLeavesNoTemp) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "mounting a small file system needs root";
  const QString mount = FDir.filePath(QStringLiteral("small"));
  ASSERT_TRUE(QDir().mkpath(mount));
  if (::mount("tmpfs", QFile::encodeName(mount).constData(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here";
  struct TUnmount {
    QByteArray Path;
    ~TUnmount() { ::umount(Path.constData()); }
  } unmount{QFile::encodeName(mount)};
  const QString target = mount + QStringLiteral("/book.xlsx");
  ASSERT_TRUE(WriteFileBytes(target, FOld));
  const TBytesDocument doc(QByteArray(200 * 1024, 'n'));
  EXPECT_THROW(SaveSpreadSheetAtomic(&doc, target), TFileIoError);
  EXPECT_EQ(ReadFileBytes(target), FOld);
  EXPECT_EQ(QDir(mount).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

#endif
