#pragma once
// Process-wide bounds on what one document may cost, so that a hostile or absurd workbook ends in
// a typed error naming the bound instead of exhausting memory and taking a whole batch down.
//
// Usage:
//   LoadLimits(AppPaths::SettingsFile());     // [Limits] MaxCells=...
//   SetMaxCellsPerWorkbook(1000000);           // the command line's --max-cells
//   if (cells > MaxCellsPerWorkbook()) throw ...;

#include <QString>
#include <QtGlobal>

// About 1.3 GB of model here, far above real workbooks.
constexpr qint64 KDefaultMaxCells = 50000000;

// Stored cells (rows count too) one loaded workbook may hold.
qint64 MaxCellsPerWorkbook();
// A value of 0 or less restores the default.
void SetMaxCellsPerWorkbook(qint64 AMaxCells);
// Reads the bounds from the settings file (section "Limits", key "MaxCells"); absent or garbage
// values keep the default.
void LoadLimits(const QString &AIniPath);
