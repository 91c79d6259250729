// The batch rename dialog driven by its row names: preview, drag reordering, the warning, renaming
// on a real folder and the options kept in the settings file.

#include "TestFiles.h"
#include "core/Settings.h"
#include "tools/RenameFrm.h"
#include "widgets/MessageBoxes.h"

#include "widgets/PropertyGrid.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

using TestSupport::ReadFileBytes;
using TestSupport::WriteFileBytes;

// Drives TRenameForm through its members as a user would. Set writes a property-grid row and calls
// edRowChange so the preview is rebuilt, and Column reads one column of lstBook, where column 0 is
// the row number, 1 the current name and 2 the new name. init runs before every test slot, points
// the settings file into the temporary folder and deletes it so each test starts from default
// options, and turns on the message-box test mode whose recorded boxes the tests read through
// Shown. MakeFiles creates real files whose content is their own name, for the tests that rename
// on disk.
class TRenameFormTest : public QObject {
  Q_OBJECT

private:
  // Holds both the settings file and the real files, and is removed with the test object.
  QTemporaryDir FTmp;

  // Sets a row as the user would, which recomputes the preview.
  static void Set(TRenameForm &AForm, const char *ARow, const QString &AText) {
    AForm.Grid()->Row(QString::fromLatin1(ARow))->SetText(AText);
    AForm.edRowChange();
  }
  static QString Get(const TRenameForm &AForm, const char *ARow) {
    return AForm.Grid()->Row(QString::fromLatin1(ARow))->Text();
  }
  static QStringList Column(const TRenameForm &AForm, int AColumn) {
    QStringList texts;
    for (int i = 0; i < AForm.lstBook->topLevelItemCount(); ++i)
      texts << AForm.lstBook->topLevelItem(i)->text(AColumn);
    return texts;
  }
  QStringList MakeFiles(const QString &ASub, const QStringList &ANames) {
    QDir().mkpath(FTmp.filePath(ASub));
    QStringList paths;
    for (const QString &name : ANames) {
      // Native separators, because the paths the form reports are compared with these strings.
      paths << QDir::toNativeSeparators(FTmp.filePath(ASub + QLatin1Char('/') + name));
      // qFatal ends the run here because QVERIFY cannot be used in a function that returns a
      // value.
      if (!WriteFileBytes(paths.last(), name.toUtf8()))
        qFatal("cannot write fixture");
    }
    return paths;
  }

private slots:
  void init() {
    TBaseDialogForm::SetSettingsPath(FTmp.filePath(QStringLiteral("Tabulyx.ini")));
    // Removing the file after setting the path means no options saved by an earlier test reach
    // this one.
    QFile::remove(FTmp.filePath(QStringLiteral("Tabulyx.ini")));
    TMessageBoxes::SetTestMode(true);
    // Emptying the record makes the box counts below cover one test only.
    TMessageBoxes::ClearShown();
  }

  void PreviewFollowsOptionsAndDragging() {
    TRenameForm form;
    int k = 1;
    for (const char *name : {"a.xlsx", "b.xls", "c.xlsx", "d.xlsx"})
      form.AddFile(QStringLiteral("/d/") + QLatin1String(name), k++);
    form.Preview();
    // With no option set, the preview shows every name unchanged.
    QCOMPARE(Column(form, 2), (QStringList{"a.xlsx", "b.xls", "c.xlsx", "d.xlsx"}));
    Set(form, "rowPrefix", QStringLiteral("P"));
    Set(form, "rowNumStart", QStringLiteral("9"));
    Set(form, "rowNumPos", QStringLiteral("末尾"));
    // Start 9 over four files ends at 12, so automatic width gives two digits and 9 becomes 09.
    // The end position puts the number between the name and the extension.
    QCOMPARE(Column(form, 2), (QStringList{"Pa09.xlsx", "Pb10.xls", "Pc11.xlsx", "Pd12.xlsx"}));

    // The first row dropped onto the third lands second; the numbers follow the new order.
    form.lstBook->setCurrentItem(form.lstBook->topLevelItem(0));
    // Dropping row 0 on row 2 takes a out, leaving b, c, d, and puts it back at index 1, giving b,
    // a, c, d; the number column is renumbered 1 to 4.
    form.lstBookStartDrag();
    form.lstBookDragDrop(2);
    QCOMPARE(Column(form, 0), (QStringList{"1", "2", "3", "4"}));
    QCOMPARE(Column(form, 1), (QStringList{"b.xls", "a.xlsx", "c.xlsx", "d.xlsx"}));
    QCOMPARE(Column(form, 2), (QStringList{"Pb09.xls", "Pa10.xlsx", "Pc11.xlsx", "Pd12.xlsx"}));
    // Dropped onto the last row, a row becomes second to last; dropped below the rows, the same.
    form.lstBook->setCurrentItem(form.lstBook->topLevelItem(0));
    form.lstBookStartDrag();
    // Row 0 is now b: taken out of b, a, c, d, it goes before d, giving a, c, b, d.
    form.lstBookDragDrop(3);
    QCOMPARE(Column(form, 1), (QStringList{"a.xlsx", "c.xlsx", "b.xls", "d.xlsx"}));
    form.lstBook->setCurrentItem(form.lstBook->topLevelItem(0));
    form.lstBookStartDrag();
    // -1 stands for a drop below every row and lands where a drop on the last row does: a goes
    // before d.
    form.lstBookDragDrop(-1);
    QCOMPARE(Column(form, 1), (QStringList{"c.xlsx", "b.xls", "a.xlsx", "d.xlsx"}));
    // Without a drag start nothing moves.
    form.lstBookDragDrop(0);
    // The earlier drop ended its drag, so this drop has no row to move.
    QCOMPARE(Column(form, 1), (QStringList{"c.xlsx", "b.xls", "a.xlsx", "d.xlsx"}));
  }

  void NothingSetWarnsAndRenamesNothing() {
    const QStringList paths = MakeFiles(QStringLiteral("warn"), {"a.xlsx"});
    TRenameForm form;
    form.AddFile(paths[0], 1);
    // With default options no prefix, suffix or start number is set, so OK only warns.
    form.btnOKClick();
    QCOMPARE(TMessageBoxes::Shown().size(), 1);
    QCOMPARE(TMessageBoxes::Shown()[0].Kind, TBoxKind::bkWarning);
    QCOMPARE(TMessageBoxes::Shown()[0].Text, QStringLiteral("请至少设置前缀、后缀或序号起始值之一。"));
    // result 0 means the dialog was not accepted, and the file on disk is untouched.
    QCOMPARE(form.result(), 0);
    QVERIFY(QFileInfo::exists(paths[0]));
  }

  // Reordered rows swap two names (a cycle on disk); a name already taken outside fails alone.
  void RenamesOnDiskAndReportsPairs() {
    const QStringList paths = MakeFiles(QStringLiteral("run"), {"1x.xlsx", "2x.xlsx", "3y.xlsx", "3taken.xlsx"});
    TRenameForm form;
    for (int i = 0; i < 3; ++i)
      form.AddFile(paths[i], i + 1);
    // Without the old name, with suffix x and start 1, the three rows get 1x, 2x and 3x: one
    // digit, since 3 needs only one.
    Set(form, "rowKeepName", QStringLiteral("False"));
    Set(form, "rowSuffix", QStringLiteral("x"));
    Set(form, "rowNumStart", QStringLiteral("1"));
    // Rows 2x, 1x, 3y: 2x -> 1x.xlsx and 1x -> 2x.xlsx swap; 3y -> 3x.xlsx.
    form.lstBook->setCurrentItem(form.lstBook->topLevelItem(0));
    form.lstBookStartDrag();
    form.lstBookDragDrop(2);
    QCOMPARE(Column(form, 2), (QStringList{"1x.xlsx", "2x.xlsx", "3x.xlsx"}));
    form.btnOKClick();
    QCOMPARE(form.result(), int(QDialog::Accepted));
    // paths[0] is the old 1x.xlsx; after the swap it holds 2x's content.
    QCOMPARE(ReadFileBytes(paths[0]), QByteArray("2x.xlsx"));
    QCOMPARE(ReadFileBytes(paths[1]), QByteArray("1x.xlsx"));
    QCOMPARE(ReadFileBytes(QFileInfo(paths[2]).path() + QStringLiteral("/3x.xlsx")), QByteArray("3y.xlsx"));
    QVERIFY(TMessageBoxes::Shown().isEmpty());
    QStringList olds, news;
    form.GetRenamedFiles(olds, news);
    // Pairs come in row order after the drag, not in the order the files were added; the new 3x
    // path uses native separators.
    QCOMPARE(olds, (QStringList{paths[1], paths[0], paths[2]}));
    QCOMPARE(news, (QStringList{paths[0], paths[1], QDir::toNativeSeparators(QFileInfo(paths[2]).path() + "/3x.xlsx")}));
    // Four files: the two swapped, the new 3x.xlsx and the untouched 3taken.xlsx, with no
    // temporary name left.
    QCOMPARE(QDir(QFileInfo(paths[0]).path()).entryList(QDir::Files).size(), 4);

    // Suffix only without the name: every file wants "3taken.xlsx", which exists; all stay.
    TRenameForm again;
    for (int i = 0; i < 2; ++i)
      again.AddFile(paths[i], i + 1);
    // Start 0 gives no number, so both rows want 3taken.xlsx, which exists outside the batch.
    Set(again, "rowNumStart", QStringLiteral("0"));
    Set(again, "rowKeepName", QStringLiteral("False"));
    Set(again, "rowSuffix", QStringLiteral("3taken"));
    again.btnOKClick();
    // One error box lists every failed row, starting with the first one.
    QCOMPARE(TMessageBoxes::Shown().size(), 1);
    QCOMPARE(TMessageBoxes::Shown()[0].Kind, TBoxKind::bkError);
    QVERIFY(TMessageBoxes::Shown()[0].Text.startsWith(QStringLiteral("重命名失败: 1x.xlsx")));
    QVERIFY(TMessageBoxes::Shown()[0].Text.contains(QStringLiteral("重命名失败: 2x.xlsx")));
    // The lists filled by the first form are replaced; nothing was renamed, so no pairs come back.
    again.GetRenamedFiles(olds, news);
    QVERIFY(olds.isEmpty());
  }

  void OptionsKeptInSettings() {
    {
      // The inner block destroys the form before the settings file is read.
      TRenameForm form;
      Set(form, "rowPrefix", QStringLiteral(" 前 "));
      Set(form, "rowKeepName", QStringLiteral("False"));
      Set(form, "rowNumStart", QStringLiteral("7"));
      Set(form, "rowNumWidth", QStringLiteral("3"));
      Set(form, "rowNumPos", QStringLiteral("原文件名后"));
      // Even a rejected form saves its options, and the blanks around the prefix are kept.
      form.reject();
    }
    const TIniFile ini(FTmp.filePath(QStringLiteral("Tabulyx.ini")));
    QCOMPARE(ini.ReadString(QStringLiteral("RenameForm"), QStringLiteral("Prefix"), QString()), QStringLiteral(" 前 "));
    // KeepName is stored as 0, and the after-name position as the integer 1.
    QCOMPARE(ini.ReadString(QStringLiteral("RenameForm"), QStringLiteral("KeepName"), QString()), QStringLiteral("0"));
    QCOMPARE(ini.ReadInteger(QStringLiteral("RenameForm"), QStringLiteral("NumPos"), -1), 1);
    {
      TRenameForm form;
      // A new form reads every saved option back into its rows.
      QCOMPARE(Get(form, "rowPrefix"), QStringLiteral(" 前 "));
      QCOMPARE(Get(form, "rowKeepName"), QStringLiteral("False"));
      QCOMPARE(Get(form, "rowNumStart"), QStringLiteral("7"));
      QCOMPARE(Get(form, "rowNumWidth"), QStringLiteral("3"));
      QCOMPARE(Get(form, "rowNumPos"), QStringLiteral("原文件名后"));
    }
    // 7 names no known position, so the form falls back to the after-prefix text and option.
    TIniFile(FTmp.filePath(QStringLiteral("Tabulyx.ini"))).WriteInteger(QStringLiteral("RenameForm"), QStringLiteral("NumPos"), 7);
    TRenameForm form;
    QCOMPARE(Get(form, "rowNumPos"), QStringLiteral("前缀后"));
    QCOMPARE(form.ReadOptions().NumPos, TRenameNumPos::npAfterPrefix);
  }
};

// QTEST_MAIN supplies main(), and the included moc file holds the Q_OBJECT code for a class
// declared in this .cpp file.
QTEST_MAIN(TRenameFormTest)
#include "RenameFrmTest.moc"
