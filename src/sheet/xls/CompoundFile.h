#pragma once
// The OLE compound file container of .xls workbooks: a small file system of sectors, a FAT, a
// directory tree and a mini stream. The reader checks every chain and size against the file (a
// hostile file gives TFileFormatError, never a loop or an allocation beyond the file's size); the
// writer lays out plain version-3 files with 512-byte sectors.
//
// Usage:
//   TCompoundFile cf(bytes, fileName);            // throws TFileFormatError
//   if (cf.HasStream("Workbook")) QByteArray biff = cf.ReadStream("Workbook");
//   QByteArray out = WriteCompoundFile({{"Workbook", biff}});
//   for (const TCompoundItem &i : cf.Items()) ...     // every storage and stream, with its path
//
// Caveats: only streams directly under the root storage are addressed by name (that is where
// workbooks keep theirs); names compare without regard to letter case. Items() reaches every
// entry of the tree (a VBA project's storages, document properties) so that a writer can carry
// them over.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

// One storage or stream of a compound file, named by its path from the root storage with "/"
// between the names ("_VBA_PROJECT_CUR/VBA/dir"; the format allows no "/" inside a name).
struct TCompoundItem {
  QString Path;
  bool Storage = false;
  QByteArray Clsid; // 16 bytes, or empty for none
  QByteArray Data;  // a stream's bytes
};

class TCompoundFile {
public:
  // Parses the header, FAT and directory of AData (which must outlive this object).
  TCompoundFile(const QByteArray &AData, const QString &AFileName);

  // Names of the entries directly under the root storage (streams and storages).
  QStringList RootEntryNames() const;
  bool HasStream(const QString &AName) const { return FindRootStream(AName) >= 0; }
  // The stream's bytes; throws TFileFormatError when its chain is broken. A stream in consecutive
  // sectors shares the file's bytes (no copy): use it only while the file data lives.
  QByteArray ReadStream(const QString &AName) const;

  // Where a stream's bytes lie in the file: (file offset, length) of each run of consecutive
  // sectors, in stream order, checked against the file. Empty for a stream kept in the mini stream
  // (read those with ReadStream). Lets a reader walk a large stream without copying it.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> StreamExtents(const QString &AName) const;

  // Every storage and stream below the root, each storage before what it holds, with the bytes of
  // the streams for which AWantData says yes (given the path). Throws TFileFormatError for a broken
  // chain of a stream asked for.
  std::vector<TCompoundItem> Items(const std::function<bool(const QString &)> &AWantData) const;
  // The root storage's class id (16 bytes).
  QByteArray RootClsid() const { return FEntries[0].Clsid; }

private:
  struct TEntry {
    QString Name;
    int Type = 0; // 1 storage, 2 stream, 5 root
    std::uint32_t Left = 0xFFFFFFFF, Right = 0xFFFFFFFF, Child = 0xFFFFFFFF;
    std::uint32_t Start = 0;
    std::uint64_t Size = 0;
    QByteArray Clsid;
  };
  [[noreturn]] void Fail(const QString &AWhat) const;
  std::vector<std::uint32_t> Chain(std::uint32_t AStart, const std::vector<std::uint32_t> &AFat,
                                   std::uint64_t AMaxSectors) const;
  QByteArray ReadChain(std::uint32_t AStart, std::uint64_t ASize) const;
  int FindRootStream(const QString &AName) const;
  std::vector<int> RootChildren() const { return Children(0); }
  std::vector<int> Children(int AStorage) const;
  QByteArray ReadEntry(const TEntry &AEntry) const;

  const QByteArray &FData;
  QString FFile;
  int FSectorShift = 9;
  int FMiniShift = 6;
  std::uint32_t FMiniCutoff = 4096;
  std::uint64_t FSectorCount = 0;
  std::vector<std::uint32_t> FFat;
  std::vector<std::uint32_t> FMiniFat;
  std::vector<TEntry> FEntries;
  QByteArray FMiniStream;
};

// A compound file holding the given streams under its root, in order. Streams shorter than the
// mini-stream cutoff (4096 bytes) live in the mini stream.
QByteArray WriteCompoundFile(const std::vector<std::pair<QString, QByteArray>> &AStreams);
// A compound file holding a tree: storages and streams by path, in order (a storage missing from
// the list is made when something under it is given). ARootClsid: 16 bytes or empty. Directory entries are
// numbered in list order after the root, and large streams laid out in list order after the
// directory, so the first large stream starts right behind it.
QByteArray WriteCompoundTree(const std::vector<TCompoundItem> &AItems, const QByteArray &ARootClsid = QByteArray());
