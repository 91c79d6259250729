/*
 * Reads an Excel 97-2003 or Excel 5/95 workbook from a compound file into a TWorkbook, with the
 * extra data a later save needs kept in a TXlsExtras. ReadXlsWorkbook finds the workbook stream,
 * maps it into a TStreamView and runs a TXlsReader over it; the reader walks records through
 * Next(), which also bounds the total bytes read. The reader first reads the global records
 * (fonts, XFs, palette, sheet list, shared strings, names, external references), then resolves
 * styles and names, then jumps to each sheet's offset and reads its cells, formulas, comments,
 * hyperlinks and settings. Formula text comes from DecodeXlsFormula with an FContext filled during
 * the global pass, so names and sheets are decoded only after that pass. SortCompoundEntries
 * finally decides which other compound-file entries are carried over and which are reported as
 * dropped.
 */
#include "sheet/xls/XlsReader.h"

#include "core/Errors.h"
#include "core/ProgressSink.h"
#include "platform/LegacyCodePage.h"
#include "sheet/Workbook.h"
#include "sheet/xls/CompoundFile.h"
#include "sheet/xls/XlsFormula.h"
#include "sheet/xls/XlsSheetSettings.h"

#include <QHash>
#include <QSet>
#include <QtEndian>
#include <cmath>
#include <cstring>
#include <deque>
#include <map>

namespace {

// Little-endian reads from a raw pointer; the caller must have checked that the bytes lie inside
// the record.
std::uint16_t U16(const std::uint8_t *AP) { return qFromLittleEndian<std::uint16_t>(AP); }
std::uint32_t U32(const std::uint8_t *AP) { return qFromLittleEndian<std::uint32_t>(AP); }
// The eight bytes are copied as they lie, so the value is taken in the machine's byte order.
double F64(const std::uint8_t *AP) { double v; std::memcpy(&v, AP, 8); return v; }

// Decodes an RK number: bit 1 picks a 30-bit signed integer or the top 30 bits of a double, and
// bit 0 divides the result by 100.
double RkValue(std::uint32_t ARk) {
  double v;
  // Integer form, shifted right arithmetically so negative values keep their sign; e.g. 0x643
  // (1603) has bits 0 and 1 set, gives 1603 >> 2 = 400 and then 4.0 after the division.
  if (ARk & 2) v = double(std::int32_t(ARk) >> 2);
  else {
    // Float form: the 30 bits become the high half of a double whose low 32 bits are zero;
    // 0x3FF00000 gives 1.0, and 0x3FF00001 gives 0.01.
    const std::uint64_t bits = std::uint64_t(ARk & 0xFFFFFFFCu) << 32;
    std::memcpy(&v, &bits, 8);
  }
  return (ARk & 1) ? v / 100 : v;
}

// Indexed by the 4-bit border style code of an XF; entry 0 is never used, because ReadXf only
// looks up codes 1 to 13.
const char *const KBorderStyles[] = {"",       "thin",         "medium",     "dashed",           "dotted",
                                     "thick",  "double",       "hair",       "mediumDashed",     "dashDot",
                                     "mediumDashDot", "dashDotDot", "mediumDashDotDot", "slantDashDot"};
// Indexed by the 6-bit fill pattern code; ReadXf only looks up codes 1 to 18 and writes "none" for
// anything else.
const char *const KPatterns[] = {"none",         "solid",         "mediumGray",   "darkGray",      "lightGray",
                                 "darkHorizontal", "darkVertical", "darkDown",     "darkUp",        "darkGrid",
                                 "darkTrellis",  "lightHorizontal", "lightVertical", "lightDown", "lightUp",
                                 "lightGrid",    "lightTrellis",  "gray125",      "gray0625"};
// Indexed by the low three bits of the alignment byte, so all eight values have an entry.
const char *const KHorizontal[] = {"", "left", "center", "right", "fill", "justify", "centerContinuous", "distributed"};
// Indexed by the 3-bit vertical code; ReadXf checks that the code is below 5 before it looks one
// up.
const char *const KVertical[] = {"top", "center", "", "justify", "distributed"};

// A record and its CONTINUE records read as one byte sequence; strings that cross a boundary
// restart with a new option byte there, as the format requires.
class TSegments {
public:
  // Segments are read in the order they are added; the pointers must stay valid while the object
  // is in use.
  void Add(const std::uint8_t *AData, int ALen) { FSegs.push_back({AData, ALen}); }
  // True once past the last segment, or at the end of the last one; an exhausted earlier segment
  // does not count as the end.
  bool AtEnd() const { return FSeg >= FSegs.size() || (FSeg + 1 == FSegs.size() && FOff >= FSegs[FSeg].second); }
  bool Ok() const { return FOk; }
  // Moves past used-up segments first, so a single byte or a Word can cross a CONTINUE boundary
  // without an option byte.
  std::uint8_t U8() {
    Normalize();
    // Reading past the data clears Ok and returns 0; callers check Ok() after a sequence of reads
    // instead of after each one.
    if (FSeg >= FSegs.size()) { FOk = false; return 0; }
    return FSegs[FSeg].first[FOff++];
  }
  std::uint16_t Word() { const int a = U8(); return std::uint16_t(a | (U8() << 8)); }
  std::uint32_t DWord() { const std::uint32_t a = Word(); return a | (std::uint32_t(Word()) << 16); }
  // Skips across segment boundaries; running out of data before AN bytes are skipped clears Ok.
  void Skip(std::int64_t AN) {
    while (AN > 0 && FOk) {
      Normalize();
      if (FSeg >= FSegs.size()) { FOk = false; return; }
      const std::int64_t n = std::min<std::int64_t>(AN, FSegs[FSeg].second - FOff);
      FOff += int(n);
      AN -= n;
    }
  }
  // ACount characters, the first run in AWide form; at each later segment an option byte.
  QString Chars(int ACount, bool AWide) {
    // The reserve uses the count from the file, and the loop stops at the first shortage.
    QString out;
    out.reserve(ACount);
    while (int(out.size()) < ACount && FOk) {
      if (FSeg >= FSegs.size()) { FOk = false; break; }
      // At a boundary inside a string, the next segment starts with an option byte whose bit 0
      // sets the width for the rest of the characters.
      if (FOff >= FSegs[FSeg].second) {
        ++FSeg;
        FOff = 0;
        if (FSeg >= FSegs.size() || FSegs[FSeg].second < 1) { FOk = false; break; }
        AWide = FSegs[FSeg].first[FOff++] & 1;
        continue;
      }
      const std::uint8_t *p = FSegs[FSeg].first + FOff;
      const int avail = FSegs[FSeg].second - FOff;
      const int want = ACount - int(out.size());
      if (AWide) {
        // Only whole UTF-16 units are taken from this segment, and the loop continues in the next
        // one.
        const int n = std::min(want, avail / 2);
        out.append(QStringView(reinterpret_cast<const char16_t *>(p), n));
        FOff += n * 2;
        if (n == 0) { FOk = false; break; } // an odd byte left in the segment
      } else {
        const int n = std::min(want, avail);
        out.append(QLatin1String(reinterpret_cast<const char *>(p), n));
        FOff += n;
      }
    }
    return out;
  }
  // XLUnicodeRichExtendedString (the shared string table's form).
  QString RichString() {
    // Layout: character count, option byte, an optional run count (flag 0x08), an optional
    // extension size (flag 0x04), the characters, and then runs and extension data, which are
    // skipped.
    const int cch = Word();
    const std::uint8_t flags = U8();
    int runs = 0;
    std::uint32_t ext = 0;
    if (flags & 0x08) runs = Word();
    if (flags & 0x04) ext = DWord();
    QString s = Chars(cch, flags & 1);
    // Each formatting run takes four bytes; e.g. 2 runs and a 10-byte extension skip 18 bytes
    // after the text.
    Skip(std::int64_t(runs) * 4 + ext);
    return s;
  }

private:
  void Normalize() {
    // Also passes over empty segments, so a zero-length CONTINUE does not stop a read.
    while (FSeg < FSegs.size() && FOff >= FSegs[FSeg].second) { ++FSeg; FOff = 0; }
  }
  std::vector<std::pair<const std::uint8_t *, int>> FSegs;
  size_t FSeg = 0;
  int FOff = 0;
  bool FOk = true;
};

// The workbook stream as runs of bytes lying in the file (or in one copied buffer): records are
// read in place; one that spans two runs is copied into a buffer that lives as long as the view.
class TStreamView {
public:
  // Runs are laid end to end: each one starts at the total length of those added before it.
  void AddRun(const std::uint8_t *AData, std::int64_t ALen) {
    FRuns.push_back({FSize, AData, ALen});
    FSize += ALen;
  }
  std::int64_t Size() const { return FSize; }
  // ALen bytes from APos (the caller has checked the range).
  const std::uint8_t *At(std::int64_t APos, int ALen) {
    // Starts from the run used last time when it begins at or before APos, because records are
    // mostly read in ascending order; otherwise it searches from run 0.
    size_t r = FHint < FRuns.size() && FRuns[FHint].Start <= APos ? FHint : 0;
    if (!(FRuns[r].Start <= APos && APos < FRuns[r].Start + FRuns[r].Len)) {
      // Binary search on Start: the last run starting at or before APos.
      auto it = std::upper_bound(FRuns.begin(), FRuns.end(), APos,
                                 [](std::int64_t p, const TRun &x) { return p < x.Start; });
      r = size_t(it - FRuns.begin()) - 1;
    }
    while (r + 1 < FRuns.size() && APos >= FRuns[r].Start + FRuns[r].Len) ++r;
    FHint = r;
    const TRun &run = FRuns[r];
    // The common case: the whole range lies in one run and is returned in place, with no copy.
    if (APos + ALen <= run.Start + run.Len) return run.Data + (APos - run.Start);
    // The range crosses run boundaries: it is gathered piece by piece from consecutive runs; e.g.
    // with 512-byte runs, At(510, 4) takes 2 bytes from run 0 and 2 from run 1.
    QByteArray copy(ALen, '\0');
    std::int64_t pos = APos;
    int done = 0;
    for (size_t k = r; k < FRuns.size() && done < ALen; ++k) {
      const std::int64_t from = pos - FRuns[k].Start;
      const int n = int(std::min<std::int64_t>(ALen - done, FRuns[k].Len - from));
      std::memcpy(copy.data() + done, FRuns[k].Data + from, size_t(n));
      done += n;
      pos += n;
    }
    // A deque does not move its existing elements on push_back, so pointers returned earlier stay
    // valid until the view is destroyed.
    FCopies.push_back(copy);
    return reinterpret_cast<const std::uint8_t *>(FCopies.back().constData());
  }

private:
  // Start is the run's offset in the stream; Data and Len are where it lies in memory.
  struct TRun {
    std::int64_t Start;
    const std::uint8_t *Data;
    std::int64_t Len;
  };
  std::vector<TRun> FRuns;
  std::int64_t FSize = 0;
  size_t FHint = 0;
  std::deque<QByteArray> FCopies;
};

// One record: Data points to Len bytes of payload after the 4-byte header (id, length), inside the
// view or in one of its copies.
struct TRecord {
  std::uint16_t Id = 0;
  const std::uint8_t *Data = nullptr;
  int Len = 0;
  int Pos = 0; // offset of the header in the stream
};

// A cell whose formula is only a reference to a shared or array formula, keyed by the master cell
// that Finish looks up later.
struct TPendingFormula {
  int Row, Col, MasterRow, MasterCol;
};

// Offset is where the sheet's BOF record lies in the workbook stream; State takes the low two bits
// of the visibility byte; Type picks the sheet kind in ReadSheet.
struct TBoundSheet {
  std::uint32_t Offset = 0;
  int State = 0, Type = 0;
  QString Name;
};

// Holds the state of one reading pass; Run() must be called once, because FPos and FWalked are not
// reset for a second call.
class TXlsReader {
public:
  TXlsReader(TWorkbook &AWorkbook, TStreamView &AStream, const QString &AFile, TProgressSink *AProgress,
             TXlsExtras &AExtras)
      : FBook(AWorkbook), FStream(AStream), FSize(AStream.Size()), FFile(AFile), FProgress(AProgress),
        FExtras(AExtras) {}

  // The order matters: styles need every XF and the palette, names need every SUPBOOK, EXTERNSHEET
  // and BOUNDSHEET, and sheets need both.
  void Run() {
    FPos = 0;
    TRecord bof = Next();
    if (bof.Id != 0x0809 || bof.Len < 4) {
      // A start record whose low byte is 0x09 but whose id is not 0x0809 is reported as an older,
      // unsupported format instead of a damaged file.
      if ((bof.Id & 0xFF) == 0x09)
        throw TUnsupportedError(QStringLiteral("暂不支持 Excel 2.x-4.x（BIFF2-4）格式的工作簿：%1").arg(FFile), FFile);
      Fail(QStringLiteral("缺少工作簿起始记录"));
    }
    const int version = U16(bof.Data);
    // 0x0600 is BIFF8, 0x0500 to 0x05FF BIFF5; any higher version is read as BIFF8.
    if (version == 0x0600) FBiff8 = true;
    else if (version >= 0x0500 && version < 0x0600) FBiff8 = false;
    else if (version < 0x0500)
      throw TUnsupportedError(QStringLiteral("暂不支持 Excel 2.x-4.x（BIFF2-4）格式的工作簿：%1").arg(FFile), FFile);
    else FBiff8 = true;
    // The default code page until a CODEPAGE record in the globals replaces it: 1200 for BIFF8 and
    // 1252 for BIFF5.
    if (FBiff8) FCodePage = 1200; else FCodePage = 1252;
    FExtras.Biff8 = FBiff8;
    ReadGlobals();
    FinishStyles();
    DecodeNames();
    // Sheets are read in BOUNDSHEET order, so a sheet's index in the workbook matches its index in
    // FContext.SheetNames.
    for (size_t i = 0; i < FSheets.size(); ++i) {
      ReadSheet(FSheets[i], int(i));
      if (FProgress) FProgress->SetProgress(ProgressPercent(int(i), int(FSheets.size())));
    }
    FExtras.CodePage = FCodePage;
    // The active tab from WINDOW1 is applied only when it names a sheet that was added.
    if (FActive >= 0 && FActive < FBook.SheetCount()) FBook.SetActiveSheetIndex(FActive);
  }

private:
  [[noreturn]] void Fail(const QString &AWhat) {
    throw TFileFormatError(QStringLiteral("文件已损坏，无法读取（%1）：%2").arg(AWhat, FFile), FFile);
  }

  // Each call consumes one record and advances FPos; a header or payload running past the stream
  // raises a format error.
  TRecord Next() {
    if (FPos + 4 > FSize) Fail(QStringLiteral("记录被截断"));
    TRecord r;
    // Pos is stored as an int, so it holds the offset of streams up to 2 GiB.
    r.Pos = int(FPos);
    const std::uint8_t *h = FStream.At(FPos, 4);
    r.Id = U16(h);
    r.Len = U16(h + 2);
    if (FPos + 4 + r.Len > FSize) Fail(QStringLiteral("记录长度超出文件"));
    // A zero-length record gets a one-byte buffer, so Data is never null and code reading d[0]
    // after a length check does not dereference null.
    static const std::uint8_t empty[1] = {0};
    r.Data = r.Len ? FStream.At(FPos + 4, r.Len) : empty;
    FPos += 4 + r.Len;
    // Sheets that point into each other could have the same records read again and again: the
    // whole walk may not read much more than the stream holds.
    FWalked += 4 + r.Len;
    // E.g. a 10 MB stream fails once about 31 MB of records have been walked, which ends loops
    // between sheets whose offsets overlap.
    if (FWalked > 3 * FSize + (1 << 20)) Fail(QStringLiteral("工作表的位置相互重叠"));
    return r;
  }
  bool More() const { return FPos + 4 <= FSize; }
  // Returns 0 at the end of the stream, so loops waiting for CONTINUE (0x003C) stop there.
  std::uint16_t PeekId() { return FPos + 4 <= FSize ? U16(FStream.At(FPos, 2)) : 0; }

  // The record plus the CONTINUE records that follow it.
  TSegments WithContinues(const TRecord &ARec) {
    // The returned segments point into the view, so they stay readable as long as the stream view
    // lives.
    TSegments s;
    s.Add(ARec.Data, ARec.Len);
    while (PeekId() == 0x003C) {
      TRecord c = Next();
      s.Add(c.Data, c.Len);
    }
    return s;
  }

  // Strings in BIFF8 (option byte and UTF-16 or Latin-1 characters) and BIFF5 (code page bytes).
  QString ByteString(const std::uint8_t *AP, int ALen, int &AUsed, int ALenBytes) {
    // AUsed is the number of bytes consumed; it stays 0 when the length prefix or the option
    // fields are cut short.
    AUsed = 0;
    if (ALen < ALenBytes) return QString();
    // ALenBytes is 1 or 2: the width of the character count before the text.
    const int cch = ALenBytes == 1 ? AP[0] : U16(AP);
    int pos = ALenBytes;
    if (!FBiff8) {
      // BIFF5 text is counted in bytes and decoded with the workbook code page, which may be
      // changed by a CODEPAGE record read earlier.
      const int n = std::min(cch, ALen - pos);
      AUsed = pos + n;
      return Platform::DecodeCodePage(QByteArray(reinterpret_cast<const char *>(AP + pos), n), FCodePage);
    }
    if (pos >= ALen) { AUsed = pos; return QString(); }
    const std::uint8_t flags = AP[pos++];
    int runs = 0, ext = 0;
    if (flags & 0x08) { if (pos + 2 > ALen) return QString(); runs = U16(AP + pos); pos += 2; }
    // The extension size is capped at 1 MiB before it is added to pos, so a huge value cannot
    // overflow the int sum.
    if (flags & 0x04) { if (pos + 4 > ALen) return QString(); ext = int(std::min<std::uint32_t>(U32(AP + pos), 1u << 20)); pos += 4; }
    QString s;
    if (flags & 1) {
      const int n = std::min(cch, (ALen - pos) / 2);
      s = QString::fromUtf16(reinterpret_cast<const char16_t *>(AP + pos), n);
      pos += n * 2;
    } else {
      const int n = std::min(cch, ALen - pos);
      s = QString::fromLatin1(reinterpret_cast<const char *>(AP + pos), n);
      pos += n;
    }
    // Capped at ALen, so a rich string with runs past the record still reports a size within the
    // record; e.g. bytes 03 00 00 'a' 'b' 'c' with a 2-byte count give "abc" and AUsed 6.
    AUsed = std::min(ALen, pos + runs * 4 + ext);
    return s;
  }

  // ------------------------------------------------------------ workbook globals
  void ReadGlobals() {
    // Reads global records up to EOF, dispatching each by id; a stream that ends before EOF raises
    // a format error.
    TStyleTable &st = FBook.Styles();
    while (More()) {
      TRecord r = Next();
      const std::uint8_t *d = r.Data;
      switch (r.Id) {
      case 0x000A: return; // EOF
      case 0x002F:         // FILEPASS
        // Encrypted workbooks are refused as soon as FILEPASS appears, before any later record is
        // read.
        throw TEncryptedWorkbookError(QStringLiteral("工作簿已加密（受密码保护），无法打开：%1").arg(FFile), FFile);
      case 0x0042: if (r.Len >= 2) FCodePage = U16(d); break;
      case 0x0022: if (r.Len >= 2) FBook.SetDate1904(U16(d) == 1); break;
      // WINDOW1: the active tab index is the word at offset 10.
      case 0x003D: if (r.Len >= 12) FActive = U16(d + 10); break;
      case 0x0031: ReadFont(r); break;
      // FORMAT in both of its ids: the format number, then the code with a 2-byte length in BIFF8
      // and a 1-byte length in BIFF5.
      case 0x041E: case 0x001E: {
        if (r.Len < 3) break;
        int used;
        const QString code = ByteString(d + 2, r.Len - 2, used, FBiff8 ? 2 : 1);
        st.NumberFormats[U16(d)] = code;
        break;
      }
      case 0x00E0: ReadXf(r); break;
      case 0x0092: {
        if (r.Len < 2) break;
        // The count is capped by what the record holds, at four bytes per entry.
        const int n = std::min<int>(U16(d), (r.Len - 2) / 4);
        FPalette.resize(size_t(n));
        for (int i = 0; i < n; ++i) {
          const std::uint8_t *p = d + 2 + 4 * i;
          // Red, green and blue bytes become an opaque ARGB value; e.g. FF 00 00 gives 0xFFFF0000.
          FPalette[size_t(i)] = 0xFF000000u | (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2];
        }
        break;
      }
      case 0x0085: {
        if (r.Len < 7) break;
        TBoundSheet b;
        b.Offset = U32(d);
        b.State = d[4] & 3;
        b.Type = d[5];
        int used;
        b.Name = ByteString(d + 6, r.Len - 6, used, 1);
        // FSheets and FContext.SheetNames grow together, so the same index names the same sheet in
        // both.
        FSheets.push_back(b);
        FContext.SheetNames << b.Name;
        break;
      }
      case 0x00FC: ReadSst(r); break;
      // NAME records are kept raw, because decoding their formulas needs the SUPBOOK and
      // EXTERNSHEET records that may come after them.
      case 0x0018: FNameRecords.push_back(WithContinuesBytes(r)); break;
      case 0x01AE: ReadSupBook(r); break;
      case 0x0023: ReadExternName(r); break;
      case 0x0017: ReadExternSheet(r); break;
      // Consuming the record's CONTINUE records here keeps them from being looked at as separate
      // records.
      case 0x00EB: WithContinues(r); break; // drawings are named by their objects in the sheets
      case 0x00D3: FExtras.VbaProject = true; break; // OBJPROJ
      case 0x01BA: // CODENAME
        if (FBiff8) { int used; FExtras.CodeName = ByteString(d, r.Len, used, 2); }
        break;
      default: break;
      }
    }
    Fail(QStringLiteral("工作簿全局记录没有结束记录"));
  }

  // Record and CONTINUE payloads joined into one buffer, without the string boundary handling of
  // TSegments.
  QByteArray WithContinuesBytes(const TRecord &ARec) {
    QByteArray b(reinterpret_cast<const char *>(ARec.Data), ARec.Len);
    while (PeekId() == 0x003C) {
      TRecord c = Next();
      b.append(reinterpret_cast<const char *>(c.Data), c.Len);
    }
    return b;
  }

  void NoteDropped(const QString &AWhat) {
    // Each kind of dropped content is listed once, however often it occurs.
    if (!FExtras.Dropped.contains(AWhat)) FExtras.Dropped << AWhat;
  }

  // The palette indices covered by the PALETTE record (8 and up) become RGB; indices 0x7FFF, 64
  // and 65 give the default (automatic) colour, and anything else stays indexed.
  TColor Color(int AIndex) const {
    TColor c;
    if (AIndex == 0x7FFF || AIndex == 64 || AIndex == 65) return c; // automatic
    // E.g. index 10 with a 56-entry palette takes FPalette[2].
    if (AIndex >= 8 && AIndex - 8 < int(FPalette.size())) {
      c.Kind = TColor::ckRgb;
      c.Argb = FPalette[size_t(AIndex - 8)];
      return c;
    }
    c.Kind = TColor::ckIndexed;
    c.Index = AIndex;
    return c;
  }

  // FONT records are appended in file order, so font indices in XFs count from the first one read.
  void ReadFont(const TRecord &R) {
    if (R.Len < 15) return;
    const std::uint8_t *d = R.Data;
    TFont f;
    // Height in twentieths of a point: 240 gives 12.0.
    f.Size = U16(d) / 20.0;
    const int opts = U16(d + 2);
    f.Italic = opts & 0x02;
    f.Strike = opts & 0x08;
    f.Outline = opts & 0x10;
    f.Shadow = opts & 0x20;
    f.Color = Color(U16(d + 4));
    // Weights of 700 and above count as bold.
    f.Bold = U16(d + 6) >= 700;
    const int esc = U16(d + 8);
    if (esc == 1) f.VertAlign = QStringLiteral("superscript");
    else if (esc == 2) f.VertAlign = QStringLiteral("subscript");
    switch (d[10]) {
    case 0x01: f.Underline = QStringLiteral("single"); break;
    case 0x02: f.Underline = QStringLiteral("double"); break;
    case 0x21: f.Underline = QStringLiteral("singleAccounting"); break;
    case 0x22: f.Underline = QStringLiteral("doubleAccounting"); break;
    default: break;
    }
    // A zero family or charset byte is stored as -1.
    f.Family = d[11] ? d[11] : -1;
    f.Charset = d[12] ? d[12] : -1;
    int used;
    f.Name = ByteString(d + 14, R.Len - 14, used, 1);
    FBook.Styles().Fonts.push_back(f);
  }

  // An XF as read, before its fill and border are turned into table indices by Finish.
  struct TRawXf {
    bool Style = false;
    int Parent = 0;
    TCellFormat Format;
    TFill Fill;
    TBorder Border;
  };

  void ReadXf(const TRecord &R) {
    const std::uint8_t *d = R.Data;
    TRawXf x;
    if (R.Len < 16) return;
    const int font = U16(d);
    // File font indices of 4 and above move down by one, so file index 5 takes the fifth font read
    // (index 4), and index 4 takes the same font as 3.
    x.Format.FontId = font >= 4 ? font - 1 : font;
    x.Format.NumFmtId = U16(d + 2);
    const int prot = U16(d + 4);
    x.Format.Protection.Locked = prot & 1;
    x.Format.Protection.Hidden = prot & 2;
    // Bit 2 marks a style XF; bits 4 and up hold the index of the parent style XF.
    x.Style = prot & 4;
    x.Parent = prot >> 4;
    // BIFF8 layout: alignment, rotation, indent and usage flags, then two border words and a
    // pattern colour word. BIFF5 XFs keep only font, number format and protection here.
    if (FBiff8 && R.Len >= 20) {
      const int al = d[6];
      x.Format.Alignment.Horizontal = QLatin1String(KHorizontal[al & 7]);
      x.Format.Alignment.WrapText = al & 8;
      const int v = (al >> 4) & 7;
      x.Format.Alignment.Vertical = v < 5 ? QLatin1String(KVertical[v]) : QString();
      x.Format.Alignment.JustifyLastLine = al & 0x80;
      x.Format.Alignment.TextRotation = d[7];
      x.Format.Alignment.Indent = d[8] & 0x0F;
      x.Format.Alignment.ShrinkToFit = d[8] & 0x10;
      x.Format.Alignment.ReadingOrder = (d[8] >> 6) & 3;
      // Locally named "used", it shadows nothing outside this block.
      const int used = d[9];
      // For a cell format a set bit means "this attribute is the format's own".
      x.Format.ApplyNumberFormat = used & 0x04;
      x.Format.ApplyFont = used & 0x08;
      x.Format.ApplyAlignment = used & 0x10;
      x.Format.ApplyBorder = used & 0x20;
      x.Format.ApplyFill = used & 0x40;
      x.Format.ApplyProtection = used & 0x80;
      const std::uint32_t b1 = U32(d + 10), b2 = U32(d + 14);
      const int pat = U16(d + 18);
      // Style code 0 or 14 and above gives an empty line with no colour.
      auto line = [&](int AStyle, int AColor) {
        TBorderLine l;
        if (AStyle > 0 && AStyle < 14) { l.Style = QLatin1String(KBorderStyles[AStyle]); l.Color = Color(AColor); }
        return l;
      };
      // Style codes take successive nibbles of b1; e.g. b1 = 0x00080001 gives a thin left line in
      // colour index 8.
      x.Border.Left = line(b1 & 0xF, (b1 >> 16) & 0x7F);
      x.Border.Right = line((b1 >> 4) & 0xF, (b1 >> 23) & 0x7F);
      x.Border.Top = line((b1 >> 8) & 0xF, b2 & 0x7F);
      x.Border.Bottom = line((b1 >> 12) & 0xF, (b2 >> 7) & 0x7F);
      x.Border.Diagonal = line((b2 >> 21) & 0xF, (b2 >> 14) & 0x7F);
      x.Border.DiagonalDown = b1 & 0x40000000u;
      x.Border.DiagonalUp = b1 & 0x80000000u;
      // The fill pattern is the top six bits of b2; codes 1 to 18 name a pattern and anything else
      // gives "none".
      const int fls = (b2 >> 26) & 0x3F;
      if (fls > 0 && fls < 19) {
        x.Fill.PatternType = QLatin1String(KPatterns[fls]);
        x.Fill.FgColor = Color(pat & 0x7F);
        x.Fill.BgColor = Color((pat >> 7) & 0x7F);
      } else {
        x.Fill.PatternType = QStringLiteral("none");
      }
    } else {
      x.Fill.PatternType = QStringLiteral("none");
    }
    FXfs.push_back(x);
  }

  // Builds the style table's fonts, fills, borders, style formats and cell formats from the XFs
  // read in ReadGlobals, and FXfMap from file XF index to cell format index.
  void FinishStyles() {
    TStyleTable &st = FBook.Styles();
    if (st.Fonts.empty()) st.Fonts.push_back(TFont());
    TFill none;
    none.PatternType = QStringLiteral("none");
    TFill gray;
    gray.PatternType = QStringLiteral("gray125");
    // The fill table starts with "none" and "gray125", so XFs with these fills are matched to
    // entries 0 and 1 by Finish.
    st.Fills = {none, gray};
    st.Borders = {TBorder()};
    // Style XFs are finished first, so a cell XF can look up its parent's position among the style
    // formats.
    std::vector<int> styleIndex(FXfs.size(), 0);
    for (size_t i = 0; i < FXfs.size(); ++i)
      if (FXfs[i].Style) {
        styleIndex[i] = int(st.StyleFormats.size());
        st.StyleFormats.push_back(Finish(FXfs[i]));
      }
    FXfMap.assign(FXfs.size(), 0);
    for (size_t i = 0; i < FXfs.size(); ++i) {
      if (FXfs[i].Style) continue;
      TCellFormat f = Finish(FXfs[i]);
      const size_t parent = size_t(FXfs[i].Parent);
      // A parent index beyond the XFs gives style 0, and so does a parent that is not a style XF,
      // since styleIndex holds 0 there.
      f.XfId = parent < FXfs.size() ? styleIndex[parent] : 0;
      // Style XFs keep 0 in FXfMap, so a cell that names a style XF gets the first cell format.
      FXfMap[i] = std::uint16_t(qMin<size_t>(st.CellFormats.size(), 65535));
      st.CellFormats.push_back(f);
    }
    if (st.StyleFormats.empty()) st.StyleFormats.push_back(TCellFormat());
    if (st.CellFormats.empty()) st.CellFormats.push_back(TCellFormat());
    const int fonts = int(st.Fonts.size());
    // Font indices that point past the fonts read fall back to font 0.
    for (TCellFormat &f : st.CellFormats) if (f.FontId >= fonts) f.FontId = 0;
    for (TCellFormat &f : st.StyleFormats) if (f.FontId >= fonts) f.FontId = 0;
    // PALETTE follows the fonts and formats in the file: their colours take its entries now.
    if (!FPalette.empty()) {
      // Only colours still indexed are resolved; those set to RGB when the palette was already
      // read are left alone.
      auto resolve = [&](TColor &C) { if (C.Kind == TColor::ckIndexed) C = Color(C.Index); };
      for (TFont &f : st.Fonts) resolve(f.Color);
      for (TFill &f : st.Fills) { resolve(f.FgColor); resolve(f.BgColor); }
      for (TBorder &b : st.Borders)
        for (TBorderLine *l : {&b.Left, &b.Right, &b.Top, &b.Bottom, &b.Diagonal}) resolve(l->Color);
    }
    st.InvalidateCache();
  }

  // Adds the fill and border to the style table only when no equal one is there, so identical XFs
  // share entries.
  TCellFormat Finish(const TRawXf &AXf) {
    TStyleTable &st = FBook.Styles();
    TCellFormat f = AXf.Format;
    auto fill = std::find(st.Fills.begin(), st.Fills.end(), AXf.Fill);
    f.FillId = fill != st.Fills.end() ? int(fill - st.Fills.begin()) : st.AddFill(AXf.Fill);
    auto border = std::find(st.Borders.begin(), st.Borders.end(), AXf.Border);
    f.BorderId = border != st.Borders.end() ? int(border - st.Borders.begin()) : st.AddBorder(AXf.Border);
    return f;
  }

  // An XF index outside the map gives cell format 0.
  std::uint16_t Style(int AXf) const {
    return AXf >= 0 && size_t(AXf) < FXfMap.size() ? FXfMap[size_t(AXf)] : 0;
  }

  void ReadSst(const TRecord &R) {
    TSegments s = WithContinues(R);
    // The first word is the total string count, which is not needed; the second is the number of
    // unique entries.
    s.DWord();
    const std::uint32_t unique = s.DWord();
    TStringTable &strings = FBook.Strings();
    // Every entry takes at least three bytes: the count cannot ask for more than the data holds.
    const std::uint32_t cap = std::uint32_t(FSize / 3 + 1);
    // Reserve is capped at the stream size divided by 3, plus 1.
    strings.Reserve(int(std::min(unique, cap)));
    for (std::uint32_t i = 0; i < unique && s.Ok() && !s.AtEnd(); ++i) {
      const QString text = s.RichString();
      if (!s.Ok()) break;
      // FSst maps each SST position to the string's index in the workbook's string table, which
      // LABELSST records use.
      FSst.push_back(strings.Append(text));
    }
  }

  // SUPBOOK: sheet count, then a marker or the length of an encoded file name; the book is
  // appended to the context even when nothing more could be read.
  void ReadSupBook(const TRecord &R) {
    TSegments s = WithContinues(R);
    TXlsSupBook b;
    const int ctab = s.Word();
    const int cch = s.Word();
    // 0x0401 marks the workbook itself and 0x3A01 add-in functions; any other value is the length
    // of the file name.
    if (cch == 0x0401) b.Kind = TXlsSupBook::sbInternal;
    else if (cch == 0x3A01) b.Kind = TXlsSupBook::sbAddIn;
    else if (FBiff8 && s.Ok()) {
      b.Kind = TXlsSupBook::sbExternal;
      const std::uint8_t flags = s.U8();
      b.FileName = s.Chars(cch, flags & 1);
      // The encoded file name: keep the plain part.
      if (!b.FileName.isEmpty() && b.FileName[0].unicode() < 0x20) b.FileName.remove(0, 1);
      b.FileName.replace(QChar(3), QLatin1Char('\\'));
      // At most 4096 sheet names are read.
      for (int i = 0; i < ctab && i < 4096 && s.Ok() && !s.AtEnd(); ++i) {
        const int n = s.Word();
        const std::uint8_t f = s.U8();
        b.SheetNames << s.Chars(n, f & 1);
      }
    }
    FContext.SupBooks.push_back(b);
  }

  // EXTERNNAME belongs to the SUPBOOK before it, so it is appended to the last book's list,
  // keeping the 1-based order formula tokens use.
  void ReadExternName(const TRecord &R) {
    if (FContext.SupBooks.empty() || !FBiff8 || R.Len < 7) return;
    const int cch = R.Data[6];
    int pos = 7;
    if (pos >= R.Len) return;
    const bool wide = R.Data[pos++] & 1;
    const int n = std::min(cch, (R.Len - pos) / (wide ? 2 : 1));
    const QString name = wide ? QString::fromUtf16(reinterpret_cast<const char16_t *>(R.Data + pos), n)
                              : QString::fromLatin1(reinterpret_cast<const char *>(R.Data + pos), n);
    FContext.SupBooks.back().ExternNames << name;
  }

  void ReadExternSheet(const TRecord &R) {
    if (!FBiff8) return;
    TSegments s = WithContinues(R);
    // Entry count, then six bytes each: book index and first and last sheet index; an entry cut
    // short is not added.
    const int n = s.Word();
    for (int i = 0; i < n && s.Ok(); ++i) {
      TXlsExternSheet x;
      x.SupBook = s.Word();
      x.First = s.Word();
      x.Last = s.Word();
      if (s.Ok()) FContext.ExternSheets.push_back(x);
    }
  }

  // Fills FContext.Names for every NAME record before decoding any formula, so one name's formula
  // can refer to a name defined after it.
  void DecodeNames() {
    static const char *const builtin[] = {"Consolidate_Area", "Auto_Open",   "Auto_Close",   "Extract",
                                          "Database",         "Criteria",    "Print_Area",   "Print_Titles",
                                          "Recorder",         "Data_Form",   "Auto_Activate", "Auto_Deactivate",
                                          "Sheet_Title",      "_FilterDatabase"};
    struct TRaw { QString Name; int Sheet; bool Hidden; QByteArray Rgce; };
    std::vector<TRaw> raw;
    for (const QByteArray &b : FNameRecords) {
      const std::uint8_t *d = reinterpret_cast<const std::uint8_t *>(b.constData());
      const int len = int(b.size());
      // A placeholder keeps the 1-based index of each later name in step with its record.
      if (!FBiff8 || len < 15) { FContext.Names << QString(); continue; }
      const int grbit = U16(d);
      // Layout: option word, a shortcut byte, the name length, the formula length, sheet index at
      // 8, and the name after an option byte at 14.
      const int cch = d[3];
      const int cce = U16(d + 4);
      const int itab = U16(d + 8);
      int pos = 14;
      const bool wide = d[pos++] & 1;
      const int n = std::min(cch, (len - pos) / (wide ? 2 : 1));
      QString name = wide ? QString::fromUtf16(reinterpret_cast<const char16_t *>(d + pos), n)
                          : QString::fromLatin1(reinterpret_cast<const char *>(d + pos), n);
      pos += n * (wide ? 2 : 1);
      // Built-in names store a single code below 14 instead of text; e.g. code 6 gives
      // "_xlnm.Print_Area".
      if ((grbit & 0x20) && !name.isEmpty() && name[0].unicode() < 14)
        name = QStringLiteral("_xlnm.") + QLatin1String(builtin[name[0].unicode()]);
      FContext.Names << name;
      // itab is 1-based with 0 for workbook scope, so 3 gives sheet 2 and 0 gives -1; the formula
      // length is capped by what the record holds.
      raw.push_back({name, itab > 0 ? itab - 1 : -1, bool(grbit & 1),
                     b.mid(pos, std::max(0, std::min(cce, len - pos)))});
    }
    for (const TRaw &r : raw) {
      if (r.Name.isEmpty() || r.Rgce.isEmpty()) continue;
      // Decoded with row and column 0, non-relative, so name references come out as absolute text.
      std::optional<QString> text =
          DecodeXlsFormula(reinterpret_cast<const std::uint8_t *>(r.Rgce.constData()), int(r.Rgce.size()), nullptr, 0,
                           0, 0, false, FContext);
      // Names whose formula cannot be turned into text are left out of the workbook but keep their
      // place in the context.
      if (!text) continue;
      TDefinedName dn;
      dn.Name = r.Name;
      dn.Formula = *text;
      // A sheet index past the sheet list falls back to workbook scope.
      dn.LocalSheet = r.Sheet < int(FSheets.size()) ? r.Sheet : -1;
      dn.Hidden = r.Hidden;
      FBook.DefinedNames().push_back(dn);
    }
  }

  // ------------------------------------------------------------ sheets
  void ReadSheet(const TBoundSheet &B, int AIndex) {
    // Type 0 is a worksheet, 1 a macro sheet, 2 a chart sheet, and any other value "other".
    TSheetKind kind = TSheetKind::skWorksheet;
    if (B.Type == 2) kind = TSheetKind::skChartsheet;
    else if (B.Type == 1) kind = TSheetKind::skMacrosheet;
    else if (B.Type != 0) kind = TSheetKind::skOther;
    // An empty name becomes "Sheet" plus the 1-based position, e.g. "Sheet3" for index 2.
    QString name = B.Name.isEmpty() ? QStringLiteral("Sheet%1").arg(AIndex + 1) : B.Name;
    TSheet &sheet = FBook.AddSheet(name, kind);
    sheet.SetState(B.State == 1 ? TSheetState::ssHidden : B.State == 2 ? TSheetState::ssVeryHidden : TSheetState::ssVisible);
    if (kind == TSheetKind::skChartsheet) NoteDropped(QStringLiteral("图表工作表（以空工作表保存）"));
    if (kind == TSheetKind::skOther) NoteDropped(QStringLiteral("VBA 模块"));
    // Jumping to the BOUNDSHEET offset moves FPos; the walk limit in Next() bounds how far sheets
    // that overlap can make the reading go.
    if (std::int64_t(B.Offset) >= FSize) Fail(QStringLiteral("工作表“%1”的位置超出文件").arg(name));
    FPos = std::int64_t(B.Offset);
    TRecord bof = Next();
    if (bof.Id != 0x0809) Fail(QStringLiteral("工作表“%1”缺少起始记录").arg(name));
    // Chart sheets and other sheets are added empty; their records are never read.
    if (kind != TSheetKind::skWorksheet && kind != TSheetKind::skMacrosheet) return;
    TSheetData data;
    ReadCells(sheet, data);
    Finish(sheet, data);
  }

  // Everything collected from one sheet's records before Finish turns it into rows, formulas and
  // columns.
  struct TSheetData {
    std::vector<TRowRecord> Rows;
    std::vector<TPendingFormula> Pending;
    // Shared and array formulas keyed by their master cell; the value is the sheet's formula
    // record id.
    std::map<std::pair<int, int>, int> Shared; // master cell -> formula id
    std::map<std::pair<int, int>, int> Arrays;
    std::map<int, QString> NoteTexts;          // object id -> text
    int LastObj = -1;
    int SharedCount = 0;
    std::vector<TColumnRange> Columns;
    TXlsSheetSettings Settings;
    QByteArray CondFormats, Validations; // raw records
    // Cleared when a rule of that kind could not be kept whole; then none of that kind is kept.
    bool CondFormatsSafe = true, ValidationsSafe = true;
  };

  // Whether a formula's tokens are all known and name nothing outside its sheet.
  static bool SheetLocalTokens(const std::uint8_t *P, int ALen) {
    // Walks the token stream by size; any token it does not know, or a walk that does not end
    // exactly at ALen, gives false.
    int i = 0;
    while (i < ALen) {
      const int t = P[i++];
      // Class tokens (0x20 and up) are folded onto one base; e.g. 0x44 and 0x64 both give 0x24, a
      // 4-byte cell reference.
      const int base = t < 0x20 ? t : (t & 0x1F) | 0x20;
      int size = -1;
      // Operators and parentheses carry no data after the token byte.
      if (t >= 0x03 && t <= 0x16) size = 0;
      else if (t == 0x17) { if (i + 2 > ALen) return false; size = 2 + P[i] * ((P[i + 1] & 1) ? 2 : 1); }
      else if (t == 0x19) { if (i + 3 > ALen) return false; size = 3 + ((P[i] & 0x04) ? 2 * (P[i + 1] | (P[i + 2] << 8)) + 2 : 0); }
      else if (t == 0x1C || t == 0x1D) size = 1;
      else if (t == 0x1E) size = 2;
      else if (t == 0x1F) size = 8;
      else if (t >= 0x20) {
        switch (base) {
        case 0x21: size = 2; break;               // func
        case 0x22: size = 3; break;               // funcvar
        // These base ids carry only cell positions, so they cannot point at another sheet or a
        // name.
        case 0x24: case 0x2A: case 0x2C: size = 4; break; // ref, refErr, refN
        case 0x25: case 0x2B: case 0x2D: size = 8; break; // area, areaErr, areaN
        default: return false; // names, other sheets, arrays, memory tokens
        }
      } else {
        return false;
      }
      i += size;
    }
    // A final token whose size runs past ALen leaves i beyond ALen and fails here.
    return i == ALen;
  }

  // Appends a conditional-format or validation record to the sheet's kept ones, checking the
  // formulas of CF and DV records.
  void KeepRule(TSheetData &D, const TRecord &R, QByteArray &AOut, bool &ASafe) {
    // BIFF5 rules, and any rule of a kind already dropped, are ignored.
    if (!FBiff8 || !ASafe) return;
    const std::uint8_t *d = R.Data;
    bool ok = true;
    // CF: two formula lengths at offsets 2 and 4, with both formulas at the end of the record.
    if (R.Id == 0x01B1) {
      ok = R.Len >= 6;
      if (ok) {
        const int cce1 = U16(d + 2), cce2 = U16(d + 4);
        ok = 6 + cce1 + cce2 <= R.Len && SheetLocalTokens(d + R.Len - cce1 - cce2, cce1) &&
             SheetLocalTokens(d + R.Len - cce2, cce2);
      }
    } else if (R.Id == 0x01BE) {
      // DV: after the 4-byte option field come four strings, each with a 2-byte length and an
      // option byte, then two formulas with a 4-byte header each.
      int pos = 4;
      for (int k = 0; k < 4 && ok; ++k) {
        if (pos + 3 > R.Len) { ok = false; break; }
        const int cch = U16(d + pos);
        pos += 3 + cch * ((d[pos + 2] & 1) ? 2 : 1);
      }
      for (int k = 0; k < 2 && ok; ++k) {
        if (pos + 4 > R.Len) { ok = false; break; }
        const int cce = U16(d + pos);
        pos += 4;
        ok = pos + cce <= R.Len && SheetLocalTokens(d + pos, cce);
        pos += cce;
      }
    }
    // A rule split across CONTINUE records is not kept, since only this record's bytes would be
    // copied.
    if (!ok || PeekId() == 0x003C) {
      ASafe = false;
      AOut.clear();
      NoteDropped(R.Id == 0x01B0 || R.Id == 0x01B1 ? QStringLiteral("条件格式") : QStringLiteral("数据有效性"));
      return;
    }
    // The header is rebuilt, so the kept bytes are whole records that can be written out again in
    // order.
    char head[4];
    qToLittleEndian(std::uint16_t(R.Id), head);
    qToLittleEndian(std::uint16_t(R.Len), head + 2);
    AOut.append(head, 4);
    AOut.append(reinterpret_cast<const char *>(d), R.Len);
    Q_UNUSED(D);
  }

  // Rows are indexed by number and created on demand, with Index set on each new row so empty ones
  // in between are also numbered.
  TRowRecord &Row(TSheetData &AData, int ARow) {
    if (size_t(ARow) >= AData.Rows.size()) {
      const size_t old = AData.Rows.size();
      AData.Rows.resize(size_t(ARow) + 1);
      for (size_t i = old; i < AData.Rows.size(); ++i) AData.Rows[i].Index = int(i);
    }
    return AData.Rows[size_t(ARow)];
  }

  void Put(TSheetData &AData, int ARow, int ACol, int AXf, TCellType AType, double ANumber, std::uint32_t AIndex,
           std::uint32_t AFormulaBits = 0) {
    // Cells outside 65536 rows or KMaxCols columns are dropped silently.
    if (ARow < 0 || ARow >= 65536 || ACol < 0 || ACol >= KMaxCols) return;
    TCellRecord c;
    c.Col = std::uint16_t(ACol);
    c.Style = Style(AXf);
    // The low bits hold the cell type; formula bits from FormulaBits are ORed above them.
    c.Bits = std::uint32_t(AType) | AFormulaBits;
    // Numbers use the value's Number; other types store a string or boolean index after zeroing
    // Number.
    if (AType == TCellType::ctNumber) c.Value.Number = ANumber;
    else { c.Value.Number = 0; c.Value.Index = AIndex; }
    Row(AData, ARow).Cells.push_back(c);
  }

  std::uint32_t StringIndex(const QString &AText) { return std::uint32_t(FBook.Strings().Add(AText)); }

  void ReadCells(TSheet &ASheet, TSheetData &D) {
    // The last FORMULA with a string result, kept for the STRING record that carries its text.
    int lastFormulaRow = -1, lastFormulaCol = -1, lastFormulaXf = 0;
    std::uint32_t lastFormulaBits = 0;
    bool pendingString = false;
    int depth = 0; // nested substreams (charts embedded in the sheet)
    while (More()) {
      TRecord r = Next();
      const std::uint8_t *d = r.Data;
      // A nested BOF starts a substream; its records are skipped until its matching EOF.
      if (r.Id == 0x0809) { ++depth; continue; }
      if (r.Id == 0x000A) {
        if (depth == 0) return;
        --depth;
        continue;
      }
      if (depth > 0) continue;
      // SHRFMLA, ARRAY and TABLE may come between a formula and its STRING record, so only other
      // records cancel the wait.
      if (pendingString && r.Id != 0x0207 && r.Id != 0x04BC && r.Id != 0x0221 && r.Id != 0x0236) pendingString = false;
      switch (r.Id) {
      case 0x00FD: // LABELSST
        if (r.Len >= 10) {
          const std::uint32_t i = U32(d + 6);
          // An SST index past the table gives an empty string instead of dropping the cell.
          if (i < FSst.size()) Put(D, U16(d), U16(d + 2), U16(d + 4), TCellType::ctString, 0, std::uint32_t(FSst[i]));
          else Put(D, U16(d), U16(d + 2), U16(d + 4), TCellType::ctString, 0, StringIndex(QString()));
        }
        break;
      case 0x0204: case 0x00D6: // LABEL, RSTRING
        if (r.Len >= 8) {
          int used;
          const QString s = ByteString(d + 6, r.Len - 6, used, 2);
          Put(D, U16(d), U16(d + 2), U16(d + 4), TCellType::ctString, 0, StringIndex(s));
        }
        break;
      case 0x0203: if (r.Len >= 14) Put(D, U16(d), U16(d + 2), U16(d + 4), TCellType::ctNumber, F64(d + 6), 0); break;
      case 0x027E: if (r.Len >= 10) Put(D, U16(d), U16(d + 2), U16(d + 4), TCellType::ctNumber, RkValue(U32(d + 6)), 0); break;
      // MULRK: row, first column, then six bytes per cell (XF and RK value); the trailing
      // last-column word is left over by the division.
      case 0x00BD: { // MULRK
        if (r.Len < 6) break;
        const int row = U16(d), first = U16(d + 2);
        const int n = (r.Len - 6) / 6;
        for (int i = 0; i < n; ++i)
          Put(D, row, first + i, U16(d + 4 + 6 * i), TCellType::ctNumber, RkValue(U32(d + 6 + 6 * i)), 0);
        break;
      }
      case 0x0201: if (r.Len >= 6) Put(D, U16(d), U16(d + 2), U16(d + 4), TCellType::ctEmpty, 0, 0); break;
      case 0x00BE: { // MULBLANK
        if (r.Len < 6) break;
        const int row = U16(d), first = U16(d + 2);
        const int n = (r.Len - 6) / 2;
        // MULBLANK keeps one XF per column, so blank formatted cells get their styles.
        for (int i = 0; i < n; ++i) Put(D, row, first + i, U16(d + 4 + 2 * i), TCellType::ctEmpty, 0, 0);
        break;
      }
      case 0x0205: // BOOLERR
        if (r.Len >= 8) {
          // Byte 7 chooses an error code or a boolean from byte 6.
          if (d[7]) Put(D, U16(d), U16(d + 2), U16(d + 4), TCellType::ctError, 0, StringIndex(XlsErrorText(d[6])));
          else Put(D, U16(d), U16(d + 2), U16(d + 4), TCellType::ctBoolean, 0, d[6] ? 1 : 0);
        }
        break;
      case 0x0006: case 0x0406: { // FORMULA
        if (r.Len < 20) break;
        const int row = U16(d), col = U16(d + 2), xf = U16(d + 4);
        const std::uint32_t bits = FormulaBits(ASheet, D, row, col, d, r.Len);
        // A cached result whose last two bytes are 0xFFFF is not a number: byte 6 says string
        // (text in the next STRING record), boolean, error or empty string.
        if (U16(d + 12) == 0xFFFF) {
          switch (d[6]) {
          case 0: pendingString = true; lastFormulaRow = row; lastFormulaCol = col; lastFormulaXf = xf; lastFormulaBits = bits;
            // The cell gets an empty string now, so it exists even if no STRING record follows.
            Put(D, row, col, xf, TCellType::ctString, 0, StringIndex(QString()), bits);
            break;
          case 1: Put(D, row, col, xf, TCellType::ctBoolean, 0, d[8] ? 1 : 0, bits); break;
          case 2: Put(D, row, col, xf, TCellType::ctError, 0, StringIndex(XlsErrorText(d[8])), bits); break;
          case 3: Put(D, row, col, xf, TCellType::ctString, 0, StringIndex(QString()), bits); break;
          default: Put(D, row, col, xf, TCellType::ctEmpty, 0, 0, bits); break;
          }
        } else {
          Put(D, row, col, xf, TCellType::ctNumber, F64(d + 6), 0, bits);
        }
        break;
      }
      case 0x0207: // STRING: the text result of the formula before it
        // Only a STRING right after a string-valued formula counts; one arriving later is ignored.
        if (pendingString && lastFormulaRow >= 0) {
          QString s;
          if (FBiff8) {
            TSegments seg = WithContinues(r);
            // In BIFF8 the text may run into CONTINUE records, each starting with its own option
            // byte.
            const int cch = seg.Word();
            const bool wide = seg.U8() & 1;
            s = seg.Chars(cch, wide);
          } else {
            int used;
            s = ByteString(d, r.Len, used, 2);
          }
          std::vector<TCellRecord> &cells = Row(D, lastFormulaRow).Cells;
          // The formula cell is normally the last one put in its row; otherwise a new cell is
          // added.
          if (!cells.empty() && cells.back().Col == lastFormulaCol) cells.back().Value.Index = StringIndex(s);
          else Put(D, lastFormulaRow, lastFormulaCol, lastFormulaXf, TCellType::ctString, 0, StringIndex(s), lastFormulaBits);
          pendingString = false;
        }
        break;
      case 0x04BC: ReadRangeFormula(ASheet, D, r, true); break;
      case 0x0221: ReadRangeFormula(ASheet, D, r, false); break;
      case 0x0208: { // ROW
        if (r.Len < 16) break;
        TRowRecord &row = Row(D, U16(d));
        // The row's cells arrive after it: room for exactly its columns.
        if (row.Cells.empty() && U16(d + 4) > U16(d + 2)) row.Cells.reserve(std::min(256, U16(d + 4) - U16(d + 2)));
        const int height = U16(d + 6);
        const std::uint32_t flags = U32(d + 12);
        row.OutlineLevel = std::uint8_t(flags & 7);
        if (flags & 0x10) row.Flags |= TRowRecord::rfCollapsed;
        if (flags & 0x20) row.Flags |= TRowRecord::rfHidden;
        // Height is in twentieths of a point (300 gives 15.0) and counts only when the custom flag
        // is set and bit 15 of the height is clear.
        if ((flags & 0x40) && !(height & 0x8000)) {
          row.Flags |= TRowRecord::rfCustomHeight;
          row.Height = float((height & 0x7FFF) / 20.0);
        }
        // The row's XF sits in bits 16 to 27 of the flags.
        if (flags & 0x80) { row.Flags |= TRowRecord::rfCustomFormat; row.Style = Style(int((flags >> 16) & 0xFFF)); }
        if (flags & 0x10000000u) row.Flags |= TRowRecord::rfThickTop;
        if (flags & 0x20000000u) row.Flags |= TRowRecord::rfThickBottom;
        break;
      }
      case 0x007D: { // COLINFO
        if (r.Len < 10) break;
        TColumnRange c;
        c.First = U16(d);
        // Columns past 255 are cut; a range that starts beyond 255 or is reversed is skipped.
        c.Last = std::min<int>(U16(d + 2), 255);
        if (c.First > c.Last || c.First > 255) break;
        // Width is in 1/256 of a character: 2560 gives 10.0.
        c.Width = U16(d + 4) / 256.0;
        c.CustomWidth = true;
        c.Style = Style(U16(d + 6));
        const int opts = U16(d + 8);
        c.Hidden = opts & 1;
        c.OutlineLevel = std::uint8_t((opts >> 8) & 7);
        c.Collapsed = opts & 0x1000;
        D.Columns.push_back(c);
        break;
      }
      case 0x00E5: { // MERGEDCELLS
        if (r.Len < 2) break;
        const int n = std::min<int>(U16(d), (r.Len - 2) / 8);
        for (int i = 0; i < n; ++i) {
          const std::uint8_t *p = d + 2 + 8 * i;
          // Stored as first row, last row, first column, last column, and built here in the order
          // the range type takes; single cells are not added as merges.
          TCellRange m{U16(p + 4), U16(p), U16(p + 6), U16(p + 2)};
          if (!m.IsEmpty() && m.Right < KMaxCols && (m.RowCount() > 1 || m.ColCount() > 1)) ASheet.AddMergedRange(m);
        }
        break;
      }
      case 0x005D: // OBJ: remember the id for the text box that follows
        // Only the common sub-record (0x15) is read; its object id is kept so the text of a
        // following TXO can be stored under it.
        if (r.Len >= 8 && U16(d) == 0x15) {
          D.LastObj = U16(d + 6);
          const int ot = U16(d + 4);
          if (ot == 5) NoteDropped(QStringLiteral("图表"));
          else if (ot == 8) NoteDropped(QStringLiteral("图形与图片"));
          else if (ot != 0x19) NoteDropped(QStringLiteral("图形与图片"));
        }
        break;
      case 0x01B6: ReadTextObject(D, r); break;
      case 0x001C: ReadNote(ASheet, D, r); break;
      case 0x00B0: NoteDropped(QStringLiteral("数据透视表")); break; // SXVIEW
      // Condition and validation records are kept raw, in file order, for a later save.
      case 0x01B0: case 0x01B1: KeepRule(D, r, D.CondFormats, D.CondFormatsSafe); break; // CONDFMT, CF
      case 0x01B2: case 0x01BE: KeepRule(D, r, D.Validations, D.ValidationsSafe); break; // DVAL, DV
      case 0x01BA: // CODENAME
        if (FBiff8) {
          int used;
          // Sheet extras are created here or in KeepSettings, whichever runs first.
          auto x = std::dynamic_pointer_cast<TXlsSheetExtras>(ASheet.Extras);
          if (!x) ASheet.Extras = x = std::make_shared<TXlsSheetExtras>();
          x->CodeName = ByteString(d, r.Len, used, 2);
        }
        break;
      case 0x01B8: ReadHyperlink(ASheet, r); break;
      case 0x0800: ReadHyperlinkTooltip(ASheet, r); break;
      // Records not named above are handed to the print and view settings reader, which ignores
      // the ones it does not know.
      default: ReadSetting(D.Settings, r); break;
      }
    }
    Fail(QStringLiteral("工作表“%1”没有结束记录").arg(ASheet.Name()));
  }

  // Returns the formula id bits for a cell: 0 when the formula cannot be decoded, belongs to a
  // shared or array formula, or the file is BIFF5, in which case only the cached value is kept.
  std::uint32_t FormulaBits(TSheet &ASheet, TSheetData &D, int ARow, int ACol, const std::uint8_t *AData, int ALen) {
    if (!FBiff8 || ALen < 22) return 0;
    const int cce = U16(AData + 20);
    if (22 + cce > ALen) return 0;
    const std::uint8_t *rgce = AData + 22;
    // A 5-byte formula starting with token 0x01 names a master cell; a 0x02 formula names a data
    // table, which is not kept.
    if (cce == 5 && (rgce[0] == 0x01 || rgce[0] == 0x02)) {
      if (rgce[0] == 0x01) D.Pending.push_back({ARow, ACol, U16(rgce + 1), U16(rgce + 3)});
      return 0;
    }
    // Extra data for array constants follows the tokens in the same record.
    std::optional<QString> text =
        DecodeXlsFormula(rgce, cce, AData + 22 + cce, ALen - 22 - cce, ARow, ACol, false, FContext);
    if (!text) return 0;
    TFormula f;
    f.Text = *text;
    f.MasterRow = ARow;
    f.MasterCol = ACol;
    const int id = ASheet.AddFormulaRecord(std::move(f));
    // The id is stored plus one, from bit 5, so 0 can mean "no formula"; e.g. id 0 gives 0x20.
    return std::uint32_t(id + 1) << 5;
  }

  // SHRFMLA and ARRAY: a range, then (after a fixed header of AHeader bytes, whose last two give
  // the token length) the master formula; kept by the range's top-left cell.
  void ReadRangeFormula(TSheet &ASheet, TSheetData &D, const TRecord &R, bool AShared) {
    // SHRFMLA has a 10-byte header and ARRAY a 14-byte one; both start with the range, with rows
    // as words and columns as bytes.
    const int header = AShared ? 10 : 14;
    if (!FBiff8 || R.Len < header) return;
    const std::uint8_t *d = R.Data;
    TCellRange ref{d[4], U16(d), d[5], U16(d + 2)};
    const int cce = U16(d + header - 2);
    if (header + cce > R.Len || ref.IsEmpty()) return;
    // Shared formulas decode relative to the range's top-left cell, since their references are
    // stored as offsets.
    std::optional<QString> text = DecodeXlsFormula(d + header, cce, d + header + cce, R.Len - header - cce, ref.Top,
                                                   ref.Left, AShared, FContext);
    if (!text) return;
    TFormula f;
    f.Text = *text;
    f.Kind = AShared ? TFormulaKind::fkShared : TFormulaKind::fkArray;
    f.Ref = ref;
    // Shared formulas are numbered per sheet in the order their records appear.
    if (AShared) f.SharedIndex = D.SharedCount++;
    f.MasterRow = ref.Top;
    f.MasterCol = ref.Left;
    (AShared ? D.Shared : D.Arrays)[{ref.Top, ref.Left}] = ASheet.AddFormulaRecord(std::move(f));
  }

  // TXO: the character count is at offset 10 and the text is in the CONTINUE records that follow.
  void ReadTextObject(TSheetData &D, const TRecord &R) {
    if (R.Len < 14) { WithContinues(R); return; }
    const int cch = U16(R.Data + 10);
    // The text, then the formatting runs, each in CONTINUE records.
    QString text;
    if (cch > 0 && PeekId() == 0x003C) {
      TRecord c = Next();
      TSegments s;
      s.Add(c.Data, c.Len);
      if (c.Len > 0) {
        const bool wide = s.U8() & 1;
        // The count is capped by what the first CONTINUE holds after its option byte.
        text = s.Chars(std::min(cch, (c.Len - 1) / (wide ? 2 : 1)), wide);
        // Text that goes on into more CONTINUE records is appended, each piece read with its own
        // option byte.
        while (text.size() < cch && PeekId() == 0x003C) {
          TRecord more = Next();
          TSegments m;
          m.Add(more.Data, more.Len);
          if (more.Len < 1) break;
          const bool w = m.U8() & 1;
          text += m.Chars(std::min<int>(cch - int(text.size()), (more.Len - 1) / (w ? 2 : 1)), w);
        }
      }
    }
    while (PeekId() == 0x003C) Next(); // formatting runs
    // Text with no preceding OBJ id is dropped.
    if (D.LastObj >= 0) D.NoteTexts[D.LastObj] = text;
  }

  // NOTE: row, column and object id, then the author; the text must already have been read from
  // the TXO under the same id.
  void ReadNote(TSheet &ASheet, TSheetData &D, const TRecord &R) {
    if (!FBiff8 || R.Len < 8) return;
    const std::uint8_t *d = R.Data;
    const int row = U16(d), col = U16(d + 2), id = U16(d + 6);
    if (row >= 65536 || col >= KMaxCols) return;
    TComment c;
    int used;
    if (R.Len > 8) c.Author = ByteString(d + 8, R.Len - 8, used, 2);
    auto it = D.NoteTexts.find(id);
    if (it != D.NoteTexts.end()) c.Text = it->second;
    // Carriage returns are removed from the note text.
    c.Text.replace(QLatin1Char('\r'), QString());
    ASheet.SetComment(row, col, c);
  }

  // HLINK: the linked cells, then flags saying which strings and monikers follow.
  void ReadHyperlink(TSheet &ASheet, const TRecord &R) {
    const std::uint8_t *d = R.Data;
    const int len = R.Len;
    if (len < 32) return;
    THyperlink h;
    // HLINK stores first row, last row, first column, last column; ranges that are empty or go
    // past KMaxCols are skipped.
    h.Range = TCellRange{U16(d + 4), U16(d), U16(d + 6), U16(d + 2)};
    if (h.Range.IsEmpty() || h.Range.Right >= KMaxCols) return;
    const std::uint32_t flags = U32(d + 28);
    int pos = 32;
    // Reads a 4-byte character count and UTF-16 text; the text is cut at the first NUL, and a
    // count past the record fails the whole link.
    auto string = [&](QString &AOut) -> bool {
      if (pos + 4 > len) return false;
      const std::uint32_t n = U32(d + pos);
      pos += 4;
      if (n > std::uint32_t(len - pos) / 2) return false;
      AOut = QString::fromUtf16(reinterpret_cast<const char16_t *>(d + pos), int(n));
      if (AOut.endsWith(QChar(0))) AOut.chop(1);
      if (qsizetype z = AOut.indexOf(QChar(0)); z >= 0) AOut.truncate(z);
      pos += int(n) * 2;
      return true;
    };
    QString frame;
    // Description text is read only when both of the 0x14 flag bits are set; the frame text is
    // read and then not used.
    if ((flags & 0x14) == 0x14 && !string(h.Display)) return;
    if ((flags & 0x80) && !string(frame)) return;
    // Flag 0x01 says a target follows: a plain string when 0x100 is set, else a 16-byte class id
    // that picks one of the two layouts below.
    if (flags & 0x01) {
      if (flags & 0x100) {
        if (!string(h.Target)) return;
      } else {
        if (pos + 16 > len) return;
        static const std::uint8_t urlClsid[16] = {0xE0, 0xC9, 0xEA, 0x79, 0xF9, 0xBA, 0xCE, 0x11,
                                                  0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B};
        static const std::uint8_t fileClsid[16] = {0x03, 0x03, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
        const bool url = std::memcmp(d + pos, urlClsid, 16) == 0;
        const bool file = std::memcmp(d + pos, fileClsid, 16) == 0;
        pos += 16;
        if (url) {
          if (pos + 4 > len) return;
          const std::uint32_t bytes = U32(d + pos);
          pos += 4;
          // A URL's length is in bytes, so the character count is half of it.
          if (bytes > std::uint32_t(len - pos)) return;
          h.Target = QString::fromUtf16(reinterpret_cast<const char16_t *>(d + pos), int(bytes / 2));
          if (qsizetype z = h.Target.indexOf(QChar(0)); z >= 0) h.Target.truncate(z);
          pos += int(bytes);
        } else if (file) {
          if (pos + 6 > len) return;
          // File layout: up-level count, byte path in the code page, 24 skipped bytes, then an
          // optional extended block whose UTF-16 path replaces the byte path.
          const int up = U16(d + pos);
          const std::uint32_t ansiLen = U32(d + pos + 2);
          pos += 6;
          if (ansiLen > std::uint32_t(len - pos)) return;
          QString path = Platform::DecodeCodePage(QByteArray(reinterpret_cast<const char *>(d + pos), int(ansiLen)), FCodePage);
          if (path.endsWith(QChar(0))) path.chop(1);
          pos += int(ansiLen) + 24;
          if (pos + 4 <= len) {
            const std::uint32_t size = U32(d + pos);
            pos += 4;
            if (size > 0 && pos + 6 <= len) {
              const std::uint32_t bytes = U32(d + pos);
              pos += 6;
              if (bytes <= std::uint32_t(len - pos)) {
                path = QString::fromUtf16(reinterpret_cast<const char16_t *>(d + pos), int(bytes / 2));
                pos += int(bytes);
              }
            }
          }
          // Each up level adds "../"; e.g. 2 and "a.xls" give "../../a.xls".
          h.Target = QStringLiteral("../").repeated(up) + path;
        } else {
          // Any other class id drops the link.
          return;
        }
      }
    }
    if (flags & 0x08) {
      if (!string(h.Location)) return;
    }
    // A link with neither a target nor a location is not added.
    if (h.Target.isEmpty() && h.Location.isEmpty()) return;
    ASheet.AddHyperlink(h);
  }

  void ReadHyperlinkTooltip(TSheet &ASheet, const TRecord &R) {
    // The tooltip record applies only to the hyperlink added just before it, and only when its
    // range matches.
    if (R.Len < 12 || ASheet.Hyperlinks().empty()) return;
    const TCellRange ref{U16(R.Data + 6), U16(R.Data + 2), U16(R.Data + 8), U16(R.Data + 4)};
    THyperlink h = ASheet.Hyperlinks().back();
    if (!(h.Range == ref)) return;
    QString tip = QString::fromUtf16(reinterpret_cast<const char16_t *>(R.Data + 10), (R.Len - 10) / 2);
    if (qsizetype z = tip.indexOf(QChar(0)); z >= 0) tip.truncate(z);
    h.Tooltip = tip;
    // The link is replaced by a copy carrying the tooltip, because Hyperlinks() is only read here.
    ASheet.RemoveHyperlinksInArea(ref);
    ASheet.AddHyperlink(h);
  }

  // Print and view settings of a worksheet.
  void ReadSetting(TXlsSheetSettings &S, const TRecord &R) {
    const std::uint8_t *d = R.Data;
    switch (R.Id) {
    case 0x0026: case 0x0027: case 0x0028: case 0x0029: // LEFT/RIGHT/TOP/BOTTOMMARGIN
      if (R.Len >= 8) {
        const double m = F64(d);
        // LEFT, RIGHT, TOP and BOTTOM margins fill slots 0 to 3 in id order; values outside 0 to
        // 50 are ignored.
        if (m >= 0 && m < 50) S.Margin[R.Id - 0x0026] = m;
      }
      break;
    case 0x002B: if (R.Len >= 2) S.GridLines = U16(d) & 1; break; // PRINTGRIDLINES
    case 0x0083: if (R.Len >= 2) S.CenterH = U16(d) & 1; break;   // HCENTER
    case 0x0084: if (R.Len >= 2) S.CenterV = U16(d) & 1; break;   // VCENTER
    case 0x0081: if (R.Len >= 2) S.FitToPage = U16(d) & 0x100; break; // WSBOOL
    case 0x0014: case 0x0015: { // HEADER, FOOTER (empty: none)
      QString text;
      if (R.Len > 0) {
        int used;
        text = ByteString(d, R.Len, used, FBiff8 ? 2 : 1);
      }
      // A record of length 0 marks "no header" or "no footer", which differs from an empty text.
      if (R.Id == 0x0014) { S.HasHeader = R.Len > 0; S.Header = text; }
      else { S.HasFooter = R.Len > 0; S.Footer = text; }
      break;
    }
    case 0x001B: case 0x001A: { // HORIZONTALPAGEBREAKS, VERTICALPAGEBREAKS
      if (R.Len < 2) break;
      // Entries are six bytes in BIFF8 and two in BIFF5; only the first word of each is used.
      const int size = FBiff8 ? 6 : 2;
      const int n = std::min<int>(U16(d), (R.Len - 2) / size);
      const int limit = R.Id == 0x001B ? 65536 : 256;
      std::vector<int> &out = R.Id == 0x001B ? S.RowBreaks : S.ColBreaks;
      for (int i = 0; i < n; ++i) {
        const int at = U16(d + 2 + size * i);
        // Breaks at 0 or at the sheet's limit (65536 rows or 256 columns) are dropped, and the
        // rest end up sorted without duplicates.
        if (at > 0 && at < limit) out.push_back(at);
      }
      std::sort(out.begin(), out.end());
      out.erase(std::unique(out.begin(), out.end()), out.end());
      break;
    }
    case 0x00A1: { // SETUP
      if (R.Len < 34) break;
      const int grbit = U16(d + 10);
      S.UseFirstPage = grbit & 0x80;
      S.FirstPage = std::int16_t(U16(d + 4));
      S.OverThenDown = grbit & 1;
      S.FitWidth = U16(d + 6);
      S.FitHeight = U16(d + 8);
      // Slots 4 and 5 take the two margins at offsets 16 and 24, clamped to 0 to 49.
      S.Margin[4] = std::clamp(F64(d + 16), 0.0, 49.0);
      S.Margin[5] = std::clamp(F64(d + 24), 0.0, 49.0);
      S.HasSetup = true;
      // Bit 2 set means the paper, scale and orientation fields are not filled in.
      if (!(grbit & 4)) { // the printer fields are valid
        S.Paper = U16(d);
        // Scale is clamped to 10 to 400.
        S.Scale = std::clamp<int>(U16(d + 2), 10, 400);
        S.OrientationSet = !(grbit & 0x40);
        // Landscape when bit 1 is clear.
        S.Landscape = !(grbit & 2);
      } else {
        S.OrientationSet = false;
      }
      break;
    }
    case 0x023E: // WINDOW2
      if (R.Len >= 10) {
        const int g = U16(d);
        S.ShowFormulas = g & 1;
        S.ShowGrid = g & 2;
        S.ShowHeaders = g & 4;
        S.ShowZeros = g & 0x10;
        S.RightToLeft = g & 0x40;
        S.Selected = g & 0x200;
        S.TopRow = U16(d + 2);
        S.LeftCol = std::min<int>(U16(d + 4), KMaxCols - 1);
        // The frozen flag is kept in the reader, because the PANE record after WINDOW2 needs it.
        FFrozen = g & 8;
        // The zoom from WINDOW2 is taken only in BIFF8, only in 10 to 400, and only when bit 0x800
        // is clear; a later SCL record overrides it.
        if (FBiff8 && R.Len >= 14 && U16(d + 12) >= 10 && U16(d + 12) <= 400 && !(g & 0x800)) S.Zoom = U16(d + 12);
      }
      break;
    case 0x00A0: // SCL
      if (R.Len >= 4 && U16(d + 2) > 0) {
        // Zoom is numerator over denominator as a percentage; e.g. 3/4 gives 75.
        const int zoom = int(std::lround(100.0 * U16(d) / U16(d + 2)));
        if (zoom >= 10 && zoom <= 400) S.Zoom = zoom;
      }
      break;
    case 0x0041: // PANE: frozen panes only (split windows are the viewer's own)
      if (R.Len >= 8 && FFrozen) {
        S.FrozenCols = std::min<int>(U16(d), KMaxCols - 1);
        S.FrozenRows = U16(d + 2);
        S.PaneTopRow = U16(d + 4);
        S.PaneLeftCol = std::min<int>(U16(d + 6), KMaxCols - 1);
      }
      break;
    case 0x001D: // SELECTION: the active cell of the first selection listed
      // Only the first SELECTION of a sheet is used; the flag is reset in Finish for the next
      // sheet.
      if (R.Len >= 5 && !FSelectionSeen) {
        FSelectionSeen = true;
        S.ActiveRow = U16(d + 1);
        S.ActiveCol = std::min<int>(U16(d + 3), KMaxCols - 1);
      }
      break;
    default: break;
    }
  }

  // Moves the collected settings and the raw rules onto the sheet's extras, leaving out a kind
  // that was not kept whole.
  void KeepSettings(TSheet &ASheet, const TSheetData &D) {
    auto x = std::dynamic_pointer_cast<TXlsSheetExtras>(ASheet.Extras);
    if (!x) {
      x = std::make_shared<TXlsSheetExtras>();
      ASheet.Extras = x;
    }
    x->Elements = D.Settings.ToElements();
    if (D.CondFormatsSafe) x->CondFormats = D.CondFormats;
    if (D.ValidationsSafe) x->Validations = D.Validations;
  }

  void Finish(TSheet &ASheet, TSheetData &D) {
    KeepSettings(ASheet, D);
    // FFrozen and FSelectionSeen belong to one sheet and are cleared before the next sheet is
    // read.
    FFrozen = false;
    FSelectionSeen = false;
    for (TRowRecord &row : D.Rows) {
      bool sorted = true;
      // Cells must be in strictly ascending column order for the lower_bound below; rows whose
      // cells came out of order are sorted.
      for (size_t i = 1; i < row.Cells.size() && sorted; ++i) sorted = row.Cells[i - 1].Col < row.Cells[i].Col;
      if (!sorted) row.SortCells();
    }
    // Cells of shared and array formulas: point them at the formula their tExp names.
    for (const TPendingFormula &p : D.Pending) {
      // A pending cell whose row or cell is missing is skipped.
      if (size_t(p.Row) >= D.Rows.size()) continue;
      std::vector<TCellRecord> &cells = D.Rows[size_t(p.Row)].Cells;
      auto it = std::lower_bound(cells.begin(), cells.end(), p.Col,
                                 [](const TCellRecord &c, int col) { return c.Col < col; });
      if (it == cells.end() || it->Col != p.Col) continue;
      auto s = D.Shared.find({p.MasterRow, p.MasterCol});
      if (s != D.Shared.end()) {
        // Cells of a shared formula keep their type bits and get 0x10 unless they are the master,
        // e.g. id 3 gives 0x80 or 0x90.
        const bool master = p.Row == p.MasterRow && p.Col == p.MasterCol;
        it->Bits = (it->Bits & 0xF) | (master ? 0u : 0x10u) | (std::uint32_t(s->second + 1) << 5);
        continue;
      }
      auto a = D.Arrays.find({p.MasterRow, p.MasterCol});
      // Only the master cell of an array formula points at it; the other cells of the range keep
      // their values alone.
      if (a != D.Arrays.end() && p.Row == p.MasterRow && p.Col == p.MasterCol)
        it->Bits = (it->Bits & 0xF) | (std::uint32_t(a->second + 1) << 5);
    }
    for (TRowRecord &row : D.Rows)
      if (!row.Cells.empty() || row.HasAttributes()) {
        row.Cells.shrink_to_fit();
        ASheet.AppendRow(std::move(row));
      }
    // Columns are sorted by start; a range that begins at or before the last kept one's end is
    // dropped, so [0-2], [1-4], [5-5] keep [0-2] and [5-5].
    std::sort(D.Columns.begin(), D.Columns.end(),
              [](const TColumnRange &a, const TColumnRange &b) { return a.First < b.First; });
    std::vector<TColumnRange> cols;
    for (const TColumnRange &c : D.Columns)
      if (cols.empty() || c.First > cols.back().Last) cols.push_back(c);
    ASheet.SetColumns(std::move(cols));
  }

  TWorkbook &FBook;
  TStreamView &FStream;
  std::int64_t FSize;
  QString FFile;
  TProgressSink *FProgress;
  TXlsExtras &FExtras;
  std::int64_t FPos = 0;
  std::int64_t FWalked = 0;
  // Set from the BOF in Run().
  bool FBiff8 = true;
  int FCodePage = 1200;
  // The WINDOW1 tab index; applied in Run() only when it is in range.
  int FActive = 0;
  bool FFrozen = false, FSelectionSeen = false; // of the sheet being read
  std::vector<std::uint32_t> FPalette;
  std::vector<TRawXf> FXfs;
  std::vector<std::uint16_t> FXfMap;
  std::vector<int> FSst;
  std::vector<TBoundSheet> FSheets;
  std::vector<QByteArray> FNameRecords;
  // Filled by the global records and then read by every formula decode.
  TXlsFormulaContext FContext;
};

// What a save can carry over from the compound file besides the workbook stream, by the name of
// the entry under the root: the text of the Warning for what it cannot, else empty (kept).
QString DroppedEntryKind(const QString &AName, bool ABiff8) {
  // Names compare without regard to case.
  auto is = [&](const char *AWhat) { return AName.compare(QLatin1String(AWhat), Qt::CaseInsensitive) == 0; };
  // A BIFF8 macro project is kept; in BIFF5 it is reported as dropped.
  if (is("_VBA_PROJECT_CUR")) return ABiff8 ? QString() : QStringLiteral("VBA 宏");
  // Excel 5/95 keeps its modules as sheets, which a BIFF8 workbook cannot hold.
  if (is("_VBA_PROJECT")) return QStringLiteral("VBA 宏（Excel 5/95 格式）");
  // Named by records of the sheets that are not written again.
  if (AName.startsWith(QLatin1String("MBD"), Qt::CaseInsensitive)) return QStringLiteral("嵌入对象");
  // Each kind returns its own text, so several entries of one kind are listed once by the caller.
  if (is("Ctls") || is("ObjPool")) return QStringLiteral("ActiveX 控件");
  if (is("_SX_DB_CUR") || is("_SX_DB")) return QStringLiteral("数据透视表缓存");
  if (is("Revision Log") || is("User Names")) return QStringLiteral("共享工作簿的修订记录");
  // Signatures over the workbook's streams no longer match them.
  if (is("_signatures") || is("_xmlsignatures") || is("\x05" "DigitalSignature")) return QStringLiteral("数字签名");
  return QString();
}

// Sorts the root entries other than the workbook stream into kept ones, copied into AExtras.Kept,
// and dropped ones, noted by kind.
void SortCompoundEntries(const TCompoundFile &ACf, const QString &AStream, TXlsExtras &AExtras) {
  const QString workbook = QStringLiteral("Workbook"), book = QStringLiteral("Book");
  QSet<QString> keptTop;
  // The workbook stream itself and both of its names are skipped; they are written again from the
  // workbook.
  for (const QString &n : ACf.RootEntryNames()) {
    if (n.compare(workbook, Qt::CaseInsensitive) == 0 || n.compare(book, Qt::CaseInsensitive) == 0 ||
        n.compare(AStream, Qt::CaseInsensitive) == 0)
      continue;
    const QString dropped = DroppedEntryKind(n, AExtras.Biff8);
    if (dropped.isEmpty()) keptTop.insert(n);
    else if (!AExtras.Dropped.contains(dropped)) AExtras.Dropped << dropped;
  }
  // Without its project the ties mean nothing.
  bool project = false;
  // The macro flag set by OBJPROJ is cleared unless the project entry itself is kept.
  for (const QString &n : keptTop) project = project || n.compare(QLatin1String("_VBA_PROJECT_CUR"), Qt::CaseInsensitive) == 0;
  if (!project) AExtras.VbaProject = false;
  if (keptTop.isEmpty()) return;
  // An item is kept when the first part of its path is a kept root entry.
  auto kept = [&](const QString &APath) { return keptTop.contains(APath.section(QLatin1Char('/'), 0, 0)); };
  try {
    // Only the kept subtrees are read from the compound file.
    for (TCompoundItem &item : ACf.Items(kept))
      if (kept(item.Path)) AExtras.Kept.push_back(std::move(item));
  } catch (const TFileFormatError &) {
    // The workbook itself is sound: it loads, and a save says what it leaves out.
    AExtras.Kept.clear();
    // A damaged entry discards everything kept so far, not just that entry.
    AExtras.Dropped << QStringLiteral("复合文档中已损坏的其他数据（文档属性、宏等）");
    AExtras.VbaProject = false;
    return;
  }
  // The root class id is carried over only for BIFF8 workbooks.
  if (AExtras.Biff8) AExtras.RootClsid = ACf.RootClsid();
}

} // namespace

bool IsCompoundFile(const QByteArray &AHead) {
  // Compares the first eight bytes with the fixed compound-file header.
  return AHead.startsWith(QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
}

// AData must outlive the reading, because the stream view points straight into it.
void ReadXlsWorkbook(TWorkbook &AWorkbook, const QByteArray &AData, const QString &AFileName, TProgressSink *AProgress) {
  TCompoundFile cf(AData, AFileName);
  const QStringList names = cf.RootEntryNames();
  auto has = [&](const QString &AName) {
    for (const QString &n : names) if (n.compare(AName, Qt::CaseInsensitive) == 0) return true;
    return false;
  };
  // Encrypted packages are refused before any stream is read.
  if (has(QStringLiteral("EncryptedPackage")) || has(QStringLiteral("EncryptionInfo")))
    throw TEncryptedWorkbookError(QStringLiteral("工作簿已加密（受密码保护），无法打开：%1").arg(AFileName), AFileName);
  QString stream;
  // "Workbook" is preferred; "Book" is used when it is the only one present.
  if (cf.HasStream(QStringLiteral("Workbook"))) stream = QStringLiteral("Workbook");
  else if (cf.HasStream(QStringLiteral("Book"))) stream = QStringLiteral("Book");
  else
    throw TFileFormatError(QStringLiteral("文件不是有效的 Excel 工作簿（复合文档中没有工作簿数据）：%1").arg(AFileName),
                           AFileName);
  // The stream is read where it lies in the file; only a small one (in the mini stream) is copied.
  TStreamView view;
  QByteArray small;
  const auto extents = cf.StreamExtents(stream);
  // No extents means the stream is not laid out in the file's sectors, so it is copied into small,
  // which lives until the function returns.
  if (extents.empty()) {
    small = cf.ReadStream(stream);
    view.AddRun(reinterpret_cast<const std::uint8_t *>(small.constData()), small.size());
  } else {
    for (const auto &e : extents)
      view.AddRun(reinterpret_cast<const std::uint8_t *>(AData.constData()) + e.first, std::int64_t(e.second));
  }
  // An empty stream is reported here, before the reader's first record would fail.
  if (view.Size() == 0)
    throw TFileFormatError(QStringLiteral("文件已损坏，无法读取（工作簿数据为空）：%1").arg(AFileName), AFileName);
  auto extras = std::make_shared<TXlsExtras>();
  TXlsReader reader(AWorkbook, view, AFileName, AProgress, *extras);
  reader.Run();
  // Sorting entries uses AExtras.Biff8, which Run() has set.
  SortCompoundEntries(cf, stream, *extras);
  // The extras are attached only once the whole workbook has been read; an exception leaves them
  // unset.
  AWorkbook.Extras = extras;
}
