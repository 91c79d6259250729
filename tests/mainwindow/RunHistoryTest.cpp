// The history of batch runs offscreen: runs listed newest first with what they changed, a run
// undone from the window (files back byte for byte, the undo listed, the run marked undone), and
// "撤销上次批量操作" of the main window taking created copies off the file list.

#include "../operations/sheet/MergeFixtures.h"
#include "batch/BatchEngine.h"
#include "batch/RunJournal.h"
#include "mainwindow/FileListModel.h"
#include "mainwindow/MainFrm.h"
#include "mainwindow/RunHistoryFrm.h"
#include "core/Settings.h"
#include "operations/cell/CellCleanEngine.h"
#include "operations/cell/CellCleanFrm.h"
#include "widgets/PropertyGrid.h"
#include "widgets/BaseDialogFrm.h"
#include "widgets/MessageBoxes.h"

#include <QAction>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

class TRunHistoryTest : public QObject {
  Q_OBJECT

private:
  std::unique_ptr<QTemporaryDir> FTmp;
  QString Tmp(const QString &AName) const { return FTmp->filePath(AName); }
  QString Root() const { return Tmp(QStringLiteral("journal")); }

  static QByteArray Bytes(const QString &APath) {
    QFile f(APath);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
  }

  QStringList MakeBooks() {
    QStringList paths;
    for (const char *name : {"a.xlsx", "b.xlsx"}) {
      WriteBook(Tmp(name), {{"Data", {{"Name"}, {"  padded  "}}}});
      paths << Tmp(name);
    }
    return paths;
  }

  // Cell clean over ABooks with a journal in Root(); the created copies.
  QStringList Clean(const QStringList &ABooks, const QString &ASaveMode = TBatchEngine::InPlaceItem()) {
    TCellCleanEngine engine;
    engine.SetLogSink([](TLogLevel, const QString &) {});
    engine.InitRows();
    engine.Rows().SetValue(QStringLiteral("rowSaveMode"), ASaveMode);
    engine.ApplyRowChange(QStringLiteral("rowSaveMode"));
    engine.SetSourceFiles(&ABooks);
    engine.ScanSources(nullptr);
    engine.BuildPlan();
    TJournalStore store(Root());
    auto journal = TRunJournal::Begin(store, RunHeaderOf(engine));
    engine.SetJournal(journal.get());
    engine.Run(nullptr);
    engine.SetJournal(nullptr);
    journal->Finish();
    return engine.Created();
  }

private slots:
  void init() {
    FTmp = std::make_unique<QTemporaryDir>();
    // A journal store of this test's own: other tests running beside it add runs to the shared one.
    qputenv("XDG_DATA_HOME", Tmp("data").toUtf8());
    TMessageBoxes::SetTestMode(true);
    TMessageBoxes::ClearShown();
    TMessageBoxes::ClearAnswers();
  }

  void historyListsRunsAndUndoesTheSelectedOne() {
    const QStringList books = MakeBooks();
    const QByteArray a0 = Bytes(books[0]), b0 = Bytes(books[1]);
    Clean(books, TBatchEngine::CopyItem());
    Clean(books); // the newest run: in place
    QVERIFY(Bytes(books[0]) != a0);

    TRunHistoryForm form(Root());
    form.show();
    auto *runs = form.findChild<QTreeWidget *>(QStringLiteral("lstRun"));
    auto *files = form.findChild<QTreeWidget *>(QStringLiteral("lstRunFiles"));
    auto *undo = form.findChild<QPushButton *>(QStringLiteral("btnUndoRun"));
    QVERIFY(runs && files && undo);
    QCOMPARE(runs->topLevelItemCount(), 2);
    // Newest first: the in-place run with its two modified files, then the copies.
    QCOMPARE(runs->topLevelItem(0)->text(1), QStringLiteral("单元格清洗"));
    QCOMPARE(runs->topLevelItem(0)->text(3), QStringLiteral("2"));
    QCOMPARE(runs->topLevelItem(1)->text(4), QStringLiteral("2"));
    QCOMPARE(runs->topLevelItem(0)->text(6), QStringLiteral("可撤销"));
    QCOMPARE(files->topLevelItemCount(), 2);
    QCOMPARE(files->topLevelItem(0)->text(1), books[0]);
    QCOMPARE(files->topLevelItem(0)->text(2), books[0] + QStringLiteral(".bak"));
    QVERIFY(undo->isEnabled());

    TMessageBoxes::SetNextAnswer(QMessageBox::Yes);
    QTest::mouseClick(undo, Qt::LeftButton);
    QCOMPARE(Bytes(books[0]), a0);
    QCOMPARE(Bytes(books[1]), b0);
    QCOMPARE(runs->topLevelItemCount(), 3);
    QVERIFY(runs->topLevelItem(0)->text(1).startsWith(QStringLiteral("撤销：")));
    QCOMPARE(runs->topLevelItem(1)->text(6), QStringLiteral("已撤销"));
    QCOMPARE(TMessageBoxes::Shown().last().Kind, TBoxKind::bkInformation);
    QVERIFY(TMessageBoxes::Shown().last().Text.contains(QStringLiteral("已恢复 2 个文件")));

    // A declined question changes nothing.
    runs->setCurrentItem(runs->topLevelItem(2));
    TMessageBoxes::SetNextAnswer(QMessageBox::No);
    QTest::mouseClick(undo, Qt::LeftButton);
    QCOMPARE(runs->topLevelItemCount(), 3);

    // The undo undone is a redo: the run's changes are back and it can be undone again.
    runs->setCurrentItem(runs->topLevelItem(0));
    TMessageBoxes::SetNextAnswer(QMessageBox::Yes);
    QTest::mouseClick(undo, Qt::LeftButton);
    QVERIFY(Bytes(books[0]) != a0);
    QCOMPARE(runs->topLevelItemCount(), 4);
    QCOMPARE(runs->topLevelItem(2)->text(6), QStringLiteral("可撤销"));
  }

  void dialogAsksBeforeARunThatCannotBeUndone() {
    // Backups off and a budget of 0 MB: the journal could keep no earlier content.
    qputenv("XDG_DATA_HOME", Tmp("data").toUtf8());
    TBaseDialogForm::SetSettingsPath(Tmp("Tabulyx.ini"));
    TIniFile(Tmp("Tabulyx.ini")).WriteInteger(QStringLiteral("RunJournal"), QStringLiteral("BudgetMB"), 0);
    const QStringList books = MakeBooks();
    const QByteArray a0 = Bytes(books[0]);
    TCellCleanForm form;
    form.SetSourceFiles(&books);
    form.show();
    TPropertyRow *backup = form.Grid()->Row(QStringLiteral("rowBackup"));
    backup->SetText(QStringLiteral("False"));
    form.edRowChange(backup);
    const TJournalStore store(TJournalStore::DefaultRoot());

    TMessageBoxes::SetNextAnswer(QMessageBox::No);
    form.btnOKClick();
    QCOMPARE(TMessageBoxes::Shown().last().Kind, TBoxKind::bkQuestion);
    QVERIFY(TMessageBoxes::Shown().last().Text.startsWith(QStringLiteral("本次运行完成后将无法撤销")));
    QCOMPARE(Bytes(books[0]), a0); // declined: nothing written, no journal left
    QVERIFY(store.List().empty());

    TMessageBoxes::SetNextAnswer(QMessageBox::Yes);
    form.btnOKClick();
    QVERIFY(Bytes(books[0]) != a0);
    const std::vector<TRunRecord> runs = store.List();
    QCOMPARE(runs.size(), size_t(1));
    QVERIFY(!runs[0].Undoable);
    QCOMPARE(runs[0].CountOf(TJournalChange::jcModified), 2);
    QVERIFY(WhyRunNotUndoable(runs[0], runs).startsWith(QStringLiteral("无法撤销")));
    TBaseDialogForm::SetSettingsPath(QString());
  }

  void undoLastRunTakesCopiesOffTheFileList() {
    TBaseDialogForm::SetSettingsPath(Tmp("Tabulyx.ini"));
    TMainForm main(TMainFormPlaces{Tmp("Tabulyx.ini"), Tmp("logs")});
    QVERIFY(main.Action(QStringLiteral("actUndoLastRun"))->isEnabled());
    QVERIFY(main.Action(QStringLiteral("actRunHistory"))->isEnabled());
    const QStringList books = MakeBooks();
    const QStringList copies = Clean(books, TBatchEngine::CopyItem());
    QCOMPARE(copies.size(), 2);
    main.AddFiles(books + copies);
    QCOMPARE(main.FileList()->rowCount(), 4);

    TMessageBoxes::SetNextAnswer(QMessageBox::Yes);
    UndoLastRun(main, Root());
    QVERIFY(!QFile::exists(copies[0]) && !QFile::exists(copies[1]));
    QCOMPARE(main.FileList()->rowCount(), 2);
    QCOMPARE(main.FileList()->FilePath(0), books[0]);

    // Pressed again it goes further back: there is nothing more, and it says so.
    UndoLastRun(main, Root());
    QCOMPARE(TMessageBoxes::Shown().last().Text, QStringLiteral("没有可撤销的批量操作。"));
    QCOMPARE(main.FileList()->rowCount(), 2);
    TBaseDialogForm::SetSettingsPath(QString());
  }
};

QTEST_MAIN(TRunHistoryTest)
#include "RunHistoryTest.moc"
