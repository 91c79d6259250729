/*
 * Keeps the process-wide limits in relaxed atomics, so any thread may read or change them without
 * further locking. Each setter maps a value of 0 or less to its default; SetBatchJobs maps it to
 * 0. LoadLimits reads the settings file and passes 0 for any missing or unparsable key, which
 * leaves the setters to apply the defaults.
 */
#include "core/Limits.h"

#include "core/Settings.h"

#include <atomic>

namespace {
std::atomic<qint64> GMaxCells{KDefaultMaxCells};
std::atomic<qint64> GMaxTextBytes{KDefaultMaxTextBytes};
std::atomic<int> GBatchJobs{0};
std::atomic<qint64> GBatchMemory{KDefaultBatchMemoryBudget};
} // namespace

int BatchJobs() { return GBatchJobs.load(std::memory_order_relaxed); }

void SetBatchJobs(int AJobs) { GBatchJobs.store(AJobs > 0 ? AJobs : 0, std::memory_order_relaxed); }

qint64 BatchMemoryBudget() { return GBatchMemory.load(std::memory_order_relaxed); }

void SetBatchMemoryBudget(qint64 ABytes) {
  GBatchMemory.store(ABytes > 0 ? ABytes : KDefaultBatchMemoryBudget, std::memory_order_relaxed);
}

qint64 MaxCellsPerWorkbook() { return GMaxCells.load(std::memory_order_relaxed); }

void SetMaxCellsPerWorkbook(qint64 AMaxCells) {
  GMaxCells.store(AMaxCells > 0 ? AMaxCells : KDefaultMaxCells, std::memory_order_relaxed);
}

qint64 MaxTextBytesPerWorkbook() { return GMaxTextBytes.load(std::memory_order_relaxed); }

void SetMaxTextBytesPerWorkbook(qint64 ABytes) {
  GMaxTextBytes.store(ABytes > 0 ? ABytes : KDefaultMaxTextBytes, std::memory_order_relaxed);
}

void LoadLimits(const QString &AIniPath) {
  const TIniFile ini(AIniPath);
  const auto read = [&](const char *AKey, const char *ASection = "Limits") {
    bool ok = false;
    const qint64 v =
        ini.ReadString(QLatin1String(ASection), QLatin1String(AKey), QString()).trimmed().toLongLong(&ok);
    // A failed parse yields 0, which every setter treats as "use the default".
    return ok ? v : 0;
  };
  SetMaxCellsPerWorkbook(read("MaxCells"));
  SetMaxTextBytesPerWorkbook(read("MaxTextBytes"));
  const qint64 jobs = read("Jobs", "Batch");
  // A job count outside 1..1024 becomes 0.
  SetBatchJobs(jobs > 0 && jobs <= 1024 ? int(jobs) : 0);
  const qint64 mb = read("MemoryBudgetMB", "Batch");
  // Converts megabytes to bytes by shifting left by 20, so 512 becomes 536870912. Keeping mb below
  // 2^40 keeps the result below 2^60, well inside qint64.
  SetBatchMemoryBudget(mb > 0 && mb < (1ll << 40) ? mb << 20 : 0);
}
