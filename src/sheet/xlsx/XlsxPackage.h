#pragma once
// The package layer of .xlsx files and the only code that touches libzip (the engine and the
// scan's fast reader alike): opens a package for reading (members found without regard to letter
// case, read whole, streamed in chunks or pulled piece by piece, all under one set of
// decompression limits, checksums and error types) and writes a new one (members from bytes or produced on
// demand while the archive is written). Members of moderate size are inflated and deflated whole
// with libdeflate, larger ones inflate through zlib in a stream and deflate in blocks, so a huge
// sheet never sits in memory as XML. Members are deflated on a small pool of threads; the bytes
// written depend on the members alone.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

struct zip;
struct zip_file;

class TZipReader;

// One member read front to back in pieces, for readers that stop early (the scan's fast reader
// looks at the first bytes of a sheet only). Deflated members are inflated here with zlib from
// the raw data, so each Read inflates just the bytes it returns; the checksum is checked when a
// member has been read to its end. The package's decompression limits apply as for Stream.
class TZipStream {
public:
  TZipStream(const TZipStream &) = delete;
  TZipStream &operator=(const TZipStream &) = delete;
  ~TZipStream();
  // Appends up to ACount bytes to ABuffer; returns how many were appended (0 at the end).
  // Throws TFileFormatError when the data is corrupt or inflates beyond the limits.
  qint64 Read(QByteArray &ABuffer, qint64 ACount);
  // The member's uncompressed size as the archive's directory states it (a hint only).
  quint64 Size() const { return FSize; }

private:
  friend class TZipReader;
  TZipStream(const TZipReader &AReader, const QString &AName, zip_file *AFile, quint64 ASize, qint64 ALimit,
             bool ARawDeflate, bool AHasCrc, quint32 ACrc);
  qint64 ReadDecoded(char *AOut, qint64 ACount);
  qint64 ReadInflated(char *AOut, qint64 ACount);
  [[noreturn]] void Fail(const QString &AWhy) const;

  const TZipReader &FReader;
  QString FName;
  zip_file *FFile = nullptr;
  quint64 FSize = 0;
  qint64 FLimit = 0, FTotal = 0;
  bool FHasCrc = false;
  quint32 FCrc = 0, FRunningCrc = 0;
  struct TInflate;
  std::unique_ptr<TInflate> FInflate; // set for deflated members
};

class TZipReader {
public:
  // Opens the package in AData, or the file APath when AData is null; throws TFileFormatError
  // (not a ZIP package, truncated) or TFileIoError.
  TZipReader(const QByteArray *AData, const QString &APath);
  ~TZipReader();
  TZipReader(const TZipReader &) = delete;
  TZipReader &operator=(const TZipReader &) = delete;

  // Stored member names in archive order (directories left out).
  const QStringList &MemberNames() const { return FNames; }
  // The stored name of a member ("xl/workbook.xml", a leading '/' ignored, letter case ignored);
  // empty when there is none.
  QString Find(const QString &AName) const;
  // The whole member, decompressed; throws when it is missing, corrupt or larger than ALimit.
  QByteArray Read(const QString &AStoredName, qint64 ALimit = 256ll << 20) const;
  // Streams the decompressed member through AConsume in large chunks. A chunk is the consumer's
  // to change (parsers working in place) until it returns.
  void Stream(const QString &AStoredName,
              const std::function<void(char *, qsizetype)> &AConsume) const;
  qint64 UncompressedSize(const QString &AStoredName) const;
  // The member as a stream read in pieces (see TZipStream); throws when it cannot be opened.
  std::unique_ptr<TZipStream> OpenStream(const QString &AStoredName) const;
  const QString &Path() const { return FPath; }

private:
  friend class TZipStream;
  qint64 IndexOf(const QString &AStoredName) const;
  // Inflates a deflated member of moderate size in one call and hands it on; false when the member
  // does not qualify (stored, encrypted, large, or its stated size is wrong), for the streaming path.
  bool StreamWhole(const QString &AStoredName, qint64 AIndex, const struct zip_stat &AStat, qint64 ALimit,
                   const std::function<void(char *, qsizetype)> &AConsume) const;
  [[noreturn]] void Fail(const QString &AMember, const QString &AWhy) const;
  zip *FZip = nullptr;
  QByteArray FData; // keeps in-memory bytes alive for libzip
  QString FPath;
  QStringList FNames;
  QHash<QString, qint64> FIndex; // lower-case name -> index
  mutable qint64 FTotalRead = 0;
};

// Package names (the one rule for every reader of a package, the engine's and the scan's).
// "xl/worksheets/sheet1.xml" -> "xl/worksheets/_rels/sheet1.xml.rels".
QString RelsPartName(const QString &APart);
// The part a relationship target names, relative to the part that holds the relationship
// ("../x", "./x" and "/x" resolved, '\\' taken as '/'); no leading '/'.
QString ResolveTarget(const QString &ASourcePart, const QString &ATarget);

class TZipWriter {
public:
  // Fills a buffer of at most ASize bytes; returns how many were written, 0 at the end.
  using TProducer = std::function<qsizetype(char *ABuffer, qsizetype ASize)>;

  // Writes to the file APath, or into *AOut when APath is null.
  TZipWriter(const QString *APath, QByteArray *AOut);
  ~TZipWriter();
  void AddBytes(const QString &AName, const QByteArray &AData);
  // A producer is pulled when the archive is written, on the thread that calls Commit; the
  // deflating runs on a few worker threads.
  void AddProducer(const QString &AName, TProducer AProducer);
  // Members up to this size (default 64 MB) are deflated in one piece, larger ones in blocks of
  // 4 MB so their text never sits whole in memory.
  void SetWholeDeflateLimit(qint64 ABytes);
  // Writes the archive; throws TFileIoError on failure.
  void Commit();

private:
  struct TState;
  std::unique_ptr<TState> FState;
};
