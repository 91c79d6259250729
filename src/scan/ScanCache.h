#pragma once
// The process-wide scan caches, one per dialog kind: a scan of an unchanged file under the same
// scan parameters is answered from memory, at the cost of one file-status query. Entries are
// keyed by path, size, last-write time and the scan parameters, so a changed file or changed
// parameters simply miss; each cache keeps its KScanCacheCapacity most recently used entries.
// Values are copied in and out (Clone), never shared. Each cache has its own lock, so scans may
// run on several threads at once; a value is cloned under the lock when it is found and before
// the lock when it is stored.

#include "ScanRecords.h"

#include <QString>
#include <algorithm>
#include <initializer_list>
#include <list>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

// "path|size|time" followed by "|param" for each parameter, all integers in decimal. Size is the
// file's size (-1 when it cannot be queried, 0 when there is no file); time is the last-write
// time (local) as days since 1899-12-30 in a double, whose 64-bit pattern read as a signed
// integer is what goes into the key (0 when there is no file). The path is used as given.
QString BuildScanKey(const QString &APath, std::initializer_list<int> AParams);

// A cache key, built once per scanned file before the file is read: a file saved while it is
// being scanned then misses next time instead of pairing old content with its new status.
struct TScanKey {
  QString Text;
};

// Entries kept per cache; the least recently used one goes first.
constexpr int KScanCacheCapacity = 4096;

// Least-recently-used storage of one cache, safe for concurrent use: every member takes the lock.
template <typename TValue>
class TScanLru {
public:
  void Clear() {
    const std::lock_guard guard(FLock);
    FItems.clear();
    FOrder.clear();
  }
  int Count() const {
    const std::lock_guard guard(FLock);
    return static_cast<int>(FItems.size());
  }
  void SetCapacity(int ACapacity) {
    const std::lock_guard guard(FLock);
    FCapacity = std::max(1, ACapacity);
    Trim();
  }
  // AClone(const TValue &) of the entry under AKey, which becomes the most recent one; nullopt
  // when there is none. The entry is only read inside the lock.
  template <typename TClone>
  auto Find(const QString &AKey, TClone AClone) -> std::optional<decltype(AClone(std::declval<const TValue &>()))> {
    const std::lock_guard guard(FLock);
    const auto it = FItems.find(AKey);
    if (it == FItems.end())
      return std::nullopt;
    FOrder.splice(FOrder.begin(), FOrder, it->second.second);
    return AClone(it->second.first);
  }
  void Store(const QString &AKey, TValue AValue) {
    const std::lock_guard guard(FLock);
    const auto it = FItems.find(AKey);
    if (it != FItems.end()) {
      it->second.first = std::move(AValue);
      FOrder.splice(FOrder.begin(), FOrder, it->second.second);
      return;
    }
    FOrder.push_front(AKey);
    FItems.emplace(AKey, std::make_pair(std::move(AValue), FOrder.begin()));
    Trim();
  }

private:
  void Trim() {
    while (static_cast<int>(FItems.size()) > FCapacity) {
      FItems.erase(FOrder.back());
      FOrder.pop_back();
    }
  }
  mutable std::mutex FLock;
  int FCapacity = KScanCacheCapacity;
  std::list<QString> FOrder; // most recent first
  std::unordered_map<QString, std::pair<TValue, std::list<QString>::iterator>> FItems;
};

// Storage of one cache whose value per key is a list of records.
template <typename TRecord>
class TListScanCache {
public:
  TListScanCache() = default;
  TListScanCache(const TListScanCache &) = delete;
  TListScanCache &operator=(const TListScanCache &) = delete;
  void Clear() { FItems.Clear(); }
  int Count() const { return FItems.Count(); }
  void SetCapacity(int ACapacity) { FItems.SetCapacity(ACapacity); }
  std::optional<TOwnedList<TRecord>> TryGet(const TScanKey &AKey) {
    return FItems.Find(AKey.Text, [](const TOwnedList<TRecord> &AFound) { return CloneList(AFound); });
  }
  void Put(const TScanKey &AKey, const TOwnedList<TRecord> &AList) { FItems.Store(AKey.Text, CloneList(AList)); }

private:
  TScanLru<TOwnedList<TRecord>> FItems;
};

// Storage of one cache whose value per key is one book scan.
class TBookScanCacheBase {
public:
  TBookScanCacheBase() = default;
  TBookScanCacheBase(const TBookScanCacheBase &) = delete;
  TBookScanCacheBase &operator=(const TBookScanCacheBase &) = delete;
  void Clear() { FItems.Clear(); }
  int Count() const { return FItems.Count(); }
  void SetCapacity(int ACapacity) { FItems.SetCapacity(ACapacity); }
  std::unique_ptr<TBookScan> TryGet(const TScanKey &AKey) {
    return FItems.Find(AKey.Text, [](const std::unique_ptr<TBookScan> &AFound) { return AFound->Clone(); })
        .value_or(nullptr);
  }
  void Put(const TScanKey &AKey, const TBookScan *AScan) {
    if (AScan)
      FItems.Store(AKey.Text, AScan->Clone());
  }

private:
  TScanLru<std::unique_ptr<TBookScan>> FItems;
};

// Book merge: list of TSheetMeta per path.
class TBookMergeScanCache : public TListScanCache<TSheetMeta> {
public:
  using TListScanCache::TryGet;
  static TScanKey Key(const QString &APath) { return {BuildScanKey(APath, {})}; }
  std::optional<TSheetMetaList> TryGet(const QString &APath) { return TryGet(Key(APath)); }
};

// Book split: list of TSplitMeta per path.
class TBookSplitScanCache : public TListScanCache<TSplitMeta> {
public:
  using TListScanCache::TryGet;
  static TScanKey Key(const QString &APath) { return {BuildScanKey(APath, {})}; }
  std::optional<TSplitMetaList> TryGet(const QString &APath) { return TryGet(Key(APath)); }
};

// Sheet split: list of TSheetScanMeta per path, header rows, split mode and group column (the
// group column only counts in mode 1).
class TSheetSplitScanCache : public TListScanCache<TSheetScanMeta> {
public:
  using TListScanCache::TryGet;
  static TScanKey Key(const QString &APath, int AHR, int AMode, int AGroupCol) {
    return {BuildScanKey(APath, {AHR, AMode, AMode == 1 ? AGroupCol : -1})};
  }
  std::optional<TSheetScanMetaList> TryGet(const QString &APath, int AHR, int AMode, int AGroupCol) {
    return TryGet(Key(APath, AHR, AMode, AGroupCol));
  }
};

// Sheet add and cell clean: one TBookScan per path.
class TPathBookScanCache : public TBookScanCacheBase {
public:
  using TBookScanCacheBase::TryGet;
  static TScanKey Key(const QString &APath) { return {BuildScanKey(APath, {})}; }
  std::unique_ptr<TBookScan> TryGet(const QString &APath) { return TryGet(Key(APath)); }
};

// Sheet merge and the cell dialogs: one TBookScan per path and one scan parameter (the header
// rows for sheet merge, the zero-based header row for the cell dialogs).
class TParamBookScanCache : public TBookScanCacheBase {
public:
  using TBookScanCacheBase::TryGet;
  static TScanKey Key(const QString &APath, int AParam) { return {BuildScanKey(APath, {AParam})}; }
  std::unique_ptr<TBookScan> TryGet(const QString &APath, int AParam) { return TryGet(Key(APath, AParam)); }
};

class TSheetAddScanCache : public TPathBookScanCache {};
class TCellCleanScanCache : public TPathBookScanCache {};
class TBookScanCache : public TParamBookScanCache {};      // sheet merge, keyed by AHeaderRows
class TCellAddScanCache : public TParamBookScanCache {};   // keyed by AHeaderRow0
class TCellMergeScanCache : public TParamBookScanCache {}; // keyed by AHeaderRow0
class TCellSplitScanCache : public TParamBookScanCache {}; // keyed by AHeaderRow0

// The one instance of each cache, alive from program start to program end.
extern TBookMergeScanCache GBookMergeScanCache;
extern TBookSplitScanCache GBookSplitScanCache;
extern TSheetAddScanCache GSheetAddScanCache;
extern TBookScanCache GBookScanCache;
extern TSheetSplitScanCache GSheetSplitScanCache;
extern TCellAddScanCache GCellAddScanCache;
extern TCellMergeScanCache GCellMergeScanCache;
extern TCellSplitScanCache GCellSplitScanCache;
extern TCellCleanScanCache GCellCleanScanCache;
