// Recalculates every corpus workbook from its formulas alone (cached results removed) and compares
// with the results the programs that saved the files cached: agreement per file and per function,
// volatile formulas set apart. Reports the figures; asserts only a floor well below them.

#include "TestSupport.h"

#include "sheet/FormulaLexer.h"
#include "sheet/SheetEditor.h"
#include "sheet/Workbook.h"
#include "sheet/calc/Calculator.h"
#include "sheet/io/WorkbookIo.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QSet>
#include <cmath>
#include <cstdio>

#include <gtest/gtest.h>

namespace {

// Numbers match when equal or when their difference is at most 5e-15 times the larger magnitude: 1
// and 1 + 4e-15 match, while 0 and 1e-300 do not, because the allowance shrinks with the values.
bool SameNumber(double A, double B) {
  if (A == B) return true;
  const double scale = std::max(std::fabs(A), std::fabs(B));
  return std::fabs(A - B) <= scale * 5e-15;
}

// Two numbers go through the tolerance; any other pair must share a type, Booleans compare by
// whether Number is nonzero, and strings, errors and empties compare by Text.
bool SameValue(const TCellValue &A, const TCellValue &B) {
  if (A.Type == TCellType::ctNumber && B.Type == TCellType::ctNumber) return SameNumber(A.Number, B.Number);
  if (A.Type != B.Type) return false;
  if (A.Type == TCellType::ctBoolean) return (A.Number != 0) == (B.Number != 0);
  return A.Text == B.Text;
}

QString Shown(const TCellValue &A) {
  switch (A.Type) {
  // Seventeen significant digits keep apart numbers that SameNumber rejected, so a mismatch line
  // never shows two identical numbers.
  case TCellType::ctNumber: return QString::number(A.Number, 'g', 17);
  case TCellType::ctString: return u'"' + A.Text + u'"';
  case TCellType::ctBoolean: return A.Number != 0 ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
  case TCellType::ctError: return A.Text;
  default: return QStringLiteral("(empty)");
  }
}

// Cells counts compared cells, Equal those matching their cached value, Unknown those the
// calculator flagged ccfUnknown.
struct TTally {
  std::int64_t Cells = 0, Equal = 0, Unknown = 0;
};

} // namespace

TEST(CalcCorpus, RecalculatedValuesAgreeWithCachedOnes) {
  const QString root = TestSupport::CorpusDir();
  if (root.isEmpty()) GTEST_SKIP() << "corpus not found";
  // Off during the loop so loading keeps the cached results to compare against; switched back on
  // after the loop.
  SetCalculateOnLoad(false);
  QMap<QString, TTally> perFunction, perFile, perVolatile;
  TTally total, volatileCells;
  QMap<QString, int> unknownNames;
  QStringList mismatches;
  QDirIterator it(root + QStringLiteral("/files"), QDir::Files, QDirIterator::Subdirectories);
  QStringList files;
  while (it.hasNext()) files << it.next();
  // Sorting fixes the order of files, and so which differences fill the 400 reported.
  files.sort();
  for (const QString &path : files) {
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext != QLatin1String("xlsx") && ext != QLatin1String("xlsm") && ext != QLatin1String("xls")) continue;
    TWorkbook wb;
    try {
      wb.LoadFromFile(path);
    } catch (const std::exception &) {
      // Files that fail to load are dropped without being counted.
      continue;
    }
    // the cached results, then the cells emptied of them
    struct TCached {
      int Sheet, Row, Col;
      TCellValue Value;
      QStringList Functions;
    };
    std::vector<TCached> cached;
    for (int s = 0; s < wb.SheetCount(); ++s) {
      TSheet &sh = wb.Sheet(s);
      if (!sh.IsTableView()) continue;
      for (TRowRecord &row : TSheetEditor::Rows(sh))
        for (TCellRecord &c : row.Cells) {
          if (!c.HasFormula()) continue;
          const TFormula *f = sh.FormulaRecord(row.Index, c.Col);
          // Data-table formulas and cells whose formula record is missing are neither recorded nor
          // cleared.
          if (!f || f->Kind == TFormulaKind::fkDataTable) continue;
          const TCellValue v = sh.CellValue(row.Index, c.Col);
          // Only cells with a non-empty cached result are compared; every formula cell reaching
          // the clearing below loses its result either way.
          if (v.Type != TCellType::ctEmpty) {
            QStringList fns;
            for (const TFormulaToken &t : TokenizeFormula(f->Text))
              if (t.Kind == TFormulaTokenKind::ftkFunction) {
                QString n = f->Text.mid(t.Start, t.Length).toUpper();
                // Prefixes are stripped so that _xlfn.X and X are tallied as one function; each
                // name is listed once per formula.
                n.remove(QStringLiteral("_XLFN.")).remove(QStringLiteral("_XLWS."));
                if (!fns.contains(n)) fns << n;
              }
            if (fns.isEmpty()) fns << QStringLiteral("(operators)");
            cached.push_back({s, row.Index, c.Col, v, fns});
          }
          // This clears the four low bits, the part of Bits that goes with the cell's result.
          c.Bits &= ~0xFu;
        }
    }
    // A file with nothing cached is never calculated and adds nothing to the unknown-name counts.
    if (cached.empty()) continue;
    TCalculator calc(wb);
    const TCalcStats stats = calc.CalculateAll();
    calc.FlagVolatileDependents();
    // Unknown names are summed over all files into one table.
    for (auto i = stats.UnknownFunctions.begin(); i != stats.UnknownFunctions.end(); ++i) unknownNames[i.key()] += i.value();
    const QString name = QDir(root + QStringLiteral("/files")).relativeFilePath(path);
    for (const TCached &c : cached) {
      const unsigned flags = calc.CellFlags(c.Sheet, c.Row, c.Col);
      const TCellValue now = wb.Sheet(c.Sheet).CellValue(c.Row, c.Col);
      const bool same = SameValue(now, c.Value);
      // Volatile cells and their readers are left out of total, perFile and perFunction. A
      // volatile cell is grouped by its joined function list, for example "NOW+INT"; a cell that
      // only reads one goes into a single shared group.
      if (flags & (ccfVolatile | ccfVolatileInput)) {
        ++volatileCells.Cells;
        volatileCells.Equal += same;
        TTally &t = (flags & ccfVolatile) ? perVolatile[c.Functions.join(u'+')] : perVolatile[QStringLiteral("(reads a volatile cell)")];
        ++t.Cells;
        t.Equal += same;
        continue;
      }
      const bool unknown = (flags & ccfUnknown) != 0;
      for (TTally *t : {&total, &perFile[name]}) {
        ++t->Cells;
        t->Equal += same;
        t->Unknown += unknown;
      }
      // A formula using several functions counts once under each, so the per-function cells add up
      // to more than total.
      for (const QString &fn : c.Functions) {
        TTally &t = perFunction[fn];
        ++t.Cells;
        t.Equal += same;
        t.Unknown += unknown;
      }
      // Only differences in calculated cells are listed, at most 400, each formula cut to 120
      // characters.
      if (!same && !unknown && mismatches.size() < 400)
        mismatches << QStringLiteral("%1 %2!%3 %4: cached %5, calculated %6")
                          .arg(name, wb.Sheet(c.Sheet).Name(), CellRefName(c.Row, c.Col),
                               wb.Sheet(c.Sheet).Formula(c.Row, c.Col).left(120),
                               Shown(c.Value), Shown(now));
    }
  }
  SetCalculateOnLoad(true);
  // An empty tally counts as 100 %.
  auto pct = [](const TTally &t) { return t.Cells ? 100.0 * double(t.Equal) / double(t.Cells) : 100.0; };
  std::printf("\n== formula cells recalculated from formulas alone vs cached values ==\n");
  std::printf("non-volatile: %lld cells, %lld equal (%.2f %%), %lld kept as unknown\n", (long long)total.Cells,
              (long long)total.Equal, pct(total), (long long)total.Unknown);
  // The equal count over the cells not flagged unknown: 1000 cells, 50 unknown and 940 equal print
  // 940 / 950 = 98.95 %.
  const TTally known{total.Cells - total.Unknown, total.Equal - 0, 0};
  std::printf("of the cells calculated: %.2f %% equal\n",
              known.Cells ? 100.0 * double(total.Equal) / double(known.Cells) : 100.0);
  std::printf("volatile (set apart): %lld cells, %lld equal\n", (long long)volatileCells.Cells,
              (long long)volatileCells.Equal);
  std::printf("-- volatile by formula functions (cells, equal %%) --\n");
  for (auto i = perVolatile.begin(); i != perVolatile.end(); ++i)
    if (i->Cells >= 20) std::printf("%-40s %7lld %7.2f %%\n", qPrintable(i.key()), (long long)i->Cells, pct(*i));
  std::printf("-- per file (cells, equal %%, unknown) --\n");
  for (auto i = perFile.begin(); i != perFile.end(); ++i)
    std::printf("%-60s %7lld %7.2f %% %6lld\n", qPrintable(i.key()), (long long)i->Cells, pct(*i), (long long)i->Unknown);
  std::printf("-- per function (cells using it, equal %%, unknown) --\n");
  for (auto i = perFunction.begin(); i != perFunction.end(); ++i)
    std::printf("%-20s %7lld %7.2f %% %6lld\n", qPrintable(i.key()), (long long)i->Cells, pct(*i), (long long)i->Unknown);
  std::printf("-- not calculated (unknown functions and references) --\n");
  for (auto i = unknownNames.begin(); i != unknownNames.end(); ++i)
    std::printf("%-20s %d\n", qPrintable(i.key()), i.value());
  std::printf("-- first differences --\n");
  for (const QString &m : mismatches) std::printf("%s\n", qPrintable(m));
  // Floors well below the printed figures: more than 1000 non-volatile cells compared and at least
  // 90 % of them equal.
  EXPECT_GT(total.Cells, 1000);
  EXPECT_GE(pct(total), 90.0);
}
