// The sheet merge engine over workbooks built in the test: header matching, row packing, the
// source column, skipped books, names, save modes and failures.

#include "MergeFixtures.h"
#include "TestFiles.h"
#include "operations/sheet/SheetMergeEngine.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using TOptions = std::vector<std::pair<QString, QString>>;

class SheetMergeEngine : public ::testing::Test {
protected:
  QTemporaryDir FDir;
  std::unique_ptr<TSheetMergeEngine> FEngine;
  QStringList FLog;

  QString Path(const QString &AName) const { return FDir.filePath(AName); }

  // Plans (and unless APlanOnly, runs) the merge over APaths with the options set as typed.
  void Merge(const QStringList &APaths, const TOptions &AOptions = {}, bool APlanOnly = false) {
    FEngine = std::make_unique<TSheetMergeEngine>();
    FLog.clear();
    // Each line is prefixed with its level name, indexed by the level's integer value, so checks
    // can match "Info …" or "Error …".
    FEngine->SetLogSink([this](TLogLevel ALevel, const QString &AText) {
      static const char *const KLevels[] = {"Debug", "Info", "Warning", "Error"};
      FLog << QString::fromLatin1(KLevels[int(ALevel)]) + u' ' + AText;
    });
    FEngine->InitRows();
    for (const auto &[row, value] : AOptions) {
      FEngine->Rows().SetValue(row, value);
      FEngine->ApplyRowChange(row);
    }
    FEngine->SetSourceFiles(&APaths);
    FEngine->ScanSources(nullptr);
    FEngine->BuildPlan();
    if (!APlanOnly)
      FEngine->Run(nullptr);
  }
  int Count(const char *AKey) const { return FEngine->Counter(QString::fromLatin1(AKey)); }
  // The result sheet is inserted first, so sheet 0 is what the merge wrote.
  std::vector<QStringList> FirstSheet(const QString &APath, QString *AName = nullptr) const {
    TWorkbook book;
    book.LoadFromFile(APath);
    if (AName)
      *AName = book.Sheet(0).Name();
    return ReadGrid(book.Sheet(0));
  }
};

// 二月 has its columns in another order, an extra 备注 column and an empty row. 三月 holds a formula
// with cached value 3.
const std::vector<TSheetFixture> KMonths = {
    {QStringLiteral("一月"), {{"姓名", "金额"}, {"张三", "10"}, {"李四", "20"}}},
    {QStringLiteral("二月"), {{"金额", "姓名", "备注"}, {"30", "王五", "x"}, {}, {"40", "赵六", ""}}},
    {QStringLiteral("三月"), {{"姓名", "金额"}, {"钱七", "=1+2|3"}}},
};

} // namespace

TEST_F(SheetMergeEngine, StacksSheetsUnderMatchedHeadersWithSourceColumn) {
  const QString book = Path("a.xlsx");
  WriteBook(book, KMonths);
  // Default options make the result sheet 合并结果, place it first, add a source column, skip empty
  // rows and save the book in place with a backup.
  Merge({book});
  EXPECT_EQ(Count("succeeded"), 1);
  // 2 + 2 + 1 rows; the empty row in 二月 is not copied.
  EXPECT_EQ(Count("rows"), 5);
  QString name;
  // Columns come in first-seen order, with 备注 from 二月 after them and the source column last; 二月's
  // values land under their own headers.
  const std::vector<QStringList> expected = {
      {"姓名", "金额", "备注", "来源表"}, {"张三", "10", "", "一月"}, {"李四", "20", "", "一月"},
      {"王五", "30", "x", "二月"},       {"赵六", "40", "", "二月"}, {"钱七", "3", "", "三月"}};
  EXPECT_EQ(FirstSheet(book, &name), expected);
  EXPECT_EQ(name, QStringLiteral("合并结果"));
  TWorkbook result;
  result.LoadFromFile(book);
  ASSERT_EQ(result.SheetCount(), 4);
  EXPECT_FALSE(result.Sheet(0).HasFormula(5, 1)) << "a formula arrives as its value";
  EXPECT_TRUE(result.Sheet(3).HasFormula(1, 1)) << "the source sheets stay as they were";
  EXPECT_EQ(result.Sheet(1).Name() + result.Sheet(2).Name() + result.Sheet(3).Name(), QStringLiteral("一月二月三月"));
  EXPECT_TRUE(QFile::exists(book + ".bak"));
  EXPECT_EQ(FEngine->Modified(), QStringList{book});
  EXPECT_TRUE(FLog.contains(QStringLiteral("Info 工作表合并：[a.xlsx] 新建[合并结果]于首位，4 列 / 5 数据行，源表未改动")));
}

TEST_F(SheetMergeEngine, ColumnKeys) {
  struct TCase {
    const char *Name;
    std::vector<TSheetFixture> Sheets;
    TOptions Options;
    std::vector<QStringList> Expected;
  };
  const std::vector<TCase> cases = {
      {"case and trailing blanks match, other texts do not",
       {{"S1", {{"Name", "Name2"}, {"a", "b"}}}, {"S2", {{"name ", "Other"}, {"c", "d"}}}},
       {{"rowAddSourceCol", "False"}},
       {{"Name", "Name2", "Other"}, {"a", "b", ""}, {"c", "", "d"}}},
      {"empty headers match by position only",
       {{"S1", {{"K", "", ""}, {"a", "b", "c"}}}, {"S2", {{"", "K", ""}, {"d", "e", "f"}}}},
       {{"rowAddSourceCol", "False"}},
       {{"K", "", "", ""}, {"a", "b", "c", ""}, {"e", "", "f", "d"}}},
      {"two header rows must both agree; the header comes from the first sheet with the key",
       {{"S1", {{"A", "A"}, {"x", "y"}, {"1", "2"}}}, {"S2", {{"A", "A"}, {"x", "z"}, {"3", "4"}}}},
       {{"rowHeaderRows", "2"}, {"rowSourceColName", "表"}},
       {{"A", "A", "A", "表"}, {"x", "y", "z", ""}, {"1", "2", "", "S1"}, {"3", "", "4", "S2"}}},
      {"a title block above the table is header and data like any row",
       {{"S1", {{"H"}, {"1"}}}, {"S2", {{"H"}, {}, {"2"}}}},
       {{"rowAddSourceCol", "False"}},
       {{"H"}, {"1"}, {"2"}}},
      {"skip empty rows off copies every row to the used bottom",
       {{"S1", {{"H", "I"}, {"1", ""}, {"", ""}, {"2", "x"}}}, {"S2", {{"H"}, {"3"}}}},
       {{"rowSkipEmptyRows", "False"}},
       {{"H", "I", "来源表"}, {"1", "", "S1"}, {"", "", "S1"}, {"2", "x", "S1"}, {"3", "", "S2"}}},
      {"hidden sheets merged when not skipped",
       {{"S1", {{"H"}, {"1"}}}, {"S2", {{"H"}, {"2"}}, true}, {"S3", {{"H"}, {"3"}}}},
       {{"rowSkipHidden", "False"}, {"rowAddSourceCol", "0"}},
       {{"H"}, {"1"}, {"2"}, {"3"}}},
      {"hidden sheets left out by default",
       {{"S1", {{"H"}, {"1"}}}, {"S2", {{"H"}, {"2"}}, true}, {"S3", {{"H"}, {"3"}}}},
       {{"rowAddSourceCol", "0"}},
       {{"H"}, {"1"}, {"3"}}},
  };
  // Each case writes its own file (k0.xlsx, k1.xlsx and so on), so nothing from an earlier case is
  // read back.
  int i = 0;
  // In the empty-header case, S2's K joins column 0. Its empty third header meets S1's empty
  // header at the same position. Its empty first header finds no empty header at position 0, so it
  // becomes a new fourth column, giving e, "", f, d.
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const QString book = Path(QStringLiteral("k%1.xlsx").arg(i++));
    WriteBook(book, c.Sheets);
    Merge({book}, c.Options);
    // On failure the whole log is printed.
    ASSERT_EQ(Count("succeeded"), 1) << FLog.join('\n').toStdString();
    EXPECT_EQ(FirstSheet(book), c.Expected);
  }
}

TEST_F(SheetMergeEngine, PlanStatusesAndSkippedBooksStayUntouched) {
  WriteBook(Path("good.xlsx"), KMonths);
  WriteBook(Path("one.xlsx"), {{"S", {{"H"}, {"1"}}}});
  WriteBook(Path("single.xlsx"), {{"S", {{"H"}, {"1"}}}, {"Hid", {{"H"}, {"2"}}, true}});
  // The scan's estimate counts an empty sheet whose stored dimension is A1; the run does not.
  WriteBook(Path("blank.xlsx"), {{"S", {{"H"}, {"1"}}}, {"E", {}}});
  WriteBook(Path("ro.xlsx"), KMonths);
  // Readable by the owner only, not writable, so the plan skips the book as read-only.
  QFile::setPermissions(Path("ro.xlsx"), QFileDevice::ReadOwner);
  TestSupport::WriteFileBytes(Path("bad.xlsx"), "not a zip");
  const QStringList books = {Path("good.xlsx"), Path("one.xlsx"), Path("single.xlsx"), Path("blank.xlsx"), Path("ro.xlsx"),
                             Path("bad.xlsx"), Path("gone.xlsx")};
  // Bytes of every book except good.xlsx. The loop below compares all of them but gone.xlsx, which
  // has no file.
  QList<QByteArray> before;
  for (const QString &b : books.mid(1))
    before << TestSupport::ReadFileBytes(b);
  Merge(books);
  QStringList statuses;
  for (const TPlanEntry &e : FEngine->Plan())
    statuses << QString::number(e.Action) + u' ' + e.StatusText;
  // Action 0 marks a planned entry and 1 a skipped one. single.xlsx has two sheets, but the hidden
  // one is left out, leaving one. blank.xlsx is planned, yet it is skipped at run time.
  EXPECT_EQ(statuses, (QStringList{"0 将新建[合并结果]于首位", "1 只有 1 个工作表（跳过）", "1 可合并工作表仅 1 个（跳过）",
                                   "0 将新建[合并结果]于首位", "1 工作簿只读（跳过）", "1 加载失败（跳过）", "1 文件不存在（跳过）"}));
  EXPECT_EQ(FEngine->Plan()[0].Cols, (QStringList{"good.xlsx", "3表: 一月, 二月, 三月", "一月", "4列 / 约6行"}));
  EXPECT_EQ(Count("succeeded"), 1);
  // Five books are skipped in the plan, plus blank.xlsx at run time.
  EXPECT_EQ(Count("skipped"), 6);
  EXPECT_EQ(Count("failed"), 0);
  for (int i = 1; i < books.size() - 1; ++i)
    EXPECT_EQ(TestSupport::ReadFileBytes(books[i]), before[i - 1]) << books[i].toStdString();
  EXPECT_TRUE(FLog.contains(QStringLiteral("Warning 无可合并工作表[single.xlsx]，跳过")));
  EXPECT_TRUE(FLog.contains(QStringLiteral("Warning 无可合并工作表[blank.xlsx]，跳过")));
  EXPECT_TRUE(FLog.contains(QStringLiteral("Info 工作簿[one.xlsx]只有 1 个工作表，跳过合并")));
  EXPECT_EQ(FEngine->SummaryLine(), QStringLiteral("工作表合并完成：1 簿成功, 5 数据行, 6 跳过, 0 失败"));
  EXPECT_TRUE(FEngine->CloseAfterRun());
}

TEST_F(SheetMergeEngine, NewSheetNameIsSanitisedAndUnique) {
  const QString book = Path("n.xlsx");
  std::vector<TSheetFixture> sheets = KMonths;
  // A sheet already named 合并结果 makes the result 合并结果(1), while the plan still shows the plain
  // name.
  sheets.push_back({QStringLiteral("合并结果"), {{"x"}}});
  WriteBook(book, sheets);
  Merge({book});
  EXPECT_EQ(FEngine->Plan()[0].StatusText, QStringLiteral("将新建[合并结果]于首位"));
  QString name;
  FirstSheet(book, &name);
  EXPECT_EQ(name, QStringLiteral("合并结果(1)"));
  EXPECT_TRUE(FLog.filter(QStringLiteral("新建[合并结果(1)]于首位")).size() == 1);

  // The slash becomes an underscore.
  Merge({book}, {{"rowNewSheetName", "a/b"}}, true);
  EXPECT_EQ(FEngine->NewSheetName(), QStringLiteral("a_b"));
  EXPECT_TRUE(FEngine->CheckOptions().isEmpty());
  // Quotes and blanks leave no usable name, which CheckOptions reports.
  Merge({book}, {{"rowNewSheetName", " '' "}}, true);
  EXPECT_EQ(FEngine->CheckOptions(), QStringLiteral("新工作表名称非法或为空，请修改。"));
}

TEST_F(SheetMergeEngine, CopyModeWritesNumberedCopiesAndLeavesTheSource) {
  const QString book = Path("a.xlsx");
  WriteBook(book, KMonths);
  const QByteArray original = TestSupport::ReadFileBytes(book);
  // The first copy name is taken, so the copy becomes a_副本(1).xlsx.
  TestSupport::WriteFileBytes(Path("a_副本.xlsx"), "taken");
  Merge({book}, {{"rowSaveMode", "另存为副本"}});
  // In copy mode the source is never rewritten, so the backup option is locked.
  EXPECT_TRUE(FEngine->Rows().ReadOnly("rowBackup"));
  EXPECT_EQ(FEngine->Created(), QStringList{Path("a_副本(1).xlsx")});
  EXPECT_EQ(TestSupport::ReadFileBytes(book), original);
  EXPECT_FALSE(QFile::exists(book + ".bak"));
  QString name;
  // A header plus five data rows.
  EXPECT_EQ(FirstSheet(Path("a_副本(1).xlsx"), &name).size(), 6u);
  EXPECT_EQ(name, QStringLiteral("合并结果"));
  QStringList created;
  // With the add-to-list option off, created copies are not handed back.
  FEngine->Rows().SetValue("rowAddToList", "False");
  FEngine->GetCreatedFiles(&created);
  EXPECT_TRUE(created.isEmpty());
}

TEST_F(SheetMergeEngine, BackupReplacedOnRerunAndReadOnlyBackupFailsTheBook) {
  const QString book = Path("a.xlsx");
  WriteBook(book, KMonths);
  const QByteArray original = TestSupport::ReadFileBytes(book);
  Merge({book});
  // The first run backs up the original. The second run backs up the first run's output, replacing
  // the old .bak.
  EXPECT_EQ(TestSupport::ReadFileBytes(book + ".bak"), original);
  const QByteArray once = TestSupport::ReadFileBytes(book);
  Merge({book});
  EXPECT_EQ(TestSupport::ReadFileBytes(book + ".bak"), once) << "a second run replaces the backup";

  // A read-only backup cannot be replaced, so the book fails, is left as the second run wrote it
  // and is absent from Modified.
  QFile::setPermissions(book + ".bak", QFileDevice::ReadOwner);
  const QByteArray twice = TestSupport::ReadFileBytes(book);
  Merge({book});
  EXPECT_EQ(Count("failed"), 1);
  EXPECT_EQ(Count("succeeded"), 0);
  EXPECT_EQ(TestSupport::ReadFileBytes(book), twice);
  EXPECT_TRUE(FLog.contains(QStringLiteral("Error 备份失败，跳过保存 [a.xlsx]")));
  EXPECT_TRUE(FEngine->Modified().isEmpty());
}

TEST_F(SheetMergeEngine, SheetLocalNamesFollowTheirSheets) {
  const QString book = Path("names.xlsx");
  {
    TWorkbook wb;
    wb.CreateNew();
    wb.Sheet(0).SetName("A");
    FillSheet(wb.Sheet(0), {{"H"}, {"1"}});
    FillSheet(wb.AddSheet("B"), {{"H"}, {"2"}});
    // A print area local to sheet B. The merge puts its own sheet first, moving B from index 1 to
    // 2, and the name's LocalSheet must still resolve to B.
    wb.DefinedNames().push_back({"_xlnm.Print_Area", "B!$A$1:$A$2", 1, false, {}});
    wb.SaveToFile(book);
  }
  Merge({book});
  TWorkbook result;
  result.LoadFromFile(book);
  ASSERT_EQ(result.DefinedNames().size(), 1u);
  EXPECT_EQ(result.Sheet(result.DefinedNames()[0].LocalSheet).Name(), QStringLiteral("B"));
}
