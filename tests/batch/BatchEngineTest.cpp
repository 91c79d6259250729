// The shared parts of every batch engine: row readers, the long option names, accepting sources,
// copy names. The sheet merge engine serves as the concrete engine.

#include "batch/BatchCli.h"
#include "batch/OptionRows.h"
#include "operations/sheet/SheetMergeEngine.h"
#include "sheet/Workbook.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(OptionRows, Readers) {
  TOptionRows rows;
  rows.Add(TextRow("rowX", "x"));
  const struct {
    const char *Text;
    bool Bool;
    int Int; // default 7
  } cases[] = {
      {"", false, 7},      {"True", true, 7},  {" true ", true, 7}, {"TRUE", true, 7}, {"1", true, 1},
      {"-1", true, -1},    {"yes", false, 7},  {"0", false, 0},    {" 42 ", false, 42}, {"3.9", false, 3},
      {"-3.9", false, -3}, {"1e3", false, 1000}, {"abc", false, 7}, {"99999999999", false, 2147483647},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Text);
    rows.SetValue("rowX", QString::fromUtf8(c.Text));
    EXPECT_EQ(rows.ReadRowBool("rowX"), c.Bool);
    EXPECT_EQ(rows.ReadRowInt("rowX", 7), c.Int);
  }
  rows.SetValue("rowX", "  a b  ");
  EXPECT_EQ(rows.ReadRowText("rowX"), QStringLiteral("a b"));
  EXPECT_EQ(rows.ReadRowText("rowX", false), QStringLiteral("  a b  "));
}

TEST(BatchCli, RowOptionName) {
  const std::pair<const char *, const char *> cases[] = {
      {"rowHeaderRows", "header-rows"}, {"rowNewSheetName", "new-sheet-name"}, {"rowSaveMode", "save-mode"},
      {"cxdtrwAddToList", "add-to-list"}, {"rowOutDir", "out-dir"},           {"rowPDFName", "pdf-name"},
      {"rowCol2Name", "col2-name"},
  };
  for (const auto &[row, option] : cases)
    EXPECT_EQ(RowOptionName(QString::fromLatin1(row)), QString::fromLatin1(option)) << row;
}

TEST(BatchEngine, SetSourceFilesAcceptsWorkbooksOnceEach) {
  TSheetMergeEngine engine;
  QStringList log;
  engine.SetLogSink([&](TLogLevel, const QString &AText) { log << AText; });
  engine.InitRows();
  const QStringList given = {"/d/a.XLSX", " /d/a.xlsx ", "/d/b.csv", "", "/d/c.xls", "/d/a"};
  engine.SetSourceFiles(&given);
  EXPECT_EQ(engine.SourceFiles(), (QStringList{"/d/a.XLSX", "/d/c.xls"}));
  EXPECT_EQ(log, QStringList{QStringLiteral("工作表合并：接收 2 个目标工作簿")});
  log.clear();
  engine.SetSourceFiles(nullptr);
  EXPECT_TRUE(engine.SourceFiles().isEmpty());
  EXPECT_TRUE(log.isEmpty());
}

TEST(BatchEngine, MakeCopyFileNameSkipsTakenNames) {
  QTemporaryDir dir;
  TSheetMergeEngine engine;
  engine.InitRows();
  const QString a = dir.filePath("报表.xlsx");
  EXPECT_EQ(engine.MakeCopyFileName(a), dir.filePath("报表_副本.xlsx"));
  for (const char *taken : {"报表_副本.xlsx", "报表_副本(1).xlsx"}) {
    QFile f(dir.filePath(QString::fromUtf8(taken)));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  EXPECT_EQ(engine.MakeCopyFileName(a), dir.filePath("报表_副本(2).xlsx"));
  EXPECT_EQ(engine.MakeCopyFileName(dir.filePath("old.v1.xls")), dir.filePath("old.v1_副本.xls"));
}

// A workbook another program saved after the run loaded it: the save fails as such, before the
// backup, and both files stay as they were; an untouched one is backed up and saved.
TEST(BatchEngine, SaveTargetWorkbookLeavesAFileWrittenSinceTheLoad) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("a.xlsx")), bak = path + QStringLiteral(".bak");
  const auto write = [](const QString &APath, double AValue) {
    TWorkbook wb;
    wb.Sheet(0).SetNumber(0, 0, AValue);
    wb.SaveToFile(APath);
  };
  const auto bytes = [](const QString &APath) {
    QFile f(APath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  };
  write(path, 1);
  ASSERT_TRUE(QFile(bak).open(QIODevice::WriteOnly));
  TSheetMergeEngine engine;
  QStringList log;
  engine.SetLogSink([&](TLogLevel, const QString &AText) { log << AText; });
  engine.InitRows();
  TWorkbook doc;
  doc.LoadFromFile(path);
  doc.Sheet(0).SetNumber(0, 0, 2);
  // Another program saves the workbook in its own way: a new file renamed over the old one.
  write(path + QStringLiteral(".theirs.xlsx"), 3);
  ASSERT_TRUE(QFile::remove(path));
  ASSERT_TRUE(QFile::rename(path + QStringLiteral(".theirs.xlsx"), path));
  const QByteArray theirs = bytes(path);
  EXPECT_EQ(engine.SaveTargetWorkbook(doc, path), TSaveResult::srSaveFailed);
  ASSERT_EQ(log.size(), 1);
  EXPECT_TRUE(log[0].startsWith(QStringLiteral("保存失败 [a.xlsx]：文件在读取后已被其他程序修改"))) << log[0].toStdString();
  EXPECT_EQ(bytes(path), theirs);
  EXPECT_EQ(bytes(bak), QByteArray()); // the older backup is not replaced either
  EXPECT_TRUE(engine.Modified().isEmpty());

  // Loaded again, nobody else writes it: backed up and saved.
  doc.LoadFromFile(path);
  doc.Sheet(0).SetNumber(0, 0, 4);
  EXPECT_EQ(engine.SaveTargetWorkbook(doc, path), TSaveResult::srSaved);
  EXPECT_EQ(bytes(bak), theirs);
  TWorkbook saved;
  saved.LoadFromFile(path);
  EXPECT_EQ(saved.Sheet(0).AsString(0, 0), QStringLiteral("4"));
}
