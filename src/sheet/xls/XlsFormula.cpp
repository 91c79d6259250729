/*
 * Translates BIFF8 formula token streams into formula text and back. Decoding runs TDecoder over
 * the tokens in reverse Polish order. Each operand token pushes its text on a string stack, and
 * each operator or function pops its operands and pushes the combined text. Array and memory-area
 * tokens also read from a separate trailing data block through one shared cursor. Encoding is a
 * recursive-descent parser in TEncoder that writes tokens in the same postfix order and puts array
 * constant values into its own trailing block. Both directions take sheet names, defined names,
 * extern-sheet indices and add-in lookups from a TXlsFormulaContext, and share the function table
 * included below.
 */
#include "sheet/xls/XlsFormula.h"

#include "sheet/CellTypes.h"
#include "sheet/FormulaLexer.h"

#include <QHash>
#include <QLocale>
#include <QtEndian>
#include <cmath>
#include <cstring>

namespace {

// One entry of the built-in function table. MinArgs equal to MaxArgs marks a function with a fixed
// argument count, which is written without an argument-count byte.
struct TFunctionInfo {
  int Index;
  const char *Name;
  int MinArgs, MaxArgs;
};

// Filled from the included table. Both lookup maps hold pointers into this array, so it must keep
// static storage.
const TFunctionInfo KFunctions[] = {
#include "sheet/xls/XlsFunctions.inc"
};

// Builds the index map once, on first use. If two entries share an index, the later one wins
// because QHash::insert replaces. An unknown index gives nullptr.
const TFunctionInfo *FunctionByIndex(int AIndex) {
  static const QHash<int, const TFunctionInfo *> map = [] {
    QHash<int, const TFunctionInfo *> m;
    for (const TFunctionInfo &f : KFunctions) m.insert(f.Index, &f);
    return m;
  }();
  return map.value(AIndex, nullptr);
}

// The query is upper-cased before lookup, so only table names written in upper case can match. For
// example, "sum" finds the entry stored as "SUM".
const TFunctionInfo *FunctionByName(const QString &AName) {
  static const QHash<QString, const TFunctionInfo *> map = [] {
    QHash<QString, const TFunctionInfo *> m;
    for (const TFunctionInfo &f : KFunctions) m.insert(QString::fromLatin1(f.Name), &f);
    return m;
  }();
  return map.value(AName.toUpper(), nullptr);
}

// Grid limits of the format. Both are powers of two, so Resolve wraps relative offsets with a mask
// of KRows - 1 or KCols - 1.
constexpr int KRows = 65536, KCols = 256;

// Reads a little-endian 16-bit field from token bytes, which have no alignment guarantee.
std::uint16_t U16(const std::uint8_t *AP) { return qFromLittleEndian<std::uint16_t>(AP); }

// Integral values below 1e15 print without a fraction or exponent, so 3.0 gives "3". Other values
// use the shortest text that reads back to the same double, so 0.1 gives "0.1" and 1e20 gives
// "1e+20".
QString FormatNumber(double AValue) {
  if (AValue == std::floor(AValue) && std::fabs(AValue) < 1e15) return QString::number(qint64(AValue));
  return QString::number(AValue, 'g', QLocale::FloatingPointShortest);
}

// Wraps the text in double quotes and doubles each quote inside it, so a"b becomes "a""b".
QString QuoteString(const QString &A) {
  QString s = A;
  s.replace(QLatin1Char('"'), QStringLiteral("\"\""));
  return QLatin1Char('"') + s + QLatin1Char('"');
}

// Writes "$" before the column name or the row number when that part is absolute. The row prints
// one-based, so row 0 prints as 1.
QString CellText(int ARow, bool ARowRel, int ACol, bool AColRel) {
  return (AColRel ? QString() : QStringLiteral("$")) + ColumnName(ACol) + (ARowRel ? QString() : QStringLiteral("$")) +
         QString::number(ARow + 1);
}

// Rows 0 through 65535 with both rows absolute print as a column range such as "A:C". Columns 0
// through 255 with both columns absolute print as a row range such as "1:3". The encoder writes
// exactly these bounds for such ranges, so they round-trip.
QString AreaText(int AR1, bool AR1Rel, int AR2, bool AR2Rel, int AC1, bool AC1Rel, int AC2, bool AC2Rel) {
  if (AR1 == 0 && AR2 == KRows - 1 && !AR1Rel && !AR2Rel)
    return (AC1Rel ? QString() : QStringLiteral("$")) + ColumnName(AC1) + QLatin1Char(':') +
           (AC2Rel ? QString() : QStringLiteral("$")) + ColumnName(AC2);
  if (AC1 == 0 && AC2 == KCols - 1 && !AC1Rel && !AC2Rel)
    return (AR1Rel ? QString() : QStringLiteral("$")) + QString::number(AR1 + 1) + QLatin1Char(':') +
           (AR2Rel ? QString() : QStringLiteral("$")) + QString::number(AR2 + 1);
  return CellText(AR1, AR1Rel, AC1, AC1Rel) + QLatin1Char(':') + CellText(AR2, AR2Rel, AC2, AC2Rel);
}

// A reference field pair (row word, column word) of BIFF8, made absolute for the cell when
// relative offsets are given.
void Resolve(std::uint16_t ARowWord, std::uint16_t AColWord, bool AOffsets, int ABaseRow, int ABaseCol,
             int &ARow, bool &ARowRel, int &ACol, bool &AColRel) {
  // The relative flags sit in the top two bits of the column word. Only its low byte holds the
  // column.
  ARowRel = (AColWord & 0x8000) != 0;
  AColRel = (AColWord & 0x4000) != 0;
  ARow = ARowWord;
  ACol = AColWord & 0xFF;
  if (AOffsets) {
    // With offsets, a relative field is a signed distance from the base cell, and the result wraps
    // around the grid. For example, base row 10 with row word 0xFFFF (-1) gives row 9, and base
    // column 5 with column byte 0xFF (-1) gives column 4.
    if (ARowRel) ARow = (std::int16_t(ARowWord) + ABaseRow) & (KRows - 1);
    if (AColRel) ACol = (std::int8_t(AColWord & 0xFF) + ABaseCol) & (KCols - 1);
  }
}

// One decoder per formula. FStack and the trailing-data cursor carry state from token to token, so
// Run is meant to be called once per instance.
class TDecoder {
public:
  TDecoder(const TXlsFormulaContext &AContext) : FContext(AContext) {}

  // ARgce/ACce are the token bytes. AExtra/AExtraLen are the trailing data used by array and
  // memory-area tokens. ARow/ACol is the cell that relative references count from. ARelative makes
  // plain reference tokens relative as well. Any malformed, truncated or unsupported token gives
  // std::nullopt, never partial text.
  std::optional<QString> Run(const std::uint8_t *ARgce, int ACce, const std::uint8_t *AExtra, int AExtraLen,
                             int ARow, int ACol, bool ARelative) {
    FRow = ARow;
    FCol = ACol;
    FRelative = ARelative;
    FExtra = AExtra;
    FExtraLen = AExtraLen;
    FExtraPos = 0;
    int pos = 0;
    // Each token checks that its fixed payload fits inside ACce before reading it, so a truncated
    // stream ends decoding instead of reading past the buffer.
    auto need = [&](int n) { return pos + n <= ACce; };
    while (pos < ACce) {
      const std::uint8_t t = ARgce[pos++];
      // Operand and function tokens from 0x20 upward come in several class variants that differ
      // only in bits 0x60. Folding them onto the 0x20 form lets one case serve all variants. For
      // example, 0x43 and 0x63 both become 0x23.
      const std::uint8_t base = t < 0x20 ? t : std::uint8_t((t & 0x1F) | 0x20);
      switch (base) {
      // The caller resolves these two tokens; here they end decoding without text.
      case 0x01: case 0x02: return std::nullopt; // tExp/tTbl: handled by the caller
      // Binary operators pop the right operand and append it to the left one. No parentheses are
      // added for precedence: the tokens for 1, 2, +, 3, * give "1+2*3", and grouping appears only
      // where a 0x15 token asks for it.
      case 0x03: if (!Binary("+")) return std::nullopt; break;
      case 0x04: if (!Binary("-")) return std::nullopt; break;
      case 0x05: if (!Binary("*")) return std::nullopt; break;
      case 0x06: if (!Binary("/")) return std::nullopt; break;
      case 0x07: if (!Binary("^")) return std::nullopt; break;
      case 0x08: if (!Binary("&")) return std::nullopt; break;
      case 0x09: if (!Binary("<")) return std::nullopt; break;
      case 0x0A: if (!Binary("<=")) return std::nullopt; break;
      case 0x0B: if (!Binary("=")) return std::nullopt; break;
      case 0x0C: if (!Binary(">=")) return std::nullopt; break;
      case 0x0D: if (!Binary(">")) return std::nullopt; break;
      case 0x0E: if (!Binary("<>")) return std::nullopt; break;
      // A space joins two references into their intersection, a comma into their union, and a
      // colon into a range.
      case 0x0F: if (!Binary(" ")) return std::nullopt; break;
      case 0x10: if (!Binary(",")) return std::nullopt; break;
      case 0x11: if (!Binary(":")) return std::nullopt; break;
      case 0x12: if (FStack.empty()) return std::nullopt; FStack.back().prepend(QLatin1Char('+')); break;
      case 0x13: if (FStack.empty()) return std::nullopt; FStack.back().prepend(QLatin1Char('-')); break;
      case 0x14: if (FStack.empty()) return std::nullopt; FStack.back().append(QLatin1Char('%')); break;
      // Brackets only the text on top of the stack. The tokens underneath are already in order, so
      // this changes the text only.
      case 0x15: if (FStack.empty()) return std::nullopt; FStack.back() = QLatin1Char('(') + FStack.back() + QLatin1Char(')'); break;
      // A missing argument pushes empty text, so IF(A1,,2) decodes back with its empty slot.
      case 0x16: FStack.push_back(QString()); break;
      case 0x17: {
        if (!need(2)) return std::nullopt;
        // String token layout: a length byte counting characters, a flag byte whose bit 0 selects
        // two-byte characters, then the characters.
        const int n = ARgce[pos];
        const bool wide = ARgce[pos + 1] & 1;
        pos += 2;
        if (!need(wide ? 2 * n : n)) return std::nullopt;
        QString s;
        if (wide) s = QString::fromUtf16(reinterpret_cast<const char16_t *>(ARgce + pos), n);
        else s = QString::fromLatin1(reinterpret_cast<const char *>(ARgce + pos), n);
        pos += wide ? 2 * n : n;
        FStack.push_back(QuoteString(s));
        break;
      }
      // Token 0x18 is not decoded, so the whole formula is given up.
      case 0x18: return std::nullopt;
      case 0x19: {
        if (!need(3)) return std::nullopt;
        const std::uint8_t flags = ARgce[pos];
        const int data = U16(ARgce + pos + 1);
        pos += 3;
        // A jump table of data + 1 words follows this token. It only serves evaluation, so it is
        // skipped. For example, data 2 skips 6 bytes.
        if (flags & 0x04) { // choose: a jump table follows
          if (!need(2 * (data + 1))) return std::nullopt;
          pos += 2 * (data + 1);
        }
        // A one-argument SUM is stored as an attribute on its operand rather than as a function
        // token, so the call is wrapped around the operand text here. Other attribute flags add
        // nothing to the text.
        if (flags & 0x10) { // SUM with one argument
          if (FStack.empty()) return std::nullopt;
          FStack.back() = QStringLiteral("SUM(") + FStack.back() + QLatin1Char(')');
        }
        break;
      }
      case 0x1C: if (!need(1)) return std::nullopt; FStack.push_back(XlsErrorText(ARgce[pos++])); break;
      case 0x1D: if (!need(1)) return std::nullopt; FStack.push_back(ARgce[pos++] ? QStringLiteral("TRUE") : QStringLiteral("FALSE")); break;
      case 0x1E: if (!need(2)) return std::nullopt; FStack.push_back(QString::number(U16(ARgce + pos))); pos += 2; break;
      case 0x1F: {
        if (!need(8)) return std::nullopt;
        double v;
        std::memcpy(&v, ARgce + pos, 8);
        pos += 8;
        // NaN or infinity cannot be written as formula text, so such a formula is rejected.
        if (!std::isfinite(v)) return std::nullopt;
        FStack.push_back(FormatNumber(v));
        break;
      }
      case 0x20: {
        // The seven bytes inside the token are passed over. The values come from the trailing
        // block, in the order the array tokens appear.
        if (!need(7)) return std::nullopt;
        pos += 7;
        std::optional<QString> a = ArrayConstant();
        if (!a) return std::nullopt;
        FStack.push_back(*a);
        break;
      }
      case 0x21: {
        if (!need(2)) return std::nullopt;
        const int index = U16(ARgce + pos);
        pos += 2;
        const TFunctionInfo *f = FunctionByIndex(index);
        // Only fixed-argument functions may appear as this token, because it carries no argument
        // count. A table entry with a range of counts here means the stream is inconsistent.
        if (!f || f->MinArgs != f->MaxArgs) return std::nullopt;
        if (!Function(QString::fromLatin1(f->Name), f->MinArgs)) return std::nullopt;
        break;
      }
      case 0x22: {
        if (!need(3)) return std::nullopt;
        // Only the low seven bits hold the argument count, and the top bit of the index word is
        // masked off.
        const int argc = ARgce[pos] & 0x7F;
        const int index = U16(ARgce + pos + 1) & 0x7FFF;
        pos += 3;
        // Index 255 means the callee's name was pushed first, as an ordinary operand. With argc 3
        // and a stack ending in N, a, b, the result is "N(a,b)".
        if (index == 255) { // an add-in or macro function: its name is the first argument
          if (argc < 1 || int(FStack.size()) < argc) return std::nullopt;
          const size_t first = FStack.size() - size_t(argc);
          QString call = FStack[first] + QLatin1Char('(');
          for (size_t i = first + 1; i < FStack.size(); ++i) {
            if (i > first + 1) call += QLatin1Char(',');
            call += FStack[i];
          }
          FStack.resize(first);
          FStack.push_back(call + QLatin1Char(')'));
          break;
        }
        const TFunctionInfo *f = FunctionByIndex(index);
        if (!f) return std::nullopt;
        if (!Function(QString::fromLatin1(f->Name), argc)) return std::nullopt;
        break;
      }
      case 0x23: {
        if (!need(4)) return std::nullopt;
        const int index = U16(ARgce + pos);
        pos += 4;
        // Name indices are one-based. The encoder's name token writes index + 1 for the same
        // reason.
        if (index < 1 || index > FContext.Names.size()) return std::nullopt;
        FStack.push_back(FContext.Names[index - 1]);
        break;
      }
      case 0x24: case 0x2C: {
        if (!need(4)) return std::nullopt;
        int r, c; bool rr, cr;
        // Token 0x2C always holds offsets from the base cell. Token 0x24 holds offsets only when
        // the caller asked for relative decoding.
        Resolve(U16(ARgce + pos), U16(ARgce + pos + 2), base == 0x2C || FRelative, FRow, FCol, r, rr, c, cr);
        pos += 4;
        FStack.push_back(CellText(r, rr, c, cr));
        break;
      }
      case 0x25: case 0x2D: {
        if (!need(8)) return std::nullopt;
        FStack.push_back(Area(ARgce + pos, base == 0x2D || FRelative));
        pos += 8;
        break;
      }
      // These tokens only announce the size of the sub-expression that follows; the operand text
      // comes from that sub-expression. Only 0x26 has trailing data, which must be skipped to keep
      // the shared cursor aligned for later array tokens.
      case 0x26: case 0x27: case 0x28: // the sub-expression that follows computes the reference
        if (!need(6)) return std::nullopt;
        if (base == 0x26) SkipExtraMem();
        pos += 6;
        break;
      // These carry a two-byte field that the text does not need.
      case 0x29: case 0x2E: case 0x2F:
        if (!need(2)) return std::nullopt;
        pos += 2;
        break;
      // A reference or area whose target is gone decodes as "#REF!". The payload is skipped by its
      // length, 4 or 8 bytes.
      case 0x2A: if (!need(4)) return std::nullopt; pos += 4; FStack.push_back(QStringLiteral("#REF!")); break;
      case 0x2B: if (!need(8)) return std::nullopt; pos += 8; FStack.push_back(QStringLiteral("#REF!")); break;
      case 0x39: {
        if (!need(6)) return std::nullopt;
        const int ixti = U16(ARgce + pos);
        const int index = U16(ARgce + pos + 2);
        pos += 6;
        // The first word selects an extern sheet (and through it a SUPBOOK), the second a
        // one-based name within it. The last two bytes go unused.
        std::optional<QString> n = ExternalName(ixti, index);
        if (!n) return std::nullopt;
        FStack.push_back(*n);
        break;
      }
      case 0x3A: case 0x3C: {
        if (!need(6)) return std::nullopt;
        // The first word is an index into the extern-sheet list; the cell or area fields follow
        // it.
        std::optional<QString> sheet = SheetPrefix(U16(ARgce + pos));
        if (!sheet) return std::nullopt;
        if (base == 0x3C) FStack.push_back(*sheet + QStringLiteral("#REF!"));
        else {
          int r, c; bool rr, cr;
          Resolve(U16(ARgce + pos + 2), U16(ARgce + pos + 4), FRelative, FRow, FCol, r, rr, c, cr);
          FStack.push_back(*sheet + CellText(r, rr, c, cr));
        }
        pos += 6;
        break;
      }
      case 0x3B: case 0x3D: {
        if (!need(10)) return std::nullopt;
        std::optional<QString> sheet = SheetPrefix(U16(ARgce + pos));
        if (!sheet) return std::nullopt;
        // Area fields start two bytes into the payload, after the extern-sheet index, and the
        // token takes ten bytes in all.
        FStack.push_back(*sheet + (base == 0x3D ? QStringLiteral("#REF!") : Area(ARgce + pos + 2, FRelative)));
        pos += 10;
        break;
      }
      default: return std::nullopt;
      }
      // Caps the operand stack so that a long stream of pushes cannot grow memory without limit.
      if (FStack.size() > 4096) return std::nullopt;
    }
    // A well-formed formula leaves exactly one text. Leftover operands or an empty stack mean the
    // tokens did not fit together.
    if (FStack.size() != 1) return std::nullopt;
    return FStack.back();
  }

private:
  // Fails without changing the stack when fewer than two operands are present, which makes Run
  // reject the formula.
  bool Binary(const char *AOp) {
    if (FStack.size() < 2) return false;
    QString b = std::move(FStack.back());
    FStack.pop_back();
    FStack.back() += QLatin1String(AOp) + b;
    return true;
  }

  // Joins the top AArgc texts with commas in stack order, replaces them with one call text, and
  // leaves any lower operands in place. AArgc 0 gives "NAME()".
  bool Function(const QString &AName, int AArgc) {
    if (AArgc < 0 || int(FStack.size()) < AArgc) return false;
    QString args;
    for (size_t i = FStack.size() - size_t(AArgc); i < FStack.size(); ++i) {
      if (i != FStack.size() - size_t(AArgc)) args += QLatin1Char(',');
      args += FStack[i];
    }
    FStack.resize(FStack.size() - size_t(AArgc));
    FStack.push_back(AName + QLatin1Char('(') + args + QLatin1Char(')'));
    return true;
  }

  // Area fields are row 1, row 2, column 1, column 2, at byte offsets 0, 2, 4 and 6.
  QString Area(const std::uint8_t *AP, bool AOffsets) {
    int r1, c1, r2, c2; bool r1r, c1r, r2r, c2r;
    Resolve(U16(AP), U16(AP + 4), AOffsets, FRow, FCol, r1, r1r, c1, c1r);
    Resolve(U16(AP + 2), U16(AP + 6), AOffsets, FRow, FCol, r2, r2r, c2, c2r);
    return AreaText(r1, r1r, r2, r2r, c1, c1r, c2, c2r);
  }

  // Builds the "Sheet!" prefix for a 3-D reference from the extern-sheet entry at AIxti. An index
  // outside the list, or a SUPBOOK index outside the list while SUPBOOKs exist, gives nullopt.
  std::optional<QString> SheetPrefix(int AIxti) {
    if (AIxti < 0 || AIxti >= int(FContext.ExternSheets.size())) return std::nullopt;
    const TXlsExternSheet &x = FContext.ExternSheets[size_t(AIxti)];
    if (x.SupBook < 0 || x.SupBook >= int(FContext.SupBooks.size())) {
      // Without SUPBOOK records the indices are the workbook's own sheets.
      if (!FContext.SupBooks.empty()) return std::nullopt;
    }
    // With no SUPBOOK records at all, the sheet fields are taken as indices into the workbook's
    // own sheets.
    const TXlsSupBook *sb = FContext.SupBooks.empty() ? nullptr : &FContext.SupBooks[size_t(x.SupBook)];
    // Either of these sheet values yields the prefix "#REF!". This gives text such as "#REF!$B$1",
    // which the encoder's ErrorConstant reads back.
    if (x.First == 0xFFFF || x.First == 0xFFFE) return QStringLiteral("#REF!");
    if (!sb || sb->Kind == TXlsSupBook::sbInternal) {
      // A sheet index beyond the known sheets also prints as "#REF!" instead of failing the
      // formula.
      if (x.First >= FContext.SheetNames.size() || x.Last >= FContext.SheetNames.size()) return QStringLiteral("#REF!");
      QString name = FContext.SheetNames[x.First];
      if (x.Last != x.First) name += QLatin1Char(':') + FContext.SheetNames[x.Last];
      // The whole prefix is quoted when QuoteSheetName would quote either end sheet. Apostrophes
      // inside it are doubled, so that Sheet1:Sheet3 and 'My Sheet'!A1 both read back through the
      // encoder's sheet-prefix parsing.
      const bool quote = QuoteSheetName(FContext.SheetNames[x.First]).startsWith(QLatin1Char('\'')) ||
                         QuoteSheetName(FContext.SheetNames[x.Last]).startsWith(QLatin1Char('\''));
      return (quote ? QLatin1Char('\'') + name.replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'') : name) +
             QLatin1Char('!');
    }
    // An external workbook prints as '[file]Sheet'! with apostrophes doubled. An unknown sheet
    // index leaves the sheet part empty.
    if (sb->Kind == TXlsSupBook::sbExternal) {
      const QString sheet = x.First < sb->SheetNames.size() ? sb->SheetNames[x.First] : QString();
      QString s = QLatin1Char('[') + sb->FileName + QLatin1Char(']') + sheet;
      s.replace(QLatin1Char('\''), QStringLiteral("''"));
      return QLatin1Char('\'') + s + QStringLiteral("'!");
    }
    // Any other kind of SUPBOOK cannot prefix a cell reference.
    return std::nullopt;
  }

  // For a workbook-internal SUPBOOK, the index selects the workbook's own defined names. An add-in
  // SUPBOOK gives the bare extern name. An external SUPBOOK gives '[file]'!name.
  std::optional<QString> ExternalName(int AIxti, int AIndex) {
    if (AIxti < 0 || AIxti >= int(FContext.ExternSheets.size())) return std::nullopt;
    const TXlsExternSheet &x = FContext.ExternSheets[size_t(AIxti)];
    if (x.SupBook < 0 || x.SupBook >= int(FContext.SupBooks.size())) return std::nullopt;
    const TXlsSupBook &sb = FContext.SupBooks[size_t(x.SupBook)];
    if (sb.Kind == TXlsSupBook::sbInternal) {
      if (AIndex < 1 || AIndex > FContext.Names.size()) return std::nullopt;
      return FContext.Names[AIndex - 1];
    }
    if (AIndex < 1 || AIndex > sb.ExternNames.size()) return std::nullopt;
    if (sb.Kind == TXlsSupBook::sbAddIn) return sb.ExternNames[AIndex - 1];
    QString s = QLatin1Char('[') + sb.FileName + QLatin1Char(']');
    s.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + s + QStringLiteral("'!") + sb.ExternNames[AIndex - 1];
  }

  // Memory-area data is a word count n followed by n eight-byte entries. The cursor is clamped to
  // the end, so truncated data cannot move it past AExtraLen.
  void SkipExtraMem() {
    if (FExtraPos + 2 > FExtraLen) { FExtraPos = FExtraLen; return; }
    const int n = U16(FExtra + FExtraPos);
    FExtraPos = qMin(FExtraLen, FExtraPos + 2 + 8 * n);
  }

  // Reads one array from the trailing block: a byte holding columns - 1, then a word holding rows
  // - 1, then each value in row-major order. Rows are separated by ";" and columns by ",". For
  // example, header bytes 01 00 00 mean 2 columns and 1 row, giving "{x,y}".
  std::optional<QString> ArrayConstant() {
    if (FExtraPos + 3 > FExtraLen) return std::nullopt;
    const int cols = FExtra[FExtraPos] + 1;
    const int rows = U16(FExtra + FExtraPos + 1) + 1;
    FExtraPos += 3;
    QString out = QStringLiteral("{");
    for (int r = 0; r < rows; ++r) {
      if (r) out += QLatin1Char(';');
      for (int c = 0; c < cols; ++c) {
        if (c) out += QLatin1Char(',');
        if (FExtraPos + 1 > FExtraLen) return std::nullopt;
        const std::uint8_t type = FExtra[FExtraPos++];
        // A string value has a 16-bit character count and a flag byte, then Latin-1 or UTF-16
        // characters. Unlike other values, it takes no fixed eight bytes.
        if (type == 0x02) {
          if (FExtraPos + 3 > FExtraLen) return std::nullopt;
          const int n = U16(FExtra + FExtraPos);
          const bool wide = FExtra[FExtraPos + 2] & 1;
          FExtraPos += 3;
          if (FExtraPos + (wide ? 2 * n : n) > FExtraLen) return std::nullopt;
          out += QuoteString(wide ? QString::fromUtf16(reinterpret_cast<const char16_t *>(FExtra + FExtraPos), n)
                                  : QString::fromLatin1(reinterpret_cast<const char *>(FExtra + FExtraPos), n));
          FExtraPos += wide ? 2 * n : n;
          continue;
        }
        // Every value other than a string takes exactly eight bytes after its type byte. An empty
        // value (type 0) prints as nothing between the separators.
        if (FExtraPos + 8 > FExtraLen) return std::nullopt;
        const std::uint8_t *p = FExtra + FExtraPos;
        FExtraPos += 8;
        switch (type) {
        case 0x00: break;
        case 0x01: { double v; std::memcpy(&v, p, 8); if (!std::isfinite(v)) return std::nullopt; out += FormatNumber(v); break; }
        case 0x04: out += p[0] ? QStringLiteral("TRUE") : QStringLiteral("FALSE"); break;
        case 0x10: out += XlsErrorText(p[0]); break;
        default: return std::nullopt;
        }
      }
    }
    return out + QLatin1Char('}');
  }

  // Lookups used for names, sheets and SUPBOOKs; it must outlive the decoder.
  const TXlsFormulaContext &FContext;
  // Texts of the operands pushed so far, with the most recent at the back.
  std::vector<QString> FStack;
  int FRow = 0, FCol = 0;
  bool FRelative = false;
  // The trailing block and a cursor into it, shared by all array and memory-area tokens of one
  // formula in token order.
  const std::uint8_t *FExtra = nullptr;
  int FExtraLen = 0, FExtraPos = 0;
};

} // namespace

// Empty text for an index missing from the table.
QString XlsFunctionName(int AIndex) {
  const TFunctionInfo *f = FunctionByIndex(AIndex);
  return f ? QString::fromLatin1(f->Name) : QString();
}

// Matches case-insensitively and gives -1 for unknown text. The codes are the ones XlsErrorText
// turns back into text.
int XlsErrorCode(const QString &AText) {
  static const QHash<QString, int> map = {
      {QStringLiteral("#NULL!"), 0x00}, {QStringLiteral("#DIV/0!"), 0x07}, {QStringLiteral("#VALUE!"), 0x0F},
      {QStringLiteral("#REF!"), 0x17},  {QStringLiteral("#NAME?"), 0x1D},  {QStringLiteral("#NUM!"), 0x24},
      {QStringLiteral("#N/A"), 0x2A}};
  return map.value(AText.toUpper(), -1);
}

// Any code not listed prints as "#N/A", so decoding never fails on an unknown error byte.
QString XlsErrorText(int ACode) {
  switch (ACode) {
  case 0x00: return QStringLiteral("#NULL!");
  case 0x07: return QStringLiteral("#DIV/0!");
  case 0x0F: return QStringLiteral("#VALUE!");
  case 0x17: return QStringLiteral("#REF!");
  case 0x1D: return QStringLiteral("#NAME?");
  case 0x24: return QStringLiteral("#NUM!");
  default: return QStringLiteral("#N/A");
  }
}

// A null or empty token stream gives nullopt. Each call uses a fresh decoder, so no state carries
// over between formulas.
std::optional<QString> DecodeXlsFormula(const std::uint8_t *ARgce, int ACce, const std::uint8_t *AExtra,
                                        int AExtraLen, int ARow, int ACol, bool ARelative,
                                        const TXlsFormulaContext &AContext) {
  if (ACce <= 0 || !ARgce) return std::nullopt;
  TDecoder d(AContext);
  return d.Run(ARgce, ACce, AExtra, AExtraLen, ARow, ACol, ARelative);
}

// ---------------------------------------------------------------- encoding

namespace {

// A recursive-descent parser over formula text that emits BIFF8 tokens in postfix order. Each
// grammar level writes its operands' tokens first and its operator token last. Errors are thrown
// as QString and caught in Run.
class TEncoder {
public:
  TEncoder(const QString &AText, const TXlsFormulaContext &AContext, bool ANameFormula)
      : FText(AText), FContext(AContext), FNameFormula(ANameFormula) {}

  // On success ARgce and AExtra are set. On failure they are left untouched and AError holds the
  // message.
  bool Run(QByteArray &ARgce, QByteArray &AExtra, QString &AError) {
    try {
      FPos = 0;
      if (FPos < FText.size() && FText[FPos] == QLatin1Char('=')) ++FPos;
      Expression(0);
      // A name may stand for several areas ("Sheet1!$A$1:$A$3,Sheet1!$C$1"): their union.
      while (FNameFormula && Peek(",")) {
        ++FPos;
        Expression(0);
        Byte(0x10);
      }
      SkipSpaces();
      if (FPos != FText.size()) Error(QStringLiteral("多余的字符"));
      // Token streams over 1800 bytes are rejected.
      if (FOut.size() > 1800) Error(QStringLiteral("公式过长"));
      ARgce = FOut;
      AExtra = FExtra;
      return true;
    } catch (const QString &e) {
      AError = e;
      return false;
    }
  }

private:
  [[noreturn]] void Error(const QString &AWhat) { throw AWhat; }
  void SkipSpaces() {
    while (FPos < FText.size() && (FText[FPos] == QLatin1Char(' ') || FText[FPos] == QLatin1Char('\n') ||
                                   FText[FPos] == QLatin1Char('\r') || FText[FPos] == QLatin1Char('\t')))
      ++FPos;
  }
  // Skips whitespace first, and that skip remains even when there is no match. The match is
  // case-sensitive.
  bool Peek(const char *AS) {
    SkipSpaces();
    return QStringView(FText).mid(FPos).startsWith(QLatin1String(AS));
  }
  void Byte(int A) { FOut.append(char(A)); }
  // Writes a little-endian 16-bit word, the order the decoder's U16 reads.
  void Word(int A) { FOut.append(char(A & 0xFF)); FOut.append(char((A >> 8) & 0xFF)); }

  // Binary operators by precedence level, lowest first.
  void Expression(int ALevel) {
    // Level 0 lists two-character operators before "<" and ">", so "<=" is never read as "<"
    // followed by "=". Each row ends with nullptr to stop the scan. codes holds the matching token
    // for each operator.
    static const char *const levels[][7] = {
        {"<>", "<=", ">=", "<", ">", "=", nullptr}, {"&", nullptr}, {"+", "-", nullptr}, {"*", "/", nullptr}, {"^", nullptr}};
    static const int codes[][6] = {{0x0E, 0x0A, 0x0C, 0x09, 0x0D, 0x0B}, {0x08}, {0x03, 0x04}, {0x05, 0x06}, {0x07}};
    // Level 5 goes on to references, ranges and percent. At that level unary minus binds tighter
    // than "^", so "-2^2" encodes as (-2)^2.
    if (ALevel == 5) { Percent(); return; }
    Expression(ALevel + 1);
    for (;;) {
      int found = -1;
      for (int i = 0; levels[ALevel][i]; ++i)
        if (Peek(levels[ALevel][i])) { found = i; break; }
      if (found < 0) return;
      FPos += int(std::strlen(levels[ALevel][found]));
      Expression(ALevel + 1);
      Byte(codes[ALevel][found]);
    }
  }
  // Range, intersection and percent bind tighter than every binary operator above them.
  void Percent() {
    Unary();
    // The range operator between operands that are not plain cell references (Name1:Name2).
    for (;;) {
      // A space between two references is their intersection.
      if (FPos < FText.size() && FText[FPos] == QLatin1Char(' ')) {
        const int save = FPos;
        SkipSpaces();
        const QChar next = FPos < FText.size() ? FText[FPos] : QChar();
        // A space counts as intersection only when the next non-space character can begin a
        // reference or a bracket. Otherwise the position is restored, so "A1 + B1" still parses as
        // addition.
        if (next.isLetter() || next == QLatin1Char('$') || next == QLatin1Char('\'') || next == QLatin1Char('(')) {
          Unary();
          Byte(0x0F);
          continue;
        }
        FPos = save;
      }
      if (Peek(":")) {
        ++FPos;
        Unary();
        Byte(0x11);
        continue;
      }
      break;
    }
    // Each trailing "%" adds one percent token, so "5%%" applies it twice.
    while (Peek("%")) { ++FPos; Byte(0x14); }
  }
  // Signs nest recursively, so "--A1" gives A1, negate, negate.
  void Unary() {
    if (Peek("-")) { ++FPos; Unary(); Byte(0x13); return; }
    if (Peek("+")) { ++FPos; Unary(); Byte(0x12); return; }
    Primary();
  }

  // The first character picks the kind of operand: bracketed expression, string, error, array,
  // number, sheet-qualified reference, function call, boolean, cell reference or defined name.
  void Primary() {
    SkipSpaces();
    if (FPos >= FText.size()) Error(QStringLiteral("公式不完整"));
    const QChar ch = FText[FPos];
    if (ch == QLatin1Char('(')) {
      ++FPos;
      Expression(0);
      // Inside parentheses a comma joins references into one (the union operator).
      while (Peek(",")) {
        ++FPos;
        Expression(0);
        Byte(0x10);
      }
      if (!Peek(")")) Error(QStringLiteral("缺少右括号"));
      ++FPos;
      // A bracket token keeps the grouping, so the decoder can print the parentheses again.
      Byte(0x15);
      return;
    }
    if (ch == QLatin1Char('"')) { String(); return; }
    if (ch == QLatin1Char('#')) { ErrorConstant(); return; }
    if (ch == QLatin1Char('{')) { ArrayConstant(); return; }
    if (ch.isDigit() || ch == QLatin1Char('.')) {
      // "1:3" is a row range, anything else a number.
      if (TryReference(QString(), -1, -1)) return;
      Number();
      return;
    }
    // A sheet prefix ('My Sheet'!A1, Sheet1!A1, Sheet1:Sheet3!A1).
    const int start = FPos;
    if (ch == QLatin1Char('\'')) {
      QString name;
      ++FPos;
      for (;;) {
        if (FPos >= FText.size()) Error(QStringLiteral("工作表名缺少引号"));
        if (FText[FPos] == QLatin1Char('\'')) {
          // A doubled apostrophe inside a quoted sheet name stands for one apostrophe.
          if (FPos + 1 < FText.size() && FText[FPos + 1] == QLatin1Char('\'')) { name += QLatin1Char('\''); FPos += 2; continue; }
          ++FPos;
          break;
        }
        name += FText[FPos++];
      }
      if (FPos >= FText.size() || FText[FPos] != QLatin1Char('!')) Error(QStringLiteral("工作表引用无效"));
      ++FPos;
      const int colon = name.indexOf(QLatin1Char(':'));
      // A colon inside the quoted name splits it into first and last sheet. Otherwise the sheet is
      // both first and last.
      SheetReference(colon >= 0 ? name.left(colon) : name, colon >= 0 ? name.mid(colon + 1) : name);
      return;
    }
    QString word = Identifier();
    if (word.isEmpty()) Error(QStringLiteral("无法识别的字符“%1”").arg(ch));
    // A colon after a word that is not a cell reference may start a sheet range such as
    // Sheet1:Sheet3!A1. Without a "!" after the second word, the position is restored, and the
    // colon is later read as the range operator.
    if (FPos < FText.size() && FText[FPos] == QLatin1Char(':') && !IsCellRef(word)) {
      // Sheet1:Sheet3!A1
      const int save = FPos;
      ++FPos;
      const QString second = Identifier();
      if (!second.isEmpty() && FPos < FText.size() && FText[FPos] == QLatin1Char('!')) {
        ++FPos;
        SheetReference(word, second);
        return;
      }
      FPos = save;
    }
    if (FPos < FText.size() && FText[FPos] == QLatin1Char('!')) {
      ++FPos;
      SheetReference(word, word);
      return;
    }
    SkipSpaces();
    if (FPos < FText.size() && FText[FPos] == QLatin1Char('(')) { Function(word); return; }
    if (word.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0) { Byte(0x1D); Byte(1); return; }
    if (word.compare(QLatin1String("FALSE"), Qt::CaseInsensitive) == 0) { Byte(0x1D); Byte(0); return; }
    // Identifier may have taken only part of a reference such as "$A$1:B2", so parsing restarts
    // from the word's start.
    FPos = start;
    if (TryReference(QString(), -1, -1)) return;
    FPos = start + int(word.size());
    // A word that is neither a function, a boolean nor a reference must be a defined name, or the
    // formula is refused.
    const int name = FContext.NameIndex ? FContext.NameIndex(word) : -1;
    if (name < 0) Error(QStringLiteral("未知的名称“%1”").arg(word));
    // Inside function arguments the name is written with reference class (0x23), elsewhere with
    // value class (0x43). The index is one-based, followed by a zero word.
    Byte(FArgDepth > 0 ? 0x23 : 0x43);
    Word(name + 1);
    Word(0);
  }

  static bool IsCellRef(const QString &A) {
    int r, c;
    return ParseCellRef(A, r, c);
  }

  // Also accepts ".", "$" and "\", so that names such as "_xlfn.IFERROR" and cell text such as
  // "$A$1" come back as one word. An empty result means the character fits no operand.
  QString Identifier() {
    const int start = FPos;
    while (FPos < FText.size()) {
      const QChar ch = FText[FPos];
      if (ch.isLetterOrNumber() || ch == QLatin1Char('_') || ch == QLatin1Char('.') || ch == QLatin1Char('$') ||
          ch == QLatin1Char('\\'))
        ++FPos;
      else
        break;
    }
    return FText.mid(start, FPos - start);
  }

  // Both sheets must exist. "Sheet1!#REF!" is written as a 3-D error reference with zero row and
  // column fields.
  void SheetReference(const QString &AFirst, const QString &ALast) {
    const int first = SheetIndex(AFirst), last = SheetIndex(ALast);
    if (first < 0 || last < 0) Error(QStringLiteral("未知的工作表“%1”").arg(AFirst));
    if (!TryReference(QString(), first, last)) {
      if (Peek("#REF!")) { FPos += 5; Byte(0x3C | ClassBits()); Word(Ixti(first, last)); Word(0); Word(0); return; }
      Error(QStringLiteral("工作表后缺少单元格引用"));
    }
  }

  // Sheet names are compared without regard to letter case, and the first match wins.
  int SheetIndex(const QString &AName) {
    for (int i = 0; i < FContext.SheetNames.size(); ++i)
      if (FContext.SheetNames[i].compare(AName, Qt::CaseInsensitive) == 0) return i;
    return -1;
  }

  // Cross-sheet references need the context to map a sheet range to an extern-sheet index. Without
  // that mapping the formula is refused.
  int Ixti(int AFirst, int ALast) {
    if (!FContext.ExternSheetIndex) Error(QStringLiteral("不支持跨工作表引用"));
    return FContext.ExternSheetIndex(AFirst, ALast);
  }

  // Class bits of an operand: reference inside function arguments, value elsewhere.
  int ClassBits() const { return FArgDepth > 0 ? 0x00 : 0x20; }

  // -1 marks a part that was not given: no row in "A", no column in "1".
  struct TPart { int Row = -1, Col = -1; bool RowAbs = false, ColAbs = false; };

  // "$A$1", "A", "1" pieces; returns false without moving when nothing matches.
  bool ParsePart(TPart &APart) {
    // Column letters count in base 26 from 1, so "IV" gives 9 * 26 + 22 = 256, which is column
    // 255, the last one. A fourth letter rejects the part as a name, and so does a following
    // letter, digit, "_" or "(": "LOG10(" is a function call, not column LOG and row 10.
    int p = FPos;
    bool colAbs = false, rowAbs = false;
    if (p < FText.size() && FText[p] == QLatin1Char('$')) { colAbs = true; ++p; }
    int col = 0, letters = 0;
    while (p < FText.size() && letters < 4 && FText[p].isLetter() && FText[p].unicode() < 128) {
      if (letters == 3) return false; // four letters: a name, not a column
      col = col * 26 + (FText[p].toUpper().unicode() - 'A' + 1);
      ++p;
      ++letters;
    }
    if (letters == 0) colAbs = false, p = FPos;
    if (p < FText.size() && FText[p] == QLatin1Char('$')) {
      // "$$" has no column letters, so it cannot be a reference.
      if (letters == 0 && colAbs) return false;
      rowAbs = true;
      ++p;
    }
    qint64 row = 0;
    int digits = 0;
    // At most eight digits are read. A ninth digit then fails the following-character check, so
    // long numbers are never mistaken for rows.
    while (p < FText.size() && FText[p].isDigit() && digits < 8) { row = row * 10 + FText[p].digitValue(); ++p; ++digits; }
    if (letters == 0 && digits == 0) return false;
    if (rowAbs && digits == 0) return false;
    if (p < FText.size() && (FText[p].isLetterOrNumber() || FText[p] == QLatin1Char('_') || FText[p] == QLatin1Char('(')))
      return false;
    APart.Col = letters ? col - 1 : -1;
    APart.Row = digits ? int(row) - 1 : -1;
    APart.ColAbs = colAbs;
    APart.RowAbs = rowAbs;
    // Without digits, an over-wide column is a name. For example, "TAX" gives column 13569. With
    // digits, as in "TAX1", it is an error.
    if (letters && APart.Col >= KCols) {
      if (digits == 0) return false; // "TAX": a name
      Error(QStringLiteral("列超出 .xls 的 256 列"));
    }
    // A number alone outside 1 through 65536 is a plain number, such as "0" or "70000". With a
    // column, as in "A0", it is an error.
    if (digits && (row < 1 || APart.Row >= KRows)) {
      if (letters == 0) return false; // a plain number, not a row
      Error(QStringLiteral("行超出 .xls 的 65536 行"));
    }
    FPos = p;
    return true;
  }

  // Sets 0x4000 when the column is relative and 0x8000 when the row is relative, the same bits
  // Resolve reads back.
  static int ColWord(const TPart &A) { return (A.Col & 0xFF) | (A.ColAbs ? 0 : 0x4000) | (A.RowAbs ? 0 : 0x8000); }

  // Reads a cell, area, column range or row range at FPos and writes its token. It returns false
  // with FPos unchanged when the text is no reference. The unnamed string parameter is not used.
  bool TryReference(const QString &, int AFirstSheet, int ALastSheet) {
    const int start = FPos;
    TPart a, b;
    if (!ParsePart(a)) return false;
    bool area = false;
    if (FPos < FText.size() && FText[FPos] == QLatin1Char(':')) {
      const int save = FPos;
      ++FPos;
      if (ParsePart(b)) area = true;
      else FPos = save;
    }
    if (!area) {
      // A single part must have both a row and a column. "A" or "12" alone is no reference.
      if (a.Row < 0 || a.Col < 0) { FPos = start; return false; }
    } else {
      const bool colsOnly = a.Row < 0 && b.Row < 0 && a.Col >= 0 && b.Col >= 0;
      const bool rowsOnly = a.Col < 0 && b.Col < 0 && a.Row >= 0 && b.Row >= 0;
      const bool cells = a.Row >= 0 && a.Col >= 0 && b.Row >= 0 && b.Col >= 0;
      if (!colsOnly && !rowsOnly && !cells) { FPos = start; return false; }
      // Whole columns become absolute rows 0 through 65535, and whole rows absolute columns 0
      // through 255. These are the bounds AreaText prints back as "A:C" and "1:3".
      if (colsOnly) { a.Row = 0; b.Row = KRows - 1; a.RowAbs = b.RowAbs = true; }
      if (rowsOnly) { a.Col = 0; b.Col = KCols - 1; a.ColAbs = b.ColAbs = true; }
    }
    // Name formulas may hold only sheet-qualified references, so a plain cell reference there is
    // an error.
    const bool sheet = AFirstSheet >= 0 || FNameFormula;
    if (sheet && AFirstSheet < 0) Error(QStringLiteral("名称中的引用缺少工作表"));
    const int cls = ClassBits();
    if (!area) {
      Byte((sheet ? 0x3A : 0x24) | cls);
      if (sheet) Word(Ixti(AFirstSheet, ALastSheet));
      Word(a.Row);
      Word(ColWord(a));
    } else {
      // Area fields go row 1, row 2, column word 1, column word 2, matching the decoder's Area.
      Byte((sheet ? 0x3B : 0x25) | cls);
      if (sheet) Word(Ixti(AFirstSheet, ALastSheet));
      Word(a.Row);
      Word(b.Row);
      Word(ColWord(a));
      Word(ColWord(b));
    }
    return true;
  }

  void Number() {
    int p = FPos;
    while (p < FText.size() && (FText[p].isDigit() || FText[p] == QLatin1Char('.'))) ++p;
    if (p < FText.size() && (FText[p] == QLatin1Char('e') || FText[p] == QLatin1Char('E'))) {
      ++p;
      if (p < FText.size() && (FText[p] == QLatin1Char('+') || FText[p] == QLatin1Char('-'))) ++p;
      while (p < FText.size() && FText[p].isDigit()) ++p;
    }
    bool ok = false;
    const double v = FText.mid(FPos, p - FPos).toDouble(&ok);
    if (!ok) Error(QStringLiteral("数字无效"));
    FPos = p;
    // Whole numbers from 0 to 65535 take the short three-byte integer token. Others are stored as
    // an eight-byte double.
    if (v >= 0 && v <= 65535 && v == std::floor(v)) {
      Byte(0x1E);
      Word(int(v));
      return;
    }
    Byte(0x1F);
    char buf[8];
    std::memcpy(buf, &v, 8);
    FOut.append(buf, 8);
  }

  // Strings longer than 255 characters are refused, because the length field is one byte.
  void String() {
    ++FPos;
    QString s;
    for (;;) {
      if (FPos >= FText.size()) Error(QStringLiteral("字符串缺少引号"));
      if (FText[FPos] == QLatin1Char('"')) {
        if (FPos + 1 < FText.size() && FText[FPos + 1] == QLatin1Char('"')) { s += QLatin1Char('"'); FPos += 2; continue; }
        ++FPos;
        break;
      }
      s += FText[FPos++];
    }
    if (s.size() > 255) Error(QStringLiteral("字符串过长"));
    Byte(0x17);
    Byte(int(s.size()));
    // If every character fits in one byte, the string is stored as Latin-1 with flag 0; otherwise
    // as UTF-16 with flag 1, the flag the decoder tests.
    bool narrow = true;
    for (QChar c : s) if (c.unicode() > 0xFF) { narrow = false; break; }
    Byte(narrow ? 0 : 1);
    if (narrow) FOut.append(s.toLatin1());
    else FOut.append(reinterpret_cast<const char *>(s.utf16()), s.size() * 2);
  }

  // Collects each value as its trailing-data bytes, row by row. Only a token with a seven-byte
  // placeholder goes into FOut; the values go into FExtra in the header-then-values layout the
  // decoder reads.
  void ArrayConstant() {
    ++FPos;
    std::vector<std::vector<QByteArray>> rows(1);
    for (;;) {
      SkipSpaces();
      if (FPos >= FText.size()) Error(QStringLiteral("数组常量缺少右花括号"));
      QByteArray item;
      const QChar ch = FText[FPos];
      auto pad = [&](int AType, int AByte) {
        item.append(char(AType));
        item.append(char(AByte));
        item.append(7, '\0');
      };
      if (ch == QLatin1Char('"')) {
        // Strings, errors and numbers reuse the token writers on a saved FOut, then take back what
        // was written. FOut is restored, so only the array item keeps those bytes.
        const QByteArray save = FOut;
        String();
        // String() wrote a tStr token; turn it into an array item.
        const QByteArray tok = FOut.mid(save.size());
        FOut = save;
        // The string token holds a one-byte length, but the array item wants a 16-bit count. The
        // high byte is zero, and the flag byte and characters are copied as they are.
        const int n = std::uint8_t(tok[1]);
        item.append(char(0x02));
        item.append(char(n & 0xFF));
        item.append(char(0));
        item.append(tok.mid(2));
      } else if (ch == QLatin1Char('#')) {
        const QByteArray save = FOut;
        ErrorConstant();
        const int code = std::uint8_t(FOut.back());
        FOut = save;
        pad(0x10, code);
      } else if (Peek("TRUE")) {
        FPos += 4;
        pad(0x04, 1);
      } else if (Peek("FALSE")) {
        FPos += 5;
        pad(0x04, 0);
      } else {
        bool negative = false;
        // Only a number may carry a leading minus inside an array. The sign is applied after
        // reading the value back from the integer or double token.
        if (FText[FPos] == QLatin1Char('-')) { negative = true; ++FPos; }
        const QByteArray save = FOut;
        Number();
        const QByteArray tok = FOut.mid(save.size());
        FOut = save;
        double v = 0;
        if (tok[0] == 0x1E) v = std::uint16_t(std::uint8_t(tok[1]) | (std::uint8_t(tok[2]) << 8));
        else std::memcpy(&v, tok.constData() + 1, 8);
        if (negative) v = -v;
        item.append(char(0x01));
        char buf[8];
        std::memcpy(buf, &v, 8);
        item.append(buf, 8);
      }
      rows.back().push_back(item);
      SkipSpaces();
      if (Peek(",")) { ++FPos; continue; }
      if (Peek(";")) { ++FPos; rows.emplace_back(); continue; }
      if (Peek("}")) { ++FPos; break; }
      Error(QStringLiteral("数组常量无效"));
    }
    // All rows must have the same length as the first. The 256-column limit lets cols - 1 fit the
    // one-byte header field.
    const size_t cols = rows[0].size();
    for (const auto &r : rows) if (r.size() != cols) Error(QStringLiteral("数组常量的各行长度不同"));
    if (cols > 256 || rows.size() > 65536) Error(QStringLiteral("数组常量过大"));
    // An array token in value class, with the class bits folded as in the decoder, followed by
    // seven zero bytes.
    Byte(0x60);
    for (int i = 0; i < 7; ++i) Byte(0);
    FExtra.append(char(cols - 1));
    FExtra.append(char((rows.size() - 1) & 0xFF));
    FExtra.append(char(((rows.size() - 1) >> 8) & 0xFF));
    for (const auto &r : rows) for (const QByteArray &i : r) FExtra.append(i);
  }

  void ErrorConstant() {
    // "#REF!" followed by a cell, as in "#REF!$B$1", is the decoder's text for a reference whose
    // sheet is gone. A ")" right after it is left for the caller.
    if (QStringView(FText).mid(FPos).startsWith(QLatin1String("#REF!"), Qt::CaseInsensitive)) {
      // "#REF!$B$1": a reference whose sheet was deleted.
      const int save = FPos;
      FPos += 5;
      TPart a, b;
      if (FPos < FText.size() && FText[FPos] != QLatin1Char(')') && ParsePart(a)) {
        bool area = false;
        if (FPos < FText.size() && FText[FPos] == QLatin1Char(':')) {
          ++FPos;
          if (!ParsePart(b)) Error(QStringLiteral("引用无效"));
          area = true;
        }
        // Kept as a reference to a deleted sheet, so that its text survives.
        Byte((area ? 0x3B : 0x3A) | ClassBits());
        // The sheet pair (-1, -1) is passed for the lost sheet. Missing rows in an area default to
        // the full span 0 through 65535.
        Word(Ixti(-1, -1));
        Word(a.Row < 0 ? 0 : a.Row);
        if (area) Word(b.Row < 0 ? KRows - 1 : b.Row);
        Word(ColWord(a));
        if (area) Word(ColWord(b));
        return;
      }
      FPos = save;
    }
    // The list is tried in order, case-insensitively, and the byte is taken from XlsErrorCode.
    for (const char *e : {"#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#N/A"}) {
      if (QStringView(FText).mid(FPos).startsWith(QLatin1String(e), Qt::CaseInsensitive)) {
        FPos += int(std::strlen(e));
        Byte(0x1C);
        Byte(XlsErrorCode(QLatin1String(e)));
        return;
      }
    }
    Error(QStringLiteral("错误值无效"));
  }

  // FPos is at the "(" after the function name. Arguments are parsed at one more depth, so
  // operands inside them get reference class.
  void Function(const QString &AName) {
    const TFunctionInfo *f = FunctionByName(AName);
    int addInSheet = 0, addInName = 0;
    if (!f) {
      // Functions newer than the format travel as add-in names ("_xlfn.IFERROR"), as Excel saves them.
      if (!FContext.AddInFunction || !FContext.AddInFunction(AName, addInSheet, addInName))
        Error(QStringLiteral("函数 %1 无法写入 .xls").arg(AName));
      // The name goes first, as the call's first argument.
      Byte(0x39);
      Word(addInSheet);
      Word(addInName);
      Word(0);
    }
    ++FPos; // '('
    int argc = 0;
    ++FArgDepth;
    if (Peek(")")) ++FPos;
    else {
      for (;;) {
        SkipSpaces();
        // An empty slot between commas or before ")" writes a missing-argument token, and it still
        // counts toward argc.
        if (Peek(",") || Peek(")")) Byte(0x16); // a missing argument
        else Expression(0);
        ++argc;
        if (Peek(",")) { ++FPos; continue; }
        if (Peek(")")) { ++FPos; break; }
        Error(QStringLiteral("函数参数缺少右括号"));
      }
    }
    // The depth is lowered before choosing the call's own class. A call that is itself an argument
    // gets 0x20, and a top-level call gets 0x40.
    --FArgDepth;
    if (!f) {
      // argc + 1 counts the name operand, and it must fit in seven bits. Index 255 marks the call
      // as named by its first argument.
      if (argc + 1 > 127) Error(QStringLiteral("函数参数过多"));
      Byte(0x02 | (FArgDepth > 0 ? 0x20 : 0x40));
      Byte(argc + 1);
      Word(255);
      return;
    }
    // The count is checked against the table. "SUM()" passes only if the table allows zero
    // arguments.
    if (argc < f->MinArgs || argc > f->MaxArgs) Error(QStringLiteral("函数 %1 的参数个数不对").arg(AName));
    const int cls = FArgDepth > 0 ? 0x20 : 0x40;
    // Fixed-argument functions carry no count byte. Others write the count before the index.
    if (f->MinArgs == f->MaxArgs) {
      Byte(0x01 | cls);
      Word(f->Index);
    } else {
      Byte(0x02 | cls);
      Byte(argc);
      Word(f->Index);
    }
  }

  // The text being parsed; the caller's string must outlive the encoder.
  const QString &FText;
  const TXlsFormulaContext &FContext;
  bool FNameFormula;
  int FPos = 0;
  // Depth of function-argument nesting, which selects reference or value class for operands.
  int FArgDepth = 0;
  // FOut holds the token stream, and FExtra the array-constant values that follow it.
  QByteArray FOut, FExtra;
};

} // namespace

bool EncodeXlsFormula(const QString &AText, const TXlsFormulaContext &AContext, QByteArray &ARgce,
                      QByteArray &AExtra, QString *AError, bool ANameFormula) {
  // Surrounding whitespace and one leading "=" are removed here. Run then also skips one more "="
  // if present.
  QString text = AText.trimmed();
  if (text.startsWith(QLatin1Char('='))) text.remove(0, 1);
  TEncoder e(text, AContext, ANameFormula);
  QString error;
  if (!e.Run(ARgce, AExtra, error)) {
    // AError may be null, in which case the message is dropped and only the false result reports
    // failure.
    if (AError) *AError = error;
    return false;
  }
  return true;
}
