// tabulyx-cli writing workbooks under faults: a disk that fills up during convert, read-only
// files given to the editing commands, a workbook reached through a symbolic link.

#include "TestFiles.h"
#include "platform/SystemErrors.h"
#include "sheet/Workbook.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <array>
#include <cstring>
#include <gtest/gtest.h>

#ifndef Q_OS_WIN
#include <csignal>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

using TestSupport::ReadFileBytes;
using TestSupport::WriteFileBytes;

namespace {

struct TRun {
  int Code = -1;
  QString Err;
};

// AFileSizeLimit > 0: the command may write files of at most that many bytes (a disk that fills).
TRun Cli(const QStringList &AArgs, long AFileSizeLimit = 0) {
  QProcess p;
#ifndef Q_OS_WIN
  if (AFileSizeLimit > 0)
    p.setChildProcessModifier([AFileSizeLimit] {
      ::signal(SIGXFSZ, SIG_IGN); // the write fails with EFBIG instead of killing the program
      const struct rlimit limit = {rlim_t(AFileSizeLimit), rlim_t(AFileSizeLimit)};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    });
#endif
  p.start(QStringLiteral(TABULYX_CLI_PATH), AArgs);
  p.waitForFinished(60000);
  return {p.exitCode(), QString::fromUtf8(p.readAllStandardError()).trimmed()};
}

// A workbook whose .xlsx and .xls forms are well over 64 KB.
void WriteBigWorkbook(const QString &APath) {
  TWorkbook wb;
  for (int r = 0; r < 3000; ++r)
    for (int c = 0; c < 8; ++c) wb.Sheet(0).SetString(r, c, QStringLiteral("text %1 %2 ").arg(r).arg(c).repeated(3));
  wb.SaveToFile(APath);
}

QStringList Leftovers(const QString &ADir) {
  return QDir(ADir).entryList({QStringLiteral("~tmp~*"), QStringLiteral("*.??????")}, QDir::Files | QDir::Hidden);
}

} // namespace

#ifndef Q_OS_WIN
// convert onto an existing file whose write fails half-way: the old file stays as it was, nothing
// is left behind, and the message carries the system's reason.
TEST(CliSafeSave, ConvertOntoAFileOfAFullDiskKeepsIt) {
  QTemporaryDir dir;
  const QString source = dir.filePath(QStringLiteral("source.xlsx"));
  WriteBigWorkbook(source);
  struct TCase {
    const char *Name;
    const char *Out;
    bool SmallFileSystem; // else a file-size limit
  };
  const std::array<TCase, 4> cases{{{"xlsx, size limit", "out.xlsx", false},
                                    {"xls, size limit", "out.xls", false},
                                    {"xlsx, full file system", "out.xlsx", true},
                                    {"xls, full file system", "out.xls", true}}};
  const QByteArray precious = QByteArray("the user's file ") + QByteArray(1000, 'p');
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    QString folder = dir.filePath(QStringLiteral("plain"));
    QByteArray unmount;
    if (c.SmallFileSystem) {
      folder = dir.filePath(QStringLiteral("small"));
      QDir().mkpath(folder);
      if (::geteuid() != 0 || ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=64k") != 0) {
        std::cout << "skipped: cannot mount a small file system here\n";
        continue;
      }
      unmount = QFile::encodeName(folder);
    }
    QDir().mkpath(folder);
    const QString out = folder + u'/' + QString::fromUtf8(c.Out);
    ASSERT_TRUE(WriteFileBytes(out, precious));
    const TRun r = Cli({QStringLiteral("convert"), source, out}, c.SmallFileSystem ? 0 : 32 * 1024);
    EXPECT_EQ(r.Code, 1);
    const QString reason = Platform::SystemErrorText(c.SmallFileSystem ? ENOSPC : EFBIG);
    EXPECT_TRUE(r.Err.contains(reason)) << r.Err.toStdString();
    EXPECT_EQ(ReadFileBytes(out), precious);
    EXPECT_EQ(Leftovers(folder), QStringList());
    if (!unmount.isEmpty())
      ::umount(unmount.constData());
  }
}

// The editing commands refuse read-only workbooks as the batch operations do: by the file's
// permissions, so also for root, who could write them anyway.
TEST(CliSafeSave, ReadOnlyWorkbooksAreRefused) {
  QTemporaryDir dir;
  const QString book = dir.filePath(QStringLiteral("book.xlsx")), source = dir.filePath(QStringLiteral("source.xlsx"));
  {
    TWorkbook wb;
    wb.Sheet(0).SetNumber(0, 0, 1);
    wb.Sheet(0).SetNumber(0, 1, 2);
    wb.SaveToFile(book);
    wb.SaveToFile(source);
  }
  const auto readOnly = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
  ASSERT_TRUE(QFile::setPermissions(book, readOnly));
  const QByteArray before = ReadFileBytes(book);
  const std::array<QStringList, 4> commands{{
      {QStringLiteral("insert-columns"), book, QStringLiteral("Sheet1!B:B")},
      {QStringLiteral("delete-columns"), book, QStringLiteral("Sheet1!B:B")},
      {QStringLiteral("paste"), source, QStringLiteral("Sheet1!A1:B1"), book, QStringLiteral("Sheet1!C3")},
      {QStringLiteral("convert"), source, book},
  }};
  for (const QStringList &args : commands) {
    SCOPED_TRACE(args[0].toStdString());
    const TRun r = Cli(args);
    EXPECT_EQ(r.Code, 1);
    EXPECT_TRUE(r.Err.contains(QStringLiteral("文件只读"))) << r.Err.toStdString();
    EXPECT_EQ(ReadFileBytes(book), before);
    EXPECT_EQ(QFile::permissions(book) & (QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther), 0);
  }
  EXPECT_EQ(Leftovers(dir.path()), QStringList());
}

TEST(CliSafeSave, EditThroughASymbolicLinkKeepsTheLink) {
  QTemporaryDir dir;
  const QString real = dir.filePath(QStringLiteral("real.xlsx")), link = dir.filePath(QStringLiteral("link.xlsx"));
  {
    TWorkbook wb;
    wb.Sheet(0).SetNumber(0, 0, 1);
    wb.SaveToFile(real);
  }
  ASSERT_TRUE(QFile::link(real, link));
  ASSERT_EQ(Cli({QStringLiteral("insert-columns"), link, QStringLiteral("Sheet1!A:A")}).Code, 0);
  EXPECT_TRUE(QFileInfo(link).isSymLink());
  TWorkbook wb;
  wb.LoadFromFile(real);
  EXPECT_EQ(wb.Sheet(0).AsString(0, 1), QStringLiteral("1"));
}
#endif
