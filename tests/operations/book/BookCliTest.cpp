// The workbook subcommands through the real tabulyx-cli: options by row name, plan, run, exit codes.

#include "BookFixtures.h"
#include "sheet/Workbook.h"

#include <QDir>

// Plan output is tab-separated, one line per sheet: index, source file, sheet, size, output path
// and action.
TEST(BookCli, Split) {
  QTemporaryDir dir;
  const QString book = dir.filePath("c.xlsx");
  WriteBook(book, {{"A", {{"1"}}}, {"B", {{"2"}}}});
  QString out, err;
  // --plan prints the plan and writes nothing, which the missing A.xlsx confirms.
  EXPECT_EQ(RunCli({"book-split", "--plan", "--file-name-tpl", "{sheet}", book}, &out, &err), 0) << err.toStdString();
  EXPECT_EQ(out, "1\tc.xlsx\tA\t1行×1列\t" + dir.filePath("A.xlsx") + "\t拆分\n2\tc.xlsx\tB\t1行×1列\t" +
                     dir.filePath("B.xlsx") + "\t拆分\n");
  EXPECT_FALSE(QFile::exists(dir.filePath("A.xlsx")));
  // Mode 1 with a unified folder and no per-source sub-folder sends every output straight into
  // out. The default name template {book}_{sheet} gives c_B.xlsx for sheet B.
  EXPECT_EQ(RunCli({"book-split", "--out-dir-mode", "1", "--out-dir", dir.filePath("out"), "--no-per-source-sub-dir",
                    "--out-ext", "统一 .xlsx", "--no-keep-format", book},
                   &out, &err),
            0)
      << err.toStdString();
  // The run summary goes to stderr as a "[Info] " line; stdout is not checked here.
  EXPECT_TRUE(err.endsWith("[Info] 工作簿拆分完成：2 拆分, 0 跳过, 0 覆盖, 0 失败\n")) << err.toStdString();
  TWorkbook result;
  result.LoadFromFile(dir.filePath("out/c_B.xlsx"));
  EXPECT_EQ(ReadGrid(result.Sheet(0)), (std::vector<QStringList>{{"2"}}));
  // Usage and option errors exit with 2.
  EXPECT_EQ(RunCli({"book-split", "--file-name-tpl", " ", book}, &out, &err), 2);
  EXPECT_TRUE(err.endsWith(QStringLiteral("文件名模板不能为空。\n"))) << err.toStdString();
  EXPECT_EQ(RunCli({"book-split", "--out-ext", "csv", book}, &out, &err), 2);
  EXPECT_EQ(RunCli({"book-split", dir.filePath("missing.xlsx")}, &out, &err), 2) << "nothing to do";
}

TEST(BookCli, Merge) {
  QTemporaryDir dir;
  const QString a = dir.filePath("a.xlsx");
  const QString b = dir.filePath("b.xlsx");
  WriteBook(a, {{"S", {{"1"}}}});
  WriteBook(b, {{"S", {{"2"}}}});
  QString out, err;
  // A target given without an extension gets .xlsx. Sheet naming 0 keeps the source sheet names,
  // so the two sheets called S collide and the second becomes S_1; --json reports the created
  // file.
  EXPECT_EQ(RunCli({"book-merge", "--target-file", dir.filePath("t"), "--sheet-naming", "0", "--json", a, b}, &out, &err), 0)
      << err.toStdString();
  EXPECT_TRUE(out.contains("\"created\":[" + QString("\"") + dir.filePath("t.xlsx") + "\"]")) << out.toStdString();
  TWorkbook result;
  result.LoadFromFile(dir.filePath("t.xlsx"));
  ASSERT_EQ(result.SheetCount(), 2);
  EXPECT_EQ(result.Sheet(1).Name(), QStringLiteral("S_1"));
  EXPECT_EQ(result.Sheet(1).AsString(0, 0), QStringLiteral("2"));
  EXPECT_EQ(RunCli({"book-merge", a}, &out, &err), 2);
  EXPECT_TRUE(err.contains("本次仅选择了 1 个")) << err.toStdString();
  // A target folder under the file a.xlsx cannot be created. That is a run failure, exit 1, unlike
  // the usage errors that exit with 2.
  EXPECT_EQ(RunCli({"book-merge", "--target-file", a + "/x.xlsx", a, b}, &out, &err), 1);
  EXPECT_TRUE(err.contains("[Error] 无法创建目标目录：")) << err.toStdString();
}

TEST(BookCli, Add) {
  QTemporaryDir dir;
  QString out, err;
  EXPECT_EQ(RunCli({"book-add", "--dir", dir.filePath("new"), "--count", "3", "--prefix", "r", "--pad", "2"}, &out, &err), 0)
      << err.toStdString();
  // Plan lines are index, name and status; the run also creates the new folder itself.
  EXPECT_EQ(out, "1\tr01.xlsx\t将创建\n2\tr02.xlsx\t将创建\n3\tr03.xlsx\t将创建\n");
  EXPECT_TRUE(QFile::exists(dir.filePath("new/r03.xlsx")));
  // Again: every name exists and is skipped, so there is nothing to do.
  EXPECT_EQ(RunCli({"book-add", "--dir", dir.filePath("new"), "--count", "3", "--prefix", "r", "--pad", "2"}, &out, &err), 2);
  EXPECT_TRUE(err.contains("没有可创建的工作簿")) << err.toStdString();
  EXPECT_EQ(RunCli({"book-add", "--count", "1"}, &out, &err), 2);
  // Without --dir, stderr holds only the folder message.
  EXPECT_EQ(err, QStringLiteral("请选择目标目录\n"));
  EXPECT_EQ(RunCli({"book-add", "--dir", dir.path(), "--template", dir.filePath("none.xlsx")}, &out, &err), 2);
}
