// The workbook operation dialogs offscreen, driven through their grid rows by name: defaults and
// couplings, the OK checks with their boxes, the run and the files handed back.

#include "../sheet/MergeFixtures.h"
#include "operations/book/BookAddEngine.h"
#include "operations/book/BookAddFrm.h"
#include "operations/book/BookMergeEngine.h"
#include "operations/book/BookMergeFrm.h"
#include "operations/book/BookSplitEngine.h"
#include "operations/book/BookSplitFrm.h"
#include "scan/WorkbookScan.h"
#include "widgets/MessageBoxes.h"
#include "sheet/Workbook.h"
#include "widgets/PropertyGrid.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

// Qt Test class that opens each dialog offscreen. Message boxes run in test mode, where each box
// is recorded and can be read back through Shown(), and the settings file lives in the temporary
// folder.
class TBookFormsTest : public QObject {
  Q_OBJECT

private:
  // Created once in initTestCase and shared by every slot, so each slot uses its own file names.
  std::unique_ptr<QTemporaryDir> FDir;

  QString Path(const QString &AName) const { return FDir->filePath(AName); }
  static TPropertyRow *Row(TBatchDialogForm &AForm, const char *AName) { return AForm.Grid()->Row(QString::fromLatin1(AName)); }
  // Open hands the paths to the form, shows it and returns nullptr if the window is never exposed;
  // splitRowsAndCouplings checks the result with QVERIFY.
  template <typename TForm>
  std::unique_ptr<TForm> Open(const QStringList &APaths) {
    auto form = std::make_unique<TForm>();
    form->SetSourceFiles(&APaths);
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get()))
      return nullptr;
    return form;
  }
  // Texts of the boxes recorded since the last ClearShown; clearing right before a click makes the
  // comparison cover only that click's box.
  static QStringList Boxes() {
    QStringList texts;
    for (const TShownBox &box : TMessageBoxes::Shown())
      texts << box.Text;
    return texts;
  }
  // Each row becomes name=text with "(ro)" for read-only rows, so defaults and read-only couplings
  // are checked in one comparison.
  static QStringList RowStates(TBatchDialogForm &AForm) {
    QStringList rows;
    for (TPropertyRow *row : AForm.Grid()->Rows())
      rows << row->Name() + u'=' + row->Text() + (row->ReadOnly() ? QStringLiteral("(ro)") : QString());
    return rows;
  }
  // Sets the text and calls edRowChange as an edit in the grid would, so couplings and the plan
  // list update just as for a user edit.
  static void Type(TBatchDialogForm &AForm, const char *ARow, const QString &AText) {
    TPropertyRow *row = Row(AForm, ARow);
    row->SetText(AText);
    AForm.edRowChange(row);
  }

private slots:
  void initTestCase() {
    TMessageBoxes::SetTestMode(true);
    FDir = std::make_unique<QTemporaryDir>();
    TBaseDialogForm::SetSettingsPath(Path("Tabulyx.ini"));
  }
  // Runs before every slot, so recorded boxes and queued answers from one slot never reach the
  // next.
  void init() {
    TMessageBoxes::ClearShown();
    TMessageBoxes::ClearAnswers();
  }

  void splitRowsAndCouplings() {
    const QString book = Path("s.xlsx");
    WriteBook(book, {{"A", {{"1"}}}, {"B", {{"2"}}}});
    auto form = Open<TBookSplitForm>({book});
    QVERIFY(form);
    QCOMPARE(form->windowTitle(), QStringLiteral("工作簿拆分"));
    QCOMPARE(form->GetIniSectionName(), QStringLiteral("BookSplitForm"));
    // In source-folder mode the unified folder, sub-folder name and per-source switch are
    // read-only, and the index width stays read-only while the name template has no {index}.
    QCOMPARE(RowStates(*form),
             (QStringList{"rowOutDirMode=源文件同目录", "rowOutDir=" + FDir->path() + "(ro)", "rowSubDirName={book}_split(ro)",
                          "rowPerSourceSubDir=True(ro)", "rowFileNameTpl={book}_{sheet}", "rowOutExt=与源相同",
                          "rowIndexWidth=2(ro)", "rowSkipEmpty=True", "rowSkipHidden=False", "rowSheetFilter=",
                          "rowKeepFormat=True", "rowKeepSheetName=True", "rowDupMode=加序号", "rowAddToList=True"}));
    auto *mode = qobject_cast<QComboBox *>(Row(*form, "rowOutDirMode")->FocusWidget());
    mode->setFocus();
    // Key Down moves to the next folder mode, the unified folder, where the folder and per-source
    // switch become editable. A second Down brings the mode that locks the folder again and opens
    // the sub-folder name.
    QTest::keyClick(mode, Qt::Key_Down);
    QVERIFY(!Row(*form, "rowOutDir")->ReadOnly());
    QVERIFY(!Row(*form, "rowPerSourceSubDir")->ReadOnly());
    QTest::keyClick(mode, Qt::Key_Down);
    QVERIFY(Row(*form, "rowOutDir")->ReadOnly());
    QVERIFY(!Row(*form, "rowSubDirName")->ReadOnly());
    auto *tpl = qobject_cast<QLineEdit *>(Row(*form, "rowFileNameTpl")->FocusWidget());
    tpl->setFocus();
    tpl->selectAll();
    QTest::keyClicks(tpl, "{index}");
    QVERIFY(!Row(*form, "rowIndexWidth")->ReadOnly());
    // Once the template uses {index}, the width row opens and the output path shown in column 4
    // pads the index to two digits: s_split/s/01.xlsx.
    QCOMPARE(form->lstBook->topLevelItem(0)->text(4), Path("s_split/s/01.xlsx"));

    // The folder button of the unified folder.
    TFileDialogs::SetNextFileNames({Path("picked")});
    emit form->Grid()->RowButtonClick(Row(*form, "rowOutDir"));
    QCOMPARE(form->Engine().Rows().Value("rowOutDir"), Path("picked"));
    QCOMPARE(TMessageBoxes::Shown().last().Caption, QStringLiteral("选择统一输出目录"));
  }

  void splitOkChecksRescanAndResults() {
    auto empty = Open<TBookSplitForm>({});
    empty->btnOK->click();
    QCOMPARE(Boxes(), QStringList{"没有可拆分的源工作簿，请先在主文件列表选择。"});

    const QString book = Path("ok.xlsx");
    WriteBook(book, {{"A", {{"1"}}}, {"B", {{"2"}}}});
    auto form = Open<TBookSplitForm>({book});
    Type(*form, "rowOutDirMode", "统一目录");
    // Unified-folder mode with a blank folder is refused at OK before anything else is checked.
    Type(*form, "rowOutDir", " ");
    TMessageBoxes::ClearShown();
    form->btnOK->click();
    QCOMPARE(Boxes(), QStringList{"请指定统一输出目录。"});
    Type(*form, "rowOutDirMode", "源文件同目录");
    Type(*form, "rowFileNameTpl", "  ");
    TMessageBoxes::ClearShown();
    form->btnOK->click();
    QCOMPARE(Boxes(), QStringList{"文件名模板不能为空。"});
    Type(*form, "rowFileNameTpl", "{sheet}");
    // The filter "none" matches no sheet, so every sheet is skipped and OK refuses with the
    // all-skipped box.
    Type(*form, "rowSheetFilter", "none");
    TMessageBoxes::ClearShown();
    form->btnOK->click();
    QCOMPARE(Boxes(), QStringList{"所有工作表都被规则跳过(单表簿/空表/隐藏/过滤/重名)，请调整设置后重试。"});
    Type(*form, "rowSheetFilter", "");

    // The file changes after the dialog showed its plan: OK scans again and splits what is there now.
    WriteBook(book, {{"A", {{"1"}}}, {"B", {{"2"}}}, {"C", {{"3"}}}});
    QFile::remove(Path("A.xlsx"));
    TMessageBoxes::ClearShown();
    form->btnOK->click();
    QVERIFY(Boxes().isEmpty());
    QCOMPARE(form->result(), int(QDialog::Accepted));
    QStringList split;
    form->GetSplitFiles(&split);
    QCOMPARE(split, (QStringList{Path("A.xlsx"), Path("B.xlsx"), Path("C.xlsx")}));
    // After the run, turning the add-to-list row off makes GetSplitFiles return nothing.
    Type(*form, "rowAddToList", "False");
    form->GetSplitFiles(&split);
    QVERIFY(split.isEmpty());
  }

  void mergeRowsChecksAndResult() {
    const QString a = Path("ma.xlsx");
    const QString b = Path("mb.xlsx");
    WriteBook(a, {{"S", {{"1"}}}});
    WriteBook(b, {{"S", {{"2"}}}});
    auto one = Open<TBookMergeForm>({a});
    QCOMPARE(one->windowTitle(), QStringLiteral("工作簿合并"));
    // The default target, 合并结果.xlsx, sits beside the first source; with one source OK refuses with
    // the two-workbook box.
    QCOMPARE(RowStates(*one), (QStringList{"rowTargetFile=" + Path("合并结果.xlsx"), "rowSheetNaming=源文件名_表名",
                                           "rowSheetDupMode=加序号", "rowKeepFormat=True", "rowAddToList=True"}));
    one->btnOK->click();
    QCOMPARE(Boxes(), QStringList{"工作簿合并需要至少 2 个源工作簿，本次仅选择了 1 个。\r\n请在主文件列表中选中 2 个及以上工作簿后重试。"});

    auto form = Open<TBookMergeForm>({a, b});
    QCOMPARE(form->lstBook->topLevelItemCount(), 2);
    QCOMPARE(form->lstBook->topLevelItem(1)->text(3), QStringLiteral("1行×1列"));
    Type(*form, "rowSheetNaming", "源工作表名");
    // With source sheet names both sheets are called S, so the second row's target in column 4
    // becomes S_1.
    QCOMPARE(form->lstBook->topLevelItem(1)->text(4), QStringLiteral("S_1"));
    TFileDialogs::SetNextFileNames({Path("out/picked")});
    emit form->Grid()->RowButtonClick(Row(*form, "rowTargetFile"));
    // The picked name has no extension and gets .xlsx; the out folder does not exist until the run
    // creates it.
    QCOMPARE(form->Engine().Rows().Value("rowTargetFile"), Path("out/picked.xlsx"));
    QCOMPARE(TMessageBoxes::Shown().last().Caption, QStringLiteral("指定合并结果工作簿"));
    TMessageBoxes::ClearShown();
    form->btnOK->click();
    QVERIFY(Boxes().isEmpty());
    QCOMPARE(form->result(), int(QDialog::Accepted));
    QCOMPARE(form->GetMergedFile(), Path("out/picked.xlsx"));
    QVERIFY(QFile::exists(Path("out/picked.xlsx")));

    // A failed merge keeps the dialog open with an error box.
    auto failing = Open<TBookMergeForm>({a, b});
    // A target under the file ma.xlsx makes the run fail: an error box is shown and the dialog
    // stays visible.
    Type(*failing, "rowTargetFile", a + "/x.xlsx");
    TMessageBoxes::ClearShown();
    failing->btnOK->click();
    QCOMPARE(TMessageBoxes::Shown().last().Text, QStringLiteral("合并失败，详见日志。"));
    QCOMPARE(TMessageBoxes::Shown().last().Kind, TBoxKind::bkError);
    QVERIFY(failing->isVisible());
  }

  void addCategoriesChecksAndRun() {
    TBookAddForm form;
    // A blank default folder still plans ten numbered names, each with the no-folder status. The
    // numbered category is open, the txt category closed, and its file row read-only.
    form.SetDefaultDir(" ");
    QCOMPARE(form.windowTitle(), QStringLiteral("批量新建工作簿"));
    QCOMPARE(form.lstBook->topLevelItemCount(), 10);
    QCOMPARE(form.lstBook->topLevelItem(0)->text(2), QStringLiteral("未选择目标目录"));
    QVERIFY(form.Grid()->CategoryExpanded(TBookAddEngine::CategoryNumbered()));
    QVERIFY(!form.Grid()->CategoryExpanded(TBookAddEngine::CategoryTxt()));
    QVERIFY(Row(form, "cxdtrwTxtFile")->ReadOnly());
    form.btnOK->click();
    QCOMPARE(Boxes(), QStringList{"请选择目标目录"});

    const QString dir = Path("add");
    // Setting a real folder replans, and the tenth name, 10.xlsx, now has the create status.
    form.SetDefaultDir(dir);
    QCOMPARE(form.lstBook->topLevelItem(9)->text(1), QStringLiteral("10.xlsx"));
    QCOMPARE(form.lstBook->topLevelItem(9)->text(2), QStringLiteral("将创建"));
    auto *mode = qobject_cast<QComboBox *>(Row(form, "cxdtrwNameMode")->FocusWidget());
    mode->setFocus();
    // Key Down switches to txt names: the categories swap, the count row locks, and with no text
    // file the plan is empty, so OK refuses. Key Up returns to numbered names.
    QTest::keyClick(mode, Qt::Key_Down);
    QVERIFY(form.Grid()->CategoryExpanded(TBookAddEngine::CategoryTxt()));
    QVERIFY(!form.Grid()->CategoryExpanded(TBookAddEngine::CategoryNumbered()));
    QVERIFY(Row(form, "cxdtrwCount")->ReadOnly());
    QCOMPARE(form.lstBook->topLevelItemCount(), 0);
    TMessageBoxes::ClearShown();
    form.btnOK->click();
    QCOMPARE(Boxes(), QStringList{"没有可创建的工作簿，请检查命名方式、数量或重名设置。"});
    QTest::keyClick(mode, Qt::Key_Up);

    // A missing template is reported as an error box with the path.
    Type(form, "cxdtrwTemplate", Path("none.xlsx"));
    TMessageBoxes::ClearShown();
    form.btnOK->click();
    QCOMPARE(Boxes(), QStringList{"模板文件不存在：" + Path("none.xlsx")});
    QCOMPARE(TMessageBoxes::Shown().last().Kind, TBoxKind::bkError);
    const QString tpl = Path("tpl.xlsx");
    WriteBook(tpl, {{"模板", {{"标题"}}}});
    // The template is picked through the row button with a queued name. The run creates the add
    // folder with 1.xlsx and 2.xlsx, and the second file carries the template's sheet name and
    // title cell.
    TFileDialogs::SetNextFileNames({tpl});
    emit form.Grid()->RowButtonClick(Row(form, "cxdtrwTemplate"));
    Type(form, "cxdtrwCount", "2");
    TMessageBoxes::ClearShown();
    form.btnOK->click();
    QVERIFY(Boxes().isEmpty());
    QCOMPARE(form.result(), int(QDialog::Accepted));
    QStringList created;
    form.GetCreatedFiles(&created);
    QCOMPARE(created, (QStringList{dir + "/1.xlsx", dir + "/2.xlsx"}));
    TWorkbook book;
    book.LoadFromFile(created.at(1));
    QCOMPARE(book.Sheet(0).Name(), QStringLiteral("模板"));
    QCOMPARE(book.Sheet(0).AsString(0, 0), QStringLiteral("标题"));
  }
};

// QTEST_MAIN builds the application and runs every private slot in order; the moc include is
// needed because the Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(TBookFormsTest)
#include "BookFormsTest.moc"
