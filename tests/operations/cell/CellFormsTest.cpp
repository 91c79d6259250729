// The cell dialogs offscreen, driven through their grid rows: the naming mode's couplings and the
// count row following the list, the header row's re-scan, and OK's checks and run.

#include "../sheet/MergeFixtures.h"
#include "operations/cell/CellAddEngine.h"
#include "operations/cell/CellAddFrm.h"
#include "operations/cell/CellCleanFrm.h"
#include "operations/cell/CellSplitEngine.h"
#include "operations/cell/CellSplitFrm.h"
#include "widgets/MessageBoxes.h"
#include "widgets/PropertyGrid.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

class TCellFormsTest : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> FDir;
  QString Path(const QString &AName) const { return FDir->filePath(AName); }

private slots:
  // Message boxes are recorded instead of shown, and dialog settings go to a file in the temporary
  // folder.
  void initTestCase() {
    TMessageBoxes::SetTestMode(true);
    FDir = std::make_unique<QTemporaryDir>();
    TBaseDialogForm::SetSettingsPath(Path("Tabulyx.ini"));
  }
  // Each test starts with no recorded messages, so Shown().last() is always a message from that
  // test.
  void init() { TMessageBoxes::ClearShown(); }

  void addCouplingsCountRowAndHeaderRescan() {
    WriteBook(Path("a.xlsx"), {{"S", {{"title"}, {"Total", "x"}, {"1", "2"}}}});
    TCellAddForm form;
    const QStringList sources{Path("a.xlsx")};
    form.SetSourceFiles(&sources);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.windowTitle(), QStringLiteral("新建列"));
    QVERIFY(form.Grid()->Row("rowColCount")->ReadOnly());
    QVERIFY(!form.Grid()->Row("rowFixedNames")->ReadOnly());

    auto *memo = qobject_cast<QPlainTextEdit *>(form.Grid()->Row("rowFixedNames")->FocusWidget());
    QVERIFY(memo);
    memo->setFocus();
    // The list has a duplicate N1, so the count shown is 2, not 3; in this naming mode the count
    // row only displays the list's length.
    QTest::keyClicks(memo, "N1;N2;N1");
    QCOMPARE(form.Grid()->Row("rowColCount")->Text(), QStringLiteral("2")); // the list's length, shown
    auto *anchor = qobject_cast<QLineEdit *>(form.Grid()->Row("rowAnchorHeader")->FocusWidget());
    anchor->setFocus();
    QTest::keyClicks(anchor, "total");
    QCOMPARE(form.lstBook->topLevelItem(0)->text(6), QStringLiteral("未找到锚点（跳过）")); // header row 1 is "title"
    // Typing names and the anchor did not re-scan the sources; changing the header row below does,
    // raising the count to 2.
    QCOMPARE(form.AddEngine().ScanRuns(), 1);

    auto *spin = qobject_cast<QSpinBox *>(form.Grid()->Row("rowHeaderRow")->FocusWidget());
    QVERIFY(spin);
    spin->setValue(2);
    QCOMPARE(form.AddEngine().ScanRuns(), 2);
    // Row 2 holds "Total" in column A, and the anchor matches it without case.
    QCOMPARE(form.lstBook->topLevelItem(0)->text(4), QStringLiteral("A"));
    QCOMPARE(form.lstBook->topLevelItem(0)->text(6), QStringLiteral("将新建 2 列"));

    auto *mode = qobject_cast<QComboBox *>(form.Grid()->Row("rowNameMode")->FocusWidget());
    mode->setFocus();
    // The next naming mode is prefix and number: the count becomes editable and duplicate handling
    // becomes read-only, while the count of 2 is kept.
    QTest::keyClick(mode, Qt::Key_Down); // prefix and number
    QVERIFY(!form.Grid()->Row("rowColCount")->ReadOnly());
    QVERIFY(form.Grid()->Row("rowDedup")->ReadOnly());
    QCOMPARE(form.lstBook->topLevelItem(0)->text(5), QStringLiteral("新列1, 新列2"));

    form.btnOK->click();
    QCOMPARE(form.result(), int(QDialog::Accepted));
    TWorkbook wb;
    wb.LoadFromFile(Path("a.xlsx"));
    // Row 2 now starts with the two new columns, and the old cells moved right behind them.
    QCOMPARE(ReadGrid(wb.Sheet(0))[1], (QStringList{"新列1", "新列2", "Total", "x"}));
    QStringList modified;
    form.GetModifiedFiles(&modified);
    QCOMPARE(modified, sources);
  }

  void splitAndCleanChecksKeepTheDialogOpen() {
    WriteBook(Path("s.xlsx"), {{"S", {{"Addr"}, {"a,b"}}}});
    TCellSplitForm split;
    const QStringList sources{Path("s.xlsx")};
    split.SetSourceFiles(&sources);
    split.show();
    QVERIFY(QTest::qWaitForWindowExposed(&split));
    split.btnOK->click();
    // OK with no header name shows this message and leaves the dialog open.
    QCOMPARE(TMessageBoxes::Shown().last().Text, QStringLiteral("请填写要拆分的列表头名(将按表头名匹配要拆分的列)。"));
    auto *mode = qobject_cast<QComboBox *>(split.Grid()->Row("rowSplitMode")->FocusWidget());
    mode->setFocus();
    // In the next split mode the delimiter no longer applies, so its row becomes read-only.
    QTest::keyClick(mode, Qt::Key_Down);
    QVERIFY(split.Grid()->Row("rowDelimiter")->ReadOnly());
    QVERIFY(split.isVisible());

    TCellCleanForm clean;
    clean.SetSourceFiles(&sources);
    clean.show();
    QVERIFY(QTest::qWaitForWindowExposed(&clean));
    QCOMPARE(clean.lstBook->topLevelItem(0)->text(3), QStringLiteral("2行×1列"));
    // Clicking the three default rules turns them off, leaving no rule, so OK is refused with a
    // message.
    for (const char *row : {"rowTrim", "rowRemoveLineBreaks", "rowRemoveInvisible"})
      qobject_cast<QAbstractButton *>(clean.Grid()->Row(row)->FocusWidget())->click();
    clean.btnOK->click();
    QCOMPARE(TMessageBoxes::Shown().last().Text, QStringLiteral("请至少选择一项清洗规则。"));
    QVERIFY(clean.isVisible());
  }
};

QTEST_MAIN(TCellFormsTest)
#include "CellFormsTest.moc"
