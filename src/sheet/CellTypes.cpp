/*
 * Converts between zero-based row and column indexes and A1-style reference text, and grows a
 * range to cover cells. ScanA1 does the raw scan into one-based numbers; ParseCellRef and
 * ParseRangeRef bound its result by KMaxRows and KMaxCols and shift it to zero-based.
 */
#include "sheet/CellTypes.h"

// An empty range becomes just this cell; otherwise only the edges the cell lies beyond move.
void TCellRange::Include(int ARow, int ACol) {
  if (IsEmpty()) {
    Left = Right = ACol;
    Top = Bottom = ARow;
    return;
  }
  if (ACol < Left) Left = ACol;
  if (ACol > Right) Right = ACol;
  if (ARow < Top) Top = ARow;
  if (ARow > Bottom) Bottom = ARow;
}

// Base 26 with no zero digit: column 27 gives n 28, rem 1 ('B'), then n 1, rem 0 ('A'), so "AB".
QString ColumnName(int ACol) {
  QString name;
  int n = ACol + 1;
  while (n > 0) {
    const int rem = (n - 1) % 26;
    name.prepend(QChar(u'A' + rem));
    n = (n - 1) / 26;
  }
  return name;
}

QString CellRefName(int ARow, int ACol) { return ColumnName(ACol) + QString::number(ARow + 1); }

QString RangeRefName(const TCellRange &ARange) {
  if (ARange.IsEmpty())
    return QString();
  if (ARange.Left == ARange.Right && ARange.Top == ARange.Bottom)
    return CellRefName(ARange.Top, ARange.Left);
  return CellRefName(ARange.Top, ARange.Left) + QLatin1Char(':') +
         CellRefName(ARange.Bottom, ARange.Right);
}

bool ScanA1(std::string_view AText, bool ADollar, long long &AColumn, long long &ARow, bool &AOverflow) {
  AOverflow = false;
  AColumn = ARow = 0;
  size_t i = 0;
  const size_t n = AText.size();
  if (ADollar && i < n && AText[i] == '$') ++i;
  unsigned long long col = 0, row = 0;
  bool letters = false, digits = false;
  for (; i < n; ++i) {
    const char c = AText[i];
    const int letter = c >= 'A' && c <= 'Z' ? c - 'A' + 1 : c >= 'a' && c <= 'z' ? c - 'a' + 1 : 0;
    if (!letter) break;
    // Checked before multiplying, so col never passes the largest signed long long; overflow
    // returns false with AOverflow set.
    if (col > (~0ull >> 1) / 26) return !(AOverflow = true);
    col = col * 26 + unsigned(letter);
    letters = true;
  }
  if (ADollar && letters && i < n && AText[i] == '$') ++i;
  for (; i < n && AText[i] >= '0' && AText[i] <= '9'; ++i) {
    if (row > ((~0ull >> 1) - 9) / 10) return !(AOverflow = true);
    row = row * 10 + unsigned(AText[i] - '0');
    digits = true;
  }
  // Trailing characters or an empty scan fail; letters alone or digits alone still succeed, with
  // the other part 0.
  if (i != n || (!letters && !digits)) return false;
  AColumn = static_cast<long long>(col);
  ARow = static_cast<long long>(row);
  return true;
}

bool ParseCellRef(QStringView AText, int &ARow, int &ACol) {
  char buf[32];
  // Only ASCII text shorter than 32 characters can be a reference.
  if (AText.size() >= qsizetype(sizeof buf)) return false;
  for (qsizetype i = 0; i < AText.size(); ++i) {
    if (AText[i].unicode() > 0x7F) return false;
    buf[i] = char(AText[i].unicode());
  }
  long long col = 0, row = 0;
  bool overflow = false;
  if (!ScanA1(std::string_view(buf, size_t(AText.size())), true, col, row, overflow)) return false;
  // A lone column or row arrives as 0 and is refused here. "$B$3" scans as column 2, row 3 and
  // yields ARow 2, ACol 1.
  if (col < 1 || row < 1 || row > KMaxRows || col > KMaxCols) return false;
  ARow = static_cast<int>(row - 1);
  ACol = static_cast<int>(col - 1);
  return true;
}

bool ParseRangeRef(QStringView AText, TCellRange &ARange) {
  const qsizetype colon = AText.indexOf(u':');
  int r1, c1, r2, c2;
  if (colon < 0) {
    if (!ParseCellRef(AText, r1, c1)) return false;
    ARange = {c1, r1, c1, r1};
    return true;
  }
  if (!ParseCellRef(AText.left(colon), r1, c1) || !ParseCellRef(AText.mid(colon + 1), r2, c2))
    return false;
  // Corners are sorted, so "C5:A1" gives the same range as "A1:C5".
  ARange = {qMin(c1, c2), qMin(r1, r2), qMax(c1, c2), qMax(r1, r2)};
  return true;
}
