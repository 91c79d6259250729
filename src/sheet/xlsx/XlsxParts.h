#pragma once
// The per-part readers and writers of the .xlsx package (relationships, content types, workbook,
// shared strings, styles, worksheets, comments). XlsxReader and XlsxWriter drive them; the
// package itself (XlsxPackage) is the only piece that touches the ZIP archive.

#include "sheet/StringTable.h"
#include "sheet/xlsx/XlsxExtras.h"
#include "sheet/xlsx/XlsxPackage.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <vector>

namespace pugi { class xml_node; }

class TWorkbook;
class TSheet;
class TStringTable;
class TStyleTable;
class TXmlWriter;
struct TFont;
class TProgressSink;

// ---- relationships (XlsxRelationships.cpp)
std::vector<TXlsxRelationship> ReadRelationships(const QByteArray &AXml, const QString &APart,
                                                 const QString &AFile);
QByteArray WriteRelationships(const std::vector<TXlsxRelationship> &ARels);
// The target text that names ATargetPart from ASourcePart.
QString RelativeTarget(const QString &ASourcePart, const QString &ATargetPart);
// True when the relationship type ends in "/" + ASuffix (transitional and strict alike).
bool RelTypeIs(const QString &AType, const char *ASuffix);
// Hands out relationship ids ("rIdN") that none of the given relationships uses yet.
class TRelIdPool {
public:
  explicit TRelIdPool(const std::vector<TXlsxRelationship> &ARels = {});
  void Reserve(const QString &AId) { FUsed.insert(AId); }
  QString Take();

private:
  QSet<QString> FUsed;
  int FNext = 1;
};

// ---- content types (XlsxRelationships.cpp)
void ReadContentTypes(const QByteArray &AXml, TXlsxWorkbookExtras &AExtras, const QString &AFile);
QByteArray WriteContentTypes(const QHash<QString, QString> &ADefaults,
                             const std::vector<std::pair<QString, QString>> &AOverrides);

// ---- workbook part (XlsxWorkbookPart.cpp)
struct TXlsxSheetEntry {
  QString Name, RelId, State;
  int SheetId = 0;
};
void ReadWorkbookPart(const QByteArray &AXml, TWorkbook &AWorkbook,
                      std::vector<TXlsxSheetEntry> &ASheets, bool &AStrict, int &AActiveTab, const QString &APart,
                      const QString &AFile);
// ASheetRefs: per sheet its relationship id and sheetId, in workbook order.
QByteArray WriteWorkbookPart(const TWorkbook &AWorkbook, const QByteArray &AOriginal,
                             const std::vector<std::pair<QString, int>> &ASheetRefs);

// ---- shared strings (XlsxSharedStrings.cpp)
// Parts up to AInOnePieceUpTo bytes (default: a few tens of MB) are parsed in one piece, larger ones
// streamed; both give the same table.
void ReadSharedStrings(const TZipReader &AZip, const QString &APart, TStringTable &AStrings,
                       qint64 AInOnePieceUpTo = -1);
// Stops the read with TLimitExceededError when ABytes of text (the string table's and what else a
// reader holds) exceed the workbook's text budget (MaxTextBytesPerWorkbook).
void CheckTextBudget(qint64 ABytes, const QString &AFile, const QString &APart);
// Writes the entries AUsed lists (in that order).
TZipWriter::TProducer SharedStringsProducer(const TStringTable &AStrings, std::vector<int> AUsed,
                                            long long ARefCount);

// ---- rich text runs (XlsxRichText.cpp): the inner XML of an <si> or comment text to runs, and
// runs written as <r> elements.
std::vector<TRichRun> ReadXlsxRichRuns(const QByteArray &AInnerXml);
void AppendXlsxRichRuns(QByteArray &AOut, QStringView AText, const std::vector<TRichRun> &ARuns);

// ---- tables (XlsxTables.cpp): table parts whose column names must follow changed header cells,
// by lower-case part name, with their new bytes.
QHash<QString, QByteArray> SyncedTableParts(const TWorkbook &AWorkbook);
// The tables of the workbook's sheets as the formula calculator needs them.
struct TTableInfo {
  QString Name;         // displayName
  int Sheet = 0;
  TCellRange Ref;       // the whole table, headers and totals included
  int HeaderRows = 1, TotalsRows = 0;
  QStringList Columns;  // names, left to right
};
std::vector<TTableInfo> WorkbookTables(const TWorkbook &AWorkbook);

// ---- styles (XlsxStyles.cpp)
// A <font> or <rPr> element.
TFont ReadXlsxFont(const pugi::xml_node &ANode);
// A <color> element (rgb, theme, indexed or auto, with its tint); unset for a missing node.
struct TColor;
TColor ReadXlsxColor(const pugi::xml_node &ANode);
void ReadStyles(const QByteArray &AXml, TStyleTable &AStyles, const QString &APart,
                const QString &AFile);
QByteArray WriteStyles(const TStyleTable &AStyles, const QByteArray &AOriginal);
// A font's children in the order Excel requires: as <font> in the styles part (name element
// "name"), or as a rich-text run's <rPr> (name element "rFont").
void WriteXlsxFont(TXmlWriter &W, const TFont &AFont, const char *AElement, const char *ANameElement);

// ---- worksheets (XlsxSheetPart.cpp)
// Pending hyperlinks carry the relationship id until the sheet's relationships are known.
struct TXlsxPendingLink {
  THyperlink Link;
  QString RelId;
};
// What the sheets of one workbook share while they are read.
struct TXlsxSheetReadContext {
  int SharedStringCount = 0; // entries of the shared-string part (t="s" indexes below this)
  int CellFormatCount = 1;   // cell formats of the styles part (s="" indexes below this)
  qint64 CellsLeft = 0;      // cell budget left for the workbook (rows count as cells)
  qint64 TextBytes = 0;      // text held beside the string table: formulas, XML kept as it is
  // The rows go through the streaming XML parser instead of the in-place row scanner: slower, the
  // reference reading the scanner is held equal to.
  bool StreamRows = false;
};
void ReadWorksheet(const TZipReader &AZip, const QString &APart, TSheet &ASheet,
                   TXlsxSheetExtras &AExtras, std::vector<TXlsxPendingLink> &ALinks,
                   TXlsxSheetReadContext &AContext, const std::function<void(qint64)> &AOnBytes);
// Receives a worksheet's rows as VisitWorksheetCells reads them.
class TXlsxCellVisitor {
public:
  virtual ~TXlsxCellVisitor() = default;
  // A row ReadWorksheet would store (it has cells, a style or other attributes), with its cells
  // in column order as it would store them: value, type and style, but no formula — a formula
  // cell only answers HasFormula() (texts of inline, formula-result and error cells are in the
  // workbook's string table).
  virtual void Row(int ARow, const TCellRecord *ACells, int ACount) = 0;
  // False when the numbers of cells with style AStyle are of no interest: such a cell then comes
  // as a number 0 whatever its text holds (the text is not parsed).
  virtual bool WantsNumbers(int AStyle) { (void)AStyle; return true; }
};
// Reads a worksheet as ReadWorksheet does (the same cutting into row chunks, parsing, attribute
// decoding, checks, errors and cell budget; everything outside the rows goes into ASheet), but
// hands each stored row to AVisitor in order instead of storing it. Returns false, and
// stops, at the first row or cell out of ascending order: what was visited is then not in the
// sheet's order, and the part must be read with ReadWorksheet (from the budget as it was).
bool VisitWorksheetCells(const TZipReader &AZip, const QString &APart, TSheet &ASheet,
                         TXlsxSheetExtras &AExtras, TXlsxSheetReadContext &AContext,
                         TXlsxCellVisitor &AVisitor);
// Everything the sheet writer needs besides the sheet.
struct TXlsxSheetWriteContext {
  const std::vector<int> *StringMap = nullptr; // old string index -> new index
  QString LegacyDrawingRelId;                  // regenerated VML drawing ("" when none)
  bool DropVml = false;                        // the comments are gone: drop their drawing
  bool Active = false;                         // the workbook's active sheet
  std::vector<QString> HyperlinkRelIds;        // per hyperlink, "" for internal ones
};
TZipWriter::TProducer WorksheetProducer(const TSheet &ASheet, const TXlsxSheetExtras *AExtras,
                                        TXlsxSheetWriteContext AContext);

// ---- conditional formats (XlsxConditionalFormats.cpp): null when the sheet has none.
struct TSheetCondFormats;
std::shared_ptr<const TSheetCondFormats> ReadXlsxConditionalFormats(const TSheet &ASheet);

// ---- drawings (XlsxDrawings.cpp): pictures, shapes and charts of a worksheet.
struct TDrawingObject;
std::vector<TDrawingObject> ReadXlsxDrawings(const TSheet &ASheet);

// ---- comments (XlsxComments.cpp)
void ReadComments(const QByteArray &AXml, TSheet &ASheet, const QString &APart, const QString &AFile);
void ReadVmlCommentAltTexts(const QByteArray &AVml, TSheet &ASheet);
QByteArray WriteComments(const TSheet &ASheet);
// The legacy drawing for the sheet's comment boxes. AOriginal empty: a new drawing whose shape
// ids are in block ABlock (ids ABlock*1024+1...); otherwise the original with its comment boxes
// brought in line with the comments and every other shape (form controls) kept.
QByteArray WriteCommentsVml(const TSheet &ASheet, const QByteArray &AOriginal, int ABlock);
// True when a legacy drawing holds shapes other than comment boxes.
bool VmlHasOtherShapes(const QByteArray &AVml);
