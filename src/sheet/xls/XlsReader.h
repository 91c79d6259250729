#pragma once
// Reads an Excel 97-2003 workbook (BIFF8 in a compound file; Excel 5/95 BIFF5/7 for values) into
// the workbook model: sheets with their kinds and states, cells and cached formula results,
// formulas as text, shared strings, styles, merged ranges, column widths, row heights, notes,
// hyperlinks and defined names. What the model has no place for (drawings, charts, VBA) is listed
// in TXlsExtras so that a later save can say what it drops.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "sheet/Sheet.h"

class TWorkbook;
class TProgressSink;

// Kept on the workbook by the reader: what the file held that the model does not.
class TXlsExtras : public TFormatExtras {
public:
  QStringList Dropped; // e.g. "图形与图片", "VBA 宏"
  int CodePage = 1200;
  bool Biff8 = true;
};

// Fills the (cleared) workbook from the compound file in AData. AFileName names the source in
// error messages. Throws TFileFormatError, TEncryptedWorkbookError or TUnsupportedError.
void ReadXlsWorkbook(TWorkbook &AWorkbook, const QByteArray &AData, const QString &AFileName,
                     TProgressSink *AProgress = nullptr);

// True when the bytes start like a compound file.
bool IsCompoundFile(const QByteArray &AHead);
