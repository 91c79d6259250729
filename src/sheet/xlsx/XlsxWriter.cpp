/*
 * Saves a TWorkbook as a zip package in spreadsheet XML form, reusing what the reader kept in
 * TXlsxWorkbookExtras so that untouched parts, part names, relationship ids and sheet ids carry
 * over. WriteXlsxWorkbook first checks sheet names and merged ranges, then hands off to
 * TPackageWriter::Run. Run calls its steps in a fixed order: string compaction, sheet planning,
 * worksheets, then workbook, styles and shared strings, then kept parts, then content types. Early
 * steps fill shared sets of used, planned and dropped part names and a list of type overrides, and
 * later steps read them.
 */
#include "sheet/xlsx/XlsxWriter.h"

#include "core/Errors.h"
#include "sheet/Workbook.h"
#include "sheet/xlsx/XlsxParts.h"
#include "sheet/xlsx/XlsxXml.h"

#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <functional>
#include <sstream>

namespace {

// Every relationship type written here is this prefix plus a short name, e.g. KRelBase + "styles".
const QString KRelBase = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/");
const QString KMainType = QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml");
// Written as the workbook part's type instead of KMainType when FMacro is set; FMacro also decides
// whether the vbaProject relationship is kept.
const QString KMacroMainType = QStringLiteral("application/vnd.ms-excel.sheet.macroEnabled.main+xml");
const QString KWorksheetType = QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml");
const QString KStylesType = QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml");
const QString KSstType = QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml");
const QString KCommentsType = QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.comments+xml");
// No default for the vml extension is added here, so each written drawing gets an override through
// AddType unless the kept defaults already map vml to this type.
const QString KVmlType = QStringLiteral("application/vnd.openxmlformats-officedocument.vmlDrawing");
const QString KRelsType = QStringLiteral("application/vnd.openxmlformats-package.relationships+xml");

// Visits the shared-string index of every t="s" cell of a sheet part kept as XML (macro
// sheets), letting AVisit replace it. False when the part is not readable XML.
bool VisitKeptSheetStrings(pugi::xml_document &ADoc, const QByteArray &AXml,
                           const std::function<long long(long long)> &AVisit) {
  // Declarations, comments, processing instructions and whitespace-only text are kept so that a
  // later save stays close to the part as read; a failed parse returns false before any node is
  // visited.
  if (!ADoc.load_buffer(AXml.constData(), size_t(AXml.size()),
                        pugi::parse_default | pugi::parse_declaration | pugi::parse_comments |
                            pugi::parse_pi | pugi::parse_ws_pcdata))
    return false;
  // A missing sheetData gives a null node, so the loops run zero times; only the children of each
  // direct row child are examined.
  const pugi::xml_node data = XmlChild(ADoc.document_element(), "sheetData");
  for (pugi::xml_node row = data.first_child(); row; row = row.next_sibling())
    for (pugi::xml_node c = row.first_child(); c; c = c.next_sibling()) {
      // Only shared-string cells (t="s") hold a table index in <v>; every other cell type is left
      // alone.
      if (XmlNodeName(c) != "c" || std::strcmp(XmlAttribute(c, "t").value(), "s") != 0) continue;
      pugi::xml_node v = XmlChild(c, "v");
      if (!v) continue;
      bool ok = false;
      // An empty or non-numeric value is skipped; surrounding whitespace is allowed, e.g. " 7 "
      // reads as 7.
      const long long index = QByteArray(v.child_value()).trimmed().toLongLong(&ok);
      if (!ok) continue;
      const long long mapped = AVisit(index);
      // The node is written only when the visitor changes the index, so an identity visitor (the
      // one MapStrings passes) leaves the tree as parsed.
      if (mapped != index) v.text().set(qint64(mapped));
    }
  return true;
}

// Writes one package: each step of Run fills members such as the used-name sets, the string map
// and the sheet plans, and later steps read them, so one instance serves one Run.
class TPackageWriter {
public:
  // FZip writes either to the file at APath or into AOut. When a path is given, the macro-enabled
  // type follows the .xlsm suffix; otherwise it follows the content type the workbook part was
  // read with. Every kept part name and the workbook part are marked used, so FreshName never
  // hands them out.
  TPackageWriter(const TWorkbook &AWorkbook, const QString *APath, QByteArray *AOut)
      : FWorkbook(AWorkbook), FZip(APath, AOut),
        FExtras(dynamic_cast<const TXlsxWorkbookExtras *>(AWorkbook.Extras.get())) {
    const QString wbPart = FExtras ? FExtras->WorkbookPart : QString();
    // Without extras (a workbook not read from this format) or with no recorded name, the workbook
    // part gets the conventional name.
    FWorkbookPart = wbPart.isEmpty() ? QStringLiteral("xl/workbook.xml") : wbPart;
    const QString originalType = FExtras ? FExtras->OverrideTypes.value(FWorkbookPart.toLower()) : QString();
    if (APath) {
      FMacro = QFileInfo(*APath).suffix().compare(QLatin1String("xlsm"), Qt::CaseInsensitive) == 0;
    } else {
      FMacro = originalType == KMacroMainType;
    }
    if (FExtras) {
      FDefaults = FExtras->DefaultTypes;
      for (const TXlsxPart &p : FExtras->Parts) FUsedNames.insert(p.Name.toLower());
    }
    // The rels and xml defaults are forced after copying the kept ones, so relationship parts and
    // plain XML parts need no override even when the kept defaults mapped these extensions
    // differently.
    FDefaults.insert(QStringLiteral("rels"), KRelsType);
    FDefaults.insert(QStringLiteral("xml"), QStringLiteral("application/xml"));
    FUsedNames.insert(FWorkbookPart.toLower());
  }

  // MapStrings must come before WriteSheets and WriteKeptParts, which use FStringMap. PlanSheets
  // must come before WriteWorkbookAndShared, which lists the planned sheets. WriteKeptParts runs
  // after every step that can add to FDroppedParts, and content types are built last from the
  // overrides all steps collected.
  void Run() {
    MapStrings();
    PlanSheets();
    WriteSheets();
    WriteWorkbookAndShared();
    WriteKeptParts();
    FZip.AddBytes(QStringLiteral("[Content_Types].xml"), WriteContentTypes(FDefaults, FOverrides));
    FZip.Commit();
  }

private:
  // Folder of a part name with its trailing slash, e.g. "xl/workbook.xml" gives "xl/"; a name
  // without a slash gives an empty string.
  QString Dir(const QString &APart) const {
    const qsizetype slash = APart.lastIndexOf(u'/');
    return slash < 0 ? QString() : APart.left(slash + 1);
  }

  // A part name not used yet: "<folder><stem>N.<ext>".
  QString FreshName(const QString &AFolder, const QString &AStem, const QString &AExt) {
    // Counts up from 1 and compares case-insensitively against lower-cased entries. E.g. with
    // sheet1.xml and sheet2.xml taken in xl/worksheets/, it returns sheet3.xml. The name is
    // reserved before returning, so two calls never give the same result.
    for (int n = 1;; ++n) {
      const QString name = AFolder + AStem + QString::number(n) + QLatin1Char('.') + AExt;
      if (!FUsedNames.contains(name.toLower())) {
        FUsedNames.insert(name.toLower());
        return name;
      }
    }
  }

  // The part a workbook-level table is written to: the one it was read from, else "<stem>.xml"
  // beside the workbook part unless a kept part (one no relationship named) already has that name.
  QString PartFor(const QString &AReadFrom, const QString &AStem) {
    // A table read from a named part goes back to that part even though the name is already in
    // FUsedNames.
    if (!AReadFrom.isEmpty())
      return AReadFrom;
    const QString name = Dir(FWorkbookPart) + AStem + QStringLiteral(".xml");
    if (!FUsedNames.contains(name.toLower())) {
      FUsedNames.insert(name.toLower());
      return name;
    }
    return FreshName(Dir(FWorkbookPart), AStem, QStringLiteral("xml"));
  }

  // An override is recorded only when the extension's default differs. E.g. "xl/styles.xml"
  // against the default xml=application/xml gets an override to KStylesType, while a part whose
  // extension already maps to AType gets none.
  void AddType(const QString &APart, const QString &AType) {
    const QString ext = APart.mid(APart.lastIndexOf(u'.') + 1).toLower();
    if (FDefaults.value(ext) == AType) return;
    FOverrides.push_back({APart, AType});
  }

  // Builds a compacted shared-string table. The only strings kept are those referenced by a
  // non-formula string cell of a table-view sheet or by a t="s" cell of a kept macro sheet.
  // FStringMap maps old index to new index or -1, FUsedStrings lists old indexes in new order, and
  // FStringRefs counts every reference. Example: with 5 strings where only 1 and 3 are used,
  // FUsedStrings is {1,3} and FStringMap is {-1,0,-1,1,-1}.
  void MapStrings() {
    const TStringTable &strings = FWorkbook.Strings();
    std::vector<char> used(size_t(strings.Count()), 0);
    for (int i = 0; i < FWorkbook.SheetCount(); ++i) {
      const TSheet &s = FWorkbook.Sheet(i);
      if (!s.IsTableView()) continue;
      s.ForEachCell([&](int, const TCellRecord &C) {
        if (C.Type() == TCellType::ctString && !C.HasFormula()) {
          used[C.Value.Index] = 1;
          ++FStringRefs;
        }
      });
    }
    // Macro sheets travel as they came, but their text cells index the shared strings too.
    if (FExtras)
      for (int i = 0; i < FWorkbook.SheetCount(); ++i) {
        const TSheet &s = FWorkbook.Sheet(i);
        auto *x = dynamic_cast<const TXlsxSheetExtras *>(s.Extras.get());
        // Only macro sheets that were read from a named part are scanned; the kept part of that
        // name holds their XML.
        if (s.Kind() != TSheetKind::skMacrosheet || !x || x->PartName.isEmpty()) continue;
        for (const TXlsxPart &p : FExtras->Parts) {
          if (p.Name.compare(x->PartName, Qt::CaseInsensitive) != 0) continue;
          pugi::xml_document doc;
          bool any = false;
          // The visitor returns each index unchanged, so this pass only records usage. Indexes
          // outside the table are neither marked nor counted.
          VisitKeptSheetStrings(doc, p.Data, [&](long long AIndex) {
            if (AIndex >= 0 && AIndex < (long long)used.size()) {
              used[size_t(AIndex)] = 1;
              ++FStringRefs;
              any = true;
            }
            return AIndex;
          });
          // Only parts that reference at least one string are re-serialized in WriteKeptParts; the
          // other parts are copied byte for byte.
          if (any) FMacroParts.insert(p.Name.toLower());
        }
      }
    FStringMap.assign(used.size(), -1);
    for (size_t i = 0; i < used.size(); ++i)
      if (used[i]) {
        FStringMap[i] = int(FUsedStrings.size());
        FUsedStrings.push_back(int(i));
      }
  }

  // Per-sheet result of PlanSheets, indexed like the workbook's sheets, and read by WriteSheets
  // and WriteWorkbookAndShared.
  struct TSheetPlan {
    QString Part, RelId, RelType;
    QString CommentsPart; // the comments' part as read, when this sheet writes them there
    int SheetId = 0;
    bool NoPart = false; // listed with an empty r:id, as it came (a sheet of another kind)
  };

  // Gives each sheet a part, a relationship id and a sheetId, keeping the values read where they
  // are still unique. A clashing or missing sheetId gets the next number after the largest kept
  // one, e.g. kept ids {1,3} give a new sheet 4. A kept relationship id is cleared for a fresh one
  // when it appears in the kept workbook relationships or in an earlier sheet.
  void PlanSheets() {
    QSet<QString> relIds;
    for (const TXlsxRelationship &r : FExtras ? FExtras->WorkbookRels : std::vector<TXlsxRelationship>())
      relIds.insert(r.Id);
    QSet<int> sheetIds;
    int maxId = 0;
    for (int i = 0; i < FWorkbook.SheetCount(); ++i)
      if (auto *x = dynamic_cast<const TXlsxSheetExtras *>(FWorkbook.Sheet(i).Extras.get())) {
        maxId = qMax(maxId, x->SheetId);
        // All kept sheet part names are reserved before any fresh name is made, so a new sheet
        // never takes a name a later kept sheet still owns.
        FUsedNames.insert(x->PartName.toLower());
      }
    for (int i = 0; i < FWorkbook.SheetCount(); ++i) {
      const TSheet &s = FWorkbook.Sheet(i);
      auto *x = dynamic_cast<const TXlsxSheetExtras *>(s.Extras.get());
      TSheetPlan p;
      if (x) {
        p.Part = x->PartName;
        p.RelType = x->RelType;
        p.RelId = x->RelId;
        p.SheetId = x->SheetId;
      }
      // A sheet that is not a table view and has no part of its own needs only a unique sheetId:
      // no part, no relationship, and its r:id stays empty.
      if (!s.IsTableView() && (!x || x->PartName.isEmpty())) {
        p = TSheetPlan();
        p.NoPart = true;
        p.SheetId = x ? x->SheetId : 0;
        if (p.SheetId <= 0 || sheetIds.contains(p.SheetId)) p.SheetId = ++maxId;
        sheetIds.insert(p.SheetId);
        FSheetPlans.push_back(p);
        continue;
      }
      // A sheet copied in from another workbook keeps no claim on that workbook's names.
      if (x && FPlannedParts.contains(p.Part.toLower())) x = nullptr, p = TSheetPlan();
      if (p.Part.isEmpty()) {
        p.Part = FreshName(Dir(FWorkbookPart) + QStringLiteral("worksheets/"), QStringLiteral("sheet"), QStringLiteral("xml"));
        p.RelType = KRelBase + QStringLiteral("worksheet");
      }
      FPlannedParts.insert(p.Part.toLower());
      // Comments keep the part they came from (the first sheet to name it, unless something
      // kept as it is has that name); fresh names go round it.
      if (x && !x->CommentsPart.isEmpty() && !FUsedNames.contains(x->CommentsPart.toLower())) {
        p.CommentsPart = x->CommentsPart;
        FUsedNames.insert(p.CommentsPart.toLower());
      }
      // An empty id stays empty and is filled from the pool below.
      if (p.RelId.isEmpty() || relIds.contains(p.RelId)) p.RelId.clear();
      else relIds.insert(p.RelId);
      if (p.SheetId <= 0 || sheetIds.contains(p.SheetId)) p.SheetId = ++maxId;
      sheetIds.insert(p.SheetId);
      FSheetPlans.push_back(p);
    }
    // Fresh relationship ids last, so kept ids never collide.
    for (const QString &id : relIds) FWorkbookRelIds.Reserve(id);
    for (TSheetPlan &p : FSheetPlans)
      if (p.RelId.isEmpty() && !p.NoPart) p.RelId = FWorkbookRelIds.Take();
  }

  // Writes, for each table-view sheet, its worksheet part, its comments and VML drawing when
  // needed, and its relationships part. The sheet's kept relationships are the starting list, and
  // ids for new relationships come from a TRelIdPool seeded with them. Other sheets are skipped
  // because their parts are copied by WriteKeptParts.
  void WriteSheets() {
    for (int i = 0; i < FWorkbook.SheetCount(); ++i) {
      const TSheet &s = FWorkbook.Sheet(i);
      const TSheetPlan &p = FSheetPlans[size_t(i)];
      if (!s.IsTableView()) continue; // the part and its relationships are among the kept parts
      auto *x = dynamic_cast<const TXlsxSheetExtras *>(s.Extras.get());
      std::vector<TXlsxRelationship> rels = x ? x->Rels : std::vector<TXlsxRelationship>();
      TRelIdPool ids(rels);
      TXlsxSheetWriteContext ctx;
      ctx.StringMap = &FStringMap;
      ctx.Active = i == FWorkbook.ActiveSheetIndex();

      // Comments and their drawing.
      std::set<std::pair<int, int>> cells;
      for (const auto &[pos, c] : s.Comments()) cells.insert(pos);
      const bool hadVml = x && !x->VmlRelId.isEmpty();
      // Only the set of commented cells is compared, so editing the text of existing comments does
      // not count as a change for the drawing.
      const bool commentsChanged = !x || cells != x->CommentCells;
      // The sheet's legacy drawing as read: comment boxes share it with form controls.
      const QByteArray vml = hadVml && !x->VmlPart.isEmpty() ? KeptPart(x->VmlPart) : QByteArray();
      if (!s.Comments().empty()) {
        // Reuses the comments part planned for this sheet; otherwise it takes a fresh
        // commentsN.xml beside the workbook part.
        const QString commentsPart = !p.CommentsPart.isEmpty()
                                         ? p.CommentsPart
                                         : FreshName(Dir(FWorkbookPart), QStringLiteral("comments"), QStringLiteral("xml"));
        FZip.AddBytes(commentsPart, WriteComments(s));
        AddType(commentsPart, KCommentsType);
        rels.push_back({ids.Take(), KRelBase + QStringLiteral("comments"), RelativeTarget(p.Part, commentsPart), false});
        // Drawing cases: a kept VML with bytes is patched in place when the comments changed;
        // otherwise a new VML is written when the comments changed or there was none; otherwise
        // the kept drawing and its relationship stay as read.
        if (!vml.isEmpty()) {
          // Rewritten in place (same part, same relationship), only where the comments changed.
          if (commentsChanged) {
            // Marking the kept VML dropped stops WriteKeptParts from writing its old bytes under
            // the same name after this rewrite.
            FDroppedParts.insert(x->VmlPart.toLower());
            FZip.AddBytes(x->VmlPart, WriteCommentsVml(s, vml, 0));
          }
        } else if (commentsChanged || !hadVml) {
          // A kept VML relationship whose part had no readable bytes is removed, with its part,
          // before a fresh drawing replaces it.
          if (hadVml) DropVml(rels, *x);
          // The new drawing takes the old one's name, so other parts pointing there stay right.
          const QString vmlPart = hadVml && !x->VmlPart.isEmpty()
                                      ? x->VmlPart
                                      : FreshName(Dir(FWorkbookPart) + QStringLiteral("drawings/"), QStringLiteral("vmlDrawing"), QStringLiteral("vml"));
          // TakeVmlBlock gives the new drawing a shape-id block that no kept drawing uses; the
          // in-place rewrites pass 0 instead.
          FZip.AddBytes(vmlPart, WriteCommentsVml(s, QByteArray(), TakeVmlBlock()));
          AddType(vmlPart, KVmlType);
          ctx.LegacyDrawingRelId = ids.Take();
          rels.push_back({ctx.LegacyDrawingRelId, KRelBase + QStringLiteral("vmlDrawing"), RelativeTarget(p.Part, vmlPart), false});
        }
      } else if (hadVml && !x->CommentCells.empty()) {
        if (!vml.isEmpty() && VmlHasOtherShapes(vml)) {
          // The comments are gone, the controls drawn with them stay.
          FDroppedParts.insert(x->VmlPart.toLower());
          FZip.AddBytes(x->VmlPart, WriteCommentsVml(s, vml, 0));
        } else {
          DropVml(rels, *x);
          ctx.DropVml = true;
        }
      }

      for (const THyperlink &h : s.Hyperlinks()) {
        // An empty entry keeps HyperlinkRelIds one-to-one with s.Hyperlinks(); a link without a
        // target gets no relationship.
        if (h.Target.isEmpty()) {
          ctx.HyperlinkRelIds.push_back(QString());
          continue;
        }
        const QString id = ids.Take();
        rels.push_back({id, KRelBase + QStringLiteral("hyperlink"), h.Target, true});
        ctx.HyperlinkRelIds.push_back(id);
      }
      // ctx is moved into the producer and is not used after this line.
      FZip.AddProducer(p.Part, WorksheetProducer(s, x, std::move(ctx)));
      AddType(p.Part, KWorksheetType);
      // The rels part is also written, possibly empty, when the sheet had one as read.
      if (!rels.empty() || (x && x->HadRelsPart)) FZip.AddBytes(RelsPartName(p.Part), WriteRelationships(rels));
    }
  }

  // Removes the VML relationship by its kept id and marks the part dropped so WriteKeptParts skips
  // it.
  void DropVml(std::vector<TXlsxRelationship> &ARels, const TXlsxSheetExtras &AExtras) {
    ARels.erase(std::remove_if(ARels.begin(), ARels.end(),
                               [&](const TXlsxRelationship &r) { return r.Id == AExtras.VmlRelId; }),
                ARels.end());
    if (!AExtras.VmlPart.isEmpty()) FDroppedParts.insert(AExtras.VmlPart.toLower());
  }

  // Workbook relationships in order: the kept ones (without the VBA project when not saving with
  // macros, whose part is then dropped), then one per planned sheet with a part, then styles and
  // shared strings. The last two take ids only after every kept and sheet id has been reserved.
  void WriteWorkbookAndShared() {
    std::vector<TXlsxRelationship> rels;
    if (FExtras)
      for (const TXlsxRelationship &r : FExtras->WorkbookRels) {
        if (!FMacro && RelTypeIs(r.Type, "vbaProject")) {
          FDroppedParts.insert(ResolveTarget(FWorkbookPart, r.Target).toLower());
          continue;
        }
        rels.push_back(r);
      }
    std::vector<std::pair<QString, int>> refs;
    for (int i = 0; i < FWorkbook.SheetCount(); ++i) {
      const TSheetPlan &p = FSheetPlans[size_t(i)];
      if (!p.NoPart) rels.push_back({p.RelId, p.RelType, RelativeTarget(FWorkbookPart, p.Part), false});
      // refs has one entry per sheet in workbook order, including NoPart sheets with an empty id.
      refs.push_back({p.RelId, p.SheetId});
    }
    for (const TXlsxRelationship &r : rels) FWorkbookRelIds.Reserve(r.Id);
    auto addRel = [&](const QString &AType, const QString &APart) {
      rels.push_back({FWorkbookRelIds.Take(), KRelBase + AType, RelativeTarget(FWorkbookPart, APart), false});
    };
    const QString stylesPart = PartFor(FExtras ? FExtras->StylesPart : QString(), QStringLiteral("styles"));
    FZip.AddBytes(stylesPart, WriteStyles(FWorkbook.Styles(), FExtras ? FExtras->StylesXml : QByteArray()));
    AddType(stylesPart, KStylesType);
    addRel(QStringLiteral("styles"), stylesPart);
    // With no referenced strings, no shared-strings part or relationship is written.
    if (!FUsedStrings.empty()) {
      const QString sstPart = PartFor(FExtras ? FExtras->SharedStringsPart : QString(), QStringLiteral("sharedStrings"));
      FZip.AddProducer(sstPart, SharedStringsProducer(FWorkbook.Strings(), FUsedStrings, FStringRefs));
      AddType(sstPart, KSstType);
      addRel(QStringLiteral("sharedStrings"), sstPart);
    }
    FZip.AddBytes(FWorkbookPart, WriteWorkbookPart(FWorkbook, FExtras ? FExtras->WorkbookXml : QByteArray(), refs));
    AddType(FWorkbookPart, FMacro ? KMacroMainType : KMainType);
    FZip.AddBytes(RelsPartName(FWorkbookPart), WriteRelationships(rels));
    // A non-strict package gets generated root relationships only when none was kept; they point
    // rId1 at the workbook part.
    if (FExtras && FExtras->Strict) {
      // The package relationships name the workbook with a strict type; rewritten transitional.
      for (const TXlsxPart &p : FExtras->Parts)
        if (p.Name.compare(QLatin1String("_rels/.rels"), Qt::CaseInsensitive) == 0) {
          FDroppedParts.insert(p.Name.toLower());
          FZip.AddBytes(p.Name, WriteRelationships(ReadRelationships(p.Data, p.Name, QString())));
        }
    } else if (!FExtras || !HasKept(QStringLiteral("_rels/.rels"))) {
      std::vector<TXlsxRelationship> root{{QStringLiteral("rId1"), KRelBase + QStringLiteral("officeDocument"), FWorkbookPart, false}};
      FZip.AddBytes(QStringLiteral("_rels/.rels"), WriteRelationships(root));
    }
  }

  QByteArray KeptPart(const QString &AName) const {
    if (FExtras)
      for (const TXlsxPart &p : FExtras->Parts)
        if (p.Name.compare(AName, Qt::CaseInsensitive) == 0) return p.Data;
    return QByteArray();
  }

  // A shape-id block (o:idmap data) no legacy drawing of the package uses yet.
  int TakeVmlBlock() {
    // On the first call only, each kept .vml part is searched for o:idmap data lists; e.g.
    // data="1,3" reserves blocks 1 and 3. The lowest free block from 1 upward is then returned and
    // reserved, so the next call gets a different one.
    if (!FVmlBlocksScanned) {
      FVmlBlocksScanned = true;
      if (FExtras)
        for (const TXlsxPart &p : FExtras->Parts) {
          if (!p.Name.endsWith(QLatin1String(".vml"), Qt::CaseInsensitive)) continue;
          for (qsizetype at = p.Data.indexOf("idmap"); at >= 0; at = p.Data.indexOf("idmap", at + 5)) {
            const qsizetype d = p.Data.indexOf("data=", at);
            // "data=" counts only when it is found within 200 bytes after "idmap".
            if (d < 0 || d - at > 200) continue;
            // The byte after "data=" is taken as the quote, so either quote style works; q is the
            // first byte inside it, and end is the matching closing quote.
            const qsizetype q = d + 6, end = p.Data.indexOf(p.Data[d + 5], q);
            if (end < 0) continue;
            // Entries that are not numbers become 0 through toInt, which the search starting at 1
            // never reaches.
            for (const QByteArray &n : p.Data.mid(q, end - q).split(','))
              FVmlBlocks.insert(n.trimmed().toInt());
          }
        }
    }
    int block = 1;
    while (FVmlBlocks.contains(block)) ++block;
    FVmlBlocks.insert(block);
    return block;
  }

  bool HasKept(const QString &AName) const {
    if (!FExtras) return false;
    for (const TXlsxPart &p : FExtras->Parts)
      if (p.Name.compare(AName, Qt::CaseInsensitive) == 0) return true;
    return false;
  }

  // Copies every kept part that was not dropped or rewritten above, skipping the old content types
  // that Run regenerates. SyncedTableParts supplies replacement bytes keyed by lower-cased name.
  // Kept macro sheets have their shared-string indexes renumbered through FStringMap, and indexes
  // outside the map are left as they were. The override type a part was read with is applied
  // again.
  void WriteKeptParts() {
    if (!FExtras) return;
    const QHash<QString, QByteArray> tables = SyncedTableParts(FWorkbook);
    for (const TXlsxPart &p : FExtras->Parts) {
      const QString lower = p.Name.toLower();
      if (FDroppedParts.contains(lower) || p.Name == QLatin1String("[Content_Types].xml")) continue;
      const QByteArray data = tables.value(lower, p.Data);
      if (FMacroParts.contains(lower)) {
        pugi::xml_document doc;
        VisitKeptSheetStrings(doc, data, [&](long long AIndex) {
          return AIndex >= 0 && AIndex < (long long)FStringMap.size() ? FStringMap[size_t(AIndex)] : AIndex;
        });
        std::ostringstream out;
        doc.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
        FZip.AddBytes(p.Name, QByteArray::fromStdString(out.str()));
      } else {
        FZip.AddBytes(p.Name, data);
      }
      const QString type = FExtras->OverrideTypes.value(lower);
      if (!type.isEmpty()) AddType(p.Name, type);
    }
  }

  const TWorkbook &FWorkbook;
  TZipWriter FZip;
  const TXlsxWorkbookExtras *FExtras;
  QString FWorkbookPart;
  bool FMacro = false;
  // Extension to content-type defaults, with lower-case extension keys as AddType looks them up.
  QHash<QString, QString> FDefaults;
  // Part name and type pairs, in the order the parts were added.
  std::vector<std::pair<QString, QString>> FOverrides;
  // FUsedNames holds lower-cased names that FreshName and PartFor must avoid; FPlannedParts holds
  // worksheet parts already given to a sheet; FDroppedParts holds kept parts that were replaced or
  // removed and are skipped by WriteKeptParts.
  QSet<QString> FUsedNames, FPlannedParts, FDroppedParts;
  // Lower-cased names of kept macro sheet parts that reference shared strings, whose indexes are
  // renumbered in WriteKeptParts.
  QSet<QString> FMacroParts;
  // Shape-id blocks taken by drawings, filled from the kept .vml parts on the first TakeVmlBlock
  // call.
  QSet<int> FVmlBlocks;
  bool FVmlBlocksScanned = false; // kept macro sheets whose string indexes are renumbered
  // FStringMap maps an old shared-string index to its new index or -1; FUsedStrings lists the old
  // indexes in new order.
  std::vector<int> FStringMap, FUsedStrings;
  long long FStringRefs = 0;
  std::vector<TSheetPlan> FSheetPlans;
  // Workbook relationship ids: every kept and sheet id is reserved before styles and shared
  // strings take theirs.
  TRelIdPool FWorkbookRelIds;
};

} // namespace

void WriteXlsxWorkbook(const TWorkbook &AWorkbook, const QString *APath, QByteArray *AOut) {
  // Excel repairs (and renames) a workbook with two sheets of one name or a sheet without a
  // name; such a document is refused before anything is written.
  QSet<QString> names;
  for (int i = 0; i < AWorkbook.SheetCount(); ++i) {
    const QString name = AWorkbook.Sheet(i).Name();
    const QString file = APath ? *APath : QString();
    if (name.trimmed().isEmpty())
      throw TArgumentError(QStringLiteral("第 %1 个工作表没有名称，无法保存工作簿").arg(i + 1), file);
    if (names.contains(name.toLower()))
      throw TArgumentError(QStringLiteral("工作簿中有重名的工作表“%1”，无法保存").arg(name), file);
    names.insert(name.toLower());
    // Names Excel would rename on opening (losing every reference to them) are refused.
    if (name.size() > 31)
      throw TArgumentError(QStringLiteral("工作表名称“%1”超过 31 个字符，无法保存").arg(name), file);
    for (const QChar c : name)
      if (QStringView(u"[]:*?/\\").contains(c))
        throw TArgumentError(QStringLiteral("工作表名称“%1”含有不允许的字符 %2，无法保存").arg(name, c), file);
    if (name.startsWith(u'\'') || name.endsWith(u'\''))
      throw TArgumentError(QStringLiteral("工作表名称“%1”不能以单引号开头或结尾，无法保存").arg(name), file);
    // Overlapping merged ranges make Excel repair the file.
    const TSheet &sheet = AWorkbook.Sheet(i);
    std::vector<TCellRange> merged = sheet.MergedRanges();
    // Sweep by top row: ranges whose bottom lies above the current top can no longer meet it and
    // leave the active list. Example: A1:B2 is active when B2:C3 arrives, the two intersect at B2,
    // and the save is refused.
    std::sort(merged.begin(), merged.end(), [](const TCellRange &A, const TCellRange &B) { return A.Top < B.Top; });
    std::vector<TCellRange> active;
    for (const TCellRange &m : merged) {
      active.erase(std::remove_if(active.begin(), active.end(), [&](const TCellRange &A) { return A.Bottom < m.Top; }), active.end());
      for (const TCellRange &a : active)
        if (a.Intersects(m))
          throw TArgumentError(QStringLiteral("工作表“%1”中的合并区域 %2 与 %3 重叠，无法保存")
                                   .arg(name, RangeRefName(a), RangeRefName(m)), file);
      active.push_back(m);
    }
  }
  TPackageWriter writer(AWorkbook, APath, AOut);
  writer.Run();
}
