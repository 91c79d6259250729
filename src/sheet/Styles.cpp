#include "sheet/Styles.h"

#include "sheet/NumberFormat.h"

namespace {
// Excel numbers the first custom format 164; lower ids are built-in.
constexpr int KFirstCustomNumFmt = 164;
} // namespace

TStyleTable::TStyleTable() { Reset(); }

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
  static const TCellFormat KDefault;
  if (AIndex < 0 || AIndex >= CellFormatCount())
    return CellFormats.empty() ? KDefault : CellFormats.front();
  return CellFormats[static_cast<size_t>(AIndex)];
}

QString TStyleTable::NumberFormatCodeById(int ANumFmtId) const {
  const auto it = NumberFormats.find(ANumFmtId);
  if (it != NumberFormats.end())
    return it->second;
  const QString code = BuiltinNumberFormatCode(ANumFmtId);
  return code.isEmpty() ? QStringLiteral("General") : code;
}

QString TStyleTable::NumberFormatCode(int AStyleIndex) const {
  if (AStyleIndex < 0 || AStyleIndex >= CellFormatCount())
    AStyleIndex = 0;
  if (FCodeCache.size() != CellFormats.size()) {
    FCodeCache.assign(CellFormats.size(), QString());
    for (size_t i = 0; i < CellFormats.size(); ++i)
      FCodeCache[i] = NumberFormatCodeById(CellFormats[i].NumFmtId);
  }
  if (FCodeCache.empty())
    return QStringLiteral("General");
  return FCodeCache[static_cast<size_t>(AStyleIndex)];
}

int TStyleTable::AddNumberFormat(const QString &ACode) {
  for (const auto &[id, code] : NumberFormats)
    if (code == ACode)
      return id;
  for (int id = 0; id < KFirstCustomNumFmt; ++id)
    if (!NumberFormats.count(id) && BuiltinNumberFormatCode(id) == ACode)
      return id;
  int id = KFirstCustomNumFmt;
  if (!NumberFormats.empty())
    id = qMax(id, NumberFormats.rbegin()->first + 1);
  NumberFormats[id] = ACode;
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

void AddKey(QString &AKey, const TColor &A) {
  AKey += QStringLiteral("%1,%2,%3,%4;").arg(int(A.Kind)).arg(A.Argb).arg(A.Index).arg(A.Tint, 0, 'g', 17);
}

QString KeyOf(const TFont &A) {
  QString k = A.Name + u'\x1f' + A.Underline + u'\x1f' + A.VertAlign + u'\x1f' + A.Scheme + u'\x1f';
  k += QStringLiteral("%1,%2%3%4%5%6%7%8,%9,%10;")
           .arg(A.Size, 0, 'g', 17)
           .arg(int(A.Bold)).arg(int(A.Italic)).arg(int(A.Strike)).arg(int(A.Outline))
           .arg(int(A.Shadow)).arg(int(A.Condense)).arg(int(A.Extend))
           .arg(A.Family).arg(A.Charset);
  AddKey(k, A.Color);
  return k;
}

QString KeyOf(const TFill &A) {
  QString k = A.PatternType + u'\x1f';
  AddKey(k, A.FgColor);
  AddKey(k, A.BgColor);
  k += QString::fromLatin1(A.Opaque.toHex());
  return k;
}

void AddKey(QString &AKey, const TBorderLine &A) {
  AKey += A.Style + u'\x1f';
  AddKey(AKey, A.Color);
}

QString KeyOf(const TBorder &A) {
  QString k;
  for (const TBorderLine *l : {&A.Left, &A.Right, &A.Top, &A.Bottom, &A.Diagonal, &A.Vertical, &A.Horizontal})
    AddKey(k, *l);
  k += QStringLiteral("%1%2%3").arg(int(A.DiagonalUp)).arg(int(A.DiagonalDown)).arg(int(A.Outline));
  return k;
}

QString KeyOf(const TCellFormat &A) {
  const TAlignment &al = A.Alignment;
  return QStringLiteral("%1,%2,%3,%4,%5;%6%7%8%9%10%11%12%13;")
             .arg(A.NumFmtId).arg(A.FontId).arg(A.FillId).arg(A.BorderId).arg(A.XfId)
             .arg(int(A.ApplyNumberFormat)).arg(int(A.ApplyFont)).arg(int(A.ApplyFill))
             .arg(int(A.ApplyBorder)).arg(int(A.ApplyAlignment)).arg(int(A.ApplyProtection))
             .arg(int(A.QuotePrefix)).arg(int(A.PivotButton)) +
         al.Horizontal + u'\x1f' + al.Vertical + u'\x1f' +
         QStringLiteral("%1,%2,%3,%4,%5%6%7;%8%9")
             .arg(al.TextRotation).arg(al.Indent).arg(al.RelativeIndent).arg(al.ReadingOrder)
             .arg(int(al.WrapText)).arg(int(al.ShrinkToFit)).arg(int(al.JustifyLastLine))
             .arg(int(A.Protection.Locked)).arg(int(A.Protection.Hidden));
}

// One list's index by content; entries appended since the last look are added on the next one.
template <class T> struct TIndex {
  QHash<QString, int> Map;
  size_t Seen = 0;
  int FindOrAdd(std::vector<T> &AList, const T &AItem) {
    if (Seen > AList.size()) { Map.clear(); Seen = 0; }
    for (; Seen < AList.size(); ++Seen) { const QString k = KeyOf(AList[Seen]); if (!Map.contains(k)) Map.insert(k, int(Seen)); } // lowest index wins
    const QString key = KeyOf(AItem);
    const auto it = Map.constFind(key);
    if (it != Map.constEnd()) return *it;
    AList.push_back(AItem);
    Map.insert(key, int(AList.size() - 1));
    Seen = AList.size();
    return int(AList.size() - 1);
  }
};

} // namespace

struct TStyleTable::TLookup {
  TIndex<TFont> Fonts;
  TIndex<TFill> Fills;
  TIndex<TBorder> Borders;
  TIndex<TCellFormat> CellFormats;
};

TStyleTable::TLookup &TStyleTable::Lookup() {
  if (!FLookup) FLookup = std::make_shared<TLookup>();
  return *FLookup;
}

int TStyleTable::FindOrAddFont(const TFont &AFont) { return Lookup().Fonts.FindOrAdd(Fonts, AFont); }
int TStyleTable::FindOrAddFill(const TFill &AFill) { return Lookup().Fills.FindOrAdd(Fills, AFill); }
int TStyleTable::FindOrAddBorder(const TBorder &ABorder) { return Lookup().Borders.FindOrAdd(Borders, ABorder); }

int TStyleTable::FindOrAddCellFormat(const TCellFormat &AFormat) {
  const size_t before = CellFormats.size();
  const int i = Lookup().CellFormats.FindOrAdd(CellFormats, AFormat);
  if (CellFormats.size() != before) FCodeCache.clear();
  return i;
}

int TStyleTable::FindOrAddNumberFormat(int ASourceId, const QString &ACode) {
  if (ASourceId >= 0 && ASourceId < KFirstCustomNumFmt && !NumberFormats.count(ASourceId) &&
      !BuiltinNumberFormatCode(ASourceId).isEmpty() && BuiltinNumberFormatCode(ASourceId) == ACode)
    return ASourceId;
  for (const auto &[id, code] : NumberFormats)
    if (code == ACode) return id;
  int id = KFirstCustomNumFmt;
  if (!NumberFormats.empty()) id = qMax(id, NumberFormats.rbegin()->first + 1);
  NumberFormats[id] = ACode;
  FCodeCache.clear();
  return id;
}
