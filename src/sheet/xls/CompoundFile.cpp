/*
 * Reads and writes OLE2 compound files held whole in memory. The TCompoundFile constructor checks
 * the header and collects the FAT's sector numbers from the header and the DIFAT chain. It then
 * builds the FAT, reads the directory and, when present, the mini FAT and mini stream. Later
 * lookups (ReadStream, StreamExtents, Items) follow those tables through Chain and ReadChain, and
 * every structural inconsistency ends in Fail, which throws TFileFormatError naming the file.
 * WriteCompoundTree goes the other way: it plans one layout of 512-byte sectors, then fills a
 * single zeroed buffer with the header, tables, directory and stream bytes.
 */
#include "sheet/xls/CompoundFile.h"

#include "core/Errors.h"

#include <QHash>
#include <QtEndian>
#include <algorithm>
#include <cstring>

namespace {

// Special sector numbers in FAT and DIFAT entries, and the null link in directory entries; any
// sector number below them is a real sector.
constexpr std::uint32_t KFree = 0xFFFFFFFF;
constexpr std::uint32_t KEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t KFatSector = 0xFFFFFFFD;
constexpr std::uint32_t KDifSector = 0xFFFFFFFC;
constexpr std::uint32_t KNoStream = 0xFFFFFFFF;
const char KMagic[8] = {'\xD0', '\xCF', '\x11', '\xE0', '\xA1', '\xB1', '\x1A', '\xE1'};

// Compound files store every integer little-endian; AP must point at enough readable bytes.
std::uint32_t U32(const char *AP) { return qFromLittleEndian<std::uint32_t>(AP); }
std::uint16_t U16(const char *AP) { return qFromLittleEndian<std::uint16_t>(AP); }

} // namespace

// Never returns: every structural check in the reader ends here with the file's name attached.
void TCompoundFile::Fail(const QString &AWhat) const {
  throw TFileFormatError(QStringLiteral("文件已损坏，无法读取（复合文档结构错误：%1）：%2").arg(AWhat, FFile), FFile);
}

// The header occupies the first sector-sized slot, so sector s starts at byte (s + 1) <<
// FSectorShift throughout this class.
TCompoundFile::TCompoundFile(const QByteArray &AData, const QString &AFileName)
    : FData(AData), FFile(AFileName) {
  if (FData.size() < 512 || std::memcmp(FData.constData(), KMagic, 8) != 0) Fail(QStringLiteral("文件头无效"));
  const char *h = FData.constData();
  // Only shifts 9 and 12 are accepted (512- or 4096-byte sectors); the mini sector shift must be 6
  // (64 bytes).
  FSectorShift = U16(h + 0x1E);
  FMiniShift = U16(h + 0x20);
  if (FSectorShift != 9 && FSectorShift != 12) Fail(QStringLiteral("扇区大小无效"));
  if (FMiniShift != 6) Fail(QStringLiteral("小扇区大小无效"));
  FMiniCutoff = U32(h + 0x38);
  // Whatever the header says, streams shorter than 4096 bytes are read from the mini stream.
  if (FMiniCutoff != 4096) FMiniCutoff = 4096;
  const std::uint64_t sectorSize = 1u << FSectorShift;
  // Sectors after the header, counting a partial last one: a 1600-byte file with 512-byte sectors
  // gives ceil(1600/512) - 1 = 3, numbered 0 to 2.
  FSectorCount = (std::uint64_t(FData.size()) + sectorSize - 1) / sectorSize - 1;
  const std::uint32_t fatSectors = U32(h + 0x2C);
  const std::uint32_t firstDir = U32(h + 0x30);
  const std::uint32_t firstMiniFat = U32(h + 0x3C);
  const std::uint32_t miniFatSectors = U32(h + 0x40);
  std::uint32_t difat = U32(h + 0x44);
  const std::uint32_t difatSectors = U32(h + 0x48);
  // Bounding the FAT count by the file's sector count also bounds the reserve below and the DIFAT
  // walk.
  if (fatSectors > FSectorCount) Fail(QStringLiteral("FAT 扇区数超出文件"));

  // The FAT's own sectors: 109 in the header, the rest in the DIFAT chain.
  std::vector<std::uint32_t> fatList;
  fatList.reserve(fatSectors);
  // The header's DIFAT array at 0x4C holds the first 109 FAT sector numbers.
  for (int i = 0; i < 109 && fatList.size() < fatSectors; ++i) fatList.push_back(U32(h + 0x4C + 4 * i));
  // Each DIFAT sector holds sectorSize/4 - 1 FAT sector numbers (127 for 512 bytes); its last slot
  // links to the next DIFAT sector.
  const std::uint32_t perDifat = std::uint32_t(sectorSize / 4) - 1;
  std::uint32_t visited = 0;
  while (fatList.size() < fatSectors) {
    // The visit count stops a looping DIFAT chain after at most difatSectors + 1 steps, or the
    // file's sector count, whichever is smaller.
    if (difat >= FSectorCount || ++visited > difatSectors + 1 || visited > FSectorCount)
      Fail(QStringLiteral("DIFAT 链无效"));
    // difat was just checked against FSectorCount, so this whole sector lies inside the data.
    const char *s = h + (std::uint64_t(difat) + 1) * sectorSize;
    for (std::uint32_t i = 0; i < perDifat && fatList.size() < fatSectors; ++i) fatList.push_back(U32(s + 4 * i));
    difat = U32(s + 4 * perDifat);
  }
  FFat.reserve(fatList.size() * (sectorSize / 4));
  for (std::uint32_t sec : fatList) {
    if (sec >= FSectorCount) Fail(QStringLiteral("FAT 扇区号超出文件"));
    const std::uint64_t off = (std::uint64_t(sec) + 1) * sectorSize;
    // sec < FSectorCount means the offset is below the file size, so the subtraction cannot wrap;
    // a truncated last sector yields fewer bytes.
    const qsizetype avail = qsizetype(std::min<std::uint64_t>(sectorSize, std::uint64_t(FData.size()) - off));
    for (qsizetype i = 0; i + 4 <= avail; i += 4) FFat.push_back(U32(h + off + std::uint64_t(i)));
    // Entries past the end of a truncated FAT sector read as free, keeping FFat at exactly
    // sectorSize/4 entries per FAT sector.
    for (qsizetype i = avail; i < qsizetype(sectorSize); i += 4) FFat.push_back(KFree);
  }

  // Directory.
  const QByteArray dir = ReadChain(firstDir, ~std::uint64_t(0));
  // Each directory entry is 128 bytes; a trailing partial entry is ignored.
  const int count = int(dir.size() / 128);
  FEntries.resize(size_t(count));
  for (int i = 0; i < count; ++i) {
    const char *e = dir.constData() + i * 128;
    TEntry &t = FEntries[size_t(i)];
    // The length field counts bytes including the terminating NUL and is clamped to the 64-byte
    // name area: a value of 12 gives 5 characters.
    const int nameBytes = qBound(0, int(U16(e + 0x40)), 64);
    t.Name = QString::fromUtf16(reinterpret_cast<const char16_t *>(e), qMax(0, nameBytes / 2 - 1));
    if (qsizetype nul = t.Name.indexOf(QChar(0)); nul >= 0) t.Name.truncate(nul);
    t.Type = static_cast<unsigned char>(e[0x42]);
    t.Left = U32(e + 0x44);
    t.Right = U32(e + 0x48);
    t.Child = U32(e + 0x4C);
    t.Clsid = QByteArray(e + 0x50, 16);
    t.Start = U32(e + 0x74);
    t.Size = U32(e + 0x78);
    // The high half of the size field is used only with 4096-byte sectors; with 512-byte sectors
    // those bytes are ignored.
    if (FSectorShift == 12) t.Size |= std::uint64_t(U32(e + 0x7C)) << 32;
  }
  // Entry 0 must be the root storage (type 5); Children and Items start from it.
  if (FEntries.empty() || FEntries[0].Type != 5) Fail(QStringLiteral("缺少根目录项"));

  // Mini FAT and mini stream (only when some stream needs them).
  if (miniFatSectors > 0 && firstMiniFat != KEndOfChain && firstMiniFat != KFree) {
    // The mini FAT and the root entry's chain, which holds the mini stream, are read only when the
    // header names a mini FAT.
    const QByteArray mf = ReadChain(firstMiniFat, ~std::uint64_t(0));
    FMiniFat.resize(size_t(mf.size() / 4));
    for (size_t i = 0; i < FMiniFat.size(); ++i) FMiniFat[i] = U32(mf.constData() + 4 * i);
    // The root's Size gives the mini stream's length, so ReadChain also checks that its chain is
    // long enough.
    if (FEntries[0].Size > 0) FMiniStream = ReadChain(FEntries[0].Start, FEntries[0].Size);
  }
}

// Follows AFat from AStart to end-of-chain; AStart equal to end-of-chain yields an empty list.
std::vector<std::uint32_t> TCompoundFile::Chain(std::uint32_t AStart, const std::vector<std::uint32_t> &AFat,
                                                std::uint64_t AMaxSectors) const {
  std::vector<std::uint32_t> out;
  std::uint32_t s = AStart;
  while (s != KEndOfChain) {
    // A link beyond the table, a chain longer than the table or than AMaxSectors, or a link to a
    // free, FAT or DIFAT marker all fail. With AMaxSectors 3, a chain that continues after its
    // third sector fails.
    if (s >= AFat.size()) Fail(QStringLiteral("扇区链指向文件之外"));
    // A chain longer than the table itself is a loop.
    if (out.size() >= AFat.size() || out.size() >= AMaxSectors) Fail(QStringLiteral("扇区链成环"));
    out.push_back(s);
    s = AFat[s];
    if (s == KFree || s == KFatSector || s == KDifSector) Fail(QStringLiteral("扇区链中断"));
  }
  return out;
}

// ASize all ones means the length is unknown: the chain is read to its end and kept whole, padding
// included.
QByteArray TCompoundFile::ReadChain(std::uint32_t AStart, std::uint64_t ASize) const {
  const std::uint64_t sectorSize = 1u << FSectorShift;
  // With a known size the chain may have ceil(ASize/sectorSize) sectors: 1000 bytes in 512-byte
  // sectors allows 2.
  const std::uint64_t maxSectors = ASize == ~std::uint64_t(0) ? FSectorCount + 1 : (ASize + sectorSize - 1) / sectorSize;
  if (ASize != ~std::uint64_t(0) && maxSectors > FSectorCount) Fail(QStringLiteral("流的长度超出文件"));
  // An empty chain is accepted only for an empty or unknown-length read.
  if (AStart == KEndOfChain && (ASize == 0 || ASize == ~std::uint64_t(0))) return QByteArray();
  const std::vector<std::uint32_t> chain = Chain(AStart, FFat, maxSectors);
  QByteArray out;
  out.reserve(qsizetype(chain.size() * sectorSize));
  for (std::uint32_t s : chain) {
    // FFat can have more entries than the file has sectors, so each chain member is checked
    // against the file again.
    if (s >= FSectorCount) Fail(QStringLiteral("扇区号超出文件"));
    const std::uint64_t off = (std::uint64_t(s) + 1) * sectorSize;
    const std::uint64_t n = std::min<std::uint64_t>(sectorSize, std::uint64_t(FData.size()) - off);
    out.append(FData.constData() + off, qsizetype(n));
    // A truncated last sector is zero-padded so that later sectors keep their offsets; the final
    // truncate then drops what lies past ASize.
    if (n < sectorSize) out.append(qsizetype(sectorSize - n), '\0');
  }
  if (ASize != ~std::uint64_t(0)) {
    if (std::uint64_t(out.size()) < ASize) Fail(QStringLiteral("流比声明的长度短"));
    // A 1000-byte stream read as two 512-byte sectors comes back as its first 1000 bytes.
    out.truncate(qsizetype(ASize));
  }
  return out;
}

// Walks the left/right links from AStorage's child, returning the entries in walk order, not
// sorted by name.
std::vector<int> TCompoundFile::Children(int AStorage) const {
  std::vector<int> out;
  std::vector<std::uint32_t> stack;
  std::vector<bool> seen(FEntries.size(), false);
  if (FEntries[size_t(AStorage)].Child != KNoStream) stack.push_back(FEntries[size_t(AStorage)].Child);
  while (!stack.empty()) {
    const std::uint32_t i = stack.back();
    stack.pop_back();
    // The root (entry 0) and out-of-range links are skipped, and seen lets a cycle of links visit
    // each entry only once.
    if (i == 0 || i >= FEntries.size() || seen[i]) continue; // a loop in the tree: each entry once
    seen[i] = true;
    out.push_back(int(i));
    const TEntry &e = FEntries[i];
    if (e.Left != KNoStream) stack.push_back(e.Left);
    if (e.Right != KNoStream) stack.push_back(e.Right);
  }
  return out;
}

// Lists storages and streams depth-first with slash-separated paths such as "A/B", each storage's
// direct entries before its substorages; AWantData chooses which streams get their bytes.
std::vector<TCompoundItem> TCompoundFile::Items(const std::function<bool(const QString &)> &AWantData) const {
  std::vector<TCompoundItem> out;
  std::uint64_t total = 0;
  // Each entry is visited once however the trees point at each other: the walk is linear in the
  // directory's size.
  std::vector<bool> seen(FEntries.size(), false);
  // seen is shared by all storages, so an entry linked from two trees is listed once, under the
  // first storage walked.
  seen[0] = true;
  auto children = [&](int AStorage) {
    std::vector<int> kids;
    std::vector<std::uint32_t> stack;
    if (FEntries[size_t(AStorage)].Child != KNoStream) stack.push_back(FEntries[size_t(AStorage)].Child);
    while (!stack.empty()) {
      const std::uint32_t i = stack.back();
      stack.pop_back();
      // Unlike Children, this walk does not skip index 0 explicitly; the root is excluded because
      // it is already marked seen.
      if (i >= FEntries.size() || seen[i]) continue;
      seen[i] = true;
      kids.push_back(int(i));
      if (FEntries[i].Left != KNoStream) stack.push_back(FEntries[i].Left);
      if (FEntries[i].Right != KNoStream) stack.push_back(FEntries[i].Right);
    }
    return kids;
  };
  std::vector<std::pair<int, QString>> todo{{0, QString()}};
  while (!todo.empty()) {
    const auto [storage, prefix] = todo.back();
    todo.pop_back();
    std::vector<std::pair<int, QString>> below;
    for (int i : children(storage)) {
      const TEntry &e = FEntries[size_t(i)];
      // Only storages (1) and streams (2) are listed; unused or root-typed entries reached by
      // links are dropped.
      if (e.Type != 1 && e.Type != 2) continue;
      TCompoundItem item;
      item.Path = prefix + e.Name;
      item.Storage = e.Type == 1;
      if (e.Clsid != QByteArray(16, '\0')) item.Clsid = e.Clsid;
      if (!item.Storage && AWantData && AWantData(item.Path)) {
        // Streams share no sectors: together they cannot hold more than the file.
        total += e.Size;
        // The declared sizes of the streams read so far are summed and must not exceed the file's
        // byte count.
        if (total > std::uint64_t(FData.size())) Fail(QStringLiteral("流的总长度超出文件"));
        item.Data = ReadEntry(e);
        item.Data.detach(); // it may share the file's bytes, which need not outlive the item
      }
      out.push_back(item);
      // Real files nest a few levels; a hostile chain of storages would make paths quadratic.
      if (item.Storage && item.Path.count(QLatin1Char('/')) < 16) below.push_back({i, item.Path + QLatin1Char('/')});
    }
    // Pushing the substorages in reverse makes the first one pop first, so the output follows
    // directory order.
    for (auto it = below.rbegin(); it != below.rend(); ++it) todo.push_back(*it);
  }
  return out;
}

QStringList TCompoundFile::RootEntryNames() const {
  QStringList out;
  for (int i : RootChildren()) out << FEntries[size_t(i)].Name;
  return out;
}

// Searches only the root's direct children, only streams, ignoring case; -1 when none matches.
int TCompoundFile::FindRootStream(const QString &AName) const {
  for (int i : RootChildren()) {
    const TEntry &e = FEntries[size_t(i)];
    if (e.Type == 2 && e.Name.compare(AName, Qt::CaseInsensitive) == 0) return i;
  }
  return -1;
}

// Returns the (offset, length) byte runs of FData that hold a root stream, merging runs of
// adjacent sectors.
std::vector<std::pair<std::uint64_t, std::uint64_t>> TCompoundFile::StreamExtents(const QString &AName) const {
  const int i = FindRootStream(AName);
  if (i < 0) Fail(QStringLiteral("找不到流 %1").arg(AName));
  const TEntry &e = FEntries[size_t(i)];
  std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
  // Streams below the cutoff live in the mini stream and have no extents of their own, so the list
  // is empty.
  if (e.Size < FMiniCutoff) return out;
  const std::uint64_t sectorSize = 1u << FSectorShift;
  const std::uint64_t count = (e.Size + sectorSize - 1) / sectorSize;
  if (count > FSectorCount) Fail(QStringLiteral("流的长度超出文件"));
  const std::vector<std::uint32_t> chain = Chain(e.Start, FFat, count);
  if (chain.size() < count) Fail(QStringLiteral("流比声明的长度短"));
  std::uint64_t left = e.Size;
  for (std::uint32_t s : chain) {
    if (s >= FSectorCount) Fail(QStringLiteral("扇区号超出文件"));
    const std::uint64_t off = (std::uint64_t(s) + 1) * sectorSize;
    // The last run is cut to the bytes left: a 1200-byte stream in sectors 4, 5 and 7 gives (2560,
    // 1024) and (4096, 176).
    const std::uint64_t n = std::min({sectorSize, left, std::uint64_t(FData.size()) - off});
    if (n < std::min(sectorSize, left)) Fail(QStringLiteral("流比声明的长度短"));
    // A sector directly following the previous run extends that run instead of starting a new one.
    if (!out.empty() && out.back().first + out.back().second == off) out.back().second += n;
    else out.push_back({off, n});
    left -= n;
  }
  return out;
}

// Fails rather than returning empty when the name is absent; the result may point into FData's
// buffer, as ReadEntry describes.
QByteArray TCompoundFile::ReadStream(const QString &AName) const {
  const int i = FindRootStream(AName);
  if (i < 0) Fail(QStringLiteral("找不到流 %1").arg(AName));
  return ReadEntry(FEntries[size_t(i)]);
}

// Large streams come from regular sectors through FFat; small ones from 64-byte mini sectors of
// FMiniStream through FMiniFat.
QByteArray TCompoundFile::ReadEntry(const TEntry &e) const {
  if (e.Size == 0) return QByteArray();
  if (e.Size >= FMiniCutoff) {
    // A stream stored in consecutive sectors (as writers lay them out) is handed out in place.
    const std::uint64_t sectorSize = 1u << FSectorShift;
    const std::uint64_t count = (e.Size + sectorSize - 1) / sectorSize;
    // The fast path needs a chain of exactly count sectors, each numbered one above the last, and
    // the whole stream inside the file.
    if (count <= FSectorCount && e.Start < FFat.size()) {
      const std::vector<std::uint32_t> chain = Chain(e.Start, FFat, count);
      bool consecutive = chain.size() == count;
      for (size_t k = 1; k < chain.size() && consecutive; ++k) consecutive = chain[k] == chain[k - 1] + 1;
      const std::uint64_t off = (std::uint64_t(e.Start) + 1) * sectorSize;
      // fromRawData copies nothing: the result refers to FData's buffer and stays valid only while
      // that buffer lives.
      if (consecutive && off + e.Size <= std::uint64_t(FData.size()))
        return QByteArray::fromRawData(FData.constData() + off, qsizetype(e.Size));
    }
    return ReadChain(e.Start, e.Size);
  }
  // Mini sector s starts at byte s * 64 of the mini stream; each one must lie wholly inside it.
  const std::uint64_t mini = 1u << FMiniShift;
  const std::vector<std::uint32_t> chain = Chain(e.Start, FMiniFat, (e.Size + mini - 1) / mini);
  QByteArray out;
  out.reserve(qsizetype(e.Size));
  for (std::uint32_t s : chain) {
    const std::uint64_t off = std::uint64_t(s) * mini;
    if (off + mini > std::uint64_t(FMiniStream.size())) Fail(QStringLiteral("小流扇区超出范围"));
    out.append(FMiniStream.constData() + off, qsizetype(mini));
  }
  if (std::uint64_t(out.size()) < e.Size) Fail(QStringLiteral("流比声明的长度短"));
  out.truncate(qsizetype(e.Size));
  return out;
}

// ---------------------------------------------------------------- writing

namespace {

// Both write into bytes already allocated in A; nothing is appended.
void Put32(QByteArray &A, qsizetype AOff, std::uint32_t AV) { qToLittleEndian(AV, A.data() + AOff); }
void Put16(QByteArray &A, qsizetype AOff, std::uint16_t AV) { qToLittleEndian(AV, A.data() + AOff); }

} // namespace

// Lays out a flat compound file: every pair becomes a stream directly under the root, in the given
// order.
QByteArray WriteCompoundFile(const std::vector<std::pair<QString, QByteArray>> &AStreams) {
  std::vector<TCompoundItem> items;
  for (const auto &[name, data] : AStreams) items.push_back({name, false, QByteArray(), data});
  return WriteCompoundTree(items);
}

// Item paths use '/' between levels; storages named only by a path are created as needed, and
// ARootClsid goes into the root entry.
QByteArray WriteCompoundTree(const std::vector<TCompoundItem> &AItems, const QByteArray &ARootClsid) {
  // The writer always uses version 3 sizes: 512-byte sectors, 64-byte mini sectors and a 4096-byte
  // cutoff.
  constexpr std::uint32_t sec = 512, mini = 64, cutoff = 4096;
  // Directory entries: the root, the items in order, then storages only implied by a path.
  struct TNode {
    QString Name;
    int Type = 2; // 1 storage, 2 stream, 5 root
    QByteArray Clsid;
    const QByteArray *Data = nullptr;
    int Parent = 0;
    std::vector<int> Kids;
    std::uint32_t Left = KNoStream, Right = KNoStream, Child = KNoStream, Start = KEndOfChain;
    std::uint64_t Size = 0;
  };
  // Node order is directory order: root at 0, items from 1 in input order, then implied storages
  // as they are met.
  std::vector<TNode> nodes(1);
  nodes[0].Name = QStringLiteral("Root Entry");
  nodes[0].Type = 5;
  nodes[0].Clsid = ARootClsid;
  // Keys are upper-cased, so "Foo" and "FOO" resolve to one storage.
  QHash<QString, int> byPath; // upper-case path -> node
  std::vector<std::pair<int, QStringList>> pending;
  for (const TCompoundItem &item : AItems) {
    TNode n;
    n.Type = item.Storage ? 1 : 2;
    n.Clsid = item.Clsid;
    n.Data = item.Storage ? nullptr : &item.Data;
    const QStringList parts = item.Path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Names are cut to 31 characters so that, with the terminating NUL, they fit the 64-byte name
    // field; an empty path gives an empty name under the root.
    n.Name = parts.isEmpty() ? QString() : parts.last().left(31);
    nodes.push_back(n);
    pending.push_back({int(nodes.size() - 1), parts});
  }
  // Explicit storages are registered before any path is resolved, so a stream listed before its
  // storage still finds it.
  for (const auto &[index, parts] : pending)
    if (nodes[size_t(index)].Type == 1) byPath.insert(parts.join(QLatin1Char('/')).toUpper(), index);
  // Each path prefix reuses a registered storage or creates a new one; the item is then attached
  // to the last prefix's node.
  for (const auto &[index, parts] : pending) {
    int parent = 0;
    QString path;
    for (qsizetype k = 0; k + 1 < parts.size(); ++k) {
      path += (k ? QStringLiteral("/") : QString()) + parts[k];
      auto it = byPath.find(path.toUpper());
      if (it == byPath.end()) {
        TNode s;
        s.Name = parts[k].left(31);
        s.Type = 1;
        s.Parent = parent;
        nodes.push_back(s);
        it = byPath.insert(path.toUpper(), int(nodes.size() - 1));
        nodes[size_t(parent)].Kids.push_back(it.value());
      }
      parent = it.value();
    }
    nodes[size_t(index)].Parent = parent;
    nodes[size_t(parent)].Kids.push_back(index);
  }

  // Sector plan: FAT, DIFAT, directory, large streams in order, mini FAT, mini stream.
  std::uint64_t bigSectors = 0, miniSectors = 0;
  // Streams of at least 4096 bytes take whole 512-byte sectors; smaller ones take 64-byte mini
  // sectors. A 100-byte stream takes 2 mini sectors, a 5000-byte one 10 sectors.
  for (TNode &n : nodes) {
    if (n.Type != 2) continue;
    n.Size = std::uint64_t(n.Data->size());
    if (n.Size >= cutoff) bigSectors += (n.Size + sec - 1) / sec;
    else miniSectors += (n.Size + mini - 1) / mini;
  }
  // Four 128-byte entries fit one directory sector; the mini FAT holds 128 entries per sector, and
  // the mini stream packs 8 mini sectors per sector.
  const std::uint64_t dirSectors = (nodes.size() + 3) / 4;
  const std::uint64_t miniFatSectors = (miniSectors + 127) / 128;
  const std::uint64_t miniStreamSectors = (miniSectors * mini + sec - 1) / sec;
  const std::uint64_t dataSectors = bigSectors + miniFatSectors + miniStreamSectors;
  // FAT and DIFAT sectors must also be described by the FAT.
  std::uint64_t fat = 1, difat = 0;
  // The FAT must also cover its own sectors and the DIFAT's, so counts are recomputed until they
  // stop changing. With 13 other sectors, fat = 1 gives 14 in total, which one FAT sector of 128
  // entries covers.
  for (;;) {
    const std::uint64_t total = dataSectors + dirSectors + fat + difat;
    const std::uint64_t needFat = (total + 127) / 128;
    // The header lists 109 FAT sectors; each further 127 need one DIFAT sector.
    const std::uint64_t needDifat = needFat > 109 ? (needFat - 109 + 126) / 127 : 0;
    if (needFat == fat && needDifat == difat) break;
    fat = needFat;
    difat = needDifat;
  }
  const std::uint64_t total = fat + difat + dirSectors + dataSectors;
  // The buffer starts zeroed, so unused entries, name tails and padding need no explicit writes.
  QByteArray out(qsizetype((total + 1) * sec), '\0');
  std::memcpy(out.data(), KMagic, 8);
  // Standard version 3 header fields: minor version 0x3E, major version 3, byte-order mark 0xFFFE,
  // sector shift 9, mini sector shift 6.
  Put16(out, 0x18, 0x3E);
  Put16(out, 0x1A, 3);
  Put16(out, 0x1C, 0xFFFE);
  Put16(out, 0x1E, 9);
  Put16(out, 0x20, 6);
  Put32(out, 0x2C, std::uint32_t(fat));
  // Sector order: FAT from 0, then DIFAT, directory, large streams, mini FAT and mini stream.
  const std::uint32_t dirStart = std::uint32_t(fat + difat);
  Put32(out, 0x30, dirStart);
  Put32(out, 0x38, cutoff);
  const std::uint64_t miniFatStart = dirStart + dirSectors + bigSectors;
  const std::uint64_t miniStreamStart = miniFatStart + miniFatSectors;
  Put32(out, 0x3C, miniFatSectors ? std::uint32_t(miniFatStart) : KEndOfChain);
  Put32(out, 0x40, std::uint32_t(miniFatSectors));
  Put32(out, 0x44, difat ? std::uint32_t(fat) : KEndOfChain);
  Put32(out, 0x48, std::uint32_t(difat));
  // Header DIFAT slots name FAT sectors 0 to 108; the remaining slots stay free.
  for (int i = 0; i < 109; ++i) Put32(out, 0x4C + 4 * i, std::uint64_t(i) < fat ? std::uint32_t(i) : KFree);
  // DIFAT sectors follow the FAT sectors.
  for (std::uint64_t d = 0; d < difat; ++d) {
    // DIFAT sector d lists FAT sector numbers from 109 + 127d on, and its last slot links to the
    // next DIFAT sector or ends the chain.
    const qsizetype base = qsizetype((fat + d + 1) * sec);
    for (std::uint32_t j = 0; j < 127; ++j) {
      const std::uint64_t idx = 109 + d * 127 + j;
      Put32(out, base + 4 * j, idx < fat ? std::uint32_t(idx) : KFree);
    }
    Put32(out, base + 4 * 127, d + 1 < difat ? std::uint32_t(fat + d + 1) : KEndOfChain);
  }
  // FAT and mini FAT.
  std::vector<std::uint32_t> table(size_t(fat * 128), KFree);
  // FAT and DIFAT sectors are marked with their special values rather than chained.
  for (std::uint64_t i = 0; i < fat; ++i) table[i] = KFatSector;
  for (std::uint64_t i = 0; i < difat; ++i) table[fat + i] = KDifSector;
  // Numbers ACount entries from AFirst as one consecutive chain ending in end-of-chain; a count of
  // zero writes nothing.
  auto chain = [](std::vector<std::uint32_t> &ATable, std::uint64_t AFirst, std::uint64_t ACount) {
    for (std::uint64_t i = 0; i < ACount; ++i)
      ATable[AFirst + i] = i + 1 < ACount ? std::uint32_t(AFirst + i + 1) : KEndOfChain;
  };
  chain(table, dirStart, dirSectors);
  chain(table, miniFatStart, miniFatSectors);
  chain(table, miniStreamStart, miniStreamSectors);
  std::vector<std::uint32_t> miniTable(size_t(miniFatSectors * 128), KFree);
  std::uint64_t nextBig = dirStart + dirSectors, nextMini = 0;
  for (TNode &n : nodes) {
    // Empty streams keep start end-of-chain and take no sectors.
    if (n.Type != 2 || n.Size == 0) continue;
    if (n.Size >= cutoff) {
      const std::uint64_t count = (n.Size + sec - 1) / sec;
      n.Start = std::uint32_t(nextBig);
      chain(table, nextBig, count);
      std::memcpy(out.data() + (nextBig + 1) * sec, n.Data->constData(), size_t(n.Size));
      nextBig += count;
    } else {
      const std::uint64_t count = (n.Size + mini - 1) / mini;
      n.Start = std::uint32_t(nextMini);
      chain(miniTable, nextMini, count);
      // Mini sectors are laid out one after another inside the mini stream's region.
      std::memcpy(out.data() + (miniStreamStart + 1) * sec + nextMini * mini, n.Data->constData(), size_t(n.Size));
      nextMini += count;
    }
  }
  // The root entry describes the mini stream; without small streams it keeps start end-of-chain
  // and size 0.
  if (miniSectors) {
    nodes[0].Start = std::uint32_t(miniStreamStart);
    nodes[0].Size = miniSectors * mini;
  }
  // FAT entry i goes to FAT sector i / 128, slot i % 128, which works because the FAT sectors are
  // sectors 0 to fat - 1.
  for (size_t i = 0; i < table.size(); ++i) Put32(out, qsizetype(((i / 128) + 1) * sec + (i % 128) * 4), table[i]);
  for (size_t i = 0; i < miniTable.size(); ++i)
    Put32(out, qsizetype((miniFatStart + 1 + i / 128) * sec + (i % 128) * 4), miniTable[i]);

  // Each storage's children as a balanced binary tree ordered by (length, upper-case name); all
  // nodes black, which the format allows (the tree is then a plain binary search tree).
  std::function<std::uint32_t(std::vector<int> &, size_t, size_t)> build = [&](std::vector<int> &AKids, size_t AFrom,
                                                                                size_t ATo) -> std::uint32_t {
    if (AFrom >= ATo) return KNoStream;
    // Taking the middle child as the subtree root keeps both sides within one node of each other
    // in size.
    const size_t mid = AFrom + (ATo - AFrom) / 2;
    TNode &n = nodes[size_t(AKids[mid])];
    n.Left = build(AKids, AFrom, mid);
    n.Right = build(AKids, mid + 1, ATo);
    return std::uint32_t(AKids[mid]);
  };
  // Children sort by name length first, then by upper-cased name; every storage, including the
  // root, gets a tree.
  for (TNode &n : nodes) {
    if (n.Kids.empty()) continue;
    std::sort(n.Kids.begin(), n.Kids.end(), [&](int a, int b) {
      const QString &x = nodes[size_t(a)].Name, &y = nodes[size_t(b)].Name;
      if (x.size() != y.size()) return x.size() < y.size();
      return x.toUpper() < y.toUpper();
    });
    n.Child = build(n.Kids, 0, n.Kids.size());
  }
  // Unused slots in the last directory sector get null links; their zero type marks them as empty.
  for (size_t i = 0; i < dirSectors * 4; ++i) {
    const qsizetype base = qsizetype((dirStart + 1) * sec + i * 128);
    if (i >= nodes.size()) {
      Put32(out, base + 0x44, KNoStream);
      Put32(out, base + 0x48, KNoStream);
      Put32(out, base + 0x4C, KNoStream);
      continue;
    }
    const TNode &n = nodes[i];
    if (!n.Name.isEmpty()) std::memcpy(out.data() + base, n.Name.utf16(), size_t(n.Name.size()) * 2);
    // The length counts the terminating NUL: "Root Entry" (10 characters) gives 22.
    Put16(out, base + 0x40, std::uint16_t((n.Name.size() + 1) * 2));
    out[base + 0x42] = char(n.Type);
    out[base + 0x43] = 1; // black
    Put32(out, base + 0x44, n.Left);
    Put32(out, base + 0x48, n.Right);
    Put32(out, base + 0x4C, n.Child);
    if (n.Clsid.size() == 16) std::memcpy(out.data() + base + 0x50, n.Clsid.constData(), 16);
    // Storages store start 0; streams store their first sector or mini sector, or end-of-chain
    // when empty.
    Put32(out, base + 0x74, n.Type == 1 ? 0 : n.Start);
    // Only the low 32 bits of the size are written, as version 3 entries define no more.
    Put32(out, base + 0x78, std::uint32_t(n.Size));
  }
  return out;
}
