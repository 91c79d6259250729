// Rich text in the model's neutral form: runs a reader of any format can give, written as .xlsx
// runs, read back the same, and pasted into another workbook with their fonts.

#include "sheet/CellBlock.h"
#include "sheet/Workbook.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(RichText, RunsSurviveSaveLoadAndPaste) {
  TRichRun bold, plain, red;
  bold.Length = 2;
  bold.HasFont = true;
  bold.Font.Bold = true;
  bold.Font.Name = QStringLiteral("宋体");
  plain.Start = 2;
  plain.Length = 1;
  red.Start = 3;
  red.Length = 5;
  red.HasFont = true;
  red.Font.Color.Kind = TColor::ckRgb;
  red.Font.Color.Argb = 0xFFFF0000;
  red.Font.Size = 14;
  const QString text = QStringLiteral("粗体 & <红>");
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("rich.xlsx"));
  TWorkbook src;
  const int i = src.Strings().AppendRich(text, QByteArray(), {bold, plain, red});
  src.Sheet(0).SetString(0, 0, text); // a plain entry of the same text is another entry
  ASSERT_NE(src.Sheet(0).FindCell(0, 0)->Value.Index, std::uint32_t(i));
  // The rich one goes into B1 through the cell record (what a reader does).
  src.Sheet(0).SetString(0, 1, QStringLiteral("x"));
  const_cast<TCellRecord *>(src.Sheet(0).FindCell(0, 1))->Value.Index = std::uint32_t(i);
  src.SaveToFile(path);

  TWorkbook back;
  back.LoadFromFile(path);
  const int bi = int(back.Sheet(0).FindCell(0, 1)->Value.Index);
  ASSERT_TRUE(back.Strings().IsRich(bi));
  EXPECT_EQ(back.Strings().Text(bi), text);
  const std::vector<TRichRun> runs = back.Strings().RichRuns(bi);
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_TRUE(runs[0].Font.Bold);
  EXPECT_EQ(runs[0].Font.Name, QStringLiteral("宋体"));
  EXPECT_FALSE(runs[1].HasFont);
  EXPECT_EQ(runs[2].Font.Color.Argb, 0xFFFF0000u);
  EXPECT_EQ(runs[2].Start, 3);

  TWorkbook other;
  PasteCellBlock(CopyCellBlock(back.Sheet(0), {0, 0, 1, 0}), other.Sheet(0), 0, 0, cpoValues);
  const int oi = int(other.Sheet(0).FindCell(0, 1)->Value.Index);
  EXPECT_EQ(other.Strings().RichRuns(oi), runs);

  // An independent reader sees the plain text.
  QProcess py;
  py.start(QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3"),
           {QStringLiteral("-c"), QStringLiteral("import sys, openpyxl\nprint(openpyxl.load_workbook(sys.argv[1]).active['B1'].value)\n"), path});
  ASSERT_TRUE(py.waitForFinished(60000));
  if (py.exitCode() != 0) GTEST_SKIP() << "openpyxl: " << py.readAllStandardError().toStdString();
  EXPECT_EQ(QString::fromUtf8(py.readAllStandardOutput()).trimmed(), text);
}
