#pragma once
// Copying sheets of one workbook into another, as the workbook and sheet operations do it (a new
// workbook per sheet or per piece of a sheet, the sheets of many workbooks in one). Every such
// operation goes through TSheetTransfer, so they all treat a workbook alike:
// - Formulas that name another sheet: a reference to a sheet that is copied too names its copy
//   (under its new name); a formula reaching anything that is not copied (another sheet, another
//   workbook, a table, a name of another sheet) keeps its cached value instead — or, having none
//   (files written by scripts), becomes a formula with #REF! where the link was, never a blank.
// - Internal hyperlinks into a copied sheet lead to its copy.
// - Defined names a copied formula uses go with it when everything they name is copied
//   (retargeted to the copies); else the formula keeps its value. A name the target already
//   holds with another meaning also makes the formula keep its value.
// - Date systems: a new workbook made from one source takes the source's system; into a target
//   of the other system, date cells are converted (CellBlock.h) and ConvertsDates() says so.
//
// Usage:
//   TWorkbook out;                                       // a new workbook
//   TSheetTransfer transfer(source, out, true);          // out takes source's date system
//   transfer.MapSheet("Data", "Data");                   // sheets copied in this run
//   transfer.MapSheet("Rates", "a_Rates");
//   transfer.CopyUsedRange(source.Sheet(0), out.Sheet(0), 0, 0, true);   // at A1, formats kept
//   transfer.CopyBlock(source.Sheet(0), area, out.Sheet(0), 5, 0, cpoValues | cpoFormulas);
//   EnsureVisibleSheet(out);
//
// With AKeepFormat CopyUsedRange carries values, formulas, comments, number formats and styles
// (fonts, fills, borders, alignment; merged ranges inside the range) plus the column widths and
// row heights of the range and its hidden rows and columns; without it values only (a formula
// arrives as its cached value). A negative ATop/ALeft keeps the source's own position. Throws
// TSheetEditError when the range would reach past the target's grid.

#include "sheet/CellTypes.h"

#include <QHash>
#include <QString>
#include <optional>
#include <utility>

class TSheet;
class TWorkbook;

class TSheetTransfer {
public:
  // AFreshTarget: nothing has been copied into ATarget yet, so it takes ASource's date system.
  TSheetTransfer(const TWorkbook &ASource, TWorkbook &ATarget, bool AFreshTarget);

  // Source sheet ASourceName has a copy named ATargetName in the target (case ignored). While a
  // copy step runs, a sheet without an entry that names itself names the sheet written to.
  void MapSheet(const QString &ASourceName, const QString &ATargetName);

  void CopyBlock(const TSheet &ASource, const TCellRange &AArea, TSheet &ATarget, int ATop, int ALeft,
                 unsigned AOptions);
  void CopyUsedRange(const TSheet &ASource, TSheet &ATarget, int ATop, int ALeft, bool AKeepFormat);
  // The sheet's visibility (hidden, very hidden) goes to its copy.
  static void CopySheetState(const TSheet &ASource, TSheet &ATarget);

  // Source and target use different date systems: date cells are converted while copying.
  bool ConvertsDates() const;
  bool SourceDate1904() const;
  bool TargetDate1904() const;
  // What the copies so far did: date cells converted, formulas kept as values, names copied.
  int DatesConverted() const { return FDatesConverted; }
  int FormulasAsValues() const { return FFormulasAsValues; }
  int NamesCopied() const { return FNamesCopied; }
  // Formulas that could not be carried and had no cached value: written with #REF! in place of
  // what is not copied (a blank would hide that there was a formula).
  int FormulasBroken() const { return FFormulasBroken; }

  // Rewrites AText, a formula of source sheet ASheet carried to target sheet ATarget: true with
  // the text for the target, false when the formula is to keep its value.
  bool CarryFormula(QString &AText, const TSheet &ASheet, TSheet &ATarget);
  // The same formula when it cannot be carried and has no value to keep: references to sheets
  // that are not copied (and to other workbooks, and 3-D ranges) become #REF!.
  QString BreakFormula(const QString &AText) const;

private:
  QString CopyOf(const QString &ASourceSheet) const; // "" when the sheet is not copied
  bool RetargetText(QString &AText, bool AInName) const;
  bool CarryName(const QString &AName, const TSheet &ASheet, TSheet &ATarget);

  const TWorkbook &FSource;
  TWorkbook &FTarget;
  QHash<QString, QString> FSheets; // folded source sheet name -> name of its copy
  QHash<QString, bool> FNames;     // "sheet index|folded name" -> carried
  std::optional<std::pair<QString, QString>> FCopying; // source and target sheet of the copy step
  int FDatesConverted = 0;
  int FFormulasAsValues = 0;
  int FNamesCopied = 0;
  int FFormulasBroken = 0;
};

// Copies ASource's used range into ATarget with the rule above, ASource's sheet being the only one
// copied (a new workbook's date system is not changed).
void CopyUsedRangeInto(const TSheet &ASource, TSheet &ATarget, int ATop, int ALeft, bool AKeepFormat);

// Options of CellBlock's paste for the two modes (see CellBlock.h).
unsigned SheetTransferPasteOptions(bool AKeepFormat);

// A workbook assembled from copied sheets must show one: when every sheet is hidden the first
// worksheet is made visible, and a hidden active tab gives way to the first visible sheet.
void EnsureVisibleSheet(TWorkbook &AWorkbook);

// "1900 日期系统" or "1904 日期系统", for log lines.
QString DateSystemName(bool ADate1904);
