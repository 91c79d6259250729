// tabulyx-cli paste | insert-columns | delete-columns: the editing operations on files, so they can
// be tried without a window. References are written as in formulas ('My sheet'!A1:D10, Data!C:D).

#include "CliCommands.h"

#include "batch/BatchCli.h"
#include "core/Errors.h"
#include "core/FileSafety.h"
#include "sheet/CellBlock.h"
#include "sheet/ColumnEdit.h"
#include "sheet/FormulaLexer.h"
#include "sheet/Workbook.h"

#include <QFileInfo>

namespace {

// "Sheet!A1:D10" (or "A1:D10" for the active sheet) into a sheet of AWb and an area.
TSheet &ResolveRef(TWorkbook &AWb, const QString &AText, TCellRange &AArea, TRefForm &AForm) {
  const std::vector<TFormulaToken> tokens = TokenizeFormula(AText);
  if (tokens.size() != 1 || tokens[0].Kind != TFormulaTokenKind::ftkReference || tokens[0].RefError ||
      !tokens[0].Book.isEmpty() || !tokens[0].LastSheet.isEmpty() || tokens[0].Length != AText.size())
    throw TArgumentError(QStringLiteral("无法识别的区域“%1”（应写作 工作表!A1:D10，含空格等的名称加单引号）").arg(AText));
  const TFormulaToken &t = tokens[0];
  TSheet *sheet = t.HasSheet ? AWb.SheetByName(t.Sheet) : &AWb.ActiveSheet();
  if (!sheet) throw TArgumentError(QStringLiteral("工作簿中没有名为“%1”的工作表").arg(t.Sheet));
  AForm = t.Form;
  switch (t.Form) {
  case TRefForm::rfCell:
  case TRefForm::rfArea:
    AArea = {qMin(t.Col1, t.Col2), qMin(t.Row1, t.Row2), qMax(t.Col1, t.Col2), qMax(t.Row1, t.Row2)};
    break;
  case TRefForm::rfColumns: AArea = {qMin(t.Col1, t.Col2), 0, qMax(t.Col1, t.Col2), KMaxRows - 1}; break;
  case TRefForm::rfRows: AArea = {0, qMin(t.Row1, t.Row2), KMaxCols - 1, qMax(t.Row1, t.Row2)}; break;
  }
  return *sheet;
}

bool SameFile(const QString &A, const QString &B) {
  const QFileInfo a(A), b(B);
  const QString ca = a.canonicalFilePath(), cb = b.canonicalFilePath();
  return !ca.isEmpty() ? ca == cb : a.absoluteFilePath() == b.absoluteFilePath();
}

// Takes "-o OUT" out of AArgs; empty when absent.
QString TakeOutput(QStringList &AArgs) {
  const qsizetype i = AArgs.indexOf(QStringLiteral("-o"));
  if (i < 0 || i + 1 >= AArgs.size()) return QString();
  const QString out = AArgs[i + 1];
  AArgs.remove(i, 2);
  return out;
}

int ColumnCommand(const QStringList &AArgs, bool AInsert) {
  QStringList args = AArgs;
  const QString usage = AInsert ? QStringLiteral("用法：tabulyx-cli insert-columns FILE '工作表!C:D' [-o OUT]")
                                : QStringLiteral("用法：tabulyx-cli delete-columns FILE '工作表!C:D' [-o OUT]");
  const QString out = TakeOutput(args);
  if (args.size() != 2 || args.contains(QStringLiteral("-o"))) return CliFail(usage, 2);
  const TCliLogScope log(false); // what the edit or the save could not keep: Warning lines on stderr
  try {
    TWorkbook wb;
    wb.LoadFromFile(args[0]);
    TCellRange area;
    TRefForm form;
    TSheet &sheet = ResolveRef(wb, args[1], area, form);
    if (AInsert) InsertColumns(sheet, area.Left, area.ColCount());
    else DeleteColumns(sheet, area.Left, area.ColCount());
    SaveSpreadSheetAtomic(&wb, out.isEmpty() ? args[0] : out);
  } catch (const std::exception &e) {
    return CliFail(ErrorMessageOf(e));
  }
  return 0;
}

} // namespace

int CliPaste(const QStringList &AArgs) {
  const QString usage = QStringLiteral(
      "用法：tabulyx-cli paste SRC '工作表!A1:D10' DST '工作表!B3' [--values] [--formulas] [--comments] "
      "[--number-formats] [--styles] [--column-widths] [--skip-blanks] [-o OUT]");
  QStringList args = AArgs;
  const QString out = TakeOutput(args);
  static const std::pair<const char *, unsigned> KFlags[] = {
      {"--values", cpoValues},         {"--formulas", cpoFormulas},    {"--comments", cpoComments},
      {"--number-formats", cpoNumberFormatting}, {"--styles", cpoStyles}, {"--column-widths", cpoColumnWidths},
      {"--skip-blanks", cpoSkipBlanks}};
  unsigned options = 0;
  QStringList positional;
  for (const QString &a : args) {
    if (!a.startsWith(QLatin1String("--"))) {
      positional << a;
      continue;
    }
    bool known = false;
    for (const auto &[name, flag] : KFlags)
      if (a == QLatin1String(name)) options |= flag, known = true;
    if (!known) return CliFail(QStringLiteral("未知选项：%1\n%2").arg(a, usage), 2);
  }
  if (positional.size() != 4 || positional.contains(QStringLiteral("-o"))) return CliFail(usage, 2);
  // Without a content option everything but skip blanks is pasted.
  if ((options & cpoAllButSkipBlanks) == 0) options |= cpoAllButSkipBlanks;
  const TCliLogScope log(false);
  try {
    TWorkbook src, dstBook;
    src.LoadFromFile(positional[0]);
    const bool same = SameFile(positional[0], positional[2]);
    TWorkbook &dst = same ? src : dstBook;
    if (!same) dst.LoadFromFile(positional[2]);
    TCellRange area, at;
    TRefForm form, atForm;
    const TCellBlock block = CopyCellBlock(ResolveRef(src, positional[1], area, form), area);
    TSheet &target = ResolveRef(dst, positional[3], at, atForm);
    PasteCellBlock(block, target, at.Top, at.Left, options);
    SaveSpreadSheetAtomic(&dst, out.isEmpty() ? positional[2] : out);
  } catch (const std::exception &e) {
    return CliFail(ErrorMessageOf(e));
  }
  return 0;
}

int CliInsertColumns(const QStringList &AArgs) { return ColumnCommand(AArgs, true); }
int CliDeleteColumns(const QStringList &AArgs) { return ColumnCommand(AArgs, false); }
