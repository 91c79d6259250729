// The "导出PDF" command of the main window: its two preconditions, each with its box and no
// dialog.

#include "mainwindow/MainFrm.h"
#include "pdf/XlsToPdfFrm.h"
#include "widgets/MessageBoxes.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

class TXlsToPdfLaunchTest : public QObject {
  Q_OBJECT

private slots:
  // Both preconditions run in order on one form: first with an empty file list, then with one
  // workbook listed but none selected. Each trigger must add exactly one box with its own text and
  // open no export form.
  void preconditions() {
    // In test mode the boxes are recorded in Shown() instead of blocking, and the record grows
    // across triggers, so the second check expects a count of 2.
    TMessageBoxes::SetTestMode(true);
    QTemporaryDir dir;
    TMainForm form(TMainFormPlaces{dir.filePath("Tabulyx.ini"), dir.filePath("logs")});
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QAction *action = form.Action(QStringLiteral("actXlsToPdf"));
    QVERIFY(action);
    QVERIFY(action->isEnabled());

    action->trigger();
    QCOMPARE(TMessageBoxes::Shown().size(), 1);
    QCOMPARE(TMessageBoxes::Shown().last().Text, QStringLiteral("文件列表为空，请先添加工作簿。"));

    QFile file(dir.filePath("a.xlsx"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    form.AddFiles({file.fileName()});
    // The list now holds a file, so the missing selection is the only thing left that can refuse
    // the export.
    form.findChild<QTreeView *>(QStringLiteral("lstFile"))->selectionModel()->clearSelection();
    action->trigger();
    QCOMPARE(TMessageBoxes::Shown().size(), 2);
    QCOMPARE(TMessageBoxes::Shown().last().Text, QStringLiteral("请先在文件列表中选中要导出的工作簿。"));
    // After either refusal there must be no top-level TXlsToPdfForm window.
    for (QWidget *w : QApplication::topLevelWidgets()) QVERIFY(!qobject_cast<TXlsToPdfForm *>(w));
  }
};

QTEST_MAIN(TXlsToPdfLaunchTest)
#include "XlsToPdfLaunchTest.moc"
