#pragma once
// Process-wide bounds on what one document may cost, so that a hostile or absurd workbook ends in
// a typed error naming the bound instead of exhausting memory and taking a whole batch down.
//
// Usage:
//   LoadLimits(AppPaths::SettingsFile());     // [Limits] MaxCells=..., MaxTextBytes=...
//   SetMaxCellsPerWorkbook(1000000);           // the command line's --max-cells
//   if (cells > MaxCellsPerWorkbook()) throw TLimitExceededError(...);

#include <QString>
#include <QtGlobal>

// About 1.3 GB of model here, far above real workbooks.
constexpr qint64 KDefaultMaxCells = 50000000;

// Stored cells (rows count too) one loaded workbook may hold.
qint64 MaxCellsPerWorkbook();
// A value of 0 or less restores the default.
void SetMaxCellsPerWorkbook(qint64 AMaxCells);
// About 256 million characters (UTF-16): more text than any real workbook holds, reached by a
// few megabytes of deflated package built to inflate into one huge string table.
constexpr qint64 KDefaultMaxTextBytes = 512ll << 20;

// Bytes of text one loaded workbook may hold: its string table (UTF-16) with rich-text markup,
// formulas, and the XML kept as it is for elements the model does not read.
qint64 MaxTextBytesPerWorkbook();
// A value of 0 or less restores the default.
void SetMaxTextBytesPerWorkbook(qint64 ABytes);

// Workers a batch run uses for its independent items: 0 (the default) means one per core.
int BatchJobs();
void SetBatchJobs(int AJobs);
// What the workbooks in progress may cost together, estimated from their file sizes (see
// KWorkbookBytesPerFileByte): a run starts no further item that would exceed it, though one item
// always runs. 0 or less restores the default.
constexpr qint64 KDefaultBatchMemoryBudget = 4096ll << 20;
// A loaded workbook costs about this many bytes of memory per byte of its (compressed) file.
constexpr qint64 KWorkbookBytesPerFileByte = 16;
qint64 BatchMemoryBudget();
void SetBatchMemoryBudget(qint64 ABytes);

// Reads the bounds from the settings file (section "Limits", keys "MaxCells" and "MaxTextBytes";
// section "Batch", keys "Jobs" and "MemoryBudgetMB"); absent or garbage values keep the defaults.
void LoadLimits(const QString &AIniPath);
