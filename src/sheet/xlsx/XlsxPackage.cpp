#include "sheet/xlsx/XlsxPackage.h"

#include "core/Errors.h"

#include <QFile>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <cstring>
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

QString ZipErrorText(int ACode) {
  zip_error_t err;
  zip_error_init_with_code(&err, ACode);
  QString text = QString::fromUtf8(zip_error_strerror(&err));
  zip_error_fini(&err);
  return text;
}

} // namespace

// ---------------------------------------------------------------- reading

// Packages up to this size are read into memory in one go: cheaper than the many seeks and short
// reads of member-by-member access.
constexpr qint64 KReadWholeBytes = 4 * 1024 * 1024;

TZipReader::TZipReader(const QByteArray *AData, const QString &APath) : FPath(APath) {
  int code = 0;
  if (!AData) {
    QFile file(APath);
    if (!file.exists())
      throw TFileIoError(QStringLiteral("文件不存在：%1").arg(APath), APath);
    if (!file.open(QIODevice::ReadOnly))
      throw TFileIoError(QStringLiteral("无法读取文件：%1（%2）").arg(APath, file.errorString()), APath);
    if (file.size() <= KReadWholeBytes) {
      FData = file.readAll();
      if (file.error() != QFileDevice::NoError)
        throw TFileIoError(QStringLiteral("无法读取文件：%1（%2）").arg(APath, file.errorString()), APath);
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
                        const std::function<void(const char *, qsizetype)> &AConsume) const {
  const qint64 index = IndexOf(AStoredName);
  if (index < 0) Fail(AStoredName, QStringLiteral("部件不存在"));
  zip_stat_t st;
  qint64 limit = KMemberFloor;
  if (zip_stat_index(FZip, zip_uint64_t(index), 0, &st) == 0 && (st.valid & ZIP_STAT_COMP_SIZE))
    limit = qMax(limit, qint64(st.comp_size) * KMaxRatio);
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
    if (got < 0) Fail(AStoredName, QString::fromUtf8(zip_file_strerror(file)));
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
    if (n < 0) Fail(QString::fromUtf8(zip_file_strerror(FFile)));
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
      if (n < 0) Fail(QString::fromUtf8(zip_file_strerror(FFile)));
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
  if (zip_stat_index(FZip, zip_uint64_t(index), 0, &st) != 0) Fail(AStoredName, QString::fromUtf8(zip_strerror(FZip)));
  const bool encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
  if (encrypted)
    throw TEncryptedWorkbookError(QStringLiteral("工作簿已加密（压缩包成员受密码保护），无法打开：%1").arg(FPath), FPath);
  const bool rawDeflate = (st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method == ZIP_CM_DEFLATE;
  qint64 limit = KMemberFloor;
  if (st.valid & ZIP_STAT_COMP_SIZE) limit = qMax(limit, qint64(st.comp_size) * KMaxRatio);
  zip_file_t *file = zip_fopen_index(FZip, zip_uint64_t(index), rawDeflate ? ZIP_FL_COMPRESSED : 0);
  if (!file) Fail(AStoredName, ZipErrorText(zip_error_code_zip(zip_get_error(FZip))));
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

struct TZipWriter::TState {
  zip_t *Zip = nullptr;
  zip_source_t *MemSource = nullptr; // in-memory target
  QByteArray *Out = nullptr;
  QString Path;
  std::list<QByteArray> Keep; // buffers libzip reads at Commit
  struct TProducerState {
    TProducer Produce;
    zip_error_t Error;
  };
  std::list<TProducerState> Producers;
};

namespace {

zip_int64_t ProducerCallback(void *AUserData, void *AData, zip_uint64_t ALen, zip_source_cmd_t ACmd) {
  auto *p = static_cast<std::pair<TZipWriter::TProducer *, zip_error_t *> *>(AUserData);
  switch (ACmd) {
  case ZIP_SOURCE_OPEN:
  case ZIP_SOURCE_CLOSE:
    return 0;
  case ZIP_SOURCE_READ:
    try {
      return (*p->first)(static_cast<char *>(AData), qsizetype(qMin<zip_uint64_t>(ALen, 1u << 30)));
    } catch (...) {
      zip_error_set(p->second, ZIP_ER_INTERNAL, 0);
      return -1;
    }
  case ZIP_SOURCE_STAT: {
    auto *st = static_cast<zip_stat_t *>(AData);
    zip_stat_init(st);
    st->mtime = time(nullptr);
    st->valid |= ZIP_STAT_MTIME;
    return sizeof(*st);
  }
  case ZIP_SOURCE_ERROR:
    return zip_error_to_data(p->second, AData, ALen);
  case ZIP_SOURCE_FREE:
    delete p;
    return 0;
  case ZIP_SOURCE_SUPPORTS:
    return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                          ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
  default:
    zip_error_set(p->second, ZIP_ER_OPNOTSUPP, 0);
    return -1;
  }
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
  for (auto &p : FState->Producers) zip_error_fini(&p.Error);
}

namespace {
void AddSource(zip_t *AZip, zip_source_t *ASource, const QString &AName, const QString &APath) {
  const zip_int64_t index =
      ASource ? zip_file_add(AZip, AName.toUtf8().constData(), ASource, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) : -1;
  if (index < 0) {
    if (ASource) zip_source_free(ASource);
    throw TFileIoError(QStringLiteral("写入工作簿部件 %1 失败：%2").arg(AName, QString::fromUtf8(zip_strerror(AZip))), APath);
  }
  // Fast deflate: large sheets dominate the save time and level 1 loses little size on XML.
  zip_set_file_compression(AZip, zip_uint64_t(index), ZIP_CM_DEFLATE, 1);
  zip_file_set_mtime(AZip, zip_uint64_t(index), 315532800 + 86400, 0); // fixed date: reproducible bytes
}
} // namespace

void TZipWriter::AddBytes(const QString &AName, const QByteArray &AData) {
  FState->Keep.push_back(AData);
  const QByteArray &b = FState->Keep.back();
  AddSource(FState->Zip, zip_source_buffer(FState->Zip, b.constData(), zip_uint64_t(b.size()), 0), AName,
            FState->Path);
}

void TZipWriter::AddProducer(const QString &AName, TProducer AProducer) {
  FState->Producers.push_back({std::move(AProducer), {}});
  auto &p = FState->Producers.back();
  zip_error_init(&p.Error);
  auto *user = new std::pair<TProducer *, zip_error_t *>(&p.Produce, &p.Error);
  zip_source_t *src = zip_source_function(FState->Zip, ProducerCallback, user);
  if (!src) delete user;
  AddSource(FState->Zip, src, AName, FState->Path);
}

void TZipWriter::Commit() {
  if (zip_close(FState->Zip) < 0) {
    const QString why = QString::fromUtf8(zip_strerror(FState->Zip));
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
