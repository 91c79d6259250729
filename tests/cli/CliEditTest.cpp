// tabulyx-cli paste / insert-columns / delete-columns on real files: what each writes, and the
// exit codes and messages of mistakes.

#include "sheet/Workbook.h"
#include "sheet/xls/CompoundFile.h"
#include "sheet/xls/XlsWriter.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Exit code and trimmed stderr of one run; Code stays -1 only if nothing sets it.
struct TRun {
  int Code = -1;
  QString Err;
};

TRun Cli(const QStringList &AArgs) {
  QProcess p;
  p.start(QStringLiteral(TABULYX_CLI_PATH), AArgs);
  p.waitForFinished(60000);
  return {p.exitCode(), QString::fromUtf8(p.readAllStandardError()).trimmed()};
}

} // namespace

TEST(CliEdit, PasteInsertDeleteAndMistakes) {
  QTemporaryDir dir;
  const QString a = dir.filePath(QStringLiteral("a.xlsx")), b = dir.filePath(QStringLiteral("b.xlsx"));
  const QString out = dir.filePath(QStringLiteral("out.xlsx"));
  {
    // Source a holds A1:C3 with r*10+c (A1 = 0, B1 = 1) and D1 = SUM(A1:C1).
    TWorkbook wb;
    wb.Sheet(0).SetName(QStringLiteral("My Data"));
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) wb.Sheet(0).SetNumber(r, c, r * 10 + c);
    wb.Sheet(0).SetFormula(0, 3, QStringLiteral("SUM(A1:C1)"), TCellValue::FromNumber(3));
    wb.SaveToFile(a);
    // Target b holds one cell, "keep" at E5, just outside the B2:E4 area the paste fills.
    TWorkbook other;
    other.Sheet(0).SetString(4, 4, QStringLiteral("keep"));
    other.SaveToFile(b);
  }
  // Without -o the destination is saved in place.
  ASSERT_EQ(Cli({QStringLiteral("paste"), a, QStringLiteral("'My Data'!A1:D3"), b, QStringLiteral("Sheet1!B2"),
                 QStringLiteral("--values"), QStringLiteral("--formulas")}).Code, 0);
  // A1:D3 pasted at B2 moves everything one row and one column: B2 gets A1's 0, D1's formula lands
  // in E2 with its range shifted to B2:D2, and E5 is untouched.
  TWorkbook pasted;
  pasted.LoadFromFile(b);
  EXPECT_EQ(pasted.Sheet(0).AsString(1, 1), QStringLiteral("0"));
  EXPECT_EQ(pasted.Sheet(0).Formula(1, 4), QStringLiteral("=SUM(B2:D2)"));
  EXPECT_EQ(pasted.Sheet(0).AsString(4, 4), QStringLiteral("keep"));

  // Inserting two columns at B:C moves B1 (value 1) to D1 and the formula from D1 to F1; its range
  // A1:C1 widens to A1:E1 because the insertion falls inside it.
  ASSERT_EQ(Cli({QStringLiteral("insert-columns"), a, QStringLiteral("'My Data'!B:C"), QStringLiteral("-o"), out}).Code, 0);
  TWorkbook inserted;
  inserted.LoadFromFile(out);
  EXPECT_EQ(inserted.Sheet(0).AsString(0, 3), QStringLiteral("1"));
  EXPECT_EQ(inserted.Sheet(0).Formula(0, 5), QStringLiteral("=SUM(A1:E1)"));
  // Without -o, out itself is rewritten; deleting the same two columns brings the formula back to
  // D1 as SUM(A1:C1).
  ASSERT_EQ(Cli({QStringLiteral("delete-columns"), out, QStringLiteral("'My Data'!B:C")}).Code, 0);
  TWorkbook deleted;
  deleted.LoadFromFile(out);
  EXPECT_EQ(deleted.Sheet(0).Formula(0, 3), QStringLiteral("=SUM(A1:C1)"));

  struct TCase {
    const char *Name;
    QStringList Args;
    int Code;
    const char *Message;
  };
  // Exit 1 is for bad sheets, ranges, files or targets; exit 2 is for usage mistakes. "My
  // Data!B:C" lacks the quotes a name with a space needs, and a four-column paste at XFD1 runs
  // past the last column.
  const TCase cases[] = {
      {"missing sheet", {QStringLiteral("insert-columns"), a, QStringLiteral("Nope!B:C")}, 1, "没有名为“Nope”的工作表"},
      {"bad reference", {QStringLiteral("delete-columns"), a, QStringLiteral("My Data!B:C")}, 1, "无法识别的区域"},
      {"missing file", {QStringLiteral("insert-columns"), dir.filePath(QStringLiteral("none.xlsx")), QStringLiteral("A:A")}, 1, "文件不存在"},
      {"past the grid", {QStringLiteral("paste"), a, QStringLiteral("'My Data'!A1:D3"), b, QStringLiteral("Sheet1!XFD1")}, 1, "超出了工作表的范围"},
      {"unknown option", {QStringLiteral("paste"), a, QStringLiteral("A1"), b, QStringLiteral("A1"), QStringLiteral("--fast")}, 2, "未知选项"},
      {"too few arguments", {QStringLiteral("paste"), a}, 2, "用法"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const TRun r = Cli(c.Args);
    EXPECT_EQ(r.Code, c.Code);
    EXPECT_TRUE(r.Err.contains(QString::fromUtf8(c.Message))) << r.Err.toStdString();
  }
  // Failed commands leave the files as they were.
  TWorkbook still;
  // b must still hold the first paste's formula after the failed paste into it.
  still.LoadFromFile(b);
  EXPECT_EQ(still.Sheet(0).Formula(1, 4), QStringLiteral("=SUM(B2:D2)"));
}

// What a save cannot keep is said by every editing command and by convert, on stderr.
TEST(CliEdit, CommandsWarnAboutWhatTheSaveDrops) {
  QTemporaryDir dir;
  const QString src = dir.filePath(QStringLiteral("object.xls"));
  {
    // The workbook stream of a written .xls is repacked into a compound file together with one
    // extra entry; the commands are expected to warn about it as an embedded object.
    TWorkbook wb;
    wb.Sheet(0).SetNumber(0, 0, 1);
    const QByteArray bytes = WriteXlsWorkbookBytes(wb);
    const QByteArray stream = TCompoundFile(bytes, QStringLiteral("w")).ReadStream(QStringLiteral("Workbook"));
    QFile f(src);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(WriteCompoundTree(std::vector<TCompoundItem>{{QStringLiteral("Workbook"), false, {}, stream},
                                                         {QStringLiteral("MBD00000001/\x01" "Ole"), false, {}, "x"}}));
  }
  const QString out = dir.filePath(QStringLiteral("out.xls"));
  // Each editing command writes through -o, so src is never changed; convert is run once for each
  // output format.
  const QStringList commands[] = {
      {QStringLiteral("insert-columns"), src, QStringLiteral("Sheet1!B:B"), QStringLiteral("-o"), out},
      {QStringLiteral("delete-columns"), src, QStringLiteral("Sheet1!B:B"), QStringLiteral("-o"), out},
      {QStringLiteral("paste"), src, QStringLiteral("Sheet1!A1"), src, QStringLiteral("Sheet1!C3"), QStringLiteral("-o"), out},
      {QStringLiteral("convert"), src, out},
      {QStringLiteral("convert"), src, dir.filePath(QStringLiteral("out.xlsx"))},
  };
  for (const QStringList &c : commands) {
    SCOPED_TRACE(c.join(u' ').toStdString());
    const TRun r = Cli(c);
    // The warning does not fail the command: exit 0, with "[Warning]" and the dropped item named
    // on stderr.
    EXPECT_EQ(r.Code, 0) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains(QStringLiteral("[Warning]")) && r.Err.contains(QStringLiteral("嵌入对象")))
        << r.Err.toStdString();
  }
}
