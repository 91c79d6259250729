#pragma once
// What a worksheet's file says about printing it: margins, paper and scale as saved, gridlines,
// centring, manual page breaks, print area and print titles, and the default row and column sizes
// the page layout measures with. Read-only; a sheet without any of it gives the defaults a
// spreadsheet program prints with.
//
// Usage:
//   TSheetPageSetup ps = ReadSheetPageSetup(wb, 0);
//   if (!ps.PrintAreas.empty()) ...;          // the "Print_Area" name of that sheet
//   for (int row : ps.RowBreaks) ...;          // zero-based first row of each new page

#include "sheet/CellTypes.h"

#include <QString>
#include <vector>

class TWorkbook;

struct TSheetPageSetup {
  // Margins in inches (the "Normal" margins when the sheet has none).
  double MarginLeft = 0.7, MarginRight = 0.7, MarginTop = 0.75, MarginBottom = 0.75;
  double MarginHeader = 0.3, MarginFooter = 0.3;
  int PaperCode = 0;        // DMPAPER code as saved; 0 when not given
  int Orientation = -1;     // -1 not given, 0 portrait, 1 landscape
  int Scale = 100;          // percentage as saved
  bool FitToPage = false;   // the sheet asks to fit FitToWidth x FitToHeight pages
  int FitToWidth = 1, FitToHeight = 1;
  bool DownThenOver = true; // page order
  bool GridLines = false, CenterHorizontally = false, CenterVertically = false;
  std::vector<int> RowBreaks, ColBreaks; // zero-based first row / column of a new page, sorted
  std::vector<TCellRange> PrintAreas;    // empty: the used area is printed
  int TitleRowFirst = -1, TitleRowLast = -1; // rows repeated on every page, -1 when none
  int TitleColFirst = -1, TitleColLast = -1; // columns repeated on every page, -1 when none
  // Header and footer texts with their codes (&L &C &R, &P &N &A &F &D &T, fonts) as stored.
  QString OddHeader, OddFooter, EvenHeader, EvenFooter, FirstHeader, FirstFooter;
  bool DifferentOddEven = false, DifferentFirst = false, ScaleWithDoc = true;
  int FirstPageNumber = 1; // when the sheet sets useFirstPageNumber
  bool UseFirstPageNumber = false;
  double DefaultRowHeight = -1; // points; -1 when the sheet does not say
  double DefaultColWidth = -1;  // characters, padding included; -1 when not given
  int BaseColWidth = 8;         // characters without padding
};

TSheetPageSetup ReadSheetPageSetup(const TWorkbook &AWorkbook, int ASheetIndex);

// The areas of a defined-name formula ("Sheet1!$A$1:$H$20,'My Sheet'!$J$1:$K$5", "Sheet1!$1:$2",
// "$A:$B"): whole rows and whole columns come back with the grid's limits. Unreadable pieces
// (#REF!) are left out.
std::vector<TCellRange> ParseNameAreas(const QString &AFormula);
