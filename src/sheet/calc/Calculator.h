#pragma once
// Calculates the formulas of a workbook: every formula is read once (through the one formula
// lexer) into a compact tree, the cells it reads form a dependency graph over cells, ranges,
// sheets and defined names, and the cells are evaluated in dependency order with Excel's value
// rules. Results are written into the cells as their cached values, so everything that shows
// values (preview, viewer, search, PDF, dump, writers) sees them.
//
// Usage:
//   TCalculator calc(wb);
//   TCalcStats s = calc.CalculateAll();            // every formula cell
//   wb.Sheet(0).SetNumber(0, 0, 5);
//   calc.CellChanged(0, 0, 0);                       // a value changed: dependents are dirty
//   calc.Recalculate();                              // only what depends on it (and volatiles)
//   CalculateWorkbook(wb, TCalcScope::csMissingOnly); // the load hook: only if values are missing
//
// Caveats:
// - A formula using a function the evaluator does not know (or a table reference, an external
//   book) keeps its cached value; the cell is counted in TCalcStats::Unknown and by name.
// - Circular references: the cells on a cycle get #NUM!, one Warning line is logged per run.
// - Changing a formula's text (not only values) needs CalculateAll (the graph is rebuilt).
// - Not thread-safe; one calculator belongs to the workbook's thread.

#include "sheet/CellTypes.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

class TWorkbook;

struct TCalcChange {
  int Sheet = 0, Row = 0, Col = 0;
  TCellValue Before, After;
};

struct TCalcStats {
  std::int64_t Formulas = 0;   // formula cells seen
  std::int64_t Calculated = 0; // evaluated (their value written)
  std::int64_t Unknown = 0;    // kept their cached value (unknown function, table, external)
  std::int64_t Circular = 0;   // on a circular reference
  QMap<QString, int> UnknownFunctions; // by upper-case name: cells using it
  std::vector<TCalcChange> Changes;    // cells whose value changed (when asked for)
};

// What a formula cell is, after a calculation.
enum TCalcCellFlag : unsigned {
  ccfFormula = 1,    // a formula cell the calculator knows
  ccfCalculated = 2, // its value was computed
  ccfUnknown = 4,    // kept its cached value (see TCalcStats::Unknown)
  ccfVolatile = 8,   // uses NOW, TODAY, RAND, RANDBETWEEN, OFFSET, INDIRECT, CELL, INFO
  ccfCircular = 16,
  ccfVolatileInput = 32 // reads a volatile cell, directly or through others (FlagVolatileDependents)
};

class TCalculator {
public:
  explicit TCalculator(TWorkbook &AWorkbook);
  ~TCalculator();
  TCalculator(const TCalculator &) = delete;
  TCalculator &operator=(const TCalculator &) = delete;

  // Rebuilds the graph from the workbook's formulas and evaluates every formula cell.
  // ARecordChanges: fill TCalcStats::Changes with cells whose value differs from before.
  // AOnlyMissing: only formula cells without a cached value are evaluated; the others keep it.
  // ASaving: the calculation before a save, which keeps what the file's writer cached wherever
  // ours adds nothing: cells using NOW, TODAY, RAND or RANDBETWEEN (saving the same workbook
  // twice writes the same values) or CHAR and CODE (their result is the calculating program's code
  // page), and the cells reading them, keep their cached value; a result equal to the cached one
  // within 15 digits (or TRUE/FALSE against a cached 1/0) keeps the cached bits; an error where
  // the writer cached a value keeps that value (the writer saw something we do not, such as a
  // name we cannot resolve or a sheet an INDIRECT reached before a split).
  TCalcStats CalculateAll(bool ARecordChanges = false, bool AOnlyMissing = false, bool ASaving = false);
  // A cell's value (not its formula) was changed through the sheet since the last calculation.
  void CellChanged(int ASheet, int ARow, int ACol);
  // Evaluates the cells that depend on changed cells, and the volatile ones.
  TCalcStats Recalculate(bool ARecordChanges = false);
  // Marks the cells that depend on volatile ones with ccfVolatileInput (their values change with
  // every calculation too).
  void FlagVolatileDependents();
  // Flags of a formula cell after a calculation (0 for other cells).
  unsigned CellFlags(int ASheet, int ARow, int ACol) const;

  // "NOW" etc. (upper case, without the "_xlfn." prefix).
  static bool IsVolatileFunction(const QString &AName);
  static bool IsKnownFunction(const QString &AName);

  struct TImpl;

private:
  std::unique_ptr<TImpl> F;
};

enum class TCalcScope {
  csAll,        // every formula cell
  csMissingOnly // only when some formula cell has no cached value (the loader's hook)
};
// Calculates the workbook; with csMissingOnly nothing happens when every formula cell has a
// cached value. csAll is the calculation before a save (see CalculateAll's ASaving): Excel
// recalculates on opening anyway, so cached values stay wherever ours adds nothing, and a save's
// bytes do not depend on the clock or on chance. Logs one Warning for circular references.
TCalcStats CalculateWorkbook(TWorkbook &AWorkbook, TCalcScope AScope);
// True when some formula cell of the workbook has no cached value.
bool WorkbookLacksFormulaValues(const TWorkbook &AWorkbook);
