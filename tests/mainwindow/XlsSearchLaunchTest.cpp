// "高级搜索" from the real main window: an empty list's box, the dialog over all visible rows,
// and the workbooks with hits selected in the list afterwards (or the selection left alone).

#include "core/FileSafety.h"
#include "mainwindow/FileListModel.h"
#include "mainwindow/MainFrm.h"
#include "sheet/Workbook.h"
#include "tools/XlsSearchFrm.h"
#include "widgets/MessageBoxes.h"
#include "widgets/ProgressFrm.h"
#include "widgets/PropertyGrid.h"

#include <QAction>
#include <QApplication>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <functional>

// Each test gets a fresh temporary folder and a new main window from init(); cleanup() destroys
// that window before it clears the settings path.
class TXlsSearchLaunchTest : public QObject {
  Q_OBJECT

private:
  std::unique_ptr<QTemporaryDir> FTmp;
  std::unique_ptr<TMainForm> FForm;

  QString Tmp(const QString &AName) const { return FTmp->filePath(AName); }
  QTreeView *List() const { return FForm->findChild<QTreeView *>(QStringLiteral("lstFile")); }
  // Replaces the selection rather than adding to it. It clears first, then selects each listed row
  // whole, so Select({1}) leaves only row 1 selected.
  void Select(const QList<int> &ARows) {
    List()->selectionModel()->clearSelection();
    for (int row : ARows)
      List()->selectionModel()->select(FForm->FileList()->index(row, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  // Triggers the command and lets AWork act on the dialog once it is shown modally.
  bool Launch(const std::function<void(TXlsSearchForm *)> &AWork) {
    bool seen = false;
    QTimer poll;
    poll.setInterval(10);
    connect(&poll, &QTimer::timeout, this, [&] {
      auto *form = qobject_cast<TXlsSearchForm *>(QApplication::activeModalWidget());
      // Ticks are skipped while a progress form is showing, and 'seen' keeps AWork from running a
      // second time.
      if (seen || !form || TProgressForm::IsShowing())
        return;
      seen = true;
      poll.stop();
      AWork(form);
    });
    poll.start();
    FForm->Action(QStringLiteral("actSearch"))->trigger();
    return seen;
  }
  // Sets the text, then calls edRowChange as the grid editor would after an edit, so the form
  // applies the new value.
  static void SetRow(TXlsSearchForm *AForm, const char *ARow, const QString &AText) {
    TPropertyRow *row = AForm->Grid()->Row(QString::fromLatin1(ARow));
    row->SetText(AText);
    AForm->edRowChange(row);
  }

private slots:
  void init() {
    FTmp = std::make_unique<QTemporaryDir>();
    TMessageBoxes::SetTestMode(true);
    TMessageBoxes::ClearShown();
    TBaseDialogForm::SetSettingsPath(Tmp("Tabulyx.ini"));
    // The main window is given the same ini file that the settings path was just set to.
    FForm = std::make_unique<TMainForm>(TMainFormPlaces{Tmp("Tabulyx.ini"), Tmp("logs")});
  }
  void cleanup() {
    FForm.reset();
    TBaseDialogForm::SetSettingsPath(QString());
  }

  void emptyListShowsTheBox() {
    QVERIFY(FForm->Action(QStringLiteral("actSearch"))->isEnabled());
    FForm->Action(QStringLiteral("actSearch"))->trigger();
    // An empty list produces exactly one box and never opens the dialog.
    QCOMPARE(TMessageBoxes::Shown().size(), 1);
    QCOMPARE(TMessageBoxes::Shown().at(0).Text, QStringLiteral("文件列表为空，请先添加工作簿。"));
  }

  void hitsAreSelectedInTheList() {
    // "客户" is in books 0 and 2, since "老客户" contains it, but not in book 1, so the hits are rows 0
    // and 2.
    const char *texts[] = {"客户", "无关", "老客户"};
    QStringList paths;
    for (int i = 0; i < 3; ++i) {
      TWorkbook wb;
      wb.Sheet(0).SetString(0, 0, QString::fromUtf8(texts[i]));
      paths << Tmp(QStringLiteral("%1.xlsx").arg(i));
      SaveSpreadSheetAtomic(&wb, paths.last());
    }
    FForm->AddFiles(paths);
    Select({1}); // scope "全部工作簿" searches every row anyway
    QVERIFY(Launch([](TXlsSearchForm *AForm) {
      SetRow(AForm, "rowKeyword", QStringLiteral("客户"));
      SetRow(AForm, "rowScope", QStringLiteral("全部工作簿"));
      SetRow(AForm, "rowExportPath", QString());
      AForm->btnOK->click();
      QCOMPARE(AForm->Results().size(), size_t(2));
      AForm->btnCancel->click();
    }));
    // The hits replace the earlier selection of row 1.
    QCOMPARE(FForm->SelectedRows(), (QList<int>{0, 2}));

    // With "完成后在主列表选中命中文件" off the selection stays as it was.
    Select({1});
    QVERIFY(Launch([](TXlsSearchForm *AForm) {
      SetRow(AForm, "rowKeyword", QStringLiteral("客户"));
      SetRow(AForm, "rowSelectHits", QStringLiteral("False"));
      AForm->btnOK->click();
      AForm->btnCancel->click();
    }));
    // With selection of hits turned off, the row 1 selected before the search stays the only
    // selection.
    QCOMPARE(FForm->SelectedRows(), (QList<int>{1}));
  }
};

QTEST_MAIN(TXlsSearchLaunchTest)
#include "XlsSearchLaunchTest.moc"
