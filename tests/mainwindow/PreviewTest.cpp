// The preview pane of the main window and the workbook viewer, driven through the real window:
// loading the focused row, editing with the modified flag and status panel 2, Ctrl+S through the
// safe save (checked with openpyxl, a reader we did not write), the save question on hiding the
// pane and on closing the window, a failed load followed by a save, the multi-area copy rule,
// "打开" in the reused viewer, and GotoCell.

#include "TestFiles.h"
#include "core/FileSafety.h"
#include "mainwindow/MainFrm.h"
#include "widgets/XlsFrm.h"
#include "sheet/Workbook.h"
#include "widgets/MessageBoxes.h"
#include "widgets/SpreadSheetControl.h"
#include "widgets/SpreadSheetModel.h"
#include "widgets/SpreadSheetView.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <memory>

namespace {

// A workbook with "Sheet1" (A1 = AText, 200 rows of numbers in B) and "Sheet2".
QString MakeBook(const QString &APath, const QString &AText) {
  TWorkbook wb;
  TSheet &s = wb.Sheet(0);
  s.SetString(0, 0, AText);
  for (int r = 1; r < 200; ++r)
    for (int c = 1; c < 20; ++c)
      s.SetNumber(r, c, r * 100 + c);
  wb.AddSheet(QStringLiteral("Sheet2")).SetString(0, 0, QStringLiteral("second"));
  wb.SaveToFile(APath);
  return APath;
}

// The value of one cell as openpyxl reads it ("" when python or openpyxl is missing).
QString ReadWithOpenpyxl(const QString &APath, const QString &ASheet, const QString &ACell) {
  const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
  if (python.isEmpty())
    return QString();
  QProcess process;
  process.start(python, {QStringLiteral("-c"),
                         QStringLiteral("import sys, openpyxl\n"
                                        "ws = openpyxl.load_workbook(sys.argv[1])[sys.argv[2]]\n"
                                        "sys.stdout.buffer.write(str(ws[sys.argv[3]].value).encode('utf-8'))"),
                         APath, ASheet, ACell});
  if (!process.waitForFinished(30000) || process.exitCode() != 0)
    return QStringLiteral("<openpyxl failed: %1>").arg(QString::fromUtf8(process.readAllStandardError()));
  return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

class TPreviewTest : public QObject {
  Q_OBJECT

private:
  std::unique_ptr<QTemporaryDir> FTmp;
  std::unique_ptr<TMainForm> FForm;

  QString Tmp(const QString &AName) const { return FTmp->filePath(AName); }
  QTreeView *List() const { return FForm->findChild<QTreeView *>(QStringLiteral("lstFile")); }
  TSpreadSheetControl *Pane() const { return FForm->PreviewControl(); }
  TSpreadSheetView *Grid() const { return Pane()->View(); }
  QString Panel(int AIndex) const {
    return FForm->findChild<QLabel *>(QStringLiteral("dxstsbrPanel%1").arg(AIndex))->text();
  }
  QString LogText() const {
    return FForm->findChild<QPlainTextEdit *>(QStringLiteral("cxrchdtLog"))->toPlainText();
  }
  QAction *Action(const char *AName) const { return FForm->Action(QString::fromLatin1(AName)); }
  // A shown main window with the preview on and the given files listed.
  void OpenForm(const QStringList &AFiles) {
    FForm = std::make_unique<TMainForm>(TMainFormPlaces{Tmp(QStringLiteral("Tabulyx.ini")), Tmp(QStringLiteral("logs"))});
    FForm->show();
    FForm->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(FForm.get()));
    Action("actPreview")->trigger();
    QVERIFY(Pane()->isVisible());
    FForm->AddFiles(AFiles);
  }
  void SelectRow(int ARow) {
    List()->selectionModel()->setCurrentIndex(List()->model()->index(ARow, 0),
                                              QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // The load runs from the event loop once the selection has settled.
    QTRY_VERIFY(!FForm->PreviewLoadPending());
    // The progress window of the load took the activation; a window manager gives it back to the
    // main window, the offscreen platform does not.
    FForm->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(FForm.get()));
  }
  // Types into the focused cell as a user does: the first key opens the editor, which then has
  // the focus; Enter commits.
  void Type(const QString &AText) {
    QTest::keyClicks(Grid(), AText.left(1));
    QVERIFY(Grid()->IsEditing());
    QTest::keyClicks(Grid()->Editor(), AText.mid(1));
    QTest::keyClick(Grid()->Editor(), Qt::Key_Return);
  }
  // Loads a.xlsx into the pane and types 42 into B2 (the pane's document is then modified).
  QString LoadAndEdit() {
    const QString path = MakeBook(Tmp(QStringLiteral("a.xlsx")), QStringLiteral("原始"));
    OpenForm({path});
    SelectRow(0);
    Grid()->setFocus();
    Grid()->SelectCell(1, 1);
    Type(QStringLiteral("42"));
    return path;
  }

private slots:
  void init() {
    FTmp = std::make_unique<QTemporaryDir>();
    QVERIFY(FTmp->isValid());
    TMessageBoxes::SetTestMode(true);
    TMessageBoxes::ClearAnswers();
    TMessageBoxes::ClearShown();
    SetSpreadsheetAppDetector([] { return false; });
  }
  void cleanup() {
    if (FForm)
      Pane()->SetModified(false); // nothing to ask when the window goes
    FForm.reset();
    FTmp.reset();
    SetSpreadsheetAppDetector(nullptr);
  }

  void loadEditAndSaveWithCtrlS() {
    const QString path = MakeBook(Tmp(QStringLiteral("a.xlsx")), QStringLiteral("原始"));
    OpenForm({path});
    QCOMPARE(Panel(2), QString());
    QVERIFY(!Action("actXlsSave")->isEnabled());
    SelectRow(0);
    QCOMPARE(FForm->PreviewFilePath(), path);
    QCOMPARE(Pane()->Document().Sheet(0).AsString(0, 0), QStringLiteral("原始"));
    QCOMPARE(Panel(2), QStringLiteral("未修改"));
    QVERIFY(LogText().contains(QStringLiteral("预览文件: ") + path));
    QVERIFY(Action("actXlsSave")->isEnabled());

    Grid()->setFocus();
    Grid()->SelectCell(1, 1);
    Type(QStringLiteral("2024-3-5"));
    QCOMPARE(Panel(2), QStringLiteral("已修改"));
    QVERIFY(LogText().contains(QStringLiteral("预览内容已修改: ") + path));

    QTest::keyClick(Grid(), Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(Panel(2), QStringLiteral("未修改"));
    QVERIFY(LogText().contains(QStringLiteral("保存预览文件: ") + path));
    QVERIFY(!QFile::exists(AtomicSaveTempPath(path)));
    QCOMPARE(ReadWithOpenpyxl(path, QStringLiteral("Sheet1"), QStringLiteral("B2")), QStringLiteral("2024-03-05 00:00:00"));
    QCOMPARE(ReadWithOpenpyxl(path, QStringLiteral("Sheet2"), QStringLiteral("A1")), QStringLiteral("second"));

    // Ctrl+S in the middle of typing keeps what was typed.
    Grid()->SelectCell(2, 2);
    QTest::keyClicks(Grid(), QStringLiteral("z"));
    QTest::keyClick(Grid()->Editor(), Qt::Key_S, Qt::ControlModifier);
    QVERIFY(!Grid()->IsEditing());
    QCOMPARE(ReadWithOpenpyxl(path, QStringLiteral("Sheet1"), QStringLiteral("C3")), QStringLiteral("z"));

    // Saved even without edits; hidden, the command is off and Ctrl+S does nothing.
    const QDateTime before = QFileInfo(path).lastModified();
    QTest::qWait(20);
    Action("actXlsSave")->trigger();
    QVERIFY(QFileInfo(path).lastModified() > before);
    Action("actPreview")->trigger();
    QVERIFY(!Pane()->isVisible());
    QCOMPARE(Panel(2), QString());
    QVERIFY(!Action("actXlsSave")->isEnabled());
    // Showing the pane again shows the same document without loading anything.
    Action("actPreview")->trigger();
    QCOMPARE(Panel(2), QStringLiteral("未修改"));
    QCOMPARE(Pane()->Document().Sheet(0).DisplayText(1, 1), QStringLiteral("2024/3/5"));
  }

  void saveQuestionOnHide_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("deleteFirst");
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<QString>("fileB2");
    QTest::newRow("cancel keeps the pane") << int(QMessageBox::Cancel) << false << false << "101";
    QTest::newRow("no hides without saving") << int(QMessageBox::No) << false << true << "101";
    QTest::newRow("yes saves and hides") << int(QMessageBox::Yes) << false << true << "42";
    QTest::newRow("yes with a failing save keeps the pane") << int(QMessageBox::Yes) << true << false << "";
  }
  void saveQuestionOnHide() {
    QFETCH(int, answer);
    QFETCH(bool, deleteFirst);
    QFETCH(bool, hidden);
    QFETCH(QString, fileB2);
    const QString path = LoadAndEdit();
    if (deleteFirst)
      QVERIFY(QFile::remove(path));
    TMessageBoxes::SetNextAnswer(QMessageBox::StandardButton(answer));
    Action("actPreview")->trigger();
    const TShownBox question = TMessageBoxes::Shown().first();
    QCOMPARE(question.Kind, TBoxKind::bkQuestion);
    QCOMPARE(question.Text, QStringLiteral("预览内容已修改，是否保存到原文件？\r\n") + path);
    QCOMPARE(!Pane()->isVisible(), hidden);
    QCOMPARE(Action("actPreview")->isChecked(), !hidden);
    QCOMPARE(Pane()->Modified(), answer == QMessageBox::Cancel || deleteFirst);
    if (deleteFirst)
      QVERIFY(LogText().contains(QStringLiteral("原文件不存在，无法保存: ") + path));
    else
      QCOMPARE(ReadWithOpenpyxl(path, QStringLiteral("Sheet1"), QStringLiteral("B2")), fileB2);
  }

  void saveQuestionOnClose_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<QString>("fileB2");
    QTest::newRow("cancel keeps the window") << int(QMessageBox::Cancel) << false << "101";
    QTest::newRow("no closes without saving") << int(QMessageBox::No) << true << "101";
    QTest::newRow("yes saves and closes") << int(QMessageBox::Yes) << true << "42";
  }
  void saveQuestionOnClose() {
    QFETCH(int, answer);
    QFETCH(bool, closed);
    QFETCH(QString, fileB2);
    const QString path = LoadAndEdit();
    TMessageBoxes::SetNextAnswer(QMessageBox::StandardButton(answer));
    QCOMPARE(FForm->close(), closed);
    QCOMPARE(FForm->isVisible(), !closed);
    QCOMPARE(TMessageBoxes::Shown().size(), 1);
    QCOMPARE(ReadWithOpenpyxl(path, QStringLiteral("Sheet1"), QStringLiteral("B2")), fileB2);
  }

  void editsAreOfferedForSavingBeforeAnotherRowLoads_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("savedB2");
    QTest::newRow("cancel keeps the edited workbook") << int(QMessageBox::Cancel) << "a.xlsx" << "101";
    QTest::newRow("no drops the edits") << int(QMessageBox::No) << "b.xlsx" << "101";
    QTest::newRow("yes saves them first") << int(QMessageBox::Yes) << "b.xlsx" << "42";
  }
  void editsAreOfferedForSavingBeforeAnotherRowLoads() {
    QFETCH(int, answer);
    QFETCH(QString, shown);
    QFETCH(QString, savedB2);
    const QString a = LoadAndEdit();
    FForm->AddFiles({MakeBook(Tmp(QStringLiteral("b.xlsx")), QStringLiteral("乙"))});
    TMessageBoxes::SetNextAnswer(QMessageBox::StandardButton(answer));
    SelectRow(1);
    QCOMPARE(QFileInfo(FForm->PreviewFilePath()).fileName(), shown);
    QCOMPARE(Pane()->Modified(), answer == QMessageBox::Cancel);
    QCOMPARE(ReadWithOpenpyxl(a, QStringLiteral("Sheet1"), QStringLiteral("B2")), savedB2);
  }

  // After a failed load the pane is empty, says why, and names no file: nothing can be saved from
  // it, neither over the broken file nor over the workbook shown before (issue 25).
  void failedLoadLeavesAnEmptyPaneBoundToNoFile() {
    const QString good = MakeBook(Tmp(QStringLiteral("good.xlsx")), QStringLiteral("好"));
    const QString bad = Tmp(QStringLiteral("bad.xlsx"));
    const QByteArray badBytes("PK\x03\x04 this is no workbook");
    QVERIFY(TestSupport::WriteFileBytes(bad, badBytes));
    const QString gone = MakeBook(Tmp(QStringLiteral("gone.xlsx")), QStringLiteral("x"));
    OpenForm({good, bad, gone});
    SelectRow(0);
    Pane()->Model()->SetCellInput(0, 1, QStringLiteral("edited"));
    TMessageBoxes::SetNextAnswer(QMessageBox::No); // the edit is dropped
    SelectRow(1);
    QCOMPARE(LogText().count(QStringLiteral("[错误] 无法打开文件: ")), 1);
    QCOMPARE(FForm->PreviewFilePath(), QString());
    QVERIFY(Pane()->Document().Sheet(0).IsCellEmpty(0, 0));
    QVERIFY(Pane()->Message().startsWith(QStringLiteral("无法打开文件: bad.xlsx")));
    QVERIFY2(!Pane()->Message().contains(QStringLiteral("Not a zip"), Qt::CaseInsensitive), qPrintable(Pane()->Message()));
    QCOMPARE(Panel(2), QString());
    QVERIFY(!Action("actXlsSave")->isEnabled());
    // Ctrl+S writes nothing anywhere.
    Pane()->Model()->SetCellInput(3, 3, QStringLiteral("typed"));
    QTest::keyClick(Grid(), Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(TestSupport::ReadFileBytes(bad), badBytes);
    QCOMPARE(ReadWithOpenpyxl(good, QStringLiteral("Sheet1"), QStringLiteral("B1")), QStringLiteral("None"));
    // The broken file is not tried again at every selection change of its row.
    List()->selectionModel()->select(List()->model()->index(2, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QTRY_VERIFY(!FForm->PreviewLoadPending());
    QCOMPARE(LogText().count(QStringLiteral("[错误] 无法打开文件: ")), 1);

    QVERIFY(QFile::remove(gone));
    SelectRow(2);
    QVERIFY(LogText().contains(QStringLiteral("[警告] 文件不存在: ") + gone));
    QCOMPARE(FForm->PreviewFilePath(), QString());
    // A good workbook loads as before, and the message goes.
    SelectRow(0);
    QCOMPARE(FForm->PreviewFilePath(), good);
    QCOMPARE(Pane()->Message(), QString());
  }

  // The preview follows its file: a batch run (or any program) that rewrites it makes an unchanged
  // preview load it again; edits are never saved over the newer file without asking (issue 25).
  void previewFollowsTheFileOnDisk() {
    const QString path = MakeBook(Tmp(QStringLiteral("a.xlsx")), QStringLiteral("旧"));
    OpenForm({path});
    SelectRow(0);
    Grid()->SelectCell(150, 12);
    QTest::qWait(20);
    MakeBook(path, QStringLiteral("批量结果")); // what a batch run writes in place
    FForm->CheckPreviewFile();                  // the launcher's call after the run
    QCOMPARE(Pane()->Document().Sheet(0).AsString(0, 0), QStringLiteral("批量结果"));
    QCOMPARE(FForm->PreviewFilePath(), path);
    QCOMPARE(Grid()->FocusRow(), 150); // the place in the sheet is kept
    QVERIFY(LogText().contains(QStringLiteral("文件已在磁盘上更改，重新加载预览: ") + path));
    // Another program's save is noticed through the file system's report, without any call.
    QTest::qWait(20);
    MakeBook(path, QStringLiteral("别处保存"));
    QTRY_COMPARE_WITH_TIMEOUT(Pane()->Document().Sheet(0).AsString(0, 0), QStringLiteral("别处保存"), 5000);

    // With edits the preview stays as it is and a save asks first; No keeps the file on disk.
    Pane()->Model()->SetCellInput(1, 1, QStringLiteral("我的修改"));
    QTest::qWait(20);
    MakeBook(path, QStringLiteral("第二次批量"));
    FForm->CheckPreviewFile();
    QCOMPARE(Pane()->Document().Sheet(0).AsString(1, 1), QStringLiteral("我的修改"));
    QCOMPARE(Panel(2), QStringLiteral("已修改（磁盘上的文件已更改）"));
    TMessageBoxes::ClearShown();
    TMessageBoxes::SetNextAnswer(QMessageBox::No);
    QTest::keyClick(Grid(), Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(TMessageBoxes::Shown().size(), 1);
    QVERIFY(TMessageBoxes::Shown().first().Text.contains(QStringLiteral("已在磁盘上被更改")));
    QVERIFY(TMessageBoxes::Shown().first().Text.contains(path));
    QCOMPARE(ReadWithOpenpyxl(path, QStringLiteral("Sheet1"), QStringLiteral("A1")), QStringLiteral("第二次批量"));
    QVERIFY(Pane()->Modified());
    // The close question goes through the same check: Yes to saving, No to overwriting keeps the
    // window open and the file as it is.
    TMessageBoxes::SetNextAnswer(QMessageBox::Yes);
    TMessageBoxes::SetNextAnswer(QMessageBox::No);
    QVERIFY(!FForm->close());
    QCOMPARE(ReadWithOpenpyxl(path, QStringLiteral("Sheet1"), QStringLiteral("A1")), QStringLiteral("第二次批量"));
    // Answering Yes writes the user's version deliberately.
    TMessageBoxes::SetNextAnswer(QMessageBox::Yes);
    QTest::keyClick(Grid(), Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(ReadWithOpenpyxl(path, QStringLiteral("Sheet1"), QStringLiteral("B2")), QStringLiteral("我的修改"));
    QCOMPARE(Panel(2), QStringLiteral("未修改"));
  }

  // Another program writes the file right after the window read it, before the window noted what
  // it shows: the edits made since are not saved over that file unasked (issue 25).
  void writeRightAfterTheReadIsNotOverwritten_data() {
    QTest::addColumn<bool>("viewer");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("fileA1");
    QTest::newRow("preview, no") << false << int(QMessageBox::No) << "其他程序";
    QTest::newRow("preview, yes") << false << int(QMessageBox::Yes) << "我的";
    QTest::newRow("viewer, no") << true << int(QMessageBox::No) << "其他程序";
    QTest::newRow("viewer, yes") << true << int(QMessageBox::Yes) << "我的";
  }
  void writeRightAfterTheReadIsNotOverwritten() {
    QFETCH(bool, viewer);
    QFETCH(int, answer);
    QFETCH(QString, fileA1);
    const QString path = MakeBook(Tmp(QStringLiteral("a.xlsx")), QStringLiteral("旧"));
    OpenForm({path});
    TSpreadSheetControl *control = viewer ? TXlsForm::Instance()->dxsprdsht1 : Pane();
    bool written = false;
    const auto connection = connect(control, &TSpreadSheetControl::Progress, this, [&](int APercent) {
      if (APercent != 100 || written)
        return;
      written = true;
      MakeBook(path, QStringLiteral("其他程序"));
      control->Model()->SetCellInput(0, 0, QStringLiteral("我的"));
    });
    if (viewer)
      OpenWorkbook(path);
    else
      SelectRow(0);
    disconnect(connection);
    QVERIFY(written);
    const auto save = [&] {
      if (viewer)
        TXlsForm::Existing()->btnSaveClick();
      else
        QTest::keyClick(Grid(), Qt::Key_S, Qt::ControlModifier);
    };
    TMessageBoxes::ClearShown();
    TMessageBoxes::SetNextAnswer(QMessageBox::StandardButton(answer));
    const auto questions = [] {
      QStringList texts;
      for (const TShownBox &box : TMessageBoxes::Shown())
        if (box.Kind == TBoxKind::bkQuestion)
          texts << box.Text;
      return texts;
    };
    save();
    QCOMPARE(questions().size(), 1);
    QVERIFY(questions().first().contains(QStringLiteral("已在磁盘上被更改")));
    QCOMPARE(ReadWithOpenpyxl(path, QStringLiteral("Sheet1"), QStringLiteral("A1")), fileA1);
    QCOMPARE(control->Modified(), answer == QMessageBox::No);
    if (answer == QMessageBox::Yes) {
      // Saved knowingly, the file is followed as written: the next save has nothing to ask.
      TMessageBoxes::ClearShown();
      save();
      QVERIFY(questions().isEmpty());
    }
    control->SetModified(false);
  }

  // A plain click on one of two selected rows leaves that row alone selected, also when the click
  // loads a preview, and the keyboard stays in the list (issue 25).
  void clicksAndFocusSurviveAPreviewLoad() {
    const QString a = MakeBook(Tmp(QStringLiteral("a.xlsx")), QStringLiteral("甲"));
    const QString b = MakeBook(Tmp(QStringLiteral("b.xlsx")), QStringLiteral("乙"));
    OpenForm({a, b});
    QTreeView *list = List();
    list->setFocus();
    const QPoint first = list->visualRect(list->model()->index(0, 0)).center();
    const QPoint second = list->visualRect(list->model()->index(1, 0)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, first);
    QTRY_COMPARE(FForm->PreviewFilePath(), a);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, second);
    QTRY_COMPARE(FForm->PreviewFilePath(), b);
    // The press changes the current row and asks for a load; the release comes after a pause in
    // which the event loop runs, as with a real hand.
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, first);
    QTest::qWait(100);
    QVERIFY(FForm->PreviewLoadPending()); // waits for the button
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, first);
    QTRY_COMPARE(FForm->PreviewFilePath(), a);
    QCOMPARE(FForm->SelectedRows(), QList<int>{0});
    QCOMPARE(QApplication::focusWidget(), list);
  }

  void fileCommandsReleaseThePreviewFirst() {
    // Deleted files go to a trash inside the test's folder.
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", Tmp(QStringLiteral("data")).toLocal8Bit());
    const QString path = LoadAndEdit();
    TMessageBoxes::SetNextAnswer(QMessageBox::Yes);    // delete the file?
    TMessageBoxes::SetNextAnswer(QMessageBox::Cancel); // save the preview first?
    Action("actDelete")->trigger();
    QVERIFY(QFile::exists(path));
    QCOMPARE(FForm->PreviewFilePath(), path);
    QVERIFY(Pane()->Modified());

    TMessageBoxes::SetNextAnswer(QMessageBox::Yes);
    TMessageBoxes::SetNextAnswer(QMessageBox::No);
    Action("actDelete")->trigger();
    QVERIFY(!QFile::exists(path));
    QCOMPARE(FForm->PreviewFilePath(), QString());
    QCOMPARE(Panel(2), QString());
    QVERIFY(!Action("actXlsSave")->isEnabled());
    QVERIFY(!Pane()->Modified());
    if (dataHome.isNull())
      qunsetenv("XDG_DATA_HOME");
    else
      qputenv("XDG_DATA_HOME", dataHome);
  }

  void copiesRectangleOfSeveralAreas() {
    const QString path = MakeBook(Tmp(QStringLiteral("a.xlsx")), QStringLiteral("原始"));
    OpenForm({path});
    SelectRow(0);
    TSpreadSheetView *grid = Grid();
    grid->setFocus();
    // B2 clicked, D5 added with Ctrl held.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->CellRect(1, 1).center());
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier, grid->CellRect(4, 3).center());
    QCOMPARE(grid->SelectionAreas().size(), 2);
    QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
    TCellRange expected;
    QVERIFY(ParseRangeRef(u"B2:D5", expected));
    QCOMPARE(grid->SelectionAreas(), QList<TCellRange>{expected});
    QCOMPARE(grid->FocusRow(), 4);
    QCOMPARE(QApplication::clipboard()->text(),
             QStringLiteral("101\t102\t103\r\n201\t202\t203\r\n301\t302\t303\r\n401\t402\t403\r\n"));
    // With one area the control copies by itself; Ctrl+X on two areas cuts the rectangle.
    grid->SelectCell(0, 0);
    QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("原始\r\n"));
    grid->SetSelection({TCellRange{1, 1, 1, 1}, TCellRange{2, 2, 2, 2}}, 1, 1);
    QTest::keyClick(grid, Qt::Key_X, Qt::ControlModifier);
    QVERIFY(Pane()->Document().Sheet(0).IsCellEmpty(2, 2));
    QCOMPARE(Panel(2), QStringLiteral("已修改"));
  }

  // The viewer follows its file like the preview (issue 25).
  void viewerFollowsTheFileOnDisk() {
    const QString path = MakeBook(Tmp(QStringLiteral("v.xlsx")), QStringLiteral("旧"));
    OpenForm({});
    OpenWorkbook(path);
    TXlsForm *viewer = TXlsForm::Existing();
    QVERIFY(viewer && viewer->isVisible());
    QTest::qWait(20);
    MakeBook(path, QStringLiteral("新"));
    viewer->CheckFileOnDisk();
    QCOMPARE(viewer->dxsprdsht1->Document().Sheet(0).AsString(0, 0), QStringLiteral("新"));
    viewer->dxsprdsht1->Model()->SetCellInput(2, 2, QStringLiteral("改"));
    QTest::qWait(20);
    MakeBook(path, QStringLiteral("更新"));
    viewer->CheckFileOnDisk();
    QCOMPARE(viewer->dxsprdsht1->Document().Sheet(0).AsString(2, 2), QStringLiteral("改"));
    TMessageBoxes::ClearShown();
    TMessageBoxes::SetNextAnswer(QMessageBox::No);
    viewer->btnSaveClick();
    QVERIFY(TMessageBoxes::Shown().first().Text.contains(QStringLiteral("已在磁盘上被更改")));
    QCOMPARE(ReadWithOpenpyxl(path, QStringLiteral("Sheet1"), QStringLiteral("A1")), QStringLiteral("更新"));
    // Closing the main window asks about the viewer's changes and closes it with the program.
    TMessageBoxes::SetNextAnswer(QMessageBox::Cancel);
    QVERIFY(!FForm->close());
    QVERIFY(viewer->isVisible());
    TMessageBoxes::SetNextAnswer(QMessageBox::No);
    QVERIFY(FForm->close());
    QVERIFY(!viewer->isVisible());
  }

  void openUsesOneReusedViewer() {
    const QString a = MakeBook(Tmp(QStringLiteral("a.xlsx")), QStringLiteral("甲"));
    const QString b = MakeBook(Tmp(QStringLiteral("b.xlsx")), QStringLiteral("乙"));
    OpenForm({a, b});
    Action("actOpenFile")->trigger();
    QCOMPARE(TMessageBoxes::Shown().last().Text, QStringLiteral("请先选择一个文件"));
    SelectRow(0);
    Action("actOpenFile")->trigger();
    TXlsForm *viewer = TXlsForm::Existing();
    QVERIFY(viewer);
    QVERIFY(viewer->isVisible());
    QCOMPARE(viewer->windowTitle(), QStringLiteral("a.xlsx"));
    QCOMPARE(viewer->dxsprdsht1->Document().Sheet(0).AsString(0, 0), QStringLiteral("甲"));
    SelectRow(1);
    Action("actOpenFile")->trigger();
    QCOMPARE(TXlsForm::Existing(), viewer);
    QCOMPARE(viewer->windowTitle(), QStringLiteral("b.xlsx"));
    QCOMPARE(viewer->FilePath(), b);
    QVERIFY(LogText().contains(QStringLiteral("打开文件: ") + b));

    // GotoCell: the sheet by name, the cell five rows and two columns in from the corner.
    viewer->GotoCell(QStringLiteral("sheet1"), 150, 12);
    TSpreadSheetView *grid = viewer->dxsprdsht1->View();
    QCOMPARE(grid->TopRow(), 145);
    QCOMPARE(grid->LeftColumn(), 10);
    QCOMPARE(grid->FocusRow(), 150);
    QCOMPARE(grid->FocusCol(), 12);
    viewer->GotoCell(QStringLiteral("Sheet2"), 3, 1);
    QCOMPARE(viewer->dxsprdsht1->ActiveSheetIndex(), 1);
    QCOMPARE(grid->TopRow(), 0);
    QCOMPARE(grid->LeftColumn(), 0);
    viewer->GotoCell(QStringLiteral("没有"), -1, 0);
    QCOMPARE(viewer->dxsprdsht1->ActiveSheetIndex(), 1);

    // Ctrl+Shift+S saves too.
    viewer->dxsprdsht1->Model()->SetCellInput(5, 5, QStringLiteral("查看器"));
    QTest::keyClick(grid, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(ReadWithOpenpyxl(b, QStringLiteral("Sheet2"), QStringLiteral("F6")), QStringLiteral("查看器"));
    QVERIFY(!viewer->dxsprdsht1->Modified());

    // Changed content is offered for saving before another workbook replaces it.
    viewer->dxsprdsht1->Model()->SetCellInput(6, 6, QStringLiteral("未保存"));
    TMessageBoxes::SetNextAnswer(QMessageBox::Cancel);
    OpenWorkbook(a);
    QCOMPARE(viewer->FilePath(), b);
    QCOMPARE(TMessageBoxes::Shown().last().Text, QStringLiteral("查看器中的内容已修改，是否保存到原文件？\r\n") + b);
    TMessageBoxes::SetNextAnswer(QMessageBox::No);
    OpenWorkbook(a);
    QCOMPARE(viewer->FilePath(), a);
    QCOMPARE(ReadWithOpenpyxl(b, QStringLiteral("Sheet2"), QStringLiteral("G7")), QStringLiteral("None"));

    // A missing file: nothing happens; a broken one leaves the viewer empty with no path to save to.
    OpenWorkbook(Tmp(QStringLiteral("missing.xlsx")));
    QCOMPARE(viewer->FilePath(), a);
    const QString bad = Tmp(QStringLiteral("bad.xlsx"));
    QVERIFY(TestSupport::WriteFileBytes(bad, "not a workbook"));
    OpenWorkbook(bad);
    QCOMPARE(viewer->windowTitle(), QStringLiteral("bad.xlsx"));
    QCOMPARE(viewer->FilePath(), QString());
    viewer->btnSaveClick();
    QCOMPARE(TestSupport::ReadFileBytes(bad), QByteArray("not a workbook"));
    viewer->close();
    QVERIFY(TXlsForm::Existing());
  }
};

QTEST_MAIN(TPreviewTest)
#include "PreviewTest.moc"
