// The sheet add engine over workbooks built in the test: name lists, placement, duplicate modes,
// template copies and save modes.

#include "MergeFixtures.h"
#include "../TransferCheck.h"
#include "operations/sheet/SheetAddEngine.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using TOptions = std::vector<std::pair<QString, QString>>;

// Unlike the cell fixture, it leaves backups on, so a default run writes a .bak beside the book.
class SheetAddEngine : public ::testing::Test {
protected:
  QTemporaryDir FDir;
  std::unique_ptr<TSheetAddEngine> FEngine;
  QStringList FLog;

  QString Path(const QString &AName) const { return FDir.filePath(AName); }

  void Add(const QStringList &APaths, const TOptions &AOptions, bool APlanOnly = false) {
    // A fresh engine is made for each call and kept in FEngine, so the test can read its plan,
    // counters and created files afterwards.
    FEngine = std::make_unique<TSheetAddEngine>();
    FLog.clear();
    FEngine->SetLogSink([this](TLogLevel, const QString &AText) { FLog << AText; });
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
  // Sheet names in tab order, read back from the saved file.
  static QStringList SheetNames(const QString &APath) {
    TWorkbook book;
    book.LoadFromFile(APath);
    QStringList names;
    for (int i = 0; i < book.SheetCount(); ++i)
      names << book.Sheet(i).Name();
    return names;
  }
};

TEST_F(SheetAddEngine, DefaultsRenameAClashingNameAndAppend) {
  // Default settings name the new sheet Sheet1. That name already exists, so the sheet is renamed
  // Sheet1(1) and placed last.
  WriteBook(Path("a.xlsx"), {{"Sheet1", {}}, {"Sheet2", {}}, {"Sheet3", {}}});
  Add({Path("a.xlsx")}, {});
  ASSERT_EQ(FEngine->Plan().size(), 1u);
  EXPECT_EQ(FEngine->Plan()[0].StatusText, QStringLiteral("重名→改名 Sheet1(1)"));
  // The columns hold the file, the sheet count, the final new name and the position.
  EXPECT_EQ(FEngine->Plan()[0].Cols, (QStringList{"a.xlsx", "3 表", "Sheet1(1)", "末尾"}));
  EXPECT_EQ(SheetNames(Path("a.xlsx")), (QStringList{"Sheet1", "Sheet2", "Sheet3", "Sheet1(1)"}));
  EXPECT_EQ(FEngine->Counter("created"), 1);
  EXPECT_EQ(FEngine->Counter("renamed"), 1);
  EXPECT_TRUE(QFileInfo::exists(Path("a.xlsx.bak")));
}

TEST_F(SheetAddEngine, NameLists) {
  struct TCase {
    TOptions Options;
    QStringList Names;
  };
  const std::vector<TCase> cases = {
      {{{"rowCount", "3"}, {"rowPrefix", "月"}, {"rowStart", "1"}, {"rowStep", "2"}, {"rowPad", "2"}}, {"月01", "月03", "月05"}},
      {{{"rowNameMode", "直接输入名称列表"}, {"rowFixedNames", "A；B，C、D|E"}}, {"A", "B", "C", "D", "E"}},
      {{{"rowNameMode", "直接输入名称列表"}, {"rowFixedNames", "A;a"}}, {"A"}},
      {{{"rowNameMode", "直接输入名称列表"}, {"rowFixedNames", "A;a"}, {"rowDedup", "False"}}, {"A", "a"}},
      {{{"rowNameMode", "直接输入名称列表"}, {"rowFixedNames", " x ;;\n"}, {"rowTrimSpace", "False"}}, {" x "}},
  };
  // Only BuildNameList runs here: no workbook is opened and no ApplyRowChange is needed. Prefix 月
  // with start 1, step 2 and padding 2 gives 01, 03, 05. Five kinds of separator all split. A
  // repeat that differs only in case is dropped unless dedup is off. With trimming off, " x " is
  // kept while empty pieces still go.
  for (const TCase &c : cases) {
    TSheetAddEngine engine;
    engine.InitRows();
    for (const auto &[row, value] : c.Options)
      engine.Rows().SetValue(row, value);
    EXPECT_EQ(engine.BuildNameList(), c.Names) << c.Names.join(',').toStdString();
  }
}

TEST_F(SheetAddEngine, PlacementAroundAnAnchorKeepsListOrder) {
  struct TCase {
    const char *Position;
    QStringList Order;
  };
  const std::vector<TCase> cases = {
      {"指定表之前", {"封面", "X", "Y", "汇总", "明细"}},
      {"指定表之后", {"封面", "汇总", "X", "Y", "明细"}},
      {"开头", {"X", "Y", "封面", "汇总", "明细"}},
      {"末尾", {"封面", "汇总", "明细", "X", "Y"}},
  };
  // X and Y stay together and in list order for every position: before or after anchor 汇总, at the
  // start, or at the end.
  for (const TCase &c : cases) {
    WriteBook(Path("b.xlsx"), {{"封面", {}}, {"汇总", {}}, {"明细", {}}});
    Add({Path("b.xlsx")}, {{"rowNameMode", "直接输入名称列表"}, {"rowFixedNames", "X\nY"}, {"rowInsertPos", QString::fromUtf8(c.Position)},
                           {"rowAnchorSheet", "汇总"}, {"rowBackup", "False"}});
    EXPECT_EQ(SheetNames(Path("b.xlsx")), c.Order) << c.Position;
  }
  // New tabs at the start are in view: the tab bar is not left starting at the old first sheet.
  if (TransferCheck({"dump", Path("b.xlsx")}).value(0) != QLatin1String("SKIP")) {
    Add({Path("b.xlsx")}, {{"rowNameMode", "直接输入名称列表"}, {"rowFixedNames", "Z"}, {"rowInsertPos", "开头"}, {"rowBackup", "False"}});
    const QStringList seen = TransferDump(Path("b.xlsx"));
    EXPECT_TRUE(seen.contains(QStringLiteral("first 0"))) << seen.join('\n').toStdString();
    EXPECT_EQ(seen.value(1), QStringLiteral("sheet Z visible"));
  }
  WriteBook(Path("c.xlsx"), {{"封面", {}}});
  // c.xlsx has no 汇总, so the plan falls back to the end.
  Add({Path("c.xlsx")}, {{"rowInsertPos", "指定表之前"}, {"rowAnchorSheet", "汇总"}}, true);
  EXPECT_EQ(FEngine->Plan()[0].Cols.at(3), QStringLiteral("锚点缺失→末尾"));
}

TEST_F(SheetAddEngine, TemplateCopiesArriveAtA1AndOverwritingTheTemplateClearsIt) {
  // The template's content starts at C3, and the copies must arrive with it moved to A1, formula
  // included.
  WriteBook(Path("t.xlsx"), {{"模板", {{}, {}, {"", "", "标题", "=1+1|2"}}}, {"旧", {{"old"}}}});
  // Overwriting 旧 clears it and copies the template in. The template is itself in the list, and
  // overwriting it leaves it empty. That makes two overwrites and one new sheet.
  Add({Path("t.xlsx")}, {{"rowNameMode", "直接输入名称列表"}, {"rowFixedNames", "新;旧;模板"}, {"rowContentSrc", "复制本簿现有表"},
                         {"rowTemplateSheet", "模板"}, {"rowDupMode", "覆盖(清空原表)"}, {"rowBackup", "False"}});
  TWorkbook book;
  book.LoadFromFile(Path("t.xlsx"));
  EXPECT_EQ(ReadGrid(*book.SheetByName("新")), (std::vector<QStringList>{{"标题", "2"}}));
  EXPECT_TRUE(book.SheetByName("新")->HasFormula(0, 1));
  EXPECT_EQ(ReadGrid(*book.SheetByName("旧")), (std::vector<QStringList>{{"标题", "2"}}));
  EXPECT_TRUE(book.SheetByName("模板")->UsedArea().IsEmpty());
  EXPECT_EQ(FEngine->Counter("overwritten"), 2);
  EXPECT_EQ(FEngine->Counter("created"), 1);
}

TEST_F(SheetAddEngine, SkippedWorkbooksAreNotOpenedAndCopyModeLeavesTheSource) {
  WriteBook(Path("s.xlsx"), {{"A", {}}});
  WriteBook(Path("k.xlsx"), {{"Sheet1", {}}});
  // Raw bytes are taken before the run to show that the skipped book is never rewritten.
  const QByteArray before = [&] {
    QFile f(Path("k.xlsx"));
    f.open(QIODevice::ReadOnly);
    return f.readAll();
  }();
  // k.xlsx already has Sheet1, the default name, so skip mode drops it. s.xlsx is written to a
  // copy with the fixed suffix, and the source is left as it was.
  Add({Path("k.xlsx"), Path("s.xlsx")}, {{"rowDupMode", "跳过"}, {"rowSaveMode", "另存为副本"}});
  EXPECT_EQ(FEngine->Plan()[0].StatusText, QStringLiteral("重名（跳过）"));
  EXPECT_EQ(FEngine->Counter("skipped"), 1);
  EXPECT_EQ(FEngine->Counter("succeeded"), 1);
  EXPECT_EQ(FEngine->Created(), QStringList{Path("s_副本.xlsx")});
  EXPECT_EQ(SheetNames(Path("s_副本.xlsx")), (QStringList{"A", "Sheet1"}));
  EXPECT_EQ(SheetNames(Path("s.xlsx")), QStringList{"A"});
  QFile f(Path("k.xlsx"));
  f.open(QIODevice::ReadOnly);
  EXPECT_EQ(f.readAll(), before);
}

TEST_F(SheetAddEngine, OptionChecks) {
  struct TCase {
    TOptions Options;
    const char *Message;
  };
  // Empty options give an empty message.
  const std::vector<TCase> cases = {
      {{{"rowNameMode", "直接输入名称列表"}, {"rowFixedNames", " ; "}}, "新表名列表为空，请检查命名方式、数量或名称来源。"},
      {{{"rowInsertPos", "指定表之后"}}, "已选择\"指定表之前/之后\"，请填写锚点表名。"},
      {{{"rowContentSrc", "复制本簿现有表"}}, "已选择\"复制本簿现有表\"，请填写模板表名。"},
      {{}, ""},
  };
  for (const TCase &c : cases) {
    TSheetAddEngine engine;
    engine.InitRows();
    for (const auto &[row, value] : c.Options)
      engine.Rows().SetValue(row, value);
    EXPECT_EQ(engine.CheckOptions(), QString::fromUtf8(c.Message));
  }
}

} // namespace
