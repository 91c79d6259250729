#pragma once
// Legacy code pages: GBK (code page 936) both ways for Qt builds without ICU, and decoding of any
// code page an Excel 5/95 workbook can declare. iconv on POSIX systems (with our own tables for the
// few single-byte pages glibc lacks), the code-page functions of the system on Windows.

#include <QByteArray>
#include <QString>

namespace Platform {
// Undecodable bytes become U+FFFD.
QString DecodeCodePage936(const QByteArray &ABytes);
// Characters the code page cannot hold become "?".
QByteArray EncodeCodePage936(const QString &AText);

// Decodes ABytes in the Windows code page ACodePage (as a workbook's CODEPAGE record names it:
// 437, 850, 874, 932, 1250-1258, 10000-10082, 32768 = Mac Roman, 32769 = Windows 1252, ...).
// Undecodable bytes become U+FFFD; a code page nobody knows is read as Windows 1252. The whole
// input is converted: converters that hold a character back (1255, 1258 combine a base letter
// with a following accent) are flushed at the end.
QString DecodeCodePage(const QByteArray &ABytes, int ACodePage);

// The converter DecodeCodePage uses on this system for ACodePage ("CP1258", "MAC-CENTRALEUROPE",
// "table" for our own tables, "latin1", "utf-8"); for tests and diagnostics.
QString CodePageConverterName(int ACodePage);
} // namespace Platform
