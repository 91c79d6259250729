// The property grid driven by keyboard and mouse: rows by name, one change signal per keystroke
// or click, read-only rows, categories and moving between rows.

#include "widgets/PropertyGrid.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QScrollBar>
#include <QWheelEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>

// Each slot works on a fresh grid, because init() calls Build() before every test. Rows added,
// flags set or categories collapsed in one test never reach the next.
class TPropertyGridTest : public QObject {
  Q_OBJECT

private:
  // Held by unique_ptr so that the make_unique in Build() deletes the previous test's grid when it
  // replaces it.
  std::unique_ptr<TPropertyGrid> FGrid;

  void Build() {
    FGrid = std::make_unique<TPropertyGrid>();
    FGrid->AddCategory("catMain", "常规");
    // Two rows go under catMain and three are left at the top level. The tests below depend on
    // this split: three children after rowMore is added, and rows passed over when catMain
    // collapses.
    FGrid->AddRow("rowName", TPropertyEditor::peText, "名称", "catMain");
    // The limits 1–100 are what the typed "500" must be held to, and what the tooltip's range text
    // is built from.
    FGrid->AddRow("rowCount", TPropertyEditor::peSpin, "行数", "catMain")->SetLimits(1, 100);
    FGrid->AddRow("rowFlag", TPropertyEditor::peCheck, "开关");
    TPropertyRow *mode = FGrid->AddRow("rowMode", TPropertyEditor::peCombo, "方式");
    mode->SetItems({"甲", "乙"});
    // Starting at the first item gives Key_Down a next item to move to, and gives the wheel test a
    // value that must stay unchanged.
    mode->SetText("甲");
    FGrid->AddRow("rowFile", TPropertyEditor::peEllipsis, "文件");
    FGrid->resize(400, 300);
    FGrid->show();
    // Focus, key and wheel tests need a mapped window; without this wait, setFocus and hasFocus
    // can fail.
    QVERIFY(QTest::qWaitForWindowExposed(FGrid.get()));
  }

private slots:
  void init() { Build(); }

  void rowsSitUnderTheirCategories() {
    FGrid->AddRow("rowMore", TPropertyEditor::peMemo, "备注", "catMain");
    QStringList names;
    for (TPropertyRow *row : FGrid->Rows())
      names << row->Name() + u'/' + (row->Item()->parent() ? row->Item()->parent()->text(0) : QString());
    // Rows() keeps the order of the AddRow calls, not tree order: rowMore comes last even though
    // it sits under the category with the first two rows.
    QCOMPARE(names, (QStringList{"rowName/常规", "rowCount/常规", "rowFlag/", "rowMode/", "rowFile/", "rowMore/常规"}));
    QCOMPARE(FGrid->Row("rowMore")->Item()->parent()->childCount(), 3);
    FGrid->SetCategoryExpanded("catMain", false);
    QVERIFY(!FGrid->CategoryExpanded("catMain"));
  }

  void oneSignalPerKeystrokeOrClick() {
    QSignalSpy spy(FGrid.get(), &TPropertyGrid::RowChanged);
    auto *edit = FGrid->Row("rowName")->FocusWidget();
    QTest::keyClicks(edit, "abc");
    // Three characters give three RowChanged signals, one per keystroke, not one per finished
    // edit.
    QCOMPARE(spy.count(), 3);
    QCOMPARE(FGrid->Row("rowName")->Text(), QStringLiteral("abc"));
    QCOMPARE(spy.last().at(0).value<TPropertyRow *>(), FGrid->Row("rowName"));

    spy.clear();
    auto *spin = qobject_cast<QSpinBox *>(FGrid->Row("rowCount")->FocusWidget());
    spin->setFocus();
    // One step up reads as "2", and it is counted as a single change.
    QTest::keyClick(spin, Qt::Key_Up);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(FGrid->Row("rowCount")->Text(), QStringLiteral("2"));
    spin->selectAll();
    QTest::keyClicks(spin, "500"); // clamped by the limits as typed
    // Only the upper bound is checked, since how the typed digits are held to the limits is left
    // to the spin box.
    QCOMPARE(FGrid->Row("rowCount")->Text().toInt() <= 100, true);

    spy.clear();
    auto *check = qobject_cast<QCheckBox *>(FGrid->Row("rowFlag")->FocusWidget());
    check->setFocus();
    QTest::keyClick(check, Qt::Key_Space);
    QCOMPARE(spy.count(), 1);
    // A check row reports its value as the text "True" or "False".
    QCOMPARE(FGrid->Row("rowFlag")->Text(), QStringLiteral("True"));

    spy.clear();
    auto *combo = qobject_cast<QComboBox *>(FGrid->Row("rowMode")->FocusWidget());
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Down);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(FGrid->Row("rowMode")->Text(), QStringLiteral("乙"));

    spy.clear();
    // Values set by the program emit no RowChanged. "0" given to a check row is read back as
    // "False".
    FGrid->Row("rowName")->SetText("set by the program");
    FGrid->Row("rowFlag")->SetText("0");
    QCOMPARE(spy.count(), 0);
    QCOMPARE(FGrid->Row("rowFlag")->Text(), QStringLiteral("False"));
  }

  void readOnlyRowsTakeNoInput() {
    QSignalSpy spy(FGrid.get(), &TPropertyGrid::RowChanged);
    QSignalSpy buttons(FGrid.get(), &TPropertyGrid::RowButtonClick);
    FGrid->Row("rowName")->SetReadOnly(true);
    FGrid->Row("rowFlag")->SetReadOnly(true);
    FGrid->Row("rowFile")->SetReadOnly(true);
    QTest::keyClicks(FGrid->Row("rowName")->FocusWidget(), "x");
    QTest::mouseClick(FGrid->Row("rowFlag")->FocusWidget(), Qt::LeftButton);
    QCOMPARE(spy.count(), 0);
    // The key sent to the read-only text row leaves the text empty as well as emitting nothing.
    QCOMPARE(FGrid->Row("rowName")->Text(), QString());
    FGrid->Row("rowFile")->SetReadOnly(false);
    // The ellipsis button is found by scanning the editor's children, so the test does not depend
    // on its object name.
    for (QObject *child : FGrid->Row("rowFile")->EditorWidget()->children())
      if (auto *b = qobject_cast<QAbstractButton *>(child))
        b->click();
    // Once read-only is cleared again, a single click gives exactly one RowButtonClick.
    QCOMPARE(buttons.count(), 1);
  }

  // A wheel turned over the grid scrolls it; it changes a spin box only while that has the focus
  // and a closed combo box never (issue 25: scrolling over "新建数量" turned 3 into 1).
  void wheelScrollsUnlessTheEditorIsFocused() {
    // Thirty more rows make the content taller than the 300-pixel grid, so the scroll bar gets a
    // range to move in.
    for (int i = 0; i < 30; ++i)
      FGrid->AddRow(QStringLiteral("rowExtra%1").arg(i), TPropertyEditor::peText, QStringLiteral("额外 %1").arg(i));
    // A value of 3 shows any stray wheel step at once, as 2 or 4.
    FGrid->Row("rowCount")->SetText("3");
    QWidget *spin = FGrid->Row("rowCount")->FocusWidget();
    QWidget *combo = FGrid->Row("rowMode")->FocusWidget();
    QScrollBar *bar = FGrid->Tree()->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    FGrid->Row("rowName")->FocusWidget()->setFocus();
    QSignalSpy spy(FGrid.get(), &TPropertyGrid::RowChanged);
    // Builds a vertical wheel event at the widget's centre. A delta of ±120 is one notch.
    // sendEvent delivers it straight to the widget and does not move the focus.
    const auto wheel = [](QWidget *AWidget, int ADelta) {
      const QPointF at = AWidget->rect().center();
      QWheelEvent event(at, AWidget->mapToGlobal(at), QPoint(), QPoint(0, ADelta), Qt::NoButton, Qt::NoModifier,
                        Qt::NoScrollPhase, false);
      QApplication::sendEvent(AWidget, &event);
    };
    wheel(spin, -120);
    wheel(combo, -120);
    QCOMPARE(FGrid->Row("rowCount")->Text(), QStringLiteral("3"));
    QCOMPARE(FGrid->Row("rowMode")->Text(), QStringLiteral("甲"));
    QCOMPARE(spy.count(), 0);
    // The scroll bar moved, so the unfocused editors passed the wheel on to the tree instead of
    // using it.
    QVERIFY(bar->value() > 0);
    QVERIFY(!spin->hasFocus());

    spin->setFocus();
    QTRY_VERIFY(spin->hasFocus());
    // With the focus on the spin box, one notch up turns 3 into 4 and emits a single change.
    wheel(spin, 120);
    QCOMPARE(FGrid->Row("rowCount")->Text(), QStringLiteral("4"));
    QCOMPARE(spy.count(), 1);
  }

  // The caption column is as wide as the dialogs are laid out for, the user can drag it, and the
  // row's tooltip gives the whole caption, the row's explanation and what the editor takes.
  void captionColumnAndTooltips() {
    // The caption column starts 258 pixels wide and stays resizable by the user (Interactive).
    QCOMPARE(FGrid->HeaderWidth(), 258);
    QVERIFY(!FGrid->Tree()->isHeaderHidden());
    QCOMPARE(FGrid->Tree()->header()->sectionResizeMode(0), QHeaderView::Interactive);
    TPropertyRow *row = FGrid->AddRow("rowLong", TPropertyEditor::peSpin, "合并前先取消该列已有的合并单元格并填充");
    row->SetLimits(1, 99);
    // The item tooltip is the full caption, a line break, then a description of what the editor
    // accepts, here the 1–99 range.
    QCOMPARE(row->Item()->toolTip(0), QStringLiteral("合并前先取消该列已有的合并单元格并填充\n整数，范围 1 – 99"));
    QCOMPARE(FGrid->Row("rowMode")->ToolTip(), QStringLiteral("方式\n可选：甲 / 乙"));
    row->SetHint(QStringLiteral("说明"));
    // A hint is placed between the caption and the editor description. The same text appears on
    // the editor widget and on the tree item.
    QCOMPARE(row->EditorWidget()->toolTip(), QStringLiteral("合并前先取消该列已有的合并单元格并填充\n说明\n整数，范围 1 – 99"));
    QCOMPARE(row->Item()->toolTip(0), row->EditorWidget()->toolTip());
  }

  void arrowsMoveBetweenRows() {
    QWidget *name = FGrid->Row("rowName")->FocusWidget();
    FGrid->SetFocusedRow(FGrid->Row("rowName"));
    QTRY_VERIFY(name->hasFocus());
    // Down from the focused editor moves both the grid's focused row and the keyboard focus to the
    // next row.
    QTest::keyClick(name, Qt::Key_Down);
    QCOMPARE(FGrid->FocusedRow(), FGrid->Row("rowCount"));
    QTRY_VERIFY(FGrid->Row("rowCount")->FocusWidget()->hasFocus());
    FGrid->SetCategoryExpanded("catMain", false);
    FGrid->SetFocusedRow(FGrid->Row("rowFlag"));
    QTest::keyClick(FGrid->Row("rowFlag")->FocusWidget(), Qt::Key_Up);
    // With catMain collapsed, no visible row lies above rowFlag, so Up leaves the focus where it
    // is.
    QVERIFY2(FGrid->FocusedRow() == FGrid->Row("rowFlag"), "rows of a collapsed category are passed over");
  }
};

QTEST_MAIN(TPropertyGridTest)
#include "PropertyGridTest.moc"
