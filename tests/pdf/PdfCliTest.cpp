// tabulyx-cli pdf as a script runs it: options by the rows' names, --plan writes nothing, the
// PDFs named as planned and read back with poppler, exit codes.

#include "PdfTestSupport.h"
#include "sheet/Workbook.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Exit stays -1 unless a run fills it in; Out and Err hold the program's standard output and
// standard error, decoded as UTF-8.
struct TCliRun {
  int Exit = -1;
  QString Out, Err;
};

// Puts "pdf" before AArgs, waits up to two minutes and returns the exit code with both streams;
// the tests look for the log lines in Err, not in Out.
TCliRun RunCli(const QStringList &AArgs) {
  QProcess p;
  p.start(QStringLiteral(TABULYX_CLI), QStringList{QStringLiteral("pdf")} + AArgs);
  p.waitForFinished(120000);
  return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

QString MakeBook(const QString &APath) {
  TWorkbook wb;
  // Three sheets with non-Latin names: two hold one string in A1 and the third stays empty, so a
  // per-sheet run plans three files but writes two.
  wb.Sheet(0).SetName(QStringLiteral("一月"));
  wb.Sheet(0).SetString(0, 0, QStringLiteral("一月销售额"));
  wb.AddSheet(QStringLiteral("二月")).SetString(0, 0, QStringLiteral("二月销售额"));
  wb.AddSheet(QStringLiteral("空"));
  wb.SaveToFile(APath);
  return APath;
}

} // namespace

TEST(PdfCli, PlanRunAndExitCodes) {
  QTemporaryDir dir;
  const QString book = MakeBook(dir.filePath(QStringLiteral("报表.xlsx")));
  const QString out = dir.filePath(QStringLiteral("out"));
  QDir().mkpath(out);
  // Numbering from 5 at width 3 with prefix P_ gives each sheet's file 005, 006 and 007 in turn,
  // placed before the book name and the sheet name.
  const QStringList options = {"--output-dir", out, "--output-mode", "每工作表一个PDF", "--prefix", "P_",
                               "--num-start", "5", "--index-width", "3"};

  // With --plan and --json the program prints one JSON object per line; only objects of type
  // "plan" carry the file name, under the column key read below.
  const TCliRun plan = RunCli(options + QStringList{"--plan", "--json", book});
  EXPECT_EQ(plan.Exit, 0) << plan.Err.toStdString();
  QStringList names;
  for (const QString &line : plan.Out.split(u'\n', Qt::SkipEmptyParts)) {
    const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
    if (o.value("type") == QLatin1String("plan")) names << o.value("cols").toObject().value("PDF文件名").toString();
  }
  EXPECT_EQ(names, (QStringList{"P_005报表_一月.pdf", "P_006报表_二月.pdf", "P_007报表_空.pdf"}));
  // Planning writes nothing, so the output folder must still be empty.
  EXPECT_TRUE(QDir(out).isEmpty());

  const TCliRun run = RunCli(options + QStringList{book});
  EXPECT_EQ(run.Exit, 0) << run.Err.toStdString();
  EXPECT_TRUE(run.Err.contains(QStringLiteral("[Info] 导出PDF成功：") + out)) << run.Err.toStdString();
  EXPECT_TRUE(run.Err.contains(QStringLiteral("导出 PDF 完成：成功 2 个，失败 0 个")));
  // The empty sheet was planned as 007 but gets no file.
  EXPECT_EQ(QDir(out).entryList(QDir::Files), (QStringList{"P_005报表_一月.pdf", "P_006报表_二月.pdf"}));
  if (PdfTest::HavePoppler())
    EXPECT_TRUE(PdfTest::PdfText(out + QStringLiteral("/P_006报表_二月.pdf")).contains(QStringLiteral("二月销售额")));

  // A folder named on the command line that does not exist is not made: the run fails with exit
  // code 1.
  const TCliRun gone = RunCli({"--output-dir", dir.filePath(QStringLiteral("gone")), book});
  EXPECT_EQ(gone.Exit, 1);
  EXPECT_TRUE(gone.Err.contains(QStringLiteral("[Error] 导出PDF失败：输出目录无效 "))) << gone.Err.toStdString();

  // An unknown paper size ends with exit code 2, apart from the 1 of a failed export.
  const TCliRun bad = RunCli({"--output-dir", out, "--paper-size", "B5", book});
  EXPECT_EQ(bad.Exit, 2);
}

// The default folder ("pdf" beside the program here) is made when first needed; a folder the
// user names must exist (above).
TEST(PdfCli, DefaultFolderIsMadeWhenNeeded) {
  QTemporaryDir dir;
  const QString book = MakeBook(dir.filePath(QStringLiteral("默认.xlsx")));
  // The default folder sits beside the program binary; it is removed before the run so the run
  // must create it, and removed again afterwards.
  const QString folder = QFileInfo(QStringLiteral(TABULYX_CLI)).absolutePath() + QStringLiteral("/pdf");
  QDir(folder).removeRecursively();
  const TCliRun run = RunCli({book});
  EXPECT_EQ(run.Exit, 0) << run.Err.toStdString();
  EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/默认.pdf")));
  QDir(folder).removeRecursively();
}
