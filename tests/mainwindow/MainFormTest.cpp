// Drives the real main window by its object names: the file list (adding, filter, sorting, list
// files in several encodings, drops, command line), the window settings and the menus.

#include "TestFiles.h"
#include "core/LogImpl.h"
#include "core/TextCodec.h"
#include "mainwindow/FileListModel.h"
#include "mainwindow/MainFrm.h"
#include "operations/book/BookAddFrm.h"
#include "batch/BatchEngine.h"
#include "widgets/MessageBoxes.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <memory>

namespace {

// Creates APath (and its folders) holding ASize bytes, last written at ATime when that is valid.
QString MakeFile(const QString &APath, qint64 ASize = 10, const QDateTime &ATime = QDateTime()) {
  // Creates the parent folders first, so nested names such as "keep/a.xlsx" or "报表/一月.xlsx" work
  // without a separate mkpath.
  QDir().mkpath(QFileInfo(APath).absolutePath());
  QFile file(APath);
  // A fixture that cannot be written aborts the whole run through qFatal, not just the current
  // slot, because every later check would rest on a file that does not exist.
  if (!file.open(QIODevice::WriteOnly))
    qFatal("cannot create %s", qPrintable(APath));
  // The content is ASize bytes of 'x', so a test sets the exact byte count the size column shows:
  // 1536 bytes display as "1.5 KB" and 2 * 1048576 bytes as "2.0 MB".
  file.write(QByteArray(ASize, 'x'));
  file.flush(); // the last write would otherwise land after the time is set
  // A default (invalid) ATime leaves the modification time the write produced, which is what most
  // tests want.
  if (ATime.isValid())
    file.setFileTime(ATime, QFileDevice::FileModificationTime);
  return APath;
}

} // namespace

// Each slot gets a fresh temporary folder from init, and builds the form with CreateForm only
// after its fixtures exist, so the form reads a settings file and files that are already there;
// cleanup destroys the form before the folder, so the settings the form writes on destruction land
// in a folder that still exists.
class TMainFormTest : public QObject {
  Q_OBJECT

private:
  // The per-slot temporary folder; every file, list file, settings file and log folder in these
  // tests lies under it.
  std::unique_ptr<QTemporaryDir> FTmp;
  // The window under test; it stays null until CreateForm, and every helper that reaches into it
  // must only run after that.
  std::unique_ptr<TMainForm> FForm;

  // Needs FTmp, so it is only valid between init and cleanup; it returns an absolute path inside
  // the temporary folder.
  QString Tmp(const QString &AName) const { return FTmp->filePath(AName); }
  // Shared by CreateForm and the settings tests, which write this file before the form exists and
  // read it back after the form is destroyed.
  QString IniPath() const { return Tmp(QStringLiteral("Tabulyx.ini")); }
  void CreateForm() {
    // Replaces any form already held; the old one is destroyed first through unique_ptr
    // assignment, which also makes it write its settings.
    FForm = std::make_unique<TMainForm>(TMainFormPlaces{IniPath(), Tmp(QStringLiteral("logs"))});
  }
  void ShowForm() {
    // Only tests that click the header or measure widget sizes show the form, since hit positions
    // and geometry depend on a laid-out, exposed window.
    FForm->show();
    // QVERIFY returns only from this helper, so a window that never gets exposed fails the slot
    // but does not stop the caller's next lines.
    QVERIFY(QTest::qWaitForWindowExposed(FForm.get()));
  }
  // Looked up by object name on each call; the callers use the result without a null check, so the
  // object name "lstFile" must stay.
  QTreeView *List() const { return FForm->findChild<QTreeView *>(QStringLiteral("lstFile")); }
  QString Panel(int AIndex) const {
    // Status bar labels are named by index: the tests read panel 0 for the file count and panel 1
    // for the focused row's path, size and time.
    return FForm->findChild<QLabel *>(QStringLiteral("dxstsbrPanel%1").arg(AIndex))->text();
  }
  void Trigger(const char *AAction) {
    QAction *action = FForm->Action(QString::fromLatin1(AAction));
    // The action name is the failure message, and QVERIFY2 returns before trigger is reached when
    // the name is unknown.
    QVERIFY2(action, AAction);
    action->trigger();
  }
  // Names of the visible rows, top to bottom.
  QStringList RowNames() const {
    QStringList names;
    // rowCount is the model's visible rows, so the result follows the current filter and the
    // current sort order, not the order in which files were added.
    for (int r = 0; r < FForm->FileList()->rowCount(); ++r)
      names << FForm->FileList()->RowText(r, TFileListModel::fcName);
    return names;
  }
  void ClickHeader(int AColumn) {
    QHeaderView *header = List()->header();
    // Clicks 5 px inside the section's left edge at half the header height, a point inside the
    // section and away from its border.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(AColumn) + 5, header->height() / 2));
  }
  QString LogText() const {
    // The log panel, where the form writes a line for every skipped path; tests search its text
    // for those lines.
    return FForm->findChild<QPlainTextEdit *>(QStringLiteral("cxrchdtLog"))->toPlainText();
  }

private slots:
  void init() {
    FTmp = std::make_unique<QTemporaryDir>();
    QVERIFY(FTmp->isValid());
    // Test mode records each message box in Shown() and answers it from the answers queued with
    // SetNextAnswer, so nothing waits for a user.
    TMessageBoxes::SetTestMode(true);
    TMessageBoxes::ClearAnswers();
    // Answers and the record are cleared, so each slot's checks on Shown() see only the boxes that
    // slot caused.
    TMessageBoxes::ClearShown();
  }
  void cleanup() {
    // The form goes first: its destructor writes settings and log files under FTmp, which must
    // still exist at that point.
    FForm.reset();
    FTmp.reset();
  }

  // ----- texts and keys of the list -------------------------------------------------------------

  void sizeText_data() {
    // Each row pairs a byte count with its displayed text and with the key the size column sorts
    // by, which is parsed back from that text.
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("key");
    // An unreadable size of -1 passes through as "-1 B" with key -1, below every real size, so
    // such rows sort first in ascending order.
    QTest::newRow("unreadable") << qint64(-1) << "-1 B" << -1.0;
    QTest::newRow("1023") << qint64(1023) << "1023 B" << 1023.0;
    QTest::newRow("1024") << qint64(1024) << "1.0 KB" << 1024.0;
    QTest::newRow("1536") << qint64(1536) << "1.5 KB" << 1536.0;
    // The text keeps one decimal, so 1048575 bytes become "1024.0 KB", and parsing that text gives
    // 1024 * 1024 = 1048576; the key comes from the text, not from the exact size.
    QTest::newRow("just below 1 MB") << qint64(1048575) << "1024.0 KB" << 1048576.0;
    QTest::newRow("1 MB") << qint64(1048576) << "1.0 MB" << 1048576.0;
    // MB is the largest unit, so 3 GiB shows as 3 * 1024 = 3072 MB.
    QTest::newRow("3 GiB has no larger unit") << qint64(3) * 1024 * 1024 * 1024 << "3072.0 MB"
                                               << 3072.0 * 1048576;
  }
  void sizeText() {
    QFETCH(qint64, size);
    QFETCH(QString, text);
    QFETCH(double, key);
    // The C locale fixes the decimal point as '.', whatever the locale of the machine running the
    // tests.
    const QLocale c = QLocale::c();
    QCOMPARE(FormatFileSize(size, c), text);
    // ParseFileSizeText turns the displayed text back into bytes, which is how the keys in the
    // table are checked.
    QCOMPARE(ParseFileSizeText(text, c), key);
  }

  void nameOrder_data() {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("order");
    // CompareFileNames returns -1, 0 or 1; names that differ only in letter case compare equal.
    QTest::newRow("case ignored") << "abc.xlsx" << "ABC.XLSX" << 0;
    QTest::newRow("letters") << "a.xlsx" << "B.xlsx" << -1;
    QTest::newRow("prefix first") << "ab" << "abc" << -1;
    // Folded to capitals, so '_' (0x5F) sorts after every letter.
    QTest::newRow("underscore after letters") << "_a" << "b" << 1;
    // Ordered by UTF-16 code unit after folding: the first character of "数据" is far above 'Z', so
    // it sorts after "z".
    QTest::newRow("non-ASCII by code unit") << "数据" << "z" << 1;
  }
  void nameOrder() {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, order);
    QCOMPARE(CompareFileNames(a, b), order);
    // Swapping the arguments must negate the result, and a result of 0 stays 0.
    QCOMPARE(CompareFileNames(b, a), -order);
  }

  void timeTextRoundTrips() {
    const QDateTime t(QDate(2025, 3, 9), QTime(14, 5, 7));
    // The date is written as y/M/d without zero padding, and the time as hh:mm:ss.
    QCOMPARE(FormatFileTime(t), QStringLiteral("2025/3/9 14:05:07"));
    // At exactly midnight the time part is left out and only the date is written.
    QCOMPARE(FormatFileTime(QDateTime(QDate(2025, 3, 9), QTime(0, 0))), QStringLiteral("2025/3/9"));
    // A date with a time must parse above the same date alone, so both forms keep their order in
    // the time column.
    QVERIFY(ParseFileTimeText(FormatFileTime(t)) > ParseFileTimeText(QStringLiteral("2025/3/9")));
    // Empty text parses to 0.
    QCOMPARE(ParseFileTimeText(QString()), qint64(0));
  }

  void modelIsConsistent() {
    TFileListModel model;
    // The tester checks every index the model hands out and every change signal it emits, and
    // reports faults as QtTest failures; each call below is therefore also a consistency check.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // gone.xlsx is never created, and it is still listed.
    model.AddFiles({MakeFile(Tmp("a.xlsx")), MakeFile(Tmp("b.xls")), Tmp("gone.xlsx")});
    model.ApplyFilter(QStringLiteral("a"));
    model.SortByColumn(TFileListModel::fcSize, true);
    MakeFile(Tmp("a.xlsx"), 2048);
    // The file grew to 2048 bytes after it was listed, and RefreshFileInfo rereads row 0 from
    // disk. The test expects row 0 here to be a.xlsx, so its text becomes "2.0 KB".
    model.RefreshFileInfo(0);
    QCOMPARE(model.RowText(0, TFileListModel::fcSize), QStringLiteral("2.0 KB"));
    // Only the row's path changes, from a to c, and nothing is renamed on disk; removing that row
    // then leaves b and gone in the order they were added.
    model.UpdateItemPath(0, Tmp("a.xlsx"), Tmp("c.xlsx"));
    model.RemoveRows({0});
    QCOMPARE(model.AllFiles(), QStringList({Tmp("b.xls"), Tmp("gone.xlsx")}));
    // Unordered, repeated and out-of-range rows; adjacent rows go together.
    model.ApplyFilter(QString());
    model.AddFiles({MakeFile(Tmp("d.xlsx")), MakeFile(Tmp("e.xlsx"))});
    // The four rows are numbered 0 to 3. Rows 0, 1 and 3 are removed, the second 0 is a repeat,
    // and 7 and -1 are out of range and ignored; only row 2 stays, and the test expects that row
    // to be d.
    model.RemoveRows({3, 0, 1, 0, 7, -1});
    QCOMPARE(model.AllFiles(), QStringList({Tmp("d.xlsx")}));
    QCOMPARE(model.FilePath(0), Tmp("d.xlsx"));
  }

  // ----- adding ---------------------------------------------------------------------------------

  void addFolderFilesAndRefresh() {
    const QString dir = Tmp("book");
    // Upper-case extensions count as workbooks.
    MakeFile(dir + "/x.XLS");
    MakeFile(dir + "/y.xlsx");
    // .xlsm files are expected not to be listed.
    MakeFile(dir + "/z.xlsm");
    // Hidden workbooks are still listed.
    MakeFile(dir + "/.hidden.xlsx");
    QDir().mkpath(dir + "/w.xlsx"); // a folder named like a workbook
    // It sits in a subfolder, so a folder scan that does not go into subfolders leaves it out.
    MakeFile(dir + "/sub/deep.xlsx");
    CreateForm();

    // Queues the answer of the next file dialog, so actAddDir runs without a real dialog.
    TFileDialogs::SetNextFileNames({dir});
    Trigger("actAddDir");
    QStringList names = RowNames();
    // Sorted before comparing because the test does not depend on the order of the folder scan.
    names.sort();
    QCOMPARE(names, QStringList({".hidden.xlsx", "x.XLS", "y.xlsx"}));
    QCOMPARE(FForm->CurrentDir(), dir);
    QCOMPARE(Panel(0), QStringLiteral("共 3 个文件"));

    // A path differing only in case is already listed; "添加文件" lists any file it is given.
    const QString csv = MakeFile(Tmp("notes.csv"));
    // Y.XLSX matches the listed y.xlsx apart from case, and x.XLS is already listed, so of the
    // three paths only the .csv is added: 3 + 1 = 4 files.
    TFileDialogs::SetNextFileNames({dir + "/Y.XLSX", csv, dir + "/x.XLS"});
    Trigger("actAddFile");
    QCOMPARE(FForm->FileList()->AllFilesCount(), 4);
    QCOMPARE(RowNames().last(), QStringLiteral("notes.csv"));

    // Refresh rescans the current folder only: the .csv and a deleted workbook leave the list.
    QVERIFY(QFile::remove(dir + "/y.xlsx"));
    // Refresh rebuilds the list from CurrentDir alone, so rows that did not come from that
    // folder's scan are dropped too.
    Trigger("actRefresh");
    names = RowNames();
    names.sort();
    QCOMPARE(names, QStringList({".hidden.xlsx", "x.XLS"}));
    QCOMPARE(Panel(0), QStringLiteral("共 2 个文件"));
  }

  void commandLinePaths() {
    const QString dir = Tmp("cmd");
    MakeFile(dir + "/a.xlsx");
    MakeFile(dir + "/b.xls");
    const QString single = MakeFile(Tmp("single.XLSX"));
    const QString text = MakeFile(Tmp("readme.txt"));
    CreateForm();
    // A file, a folder, a missing path and a non-workbook are mixed: one file plus the folder's
    // two workbooks makes 3, and the two bad paths go to the log only.
    FForm->AddCommandLinePaths({single, dir, Tmp("missing.xlsx"), text});
    // The single file comes first because it was given first.
    QCOMPARE(RowNames().first(), QStringLiteral("single.XLSX"));
    QCOMPARE(FForm->FileList()->AllFilesCount(), 3);
    // Adding a folder from the command line also makes it the current folder.
    QCOMPARE(FForm->CurrentDir(), dir);
    QVERIFY(LogText().contains(QStringLiteral("文件不存在，已跳过: ") + Tmp("missing.xlsx")));
    QVERIFY(LogText().contains(QStringLiteral("不是 Excel 工作簿，已跳过: ") + text));
  }

  void dropKeepsExistingWorkbooksOnly() {
    const QString folder = Tmp("dropped.xlsx"); // a folder, even with a workbook's name
    QDir().mkpath(folder);
    const QString csv = MakeFile(Tmp("data.csv"));
    const QString upper = MakeFile(Tmp("REPORT.XLSX"));
    const QString old = MakeFile(Tmp("old.xls"));
    CreateForm();
    ShowForm();
    // The test owns mime, since the event objects do not take it; it is deleted only after both
    // events have been handled.
    auto *mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(folder), QUrl::fromLocalFile(csv), QUrl::fromLocalFile(upper),
                   QUrl::fromLocalFile(Tmp("missing.xlsx")), QUrl::fromLocalFile(old)});
    const QPoint at = List()->viewport()->rect().center();
    // The events go straight to the form, not to the list; the window must first accept a drag
    // that carries these URLs.
    QDragEnterEvent enter(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(FForm.get(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(FForm.get(), &drop);
    // Only existing files with a workbook extension (in any letter case) are kept, in drop order;
    // the folder named like a workbook, the .csv and the missing path are left out.
    QCOMPARE(RowNames(), QStringList({"REPORT.XLSX", "old.xls"}));
    delete mime;
  }

  // ----- filter and sorting ---------------------------------------------------------------------

  void filterIsCaseSensitiveAndTrimmed() {
    CreateForm();
    // Three files whose folder or file names differ only in letter case; the filter is matched
    // against the whole path, which is how "data" reaches a.xlsx through its folder name.
    FForm->AddFiles({MakeFile(Tmp("data/a.xlsx")), MakeFile(Tmp("Data/b.xlsx")), MakeFile(Tmp("x/DATA.xlsx"))});
    auto *filter = FForm->findChild<QLineEdit *>(QStringLiteral("btnFilter"));
    struct TCase {
      const char *Text;
      QStringList Rows;
    };
    // Each case sets the filter text and expects exactly these visible rows; the status bar count
    // follows the visible rows.
    const TCase cases[] = {
        {"data", {"a.xlsx"}},
        {" \tData\n", {"b.xlsx"}},
        {"DATA.x", {"DATA.xlsx"}},
        {"nothing", {}},
        {"", {"a.xlsx", "b.xlsx", "DATA.xlsx"}},
    };
    for (const TCase &c : cases) {
      // setText alone must apply the filter, with no other command.
      filter->setText(QString::fromUtf8(c.Text));
      QCOMPARE(RowNames(), c.Rows);
      QCOMPARE(Panel(0), QStringLiteral("共 %1 个文件").arg(c.Rows.size()));
    }
    // New files are appended even when they do not match; the filter applies on its next change.
    filter->setText(QStringLiteral("data"));
    // c.xlsx does not contain "data", yet it is appended and shown.
    FForm->AddFiles({MakeFile(Tmp("other/c.xlsx"))});
    QCOMPARE(RowNames(), QStringList({"a.xlsx", "c.xlsx"}));
  }

  void sortBySizeAndTime() {
    const QDateTime base(QDate(2024, 5, 1), QTime(8, 0, 0));
    CreateForm();
    // Sizes and times are chosen so the two columns give different orders: big is 2 MB at day +1,
    // small is 900 B at day +3, kb is 1024 B at day 0, and missing has neither size nor time.
    FForm->AddFiles({MakeFile(Tmp("big.xlsx"), 2 * 1048576, base.addDays(1)),
                     MakeFile(Tmp("small.xlsx"), 900, base.addDays(3)),
                     Tmp("missing.xlsx"),
                     MakeFile(Tmp("kb.xlsx"), 1024, base)});
    ShowForm();
    struct TCase {
      int Column;
      QStringList Rows;
    };
    // One direction flag for all columns: each click flips it, whatever the column.
    const TCase clicks[] = {
        {TFileListModel::fcSize, {"missing.xlsx", "small.xlsx", "kb.xlsx", "big.xlsx"}},
        {TFileListModel::fcSize, {"big.xlsx", "kb.xlsx", "small.xlsx", "missing.xlsx"}},
        {TFileListModel::fcTime, {"missing.xlsx", "kb.xlsx", "big.xlsx", "small.xlsx"}},
        {TFileListModel::fcTime, {"small.xlsx", "big.xlsx", "kb.xlsx", "missing.xlsx"}},
        {TFileListModel::fcName, {"big.xlsx", "kb.xlsx", "missing.xlsx", "small.xlsx"}},
    };
    for (const TCase &c : clicks) {
      ClickHeader(c.Column);
      QCOMPARE(RowNames(), c.Rows);
    }
    // Rows still map to their own paths after the reorder.
    for (int r = 0; r < 4; ++r)
      QCOMPARE(QFileInfo(FForm->GetItemFilePath(r)).fileName(), RowNames()[r]);
  }

  void selectionCommandsAndDetailsPanel() {
    CreateForm();
    const QString a = MakeFile(Tmp("a.xlsx"), 1536);
    FForm->AddFiles({a, MakeFile(Tmp("b.xlsx")), MakeFile(Tmp("c.xlsx"))});
    ShowForm();
    // With no row selected, the selected path is empty.
    QCOMPARE(FForm->GetSelectedFilePath(), QString());
    // Making row 0 current also selects it, and that fills the details panel.
    List()->setCurrentIndex(FForm->FileList()->index(0, 0));
    QCOMPARE(FForm->GetSelectedFilePath(), a);
    // Panel 1 holds the path, then the size text (1536 bytes are "1.5 KB"), then the time,
    // separated by " | ".
    QVERIFY2(Panel(1).startsWith(a + QStringLiteral(" | 1.5 KB | ")), qPrintable(Panel(1)));
    // Invert selects rows 1 and 2 and deselects row 0, which stays current but no longer has
    // details shown.
    Trigger("actInvert");
    QCOMPARE(FForm->SelectedRows(), QList<int>({1, 2}));
    QCOMPARE(Panel(1), QString()); // the focused row is no longer selected
    Trigger("actAll");
    QCOMPARE(FForm->SelectedRows(), QList<int>({0, 1, 2}));
  }

  // ----- list files -----------------------------------------------------------------------------

  void exportThenOpenFilteredSortedList() {
    CreateForm();
    // The sizes are 5000, 100, 10 and 2000 bytes; the filter "keep" hides c, and an ascending size
    // sort orders the rest as a (100), 数据 (2000), b (5000).
    FForm->AddFiles({MakeFile(Tmp("keep/b.xlsx"), 5000), MakeFile(Tmp("keep/a.xlsx"), 100),
                     MakeFile(Tmp("drop/c.xlsx")), MakeFile(Tmp("keep/数据.xlsx"), 2000)});
    ShowForm();
    FForm->findChild<QLineEdit *>(QStringLiteral("btnFilter"))->setText(QStringLiteral("keep"));
    ClickHeader(TFileListModel::fcSize);
    // The name has no extension, and the file is expected to be written as list.txt.
    TFileDialogs::SetNextFileNames({Tmp("list")});
    Trigger("actExportFileList");

    QFile written(Tmp("list.txt"));
    QVERIFY(written.open(QIODevice::ReadOnly));
    // The list file holds only the visible rows, in the order shown, as UTF-8, with CR LF after
    // every line including the last.
    const QByteArray expected =
        (Tmp("keep/a.xlsx") + "\r\n" + Tmp("keep/数据.xlsx") + "\r\n" + Tmp("keep/b.xlsx") + "\r\n").toUtf8();
    QCOMPARE(written.readAll(), expected);
    QCOMPARE(TMessageBoxes::Shown().last().Text, QStringLiteral("文件列表已导出"));

    // Opening replaces the whole list, whatever the filter box holds.
    QVERIFY(QFile::remove(Tmp("keep/b.xlsx")));
    // Adds a row that is not in the list file, to prove that opening the file replaces the list
    // instead of adding to it.
    FForm->AddFiles({MakeFile(Tmp("extra.xlsx"))});
    TFileDialogs::SetNextFileNames({Tmp("list.txt")});
    Trigger("actOpenFileList");
    // b.xlsx was deleted after the export, so it is skipped and logged, and extra.xlsx is gone.
    QCOMPARE(FForm->FileList()->AllFiles(), QStringList({Tmp("keep/a.xlsx"), Tmp("keep/数据.xlsx")}));
    QVERIFY(LogText().contains(QStringLiteral("文件不存在，已跳过: ") + Tmp("keep/b.xlsx")));
  }

  void openListInEveryEncoding_data() {
    QTest::addColumn<QString>("encoding");
    QTest::newRow("GBK") << "gbk";
    QTest::newRow("UTF-8") << "utf8";
    QTest::newRow("UTF-8 with BOM") << "utf8bom";
    QTest::newRow("UTF-16LE with BOM") << "utf16le";
    QTest::newRow("UTF-16BE with BOM") << "utf16be";
  }
  void openListInEveryEncoding() {
    QFETCH(QString, encoding);
    const QString first = MakeFile(Tmp("报表/一月.xlsx"));
    const QString second = MakeFile(Tmp("报表/二月.xls"));
    // Blank lines, a line of blanks, surrounding blanks, a missing file and a duplicate; line
    // ends CR LF, LF and a lone CR.
    const QString text = "  " + first + "\t\r\n\r\n   \n" + Tmp("报表/没有.xlsx") + "\r" + second + "\n" + first + "\n";
    const QMap<QString, TTextEncoding> encodings = {{"gbk", TTextEncoding::teGbk},
                                                    {"utf8", TTextEncoding::teUtf8},
                                                    {"utf8bom", TTextEncoding::teUtf8Bom},
                                                    {"utf16le", TTextEncoding::teUtf16LE},
                                                    {"utf16be", TTextEncoding::teUtf16BE}};
    // The same text is written in each encoding, and opening must give the same result in every
    // one of them.
    QVERIFY(TestSupport::WriteFileBytes(Tmp("list.txt"), EncodeText(text, encodings.value(encoding))));
    CreateForm();
    FForm->AddFiles({MakeFile(Tmp("before.xlsx"))});
    TFileDialogs::SetNextFileNames({Tmp("list.txt")});
    Trigger("actOpenFileList");
    // The repeated first path appears once, the missing one is skipped, and before.xlsx is
    // replaced.
    QCOMPARE(FForm->FileList()->AllFiles(), QStringList({first, second}));
    // The missing file is logged exactly once.
    QCOMPARE(LogText().count(QStringLiteral("文件不存在，已跳过: ") + Tmp("报表/没有.xlsx")), 1);
  }

  void unreadableListFileIsReportedAndKeepsList() {
    CreateForm();
    FForm->AddFiles({MakeFile(Tmp("a.xlsx"))});
    // The temporary folder itself is given as the list file.
    TFileDialogs::SetNextFileNames({FTmp->path()}); // a folder cannot be read as a list
    Trigger("actOpenFileList");
    QCOMPARE(FForm->FileList()->AllFilesCount(), 1);
    // The read failure reaches the user as an error box whose text begins with the exception type,
    // and the existing row stays.
    QVERIFY(TMessageBoxes::Shown().last().Text.startsWith(QStringLiteral("未处理异常[TFileIoError]: ")));
    QCOMPARE(TMessageBoxes::Shown().last().Kind, TBoxKind::bkError);
  }

  // ----- settings -------------------------------------------------------------------------------

  void settingsAreClampedAndStatusBarAlwaysShown_data() {
    const QScreen *screen = QGuiApplication::primaryScreen();
    // The upper limits are four fifths of the primary screen, with integer division.
    const int maxWidth = screen->geometry().width() * 4 / 5;
    const int maxHeight = screen->geometry().height() * 4 / 5;
    QTest::addColumn<QString>("mainKeys");
    QTest::addColumn<QString>("columnKeys");
    QTest::addColumn<int>("previewWidth");
    QTest::addColumn<int>("logHeight");
    QTest::addColumn<QList<int>>("columns");
    // With no keys at all: a preview width of 800 (or less, on a small screen), a log height of
    // 206, and column widths 300, 500, 100 and 150.
    QTest::newRow("defaults") << "" << "" << std::min(800, maxWidth) << 206 << QList<int>{300, 500, 100, 150};
    // Values below the minimum are raised: a width of 100 becomes 500 and a height of 10 becomes
    // 60.
    QTest::newRow("too small") << "lstFileWidth=100\nLogPanelHeight=10\n" << "" << 500 << 60
                               << QList<int>{300, 500, 100, 150};
    // Huge sizes are capped at the screen limits. Col0=120 is kept, while Col1=0 and Col2=-5 fall
    // back to 500 and 100, Col3 is capped at 10000, and Col4 has no column to apply to.
    QTest::newRow("absurd") << "lstFileWidth=99999\nLogPanelHeight=99999\n"
                            << "Count=9\nCol0=120\nCol1=0\nCol2=-5\nCol3=99999999\nCol4=77\n" << maxWidth
                            << maxHeight << QList<int>{120, 500, 100, 10000};
    // Text that is not a number, or is empty, gives the defaults. With Count=2 only Col0 and Col1
    // are read, so Col0=90 applies and Col3=90 is ignored.
    QTest::newRow("garbage") << "lstFileWidth=abc\nLogPanelHeight=\n" << "Count=2\nCol0=90\nCol3=90\n"
                             << std::min(800, maxWidth) << 206 << QList<int>{90, 500, 100, 150};
  }
  void settingsAreClampedAndStatusBarAlwaysShown() {
    QFETCH(QString, mainKeys);
    QFETCH(QString, columnKeys);
    QFETCH(int, previewWidth);
    QFETCH(int, logHeight);
    QFETCH(QList<int>, columns);
    // Whatever else the file says, a stored hidden status bar is shown at start.
    const QString ini = "[MainForm]\nStatusVisible=0\nDebugEnabled=1\n" + mainKeys + "[lstFileColumns]\n" + columnKeys;
    QVERIFY(TestSupport::WriteFileBytes(IniPath(), ini.toUtf8()));
    CreateForm();
    QVERIFY(FForm->Action(QStringLiteral("actStatus"))->isChecked());
    QVERIFY(FForm->findChild<QStatusBar *>(QStringLiteral("dxstsbr"))->isVisibleTo(FForm.get()));
    // DebugEnabled=1 from the file reaches the global logger while the form exists.
    QVERIFY(GLogger && GLogger->DebugEnabled());
    QList<int> widths;
    for (int i = 0; i < 4; ++i)
      widths << List()->header()->sectionSize(i);
    QCOMPARE(widths, columns);
    // Destroying the form writes the clamped values back, and also clears the global logger.
    FForm.reset(); // writes the settings

    QSettings stored(IniPath(), QSettings::IniFormat);
    QCOMPARE(stored.value("MainForm/lstFileWidth").toInt(), previewWidth);
    QCOMPARE(stored.value("MainForm/LogPanelHeight").toInt(), logHeight);
    // The status bar is stored as visible, because it was shown at start.
    QCOMPARE(stored.value("MainForm/StatusVisible").toString(), QStringLiteral("1"));
    QCOMPARE(stored.value("MainForm/DebugEnabled").toString(), QStringLiteral("1"));
    // The column count is stored as 4, whatever count the file held.
    QCOMPARE(stored.value("lstFileColumns/Count").toInt(), 4);
    QVERIFY(GLogger == nullptr);
  }

  void panelsFollowToggleAndSettingsSurviveRestart() {
    QVERIFY(TestSupport::WriteFileBytes(
        IniPath(), "[MainForm]\nPreviewVisible=1\nLogVisible=1\nlstFileWidth=100\nLogPanelHeight=10\n"));
    CreateForm();
    ShowForm();
    auto *preview = FForm->findChild<QWidget *>(QStringLiteral("dxsprdshtXls"));
    auto *log = FForm->findChild<QWidget *>(QStringLiteral("dxpnlLog"));
    auto *bottomSplitter = FForm->findChild<QWidget *>(QStringLiteral("cxspltrBottom"));
    // QTRY_ waits through the event loop, because the splitters give their final sizes only after
    // layout.
    QTRY_COMPARE(preview->width(), 500);
    QTRY_COMPARE(log->height(), 60);
    QVERIFY(bottomSplitter->isVisible());
    // The startup message is written to the log panel at creation.
    QVERIFY(LogText().contains(QStringLiteral("[消息] 程序启动")));

    // Hiding the log also hides the splitter that holds it.
    Trigger("actLog");
    QVERIFY(!log->isVisible());
    QVERIFY(!bottomSplitter->isVisible());
    Trigger("actPreview");
    QVERIFY(!preview->isVisible());
    QVERIFY(!FForm->findChild<QWidget *>(QStringLiteral("cxspltrRight"))->isVisible());
    Trigger("actStatus");
    QVERIFY(!FForm->findChild<QStatusBar *>(QStringLiteral("dxstsbr"))->isVisible());
    // Closing and then destroying the form writes the panel states, so the second form starts from
    // them.
    FForm->close();
    FForm.reset();

    CreateForm();
    QVERIFY(!FForm->Action(QStringLiteral("actLog"))->isChecked());
    QVERIFY(!FForm->Action(QStringLiteral("actPreview"))->isChecked());
    // The status bar action comes back checked even though it was hidden before closing.
    QVERIFY(FForm->Action(QStringLiteral("actStatus"))->isChecked());
    QSettings stored(IniPath(), QSettings::IniFormat);
    // The clamped sizes were what got stored, not the 100 and 10 from the file.
    QCOMPARE(stored.value("MainForm/lstFileWidth").toInt(), 500);
    QCOMPARE(stored.value("MainForm/LogPanelHeight").toInt(), 60);
  }

  // ----- menus, tools and help ------------------------------------------------------------------

  void menusInOrderWithUnbuiltCommandsDisabled() {
    CreateForm();
    QStringList menus;
    // Every top-level menu is flattened into one line such as "编辑(E): 剪切 复制 …", with "|" for each
    // separator.
    for (QAction *top : FForm->menuBar()->actions()) {
      QStringList items;
      for (QAction *item : top->menu()->actions()) {
        if (item->isSeparator()) {
          items << "|";
          continue;
        }
        items << item->text();
        // Cut, copy and paste are disabled while the window is not the active one.
        const QStringList byFocus = {"actCut", "actCopy", "actPaste"};
        // Any other disabled item must say in its tooltip that it is still in development, so no
        // command is disabled silently.
        if (!item->isEnabled() && !byFocus.contains(item->objectName()))
          QVERIFY2(item->toolTip().contains(QStringLiteral("尚在开发中")), qPrintable(item->text()));
      }
      // The '&' of the mnemonic is removed from the menu title.
      menus << top->text().remove('&') + ": " + items.join(' ');
    }
    QCOMPARE(menus,
             QStringList({
                 "文件(F): 添加文件 添加目录 | 打开文件列表 导出文件列表 | 导出PDF | 打开 打开路径 复制完整路径和文件名 "
                 "| 删除 重命名 | 退出",
                 "编辑(E): 剪切 复制 粘贴 | 复制到文件夹 移动到文件夹 | 全选 反选",
                 "视图(V): 预览 状态栏 运行日志 | 刷新",
                 "搜索(S): 高级搜索",
                 "表格(B): 工作簿新建 工作簿合并 工作簿拆分 | 工作表新建 工作表合并 工作表拆分 | 新建列 单元格合并 "
                 "单元格拆分 单元格清洗 | 撤销上次批量操作 批量操作历史",
                 "工具(T): 计算器 记事本",
                 "帮助(H): 帮助 | 检查更新 | 关于",
             }));
    QCOMPARE(FForm->Action("actOpenPath")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Return));
    QCOMPARE(FForm->Action("actXlsSave")->shortcut(), QKeySequence(QStringLiteral("Ctrl+S")));
    QCOMPARE(FForm->windowTitle(), QStringLiteral("TabulyxTabulyxV3.0.0.0"));

    Trigger("actHelp");
    const TShownBox help = TMessageBoxes::Shown().last();
    QCOMPARE(help.Kind, TBoxKind::bkInformation);
    const QStringList lines = help.Text.split('\n');
    // The text ends with a line break, so splitting it gives 21 parts.
    QCOMPARE(lines.size(), 21); // 20 lines, each ended by a break
    QCOMPARE(lines[0], QStringLiteral("Tabulyx V3.0.0.0\u3000使用说明"));
    QVERIFY(lines[14].startsWith(QChar(0x3000)) && lines[19].startsWith(QChar(0x3000)));

    QString aboutSeen;
    // actAbout opens a modal dialog and trigger does not return until it closes. A zero timer runs
    // inside that dialog's event loop, reads it and clicks OK; the reference capture stays valid
    // because Trigger returns only afterwards.
    QTimer::singleShot(0, this, [&] {
      QWidget *about = QApplication::activeModalWidget();
      QVERIFY(about);
      aboutSeen = about->windowTitle() + " " + about->findChild<QLabel *>("lblVersion")->text();
      QTest::mouseClick(about->findChild<QPushButton *>("btnOK"), Qt::LeftButton);
    });
    Trigger("actAbout");
    QCOMPARE(aboutSeen, QStringLiteral("About Tabulyx V3.0.0.0"));
  }

  void workbookLaunchers() {
    CreateForm();
    const QString a = MakeFile(Tmp("launch/lm.xlsx"));
    FForm->AddFiles({a});
    // Selects exactly one row, one fewer than a merge needs.
    List()->selectionModel()->select(FForm->FileList()->index(0, 0),
                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    TMessageBoxes::ClearShown();
    // With a single workbook selected, the merge command opens no dialog; it shows a message and
    // writes a log line.
    Trigger("actBookMerge"); // one row: too few, no dialog
    QCOMPARE(TMessageBoxes::Shown().last().Text,
             QStringLiteral("工作簿合并需要至少选择 2 个工作簿合并成 1 个新建工作簿。\r\n请在文件列表中选中 2 个及以上工作簿后重试。"));
    QVERIFY(LogText().contains(QStringLiteral("工作簿合并需要至少 2 个源工作簿，本次选中 1 个")));

    QString folder;
    // The zero timer runs inside the modal add dialog's loop, reads its folder field and rejects
    // the dialog.
    QTimer::singleShot(0, this, [&] {
      auto *form = qobject_cast<TBookAddForm *>(QApplication::activeModalWidget());
      QVERIFY(form);
      folder = form->Engine().Rows().Value("cxdtrwDir");
      form->reject();
    });
    Trigger("actBookAdd"); // needs no selection; the list's folder, else the selected row's
    // Files added through AddFiles may leave CurrentDir empty, so the expected folder is the
    // selected row's folder in that case.
    const QString expected = FForm->CurrentDir().isEmpty() ? Tmp("launch") : FForm->CurrentDir();
    QCOMPARE(QDir::fromNativeSeparators(folder), expected);
  }

  void toolsUseInstalledProgramOrSayNoneIs() {
    const QByteArray oldPath = qgetenv("PATH");
    const QString bin = Tmp("bin");
    QDir().mkpath(bin);
    // PATH now holds only an empty folder, so no calculator program can be found.
    qputenv("PATH", bin.toLocal8Bit());
    CreateForm();
    Trigger("actCalc");
    QVERIFY(TMessageBoxes::Shown().last().Text.startsWith(QStringLiteral("未找到可用的计算器程序")));

    const QString marker = Tmp("editor-started");
    const QString editor = bin + "/mousepad";
    // A shell script under an editor's name, which creates the marker file when it runs; the form
    // must find it in PATH and start it.
    QVERIFY(TestSupport::WriteFileBytes(editor, ("#!/bin/sh\n: > '" + marker + "'\n").toUtf8()));
    QFile::setPermissions(editor, QFile::permissions(editor) | QFileDevice::ExeOwner);
    Trigger("actNote");
    // PATH is restored at once, since the program has already been started; QTRY_ then waits for
    // it to run.
    qputenv("PATH", oldPath);
    QTRY_VERIFY(QFileInfo::exists(marker));
  }
};

QTEST_MAIN(TMainFormTest)
#include "MainFormTest.moc"
