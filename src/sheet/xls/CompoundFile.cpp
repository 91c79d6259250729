#include "sheet/xls/CompoundFile.h"

#include "core/Errors.h"

#include <QtEndian>
#include <algorithm>
#include <cstring>

namespace {

constexpr std::uint32_t KFree = 0xFFFFFFFF;
constexpr std::uint32_t KEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t KFatSector = 0xFFFFFFFD;
constexpr std::uint32_t KDifSector = 0xFFFFFFFC;
constexpr std::uint32_t KNoStream = 0xFFFFFFFF;
const char KMagic[8] = {'\xD0', '\xCF', '\x11', '\xE0', '\xA1', '\xB1', '\x1A', '\xE1'};

std::uint32_t U32(const char *AP) { return qFromLittleEndian<std::uint32_t>(AP); }
std::uint16_t U16(const char *AP) { return qFromLittleEndian<std::uint16_t>(AP); }

} // namespace

void TCompoundFile::Fail(const QString &AWhat) const {
  throw TFileFormatError(QStringLiteral("文件已损坏，无法读取（复合文档结构错误：%1）：%2").arg(AWhat, FFile), FFile);
}

TCompoundFile::TCompoundFile(const QByteArray &AData, const QString &AFileName)
    : FData(AData), FFile(AFileName) {
  if (FData.size() < 512 || std::memcmp(FData.constData(), KMagic, 8) != 0) Fail(QStringLiteral("文件头无效"));
  const char *h = FData.constData();
  FSectorShift = U16(h + 0x1E);
  FMiniShift = U16(h + 0x20);
  if (FSectorShift != 9 && FSectorShift != 12) Fail(QStringLiteral("扇区大小无效"));
  if (FMiniShift != 6) Fail(QStringLiteral("小扇区大小无效"));
  FMiniCutoff = U32(h + 0x38);
  if (FMiniCutoff != 4096) FMiniCutoff = 4096;
  const std::uint64_t sectorSize = 1u << FSectorShift;
  FSectorCount = (std::uint64_t(FData.size()) + sectorSize - 1) / sectorSize - 1;
  const std::uint32_t fatSectors = U32(h + 0x2C);
  const std::uint32_t firstDir = U32(h + 0x30);
  const std::uint32_t firstMiniFat = U32(h + 0x3C);
  const std::uint32_t miniFatSectors = U32(h + 0x40);
  std::uint32_t difat = U32(h + 0x44);
  const std::uint32_t difatSectors = U32(h + 0x48);
  if (fatSectors > FSectorCount) Fail(QStringLiteral("FAT 扇区数超出文件"));

  // The FAT's own sectors: 109 in the header, the rest in the DIFAT chain.
  std::vector<std::uint32_t> fatList;
  fatList.reserve(fatSectors);
  for (int i = 0; i < 109 && fatList.size() < fatSectors; ++i) fatList.push_back(U32(h + 0x4C + 4 * i));
  const std::uint32_t perDifat = std::uint32_t(sectorSize / 4) - 1;
  std::uint32_t visited = 0;
  while (fatList.size() < fatSectors) {
    if (difat >= FSectorCount || ++visited > difatSectors + 1 || visited > FSectorCount)
      Fail(QStringLiteral("DIFAT 链无效"));
    const char *s = h + (std::uint64_t(difat) + 1) * sectorSize;
    for (std::uint32_t i = 0; i < perDifat && fatList.size() < fatSectors; ++i) fatList.push_back(U32(s + 4 * i));
    difat = U32(s + 4 * perDifat);
  }
  FFat.reserve(fatList.size() * (sectorSize / 4));
  for (std::uint32_t sec : fatList) {
    if (sec >= FSectorCount) Fail(QStringLiteral("FAT 扇区号超出文件"));
    const std::uint64_t off = (std::uint64_t(sec) + 1) * sectorSize;
    const qsizetype avail = qsizetype(std::min<std::uint64_t>(sectorSize, std::uint64_t(FData.size()) - off));
    for (qsizetype i = 0; i + 4 <= avail; i += 4) FFat.push_back(U32(h + off + std::uint64_t(i)));
    for (qsizetype i = avail; i < qsizetype(sectorSize); i += 4) FFat.push_back(KFree);
  }

  // Directory.
  const QByteArray dir = ReadChain(firstDir, ~std::uint64_t(0));
  const int count = int(dir.size() / 128);
  FEntries.resize(size_t(count));
  for (int i = 0; i < count; ++i) {
    const char *e = dir.constData() + i * 128;
    TEntry &t = FEntries[size_t(i)];
    const int nameBytes = qBound(0, int(U16(e + 0x40)), 64);
    t.Name = QString::fromUtf16(reinterpret_cast<const char16_t *>(e), qMax(0, nameBytes / 2 - 1));
    if (qsizetype nul = t.Name.indexOf(QChar(0)); nul >= 0) t.Name.truncate(nul);
    t.Type = static_cast<unsigned char>(e[0x42]);
    t.Left = U32(e + 0x44);
    t.Right = U32(e + 0x48);
    t.Child = U32(e + 0x4C);
    t.Start = U32(e + 0x74);
    t.Size = U32(e + 0x78);
    if (FSectorShift == 12) t.Size |= std::uint64_t(U32(e + 0x7C)) << 32;
  }
  if (FEntries.empty() || FEntries[0].Type != 5) Fail(QStringLiteral("缺少根目录项"));

  // Mini FAT and mini stream (only when some stream needs them).
  if (miniFatSectors > 0 && firstMiniFat != KEndOfChain && firstMiniFat != KFree) {
    const QByteArray mf = ReadChain(firstMiniFat, ~std::uint64_t(0));
    FMiniFat.resize(size_t(mf.size() / 4));
    for (size_t i = 0; i < FMiniFat.size(); ++i) FMiniFat[i] = U32(mf.constData() + 4 * i);
    if (FEntries[0].Size > 0) FMiniStream = ReadChain(FEntries[0].Start, FEntries[0].Size);
  }
}

std::vector<std::uint32_t> TCompoundFile::Chain(std::uint32_t AStart, const std::vector<std::uint32_t> &AFat,
                                                std::uint64_t AMaxSectors) const {
  std::vector<std::uint32_t> out;
  std::uint32_t s = AStart;
  while (s != KEndOfChain) {
    if (s >= AFat.size()) Fail(QStringLiteral("扇区链指向文件之外"));
    // A chain longer than the table itself is a loop.
    if (out.size() >= AFat.size() || out.size() >= AMaxSectors) Fail(QStringLiteral("扇区链成环"));
    out.push_back(s);
    s = AFat[s];
    if (s == KFree || s == KFatSector || s == KDifSector) Fail(QStringLiteral("扇区链中断"));
  }
  return out;
}

QByteArray TCompoundFile::ReadChain(std::uint32_t AStart, std::uint64_t ASize) const {
  const std::uint64_t sectorSize = 1u << FSectorShift;
  const std::uint64_t maxSectors = ASize == ~std::uint64_t(0) ? FSectorCount + 1 : (ASize + sectorSize - 1) / sectorSize;
  if (ASize != ~std::uint64_t(0) && maxSectors > FSectorCount) Fail(QStringLiteral("流的长度超出文件"));
  if (AStart == KEndOfChain && (ASize == 0 || ASize == ~std::uint64_t(0))) return QByteArray();
  const std::vector<std::uint32_t> chain = Chain(AStart, FFat, maxSectors);
  QByteArray out;
  out.reserve(qsizetype(chain.size() * sectorSize));
  for (std::uint32_t s : chain) {
    if (s >= FSectorCount) Fail(QStringLiteral("扇区号超出文件"));
    const std::uint64_t off = (std::uint64_t(s) + 1) * sectorSize;
    const std::uint64_t n = std::min<std::uint64_t>(sectorSize, std::uint64_t(FData.size()) - off);
    out.append(FData.constData() + off, qsizetype(n));
    if (n < sectorSize) out.append(qsizetype(sectorSize - n), '\0');
  }
  if (ASize != ~std::uint64_t(0)) {
    if (std::uint64_t(out.size()) < ASize) Fail(QStringLiteral("流比声明的长度短"));
    out.truncate(qsizetype(ASize));
  }
  return out;
}

std::vector<int> TCompoundFile::RootChildren() const {
  std::vector<int> out;
  std::vector<std::uint32_t> stack;
  std::vector<bool> seen(FEntries.size(), false);
  if (FEntries[0].Child != KNoStream) stack.push_back(FEntries[0].Child);
  while (!stack.empty()) {
    const std::uint32_t i = stack.back();
    stack.pop_back();
    if (i >= FEntries.size() || seen[i]) continue; // a loop in the tree: each entry once
    seen[i] = true;
    out.push_back(int(i));
    const TEntry &e = FEntries[i];
    if (e.Left != KNoStream) stack.push_back(e.Left);
    if (e.Right != KNoStream) stack.push_back(e.Right);
  }
  return out;
}

QStringList TCompoundFile::RootEntryNames() const {
  QStringList out;
  for (int i : RootChildren()) out << FEntries[size_t(i)].Name;
  return out;
}

int TCompoundFile::FindRootStream(const QString &AName) const {
  for (int i : RootChildren()) {
    const TEntry &e = FEntries[size_t(i)];
    if (e.Type == 2 && e.Name.compare(AName, Qt::CaseInsensitive) == 0) return i;
  }
  return -1;
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> TCompoundFile::StreamExtents(const QString &AName) const {
  const int i = FindRootStream(AName);
  if (i < 0) Fail(QStringLiteral("找不到流 %1").arg(AName));
  const TEntry &e = FEntries[size_t(i)];
  std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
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
    const std::uint64_t n = std::min({sectorSize, left, std::uint64_t(FData.size()) - off});
    if (n < std::min(sectorSize, left)) Fail(QStringLiteral("流比声明的长度短"));
    if (!out.empty() && out.back().first + out.back().second == off) out.back().second += n;
    else out.push_back({off, n});
    left -= n;
  }
  return out;
}

QByteArray TCompoundFile::ReadStream(const QString &AName) const {
  const int i = FindRootStream(AName);
  if (i < 0) Fail(QStringLiteral("找不到流 %1").arg(AName));
  const TEntry &e = FEntries[size_t(i)];
  if (e.Size == 0) return QByteArray();
  if (e.Size >= FMiniCutoff) {
    // A stream stored in consecutive sectors (as writers lay them out) is handed out in place.
    const std::uint64_t sectorSize = 1u << FSectorShift;
    const std::uint64_t count = (e.Size + sectorSize - 1) / sectorSize;
    if (count <= FSectorCount && e.Start < FFat.size()) {
      const std::vector<std::uint32_t> chain = Chain(e.Start, FFat, count);
      bool consecutive = chain.size() == count;
      for (size_t i = 1; i < chain.size() && consecutive; ++i) consecutive = chain[i] == chain[i - 1] + 1;
      const std::uint64_t off = (std::uint64_t(e.Start) + 1) * sectorSize;
      if (consecutive && off + e.Size <= std::uint64_t(FData.size()))
        return QByteArray::fromRawData(FData.constData() + off, qsizetype(e.Size));
    }
    return ReadChain(e.Start, e.Size);
  }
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

void Put32(QByteArray &A, qsizetype AOff, std::uint32_t AV) { qToLittleEndian(AV, A.data() + AOff); }
void Put16(QByteArray &A, qsizetype AOff, std::uint16_t AV) { qToLittleEndian(AV, A.data() + AOff); }

} // namespace

QByteArray WriteCompoundFile(const std::vector<std::pair<QString, QByteArray>> &AStreams) {
  constexpr std::uint32_t sec = 512;
  // Streams padded to the cutoff, each in whole sectors.
  std::vector<std::uint64_t> sizes, counts;
  std::uint64_t dataSectors = 0;
  for (const auto &s : AStreams) {
    const std::uint64_t size = std::max<std::uint64_t>(std::uint64_t(s.second.size()), 4096);
    sizes.push_back(size);
    counts.push_back((size + sec - 1) / sec);
    dataSectors += counts.back();
  }
  const std::uint64_t entries = AStreams.size() + 1;
  const std::uint64_t dirSectors = (entries + 3) / 4;
  // FAT and DIFAT sectors must also be described by the FAT.
  std::uint64_t fat = 1, difat = 0;
  for (;;) {
    const std::uint64_t total = dataSectors + dirSectors + fat + difat;
    const std::uint64_t needFat = (total + 127) / 128;
    const std::uint64_t needDifat = needFat > 109 ? (needFat - 109 + 126) / 127 : 0;
    if (needFat == fat && needDifat == difat) break;
    fat = needFat;
    difat = needDifat;
  }
  const std::uint64_t total = fat + difat + dirSectors + dataSectors;
  QByteArray out(qsizetype((total + 1) * sec), '\0');
  std::memcpy(out.data(), KMagic, 8);
  Put16(out, 0x18, 0x3E);
  Put16(out, 0x1A, 3);
  Put16(out, 0x1C, 0xFFFE);
  Put16(out, 0x1E, 9);
  Put16(out, 0x20, 6);
  Put32(out, 0x2C, std::uint32_t(fat));
  const std::uint32_t dirStart = std::uint32_t(fat + difat);
  Put32(out, 0x30, dirStart);
  Put32(out, 0x38, 4096);
  Put32(out, 0x3C, KEndOfChain);
  Put32(out, 0x40, 0);
  Put32(out, 0x44, difat ? std::uint32_t(fat) : KEndOfChain);
  Put32(out, 0x48, std::uint32_t(difat));
  for (int i = 0; i < 109; ++i) Put32(out, 0x4C + 4 * i, std::uint64_t(i) < fat ? std::uint32_t(i) : KFree);
  // DIFAT sectors follow the FAT sectors.
  for (std::uint64_t d = 0; d < difat; ++d) {
    const qsizetype base = qsizetype((fat + d + 1) * sec);
    for (std::uint32_t j = 0; j < 127; ++j) {
      const std::uint64_t idx = 109 + d * 127 + j;
      Put32(out, base + 4 * j, idx < fat ? std::uint32_t(idx) : KFree);
    }
    Put32(out, base + 4 * 127, d + 1 < difat ? std::uint32_t(fat + d + 1) : KEndOfChain);
  }
  // FAT.
  std::vector<std::uint32_t> table(size_t(fat * 128), KFree);
  for (std::uint64_t i = 0; i < fat; ++i) table[i] = KFatSector;
  for (std::uint64_t i = 0; i < difat; ++i) table[fat + i] = KDifSector;
  auto chain = [&](std::uint64_t AFirst, std::uint64_t ACount) {
    for (std::uint64_t i = 0; i < ACount; ++i)
      table[AFirst + i] = i + 1 < ACount ? std::uint32_t(AFirst + i + 1) : KEndOfChain;
  };
  chain(dirStart, dirSectors);
  std::vector<std::uint32_t> starts;
  std::uint64_t next = dirStart + dirSectors;
  for (size_t i = 0; i < AStreams.size(); ++i) {
    starts.push_back(std::uint32_t(next));
    chain(next, counts[i]);
    std::memcpy(out.data() + (next + 1) * sec, AStreams[i].second.constData(), size_t(AStreams[i].second.size()));
    next += counts[i];
  }
  for (size_t i = 0; i < table.size(); ++i) Put32(out, qsizetype(((i / 128) + 1) * sec + (i % 128) * 4), table[i]);
  // Directory: the root, then the streams as a chain of right siblings (all black, which keeps
  // the red-black rules; readers accept any valid binary tree).
  auto entry = [&](std::uint64_t AIndex, const QString &AName, int AType, std::uint32_t ARight,
                   std::uint32_t AChild, std::uint32_t AStart, std::uint64_t ASize) {
    const qsizetype base = qsizetype((dirStart + 1) * sec + AIndex * 128);
    const QString name = AName.left(31);
    std::memcpy(out.data() + base, name.utf16(), size_t(name.size()) * 2);
    Put16(out, base + 0x40, std::uint16_t((name.size() + 1) * 2));
    out[base + 0x42] = char(AType);
    out[base + 0x43] = 1;
    Put32(out, base + 0x44, KNoStream);
    Put32(out, base + 0x48, ARight);
    Put32(out, base + 0x4C, AChild);
    Put32(out, base + 0x74, AStart);
    Put32(out, base + 0x78, std::uint32_t(ASize));
  };
  // Siblings must be ordered by (length, upper-case name); the right chain is built in that order.
  std::vector<size_t> order(AStreams.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const QString &x = AStreams[a].first, &y = AStreams[b].first;
    if (x.size() != y.size()) return x.size() < y.size();
    return x.toUpper() < y.toUpper();
  });
  entry(0, QStringLiteral("Root Entry"), 5, KNoStream, order.empty() ? KNoStream : std::uint32_t(order[0] + 1),
        KEndOfChain, 0);
  for (size_t k = 0; k < order.size(); ++k) {
    const size_t i = order[k];
    entry(i + 1, AStreams[i].first, 2, k + 1 < order.size() ? std::uint32_t(order[k + 1] + 1) : KNoStream,
          KNoStream, starts[i], sizes[i]);
  }
  for (std::uint64_t i = entries; i < dirSectors * 4; ++i) {
    const qsizetype base = qsizetype((dirStart + 1) * sec + i * 128);
    Put32(out, base + 0x44, KNoStream);
    Put32(out, base + 0x48, KNoStream);
    Put32(out, base + 0x4C, KNoStream);
  }
  return out;
}
