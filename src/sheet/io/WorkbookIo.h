#pragma once
// The format layer above the workbook model: recognises a workbook file by its bytes and hands it
// to the reader of its format; writes by the extension of the target path. TWorkbook's
// LoadFromFile / LoadFromBytes / SaveToFile / SaveToBytes are these functions.
//
// Usage:
//   TWorkbookFormat f = DetectWorkbookFormat(firstBytes);   // wbfXlsx, wbfOle, ...
//   ReadWorkbookFile(wb, path, progress);                     // same as wb.LoadFromFile(path)
//   WriteWorkbookFile(wb, QStringLiteral("out.xls"));         // the writer of ".xls"
//
// Adding a format: its detection, reader and writer are wired in WorkbookIo.cpp only (the table
// of readers and the switch of writers); the model and its callers do not change.
//
// Caveats: a failed read leaves the workbook as a new empty document (one blank sheet).

#include <QByteArray>
#include <QString>

class TWorkbook;
class TProgressSink;

enum class TWorkbookFormat {
  wbfUnknown,
  wbfEmpty,
  wbfXlsx,     // ZIP package (.xlsx, .xlsm)
  wbfOle,      // OLE2 compound file: .xls (Excel 97-2003)
  wbfEncrypted // OLE2 compound file holding an encrypted Office package
};

// The format of a file from its first bytes; AData may be the whole file (needed to tell an
// encrypted package from an .xls, as the stream names sit in the directory sectors).
TWorkbookFormat DetectWorkbookFormat(const QByteArray &AData);

// Replace the workbook's content with the file / the bytes. Throw TFileFormatError,
// TEncryptedWorkbookError, TUnsupportedError, TFileIoError (messages in Chinese).
void ReadWorkbookFile(TWorkbook &AWorkbook, const QString &APath, TProgressSink *AProgress = nullptr);
void ReadWorkbookBytes(TWorkbook &AWorkbook, const QByteArray &AData, const QString &AFileName = QString(),
                       TProgressSink *AProgress = nullptr);
// Loading calculates the formulas of a workbook that lack cached results (files written by
// scripts) unless switched off (on by default; the calculator's own comparisons switch it off).
void SetCalculateOnLoad(bool AOn);
// Writes in the format the extension names (".xlsx", ".xlsm", ".xls"); TUnsupportedError for
// any other extension. In a workbook changed since its load (TWorkbook::CalcNeeded) the formulas
// without a result are calculated first; cached results are kept.
void WriteWorkbookFile(const TWorkbook &AWorkbook, const QString &APath);
