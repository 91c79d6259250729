#pragma once
// Conditional formats of a sheet and what they make a cell look like: the rules as a file states
// them (cell value comparisons, simple formulas, top/bottom N, above/below average, duplicate and
// unique values, text and blank tests, colour scales, data bars, icon sets) and one evaluator that
// gives each cell the fill, font changes, bar and icon its rules ask for. The PDF pages and the
// preview grid both draw from it, so they agree.
//
// Usage:
//   auto formats = SheetConditionalFormats(wb.Sheet(0));      // null when the sheet has none
//   TCondFormatEvaluator eval(wb.Sheet(0), formats);
//   TCondLook look = eval.Evaluate(row, col);
//   if (look.Fill.IsSet()) ... resolve look.Fill (mixed toward look.FillTo by look.FillMix) ...
//
// Caveats:
// - Formulas are evaluated by a small evaluator (arithmetic, comparisons, text joining, cell
//   references on the same sheet, AND/OR/NOT/IF/MOD/ROW/COLUMN/ABS/INT/LEN/IS... functions). A
//   rule whose formula it cannot evaluate does not apply.
// - Statistics of a rule (ranks, averages, minimum and maximum) are taken once, at the first
//   cell that asks; an evaluator is for one state of the sheet.

#include "sheet/CellTypes.h"
#include "sheet/Styles.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

class TSheet;

// A differential format: only what is set changes the cell's own format.
struct TCondDiffStyle {
  std::optional<bool> Bold, Italic, Strike, Underline;
  TColor FontColor;
  TColor Fill; // a solid fill
};

// A threshold of a colour scale, data bar or icon set: "min", "max", "num", "percent",
// "percentile", "formula", with its value text.
struct TCondThreshold {
  QString Type;
  QString Value;
  bool GreaterOrEqual = true; // icon sets: >= (else >)
};

enum class TCondRuleType {
  crCellIs, crExpression, crTop10, crAboveAverage, crDuplicates, crUnique, crContainsText,
  crNotContainsText, crBeginsWith, crEndsWith, crBlanks, crNoBlanks, crErrors, crNoErrors,
  crColorScale, crDataBar, crIconSet, crUnsupported
};

struct TCondRule {
  TCondRuleType Type = TCondRuleType::crUnsupported;
  int Priority = 0;
  bool StopIfTrue = false;
  int DxfId = -1;           // index into TSheetCondFormats::Styles, -1 none
  QString Operator;         // crCellIs: "between", "equal", "greaterThan", ...
  QStringList Formulas;     // crCellIs / crExpression: formula texts without '='
  QString Text;             // text rules
  int Rank = 10;            // crTop10
  bool Percent = false, Bottom = false;
  bool AboveAverage = true, EqualAverage = false;
  int StdDev = 0;
  std::vector<TCondThreshold> Thresholds; // colour scale, data bar, icon set
  std::vector<TColor> Colors;             // colour scale stops, data bar colour
  QString IconSet = QStringLiteral("3TrafficLights1");
  bool Reverse = false, ShowValue = true;
};

struct TCondFormat {
  std::vector<TCellRange> Ranges;
  std::vector<TCondRule> Rules;
};

struct TSheetCondFormats {
  std::vector<TCondFormat> Formats;
  std::vector<TCondDiffStyle> Styles; // the workbook's differential formats
};

// What a cell's conditional formats give it. Colours are the file's (theme colours unresolved).
struct TCondLook {
  TColor Fill;            // set: a solid fill
  TColor FillTo;          // colour scales: Fill mixed toward FillTo by FillMix (0..1)
  double FillMix = 0;
  TColor FontColor;
  std::optional<bool> Bold, Italic, Strike, Underline;
  double Bar = -1;        // data bar: its length as a share of the cell's width (0..1), -1 none
  TColor BarColor;
  QString IconSet;        // "3Arrows", "3TrafficLights1", ... empty when none
  int Icon = -1;          // 0 = lowest class
  int IconCount = 0;
  bool HideValue = false; // a bar or icon set that hides the cell's value
  bool IsEmpty() const {
    return !Fill.IsSet() && !FontColor.IsSet() && !Bold && !Italic && !Strike && !Underline && Bar < 0 &&
           Icon < 0;
  }
};

// The sheet's conditional formats as its file states them; null when it has none (or its format
// keeps none).
std::shared_ptr<const TSheetCondFormats> SheetConditionalFormats(const TSheet &ASheet);

class TCondFormatEvaluator {
public:
  TCondFormatEvaluator(const TSheet &ASheet, std::shared_ptr<const TSheetCondFormats> AFormats);
  ~TCondFormatEvaluator();
  bool IsEmpty() const { return !FFormats || FFormats->Formats.empty(); }
  TCondLook Evaluate(int ARow, int ACol) const;

private:
  struct TRuleRef;
  struct TStats;
  const TStats &StatsOf(const TRuleRef &ARef) const;
  bool Matches(const TRuleRef &ARef, int ARow, int ACol, TCondLook &ALook) const;

  const TSheet &FSheet;
  std::shared_ptr<const TSheetCondFormats> FFormats;
  std::vector<TRuleRef> FRules; // all rules, by priority
  TCellRange FBounds;           // every range together
  mutable std::vector<std::unique_ptr<TStats>> FStats;
};

// The value of a formula evaluated as if written in cell (ARow, ACol) when its relative
// references were written for (AOriginRow, AOriginCol). False when it cannot be evaluated.
bool EvaluateSimpleFormula(const TSheet &ASheet, const QString &AFormula, int AOriginRow, int AOriginCol, int ARow,
                           int ACol, TCellValue &AResult);
