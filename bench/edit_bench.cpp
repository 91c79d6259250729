// Times the editing operations the batch operations run in their inner loops, on workloads built
// in memory (no file parsing in the figures):
//   1. paste a 100,000 x 20 block values-only into a new sheet of the same workbook;
//   2. the same block with every option (formulas, styles, comments, widths) into another workbook;
//   3. insert one column at B of a sheet of 1,000,000 cells (50,000 x 20, one formula column).
// A memcpy of the block's cell records is printed as the memory-bandwidth floor.
//
//   edit_bench [--repeat N]
//
// Prints one line per measurement: "name seconds cells_per_second" (best of N runs).

#include "sheet/CellBlock.h"
#include "sheet/FormulaShift.h"
#include "sheet/ColumnEdit.h"
#include "sheet/Workbook.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace {

// Rows x 20 columns: a text column (1,000 distinct texts), numbers, a styled date column, a
// formula column, a comment every 1,000 rows.
void Fill(TWorkbook &AWb, TSheet &AS, int ARows, bool AFormulas) {
  TCellFormat bold;
  TFont f;
  f.Bold = true;
  bold.FontId = AWb.Styles().AddFont(f);
  const int boldStyle = AWb.Styles().AddCellFormat(bold);
  TCellFormat date;
  date.NumFmtId = 14;
  const int dateStyle = AWb.Styles().AddCellFormat(date);
  for (int r = 0; r < ARows; ++r) {
    AS.SetString(r, 0, QStringLiteral("客户%1").arg(r % 1000));
    for (int c = 1; c < 19; ++c) AS.SetNumber(r, c, r * 0.5 + c);
    AS.SetCellStyle(r, 1, boldStyle);
    AS.SetCellStyle(r, 2, dateStyle);
    if (AFormulas) AS.SetFormula(r, 19, QStringLiteral("B%1*2+C%1").arg(r + 1), TCellValue::FromNumber(r));
    else AS.SetNumber(r, 19, r);
    if (r % 1000 == 0) AS.SetComment(r, 3, {QStringLiteral("备注"), QString(), QString(), QByteArray()});
  }
  AS.SetColumnWidth(0, 20);
}

double Best(int ARepeat, const std::function<void()> &APrepare, const std::function<void()> &ARun) {
  double best = 1e30;
  for (int i = 0; i < ARepeat; ++i) {
    APrepare();
    QElapsedTimer t;
    t.start();
    ARun();
    best = qMin(best, t.nsecsElapsed() / 1e9);
  }
  return best;
}

void Report(const char *AName, double ASeconds, double ACells) {
  std::printf("%-44s %8.4f s %10.1f M cells/s\n", AName, ASeconds, ACells / ASeconds / 1e6);
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  int repeat = 3;
  const QStringList args = app.arguments();
  for (int i = 1; i + 1 < args.size(); ++i)
    if (args[i] == QLatin1String("--repeat")) repeat = qMax(1, args[i + 1].toInt());

  const int rows = 100000, cols = 20;
  const double cells = double(rows) * cols;
  TWorkbook src;
  Fill(src, src.Sheet(0), rows, true);
  const TCellRange area{0, 0, cols - 1, rows - 1};

  {
    const size_t n = size_t(cells);
    std::vector<TCellRecord> from(n), to(n);
    const double s = Best(repeat, [] {}, [&] { std::memcpy(to.data(), from.data(), from.size() * sizeof(TCellRecord)); });
    Report("floor: memcpy of the cell records", s, cells);
  }
  TCellBlock block;
  Report("copy 100000x20 into a block", Best(repeat, [] {}, [&] { block = CopyCellBlock(src.Sheet(0), area); }), cells);

  std::unique_ptr<TWorkbook> dst;
  Report("paste values-only into a new sheet (same book)",
         Best(repeat, [&] { while (src.SheetCount() > 1) src.DeleteSheet(1); src.AddSheet(QStringLiteral("New")); },
              [&] { PasteCellBlock(block, src.Sheet(1), 0, 0, cpoValues); }),
         cells);
  Report("paste all options into another workbook",
         Best(repeat, [&] { dst = std::make_unique<TWorkbook>(); },
              [&] { PasteCellBlock(block, dst->Sheet(0), 0, 0, cpoAllButSkipBlanks); }),
         cells);
  Report("copy + paste all options into another book",
         Best(repeat, [&] { dst = std::make_unique<TWorkbook>(); },
              [&] { PasteCellBlock(CopyCellBlock(src.Sheet(0), area), dst->Sheet(0), 0, 0, cpoAllButSkipBlanks); }),
         cells);

  std::unique_ptr<TWorkbook> big;
  Report("insert one column at B of 1,000,000 cells",
         Best(repeat, [&] { big = std::make_unique<TWorkbook>(); Fill(*big, big->Sheet(0), 50000, true); },
              [&] { InsertColumns(big->Sheet(0), 1, 1); }),
         1e6);
  {
    // The lexer's cost per formula, as filling a shared formula down pays it per cell.
    const QString f = QStringLiteral("IF(B12>0,SUM($C$1:C12)/B12,\"n/a\")+Data!D12");
    int total = 0;
    Report("move a formula one row down (1,000,000 times)",
           Best(repeat, [] {}, [&] { for (int i = 0; i < 1000000; ++i) total += int(ShiftFormulaReferences(f, 1, 0).size()); }), 1e6);
    if (total == 42) std::printf("\n");
  }
  return 0;
}
