// The sheet split and sheet add dialogs offscreen, driven through their grid rows by name: the
// rule row adjusting the templates and re-planning, OK running the split and closing, and the
// sheet add checks keeping the dialog open.

#include "MergeFixtures.h"
#include "operations/sheet/SheetAddFrm.h"
#include "operations/sheet/SheetSplitFrm.h"
#include "widgets/MessageBoxes.h"
#include "widgets/PropertyGrid.h"

#include <QComboBox>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

// Each test builds its dialog on the stack; the temporary folder and the settings file path are
// shared by the whole run.
class TSheetSplitAddFormTest : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> FDir;
  QString Path(const QString &AName) const { return FDir->filePath(AName); }

private slots:
  void initTestCase() {
    TMessageBoxes::SetTestMode(true);
    FDir = std::make_unique<QTemporaryDir>();
    // The dialogs keep their saved settings in the temporary folder.
    TBaseDialogForm::SetSettingsPath(Path("Tabulyx.ini"));
  }
  void init() { TMessageBoxes::ClearShown(); }

  void splitRuleRowAdjustsTemplatesAndOkWritesThePieces() {
    // The city column holds 北京, 上海, 北京. Under the default fixed-row rule that is one block; under
    // the group rule it is two, in first-appearance order.
    WriteBook(Path("销售.xlsx"), {{"S", {{"城市"}, {"北京"}, {"上海"}, {"北京"}}}});
    TSheetSplitForm form;
    const QStringList sources{Path("销售.xlsx")};
    form.SetSourceFiles(&sources);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.windowTitle(), QStringLiteral("工作表拆分"));
    QCOMPARE(form.lstBook->topLevelItemCount(), 1); // one block of up to 1000 rows

    auto *mode = qobject_cast<QComboBox *>(form.Grid()->Row("rowSplitMode")->FocusWidget());
    QVERIFY(mode);
    mode->setFocus();
    QTest::keyClick(mode, Qt::Key_Down); // as a user picks the group rule
    // Picking the group rule swaps the name template to {value}, unlocks the group column and
    // locks the chunk-size row.
    QCOMPARE(form.Grid()->Row("rowNewNameTpl")->Text(), QStringLiteral("{value}"));
    QVERIFY(!form.Grid()->Row("rowGroupCol")->ReadOnly());
    QVERIFY(form.Grid()->Row("rowChunkRows")->ReadOnly());
    QCOMPARE(form.lstBook->topLevelItemCount(), 2);
    // The second planned piece is the 上海 group, named book_sheet_value.
    QCOMPARE(form.lstBook->topLevelItem(1)->text(3), QStringLiteral("销售_S_上海"));

    form.btnOK->click();
    // OK runs the split and accepts; each group gets one created file.
    QCOMPARE(form.result(), int(QDialog::Accepted));
    QVERIFY(QFileInfo::exists(Path("销售_S_北京.xlsx")));
    QStringList created;
    form.GetCreatedFiles(&created);
    QCOMPARE(created.size(), 2);
  }

  void sheetAddChecksKeepTheDialogOpen() {
    WriteBook(Path("a.xlsx"), {{"Sheet1", {}}});
    TSheetAddForm form;
    const QStringList sources{Path("a.xlsx")};
    form.SetSourceFiles(&sources);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Column 5 is the status column; the new sheet's default name clashes with Sheet1, so the plan
    // renames it.
    QCOMPARE(form.lstBook->topLevelItem(0)->text(5), QStringLiteral("重名→改名 Sheet1(1)"));
    auto *pos = qobject_cast<QComboBox *>(form.Grid()->Row("rowInsertPos")->FocusWidget());
    pos->setFocus();
    // Two steps down reach the before/after-sheet position, which unlocks the anchor row.
    QTest::keyClick(pos, Qt::Key_Down);
    QTest::keyClick(pos, Qt::Key_Down);
    QVERIFY(!form.Grid()->Row("rowAnchorSheet")->ReadOnly());
    // With the anchor left empty, OK shows exactly one box and the dialog stays open.
    form.btnOK->click();
    QCOMPARE(TMessageBoxes::Shown().size(), 1);
    QCOMPARE(TMessageBoxes::Shown().at(0).Text, QStringLiteral("已选择\"指定表之前/之后\"，请填写锚点表名。"));
    QVERIFY(form.isVisible());
  }
};

QTEST_MAIN(TSheetSplitAddFormTest)
#include "SheetSplitAddFormTest.moc"
