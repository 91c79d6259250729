// The main window's file commands driven by their action names on real temporary folders: the
// messages without a selection, delete to the trash, renaming one and several files, the file
// clipboard, copy and move to a folder, and the list matching the disk after each.

#include "TestFiles.h"
#include "mainwindow/FileListModel.h"
#include "mainwindow/MainFrm.h"
#include "tools/RenameFrm.h"
#include "widgets/MessageBoxes.h"
#include "widgets/PropertyGrid.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QUrl>
#include <memory>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

using TestSupport::ReadFileBytes;
using TestSupport::WriteFileBytes;

// Unlike the main window test, this one builds the form in init, so the AddFiles helper can list
// files straight away. Files hold their own names as content, so a read after a rename or a move
// shows which original file ended up where.
class TMainFrmFileOpsTest : public QObject {
  Q_OBJECT

private:
  std::unique_ptr<QTemporaryDir> FTmp;
  std::unique_ptr<TMainForm> FForm;

  // Native separators, so expected paths compare equal to the paths the form reports.
  QString Tmp(const QString &AName) const { return QDir::toNativeSeparators(FTmp->filePath(AName)); }
  // Creates the files (content = their own name) in folder ASub and lists them.
  QStringList AddFiles(const QString &ASub, const QStringList &ANames) {
    QDir().mkpath(Tmp(ASub));
    QStringList paths;
    for (const QString &name : ANames) {
      paths << Tmp(ASub + QLatin1Char('/') + name);
      // A fixture that cannot be written aborts the whole run.
      if (!WriteFileBytes(paths.last(), name.toUtf8()))
        qFatal("cannot write a fixture");
    }
    // The files are listed right after being created.
    FForm->AddFiles(paths);
    return paths;
  }
  QTreeView *List() const { return FForm->findChild<QTreeView *>(QStringLiteral("lstFile")); }
  void Select(const QList<int> &ARows) {
    // Clears the old selection first; then the rows are added in the order given, each as a whole
    // row.
    List()->clearSelection();
    for (int row : ARows)
      List()->selectionModel()->select(FForm->FileList()->index(row, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  // The action is looked up by name each time.
  void Trigger(const char *AName) { FForm->Action(QString::fromLatin1(AName))->trigger(); }
  // Cut, copy and paste work while the window is the active one.
  void Activate() {
    FForm->show();
    FForm->activateWindow();
    // QVERIFY returns only from this helper.
    QVERIFY(QTest::qWaitForWindowActive(FForm.get()));
    // Paste is enabled only once the window is active, and that happens after an event, so QTRY_
    // polls until it does.
    QTRY_VERIFY(FForm->Action(QStringLiteral("actPaste"))->isEnabled());
  }
  QStringList RowPaths() const {
    QStringList paths;
    for (int r = 0; r < FForm->FileList()->rowCount(); ++r)
      paths << FForm->GetItemFilePath(r);
    return paths;
  }
  QStringList Shown(TBoxKind AKind) const {
    QStringList texts;
    // The boxes recorded since init, filtered by kind and kept in the order shown.
    for (const TShownBox &box : TMessageBoxes::Shown())
      if (box.Kind == AKind)
        texts << box.Text;
    return texts;
  }
  static QStringList FilesIn(const QString &ADir) {
    // Files only, hidden ones included (lock files start with '.' or '~'), sorted by name.
    return QDir(ADir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
  }

private slots:
  void init() {
    FTmp = std::make_unique<QTemporaryDir>();
    QVERIFY(FTmp->isValid());
    // The trash of this test run, not the user's (its folder does not exist yet).
    qputenv("XDG_DATA_HOME", QFile::encodeName(Tmp(QStringLiteral("data"))));
    // Dialog settings go to the temporary folder as well.
    TBaseDialogForm::SetSettingsPath(Tmp(QStringLiteral("Tabulyx.ini")));
    TMessageBoxes::SetTestMode(true);
    TMessageBoxes::ClearAnswers();
    TMessageBoxes::ClearShown();
    // The form shares that settings file and keeps its logs under the temporary folder.
    FForm = std::make_unique<TMainForm>(TMainFormPlaces{Tmp(QStringLiteral("Tabulyx.ini")), Tmp(QStringLiteral("logs"))});
  }
  void cleanup() {
    FForm.reset();
    FTmp.reset();
  }

  void commandsWithoutSelection_data() {
    QTest::addColumn<QString>("Action");
    QTest::addColumn<QString>("Message");
    QTest::newRow("open path") << "actOpenPath" << "请先选择一个文件";
    QTest::newRow("copy path") << "actCopyFile" << "请先选择一个文件";
    QTest::newRow("delete") << "actDelete" << "请先选择要删除的文件";
    QTest::newRow("rename") << "actRename" << "请先选择一个文件";
    QTest::newRow("copy to folder") << "actCopyToDir" << "请先选择要复制的文件";
    QTest::newRow("move to folder") << "actMoveToDir" << "请先选择要移动的文件";
  }
  void commandsWithoutSelection() {
    QFETCH(QString, Action);
    QFETCH(QString, Message);
    // One file is listed but none is selected.
    AddFiles(QStringLiteral("d"), {QStringLiteral("a.xlsx")});
    QAction *action = FForm->Action(Action);
    // The action is enabled even without a selection; it answers with exactly one information box.
    QVERIFY(action->isEnabled());
    action->trigger();
    QCOMPARE(Shown(TBoxKind::bkInformation), QStringList{Message});
  }

  void openPathOfMissingFolderWarns() {
    const QStringList paths = AddFiles(QStringLiteral("gone"), {QStringLiteral("a.xlsx")});
    // The row stays in the list after its folder is removed.
    QVERIFY(QDir(Tmp(QStringLiteral("gone"))).removeRecursively());
    Select({0});
    Trigger("actOpenPath");
    QCOMPARE(Shown(TBoxKind::bkWarning).size(), 1);
    // Opening the path of a row whose folder is gone gives one warning, which names that folder.
    QVERIFY(Shown(TBoxKind::bkWarning)[0].endsWith(QStringLiteral("文件夹不存在: ") + Tmp(QStringLiteral("gone"))));
    Trigger("actCopyFile");
    // Copying the path does not check the disk: the path text still reaches the clipboard.
    QCOMPARE(QGuiApplication::clipboard()->text(), paths[0]);
  }

  // ----- delete ---------------------------------------------------------------------------------

  void deleteGoesToTheTrashAndKeepsFilesStillThere() {
    const QStringList paths =
        AddFiles(QStringLiteral("d"), {"a.xlsx", "b.xlsx", "held.xlsx", "missing.xlsx", "keep.xlsx"});
    // The lock file marks held.xlsx as open in another program.
    QVERIFY(WriteFileBytes(Tmp(QStringLiteral("d/.~lock.held.xlsx#")), "someone"));
    // missing.xlsx is removed after being listed, so its row points at nothing.
    QVERIFY(QFile::remove(paths[3]));
    Select({0, 1, 2, 3});

    // With the answer No, the question names the 4 selected files and nothing is deleted.
    TMessageBoxes::SetNextAnswer(QMessageBox::No);
    Trigger("actDelete");
    QCOMPARE(Shown(TBoxKind::bkQuestion), QStringList{QStringLiteral("确定要删除选中的 4 个文件吗？")});
    QCOMPARE(FForm->FileList()->rowCount(), 5);

    TMessageBoxes::SetNextAnswer(QMessageBox::Yes);
    Trigger("actDelete");
    // The held file stays with its row and an error; the missing one leaves the list.
    QCOMPARE(RowPaths(), (QStringList{paths[2], paths[4]}));
    QCOMPARE(FilesIn(Tmp(QStringLiteral("d"))), (QStringList{".~lock.held.xlsx#", "held.xlsx", "keep.xlsx"}));
    QCOMPARE(Shown(TBoxKind::bkError).size(), 1);
    QVERIFY(Shown(TBoxKind::bkError)[0].contains(paths[2]));
    // Recoverable: both deleted workbooks are in the trash with their original content.
    const QString trash = Tmp(QStringLiteral("data/Trash/files"));
    QCOMPARE(FilesIn(trash), (QStringList{"a.xlsx", "b.xlsx"}));
    QCOMPARE(ReadFileBytes(trash + QStringLiteral("/b.xlsx")), QByteArray("b.xlsx"));
    // The trash holds one info entry for each trashed file.
    QCOMPARE(FilesIn(Tmp(QStringLiteral("data/Trash/info"))).size(), 2);
    // Gone for the filter too.
    FForm->findChild<QLineEdit *>(QStringLiteral("btnFilter"))->setText(QStringLiteral("xlsx"));
    QCOMPARE(FForm->FileList()->rowCount(), 2);
  }

  // ----- rename ---------------------------------------------------------------------------------

  void renameOneFile_data() {
    QTest::addColumn<QString>("Text");
    QTest::addColumn<QString>("RowName"); // the row's name afterwards
    QTest::addColumn<bool>("Error");
    QTest::newRow("new name") << "c" << "c.xlsx" << false;
    // The typed text is only the base name, so a typed ".csv" stays in the name and the file keeps
    // its .xlsx extension.
    QTest::newRow("extension stays") << "b.csv" << "b.csv.xlsx" << false;
    // A rename that only changes letter case is done.
    QTest::newRow("letter case only") << "A" << "A.xlsx" << false;
    // The name b.xlsx is taken, so the rename gives an error and the row keeps a.xlsx.
    QTest::newRow("name taken") << "b" << "a.xlsx" << true;
    QTest::newRow("refused character") << "x/y" << "a.xlsx" << true;
    // No text is queued, so the input box gives no name; nothing changes and no error is shown.
    QTest::newRow("cancelled") << "" << "a.xlsx" << false;
  }
  void renameOneFile() {
    QFETCH(QString, Text);
    QFETCH(QString, RowName);
    QFETCH(bool, Error);
    AddFiles(QStringLiteral("r"), {"a.xlsx", "b.xlsx"});
    Select({0});
    if (!Text.isEmpty())
      TInputBox::SetNextText(Text);
    Trigger("actRename");
    QCOMPARE(FForm->FileList()->RowText(0, TFileListModel::fcName), RowName);
    QCOMPARE(Shown(TBoxKind::bkError).size(), Error ? 1 : 0);
    if (Error)
      QVERIFY(Shown(TBoxKind::bkError)[0].contains(QStringLiteral("重命名失败")));
    // The row names the file on disk, which still holds what a.xlsx held.
    QCOMPARE(ReadFileBytes(FForm->GetItemFilePath(0)), QByteArray("a.xlsx"));
    // Exactly two files remain, so no case loses or duplicates a file.
    QCOMPARE(FilesIn(Tmp(QStringLiteral("r"))).size(), 2);
  }

  void renameRefusedByThePreviewTouchesNothing() {
    const QStringList paths = AddFiles(QStringLiteral("r"), {"a.xlsx", "b.xlsx"});
    QStringList asked;
    // The first hook gets the paths about to change; returning false vetoes the change. The second
    // hook, empty here, is the preview focus query.
    FForm->SetPreviewHooks({[&](const QStringList &APaths) {
                              asked = APaths;
                              return false;
                            },
                            {}});
    Select({0});
    TInputBox::SetNextText(QStringLiteral("c"));
    Trigger("actRename");
    QCOMPARE(asked, QStringList{paths[0]});
    Select({0, 1});
    TMessageBoxes::SetNextAnswer(QMessageBox::Yes);
    Trigger("actDelete");
    // Delete asks the hook about both selected paths, and its veto still wins after the question
    // was answered Yes.
    QCOMPARE(asked, paths);
    QCOMPARE(RowPaths(), paths);
    QCOMPARE(FilesIn(Tmp(QStringLiteral("r"))), (QStringList{"a.xlsx", "b.xlsx"}));
  }

  // Several rows: the batch dialog, reordered so that two files swap names.
  void renameSeveralFilesUpdatesRowsInPlace() {
    const QStringList paths = AddFiles(QStringLiteral("m"), {"1.xlsx", "2.xlsx", "3.xls", "other.xlsx"});
    Select({0, 1, 2});
    bool seen = false;
    QTimer::singleShot(0, this, [&] {
      auto *form = qobject_cast<TRenameForm *>(QApplication::activeModalWidget());
      QVERIFY(form);
      seen = true;
      QCOMPARE(form->lstBook->topLevelItemCount(), 3);
      // Number the files from 1 instead of keeping their names; edRowChange applies the grid
      // values to the list.
      form->Grid()->Row(QStringLiteral("rowKeepName"))->SetText(QStringLiteral("False"));
      form->Grid()->Row(QStringLiteral("rowNumStart"))->SetText(QStringLiteral("1"));
      form->edRowChange();
      form->lstBook->setCurrentItem(form->lstBook->topLevelItem(0));
      form->lstBookStartDrag();
      // Dragging the first item to position 2 gives the order 2, 1, 3, so the first two files swap
      // names and 3.xls keeps its extension.
      form->lstBookDragDrop(2); // rows 2, 1, 3 -> names 1, 2, 3
      form->btnOK->click();
    });
    Trigger("actRename");
    QVERIFY(seen);
    const QString dir = Tmp(QStringLiteral("m"));
    // Each row keeps its position and takes its new path: row 0, formerly 1.xlsx, now names
    // 2.xlsx.
    QCOMPARE(RowPaths(), (QStringList{dir + "/2.xlsx", dir + "/1.xlsx", dir + "/3.xls", paths[3]}));
    // 1.xlsx holds what 2.xlsx held, which proves the swap happened on disk.
    QCOMPARE(ReadFileBytes(dir + "/1.xlsx"), QByteArray("2.xlsx"));
    QCOMPARE(ReadFileBytes(dir + "/2.xlsx"), QByteArray("1.xlsx"));
    QCOMPARE(FilesIn(dir), (QStringList{"1.xlsx", "2.xlsx", "3.xls", "other.xlsx"}));
    QVERIFY(Shown(TBoxKind::bkError).isEmpty());
  }

  // ----- clipboard ------------------------------------------------------------------------------

  void clipboardCommandsFollowTheFocus() {
    AddFiles(QStringLiteral("c"), {"a.xlsx"});
    // Before the window is shown and active, the clipboard commands stay disabled.
    QVERIFY(!FForm->Action(QStringLiteral("actCopy"))->isEnabled()); // not shown yet
    Activate();
    bool previewFocused = true;
    // The focus hook reports whether the preview has focus; actClipEditUpdate rereads it and turns
    // the three file clipboard commands off while the preview holds focus.
    FForm->SetPreviewHooks({{}, [&] { return previewFocused; }});
    FForm->actClipEditUpdate();
    for (const char *name : {"actCut", "actCopy", "actPaste"})
      QVERIFY2(!FForm->Action(QString::fromLatin1(name))->isEnabled(), name);
    previewFocused = false;
    FForm->actClipEditUpdate();
    QVERIFY(FForm->Action(QStringLiteral("actCut"))->isEnabled());
  }

  void copyAndCutWriteTheFileManagersFormats() {
    const QStringList paths = AddFiles(QStringLiteral("c"), {"a.xlsx", "b b.xls", "c.xlsx"});
    Activate();
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    Trigger("actCopy"); // nothing selected: the clipboard stays
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));

    Select({2, 0});
    Trigger("actCopy");
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    // The URLs come in row order (0, then 2), not in the order the rows were selected.
    QCOMPARE(data->urls(), (QList<QUrl>{QUrl::fromLocalFile(paths[0]), QUrl::fromLocalFile(paths[2])}));
    QVERIFY(data->data(QStringLiteral("x-special/gnome-copied-files")).startsWith("copy\n"));

    Select({1});
    Trigger("actCut");
    data = QGuiApplication::clipboard()->mimeData();
    // Cut writes "cut" and the encoded URL, with no trailing newline.
    QCOMPARE(data->data(QStringLiteral("x-special/gnome-copied-files")),
             "cut\n" + QUrl::fromLocalFile(paths[1]).toEncoded());
    // Cut also sets a second marker format to "1".
    QCOMPARE(data->data(QStringLiteral("application/x-kde-cutselection")), QByteArray("1"));
    QCOMPARE(FForm->FileList()->rowCount(), 3); // cutting alone changes nothing

    // A file manager pastes (moves) the cut file and takes over the clipboard: the row goes.
    QVERIFY(QFile::rename(paths[1], Tmp(QStringLiteral("moved.xls"))));
    QGuiApplication::clipboard()->setText(QStringLiteral("after the paste"));
    // After the clipboard change, the row of the file that no longer exists is gone.
    QCOMPARE(RowPaths(), (QStringList{paths[0], paths[2]}));
  }

  void pasteListsOnlyExistingWorkbooks_data() {
    QTest::addColumn<QStringList>("Names"); // in folder p; "dir/" is a folder
    QTest::addColumn<bool>("TextOnly");
    QTest::addColumn<QString>("Message");
    QTest::addColumn<QStringList>("Added");
    // The .docx and the missing file are ignored and the upper-case .XLS is added; nothing is
    // shown because something was added.
    QTest::newRow("word and xls") << QStringList{"w.docx", "x.XLS", "gone.xlsx"} << false << "" << QStringList{"x.XLS"};
    // A folder named like a workbook is still a folder, so nothing is added and a message is
    // shown.
    QTest::newRow("folders only") << QStringList{"f.xlsx/", "g/"} << false << "剪贴板中没有 Excel 文件"
                                  << QStringList();
    // A path given only as plain text is not taken as a file.
    QTest::newRow("plain text") << QStringList{"x.xlsx"} << true << "剪贴板中没有可粘贴的文件" << QStringList();
  }
  void pasteListsOnlyExistingWorkbooks() {
    QFETCH(QStringList, Names);
    QFETCH(bool, TextOnly);
    QFETCH(QString, Message);
    QFETCH(QStringList, Added);
    QDir().mkpath(Tmp(QStringLiteral("p")));
    QList<QUrl> urls;
    for (const QString &name : Names) {
      const QString path = Tmp(QStringLiteral("p/") + name);
      // A trailing '/' makes a folder, and names starting with "gone" are never created.
      if (name.endsWith('/'))
        QDir().mkpath(path);
      else if (!name.startsWith(QStringLiteral("gone")))
        QVERIFY(WriteFileBytes(path, "x"));
      urls << QUrl::fromLocalFile(path);
    }
    auto *data = new QMimeData;
    if (TextOnly)
      data->setText(urls.first().toLocalFile());
    else
      data->setUrls(urls);
    // The clipboard takes ownership of data.
    QGuiApplication::clipboard()->setMimeData(data);
    Activate();
    Trigger("actPaste");
    QCOMPARE(Shown(TBoxKind::bkInformation), Message.isEmpty() ? QStringList() : QStringList{Message});
    QStringList names;
    for (int r = 0; r < FForm->FileList()->rowCount(); ++r)
      names << FForm->FileList()->RowText(r, TFileListModel::fcName);
    QCOMPARE(names, Added);
    // Pasting only lists files: the folder holds every created file, that is, all names less the
    // folders and the "gone" ones.
    QCOMPARE(FilesIn(Tmp(QStringLiteral("p"))).size(), int(Names.size() - Names.filter("/").size() - Names.filter("gone").size()));
  }

  void pasteTenThousandFiles() {
    QDir().mkpath(Tmp(QStringLiteral("many")));
    QList<QUrl> urls;
    for (int i = 0; i < 10000; ++i) {
      const QString path = Tmp(QStringLiteral("many/%1.xlsx").arg(i));
      QFile file(path);
      // Empty files are enough, since only the path and the extension matter here.
      QVERIFY(file.open(QIODevice::WriteOnly));
      urls << QUrl::fromLocalFile(path);
    }
    auto *data = new QMimeData;
    data->setUrls(urls);
    QGuiApplication::clipboard()->setMimeData(data);
    Activate();
    Trigger("actPaste");
    QCOMPARE(FForm->FileList()->rowCount(), 10000);
    // All 10000 rows are kept in URL order, so the last URL is the last row.
    QCOMPARE(FForm->GetItemFilePath(9999), Tmp(QStringLiteral("many/9999.xlsx")));
  }

  // ----- copy and move to a folder --------------------------------------------------------------

  void copyToFolderAsksBeforeReplacing_data() {
    QTest::addColumn<int>("Answer");
    QTest::addColumn<QByteArray>("Clash"); // content of the clashing target afterwards
    QTest::addColumn<QStringList>("Target");
    // With Yes the clash is replaced and the target holds a's content; with No the old file stays
    // but b is still copied; with Cancel the copy stops, so b is not copied either.
    QTest::newRow("replace") << int(QMessageBox::Yes) << QByteArray("a.xlsx") << QStringList{"a.xlsx", "b.xlsx"};
    QTest::newRow("skip") << int(QMessageBox::No) << QByteArray("old") << QStringList{"a.xlsx", "b.xlsx"};
    QTest::newRow("cancel") << int(QMessageBox::Cancel) << QByteArray("old") << QStringList{"a.xlsx"};
  }
  void copyToFolderAsksBeforeReplacing() {
    QFETCH(int, Answer);
    QFETCH(QByteArray, Clash);
    QFETCH(QStringList, Target);
    AddFiles(QStringLiteral("s"), {"a.xlsx", "b.xlsx"});
    QDir().mkpath(Tmp(QStringLiteral("t")));
    QVERIFY(WriteFileBytes(Tmp(QStringLiteral("t/a.xlsx")), "old"));
    Select({0, 1});
    TFileDialogs::SetNextFileNames({Tmp(QStringLiteral("t"))});
    TMessageBoxes::SetNextAnswer(QMessageBox::StandardButton(Answer));
    Trigger("actCopyToDir");
    // Exactly one question is asked, for the single clash, and it names a.xlsx.
    QCOMPARE(Shown(TBoxKind::bkQuestion).size(), 1);
    QVERIFY(Shown(TBoxKind::bkQuestion)[0].contains(QStringLiteral("a.xlsx")));
    QCOMPARE(ReadFileBytes(Tmp(QStringLiteral("t/a.xlsx"))), Clash);
    QCOMPARE(FilesIn(Tmp(QStringLiteral("t"))), Target);
    QCOMPARE(FilesIn(Tmp(QStringLiteral("s"))), (QStringList{"a.xlsx", "b.xlsx"}));
    // The sources stay untouched, and the copies get no rows.
    QCOMPARE(FForm->FileList()->rowCount(), 2); // copies are not listed
    const bool done = Answer != QMessageBox::Cancel;
    QCOMPARE(Shown(TBoxKind::bkInformation).contains(QStringLiteral("文件复制完成")), done);
  }

  void moveToFolderMovesWhatItCan() {
    const QStringList paths = AddFiles(QStringLiteral("s"), {"a.xlsx", "b.xlsx", "c.xlsx", "held.xlsx"});
    // The "~$" lock file marks held.xlsx as open in another program.
    QVERIFY(WriteFileBytes(Tmp(QStringLiteral("s/~$held.xlsx")), "owner"));
    QDir().mkpath(Tmp(QStringLiteral("t")));
    // An existing b.xlsx in the target blocks b's move, and it is not replaced.
    QVERIFY(WriteFileBytes(Tmp(QStringLiteral("t/b.xlsx")), "old"));
    Select({0, 1, 2, 3});
    TFileDialogs::SetNextFileNames({Tmp(QStringLiteral("t"))});
    Trigger("actMoveToDir");
    const QString t = Tmp(QStringLiteral("t"));
    // Moved rows take their new paths in place, while b and held keep their old ones.
    QCOMPARE(RowPaths(), (QStringList{t + "/a.xlsx", paths[1], t + "/c.xlsx", paths[3]}));
    QCOMPARE(FilesIn(t), (QStringList{"a.xlsx", "b.xlsx", "c.xlsx"}));
    QCOMPARE(ReadFileBytes(t + "/b.xlsx"), QByteArray("old"));
    const QStringList errors = Shown(TBoxKind::bkError);
    QCOMPARE(errors.size(), 2);
    // The errors come in row order: first the clash at b, then the held file.
    QVERIFY(errors[0].contains(QStringLiteral("移动失败(目标已存在或被占用): ") + paths[1]));
    QVERIFY(errors[1].contains(paths[3]));
    // The final message counts only the 2 files actually moved.
    QVERIFY(Shown(TBoxKind::bkInformation).last().endsWith(QStringLiteral("文件移动完成，共移动 2 个")));
  }

  // Out of a folder nobody may write to: nothing moves, nothing is copied, the rows stay.
  void moveOutOfReadOnlyFolder() {
#ifndef Q_OS_WIN
    // Skipped when running as root.
    if (::geteuid() == 0)
      QSKIP("the administrator may write into any folder");
#endif
    // The target under /dev/shm stands for a different file system, so the move has to copy the
    // file and then delete the source.
    QTemporaryDir there(QStringLiteral("/dev/shm/tabulyx-XXXXXX"));
    const QStringList paths = AddFiles(QStringLiteral("ro"), {"a.xlsx", "b.xlsx"});
    // Without write permission on its folder, no file in it can be removed.
    QFile::setPermissions(Tmp(QStringLiteral("ro")), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    // For both targets, no file may be left in the target: a copy whose source cannot be deleted
    // must not remain.
    for (const QString &target : {Tmp(QStringLiteral("t")), there.path()}) {
      QDir().mkpath(target);
      Select({0, 1});
      TFileDialogs::SetNextFileNames({target});
      Trigger("actMoveToDir");
      QCOMPARE(RowPaths(), paths);
      QCOMPARE(FilesIn(target), QStringList());
    }
    // Write permission is restored, so the test can list the folder and cleanup can remove it.
    QFile::setPermissions(Tmp(QStringLiteral("ro")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QCOMPARE(FilesIn(Tmp(QStringLiteral("ro"))), (QStringList{"a.xlsx", "b.xlsx"}));
    // Each of the 2 files fails once for each of the 2 targets.
    QCOMPARE(Shown(TBoxKind::bkError).size(), 4);
  }

  void moveAcrossFileSystems() {
    QTemporaryDir there(QStringLiteral("/dev/shm/tabulyx-XXXXXX"));
    if (!there.isValid())
      QSKIP("no /dev/shm");
    const QStringList paths = AddFiles(QStringLiteral("s"), {"a.xlsx"});
    Select({0});
    TFileDialogs::SetNextFileNames({there.path()});
    Trigger("actMoveToDir");
    // The row follows the file to the other file system, the content is intact, and the source is
    // gone.
    QCOMPARE(RowPaths(), QStringList{there.filePath(QStringLiteral("a.xlsx"))});
    QCOMPARE(ReadFileBytes(there.filePath(QStringLiteral("a.xlsx"))), QByteArray("a.xlsx"));
    QVERIFY(!QFileInfo::exists(paths[0]));
  }
};

QTEST_MAIN(TMainFrmFileOpsTest)
#include "MainFrmFileOpsTest.moc"
