// Rich text in the model's neutral form: runs a reader of any format can give, written as .xlsx
// runs, read back the same, and pasted into another workbook with their fonts.

#include "TestSupport.h"

#include "sheet/CellBlock.h"
#include "sheet/StringTable.h"
#include "sheet/Workbook.h"
#include "sheet/xlsx/XlsxPackage.h"
#include "sheet/xlsx/XlsxParts.h"

#include <QDirIterator>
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

// Shared strings are read in one piece or streamed depending on the part's size; over every real
// workbook both readings must give the same table: texts, rich flags, kept XML and runs, errors.
TEST(RichText, SharedStringsReadInOnePieceOrStreamedAgree) {
  const QString corpus = TestSupport::CorpusDir();
  if (corpus.isEmpty()) GTEST_SKIP() << "corpus not present";
  int compared = 0, rich = 0;
  QDirIterator it(corpus + QStringLiteral("/files"), {QStringLiteral("*.xlsx"), QStringLiteral("*.xlsm")}, QDir::Files,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    SCOPED_TRACE(path.toStdString());
    try {
      const TZipReader zip(nullptr, path);
      QString part;
      for (const QString &name : zip.MemberNames())
        if (name.endsWith(QLatin1String("sharedStrings.xml"), Qt::CaseInsensitive)) part = name;
      if (part.isEmpty()) continue;
      TStringTable whole, streamed;
      QString wholeError, streamedError;
      try {
        ReadSharedStrings(zip, part, whole);
      } catch (const std::exception &e) {
        wholeError = QString::fromUtf8(e.what());
      }
      try {
        ReadSharedStrings(zip, part, streamed, 0);
      } catch (const std::exception &e) {
        streamedError = QString::fromUtf8(e.what());
      }
      EXPECT_EQ(wholeError.isEmpty(), streamedError.isEmpty()) << wholeError.toStdString() << " / " << streamedError.toStdString();
      if (!wholeError.isEmpty() || !streamedError.isEmpty()) continue;
      ASSERT_EQ(whole.Count(), streamed.Count());
      for (int i = 0; i < whole.Count(); ++i) {
        ASSERT_EQ(whole.Text(i), streamed.Text(i)) << i;
        ASSERT_EQ(whole.IsRich(i), streamed.IsRich(i)) << i;
        ASSERT_EQ(whole.RichBlob(i), streamed.RichBlob(i)) << i;
        ASSERT_TRUE(whole.RichRuns(i) == streamed.RichRuns(i)) << i;
        rich += whole.IsRich(i) ? 1 : 0;
      }
      ++compared;
    } catch (const std::exception &) {
      continue; // packages that do not open are another test's business
    }
  }
  EXPECT_GT(compared, 20);
  EXPECT_GT(rich, 0);
}
