#include "core/Limits.h"

#include "core/Settings.h"

#include <atomic>

namespace {
std::atomic<qint64> GMaxCells{KDefaultMaxCells};
} // namespace

qint64 MaxCellsPerWorkbook() { return GMaxCells.load(std::memory_order_relaxed); }

void SetMaxCellsPerWorkbook(qint64 AMaxCells) {
  GMaxCells.store(AMaxCells > 0 ? AMaxCells : KDefaultMaxCells, std::memory_order_relaxed);
}

void LoadLimits(const QString &AIniPath) {
  const TIniFile ini(AIniPath);
  bool ok = false;
  const qint64 cells = ini.ReadString(QStringLiteral("Limits"), QStringLiteral("MaxCells"), QString()).trimmed().toLongLong(&ok);
  SetMaxCellsPerWorkbook(ok ? cells : 0);
}
