#include "sheet/SheetTransfer.h"

#include "core/TextUtils.h"
#include "sheet/CellBlock.h"
#include "sheet/FormulaLexer.h"
#include "sheet/Sheet.h"
#include "sheet/Workbook.h"

#include <algorithm>

unsigned SheetTransferPasteOptions(bool AKeepFormat) {
  return AKeepFormat ? unsigned(cpoValues | cpoFormulas | cpoComments | cpoNumberFormatting | cpoStyles | cpoColumnWidths)
                     : unsigned(cpoValues);
}

QString DateSystemName(bool ADate1904) {
  return ADate1904 ? QStringLiteral("1904 日期系统") : QStringLiteral("1900 日期系统");
}

namespace {

QString Folded(const QString &AName) { return AName.toCaseFolded(); }

bool IsBooleanWord(QStringView AWord) {
  return AWord.compare(u"TRUE", Qt::CaseInsensitive) == 0 || AWord.compare(u"FALSE", Qt::CaseInsensitive) == 0;
}

// Attributes that make a defined name a macro or function rather than a range or value.
bool IsMacroName(const TDefinedName &AName) {
  for (const auto &[key, value] : AName.Options)
    if ((key == QLatin1String("function") || key == QLatin1String("vbProcedure") || key == QLatin1String("xlm")) &&
        value != QLatin1String("0") && value != QLatin1String("false"))
      return true;
  return false;
}

const TDefinedName *FindName(const TWorkbook &ABook, const QString &AName, int ASheetIndex) {
  const TDefinedName *global = nullptr;
  for (const TDefinedName &d : ABook.DefinedNames()) {
    if (!SameText(d.Name, AName))
      continue;
    if (d.LocalSheet == ASheetIndex && ASheetIndex >= 0)
      return &d;
    if (d.LocalSheet < 0)
      global = &d;
  }
  return global;
}

bool IsDefinedName(const TWorkbook &ABook, const QString &AWord) {
  return std::any_of(ABook.DefinedNames().begin(), ABook.DefinedNames().end(),
                     [&](const TDefinedName &D) { return SameText(D.Name, AWord); });
}

} // namespace

TSheetTransfer::TSheetTransfer(const TWorkbook &ASource, TWorkbook &ATarget, bool AFreshTarget)
    : FSource(ASource), FTarget(ATarget) {
  if (AFreshTarget && &ASource != &ATarget)
    ATarget.SetDate1904(ASource.Date1904());
}

void TSheetTransfer::MapSheet(const QString &ASourceName, const QString &ATargetName) {
  FSheets.insert(Folded(ASourceName), ATargetName);
  FNames.clear(); // a name judged before may reach this sheet
}

QString TSheetTransfer::CopyOf(const QString &ASourceSheet) const {
  const QString copy = FSheets.value(Folded(ASourceSheet));
  if (copy.isEmpty() && FCopying && SameText(ASourceSheet, FCopying->first))
    return FCopying->second; // a sheet copied without a map entry: its formulas name itself
  return copy;
}

bool TSheetTransfer::ConvertsDates() const { return &FSource != &FTarget && FSource.Date1904() != FTarget.Date1904(); }
bool TSheetTransfer::SourceDate1904() const { return FSource.Date1904(); }
bool TSheetTransfer::TargetDate1904() const { return FTarget.Date1904(); }

void TSheetTransfer::CopySheetState(const TSheet &ASource, TSheet &ATarget) { ATarget.SetState(ASource.State()); }

// Checks every reference of AText against the copied sheets and renames those that are copied;
// false when something is not copied. Names are the caller's (AInName: a name's own formula,
// where a further name is not followed).
bool TSheetTransfer::RetargetText(QString &AText, bool AInName) const {
  for (const TFormulaToken &t : TokenizeFormula(AText)) {
    switch (t.Kind) {
    case TFormulaTokenKind::ftkStructured:
      return false; // tables stay with their sheet
    case TFormulaTokenKind::ftkReference:
      // Another workbook, a range over several sheets (whose order the copies need not keep), or a
      // sheet without a copy.
      if (!t.Book.isEmpty() || !t.LastSheet.isEmpty())
        return false;
      if (t.HasSheet && CopyOf(t.Sheet).isEmpty())
        return false;
      break;
    case TFormulaTokenKind::ftkFunction:
      if (t.HasSheet || !t.Book.isEmpty())
        return false; // a function of another workbook
      break;
    case TFormulaTokenKind::ftkName:
      if (t.HasSheet || !t.Book.isEmpty())
        return false; // a name of another sheet or workbook
      if (AInName && IsDefinedName(FSource, AText.mid(t.Start, t.Length)))
        return false; // a name built on a further name
      break;
    default:
      break;
    }
  }
  AText = RewriteFormulaReferences(AText, [this](TFormulaToken &T) {
    if (!T.HasSheet || T.Sheet.isEmpty())
      return false;
    const QString copy = CopyOf(T.Sheet);
    if (copy.isEmpty() || copy == T.Sheet)
      return false;
    T.Sheet = copy;
    return true;
  });
  return true;
}

// A defined name used by a formula of ASheet: it exists in the target with the same meaning, or is
// copied there now; false when it cannot be.
bool TSheetTransfer::CarryName(const QString &AName, const TSheet &ASheet, TSheet &ATarget) {
  const int sourceIndex = FSource.IndexOfSheet(&ASheet);
  const TDefinedName *name = FindName(FSource, AName, sourceIndex);
  if (!name)
    return true; // not a name of the workbook (a LET/LAMBDA variable, or #NAME? already)
  const QString key = QString::number(name->LocalSheet) + u'|' + Folded(AName);
  if (const auto it = FNames.constFind(key); it != FNames.cend())
    return it.value();
  bool carried = false;
  QString formula = name->Formula;
  if (!IsMacroName(*name) && RetargetText(formula, true)) {
    const int targetIndex = name->LocalSheet >= 0 ? FTarget.IndexOfSheet(&ATarget) : -1;
    // What the name would mean on the target sheet: the copy is possible only where the target
    // holds no other meaning under that name.
    if (const TDefinedName *there = FindName(FTarget, AName, targetIndex)) {
      carried = there->Formula == formula && (there->LocalSheet < 0) == (targetIndex < 0);
    } else {
      TDefinedName copy = *name;
      copy.Formula = formula;
      copy.LocalSheet = targetIndex;
      FTarget.DefinedNames().push_back(std::move(copy));
      ++FNamesCopied;
      carried = true;
    }
  }
  FNames.insert(key, carried);
  return carried;
}

bool TSheetTransfer::CarryFormula(QString &AText, const TSheet &ASheet, TSheet &ATarget) {
  // Most formulas name neither another sheet nor anything else the lexer must look at.
  if (!AText.contains(u'!') && !AText.contains(u'[') && FSource.DefinedNames().empty())
    return true;
  if (!RetargetText(AText, false))
    return false;
  if (FSource.DefinedNames().empty())
    return true;
  for (const TFormulaToken &t : TokenizeFormula(AText)) {
    // Names, also those called like functions (a LAMBDA kept in a name).
    if ((t.Kind != TFormulaTokenKind::ftkName && t.Kind != TFormulaTokenKind::ftkFunction) || t.HasSheet)
      continue;
    QString word = AText.mid(t.Start, t.Length);
    if (word.endsWith(u'('))
      word.chop(1);
    if (!IsBooleanWord(word) && !CarryName(word, ASheet, ATarget))
      return false;
  }
  return true;
}

QString TSheetTransfer::BreakFormula(const QString &AText) const {
  return RewriteFormulaReferences(AText, [this](TFormulaToken &T) {
    const QString copy = T.HasSheet && T.Book.isEmpty() && T.LastSheet.isEmpty() ? CopyOf(T.Sheet) : QString();
    if (T.HasSheet && copy.isEmpty()) {
      T.RefError = true;
      T.HasSheet = false; // a sheet name left behind would read as a link to another workbook
      return true;
    }
    if (!T.HasSheet || copy == T.Sheet)
      return false;
    T.Sheet = copy;
    return true;
  });
}

void TSheetTransfer::CopyBlock(const TSheet &ASource, const TCellRange &AArea, TSheet &ATarget, int ATop, int ALeft,
                               unsigned AOptions) {
  if (AArea.IsEmpty())
    return;
  TPasteTransfer transfer;
  transfer.CarryFormula = [&](QString &AText) { return CarryFormula(AText, ASource, ATarget); };
  transfer.BreakFormula = [this](const QString &AText) { return BreakFormula(AText); };
  transfer.CarryLocation = [this](const QString &ALocation) {
    // A link into a copied sheet leads to the copy; any other stays as it was.
    return RewriteFormulaReferences(ALocation, [this](TFormulaToken &T) {
      const QString copy = T.HasSheet && T.Book.isEmpty() && T.LastSheet.isEmpty() ? CopyOf(T.Sheet) : QString();
      if (copy.isEmpty() || copy == T.Sheet)
        return false;
      T.Sheet = copy;
      return true;
    });
  };
  FCopying = std::make_pair(ASource.Name(), ATarget.Name());
  try {
    PasteCellBlock(CopyCellBlock(ASource, AArea), ATarget, ATop, ALeft, AOptions, &transfer);
  } catch (...) {
    FCopying.reset();
    throw;
  }
  FCopying.reset();
  FDatesConverted += transfer.DatesConverted;
  FFormulasAsValues += transfer.FormulasAsValues;
  FFormulasBroken += transfer.FormulasBroken;
}

void TSheetTransfer::CopyUsedRange(const TSheet &ASource, TSheet &ATarget, int ATop, int ALeft, bool AKeepFormat) {
  const TCellRange area = ASource.UsedArea();
  if (area.IsEmpty())
    return;
  const int top = ATop < 0 ? area.Top : ATop;
  const int left = ALeft < 0 ? area.Left : ALeft;
  CopyBlock(ASource, area, ATarget, top, left, SheetTransferPasteOptions(AKeepFormat));
  if (!AKeepFormat)
    return;
  // Row heights and hidden rows; the paste has checked that the block fits the grid.
  for (const TRowRecord &row : ASource.Rows()) {
    if (row.Index < area.Top || row.Index > area.Bottom)
      continue;
    const int to = top + row.Index - area.Top;
    if (row.Height >= 0)
      ATarget.SetRowHeight(to, row.Height);
    if (row.Flags & TRowRecord::rfHidden)
      ATarget.SetRowHidden(to, true);
  }
  for (const TColumnRange &cols : ASource.Columns()) {
    if (!cols.Hidden)
      continue;
    for (int c = std::max(cols.First, area.Left); c <= std::min(cols.Last, area.Right); ++c)
      ATarget.SetColumnHidden(left + c - area.Left, true);
  }
}

void CopyUsedRangeInto(const TSheet &ASource, TSheet &ATarget, int ATop, int ALeft, bool AKeepFormat) {
  TSheetTransfer transfer(ASource.Workbook(), ATarget.Workbook(), false);
  transfer.MapSheet(ASource.Name(), ATarget.Name());
  transfer.CopyUsedRange(ASource, ATarget, ATop, ALeft, AKeepFormat);
}

void EnsureVisibleSheet(TWorkbook &AWorkbook) {
  const int n = AWorkbook.SheetCount();
  int firstVisible = -1;
  for (int i = 0; i < n && firstVisible < 0; ++i)
    if (AWorkbook.Sheet(i).IsVisible())
      firstVisible = i;
  if (firstVisible < 0) {
    for (int i = 0; i < n && firstVisible < 0; ++i)
      if (AWorkbook.Sheet(i).IsTableView())
        firstVisible = i;
    if (firstVisible < 0 && n > 0)
      firstVisible = 0;
    if (firstVisible >= 0)
      AWorkbook.Sheet(firstVisible).SetState(TSheetState::ssVisible);
  }
  if (firstVisible >= 0 && !AWorkbook.Sheet(AWorkbook.ActiveSheetIndex()).IsVisible())
    AWorkbook.SetActiveSheetIndex(firstVisible);
  if (AWorkbook.FirstVisibleTab() > AWorkbook.ActiveSheetIndex())
    AWorkbook.SetFirstVisibleTab(AWorkbook.ActiveSheetIndex());
}
