// The advanced search dialog offscreen: options kept between openings (keyword excepted), the
// input checks and their boxes, a search with its caption, list and results workbook, double-click
// opening a hit, and the workbooks with hits handed back.

#include "core/FileSafety.h"
#include "core/LogImpl.h"
#include "core/Settings.h"
#include "sheet/Workbook.h"
#include "tools/XlsSearchFrm.h"
#include "widgets/MessageBoxes.h"
#include "widgets/PropertyGrid.h"

#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

namespace {

// Records the last call of the open-workbook callback. The -2 defaults differ from both -1 (the
// results workbook) and real zero-based cells, so an untouched record stands out.
struct TOpened {
  QString Path, Sheet;
  int Row = -2, Col = -2;
};

} // namespace

class TXlsSearchFrmTest : public QObject {
  Q_OBJECT

private:
  std::unique_ptr<QTemporaryDir> FTmp;
  QString Tmp(const QString &AName) const { return FTmp->filePath(AName); }

  // Finds a grid row by name and fails the test, naming the row, if it is missing.
  static void SetRow(TXlsSearchForm &AForm, const char *ARow, const QString &AText) {
    TPropertyRow *row = AForm.Grid()->Row(QString::fromLatin1(ARow));
    QVERIFY2(row, ARow);
    row->SetText(AText);
    AForm.edRowChange(row); // as a keystroke would
  }

  // Puts each text in column 0 of the first sheet, one per row. So a.xlsx gets 客户 in A1 and 北京客户
  // in A2.
  void WriteBook(const QString &APath, const QStringList &ATexts) {
    TWorkbook wb;
    for (int r = 0; r < ATexts.size(); ++r) wb.Sheet(0).SetString(r, 0, ATexts[r]);
    SaveSpreadSheetAtomic(&wb, APath);
  }

private slots:
  // Runs before each test. A fresh temporary folder gives each test an empty settings file, and
  // message boxes are recorded instead of shown. The three workbooks give three cells containing
  // 客户 in contains mode: A1 and A2 of a.xlsx, and A1 of c.xlsx; b.xlsx has none.
  void init() {
    FTmp = std::make_unique<QTemporaryDir>();
    TMessageBoxes::SetTestMode(true);
    TMessageBoxes::ClearShown();
    TBaseDialogForm::SetSettingsPath(Tmp("Tabulyx.ini"));
    WriteBook(Tmp("a.xlsx"), {"客户", "北京客户", "x"});
    WriteBook(Tmp("b.xlsx"), {"无关"});
    WriteBook(Tmp("c.xlsx"), {"客户"});
  }
  // Clears the settings path so later forms do not write into the removed temporary folder.
  void cleanup() { TBaseDialogForm::SetSettingsPath(QString()); }

  void optionsAreKeptButNotTheKeyword() {
    {
      // The form lives in its own block so its destructor runs, and stores the options, before the
      // ini file is read below.
      TXlsSearchForm form;
      QCOMPARE(form.windowTitle(), QStringLiteral("高级搜索"));
      QCOMPARE(form.btnOK->text(), QStringLiteral("搜索"));
      QCOMPARE(form.Grid()->Row("rowMatchMode")->Text(), QStringLiteral("包含"));
      QCOMPARE(form.Grid()->Row("rowSearchValue")->Text(), QStringLiteral("True"));
      QCOMPARE(form.Grid()->Row("rowMaxResults")->Text(), QStringLiteral("2000"));
      QVERIFY(form.Grid()->Row("rowExportPath")->Text().endsWith(QStringLiteral("search_results.xlsx")));
      SetRow(form, "rowKeyword", "abc");
      SetRow(form, "rowMatchMode", "正则表达式");
      SetRow(form, "rowMatchCase", "True");
      SetRow(form, "rowSearchFormula", "True");
      SetRow(form, "rowScope", "全部工作簿");
      SetRow(form, "rowMaxResults", "15");
      SetRow(form, "rowExportPath", Tmp("out.xlsx"));
      form.btnCancel->click();
    }
    const TIniFile ini(Tmp("Tabulyx.ini"));
    QCOMPARE(ini.ReadString("XlsSearchForm", "MatchMode", ""), QStringLiteral("正则表达式"));
    // Booleans are stored as "1" or "0"; SearchComment was never changed, so it keeps 0.
    QCOMPARE(ini.ReadString("XlsSearchForm", "MatchCase", ""), QStringLiteral("1"));
    QCOMPARE(ini.ReadString("XlsSearchForm", "SearchComment", ""), QStringLiteral("0"));
    QCOMPARE(ini.ReadString("XlsSearchForm", "MaxResults", ""), QStringLiteral("15"));
    QVERIFY(!ini.ValueExists("XlsSearchForm", "Keyword"));
    TXlsSearchForm again;
    QCOMPARE(again.Grid()->Row("rowKeyword")->Text(), QString());
    QCOMPARE(again.Grid()->Row("rowMatchMode")->Text(), QStringLiteral("正则表达式"));
    QCOMPARE(again.Grid()->Row("rowMatchCase")->Text(), QStringLiteral("True"));
    QCOMPARE(again.Grid()->Row("rowSearchFormula")->Text(), QStringLiteral("True"));
    QCOMPARE(again.Grid()->Row("rowScope")->Text(), QStringLiteral("全部工作簿"));
    QCOMPARE(again.Grid()->Row("rowMaxResults")->Text(), QStringLiteral("15"));
    QCOMPARE(again.Grid()->Row("rowExportPath")->Text(), Tmp("out.xlsx"));
  }

  void inputChecksShowTheirBoxes() {
    TXlsSearchForm form;
    const QStringList files{Tmp("a.xlsx")};
    struct {
      const char *Name;
      std::function<void(TXlsSearchForm &)> Setup;
      TBoxKind Kind;
      QString Text;
    } cases[] = {
        {"empty keyword", [](TXlsSearchForm &) {}, TBoxKind::bkWarning, QStringLiteral("请输入搜索关键字。")},
        {"no target", [](TXlsSearchForm &f) {
           SetRow(f, "rowKeyword", "x");
           SetRow(f, "rowSearchValue", "False");
         }, TBoxKind::bkWarning, QStringLiteral("请至少选择一类搜索目标。")},
        {"no workbooks", [](TXlsSearchForm &f) { SetRow(f, "rowSearchValue", "True"); }, TBoxKind::bkWarning,
         QStringLiteral("没有可搜索的工作簿，请先在主文件列表选择工作簿。")},
        {"invalid expression", [&files](TXlsSearchForm &f) {
           f.SetAllFiles(&files);
           SetRow(f, "rowKeyword", "(a");
           SetRow(f, "rowMatchMode", "正则表达式");
         }, TBoxKind::bkError, QStringLiteral("正则表达式无效：")},
    };
    // The cases run in order on one form, each building on the state left by the last. The second
    // sets a keyword but turns values off. The third turns values back on while no files are set.
    // The fourth supplies files and the unbalanced pattern "(a".
    for (auto &c : cases) {
      TMessageBoxes::ClearShown();
      c.Setup(form);
      form.btnOK->click();
      QVERIFY2(TMessageBoxes::Shown().size() == 1, c.Name);
      QCOMPARE(TMessageBoxes::Shown().at(0).Kind, c.Kind);
      // Only the start is compared because the regex error box goes on past the fixed text.
      QVERIFY2(TMessageBoxes::Shown().at(0).Text.startsWith(c.Text), c.Name);
      QCOMPARE(form.lstBook->topLevelItemCount(), 0);
    }
  }

  void searchListsExportsOpensAndHandsBackHits() {
    TRecordingLog log;
    TXlsSearchForm form;
    TOpened opened;
    int opens = 0;
    form.SetOpenWorkbook([&](const QString &APath, const QString &ASheet, int ARow, int ACol) {
      opened = {APath, ASheet, ARow, ACol};
      ++opens;
    });
    // Six entries are given: a case-only duplicate, a text file and a blank among them. The log
    // below counts 3 workbooks.
    const QStringList all{Tmp("a.xlsx"), Tmp("b.xlsx"), Tmp("A.XLSX"), Tmp("c.xlsx"), Tmp("notes.txt"), " "};
    const QStringList none;
    form.SetAllFiles(&all);
    form.SetSelectedFiles(&none); // nothing selected: all workbooks are searched
    QVERIFY(log.Has(QStringLiteral("高级搜索：全部 3 簿，选中 0 簿")));
    SetRow(form, "rowKeyword", "客户");
    // The folder sub does not exist yet; the file check after the search shows that the export
    // creates it.
    SetRow(form, "rowExportPath", Tmp("sub/res.xlsx"));
    form.btnOK->click();
    QCOMPARE(form.windowTitle(), QStringLiteral("高级搜索 - 命中 3 条"));
    QCOMPARE(form.lstBook->topLevelItemCount(), 3);
    // Item 1 is the second hit, a.xlsx cell A2. Column 0 holds its running number.
    QCOMPARE(form.lstBook->topLevelItem(1)->text(0), QStringLiteral("2"));
    QCOMPARE(form.lstBook->topLevelItem(1)->text(1), QStringLiteral("a.xlsx"));
    QCOMPARE(form.lstBook->topLevelItem(1)->text(3), QStringLiteral("A2"));
    QCOMPARE(form.lstBook->topLevelItem(1)->text(5), QStringLiteral("北京客户"));
    QVERIFY(log.Has(QStringLiteral("高级搜索完成：关键字\"客户\"，命中 3 条")));
    // The results workbook was written and opened.
    QVERIFY(QFileInfo::exists(Tmp("sub/res.xlsx")));
    QCOMPARE(opens, 1);
    QCOMPARE(opened.Path, Tmp("sub/res.xlsx"));
    // Row -1 marks the results workbook being opened with no cell to jump to.
    QCOMPARE(opened.Row, -1);

    form.lstBook->setCurrentItem(form.lstBook->topLevelItem(1));
    form.lstBookDblClick();
    QCOMPARE(opens, 2);
    QCOMPARE(opened.Path, Tmp("a.xlsx"));
    QCOMPARE(opened.Sheet, QStringLiteral("Sheet1"));
    // A2 is handed on zero-based, as row 1 and column 0.
    QCOMPARE(opened.Row, 1);
    QCOMPARE(opened.Col, 0);

    QStringList hits;
    form.GetHitFiles(&hits);
    // Only workbooks with hits come back: b.xlsx had none.
    QCOMPARE(hits, (QStringList{Tmp("a.xlsx"), Tmp("c.xlsx")}));

    // A hit whose workbook is gone: a warning, nothing opened.
    QFile::remove(Tmp("c.xlsx"));
    // Item 2 is the hit in c.xlsx, whose file was just removed.
    form.lstBook->setCurrentItem(form.lstBook->topLevelItem(2));
    form.lstBookDblClick();
    QCOMPARE(opens, 2);
    QCOMPARE(TMessageBoxes::Shown().last().Text, QStringLiteral("文件不存在：") + Tmp("c.xlsx"));

    // Selected files only, a limit, and no selection handed back.
    const QStringList selected{Tmp("a.xlsx")};
    form.SetSelectedFiles(&selected);
    SetRow(form, "rowMaxResults", "1");
    SetRow(form, "rowSelectHits", "False");
    SetRow(form, "rowExportPath", "");
    // With an empty export path nothing is written or opened, so the open count stays 2. The limit
    // of 1 stops the search at the first hit, and the caption says so.
    form.btnOK->click();
    QCOMPARE(form.windowTitle(), QStringLiteral("高级搜索 - 命中 1 条(已达上限)"));
    QCOMPARE(opens, 2);
    form.GetHitFiles(&hits);
    QVERIFY(hits.isEmpty());
  }

  void exportIntoAFileInsteadOfAFolderFailsWithBoxes() {
    TRecordingLog log;
    TXlsSearchForm form;
    const QStringList all{Tmp("a.xlsx")};
    form.SetAllFiles(&all);
    // A plain file named blocker stands where the export needs a folder.
    QVERIFY(TestWrite(Tmp("blocker"), "x"));
    SetRow(form, "rowKeyword", "客户");
    SetRow(form, "rowExportPath", Tmp("blocker/res.xlsx"));
    form.btnOK->click();
    // Both hits in a.xlsx stay listed even though the export failed.
    QCOMPARE(form.lstBook->topLevelItemCount(), 2); // the results stay
    QVERIFY(log.Has(QStringLiteral("导出搜索结果 XLSX 失败：")));
    QVERIFY(TMessageBoxes::Shown().size() >= 1);
    QVERIFY(TMessageBoxes::Shown().last().Text.startsWith(QStringLiteral("导出失败：")));
  }

private:
  // Installs its own logger as the global one for its lifetime and keeps every line the logger
  // hands it. The destructor clears the global pointer again.
  class TRecordingLog : public TLogViewSink {
  public:
    TRecordingLog() { GLogger = &FLogger; }
    ~TRecordingLog() override { GLogger = nullptr; }
    void AppendLogLine(const QString &ALine, TLogLevel) override { FLines << ALine; }
    void ClearLog() override {}
    // Matches any part of a line, so a check can ignore what follows a fixed prefix.
    bool Has(const QString &APart) const {
      for (const QString &l : FLines)
        if (l.contains(APart)) return true;
      return false;
    }

  private:
    QStringList FLines;
    // Declared after FLines, so the list exists when the logger is built with this object as its
    // sink.
    TLogger FLogger{this, QString()};
  };

  // True only when the file opens and every byte is written.
  static bool TestWrite(const QString &APath, const QByteArray &ABytes) {
    QFile f(APath);
    return f.open(QIODevice::WriteOnly) && f.write(ABytes) == ABytes.size();
  }
};

// The .moc include is needed because the class with Q_OBJECT is declared in this source file.
QTEST_MAIN(TXlsSearchFrmTest)
#include "XlsSearchFrmTest.moc"
