#include "core/Limits.h"

#include "core/Settings.h"

#include <atomic>

namespace {
std::atomic<qint64> GMaxCells{KDefaultMaxCells};
std::atomic<qint64> GMaxTextBytes{KDefaultMaxTextBytes};
} // namespace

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
  const auto read = [&](const char *AKey) {
    bool ok = false;
    const qint64 v = ini.ReadString(QStringLiteral("Limits"), QLatin1String(AKey), QString()).trimmed().toLongLong(&ok);
    return ok ? v : 0;
  };
  SetMaxCellsPerWorkbook(read("MaxCells"));
  SetMaxTextBytesPerWorkbook(read("MaxTextBytes"));
}
