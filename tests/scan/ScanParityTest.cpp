// The two paths of a scan give the same records for the same bytes: the fast reader and the full
// load, compared sheet by sheet over the corpus and over small packages that once split them.
// What differs on purpose is left out: the fast path's sizes come from the stored dimension, and
// its texts of number and date cells are the stored values where the full load formats them.

#include "PackageBuilder.h"
#include "TestSupport.h"

#include "scan/WorkbookScan.h"
#include "scan/XlsxMetaReader.h"
#include "sheet/Workbook.h"

#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The stored dimension in the form RangeRefName gives ("A1:C3", "B2"), "" when none.
QString NormalRef(QString ARef) {
  // Upper-cases and strips '$', so "$a$1:$c$3" becomes "A1:C3". A range whose two ends are equal,
  // such as "B2:B2", collapses to "B2".
  ARef = ARef.toUpper().remove(u'$');
  const QStringList parts = ARef.split(u':');
  if (parts.size() == 2 && parts[0] == parts[1]) return parts[0];
  return ARef;
}

// A text both paths must agree on: the cell holds a text, or nothing.
bool IsTextCell(const TSheet &ASheet, int ARow, int ACol) {
  const TCellType t = ASheet.CellType(ARow, ACol);
  // An empty cell counts only when it has no formula. Number, date and formula cells are left out
  // because the two paths give their texts differently by design.
  return t == TCellType::ctString || (t == TCellType::ctEmpty && !ASheet.HasFormula(ARow, ACol));
}

// Compares the records of one workbook; returns the number of differences (reported).
int Compare(const QString &AName, const TWorkbook &ABook, const std::vector<std::unique_ptr<TXlsxSheetMeta>> &AFast,
            const std::vector<std::unique_ptr<TXlsxSheetMeta>> &AFull, int AHeaderRows, int AGroupCol) {
  int diffs = 0;
  // Every difference is counted, but only the first five per workbook are reported, which keeps a
  // badly split file from flooding the output.
  auto diff = [&](const std::string &AWhat) {
    if (++diffs <= 5) ADD_FAILURE() << AName.toStdString() << ": " << AWhat;
  };
  // With different sheet counts the sheets cannot be paired by index, so nothing more is compared.
  if (AFast.size() != AFull.size()) {
    diff("sheet count " + std::to_string(AFast.size()) + " / " + std::to_string(AFull.size()));
    return diffs;
  }
  for (size_t i = 0; i < AFast.size(); ++i) {
    const TXlsxSheetMeta &f = *AFast[i], &g = *AFull[i];
    const std::string where = g.SheetName.toStdString();
    if (f.SheetIndex != g.SheetIndex || f.SheetName != g.SheetName || f.IsHidden != g.IsHidden)
      diff(where + ": name/index/state " + f.SheetName.toStdString());
    const TSheet &sheet = ABook.Sheet(int(i));
    if (!sheet.IsTableView()) {
      // A chart or other non-table sheet must be marked empty by the fast path, unless that path
      // still calls it a worksheet.
      if (!f.IsEmptySheet && f.SheetKind != QLatin1String("worksheet")) diff(where + ": non-table sheet not empty");
      continue;
    }
    // Sizes and emptiness where the fast path measured the cells, or where the stored dimension
    // tells the truth.
    if (f.AreaFromCells && !(f.IsEmptySheet && g.IsEmptySheet) && (f.DimLeft != g.DimLeft || f.DimTop != g.DimTop || f.DimRight != g.DimRight || f.DimBottom != g.DimBottom))
      diff(where + ": area from cells");
    // The fast area came from the stored dimension, and it disagrees with the full load, so the
    // sheet's other records are not comparable and it is skipped. The exception is a sheet the
    // fast path calls empty where the full load found no dimension; it goes on to the emptiness
    // check.
    if (!f.AreaFromCells && NormalRef(f.DimensionRef) != g.DimensionRef && !(g.DimensionRef.isEmpty() && f.IsEmptySheet)) continue;
    if (f.IsEmptySheet != g.IsEmptySheet) {
      diff(where + ": empty " + std::to_string(f.IsEmptySheet) + " / " + std::to_string(g.IsEmptySheet));
      continue;
    }
    // Two empty sheets have no headers or group texts to compare.
    if (f.IsEmptySheet) continue;
    if (f.HeaderTexts.size() != g.HeaderTexts.size()) {
      diff(where + ": header rows");
      continue;
    }
    for (size_t r = 0; r < g.HeaderTexts.size(); ++r)
      for (int c = 0; c < g.HeaderTexts[r].size(); ++c) {
        // The fast row may be shorter than the full one, and a missing cell compares as empty
        // text.
        const QString fast = c < f.HeaderTexts[r].size() ? f.HeaderTexts[r][c] : QString();
        // Header cell r,c is looked up at row r and column DimLeft + c of the loaded sheet to
        // decide whether its text must match.
        if (IsTextCell(sheet, int(r), g.DimLeft + c) && fast != g.HeaderTexts[r][c])
          diff(where + ": header " + CellRefName(int(r), g.DimLeft + c).toStdString() + " '" + fast.toStdString() +
               "' / '" + g.HeaderTexts[r][c].toStdString() + "'");
      }
    for (int k = 0; k < g.GroupColTexts.size(); ++k) {
      // Group texts start below the header rows. For example, with DimTop 0 and two header rows, k
      // = 0 is sheet row 2.
      const int row = g.DimTop + AHeaderRows + k;
      const QString fast = k < f.GroupColTexts.size() ? f.GroupColTexts[k] : QString();
      if (IsTextCell(sheet, row, AGroupCol) && fast != g.GroupColTexts[k])
        diff(where + ": group " + CellRefName(row, AGroupCol).toStdString() + " '" + fast.toStdString() + "' / '" +
             g.GroupColTexts[k].toStdString() + "'");
    }
  }
  return diffs;
}

// Runs the fast reader and then the full load on the same file. A fast-reader failure or any
// std::exception returns false so the caller can skip the file, and AFull is filled only when both
// succeed.
bool BothPaths(const QString &APath, int AHeaderRows, int AGroupCol, TWorkbook &ABook,
               std::vector<std::unique_ptr<TXlsxSheetMeta>> &AFast, std::vector<std::unique_ptr<TXlsxSheetMeta>> &AFull) {
  // The sheet count written here by the fast reader is not used; the comparison counts the vectors
  // instead.
  int count = 0;
  try {
    if (!ReadXlsxSheetMetas(APath, AHeaderRows, count, nullptr, AGroupCol, AFast)) return false;
    ABook.LoadFromFile(APath);
  } catch (const std::exception &) {
    return false;
  }
  AFull = FullSheetMetas(ABook, AHeaderRows, AGroupCol);
  return true;
}

} // namespace

TEST(ScanParity, SmallPackagesThatOnceSplitThePaths) {
  QTemporaryDir dir;
  struct TCase {
    const char *Name;
    TMembers Members;
  } cases[] = {
      {"blank sheet with an A1 dimension", Package({{"Blank", Sheet("A1", "")}, {"Data", Sheet("A1:B2", "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>k</t></is></c></row>")}})},
      {"no dimension", Package({{"S", Sheet(QByteArray(), "<row r=\"1\"><c r=\"B1\" t=\"inlineStr\"><is><t> CurveType </t></is></c>"
                                                          "<c r=\"D1\" s=\"0\"/></row><row r=\"3\"><c r=\"B3\" t=\"inlineStr\"><is><t> x </t></is></c></row><row r=\"9\"><c r=\"C9\"><f>1+1</f></c></row>")}})},
      {"stale A1 dimension", Package({{"S", Sheet("A1", "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\" t=\"inlineStr\"><is><t>h</t></is></c></row>"
                                                        "<row r=\"40\"><c r=\"A40\"><v>2</v></c></row>")}})},
      {"only A1 has content", Package({{"One", Sheet("A1", "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>x</t></is></c></row>")}})},
      {"cells and rows without r", Package({{"S", Sheet("A1:B4", "<row><c t=\"inlineStr\"><is><t>h1</t></is></c><c t=\"inlineStr\"><is><t>h2</t></is></c></row>"
                                                               "<row><c t=\"inlineStr\"><is><t>a</t></is></c><c t=\"inlineStr\"><is><t>b</t></is></c></row>"
                                                               "<row r=\"4\"><c t=\"inlineStr\"><is><t>c</t></is></c><c t=\"inlineStr\"><is><t>d</t></is></c></row>")}})},
      {"chart sheet", Package({{"Data", Sheet("A1", "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>")},
                               {"Chart", "<chartsheet xmlns=\"" + KMainNs + "\"/>", "", "", "chartsheet"}})},
      {"escaped texts", Package({{"S_x0031_", Sheet("A1:A2", "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>a_x000D_b</t></is></c></row>"
                                                            "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>_x005F_x0041_</t></is></c></row>")}})},
      // A leading byte-order mark is part of the text, on both paths.
      {"texts starting with U+FEFF", Package({{"S", Sheet("A1:B1", "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>\xEF\xBB\xBFID</t></is></c>"
                                                                  "<c r=\"B1\" t=\"str\"><f>\"x\"</f><v>\xEF\xBB\xBFx</v></c></row>")}})},
  };
  // Each case is written to the same file name and then read by both paths with one header row and
  // group column 1.
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const QString path = dir.filePath(QStringLiteral("case.xlsx"));
    ASSERT_TRUE(TestSupport::WriteZip(path, c.Members));
    TWorkbook book;
    std::vector<std::unique_ptr<TXlsxSheetMeta>> fast, full;
    ASSERT_TRUE(BothPaths(path, 1, 1, book, fast, full));
    EXPECT_EQ(Compare(QString::fromLatin1(c.Name), book, fast, full, 1, 1), 0);
  }

  // The shared-string part is found through the workbook's relationship, wherever it lies.
  TMembers moved = Package({{"S", Sheet("A1", "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>")}}, "<sst><si><t>shared</t></si></sst>");
  // Moves the shared-string table to another member name and points the workbook relationship at
  // it. A reader that looks only at the usual name would find no strings.
  for (auto &[name, data] : moved) {
    if (name == QLatin1String("xl/sharedStrings.xml")) name = QStringLiteral("xl/strings/table.xml");
    if (name == QLatin1String("xl/_rels/workbook.xml.rels")) data.replace("Target=\"sharedStrings.xml\"", "Target=\"strings/table.xml\"");
  }
  const QString path = dir.filePath(QStringLiteral("moved.xlsx"));
  ASSERT_TRUE(TestSupport::WriteZip(path, moved));
  TWorkbook book;
  std::vector<std::unique_ptr<TXlsxSheetMeta>> fast, full;
  ASSERT_TRUE(BothPaths(path, 1, -1, book, fast, full));
  ASSERT_EQ(fast.size(), 1u);
  ASSERT_FALSE(fast[0]->HeaderTexts.empty());
  // The fast path must resolve shared index 0 through the relationship to the text "shared".
  EXPECT_EQ(fast[0]->HeaderTexts[0][0], QStringLiteral("shared"));
  EXPECT_EQ(Compare(QStringLiteral("moved"), book, fast, full, 1, -1), 0);
}

TEST(ScanParity, CorpusFilesGiveTheSameRecordsOnBothPaths) {
  const QString corpus = TestSupport::CorpusDir();
  if (corpus.isEmpty()) GTEST_SKIP() << "corpus not present";
  int compared = 0, failing = 0;
  QDirIterator it(corpus + QStringLiteral("/files"), {QStringLiteral("*.xlsx")}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    TWorkbook book;
    std::vector<std::unique_ptr<TXlsxSheetMeta>> fast, full;
    // Files that either path cannot read are skipped and not counted as compared.
    if (!BothPaths(path, 2, 0, book, fast, full)) continue;
    ++compared;
    // The file is reported by its path relative to the corpus.
    if (Compare(path.mid(corpus.size()), book, fast, full, 2, 0) > 0) ++failing;
  }
  // At least 101 files must have been compared, so a corpus that is nearly empty or mostly
  // unreadable cannot pass.
  EXPECT_GT(compared, 100);
  EXPECT_EQ(failing, 0);
}
