// The worksheet writer: the sheet part is produced in chunks while the archive is written, rows
// from the compact store, everything the reader kept as raw XML in its original position, and
// sections the model owns at their place in Excel's element order.

#include "sheet/xlsx/XlsxParts.h"

#include "sheet/FormulaShift.h"
#include "sheet/Workbook.h"
#include "sheet/xlsx/XlsxXml.h"

#include <charconv>
#include <cmath>
#include <cstring>

void AppendXlsxText(QByteArray &AOut, QStringView AText); // XlsxSharedStrings.cpp

namespace {

// Transitional main namespace. Root attributes from strict files are rewritten to it, and it
// becomes the default namespace when the root declares none.
const char *const KMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// Relationships namespace bound to the r prefix, which the r:id attributes on hyperlink and
// legacyDrawing need.
const char *const KRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Children of <worksheet> in the order Excel requires.
const char *const KSheetOrder[] = {
    "sheetPr", "dimension", "sheetViews", "sheetFormatPr", "cols", "sheetData", "sheetCalcPr",
    "sheetProtection", "protectedRanges", "scenarios", "autoFilter", "sortState", "dataConsolidate",
    "customSheetViews", "mergeCells", "phoneticPr", "conditionalFormatting", "dataValidations",
    "hyperlinks", "printOptions", "pageMargins", "pageSetup", "headerFooter", "rowBreaks",
    "colBreaks", "customProperties", "cellWatches", "ignoredErrors", "smartTags", "drawing",
    "legacyDrawing", "legacyDrawingHF", "drawingHF", "picture", "oleObjects", "controls",
    "webPublishItems", "tableParts", "extLst"};

// Position of AName in KSheetOrder, found by a linear scan, or -1 for a name outside the table,
// such as mc:AlternateContent.
int SheetRank(const QByteArray &AName) {
  for (int i = 0; i < int(std::size(KSheetOrder)); ++i)
    if (AName == KSheetOrder[i]) return i;
  return -1;
}

void AppendInt(QByteArray &AOut, long long AValue) {
  // Twenty-four characters hold any long long in decimal, so to_chars has room for every value.
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, AValue);
  AOut.append(buf, r.ptr - buf);
}

// Writes the A1 reference of a zero-based row and column: the column as base-26 letters with no
// zero digit, then the one-based row. Example: ACol 27 gives c 28, so the first letter is 'A' + 27
// % 26 = 'B'; c becomes 27 / 26 = 1, which gives 'A'. Reversed, that is "AB", and ARow 4 makes
// "AB5".
void AppendCellRef(QByteArray &AOut, int ARow, int ACol) {
  char buf[16];
  int n = 0;
  char letters[4];
  int c = ACol + 1;
  while (c > 0) {
    letters[n++] = char('A' + (c - 1) % 26);
    c = (c - 1) / 26;
  }
  int k = 0;
  while (n > 0) buf[k++] = letters[--n];
  const auto r = std::to_chars(buf + k, buf + sizeof buf, ARow + 1);
  AOut.append(buf, r.ptr - buf);
}

// Turns one sheet into the bytes of its worksheet part on demand. It keeps a cursor over the
// layout items and the rows, so no more than one batch of XML is ever held.
class TSheetProducer {
public:
  // Builds the item layout first, then the cell-attribute pointer and the table of live
  // shared-formula masters that the row writers consult.
  TSheetProducer(const TSheet &ASheet, const TXlsxSheetExtras *AExtras, TXlsxSheetWriteContext AContext)
      : FSheet(ASheet), FStrings(ASheet.Workbook().Strings()), FContext(std::move(AContext)) {
    BuildLayout(AExtras);
    // The pointer stays null unless attributes were kept, so the usual case skips every map
    // lookup.
    if (AExtras && !AExtras->CellAttributes.empty()) FCellAttrs = &AExtras->CellAttributes;
    // A shared formula whose master cell no longer holds it is written out in full per cell.
    FMasterAlive.assign(FSheet.Formulas().size(), false);
    // Marks each formula id whose master cell still carries that formula. WriteFormula keeps
    // children shared only when this is true.
    FSheet.ForEachCell([&](int ARow, const TCellRecord &C) {
      if (C.HasFormula() && !C.IsSharedChild()) {
        const TFormula &f = FSheet.Formulas()[size_t(C.FormulaId())];
        if (f.MasterRow == ARow && f.MasterCol == C.Col) FMasterAlive[size_t(C.FormulaId())] = true;
      }
    });
  }

  // Pull interface: copies at most ASize bytes into AOut and returns the count, with 0 meaning the
  // part is finished. Fill is looped because one call may append nothing, for example a mergeCells
  // section whose ranges are all single cells.
  qsizetype Produce(char *AOut, qsizetype ASize) {
    while (FPos >= FBuffer.size()) {
      FBuffer.resize(0); // keeps the capacity: clear() would free it for every piece
      FPos = 0;
      if (!Fill()) return 0;
    }
    // Example: 1000 buffered bytes with FPos 600 and ASize 4096 give n = 400, and the next call
    // refills.
    const qsizetype n = qMin(ASize, FBuffer.size() - FPos);
    std::memcpy(AOut, FBuffer.constData() + FPos, size_t(n));
    FPos += n;
    return n;
  }

private:
  // Items to write: raw XML (Xml set) or a model section (Name only).
  void BuildLayout(const TXlsxSheetExtras *AExtras) {
    QByteArray root = AExtras ? AExtras->RootAttributes : QByteArray();
    // Strict files come back in transitional form.
    root.replace("http://purl.oclc.org/ooxml/spreadsheetml/main", KMainNs);
    root.replace("http://purl.oclc.org/ooxml/officeDocument/relationships", KRelNs);
    // The default namespace is prepended and the r prefix appended, so existing root attributes
    // keep their order between them.
    if (!root.contains(" xmlns=\"")) root.prepend(QByteArray(" xmlns=\"") + KMainNs + '"');
    if (!root.contains(" xmlns:r=\"")) root.append(QByteArray(" xmlns:r=\"") + KRelNs + '"');
    FRoot = root;

    // The items are copied, so the edits below leave the reader's extras untouched.
    if (AExtras) FItems = AExtras->Items;
    // A non-empty relationship id means the VML drawing is written anew, so a kept legacyDrawing
    // would point at the old relationship.
    const bool regeneratedVml = !FContext.LegacyDrawingRelId.isEmpty();
    for (auto it = FItems.begin(); it != FItems.end();) {
      if (it->Name == "legacyDrawing" && (regeneratedVml || FContext.DropVml)) {
        // erase returns the next element, which is why the loop advances only in the other branch.
        it = FItems.erase(it); // replaced below (or dropped with the comments)
        continue;
      }
      ++it;
    }
    // Only the active sheet may say it is selected, or Excel opens with the sheets grouped.
    if (!FContext.Active)
      for (auto &item : FItems)
        if (item.Name == "sheetViews") {
          item.Xml.replace(" tabSelected=\"1\"", "");
          // Both spellings of the boolean are removed.
          item.Xml.replace(" tabSelected=\"true\"", "");
        }
    // Inserts an empty-Xml item, meaning a model section, before the first item ranked after
    // AName, unless an item of that name exists already. Items of rank -1 never stop the scan.
    // Example: for cols (rank 4) among sheetPr, sheetViews and pageMargins, the new item lands
    // before pageMargins.
    auto ensure = [&](const char *AName) {
      for (const auto &item : FItems)
        if (item.Name == AName) return;
      const int rank = SheetRank(AName);
      size_t pos = FItems.size();
      for (size_t i = 0; i < FItems.size(); ++i) {
        const int r = SheetRank(FItems[i].Name);
        if (r > rank) {
          pos = i;
          break;
        }
      }
      FItems.insert(FItems.begin() + qsizetype(pos), TXlsxSheetExtras::TItem{AName, QByteArray()});
    };
    // dimension and sheetData are always present, even when the reader kept neither.
    ensure("dimension");
    ensure("sheetData");
    if (!FSheet.Columns().empty()) ensure("cols");
    if (!FSheet.MergedRanges().empty()) ensure("mergeCells");
    if (!FSheet.Hyperlinks().empty()) ensure("hyperlinks");
    // After the erase above, ensure inserts an empty legacyDrawing item, which receives its XML
    // here. WriteSection therefore never sees that name.
    if (regeneratedVml) {
      ensure("legacyDrawing");
      for (auto &item : FItems)
        if (item.Name == "legacyDrawing" && item.Xml.isEmpty()) {
          TXmlWriter w;
          w.Raw("<legacyDrawing").Attr("r:id", FContext.LegacyDrawingRelId).Raw("/>");
          item.Xml = w.Data;
        }
    }
    // Raw items with unknown names (mc:AlternateContent) ride along where they were.
  }

  // Appends the next piece; false at the end.
  bool Fill() {
    // Stage 0 emits the declaration and the opening tag with the prepared root attributes.
    if (FStage == 0) {
      FBuffer.append("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet");
      FBuffer.append(FRoot).append('>');
      FStage = 1;
      return true;
    }
    if (FStage == 2) {
      // Inside sheetData: a batch of rows.
      const auto &rows = FSheet.Rows();
      while (FRow < rows.size() && FBuffer.size() < (1 << 18)) WriteRow(rows[FRow++]);
      if (FRow >= rows.size()) {
        FBuffer.append("</sheetData>");
        // Control returns to the items. FItem was already advanced past sheetData, so writing
        // resumes with the item after it.
        FStage = 1;
      }
      return true;
    }
    if (FStage == 1) {
      if (FItem >= FItems.size()) {
        FBuffer.append("</worksheet>");
        FStage = 3;
        return true;
      }
      const auto &item = FItems[FItem++];
      if (!item.Xml.isEmpty()) {
        FBuffer.append(item.Xml);
        return true;
      }
      // This may switch to stage 2, in which case the next Fill calls write rows.
      WriteSection(item.Name);
      return true;
    }
    // Stage 3 ends the part, and Produce then returns 0.
    return false;
  }

  void WriteSection(const QByteArray &AName) {
    if (AName == "dimension") {
      const TCellRange used = FSheet.UsedArea();
      TXmlWriter w;
      // An empty used area still gets a dimension element, with ref "A1".
      w.Raw("<dimension").Attr("ref", used.IsEmpty() ? QStringLiteral("A1") : RangeRefName(used)).Raw("/>");
      FBuffer.append(w.Data);
    } else if (AName == "sheetData") {
      if (FSheet.Rows().empty()) {
        // With no rows the element is self-closed and the stage stays at 1.
        FBuffer.append("<sheetData/>");
      } else {
        FBuffer.append("<sheetData>");
        FStage = 2;
        FRow = 0;
      }
    } else if (AName == "cols") {
      WriteCols();
    } else if (AName == "mergeCells") {
      if (FSheet.MergedRanges().empty()) return;
      TXmlWriter w;
      // A one-cell "merge" means nothing and Excel repairs it away.
      qint64 count = 0;
      // A bool adds as 0 or 1. Example: A1:B2 and C3:C3 give count 1, and only A1:B2 is written
      // below.
      for (const TCellRange &r : FSheet.MergedRanges()) count += r.Left != r.Right || r.Top != r.Bottom;
      // When every range is a single cell, no mergeCells element is written at all.
      if (count == 0) return;
      w.Raw("<mergeCells").Attr("count", count).Raw(">");
      for (const TCellRange &r : FSheet.MergedRanges())
        if (r.Left != r.Right || r.Top != r.Bottom) w.Raw("<mergeCell").Attr("ref", RangeRefName(r)).Raw("/>");
      w.Raw("</mergeCells>");
      FBuffer.append(w.Data);
    } else if (AName == "hyperlinks") {
      WriteHyperlinks();
    }
  }

  // One col element per column range, with the zero-based First and Last written as one-based min
  // and max.
  void WriteCols() {
    if (FSheet.Columns().empty()) return;
    TXmlWriter w;
    w.Raw("<cols>");
    for (const TColumnRange &c : FSheet.Columns()) {
      w.Raw("<col").Attr("min", c.First + 1).Attr("max", c.Last + 1);
      // Excel rejects a <col> without width; the default column width stands in.
      w.AttrNum("width", c.Width >= 0 ? c.Width : 9.140625);
      // Each optional attribute is written only when set, so defaults stay implicit.
      if (c.Style) w.Attr("style", c.Style);
      if (c.Hidden) w.Raw(" hidden=\"1\"");
      if (c.BestFit) w.Raw(" bestFit=\"1\"");
      if (c.CustomWidth) w.Raw(" customWidth=\"1\"");
      if (c.Phonetic) w.Raw(" phonetic=\"1\"");
      if (c.OutlineLevel) w.Attr("outlineLevel", c.OutlineLevel);
      if (c.Collapsed) w.Raw(" collapsed=\"1\"");
      w.Raw("/>");
    }
    w.Raw("</cols>");
    FBuffer.append(w.Data);
  }

  void WriteHyperlinks() {
    const auto &links = FSheet.Hyperlinks();
    if (links.empty()) return;
    TXmlWriter w;
    w.Raw("<hyperlinks>");
    for (size_t i = 0; i < links.size(); ++i) {
      const THyperlink &h = links[i];
      w.Raw("<hyperlink").Attr("ref", RangeRefName(h.Range));
      // Relationship ids match links by index. A link beyond the list, or one with an empty id,
      // gets no r:id and relies on its location alone.
      if (i < FContext.HyperlinkRelIds.size() && !FContext.HyperlinkRelIds[i].isEmpty())
        w.Attr("r:id", FContext.HyperlinkRelIds[i]);
      if (!h.Location.isEmpty()) w.Attr("location", h.Location);
      if (!h.Tooltip.isEmpty()) w.Attr("tooltip", h.Tooltip);
      if (!h.Display.isEmpty()) w.Attr("display", h.Display);
      w.Raw("/>");
    }
    w.Raw("</hyperlinks>");
    FBuffer.append(w.Data);
  }

  void WriteRow(const TRowRecord &ARow) {
    // A row with no cells, no attributes and style 0 is left out entirely.
    if (ARow.Cells.empty() && !ARow.HasAttributes() && ARow.Style == 0) return;
    FBuffer.append("<row r=\"");
    AppendInt(FBuffer, ARow.Index + 1);
    FBuffer.append('"');
    // The row style is written only together with the custom-format flag.
    if (ARow.Flags & TRowRecord::rfCustomFormat) {
      FBuffer.append(" s=\"");
      AppendInt(FBuffer, ARow.Style);
      FBuffer.append("\" customFormat=\"1\"");
    }
    // A negative height means none is stored, and customHeight is written only alongside ht.
    if (ARow.Height >= 0) {
      FBuffer.append(" ht=\"");
      char buf[24]; // shortest text of the float itself: 14.4 stays "14.4"
      const auto r = std::to_chars(buf, buf + sizeof buf, ARow.Height);
      FBuffer.append(buf, r.ptr - buf);
      FBuffer.append('"');
      if (ARow.Flags & TRowRecord::rfCustomHeight) FBuffer.append(" customHeight=\"1\"");
    }
    if (ARow.Flags & TRowRecord::rfHidden) FBuffer.append(" hidden=\"1\"");
    if (ARow.OutlineLevel) {
      FBuffer.append(" outlineLevel=\"");
      AppendInt(FBuffer, ARow.OutlineLevel);
      FBuffer.append('"');
    }
    if (ARow.Flags & TRowRecord::rfCollapsed) FBuffer.append(" collapsed=\"1\"");
    if (ARow.Flags & TRowRecord::rfThickTop) FBuffer.append(" thickTop=\"1\"");
    if (ARow.Flags & TRowRecord::rfThickBottom) FBuffer.append(" thickBot=\"1\"");
    // A row that carries only attributes is self-closed.
    if (ARow.Cells.empty()) {
      FBuffer.append("/>");
      return;
    }
    FBuffer.append('>');
    for (const TCellRecord &c : ARow.Cells)
      if (!WritePlainCell(ARow.Index, c)) WriteCell(ARow.Index, c);
    FBuffer.append("</row>");
  }

  // The common cells (numbers, shared texts, booleans, empty styled cells, no formula and no
  // kept attributes) composed in one piece; false leaves the cell to WriteCell.
  bool WritePlainCell(int ARow, const TCellRecord &C) {
    // Formulas and cells with kept raw attributes need WriteCell.
    if (C.HasFormula() || (FCellAttrs && FCellAttrs->count({ARow, int(C.Col)}))) return false;
    const TCellType type = C.Type();
    char buf[128];
    char *p = buf;
    char *const end = buf + sizeof buf;
    // put copies without checking against end. The buffer is sized for one cell's reference,
    // style, value and tags.
    auto put = [&p](const char *AText, size_t ALength) {
      std::memcpy(p, AText, ALength);
      p += ALength;
    };
#define TBX_PUT(literal) put(literal, sizeof(literal) - 1)
    TBX_PUT("<c r=\"");
    char letters[4];
    int n = 0;
    // The same letter scheme as AppendCellRef, written straight into the buffer.
    for (int c = C.Col + 1; c > 0; c = (c - 1) / 26) letters[n++] = char('A' + (c - 1) % 26);
    while (n > 0) *p++ = letters[--n];
    p = std::to_chars(p, end, ARow + 1).ptr;
    *p++ = '"';
    if (C.Style) {
      TBX_PUT(" s=\"");
      p = std::to_chars(p, end, int(C.Style)).ptr;
      *p++ = '"';
    }
    switch (type) {
    case TCellType::ctNumber:
      // NaN and infinity must be written as a t="e" error, which only WriteCell does.
      if (!std::isfinite(C.Value.Number)) return false;
      TBX_PUT("><v>");
      // Shortest text that reads back as the same double.
      p = std::to_chars(p, end, C.Value.Number).ptr;
      TBX_PUT("</v></c>");
      break;
    case TCellType::ctString:
      TBX_PUT(" t=\"s\"><v>");
      // The cell's string index is translated through FContext.StringMap, and the mapped number is
      // written as the shared-string index.
      p = std::to_chars(p, end, (*FContext.StringMap)[C.Value.Index]).ptr;
      TBX_PUT("</v></c>");
      break;
    case TCellType::ctBoolean:
      if (C.Value.Index) TBX_PUT(" t=\"b\"><v>1</v></c>");
      else TBX_PUT(" t=\"b\"><v>0</v></c>");
      break;
    case TCellType::ctEmpty:
      TBX_PUT("/>");
      break;
    // Errors and any other types go to WriteCell.
    default:
      return false;
    }
#undef TBX_PUT
    FBuffer.append(buf, p - buf);
    return true;
  }

  void WriteFormula(int ARow, const TCellRecord &C) {
    const int id = C.FormulaId();
    // An out-of-range id writes no f element, so the cell keeps only its value.
    if (id < 0 || id >= int(FSheet.Formulas().size())) return;
    const TFormula &f = FSheet.Formulas()[size_t(id)];
    if (C.IsSharedChild()) {
      // Children of a plain formula (shared by the reader to save memory) are written out in
      // full, as they came; children of Excel's shared formulas stay shared while their master
      // is there.
      if (f.Kind == TFormulaKind::fkShared && FMasterAlive[size_t(id)]) {
        FBuffer.append("<f t=\"shared\" si=\"");
        AppendInt(FBuffer, f.SharedIndex);
        FBuffer.append("\"/>");
      } else {
        FBuffer.append("<f>");
        // The text is shifted by the row and column distance from the master. Example: a master at
        // A3 and a child at A5 give offsets 2 and 0.
        AppendEscaped(FBuffer, ShiftFormulaReferences(f.Text, ARow - f.MasterRow, C.Col - f.MasterCol), false);
        FBuffer.append("</f>");
      }
      return;
    }
    FBuffer.append("<f");
    // The master is the cell at the formula's stored master position.
    const bool isMaster = f.MasterRow == ARow && f.MasterCol == C.Col;
    if (isMaster && f.Kind == TFormulaKind::fkShared) {
      // ref spans the whole shared range, and si ties the children to it.
      FBuffer.append(" t=\"shared\" ref=\"").append(RangeRefName(f.Ref).toLatin1()).append("\" si=\"");
      AppendInt(FBuffer, f.SharedIndex);
      FBuffer.append('"');
    } else if (isMaster && (f.Kind == TFormulaKind::fkArray || f.Kind == TFormulaKind::fkDataTable)) {
      FBuffer.append(f.Kind == TFormulaKind::fkArray ? " t=\"array\"" : " t=\"dataTable\"");
      if (!f.Ref.IsEmpty()) FBuffer.append(" ref=\"").append(RangeRefName(f.Ref).toLatin1()).append('"');
    }
    for (const auto &[k, v] : f.Options) {
      // The condition does not depend on the option, so for non-master cells of non-normal
      // formulas the loop stops before writing any option.
      if (!isMaster && f.Kind != TFormulaKind::fkNormal) break;
      FBuffer.append(' ').append(k.toUtf8()).append("=\"");
      AppendEscaped(FBuffer, v, true);
      FBuffer.append('"');
    }
    FBuffer.append('>');
    // A cell inside an array or data-table range that is not its master carries the master's
    // formula moved to it (only shared children reach here otherwise).
    const QString text = isMaster ? f.Text : ShiftFormulaReferences(f.Text, ARow - f.MasterRow, C.Col - f.MasterCol);
    AppendEscaped(FBuffer, text, false);
    FBuffer.append("</f>");
  }

  // General path for formulas, errors, non-finite numbers and cells with kept raw attributes.
  void WriteCell(int ARow, const TCellRecord &C) {
    FBuffer.append("<c r=\"");
    AppendCellRef(FBuffer, ARow, C.Col);
    FBuffer.append('"');
    if (C.Style) {
      FBuffer.append(" s=\"");
      AppendInt(FBuffer, C.Style);
      FBuffer.append('"');
    }
    const TCellType type = C.Type();
    const bool formula = C.HasFormula();
    if (FCellAttrs) {
      const auto it = FCellAttrs->find({ARow, int(C.Col)});
      // Kept attributes are reused only while the cell's type and formula presence match what was
      // read, so they cannot disagree with the t value written next.
      if (it != FCellAttrs->end() && it->second.Type == std::uint8_t(type) && it->second.Formula == formula)
        FBuffer.append(it->second.Xml);
    }
    // An empty cell without a formula closes after its style and any kept attributes.
    if (type == TCellType::ctEmpty && !formula) {
      FBuffer.append("/>");
      return;
    }
    // A number the file format cannot hold (NaN, infinity) is Excel's #NUM! error.
    const bool badNumber = type == TCellType::ctNumber && !std::isfinite(C.Value.Number);
    switch (type) {
    case TCellType::ctNumber: FBuffer.append(badNumber ? " t=\"e\">" : ">"); break;
    // A formula's text result is written inline as t="str", while plain text refers to the
    // shared-string table.
    case TCellType::ctString: FBuffer.append(formula ? " t=\"str\">" : " t=\"s\">"); break;
    case TCellType::ctBoolean: FBuffer.append(" t=\"b\">"); break;
    case TCellType::ctError: FBuffer.append(" t=\"e\">"); break;
    default: FBuffer.append('>'); break;
    }
    // The f element has to come before v.
    if (formula) WriteFormula(ARow, C);
    switch (type) {
    case TCellType::ctNumber:
      if (badNumber) {
        FBuffer.append("<v>#NUM!</v>");
        break;
      }
      FBuffer.append("<v>");
      AppendDouble(FBuffer, C.Value.Number);
      FBuffer.append("</v>");
      break;
    case TCellType::ctString:
      if (formula) {
        // A text result with blanks at either end must say so, or readers trim them.
        const QStringView text = FStrings.View(int(C.Value.Index));
        // isSpace also covers tabs and line breaks, not just spaces.
        const bool blankEnds = !text.isEmpty() && (text.front().isSpace() || text.back().isSpace());
        FBuffer.append(blankEnds ? "<v xml:space=\"preserve\">" : "<v>");
        AppendXlsxString(FBuffer, text, false);
      } else {
        FBuffer.append("<v>");
        AppendInt(FBuffer, (*FContext.StringMap)[C.Value.Index]);
      }
      FBuffer.append("</v>");
      break;
    case TCellType::ctBoolean:
      FBuffer.append(C.Value.Index ? "<v>1</v>" : "<v>0</v>");
      break;
    case TCellType::ctError:
      FBuffer.append("<v>");
      // An error cell's text comes from the workbook string table and is written escaped.
      AppendEscaped(FBuffer, FStrings.View(int(C.Value.Index)), false);
      FBuffer.append("</v>");
      break;
    default:
      break;
    }
    FBuffer.append("</c>");
  }

  // Only references are held, so the sheet and its workbook must outlive the producer.
  const TSheet &FSheet;
  const TStringTable &FStrings;
  TXlsxSheetWriteContext FContext;
  QByteArray FRoot;
  std::vector<TXlsxSheetExtras::TItem> FItems;
  // Indexed by formula id and sized to the formula list in the constructor.
  std::vector<bool> FMasterAlive;
  // Keyed by zero-based (row, column); null when the reader kept no cell attributes.
  const std::map<std::pair<int, int>, TXlsxSheetExtras::TCellAttributes> *FCellAttrs = nullptr;
  QByteArray FBuffer;
  // FPos is how much of FBuffer Produce has already handed out.
  qsizetype FPos = 0;
  int FStage = 0; // 0 header, 1 items, 2 rows, 3 done
  // FItem is the index of the next layout item, and FRow the next row during stage 2.
  size_t FItem = 0;
  size_t FRow = 0;
};

} // namespace

// Returns the callable the zip writer pulls bytes from. The producer is captured by shared_ptr, so
// copies of the callable share one cursor and keep the producer alive.
TZipWriter::TProducer WorksheetProducer(const TSheet &ASheet, const TXlsxSheetExtras *AExtras,
                                        TXlsxSheetWriteContext AContext) {
  auto producer = std::make_shared<TSheetProducer>(ASheet, AExtras, std::move(AContext));
  return [producer](char *AOut, qsizetype ASize) { return producer->Produce(AOut, ASize); };
}
