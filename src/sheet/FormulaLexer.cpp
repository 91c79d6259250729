/*
 * Splits A1-style formula text into tokens, one token per call to TLexer::Next, scanning left to
 * right. Text it does not recognise becomes a text token (usually one character), and
 * TokenizeFormula merges runs of these. Reference tokens carry zero-based area fields plus the
 * pieces of their sheet prefix. AppendArea and FormatReference write those tokens back as text.
 * RewriteFormulaReferences lexes again, lets a callback edit each reference, and splices the
 * rewritten references between stretches of the original text copied verbatim; NeedsQuotes decides
 * when a sheet name must be quoted.
 */
#include "sheet/FormulaLexer.h"

#include "sheet/CellTypes.h"

#include <algorithm>

namespace {

bool IsAsciiLetter(QChar A) { return (A >= u'A' && A <= u'Z') || (A >= u'a' && A <= u'z'); }
bool IsDigit(QChar A) { return A >= u'0' && A <= u'9'; }
// Characters a name, a word or an unquoted sheet name may hold.
bool IsWordChar(QChar A) {
  const char16_t u = A.unicode();
  if (u < 0x80)
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_' ||
           u == u'.' || u == u'\\' || u == u'?' || u == u'$';
  // Every character at or above 0x80 counts as a word character, so non-ASCII sheet and defined
  // names lex as one word.
  return A.isLetterOrNumber() || A == u'_' || A == u'.' || A == u'\\' || A == u'?' || A == u'$' ||
         A.unicode() >= 0x80;
}

const char16_t *const KErrors[] = {u"#NULL!", u"#DIV/0!", u"#VALUE!", u"#REF!",  u"#NAME?",
                                   u"#NUM!",  u"#N/A",    u"#GETTING_DATA",      u"#SPILL!",
                                   u"#CALC!", u"#FIELD!", u"#BLOCKED!", u"#UNKNOWN!", u"#CONNECT!",
                                   u"#BUSY!"};

// Returns the length of the first literal in KErrors that the text at APos starts with, ignoring
// case, or 0; on 0 the caller leaves the '#' as a one-character text token.
int MatchError(QStringView AText, int APos) {
  for (const char16_t *e : KErrors) {
    const QStringView ev(e);
    if (AText.mid(APos).startsWith(ev, Qt::CaseInsensitive)) return int(ev.size());
  }
  return 0;
}

// One parsed column or row part: its zero-based Value, whether a '$' preceded it, and the index
// just after it.
struct TPart {
  int Value = 0;
  bool Abs = false;
  int End = 0;
};

// "$?LETTERS" (1-3 letters, up to XFD) at APos.
bool ReadCol(QStringView AText, int APos, TPart &AOut) {
  int i = APos;
  const int n = int(AText.size());
  AOut.Abs = i < n && AText[i] == u'$';
  if (AOut.Abs) ++i;
  int col = 0, k = 0;
  while (i < n && IsAsciiLetter(AText[i])) {
    // A fourth letter fails the read, so a word like "Sheet1" is never taken for a cell.
    if (++k > 3) return false;
    // Masking 0x20 upper-cases an ASCII letter; "AB" gives 1*26+2 = 28, stored as Value 27, and
    // "XFD" gives 16384.
    col = col * 26 + ((AText[i].unicode() & ~0x20) - u'A' + 1); // ASCII letter, either case
    ++i;
  }
  if (k == 0 || col > KMaxCols) return false;
  AOut.Value = col - 1;
  AOut.End = i;
  return true;
}

// "$?DIGITS" (1 to 1048576) at APos.
bool ReadRow(QStringView AText, int APos, TPart &AOut) {
  int i = APos;
  const int n = int(AText.size());
  AOut.Abs = i < n && AText[i] == u'$';
  if (AOut.Abs) ++i;
  qint64 row = 0;
  int k = 0;
  while (i < n && IsDigit(AText[i])) {
    // More than seven digits fail here, before the range test, so row cannot grow large enough to
    // overflow.
    if (++k > 7) return false;
    row = row * 10 + (AText[i].unicode() - u'0');
    ++i;
  }
  // Row 0 is rejected, so "A0" is not a reference.
  if (k == 0 || row < 1 || row > KMaxRows) return false;
  AOut.Value = int(row - 1);
  AOut.End = i;
  return true;
}

// A reference must not run into more word characters, '(' (a function call), '[' (a table) or '!'
// (a sheet prefix); "A1!B2" therefore does not read A1 as a cell.
bool EndsRef(QStringView AText, int APos) {
  return APos >= AText.size() || (!IsWordChar(AText[APos]) && AText[APos] != u'(' && AText[APos] != u'[' &&
                                  AText[APos] != u'!');
}

bool ReadCell(QStringView AText, int APos, TPart &ACol, TPart &ARow) {
  return ReadCol(AText, APos, ACol) && ReadRow(AText, ACol.End, ARow);
}

// An area (cell, cell:cell, col:col, row:row) at APos; fills the token's area fields and returns
// the end, or -1.
int ReadArea(QStringView AText, int APos, TFormulaToken &AToken) {
  // Tries a cell first, then "A:C" columns, then "1:3" rows. If the half after ':' fails, as in
  // "A1:B", only the first cell is taken and the ':' is left for the next token.
  const int n = int(AText.size());
  TPart c1, r1, c2, r2;
  if (ReadCell(AText, APos, c1, r1) && EndsRef(AText, r1.End)) {
    AToken.Col1 = AToken.Col2 = c1.Value;
    AToken.Row1 = AToken.Row2 = r1.Value;
    AToken.AbsCol1 = AToken.AbsCol2 = c1.Abs;
    AToken.AbsRow1 = AToken.AbsRow2 = r1.Abs;
    AToken.Form = TRefForm::rfCell;
    if (r1.End < n && AText[r1.End] == u':' && ReadCell(AText, r1.End + 1, c2, r2) && EndsRef(AText, r2.End)) {
      AToken.Form = TRefForm::rfArea;
      AToken.Col2 = c2.Value;
      AToken.Row2 = r2.Value;
      AToken.AbsCol2 = c2.Abs;
      AToken.AbsRow2 = r2.Abs;
      return r2.End;
    }
    return r1.End;
  }
  if (ReadCol(AText, APos, c1) && c1.End < n && AText[c1.End] == u':' && ReadCol(AText, c1.End + 1, c2) &&
      EndsRef(AText, c2.End)) {
    AToken.Form = TRefForm::rfColumns;
    AToken.Col1 = c1.Value;
    AToken.Col2 = c2.Value;
    AToken.AbsCol1 = c1.Abs;
    AToken.AbsCol2 = c2.Abs;
    return c2.End;
  }
  if (ReadRow(AText, APos, r1) && r1.End < n && AText[r1.End] == u':' && ReadRow(AText, r1.End + 1, r2) &&
      EndsRef(AText, r2.End)) {
    AToken.Form = TRefForm::rfRows;
    AToken.Row1 = r1.Value;
    AToken.Row2 = r2.Value;
    AToken.AbsRow1 = r1.Abs;
    AToken.AbsRow2 = r2.Abs;
    return r2.End;
  }
  return -1;
}

int ReadWord(QStringView AText, int APos) {
  int j = APos;
  while (j < AText.size() && IsWordChar(AText[j])) ++j;
  return j;
}

// A bracketed group starting at APos ('['), nested brackets included; returns the end.
int ReadBrackets(QStringView AText, int APos) {
  // Counts bracket depth and returns the index after the bracket that closes the first one;
  // "Table1[[#Headers],[A]]" goes 1,2,1,2,1,0. An apostrophe makes the next character literal, and
  // unbalanced text runs to the end.
  int depth = 0;
  const int n = int(AText.size());
  for (int j = APos; j < n; ++j) {
    const QChar c = AText[j];
    if (c == u'\'' && j + 1 < n) { ++j; continue; } // escaped character inside a table reference
    if (c == u'[') ++depth;
    else if (c == u']' && --depth == 0) return j + 1;
  }
  return n;
}

// An exponent is taken only when a digit follows 'e' and its optional sign, so "1e" stops before
// the 'e'.
int ReadNumber(QStringView AText, int APos) {
  const int n = int(AText.size());
  int j = APos;
  while (j < n && IsDigit(AText[j])) ++j;
  if (j < n && AText[j] == u'.') {
    ++j;
    while (j < n && IsDigit(AText[j])) ++j;
  }
  if (j < n && (AText[j] == u'e' || AText[j] == u'E')) {
    int k = j + 1;
    if (k < n && (AText[k] == u'+' || AText[k] == u'-')) ++k;
    if (k < n && IsDigit(AText[k])) {
      while (k < n && IsDigit(AText[k])) ++k;
      j = k;
    }
  }
  return j;
}

class TLexer {
public:
  explicit TLexer(QStringView AText) : FText(AText), FN(int(AText.size())) {}

  // Each call resets the token and reads one token at FPos; the default is a one-character text
  // token. Returns false at the end of the text.
  bool Next(TFormulaToken &AToken) {
    if (FPos >= FN) return false;
    AToken = TFormulaToken();
    AToken.Start = FPos;
    const QChar ch = FText[FPos];
    int end = FPos + 1;
    if (ch == u'"') {
      AToken.Kind = TFormulaTokenKind::ftkString;
      end = ReadQuoted(FPos, u'"');
    } else if (ch == u'#') {
      const int len = MatchError(FText, FPos);
      if (len) {
        AToken.Kind = TFormulaTokenKind::ftkError;
        end = FPos + len;
      }
    } else if (ch == u'\'') {
      // A quoted text is a sheet prefix only when '!' follows the closing quote. For "'My
      // sheet'!A1", close is 10 and the inner text is mid(1, 8), "My sheet".
      const int close = ReadQuoted(FPos, u'\'');
      if (close < FN && FText[close] == u'!') {
        QString inner = FText.mid(FPos + 1, close - FPos - 2).toString();
        inner.replace(QStringLiteral("''"), QStringLiteral("'"));
        SplitPrefix(inner, AToken);
        end = AfterPrefix(close + 1, AToken);
      } else {
        end = close; // a stray quoted text: keep as it is
      }
    } else if (ch == u'[') {
      // "[1]Sheet1!A1" is an external prefix: the brackets must hold something, and a word and '!'
      // must follow them. Anything else, such as "[@Col]", is a structured reference.
      const int close = ReadBrackets(FText, FPos);
      const int word = ReadWord(FText, close);
      if (word < FN && FText[word] == u'!' && close > FPos + 1) {
        AToken.Book = FText.mid(FPos + 1, close - FPos - 2).toString();
        AToken.HasSheet = true;
        AToken.Sheet = FText.mid(close, word - close).toString();
        end = AfterPrefix(word + 1, AToken);
      } else {
        AToken.Kind = TFormulaTokenKind::ftkStructured;
        end = close;
      }
    } else if (IsWordChar(ch) && ch != u'?') {
      end = Word(AToken);
    }
    AToken.Length = end - AToken.Start;
    FPos = end;
    return true;
  }

private:
  // Returns the index after the closing quote; a doubled quote is literal, and an unterminated
  // quote runs to the end.
  int ReadQuoted(int APos, QChar AQuote) const {
    int j = APos + 1;
    while (j < FN) {
      if (FText[j] == AQuote) {
        if (j + 1 < FN && FText[j + 1] == AQuote) { j += 2; continue; }
        return j + 1;
      }
      ++j;
    }
    return FN;
  }

  // "[Book]Sheet", "Sheet1:Sheet3" or "Sheet" (already unquoted) into the token.
  static void SplitPrefix(const QString &AInner, TFormulaToken &AToken) {
    // "[Book]Sheet1:Sheet3" gives Book "Book", Sheet "Sheet1" and LastSheet "Sheet3". Only the
    // brackets are dropped, so text before '[' stays in Book.
    QString rest = AInner;
    const int open = rest.indexOf(u'['), close = rest.indexOf(u']');
    if (open >= 0 && close > open) {
      AToken.Book = rest.left(close + 1).remove(open, 1);
      AToken.Book.chop(1);
      rest = rest.mid(close + 1);
    }
    const int colon = rest.indexOf(u':');
    // A colon at index 0 does not split the name.
    if (colon > 0) {
      AToken.Sheet = rest.left(colon);
      AToken.LastSheet = rest.mid(colon + 1);
    } else {
      AToken.Sheet = rest;
    }
    AToken.HasSheet = true;
  }

  // What follows "prefix!" at APos: an area, #REF!, or a name.
  int AfterPrefix(int APos, TFormulaToken &AToken) const {
    // The prefix is counted from the token start through the '!'.
    AToken.PrefixLength = APos - AToken.Start;
    const int end = ReadArea(FText, APos, AToken);
    if (end >= 0) {
      AToken.Kind = TFormulaTokenKind::ftkReference;
      return end;
    }
    if (FText.mid(APos).startsWith(u"#REF!", Qt::CaseInsensitive)) {
      AToken.Kind = TFormulaTokenKind::ftkReference;
      AToken.RefError = true;
      return APos + 5;
    }
    const int word = ReadWord(FText, APos);
    AToken.Kind = TFormulaTokenKind::ftkName;
    if (word < FN && FText[word] == u'(') AToken.Kind = TFormulaTokenKind::ftkFunction;
    // A prefixed table reference keeps the name kind, but the token reaches past its brackets.
    if (word < FN && FText[word] == u'[') return ReadBrackets(FText, word); // Book!Table[...]
    return word;
  }

  // The order matters: a sheet prefix is tested before an area. Words that start with a digit or
  // '.' skip the prefix, function and table tests and can only be an area or a number.
  int Word(TFormulaToken &AToken) {
    const int start = FPos;
    const int word = ReadWord(FText, start);
    const bool digitStart = IsDigit(FText[start]) || FText[start] == u'.';
    if (!digitStart && word < FN && FText[word] == u'!') {
      AToken.HasSheet = true;
      AToken.Sheet = FText.mid(start, word - start).toString();
      return AfterPrefix(word + 1, AToken);
    }
    if (!digitStart && word < FN && FText[word] == u':') {
      // 3-D prefix "Sheet1:Sheet3!" (an area "A1:B2" has no '!' after its second half).
      const int word2 = ReadWord(FText, word + 1);
      // Needs a non-empty second word followed by '!'; "A1:B2" fails this and is read below as an
      // area.
      if (word2 > word + 1 && word2 < FN && FText[word2] == u'!') {
        AToken.HasSheet = true;
        AToken.Sheet = FText.mid(start, word - start).toString();
        AToken.LastSheet = FText.mid(word + 1, word2 - word - 1).toString();
        return AfterPrefix(word2 + 1, AToken);
      }
    }
    if (!digitStart && word < FN && FText[word] == u'(') {
      AToken.Kind = TFormulaTokenKind::ftkFunction;
      return word;
    }
    if (!digitStart && word < FN && FText[word] == u'[') {
      AToken.Kind = TFormulaTokenKind::ftkStructured;
      return ReadBrackets(FText, word);
    }
    // Read from the word's start, not its end, because the word in "A1:B2" stops at the ':'.
    const int area = ReadArea(FText, start, AToken);
    if (area >= 0) {
      AToken.Kind = TFormulaTokenKind::ftkReference;
      return area;
    }
    if (digitStart) {
      AToken.Kind = TFormulaTokenKind::ftkNumber;
      // At least one character is consumed, so the lexer always advances.
      return qMax(start + 1, ReadNumber(FText, start));
    }
    // Anything else, such as TRUE or a defined name.
    AToken.Kind = TFormulaTokenKind::ftkName;
    return word;
  }

  QStringView FText;
  int FN;
  int FPos = 0;
};

// Quotes are needed for an empty name, a leading digit or '.', any character other than a letter,
// a digit, '_' or '.', and any name that reads as a reference.
bool NeedsQuotes(const QString &AName) {
  if (AName.isEmpty()) return true;
  if (IsDigit(AName[0]) || AName[0] == u'.') return true;
  for (QChar c : AName)
    if (!(c.isLetterOrNumber() || c == u'_' || c == u'.')) return true;
  // Names that read as a reference (A1, XFD100, R1C1, R, C) must be quoted.
  TPart col, row;
  if (ReadCol(AName, 0, col) && ReadRow(AName, col.End, row) && row.End == AName.size()) return true;
  const QString up = AName.toUpper();
  if (up == u"R" || up == u"C") return true;
  int i = 0;
  // Catches R1C1 forms such as "R2C3", "RC" and "R2C".
  if (i < up.size() && up[i] == u'R') {
    ++i;
    while (i < up.size() && IsDigit(up[i])) ++i;
    if (i < up.size() && up[i] == u'C') {
      ++i;
      while (i < up.size() && IsDigit(up[i])) ++i;
      if (i == up.size()) return true;
    }
  }
  return false;
}

void AppendCol(QString &AOut, int ACol, bool AAbs) {
  char16_t buf[4];
  int n = 0;
  // Bijective base 26, with letters produced last first. For column 27, c = 28 gives 'B', then c =
  // 1 gives 'A', and the reversed output is "AB".
  for (int c = ACol + 1; c > 0; c = (c - 1) / 26) buf[n++] = char16_t(u'A' + (c - 1) % 26);
  if (AAbs) AOut += u'$';
  while (n > 0) AOut += QChar(buf[--n]);
}

void AppendRow(QString &AOut, int ARow, bool AAbs) {
  char16_t buf[8];
  int n = 0;
  // Writes ARow+1 in decimal, digits last first; eight slots cover seven digits.
  for (int r = ARow + 1; r > 0; r /= 10) buf[n++] = char16_t(u'0' + r % 10);
  if (AAbs) AOut += u'$';
  while (n > 0) AOut += QChar(buf[--n]);
}

// The area part of a reference (no prefix).
void AppendArea(QString &AOut, const TFormulaToken &AToken) {
  // A #REF! area is written the same way whatever its Form.
  if (AToken.RefError) {
    AOut += QLatin1String("#REF!");
    return;
  }
  switch (AToken.Form) {
  case TRefForm::rfCell:
    AppendCol(AOut, AToken.Col1, AToken.AbsCol1);
    AppendRow(AOut, AToken.Row1, AToken.AbsRow1);
    break;
  case TRefForm::rfArea:
    AppendCol(AOut, AToken.Col1, AToken.AbsCol1);
    AppendRow(AOut, AToken.Row1, AToken.AbsRow1);
    AOut += u':';
    AppendCol(AOut, AToken.Col2, AToken.AbsCol2);
    AppendRow(AOut, AToken.Row2, AToken.AbsRow2);
    break;
  case TRefForm::rfColumns:
    AppendCol(AOut, AToken.Col1, AToken.AbsCol1);
    AOut += u':';
    AppendCol(AOut, AToken.Col2, AToken.AbsCol2);
    break;
  case TRefForm::rfRows:
    AppendRow(AOut, AToken.Row1, AToken.AbsRow1);
    AOut += u':';
    AppendRow(AOut, AToken.Row2, AToken.AbsRow2);
    break;
  }
}

} // namespace

// In "SUM(A1)+1" the tokens are SUM (function), "(" (text), A1 (reference), ")+" (one merged text)
// and 1 (number).
std::vector<TFormulaToken> TokenizeFormula(QStringView AFormula) {
  std::vector<TFormulaToken> out;
  TLexer lexer(AFormula);
  TFormulaToken t;
  while (lexer.Next(t)) {
    // Runs of plain text stay one token.
    if (t.Kind == TFormulaTokenKind::ftkText && !out.empty() && out.back().Kind == TFormulaTokenKind::ftkText)
      out.back().Length += t.Length;
    else
      out.push_back(t);
  }
  return out;
}

QString QuoteSheetName(const QString &AName) {
  if (!NeedsQuotes(AName)) return AName;
  QString q = AName;
  q.replace(QStringLiteral("'"), QStringLiteral("''"));
  // "It's" becomes "'It''s'".
  return u'\'' + q + u'\'';
}

QString FormatReference(const TFormulaToken &AToken) {
  QString out;
  if (AToken.HasSheet) {
    QString sheets = AToken.Sheet;
    // A 3-D range is joined before quoting, so one pair of quotes encloses both sheets: "'Sheet
    // 1:Sheet3'!".
    if (!AToken.LastSheet.isEmpty()) sheets += u':' + AToken.LastSheet;
    const bool quote = NeedsQuotes(AToken.Sheet) || (!AToken.LastSheet.isEmpty() && NeedsQuotes(AToken.LastSheet));
    if (!AToken.Book.isEmpty()) {
      const bool plainBook = !AToken.Book.isEmpty() && std::all_of(AToken.Book.begin(), AToken.Book.end(),
                                                                  [](QChar c) { return IsDigit(c); });
      QString full = u'[' + AToken.Book + u']' + sheets;
      // With a book, "[Book]Sheets" is quoted as a whole unless the book is all digits and the
      // sheets need no quotes: "[1]Sheet1!A1" versus "'[Data.xlsx]Sheet1'!A1".
      if (quote || !plainBook) {
        full.replace(QStringLiteral("'"), QStringLiteral("''"));
        full = u'\'' + full + u'\'';
      }
      out += full;
    } else if (quote) {
      QString q = sheets;
      q.replace(QStringLiteral("'"), QStringLiteral("''"));
      out += u'\'' + q + u'\'';
    } else {
      out += sheets;
    }
    out += u'!';
  }
  AppendArea(out, AToken);
  return out;
}

QString RewriteFormulaReferences(const QString &AFormula, const std::function<bool(TFormulaToken &)> &AEdit) {
  TLexer lexer(AFormula);
  TFormulaToken t;
  QString out;
  int copied = 0; // text before this index is in out already
  bool changed = false;
  while (lexer.Next(t)) {
    if (t.Kind != TFormulaTokenKind::ftkReference) continue;
    // AEdit may change t, so the splice positions come from this copy.
    const TFormulaToken original = t;
    if (!AEdit(t)) continue;
    if (!changed) {
      out.reserve(AFormula.size() + 16);
      changed = true;
    }
    // Copies the untouched text between the previous reference and this one.
    out += QStringView(AFormula).mid(copied, original.Start - copied);
    // A prefix whose sheets did not change is written as it was (quotes and all).
    if (!t.HasSheet) {
      AppendArea(out, t);
    } else if (original.HasSheet && t.Sheet == original.Sheet && t.LastSheet == original.LastSheet &&
               t.Book == original.Book) {
      // A prefix whose sheets and book are unchanged is copied as written, keeping its quotes and
      // spelling.
      out += QStringView(AFormula).mid(original.Start, original.PrefixLength);
      AppendArea(out, t);
    } else {
      out += FormatReference(t);
    }
    copied = original.Start + original.Length;
  }
  // When no edit was accepted, the input is returned without building a new string.
  if (!changed) return AFormula;
  out += QStringView(AFormula).mid(copied);
  return out;
}
