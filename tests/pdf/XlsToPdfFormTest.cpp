// The batch PDF dialog offscreen: its rows and their defaults, the options kept in the settings
// file (also after Cancel), the template following the mode, the plan lines, and OK with its
// checks, the export and the result row.

#include "core/Settings.h"
#include "pdf/XlsToPdfEngine.h"
#include "pdf/XlsToPdfFrm.h"
#include "sheet/Workbook.h"
#include "widgets/MessageBoxes.h"
#include "widgets/PropertyGrid.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

// Each private slot is a test case. init runs before each one and cleanup after, and every case
// builds its own form through Open.
class TXlsToPdfFormTest : public QObject {
  Q_OBJECT

private:
  // The temporary directory lives for the whole run and holds both the settings file and the
  // workbooks.
  std::unique_ptr<QTemporaryDir> FDir;
  std::unique_ptr<TXlsToPdfForm> FForm;

  QString Path(const QString &AName) const { return FDir->filePath(AName); }
  TPropertyRow *Row(const char *AName) const { return FForm->Grid()->Row(QString::fromLatin1(AName)); }
  // The form is shown and the helper waits until the window is exposed. A failed QVERIFY here
  // returns from this helper only.
  void Open(const QStringList &APaths) {
    FForm = std::make_unique<TXlsToPdfForm>();
    FForm->SetSourceFiles(&APaths);
    FForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(FForm.get()));
  }
  // Sets the row text and then passes the row to edRowChange, so the form reacts as it would to a
  // change in the grid.
  void Edit(const char *ARow, const QString &AText) {
    Row(ARow)->SetText(AText);
    FForm->edRowChange(Row(ARow));
  }
  // Joins the first six columns of each plan row with '|': number, file, sheets, mode, output name
  // and status, as in "1|three.xlsx|A;B;C|每文件一个PDF|three.pdf|待导出".
  QStringList Lines() const {
    QStringList out;
    for (int i = 0; i < FForm->lstBook->topLevelItemCount(); ++i) {
      QStringList cols;
      for (int c = 0; c < 6; ++c) cols << FForm->lstBook->topLevelItem(i)->text(c);
      out << cols.join(u'|');
    }
    return out;
  }
  // The texts of the message boxes recorded in test mode, oldest first.
  QStringList Boxes() const {
    QStringList texts;
    for (const TShownBox &box : TMessageBoxes::Shown()) texts << box.Text;
    return texts;
  }
  // The default sheet is deleted first, so the book holds exactly ASheets, each with A1 set to its
  // name plus "内容".
  QString MakeBook(const QString &AName, const QStringList &ASheets) {
    TWorkbook wb;
    wb.DeleteSheet(0);
    for (const QString &s : ASheets) wb.AddSheet(s).SetString(0, 0, s + QStringLiteral("内容"));
    wb.SaveToFile(Path(AName));
    return Path(AName);
  }

private slots:
  // Test mode records message boxes instead of blocking on them. The settings file is pointed into
  // the temp dir.
  void initTestCase() {
    TMessageBoxes::SetTestMode(true);
    FDir = std::make_unique<QTemporaryDir>();
    TBaseDialogForm::SetSettingsPath(Path("Tabulyx.ini"));
  }
  void init() {
    TMessageBoxes::ClearShown();
    // Removing the settings file before every case makes each form open with its defaults.
    QFile::remove(Path("Tabulyx.ini"));
  }
  void cleanup() { FForm.reset(); }

  // rowOutputDir is left out of the list; only the ending of its default is checked.
  void rowsDefaultsAndStoredOptions() {
    Open({});
    QStringList rows;
    for (TPropertyRow *row : FForm->Grid()->Rows())
      if (row->Name() != QLatin1String("rowOutputDir")) rows << row->Name() + u'=' + row->Text();
    QCOMPARE(rows, (QStringList{"rowOutputMode=每文件一个PDF", "rowOverwrite=False", "rowFileNameTpl={book}",
                                "rowPrefix=", "rowSuffix=", "rowNumStart=0", "rowIndexWidth=2", "rowNumPos=前缀后",
                                "rowNoSplitCols=True", "rowPaperOrientation=横向", "rowPaperSize=A4",
                                "rowMinReadableScale=40", "rowExportedCount=0"}));
    QVERIFY(Row("rowOutputDir")->Text().endsWith(QStringLiteral("pdf")));
    QVERIFY(Row("rowExportedCount")->ReadOnly());
    QCOMPARE(FForm->windowTitle(), QStringLiteral("导出PDF"));
    QCOMPARE(Row("rowNoSplitCols")->Caption(), QStringLiteral("列不分割 (压至 1 页宽)"));

    // Options typed and then Cancel: stored all the same, and back at the next opening.
    Edit("rowOutputDir", QStringLiteral("  /tmp/pdf-out "));
    Edit("rowPrefix", QStringLiteral(" P_"));
    Edit("rowPaperSize", QStringLiteral("Letter"));
    Edit("rowNoSplitCols", QStringLiteral("False"));
    Edit("rowMinReadableScale", QStringLiteral("55"));
    FForm->btnCancel->click();
    FForm.reset();
    const TIniFile ini(Path("Tabulyx.ini"));
    // OutputDir is stored trimmed of its spaces while Prefix keeps its leading space, and the
    // boolean is stored as "0".
    QCOMPARE(ini.ReadString("XlsToPdfForm", "OutputDir", ""), QStringLiteral("/tmp/pdf-out"));
    QCOMPARE(ini.ReadString("XlsToPdfForm", "Prefix", ""), QStringLiteral(" P_"));
    QCOMPARE(ini.ReadString("XlsToPdfForm", "NoSplitCols", ""), QStringLiteral("0"));
    Open({});
    QCOMPARE(Row("rowOutputDir")->Text(), QStringLiteral("/tmp/pdf-out"));
    QCOMPARE(Row("rowPrefix")->Text(), QStringLiteral(" P_"));
    QCOMPARE(Row("rowPaperSize")->Text(), QStringLiteral("Letter"));
    QCOMPARE(Row("rowNoSplitCols")->Text(), QStringLiteral("False"));
    QCOMPARE(Row("rowMinReadableScale")->Text(), QStringLiteral("55"));
  }

  void storedValuesOutsideTheItemsFallBack() {
    {
      TIniFile ini(Path("Tabulyx.ini"));
      ini.WriteString("XlsToPdfForm", "Orientation", "sideways");
      ini.WriteString("XlsToPdfForm", "OutputMode", "每工作表一个PDF");
      ini.WriteString("XlsToPdfForm", "IndexWidth", "99");
      ini.WriteString("XlsToPdfForm", "MinReadableScale", "-5");
    }
    Open({});
    // An unknown orientation falls back to 横向, a width of 99 comes back as 10 and a scale of -5 as
    // 0, while a valid stored mode is kept.
    QCOMPARE(Row("rowPaperOrientation")->Text(), QStringLiteral("横向"));
    QCOMPARE(Row("rowOutputMode")->Text(), QStringLiteral("每工作表一个PDF"));
    QCOMPARE(Row("rowFileNameTpl")->Text(), QStringLiteral("{book}_{sheet}")); // no stored template
    QCOMPARE(Row("rowIndexWidth")->Text(), QStringLiteral("10"));
    QCOMPARE(Row("rowMinReadableScale")->Text(), QStringLiteral("0"));
  }

  // Down on the mode combo picks the per-sheet mode, and the template follows it to
  // {book}_{sheet}; Up puts it back to {book}. Once the template is typed, a mode change leaves it
  // alone.
  void templateFollowsTheModeUnlessTyped() {
    Open({});
    auto *combo = qobject_cast<QComboBox *>(Row("rowOutputMode")->FocusWidget());
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Down);
    QCOMPARE(Row("rowOutputMode")->Text(), QStringLiteral("每工作表一个PDF"));
    QCOMPARE(Row("rowFileNameTpl")->Text(), QStringLiteral("{book}_{sheet}"));
    QTest::keyClick(combo, Qt::Key_Up);
    QCOMPARE(Row("rowFileNameTpl")->Text(), QStringLiteral("{book}"));
    Edit("rowFileNameTpl", QStringLiteral("Report_{book}"));
    QTest::keyClick(combo, Qt::Key_Down);
    QCOMPARE(Row("rowFileNameTpl")->Text(), QStringLiteral("Report_{book}"));
  }

  void planLinesPerBookAndPerSheet() {
    const QString three = MakeBook("three.xlsx", {"A", "B", "C"});
    const QString missing = Path("missing.xlsx");
    Open({three, missing});
    // A file that fails to load still gets a plan row, with '-' for its sheets, no output name and
    // the failure as its status.
    QCOMPARE(Lines(), (QStringList{"1|three.xlsx|A;B;C|每文件一个PDF|three.pdf|待导出",
                                   "2|missing.xlsx|-|每文件一个PDF||加载失败：文件不存在"}));
    Edit("rowNumStart", QStringLiteral("5"));
    Edit("rowIndexWidth", QStringLiteral("3"));
    Edit("rowOutputMode", QStringLiteral("每工作表一个PDF"));
    // In per-sheet mode each sheet gets its own row. Numbering starts at 5 with a width of 3, so
    // it goes 005, 006, 007 ahead of the template's book_sheet name.
    QCOMPARE(Lines(), (QStringList{"1|three.xlsx|A|每工作表一个PDF|005three_A.pdf|待导出",
                                   "2|three.xlsx|B|每工作表一个PDF|006three_B.pdf|待导出",
                                   "3|three.xlsx|C|每工作表一个PDF|007three_C.pdf|待导出",
                                   "4|missing.xlsx|-|每工作表一个PDF||加载失败：文件不存在"}));
  }

  void folderButtonAndSourcesGivenWhileShown() {
    Open({});
    // Queues the answer of the next folder dialog; emitting RowButtonClick stands in for pressing
    // the row's button.
    TFileDialogs::SetNextFileNames({Path("chosen")});
    emit FForm->Grid()->RowButtonClick(Row("rowOutputDir"));
    QCOMPARE(Row("rowOutputDir")->Text(), QDir::toNativeSeparators(Path("chosen")));
    QCOMPARE(FForm->Engine().Rows().ReadRowText("rowOutputDir"), QDir::toNativeSeparators(Path("chosen")));
    const QStringList books{MakeBook("late.xlsx", {"X"})};
    // Sources given while the form is shown rebuild the plan lines at once.
    FForm->SetSourceFiles(&books);
    QCOMPARE(Lines(), QStringList{"1|late.xlsx|X|每文件一个PDF|late.pdf|待导出"});
  }

  void okChecksExportsAndShowsTheCount() {
    const QString a = MakeBook("a.xlsx", {"S1", "S2"});
    Open({});
    FForm->btnOK->click();
    // With no source books, OK only shows this box.
    QCOMPARE(Boxes(), QStringList{"没有可导出的工作簿，请先在主文件列表选择。"});
    FForm.reset();

    Open({a});
    Edit("rowOutputDir", QStringLiteral("  "));
    FForm->btnOK->click();
    QCOMPARE(Boxes().last(), QStringLiteral("输出目录未设置，请在设置中指定。"));
    Edit("rowOutputDir", Path("no-such-folder"));
    FForm->btnOK->click();
    // A missing output folder ends in an error box, and the form stays open for another try.
    QCOMPARE(Boxes().last(), QStringLiteral("导出 PDF 失败，详见日志。"));
    QCOMPARE(TMessageBoxes::Shown().last().Kind, TBoxKind::bkError);
    QVERIFY(FForm->isVisible());

    const QString out = Path("out");
    QDir().mkpath(out);
    Edit("rowOutputDir", out);
    Edit("rowOutputMode", QStringLiteral("每工作表一个PDF"));
    FForm->btnOK->click();
    // In per-sheet mode the two sheets of a.xlsx give two files, and the read-only count row shows
    // 2.
    QCOMPARE(FForm->result(), int(QDialog::Accepted));
    QCOMPARE(FForm->ExportedCount(), 2);
    QCOMPARE(Row("rowExportedCount")->Text(), QStringLiteral("2"));
    QVERIFY(QFileInfo::exists(out + "/a_S1.pdf"));
    QVERIFY(QFileInfo::exists(out + "/a_S2.pdf"));
  }
};

// QTEST_MAIN supplies main and the application object. The moc include is needed because the
// Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TXlsToPdfFormTest)
#include "XlsToPdfFormTest.moc"
