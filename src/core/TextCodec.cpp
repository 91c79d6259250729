/*
 * Turns file bytes into text and back for the encodings in TTextEncoding. DecodeText picks the
 * encoding: in auto mode it looks for a leading byte-order mark, then checks whether the bytes are
 * well-formed UTF-8, and otherwise falls back to GBK. It reports the encoding it chose, so
 * EncodeText with that encoding reproduces the file's mark and encoding. GBK goes through Qt when
 * the Qt build knows the name, else through the Platform code-page functions. ReadTextFile and
 * WriteTextFile add file access and translated error texts.
 */
#include "TextCodec.h"
#include "platform/SystemErrors.h"

#include "platform/LegacyCodePage.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

namespace {

const char KBomUtf8[] = "\xEF\xBB\xBF";
const char KBomUtf16LE[] = "\xFF\xFE";
const char KBomUtf16BE[] = "\xFE\xFF";

// Qt reaches GBK through ICU. A Qt built without ICU (the usual Windows build) does not know the
// name, so the system's own conversion takes over.
bool QtKnowsGbk() {
  // Probed once, on first use; the static's initialisation is thread-safe and every later call
  // reuses the result.
  static const bool known = QStringDecoder("GBK").isValid();
  return known;
}

QString DecodeWith(QStringConverter::Encoding AEncoding, QByteArrayView ABytes) {
  // Keep a second mark as a character: only the one we stripped ourselves is a mark.
  QStringDecoder decoder(AEncoding, QStringConverter::Flag::ConvertInitialBom);
  return decoder.decode(ABytes);
}

// UTF-8, with or without its mark.
TDecodedText DecodeUtf8(const QByteArray &ABytes) {
  TDecodedText result;
  if (ABytes.startsWith(KBomUtf8)) {
    result.Encoding = TTextEncoding::teUtf8Bom;
    result.Text = DecodeWith(QStringConverter::Utf8, QByteArrayView(ABytes).sliced(3));
  } else {
    result.Encoding = TTextEncoding::teUtf8;
    result.Text = DecodeWith(QStringConverter::Utf8, ABytes);
  }
  return result;
}

} // namespace

// Strict check that rejects overlong forms, surrogates, values above U+10FFFF and sequences cut
// off by the end; pure ASCII and empty input pass.
bool IsValidUtf8(const QByteArray &ABytes) {
  const auto *p = reinterpret_cast<const unsigned char *>(ABytes.constData());
  const qsizetype n = ABytes.size();
  qsizetype i = 0;
  while (i < n) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    int extra;
    char32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false; // continuation byte in lead position, C0/C1 overlong leads, F5..FF
    }
    // The last continuation byte sits at i + extra, which must be below n: for E4 B8 as the whole
    // input, 0 + 2 >= 2 fails.
    if (i + extra >= n)
      return false; // truncated sequence
    for (int k = 1; k <= extra; ++k) {
      const unsigned char cc = p[i + k];
      if ((cc & 0xC0) != 0x80)
        return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Values too small for their length are overlong: E0 80 80 yields 0, below 0x800, and fails.
    // ED A0 80 yields 0xD800, a surrogate, and fails. Two-byte overlongs never get here because of
    // the C2 lower bound.
    if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += extra + 1;
  }
  return true;
}

QString DecodeGbk(const QByteArray &ABytes) {
  if (!QtKnowsGbk())
    return Platform::DecodeCodePage936(ABytes);
  QStringDecoder decoder("GBK");
  return decoder.decode(ABytes);
}

QByteArray EncodeGbk(const QString &AText) {
  if (!QtKnowsGbk())
    return Platform::EncodeCodePage936(AText);
  QStringEncoder encoder("GBK");
  return encoder.encode(AText);
}

bool CanEncodeGbk(const QString &AText) { return DecodeGbk(EncodeGbk(AText)) == AText; }

TDecodedText DecodeText(const QByteArray &ABytes, TTextDecoding AMode) {
  TDecodedText result;
  // Forced modes take the bytes as they are: tdGbk strips nothing, and tdUtf8 strips only a UTF-8
  // mark and does not check validity.
  switch (AMode) {
  case TTextDecoding::tdGbk:
    result.Encoding = TTextEncoding::teGbk;
    result.Text = DecodeGbk(ABytes);
    return result;
  case TTextDecoding::tdUtf8:
    return DecodeUtf8(ABytes);
  case TTextDecoding::tdAuto:
    break;
  }
  // The three marks share no leading byte, so their order here does not matter.
  if (ABytes.startsWith(KBomUtf16LE)) {
    result.Encoding = TTextEncoding::teUtf16LE;
    result.Text = DecodeWith(QStringConverter::Utf16LE, QByteArrayView(ABytes).sliced(2));
  } else if (ABytes.startsWith(KBomUtf16BE)) {
    result.Encoding = TTextEncoding::teUtf16BE;
    result.Text = DecodeWith(QStringConverter::Utf16BE, QByteArrayView(ABytes).sliced(2));
  } else if (ABytes.startsWith(KBomUtf8) || IsValidUtf8(ABytes)) {
    return DecodeUtf8(ABytes);
  } else {
    result.Encoding = TTextEncoding::teGbk;
    result.Text = DecodeGbk(ABytes);
  }
  return result;
}

// The UTF-16 encoders add no mark of their own, so the mark is prepended here exactly once.
QByteArray EncodeText(const QString &AText, TTextEncoding AEncoding) {
  switch (AEncoding) {
  case TTextEncoding::teUtf8:
    return AText.toUtf8();
  case TTextEncoding::teUtf8Bom:
    return QByteArray(KBomUtf8) + AText.toUtf8();
  case TTextEncoding::teUtf16LE: {
    QStringEncoder encoder(QStringConverter::Utf16LE);
    return QByteArray(KBomUtf16LE) + QByteArray(encoder.encode(AText));
  }
  case TTextEncoding::teUtf16BE: {
    QStringEncoder encoder(QStringConverter::Utf16BE);
    return QByteArray(KBomUtf16BE) + QByteArray(encoder.encode(AText));
  }
  case TTextEncoding::teGbk:
    return EncodeGbk(AText);
  case TTextEncoding::teSystemAnsi: {
    QStringEncoder encoder(QStringConverter::System);
    return encoder.encode(AText);
  }
  }
  // Reached only for a value outside the enumerators handled above; such text is written as UTF-8
  // without a mark.
  return AText.toUtf8();
}

// CR, LF and CRLF each end a line, and a final terminator adds no empty line. "a\r\n\r\nb" gives
// a, empty, b; "a\n" gives just a; empty text gives an empty list.
QStringList SplitTextLines(const QString &AText) {
  QStringList lines;
  qsizetype start = 0;
  const qsizetype n = AText.size();
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = AText.at(i);
    if (c != u'\r' && c != u'\n')
      continue;
    lines.append(AText.mid(start, i - start));
    if (c == u'\r' && i + 1 < n && AText.at(i + 1) == u'\n')
      ++i;
    start = i + 1;
  }
  if (start < n)
    lines.append(AText.mid(start));
  return lines;
}

bool ReadTextFile(const QString &APath, TTextDecoding AMode, TDecodedText &AResult, QString *AError) {
  QFile file(APath);
  if (!file.open(QIODevice::ReadOnly)) {
    if (AError)
      *AError = Platform::TranslateSystemText(file.errorString());
    return false;
  }
  // A read failure after a successful open shows only in error(), so it is checked before any
  // decoding.
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) {
    if (AError)
      *AError = Platform::TranslateSystemText(file.errorString());
    return false;
  }
  AResult = DecodeText(bytes, AMode);
  return true;
}

bool WriteTextFile(const QString &APath, const QString &AText, TTextEncoding AEncoding, QString *AError) {
  QSaveFile file(APath);
  // A file whose folder we may not write into can still be rewritten in place.
  file.setDirectWriteFallback(true);
  if (!file.open(QIODevice::WriteOnly)) {
    if (AError)
      *AError = Platform::TranslateSystemText(file.errorString());
    return false;
  }
  const QByteArray bytes = EncodeText(AText, AEncoding);
  // A short write counts as failure too. Without commit, QSaveFile discards its temporary file
  // when it goes out of scope.
  if (file.write(bytes) != bytes.size() || !file.commit()) {
    if (AError)
      *AError = Platform::TranslateSystemText(file.errorString());
    return false;
  }
  return true;
}
