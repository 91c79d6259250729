// Real-world workbooks of the corpus split and merged with formats kept; every output compared by
// openpyxl, value by value and style by style, with its source sheet.

#include "BookFixtures.h"
#include "TestSupport.h"
#include "operations/book/BookMergeEngine.h"
#include "operations/book/BookSplitEngine.h"

#include <QTextStream>

// Skipped when no corpus folder is configured. The four books are split and merged with formats
// kept, and every sheet copy is then listed for one compare-list call.
TEST(BookCorpus, SplitAndMergeKeepValuesAndStyles) {
  const QString corpus = TestSupport::CorpusDir();
  if (corpus.isEmpty())
    GTEST_SKIP() << "no corpus";
  QStringList books;
  for (const char *name : {"calamine/richtext-after-plain.xlsx", "poi/53101.xlsx", "exceljs/test-pr-728.xlsx",
                           "closedxml/Sorting.xlsx"})
    books << corpus + "/files/" + QString::fromLatin1(name);
  QTemporaryDir dir;
  QStringList log;
  TBookSplitEngine split;
  // Empty sheets are not skipped and outputs are named by index in one folder; more than 20
  // outputs are expected from the four books.
  DriveEngine(split, log, books,
              {{"rowOutDirMode", "统一目录"}, {"rowOutDir", dir.filePath("split")}, {"rowSkipEmpty", "False"},
               {"rowFileNameTpl", "{index}"}});
  ASSERT_EQ(split.Counter("failed"), 0) << log.join('\n').toStdString();
  ASSERT_GT(split.Counter("succeeded"), 20);
  TBookMergeEngine merge;
  DriveEngine(merge, log, books, {{"rowTargetFile", dir.filePath("merged.xlsx")}});
  ASSERT_EQ(merge.Counter("failed"), 0) << log.join('\n').toStdString();

  QFile list(dir.filePath("list.txt"));
  ASSERT_TRUE(list.open(QIODevice::WriteOnly));
  QTextStream out(&list);
  // Split entries are written only when Action is 0. Merge entries point to merged.xlsx under
  // their TargetSheet, so each line pairs a source sheet with its copy.
  for (const auto &m : split.Meta())
    if (m->Action == 0)
      out << m->BookPath << '\t' << m->SheetName << '\t' << m->OutFile << '\t' << m->SheetName << "\tauto\tauto\t1\n";
  for (const auto &m : merge.Meta())
    out << m->BookPath << '\t' << m->SheetName << '\t' << dir.filePath("merged.xlsx") << '\t' << m->TargetSheet << "\t0\t0\t1\n";
  list.close();
  const QString result = BookCheck({"compare-list", list.fileName()});
  if (result == QLatin1String("SKIP"))
    GTEST_SKIP() << "openpyxl is not installed";
  EXPECT_EQ(result, QStringLiteral("ok"));
}
