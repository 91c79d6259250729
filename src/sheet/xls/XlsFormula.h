#pragma once
// Excel 97-2003 formula tokens: decoding a parsed expression into formula text ("SUM(A1:B2)",
// "Sheet2!$A$1*2", "IF(A1>0,\"正\",\"负\")") and compiling formula text back into tokens.
//
// Usage:
//   TXlsFormulaContext ctx;  ctx.SheetNames = {...};  ctx.ExternSheets = {...};
//   std::optional<QString> text = DecodeXlsFormula(rgce, cce, extra, extraLen, row, col, false, ctx);
//   QByteArray rgce, extra;
//   if (!EncodeXlsFormula("SUM(A1:A3)", ctx, rgce, extra, &error)) ...   // cached value instead
//
// Caveats: text uses the English function names and ',' as separator, as .xlsx stores it; whole
// columns and rows (A1:A65536, A1:IV1) are written as "A:A" and "1:1". Spaces in formula text are
// not kept. The encoder knows the worksheet functions of Excel 97-2003; newer ones fail.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

struct TXlsSupBook {
  enum TKind { sbInternal, sbExternal, sbAddIn, sbOther };
  TKind Kind = sbOther;
  QString FileName;
  QStringList SheetNames;
  QStringList ExternNames; // EXTERNNAME records after it, in order
};

struct TXlsExternSheet {
  int SupBook = 0;
  int First = 0, Last = 0; // sheet indices (0xFFFE: workbook level, 0xFFFF: deleted)
};

struct TXlsFormulaContext {
  QStringList SheetNames;                  // every sheet, in BOUNDSHEET order
  std::vector<TXlsExternSheet> ExternSheets;
  std::vector<TXlsSupBook> SupBooks;
  QStringList Names;                       // NAME records, in order (a name token is 1-based)
  // Encoding: index of the EXTERNSHEET entry for sheets First..Last (adds one when needed), and of
  // a defined name by its text (-1 when unknown; 0-based).
  std::function<int(int, int)> ExternSheetIndex;
  std::function<int(const QString &)> NameIndex;
  // Encoding: an add-in or macro function the built-in table lacks (EOMONTH, a VBA function):
  // its EXTERNSHEET entry and 1-based external name index; false when not allowed.
  std::function<bool(const QString &, int &, int &)> AddInFunction;
};

// Formula text (without '=') of the tokens, references relative to ARow/ACol where the tokens are
// relative (shared formulas, names: ARelative). Nullopt when the tokens are malformed or use
// something that has no text form.
std::optional<QString> DecodeXlsFormula(const std::uint8_t *ARgce, int ACce, const std::uint8_t *AExtra,
                                        int AExtraLen, int ARow, int ACol, bool ARelative,
                                        const TXlsFormulaContext &AContext);

// Compiles formula text (with or without '=') into tokens and their extra data. ANameFormula
// writes every reference with a sheet (3-D), as defined names need. False with a reason when the
// text cannot be compiled.
bool EncodeXlsFormula(const QString &AText, const TXlsFormulaContext &AContext, QByteArray &ARgce,
                      QByteArray &AExtra, QString *AError = nullptr, bool ANameFormula = false);

// Name of a built-in function by its number (empty when unknown).
QString XlsFunctionName(int AIndex);

// Excel's error code of "#N/A" etc. (-1 when not an error text) and back.
int XlsErrorCode(const QString &AText);
QString XlsErrorText(int ACode);
