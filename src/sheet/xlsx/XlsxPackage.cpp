#include "sheet/xlsx/XlsxPackage.h"
#include "platform/SystemErrors.h"

#include "core/Errors.h"
#include "core/FileSafety.h"
#include "platform/FileOps.h"

#include <QFile>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <cstring>
#include <libdeflate.h>
#include <list>
#include <zip.h>
#include <zlib.h>

namespace {

// Decompressed bytes one package may produce in all. Generous for real workbooks (a full
// million-row sheet is well below), but stops archives built to inflate without end.
constexpr qint64 KMaxTotalInflated = 6ll << 30;
// A single member may inflate to the larger of this floor and KMaxRatio times its compressed
// size: sheets of real workbooks compress 5-50 fold, deflate bombs a thousandfold.
constexpr qint64 KMemberFloor = 512ll << 20;
constexpr qint64 KMaxRatio = 250;
constexpr qint64 KChunk = 1 << 20;
// Deflated members up to this size are inflated in one call from their raw bytes (several times
// faster than zlib's streaming inflate); larger ones stream, so a huge sheet never sits whole in
// memory.
constexpr qint64 KWholeInflateMax = 64ll << 20;

// A libdeflate decompressor or compressor per thread, made on first use: reading and saving run on
// worker threads as well as the main one.
libdeflate_decompressor *Decompressor() {
  thread_local std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor *)> d(
      libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
  return d.get();
}

// libzip describes its failures in English; the user reads them in Chinese. ASystemCode is the
// system error behind a read, write or open failure (0 when there is none).
QString ZipErrorText(int ACode, int ASystemCode = 0) {
  QString text;
  switch (ACode) {
  case ZIP_ER_OK: text = QStringLiteral("没有错误"); break;
  case ZIP_ER_MULTIDISK: text = QStringLiteral("不支持分卷压缩包"); break;
  case ZIP_ER_RENAME: text = QStringLiteral("无法重命名临时文件"); break;
  case ZIP_ER_CLOSE: text = QStringLiteral("关闭压缩包失败"); break;
  case ZIP_ER_SEEK: text = QStringLiteral("文件定位失败"); break;
  case ZIP_ER_READ: text = QStringLiteral("读取失败"); break;
  case ZIP_ER_WRITE: text = QStringLiteral("写入失败"); break;
  case ZIP_ER_CRC: text = QStringLiteral("校验和不符，数据已损坏"); break;
  case ZIP_ER_ZIPCLOSED: text = QStringLiteral("压缩包已关闭"); break;
  case ZIP_ER_NOENT: text = QStringLiteral("压缩包中没有该成员"); break;
  case ZIP_ER_EXISTS: text = QStringLiteral("文件已存在"); break;
  case ZIP_ER_OPEN: text = QStringLiteral("无法打开文件"); break;
  case ZIP_ER_TMPOPEN: text = QStringLiteral("无法创建临时文件"); break;
  case ZIP_ER_ZLIB: text = QStringLiteral("解压缩出错，数据已损坏"); break;
  case ZIP_ER_MEMORY: text = QStringLiteral("内存不足"); break;
  case ZIP_ER_CHANGED: text = QStringLiteral("成员已被修改"); break;
  case ZIP_ER_COMPNOTSUPP: text = QStringLiteral("不支持的压缩方式"); break;
  case ZIP_ER_EOF: text = QStringLiteral("文件意外结束，数据不完整"); break;
  case ZIP_ER_INVAL: text = QStringLiteral("参数无效"); break;
  case ZIP_ER_NOZIP: text = QStringLiteral("不是 ZIP 压缩包"); break;
  case ZIP_ER_INTERNAL: text = QStringLiteral("压缩库内部错误"); break;
  case ZIP_ER_INCONS: text = QStringLiteral("压缩包结构不一致，文件已损坏"); break;
  case ZIP_ER_REMOVE: text = QStringLiteral("无法删除文件"); break;
  case ZIP_ER_DELETED: text = QStringLiteral("成员已被删除"); break;
  case ZIP_ER_ENCRNOTSUPP: text = QStringLiteral("不支持的加密方式"); break;
  case ZIP_ER_RDONLY: text = QStringLiteral("压缩包只读"); break;
  case ZIP_ER_NOPASSWD: text = QStringLiteral("需要密码"); break;
  case ZIP_ER_WRONGPASSWD: text = QStringLiteral("密码错误"); break;
  case ZIP_ER_OPNOTSUPP: text = QStringLiteral("不支持的操作"); break;
  case ZIP_ER_INUSE: text = QStringLiteral("资源仍在使用中"); break;
  case ZIP_ER_TELL: text = QStringLiteral("无法确定文件位置"); break;
  case ZIP_ER_COMPRESSED_DATA: text = QStringLiteral("压缩数据无效"); break;
  case ZIP_ER_CANCELLED: text = QStringLiteral("操作已取消"); break;
  default: text = QStringLiteral("压缩包错误 %1").arg(ACode); break;
  }
  if (ASystemCode != 0)
    text += QStringLiteral("：") + Platform::SystemErrorText(ASystemCode);
  return text;
}

QString ZipErrorText(zip_error_t *AError) {
  if (!AError)
    return ZipErrorText(ZIP_ER_INTERNAL);
  const int system = zip_error_system_type(AError) == ZIP_ET_SYS ? zip_error_code_system(AError) : 0;
  return ZipErrorText(zip_error_code_zip(AError), system);
}

} // namespace

// ---------------------------------------------------------------- reading

// Packages up to this size are read into memory in one go: cheaper than the many seeks and short
// reads of member-by-member access.
constexpr qint64 KReadWholeBytes = 4 * 1024 * 1024;

TZipReader::TZipReader(const QByteArray *AData, const QString &APath) : FPath(APath) {
  int code = 0;
  if (!AData) {
    QFile file;
    OpenWorkbookFileForReading(file, APath);
    if (file.size() <= KReadWholeBytes) {
      FData = file.readAll();
      if (file.error() != QFileDevice::NoError)
        throw TFileIoError(QStringLiteral("无法读取文件：%1（%2）").arg(APath, Platform::TranslateSystemText(file.errorString())), APath);
      AData = &FData;
    }
  }
  if (AData) {
    if (AData != &FData) FData = *AData;
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t *src = zip_source_buffer_create(FData.constData(), zip_uint64_t(FData.size()), 0, &err);
    if (src) {
      FZip = zip_open_from_source(src, ZIP_RDONLY, &err);
      if (!FZip) zip_source_free(src);
    }
    code = zip_error_code_zip(&err);
    zip_error_fini(&err);
  } else {
    FZip = zip_open(QFile::encodeName(APath).constData(), ZIP_RDONLY, &code);
  }
  if (!FZip) {
    if (code == ZIP_ER_OPEN || code == ZIP_ER_READ)
      throw TFileIoError(QStringLiteral("无法读取文件：%1（%2）").arg(APath, ZipErrorText(code)), APath);
    throw TFileFormatError(
        QStringLiteral("工作簿文件已损坏或不完整，无法读取其压缩包结构：%1（%2）").arg(APath, ZipErrorText(code)),
        APath);
  }
  const zip_int64_t n = zip_get_num_entries(FZip, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    const char *name = zip_get_name(FZip, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
    if (!name) continue;
    QString s = QString::fromUtf8(name);
    if (s.endsWith(u'/')) continue;
    const QString key = (s.startsWith(u'/') ? s.mid(1) : s).toLower();
    if (FIndex.contains(key)) continue; // a repeated name: the first one counts, as in Excel
    FIndex.insert(key, i);
    FNames << s;
  }
}

TZipReader::~TZipReader() {
  if (FZip) zip_discard(FZip);
}

QString TZipReader::Find(const QString &AName) const {
  QString key = AName;
  while (key.startsWith(u'/')) key.remove(0, 1);
  const auto it = FIndex.constFind(key.toLower());
  if (it == FIndex.constEnd()) return QString();
  return QString::fromUtf8(zip_get_name(FZip, zip_uint64_t(*it), ZIP_FL_ENC_GUESS));
}

qint64 TZipReader::IndexOf(const QString &AStoredName) const {
  QString key = AStoredName;
  while (key.startsWith(u'/')) key.remove(0, 1);
  return FIndex.value(key.toLower(), -1);
}

void TZipReader::Fail(const QString &AMember, const QString &AWhy) const {
  throw TFileFormatError(QStringLiteral("工作簿文件已损坏，无法读取部件 %1：%2（%3）").arg(AMember, AWhy, FPath),
                         FPath, AMember);
}

qint64 TZipReader::UncompressedSize(const QString &AStoredName) const {
  zip_stat_t st;
  const qint64 index = IndexOf(AStoredName);
  if (index < 0 || zip_stat_index(FZip, zip_uint64_t(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
    return -1;
  return qint64(st.size);
}

void TZipReader::Stream(const QString &AStoredName,
                        const std::function<void(char *, qsizetype)> &AConsume) const {
  const qint64 index = IndexOf(AStoredName);
  if (index < 0) Fail(AStoredName, QStringLiteral("部件不存在"));
  zip_stat_t st;
  zip_stat_init(&st); // nothing valid when the directory entry cannot be read
  qint64 limit = KMemberFloor;
  if (zip_stat_index(FZip, zip_uint64_t(index), 0, &st) != 0) zip_stat_init(&st);
  if (st.valid & ZIP_STAT_COMP_SIZE) limit = qMax(limit, qint64(st.comp_size) * KMaxRatio);
  if (StreamWhole(AStoredName, index, st, limit, AConsume)) return;
  zip_file_t *file = zip_fopen_index(FZip, zip_uint64_t(index), 0);
  if (!file) {
    const int code = zip_error_code_zip(zip_get_error(FZip));
    if (code == ZIP_ER_NOPASSWD || code == ZIP_ER_WRONGPASSWD || code == ZIP_ER_ENCRNOTSUPP)
      throw TEncryptedWorkbookError(QStringLiteral("工作簿已加密（压缩包成员受密码保护），无法打开：%1").arg(FPath), FPath);
    Fail(AStoredName, ZipErrorText(code));
  }
  struct TCloser {
    zip_file_t *F;
    ~TCloser() { zip_fclose(F); }
  } closer{file};
  qint64 total = 0;
  // Reads the next chunk into ABuffer; 0 at the end. Throws on corrupt data and on bombs.
  auto readChunk = [&](char *ABuffer) -> qint64 {
    const zip_int64_t got = zip_fread(file, ABuffer, KChunk);
    if (got < 0) Fail(AStoredName, ZipErrorText(zip_file_get_error(file)));
    total += got;
    FTotalRead += got;
    if (total > limit || FTotalRead > KMaxTotalInflated)
      throw TFileFormatError(
          QStringLiteral("工作簿部件 %1 解压后的大小超过安全上限，已停止读取（文件可能已损坏或是恶意构造的）：%2")
              .arg(AStoredName, FPath),
          FPath, AStoredName);
    return got;
  };
  const bool large = (st.valid & ZIP_STAT_SIZE) && st.size > zip_uint64_t(8 * KChunk);
  if (!large) {
    std::unique_ptr<char[]> buffer(new char[KChunk]);
    while (const qint64 got = readChunk(buffer.get())) AConsume(buffer.get(), qsizetype(got));
    return;
  }
  // Large parts (sheets): inflate on a second thread while this one parses, a few chunks ahead.
  struct TChunk {
    std::unique_ptr<char[]> Data;
    qint64 Size = 0;
  };
  std::mutex lock;
  std::condition_variable changed;
  std::deque<TChunk> filled, empty;
  for (int i = 0; i < 4; ++i) empty.push_back({std::unique_ptr<char[]>(new char[KChunk]), 0});
  bool finished = false, stop = false;
  std::exception_ptr failure;
  std::thread inflater([&] {
    try {
      for (;;) {
        TChunk chunk;
        {
          std::unique_lock<std::mutex> guard(lock);
          changed.wait(guard, [&] { return stop || !empty.empty(); });
          if (stop) return;
          chunk = std::move(empty.front());
          empty.pop_front();
        }
        chunk.Size = readChunk(chunk.Data.get());
        std::lock_guard<std::mutex> guard(lock);
        if (chunk.Size == 0) break;
        filled.push_back(std::move(chunk));
        changed.notify_all();
      }
    } catch (...) {
      std::lock_guard<std::mutex> guard(lock);
      failure = std::current_exception();
    }
    std::lock_guard<std::mutex> guard(lock);
    finished = true;
    changed.notify_all();
  });
  struct TJoiner {
    std::thread &Thread;
    std::mutex &Lock;
    std::condition_variable &Changed;
    bool &Stop;
    ~TJoiner() {
      {
        std::lock_guard<std::mutex> guard(Lock);
        Stop = true;
      }
      Changed.notify_all();
      Thread.join();
    }
  } joiner{inflater, lock, changed, stop};
  for (;;) {
    TChunk chunk;
    {
      std::unique_lock<std::mutex> guard(lock);
      changed.wait(guard, [&] { return !filled.empty() || finished; });
      if (filled.empty()) {
        if (failure) std::rethrow_exception(failure);
        return;
      }
      chunk = std::move(filled.front());
      filled.pop_front();
    }
    AConsume(chunk.Data.get(), qsizetype(chunk.Size));
    std::lock_guard<std::mutex> guard(lock);
    empty.push_back(std::move(chunk));
    changed.notify_all();
  }
}

bool TZipReader::StreamWhole(const QString &AStoredName, qint64 AIndex, const zip_stat_t &AStat, qint64 ALimit,
                             const std::function<void(char *, qsizetype)> &AConsume) const {
  const zip_uint64_t need = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC |
                            ZIP_STAT_ENCRYPTION_METHOD;
  if ((AStat.valid & need) != need || AStat.comp_method != ZIP_CM_DEFLATE || AStat.encryption_method != ZIP_EM_NONE)
    return false;
  const qint64 size = qint64(AStat.size), packed = qint64(AStat.comp_size);
  // Sizes a hostile header may claim are checked before anything is allocated for them.
  if (size == 0 || size > KWholeInflateMax || size > ALimit || FTotalRead + size > KMaxTotalInflated ||
      packed <= 0 || packed > KWholeInflateMax)
    return false;
  libdeflate_decompressor *inflater = Decompressor();
  if (!inflater) return false;
  zip_file_t *file = zip_fopen_index(FZip, zip_uint64_t(AIndex), ZIP_FL_COMPRESSED);
  if (!file) return false; // the streaming path reports the reason
  struct TCloser {
    zip_file_t *F;
    ~TCloser() { zip_fclose(F); }
  } closer{file};
  std::unique_ptr<char[]> raw(new char[size_t(packed)]);
  qint64 got = 0;
  while (got < packed) {
    const zip_int64_t n = zip_fread(file, raw.get() + got, zip_uint64_t(packed - got));
    if (n < 0) Fail(AStoredName, ZipErrorText(zip_file_get_error(file)));
    if (n == 0) break;
    got += n;
  }
  if (got != packed) Fail(AStoredName, QStringLiteral("数据不完整"));
  std::unique_ptr<char[]> out(new char[size_t(size)]);
  size_t actualIn = 0;
  const libdeflate_result rc =
      libdeflate_deflate_decompress_ex(inflater, raw.get(), size_t(packed), out.get(), size_t(size), &actualIn, nullptr);
  // Not the size the directory states, or corrupt: the streaming path applies its own limits and
  // reports what is wrong, as for every other member.
  if (rc != LIBDEFLATE_SUCCESS) return false;
  if (libdeflate_crc32(0, out.get(), size_t(size)) != AStat.crc) Fail(AStoredName, QStringLiteral("校验和不符"));
  raw.reset();
  FTotalRead += size;
  for (qint64 at = 0; at < size; at += KChunk) AConsume(out.get() + at, qsizetype(qMin(KChunk, size - at)));
  return true;
}

// ---------------------------------------------------------------- pulling

struct TZipStream::TInflate {
  z_stream Z{};
  QByteArray In;
  bool InputDone = false;
  bool StreamDone = false;
  ~TInflate() { inflateEnd(&Z); }
};

TZipStream::TZipStream(const TZipReader &AReader, const QString &AName, zip_file *AFile, quint64 ASize, qint64 ALimit,
                       bool ARawDeflate, bool AHasCrc, quint32 ACrc)
    : FReader(AReader), FName(AName), FFile(AFile), FSize(ASize), FLimit(ALimit), FHasCrc(AHasCrc), FCrc(ACrc) {
  FRunningCrc = quint32(crc32(0, nullptr, 0));
  if (!ARawDeflate) return;
  FInflate = std::make_unique<TInflate>();
  if (inflateInit2(&FInflate->Z, -MAX_WBITS) != Z_OK) {
    FInflate.reset();
    Fail(QStringLiteral("无法初始化解压"));
  }
}

TZipStream::~TZipStream() {
  FInflate.reset();
  if (FFile) zip_fclose(FFile);
}

void TZipStream::Fail(const QString &AWhy) const { FReader.Fail(FName, AWhy); }

qint64 TZipStream::Read(QByteArray &ABuffer, qint64 ACount) {
  if (ACount <= 0) return 0;
  const qint64 old = ABuffer.size();
  ABuffer.resize(old + ACount);
  qint64 done = 0;
  try {
    done = FInflate ? ReadInflated(ABuffer.data() + old, ACount) : ReadDecoded(ABuffer.data() + old, ACount);
  } catch (...) {
    ABuffer.resize(old);
    throw;
  }
  ABuffer.resize(old + done);
  FTotal += done;
  FReader.FTotalRead += done;
  if (FTotal > FLimit || FReader.FTotalRead > KMaxTotalInflated)
    throw TFileFormatError(
        QStringLiteral("工作簿部件 %1 解压后的大小超过安全上限，已停止读取（文件可能已损坏或是恶意构造的）：%2")
            .arg(FName, FReader.FPath),
        FReader.FPath, FName);
  return done;
}

qint64 TZipStream::ReadDecoded(char *AOut, qint64 ACount) {
  qint64 done = 0;
  // zip_fread may return less than asked before the end; it checks the checksum itself.
  while (done < ACount) {
    const zip_int64_t n = zip_fread(FFile, AOut + done, zip_uint64_t(ACount - done));
    if (n < 0) Fail(ZipErrorText(zip_file_get_error(FFile)));
    if (n == 0) break;
    done += n;
  }
  return done;
}

qint64 TZipStream::ReadInflated(char *AOut, qint64 ACount) {
  TInflate &s = *FInflate;
  z_stream &z = s.Z;
  z.next_out = reinterpret_cast<Bytef *>(AOut);
  z.avail_out = uInt(ACount);
  while (z.avail_out > 0 && !s.StreamDone) {
    if (z.avail_in == 0 && !s.InputDone) {
      s.In.resize(16 * 1024);
      const zip_int64_t n = zip_fread(FFile, s.In.data(), zip_uint64_t(s.In.size()));
      if (n < 0) Fail(ZipErrorText(zip_file_get_error(FFile)));
      s.InputDone = n == 0;
      z.next_in = reinterpret_cast<Bytef *>(s.In.data());
      z.avail_in = uInt(n);
    }
    const int rc = inflate(&z, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) {
      s.StreamDone = true;
    } else if (rc == Z_BUF_ERROR && s.InputDone && z.avail_in == 0) {
      Fail(QStringLiteral("数据不完整"));
    } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
      Fail(QString::fromUtf8(z.msg ? z.msg : "inflate"));
    }
  }
  const qint64 done = ACount - qint64(z.avail_out);
  FRunningCrc = quint32(crc32(FRunningCrc, reinterpret_cast<const Bytef *>(AOut), uInt(done)));
  if (s.StreamDone && FHasCrc && FRunningCrc != FCrc) Fail(QStringLiteral("校验和不符"));
  return done;
}

std::unique_ptr<TZipStream> TZipReader::OpenStream(const QString &AStoredName) const {
  const qint64 index = IndexOf(AStoredName);
  if (index < 0) Fail(AStoredName, QStringLiteral("部件不存在"));
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(FZip, zip_uint64_t(index), 0, &st) != 0) Fail(AStoredName, ZipErrorText(zip_get_error(FZip)));
  const bool encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
  if (encrypted)
    throw TEncryptedWorkbookError(QStringLiteral("工作簿已加密（压缩包成员受密码保护），无法打开：%1").arg(FPath), FPath);
  const bool rawDeflate = (st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method == ZIP_CM_DEFLATE;
  qint64 limit = KMemberFloor;
  if (st.valid & ZIP_STAT_COMP_SIZE) limit = qMax(limit, qint64(st.comp_size) * KMaxRatio);
  zip_file_t *file = zip_fopen_index(FZip, zip_uint64_t(index), rawDeflate ? ZIP_FL_COMPRESSED : 0);
  if (!file) Fail(AStoredName, ZipErrorText(zip_get_error(FZip)));
  try {
    return std::unique_ptr<TZipStream>(new TZipStream(*this, AStoredName, file, (st.valid & ZIP_STAT_SIZE) ? st.size : 0,
                                                      limit, rawDeflate, (st.valid & ZIP_STAT_CRC) != 0, st.crc));
  } catch (...) {
    zip_fclose(file); // the stream owns the file only once it is constructed
    throw;
  }
}

QByteArray TZipReader::Read(const QString &AStoredName, qint64 ALimit) const {
  QByteArray out;
  const qint64 expected = UncompressedSize(AStoredName);
  // The stored size is only a hint (a hostile header may lie), so the reservation is capped.
  if (expected > 0 && expected <= ALimit) out.reserve(qsizetype(qMin<qint64>(expected, 64ll << 20)));
  Stream(AStoredName, [&](const char *AData, qsizetype ASize) {
    if (out.size() + ASize > ALimit)
      throw TFileFormatError(
          QStringLiteral("工作簿部件 %1 过大，超过安全上限，已停止读取：%2").arg(AStoredName, FPath), FPath,
          AStoredName);
    out.append(AData, ASize);
  });
  return out;
}

// ---------------------------------------------------------------- writing

namespace {

// Members up to this size are deflated in one piece by libdeflate (several times faster than
// zlib, and its output is smaller); a larger one (a huge sheet) is cut into blocks deflated apart
// with zlib and joined, so its XML never sits whole in memory.
constexpr qint64 KWholeDeflateMax = 64ll << 20;
constexpr qint64 KBlock = 4ll << 20;
// Level 6 keeps our files as small as those of the common spreadsheet programs (which use
// zlib's default); the time goes to worker threads.
constexpr int KDeflateLevel = 6;
// Blocks of a huge member use zlib's fastest level: its level 6 would take several times longer
// for a few percent less.
constexpr int KBlockLevel = 1;

libdeflate_compressor *Compressor() {
  thread_local std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor *)> c(
      libdeflate_alloc_compressor(KDeflateLevel), libdeflate_free_compressor);
  return c.get();
}

// One block of a huge member as raw deflate data that ends on a byte boundary and does not end
// the stream (full flush: no reference reaches back into the block before), so blocks deflated
// apart join into one valid stream; ALast ends the stream.
QByteArray DeflateBlock(const QByteArray &AData, bool ALast) {
  z_stream z{};
  if (deflateInit2(&z, KBlockLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::bad_alloc();
  QByteArray out(qsizetype(deflateBound(&z, uLong(AData.size())) + 16), Qt::Uninitialized);
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(AData.constData()));
  z.avail_in = uInt(AData.size());
  z.next_out = reinterpret_cast<Bytef *>(out.data());
  z.avail_out = uInt(out.size());
  const int rc = deflate(&z, ALast ? Z_FINISH : Z_FULL_FLUSH);
  const bool ok = ALast ? rc == Z_STREAM_END : rc == Z_OK && z.avail_in == 0;
  out.resize(qsizetype(z.total_out));
  deflateEnd(&z);
  if (!ok) throw std::bad_alloc();
  return out;
}

// Deflates on a few worker threads what the writing thread hands over. What a job produces
// depends on its input only, so the archive's bytes never depend on the threads' timing.
class TDeflatePool {
public:
  // Threads start with the first job worth one, so a small workbook is deflated on the writing
  // thread alone.
  explicit TDeflatePool(int AThreads) : FMaxThreads(AThreads) {}
  ~TDeflatePool() {
    {
      std::lock_guard<std::mutex> guard(FLock);
      FStop = true;
    }
    FChanged.notify_all();
    for (std::thread &t : FThreads) t.join();
  }
  TDeflatePool(const TDeflatePool &) = delete;
  TDeflatePool &operator=(const TDeflatePool &) = delete;

  // Queues a job; waits while too much input is queued already, helping with the jobs meanwhile.
  void Submit(std::function<void()> AJob, qint64 ABytes) {
    std::unique_lock<std::mutex> guard(FLock);
    while (FQueuedBytes > KMaxQueuedBytes && !FJobs.empty()) RunOne(guard);
    FJobs.push_back({std::move(AJob), ABytes});
    FQueuedBytes += ABytes;
    if (int(FThreads.size()) < FMaxThreads && FQueuedBytes >= KThreadWorth) FThreads.emplace_back([this] { Work(); });
    FChanged.notify_one();
  }

  // Runs or waits for every job; rethrows the first failure.
  void Finish() {
    std::unique_lock<std::mutex> guard(FLock);
    while (!FJobs.empty()) RunOne(guard);
    FChanged.wait(guard, [&] { return FRunning == 0; });
    if (FFailure) std::rethrow_exception(FFailure);
  }

private:
  struct TJob {
    std::function<void()> Run;
    qint64 Bytes = 0;
  };
  // Input bytes waiting in the queue; beyond this the writing thread deflates too.
  static constexpr qint64 KMaxQueuedBytes = 32ll << 20;
  // Queued input that is worth starting another thread for.
  static constexpr qint64 KThreadWorth = 512 << 10;
  const int FMaxThreads;

  // Takes the first job and runs it unlocked.
  void RunOne(std::unique_lock<std::mutex> &AGuard) {
    TJob job = std::move(FJobs.front());
    FJobs.pop_front();
    ++FRunning;
    AGuard.unlock();
    std::exception_ptr failure;
    try {
      job.Run();
    } catch (...) {
      failure = std::current_exception();
    }
    job.Run = nullptr; // the job's input is released outside the lock
    AGuard.lock();
    --FRunning;
    FQueuedBytes -= job.Bytes;
    if (failure && !FFailure) FFailure = failure;
    FChanged.notify_all();
  }

  void Work() {
    std::unique_lock<std::mutex> guard(FLock);
    for (;;) {
      FChanged.wait(guard, [&] { return FStop || !FJobs.empty(); });
      if (FJobs.empty()) return;
      RunOne(guard);
    }
  }

  std::mutex FLock;
  std::condition_variable FChanged;
  std::deque<TJob> FJobs;
  qint64 FQueuedBytes = 0;
  int FRunning = 0;
  bool FStop = false;
  std::exception_ptr FFailure;
  std::vector<std::thread> FThreads;
};

} // namespace

// One member of the archive being written: its bytes, or a producer pulled before the archive
// is written. Each is deflated here (on the pool) and handed to libzip already compressed.
struct TZipMember {
  QByteArray Data;                 // the member's bytes; once packed, their deflated form
  TZipWriter::TProducer Produce;   // null for members given as bytes
  bool Packed = false;
  quint64 Size = 0;                // uncompressed size when packed
  quint32 Crc = 0;
  qsizetype Pos = 0;               // read position in Data
  QByteArray Deflated;             // a whole member's deflated form, until Join
  std::vector<QByteArray> Blocks;  // a huge member's deflated blocks, joined when all are done
  std::vector<quint32> BlockCrcs;
  std::vector<qint64> BlockSizes;
  zip_error_t Error;
  TZipMember() { zip_error_init(&Error); }
  ~TZipMember() { zip_error_fini(&Error); }

  // Pulls the producer (on the writing thread) and queues the deflating.
  void Prepare(TDeflatePool &APool, qint64 AWholeLimit) {
    if (Produce) {
      for (;;) {
        if (Data.size() >= AWholeLimit) {
          PrepareBlocks(APool);
          return;
        }
        const qsizetype old = Data.size();
        Data.resize(old + qsizetype(KChunk));
        const qsizetype n = Produce(Data.data() + old, qsizetype(KChunk));
        Data.resize(old + qMax<qsizetype>(n, 0));
        if (n <= 0) break;
      }
      Produce = nullptr;
    }
    if (Data.isEmpty()) return; // libzip stores an empty member itself
    const qint64 bytes = Data.size();
    APool.Submit([this] { PackWhole(); }, bytes);
  }

  // After the pool has finished: a huge member's blocks joined into one stream.
  void Join() {
    if (!Deflated.isNull()) {
      Data = std::move(Deflated);
      Deflated = QByteArray();
      Packed = true;
      return;
    }
    if (Blocks.empty()) return;
    qsizetype total = 0;
    for (const QByteArray &b : Blocks) total += b.size();
    Data.clear();
    Data.reserve(total);
    quint32 crc = quint32(crc32(0, nullptr, 0));
    Size = 0;
    for (size_t i = 0; i < Blocks.size(); ++i) {
      Data.append(Blocks[i]);
      Blocks[i] = QByteArray();
      crc = quint32(crc32_combine(crc, BlockCrcs[i], z_off_t(BlockSizes[i])));
      Size += quint64(BlockSizes[i]);
    }
    Blocks.clear();
    Crc = crc;
    Packed = true;
  }

  zip_int64_t Read(char *AOut, qsizetype ALen) {
    const qsizetype done = qMin(ALen, Data.size() - Pos);
    std::memcpy(AOut, Data.constData() + Pos, size_t(done));
    Pos += done;
    return done;
  }

private:
  void PackWhole() {
    libdeflate_compressor *deflater = Compressor();
    if (!deflater) throw std::bad_alloc();
    QByteArray packed(qsizetype(libdeflate_deflate_compress_bound(deflater, size_t(Data.size()))), Qt::Uninitialized);
    const size_t n = libdeflate_deflate_compress(deflater, Data.constData(), size_t(Data.size()), packed.data(),
                                                 size_t(packed.size()));
    if (n == 0) throw std::bad_alloc(); // cannot happen with the bound
    Size = quint64(Data.size());
    Crc = quint32(libdeflate_crc32(0, Data.constData(), size_t(Data.size())));
    packed.resize(qsizetype(n));
    // Data may share its bytes with the caller's copy: only the saving thread lets go of it (Join).
    Deflated = std::move(packed);
  }

  // A member past the whole-member limit: cut into blocks of fixed size (so the output does not
  // depend on how the producer's pieces fall), each deflated on the pool as soon as it is full.
  void PrepareBlocks(TDeflatePool &APool) {
    QByteArray pending = std::move(Data);
    Data = QByteArray();
    // Every block's slot exists before its job runs: jobs only write their own slot.
    Blocks.reserve(size_t(1) << 12);
    auto submit = [&](QByteArray ABlock, bool ALast) {
      if (Blocks.size() == Blocks.capacity()) {
        // Slots must not move under running jobs: wait for them before growing.
        APool.Finish();
        Blocks.reserve(Blocks.capacity() * 2);
        BlockCrcs.reserve(Blocks.capacity());
        BlockSizes.reserve(Blocks.capacity());
      }
      const size_t slot = Blocks.size();
      Blocks.emplace_back();
      BlockCrcs.push_back(0);
      BlockSizes.push_back(ABlock.size());
      const qint64 bytes = ABlock.size();
      APool.Submit(
          [this, slot, ALast, block = std::move(ABlock)] {
            BlockCrcs[slot] = quint32(libdeflate_crc32(0, block.constData(), size_t(block.size())));
            Blocks[slot] = DeflateBlock(block, ALast);
          },
          bytes);
    };
    BlockCrcs.reserve(Blocks.capacity());
    BlockSizes.reserve(Blocks.capacity());
    qsizetype at = 0; // pending is handed on up to here
    bool ended = false;
    while (!ended) {
      while (pending.size() - at <= KBlock && !ended) {
        const qsizetype old = pending.size();
        pending.resize(old + qsizetype(KChunk));
        const qsizetype n = Produce(pending.data() + old, qsizetype(KChunk));
        pending.resize(old + qMax<qsizetype>(n, 0));
        ended = n <= 0;
      }
      while (pending.size() - at > KBlock || (ended && pending.size() > at)) {
        const qsizetype take = qMin<qsizetype>(pending.size() - at, KBlock);
        // A copy of its own: a block shared with this thread's buffer would be released on a
        // worker while this thread changes the buffer.
        submit(QByteArray(pending.constData() + at, take), ended && at + take == pending.size());
        at += take;
      }
      pending.remove(0, at); // less than a block is left
      at = 0;
    }
    Produce = nullptr;
  }
};

struct TZipWriter::TState {
  zip_t *Zip = nullptr;
  zip_source_t *MemSource = nullptr; // in-memory target
  QByteArray *Out = nullptr;
  QString Path;
  std::list<TZipMember> Members; // what libzip reads at Commit
  qint64 WholeLimit = KWholeDeflateMax;
};

void TZipWriter::SetWholeDeflateLimit(qint64 ABytes) { FState->WholeLimit = qMax<qint64>(ABytes, KChunk); }

namespace {

zip_int64_t MemberCallback(void *AUserData, void *AData, zip_uint64_t ALen, zip_source_cmd_t ACmd) {
  auto *m = static_cast<TZipMember *>(AUserData);
  try {
    switch (ACmd) {
    case ZIP_SOURCE_OPEN:
      m->Pos = 0;
      return 0;
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_READ:
      return m->Read(static_cast<char *>(AData), qsizetype(qMin<zip_uint64_t>(ALen, 1u << 30)));
    case ZIP_SOURCE_STAT: {
      auto *st = static_cast<zip_stat_t *>(AData);
      zip_stat_init(st);
      st->mtime = time(nullptr);
      st->valid |= ZIP_STAT_MTIME;
      if (m->Packed) {
        st->size = m->Size;
        st->comp_size = zip_uint64_t(m->Data.size());
        st->comp_method = ZIP_CM_DEFLATE;
        st->crc = m->Crc;
        st->encryption_method = ZIP_EM_NONE;
        st->valid |= ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC |
                     ZIP_STAT_ENCRYPTION_METHOD;
      }
      return sizeof(*st);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&m->Error, AData, ALen);
    case ZIP_SOURCE_FREE:
      return 0; // the writer owns the member
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                            ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
      zip_error_set(&m->Error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
    }
  } catch (const std::bad_alloc &) {
    zip_error_set(&m->Error, ZIP_ER_MEMORY, 0);
  } catch (...) {
    zip_error_set(&m->Error, ZIP_ER_INTERNAL, 0);
  }
  return -1;
}

} // namespace

TZipWriter::TZipWriter(const QString *APath, QByteArray *AOut) : FState(new TState) {
  int code = 0;
  if (APath) {
    FState->Path = *APath;
    FState->Zip = zip_open(QFile::encodeName(*APath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  } else {
    FState->Out = AOut;
    zip_error_t err;
    zip_error_init(&err);
    FState->MemSource = zip_source_buffer_create(nullptr, 0, 0, &err);
    if (FState->MemSource) {
      zip_source_keep(FState->MemSource);
      FState->Zip = zip_open_from_source(FState->MemSource, ZIP_TRUNCATE, &err);
    }
    code = zip_error_code_zip(&err);
    zip_error_fini(&err);
  }
  if (!FState->Zip)
    throw TFileIoError(QStringLiteral("无法创建文件：%1（%2）").arg(FState->Path, ZipErrorText(code)), FState->Path);
}

TZipWriter::~TZipWriter() {
  if (FState->Zip) zip_discard(FState->Zip);
  if (FState->MemSource) zip_source_free(FState->MemSource);
}

namespace {
void AddSource(zip_t *AZip, zip_source_t *ASource, const QString &AName, const QString &APath) {
  const zip_int64_t index =
      ASource ? zip_file_add(AZip, AName.toUtf8().constData(), ASource, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) : -1;
  if (index < 0) {
    if (ASource) zip_source_free(ASource);
    throw TFileIoError(QStringLiteral("写入工作簿部件 %1 失败：%2").arg(AName, ZipErrorText(zip_get_error(AZip))), APath);
  }
  // Members deflated here come in compressed and are copied as they are; libzip deflates only
  // what is left (empty members).
  zip_set_file_compression(AZip, zip_uint64_t(index), ZIP_CM_DEFLATE, KDeflateLevel);
  zip_file_set_mtime(AZip, zip_uint64_t(index), 315532800 + 86400, 0); // fixed date: reproducible bytes
}
} // namespace

void TZipWriter::AddBytes(const QString &AName, const QByteArray &AData) {
  FState->Members.emplace_back();
  TZipMember &m = FState->Members.back();
  m.Data = AData;
  AddSource(FState->Zip, zip_source_function(FState->Zip, MemberCallback, &m), AName, FState->Path);
}

void TZipWriter::AddProducer(const QString &AName, TProducer AProducer) {
  FState->Members.emplace_back();
  TZipMember &m = FState->Members.back();
  m.Produce = std::move(AProducer);
  AddSource(FState->Zip, zip_source_function(FState->Zip, MemberCallback, &m), AName, FState->Path);
}

void TZipWriter::Commit() {
  try {
    // Members are produced in order on this thread and deflated on a small pool; libzip then
    // copies them as they are.
    TDeflatePool pool(int(qBound(1u, std::thread::hardware_concurrency(), 4u)));
    for (TZipMember &m : FState->Members) m.Prepare(pool, FState->WholeLimit);
    pool.Finish();
  } catch (const TTabulyxError &) {
    throw;
  } catch (const std::bad_alloc &) {
    throw TFileIoError(QStringLiteral("保存工作簿失败：%1（%2）").arg(FState->Path, ZipErrorText(ZIP_ER_MEMORY)), FState->Path);
  } catch (const std::exception &) {
    throw TFileIoError(QStringLiteral("保存工作簿失败：%1（%2）").arg(FState->Path, ZipErrorText(ZIP_ER_INTERNAL)), FState->Path);
  }
  for (TZipMember &m : FState->Members) m.Join();
  if (zip_close(FState->Zip) < 0) {
    const QString why = ZipErrorText(zip_get_error(FState->Zip));
    throw TFileIoError(QStringLiteral("保存工作簿失败：%1（%2）").arg(FState->Path, why), FState->Path);
  }
  FState->Zip = nullptr;
  if (FState->MemSource && FState->Out) {
    // The in-memory package is copied out; a failed stat or short read must not hand back a
    // buffer of undefined size or content as if it were the workbook.
    zip_stat_t st;
    zip_stat_init(&st);
    bool ok = zip_source_stat(FState->MemSource, &st) == 0 && (st.valid & ZIP_STAT_SIZE);
    if (ok) {
      FState->Out->resize(qsizetype(st.size));
      ok = zip_source_open(FState->MemSource) == 0;
      if (ok) {
        ok = zip_source_read(FState->MemSource, FState->Out->data(), st.size) == zip_int64_t(st.size);
        zip_source_close(FState->MemSource);
      }
    }
    if (!ok) {
      FState->Out->clear();
      throw TFileIoError(QStringLiteral("保存工作簿失败：%1（无法取出内存中的压缩包）").arg(FState->Path), FState->Path);
    }
  }
}
