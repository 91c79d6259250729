// Launching sheet merge from the real main window: the selection precondition, a cancelled
// dialog, and results merged back into the file list (copies added once, rewritten rows refreshed);
// every option row of every dialog explains itself in its tooltip.

#include "../operations/sheet/MergeFixtures.h"
#include "batch/BatchEngine.h"
#include "mainwindow/FileListModel.h"
#include "mainwindow/MainFrm.h"
#include "operations/sheet/SheetMergeFrm.h"
#include "mainwindow/BatchLaunch.h"
#include "tools/RenameFrm.h"
#include "tools/XlsSearchFrm.h"
#include "widgets/MessageBoxes.h"
#include "widgets/ProgressFrm.h"
#include "widgets/PropertyGrid.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidgetItem>
#include <functional>

// Each slot runs against a fresh temporary folder, settings file and main window listing workbooks
// a, b and c as rows 0, 1 and 2; init builds them and cleanup tears them down.
class TBatchLaunchTest : public QObject {
  Q_OBJECT

private:
  std::unique_ptr<QTemporaryDir> FTmp;
  std::unique_ptr<TMainForm> FForm;

  QString Tmp(const QString &AName) const { return FTmp->filePath(AName); }
  // Replaces the list's selection with whole rows; an empty list leaves nothing selected, which
  // the precondition test relies on.
  void Select(const QList<int> &ARows) {
    auto *list = FForm->findChild<QTreeView *>(QStringLiteral("lstFile"));
    list->selectionModel()->clearSelection();
    for (int row : ARows)
      list->selectionModel()->select(FForm->FileList()->index(row, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  // Triggers sheet merge and lets AWork act on the dialog once it is shown modally.
  bool Launch(const std::function<void(TSheetMergeForm *)> &AWork) {
    // Polled, not waited for: the dialog's first scan processes events under the progress window.
    bool seen = false;
    // The timer ticks while trigger() below runs the modal dialog, so Launch returns false if the
    // dialog never became ready before the action returned.
    QTimer poll;
    poll.setInterval(10);
    connect(&poll, &QTimer::timeout, this, [&] {
      auto *form = qobject_cast<TSheetMergeForm *>(QApplication::activeModalWidget());
      // Waits until the merge form is the active modal widget, its scan is done and no progress
      // window shows; seen stops a later tick from running AWork twice.
      if (seen || !form || !form->Scanned() || TProgressForm::IsShowing())
        return;
      seen = true;
      poll.stop();
      AWork(form);
    });
    poll.start();
    // Returns only once the dialog closes, so AWork must press OK or Cancel.
    FForm->Action(QStringLiteral("actSheetMerge"))->trigger();
    return seen;
  }

private slots:
  void init() {
    FTmp = std::make_unique<QTemporaryDir>();
    TMessageBoxes::SetTestMode(true);
    TMessageBoxes::ClearShown();
    // The same ini path is given to the dialogs here and to the main form below, so all of them
    // share one settings file in the temporary folder.
    TBaseDialogForm::SetSettingsPath(Tmp("Tabulyx.ini"));
    FForm = std::make_unique<TMainForm>(TMainFormPlaces{Tmp("Tabulyx.ini"), Tmp("logs")});
    // Sheet A holds a header and one row, sheet B a header and two rows.
    for (const char *name : {"a.xlsx", "b.xlsx", "c.xlsx"})
      WriteBook(Tmp(name), {{"A", {{"H"}, {"1"}}}, {"B", {{"H"}, {"2"}, {"3"}}}});
    FForm->AddFiles({Tmp("a.xlsx"), Tmp("b.xlsx"), Tmp("c.xlsx")});
  }
  void cleanup() {
    // Destroyed before the settings path is cleared, so the form goes while the path still names
    // the test's file.
    FForm.reset();
    TBaseDialogForm::SetSettingsPath(QString());
  }

  void tooFewRowsLogsAndShowsTheBox() {
    QVERIFY(FForm->Action(QStringLiteral("actSheetMerge"))->isEnabled());
    Select({});
    FForm->Action(QStringLiteral("actSheetMerge"))->trigger();
    QCOMPARE(TMessageBoxes::Shown().size(), 1);
    // Only one box is expected, since ClearShown in init emptied the record.
    QCOMPARE(TMessageBoxes::Shown().at(0).Text, QStringLiteral("请先在文件列表中选择要合并工作表的工作簿（可多选）。"));
    QVERIFY(FForm->findChild<QPlainTextEdit *>(QStringLiteral("cxrchdtLog"))
                ->toPlainText()
                .contains(QStringLiteral("请先在文件列表选择要合并工作表的工作簿")));
  }

  void cancelChangesNothing() {
    Select({0});
    // Captured before the dialog opens so a cancel can be shown to leave the row's size text as it
    // was.
    const QString size = FForm->FileList()->RowText(0, TFileListModel::fcSize);
    QVERIFY(Launch([this](TSheetMergeForm *AForm) {
      QCOMPARE(AForm->Engine().SourceFiles(), QStringList{Tmp("a.xlsx")});
      AForm->btnCancel->click();
    }));
    QCOMPARE(FForm->FileList()->rowCount(), 3);
    QVERIFY(!QFile::exists(Tmp("a.xlsx.bak")));
    QCOMPARE(FForm->FileList()->RowText(0, TFileListModel::fcSize), size);
  }

  void resultsFlowBack() {
    Select({0, 2});
    // Row 1 is not selected; its size text must not move while rows 0 and 2 are rewritten.
    const QString untouched = FForm->FileList()->RowText(1, TFileListModel::fcSize);
    QVERIFY(Launch([](TSheetMergeForm *AForm) {
      QCOMPARE(AForm->Engine().SourceFiles().size(), 2);
      AForm->btnOK->click();
    }));
    // Each merged row's size column must match its file's new size on disk.
    for (int row : {0, 2})
      QCOMPARE(FForm->FileList()->RowText(row, TFileListModel::fcSize),
               FormatFileSize(QFileInfo(FForm->FileList()->FilePath(row)).size(), QLocale()));
    QVERIFY(FForm->FileList()->RowText(0, TFileListModel::fcSize) != untouched);
    QCOMPARE(FForm->FileList()->RowText(1, TFileListModel::fcSize), untouched);

    Select({1});
    // Saving b as a copy twice gives b_副本.xlsx, then b_副本(1).xlsx because the first name is taken;
    // each is added once, taking the list from 3 to 5 rows.
    for (int pass = 0; pass < 2; ++pass)
      QVERIFY(Launch([](TSheetMergeForm *AForm) {
        AForm->Grid()->Row("rowSaveMode")->SetText(TBatchEngine::CopyItem());
        // Called right after SetText so the form handles the new save mode as it would a user
        // edit.
        AForm->edRowChange(AForm->Grid()->Row("rowSaveMode"));
        AForm->btnOK->click();
      }));
    QCOMPARE(FForm->FileList()->rowCount(), 5);
    QCOMPARE(FForm->FileList()->FilePath(3), Tmp("b_副本.xlsx"));
    QCOMPARE(FForm->FileList()->FilePath(4), Tmp("b_副本(1).xlsx"));
  }

  // Every row of every option grid, in every dialog the program opens, carries an explanation in
  // its tooltip beside its full caption.
  void everyOptionRowExplainsItself() {
    std::vector<std::unique_ptr<QDialog>> dialogs;
    // Every batch dialog is opened with an empty file list, then the rename and search forms are
    // added.
    for (const TBatchLauncher &launcher : BatchLaunchers())
      dialogs.push_back(launcher.Open(FForm.get(), {}));
    dialogs.push_back(std::make_unique<TRenameForm>(FForm.get()));
    dialogs.push_back(std::make_unique<TXlsSearchForm>(FForm.get()));
    QStringList missing;
    int rows = 0;
    for (const auto &dialog : dialogs) {
      const QList<TPropertyGrid *> grids = dialog->findChildren<TPropertyGrid *>();
      QVERIFY2(!grids.isEmpty(), qPrintable(dialog->objectName()));
      for (const TPropertyGrid *grid : grids)
        for (const TPropertyRow *row : grid->Rows()) {
          ++rows;
          const QString tip = row->Item() ? row->Item()->toolTip(0) : QString();
          // A row fails when its hint is blank, its caption is empty, its tooltip does not begin
          // with caption, newline, hint, or its editor's tooltip differs.
          if (row->Hint().trimmed().isEmpty() || row->Caption().isEmpty() ||
              !tip.startsWith(row->Caption() + u'\n' + row->Hint()) || row->EditorWidget()->toolTip() != tip)
            missing << dialog->objectName() + u'/' + row->Name() + u' ' + row->Caption() + u' ' +
                           row->Items().join(u'|');
        }
    }
    // Guards against the check passing with too few rows inspected.
    QVERIFY(rows > 100);
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(u'\n')));
  }
};

QTEST_MAIN(TBatchLaunchTest)
#include "BatchLaunchTest.moc"
