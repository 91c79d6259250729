// Times the formula calculator on a workbook of 1,000,000 formula cells built in memory:
//   rows x 4 formula columns beside a value column A (rows = 250,000 by default):
//     B: a chain            B(i) = B(i-1) + A(i)
//     C: arithmetic         C(i) = A(i) * 2 + 1
//     D: a moving range     D(i) = SUM(A(i):A(i+9))
//     E: a lookup           E(i) = VLOOKUP(MOD(A(i),1000), Table!$A$1:$B$1000, 2)
//   1. full calculation (graph built, every cell evaluated);
//   2. one cell changed (A1) and recalculated: its dependents are the whole chain plus a few.
// With --save OUT the calculated workbook is written (for a side-by-side run of another program).
//
//   calc_bench [--rows N] [--save OUT.xlsx]
//
// Prints "name seconds cells_per_second" per measurement.

#include "sheet/Workbook.h"
#include "sheet/calc/Calculator.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  int rows = 250000;
  QString save;
  const QStringList args = app.arguments();
  for (int i = 1; i + 1 < args.size(); ++i) {
    if (args[i] == QLatin1String("--rows")) rows = args[i + 1].toInt();
    if (args[i] == QLatin1String("--save")) save = args[i + 1];
  }
  TWorkbook wb;
  TSheet &s = wb.Sheet(0);
  TSheet &t = wb.AddSheet(QStringLiteral("Table"));
  for (int r = 0; r < 1000; ++r) {
    t.SetNumber(r, 0, r);
    t.SetString(r, 1, QStringLiteral("item %1").arg(r));
  }
  for (int r = 0; r < rows; ++r) {
    const QString n = QString::number(r + 1);
    s.SetNumber(r, 0, r % 7919);
    s.SetFormula(r, 1, r == 0 ? QStringLiteral("A1") : QStringLiteral("B%1+A%2").arg(r).arg(n));
    s.SetFormula(r, 2, QStringLiteral("A%1*2+1").arg(n));
    s.SetFormula(r, 3, QStringLiteral("SUM(A%1:A%2)").arg(n).arg(r + 10));
    s.SetFormula(r, 4, QStringLiteral("VLOOKUP(MOD(A%1,1000),Table!$A$1:$B$1000,2)").arg(n));
  }
  const double cells = 4.0 * rows;
  TCalculator calc(wb);
  QElapsedTimer timer;
  timer.start();
  const TCalcStats full = calc.CalculateAll();
  const double tFull = timer.nsecsElapsed() / 1e9;
  std::printf("full_calculation %.3f %.0f (cells %lld)\n", tFull, cells / tFull, (long long)full.Calculated);

  s.SetNumber(0, 0, 5);
  calc.CellChanged(0, 0, 0);
  timer.restart();
  const TCalcStats one = calc.Recalculate();
  const double tOne = timer.nsecsElapsed() / 1e9;
  std::printf("one_change %.3f %.0f (cells %lld)\n", tOne, one.Calculated / tOne, (long long)one.Calculated);
  std::printf("check B%d=%.0f E2=%s\n", rows, s.AsFloat(rows - 1, 1), qPrintable(s.AsString(1, 4)));
  if (!save.isEmpty()) wb.SaveToFile(save);
  return 0;
}
