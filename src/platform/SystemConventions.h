#pragma once
// Conventions that differ per operating system, for the layers above that must not test the
// system themselves: line breaks of text files the user edits, path separators, and the desktop
// programs the tools menu offers.

#include <QString>
#include <QStringList>

namespace SystemConventions {
// "\r\n" on Windows, "\n" elsewhere.
QString NativeLineBreak();
// Position of the last path separator ('/' everywhere, '\\' too on Windows), -1 when none.
qsizetype LastPathSeparator(QStringView APath);
// Calculator and text editor programs to look for, most likely first.
QStringList CalculatorPrograms();
QStringList TextEditorPrograms();
// Called once at start: memory freed between workbooks stays with the process (up to a few tens
// of MB) instead of going back to the system and faulting in again for the next workbook.
void TuneMemoryAllocator();
} // namespace SystemConventions
