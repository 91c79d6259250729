#pragma once
// A worksheet's print and view settings as the .xls records hold them (margins, SETUP, header and
// footer, manual page breaks, print gridlines and centring, WINDOW2, SCL, PANE, SELECTION), and
// their translation to and from the elements of an .xlsx sheet part that the rest of the program
// reads (TFormatExtras::SheetElement): the reader fills one from the records and keeps the
// elements; the writer takes the elements of any sheet (read from .xls or .xlsx) back to records.

#include <QByteArray>
#include <QString>
#include <utility>
#include <vector>

class TFormatExtras;

struct TXlsSheetSettings {
  // ---- printing
  double Margin[6] = {-1, -1, -1, -1, -1, -1}; // left, right, top, bottom, header, footer (inches); -1 absent
  bool HasSetup = false;  // a SETUP record with valid printer fields
  int Paper = 0, Scale = 100, FirstPage = 1, FitWidth = 1, FitHeight = 1;
  bool Landscape = false, OverThenDown = false, UseFirstPage = false, OrientationSet = true;
  bool FitToPage = false, GridLines = false, CenterH = false, CenterV = false;
  bool HasHeader = false, HasFooter = false;
  QString Header, Footer;
  std::vector<int> RowBreaks, ColBreaks; // first row / column of a new page
  // ---- view
  bool Selected = false, ShowGrid = true, ShowHeaders = true, ShowZeros = true, ShowFormulas = false;
  bool RightToLeft = false;
  int TopRow = 0, LeftCol = 0, Zoom = 100;
  int FrozenRows = 0, FrozenCols = 0, PaneTopRow = 0, PaneLeftCol = 0;
  int ActiveRow = 0, ActiveCol = 0;

  bool HasPrintSettings() const;
  // The settings as .xlsx elements, by name, in the order of an .xlsx sheet part.
  std::vector<std::pair<QByteArray, QByteArray>> ToElements() const;
  // Settings from the elements the extras give (null: the defaults).
  static TXlsSheetSettings FromElements(const TFormatExtras *AExtras);
};
