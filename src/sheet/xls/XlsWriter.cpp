/*
 * Serialises a TWorkbook as a BIFF8 Workbook stream inside a compound file. Run first checks the
 * .xls limits, then wires the formula encoder's callbacks and collects the shared strings. It then
 * encodes defined names and builds every sheet's substream before the globals. The globals come
 * last because their EXTERNSHEET, add-in and drawing-group records need the sheet references,
 * add-in functions and note drawings gathered while the names and cells were encoded. Once the
 * globals exist, each BOUNDSHEET record is patched with its sheet's stream offset. Every record
 * passes through TRecordWriter, which splits bodies longer than 8224 bytes into CONTINUE records.
 * Streams kept in TXlsExtras are written back beside the new stream, and anything lost is logged
 * as a warning.
 */
#include "sheet/xls/XlsWriter.h"
#include "platform/SystemErrors.h"

#include "core/Errors.h"
#include "core/FileSafety.h"
#include "core/LogImpl.h"
#include "sheet/NumberFormat.h"
#include "sheet/Workbook.h"
#include "sheet/xls/CompoundFile.h"
#include "sheet/xls/XlsFormula.h"
#include "sheet/xls/XlsReader.h"
#include "sheet/xls/XlsSheetSettings.h"

#include <QFile>
#include <QHash>
#include <QtEndian>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

namespace {

// Limits of the .xls grid: rows 0–65535 and columns 0–255.
constexpr int KXlsRows = 65536;
constexpr int KXlsCols = 256;
// Largest record body. Anything longer continues in further records.
constexpr int KMaxRecord = 8224;
// A model cell format with index s becomes XF KStyleXfs + s, through XfOf.
constexpr int KStyleXfs = 15; // XF 0..14 are cell styles; the model's formats follow

// Excel's standard palette, entries 8..63.
const std::uint32_t KPalette[56] = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0x800000, 0x008000,
    0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080, 0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF,
    0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF, 0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000,
    0x008080, 0x0000FF, 0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99,
    0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699, 0x969696, 0x003366, 0x339966,
    0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333};
// The theme's colours as Office's default theme has them (dark 1 and light 1 swapped as cells use them).
const std::uint32_t KTheme[10] = {0xFFFFFF, 0x000000, 0xEEECE1, 0x1F497D, 0x4F81BD,
                                  0xC0504D, 0x9BBB59, 0x8064A2, 0x4BACC6, 0xF79646};

// The nearest of the 56 entries (index 8..63) by weighted distance.
int NearestPalette(const std::uint32_t *APalette, std::uint32_t ARgb) {
  // Ties keep the earlier entry, because only a strictly smaller distance replaces the best one.
  int best = 8;
  long bestDist = -1;
  for (int i = 0; i < 56; ++i) {
    const std::uint32_t p = APalette[i];
    const long dr = long((p >> 16) & 0xFF) - long((ARgb >> 16) & 0xFF);
    const long dg = long((p >> 8) & 0xFF) - long((ARgb >> 8) & 0xFF);
    const long db = long(p & 0xFF) - long(ARgb & 0xFF);
    // The squared channel differences are weighted 3:4:2 for red, green and blue. For 0xFE0000 the
    // entry 0xFF0000, at array position 2, scores 3 and the function returns 10.
    const long d = dr * dr * 3 + dg * dg * 4 + db * db * 2;
    if (bestDist < 0 || d < bestDist) { bestDist = d; best = i + 8; }
  }
  return best;
}

// The workbook's palette: the standard one, with the colours the styles use that it lacks put in
// entries that no indexed colour names (from the last one down), so that they are kept exactly;
// only when more colours are used than entries are free do the others take the nearest entry.
class TPalette {
public:
  TPalette() { std::copy(std::begin(KPalette), std::end(KPalette), FRgb); }
  // Must run before any font or XF is written, since Index maps colours against the palette this
  // builds.
  void Build(const TStyleTable &AStyles) {
    std::vector<std::uint32_t> wanted;
    bool locked[56] = {};
    auto visit = [&](const TColor &C) {
      // An indexed colour 8–63 locks its entry so it is never overwritten. RGB and theme colours
      // are collected to be placed.
      if (C.Kind == TColor::ckIndexed && C.Index >= 8 && C.Index < 64) locked[C.Index - 8] = true;
      else if (C.Kind == TColor::ckRgb) wanted.push_back(C.Argb & 0xFFFFFF);
      else if (C.Kind == TColor::ckTheme && C.Index >= 0 && C.Index < 10) wanted.push_back(KTheme[C.Index]);
    };
    for (const TFont &f : AStyles.Fonts) visit(f.Color);
    for (const TFill &f : AStyles.Fills) { visit(f.FgColor); visit(f.BgColor); }
    for (const TBorder &b : AStyles.Borders)
      for (const TBorderLine *l : {&b.Left, &b.Right, &b.Top, &b.Bottom, &b.Diagonal}) visit(l->Color);
    std::vector<std::uint32_t> missing;
    // A wanted colour already in the palette locks its first matching entry. Every other distinct
    // colour is queued once for a free entry.
    for (std::uint32_t rgb : wanted) {
      const auto at = std::find(std::begin(FRgb), std::end(FRgb), rgb);
      if (at != std::end(FRgb)) locked[at - std::begin(FRgb)] = true;
      else if (std::find(missing.begin(), missing.end(), rgb) == missing.end()) missing.push_back(rgb);
    }
    // Free entries are filled from position 55, that is colour index 63, downward. When none are
    // left, the remaining colours are not stored and Index later maps them to the nearest entry.
    int slot = 55;
    for (std::uint32_t rgb : missing) {
      while (slot >= 0 && locked[slot]) --slot;
      if (slot < 0) break;
      FRgb[slot] = rgb;
      locked[slot] = true;
      FCustom = true;
    }
  }
  bool IsCustom() const { return FCustom; }
  std::uint32_t Rgb(int AEntry) const { return FRgb[AEntry]; }
  // An indexed colour passes through unchanged if it is in 0–0x7FFF. RGB and theme colours go to
  // their nearest entry, which is exact for the colours Build placed. Anything else gives
  // ADefault.
  int Index(const TColor &AColor, int ADefault) const {
    switch (AColor.Kind) {
    case TColor::ckIndexed: return AColor.Index >= 0 && AColor.Index <= 0x7FFF ? AColor.Index : ADefault;
    case TColor::ckRgb: return NearestPalette(FRgb, AColor.Argb & 0xFFFFFF);
    case TColor::ckTheme: return AColor.Index >= 0 && AColor.Index < 10 ? NearestPalette(FRgb, KTheme[AColor.Index]) : ADefault;
    default: return ADefault;
    }
  }

private:
  std::uint32_t FRgb[56];
  bool FCustom = false;
};

class TBuffer {
public:
  QByteArray Data;
  void U8(int A) { Data.append(char(A)); }
  void U16(int A) { char b[2]; qToLittleEndian(std::uint16_t(A), b); Data.append(b, 2); }
  void U32(std::uint32_t A) { char b[4]; qToLittleEndian(A, b); Data.append(b, 4); }
  void F64(double A) { char b[8]; std::memcpy(b, &A, 8); Data.append(b, 8); }
  void Bytes(const QByteArray &A) { Data.append(A); }
  int Size() const { return int(Data.size()); }
};

// True when every character fits in one byte, so toLatin1 loses nothing. An empty text is
// compressible.
bool Compressible(QStringView AText) {
  for (QChar c : AText) if (c.unicode() > 0xFF) return false;
  return true;
}

// XLUnicodeString with a 1- or 2-byte length.
void PutString(TBuffer &AB, const QString &AText, int ALenBytes) {
  // Text is cut to the length field's maximum: 255 characters for a 1-byte length, 65535 for a
  // 2-byte one. An option byte of 0 is followed by 1-byte characters, and 1 by UTF-16 code units.
  const QString s = AText.left(ALenBytes == 1 ? 255 : 65535);
  if (ALenBytes == 1) AB.U8(int(s.size())); else AB.U16(int(s.size()));
  if (Compressible(s)) {
    AB.U8(0);
    AB.Bytes(s.toLatin1());
  } else {
    AB.U8(1);
    AB.Data.append(reinterpret_cast<const char *>(s.utf16()), s.size() * 2);
  }
}

// Appends records, splitting an over-long body into CONTINUE records.
class TRecordWriter {
public:
  TBuffer Out;
  // The do-while always emits at least one record, so an empty body still gives a record with
  // length 0. For example, a 10000-byte body becomes a record of 8224 bytes and a CONTINUE of
  // 1776.
  void Record(int AId, const QByteArray &ABody) {
    int pos = 0;
    int id = AId;
    do {
      const int n = std::min<int>(KMaxRecord, int(ABody.size()) - pos);
      Out.U16(id);
      Out.U16(n);
      Out.Data.append(ABody.constData() + pos, n);
      pos += n;
      id = 0x003C;
    } while (pos < ABody.size());
  }
  void Record(int AId, const TBuffer &ABody) { Record(AId, ABody.Data); }
  // A record ending in a string with a 2-byte length; characters that spill into CONTINUE
  // records are preceded there by the option byte again.
  void StringRecord(int AId, const QByteArray &APrefix, const QString &AText) {
    // The text is limited to 32767 characters. Only whole characters go into each record, and
    // every continuation restarts with the option byte. With an empty prefix, a 10000-character
    // narrow text puts 8221 characters in the first record and 1779 in one CONTINUE. A wide text
    // puts 4110 characters first, then up to 4111 per CONTINUE.
    const QString s = AText.left(32767);
    const bool narrow = Compressible(s);
    const QByteArray chars = narrow ? s.toLatin1() : QByteArray(reinterpret_cast<const char *>(s.utf16()), s.size() * 2);
    QByteArray first = APrefix;
    char h[3];
    qToLittleEndian(std::uint16_t(s.size()), h);
    h[2] = narrow ? 0 : 1;
    first.append(h, 3);
    const int unit = narrow ? 1 : 2;
    int n = std::min<int>(int(chars.size()), KMaxRecord - int(first.size()));
    // A UTF-16 character's two bytes must not be split across records.
    n -= n % unit;
    first.append(chars.constData(), n);
    Record(AId, first.left(KMaxRecord));
    int pos = n;
    while (pos < chars.size()) {
      int m = std::min<int>(int(chars.size()) - pos, KMaxRecord - 1);
      m -= m % unit;
      QByteArray c(1, narrow ? '\0' : '\1');
      c.append(chars.constData() + pos, m);
      Record(0x003C, c);
      pos += m;
    }
  }
  int Pos() const { return Out.Size(); }
};

// Strips the "_xlnm." prefix. When the rest is one of the 14 listed names, ignoring case, it
// returns a single character whose code is the name's position and sets ABuiltin.
// "_xlnm.Print_Area", for example, gives character 6. Other prefixed names lose only the prefix,
// and unprefixed names come back unchanged.
QString BuiltinNameCode(const QString &AName, bool &ABuiltin) {
  static const char *const builtin[] = {"Consolidate_Area", "Auto_Open",   "Auto_Close",   "Extract",
                                        "Database",         "Criteria",    "Print_Area",   "Print_Titles",
                                        "Recorder",         "Data_Form",   "Auto_Activate", "Auto_Deactivate",
                                        "Sheet_Title",      "_FilterDatabase"};
  ABuiltin = false;
  if (!AName.startsWith(QLatin1String("_xlnm."), Qt::CaseInsensitive)) return AName;
  const QString rest = AName.mid(6);
  for (int i = 0; i < 14; ++i)
    if (rest.compare(QLatin1String(builtin[i]), Qt::CaseInsensitive) == 0) {
      ABuiltin = true;
      return QString(QChar(i));
    }
  return rest;
}

class TXlsWriter {
public:
  // Error messages name the path AtomicSaveTargetPath returns for AFile.
  TXlsWriter(const TWorkbook &AWorkbook, const QString &AFile) : FBook(AWorkbook), FFile(AtomicSaveTargetPath(AFile)) {}

  QByteArray Run() {
    // Runs first, so a workbook that cannot fit fails before any encoding work starts.
    CheckLimits();
    FContext.SheetNames.clear();
    for (int i = 0; i < FBook.SheetCount(); ++i) FContext.SheetNames << FBook.Sheet(i).Name();
    // Each distinct (first, last) sheet pair gets one EXTERNSHEET entry, reused on repeat
    // requests. The pair (-2, -2) is reserved for the add-in book.
    FContext.ExternSheetIndex = [this](int AFirst, int ALast) {
      const auto key = std::make_pair(AFirst, ALast);
      for (size_t i = 0; i < FExternSheets.size(); ++i)
        if (FExternSheets[i] == key) return int(i);
      FExternSheets.push_back(key);
      return int(FExternSheets.size() - 1);
    };
    // The name's position in DefinedNames, compared case-insensitively, matches its NAME record's
    // position because BuildNames writes them in the same order. An unknown name gives -1.
    FContext.NameIndex = [this](const QString &AName) {
      const auto &names = FBook.DefinedNames();
      for (size_t i = 0; i < names.size(); ++i)
        if (names[i].Name.compare(AName, Qt::CaseInsensitive) == 0) return int(i);
      return -1;
    };
    // Cell XFs are capped so that style and cell XFs stay within 4050. This must be set before
    // BuildSheet, because XfOf reads it for every cell.
    FXfCount = std::min<int>(int(FBook.Styles().CellFormats.size()), 4050 - KStyleXfs);
    // Each distinct add-in function is registered once and gets a 1-based index in the add-in
    // book, matching the order BuildGlobals writes its EXTERNNAME records.
    FContext.AddInFunction = [this](const QString &AName, int &ASheet, int &AIndex) {
      int i = -1;
      for (int k = 0; k < FAddIns.size() && i < 0; ++k)
        if (FAddIns[k].compare(AName, Qt::CaseInsensitive) == 0) i = k;
      if (i < 0) {
        FAddIns << AName;
        i = int(FAddIns.size()) - 1;
      }
      // The add-in book is the second SUPBOOK; its EXTERNSHEET entry names no sheet.
      ASheet = FContext.ExternSheetIndex(-2, -2);
      AIndex = i + 1;
      return true;
    };
    // Strings are collected before any sheet is built, because cell records need their SST slots.
    BuildStrings();
    const QByteArray names = BuildNames();
    // Sheets are built before the globals: their formulas and notes fill FExternSheets, FAddIns
    // and the drawing totals that the globals write.
    std::vector<QByteArray> sheets;
    for (int i = 0; i < FBook.SheetCount(); ++i) sheets.push_back(BuildSheet(FBook.Sheet(i), i));
    std::vector<int> boundPatch;
    TRecordWriter g = BuildGlobals(names, boundPatch);
    // Sheets follow the globals; patch each BOUNDSHEET with its sheet's offset.
    QByteArray stream = g.Out.Data;
    for (size_t i = 0; i < sheets.size(); ++i) {
      // boundPatch holds the byte offset of each BOUNDSHEET's position field. The field gets the
      // size of the stream so far, which is where that sheet's BOF starts.
      qToLittleEndian(std::uint32_t(stream.size()), stream.data() + boundPatch[i]);
      stream.append(sheets[i]);
    }
    ReportWarnings();
    // A short stream is padded so that the workbook lives in the main FAT, as Excel writes it.
    if (stream.size() < 4096) stream.append(4096 - stream.size(), '\0');
    // The new Workbook stream comes first, then the source file's kept streams and storages in
    // their original order.
    std::vector<TCompoundItem> items{{QStringLiteral("Workbook"), false, QByteArray(), stream}};
    QByteArray rootClsid;
    if (const TXlsExtras *x = XlsExtras()) {
      items.insert(items.end(), x->Kept.begin(), x->Kept.end());
      rootClsid = x->RootClsid;
    }
    return WriteCompoundTree(items, rootClsid);
  }

private:
  // Null when the workbook was not read from .xls.
  const TXlsExtras *XlsExtras() const { return dynamic_cast<const TXlsExtras *>(FBook.Extras.get()); }

  // CODENAME: the name by which the VBA project knows the workbook or a sheet.
  void WriteCodeName(TRecordWriter &AW, const QString &AName) {
    // An empty name writes nothing, so workbooks and sheets without a code name get no record.
    if (AName.isEmpty()) return;
    TBuffer b;
    PutString(b, AName, 2);
    AW.Record(0x01BA, b);
  }

  [[noreturn]] void TooBig(const TSheet &ASheet, const QString &AWhat) {
    throw TUnsupportedError(
        QStringLiteral("工作表“%1”%2，超出 .xls（Excel 97-2003）格式的上限（65536 行 × 256 列），无法保存为 .xls：%3")
            .arg(ASheet.Name(), AWhat, FFile),
        FFile);
  }

  // Only table-view sheets and macro sheets are checked, since other kinds are saved without
  // cells. A row past the limit fails only if it has cells or attributes. A row index of 65536
  // with one cell fails, for example, while an empty bare row there is ignored.
  void CheckLimits() {
    for (int i = 0; i < FBook.SheetCount(); ++i) {
      const TSheet &s = FBook.Sheet(i);
      if (!s.IsTableView() && s.Kind() != TSheetKind::skMacrosheet) continue;
      for (const TRowRecord &row : s.Rows()) {
        if (row.Index >= KXlsRows && (!row.Cells.empty() || row.HasAttributes()))
          TooBig(s, QStringLiteral("用到第 %1 行").arg(row.Index + 1));
        // The last cell is taken as the row's rightmost, so cells are expected in column order.
        // WriteCells makes the same assumption.
        if (!row.Cells.empty() && row.Cells.back().Col >= KXlsCols)
          TooBig(s, QStringLiteral("用到第 %1 列（%2）").arg(row.Cells.back().Col + 1).arg(ColumnName(row.Cells.back().Col)));
      }
      for (const TCellRange &m : s.MergedRanges())
        if (m.Bottom >= KXlsRows || m.Right >= KXlsCols) TooBig(s, QStringLiteral("的合并区域 %1").arg(RangeRefName(m)));
      for (const auto &c : s.Comments())
        if (c.first.first >= KXlsRows || c.first.second >= KXlsCols)
          TooBig(s, QStringLiteral("的批注位于 %1").arg(CellRefName(c.first.first, c.first.second)));
    }
    // A sheet's position is written in 16-bit fields, which caps the count at 65535.
    if (FBook.SheetCount() > 65535) throw TUnsupportedError(QStringLiteral("工作表过多，无法保存为 .xls：%1").arg(FFile), FFile);
  }

  // ------------------------------------------------------------ shared strings
  void BuildStrings() {
    const TStringTable &st = FBook.Strings();
    // FSstIndex maps a model string index to its SST slot. It stays -1 for strings no cell uses,
    // and those are never written.
    FSstIndex.assign(size_t(st.Count()), -1);
    for (int i = 0; i < FBook.SheetCount(); ++i) {
      const TSheet &s = FBook.Sheet(i);
      s.ForEachCell([&](int, const TCellRecord &c) {
        // Formula results too: a formula written as its value becomes a shared-string cell.
        if (c.Type() != TCellType::ctString) return;
        if (c.Value.Index >= FSstIndex.size()) return;
        // FSstTotal counts every string cell, repeats included. It becomes the SST's
        // total-reference field.
        ++FSstTotal;
        int &slot = FSstIndex[c.Value.Index];
        if (slot >= 0) return;
        // Equal texts in different entries (rich and plain) share one slot.
        const QString text = st.Text(int(c.Value.Index));
        auto it = FSstByText.find(text);
        if (it != FSstByText.end()) { slot = it.value(); return; }
        slot = int(FSstTexts.size());
        FSstByText.insert(text, slot);
        FSstTexts.push_back(text);
      });
    }
  }

  // Builds the SST and its bucket table. The absolute offsets recorded here depend on the SST
  // starting exactly at AW.Pos() when this runs.
  void WriteSst(TRecordWriter &AW) {
    // Build the SST body in CONTINUE-sized pieces by hand: a string's characters may move on to
    // the next record, which then starts with the option byte again.
    std::vector<QByteArray> pieces(1);
    auto room = [&]() { return KMaxRecord - int(pieces.back().size()); };
    auto put = [&](const char *AP, int AN) { pieces.back().append(AP, AN); };
    char head[8];
    qToLittleEndian(std::uint32_t(FSstTotal), head);
    qToLittleEndian(std::uint32_t(FSstTexts.size()), head + 4);
    put(head, 8);
    // Every bucket-th string's position is indexed, with at least 8 strings per bucket. 2000
    // strings give a bucket of 2000 / 128 + 1 = 16 and 125 index entries.
    const int bucket = std::max(8, int(FSstTexts.size() / 128) + 1);
    std::vector<std::pair<std::uint32_t, std::uint16_t>> ext;
    const int sstStart = AW.Pos();
    auto absolute = [&]() {
      // Stream position: every earlier piece is a record with a 4-byte header.
      std::uint32_t pos = std::uint32_t(sstStart);
      for (size_t i = 0; i + 1 < pieces.size(); ++i) pos += 4 + std::uint32_t(pieces[i].size());
      return pos + 4 + std::uint32_t(pieces.back().size());
    };
    for (size_t i = 0; i < FSstTexts.size(); ++i) {
      const QString &s = FSstTexts[i];
      const bool narrow = Compressible(s);
      // A string's 3-byte header and its first character must share a record, so a piece with less
      // room than that is closed first.
      if (room() < 3 + (narrow ? 1 : 2)) pieces.emplace_back();
      // Each entry stores the string's absolute stream position and its offset within the current
      // record, header included.
      if (i % size_t(bucket) == 0) ext.push_back({absolute(), std::uint16_t(4 + pieces.back().size())});
      char h[3];
      qToLittleEndian(std::uint16_t(s.size()), h);
      h[2] = narrow ? 0 : 1;
      put(h, 3);
      const QByteArray bytes = narrow ? s.toLatin1()
                                      : QByteArray(reinterpret_cast<const char *>(s.utf16()), s.size() * 2);
      const int unit = narrow ? 1 : 2;
      int pos = 0;
      while (pos < bytes.size()) {
        int n = std::min<int>(int(bytes.size()) - pos, room());
        n -= n % unit;
        // No whole character fits, so a new piece starts. It opens with the option byte, as a
        // continued string requires.
        if (n <= 0) {
          pieces.emplace_back();
          const char flag = narrow ? 0 : 1;
          put(&flag, 1);
          continue;
        }
        put(bytes.constData() + pos, n);
        pos += n;
      }
    }
    // The first piece is written as the SST record and the rest as CONTINUE records. The pieces
    // are already within the record limit, so Record's own splitting is not used.
    for (size_t i = 0; i < pieces.size(); ++i) {
      AW.Out.U16(i == 0 ? 0x00FC : 0x003C);
      AW.Out.U16(int(pieces[i].size()));
      AW.Out.Bytes(pieces[i]);
    }
    // The bucket table: the bucket size, then per entry its stream position, in-record offset and
    // a reserved zero word.
    TBuffer e;
    e.U16(bucket);
    for (const auto &x : ext) {
      e.U32(x.first);
      e.U16(x.second);
      e.U16(0);
    }
    AW.Record(0x00FF, e);
  }

  // ------------------------------------------------------------ names
  QByteArray BuildNames() {
    TRecordWriter w;
    for (const TDefinedName &n : FBook.DefinedNames()) {
      QByteArray rgce, extra;
      QString error;
      // A name whose formula cannot be encoded is kept with a #REF! body, so NameIndex positions
      // stay valid. The count is reported later.
      if (!EncodeXlsFormula(n.Formula, FContext, rgce, extra, &error, true)) {
        ++FNamesDropped;
        rgce = QByteArray("\x1C\x17", 2); // #REF!
        extra.clear();
      }
      bool builtin = false;
      const QString name = BuiltinNameCode(n.Name, builtin);
      TBuffer b;
      // Bit 1 marks a hidden name and 0x20 a built-in one, whose name is then the one-character
      // code.
      b.U16((n.Hidden ? 1 : 0) | (builtin ? 0x20 : 0));
      b.U8(0);
      b.U8(int(std::min<qsizetype>(name.size(), 255)));
      b.U16(int(rgce.size()));
      b.U16(0);
      // A sheet-level name stores its 1-based sheet position; 0 means workbook-wide.
      b.U16(n.LocalSheet >= 0 ? n.LocalSheet + 1 : 0);
      b.U32(0);
      const QString nm = name.left(255);
      if (Compressible(nm)) { b.U8(0); b.Bytes(nm.toLatin1()); }
      else { b.U8(1); b.Data.append(reinterpret_cast<const char *>(nm.utf16()), nm.size() * 2); }
      b.Bytes(rgce);
      b.Bytes(extra);
      w.Record(0x0018, b);
    }
    return w.Out.Data;
  }

  // ------------------------------------------------------------ globals
  TRecordWriter BuildGlobals(const QByteArray &ANames, std::vector<int> &ABoundPatch) {
    // The record order here is the order the stream gets. SST and EOF come last, after the names
    // and external references.
    TRecordWriter w;
    TBuffer b;
    // Writes a record whose body is the given 16-bit words.
    auto rec = [&](int AId, std::initializer_list<int> AWords) {
      TBuffer x;
      for (int v : AWords) x.U16(v);
      w.Record(AId, x);
    };
    b.U16(0x0600); b.U16(0x0005); b.U16(0x0DBB); b.U16(0x07CC); b.U32(0x000000C1); b.U32(0x00000006);
    w.Record(0x0809, b);
    rec(0x00E1, {0x04B0});
    rec(0x00C1, {0});
    w.Record(0x00E2, QByteArray());
    {
      TBuffer a;
      // The writer name is padded with spaces to a fixed 112-byte body.
      PutString(a, QStringLiteral("Tabulyx"), 2);
      while (a.Size() < 112) a.U8(0x20);
      w.Record(0x005C, a);
    }
    rec(0x0042, {1200});
    rec(0x0161, {0});
    {
      TBuffer t;
      for (int i = 0; i < FBook.SheetCount(); ++i) t.U16(i + 1);
      // One 16-bit sheet number per sheet. The record is skipped for a workbook without sheets or
      // with more than 4112 sheets, past which the body would exceed 8224 bytes.
      if (t.Size() > 0 && t.Size() <= KMaxRecord) w.Record(0x013D, t);
    }
    // The VBA project kept from the source: its object and the workbook's code name.
    if (const TXlsExtras *x = XlsExtras()) {
      if (x->VbaProject) w.Record(0x00D3, QByteArray());
      WriteCodeName(w, x->CodeName);
    }
    rec(0x009C, {14});
    rec(0x0019, {0});
    rec(0x0012, {0});
    rec(0x0013, {0});
    rec(0x01AF, {0});
    rec(0x01BC, {0});
    rec(0x0040, {0});
    rec(0x008D, {0});
    // The window record carries the active sheet index, clamped to 0 when there is no active
    // sheet.
    rec(0x003D, {0x0000, 0x0000, 0x4000, 0x2000, 0x0038, std::max(0, FBook.ActiveSheetIndex()), 0, 1, 0x0258});
    rec(0x0022, {FBook.Date1904() ? 1 : 0});
    rec(0x000E, {1});
    rec(0x01B7, {0});
    rec(0x00DA, {0});
    // Styles need the palette, which WriteStyles builds from the style table at this point.
    WriteStyles(w);
    rec(0x0160, {0});
    for (int i = 0; i < FBook.SheetCount(); ++i) {
      const TSheet &s = FBook.Sheet(i);
      TBuffer x;
      x.U32(0);
      x.U8(s.State() == TSheetState::ssHidden ? 1 : s.State() == TSheetState::ssVeryHidden ? 2 : 0);
      x.U8(s.Kind() == TSheetKind::skMacrosheet ? 1 : 0);
      PutString(x, s.Name().left(31), 1);
      // The 4-byte stream offset at the start of the body is a zero placeholder. Its position is
      // remembered for Run to patch.
      ABoundPatch.push_back(w.Pos() + 4);
      w.Record(0x0085, x);
    }
    rec(0x008C, {1, 86});
    // Sheets were built earlier, so FDrawings and FClusters already count every note drawing.
    WriteDrawingGroup(w);
    // External references are written only when formulas referred to sheets or names exist. The
    // first SUPBOOK describes this workbook with its sheet count.
    if (!FExternSheets.empty() || !ANames.isEmpty()) {
      TBuffer sb;
      sb.U16(FBook.SheetCount());
      sb.U16(0x0401);
      w.Record(0x01AE, sb);
      // The second SUPBOOK, the add-in book, followed by one EXTERNNAME per registered function in
      // registration order, each with a #REF! body.
      if (!FAddIns.isEmpty()) {
        TBuffer a;
        a.U16(1);
        a.U16(0x3A01);
        w.Record(0x01AE, a);
        for (const QString &n : FAddIns) {
          TBuffer e;
          e.U16(0);
          e.U32(0);
          PutString(e, n, 1);
          e.U16(2);
          e.U8(0x1C);
          e.U8(0x17);
          w.Record(0x0023, e);
        }
      }
      TBuffer x;
      // Names without sheet references still need one entry, so (0, 0) is added.
      if (FExternSheets.empty()) FExternSheets.push_back({0, 0});
      x.U16(int(FExternSheets.size()));
      for (const auto &e : FExternSheets) {
        // (-2, -2) points at the add-in book with 0xFFFE for both sheets. A pair starting at -1 is
        // written as book 0 with 0xFFFF for both sheets. Other pairs go to book 0 with their sheet
        // range.
        if (e.first == -2) { x.U16(1); x.U16(0xFFFE); x.U16(0xFFFE); }
        else if (e.first == -1) { x.U16(0); x.U16(0xFFFF); x.U16(0xFFFF); }
        else { x.U16(0); x.U16(e.first); x.U16(e.second); }
      }
      w.Record(0x0017, x);
      // The NAME records were framed by BuildNames, so they are appended as raw bytes.
      w.Out.Bytes(ANames);
    }
    WriteSst(w);
    w.Record(0x000A, QByteArray());
    return w;
  }

  void WriteStyles(TRecordWriter &AW) {
    const TStyleTable &st = FBook.Styles();
    FPalette.Build(st);
    // Fonts: index 4 does not exist in the format, so model font f is written as f (< 4) or f + 1.
    std::vector<TFont> fonts = st.Fonts;
    // Index 4 is skipped, so the model needs at least four fonts. Missing ones repeat font 0,
    // which keeps model index 4 landing on record position 5.
    if (fonts.empty()) fonts.push_back(TFont());
    while (fonts.size() < 4) fonts.push_back(fonts[0]);
    for (const TFont &f : fonts) {
      TBuffer b;
      // Height in twentieths of a point, with sizes clamped to 1–409. An 11-point font is stored
      // as 220.
      b.U16(int(std::lround(std::clamp(f.Size, 1.0, 409.0) * 20)));
      b.U16((f.Italic ? 2 : 0) | (f.Strike ? 8 : 0) | (f.Outline ? 0x10 : 0) | (f.Shadow ? 0x20 : 0));
      b.U16(FPalette.Index(f.Color, 0x7FFF));
      b.U16(f.Bold ? 700 : 400);
      b.U16(f.VertAlign == QLatin1String("superscript") ? 1 : f.VertAlign == QLatin1String("subscript") ? 2 : 0);
      int u = 0;
      if (f.Underline == QLatin1String("single")) u = 1;
      else if (f.Underline == QLatin1String("double")) u = 2;
      else if (f.Underline == QLatin1String("singleAccounting")) u = 0x21;
      else if (f.Underline == QLatin1String("doubleAccounting")) u = 0x22;
      b.U8(u);
      b.U8(f.Family > 0 ? f.Family : 0);
      // When the model gives no charset, a name with characters beyond Latin-1 gets 134 and any
      // other name gets 0.
      b.U8(f.Charset > 0 ? f.Charset : (Compressible(f.Name) ? 0 : 134));
      b.U8(0);
      PutString(b, f.Name.isEmpty() ? QStringLiteral("Arial") : f.Name, 1);
      AW.Record(0x0031, b);
    }
    FFontCount = int(fonts.size());
    std::map<int, QString> formats;
    for (const auto &nf : st.NumberFormats)
      if (nf.first >= 0 && nf.first <= 0xFFFF) formats[nf.first] = nf.second;
    // Built-in ids whose code depends on the locale (currency, dates of the Chinese locale) are
    // written out with the code we show, so that every reader sees the same format.
    static const std::set<int> universal = {0, 1, 2, 3, 4, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
                                            37, 38, 39, 40, 45, 46, 47, 48, 49};
    // Cell formats that use a built-in id outside the universal set get that id written with the
    // code this program shows. The std::map keeps the FORMAT records in ascending id order.
    for (const TCellFormat &f : st.CellFormats)
      if (!formats.count(f.NumFmtId) && !universal.count(f.NumFmtId)) {
        const QString code = BuiltinNumberFormatCode(f.NumFmtId);
        if (!code.isEmpty()) formats[f.NumFmtId] = code;
      }
    for (const auto &nf : formats) {
      TBuffer b;
      b.U16(nf.first);
      PutString(b, nf.second, 2);
      AW.Record(0x041E, b);
    }
    // Style formats 0..14, then the model's cell formats.
    const TCellFormat normal = st.StyleFormats.empty() ? TCellFormat() : st.StyleFormats[0];
    // Style XF 0 is the normal style. XFs 1–2 take font 1, XFs 3–4 take font 2, and the rest take
    // font 0.
    for (int i = 0; i < KStyleXfs; ++i) {
      TCellFormat f = normal;
      if (i > 0) f.FontId = (i == 1 || i == 2) ? 1 : (i == 3 || i == 4) ? 2 : 0;
      AW.Record(0x00E0, Xf(f, true, i == 0));
    }
    // Formats past FXfCount are not written. With 5000 formats, 4035 are kept, 965 are reported,
    // and the cells using the dropped ones fall back to XF 15.
    if (int(st.CellFormats.size()) > FXfCount) FFormatsDropped = int(st.CellFormats.size()) - FXfCount;
    for (int i = 0; i < FXfCount; ++i) AW.Record(0x00E0, Xf(st.CellFormats[size_t(i)], false, false));
    TBuffer s;
    s.U16(0x8000);
    s.U8(0);
    s.U8(0xFF);
    AW.Record(0x0293, s);
    // The palette record is written only when Build replaced entries. Each of the 56 entries is
    // stored as red, green, blue and a zero byte.
    if (FPalette.IsCustom()) {
      TBuffer p;
      p.U16(56);
      for (int i = 0; i < 56; ++i) {
        const std::uint32_t rgb = FPalette.Rgb(i);
        p.U8(int(rgb >> 16) & 0xFF); p.U8(int(rgb >> 8) & 0xFF); p.U8(int(rgb) & 0xFF); p.U8(0);
      }
      AW.Record(0x0092, p);
    }
  }

  QByteArray Xf(const TCellFormat &AF, bool AStyle, bool ANormal) {
    const TStyleTable &st = FBook.Styles();
    TBuffer b;
    // Font ids are checked against the padded font count, which is at least 4. Ids of 4 and up are
    // shifted past the missing index 4.
    int font = AF.FontId >= 0 && AF.FontId < std::max<int>(4, int(st.Fonts.size())) ? AF.FontId : 0;
    b.U16(font >= 4 ? font + 1 : font);
    int fmt = AF.NumFmtId;
    // A custom format id (164 and up) with no FORMAT record falls back to 0, so no XF names a
    // format that is not in the stream.
    if (fmt < 0 || fmt > 0xFFFF || (fmt >= 164 && !st.NumberFormats.count(fmt))) fmt = 0;
    b.U16(fmt);
    // Style XFs set the style flag and the 0xFFF0 parent field.
    b.U16((AF.Protection.Locked ? 1 : 0) | (AF.Protection.Hidden ? 2 : 0) | (AStyle ? 4 : 0) | (AStyle ? 0xFFF0 : 0));
    static const QStringList hor = {QString(), QStringLiteral("left"), QStringLiteral("center"), QStringLiteral("right"),
                                    QStringLiteral("fill"), QStringLiteral("justify"), QStringLiteral("centerContinuous"),
                                    QStringLiteral("distributed")};
    static const QStringList ver = {QStringLiteral("top"), QStringLiteral("center"), QStringLiteral("bottom"),
                                    QStringLiteral("justify"), QStringLiteral("distributed")};
    const TAlignment &a = AF.Alignment;
    // "general", an empty value and any unknown value all give 0. An empty vertical alignment
    // gives 2 (bottom), and an unknown one gives 0.
    int h = std::max(0, int(hor.indexOf(a.Horizontal == QLatin1String("general") ? QString() : a.Horizontal)));
    int v = a.Vertical.isEmpty() ? 2 : std::max(0, int(ver.indexOf(a.Vertical)));
    b.U8(h | (a.WrapText ? 8 : 0) | (v << 4) | (a.JustifyLastLine ? 0x80 : 0));
    b.U8(a.TextRotation >= 0 && a.TextRotation <= 255 ? a.TextRotation : 0);
    b.U8(std::clamp(a.Indent, 0, 15) | (a.ShrinkToFit ? 0x10 : 0) | ((a.ReadingOrder & 3) << 6));
    b.U8(AStyle ? (ANormal ? 0 : 0xF4) : 0xFC);
    static const QStringList lines = {QString(), QStringLiteral("thin"), QStringLiteral("medium"), QStringLiteral("dashed"),
                                      QStringLiteral("dotted"), QStringLiteral("thick"), QStringLiteral("double"),
                                      QStringLiteral("hair"), QStringLiteral("mediumDashed"), QStringLiteral("dashDot"),
                                      QStringLiteral("mediumDashDot"), QStringLiteral("dashDotDot"),
                                      QStringLiteral("mediumDashDotDot"), QStringLiteral("slantDashDot")};
    const TBorder border = AF.BorderId >= 0 && AF.BorderId < int(st.Borders.size()) ? st.Borders[size_t(AF.BorderId)] : TBorder();
    auto style = [&](const TBorderLine &L) { return std::max(0, int(lines.indexOf(L.Style))); };
    // A side without a line style gets colour 0, whatever colour the model holds. Colours are
    // masked to the 7 bits each field has.
    auto color = [&](const TBorderLine &L) { return style(L) ? FPalette.Index(L.Color, 64) & 0x7F : 0; };
    // Left, right, top and bottom styles take 4 bits each, followed by the left and right colours
    // at bits 16 and 23 and the diagonal flags in the top two bits.
    std::uint32_t b1 = std::uint32_t(style(border.Left)) | (std::uint32_t(style(border.Right)) << 4) |
                       (std::uint32_t(style(border.Top)) << 8) | (std::uint32_t(style(border.Bottom)) << 12) |
                       (std::uint32_t(color(border.Left)) << 16) | (std::uint32_t(color(border.Right)) << 23);
    if (border.DiagonalDown) b1 |= 0x40000000u;
    if (border.DiagonalUp) b1 |= 0x80000000u;
    static const QStringList patterns = {QStringLiteral("none"), QStringLiteral("solid"), QStringLiteral("mediumGray"),
                                         QStringLiteral("darkGray"), QStringLiteral("lightGray"), QStringLiteral("darkHorizontal"),
                                         QStringLiteral("darkVertical"), QStringLiteral("darkDown"), QStringLiteral("darkUp"),
                                         QStringLiteral("darkGrid"), QStringLiteral("darkTrellis"), QStringLiteral("lightHorizontal"),
                                         QStringLiteral("lightVertical"), QStringLiteral("lightDown"), QStringLiteral("lightUp"),
                                         QStringLiteral("lightGrid"), QStringLiteral("lightTrellis"), QStringLiteral("gray125"),
                                         QStringLiteral("gray0625")};
    const TFill fill = AF.FillId >= 0 && AF.FillId < int(st.Fills.size()) ? st.Fills[size_t(AF.FillId)] : TFill();
    int pattern = std::max(0, int(patterns.indexOf(fill.PatternType)));
    if (fill.PatternType.isEmpty() && !fill.Opaque.isEmpty()) pattern = 1; // a gradient: its first colour, solid
    if (pattern == 17 && AF.FillId == 1) pattern = 0; // the fill every .xlsx carries at index 1 is not used by cells
    // The top, bottom and diagonal colours take 7 bits each from bit 0, then come the diagonal
    // style at bit 21 and the fill pattern at bit 26.
    std::uint32_t b2 = std::uint32_t(color(border.Top)) | (std::uint32_t(color(border.Bottom)) << 7) |
                       (std::uint32_t(color(border.Diagonal)) << 14) | (std::uint32_t(style(border.Diagonal)) << 21) |
                       (std::uint32_t(pattern) << 26);
    b.U32(b1);
    b.U32(b2);
    // Without a pattern, the foreground and background colours are 64 and 65.
    const int fg = pattern ? FPalette.Index(fill.FgColor, 64) & 0x7F : 64;
    const int bg = pattern ? FPalette.Index(fill.BgColor, 65) & 0x7F : 65;
    b.U16(fg | (bg << 7));
    return b.Data;
  }

  // Model style s is XF 15 + s. A style out of range, or one whose format was dropped, uses XF 15.
  // Style 3, for example, is XF 18.
  int XfOf(int AStyle) const { return AStyle >= 0 && AStyle < FXfCount ? KStyleXfs + AStyle : KStyleXfs; }

  // ------------------------------------------------------------ sheets
  static bool RkEncode(double AValue, std::uint32_t &ARk) {
    // Whole numbers in the 30-bit signed range are stored shifted left by 2 with flag 2: 3 becomes
    // 14 and -1 becomes 0xFFFFFFFE.
    if (AValue == std::floor(AValue) && AValue >= -536870912.0 && AValue <= 536870911.0) {
      ARk = (std::uint32_t(std::int32_t(AValue)) << 2) | 2;
      return true;
    }
    const double h = AValue * 100;
    // A value with an exact hundredfold in range is stored as that integer with flag 3, so 1.25
    // becomes (125 << 2) | 3 = 503. The division check rejects values whose hundredfold is not
    // exact.
    if (h == std::floor(h) && h >= -536870912.0 && h <= 536870911.0 && h / 100 == AValue) {
      ARk = (std::uint32_t(std::int32_t(h)) << 2) | 3;
      return true;
    }
    std::uint64_t bits;
    std::memcpy(&bits, &AValue, 8);
    // The upper half of the double, when the lower half and the two flag bits are zero.
    if ((bits & 0x3FFFFFFFFull) == 0) { ARk = std::uint32_t(bits >> 32); return true; }
    return false;
  }

  QByteArray BuildSheet(const TSheet &ASheet, int AIndex) {
    TRecordWriter w;
    auto rec = [&](int AId, std::initializer_list<int> AWords) {
      TBuffer x;
      for (int v : AWords) x.U16(v);
      w.Record(AId, x);
    };
    {
      TBuffer b;
      // Same as the globals' BOF except for the second word.
      b.U16(0x0600); b.U16(0x0010); b.U16(0x0DBB); b.U16(0x07CC); b.U32(0x000000C1); b.U32(0x00000006);
      w.Record(0x0809, b);
    }
    // Chart sheets and other non-worksheet kinds keep their place in the tab order but are saved
    // empty, and the loss is reported.
    if (!ASheet.IsTableView() && ASheet.Kind() != TSheetKind::skMacrosheet) {
      NoteDropped(ASheet.Kind() == TSheetKind::skChartsheet ? QStringLiteral("图表工作表（以空工作表保存）")
                                                             : QStringLiteral("非工作表类型的工作表（以空工作表保存）"));
    }
    rec(0x000D, {1});
    rec(0x000C, {100});
    rec(0x000F, {1});
    rec(0x0011, {0});
    {
      TBuffer d;
      d.F64(0.001);
      w.Record(0x0010, d);
    }
    // Settings come from the sheet's extras elements, so sheets read from .xlsx keep their print
    // and view settings too. Null extras give the defaults.
    const TXlsSheetSettings set = TXlsSheetSettings::FromElements(ASheet.Extras.get());
    rec(0x005F, {1});
    rec(0x002A, {0});
    rec(0x002B, {set.GridLines ? 1 : 0});
    rec(0x0082, {1});
    int maxLevel = 0;
    for (const TRowRecord &r : ASheet.Rows()) maxLevel = std::max<int>(maxLevel, r.OutlineLevel);
    int maxColLevel = 0;
    for (const TColumnRange &c : ASheet.Columns()) maxColLevel = std::max<int>(maxColLevel, c.OutlineLevel);
    // Outline levels are written as the deepest level plus one, or 0 when rows or columns have no
    // outline.
    rec(0x0080, {0, 0, maxLevel ? maxLevel + 1 : 0, maxColLevel ? maxColLevel + 1 : 0});
    rec(0x0225, {0, 255});
    rec(0x0081, {0x04C1 | (set.FitToPage ? 0x0100 : 0)});
    WritePrintSettings(w, set);
    rec(0x0055, {8});
    for (const TColumnRange &c : ASheet.Columns()) {
      // Column ranges starting past column 255 are dropped, and ones crossing it are cut at 255.
      if (c.First >= KXlsCols) continue;
      TBuffer b;
      b.U16(c.First);
      b.U16(std::min(c.Last, KXlsCols - 1));
      const double width = c.Width >= 0 ? c.Width : 8.43;
      // Width in 1/256 of a character. A column without a width gets 8.43, stored as 2158.
      b.U16(int(std::clamp(std::lround(width * 256), 0L, 65535L)));
      b.U16(XfOf(c.Style));
      b.U16((c.Hidden ? 1 : 0) | (c.CustomWidth || c.Width >= 0 ? 2 : 0) | ((c.OutlineLevel & 7) << 8) | (c.Collapsed ? 0x1000 : 0));
      b.U16(0);
      w.Record(0x007D, b);
    }
    const TCellRange used = ASheet.UsedArea();
    {
      TBuffer b;
      // DIMENSIONS holds first and one-past-last row and column, clamped to the grid. Empty sheets
      // and non-table sheets write zeros.
      const bool empty = used.IsEmpty() || !ASheet.IsTableView();
      b.U32(empty ? 0 : std::uint32_t(used.Top));
      b.U32(empty ? 0 : std::uint32_t(std::min(used.Bottom + 1, KXlsRows)));
      b.U16(empty ? 0 : used.Left);
      b.U16(empty ? 0 : std::min(used.Right + 1, KXlsCols));
      b.U16(0);
      w.Record(0x0200, b);
    }
    if (ASheet.IsTableView() || ASheet.Kind() == TSheetKind::skMacrosheet) WriteCells(w, ASheet);
    // Comments must be written before WriteNotes, which writes and clears the note list they fill.
    WriteComments(w, ASheet);
    WriteNotes(w);
    WriteWindow(w, set, AIndex == FBook.ActiveSheetIndex());
    if (!ASheet.MergedRanges().empty()) {
      const auto &m = ASheet.MergedRanges();
      // At most 1026 ranges per record, so 2 + 1026 × 8 = 8210 bytes stays within one record.
      for (size_t start = 0; start < m.size(); start += 1026) {
        const size_t n = std::min<size_t>(1026, m.size() - start);
        TBuffer b;
        b.U16(int(n));
        for (size_t i = start; i < start + n; ++i) { b.U16(m[i].Top); b.U16(m[i].Bottom); b.U16(m[i].Left); b.U16(m[i].Right); }
        w.Record(0x00E5, b);
      }
    }
    const auto *xls = dynamic_cast<const TXlsSheetExtras *>(ASheet.Extras.get());
    // Conditional formats and validations are kept record bytes, already framed, and are appended
    // unchanged around the hyperlinks.
    if (xls) w.Out.Bytes(xls->CondFormats);
    for (const THyperlink &h : ASheet.Hyperlinks()) WriteHyperlink(w, h);
    if (xls) {
      w.Out.Bytes(xls->Validations);
      WriteCodeName(w, xls->CodeName);
    }
    w.Record(0x000A, QByteArray());
    return w.Out.Data;
  }

  // Page breaks, header and footer, centring, margins and SETUP, in the order Excel writes them.
  void WritePrintSettings(TRecordWriter &AW, const TXlsSheetSettings &S) {
    // AEnd is the far edge a break spans: 255 for row breaks, which are filtered to rows under
    // 65536, and 65535 for column breaks, filtered to columns under 256. At most 1026 are kept,
    // and a list left empty writes no record.
    auto breaks = [&](int AId, const std::vector<int> &AAt, int AEnd) {
      std::vector<int> at;
      for (int x : AAt)
        if (x < (AEnd == 255 ? KXlsRows : KXlsCols) && at.size() < 1026) at.push_back(x);
      if (at.empty()) return;
      TBuffer b;
      b.U16(int(at.size()));
      for (int x : at) { b.U16(x); b.U16(0); b.U16(AEnd); }
      AW.Record(AId, b);
    };
    breaks(0x001B, S.RowBreaks, 255);
    breaks(0x001A, S.ColBreaks, 65535);
    auto text = [&](int AId, bool AHas, const QString &AText) {
      // A missing or empty header or footer still gets a record, with an empty body.
      if (!AHas || AText.isEmpty()) { AW.Record(AId, QByteArray()); return; }
      TBuffer b;
      PutString(b, AText.left(255), 2);
      AW.Record(AId, b);
    };
    text(0x0014, S.HasHeader, S.Header);
    text(0x0015, S.HasFooter, S.Footer);
    auto word = [&](int AId, int AValue) { TBuffer b; b.U16(AValue); AW.Record(AId, b); };
    word(0x0083, S.CenterH ? 1 : 0);
    word(0x0084, S.CenterV ? 1 : 0);
    // Only the left, right, top and bottom margins that are set get their own records, at
    // consecutive ids from 0x0026.
    for (int i = 0; i < 4; ++i)
      if (S.Margin[i] >= 0) { TBuffer b; b.F64(S.Margin[i]); AW.Record(0x0026 + i, b); }
    // SETUP is written only when printer fields were read or the header or footer margin is set.
    // The header and footer margins default to 0.5 inside it.
    if (!S.HasSetup && S.Margin[4] < 0 && S.Margin[5] < 0) return;
    TBuffer b;
    b.U16(S.HasSetup ? S.Paper : 0);
    b.U16(S.Scale);
    b.U16(S.FirstPage & 0xFFFF);
    b.U16(S.FitWidth);
    b.U16(S.FitHeight);
    // Flag 2 is set for portrait, because it is added whenever Landscape is false. UseFirstPage
    // adds 0x80.
    int grbit = (S.OverThenDown ? 1 : 0) | (S.Landscape ? 0 : 2) | (S.UseFirstPage ? 0x80 : 0);
    // Flag 4 is set when no printer fields were read, or when the paper is 0 and no orientation
    // was given. Flag 0x40 is set whenever the orientation was not given.
    if (!S.HasSetup || (S.Paper == 0 && !S.OrientationSet)) grbit |= 4;
    if (!S.OrientationSet) grbit |= 0x40;
    b.U16(grbit);
    b.U16(S.HasSetup ? 600 : 0);
    b.U16(S.HasSetup ? 600 : 0);
    b.F64(S.Margin[4] >= 0 ? S.Margin[4] : 0.5);
    b.F64(S.Margin[5] >= 0 ? S.Margin[5] : 0.5);
    b.U16(1);
    AW.Record(0x00A1, b);
  }

  // WINDOW2, SCL, PANE and SELECTION: the active sheet is always a selected one.
  void WriteWindow(TRecordWriter &AW, const TXlsSheetSettings &S, bool AActive) {
    const bool frozen = S.FrozenRows > 0 || S.FrozenCols > 0;
    // A frozen view adds 0x0108. The active sheet is always marked selected as well as active, and
    // another sheet is marked selected only when its settings say so.
    const int grbit = 0x20 | 0x80 | (S.ShowFormulas ? 1 : 0) | (S.ShowGrid ? 2 : 0) | (S.ShowHeaders ? 4 : 0) |
                      (frozen ? 0x0108 : 0) | (S.ShowZeros ? 0x10 : 0) | (S.RightToLeft ? 0x40 : 0) |
                      (AActive || S.Selected ? 0x0200 : 0) | (AActive ? 0x0400 : 0);
    TBuffer w;
    w.U16(grbit); w.U16(std::min(S.TopRow, KXlsRows - 1)); w.U16(std::min(S.LeftCol, KXlsCols - 1)); w.U16(64); w.U16(0);
    w.U16(0); w.U16(S.Zoom == 100 ? 0 : S.Zoom); w.U32(0);
    AW.Record(0x023E, w);
    // Zoom is written as the fraction Zoom/100, and only when it is not 100.
    if (S.Zoom != 100) { TBuffer z; z.U16(S.Zoom); z.U16(100); AW.Record(0x00A0, z); }
    int pane = 3;
    if (frozen) {
      // Pane numbers follow the XML names ToElements uses: 0 for both splits (bottomRight), 2 for
      // rows only (bottomLeft), 1 for columns only (topRight) and 3 for none (topLeft).
      pane = S.FrozenRows > 0 && S.FrozenCols > 0 ? 0 : S.FrozenRows > 0 ? 2 : 1;
      TBuffer p;
      const int rows = std::min(S.FrozenRows, KXlsRows - 1), cols = std::min(S.FrozenCols, KXlsCols - 1);
      p.U16(cols); p.U16(rows);
      // The pane's first visible row and column are kept at or past the frozen counts and inside
      // the grid.
      p.U16(std::clamp(S.PaneTopRow, rows, KXlsRows - 1)); p.U16(std::clamp(S.PaneLeftCol, cols, KXlsCols - 1));
      p.U8(pane); p.U8(0);
      AW.Record(0x0041, p);
    }
    // As in ToElements, a selection is written only when the active cell is not A1. It is one
    // range covering just that cell.
    if (S.ActiveRow > 0 || S.ActiveCol > 0) {
      TBuffer sel;
      sel.U8(pane); sel.U16(std::min(S.ActiveRow, KXlsRows - 1)); sel.U16(std::min(S.ActiveCol, KXlsCols - 1));
      sel.U16(0); sel.U16(1);
      sel.U16(std::min(S.ActiveRow, KXlsRows - 1)); sel.U16(std::min(S.ActiveRow, KXlsRows - 1));
      sel.U8(std::min(S.ActiveCol, KXlsCols - 1)); sel.U8(std::min(S.ActiveCol, KXlsCols - 1));
      AW.Record(0x001D, sel);
    }
  }

  void WriteCells(TRecordWriter &AW, const TSheet &ASheet) {
    // Array formulas: the cells of each range, by their top-left cell.
    std::map<std::pair<int, int>, const TFormula *> arrays;
    for (const TFormula &f : ASheet.Formulas())
      if (f.Kind == TFormulaKind::fkArray && !f.Ref.IsEmpty()) arrays[{f.Ref.Top, f.Ref.Left}] = &f;
    // All row records come before any cell record, and only for rows with cells or attributes. The
    // first and last column come from the row's first and last cell.
    for (const TRowRecord &row : ASheet.Rows()) {
      if (row.Cells.empty() && !row.HasAttributes()) continue;
      TBuffer b;
      b.U16(row.Index);
      b.U16(row.Cells.empty() ? 0 : row.Cells.front().Col);
      b.U16(row.Cells.empty() ? 0 : row.Cells.back().Col + 1);
      const bool custom = row.Height >= 0;
      // Height in twips, with 15 points stored as 300, clamped at 8192. 255 marks a row without a
      // custom height.
      b.U16(custom ? int(std::clamp(std::lround(row.Height * 20), 0L, 8192L)) : 255);
      b.U16(0);
      b.U16(0);
      // The low 3 bits hold the outline level, and 0x100 is always set. A custom row format puts
      // its XF in the upper 16 bits.
      std::uint32_t flags = (row.OutlineLevel & 7) | 0x100;
      if (row.Flags & TRowRecord::rfCollapsed) flags |= 0x10;
      if (row.Flags & TRowRecord::rfHidden) flags |= 0x20;
      if (custom) flags |= 0x40;
      if (row.Flags & TRowRecord::rfCustomFormat) flags |= 0x80 | (std::uint32_t(XfOf(row.Style)) << 16);
      if (row.Flags & TRowRecord::rfThickTop) flags |= 0x10000000u;
      if (row.Flags & TRowRecord::rfThickBottom) flags |= 0x20000000u;
      b.U32(flags);
      AW.Record(0x0208, b);
    }
    const TStringTable &strings = FBook.Strings();
    for (const TRowRecord &row : ASheet.Rows()) {
      for (size_t k = 0; k < row.Cells.size(); ++k) {
        const TCellRecord &c = row.Cells[k];
        const int r = row.Index, col = c.Col, xf = XfOf(c.Style);
        if (c.HasFormula()) {
          WriteFormula(AW, ASheet, r, c, arrays);
          continue;
        }
        TBuffer b;
        b.U16(r);
        b.U16(col);
        b.U16(xf);
        switch (c.Type()) {
        case TCellType::ctNumber: {
          std::uint32_t rk;
          // RK is used when the value encodes exactly. Otherwise the cell is written as an 8-byte
          // double.
          if (RkEncode(c.Value.Number, rk)) { b.U32(rk); AW.Record(0x027E, b); }
          else { b.F64(c.Value.Number); AW.Record(0x0203, b); }
          break;
        }
        case TCellType::ctString:
          // An out-of-range or unmapped string index is written as slot 0.
          b.U32(c.Value.Index < FSstIndex.size() ? std::uint32_t(std::max(0, FSstIndex[c.Value.Index])) : 0);
          AW.Record(0x00FD, b);
          break;
        case TCellType::ctBoolean: b.U8(c.Value.Index ? 1 : 0); b.U8(0); AW.Record(0x0205, b); break;
        case TCellType::ctError: {
          const int code = XlsErrorCode(strings.Text(int(c.Value.Index)));
          // Booleans and errors share a record, with the second byte 0 for a boolean and 1 for an
          // error. An error text XlsErrorCode does not know is written as 0x2A.
          b.U8(code < 0 ? 0x2A : code);
          b.U8(1);
          AW.Record(0x0205, b);
          break;
        }
        case TCellType::ctEmpty:
          // Empty cells with style 0 are not written at all.
          if (c.Style != 0) AW.Record(0x0201, b);
          break;
        }
      }
    }
  }

  void WriteFormula(TRecordWriter &AW, const TSheet &ASheet, int ARow, const TCellRecord &ACell,
                    const std::map<std::pair<int, int>, const TFormula *> &AArrays) {
    const TFormula *record = ASheet.FormulaRecord(ARow, ACell.Col);
    QByteArray rgce, extra;
    QString error;
    // Only the top-left cell of an array range is written with the array. Other cells, including
    // shared-formula children, encode their own expanded text.
    const bool arrayTop = record && record->Kind == TFormulaKind::fkArray && !ACell.IsSharedChild() &&
                          record->Ref.Top == ARow && record->Ref.Left == ACell.Col;
    bool ok;
    if (arrayTop) ok = EncodeXlsFormula(record->Text, FContext, rgce, extra, &error);
    else {
      // Shared formulas and plain ones repeated down a column: each cell gets its own text.
      ok = EncodeXlsFormula(ASheet.Formula(ARow, ACell.Col), FContext, rgce, extra, &error);
    }
    TBuffer b;
    b.U16(ARow);
    b.U16(ACell.Col);
    b.U16(XfOf(ACell.Style));
    // A formula the encoder rejects becomes its cached value. The first such cell, with the
    // encoder's message, becomes the example in the warning.
    if (!ok) {
      // No token form: keep the value.
      ++FFormulasAsValues;
      if (FFormulaExample.isEmpty())
        FFormulaExample = QStringLiteral("%1!%2 %3（%4）").arg(ASheet.Name(), CellRefName(ARow, ACell.Col),
                                                              ASheet.Formula(ARow, ACell.Col), error);
      WriteValueOnly(AW, ARow, ACell);
      return;
    }
    bool stringResult = false;
    const TStringTable &strings = FBook.Strings();
    // The 8 result bytes hold a double, or for other results a type byte (0 string, 1 boolean, 2
    // error, 3 empty, as written here) with 0xFFFF in the top two bytes.
    switch (ACell.Type()) {
    case TCellType::ctNumber: b.F64(ACell.Value.Number); break;
    case TCellType::ctString:
      // An empty string result is written as type 3, so no STRING record follows.
      stringResult = !strings.View(int(ACell.Value.Index)).isEmpty();
      b.U8(stringResult ? 0 : 3); b.U8(0); b.U32(0); b.U16(0xFFFF);
      break;
    case TCellType::ctBoolean: b.U8(1); b.U8(0); b.U8(ACell.Value.Index ? 1 : 0); b.U8(0); b.U16(0); b.U16(0xFFFF); break;
    case TCellType::ctError: {
      const int code = XlsErrorCode(strings.Text(int(ACell.Value.Index)));
      b.U8(2); b.U8(0); b.U8(code < 0 ? 0x2A : code); b.U8(0); b.U16(0); b.U16(0xFFFF);
      break;
    }
    case TCellType::ctEmpty: b.U8(3); b.U8(0); b.U32(0); b.U16(0xFFFF); break;
    }
    b.U16(0x0002); // calculate on load
    b.U32(0);
    // The array's top-left cell stores only a 5-byte reference to itself. The real tokens go in
    // the array record that follows.
    if (arrayTop) {
      TBuffer t;
      t.U8(0x01); t.U16(ARow); t.U16(ACell.Col);
      b.U16(t.Size());
      b.Bytes(t.Data);
    } else {
      b.U16(int(rgce.size()));
      b.Bytes(rgce);
      b.Bytes(extra);
    }
    AW.Record(0x0006, b);
    if (arrayTop) {
      TBuffer a;
      const TCellRange ref = record->Ref;
      // The range is clamped to the grid, with its columns stored as single bytes.
      a.U16(ref.Top); a.U16(std::min(ref.Bottom, KXlsRows - 1)); a.U8(ref.Left); a.U8(std::min(ref.Right, KXlsCols - 1));
      a.U16(0);
      a.U32(0);
      a.U16(int(rgce.size()));
      a.Bytes(rgce);
      a.Bytes(extra);
      AW.Record(0x0221, a);
    }
    // The STRING record must come straight after the FORMULA record, and after the array record
    // when there is one.
    if (stringResult) {
      AW.StringRecord(0x0207, QByteArray(), strings.Text(int(ACell.Value.Index)));
    }
  }

  // Unlike WriteCells, numbers are always written as 8-byte doubles, and an empty result still
  // writes a blank record.
  void WriteValueOnly(TRecordWriter &AW, int ARow, const TCellRecord &ACell) {
    TBuffer b;
    b.U16(ARow);
    b.U16(ACell.Col);
    b.U16(XfOf(ACell.Style));
    const TStringTable &strings = FBook.Strings();
    switch (ACell.Type()) {
    case TCellType::ctNumber: b.F64(ACell.Value.Number); AW.Record(0x0203, b); break;
    case TCellType::ctString:
      b.U32(ACell.Value.Index < FSstIndex.size() ? std::uint32_t(std::max(0, FSstIndex[ACell.Value.Index])) : 0);
      AW.Record(0x00FD, b);
      break;
    case TCellType::ctBoolean: b.U8(ACell.Value.Index ? 1 : 0); b.U8(0); AW.Record(0x0205, b); break;
    case TCellType::ctError: {
      const int code = XlsErrorCode(strings.Text(int(ACell.Value.Index)));
      b.U8(code < 0 ? 0x2A : code); b.U8(1); AW.Record(0x0205, b);
      break;
    }
    case TCellType::ctEmpty: AW.Record(0x0201, b); break;
    }
  }

  // ---- notes: each is a drawing shape (text box) with an object record, its text, and a NOTE
  // record naming the cell. The sheet's drawing container spans all of its MSODRAWING records.
  static void Escher(TBuffer &AB, int AVer, int AInst, int AType, std::uint32_t ALen) {
    // Each drawing record header packs a version in 4 bits and an instance in 12, followed by the
    // record type and the body length.
    AB.U16((AVer & 0xF) | (AInst << 4));
    AB.U16(AType);
    AB.U32(ALen);
  }

  // Each note shape's container declares this length less its own 8-byte header.
  static int NoteShapeLength() { return 8 + 8 + (8 + 6 * 8) + (8 + 18) + 8 + 8; }

  void WriteComments(TRecordWriter &AW, const TSheet &ASheet) {
    const auto &comments = ASheet.Comments();
    if (comments.empty()) return;
    // At most 65000 notes per sheet; the rest are counted and reported.
    const int n = int(std::min<size_t>(comments.size(), 65000));
    if (n < int(comments.size())) FCommentsDropped += int(comments.size()) - n;
    const int dg = ++FDrawings;
    const std::uint32_t firstSpid = std::uint32_t(FNextCluster) * 1024;
    // Shape ids come in clusters of 1024, and the group shape is included in the count. 1500 notes
    // need 1501 ids, so two clusters are used, with 1024 and 477 shapes.
    const int clusters = (n + 1 + 1023) / 1024;
    for (int c = 0; c < clusters; ++c)
      FClusters.push_back({dg, std::min(1024, n + 1 - c * 1024)});
    FNextCluster += clusters;
    FShapes += n + 1;
    const std::uint32_t lastSpid = firstSpid + std::uint32_t(n);
    FSpidMax = std::max(FSpidMax, lastSpid + 1);
    const std::uint32_t shapes = std::uint32_t(NoteShapeLength()) * std::uint32_t(n);
    const std::uint32_t group = 8 + 16 + 8 + 8;
    int k = 0;
    for (const auto &entry : comments) {
      if (k >= n) break;
      const int row = entry.first.first, col = entry.first.second;
      const TComment &note = entry.second;
      TBuffer d;
      // The first note's drawing record also opens the sheet's drawing container, its drawing
      // record (shape count and last id) and the group shape that uses firstSpid.
      if (k == 0) {
        Escher(d, 0xF, 0, 0xF002, 16 + 8 + group + shapes);
        Escher(d, 0, dg, 0xF008, 8);
        d.U32(std::uint32_t(n + 1));
        d.U32(lastSpid);
        Escher(d, 0xF, 0, 0xF003, group + shapes);
        Escher(d, 0xF, 0, 0xF004, 16 + 16);
        Escher(d, 1, 0, 0xF009, 16);
        for (int i = 0; i < 4; ++i) d.U32(0);
        Escher(d, 2, 0, 0xF00A, 8);
        d.U32(firstSpid);
        d.U32(0x005);
      }
      Escher(d, 0xF, 0, 0xF004, std::uint32_t(NoteShapeLength() - 8));
      Escher(d, 2, 202, 0xF00A, 8);
      // Note k gets shape id firstSpid + k + 1, after the group shape.
      d.U32(firstSpid + std::uint32_t(k) + 1);
      d.U32(0x0A00);
      static const std::pair<int, std::uint32_t> props[8] = {
          {0x0080, 0}, {0x00BF, 0x00080008}, {0x0158, 0}, {0x0181, 0x08000050},
          {0x0183, 0x08000050}, {0x01BF, 0x00100010}, {0x023F, 0x00030003}, {0x03BF, 0x00020002}};
      Escher(d, 3, 8, 0xF00B, 6 * 8);
      for (const auto &p : props) { d.U16(p.first); d.U32(p.second); }
      Escher(d, 0, 0, 0xF010, 18);
      // The anchor spans columns col+1 to col+3 and rows row-1 to row+3, clamped to the grid.
      d.U16(3);
      d.U16(std::min(col + 1, KXlsCols - 1)); d.U16(0xC0);
      d.U16(std::max(0, row - 1)); d.U16(0x1E);
      d.U16(std::min(col + 3, KXlsCols - 1)); d.U16(0x90);
      d.U16(std::min(row + 3, KXlsRows - 1)); d.U16(0x3C);
      Escher(d, 0, 0, 0xF011, 0);
      AW.Record(0x00EC, d);
      // The object: a note with its id.
      TBuffer o;
      // The object id k + 1 is the id the note's NOTE record uses.
      o.U16(0x15); o.U16(0x12); o.U16(0x19); o.U16(k + 1); o.U16(0x4011);
      for (int i = 0; i < 12; ++i) o.U8(0);
      o.U16(0x0D); o.U16(0x16);
      for (int i = 0; i < 22; ++i) o.U8(0);
      o.U32(0);
      AW.Record(0x005D, o);
      TBuffer t;
      Escher(t, 0, 0, 0xF00D, 0);
      AW.Record(0x00EC, t);
      // The text box: its text and two formatting runs, each in CONTINUE records.
      QString text = note.Text.left(32767);
      text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
      TBuffer x;
      x.U16(0x0212); x.U16(0); x.U16(0); x.U16(0); x.U16(0);
      x.U16(int(text.size()));
      // The text's formatting runs take 16 bytes, two runs of 8. An empty text has none and writes
      // no CONTINUE records.
      x.U16(text.isEmpty() ? 0 : 16);
      x.U32(0);
      AW.Record(0x01B6, x);
      if (!text.isEmpty()) {
        const bool narrow = Compressible(text);
        const QByteArray chars = narrow ? text.toLatin1()
                                        : QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
        const int unit = narrow ? 1 : 2;
        // The text follows in CONTINUE records, each starting with the option byte and holding
        // whole characters only.
        for (int pos = 0; pos < chars.size();) {
          int m = std::min<int>(int(chars.size()) - pos, KMaxRecord - 1);
          m -= m % unit;
          QByteArray c(1, narrow ? '\0' : '\1');
          c.append(chars.constData() + pos, m);
          AW.Record(0x003C, c);
          pos += m;
        }
        TBuffer runs;
        runs.U16(0); runs.U16(0); runs.U32(0);
        // The second run starts at the text's end, so one run covers all of the text.
        runs.U16(int(text.size())); runs.U16(0); runs.U32(0);
        AW.Record(0x003C, runs);
      }
      FNotes.push_back({row, col, k + 1, note.Author});
      ++k;
    }
  }

  void WriteNotes(TRecordWriter &AW) {
    // Writes one NOTE record per note of the current sheet and clears the list before the next
    // sheet.
    for (const TNote &n : FNotes) {
      TBuffer b;
      b.U16(n.Row);
      b.U16(n.Col);
      b.U16(0);
      b.U16(n.Id);
      PutString(b, n.Author.left(255), 2);
      b.U8(0);
      AW.Record(0x001C, b);
    }
    FNotes.clear();
  }

  void WriteDrawingGroup(TRecordWriter &AW) {
    // Written only when some sheet has notes. It relies on every sheet having been built before
    // the globals.
    if (FDrawings == 0) return;
    TBuffer d;
    const std::uint32_t fdgg = 16 + 8 * std::uint32_t(FClusters.size());
    Escher(d, 0xF, 0, 0xF000, 8 + fdgg);
    Escher(d, 0, 0, 0xF006, fdgg);
    d.U32(FSpidMax);
    // The cluster count field is one more than the number of cluster entries.
    d.U32(std::uint32_t(FClusters.size()) + 1);
    d.U32(std::uint32_t(FShapes));
    d.U32(std::uint32_t(FDrawings));
    for (const auto &c : FClusters) { d.U32(std::uint32_t(c.first)); d.U32(std::uint32_t(c.second)); }
    AW.Record(0x00EB, d);
  }

  void WriteHyperlink(TRecordWriter &AW, const THyperlink &AH) {
    // Links with an empty range, or a range outside the grid, are skipped without a warning.
    if (AH.Range.IsEmpty() || AH.Range.Bottom >= KXlsRows || AH.Range.Right >= KXlsCols) return;
    TBuffer b;
    b.U16(AH.Range.Top); b.U16(AH.Range.Bottom); b.U16(AH.Range.Left); b.U16(AH.Range.Right);
    static const std::uint8_t stdLink[16] = {0xD0, 0xC9, 0xEA, 0x79, 0xF9, 0xBA, 0xCE, 0x11,
                                             0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B};
    static const std::uint8_t urlClsid[16] = {0xE0, 0xC9, 0xEA, 0x79, 0xF9, 0xBA, 0xCE, 0x11,
                                              0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B};
    b.Data.append(reinterpret_cast<const char *>(stdLink), 16);
    b.U32(2);
    std::uint32_t flags = 0;
    const bool external = !AH.Target.isEmpty();
    // The target adds 0x01|0x02, the location 0x08 and the display text 0x14. The parts are then
    // written in that flag order.
    if (external) flags |= 0x01 | 0x02;
    if (!AH.Location.isEmpty()) flags |= 0x08;
    if (!AH.Display.isEmpty()) flags |= 0x14;
    b.U32(flags);
    // The length counts the terminating zero, which is written after the UTF-16 characters.
    auto string = [&](const QString &A) {
      b.U32(std::uint32_t(A.size() + 1));
      b.Data.append(reinterpret_cast<const char *>(A.utf16()), A.size() * 2);
      b.U16(0);
    };
    if (!AH.Display.isEmpty()) string(AH.Display);
    if (external) {
      b.Data.append(reinterpret_cast<const char *>(urlClsid), 16);
      // The target's length is in bytes, terminator included, unlike the character counts of the
      // other strings.
      b.U32(std::uint32_t((AH.Target.size() + 1) * 2));
      b.Data.append(reinterpret_cast<const char *>(AH.Target.utf16()), AH.Target.size() * 2);
      b.U16(0);
    }
    if (!AH.Location.isEmpty()) string(AH.Location);
    AW.Record(0x01B8, b);
    if (!AH.Tooltip.isEmpty()) {
      TBuffer t;
      // The tooltip record repeats its own id as its first word, then the link's range.
      t.U16(0x0800);
      t.U16(AH.Range.Top); t.U16(AH.Range.Bottom); t.U16(AH.Range.Left); t.U16(AH.Range.Right);
      t.Data.append(reinterpret_cast<const char *>(AH.Tooltip.utf16()), AH.Tooltip.size() * 2);
      t.U16(0);
      AW.Record(0x0800, t);
    }
  }

  void NoteDropped(const QString &AWhat) {
    if (!FDropped.contains(AWhat)) FDropped << AWhat;
  }

  void ReportWarnings() {
    // A source read from .xls reports what its reader listed. Extras of any other kind get one
    // general line, since their contents are not known here.
    if (auto *x = dynamic_cast<const TXlsExtras *>(FBook.Extras.get()))
      for (const QString &d : x->Dropped) NoteDropped(d);
    else if (FBook.Extras)
      NoteDropped(QStringLiteral("原工作簿中模型以外的部分（图形、图表、宏等）"));
    if (FCommentsDropped) NoteDropped(QStringLiteral("%1 个批注").arg(FCommentsDropped));
    if (FFormatsDropped) NoteDropped(QStringLiteral("%1 个超出 4050 个上限的单元格格式").arg(FFormatsDropped));
    if (FNamesDropped) NoteDropped(QStringLiteral("%1 个无法写入的名称定义（改为 #REF!）").arg(FNamesDropped));
    if (!FDropped.isEmpty())
      LogWarning(QStringLiteral("保存为 .xls 时未能保留：%1：%2").arg(FDropped.join(QStringLiteral("、")), FFile));
    if (FFormulasAsValues)
      LogWarning(QStringLiteral("保存为 .xls 时有 %1 个公式无法写入，已改为保存其计算结果（例如 %2）：%3")
                     .arg(FFormulasAsValues)
                     .arg(FFormulaExample, FFile));
  }

  const TWorkbook &FBook;
  QString FFile;
  TXlsFormulaContext FContext;
  // EXTERNSHEET entries as (first, last) sheet; (-2, -2) is the add-in book.
  std::vector<std::pair<int, int>> FExternSheets;
  QStringList FAddIns;
  struct TNote { int Row, Col, Id; QString Author; };
  std::vector<TNote> FNotes;
  // One (drawing id, shapes used) pair per cluster of 1024 shape ids, in the order they were
  // allocated.
  std::vector<std::pair<int, int>> FClusters; // drawing id, shapes used, per id cluster of 1024
  int FDrawings = 0, FNextCluster = 1, FShapes = 0;
  // Starts at the first cluster's base id, and becomes one past the highest shape id once notes
  // are written.
  std::uint32_t FSpidMax = 1024;
  std::vector<int> FSstIndex;
  QHash<QString, int> FSstByText;
  std::vector<QString> FSstTexts;
  std::uint32_t FSstTotal = 0;
  int FFontCount = 0, FXfCount = 0;
  TPalette FPalette;
  int FFormulasAsValues = 0, FCommentsDropped = 0, FFormatsDropped = 0, FNamesDropped = 0;
  QString FFormulaExample;
  QStringList FDropped;
};

} // namespace

// Builds the whole file in memory. AFileName is used only in messages, and limit failures throw
// before anything is written.
QByteArray WriteXlsWorkbookBytes(const TWorkbook &AWorkbook, const QString &AFileName) {
  TXlsWriter w(AWorkbook, AFileName);
  return w.Run();
}

// The file is opened only after the bytes are fully built, so an encoding failure leaves any
// existing file untouched.
void WriteXlsWorkbook(const TWorkbook &AWorkbook, const QString &APath) {
  const QByteArray bytes = WriteXlsWorkbookBytes(AWorkbook, APath);
  QFile f(APath);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
    throw TFileIoError(QStringLiteral("无法创建文件：%1（%2）").arg(APath, Platform::TranslateSystemText(f.errorString())), APath);
  // A short write or failed flush removes the partial file before throwing, so no truncated
  // workbook is left behind.
  if (f.write(bytes) != bytes.size() || !f.flush()) {
    const QString why = Platform::TranslateSystemText(f.errorString());
    f.close();
    QFile::remove(APath);
    throw TFileIoError(QStringLiteral("保存工作簿失败：%1（%2）").arg(APath, why), APath);
  }
  f.close();
}
