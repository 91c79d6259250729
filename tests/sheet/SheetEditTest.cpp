// Sheet-level editing: naming rules, copying a sheet, and sheet-local names, the active tab and
// the first shown tab following their sheets.

#include "sheet/SheetErrors.h"
#include "sheet/SheetNames.h"
#include "sheet/Workbook.h"

#include <gtest/gtest.h>

// Each case is validated against a workbook holding a default sheet that the cases treat as Sheet1
// and the added sheet, so a name can fail by its own form or by clashing with either one.
TEST(SheetNames, RefusesWhatExcelRefuses) {
  TWorkbook wb;
  wb.AddSheet(QStringLiteral("数据"));
  struct TCase {
    const char *Name;
    bool Ok;
  };
  const TCase cases[] = {
      {"汇总", true},
      {"", false},
      {"1234567890123456789012345678901", true},   // 31 characters
      {"12345678901234567890123456789012", false}, // 32
      {"a:b", false}, {"a/b", false}, {"a\\b", false}, {"a?b", false}, {"a*b", false}, {"[a]", false},
      {"'a", false}, {"a'", false}, {"a'b", true},
      {"history", false},
      {"SHEET1", false}, // clashes with Sheet1 without regard to case
      {"数据", false},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.Ok) EXPECT_NO_THROW(ValidateSheetName(wb, QString::fromUtf8(c.Name)));
    else EXPECT_THROW(ValidateSheetName(wb, QString::fromUtf8(c.Name)), TSheetNameError);
  }
  // Renaming a sheet to its own name in another case is no clash.
  EXPECT_NO_THROW(ValidateSheetName(wb, QStringLiteral("sheet1"), 0));
  // The throw itself is checked by the table above; this block checks only that the error's
  // message names the rejected characters.
  try {
    ValidateSheetName(wb, QStringLiteral("a:b"));
  } catch (const TSheetNameError &e) {
    EXPECT_TRUE(e.Message().contains(QStringLiteral("不允许的字符"))) << e.Message().toStdString();
  }
}

// Sheet-local defined names, the active tab and the first shown tab are all stored as sheet
// indexes, so each insert or move must renumber them to keep pointing at the same sheet.
TEST(SheetEdit, LocalNamesActiveAndFirstTabFollowTheirSheets) {
  TWorkbook wb;
  wb.AddSheet(QStringLiteral("B"));
  wb.AddSheet(QStringLiteral("C"));
  wb.Sheet(0).SetName(QStringLiteral("A"));
  wb.DefinedNames().push_back({QStringLiteral("_xlnm.Print_Area"), QStringLiteral("B!$A$1:$C$3"), 1, false, {}});
  wb.SetActiveSheetIndex(2);
  wb.SetFirstVisibleTab(1);
  // Inserting at 0 shifts every index up by one: the name's sheet 1→2, active 2→3, first tab 1→2.
  wb.InsertSheet(0, QStringLiteral("New"));                   // New A B C
  EXPECT_EQ(wb.DefinedNames()[0].LocalSheet, 2);
  EXPECT_EQ(wb.ActiveSheetIndex(), 3);
  EXPECT_EQ(wb.FirstVisibleTab(), 2);
  // B moves from 2 to 0 and New and A shift to 1 and 2; C at 3 is untouched, so the active index
  // stays 3 while the first tab follows B to 0.
  wb.MoveSheet(2, 0);                                         // B New A C
  EXPECT_EQ(wb.DefinedNames()[0].LocalSheet, 0);
  EXPECT_EQ(wb.Sheet(0).Name(), QStringLiteral("B"));
  EXPECT_EQ(wb.ActiveSheetIndex(), 3);
  EXPECT_EQ(wb.FirstVisibleTab(), 0);
  // C moves from 3 to 1 and the active index follows it there; B at 0 is outside the moved span,
  // so the name keeps sheet 0.
  wb.MoveSheet(3, 1);                                         // B C New A
  EXPECT_EQ(wb.ActiveSheetIndex(), 1);
  EXPECT_EQ(wb.DefinedNames()[0].LocalSheet, 0);

  // A save and load round trip shows the renumbered indexes are what gets written, not only held
  // in memory.
  TWorkbook back;
  back.LoadFromBytes(wb.SaveToBytes());
  ASSERT_EQ(back.DefinedNames().size(), 1u);
  EXPECT_EQ(back.DefinedNames()[0].LocalSheet, 0);
  EXPECT_EQ(back.ActiveSheetIndex(), 1);
  EXPECT_EQ(back.Sheet(0).Name(), QStringLiteral("B"));
}

TEST(SheetEdit, CopySheetTakesEverythingAndPointsAtItself) {
  TWorkbook wb;
  TSheet &s = wb.Sheet(0);
  s.SetName(QStringLiteral("Data"));
  s.SetNumber(0, 0, 1);
  s.SetFormula(0, 1, QStringLiteral("Data!A1+A1"), TCellValue::FromNumber(2));
  s.SetComment(0, 0, {QStringLiteral("c"), QString(), QString(), QByteArray()});
  s.AddMergedRange({2, 2, 3, 3});
  s.SetColumnWidth(1, 20);
  s.SetRowHeight(0, 30);
  s.AddHyperlink({{1, 1, 1, 1}, QString(), QStringLiteral("Data!A1"), QString(), QString()});
  wb.DefinedNames().push_back({QStringLiteral("_xlnm.Print_Area"), QStringLiteral("Data!$A$1:$B$2"), 0, false, {}});
  // The name clashes with the source sheet without regard to case, and index 5 is past the single
  // sheet.
  EXPECT_THROW(wb.CopySheet(0, QStringLiteral("data"), 1), TSheetNameError);
  EXPECT_THROW(wb.CopySheet(5, QStringLiteral("X"), 1), TArgumentError);

  // The copy is inserted at 0, so the original becomes sheet 1.
  wb.CopySheet(0, QStringLiteral("Data (2)"), 0);
  TWorkbook back;
  back.LoadFromBytes(wb.SaveToBytes());
  ASSERT_EQ(back.SheetCount(), 2);
  const TSheet &c = back.Sheet(0);
  EXPECT_EQ(c.Name(), QStringLiteral("Data (2)"));
  // References to the copied sheet, in formulas, hyperlinks and its copy of the local print area,
  // are renamed to the copy, quoted as the new name needs, while the original keeps its own.
  EXPECT_EQ(c.Formula(0, 1), QStringLiteral("='Data (2)'!A1+A1"));
  EXPECT_EQ(back.Sheet(1).Formula(0, 1), QStringLiteral("=Data!A1+A1"));
  EXPECT_NE(c.Comment(0, 0), nullptr);
  EXPECT_EQ(c.MergedRanges().size(), 1u);
  EXPECT_EQ(c.ColumnWidth(1), 20);
  EXPECT_EQ(c.RowHeight(0), 30);
  ASSERT_EQ(c.Hyperlinks().size(), 1u);
  EXPECT_EQ(c.Hyperlinks()[0].Location, QStringLiteral("'Data (2)'!A1"));
  ASSERT_EQ(back.DefinedNames().size(), 2u);
  for (const TDefinedName &d : back.DefinedNames())
    EXPECT_EQ(d.Formula, d.LocalSheet == 0 ? QStringLiteral("'Data (2)'!$A$1:$B$2") : QStringLiteral("Data!$A$1:$B$2"));
}

TEST(SheetEdit, MergedRangesAndClearing) {
  TWorkbook wb;
  TSheet &s = wb.Sheet(0);
  struct TCase {
    TCellRange Range;
    bool Added;
  };
  const TCase cases[] = {
      {{0, 0, 1, 1}, true},   // A1:B2
      {{1, 1, 2, 2}, false},  // overlaps A1:B2
      {{2, 0, 3, 0}, true},   // C1:D1 touches, no overlap
      {{5, 5, 5, 5}, false},  // one cell
      {{0, 3, KMaxCols, 3}, false}, // off the grid
  };
  for (const TCase &c : cases) EXPECT_EQ(s.AddMergedRange(c.Range), c.Added) << RangeRefName(c.Range).toStdString();
  EXPECT_EQ(s.MergedRanges().size(), 2u);
  // Readers hand over all at once; of an overlapping pair the first stays.
  EXPECT_EQ(s.LoadMergedRanges({{0, 0, 1, 1}, {4, 4, 6, 9}, {1, 1, 2, 2}, {5, 0, 5, 4}, {6, 9, 7, 9}}), 2);
  EXPECT_EQ(s.MergedRanges().size(), 3u);
  EXPECT_TRUE(s.HasMergedInArea({5, 2, 5, 2}));
  EXPECT_EQ(s.DeleteMergedInArea({0, 0, 5, 4}), 2);

  // Built-in number format 14 is a date format, so this stored number reports as a date time
  // rather than a number.
  s.SetNumber(0, 0, 45292);
  TCellFormat date;
  date.NumFmtId = 14;
  s.SetCellStyle(0, 0, wb.Styles().AddCellFormat(date));
  s.SetNumber(0, 1, 3);
  s.SetString(0, 2, QStringLiteral("x"));
  EXPECT_EQ(s.DataType(0, 0), TSheet::dtDateTime);
  EXPECT_EQ(s.DataType(0, 1), TSheet::dtNumber);
  EXPECT_EQ(s.DataType(0, 2), TSheet::dtText);
  EXPECT_EQ(s.DataType(9, 9), TSheet::dtEmpty);
  // Asking the type of an empty cell must not create a row record for it.
  EXPECT_EQ(s.FindRow(9), nullptr); // asking created nothing

  // On a protected sheet clearing is refused up front; the value still reading back shows the
  // refused clear changed nothing.
  s.SetProtected(true);
  EXPECT_FALSE(s.CanClearArea({0, 0, 2, 0}));
  EXPECT_THROW(s.ClearCells({0, 0, 2, 0}, TSheet::cfAll), TSheetEditError);
  EXPECT_EQ(s.AsString(0, 1), QStringLiteral("3"));
}
