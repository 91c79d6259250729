// The book merge engine over workbooks built in the test: target sheet names for every naming and
// duplicate mode, data at its own position with formats (checked by openpyxl) or values only, the
// option checks, and failures that leave no partial target.

#include "BookFixtures.h"
#include "../TransferCheck.h"
#include "operations/book/BookMergeEngine.h"
#include "sheet/Workbook.h"

#include <QFileInfo>

namespace {

class BookMergeEngine : public ::testing::Test {
protected:
  QTemporaryDir FDir;
  std::unique_ptr<TBookMergeEngine> FEngine;
  QStringList FLog;

  QString Path(const QString &AName) const { return FDir.filePath(AName); }
  void Merge(const QStringList &APaths, const TOptions &AOptions = {}, bool APlanOnly = false) {
    FEngine = std::make_unique<TBookMergeEngine>();
    DriveEngine(*FEngine, FLog, APaths, AOptions, APlanOnly);
  }
  int Count(const char *AKey) const { return FEngine->Counter(QString::fromLatin1(AKey)); }
  QStringList Targets() const {
    QStringList list;
    for (const TPlanEntry &e : FEngine->Plan())
      list << e.Cols.value(3) + QStringLiteral(" | ") + e.StatusText;
    return list;
  }
  static QStringList SheetNames(const QString &APath) {
    TWorkbook book;
    book.LoadFromFile(APath);
    QStringList names;
    for (int i = 0; i < book.SheetCount(); ++i)
      names << book.Sheet(i).Name();
    return names;
  }
};

} // namespace

TEST_F(BookMergeEngine, NamingAndDuplicateModes) {
  const QString a = Path("a.xlsx");
  const QString b = Path("b.xlsx");
  WriteBook(a, {{"Sheet1", {{"a1"}}}, {"Data", {{"a2"}}}});
  WriteBook(b, {{"Sheet1", {{"b1"}}}, {"L", {{"b2"}}}});
  struct TCase {
    const char *Naming;
    const char *Dup;
    QStringList Expected;
  };
  const std::vector<TCase> cases = {
      {"源文件名_表名", "加序号", {"a_Sheet1 | 独立表[a_Sheet1]", "a_Data | 独立表[a_Data]", "b_Sheet1 | 独立表[b_Sheet1]", "b_L | 独立表[b_L]"}},
      {"源工作表名", "加序号", {"Sheet1 | 独立表[Sheet1]", "Data | 独立表[Data]", "Sheet1_1 | 独立表[Sheet1_1]", "L | 独立表[L]"}},
      {"源工作表名", "跳过", {"Sheet1 | 独立表[Sheet1]", "Data | 独立表[Data]", " | 表名重复（跳过）", "L | 独立表[L]"}},
      {"源工作表名", "覆盖", {"Sheet1 | 独立表[Sheet1]", "Data | 独立表[Data]", "Sheet1 | 独立表[Sheet1]（覆盖）", "L | 独立表[L]"}},
      {"源文件名", "加序号", {"a | 独立表[a]", "a_1 | 独立表[a_1]", "b | 独立表[b]", "b_1 | 独立表[b_1]"}},
      {"序号", "跳过", {"Sheet1 | 独立表[Sheet1]", "Sheet2 | 独立表[Sheet2]", "Sheet3 | 独立表[Sheet3]", "Sheet4 | 独立表[Sheet4]"}},
  };
  for (const TCase &c : cases) {
    Merge({a, b}, {{"rowSheetNaming", c.Naming}, {"rowSheetDupMode", c.Dup}}, true);
    EXPECT_EQ(Targets(), c.Expected) << c.Naming << " / " << c.Dup;
  }
  // Long names are cut to 31 characters; a name Excel refuses is made acceptable.
  const QString longBook = Path(QStringLiteral("报表").repeated(12) + ".xlsx");
  WriteBook(longBook, {{"History", {{"1"}}}});
  Merge({longBook, a}, {{"rowSheetNaming", "源工作表名"}}, true);
  EXPECT_EQ(Targets().at(0), QStringLiteral("_History | 独立表[_History]"));
  Merge({longBook, a}, {}, true);
  EXPECT_EQ(FEngine->Plan().at(0).Cols.value(3).size(), 31);

  // Overwrite: the later sheet takes the earlier one's place; skip: counted.
  Merge({a, b}, {{"rowSheetNaming", "源工作表名"}, {"rowSheetDupMode", "覆盖"}, {"rowTargetFile", Path("o.xlsx")}});
  EXPECT_EQ(SheetNames(Path("o.xlsx")), (QStringList{"Sheet1", "Data", "L"}));
  TWorkbook o;
  o.LoadFromFile(Path("o.xlsx"));
  EXPECT_EQ(o.Sheet(0).AsString(0, 0), QStringLiteral("b1"));
  Merge({a, b}, {{"rowSheetNaming", "源工作表名"}, {"rowSheetDupMode", "跳过"}, {"rowTargetFile", Path("s")}});
  EXPECT_EQ(Count("succeeded"), 3);
  EXPECT_EQ(Count("skipped"), 1);
  EXPECT_EQ(FEngine->Created(), QStringList{Path("s.xlsx")});
  EXPECT_EQ(FEngine->SummaryLine(), QStringLiteral("工作簿合并完成：2 个源簿共 3 表原样合并，跳过 1，输出 ") + Path("s.xlsx"));
}

TEST_F(BookMergeEngine, DataKeepsItsPlaceWithOrWithoutFormats) {
  const QString a = Path("pa.xlsx");
  const QString b = Path("pb.xlsx");
  WriteBook(a, {{"S", {{}, {}, {}, {}, {"", "", "c5", "=1+1|2"}}}});
  WriteBook(b, {{"T", {{"x"}}}});
  Merge({a, b}, {{"rowKeepFormat", "False"}});
  ASSERT_EQ(Count("failed"), 0) << FLog.join('\n').toStdString();
  EXPECT_EQ(FEngine->GetMergedFile(), Path("合并结果.xlsx")) << "the default target beside the first source";
  TWorkbook out;
  out.LoadFromFile(Path("合并结果.xlsx"));
  EXPECT_EQ(out.Sheet(0).Name(), QStringLiteral("pa_S"));
  EXPECT_EQ(out.Sheet(0).AsString(4, 2), QStringLiteral("c5"));
  EXPECT_FALSE(out.Sheet(0).HasFormula(4, 3));
  EXPECT_EQ(out.Sheet(1).AsString(0, 0), QStringLiteral("x"));

  const QString styled = Path("styled.xlsx");
  const QString made = BookCheck({"make", styled});
  if (made == QLatin1String("SKIP"))
    GTEST_SKIP() << "openpyxl is not installed";
  Merge({styled, b}, {{"rowSheetNaming", "源工作表名"}, {"rowTargetFile", Path("m.xlsx")}});
  EXPECT_EQ(BookCheck({"compare", styled, "Data", Path("m.xlsx"), "Data", "0", "0", "1"}), QStringLiteral("ok"));
  EXPECT_EQ(BookCheck({"compare", styled, "Second", Path("m.xlsx"), "Second", "0", "0", "1"}), QStringLiteral("ok"));
  Merge({styled, b}, {{"rowSheetNaming", "源工作表名"}, {"rowTargetFile", Path("v.xlsx")}, {"rowKeepFormat", "False"}});
  EXPECT_EQ(BookCheck({"compare", styled, "Data", Path("v.xlsx"), "Data", "0", "0", "0"}), QStringLiteral("ok"));
}

TEST_F(BookMergeEngine, ChecksAndFailures) {
  const QString a = Path("ca.xlsx");
  const QString b = Path("cb.xlsx");
  WriteBook(a, {{"A", {{"1"}}}});
  WriteBook(b, {{"B", {{"2"}}}});
  ASSERT_TRUE(QFile::link(b, Path("link.xlsx")));
  struct TCase {
    QStringList Sources;
    QString Target;
    QString Message;
  };
  const std::vector<TCase> cases = {
      {{a}, "", "工作簿合并需要至少 2 个源工作簿，本次仅选择了 1 个。\r\n请在主文件列表中选中 2 个及以上工作簿后重试。"},
      {{a, b}, " ", "请指定目标工作簿保存路径。"},
      {{a, b}, Path("x/../cb.xlsx"), "目标工作簿不能是源工作簿之一：" + Path("cb.xlsx")},
      {{a, b}, Path("link.xlsx"), "目标工作簿不能是源工作簿之一：" + Path("link.xlsx")}, // the same file
      {{a, b}, Path("t.csv"), "目标工作簿必须是 .xlsx 或 .xls 文件：" + Path("t.csv")},
      {{a, b}, Path("ok"), ""},
  };
  for (const TCase &c : cases) {
    Merge(c.Sources, {}, true);
    FEngine->Rows().SetValue("rowTargetFile", c.Target);
    EXPECT_EQ(FEngine->CheckOptions(), c.Message) << c.Target.toStdString();
  }

  // A source that cannot be read at run time: nothing written, an existing target untouched.
  WriteBook(Path("keep.xlsx"), {{"Old", {{"old"}}}});
  Merge({a, b}, {{"rowTargetFile", Path("keep.xlsx")}}, true);
  QFile::resize(b, 20);
  FEngine->Run(nullptr);
  EXPECT_EQ(Count("failed"), 1);
  EXPECT_TRUE(FEngine->GetMergedFile().isEmpty());
  EXPECT_FALSE(FEngine->CloseAfterRun());
  EXPECT_TRUE(FEngine->SummaryLine().isEmpty());
  ASSERT_FALSE(FLog.isEmpty());
  EXPECT_TRUE(FLog.last().startsWith(QStringLiteral("Error 合并失败："))) << FLog.last().toStdString();
  EXPECT_EQ(SheetNames(Path("keep.xlsx")), QStringList{"Old"});

  // Every sheet skipped: the target still gets its one empty sheet. A folder under a file fails.
  WriteBook(b, {{"A", {{"2"}}}});
  Merge({a, b}, {{"rowSheetNaming", "源工作表名"}, {"rowSheetDupMode", "跳过"}, {"rowTargetFile", Path("sub/dir/r.xlsx")}});
  EXPECT_EQ(SheetNames(Path("sub/dir/r.xlsx")), QStringList{"A"});
  Merge({a, b}, {{"rowTargetFile", Path("ca.xlsx/x.xlsx")}});
  EXPECT_EQ(Count("failed"), 1);
  EXPECT_TRUE(FLog.contains(QStringLiteral("Error 无法创建目标目录：") + Path("ca.xlsx")));
}

// Sheets copied from several workbooks into one: a formula naming another sheet names that
// sheet's copy (not a sheet of another source that happens to have the name), names go with it
// where they can, hidden sheets stay hidden, and dates of a 1904 workbook keep their day. What
// another program sees is read with openpyxl.
TEST_F(BookMergeEngine, SheetsArriveWithTheirLinksStatesAndDates) {
  const QString a = Path("la.xlsx");
  const QString b = Path("lb.xlsx");
  const QString c = Path("lc.xlsx");
  if (TransferCheck({"make-1904", c}).value(0) == QLatin1String("SKIP"))
    GTEST_SKIP() << "openpyxl is not installed";
  for (const QString &path : {a, b}) {
    const QString v = path == a ? QStringLiteral("1") : QStringLiteral("2");
    WriteBook(path, {{"Sheet1", {{"=Sheet2!A1|" + v}, {"=SUM(MyRange)|" + v}}}, {"Sheet2", {{v}}}, {"Hid", {{"h"}}, true}});
    TWorkbook book;
    book.LoadFromFile(path);
    TDefinedName name;
    name.Name = QStringLiteral("MyRange");
    name.Formula = QStringLiteral("Sheet2!$A$1");
    book.DefinedNames().push_back(name);
    book.SetCalcNeeded(true); // the new name gives SUM(MyRange) its value
    book.SaveToFile(path);
  }
  const QString target = Path("links.xlsx");
  Merge({a, b, c}, {{"rowSheetNaming", "源工作表名"}, {"rowTargetFile", target}});
  ASSERT_EQ(Count("failed"), 0) << FLog.join('\n').toStdString();
  const QStringList seen = TransferDump(target);
  for (const char *line : {
           "sheet Sheet1 visible", "sheet Hid hidden", "sheet Sheet1_1 visible", "sheet Hid_1 hidden", "active 0",
           "Sheet1!A1 = =Sheet2!A1", "Sheet1_1!A1 = =Sheet2_1!A1", // each source's own Sheet2
           "Sheet1!A2 = =SUM(MyRange)", "name MyRange = Sheet2!$A$1",
           "Sheet1_1!A2 = 2", // the second MyRange would clash with the first: its value
           "epoch 1900", "Dates!A1 = 2024-03-15T00:00:00", "Dates!A2 = 2023-12-31T18:30:00", "Dates!A3 = 08:15:00",
           "Dates!A4 = duration 1 day, 12:00:00", "Dates!A6 = =A1+1"})
    EXPECT_TRUE(seen.contains(QString::fromUtf8(line))) << line << "\n" << seen.join('\n').toStdString();
  EXPECT_TRUE(FLog.contains(QStringLiteral("Warning 源工作簿[lc.xlsx]使用1904 日期系统，合并结果使用1900 日期系统，其日期和时间单元格已换算")))
      << FLog.join('\n').toStdString();
}
