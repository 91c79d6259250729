/*
 * Decodes bytes in the legacy code page a workbook declares into QString, and converts text to and
 * from GBK, with one implementation chosen at compile time: the system's MultiByteToWideChar and
 * WideCharToMultiByte on Windows, and elsewhere iconv plus built-in 128-entry tables for a few
 * single-byte pages. Both routes first ask BuiltinFor whether Qt can decode the page itself as
 * Latin-1 or UTF-8, and only then map Excel's alias numbers through Canonical and look for a
 * converter. On POSIX, Convert takes one iconv descriptor per thread and encoding pair from a
 * thread_local cache, resets it before each reuse, and replaces input it cannot convert. An
 * unknown page is read as CP1252, and when even that converter is missing, as Latin-1.
 * CodePageConverterName reports which of these routes DecodeCodePage takes.
 */
#include "LegacyCodePage.h"

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <iconv.h>
#include <map>
#endif

namespace Platform {

namespace {

// Code pages every system reads the same way, without a converter.
enum class TBuiltin { bNone, bLatin1, bUtf8 };

// Both DecodeCodePage and CodePageConverterName test this first, so a page listed here never
// reaches iconv or the Windows API. Code page 0 is read as Latin-1 too.
TBuiltin BuiltinFor(int ACodePage) {
  switch (ACodePage) {
  case 0:
  case 1200:  // UTF-16 is BIFF8's; bytes under it (a damaged Excel 5 file) are taken one per character
  case 367:   // US-ASCII: what lies beyond it is taken as Latin-1
  case 20127:
  case 28591: return TBuiltin::bLatin1;
  case 65001: return TBuiltin::bUtf8;
  default: return TBuiltin::bNone;
  }
}

// The code page the system converter is asked for: Excel's own numbers for Mac Roman and
// Windows 1252 are aliases.
int Canonical(int ACodePage) {
  // 32768 becomes 10000 and 32769 becomes 1252. Every other number passes through unchanged,
  // including numbers no converter knows; the caller checks those.
  if (ACodePage == 32768) return 10000;
  if (ACodePage == 32769) return 1252;
  return ACodePage;
}

} // namespace

#ifdef Q_OS_WIN

QString DecodeCodePage936(const QByteArray &ABytes) { return DecodeCodePage(ABytes, 936); }

// The first call, with a null buffer, returns the byte count needed and the second call fills the
// buffer. Characters GBK cannot hold become the "?" default character. Empty text returns at once,
// before either call.
QByteArray EncodeCodePage936(const QString &AText) {
  if (AText.isEmpty())
    return QByteArray();
  const auto *src = reinterpret_cast<const wchar_t *>(AText.utf16());
  const int n = WideCharToMultiByte(936, 0, src, int(AText.size()), nullptr, 0, "?", nullptr);
  QByteArray result(n, Qt::Uninitialized);
  WideCharToMultiByte(936, 0, src, int(AText.size()), result.data(), n, "?", nullptr);
  return result;
}

QString DecodeCodePage(const QByteArray &ABytes, int ACodePage) {
  if (ABytes.isEmpty())
    return QString();
  switch (BuiltinFor(ACodePage)) {
  case TBuiltin::bLatin1: return QString::fromLatin1(ABytes);
  case TBuiltin::bUtf8: return QString::fromUtf8(ABytes);
  case TBuiltin::bNone: break;
  }
  // A page Windows does not know is read as 1252, the same page CodePageConverterName reports for
  // it.
  UINT cp = UINT(Canonical(ACodePage));
  if (!IsValidCodePage(cp))
    cp = 1252;
  // Sizing pass and then filling pass. When the first call returns 0 (a failed conversion), the
  // string stays empty.
  const int n = MultiByteToWideChar(cp, 0, ABytes.constData(), int(ABytes.size()), nullptr, 0);
  QString result(n, Qt::Uninitialized);
  MultiByteToWideChar(cp, 0, ABytes.constData(), int(ABytes.size()), reinterpret_cast<wchar_t *>(result.data()), n);
  return result;
}

QString CodePageConverterName(int ACodePage) {
  switch (BuiltinFor(ACodePage)) {
  case TBuiltin::bLatin1: return QStringLiteral("latin1");
  case TBuiltin::bUtf8: return QStringLiteral("utf-8");
  case TBuiltin::bNone: break;
  }
  const UINT cp = UINT(Canonical(ACodePage));
  // The name is "CP" plus the canonical number, so 32769 gives "CP1252", and an unknown page also
  // reports 1252.
  return QStringLiteral("CP%1").arg(IsValidCodePage(cp) ? cp : 1252);
}

#else

namespace {

// iconv (glibc) names of the code pages a workbook can declare. glibc has no converter for a few
// Mac pages: the CJK ones are read by the standard encoding they extend, Mac Hebrew and Mac Thai
// by the ISO pages whose letters they share.
const char *IconvName(int ACodePage) {
  // Null for a page without an entry. DecodeCodePage then tries "CP" plus the number, and
  // CodePageConverterName probes that same guess. Pages that have a table in KByteTables are found
  // before this is asked.
  switch (ACodePage) {
  case 437: return "CP437";
  case 708: return "ASMO-708";
  case 737: return "CP737";
  case 775: return "CP775";
  case 850: return "CP850";
  case 852: return "CP852";
  case 855: return "CP855";
  case 857: return "CP857";
  case 858: return "CP858";
  case 860: return "CP860";
  case 861: return "CP861";
  case 862: return "CP862";
  case 863: return "CP863";
  case 864: return "CP864";
  case 865: return "CP865";
  case 866: return "CP866";
  case 869: return "CP869";
  case 874: return "WINDOWS-874";
  case 932: return "CP932";
  case 936: return "GBK";
  case 949: return "CP949";
  case 950: return "CP950";
  case 1250: return "CP1250";
  case 1251: return "CP1251";
  case 1252: return "CP1252";
  case 1253: return "CP1253";
  case 1254: return "CP1254";
  case 1255: return "CP1255";
  case 1256: return "CP1256";
  case 1257: return "CP1257";
  case 1258: return "CP1258";
  case 1361: return "JOHAB";
  case 10000: return "MACINTOSH";
  case 10001: return "CP932";       // Mac Japanese: Shift JIS
  case 10002: return "BIG5";        // Mac Traditional Chinese
  case 10003: return "EUC-KR";      // Mac Korean
  case 10005: return "ISO-8859-8";  // Mac Hebrew: the Hebrew letters
  case 10007: return "MAC-CYRILLIC";
  case 10008: return "GB2312";      // Mac Simplified Chinese
  case 10017: return "MAC-UK";
  case 10021: return "TIS-620";     // Mac Thai: the Thai letters
  case 10029: return "MAC-CENTRALEUROPE";
  default: return nullptr;
  }
}

// Single-byte pages glibc lacks (and Mac Icelandic, whose glibc table is not Apple's): the
// characters of bytes 0x80-0xFF (below them ASCII).
struct TByteTable {
  // CodePage is compared with the number after Canonical. High[i] is the UTF-16 unit for byte 0x80
  // + i; bytes below 0x80 have no entry.
  int CodePage;
  char16_t High[128];
};
// ByteTable searches these entries in order. Each entry lists all 128 values in byte order; an
// entry with fewer would have its remaining slots zero-filled by the language.
const TByteTable KByteTables[] = {
    {720, {
         0x0080, 0x0081, 0x00E9, 0x00E2, 0x0084, 0x00E0, 0x0086, 0x00E7,
         0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x008D, 0x008E, 0x008F,
         0x0090, 0x0651, 0x0652, 0x00F4, 0x00A4, 0x0640, 0x00FB, 0x00F9,
         0x0621, 0x0622, 0x0623, 0x0624, 0x00A3, 0x0625, 0x0626, 0x0627,
         0x0628, 0x0629, 0x062A, 0x062B, 0x062C, 0x062D, 0x062E, 0x062F,
         0x0630, 0x0631, 0x0632, 0x0633, 0x0634, 0x0635, 0x00AB, 0x00BB,
         0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
         0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
         0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
         0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
         0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
         0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
         0x0636, 0x0637, 0x0638, 0x0639, 0x063A, 0x0641, 0x00B5, 0x0642,
         0x0643, 0x0644, 0x0645, 0x0646, 0x0647, 0x0648, 0x0649, 0x064A,
         0x2261, 0x064B, 0x064C, 0x064D, 0x064E, 0x064F, 0x0650, 0x2248,
         0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
     }},
    {10004, {
         0x00C4, 0x00A0, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,
         0x00E0, 0x00E2, 0x00E4, 0x06BA, 0x00AB, 0x00E7, 0x00E9, 0x00E8,
         0x00EA, 0x00EB, 0x00ED, 0x2026, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
         0x00BB, 0x00F4, 0x00F6, 0x00F7, 0x00FA, 0x00F9, 0x00FB, 0x00FC,
         0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x066A, 0x0026, 0x0027,
         0x0028, 0x0029, 0x002A, 0x002B, 0x060C, 0x002D, 0x002E, 0x002F,
         0x0660, 0x0661, 0x0662, 0x0663, 0x0664, 0x0665, 0x0666, 0x0667,
         0x0668, 0x0669, 0x003A, 0x061B, 0x003C, 0x003D, 0x003E, 0x061F,
         0x274A, 0x0621, 0x0622, 0x0623, 0x0624, 0x0625, 0x0626, 0x0627,
         0x0628, 0x0629, 0x062A, 0x062B, 0x062C, 0x062D, 0x062E, 0x062F,
         0x0630, 0x0631, 0x0632, 0x0633, 0x0634, 0x0635, 0x0636, 0x0637,
         0x0638, 0x0639, 0x063A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
         0x0640, 0x0641, 0x0642, 0x0643, 0x0644, 0x0645, 0x0646, 0x0647,
         0x0648, 0x0649, 0x064A, 0x064B, 0x064C, 0x064D, 0x064E, 0x064F,
         0x0650, 0x0651, 0x0652, 0x067E, 0x0679, 0x0686, 0x06D5, 0x06A4,
         0x06AF, 0x0688, 0x0691, 0x007B, 0x007C, 0x007D, 0x0698, 0x06D2,
     }},
    {10006, {
         0x00C4, 0x00B9, 0x00B2, 0x00C9, 0x00B3, 0x00D6, 0x00DC, 0x0385,
         0x00E0, 0x00E2, 0x00E4, 0x0384, 0x00A8, 0x00E7, 0x00E9, 0x00E8,
         0x00EA, 0x00EB, 0x00A3, 0x2122, 0x00EE, 0x00EF, 0x2022, 0x00BD,
         0x2030, 0x00F4, 0x00F6, 0x00A6, 0x20AC, 0x00F9, 0x00FB, 0x00FC,
         0x2020, 0x0393, 0x0394, 0x0398, 0x039B, 0x039E, 0x03A0, 0x00DF,
         0x00AE, 0x00A9, 0x03A3, 0x03AA, 0x00A7, 0x2260, 0x00B0, 0x00B7,
         0x0391, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x0392, 0x0395, 0x0396,
         0x0397, 0x0399, 0x039A, 0x039C, 0x03A6, 0x03AB, 0x03A8, 0x03A9,
         0x03AC, 0x039D, 0x00AC, 0x039F, 0x03A1, 0x2248, 0x03A4, 0x00AB,
         0x00BB, 0x2026, 0x00A0, 0x03A5, 0x03A7, 0x0386, 0x0388, 0x0153,
         0x2013, 0x2015, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x0389,
         0x038A, 0x038C, 0x038E, 0x03AD, 0x03AE, 0x03AF, 0x03CC, 0x038F,
         0x03CD, 0x03B1, 0x03B2, 0x03C8, 0x03B4, 0x03B5, 0x03C6, 0x03B3,
         0x03B7, 0x03B9, 0x03BE, 0x03BA, 0x03BB, 0x03BC, 0x03BD, 0x03BF,
         0x03C0, 0x03CE, 0x03C1, 0x03C3, 0x03C4, 0x03B8, 0x03C9, 0x03C2,
         0x03C7, 0x03C5, 0x03B6, 0x03CA, 0x03CB, 0x0390, 0x03B0, 0x00AD,
     }},
    {10079, {
         0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,
         0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,
         0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
         0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,
         0x00DD, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,
         0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
         0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,
         0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,
         0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
         0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,
         0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,
         0x00FF, 0x0178, 0x2044, 0x20AC, 0x00D0, 0x00F0, 0x00DE, 0x00FE,
         0x00FD, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
         0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,
         0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
         0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
     }},
    {10081, {
         0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,
         0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,
         0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
         0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,
         0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,
         0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
         0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,
         0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,
         0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
         0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,
         0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,
         0x00FF, 0x0178, 0x011E, 0x011F, 0x0130, 0x0131, 0x015E, 0x015F,
         0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
         0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,
         0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0xF8A0, 0x02C6, 0x02DC,
         0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
     }},
    {10082, {
         0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,
         0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,
         0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
         0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,
         0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,
         0x00AE, 0x0160, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x017D, 0x00D8,
         0x221E, 0x00B1, 0x2264, 0x2265, 0x2206, 0x00B5, 0x2202, 0x2211,
         0x220F, 0x0161, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x017E, 0x00F8,
         0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x0106, 0x00AB,
         0x010C, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,
         0x0110, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,
         0xF8FF, 0x00A9, 0x2044, 0x20AC, 0x2039, 0x203A, 0x00C6, 0x00BB,
         0x2013, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x0107, 0x00C1,
         0x010D, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,
         0x0111, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
         0x00AF, 0x03C0, 0x00CB, 0x02DA, 0x00B8, 0x00CA, 0x00E6, 0x02C7,
     }},
};

// Returns a pointer into the static array, which stays valid for the whole run. Null means there
// is no table, and DecodeCodePage goes on to iconv.
const TByteTable *ByteTable(int ACodePage) {
  for (const TByteTable &t : KByteTables)
    if (t.CodePage == ACodePage)
      return &t;
  return nullptr;
}

// One converter per thread and source encoding, kept open: an Excel 5 workbook decodes each of its
// texts separately.
class TIconvCache {
public:
  // Runs when the owning thread ends, because the cache is thread_local. It closes every
  // descriptor the thread opened.
  ~TIconvCache() {
    for (auto &[key, cd] : FOpen)
      iconv_close(cd);
  }
  iconv_t Get(const char *ATo, const char *AFrom) {
    // Target and source are joined with '<', for example "UTF-8<GBK". The two directions of one
    // pair therefore get separate descriptors.
    const QByteArray key = QByteArray(ATo) + '<' + AFrom;
    auto it = FOpen.find(key);
    if (it != FOpen.end()) {
      // Calling iconv with all-null arguments clears any shift state left by the previous text, so
      // each text starts as if the descriptor were freshly opened.
      iconv(it->second, nullptr, nullptr, nullptr, nullptr); // back to the initial state
      return it->second;
    }
    // A failed open is not cached. The open is retried on the next call for that pair, and callers
    // test for the (iconv_t)-1 value it returns.
    iconv_t cd = iconv_open(ATo, AFrom);
    if (cd == reinterpret_cast<iconv_t>(-1))
      return cd;
    FOpen.emplace(key, cd);
    return cd;
  }

private:
  std::map<QByteArray, iconv_t> FOpen;
};

// Runs iconv over the whole input and flushes what the converter holds back; an unconvertible
// input unit is replaced by AReplacement and skipped (one byte of code-page input, one UTF-8
// character of text input). AOk is false when no converter exists.
QByteArray Convert(const char *ATo, const char *AFrom, const QByteArray &AInput, const QByteArray &AReplacement,
                   bool AInputIsUtf8, bool *AOk = nullptr) {
  // Because the cache is thread_local, conversions running at the same time on different threads
  // never share a descriptor or its state.
  thread_local TIconvCache cache;
  iconv_t cd = cache.Get(ATo, AFrom);
  if (AOk)
    *AOk = cd != reinterpret_cast<iconv_t>(-1);
  if (cd == reinterpret_cast<iconv_t>(-1))
    return QByteArray();
  QByteArray out;
  // The reserve only estimates two output bytes per input byte plus slack; out grows further as
  // needed.
  out.reserve(AInput.size() * 2 + 16);
  // The const_cast exists only because iconv's signature takes char** for the input; the input
  // bytes are read, not written.
  char *in = const_cast<char *>(AInput.constData());
  size_t inLeft = size_t(AInput.size());
  char buf[4096];
  // Each pass converts into the 4096-byte buffer and appends whatever was produced, even when
  // iconv stops with an error, because outPtr marks the partial output.
  while (inLeft > 0) {
    char *outPtr = buf;
    size_t outLeft = sizeof(buf);
    const size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    out.append(buf, qsizetype(outPtr - buf));
    if (rc != size_t(-1))
      continue;
    // E2BIG only means the buffer filled up. The loop appends that buffer and continues from the
    // point in has reached.
    if (errno == E2BIG)
      continue;
    // EILSEQ or EINVAL (truncated sequence at the end): replace and step over one unit.
    out.append(AReplacement);
    // Code-page input skips one byte. For UTF-8 input the lead byte gives the length, so 0xE4 (at
    // least 0xE0 and below 0xF0) skips 3 bytes and one character becomes one replacement. A stray
    // continuation byte skips 1.
    size_t step = 1;
    if (AInputIsUtf8) {
      const auto lead = static_cast<unsigned char>(*in);
      step = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
      // Capping the step at inLeft keeps a sequence truncated at the end from running past the
      // input.
      step = qMin(step, inLeft);
    }
    in += step;
    inLeft -= step;
  }
  // Stateful converters (1255, 1258) keep the last character until they know no accent follows.
  for (;;) {
    char *outPtr = buf;
    size_t outLeft = sizeof(buf);
    const size_t rc = iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    out.append(buf, qsizetype(outPtr - buf));
    if (rc != size_t(-1) || errno != E2BIG)
      break;
  }
  return out;
}

} // namespace

// GBK goes through iconv to UTF-8, with undecodable bytes replaced by the UTF-8 bytes of U+FFFD,
// and Qt then decodes the result. There is no fallback here: when no GBK converter exists, Convert
// returns nothing and the result is an empty string.
QString DecodeCodePage936(const QByteArray &ABytes) {
  return QString::fromUtf8(Convert("UTF-8", "GBK", ABytes, QByteArray("\xEF\xBF\xBD"), false));
}

QByteArray EncodeCodePage936(const QString &AText) {
  // The text is turned into UTF-8 first, so that Convert can step over one whole character for
  // each one GBK cannot hold.
  return Convert("GBK", "UTF-8", AText.toUtf8(), QByteArray("?"), true);
}

QString DecodeCodePage(const QByteArray &ABytes, int ACodePage) {
  if (ABytes.isEmpty())
    return QString();
  // The order of attempts is: built-in decoding, own table, iconv under its listed name or a "CP"
  // guess, CP1252, and finally Latin-1.
  switch (BuiltinFor(ACodePage)) {
  case TBuiltin::bLatin1: return QString::fromLatin1(ABytes);
  case TBuiltin::bUtf8: return QString::fromUtf8(ABytes);
  case TBuiltin::bNone: break;
  }
  const int cp = Canonical(ACodePage);
  if (const TByteTable *t = ByteTable(cp)) {
    // Each byte yields exactly one QChar, so the output is as long as the input. A byte below 0x80
    // keeps its value, and byte 0x80 takes High[0].
    QString out(ABytes.size(), Qt::Uninitialized);
    QChar *o = out.data();
    for (const char c : ABytes) {
      const auto b = static_cast<unsigned char>(c);
      *o++ = QChar(b < 0x80 ? char16_t(b) : t->High[b - 0x80]);
    }
    return out;
  }
  const char *name = IconvName(cp);
  // A page with no name in IconvName is tried as "CP" plus its number, for example 20866 gives
  // "CP20866".
  const QByteArray fallback = "CP" + QByteArray::number(cp);
  bool ok = false;
  QByteArray utf8 = Convert("UTF-8", name ? name : fallback.constData(), ABytes, QByteArray("\xEF\xBF\xBD"), false, &ok);
  // The system has no converter under either name, so the same bytes are tried with CP1252.
  if (!ok)
    utf8 = Convert("UTF-8", "CP1252", ABytes, QByteArray("\xEF\xBF\xBD"), false, &ok);
  // Latin-1 is the last resort when even CP1252 cannot be opened; each byte still becomes one
  // character and none is dropped.
  return ok ? QString::fromUtf8(utf8) : QString::fromLatin1(ABytes);
}

QString CodePageConverterName(int ACodePage) {
  switch (BuiltinFor(ACodePage)) {
  case TBuiltin::bLatin1: return QStringLiteral("latin1");
  case TBuiltin::bUtf8: return QStringLiteral("utf-8");
  case TBuiltin::bNone: break;
  }
  const int cp = Canonical(ACodePage);
  // The checks follow the same order as DecodeCodePage, so the name given matches the route
  // decoding takes.
  if (ByteTable(cp))
    return QStringLiteral("table");
  if (const char *name = IconvName(cp))
    return QString::fromLatin1(name);
  // The guessed name is probed by opening and closing a descriptor, which is not cached. When the
  // open fails, "CP1252" is reported.
  const QByteArray guess = "CP" + QByteArray::number(cp);
  iconv_t cd = iconv_open("UTF-8", guess.constData());
  if (cd == reinterpret_cast<iconv_t>(-1))
    return QStringLiteral("CP1252");
  iconv_close(cd);
  return QString::fromLatin1(guess);
}

#endif

} // namespace Platform
