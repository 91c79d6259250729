#pragma once
// The one reader of formula texts (A1 style, as workbook files store them, without the leading
// '='). It splits a formula into tokens and recognises references with their sheet prefixes
// (plain, quoted, 3-D, external), so every place that moves or renames references (filling shared
// formulas, paste, column insert and delete, sheet copy) reads formulas the same way.
//
// Usage:
//   for (const TFormulaToken &t : TokenizeFormula(u"SUM('My sheet'!A1:B2)+Table1[Qty]"))
//     if (t.Kind == TFormulaTokenKind::ftkReference) ... t.Sheet == "My sheet", t.Row1 == 0 ...
//   QString moved = RewriteFormulaReferences(text, [](TFormulaToken &ARef) { ...; return true; });
//
// Caveats: function and defined names are not resolved; R1C1 texts are not read (files store A1).
// Anything the lexer does not understand passes through as text, so rewriting never loses it.

#include <QString>
#include <QStringView>
#include <functional>
#include <vector>

enum class TFormulaTokenKind {
  ftkText,       // operators, separators, blanks, parentheses, braces
  ftkString,     // "..." with "" inside
  ftkError,      // #REF!, #N/A, ...
  ftkNumber,
  ftkFunction,   // a name directly followed by '('
  ftkName,       // a defined name, TRUE/FALSE, or a name with a sheet prefix
  ftkReference,  // a cell, an area, whole columns or whole rows, with its prefix if any
  ftkStructured  // a table reference: Table1[Col], [@Col], Table1[[#Headers],[A]:[B]]
};

enum class TRefForm { rfCell, rfArea, rfColumns, rfRows };

struct TFormulaToken {
  TFormulaTokenKind Kind = TFormulaTokenKind::ftkText;
  int Start = 0, Length = 0; // in the formula text
  // ---- references (and prefixed names): the prefix
  bool HasSheet = false;  // a sheet prefix is written ("Sheet1!", "'A b'!", "[1]Sheet1!")
  QString Sheet;          // unquoted sheet name; for a 3-D reference the first sheet
  QString LastSheet;      // 3-D reference ("Sheet1:Sheet3!A1"): the last sheet, else empty
  QString Book;           // external book index or name inside [], empty for this workbook
  int PrefixLength = 0;   // characters of the prefix as written, '!' included
  // ---- references: the area, zero-based
  TRefForm Form = TRefForm::rfCell;
  int Row1 = 0, Col1 = 0, Row2 = 0, Col2 = 0; // rfColumns: rows unused; rfRows: columns unused
  bool AbsRow1 = false, AbsCol1 = false, AbsRow2 = false, AbsCol2 = false;
  bool RefError = false; // the area part is #REF! ("Sheet1!#REF!")
};

std::vector<TFormulaToken> TokenizeFormula(QStringView AFormula);

// Writes a sheet name as a formula prefix needs it: quoted when it is not a plain name
// ("'My sheet'", "'2024'", "Sheet1").
QString QuoteSheetName(const QString &AName);
// The text of a reference token as it should be written (prefix included); a token with
// RefError writes "#REF!" in place of its area.
QString FormatReference(const TFormulaToken &AToken);

// Calls AEdit for every reference token; when it returns true the token is written anew from the
// (changed) token, otherwise kept as it was. Everything else is copied unchanged.
QString RewriteFormulaReferences(const QString &AFormula, const std::function<bool(TFormulaToken &)> &AEdit);
