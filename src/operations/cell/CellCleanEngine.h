#pragma once
// Cleans the cells of every sheet of the target workbooks over their used areas: the text rules
// in a fixed order (each on the result of the one before), text to number, formula to value, and
// clearing of formats, comments and hyperlinks. Only existing, non-empty cells are visited; absent
// rows and cells are passed over and never created.

#include "CellHeader.h"

// The option snapshot the rules work from.
struct TCleanRules {
  bool Trim = false, CollapseSpaces = false, RemoveLineBreaks = false, RemoveInvisible = false;
  bool FullToHalf = false, RemoveHtml = false;
  int CaseMode = 0; // 0 none, 1 upper, 2 lower, 3 each word's first letter (ASCII letters only)
  bool ReplaceEnabled = false, MatchCase = false;
  QString FindText, ReplaceWith;
  bool TextToNumber = false, FormulaToValue = false;
  bool ClearFormat = false, ClearComment = false, ClearHyperlink = false;

  bool TextRulesActive() const;
  bool AnyRuleActive() const;
};

// The characters the invisible-character rule removes (controls except tab, LF and CR, C1
// controls, soft hyphen, zero-width and direction marks, word joiner, byte order mark).
bool IsInvisibleChar(char16_t AChar);
// The text rules in order: HTML tags, full-width to half-width, invisible characters, line breaks
// and tabs, collapsing spaces, find and replace, case, trimming.
QString CleanText(const QString &AText, const TCleanRules &ARules);
// The number a text stands for once trimmed and stripped of commas, blanks and currency signs:
// sign, digits with at most one decimal point, optional exponent. False when it is none, and for
// a number of more than 15 significant digits (an identity number such as 110101199003071234),
// which a spreadsheet cannot hold without changing its last digits: that text stays text.
bool TryTextToNumber(const QString &AText, double *AValue);
enum class TTextNumber { tnNone, tnNumber, tnTooPrecise };
// The same telling "no number" from "too many digits to be one"; AValue may be null.
TTextNumber ParseTextNumber(const QString &AText, double *AValue);
// The most significant digits a number cell keeps.
constexpr int KMaxSignificantDigits = 15;

class TCellCleanEngine : public TCellEngine {
public:
  QString CliName() const override { return QStringLiteral("cell-clean"); }
  QString Caption() const override { return QStringLiteral("单元格清洗"); }
  QStringList PlanColumns() const override;
  QString ReceivedLine(int ACount) const override;
  QString RunText() const override { return QStringLiteral("正在批量清洗单元格..."); }
  QString NothingToDoMessage() const override;
  QStringList CounterKeys() const override;
  QString SummaryLine() const override;

  void UpdateRowStates() override;
  QString CheckOptions() const override;
  void ScanSources(TProgressSink *AProgress) override;
  void BuildPlan() override;

  TCleanRules ReadRules() const;

protected:
  void DefineRows() override;
  void RunBatch(TProgressSink *AProgress) override;
};
