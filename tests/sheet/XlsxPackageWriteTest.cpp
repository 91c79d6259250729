// The archive writer deflates members on worker threads, huge ones in blocks: what it writes must
// read back exactly (through libzip, which checks every checksum) and must be the same bytes
// however the producers hand their text over. Runs under ThreadSanitizer too (label "threads").

#include "sheet/xlsx/XlsxPackage.h"

#include <QByteArray>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>
#include <zip.h>

namespace {

// Text shaped like sheet XML (repeats, numbers), reproducible from the seed.
QByteArray SheetLikeText(qsizetype ASize, unsigned ASeed) {
  QByteArray out;
  out.reserve(ASize + 64);
  unsigned x = ASeed * 2654435761u + 1;
  for (int row = 1; out.size() < ASize; ++row) {
    out += "<row r=\"" + QByteArray::number(row) + "\">";
    for (int c = 0; c < 6; ++c) {
      x = x * 1103515245u + 12345u;
      out += "<c r=\"" + QByteArray(1, char('A' + c)) + QByteArray::number(row) + "\"><v>" +
             QByteArray::number((x >> 8) % 100000) + "</v></c>";
    }
    out += "</row>";
  }
  out.truncate(ASize);
  return out;
}

// A producer handing ABytes over in pieces of at most APiece bytes.
TZipWriter::TProducer Pieces(const QByteArray &ABytes, qsizetype APiece) {
  auto at = std::make_shared<qsizetype>(0);
  return [ABytes, APiece, at](char *AOut, qsizetype ASize) -> qsizetype {
    const qsizetype n = qMin(qMin(ASize, APiece), ABytes.size() - *at);
    std::memcpy(AOut, ABytes.constData() + *at, size_t(n));
    *at += n;
    return n;
  };
}

QByteArray ReadWithLibzip(const QByteArray &AArchive, const char *AName) {
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t *src = zip_source_buffer_create(AArchive.constData(), zip_uint64_t(AArchive.size()), 0, &err);
  zip_t *z = src ? zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &err) : nullptr;
  zip_error_fini(&err);
  if (!z) {
    if (src) zip_source_free(src);
    ADD_FAILURE() << "libzip cannot open the archive";
    return QByteArray();
  }
  QByteArray out;
  zip_file_t *f = zip_fopen(z, AName, 0);
  if (f) {
    char buf[1 << 16];
    zip_int64_t n;
    while ((n = zip_fread(f, buf, sizeof buf)) > 0) out.append(buf, qsizetype(n));
    if (n < 0) ADD_FAILURE() << AName << ": " << zip_error_strerror(zip_file_get_error(f));
    zip_fclose(f);
  } else {
    ADD_FAILURE() << AName << " missing";
  }
  zip_discard(z);
  return out;
}

} // namespace

TEST(XlsxPackageWrite, MembersReadBackAndBytesDoNotDependOnHowTheyWereHandedOver) {
  constexpr qint64 KBlock = 4 << 20;
  // With a whole-member limit of 1 MB, the larger members go the block way: cut inside the
  // first block, on a block's end, one byte past it, and over several blocks.
  const std::array<std::pair<const char *, qsizetype>, 7> members{{
      {"empty.xml", 0},
      {"small.xml", 1000},
      {"whole.xml", (1 << 20) - 1},
      {"twoblocks.xml", 2 * KBlock},
      {"blockplusone.xml", KBlock + 1},
      {"several.xml", 3 * KBlock + 12345},
      {"after.xml", 70000},
  }};
  std::vector<QByteArray> texts;
  for (size_t i = 0; i < members.size(); ++i) texts.push_back(SheetLikeText(members[i].second, unsigned(i)));

  QByteArray first;
  for (const qsizetype piece : {qsizetype(1) << 20, qsizetype(65537), qsizetype(777)}) {
    SCOPED_TRACE(piece);
    QByteArray archive;
    {
      TZipWriter w(nullptr, &archive);
      w.SetWholeDeflateLimit(1 << 20);
      for (size_t i = 0; i < members.size(); ++i) {
        if (i % 2) w.AddBytes(QString::fromLatin1(members[i].first), texts[i]);
        else w.AddProducer(QString::fromLatin1(members[i].first), Pieces(texts[i], piece));
      }
      w.Commit();
    }
    for (size_t i = 0; i < members.size(); ++i) {
      SCOPED_TRACE(members[i].first);
      const QByteArray back = ReadWithLibzip(archive, members[i].first);
      ASSERT_EQ(back.size(), texts[i].size());
      EXPECT_TRUE(back == texts[i]);
    }
    if (first.isEmpty()) first = archive;
    else EXPECT_TRUE(archive == first) << "the archive's bytes changed with the producers' pieces";
  }
}
