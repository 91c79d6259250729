// Print and view settings of .xls worksheets: what we write is read back by xlrd (panes, zoom,
// selection, page breaks, gridlines, print area) and by our reader into what the page layout uses;
// every corpus workbook keeps its settings through a save.

#include "TestSupport.h"
#include "pdf/SheetPageSetup.h"
#include "sheet/Workbook.h"
#include "sheet/xls/XlsReader.h"
#include "sheet/xls/XlsSheetSettings.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Compares the two setups field by field, with margins compared as doubles. FirstPageNumber is
// checked only when A turns UseFirstPageNumber on, so a leftover number behind a cleared flag does
// not fail the check.
void ExpectSamePageSetup(const TSheetPageSetup &A, const TSheetPageSetup &B) {
  EXPECT_DOUBLE_EQ(A.MarginLeft, B.MarginLeft);
  EXPECT_DOUBLE_EQ(A.MarginRight, B.MarginRight);
  EXPECT_DOUBLE_EQ(A.MarginTop, B.MarginTop);
  EXPECT_DOUBLE_EQ(A.MarginBottom, B.MarginBottom);
  EXPECT_DOUBLE_EQ(A.MarginHeader, B.MarginHeader);
  EXPECT_DOUBLE_EQ(A.MarginFooter, B.MarginFooter);
  EXPECT_EQ(A.PaperCode, B.PaperCode);
  EXPECT_EQ(A.Orientation, B.Orientation);
  EXPECT_EQ(A.Scale, B.Scale);
  EXPECT_EQ(A.FitToPage, B.FitToPage);
  EXPECT_EQ(A.FitToWidth, B.FitToWidth);
  EXPECT_EQ(A.FitToHeight, B.FitToHeight);
  EXPECT_EQ(A.DownThenOver, B.DownThenOver);
  EXPECT_EQ(A.GridLines, B.GridLines);
  EXPECT_EQ(A.CenterHorizontally, B.CenterHorizontally);
  EXPECT_EQ(A.CenterVertically, B.CenterVertically);
  EXPECT_EQ(A.RowBreaks, B.RowBreaks);
  EXPECT_EQ(A.ColBreaks, B.ColBreaks);
  // This ASSERT leaves only this void helper, not the calling test. Checking the sizes first keeps
  // the loop below from indexing past the end of B.PrintAreas.
  ASSERT_EQ(A.PrintAreas.size(), B.PrintAreas.size());
  for (size_t i = 0; i < A.PrintAreas.size(); ++i) EXPECT_TRUE(A.PrintAreas[i] == B.PrintAreas[i]);
  EXPECT_EQ(A.TitleRowFirst, B.TitleRowFirst);
  EXPECT_EQ(A.TitleRowLast, B.TitleRowLast);
  EXPECT_EQ(A.TitleColFirst, B.TitleColFirst);
  EXPECT_EQ(A.TitleColLast, B.TitleColLast);
  EXPECT_EQ(A.OddHeader, B.OddHeader);
  EXPECT_EQ(A.OddFooter, B.OddFooter);
  EXPECT_EQ(A.UseFirstPageNumber, B.UseFirstPageNumber);
  if (A.UseFirstPageNumber) {
    EXPECT_EQ(A.FirstPageNumber, B.FirstPageNumber);
  }
}

// Runs xlrd on the file through an inline python3 script and returns what it prints as JSON. The
// result holds one object per sheet for the panes, zoom, selection, grid and break rows or
// columns. It also maps each defined name to its scope followed by the coordinate lists of its
// area. xlrd's log goes to /dev/null so that stdout carries only the JSON.
QJsonObject ReadWithXlrd(const QString &APath) {
  const char *script = R"(
import json, sys, xlrd
b = xlrd.open_workbook(sys.argv[1], formatting_info=True, logfile=open('/dev/null', 'w'))
out = {'sheets': [], 'names': {}}
for s in b.sheets():
    out['sheets'].append({'frozen': s.panes_are_frozen, 'rows': s.horz_split_pos, 'cols': s.vert_split_pos,
        'zoom': s.scl_mag_factor, 'selected': s.sheet_selected, 'active': s.sheet_visible,
        'grid': s.show_grid_lines, 'rowBreaks': [b[0] for b in s.horizontal_page_breaks],
        'colBreaks': [b[0] for b in s.vertical_page_breaks]})
for n in b.name_obj_list:
    out['names'][n.name] = [n.scope] + [list(a.coords) for a in (n.result.value if n.result else [])]
print(json.dumps(out))
)";
  QProcess p;
  p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(script), APath});
  // On a timeout after 60 s or a nonzero exit the result is an empty object, so the caller's size
  // check on "sheets" fails instead of reading garbage.
  if (!p.waitForFinished(60000) || p.exitCode() != 0) return QJsonObject();
  return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// Probes whether python3 can import xlrd at all, so the xlrd half of a test can be skipped rather
// than failed.
bool HaveXlrd() {
  QProcess p;
  p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import xlrd")});
  return p.waitForFinished(30000) && p.exitCode() == 0;
}

// Two sheets: the second, active one asks for everything a sheet can ask of the printer and the
// window; the first for nothing.
void FillWorkbook(TWorkbook &AWb) {
  AWb.Sheet(0).SetName(QStringLiteral("Plain"));
  AWb.Sheet(0).SetNumber(0, 0, 1);
  TSheet &s = AWb.AddSheet(QStringLiteral("打印 Setup"));
  for (int r = 0; r < 40; ++r)
    for (int c = 0; c < 6; ++c) s.SetNumber(r, c, r * 10 + c);
  // The settings reach the sheet only as the elements that ToElements builds, which are stored in
  // the sheet's extras below.
  TXlsSheetSettings set;
  // The order matches the checks made after reload: index 2 comes back as MarginTop (1.25) and
  // index 5 as MarginFooter (0.4).
  const double margins[6] = {0.25, 0.5, 1.25, 1.5, 0.2, 0.4};
  std::copy(std::begin(margins), std::end(margins), set.Margin);
  set.HasSetup = true;
  set.Paper = 8; // A3
  set.Landscape = true;
  set.Scale = 85;
  set.FitToPage = true;
  set.FitWidth = 2;
  // A fit height of 0 next to a fit width of 2 must survive as 0; the test checks FitToHeight ==
  // 0.
  set.FitHeight = 0;
  // This is read back as DownThenOver == false.
  set.OverThenDown = true;
  set.UseFirstPage = true;
  set.FirstPage = 7;
  set.GridLines = set.CenterH = set.CenterV = true;
  set.HasHeader = set.HasFooter = true;
  // The header carries a bare "& " and a literal "<b>" that must come back byte for byte; the test
  // compares OddHeader to this exact string.
  set.Header = QStringLiteral("&L左 & <b>&C&\"Arial,Bold\"&A");
  set.Footer = QStringLiteral("&R第 &P 页，共 &N 页");
  // xlrd must report these as row breaks [10, 25] and column breaks [3].
  set.RowBreaks = {10, 25};
  set.ColBreaks = {3};
  set.Zoom = 150;
  // xlrd reports two frozen rows and one frozen column as horz_split_pos 2 and vert_split_pos 1.
  set.FrozenRows = 2;
  set.FrozenCols = 1;
  set.PaneTopRow = 2;
  set.PaneLeftCol = 1;
  set.ActiveRow = 4;
  set.ActiveCol = 3;
  set.ShowGrid = false;
  set.Selected = true; // as the active sheet always is
  auto x = std::make_shared<TXlsSheetExtras>();
  x->Elements = set.ToElements();
  s.Extras = x;
  AWb.SetActiveSheetIndex(1);
  // Both names are scoped to sheet 1. "$1:$2" must come back as title rows 0..1, and A1:E30 as the
  // print area.
  for (const auto &[name, formula] : {std::pair{"_xlnm.Print_Area", "'打印 Setup'!$A$1:$E$30"},
                                      std::pair{"_xlnm.Print_Titles", "'打印 Setup'!$1:$2"}}) {
    TDefinedName dn;
    dn.Name = QString::fromUtf8(name);
    dn.Formula = QString::fromUtf8(formula);
    dn.LocalSheet = 1;
    AWb.DefinedNames().push_back(dn);
  }
}

TEST(XlsPageSetupTest, SettingsWeWriteAreReadBackByXlrdAndByUs) {
  TWorkbook wb;
  FillWorkbook(wb);
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("setup.xls"));
  wb.SaveToFile(path);

  TWorkbook back;
  back.LoadFromFile(path);
  ASSERT_EQ(back.SheetCount(), 2);
  EXPECT_EQ(back.ActiveSheetIndex(), 1);
  // want is read from the workbook in memory, got from the one loaded back from disk, so any field
  // lost on the way shows as a mismatch.
  const TSheetPageSetup want = ReadSheetPageSetup(wb, 1), got = ReadSheetPageSetup(back, 1);
  EXPECT_EQ(got.PaperCode, 8);
  // Landscape is read back as orientation 1.
  EXPECT_EQ(got.Orientation, 1);
  EXPECT_EQ(got.Scale, 85);
  EXPECT_TRUE(got.FitToPage);
  EXPECT_EQ(got.FitToWidth, 2);
  EXPECT_EQ(got.FitToHeight, 0);
  EXPECT_FALSE(got.DownThenOver);
  EXPECT_DOUBLE_EQ(got.MarginTop, 1.25);
  EXPECT_DOUBLE_EQ(got.MarginFooter, 0.4);
  EXPECT_EQ(got.RowBreaks, (std::vector<int>{10, 25}));
  EXPECT_EQ(got.OddHeader, QStringLiteral("&L左 & <b>&C&\"Arial,Bold\"&A"));
  EXPECT_EQ(got.TitleRowFirst, 0);
  EXPECT_EQ(got.TitleRowLast, 1);
  ExpectSamePageSetup(want, got);
  // The plain sheet asks for nothing: the layout's defaults.
  ExpectSamePageSetup(ReadSheetPageSetup(wb, 0), ReadSheetPageSetup(back, 0));
  // The view settings come back as the same elements, and a second save changes nothing.
  for (const char *name : {"sheetViews", "sheetPr", "pageSetup", "pageMargins", "printOptions", "headerFooter",
                           "rowBreaks", "colBreaks"})
    EXPECT_EQ(back.Sheet(1).Extras->SheetElement(name).toStdString(),
              wb.Sheet(1).Extras->SheetElement(name).toStdString());

  // The skip comes after our own checks, so failures recorded above still count when xlrd is
  // missing.
  if (!HaveXlrd()) GTEST_SKIP() << "python3-xlrd is not installed";
  const QJsonObject x = ReadWithXlrd(path);
  const QJsonArray sheets = x.value(QStringLiteral("sheets")).toArray();
  ASSERT_EQ(sheets.size(), 2);
  const QJsonObject plain = sheets.at(0).toObject(), setup = sheets.at(1).toObject();
  // The plain sheet shows the defaults: not frozen, not selected, gridlines shown.
  EXPECT_EQ(plain.value(QStringLiteral("frozen")).toInt(), 0);
  EXPECT_EQ(plain.value(QStringLiteral("selected")).toInt(), 0);
  EXPECT_EQ(plain.value(QStringLiteral("grid")).toInt(), 1);
  EXPECT_EQ(setup.value(QStringLiteral("frozen")).toInt(), 1);
  EXPECT_EQ(setup.value(QStringLiteral("rows")).toInt(), 2);
  EXPECT_EQ(setup.value(QStringLiteral("cols")).toInt(), 1);
  EXPECT_EQ(setup.value(QStringLiteral("zoom")).toInt(), 150);
  EXPECT_EQ(setup.value(QStringLiteral("selected")).toInt(), 1);
  EXPECT_EQ(setup.value(QStringLiteral("active")).toInt(), 1);
  EXPECT_EQ(setup.value(QStringLiteral("grid")).toInt(), 0);
  EXPECT_EQ(setup.value(QStringLiteral("rowBreaks")).toArray(), (QJsonArray{10, 25}));
  EXPECT_EQ(setup.value(QStringLiteral("colBreaks")).toArray(), (QJsonArray{3}));
  // Print_Area: scope sheet 1, rows 0..30, columns 0..5 (xlrd's half-open coordinates).
  const QJsonArray area = x.value(QStringLiteral("names")).toObject().value(QStringLiteral("Print_Area")).toArray();
  ASSERT_EQ(area.size(), 2);
  EXPECT_EQ(area.at(0).toInt(), 1);
  // xlrd coordinates are sheet low/high, row low/high, column low/high. Sheet 1..2, rows 0..30 and
  // columns 0..5 cover A1:E30 on sheet 1.
  EXPECT_EQ(area.at(1).toArray(), (QJsonArray{1, 2, 0, 30, 0, 5}));
}

// Every readable corpus workbook prints and shows the same after a save as an .xls.
TEST(XlsPageSetupTest, CorpusWorkbooksKeepTheirSettingsThroughASave) {
  const QString corpus = TestSupport::CorpusDir();
  if (corpus.isEmpty()) GTEST_SKIP() << "no corpus";
  int checked = 0, withSetup = 0;
  QDirIterator it(corpus + QStringLiteral("/files"), {QStringLiteral("*.xls")}, QDir::Files,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    TWorkbook wb;
    try {
      wb.LoadFromFile(path);
    } catch (...) {
      continue; // refused files are another test's business
    }
    TWorkbook back;
    try {
      // Every workbook reuses this one temp path. When the save or the load throws, the file is
      // not removed here, and the next save overwrites it.
      const QString out = QDir::temp().filePath(QStringLiteral("xls-setup-roundtrip.xls"));
      wb.SaveToFile(out);
      back.LoadFromFile(out);
      QFile::remove(out);
    } catch (...) {
      continue; // beyond the format's limits
    }
    SCOPED_TRACE(path.toStdString());
    ASSERT_EQ(back.SheetCount(), wb.SheetCount());
    EXPECT_EQ(back.ActiveSheetIndex(), wb.ActiveSheetIndex());
    for (int i = 0; i < wb.SheetCount(); ++i) {
      // Only sheets where IsTableView holds are compared; the rest are skipped.
      if (!wb.Sheet(i).IsTableView()) continue;
      SCOPED_TRACE(i);
      ExpectSamePageSetup(ReadSheetPageSetup(wb, i), ReadSheetPageSetup(back, i));
      const TFormatExtras *a = wb.Sheet(i).Extras.get(), *b = back.Sheet(i).Extras.get();
      ASSERT_TRUE(a && b);
      // What the format holds of the view (a workbook that is an .xlsx inside has more).
      EXPECT_EQ(TXlsSheetSettings::FromElements(a).ToElements(), TXlsSheetSettings::FromElements(b).ToElements());
      // Counts the sheets that really carry a page setup, so the floor below proves the corpus
      // exercised one.
      if (!a->SheetElement("pageSetup").isEmpty()) ++withSetup;
    }
    ++checked;
  }
  // These floors keep the test from passing vacuously when most files are refused or have no
  // setup.
  EXPECT_GE(checked, 40);
  EXPECT_GE(withSetup, 10);
}

} // namespace
