/*
 * Keeps the workbook's style lists and finds the index of a style. The Add* functions append
 * without checking, while the FindOrAdd* functions look for an equal entry through content keys
 * (raw-byte images of every field) held in a lazily created TLookup of per-list hash indexes. The
 * number-format code of each cell format is cached in FCodeCache, which is rebuilt whenever its
 * size no longer matches CellFormats. Every step that can change a code clears the cache. Custom
 * number formats live in an id-ordered map, so a new custom id is one past the largest id and
 * never below 164.
 */
#include "sheet/Styles.h"

#include "sheet/NumberFormat.h"

#include <QHash>
#include <type_traits>

namespace {
// Excel numbers the first custom format 164; lower ids are built-in.
constexpr int KFirstCustomNumFmt = 164;
} // namespace

TStyleTable::TStyleTable() { Reset(); }

// Copies the lists only: FCodeCache starts empty and FLookup null, so the copy builds both afresh
// instead of sharing the source's lookup.
TStyleTable::TStyleTable(const TStyleTable &A)
    : NumberFormats(A.NumberFormats), Fonts(A.Fonts), Fills(A.Fills), Borders(A.Borders),
      CellFormats(A.CellFormats), StyleFormats(A.StyleFormats) {}

TStyleTable &TStyleTable::operator=(const TStyleTable &A) {
  if (this == &A) return *this;
  NumberFormats = A.NumberFormats;
  Fonts = A.Fonts;
  Fills = A.Fills;
  Borders = A.Borders;
  CellFormats = A.CellFormats;
  StyleFormats = A.StyleFormats;
  // Both caches describe the lists that were just replaced, so they are dropped and rebuilt on
  // next use.
  FCodeCache.clear();
  FLookup.reset();
  return *this;
}

// Leaves even index 0 missing; until the lists are refilled, CellFormat falls back to a static
// default and NumberFormatCode answers "General".
void TStyleTable::ClearAll() {
  FLookup.reset();
  NumberFormats.clear();
  Fonts.clear();
  Fills.clear();
  Borders.clear();
  CellFormats.clear();
  StyleFormats.clear();
  FCodeCache.clear();
}

void TStyleTable::Reset() {
  ClearAll();
  Fonts.push_back(TFont());
  Fonts.back().Family = 2;
  Fonts.back().Scheme = QStringLiteral("minor");
  Fonts.back().Color.Kind = TColor::ckTheme;
  Fonts.back().Color.Index = 1;
  // Excel insists on these two fills at positions 0 and 1.
  TFill none;
  none.PatternType = QStringLiteral("none");
  TFill gray;
  gray.PatternType = QStringLiteral("gray125");
  Fills = {none, gray};
  Borders.push_back(TBorder());
  StyleFormats.push_back(TCellFormat());
  CellFormats.push_back(TCellFormat());
}

const TCellFormat &TStyleTable::CellFormat(int AIndex) const {
  // An out-of-range index falls back to format 0. Only when the list is empty, as after ClearAll,
  // does this default-constructed static answer; it lives for the whole program, so the returned
  // reference stays valid.
  static const TCellFormat KDefault;
  if (AIndex < 0 || AIndex >= CellFormatCount())
    return CellFormats.empty() ? KDefault : CellFormats.front();
  return CellFormats[static_cast<size_t>(AIndex)];
}

QString TStyleTable::NumberFormatCodeById(int ANumFmtId) const {
  // A custom entry wins over a built-in with the same id; an id with neither, such as 200 with no
  // entry, gives "General".
  const auto it = NumberFormats.find(ANumFmtId);
  if (it != NumberFormats.end())
    return it->second;
  const QString code = BuiltinNumberFormatCode(ANumFmtId);
  return code.isEmpty() ? QStringLiteral("General") : code;
}

QString TStyleTable::NumberFormatCode(int AStyleIndex) const {
  if (AStyleIndex < 0 || AStyleIndex >= CellFormatCount())
    AStyleIndex = 0;
  // The cache is rebuilt whole when its size differs from CellFormats, which catches appends and
  // clears; a NumFmtId changed in place at the same size needs InvalidateCache().
  if (FCodeCache.size() != CellFormats.size()) {
    FCodeCache.assign(CellFormats.size(), QString());
    for (size_t i = 0; i < CellFormats.size(); ++i)
      FCodeCache[i] = NumberFormatCodeById(CellFormats[i].NumFmtId);
  }
  // Reached only when CellFormats is empty: index 0 was forced above but has no entry to read.
  if (FCodeCache.empty())
    return QStringLiteral("General");
  return FCodeCache[static_cast<size_t>(AStyleIndex)];
}

int TStyleTable::AddNumberFormat(const QString &ACode) {
  for (const auto &[id, code] : NumberFormats)
    if (code == ACode)
      return id;
  // Only built-ins every locale shows alike stand for a code: dates, times and currencies
  // (14-22, 5-8, 27-36, ...) follow the reader's regional settings, which is not what the code says.
  static const int KLocaleFree[] = {0, 1, 2, 3, 4, 9, 10, 11, 12, 13, 48, 49};
  // A built-in id stands for the code only while this table does not override that id.
  for (const int id : KLocaleFree)
    if (!NumberFormats.count(id) && BuiltinNumberFormatCode(id) == ACode)
      return id;
  // std::map is ordered, so rbegin() holds the largest id: with ids 164 and 170 the new one is
  // 171; with only id 5 it is max(164, 6) = 164.
  int id = KFirstCustomNumFmt;
  if (!NumberFormats.empty())
    id = qMax(id, NumberFormats.rbegin()->first + 1);
  NumberFormats[id] = ACode;
  // A cell format may already name the new id and have cached "General" for it, so all codes are
  // recomputed.
  FCodeCache.clear();
  return id;
}

int TStyleTable::AddFont(const TFont &AFont) {
  Fonts.push_back(AFont);
  return static_cast<int>(Fonts.size() - 1);
}

int TStyleTable::AddFill(const TFill &AFill) {
  Fills.push_back(AFill);
  return static_cast<int>(Fills.size() - 1);
}

int TStyleTable::AddBorder(const TBorder &ABorder) {
  Borders.push_back(ABorder);
  return static_cast<int>(Borders.size() - 1);
}

int TStyleTable::AddCellFormat(const TCellFormat &AFormat) {
  CellFormats.push_back(AFormat);
  FCodeCache.clear();
  return static_cast<int>(CellFormats.size() - 1);
}

// ---------------------------------------------------------------- lookups by content

namespace {

// Content keys: the fields as raw bytes, texts with their length, so two entries share a key
// exactly when every field is equal (built once per look-up; no number formatting).
class TKey {
public:
  // Copies the value's bytes as they lie in memory: each bool adds one byte and doubles are
  // compared bit for bit.
  template <class T> void Num(T A) {
    static_assert(std::is_arithmetic_v<T>);
    FBytes.append(reinterpret_cast<const char *>(&A), sizeof A);
  }
  // The length prefix keeps field boundaries apart, so "ab" then "c" and "a" then "bc" give
  // different keys.
  void Text(const QString &A) {
    Num(int(A.size()));
    FBytes.append(reinterpret_cast<const char *>(A.constData()), A.size() * qsizetype(sizeof(QChar)));
  }
  void Bytes(const QByteArray &A) {
    Num(int(A.size()));
    FBytes.append(A);
  }
  void Color(const TColor &A) {
    Num(int(A.Kind));
    Num(A.Argb);
    Num(A.Index);
    Num(A.Tint);
  }
  QByteArray Take() { return std::move(FBytes); }

private:
  QByteArray FBytes;
};

// Every TFont field goes into the key, so fonts differing in any one field never share a key.
QByteArray KeyOf(const TFont &A) {
  TKey k;
  k.Text(A.Name);
  k.Text(A.Underline);
  k.Text(A.VertAlign);
  k.Text(A.Scheme);
  k.Num(A.Size);
  for (bool flag : {A.Bold, A.Italic, A.Strike, A.Outline, A.Shadow, A.Condense, A.Extend})
    k.Num(flag);
  k.Num(A.Family);
  k.Num(A.Charset);
  k.Color(A.Color);
  return k.Take();
}

QByteArray KeyOf(const TFill &A) {
  TKey k;
  k.Text(A.PatternType);
  k.Color(A.FgColor);
  k.Color(A.BgColor);
  // Opaque takes part, so two gradient fills match only when their kept bytes are equal.
  k.Bytes(A.Opaque);
  return k.Take();
}

QByteArray KeyOf(const TBorder &A) {
  TKey k;
  for (const TBorderLine *l : {&A.Left, &A.Right, &A.Top, &A.Bottom, &A.Diagonal, &A.Vertical, &A.Horizontal}) {
    k.Text(l->Style);
    k.Color(l->Color);
  }
  for (bool flag : {A.DiagonalUp, A.DiagonalDown, A.Outline})
    k.Num(flag);
  return k.Take();
}

QByteArray KeyOf(const TCellFormat &A) {
  const TAlignment &al = A.Alignment;
  TKey k;
  for (int id : {A.NumFmtId, A.FontId, A.FillId, A.BorderId, A.XfId})
    k.Num(id);
  for (bool flag : {A.ApplyNumberFormat, A.ApplyFont, A.ApplyFill, A.ApplyBorder, A.ApplyAlignment,
                    A.ApplyProtection, A.QuotePrefix, A.PivotButton})
    k.Num(flag);
  k.Text(al.Horizontal);
  k.Text(al.Vertical);
  k.Num(al.TextRotation);
  k.Num(al.Indent);
  k.Num(al.RelativeIndent);
  k.Num(al.ReadingOrder);
  for (bool flag : {al.WrapText, al.ShrinkToFit, al.JustifyLastLine, A.Protection.Locked, A.Protection.Hidden})
    k.Num(flag);
  return k.Take();
}

// One list's index by content; entries appended since the last look are added on the next one.
template <class T> struct TIndex {
  QHash<QByteArray, int> Map;
  // Number of list entries already hashed into Map; entries past it were appended since the last
  // call and are hashed on the next one.
  size_t Seen = 0;
  int FindOrAdd(std::vector<T> &AList, const T &AItem) {
    // The list shrank below what the index has seen, so the index starts over from an empty map.
    if (Seen > AList.size()) { Map.clear(); Seen = 0; }
    // When a list holds duplicates, the first one keeps the key, so a lookup returns the lowest
    // index.
    for (; Seen < AList.size(); ++Seen) { const QByteArray k = KeyOf(AList[Seen]); if (!Map.contains(k)) Map.insert(k, int(Seen)); } // lowest index wins
    // Example: Fonts holds three entries and Seen is 0; entries 0 to 2 are hashed, a font equal to
    // entry 1 returns 1, and any other font is appended as 3, leaving Seen at 4.
    const QByteArray key = KeyOf(AItem);
    const auto it = Map.constFind(key);
    if (it != Map.constEnd()) return *it;
    AList.push_back(AItem);
    Map.insert(key, int(AList.size() - 1));
    Seen = AList.size();
    return int(AList.size() - 1);
  }
};

} // namespace

// One index for each appendable list; number formats are not indexed and are searched linearly in
// their map instead.
struct TStyleTable::TLookup {
  TIndex<TFont> Fonts;
  TIndex<TFill> Fills;
  TIndex<TBorder> Borders;
  TIndex<TCellFormat> CellFormats;
};

TStyleTable::TLookup &TStyleTable::Lookup() {
  // Created on the first FindOrAdd call and dropped by operator=, ClearAll and InvalidateCache, so
  // the indexes are rebuilt from the lists afterwards.
  if (!FLookup) FLookup = std::make_shared<TLookup>();
  return *FLookup;
}

int TStyleTable::FindOrAddFont(const TFont &AFont) { return Lookup().Fonts.FindOrAdd(Fonts, AFont); }
int TStyleTable::FindOrAddFill(const TFill &AFill) { return Lookup().Fills.FindOrAdd(Fills, AFill); }
int TStyleTable::FindOrAddBorder(const TBorder &ABorder) { return Lookup().Borders.FindOrAdd(Borders, ABorder); }

int TStyleTable::FindOrAddCellFormat(const TCellFormat &AFormat) {
  const size_t before = CellFormats.size();
  const int i = Lookup().CellFormats.FindOrAdd(CellFormats, AFormat);
  // Only an appended format can change the cached codes; a match leaves the cache as it is.
  if (CellFormats.size() != before) FCodeCache.clear();
  return i;
}

int TStyleTable::FindOrAddNumberFormat(int ASourceId, const QString &ACode) {
  // Example: source id 14 whose code equals built-in 14, with no local entry 14, stays 14; if this
  // table overrides 14, the loop below still returns 14 when the override has the same code.
  if (ASourceId >= 0 && ASourceId < KFirstCustomNumFmt && !NumberFormats.count(ASourceId) &&
      !BuiltinNumberFormatCode(ASourceId).isEmpty() && BuiltinNumberFormatCode(ASourceId) == ACode)
    return ASourceId;
  // Unlike AddNumberFormat, no locale-free built-in is tried here, so a custom code never turns
  // into a built-in id.
  for (const auto &[id, code] : NumberFormats)
    if (code == ACode) return id;
  int id = KFirstCustomNumFmt;
  if (!NumberFormats.empty()) id = qMax(id, NumberFormats.rbegin()->first + 1);
  NumberFormats[id] = ACode;
  FCodeCache.clear();
  return id;
}
