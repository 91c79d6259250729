/*
 * Loads an .xlsx package into a workbook model in a fixed order: content types, the workbook part
 * found through the root relationships, the workbook XML with its styles and shared strings, then
 * every sheet entry in workbook order. Worksheets are parsed into the model, while sheets of other
 * kinds keep their raw parts. Each part the model takes over is recorded, in lower case, in
 * FConsumed. Every ZIP member left unrecorded at the end is copied raw into the workbook extras so
 * it can be written back. The extras are attached to the workbook only after all steps finish
 * without throwing.
 */
#include "sheet/xlsx/XlsxReader.h"

#include "core/Errors.h"
#include "core/Limits.h"
#include "core/ProgressSink.h"
#include "sheet/Workbook.h"
#include "sheet/xlsx/XlsxParts.h"

#include <QSet>
#include <algorithm>

namespace {

// Three macro-sheet type names map to skMacrosheet, and every unmatched type, styles included,
// gives skOther; ReadWorkbook uses skOther to choose the relationships it keeps for writing.
TSheetKind KindOfRelType(const QString &AType) {
  if (RelTypeIs(AType, "worksheet")) return TSheetKind::skWorksheet;
  if (RelTypeIs(AType, "chartsheet")) return TSheetKind::skChartsheet;
  if (RelTypeIs(AType, "dialogsheet")) return TSheetKind::skDialogsheet;
  if (RelTypeIs(AType, "macrosheet") || RelTypeIs(AType, "xlMacrosheet") || RelTypeIs(AType, "xlIntlMacrosheet"))
    return TSheetKind::skMacrosheet;
  return TSheetKind::skOther;
}

// The match ignores case, and any other value, the empty string included, gives a visible sheet.
TSheetState StateOf(const QString &AState) {
  if (AState.compare(QLatin1String("hidden"), Qt::CaseInsensitive) == 0) return TSheetState::ssHidden;
  if (AState.compare(QLatin1String("veryHidden"), Qt::CaseInsensitive) == 0) return TSheetState::ssVeryHidden;
  return TSheetState::ssVisible;
}

class TPackageLoader {
public:
  TPackageLoader(TWorkbook &AWorkbook, const QByteArray *AData, const QString &APath, TProgressSink *AProgress)
      : FWorkbook(AWorkbook), FZip(AData, APath), FFile(APath), FProgress(AProgress),
        FExtras(std::make_shared<TXlsxWorkbookExtras>()) {}

  // The order is required: FindWorkbookPart needs the root relationships, ReadSheets needs the
  // entries, relationships and sheet context filled by ReadWorkbook, and KeepUnconsumedParts must
  // run last to see every consumed name.
  void Run() {
    ReadContentTypesPart();
    FindWorkbookPart();
    ReadWorkbook();
    ReadSheets();
    KeepUnconsumedParts();
    FWorkbook.Extras = FExtras;
  }

private:
  [[noreturn]] void Missing(const QString &APart) {
    throw TFileFormatError(QStringLiteral("工作簿文件不完整，缺少必需的部件 %1：%2").arg(APart, FFile), FFile, APart);
  }

  // The name is recorded before reading, so a part counts as consumed even if the read throws.
  QByteArray ReadPart(const QString &AStored) {
    FConsumed.insert(AStored.toLower());
    return FZip.Read(AStored);
  }

  // An empty name stands for the package root, as FindWorkbookPart uses it; a part with no
  // relationships part yields an empty list rather than an error.
  std::vector<TXlsxRelationship> ReadRelsOf(const QString &APart) {
    const QString stored = FZip.Find(RelsPartName(APart));
    if (stored.isEmpty()) return {};
    return ReadRelationships(ReadPart(stored), stored, FFile);
  }

  void ReadContentTypesPart() {
    const QString stored = FZip.Find(QStringLiteral("[Content_Types].xml"));
    // Without content types, an empty ZIP or one lacking xl/workbook.xml is refused, and otherwise
    // loading continues with no content types read.
    if (stored.isEmpty()) {
      // An encrypted package or something else in a ZIP; without content types it is no workbook.
      if (FZip.MemberNames().isEmpty()) Missing(QStringLiteral("[Content_Types].xml"));
      if (FZip.Find(QStringLiteral("xl/workbook.xml")).isEmpty()) Missing(QStringLiteral("[Content_Types].xml"));
      return;
    }
    ReadContentTypes(ReadPart(stored), *FExtras, FFile);
  }

  void FindWorkbookPart() {
    // The first internal officeDocument relationship whose target exists in the ZIP wins; external
    // or dangling targets are skipped.
    for (const TXlsxRelationship &r : ReadRelsOf(QString()))
      if (RelTypeIs(r.Type, "officeDocument") && !r.External) {
        const QString stored = FZip.Find(ResolveTarget(QString(), r.Target));
        if (!stored.isEmpty()) {
          FExtras->WorkbookPart = stored;
          break;
        }
      }
    if (FExtras->WorkbookPart.isEmpty()) FExtras->WorkbookPart = FZip.Find(QStringLiteral("xl/workbook.xml"));
    if (FExtras->WorkbookPart.isEmpty()) {
      if (FZip.Find(QStringLiteral("word/document.xml")).size() || FZip.Find(QStringLiteral("ppt/presentation.xml")).size())
        throw TUnsupportedError(QStringLiteral("文件不是 Excel 工作簿（是其他 Office 文档）：%1").arg(FFile), FFile);
      Missing(QStringLiteral("xl/workbook.xml"));
    }
    // A workbook part ending in .bin marks the binary workbook form.
    if (FExtras->WorkbookPart.endsWith(QLatin1String(".bin"), Qt::CaseInsensitive))
      throw TUnsupportedError(QStringLiteral("暂不支持 .xlsb（Excel 二进制工作簿）格式：%1").arg(FFile), FFile);
    // The root relationships stay as they are (they name the workbook part we keep).
    FConsumed.remove(FZip.Find(QStringLiteral("_rels/.rels")).toLower());
  }

  void ReadWorkbook() {
    const QString wbPart = FExtras->WorkbookPart;
    FExtras->WorkbookXml = ReadPart(wbPart);
    ReadWorkbookPart(FExtras->WorkbookXml, FWorkbook, FEntries, FExtras->Strict, FActiveTab, wbPart, FFile);
    FWorkbookRels = ReadRelsOf(wbPart);
    for (const TXlsxRelationship &r : FWorkbookRels) {
      // The target is empty for external relationships and for targets missing from the ZIP.
      const QString target = r.External ? QString() : FZip.Find(ResolveTarget(wbPart, r.Target));
      if (RelTypeIs(r.Type, "styles") && !target.isEmpty()) {
        FExtras->StylesPart = target;
        FExtras->StylesXml = ReadPart(target);
        ReadStyles(FExtras->StylesXml, FWorkbook.Styles(), target, FFile);
      } else if (RelTypeIs(r.Type, "sharedStrings") && !target.isEmpty()) {
        FExtras->SharedStringsPart = target;
        FConsumed.insert(target.toLower());
        ReadSharedStrings(FZip, target, FWorkbook.Strings());
      } else if (RelTypeIs(r.Type, "calcChain")) {
        // Dropped: Excel rebuilds the chain, and a stale one makes it repair the file.
        if (!target.isEmpty()) FConsumed.insert(target.toLower());
      } else if (KindOfRelType(r.Type) == TSheetKind::skOther) {
        FExtras->WorkbookRels.push_back(r);
      }
    }
    // With no styles part, or one yielding no cell formats, the defaults are restored so cell
    // style indices have formats to refer to.
    if (FWorkbook.Styles().CellFormats.empty()) FWorkbook.Styles().Reset();
    // The same context object goes to every worksheet read in turn, and CellsLeft starts at the
    // workbook-wide cell budget.
    FSheetContext.SharedStringCount = FWorkbook.Strings().Count();
    FSheetContext.CellFormatCount = FWorkbook.Styles().CellFormatCount();
    FSheetContext.CellsLeft = MaxCellsPerWorkbook();
  }

  void ReadSheets() {
    // total sums the uncompressed sizes of the worksheet parts and done grows through the read
    // callback, so for total 1000 and done 995 the progress shown is 99, with 100 set only at the
    // end.
    qint64 total = 0, done = 0;
    struct TPlan {
      TXlsxSheetEntry Entry;
      TXlsxRelationship Rel;
      QString Part;
    };
    std::vector<TPlan> plans;
    QSet<QString> seenParts;
    QHash<QString, const TXlsxRelationship *> byId;
    for (const TXlsxRelationship &r : FWorkbookRels)
      if (!byId.contains(r.Id)) byId.insert(r.Id, &r); // of repeated ids the first counts
    for (const TXlsxSheetEntry &e : FEntries) {
      // A sheet without a part of its own (LibreOffice writes macro and dialog sheets with an
      // empty r:id; some files name a relationship that is not there) stays in the list, in
      // position, as a sheet of another kind: defined names and the active tab count it.
      const TXlsxRelationship *it = e.RelId.isEmpty() ? nullptr : byId.value(e.RelId);
      const QString part = !it || it->External ? QString() : FZip.Find(ResolveTarget(FExtras->WorkbookPart, it->Target));
      // Placeholder entries keep their place in the list; a second entry naming an already used
      // part becomes one too, with names compared in lower case.
      if (part.isEmpty() || seenParts.contains(part.toLower())) {
        plans.push_back({e, TXlsxRelationship(), QString()});
        continue;
      }
      seenParts.insert(part.toLower());
      plans.push_back({e, *it, part});
      // A negative, unknown size counts as 0.
      if (KindOfRelType(it->Type) == TSheetKind::skWorksheet) total += qMax<qint64>(0, FZip.UncompressedSize(part));
    }
    // At least one entry must have a part, so a workbook made only of placeholders is refused.
    if (std::none_of(plans.begin(), plans.end(), [](const TPlan &p) { return !p.Part.isEmpty(); }))
      throw TFileFormatError(QStringLiteral("工作簿中没有任何工作表：%1").arg(FFile), FFile);
    for (const TPlan &p : plans) {
      const TSheetKind kind = p.Part.isEmpty() ? TSheetKind::skOther : KindOfRelType(p.Rel.Type);
      TSheet &sheet = FWorkbook.AddSheet(p.Entry.Name, kind);
      sheet.SetState(StateOf(p.Entry.State));
      auto extras = std::make_shared<TXlsxSheetExtras>();
      extras->PartName = p.Part;
      extras->RelId = p.Rel.Id;
      extras->RelType = p.Rel.Type;
      extras->SheetId = p.Entry.SheetId;
      sheet.Extras = extras;
      // Non-worksheet parts are left out of FConsumed, so KeepUnconsumedParts stores them raw.
      if (kind != TSheetKind::skWorksheet) continue; // kept whole with its relationships (or none)
      FConsumed.insert(p.Part.toLower());
      std::vector<TXlsxPendingLink> links;
      ReadWorksheet(FZip, p.Part, sheet, *extras, links, FSheetContext, [&](qint64 ABytes) {
        done += ABytes;
        if (FProgress && total > 0) FProgress->SetProgress(int(qMin<qint64>(99, done * 100 / total)));
      });
      ReadSheetRelations(sheet, *extras, links);
    }
    // An out-of-range tab is ignored, and the index counts placeholder sheets too.
    if (FActiveTab >= 0 && FActiveTab < FWorkbook.SheetCount()) FWorkbook.SetActiveSheetIndex(FActiveTab);
    if (FProgress) FProgress->SetProgress(100);
  }

  void ReadSheetRelations(TSheet &ASheet, TXlsxSheetExtras &AExtras, std::vector<TXlsxPendingLink> &ALinks) {
    const std::vector<TXlsxRelationship> rels = ReadRelsOf(AExtras.PartName);
    // The flag is true whenever the relationships part exists, even if it lists nothing.
    AExtras.HadRelsPart = !FZip.Find(RelsPartName(AExtras.PartName)).isEmpty();
    QString commentsPart;
    for (const TXlsxRelationship &r : rels) {
      // Comments relationships are withheld from Rels; if several exist, the last one with a
      // present target is used.
      if (RelTypeIs(r.Type, "hyperlink")) continue; // rebuilt from the model
      const QString target = r.External ? QString() : FZip.Find(ResolveTarget(AExtras.PartName, r.Target));
      if (RelTypeIs(r.Type, "comments") && !target.isEmpty()) {
        commentsPart = target;
        continue;
      }
      // Only the VML drawing whose id matches VmlRelId is recorded for comment alt texts.
      if (RelTypeIs(r.Type, "vmlDrawing") && r.Id == AExtras.VmlRelId) AExtras.VmlPart = target;
      AExtras.Rels.push_back(r);
    }
    QHash<QString, QString> targets;
    // Of repeated ids the first target counts, and a link naming an unknown id gets an empty
    // target.
    for (const TXlsxRelationship &r : rels)
      if (!targets.contains(r.Id)) targets.insert(r.Id, r.Target);
    for (TXlsxPendingLink &p : ALinks) {
      if (!p.RelId.isEmpty()) p.Link.Target = targets.value(p.RelId);
      ASheet.AddHyperlink(p.Link);
    }
    if (!commentsPart.isEmpty()) {
      AExtras.CommentsPart = commentsPart;
      ReadComments(ReadPart(commentsPart), ASheet, commentsPart, FFile);
      // The VML part is read without ReadPart, so it stays unconsumed and is also kept raw.
      if (!AExtras.VmlPart.isEmpty()) ReadVmlCommentAltTexts(FZip.Read(AExtras.VmlPart), ASheet);
      for (const auto &[pos, c] : ASheet.Comments()) AExtras.CommentCells.insert(pos);
    }
  }

  // Kept parts sit in memory until the next save; a package that would need more than this is
  // refused rather than allowed to exhaust memory.
  void KeepUnconsumedParts() {
    // The allowance passed to each read shrinks by what is already kept: after 700 MiB, the next
    // read gets 324 MiB of the 1024 MiB.
    constexpr qint64 KMaxKept = 1ll << 30;
    qint64 kept = 0;
    for (const QString &name : FZip.MemberNames()) {
      if (FConsumed.contains(name.toLower())) continue;
      FExtras->Parts.push_back({name, FZip.Read(name, KMaxKept - kept)});
      kept += FExtras->Parts.back().Data.size();
    }
  }

  TWorkbook &FWorkbook;
  TZipReader FZip;
  QString FFile;
  TProgressSink *FProgress;
  std::shared_ptr<TXlsxWorkbookExtras> FExtras;
  std::vector<TXlsxSheetEntry> FEntries;
  std::vector<TXlsxRelationship> FWorkbookRels;
  QSet<QString> FConsumed; // lower-case names of parts the model took over
  TXlsxSheetReadContext FSheetContext;
  int FActiveTab = 0;
};

} // namespace

// Each call builds a fresh loader, so no state carries over between workbooks.
void ReadXlsxWorkbook(TWorkbook &AWorkbook, const QByteArray *AData, const QString &APath,
                      TProgressSink *AProgress) {
  TPackageLoader loader(AWorkbook, AData, APath, AProgress);
  loader.Run();
}
