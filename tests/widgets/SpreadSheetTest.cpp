// The spreadsheet grid control: typed input read as a spreadsheet program reads it, the item
// model (checked by QAbstractItemModelTester), edits with undo and the modified flag, the
// selection of several areas and the clipboard forms, hidden rows, frozen panes and scrolling.

#include "../sheet/CondFormatFixture.h"
#include "core/Errors.h"
#include "core/FileSafety.h"
#include "sheet/Workbook.h"
#include "widgets/SpreadSheetControl.h"
#include "widgets/SpreadSheetInput.h"
#include "widgets/SpreadSheetModel.h"
#include "widgets/SpreadSheetView.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>

// Needed so that TCellType can be a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(TCellType)

namespace {

// Parses A1-style text into a range. A typo in a test's range aborts the whole run through qFatal,
// instead of passing on an unset range.
TCellRange Range(const char *AText) {
  TCellRange range;
  if (!ParseRangeRef(QString::fromLatin1(AText), range))
    qFatal("bad range %s", AText);
  return range;
}

// A small workbook: texts, numbers, a merged title, a hidden row and column, frozen panes (set
// through the file, as a workbook brings them) and a hidden second sheet.
QString MakeWorkbook(const QString &APath) {
  TWorkbook wb;
  TSheet &s = wb.Sheet(0);
  s.SetName(QStringLiteral("数据"));
  s.SetString(0, 0, QStringLiteral("标题"));
  // Merging A1:C1 makes a click on B1 select the whole title in the geometry test.
  s.AddMergedRange(Range("A1:C1"));
  // Rows 2 to 40 get a text in column A and r × 1.5 in column B. Row index 39 is therefore the
  // last filled row that Ctrl+Down stops at.
  for (int r = 1; r < 40; ++r) {
    s.SetString(r, 0, QStringLiteral("行%1").arg(r));
    s.SetNumber(r, 1, r * 1.5);
  }
  // Row index 5 (the sixth row) and column D get zero size in the view's axes.
  s.SetRowHidden(5, true);
  s.SetColumnHidden(3, true);
  // Width 20 becomes 140 pixels in the view, which is 7 pixels per width unit.
  s.SetColumnWidth(1, 20);
  // The hidden sheet takes index 1, so the second visible tab shows "第三" and maps to sheet index
  // 2.
  wb.AddSheet(QStringLiteral("隐藏")).SetState(TSheetState::ssHidden);
  wb.AddSheet(QStringLiteral("第三"));
  wb.SaveToFile(APath);
  return APath;
}

} // namespace

class TSpreadSheetTest : public QObject {
  Q_OBJECT

private slots:
  void ParsesTypedInput_data();
  void ParsesTypedInput();
  void TsvRoundTrip();
  void ModelPassesTester();
  void EditsUndoAndModifiedFlag();
  void ConditionalFormatsColourTheGrid();
  void EditorCommitsTypedText();
  void ControlShowsVisibleSheetsAndKeepsDocumentOnFailedLoad();
  void CopiesSelectionRectangleAndPastes();
  void GeometryFollowsHiddenRowsAndScrolling();
  void NarrowNumbersAndTallFonts();
};

void TSpreadSheetTest::ParsesTypedInput_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<TCellType>("type");
  QTest::addColumn<double>("number");
  QTest::addColumn<QString>("textValue");
  QTest::addColumn<QString>("format");
  // Short names that keep the table rows readable. Text rows carry 0.0 as their unused number.
  const TCellType n = TCellType::ctNumber, t = TCellType::ctString;
  QTest::newRow("integer") << "42" << n << 42.0 << "" << "";
  QTest::newRow("negative decimal") << "-3.25" << n << -3.25 << "" << "";
  // Parentheses mark a negative number, as in accounting formats.
  QTest::newRow("parentheses negative") << "(12)" << n << -12.0 << "" << "";
  QTest::newRow("thousands") << "1,234,567" << n << 1234567.0 << "" << "#,##0";
  // "1,23" does not group digits in threes, so it is not read as a thousands number and stays
  // text.
  QTest::newRow("bad thousands stay text") << "1,23" << t << 0.0 << "1,23" << "";
  QTest::newRow("percent") << "12.5%" << n << 0.125 << "" << "0.00%";
  // The number of decimals typed chooses the format: "50%" gets "0%" and "12.5%" gets "0.00%".
  QTest::newRow("whole percent") << "50%" << n << 0.5 << "" << "0%";
  QTest::newRow("scientific") << "1.5E3" << n << 1500.0 << "" << "0.00E+00";
  QTest::newRow("currency") << "¥1,200" << n << 1200.0 << "" << "¥#,##0";
  QTest::newRow("iso date") << "2024-03-05" << n << 45356.0 << "" << "yyyy/m/d";
  QTest::newRow("slash date and time") << "2024/3/5 12:00" << n << 45356.5 << "" << "yyyy/m/d h:mm";
  QTest::newRow("chinese date") << "2024年3月5日" << n << 45356.0 << "" << "yyyy\"年\"m\"月\"d\"日\"";
  // Typing the day that the 1900 date system counts but that never existed is refused and stays
  // text.
  QTest::newRow("1900 leap day is no date") << "1900-02-29" << t << 0.0 << "1900-02-29" << "";
  // 61 follows the 1900 system's count, in which the nonexistent 1900-02-29 takes serial 60.
  QTest::newRow("day after the fake leap day") << "1900-03-01" << n << 61.0 << "" << "yyyy/m/d";
  QTest::newRow("invalid date stays text") << "2024-13-01" << t << 0.0 << "2024-13-01" << "";
  // A time is a fraction of a day: 13:30 is 13.5 / 24 = 0.5625.
  QTest::newRow("time") << "13:30" << n << 13.5 / 24 << "" << "h:mm";
  QTest::newRow("time pm") << "1:30 PM" << n << 13.5 / 24 << "" << "h:mm";
  QTest::newRow("apostrophe keeps text") << "'007" << t << 0.0 << "007" << "";
  // Without an apostrophe, leading zeros are dropped and no format is set.
  QTest::newRow("leading zero number") << "007" << n << 7.0 << "" << "";
  QTest::newRow("plain text") << "北京 Beijing" << t << 0.0 << "北京 Beijing" << "";
  QTest::newRow("lone dot") << "." << t << 0.0 << "." << "";
  QTest::newRow("lone minus") << "-" << t << 0.0 << "-" << "";
}

void TSpreadSheetTest::ParsesTypedInput() {
  QFETCH(QString, text);
  QFETCH(TCellType, type);
  QFETCH(double, number);
  QFETCH(QString, textValue);
  QFETCH(QString, format);
  // The second argument is false here, which is the 1900 date system. Passing true, as done below,
  // counts from 1904.
  const TCellInput input = ParseCellInput(text, false);
  QCOMPARE(input.Kind, TCellInput::ikValue);
  QCOMPARE(input.Value.Type, type);
  if (type == TCellType::ctNumber)
    QVERIFY2(qAbs(input.Value.Number - number) < 1e-9, qPrintable(QString::number(input.Value.Number, 'g', 17)));
  else
    QCOMPARE(input.Value.Text, textValue);
  // The format is checked for every row. It is empty for text and for plain numbers.
  QCOMPARE(input.NumberFormat, format);
}

void TSpreadSheetTest::TsvRoundTrip() {
  // Booleans, errors, formulas and the 1904 system are read apart from the table above.
  QCOMPARE(ParseCellInput(QStringLiteral("true"), false).Value, TCellValue::FromBoolean(true));
  QCOMPARE(ParseCellInput(QStringLiteral("#n/a"), false).Value, TCellValue::FromError(QStringLiteral("#N/A")));
  const TCellInput formula = ParseCellInput(QStringLiteral("=SUM(A1:A3)"), false);
  QCOMPARE(formula.Kind, TCellInput::ikFormula);
  QCOMPARE(formula.Formula, QStringLiteral("=SUM(A1:A3)"));
  // In the 1904 system, 1904-01-02 is day 1.
  QCOMPARE(ParseCellInput(QStringLiteral("1904-01-02"), true).Value.Number, 1.0);
  QCOMPARE(ParseCellInput(QString(), false).Kind, TCellInput::ikEmpty);

  const QList<QStringList> rows = {{QStringLiteral("a\tb"), QStringLiteral("say \"hi\"")},
                                   {QStringLiteral("line1\nline2"), QString()},
                                   {QStringLiteral("中文"), QStringLiteral("<b>&")}};
  const QString tsv = CellsToTsv(rows);
  // Three rows give three CRLF row endings. The \n inside "line1\nline2" is written inside the
  // quotes and is not counted.
  QCOMPARE(tsv.count(QStringLiteral("\r\n")), 3); // the line break inside a cell stays inside its quotes
  QCOMPARE(ParseTsv(tsv), rows);
  // Bare \n line breaks are accepted, and so is a last row without a line break.
  QCOMPARE(ParseTsv(QStringLiteral("1\t2\n3\t4")), (QList<QStringList>{{"1", "2"}, {"3", "4"}}));
  const QString html = CellsToHtml(rows);
  // The HTML form escapes markup characters and turns a line break inside a cell into <br>.
  QVERIFY(html.contains(QStringLiteral("<td>&lt;b&gt;&amp;</td>")));
  QVERIFY(html.contains(QStringLiteral("<td>line1<br>line2</td>")));
}

void TSpreadSheetTest::ModelPassesTester() {
  TWorkbook wb;
  wb.Sheet(0).SetString(2, 3, QStringLiteral("x"));
  wb.Sheet(0).SetNumber(0, 0, 1);
  TSpreadSheetModel model;
  // The tester is attached before SetWorkbook, so the reset and every later change are checked
  // against the model contract.
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
  model.SetWorkbook(&wb, 0);
  // Headers are A-style letters across, with column 25 being "Z", and 1-based numbers down.
  QCOMPARE(model.headerData(25, Qt::Horizontal).toString(), QStringLiteral("Z"));
  QCOMPARE(model.headerData(0, Qt::Vertical).toInt(), 1);
  // Edits that land near the end grow the model through the insert signals the tester checks.
  const int rows = model.rowCount(), cols = model.columnCount();
  // Writing into the last row and column makes the model add rows and columns beyond the current
  // ones.
  model.SetCellInput(rows - 1, cols - 1, QStringLiteral("5"));
  QVERIFY(model.rowCount() > rows);
  QVERIFY(model.columnCount() > cols);
  QCOMPARE(model.data(model.index(rows - 1, cols - 1)).toString(), QStringLiteral("5"));
  // A typed number is aligned right.
  QCOMPARE(model.data(model.index(rows - 1, cols - 1), Qt::TextAlignmentRole).value<Qt::Alignment>() &
               Qt::AlignHorizontal_Mask,
           Qt::AlignRight);
  model.UndoStack()->undo();
  wb.AddSheet(QStringLiteral("B"));
  model.SetSheetIndex(1);
  QCOMPARE(model.data(model.index(0, 0)).toString(), QString());
  // A null workbook leaves an empty model with zero rows.
  model.SetWorkbook(nullptr, -1);
  QCOMPARE(model.rowCount(), 0);
}

void TSpreadSheetTest::EditsUndoAndModifiedFlag() {
  TWorkbook wb;
  TSheet &s = wb.Sheet(0);
  s.SetString(0, 0, QStringLiteral("keep"));
  // The formula is stored with its cached result "keep!", and the display shows that result
  // without computing it.
  s.SetFormula(1, 0, QStringLiteral("A1&\"!\""), TCellValue::FromString(QStringLiteral("keep!")));
  TSpreadSheetModel model;
  model.SetWorkbook(&wb, 0);
  QSignalSpy modified(&model, &TSpreadSheetModel::ModifiedChanged);
  QVERIFY(!model.Modified());

  // The parser's "0.00%" format is stored with the cell. Both the display and the edit text show
  // "12.50%", while 0.125 is stored.
  model.SetCellInput(0, 1, QStringLiteral("12.5%"));
  QCOMPARE(model.data(model.index(0, 1)).toString(), QStringLiteral("12.50%"));
  QCOMPARE(model.data(model.index(0, 1), Qt::EditRole).toString(), QStringLiteral("12.50%"));
  QCOMPARE(s.AsFloat(0, 1), 0.125);
  QVERIFY(model.Modified());
  QCOMPARE(modified.count(), 1);

  // The apostrophe stores text over the old formula, and the edit role gives the apostrophe back
  // so that editing again keeps it as text.
  model.SetCellInput(1, 0, QStringLiteral("'=not a formula"));
  QCOMPARE(s.CellType(1, 0), TCellType::ctString);
  QVERIFY(!s.HasFormula(1, 0));
  QCOMPARE(model.data(model.index(1, 0), Qt::EditRole).toString(), QStringLiteral("'=not a formula"));
  model.SetCellInput(2, 0, QStringLiteral("=A1"));
  QCOMPARE(s.Formula(2, 0), QStringLiteral("=A1"));

  model.ClearContents({Range("A1:B3")});
  QVERIFY(s.IsCellEmpty(0, 0));
  // The flag is cleared after the clear, so the undo below sets it again.
  model.SetModified(false);
  // Undo walks back through the clear, the formula and the text over the old formula.
  model.UndoStack()->undo();
  QCOMPARE(s.AsString(0, 0), QStringLiteral("keep"));
  QVERIFY(model.Modified());
  model.UndoStack()->undo();
  model.UndoStack()->undo();
  QCOMPARE(s.Formula(1, 0), QStringLiteral("=A1&\"!\""));
  QCOMPARE(model.data(model.index(1, 0)).toString(), QStringLiteral("keep!"));
  model.UndoStack()->undo();
  QVERIFY(s.IsCellEmpty(0, 1));
  // Style 0 shows that undoing the percentage also removed the format it brought.
  QCOMPARE(s.CellStyle(0, 1), 0);
  model.UndoStack()->redo();
  QCOMPARE(model.data(model.index(0, 1)).toString(), QStringLiteral("12.50%"));

  // A cell that already has a number format keeps it when a percentage is typed.
  model.SetCellInput(3, 3, QStringLiteral("2024-1-2"));
  model.SetCellInput(3, 3, QStringLiteral("50%"));
  // The date format of D4 stays, so 0.5 is shown as a date, 1900/1/0, instead of 50%.
  QCOMPARE(model.data(model.index(3, 3)).toString(), QStringLiteral("1900/1/0"));
}

// The grid shows the fills and fonts of conditional formats, and follows an edit that changes
// which cells a ranking rule picks.
void TSpreadSheetTest::ConditionalFormatsColourTheGrid() {
  TWorkbook wb;
  wb.LoadFromBytes(XlsxFixtures::CondFormatPackage());
  TSpreadSheetModel model;
  model.SetWorkbook(&wb, 0);
  // Returns the cell's fill as #rrggbb, or an empty string when the model gives no background.
  auto fill = [&](const char *ACell) {
    int r = 0, c = 0;
    ParseCellRef(QString::fromLatin1(ACell), r, c);
    const QVariant v = model.data(model.index(r, c), Qt::BackgroundRole);
    return v.isValid() ? v.value<QColor>().name() : QString();
  };
  QCOMPARE(fill("A1"), QString());
  QCOMPARE(fill("A4"), QStringLiteral("#00ff00"));
  QCOMPARE(fill("A10"), QStringLiteral("#ffc7ce"));
  QCOMPARE(fill("D9"), QStringLiteral("#00ff00"));
  QCOMPARE(fill("F1"), QStringLiteral("#ff0000"));
  QCOMPARE(fill("F3"), QStringLiteral("#00ff00"));
  // Index (9, 0) is A10. The rule that fills it with #ffc7ce also makes the font bold and the text
  // #9c0006.
  QVERIFY(model.data(model.index(9, 0), Qt::FontRole).value<QFont>().bold());
  QCOMPARE(model.data(model.index(9, 0), Qt::ForegroundRole).value<QColor>().name(), QStringLiteral("#9c0006"));
  QVERIFY(model.data(model.index(1, 1), Qt::FontRole).value<QFont>().italic());
  QVERIFY(!model.data(model.index(0, 0), Qt::FontRole).value<QFont>().bold());
  // CellLook gives the same fill for A4 (row 3) when it is asked directly with the row's data.
  QCOMPARE(model.CellLook(3, 0, wb.Sheet(0).FindRow(3)).Fill.name(), QStringLiteral("#00ff00"));

  // A1 typed as 100 joins the top two; 9 leaves them.
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  model.SetCellInput(0, 0, QStringLiteral("100"));
  QCOMPARE(fill("A1"), QStringLiteral("#ffc7ce"));
  QCOMPARE(fill("A9"), QString());
  QVERIFY(!changed.isEmpty());
  const QModelIndex first = changed.last().at(0).toModelIndex();
  // The last dataChanged starts at (0, 0) because one edit can change which cells a ranking rule
  // picks anywhere.
  QCOMPARE(first, model.index(0, 0)); // the whole grid is repainted
}

void TSpreadSheetTest::EditorCommitsTypedText() {
  TSpreadSheetControl control;
  control.resize(600, 400);
  control.show();
  QVERIFY(QTest::qWaitForWindowExposed(&control));
  TSpreadSheetView *view = control.View();
  view->setFocus();
  view->SelectCell(1, 1);
  // A printable key typed on the view opens the editor with that character, so "3" then "14" gives
  // 314.
  QTest::keyClicks(view, QStringLiteral("3"));
  QVERIFY(view->IsEditing());
  QTest::keyClicks(view->Editor(), QStringLiteral("14"));
  QTest::keyClick(view->Editor(), Qt::Key_Return);
  QVERIFY(!view->IsEditing());
  QCOMPARE(control.Document().Sheet(0).AsFloat(1, 1), 314.0);
  // Return commits the edit and moves the focus one row down, from 1 to 2.
  QCOMPARE(view->FocusRow(), 2);
  QVERIFY(control.Modified());
  // Escape leaves the cell as it was; F2 edits the current text.
  view->SelectCell(1, 1);
  QTest::keyClick(view, Qt::Key_F2);
  QCOMPARE(view->Editor()->text(), QStringLiteral("314"));
  QTest::keyClicks(view->Editor(), QStringLiteral("9"));
  // Escape drops the "3149" that was being edited.
  QTest::keyClick(view->Editor(), Qt::Key_Escape);
  QCOMPARE(control.Document().Sheet(0).AsFloat(1, 1), 314.0);
  // Ctrl+Z undoes the commit and Ctrl+Y redoes it. Delete then clears the cell.
  QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
  QVERIFY(control.Document().Sheet(0).IsCellEmpty(1, 1));
  QTest::keyClick(view, Qt::Key_Y, Qt::ControlModifier);
  QCOMPARE(control.Document().Sheet(0).AsFloat(1, 1), 314.0);
  QTest::keyClick(view, Qt::Key_Delete);
  QVERIFY(control.Document().Sheet(0).IsCellEmpty(1, 1));
}

void TSpreadSheetTest::ControlShowsVisibleSheetsAndKeepsDocumentOnFailedLoad() {
  QTemporaryDir tmp;
  const QString path = MakeWorkbook(tmp.filePath(QStringLiteral("a.xlsx")));
  TSpreadSheetControl control;
  QSignalSpy progress(&control, &TSpreadSheetControl::Progress);
  control.LoadFromFile(path);
  QVERIFY(!progress.isEmpty());
  // Loading reports progress, and the last value is 100.
  QCOMPARE(progress.last().first().toInt(), 100);
  QTabBar *tabs = control.SheetTabs();
  // Only the visible sheets get tabs, so the hidden one is left out.
  QCOMPARE(tabs->count(), 2);
  QCOMPARE(tabs->tabText(0), QStringLiteral("数据"));
  QCOMPARE(tabs->tabText(1), QStringLiteral("第三"));
  tabs->setCurrentIndex(1);
  // Tab 1 maps to sheet index 2 because of the hidden sheet in between.
  QCOMPARE(control.ActiveSheetIndex(), 2);
  QVERIFY(control.SetActiveSheetByName(QStringLiteral("数据")));
  QCOMPARE(tabs->currentIndex(), 0);
  // An unsaved edit, used to show that a failed load keeps the current document with its modified
  // flag.
  control.Model()->SetCellInput(0, 5, QStringLiteral("x"));

  // A corrupt file and a missing one raise; the document shown stays as it was.
  const QString bad = tmp.filePath(QStringLiteral("bad.xlsx"));
  // A file whose contents are not a valid workbook.
  QFile file(bad);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write("PK\x03\x04 not really a workbook");
  file.close();
  for (const QString &broken : {bad, tmp.filePath(QStringLiteral("missing.xlsx"))}) {
    bool raised = false;
    try {
      control.LoadFromFile(broken);
    } catch (const std::exception &) {
      raised = true;
    }
    QVERIFY(raised);
    QCOMPARE(control.Document().Sheet(0).AsString(0, 0), QStringLiteral("标题"));
    QCOMPARE(control.Document().Sheet(0).AsString(0, 5), QStringLiteral("x"));
    QVERIFY(control.Modified());
  }
  control.NewDocument();
  // NewDocument replaces everything with one sheet and clears the modified flag.
  QCOMPARE(control.Document().SheetCount(), 1);
  QVERIFY(!control.Modified());

  // The document remembers the file it was read from: the safe save refuses to put it over what
  // another program wrote since, and leaves that file as it is.
  control.LoadFromFile(path);
  // Loading keeps a stamp of the file, which is what the save checks the file on disk against.
  QVERIFY(control.Document().LoadedFileStamp().IsValid());
  TWorkbook other;
  other.Sheet(0).SetString(0, 0, QStringLiteral("其他程序"));
  other.SaveToFile(path);
  QFile written(path);
  QVERIFY(written.open(QIODevice::ReadOnly));
  const QByteArray otherBytes = written.readAll();
  written.close();
  // The file changed after loading, so the save throws TFileChangedError. The bytes read again
  // below show that the file was not touched.
  QVERIFY_THROWS_EXCEPTION(TFileChangedError, SaveSpreadSheetAtomic(&control.Document(), path));
  QVERIFY(written.open(QIODevice::ReadOnly));
  QCOMPARE(written.readAll(), otherBytes);
}

void TSpreadSheetTest::CopiesSelectionRectangleAndPastes() {
  TSpreadSheetControl control;
  TSheet &s = control.Document().Sheet(0);
  s.SetString(1, 1, QStringLiteral("B2"));
  s.SetNumber(4, 3, 0.5);
  // Cells written straight into the sheet reach the view only after the model is given the
  // workbook again.
  control.Model()->SetWorkbook(&control.Document(), 0);
  TSpreadSheetView *view = control.View();
  // Two one-cell areas, B2 and D5, with the focus on D5 (row 4, column 3). Their bounds are B2:D5.
  view->SetSelection({Range("B2"), Range("D5")}, 4, 3);
  QCOMPARE(view->SelectionBounds(), Range("B2:D5"));
  view->CopyToClipboard();
  const QMimeData *mime = QApplication::clipboard()->mimeData();
  // The copy covers the whole bounding rectangle, 4 rows by 3 columns. Cells outside both areas
  // come out empty, and each row ends with CRLF.
  QCOMPARE(mime->text(), QStringLiteral("B2\t\t\r\n\t\t\r\n\t\t\r\n\t\t0.5\r\n"));
  QVERIFY(mime->html().contains(QStringLiteral("<td>B2</td>")));

  // Paste enters the cells as typed input at the focused cell and selects them.
  QApplication::clipboard()->setText(QStringLiteral("1\t2024-01-02\r\n'3\tx\r\n"));
  view->SelectCell(9, 0);
  view->PasteFromClipboard();
  QCOMPARE(s.AsFloat(9, 0), 1.0);
  // "2024-01-02" is read as a date, so it is shown in yyyy/m/d form. "'3" stays text.
  QCOMPARE(s.DisplayText(9, 1), QStringLiteral("2024/1/2"));
  QCOMPARE(s.CellType(10, 0), TCellType::ctString);
  // The pasted block, 2 by 2 from A10, becomes the selection.
  QCOMPARE(view->SelectionAreas(), QList<TCellRange>{Range("A10:B11")});
  // One undo removes the whole paste.
  control.Model()->UndoStack()->undo();
  QVERIFY(s.IsCellEmpty(9, 0));

  // Cut copies and clears; a whole column copies as far as the data goes (row 5 here).
  view->SetSelection({Range("B1:B1048576")}, 0, 1);
  view->CutToClipboard();
  // There are five lines because the copy runs down to the sheet's last filled row (D5), even
  // though column B's only value is B2.
  QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("\r\nB2\r\n\r\n\r\n\r\n"));
  QVERIFY(s.IsCellEmpty(1, 1));
}

void TSpreadSheetTest::GeometryFollowsHiddenRowsAndScrolling() {
  QTemporaryDir tmp;
  TSpreadSheetControl control;
  control.resize(500, 300);
  control.LoadFromFile(MakeWorkbook(tmp.filePath(QStringLiteral("g.xlsx"))));
  control.show();
  QVERIFY(QTest::qWaitForWindowExposed(&control));
  TSpreadSheetView *view = control.View();
  const TGridAxis &rows = view->RowAxis();
  // A hidden row has size 0 and starts where the next row starts. IndexAt at that position gives
  // the visible row 6.
  QCOMPARE(rows.Size(5), 0);
  QCOMPARE(rows.Pos(6), rows.Pos(5));
  QCOMPARE(rows.IndexAt(rows.Pos(5)), 6);
  QCOMPARE(view->ColAxis().Size(3), 0);
  // Width 20 is 140 pixels; the hidden column D is 0.
  QCOMPARE(view->ColAxis().Size(1), 140);
  // Selecting in the merged title takes the whole range; moving down skips the hidden row.
  view->SelectCell(0, 1);
  QCOMPARE(view->SelectionAreas().first(), Range("A1:C1"));
  view->SelectCell(4, 0);
  QTest::keyClick(view, Qt::Key_Down);
  // Down from row 4 skips the hidden row 5 and lands on 6. Shift+Down then extends that to A7:A8.
  QCOMPARE(view->FocusRow(), 6);
  QTest::keyClick(view, Qt::Key_Down, Qt::ShiftModifier);
  QCOMPARE(view->SelectionAreas().last(), Range("A7:A8"));
  // Ctrl+Down runs to the end of the filled cells, then to the grid's last row.
  view->SelectCell(1, 1);
  QTest::keyClick(view, Qt::Key_Down, Qt::ControlModifier);
  // The first Ctrl+Down stops at the last filled cell of column B (row index 39). The second goes
  // to the grid's last row.
  QCOMPARE(view->FocusRow(), 39);
  QTest::keyClick(view, Qt::Key_Down, Qt::ControlModifier);
  QCOMPARE(view->FocusRow(), rows.Count() - 1);
  QTest::keyClick(view, Qt::Key_Up, Qt::ControlModifier | Qt::ShiftModifier);
  const TCellRange toData{1, 39, 1, rows.Count() - 1};
  // Ctrl+Shift+Up from the last row selects back to row 39 in column B.
  QCOMPARE(view->SelectionAreas().last(), toData);
  // Scrolling by rows, and the cell under a point.
  view->SetTopRow(20);
  QCOMPARE(view->TopRow(), 20);
  int row = -1, col = -1;
  const QRect rect = view->CellRect(25, 2);
  // CellRect and CellAt agree: the centre of cell (25, 2) maps back to that cell.
  QVERIFY(view->CellAt(rect.center(), row, col));
  QCOMPARE(row, 25);
  QCOMPARE(col, 2);
  view->MakeCellVisible(2, 0);
  // Making row 2 visible scrolls up so that row 2 is the top row.
  QCOMPARE(view->TopRow(), 2);
  QImage shot = view->viewport()->grab().toImage();
  // Painting the scrolled grid into an image must give a non-null picture.
  QVERIFY(!shot.isNull());
}

// A General number in a narrow column keeps its leading digits (rounded, never cut at the left
// edge), one under an explicit format shows '#'; rows without a stored height grow for a larger
// font, a stored height stays.
void TSpreadSheetTest::NarrowNumbersAndTallFonts() {
  TWorkbook wb;
  TSheet &s = wb.Sheet(0);
  s.SetNumber(0, 0, 1234.5678901);
  s.SetNumber(0, 1, 1234.5678901);
  s.SetNumber(0, 2, 1234.5678901);
  s.SetColumnWidth(0, 6);
  s.SetColumnWidth(1, 6);
  // The same number goes into two narrow columns, one with the General format and one with a fixed
  // format, and into one wide column.
  s.SetColumnWidth(2, 20);
  TCellFormat fixed;
  fixed.NumFmtId = 2; // 0.00
  s.SetCellStyle(0, 1, wb.Styles().AddCellFormat(fixed));
  TFont big;
  big.Size = 20;
  TCellFormat bigFormat;
  bigFormat.FontId = wb.Styles().AddFont(big);
  const int bigStyle = wb.Styles().AddCellFormat(bigFormat);
  for (int r : {2, 3}) {
    s.SetString(r, 0, QStringLiteral("大"));
    s.SetCellStyle(r, 0, bigStyle);
  }
  // Row index 3 has a stored height, so the big font must not make it taller.
  s.SetRowHeight(3, 12);
  TSpreadSheetModel model;
  model.SetWorkbook(&wb, 0);
  TSpreadSheetView view;
  view.SetModel(&model);
  const QString narrow = view.ShownText(0, 0);
  // Either rounding is accepted, because how many digits fit depends on the font's metrics.
  QVERIFY2(narrow == QStringLiteral("1235") || narrow == QStringLiteral("1234.6"), qPrintable(narrow));
  // The fixed format does not fit, so the cell is filled with '#' only.
  QVERIFY2(!view.ShownText(0, 1).isEmpty() && view.ShownText(0, 1).count(u'#') == view.ShownText(0, 1).size(),
           qPrintable(view.ShownText(0, 1)));
  QCOMPARE(view.ShownText(0, 2), QStringLiteral("1234.56789"));
  // The arithmetic matches 4/3 pixels per point: 20 px for 15 pt, 37 px for 27.75 pt, and 16 px
  // for the stored 12 pt.
  QCOMPARE(view.RowAxis().Size(1), 20);
  QCOMPARE(view.RowAxis().Size(2), 37); // 20 pt Calibri: 27.75 pt
  QCOMPARE(view.RowAxis().Size(3), 16);
  model.SetWorkbook(nullptr, -1);
}

QTEST_MAIN(TSpreadSheetTest)
#include "SpreadSheetTest.moc"
