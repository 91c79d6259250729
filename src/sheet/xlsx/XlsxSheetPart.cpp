// Worksheet parts: the streaming reader (cells go straight into the compact store, elements the
// model does not own are kept as raw XML in their position) and the streaming writer.

#include "sheet/xlsx/XlsxParts.h"

#include "core/Errors.h"
#include "core/Limits.h"
#include "sheet/Workbook.h"
#include "sheet/xlsx/XlsxInPlaceXml.h"
#include "sheet/xlsx/XlsxXml.h"

#include <QDateTime>
#include <QTimeZone>
#include <QHash>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

namespace {

// ---------------------------------------------------------------- small parsers

Q_NEVER_INLINE bool ParseIntSlow(const char *A, const char *AEnd, long long &AOut) {
  while (A < AEnd && *A == ' ') ++A;
  const auto r = std::from_chars(A, AEnd, AOut);
  return r.ec == std::errc() && r.ptr > A;
}

Q_ALWAYS_INLINE bool ParseInt(const char *A, const char *AEnd, long long &AOut) {
  if (AEnd - A > 0 && AEnd - A <= 9) {
    // The usual value: a few digits and nothing else.
    long long v = 0;
    const char *p = A;
    for (; p < AEnd && *p >= '0' && *p <= '9'; ++p) v = v * 10 + (*p - '0');
    if (p == AEnd) {
      AOut = v;
      return true;
    }
  }
  return ParseIntSlow(A, AEnd, AOut);
}

bool ParseInt(const char *A, long long &AOut) {
  if (!A) return false;
  // The usual attribute: a few digits and nothing else.
  long long v = 0;
  int n = 0;
  for (; n < 9 && A[n] >= '0' && A[n] <= '9'; ++n) v = v * 10 + (A[n] - '0');
  if (n > 0 && A[n] == 0) {
    AOut = v;
    return true;
  }
  return ParseInt(A, A + std::strlen(A), AOut);
}

// Clamped well inside int, so that a caller's +1/-1 cannot overflow.
int IntAttr(const char *A, int ADefault) {
  long long v;
  return ParseInt(A, v) ? int(std::clamp<long long>(v, -(1 << 30), 1 << 30)) : ADefault;
}

bool ParseDouble(const char *A, size_t ALen, double &AOut) {
  const char *p = A, *end = A + ALen;
  while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
  while (end > p && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\n' || end[-1] == '\r')) --end;
  if (p < end && *p == '+') ++p;
  const auto r = std::from_chars(p, end, AOut);
  return r.ec == std::errc() && r.ptr == end && p < end && std::isfinite(AOut);
}

bool BoolAttr(const char *A, bool ADefault = false) {
  if (!A) return ADefault;
  return std::strcmp(A, "1") == 0 || std::strcmp(A, "true") == 0;
}

// "AB12" -> zero-based row/col. ARow/ACol are -1 when the part is missing; numbers past the
// grid come back as they are (clamped to int) for the caller's out-of-grid message.
Q_NEVER_INLINE bool ParseCellNameSlow(const char *A, int &ARow, int &ACol) {
  long long col = 0, row = 0;
  bool overflow = false;
  if (!ScanA1(std::string_view(A), true, col, row, overflow)) return false;
  ACol = col ? int(qMin<long long>(col, INT_MAX)) - 1 : -1;
  ARow = row ? int(qMin<long long>(row, INT_MAX)) - 1 : -1;
  return true;
}

Q_ALWAYS_INLINE bool ParseCellName(const char *A, int &ARow, int &ACol) {
  // The usual reference: capital letters and digits, well inside the grid (what ScanA1 makes of
  // it, without measuring it first).
  int col = 0, row = 0, letters = 0, digits = 0;
  for (; letters < 3 && A[letters] >= 'A' && A[letters] <= 'Z'; ++letters) col = col * 26 + (A[letters] - 'A' + 1);
  const char *d = A + letters;
  for (; digits < 7 && d[digits] >= '0' && d[digits] <= '9'; ++digits) row = row * 10 + (d[digits] - '0');
  if (d[digits] == 0 && letters + digits > 0) {
    ACol = col - 1;
    ARow = row - 1;
    return true;
  }
  return ParseCellNameSlow(A, ARow, ACol);
}

// ISO 8601 date/time text of a t="d" cell -> serial number of the workbook's date system.
bool IsoToSerial(const QString &AText, bool ADate1904, double &ASerial) {
  QDateTime dt = QDateTime::fromString(AText, Qt::ISODateWithMs);
  if (!dt.isValid()) {
    const QTime t = QTime::fromString(AText, Qt::ISODateWithMs);
    if (!t.isValid()) return false;
    ASerial = t.msecsSinceStartOfDay() / 86400000.0;
    return true;
  }
  dt.setTimeSpec(Qt::UTC);
  const QDate epoch = ADate1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 30);
  double days = double(epoch.daysTo(dt.date())) + dt.time().msecsSinceStartOfDay() / 86400000.0;
  // Excel's serials count the phantom 1900-02-29, so dates before March 1900 are one less.
  if (!ADate1904 && dt.date() < QDate(1900, 3, 1)) days -= 1;
  ASerial = days;
  return true;
}

// ---------------------------------------------------------------- formula rows

bool IsIdentByte(char A) {
  const auto u = static_cast<unsigned char>(A);
  return (A >= 'a' && A <= 'z') || (A >= 'A' && A <= 'Z') || (A >= '0' && A <= '9') || A == '_' ||
         A == '.' || A == '\\' || u >= 0x80;
}
bool IsDigitByte(char A) { return A >= '0' && A <= '9'; }
bool IsLetterByte(char A) { return (A >= 'a' && A <= 'z') || (A >= 'A' && A <= 'Z'); }

// True when ACur is exactly what ShiftFormulaReferences makes of APrev one row further down:
// every relative row number of an A1 reference one larger, everything else the same. Anything
// this check is unsure about (whole-row ranges, odd tokens) answers false, which only costs the
// sharing, never correctness.
bool SameOneRowDown(const std::string &APrev, const std::string &ACur) {
  const size_t n = APrev.size(), m = ACur.size();
  size_t i = 0, j = 0;
  while (i < n && j < m) {
    const char a = APrev[i];
    if (a == '"' || a == '\'' || a == '[') {
      // Literal, quoted sheet name or bracketed part: must match byte for byte.
      const char close = a == '[' ? ']' : a;
      size_t k = i + 1;
      int depth = 1;
      while (k < n) {
        if (a == '[' && APrev[k] == '[') ++depth;
        if (APrev[k] == close) {
          if (a != '[' && k + 1 < n && APrev[k + 1] == close) { k += 2; continue; }
          if (a != '[' || --depth == 0) break;
        }
        ++k;
      }
      const size_t len = qMin(k + 1, n) - i;
      if (ACur.compare(j, len, APrev, i, len) != 0) return false;
      i += len;
      j += len;
      continue;
    }
    if (IsDigitByte(a)) {
      size_t pe = i, ce = j;
      while (pe < n && IsDigitByte(APrev[pe])) ++pe;
      while (ce < m && IsDigitByte(ACur[ce])) ++ce;
      if (ce == j) return false;
      // Is this the row part of a relative A1 reference?  Letters (1-3, a column up to XFD)
      // directly before, a token start before them, and no name or call after.
      size_t ls = i;
      while (ls > 0 && IsLetterByte(APrev[ls - 1])) --ls;
      const size_t letters = i - ls;
      bool tokenStart = ls == 0 || !IsIdentByte(APrev[ls - 1]);
      if (ls > 0 && APrev[ls - 1] == '$') tokenStart = ls == 1 || !IsIdentByte(APrev[ls - 2]);
      int col = 0;
      for (size_t k = ls; k < i; ++k) col = col * 26 + ((APrev[k] & ~0x20) - 'A' + 1);
      const char after = pe < n ? APrev[pe] : 0;
      const bool endsToken = !(IsIdentByte(after) || after == '(' || after == '!');
      if (letters >= 1 && letters <= 3 && col <= KMaxCols && tokenStart && endsToken && pe - i <= 7) {
        long long p = 0, c = -1;
        std::from_chars(APrev.data() + i, APrev.data() + pe, p);
        if (ce - j <= 8) std::from_chars(ACur.data() + j, ACur.data() + ce, c);
        if (p < 1 || c != p + 1 || c > KMaxRows) return false;
      } else {
        // A number, an absolute row or part of a name: must stay the same, and must not be a
        // whole-row range (1:3), which does move.
        if (pe - i != ce - j || ACur.compare(j, ce - j, APrev, i, pe - i) != 0) return false;
        if (after == ':' || (i > 0 && APrev[i - 1] == ':')) {
          const bool cellRow = letters >= 1 || (i > 0 && APrev[i - 1] == '$' && i > 1 && IsLetterByte(APrev[i - 2]));
          if (!cellRow) return false;
        }
      }
      i = pe;
      j = ce;
      continue;
    }
    if (a != ACur[j]) return false;
    ++i;
    ++j;
  }
  return i == n && j == m;
}

// ---------------------------------------------------------------- reader

class TSheetReader final : public TXmlStreamParser {
public:
  TSheetReader(TSheet &ASheet, TXlsxSheetExtras &AExtras, std::vector<TXlsxPendingLink> &ALinks,
               TXlsxSheetReadContext &AContext, const QString &APart, const QString &AFile)
      : TXmlStreamParser(APart, AFile), FSheet(ASheet), FExtras(AExtras), FLinks(ALinks), FContext(AContext),
        FStrings(ASheet.Workbook().Strings()), FStringCount(AContext.SharedStringCount),
        FDate1904(ASheet.Workbook().Date1904()) {
    FCells.reserve(64);
  }

  // From here on each stored row's cells go to AVisitor instead of into the sheet (no formula
  // records, no kept cell attributes); rows out of ascending order end the reading with
  // TOutOfOrder.
  void VisitCells(TXlsxCellVisitor &AVisitor) { FVisitor = &AVisitor; }
  struct TOutOfOrder {};

  void Done() {
    if (!FSawRoot) Fail(QStringLiteral("缺少 worksheet 根元素"));
    FSheet.MergeRows(std::move(FLateRows));
    // Overlapping merged ranges (Excel repairs such a file) keep the first of each pair.
    FSheet.LoadMergedRanges(std::move(FMerges));
  }

protected:
  void StartElement(const char *AName, const char **AAttrs) override {
    const int depth = Depth();
    if (FRawDepth) {
      CloseRawStart();
      OpenRaw(AName, AAttrs);
      return;
    }
    const std::string_view name = XmlLocalName(AName);
    if (depth == 1) {
      FSawRoot = true;
      for (int i = 0; AAttrs[i]; i += 2) {
        FExtras.RootAttributes.append(' ').append(AAttrs[i]).append("=\"");
        AppendEscapedUtf8(FExtras.RootAttributes, AAttrs[i + 1], true);
        FExtras.RootAttributes.append('"');
      }
      return;
    }
    if (depth == 2) {
      FSection = name == "sheetData"    ? secSheetData
                 : name == "cols"       ? secCols
                 : name == "mergeCells" ? secMerge
                 : name == "hyperlinks" ? secLinks
                                        : secOther;
      if (FSection != secOther || name == "dimension") {
        FExtras.Items.push_back({QByteArray(name.data(), qsizetype(name.size())), QByteArray()});
        return;
      }
      if (name == "sheetProtection") {
        const char *on = XmlAttr(AAttrs, "sheet");
        FSheet.SetProtected(on && (std::strcmp(on, "1") == 0 || std::strcmp(on, "true") == 0));
      }
      if (name == "legacyDrawing") {
        if (const char *id = XmlPrefixedAttr(AAttrs, "id")) FExtras.VmlRelId = QString::fromUtf8(id);
      }
      FExtras.Items.push_back({QByteArray(name.data(), qsizetype(name.size())), QByteArray()});
      FRawDepth = depth;
      FRaw.clear();
      OpenRaw(AName, AAttrs);
      return;
    }
    if (FSection == secSheetData)
      StartSheetData(depth, name, AAttrs);
    else if (depth == 3 && FSection == secCols && name == "col")
      ReadCol(AAttrs);
    else if (depth == 3 && FSection == secMerge && name == "mergeCell")
      ReadMerge(AAttrs);
    else if (depth == 3 && FSection == secLinks && name == "hyperlink")
      ReadHyperlink(AAttrs);
  }

  void EndElement(const char *AName) override {
    const int depth = Depth();
    if (FRawDepth) {
      if (FRawOpen) {
        FRaw.append("/>");
        FRawOpen = false;
      } else {
        FRaw.append("</").append(AName).append('>');
      }
      if (depth == FRawDepth) {
        FContext.TextBytes += FRaw.size();
        FExtras.Items.back().Xml = FRaw;
        FRawDepth = 0;
        FRaw.clear();
        FSection = secOther;
      }
      return;
    }
    if (depth == 2) {
      if (FSection == secCols) FSheet.SetColumns(std::move(FColumns));
      FSection = secOther;
      return;
    }
    if (FSection != secSheetData) return;
    const std::string_view name = XmlLocalName(AName);
    if (depth == 3 && name == "row")
      EndRow();
    else if (depth == 4 && name == "c") {
      FValue = FText;
      EndCell();
    }
    else if (FCollect && (name == "v" || name == "f" || name == "t")) {
      FCollect = false;
      if (name == "v") FHasValue = true;
      else if (name == "f") { FFormulaText = FText; FHasFormula = true; }
      else FInline += FText;
    } else if (name == "rPh")
      FInPhonetic = false;
  }

  void CharacterData(const char *AData, int ALen) override {
    if (FRawDepth) {
      CloseRawStart();
      AppendEscapedUtf8(FRaw, std::string_view(AData, size_t(ALen)), false);
      SpendText(FRaw.size());
      return;
    }
    if (FCollect) FText.append(AData, size_t(ALen));
  }

private:
  void OpenRaw(const char *AName, const char **AAttrs) {
    FRaw.append('<').append(AName);
    for (int i = 0; AAttrs[i]; i += 2) {
      FRaw.append(' ').append(AAttrs[i]).append("=\"");
      AppendEscapedUtf8(FRaw, AAttrs[i + 1], true);
      FRaw.append('"');
    }
    FRawOpen = true; // '>' or '/>' once the next event shows whether there is content
    SpendText(FRaw.size());
  }

  void CloseRawStart() {
    if (FRawOpen) FRaw.append('>');
    FRawOpen = false;
  }

  // A style index the styles part does not have is the default format, as Excel shows it. One it
  // has but the model cannot hold (cells keep 16 bits; Excel itself stops at 64,000 formats)
  // refuses the file: reading it as the default would lose the format silently on the next save.
  int StyleIndex(const char *AValue) const {
    const int s = IntAttr(AValue, 0);
    if (s < 0 || s >= FContext.CellFormatCount) return 0;
    if (s > 0xFFFF)
      throw TUnsupportedError(QStringLiteral("工作表使用了第 %1 号单元格格式，超出本程序支持的 65536 个格式，无法读取：%2")
                                  .arg(s)
                                  .arg(FileName()),
                              FileName(), PartName());
    return s;
  }

  // Every stored cell and row costs from the workbook's budget; beyond it the load stops before
  // memory runs out.
  void Spend(qint64 AUnits) {
    FContext.CellsLeft -= AUnits;
    if (FContext.CellsLeft < 0)
      throw TLimitExceededError(
          QStringLiteral("工作簿的单元格数量超过上限（%1 个），为避免耗尽内存已停止读取：%2")
              .arg(MaxCellsPerWorkbook())
              .arg(FileName()),
          FileName(), PartName());
  }

public:
  // The workbook's text (string table, formulas, kept XML, plus APending bytes not yet counted)
  // stays within its budget.
  void SpendText(qint64 APending) { CheckTextBudget(FStrings.TextBytes() + FContext.TextBytes + APending, FileName(), PartName()); }

private:

  [[noreturn]] void OutOfGrid() {
    Fail(QStringLiteral("单元格位置超出 Excel 的范围（最多 1048576 行、16384 列）"));
  }

  // ---- sheetData
  void StartSheetData(int ADepth, std::string_view AName, const char **AAttrs) {
    if (ADepth == 3 && AName == "row") {
      StartRow(AAttrs);
    } else if (ADepth == 4 && AName == "c") {
      StartCell(AAttrs);
    } else if (ADepth == 5 && AName == "v") {
      FCollect = true;
      FText.clear();
    } else if (ADepth == 5 && AName == "f") {
      FCollect = true;
      FText.clear();
      ReadFormulaAttrs(AAttrs);
    } else if (ADepth >= 6 && AName == "t" && FInlineOpen && !FInPhonetic) {
      FCollect = true;
      FText.clear();
    } else if (ADepth == 5 && AName == "is") {
      FInlineOpen = true;
    } else if (AName == "rPh") {
      FInPhonetic = true;
    }
  }

  void StartRow(const char **AAttrs) {
    FRow = TRowRecord();
    FCells.clear();
    FSorted = true;
    int rowIndex = FLastRow + 1;
    float height = -1;
    for (int i = 0; AAttrs[i]; i += 2) {
      if (std::strcmp(AAttrs[i], "spans") == 0) continue; // the usual attribute, of no use here
      const std::string_view a = XmlLocalName(AAttrs[i]);
      const char *v = AAttrs[i + 1];
      if (a == "r") {
        long long r;
        if (!ParseInt(v, r)) Fail(QStringLiteral("行号无效"));
        if (r < 1 || r > KMaxRows) OutOfGrid();
        rowIndex = int(r - 1);
      } else if (a == "ht") {
        double h;
        if (ParseDouble(v, std::strlen(v), h) && h >= 0 && h < 1e5) height = float(h);
      } else if (a == "s") {
        FRow.Style = std::uint16_t(StyleIndex(v));
      } else if (a == "customFormat") {
        if (BoolAttr(v)) FRow.Flags |= TRowRecord::rfCustomFormat;
      } else if (a == "hidden") {
        if (BoolAttr(v)) FRow.Flags |= TRowRecord::rfHidden;
      } else if (a == "customHeight") {
        if (BoolAttr(v)) FRow.Flags |= TRowRecord::rfCustomHeight;
      } else if (a == "outlineLevel") {
        FRow.OutlineLevel = std::uint8_t(qBound(0, IntAttr(v, 0), 7));
      } else if (a == "collapsed") {
        if (BoolAttr(v)) FRow.Flags |= TRowRecord::rfCollapsed;
      } else if (a == "thickTop") {
        if (BoolAttr(v)) FRow.Flags |= TRowRecord::rfThickTop;
      } else if (a == "thickBot") {
        if (BoolAttr(v)) FRow.Flags |= TRowRecord::rfThickBottom;
      }
    }
    if (rowIndex >= KMaxRows) OutOfGrid();
    FRow.Index = rowIndex;
    FRow.Height = height;
    FLastRow = rowIndex;
    FLastCol = -1;
  }

  void EndRow() {
    if (FCells.empty() && !FRow.HasAttributes() && FRow.Style == 0) return;
    Spend(qint64(FCells.size()) + 1);
    if (FVisitor) {
      if (!FSorted || FRow.Index <= FLastVisitedRow) throw TOutOfOrder();
      FLastVisitedRow = FRow.Index;
      FVisitor->Row(FRow.Index, FCells.data(), int(FCells.size()));
      return;
    }
    FRow.Cells.assign(FCells.begin(), FCells.end()); // exact capacity: rows stay compact
    if (!FSorted) FRow.SortCells();
    if (!FSheet.Rows().empty() && FSheet.Rows().back().Index >= FRow.Index)
      FLateRows.push_back(std::move(FRow)); // merged once at the end
    else
      FSheet.AppendRow(std::move(FRow));
  }

  void StartCell(const char **AAttrs) {
    ResetCell();
    for (int i = 0; AAttrs[i]; i += 2) CellAttr(AAttrs[i], AAttrs[i + 1]);
    EndCellAttrs();
  }

  // A cell's start in three steps, so that the rows parser can hand over attributes as it
  // meets them.
  void ResetCell() {
    FCellRow = FLastRow;
    FCellCol = FLastCol + 1;
    FCellStyle = 0;
    FCellType = 'n';
    FTypeWord = twOther;
    FHasValue = FHasFormula = FInlineOpen = FInPhonetic = false;
    FInline.clear();
    FText.clear();
    FValue = {};
    FFormulaText.clear();
    FFormulaKind = TFormulaKind::fkNormal;
    FFormulaRef.clear();
    FFormulaSi = -1;
    if (!FFormulaOptions.isEmpty()) FFormulaOptions.clear();
    if (!FCellAttrs.isEmpty()) FCellAttrs.clear();
  }

  void CellAttr(const char *n, const char *v) {
    if (n[0] == 'r' && n[1] == 0) {
      int r, c;
      if (!ParseCellName(v, r, c)) Fail(QStringLiteral("单元格引用“%1”无效").arg(QString::fromUtf8(v)));
      if (c >= KMaxCols || r >= KMaxRows) OutOfGrid();
      // The row part of the reference is not used: a cell belongs to the <row> around it,
      // even when its reference names another row.
      if (c >= 0) FCellCol = c;
    } else if (n[0] == 's' && n[1] == 0) {
      FCellStyle = StyleIndex(v);
    } else if (n[0] == 't' && n[1] == 0) {
      FCellType = v[0] ? v[0] : 'n';
      FTypeWord = std::strcmp(v, "s") == 0 ? twS : std::strcmp(v, "str") == 0 ? twStr : twOther;
    } else if ((n[0] == 'c' && n[1] == 'm' && n[2] == 0) || (n[0] == 'v' && n[1] == 'm' && n[2] == 0) ||
               (n[0] == 'p' && n[1] == 'h' && n[2] == 0)) {
      FCellAttrs.append(' ').append(n).append("=\"");
      AppendEscapedUtf8(FCellAttrs, v, true);
      FCellAttrs.append('"');
    }
  }

  void EndCellAttrs() {
    if (FCellCol >= KMaxCols) OutOfGrid();
    if (FLastRow < 0) {
      // A cell outside any row: treat as row 1.
      FCellRow = 0;
    }
  }

  void ReadFormulaAttrs(const char **AAttrs) {
    for (int i = 0; AAttrs[i]; i += 2) {
      const std::string_view a = XmlLocalName(AAttrs[i]);
      const char *v = AAttrs[i + 1];
      if (a == "t") {
        if (std::strcmp(v, "shared") == 0) FFormulaKind = TFormulaKind::fkShared;
        else if (std::strcmp(v, "array") == 0) FFormulaKind = TFormulaKind::fkArray;
        else if (std::strcmp(v, "dataTable") == 0) FFormulaKind = TFormulaKind::fkDataTable;
      } else if (a == "ref") {
        FFormulaRef = v;
      } else if (a == "si") {
        FFormulaSi = IntAttr(v, -1);
      } else {
        FFormulaOptions.append({QString::fromUtf8(AAttrs[i]), QString::fromUtf8(v)});
      }
    }
  }

  // A text as read (XML references decoded, the _xHHHH_ escapes not yet): repeated texts are
  // found by their bytes, without building a QString for each cell.
  std::uint32_t InternRaw(std::string_view ABytes) {
    const auto it = FRawStrings.constFind(QByteArray::fromRawData(ABytes.data(), qsizetype(ABytes.size())));
    if (it != FRawStrings.constEnd()) return *it;
    const auto index = std::uint32_t(FStrings.Add(DecodeXlsxText(ABytes)));
    FRawStrings.insert(QByteArray(ABytes.data(), qsizetype(ABytes.size())), index);
    SpendText(0);
    return index;
  }

  std::uint32_t InternText(const QString &AText) {
    auto it = FLocalStrings.constFind(AText);
    if (it != FLocalStrings.constEnd()) return *it;
    const auto index = std::uint32_t(FStrings.Add(AText));
    FLocalStrings.insert(AText, index);
    SpendText(0);
    return index;
  }

  void EndCell() {
    TCellRecord cell{};
    cell.Col = std::uint16_t(FCellCol);
    cell.Style = std::uint16_t(FCellStyle);
    TCellType type = TCellType::ctEmpty;
    switch (FCellType) {
    case 's':
      if (FTypeWord == twS && FHasValue) {
        long long index;
        if (std::all_of(FValue.begin(), FValue.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }))
          break; // <v/>: no value
        if (!ParseInt(FValue.data(), FValue.data() + FValue.size(), index) || index < 0 || index >= FStringCount)
          Fail(QStringLiteral("单元格 %1 引用的共享字符串 %2 不存在")
                   .arg(CellRefName(FCellRow, FCellCol), QString::fromUtf8(FValue.data(), qsizetype(FValue.size())).trimmed()));
        type = TCellType::ctString;
        cell.Value.Index = std::uint32_t(index);
      } else if (FTypeWord == twStr && (FHasValue || FHasFormula)) {
        // A formula's text result; an empty <v/> is an empty text, not a missing value.
        if (FHasValue) {
          type = TCellType::ctString;
          cell.Value.Index = InternRaw(FValue);
        }
      }
      break;
    case 'i':
      type = TCellType::ctString;
      cell.Value.Index = InternRaw(FInline);
      break;
    case 'b':
      if (FHasValue) {
        type = TCellType::ctBoolean;
        cell.Value.Index = (FValue == "1" || FValue == "true" || FValue == "TRUE") ? 1 : 0;
      }
      break;
    case 'e':
      if (FHasValue) {
        type = TCellType::ctError;
        cell.Value.Index = InternText(QString::fromUtf8(FValue.data(), qsizetype(FValue.size())).trimmed());
      }
      break;
    case 'd':
      if (FHasValue) {
        double serial;
        if (IsoToSerial(QString::fromUtf8(FValue.data(), qsizetype(FValue.size())).trimmed(), FDate1904, serial)) {
          type = TCellType::ctNumber;
          cell.Value.Number = serial;
        }
      }
      break;
    default:
      if (FHasValue && FVisitor && !FVisitor->WantsNumbers(FCellStyle)) {
        type = TCellType::ctNumber; // not parsed: the visitor does not look at it
      } else if (FHasValue) {
        double v;
        if (ParseDouble(FValue.data(), FValue.size(), v)) {
          type = TCellType::ctNumber;
          cell.Value.Number = v;
        }
      }
      break;
    }
    if (type == TCellType::ctEmpty) cell.Value.Number = 0;
    cell.Bits = std::uint32_t(type);
    if (FVisitor) {
      if (FHasFormula) cell.Bits |= 1u << 5; // marked as a formula (the id means nothing)
      if (!FCells.empty() && FCells.back().Col >= cell.Col) FSorted = false;
      FCells.push_back(cell);
      FLastCol = FCellCol;
      return;
    }
    if (FHasFormula) AttachFormula(cell);
    if (!FCellAttrs.isEmpty())
      FExtras.CellAttributes[{FCellRow, FCellCol}] = {FCellAttrs, std::uint8_t(type), cell.HasFormula()};
    if (!FCells.empty() && FCells.back().Col >= cell.Col) FSorted = false;
    FCells.push_back(cell);
    FLastCol = FCellCol;
  }

  void AttachFormula(TCellRecord &ACell) {
    const bool hasText = !FFormulaText.empty();
    if (FFormulaKind == TFormulaKind::fkShared && !hasText) {
      auto it = FSharedMasters.constFind(FFormulaSi);
      if (it == FSharedMasters.constEnd()) return; // a child without its master: value only
      ACell.Bits |= 0x10u | (std::uint32_t(*it + 1) << 5);
      return;
    }
    // A plain formula that is the one above it moved down a row ("=D2*G2", "=D3*G3", ...)
    // refers to that formula instead of holding its own copy: a column of a million such
    // formulas costs one record. It is still written back as a plain formula.
    const bool plain = FFormulaKind == TFormulaKind::fkNormal && FFormulaOptions.isEmpty() && hasText;
    TColumnFormula *column = nullptr;
    if (plain) {
      // Grown to the columns in use: a full-width table would cost 650 KB per sheet.
      if (size_t(FCellCol) >= FColumnFormulas.size()) FColumnFormulas.resize(size_t(FCellCol) + 1);
      column = &FColumnFormulas[size_t(FCellCol)];
      if (column->Id >= 0 && column->Row == FCellRow - 1 && SameOneRowDown(column->Text, FFormulaText)) {
        ACell.Bits |= 0x10u | (std::uint32_t(column->Id + 1) << 5);
        column->Row = FCellRow;
        column->Text.swap(FFormulaText);
        return;
      }
    }
    TFormula f;
    f.Text = QString::fromUtf8(FFormulaText.data(), qsizetype(FFormulaText.size()));
    f.Kind = FFormulaKind;
    f.MasterRow = FCellRow;
    f.MasterCol = FCellCol;
    f.SharedIndex = FFormulaSi;
    f.Options = std::move(FFormulaOptions);
    if (!FFormulaRef.empty()) ParseRangeRef(QString::fromUtf8(FFormulaRef.c_str()), f.Ref);
    if (f.Kind == TFormulaKind::fkShared && f.Ref.IsEmpty()) f.Ref = {FCellCol, FCellRow, FCellCol, FCellRow};
    FContext.TextBytes += f.Text.size() * 2;
    SpendText(0);
    const int id = FSheet.AddFormulaRecord(std::move(f));
    if ((std::uint32_t(id) + 1) >= (1u << 27)) Fail(QStringLiteral("公式数量过多"));
    if (FFormulaKind == TFormulaKind::fkShared && FFormulaSi >= 0) FSharedMasters.insert(FFormulaSi, id);
    ACell.Bits |= std::uint32_t(id + 1) << 5;
    if (column) {
      column->Id = id;
      column->Row = FCellRow;
      column->Text.swap(FFormulaText);
    }
  }

  // ---- other sections
  void ReadCol(const char **AAttrs) {
    TColumnRange c;
    c.First = IntAttr(XmlAttr(AAttrs, "min"), 0) - 1;
    c.Last = IntAttr(XmlAttr(AAttrs, "max"), 0) - 1;
    if (c.First < 0 || c.Last < c.First) return;
    if (c.First >= KMaxCols) return;
    c.Last = qMin(c.Last, KMaxCols - 1);
    if (const char *w = XmlAttr(AAttrs, "width")) {
      double width;
      if (ParseDouble(w, std::strlen(w), width) && width >= 0 && width <= 255) c.Width = width;
    }
    c.Style = std::uint16_t(StyleIndex(XmlAttr(AAttrs, "style")));
    c.Hidden = BoolAttr(XmlAttr(AAttrs, "hidden"));
    c.CustomWidth = BoolAttr(XmlAttr(AAttrs, "customWidth"));
    c.BestFit = BoolAttr(XmlAttr(AAttrs, "bestFit"));
    c.Collapsed = BoolAttr(XmlAttr(AAttrs, "collapsed"));
    c.Phonetic = BoolAttr(XmlAttr(AAttrs, "phonetic"));
    c.OutlineLevel = std::uint8_t(qBound(0, IntAttr(XmlAttr(AAttrs, "outlineLevel"), 0), 7));
    // Overlapping ranges are invalid; keep what fits after the previous range.
    if (!FColumns.empty() && c.First <= FColumns.back().Last) {
      c.First = FColumns.back().Last + 1;
      if (c.First > c.Last) return;
    }
    FColumns.push_back(c);
  }

  void ReadMerge(const char **AAttrs) {
    TCellRange r;
    if (const char *ref = XmlAttr(AAttrs, "ref"))
      if (ParseRangeRef(QString::fromUtf8(ref), r) && (r.Left != r.Right || r.Top != r.Bottom)) {
        Spend(1);
        FMerges.push_back(r);
      }
  }

  void ReadHyperlink(const char **AAttrs) {
    TXlsxPendingLink p;
    const char *ref = XmlAttr(AAttrs, "ref");
    if (!ref || !ParseRangeRef(QString::fromUtf8(ref), p.Link.Range)) return;
    Spend(8); // a link holds several texts: it costs as much as a few cells
    if (const char *id = XmlPrefixedAttr(AAttrs, "id")) p.RelId = QString::fromUtf8(id);
    if (const char *v = XmlAttr(AAttrs, "location")) p.Link.Location = QString::fromUtf8(v);
    if (const char *v = XmlAttr(AAttrs, "display")) p.Link.Display = QString::fromUtf8(v);
    if (const char *v = XmlAttr(AAttrs, "tooltip")) p.Link.Tooltip = QString::fromUtf8(v);
    FLinks.push_back(std::move(p));
  }

public:
  // The rows are read by the streaming parser too (slower): the reference reading the in-place
  // scanner is compared with.
  void StreamRows() { FStreamRows = true; }

  // Complete <row> elements (the text between the sheetData tags, cut after a row's end) scanned
  // in place, which is several times faster than any general parser on this bulk of the part;
  // the cells go through the same code as the streaming path.
  // Reads rows from AData; returns ALen, or where the end tag of the rows (ARowsEnd, "</sheetData"
  // with the start tag's prefix) begins when it comes first.
  size_t ProcessRows(char *AData, size_t ALen, std::string_view ARowsEnd) {
    if (FStreamRows) {
      const size_t end = std::string_view(AData, ALen).find(ARowsEnd);
      const size_t upto = end == std::string_view::npos ? ALen : end;
      Feed(AData, qsizetype(upto));
      return upto;
    }
    TInPlaceXml x(AData, AData + ALen);
    TInPlaceXml::TTag tag;
    try {
      while (x.NextTag(tag)) {
        if (tag.IsEnd) {
          if (!TInPlaceXml::SameName(tag.Name, ARowsEnd.substr(2))) TInPlaceXml::Fail("结束标记与开始标记不符");
          return size_t(x.TagStart() - AData);
        }
        if (!TInPlaceXml::LocalNameIs(tag.Name, "row")) {
          SkipElement(x, tag, 1);
          continue;
        }
        x.Attributes(tag, FAttrs);
        StartRow(FAttrs.data());
        if (!tag.SelfClosing) ScanRow(x, tag.Name);
        EndRow();
      }
    } catch (const TXmlSyntaxError &e) {
      Fail(QStringLiteral("XML 格式错误（%1）").arg(QString::fromUtf8(e.What)));
    }
    return ALen;
  }

  // A format error naming the part, for what the splitter refuses before any parser sees it.
  [[noreturn]] void Refuse(const QString &AWhy) { Fail(AWhy); }

private:
  static void SkipElement(TInPlaceXml &AXml, TInPlaceXml::TTag &ATag, int ADepth) {
    AXml.SkipAttributes(ATag);
    if (!ATag.SelfClosing) AXml.SkipContent(ATag.Name, ADepth);
  }

  // The next child tag of the element AParent; false at its end tag.
  static bool NextChild(TInPlaceXml &AXml, TInPlaceXml::TTag &ATag, std::string_view AParent) {
    if (!AXml.NextTag(ATag)) TInPlaceXml::Fail("元素未结束");
    if (!ATag.IsEnd) return true;
    if (!TInPlaceXml::SameName(ATag.Name, AParent)) TInPlaceXml::Fail("结束标记与开始标记不符");
    return false;
  }

  void ScanRow(TInPlaceXml &AXml, std::string_view ARowName) {
    TInPlaceXml::TTag tag;
    while (NextChild(AXml, tag, ARowName)) {
      if (!TInPlaceXml::LocalNameIs(tag.Name, "c")) {
        SkipElement(AXml, tag, 2);
        continue;
      }
      ResetCell();
      AXml.Attributes(tag, FAttrs);
      for (size_t i = 0; FAttrs[i]; i += 2) CellAttr(FAttrs[i], FAttrs[i + 1]);
      EndCellAttrs();
      if (!tag.SelfClosing) ScanCell(AXml, tag.Name);
      EndCell();
    }
  }

  void ScanCell(TInPlaceXml &AXml, std::string_view ACellName) {
    TInPlaceXml::TTag tag;
    while (NextChild(AXml, tag, ACellName)) {
      if (TInPlaceXml::LocalNameIs(tag.Name, "v")) {
        AXml.SkipAttributes(tag);
        // Points into the rows being scanned, which stay put until the cell ends.
        FValue = tag.SelfClosing ? std::string_view("") : AXml.Content(tag.Name, 3);
        FHasValue = true;
      } else if (TInPlaceXml::LocalNameIs(tag.Name, "f")) {
        AXml.Attributes(tag, FAttrs);
        ReadFormulaAttrs(FAttrs.data());
        if (tag.SelfClosing) FFormulaText.clear();
        else FFormulaText.assign(AXml.Content(tag.Name, 3));
        FHasFormula = true;
      } else if (TInPlaceXml::LocalNameIs(tag.Name, "is")) {
        AXml.SkipAttributes(tag);
        if (!tag.SelfClosing) CollectInline(AXml, tag.Name, 0);
      } else {
        SkipElement(AXml, tag, 3);
      }
    }
  }

  // The texts of an inline string's <t> elements (plain, or in rich runs), phonetic runs left out.
  void CollectInline(TInPlaceXml &AXml, std::string_view AName, int ADepth) {
    if (ADepth > 16) Fail(QStringLiteral("XML 嵌套层数过深"));
    TInPlaceXml::TTag tag;
    while (NextChild(AXml, tag, AName)) {
      AXml.SkipAttributes(tag);
      if (tag.SelfClosing) continue;
      const std::string_view n = TInPlaceXml::LocalName(tag.Name);
      if (n == "t") {
        const std::string_view text = AXml.Content(tag.Name, 4 + ADepth);
        FInline.append(text.data(), text.size());
      } else if (n == "rPh") {
        AXml.SkipContent(tag.Name, 4 + ADepth);
      } else {
        CollectInline(AXml, tag.Name, ADepth + 1);
      }
    }
  }

  bool FStreamRows = false;
  std::vector<const char *> FAttrs;
  TXlsxCellVisitor *FVisitor = nullptr;
  int FLastVisitedRow = -1;
  TSheet &FSheet;
  TXlsxSheetExtras &FExtras;
  std::vector<TXlsxPendingLink> &FLinks;
  TXlsxSheetReadContext &FContext;
  TStringTable &FStrings;
  const int FStringCount;
  const bool FDate1904;
  bool FSawRoot = false;
  enum TSection { secOther, secSheetData, secCols, secMerge, secLinks };
  TSection FSection = secOther;
  int FRawDepth = 0;
  bool FRawOpen = false;
  QByteArray FRaw;

  TRowRecord FRow;
  std::vector<TRowRecord> FLateRows; // rows listed after a row with a higher number
  std::vector<TCellRange> FMerges;
  std::vector<TCellRecord> FCells;
  bool FSorted = true;
  int FLastRow = -1, FLastCol = -1;

  int FCellRow = 0, FCellCol = 0, FCellStyle = 0;
  char FCellType = 'n';
  enum TTypeWord { twOther, twS, twStr } FTypeWord = twOther; // t="s", t="str"
  bool FHasValue = false, FHasFormula = false, FCollect = false, FInlineOpen = false, FInPhonetic = false;
  std::string FText, FInline, FFormulaText, FFormulaRef;
  std::string_view FValue; // the <v> text EndCell reads: FText, or the parsed rows' own text
  QByteArray FCellAttrs; // cm, vm, ph as written
  TFormulaKind FFormulaKind = TFormulaKind::fkNormal;
  int FFormulaSi = -1;
  QList<QPair<QString, QString>> FFormulaOptions;
  QHash<int, int> FSharedMasters; // si -> formula id
  struct TColumnFormula {
    int Id = -1, Row = -1;
    std::string Text;
  };
  std::vector<TColumnFormula> FColumnFormulas; // last plain formula per column
  QHash<QString, std::uint32_t> FLocalStrings;
  QHash<QByteArray, std::uint32_t> FRawStrings;
  std::vector<TColumnRange> FColumns;
};

} // namespace


namespace {

// Hands the sheet part to the reader: everything outside <sheetData> to the streaming expat
// parser (it keeps the raw elements), the rows themselves in batches of complete <row> elements
// to the pugixml path. Tags are found by a plain search; anything odd there ends in a format
// error from one of the two parsers.
class TSheetSplitter {
public:
  explicit TSheetSplitter(TSheetReader &AReader) : FReader(AReader) {}

  // AData may be parsed in place: whole rows inside it go to the rows parser without a copy; only
  // what precedes the rows, what follows them and a row cut by a chunk's end are kept aside.
  void Feed(char *AData, size_t ALen) {
    while (ALen > 0) {
      if (FMode == 1 && FPending.empty()) {
        // Everything up to the chunk's last row end is read in place; the rows reader stops at the
        // end of the rows itself, so the chunk is searched backwards for a row end only.
        const std::string_view chunk(AData, ALen);
        const size_t cut = chunk.rfind(FRowEnd);
        if (cut == std::string::npos) {
          FPending.append(AData, ALen);
          Pump(false);
          return;
        }
        const size_t upto = cut + FRowEnd.size();
        const size_t done = FReader.ProcessRows(AData, upto, FEndTag);
        if (done < upto) FMode = 2;
        AData += done;
        ALen -= done;
        continue;
      }
      // Text kept aside: in the rows, it is completed up to the next row end (or the end of the
      // rows) and handed on, after which the chunk's rest is read in place again.
      size_t take = ALen;
      if (FMode == 1) {
        const std::string_view chunk(AData, ALen);
        const size_t row = FindFirst(chunk, FRowEnd);
        if (row != std::string::npos) take = row + FRowEnd.size();
        const size_t end = FindFirst(chunk.substr(0, take), FEndTag);
        if (end != std::string::npos) take = std::min(take, end + FEndTag.size());
        if (FPending.size() + take > KMaxPendingRows)
          FReader.Refuse(QStringLiteral("一行数据过大（超过 256 MB）"));
        FReader.SpendText(qint64(FPending.size() + take)); // rows waiting for their end are text held too
      }
      FPending.append(AData, take);
      AData += take;
      ALen -= take;
      Pump(false);
    }
  }

  void Finish() {
    Pump(true);
    if (FMode == 1) {
      // The part ended inside sheetData: hand what is there to the rows parser, then let expat
      // report the truncated document.
      FReader.Feed(FPending.data(), qsizetype(FPending.size()));
      FPending.clear();
    }
    FReader.Finish();
  }

private:
  static size_t FindFirst(std::string_view AText, const std::string &AWhat) {
#ifdef __GLIBC__
    // glibc's memmem is several times faster here than a Horspool search: most bytes of the rows
    // are letters of the tag, which keeps Horspool's shifts short.
    const void *hit = memmem(AText.data(), AText.size(), AWhat.data(), AWhat.size());
    return hit ? size_t(static_cast<const char *>(hit) - AText.data()) : std::string::npos;
#else
    const auto hit = std::search(AText.begin(), AText.end(),
                                 std::boyer_moore_horspool_searcher(AWhat.begin(), AWhat.end()));
    return hit == AText.end() ? std::string::npos : size_t(hit - AText.begin());
#endif
  }

  static size_t FindLast(std::string_view AText, const std::string &AWhat) { return AText.rfind(AWhat); }

  static bool IsNameChar(char A) {
    return (A >= 'a' && A <= 'z') || (A >= 'A' && A <= 'Z') || (A >= '0' && A <= '9') || A == '_' || A == '-' || A == '.';
  }

  // Finds the sheetData start tag, passing over comments; returns the index after its '>' or
  // npos (then AKeepFrom says how much of the buffer is done with and may go to the parser).
  size_t FindOpen(bool &ASelfClosing, size_t &AKeepFrom) {
    size_t from = 0;
    for (;;) {
      if (FInComment) {
        const size_t end = FPending.find("-->", from);
        if (end == std::string::npos) {
          AKeepFrom = qMax(from, FPending.size() > 2 ? FPending.size() - 2 : 0);
          return std::string::npos;
        }
        FInComment = false;
        from = end + 3;
        continue;
      }
      const size_t lt = FPending.find('<', from);
      if (lt == std::string::npos) {
        AKeepFrom = FPending.size();
        return std::string::npos;
      }
      size_t j = lt + 1;
      while (j < FPending.size() && j - lt <= KMaxTagName &&
             (IsNameChar(FPending[j]) || FPending[j] == ':' || FPending[j] == '!')) {
        if (j == lt + 3 && FPending.compare(lt, 4, "<!--") == 0) break;
        ++j;
      }
      if (j - lt > KMaxTagName) {
        // No sheetData tag has a name this long; the parser judges what it is.
        from = lt + 1;
        continue;
      }
      if (j >= FPending.size()) {
        AKeepFrom = lt;
        return std::string::npos;
      }
      if (FPending.compare(lt, 4, "<!--") == 0) {
        FInComment = true;
        from = lt + 4;
        continue;
      }
      const std::string name = FPending.substr(lt + 1, j - lt - 1);
      const size_t colon = name.rfind(':');
      if (name.compare(colon == std::string::npos ? 0 : colon + 1, std::string::npos, "sheetData") != 0) {
        from = lt + 1;
        continue;
      }
      const size_t gt = FPending.find('>', j);
      if (gt == std::string::npos) {
        if (FPending.size() - lt > KMaxPendingTag)
          FReader.Refuse(QStringLiteral("sheetData 开始标记过长"));
        AKeepFrom = lt;
        return std::string::npos;
      }
      const std::string prefix = colon == std::string::npos ? std::string() : name.substr(0, colon + 1);
      ASelfClosing = FPending[gt - 1] == '/';
      FEndTag = "</" + prefix + "sheetData";
      FRowEnd = "</" + prefix + "row>";
      return gt + 1;
    }
  }

  void Pump(bool AFinal) {
    for (;;) {
      if (FMode == 0) {
        bool selfClosing = false;
        size_t keepFrom = 0;
        const size_t open = FindOpen(selfClosing, keepFrom);
        if (open == std::string::npos) {
          const size_t feed = AFinal ? FPending.size() : keepFrom;
          FReader.Feed(FPending.data(), qsizetype(feed));
          FPending.erase(0, feed);
          return;
        }
        FReader.Feed(FPending.data(), qsizetype(open));
        FPending.erase(0, open);
        FMode = selfClosing ? 2 : 1;
        continue;
      }
      if (FMode == 1) {
        // Only the text added since the last look can hold a tag (plus a tag's length before it,
        // for a tag cut by a chunk's end): a long row arriving in many chunks is searched once,
        // not once per chunk.
        const size_t from = FSearched > FEndTag.size() ? FSearched - FEndTag.size() : 0;
        const size_t end = FPending.find(FEndTag, from);
        if (end != std::string::npos) {
          FReader.ProcessRows(FPending.data(), end, FEndTag);
          FPending.erase(0, end);
          FSearched = 0;
          FMode = 2;
          continue;
        }
        const size_t rowFrom = FSearched > FRowEnd.size() ? FSearched - FRowEnd.size() : 0;
        const size_t cut = FindLast(std::string_view(FPending).substr(rowFrom), FRowEnd);
        if (cut != std::string::npos) {
          const size_t upto = rowFrom + cut + FRowEnd.size();
          const size_t done = FReader.ProcessRows(FPending.data(), upto, FEndTag);
          FPending.erase(0, done);
          FSearched = 0;
          if (done < upto) {
            FMode = 2;
            continue;
          }
        } else {
          FSearched = FPending.size();
        }
        return;
      }
      FReader.Feed(FPending.data(), qsizetype(FPending.size()));
      FPending.clear();
      return;
    }
  }

  // The rows kept aside wait for their end tag; a part that never gives one stops here.
  static constexpr size_t KMaxPendingRows = size_t(256) << 20;
  // Before the rows, text is kept back only while a tag might be the sheetData start tag.
  static constexpr size_t KMaxTagName = 256;
  static constexpr size_t KMaxPendingTag = size_t(1) << 20;

  TSheetReader &FReader;
  std::string FPending, FEndTag, FRowEnd;
  size_t FSearched = 0; // mode 1: FPending up to here holds no row end and no end of the rows
  int FMode = 0; // 0 before the rows, 1 in the rows, 2 after them
  bool FInComment = false; // mode 0: the unparsed text starts inside a comment
};

} // namespace

void ReadWorksheet(const TZipReader &AZip, const QString &APart, TSheet &ASheet,
                   TXlsxSheetExtras &AExtras, std::vector<TXlsxPendingLink> &ALinks,
                   TXlsxSheetReadContext &AContext, const std::function<void(qint64)> &AOnBytes) {
  TSheetReader reader(ASheet, AExtras, ALinks, AContext, APart, AZip.Path());
  if (AContext.StreamRows) reader.StreamRows();
  TSheetSplitter splitter(reader);
  AZip.Stream(APart, [&](char *AData, qsizetype ASize) {
    splitter.Feed(AData, size_t(ASize));
    if (AOnBytes) AOnBytes(ASize);
  });
  splitter.Finish();
  reader.Done();
}

bool VisitWorksheetCells(const TZipReader &AZip, const QString &APart, TSheet &ASheet,
                         TXlsxSheetExtras &AExtras, TXlsxSheetReadContext &AContext,
                         TXlsxCellVisitor &AVisitor) {
  std::vector<TXlsxPendingLink> links;
  TSheetReader reader(ASheet, AExtras, links, AContext, APart, AZip.Path());
  reader.VisitCells(AVisitor);
  TSheetSplitter splitter(reader);
  try {
    AZip.Stream(APart, [&](char *AData, qsizetype ASize) { splitter.Feed(AData, size_t(ASize)); });
    splitter.Finish();
  } catch (const TSheetReader::TOutOfOrder &) {
    return false;
  }
  reader.Done();
  return true;
}
