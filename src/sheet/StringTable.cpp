/*
 * Keeps texts in large shared UTF-16 blocks and gives each an index whose entry records block,
 * offset, length and an optional rich slot. Append always adds a new entry. Add reuses an equal
 * plain entry, found through a hash multimap that is built on the first Add and then kept current
 * by Store. The blob and runs of a rich text sit in parallel vectors indexed by the entry's Rich
 * field, and rich texts never take part in reuse.
 */
#include "sheet/StringTable.h"

#include <cstring>

namespace {
// Texts go into blocks of this many UTF-16 units; longer texts get a block of their own.
constexpr std::uint32_t KBlockUnits = 1u << 16;

std::size_t HashText(QStringView AText) { return qHash(AText); }
} // namespace

TStringTable::TStringTable() = default;
TStringTable::~TStringTable() = default;

void TStringTable::Clear() {
  FEntries.clear();
  FTextBytes = 0;
  // Releases the capacity, which MemoryBytes counts, and not just the contents.
  FEntries.shrink_to_fit();
  FBlocks.clear();
  FBlockSizes.clear();
  FBlockUsed = 0;
  FCurrentBlock = -1;
  FRich.clear();
  FRuns.clear();
  FLookup.clear();
  FLookupBuilt = false;
}

const char16_t *TStringTable::Data(const TEntry &AEntry) const {
  return FBlocks[AEntry.Block].get() + AEntry.Offset;
}

QStringView TStringTable::View(int AIndex) const {
  if (AIndex < 0 || AIndex >= Count()) return {};
  const TEntry &e = FEntries[static_cast<size_t>(AIndex)];
  return QStringView(Data(e), static_cast<qsizetype>(e.Length));
}

QString TStringTable::Text(int AIndex) const { return View(AIndex).toString(); }

int TStringTable::Store(QStringView AText, std::int32_t ARich) {
  const auto len = static_cast<std::uint32_t>(AText.size());
  TEntry e{0, 0, len, ARich};
  // With KBlockUnits at 65536 the limit is 16384 units, so a 20000-unit text gets a block of
  // exactly 20000 while a 100-unit text shares the current block.
  if (len > KBlockUnits / 4) {
    // A long text gets its own block so the shared block in use stays densely filled.
    FBlocks.emplace_back(new char16_t[len ? len : 1]);
    FBlockSizes.push_back(len);
    e.Block = static_cast<std::uint32_t>(FBlocks.size() - 1);
    std::memcpy(FBlocks.back().get(), AText.utf16(), len * sizeof(char16_t));
  } else {
    // A short text never straddles two blocks: with 65500 units used and 100 arriving, the block's
    // tail stays unused and a new block starts.
    if (FCurrentBlock < 0 || FBlockUsed + len > KBlockUnits) {
      FBlocks.emplace_back(new char16_t[KBlockUnits]);
      FBlockSizes.push_back(KBlockUnits);
      FCurrentBlock = static_cast<int>(FBlocks.size() - 1);
      FBlockUsed = 0;
    }
    e.Block = static_cast<std::uint32_t>(FCurrentBlock);
    e.Offset = FBlockUsed;
    // An empty view may have no data at all: memcpy may not be handed a null pointer.
    if (len > 0)
      std::memcpy(FBlocks[static_cast<size_t>(FCurrentBlock)].get() + FBlockUsed, AText.utf16(),
                  len * sizeof(char16_t));
    FBlockUsed += len;
  }
  FEntries.push_back(e);
  // Counts the text's own bytes, not the block capacity reserved for it.
  FTextBytes += qint64(len) * qint64(sizeof(char16_t));
  const int index = static_cast<int>(FEntries.size() - 1);
  // Rich entries stay out of the lookup, so Add never returns one for plain text; before the first
  // Add nothing is indexed here.
  if (FLookupBuilt && ARich < 0) FLookup.emplace(HashText(AText), index);
  return index;
}

int TStringTable::Append(QStringView AText) { return Store(AText, -1); }

int TStringTable::AppendRich(QStringView AText, const QByteArray &ARichBlob, std::vector<TRichRun> ARuns) {
  FRich.push_back(ARichBlob);
  FTextBytes += ARichBlob.size();
  FRuns.push_back(std::move(ARuns));
  return Store(AText, static_cast<std::int32_t>(FRich.size() - 1));
}

// Although the method is const, it fills FLookup and sets FLookupBuilt as cache state.
void TStringTable::BuildLookup() const {
  FLookup.clear();
  FLookup.reserve(FEntries.size());
  for (size_t i = 0; i < FEntries.size(); ++i)
    if (FEntries[i].Rich < 0)
      FLookup.emplace(HashText(View(static_cast<int>(i))), static_cast<int>(i));
  FLookupBuilt = true;
}

int TStringTable::Add(QStringView AText) {
  if (!FLookupBuilt) BuildLookup();
  const auto [first, last] = FLookup.equal_range(HashText(AText));
  for (auto it = first; it != last; ++it)
    if (View(it->second) == AText) return it->second;
  return Store(AText, -1);
}

bool TStringTable::IsRich(int AIndex) const {
  return AIndex >= 0 && AIndex < Count() && FEntries[static_cast<size_t>(AIndex)].Rich >= 0;
}

QByteArray TStringTable::RichBlob(int AIndex) const {
  if (!IsRich(AIndex)) return QByteArray();
  return FRich[static_cast<size_t>(FEntries[static_cast<size_t>(AIndex)].Rich)];
}

std::vector<TRichRun> TStringTable::RichRuns(int AIndex) const {
  if (!IsRich(AIndex)) return {};
  return FRuns[static_cast<size_t>(FEntries[static_cast<size_t>(AIndex)].Rich)];
}

void TStringTable::Reserve(int ACount) {
  if (ACount > 0) FEntries.reserve(static_cast<size_t>(ACount));
}

// Counts entry capacity and the full size of every block, unused tails included; rich blobs, runs
// and the lookup are left out.
std::size_t TStringTable::MemoryBytes() const {
  std::size_t n = FEntries.capacity() * sizeof(TEntry);
  for (std::uint32_t s : FBlockSizes) n += s * sizeof(char16_t);
  return n;
}
