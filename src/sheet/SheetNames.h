#pragma once
// Sheet names as Excel accepts them: 1 to 31 characters, none of : \ / ? * [ ], no apostrophe at
// either end, not the reserved "History", and unique in the workbook without regard to case.
//
// Usage:
//   ValidateSheetName(wb, name);                 // throws TSheetNameError with the reason
//   ValidateSheetName(wb, newName, index);       // renaming sheet `index`: its own name is no clash
//   if (SheetNameProblem(name).isEmpty()) ...    // the rules without the workbook

#include "sheet/SheetErrors.h"

#include <QString>

class TWorkbook;

constexpr int KMaxSheetNameLength = 31;

// Why AName cannot name a sheet (a Chinese sentence), or "" when it can; uniqueness not checked.
QString SheetNameProblem(const QString &AName);
// Throws TSheetNameError when AName is not a valid sheet name or another sheet than AIgnoreIndex
// already has it.
void ValidateSheetName(const TWorkbook &AWorkbook, const QString &AName, int AIgnoreIndex = -1);
