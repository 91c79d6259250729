// The sheet merge dialog offscreen, driven through its grid rows by name: defaults and couplings,
// the plan following each keystroke, the scan repeated only for the header-row count, the OK
// checks and the close rule.

#include "MergeFixtures.h"
#include "operations/sheet/SheetMergeEngine.h"
#include "operations/sheet/SheetMergeFrm.h"
#include "scan/WorkbookScan.h"
#include "widgets/MessageBoxes.h"
#include "widgets/PropertyGrid.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

class TSheetMergeFormTest : public QObject {
  Q_OBJECT

private:
  std::unique_ptr<QTemporaryDir> FDir;
  std::unique_ptr<TSheetMergeForm> FForm;

  QString Path(const QString &AName) const { return FDir->filePath(AName); }
  TPropertyRow *Row(const char *AName) const { return FForm->Grid()->Row(QString::fromLatin1(AName)); }
  void Open(const QStringList &APaths) {
    FForm = std::make_unique<TSheetMergeForm>();
    FForm->SetSourceFiles(&APaths);
    FForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(FForm.get()));
  }
  QString Status(int ARow) const { return FForm->lstBook->topLevelItem(ARow)->text(5); }
  QStringList Boxes() const {
    QStringList texts;
    for (const TShownBox &box : TMessageBoxes::Shown())
      texts << box.Text;
    return texts;
  }

private slots:
  void initTestCase() {
    TMessageBoxes::SetTestMode(true);
    FDir = std::make_unique<QTemporaryDir>();
    TBaseDialogForm::SetSettingsPath(Path("Tabulyx.ini"));
  }
  void init() { TMessageBoxes::ClearShown(); }
  void cleanup() { FForm.reset(); }

  // Checks the grid's row order, default texts and read-only flags, then the two couplings: the
  // save mode locks or unlocks the backup row, and the source-column checkbox locks the
  // column-name row.
  void rowsDefaultsAndCouplings() {
    Open({});
    QStringList rows;
    // Each row becomes "name=text", with "(ro)" added when read-only, so order, defaults and locks
    // are compared in one list; by default no row is read-only.
    for (TPropertyRow *row : FForm->Grid()->Rows())
      rows << row->Name() + u'=' + row->Text() + (row->ReadOnly() ? QStringLiteral("(ro)") : QString());
    QCOMPARE(rows, (QStringList{"rowNewSheetName=合并结果", "rowHeaderRows=1", "rowAddSourceCol=True",
                                "rowSourceColName=来源表", "rowSkipEmptyRows=True", "rowSkipHidden=True",
                                "rowSaveMode=原地保存(覆盖原文件)", "rowBackup=True", "rowAddToList=True"}));
    QCOMPARE(Row("rowSaveMode")->Caption(), QStringLiteral("保存方式"));
    QCOMPARE(FForm->windowTitle(), QStringLiteral("工作表合并"));
    QCOMPARE(FForm->GetIniSectionName(), QStringLiteral("SheetMergeForm"));

    // FocusWidget gives the row's editor; focusing the combo lets key clicks change its index the
    // way a user would.
    auto *combo = qobject_cast<QComboBox *>(Row("rowSaveMode")->FocusWidget());
    combo->setFocus();
    // Down leaves the in-place save mode, which makes the backup row read-only; Up returns to it
    // and unlocks the row again.
    QTest::keyClick(combo, Qt::Key_Down);
    QVERIFY(Row("rowBackup")->ReadOnly());
    QTest::keyClick(combo, Qt::Key_Up);
    QVERIFY(!Row("rowBackup")->ReadOnly());

    // The click turns the checkbox from its default True to False; the engine's row reads false at
    // once, without pressing OK.
    QTest::mouseClick(Row("rowAddSourceCol")->FocusWidget(), Qt::LeftButton);
    QVERIFY(Row("rowSourceColName")->ReadOnly());
    QCOMPARE(FForm->Engine().Rows().ReadRowBool("rowAddSourceCol"), false);
  }

  void planFollowsKeystrokesAndScansOnlyForHeaderRows() {
    const QString book = Path("plan.xlsx");
    WriteBook(book, {{"A", {{"H", "I"}, {"1", "2"}}}, {"B", {{"H", "J"}, {"3", "4"}}}});
    // ScanFileReads is a running total for the whole process, so every check compares the
    // difference from reads0.
    const qint64 reads0 = ScanFileReads();
    Open({book});
    QCOMPARE(ScanFileReads() - reads0, qint64(1));
    Open({book}); // a second dialog on the same unchanged file: answered from the cache
    QCOMPARE(ScanFileReads() - reads0, qint64(1));
    QCOMPARE(FForm->lstBook->topLevelItemCount(), 1);
    QCOMPARE(FForm->lstBook->topLevelItem(0)->text(0), QStringLiteral("1"));
    QCOMPARE(FForm->lstBook->topLevelItem(0)->text(4), QStringLiteral("4列 / 约2行"));

    auto *name = qobject_cast<QLineEdit *>(Row("rowNewSheetName")->FocusWidget());
    // Selecting all first makes the typed "S" replace the default name.
    name->selectAll();
    QTest::keyClicks(name, "S");
    QCOMPARE(Status(0), QStringLiteral("将新建[S]于首位"));
    // The "/" reaches the plan as "_", so the planned sheet name never carries that character.
    QTest::keyClicks(name, "/");
    QCOMPARE(Status(0), QStringLiteral("将新建[S_]于首位"));
    // Removing the source column drops the count to 3 columns, yet the read count stays at 1: this
    // option only re-plans.
    QTest::mouseClick(Row("rowAddSourceCol")->FocusWidget(), Qt::LeftButton);
    QCOMPARE(FForm->lstBook->topLevelItem(0)->text(4), QStringLiteral("3列 / 约2行"));
    QCOMPARE(ScanFileReads() - reads0, qint64(1));

    auto *spin = qobject_cast<QSpinBox *>(Row("rowHeaderRows")->FocusWidget());
    spin->setFocus();
    // Two header rows turn both rows of each sheet into header, giving the keys H/1, I/2, H/3, J/4
    // (4 columns) and no data rows; this is the one option that reads the file again.
    QTest::keyClick(spin, Qt::Key_Up);
    QCOMPARE(ScanFileReads() - reads0, qint64(2));
    QCOMPARE(FForm->lstBook->topLevelItem(0)->text(4), QStringLiteral("4列 / 约0行"));
    QTest::keyClick(spin, Qt::Key_Down); // back to 1: that scan is cached
    QCOMPARE(ScanFileReads() - reads0, qint64(2));

    FForm->hide();
    FForm->show(); // shown again without new sources: no scan
    QCOMPARE(ScanFileReads() - reads0, qint64(2));
  }

  void okChecksAndCloseRule() {
    Open({});
    // With no sources, OK only shows a box; the dialog stays open.
    FForm->btnOK->click();
    QCOMPARE(Boxes(), QStringList{"没有可合并的目标工作簿，请先在主文件列表选择。"});
    QVERIFY(FForm->isVisible());

    const QString one = Path("one.xlsx");
    WriteBook(one, {{"S", {{"H"}, {"1"}}}});
    // One real book and one missing path. SetText changes only the row, so edRowChange is called
    // to run the update a user's edit would.
    Open({one, Path("missing.xlsx")});
    Row("rowNewSheetName")->SetText(" ''");
    FForm->edRowChange(Row("rowNewSheetName"));
    // Any box raised while opening is cleared, so only the boxes from the OK click are compared.
    TMessageBoxes::ClearShown();
    FForm->btnOK->click();
    // Only the name message appears, even though one source is missing: the name is checked first.
    QCOMPARE(Boxes(), QStringList{"新工作表名称非法或为空，请修改。"});

    Open({Path("missing.xlsx")});
    TMessageBoxes::ClearShown();
    FForm->btnOK->click();
    QCOMPARE(Boxes(), QStringList{"所有目标工作簿都不可用(只读/加载失败)，无法合并。"});

    // A book with a single sheet has nothing to merge, so the run ends with a box and result stays
    // 0.
    Open({one}); // runs, but nothing merges: the dialog stays open
    TMessageBoxes::ClearShown();
    FForm->btnOK->click();
    QCOMPARE(Boxes(), QStringList{"没有工作簿被成功合并(可能均无可合并的多个工作表)，详见日志。"});
    QVERIFY(FForm->isVisible());
    QCOMPARE(FForm->result(), 0);

    const QString good = Path("good.xlsx");
    // Two sheets make the merge succeed. Under the default in-place mode the one modified file is
    // the source itself.
    WriteBook(good, {{"A", {{"H"}, {"1"}}}, {"B", {{"H"}, {"2"}}}});
    Open({good});
    TMessageBoxes::ClearShown();
    FForm->btnOK->click();
    QVERIFY(Boxes().isEmpty());
    QCOMPARE(FForm->result(), int(QDialog::Accepted));
    QStringList modified;
    FForm->GetModifiedFiles(&modified);
    QCOMPARE(modified, QStringList{good});
  }
};

QTEST_MAIN(TSheetMergeFormTest)
#include "SheetMergeFormTest.moc"
