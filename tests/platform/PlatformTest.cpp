/*
 * Checks the platform layer against the real file system and environment: moving with and without
 * replacing (also across two file systems), verified copying, read-only and lock detection,
 * finding a spreadsheet program on PATH, the code page 936 conversion, file identity against path
 * equality, and each system's separators and line breaks. Files live in QTemporaryDir folders and
 * are written and read back through the TestSupport byte helpers. Cases that need POSIX
 * permissions, a second file system under /dev/shm or an ordinary user are compiled out on Windows
 * or skipped when the machine lacks them. TPathOverride is the only shared state, and it restores
 * PATH when its scope ends.
 */
#include "TestFiles.h"
#include "platform/FileLocks.h"
#include "platform/FileOps.h"
#include "platform/LegacyCodePage.h"
#include "platform/SpreadsheetApp.h"
#include "platform/SystemConventions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif

using TestSupport::ReadFileBytes;
using TestSupport::WriteFileBytes;

namespace {

// Sets PATH for the test's lifetime.
class TPathOverride {
public:
  // Keeps the old value before replacing PATH, and the destructor puts it back, so the override
  // lasts exactly as long as the object's scope.
  explicit TPathOverride(const QString &APath) : FOld(qgetenv("PATH")) { qputenv("PATH", QFile::encodeName(APath)); }
  ~TPathOverride() { qputenv("PATH", FOld); }

private:
  QByteArray FOld;
};

} // namespace

TEST(PlatformFileOps, MoveReplacesAndRemoveReportsFolders) {
  QTemporaryDir dir;
  const QString src = dir.filePath(QStringLiteral("src"));
  const QString dst = dir.filePath(QStringLiteral("dst"));
  ASSERT_TRUE(WriteFileBytes(src, "new"));
  ASSERT_TRUE(WriteFileBytes(dst, "old"));
  Platform::TOsError error;
  // The error's text goes into the failure message, so a failing move says why.
  ASSERT_TRUE(Platform::MoveFileReplace(src, dst, &error)) << error.Text.toStdString();
  EXPECT_EQ(ReadFileBytes(dst), QByteArray("new"));
  EXPECT_FALSE(QFileInfo::exists(src));

  // Moving a missing file fails with the system's code and text; the target stays.
  EXPECT_FALSE(Platform::MoveFileReplace(src, dst, &error));
  EXPECT_NE(error.Code, 0);
  EXPECT_FALSE(error.Text.isEmpty());
  EXPECT_EQ(ReadFileBytes(dst), QByteArray("new"));

  // Removing a path that does not exist counts as success.
  EXPECT_TRUE(Platform::RemoveFile(src)); // nothing there: nothing to do
  QDir().mkdir(dir.filePath(QStringLiteral("sub")));
  // A folder is not removed: RemoveFile reports failure and the folder is still there afterwards.
  EXPECT_FALSE(Platform::RemoveFile(dir.filePath(QStringLiteral("sub")), &error));
  EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("sub"))).isDir());
}

TEST(PlatformFileOps, MoveAcrossFileSystemsCopiesThenReplaces) {
#ifdef Q_OS_WIN
  GTEST_SKIP() << "the system copies by itself";
#else
  QTemporaryDir here;
  QTemporaryDir there(QStringLiteral("/dev/shm/tabulyx-XXXXXX"));
  struct stat a {}, b {};
  // /dev/shm is often a separate memory file system. The test skips unless both folders exist and
  // stat shows different st_dev values, because only then does the move have to copy.
  if (!there.isValid() || ::stat(QFile::encodeName(here.path()).constData(), &a) != 0 ||
      ::stat(QFile::encodeName(there.path()).constData(), &b) != 0 || a.st_dev == b.st_dev)
    GTEST_SKIP() << "needs /dev/shm on a file system other than the temporary folder's";
  const QString src = there.filePath(QStringLiteral("src.xlsx"));
  const QString dst = here.filePath(QStringLiteral("dst.xlsx"));
  ASSERT_TRUE(WriteFileBytes(src, QByteArray(100000, 'z')));
  ASSERT_TRUE(WriteFileBytes(dst, "old"));
  ::chmod(QFile::encodeName(src).constData(), 0640);
  Platform::TOsError error;
  ASSERT_TRUE(Platform::MoveFileReplace(src, dst, &error)) << error.Text.toStdString();
  EXPECT_EQ(ReadFileBytes(dst), QByteArray(100000, 'z'));
  EXPECT_FALSE(QFileInfo::exists(src));
  // Hidden files are listed too, so any temporary copy left in the target folder would show up as
  // a second entry.
  EXPECT_EQ(QDir(here.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("dst.xlsx")});
  struct stat st {};
  ::stat(QFile::encodeName(dst).constData(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
#endif
}

TEST(PlatformFileLocks, ReadOnlyForAnOrdinaryUser) {
#ifdef Q_OS_WIN
  GTEST_SKIP() << "POSIX permissions";
#else
  if (::geteuid() == 0)
    GTEST_SKIP() << "root may write any file; the permission-bit case is covered in FileState";
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("a.xlsx"));
  ASSERT_TRUE(WriteFileBytes(path, "x"));
  EXPECT_FALSE(Platform::IsFileReadOnly(path));
  ::chmod(QFile::encodeName(path).constData(), 0420); // owner may only read; the group may write
  EXPECT_TRUE(Platform::IsFileReadOnly(path));
  // The same chmod also makes opening for writing fail, so the file counts as locked too.
  EXPECT_TRUE(Platform::IsFileLocked(path)); // cannot be opened for writing either
#endif
}

TEST(PlatformSpreadsheetApp, FoundOnThePath) {
#ifdef Q_OS_WIN
  GTEST_SKIP() << "the registry decides on Windows";
#else
  QTemporaryDir bin;
  {
    // PATH names only the empty folder, so no lookup through it can find anything.
    TPathOverride path(bin.path()); // no xdg-mime, no office suite
    EXPECT_FALSE(Platform::IsSpreadsheetAppInstalled());
  }
  const QString et = bin.filePath(QStringLiteral("et"));
  // A shell stub named et that only its owner may execute is enough for the check once its folder
  // is on PATH.
  ASSERT_TRUE(WriteFileBytes(et, "#!/bin/sh\n"));
  QFile::setPermissions(et, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  TPathOverride path(bin.path());
  EXPECT_TRUE(Platform::IsSpreadsheetAppInstalled());
#endif
}

// The conversion used where Qt has no GBK of its own (builds without ICU).
TEST(PlatformCodePage, GbkWithoutIcu) {
  EXPECT_EQ(Platform::DecodeCodePage936(QByteArray("\xD6\xD0\xCE\xC4 a")), QStringLiteral("中文 a"));
  // The same byte and text pair is checked in both directions, so encoding and decoding must be
  // exact inverses here.
  EXPECT_EQ(Platform::EncodeCodePage936(QStringLiteral("中文 a")), QByteArray("\xD6\xD0\xCE\xC4 a"));
  // A lead byte without its trail byte, and characters outside the code page.
  EXPECT_EQ(Platform::DecodeCodePage936(QByteArray("x\xD6")), QStringLiteral("x\uFFFD"));
  // An unencodable character becomes '?', and the ASCII around it is kept.
  EXPECT_EQ(Platform::EncodeCodePage936(QStringLiteral("a한b")), QByteArray("a?b"));
}

// Moving and copying without replacing: within one file system and across two (the temporary
// folder and /dev/shm, where they differ). An existing target is never touched.
TEST(PlatformFileOps, MoveAndCopyNeverReplaceUnasked) {
  QTemporaryDir here;
  QTemporaryDir there(QStringLiteral("/dev/shm/tabulyx-XXXXXX"));
  struct TCase {
    const char *Name;
    QString TargetDir;
  };
  // The same-file-system case always runs. The second case runs only when a temporary folder could
  // be made under /dev/shm.
  std::vector<TCase> cases = {{"same file system", here.path()}};
  if (there.isValid())
    cases.push_back({"other file system", there.path()});
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const QString src = here.filePath(QStringLiteral("src.xlsx"));
    const QString dst = c.TargetDir + QStringLiteral("/dst.xlsx");
    // Clears any dst left over from an earlier case before it is written again.
    QFile::remove(dst);
    ASSERT_TRUE(WriteFileBytes(src, QByteArray(300000, 's')));
    ASSERT_TRUE(WriteFileBytes(dst, "existing"));
    Platform::TOsError error;

    EXPECT_FALSE(Platform::MoveFileNoReplace(src, dst, &error));
    EXPECT_TRUE(Platform::IsAlreadyExistsError(error)) << error.Text.toStdString();
    // With false as the third argument, CopyFileVerified must refuse an existing target and give
    // the same already-exists error that the move gives.
    EXPECT_FALSE(Platform::CopyFileVerified(src, dst, false, &error));
    EXPECT_TRUE(Platform::IsAlreadyExistsError(error));
    EXPECT_EQ(ReadFileBytes(dst), QByteArray("existing"));
    EXPECT_EQ(ReadFileBytes(src).size(), 300000);

    // With true, the existing target is overwritten, and the full 300000 bytes must arrive.
    ASSERT_TRUE(Platform::CopyFileVerified(src, dst, true, &error)) << error.Text.toStdString();
    EXPECT_EQ(ReadFileBytes(dst), QByteArray(300000, 's'));
    ASSERT_TRUE(QFile::remove(dst));

    ASSERT_TRUE(Platform::MoveFileNoReplace(src, dst, &error)) << error.Text.toStdString();
    EXPECT_FALSE(QFileInfo::exists(src));
    EXPECT_EQ(ReadFileBytes(dst), QByteArray(300000, 's'));
    // Nothing temporary left behind in either folder.
    EXPECT_EQ(QDir(c.TargetDir).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("dst.xlsx")});
    // In the same-file-system case the source folder is also the target and still holds dst.xlsx,
    // so at most one entry may remain there.
    EXPECT_TRUE(QDir(here.path()).entryList(QDir::Files | QDir::Hidden).size() <= 1);

    EXPECT_FALSE(Platform::MoveFileNoReplace(src, dst, &error)); // the source is gone now
    // A failure caused by a missing source must not be reported as already-exists.
    EXPECT_FALSE(Platform::IsAlreadyExistsError(error));
    QFile::remove(dst);
  }
}

TEST(PlatformFileOps, SameFileByIdentityNotByName) {
  QTemporaryDir dir;
  const QString a = dir.filePath(QStringLiteral("a.xlsx"));
  ASSERT_TRUE(WriteFileBytes(a, "x"));
  ASSERT_TRUE(WriteFileBytes(dir.filePath(QStringLiteral("b.xlsx")), "x"));
  // The "/./" spelling reaches the same file, so it counts as the same file.
  EXPECT_TRUE(Platform::IsSameFile(a, dir.path() + QStringLiteral("/./a.xlsx")));
  EXPECT_FALSE(Platform::IsSameFile(a, dir.filePath(QStringLiteral("b.xlsx"))));
  // A path that does not exist is never the same file as one that does.
  EXPECT_FALSE(Platform::IsSameFile(a, dir.filePath(QStringLiteral("missing.xlsx"))));
#ifndef Q_OS_WIN
  ASSERT_TRUE(QFile::link(a, dir.filePath(QStringLiteral("link.xlsx"))));
  EXPECT_TRUE(Platform::IsSameFile(a, dir.filePath(QStringLiteral("link.xlsx"))));
  // A symbolic link and its target share one identity.
  EXPECT_EQ(Platform::FileIdentity(a), Platform::FileIdentity(dir.filePath(QStringLiteral("link.xlsx"))));
#endif
  // Paths that name one place: by their cleaned text (letter case as the system's file names
  // treat it), else by the file they reach.
  EXPECT_FALSE(Platform::FileIdentity(a).isEmpty());
  EXPECT_NE(Platform::FileIdentity(a), Platform::FileIdentity(dir.filePath(QStringLiteral("b.xlsx"))));
  // A missing file has an empty identity.
  EXPECT_TRUE(Platform::FileIdentity(dir.filePath(QStringLiteral("missing.xlsx"))).isEmpty());
  // IsSamePath also works for files that do not exist: "x/../new.xlsx" cleans to "new.xlsx" in the
  // same folder.
  EXPECT_TRUE(Platform::IsSamePath(dir.filePath(QStringLiteral("x/../new.xlsx")), dir.filePath(QStringLiteral("new.xlsx"))));
  EXPECT_FALSE(Platform::IsSamePath(dir.filePath(QStringLiteral("new.xlsx")), dir.filePath(QStringLiteral("b.xlsx"))));
#if defined(Q_OS_WIN) || defined(Q_OS_DARWIN)
  // On Windows and macOS two names that differ only in letter case name the same place.
  EXPECT_TRUE(Platform::IsSamePath(dir.filePath(QStringLiteral("NEW.xlsx")), dir.filePath(QStringLiteral("new.xlsx"))));
#else
  // Elsewhere names that differ in letter case are different paths.
  EXPECT_FALSE(Platform::IsSamePath(dir.filePath(QStringLiteral("NEW.xlsx")), dir.filePath(QStringLiteral("new.xlsx"))));
#endif
}

TEST(PlatformConventions, LineBreaksSeparatorsAndPrograms) {
  struct TCase {
    const char *Path;
    qsizetype Linux, Windows;
  } cases[] = {{"a/b/c.xlsx", 3, 3}, {"c.xlsx", -1, -1}, {"d:\\x\\y.xlsx", -1, 4}, {"a\\b/c", 3, 3}};
  for (const TCase &c : cases) {
#ifdef Q_OS_WIN
    EXPECT_EQ(SystemConventions::LastPathSeparator(QString::fromLatin1(c.Path)), c.Windows) << c.Path;
#else
    EXPECT_EQ(SystemConventions::LastPathSeparator(QString::fromLatin1(c.Path)), c.Linux) << c.Path;
#endif
  }
#ifdef Q_OS_WIN
  EXPECT_EQ(SystemConventions::NativeLineBreak(), QStringLiteral("\r\n"));
#else
  EXPECT_EQ(SystemConventions::NativeLineBreak(), QStringLiteral("\n"));
#endif
  // Only that each list has at least one program is checked; the names depend on the system.
  EXPECT_FALSE(SystemConventions::CalculatorPrograms().isEmpty());
  EXPECT_FALSE(SystemConventions::TextEditorPrograms().isEmpty());
}
