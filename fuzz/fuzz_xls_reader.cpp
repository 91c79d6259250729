// libFuzzer target for the Excel 97-2003 reader (and, behind it, the display texts and the
// writer). An input starting with the compound-file signature is the whole file; any other input
// is taken as the workbook's record stream and wrapped in a valid compound file, so that hostile
// records reach the record readers instead of failing in the container. A loaded workbook has its
// display texts and formulas taken and is written as .xls and read again. Errors are expected;
// only a crash, a hang, a leak or unbounded memory is a finding.

#include "core/Errors.h"
#include "sheet/Workbook.h"
#include "sheet/xls/CompoundFile.h"
#include "sheet/xls/XlsWriter.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *AData, std::size_t ASize) {
  if (ASize > (1u << 22)) return 0;
  QByteArray input(reinterpret_cast<const char *>(AData), qsizetype(ASize));
  if (!input.startsWith(QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)))
    input = WriteCompoundFile({{QStringLiteral("Workbook"), input}});
  TWorkbook wb;
  try {
    wb.LoadFromBytes(input, QStringLiteral("fuzz.xls"));
  } catch (const TTabulyxError &) {
    return 0;
  }
  for (int i = 0; i < wb.SheetCount(); ++i) {
    const TSheet &s = wb.Sheet(i);
    s.ForEachCell([&](int ARow, const TCellRecord &ACell) {
      (void)s.DisplayText(ACell);
      (void)s.Formula(ARow, ACell.Col);
    });
  }
  try {
    const QByteArray saved = WriteXlsWorkbookBytes(wb);
    TWorkbook back;
    back.LoadFromBytes(saved, QStringLiteral("saved.xls"));
  } catch (const TTabulyxError &) {
  }
  return 0;
}
