// sheet-split and sheet-add through the real tabulyx-cli: the plan as JSON lines, a run, and the
// exit code of nothing to do.

#include "MergeFixtures.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Exit stays -1 unless the process reports a code; Out holds the non-empty stdout lines, one JSON
// object per line under --json.
struct TCliRun {
  int Exit = -1;
  QStringList Out;
};

// Runs the binary whose path is fixed at build time and waits up to 60 seconds; the output is
// split on newlines without empty entries, so indexes match JSON records.
TCliRun Cli(const QStringList &AArgs) {
  QProcess p;
  p.start(QStringLiteral(TABULYX_CLI_PATH), AArgs);
  p.waitForFinished(60000);
  return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)};
}

TEST(SheetOpsCli, SplitPlansAsJsonThenRuns) {
  QTemporaryDir dir;
  const QString book = dir.filePath("b.xlsx");
  WriteBook(book, {{"S", {{"k"}, {"x"}, {"y"}, {"x"}}}});
  // The split mode is given as its number here and as its label at the run below. Both are
  // accepted; --plan prints the plan and writes no file.
  TCliRun plan = Cli({"sheet-split", "--plan", "--json", "--split-mode", "1", book});
  ASSERT_EQ(plan.Exit, 0);
  // The values x, y, x make two groups, so there are two plan lines.
  ASSERT_EQ(plan.Out.size(), 2);
  const QJsonObject first = QJsonDocument::fromJson(plan.Out[0].toUtf8()).object();
  EXPECT_EQ(first["type"].toString(), "plan");
  EXPECT_EQ(first["cols"].toObject()["输出文件"].toString(), "b_S_x");
  EXPECT_FALSE(QFileInfo::exists(dir.filePath("b_S_x.xlsx")));

  TCliRun run = Cli({"sheet-split", "--json", "--split-mode=按某列值分组", book});
  EXPECT_EQ(run.Exit, 0);
  // The result object is the last line, after any plan or progress lines.
  const QJsonObject result = QJsonDocument::fromJson(run.Out.last().toUtf8()).object();
  EXPECT_EQ(result["counters"].toObject()["produced"].toInt(), 2);
  EXPECT_EQ(result["created"].toArray().size(), 2);
  EXPECT_TRUE(QFileInfo::exists(dir.filePath("b_S_y.xlsx")));
}

TEST(SheetOpsCli, AddRunsAndRefusesAnEmptyNameList) {
  QTemporaryDir dir;
  const QString book = dir.filePath("a.xlsx");
  WriteBook(book, {{"Sheet1", {}}});
  // A name list holding only a space and a separator is refused with exit code 2.
  EXPECT_EQ(Cli({"sheet-add", "--name-mode", "2", "--fixed-names", " ; ", book}).Exit, 2);
  // Two fixed names inserted at the start give 3 sheets in the order X, Y, Sheet1.
  EXPECT_EQ(Cli({"sheet-add", "--name-mode", "2", "--fixed-names", "X;Y", "--insert-pos", "开头", "--no-backup", book}).Exit, 0);
  TWorkbook wb;
  wb.LoadFromFile(book);
  ASSERT_EQ(wb.SheetCount(), 3);
  EXPECT_EQ(wb.Sheet(0).Name(), QStringLiteral("X"));
  EXPECT_EQ(wb.Sheet(1).Name(), QStringLiteral("Y"));
}

} // namespace
