#include "tools/XlsSearchEngine.h"

#include "batch/OptionRows.h"
#include "core/Errors.h"
#include "core/FileSafety.h"
#include "core/Limits.h"
#include "core/LogImpl.h"
#include "core/ProgressSink.h"
#include "platform/AppPaths.h"
#include "platform/FileOps.h"
#include "sheet/NumberFormat.h"
#include "sheet/Workbook.h"
#include "sheet/xlsx/XlsxParts.h"
#include "sheet/xlsx/XlsxXml.h"

#include <QDateTime>
#include <QDir>
#include <QStandardPaths>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <future>
#include <map>

// ---------------------------------------------------------------- texts

QStringList SearchMatchModeCaptions() {
  return {QStringLiteral("包含"), QStringLiteral("全字匹配"), QStringLiteral("通配符"),
          QStringLiteral("正则表达式")};
}

TSearchMatchMode SearchMatchModeOf(const QString &ACaption) {
  const QStringList captions = SearchMatchModeCaptions();
  for (int i = 1; i < captions.size(); ++i)
    if (ACaption.compare(captions[i], Qt::CaseInsensitive) == 0) return TSearchMatchMode(i);
  return TSearchMatchMode::smContains;
}

QString FlattenText(const QString &AText) {
  QString s = AText;
  s.replace(QLatin1String("\r\n"), QLatin1String(" "));
  for (QChar &c : s)
    if (c == u'\r' || c == u'\n' || c == u'\t') c = u' ';
  return s;
}

QString MakeSnippet(const QString &AText, const QString &AKeyword) {
  const qsizetype len = AText.size(), klen = AKeyword.size();
  if (len <= klen + 40) return FlattenText(AText);
  // Zero-based here; the cut runs from pos - 20 to pos + klen + 19 inclusive.
  qsizetype pos = AKeyword.isEmpty() ? -1 : AText.indexOf(AKeyword, 0, Qt::CaseInsensitive);
  if (pos < 0) pos = 0;
  qsizetype from = qMax<qsizetype>(0, pos - 20);
  qsizetype to = qMin<qsizetype>(len - 1, pos + klen + 19);
  // Never leave half of a surrogate pair at either edge.
  if (from > 0 && AText.at(from).isLowSurrogate()) --from;
  if (to < len - 1 && AText.at(to).isHighSurrogate()) ++to;
  QString cut = AText.mid(from, to - from + 1);
  if (from > 0) cut.prepend(QLatin1String("..."));
  if (to < len - 1) cut.append(QLatin1String("..."));
  return FlattenText(cut);
}

// ---------------------------------------------------------------- wildcard masks

namespace {

bool IsAsciiLetter(char16_t A) { return (A >= u'a' && A <= u'z') || (A >= u'A' && A <= u'Z'); }
char16_t AsciiUpper(char16_t A) { return (A >= u'a' && A <= u'z') ? char16_t(A - 32) : A; }

bool IsPair(QStringView AText, qsizetype AAt) {
  return AAt + 1 < AText.size() && AText[AAt].isHighSurrogate() && AText[AAt + 1].isLowSurrogate();
}

bool IsAscii(QStringView A) {
  for (QChar c : A)
    if (c.unicode() >= 0x80) return false;
  return true;
}

// True when some character of AText is one of the few beyond ASCII whose capitals hold ASCII
// letters (ß -> SS, ı -> I, ſ -> S, the Latin ligatures ﬀ..ﬆ, ŉ, ǰ, ẖ..ẚ).
bool HasAsciiCapitalSource(QStringView AText) {
  for (QChar q : AText) {
    const char16_t c = q.unicode();
    if (c < 0xDF) continue;
    if (c == 0xDF || c == 0x131 || c == 0x149 || c == 0x17F || c == 0x1F0 || (c >= 0x1E96 && c <= 0x1E9A) ||
        (c >= 0xFB00 && c <= 0xFB06))
      return true;
  }
  return false;
}

// AText's capitals contain AUpperKey (ASCII capitals only), for a text without such a character:
// every other character beyond ASCII capitalises to characters beyond ASCII, so an occurrence is
// a run of AText's own ASCII characters (for an ASCII text this is plain ASCII case folding).
bool ContainsAsciiCapitals(QStringView AText, QStringView AUpperKey) {
  const qsizetype n = AText.size(), m = AUpperKey.size();
  const char16_t first = AUpperKey[0].unicode();
  for (qsizetype i = 0; i + m <= n; ++i) {
    if (AsciiUpper(AText[i].unicode()) != first) continue;
    qsizetype j = 1;
    while (j < m && AsciiUpper(AText[i + j].unicode()) == AUpperKey[j].unicode()) ++j;
    if (j == m) return true;
  }
  return false;
}

} // namespace

bool TWildcardMask::TPart::MatchOne(char16_t AChar) const {
  switch (Kind) {
  case pkAny: return true;
  case pkChar:
    return AChar == Ch || (IsAsciiLetter(Ch) && IsAsciiLetter(AChar) && AsciiUpper(Ch) == AsciiUpper(AChar));
  case pkSet: {
    bool in = false;
    for (const auto &[lo, hi] : Ranges)
      if (AChar >= lo && AChar <= hi) { in = true; break; }
    return in != Negated;
  }
  default: return false;
  }
}

TWildcardMask::TWildcardMask(const QString &AMask) {
  const qsizetype n = AMask.size();
  int afterStar = -1; // parts counted since the first '*'
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = AMask.at(i).unicode();
    TPart part;
    if (c == u'*') {
      if (!FParts.empty() && FParts.back().Kind == TPart::pkStar) continue; // "**" is one star
      part.Kind = TPart::pkStar;
      if (afterStar < 0) afterStar = 0;
    } else if (c == u'?') {
      part.Kind = TPart::pkAny;
    } else if (c == u'[') {
      part.Kind = TPart::pkSet;
      qsizetype j = i + 1;
      if (j < n && AMask.at(j) == u'!') { part.Negated = true; ++j; }
      bool closed = false;
      while (j < n) {
        const char16_t s = AMask.at(j).unicode();
        if (s == u']') { closed = true; break; }
        if (s == u'-') throw TArgumentError(QStringLiteral("“[”后的范围缺少起始字符（位置 %1）").arg(j + 1));
        if (j + 2 < n && AMask.at(j + 1) == u'-' && AMask.at(j + 2) != u']') {
          const char16_t e = AMask.at(j + 2).unicode();
          part.Ranges.push_back({qMin(s, e), qMax(s, e)});
          j += 3;
        } else {
          part.Ranges.push_back({s, s});
          ++j;
        }
      }
      if (!closed) throw TArgumentError(QStringLiteral("“[”没有对应的“]”（位置 %1）").arg(i + 1));
      i = j;
    } else {
      part.Ch = c;
    }
    if (afterStar >= 0 && part.Kind != TPart::pkStar && ++afterStar > 30)
      throw TArgumentError(QStringLiteral("“*”之后的部分超过 30 个"));
    FParts.push_back(std::move(part));
  }
}

bool TWildcardMask::Matches(QStringView AText) const {
  // Greedy matching with one back-track point (the last star): linear for most masks and at
  // worst text length x mask length.
  const qsizetype n = AText.size(), m = qsizetype(FParts.size());
  qsizetype t = 0, p = 0, starP = -1, starT = 0;
  while (t < n) {
    if (p < m && FParts[size_t(p)].Kind == TPart::pkStar) {
      starP = p++;
      starT = t;
    } else if (p < m && FParts[size_t(p)].MatchOne(AText[t].unicode())) {
      ++p;
      // "?" takes a whole character, also one written as a surrogate pair.
      t += (FParts[size_t(p - 1)].Kind == TPart::pkAny && IsPair(AText, t)) ? 2 : 1;
    } else if (starP >= 0) {
      p = starP + 1;
      starT += IsPair(AText, starT) ? 2 : 1;
      t = starT;
    } else {
      return false;
    }
  }
  while (p < m && FParts[size_t(p)].Kind == TPart::pkStar) ++p;
  return p == m;
}

QString TWildcardMask::LiteralChars() const {
  QString s;
  for (const TPart &p : FParts)
    if (p.Kind == TPart::pkChar) s += QChar(p.Ch);
  return s;
}

// ---------------------------------------------------------------- matching

QString TSearchMatcher::Prepare(const QString &AKeyword, TSearchMatchMode AMode, bool AMatchCase) {
  FKeyword = AKeyword;
  FKeywordUpper = AKeyword.toUpper();
  FKeywordAscii = IsAscii(AKeyword);
  FMode = AMode;
  FMatchCase = AMatchCase;
  FReady = false;
  FMask.reset();
  FRegex = QRegularExpression();
  FRegexLiteral.clear();
  if (AMode == TSearchMatchMode::smRegex) {
    FRegex.setPattern(AKeyword);
    FRegex.setPatternOptions(AMatchCase ? QRegularExpression::NoPatternOption
                                        : QRegularExpression::CaseInsensitiveOption);
    if (!FRegex.isValid())
      return QStringLiteral("正则表达式无效：") + FRegex.errorString() +
             QStringLiteral("（位置 %1）").arg(FRegex.patternErrorOffset() + 1);
    FRegex.optimize();
    FRegexLiteral = RegexLeadingLiteral(AKeyword);
  } else if (AMode == TSearchMatchMode::smWildcard) {
    try {
      FMask = std::make_unique<TWildcardMask>(AMatchCase ? AKeyword : FKeywordUpper);
    } catch (const TTabulyxError &e) {
      return QStringLiteral("通配符无效：") + e.Message();
    }
  }
  FReady = true;
  return QString();
}

bool TSearchMatcher::Match(QStringView AText) const {
  FLastFailed = false;
  if (AText.isEmpty() || FKeyword.isEmpty() || !FReady) return false;
  switch (FMode) {
  case TSearchMatchMode::smContains:
    if (FMatchCase) return AText.contains(FKeyword);
    if (FKeywordAscii && !HasAsciiCapitalSource(AText)) return ContainsAsciiCapitals(AText, FKeywordUpper);
    return AText.toString().toUpper().contains(FKeywordUpper);
  case TSearchMatchMode::smWholeWord: {
    if (AText.size() != FKeyword.size()) return false;
    if (FMatchCase) return AText == FKeyword;
    for (qsizetype i = 0; i < AText.size(); ++i) {
      const char16_t a = AText[i].unicode(), b = FKeyword[i].unicode();
      if (a != b && !(IsAsciiLetter(a) && IsAsciiLetter(b) && AsciiUpper(a) == AsciiUpper(b))) return false;
    }
    return true;
  }
  case TSearchMatchMode::smWildcard:
    return FMatchCase ? FMask->Matches(AText) : FMask->Matches(AText.toString().toUpper());
  case TSearchMatchMode::smRegex: {
    if (!FRegexLiteral.isEmpty() &&
        !AText.contains(FRegexLiteral, FMatchCase ? Qt::CaseSensitive : Qt::CaseInsensitive))
      return false;
    const QString subject = QString::fromRawData(AText.data(), AText.size());
    const QRegularExpressionMatch m = FRegex.match(subject);
    // A match that ran into the engine's backtracking limit is not valid.
    if (!m.isValid()) {
      FLastFailed = true;
      return false;
    }
    return m.hasMatch();
  }
  }
  return false;
}

bool TSearchMatcher::CouldMatchCharset(const QString &AAllowed) const {
  QString needed;
  switch (FMode) {
  case TSearchMatchMode::smContains:
  case TSearchMatchMode::smWholeWord: needed = FKeyword; break;
  case TSearchMatchMode::smWildcard: needed = FMask ? FMask->LiteralChars() : QString(); break;
  case TSearchMatchMode::smRegex:
    if (FRegexLiteral.isEmpty()) return true;
    needed = FRegexLiteral;
    break;
  }
  for (QChar c : needed) {
    if (AAllowed.contains(c)) continue;
    if (!FMatchCase || FMode == TSearchMatchMode::smWholeWord || FMode == TSearchMatchMode::smWildcard ||
        IsAsciiLetter(c.unicode())) {
      if (AAllowed.contains(c.toUpper()) || AAllowed.contains(c.toLower())) continue;
    }
    return false;
  }
  return true;
}

QString RegexLeadingLiteral(const QString &APattern) {
  if (APattern.contains(u'|')) return QString();
  static const QString special = QStringLiteral("\\.[](){}*+?^$|");
  qsizetype i = APattern.startsWith(u'^') ? 1 : 0;
  QString literal;
  for (; i < APattern.size() && !special.contains(APattern.at(i)); ++i) literal += APattern.at(i);
  if (i < APattern.size() && QStringLiteral("*+?{").contains(APattern.at(i))) literal.chop(1);
  return literal;
}

bool MatchText(const QString &AText, const QString &AKeyword, bool AMatchCase, TSearchMatchMode AMode) {
  if (AMode == TSearchMatchMode::smWildcard) TWildcardMask(AMatchCase ? AKeyword : AKeyword.toUpper()); // raises when invalid
  TSearchMatcher m;
  return m.Prepare(AKeyword, AMode, AMatchCase).isEmpty() && m.Match(AText);
}

// ---------------------------------------------------------------- the .xlsx reading a search needs


namespace {

// Characters a number's display text can hold under a format code that shows no dates, beyond
// the code's own characters.
const QString KNumberChars = QStringLiteral("0123456789.,-+Ee%()/: #");

// True when a format code may show words rather than digits: month and weekday names, AM/PM,
// locale-dependent names, Chinese numerals, era names. Errs on the side of true.
bool ShowsWords(const QString &ACode) {
  if (ACode.contains(QLatin1String("DBNum"), Qt::CaseInsensitive) || ACode.contains(QLatin1String("[$")))
    return true;
  if (!IsDateFormatCode(ACode)) return false;
  const QString lower = ACode.toLower();
  for (const char *words : {"mmm", "ddd", "aaa", "am/pm", "a/p", "g", "上午", "下午"})
    if (lower.contains(QString::fromUtf8(words))) return true;
  return false;
}

// Per cell format of one workbook: whether a text shows as stored, and whether a number's display
// text could hold the keyword at all.
class TCellFormats {
public:
  struct TInfo {
    bool Known = false;
    bool TextAsIs = true; // a text shows as stored under this format
    bool NumberCanMatch = true;
  };

  TCellFormats(const TWorkbook &ABook, const TSearchMatcher &AMatcher) : FBook(ABook), FMatcher(AMatcher) {}

  const TInfo &Of(int AStyle) {
    if (size_t(AStyle) < FInfos.size() && FInfos[size_t(AStyle)].Known) return FInfos[size_t(AStyle)];
    return Learn(AStyle);
  }

private:
  Q_NEVER_INLINE const TInfo &Learn(int AStyle) {
    if (size_t(AStyle) >= FInfos.size()) FInfos.resize(size_t(AStyle) + 1);
    TInfo &s = FInfos[size_t(AStyle)];
    s.Known = true;
    const QString code = FBook.Styles().NumberFormatCode(AStyle);
    s.TextAsIs = AStyle == 0 || (!code.contains(u'@') && code.count(u';') < 3);
    if (code.isEmpty() || code.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0)
      s.NumberCanMatch = FMatcher.CouldMatchCharset(KNumberChars);
    else if (ShowsWords(code))
      s.NumberCanMatch = true; // month and weekday names, Chinese numerals, eras
    else
      s.NumberCanMatch = FMatcher.CouldMatchCharset(KNumberChars + code);
    return s;
  }

  const TWorkbook &FBook;
  const TSearchMatcher &FMatcher;
  std::vector<TInfo> FInfos;
};

// A worksheet read for a search of values and comments without its cells: the rows it stores and
// only the cells whose value could be a hit (or make the matcher give up), in sheet order. A
// sheet whose part lists rows or cells out of order is read whole instead.
struct TValueSheet {
  TSheet *Sheet = nullptr; // name, merged ranges, comments; the cells too when Whole
  bool Whole = false;
  TCellRange Cells;        // bounding box of the stored cells, as the sheet's used area counts them
  std::vector<int> Rows;   // the stored rows, ascending
  std::vector<std::pair<int, TCellRecord>> Candidates; // row and cell
  bool MissingFormulaValues = false; // a formula stored without its value (calculated by a full load)
};

// Sorts a worksheet's cells, as the reader hands them over, into candidates and the rest. It tests
// with its own matcher (the reading may run on another thread than the search) and remembers per
// shared text whether it may hit; the search tests each candidate again as it would test the cell
// of a loaded sheet, so hits, their order and the log stay those of a walk over the whole sheet.
class TValueCollector final : public TXlsxCellVisitor {
public:
  TValueCollector(const TSearchOptions &AOptions, const TWorkbook &ABook)
      : FValues(AOptions.SearchValue), FBook(ABook), FFormats(ABook, FMatcher) {
    FMatcher.Prepare(AOptions.Keyword, AOptions.MatchMode, AOptions.MatchCase);
  }

  void Start(TValueSheet &ASheet) { FOut = &ASheet; }

  bool WantsNumbers(int AStyle) override { return FValues && FFormats.Of(AStyle).NumberCanMatch; }

  void Row(int ARow, const TCellRecord *ACells, int ACount) override {
    FOut->Rows.push_back(ARow);
    if (ACount == 0) return;
    FOut->Cells.Include(ARow, ACells[0].Col);
    FOut->Cells.Include(ARow, ACells[ACount - 1].Col);
    for (int i = 0; i < ACount; ++i)
      if (ACells[i].HasFormula() && ACells[i].Type() == TCellType::ctEmpty) FOut->MissingFormulaValues = true;
    if (!FValues) return;
    for (int i = 0; i < ACount; ++i)
      if (!ACells[i].IsEmpty() && MayHit(ACells[i])) FOut->Candidates.push_back({ARow, ACells[i]});
  }

private:
  bool MayHit(const TCellRecord &ACell) {
    switch (ACell.Type()) {
    case TCellType::ctString:
      if (FFormats.Of(ACell.Style).TextAsIs) return SharedMayHit(ACell.Value.Index);
      return TextMayHit(FOut->Sheet->DisplayText(ACell));
    case TCellType::ctNumber:
      return FFormats.Of(ACell.Style).NumberCanMatch && TextMayHit(FOut->Sheet->DisplayText(ACell));
    case TCellType::ctBoolean:
    case TCellType::ctError: return TextMayHit(FOut->Sheet->DisplayText(ACell));
    default: return false;
    }
  }

  bool TextMayHit(QStringView AText) const { return FMatcher.Match(AText) || FMatcher.LastMatchFailed(); }

  bool SharedMayHit(std::uint32_t AIndex) {
    if (AIndex >= FShared.size()) FShared.resize(size_t(qMax<qint64>(FBook.Strings().Count(), AIndex + 1)), -1);
    std::int8_t &known = FShared[AIndex];
    if (known < 0) known = TextMayHit(FBook.Strings().View(int(AIndex))) ? 1 : 0;
    return known == 1;
  }

  const bool FValues;
  const TWorkbook &FBook;
  TSearchMatcher FMatcher;
  TCellFormats FFormats;
  TValueSheet *FOut = nullptr;
  std::vector<std::int8_t> FShared;  // per shared text: -1 untested, 0 cannot hit, 1 may
};


// Opens an .xlsx package and reads only what the enabled targets need: the workbook part always,
// shared strings and styles for values, each worksheet when it is searched, its comments only
// for the comment target. Charts, drawings, images and the rest are never read.
class TSearchPackage {
public:
  TSearchPackage(const QString &APath, TWorkbook &AWorkbook, bool AValues, bool AComments)
      : FZip(nullptr, APath), FFile(APath), FWorkbook(AWorkbook), FComments(AComments) {
    FWorkbook.ClearForLoad();
    FindWorkbookPart();
    std::vector<TXlsxSheetEntry> entries;
    bool strict = false;
    int activeTab = 0;
    ReadWorkbookPart(FZip.Read(FWorkbookPart), FWorkbook, entries, strict, activeTab, FWorkbookPart, FFile);
    std::vector<TXlsxRelationship> rels = ReadRelsOf(FWorkbookPart);
    QHash<QString, const TXlsxRelationship *> byId;
    for (const TXlsxRelationship &r : rels) {
      if (!byId.contains(r.Id)) byId.insert(r.Id, &r);
      if (r.External) continue;
      // Shared texts are read for every target: the sheets refer to them, and the reader refuses
      // a reference past the table.
      const bool styles = RelTypeIs(r.Type, "styles");
      if (!styles && !RelTypeIs(r.Type, "sharedStrings")) continue;
      if (styles && !AValues) continue;
      const QString target = FZip.Find(ResolveTarget(FWorkbookPart, r.Target));
      if (target.isEmpty()) continue;
      if (styles) ReadStyles(FZip.Read(target), FWorkbook.Styles(), target, FFile);
      else ReadSharedStrings(FZip, target, FWorkbook.Strings());
    }
    if (FWorkbook.Styles().CellFormats.empty()) FWorkbook.Styles().Reset();
    FSheetContext.SharedStringCount = FWorkbook.Strings().Count();
    FSheetContext.CellFormatCount = FWorkbook.Styles().CellFormatCount();
    FSheetContext.CellsLeft = MaxCellsPerWorkbook();
    QSet<QString> seen;
    for (const TXlsxSheetEntry &e : entries) {
      const TXlsxRelationship *r = byId.value(e.RelId);
      if (!r || r->External || !RelTypeIs(r->Type, "worksheet")) continue; // only worksheets are searched
      const QString part = FZip.Find(ResolveTarget(FWorkbookPart, r->Target));
      if (part.isEmpty() || seen.contains(part.toLower())) continue;
      seen.insert(part.toLower());
      FSheets.push_back({e.Name, part});
    }
  }

  int SheetCount() const { return int(FSheets.size()); }

  // Reads worksheet AIndex into a new last sheet of the workbook.
  TSheet &LoadSheet(int AIndex) {
    const auto &[name, part] = FSheets[size_t(AIndex)];
    TSheet &sheet = FWorkbook.AddSheet(name);
    TXlsxSheetExtras extras;
    extras.PartName = part;
    std::vector<TXlsxPendingLink> links;
    ReadWorksheet(FZip, part, sheet, extras, links, FSheetContext, nullptr);
    ReadSheetComments(part, sheet, extras);
    return sheet;
  }

  // Reads worksheet AIndex for a search that needs no formulas: a new last sheet of the workbook
  // gets everything but the cells, which go to ACollector instead. A part whose rows or cells
  // are out of order is read whole into the sheet instead (the walk needs sheet order).
  TValueSheet LoadValues(int AIndex, TValueCollector &ACollector) {
    const auto &[name, part] = FSheets[size_t(AIndex)];
    TValueSheet values;
    values.Sheet = &FWorkbook.AddSheet(name);
    TXlsxSheetExtras extras;
    extras.PartName = part;
    const qint64 budget = FSheetContext.CellsLeft;
    ACollector.Start(values);
    if (!VisitWorksheetCells(FZip, part, *values.Sheet, extras, FSheetContext, ACollector)) {
      FSheetContext.CellsLeft = budget;
      FWorkbook.DeleteSheet(FWorkbook.SheetCount() - 1);
      TValueSheet whole;
      whole.Whole = true;
      whole.Sheet = &LoadSheet(AIndex);
      return whole;
    }
    ReadSheetComments(part, *values.Sheet, extras);
    return values;
  }

private:
  TXlsxSheetReadContext FSheetContext; // one cell budget for the whole workbook

  void ReadSheetComments(const QString &APart, TSheet &ASheet, const TXlsxSheetExtras &AExtras) {
    if (!FComments) return;
    const std::vector<TXlsxRelationship> rels = ReadRelsOf(APart);
    for (const TXlsxRelationship &r : rels) {
      if (r.External || !RelTypeIs(r.Type, "comments")) continue;
      const QString target = FZip.Find(ResolveTarget(APart, r.Target));
      if (target.isEmpty()) continue;
      ReadComments(FZip.Read(target), ASheet, target, FFile);
      break;
    }
    if (!ASheet.Comments().empty() && !AExtras.VmlRelId.isEmpty())
      for (const TXlsxRelationship &r : rels)
        if (r.Id == AExtras.VmlRelId && !r.External) {
          const QString vml = FZip.Find(ResolveTarget(APart, r.Target));
          if (!vml.isEmpty()) ReadVmlCommentAltTexts(FZip.Read(vml), ASheet);
          break;
        }
  }
  std::vector<TXlsxRelationship> ReadRelsOf(const QString &APart) {
    const QString stored = FZip.Find(RelsPartName(APart));
    if (stored.isEmpty()) return {};
    return ReadRelationships(FZip.Read(stored), stored, FFile);
  }

  void FindWorkbookPart() {
    for (const TXlsxRelationship &r : ReadRelsOf(QString()))
      if (RelTypeIs(r.Type, "officeDocument") && !r.External) {
        FWorkbookPart = FZip.Find(ResolveTarget(QString(), r.Target));
        if (!FWorkbookPart.isEmpty()) break;
      }
    if (FWorkbookPart.isEmpty()) FWorkbookPart = FZip.Find(QStringLiteral("xl/workbook.xml"));
    if (FWorkbookPart.isEmpty()) {
      if (!FZip.Find(QStringLiteral("word/document.xml")).isEmpty() ||
          !FZip.Find(QStringLiteral("ppt/presentation.xml")).isEmpty())
        throw TUnsupportedError(QStringLiteral("文件不是 Excel 工作簿（是其他 Office 文档）：%1").arg(FFile), FFile);
      throw TFileFormatError(
          QStringLiteral("工作簿文件不完整，缺少必需的部件 xl/workbook.xml：%1").arg(FFile), FFile);
    }
    if (FWorkbookPart.endsWith(QLatin1String(".bin"), Qt::CaseInsensitive))
      throw TUnsupportedError(QStringLiteral("暂不支持 .xlsb（Excel 二进制工作簿）格式：%1").arg(FFile), FFile);
  }

  TZipReader FZip;
  QString FFile;
  TWorkbook &FWorkbook;
  bool FComments;
  QString FWorkbookPart;
  std::vector<std::pair<QString, QString>> FSheets; // name, part
};

bool IsZipFile(const QString &APath) {
  QFile f; // a pipe with a workbook's name must not block the search
  if (Platform::OpenRegularFile(f, APath) != Platform::TOpenResult::orOpened) return false;
  const QByteArray head = f.read(4);
  return head == QByteArray("PK\x03\x04", 4) || head == QByteArray("PK\x05\x06", 4);
}

} // namespace

// ---------------------------------------------------------------- searching a sheet

// Walks one worksheet in row and column order and adds its hits. Per workbook it remembers
// which shared texts matched (each is tested once) and, per cell format, whether a number's
// display text could hold the keyword at all.
class TSheetSearch {
public:
  TSheetSearch(TXlsSearchEngine &AEngine, const TWorkbook &ABook, const QString &APath, int AIndex,
               int ACount, TProgressSink *AProgress)
      : FEngine(AEngine), FOpts(AEngine.FOptions), FMatcher(AEngine.FMatcher), FBook(ABook),
        FPath(APath), FName(QFileInfo(APath).fileName()), FIndex(AIndex), FCount(ACount),
        FProgress(AProgress), FFormats(ABook, FMatcher) {}

  // A sheet read for values and comments only: the same walk over its stored rows, with only the
  // cells that could hit.
  void Run(const TValueSheet &ASheet) {
    if (ASheet.Whole) {
      Run(*ASheet.Sheet);
      return;
    }
    TCellRange used = ASheet.Sheet->UsedArea(); // merged ranges and comments: no cells stored
    if (!ASheet.Cells.IsEmpty()) {
      used.Include(ASheet.Cells.Top, ASheet.Cells.Left);
      used.Include(ASheet.Cells.Bottom, ASheet.Cells.Right);
    }
    if (used.IsEmpty()) return;
    const int first = used.Top + (FOpts.SkipHeader ? 1 : 0);
    if (first > used.Bottom) return;
    FSheet = ASheet.Sheet;
    FSheetName = FSheet->Name();
    const int total = used.Bottom - first + 1;
    const auto &rows = ASheet.Rows;
    auto row = std::lower_bound(rows.begin(), rows.end(), first);
    const auto &cells = ASheet.Candidates;
    auto cell = std::lower_bound(cells.begin(), cells.end(), first,
                                 [](const std::pair<int, TCellRecord> &C, int A) { return C.first < A; });
    const auto &comments = FSheet->Comments();
    auto com = FOpts.SearchComment ? comments.lower_bound({first, -1}) : comments.end();
    int nextReport = 0;
    const int bookPercent = FIndex == 0 ? 0 : ProgressPercent(FIndex - 1, FCount);
    while (row != rows.end() || com != comments.end()) {
      const int r = qMin(row != rows.end() ? *row : INT_MAX, com != comments.end() ? com->first.first : INT_MAX);
      if (r > used.Bottom) break;
      if (FProgress && r - first >= nextReport) {
        nextReport = (r - first) / 100 * 100 + 100;
        FProgress->SetMessage(QStringLiteral("正在搜索: %1 [%2] %3/%4 行").arg(FName, FSheetName).arg(r - first + 1).arg(total));
        FProgress->SetProgress(bookPercent);
      }
      while ((cell != cells.end() && cell->first == r) || (com != comments.end() && com->first.first == r)) {
        const int cc = (cell != cells.end() && cell->first == r) ? cell->second.Col : INT_MAX;
        const int mc = (com != comments.end() && com->first.first == r) ? com->first.second : INT_MAX;
        const int c = qMin(cc, mc);
        if (cc == c) SearchCell(r, (cell++)->second);
        if (mc == c) {
          SearchComment(r, c, com->second);
          ++com;
        }
        if (FEngine.LimitReached()) return;
      }
      if (row != rows.end() && *row == r) ++row;
      if (FEngine.LimitReached()) return;
    }
  }

  void Run(const TSheet &ASheet) {
    const TCellRange used = ASheet.UsedArea();
    if (used.IsEmpty()) return;
    const int first = used.Top + (FOpts.SkipHeader ? 1 : 0);
    if (first > used.Bottom) return;
    FSheet = &ASheet;
    FSheetName = ASheet.Name();
    const int total = used.Bottom - first + 1;
    const auto &rows = ASheet.Rows();
    auto row = std::lower_bound(rows.begin(), rows.end(), first,
                                [](const TRowRecord &R, int A) { return R.Index < A; });
    const auto &comments = ASheet.Comments();
    auto com = FOpts.SearchComment ? comments.lower_bound({first, -1}) : comments.end();
    int nextReport = 0;
    const int bookPercent = FIndex == 0 ? 0 : ProgressPercent(FIndex - 1, FCount);
    while (row != rows.end() || com != comments.end()) {
      const int r = qMin(row != rows.end() ? row->Index : INT_MAX, com != comments.end() ? com->first.first : INT_MAX);
      if (r > used.Bottom) break;
      if (FProgress && r - first >= nextReport) {
        nextReport = (r - first) / 100 * 100 + 100;
        FProgress->SetMessage(QStringLiteral("正在搜索: %1 [%2] %3/%4 行").arg(FName, FSheetName).arg(r - first + 1).arg(total));
        FProgress->SetProgress(bookPercent);
      }
      const TRowRecord *cells = (row != rows.end() && row->Index == r) ? &*row : nullptr;
      size_t ci = 0;
      const size_t cn = cells ? cells->Cells.size() : 0;
      while (ci < cn || (com != comments.end() && com->first.first == r)) {
        const int cc = ci < cn ? cells->Cells[ci].Col : INT_MAX;
        const int mc = (com != comments.end() && com->first.first == r) ? com->first.second : INT_MAX;
        const int c = qMin(cc, mc);
        if (cc == c) {
          const TCellRecord &cell = cells->Cells[ci++];
          if (!cell.IsEmpty()) SearchCell(r, cell);
        }
        if (mc == c) {
          SearchComment(r, c, com->second);
          ++com;
        }
        if (FEngine.LimitReached()) return;
      }
      if (cells) ++row;
      if (FEngine.LimitReached()) return;
    }
  }

private:
  const TCellFormats::TInfo &StyleInfo(int AStyle) { return FFormats.Of(AStyle); }

  bool MatchShared(std::uint32_t AIndex) {
    if (AIndex >= FStringHits.size()) FStringHits.resize(size_t(FBook.Strings().Count()) + 1, -1);
    std::int8_t &known = FStringHits[AIndex];
    if (known < 0) {
      known = Test(FBook.Strings().View(int(AIndex))) ? 1 : 0;
    }
    return known == 1;
  }

  bool Test(QStringView AText) {
    const bool hit = FMatcher.Match(AText);
    if (FMatcher.LastMatchFailed())
      LogWarning(QStringLiteral("正则表达式匹配回溯过多，已放弃该单元格：%1 [%2] %3")
                     .arg(FName, FSheetName, CellRefName(FCellRow, FCellCol)));
    return hit;
  }

  void SearchCell(int ARow, const TCellRecord &ACell) {
    FCellRow = ARow;
    FCellCol = ACell.Col;
    if (FOpts.SearchValue) {
      switch (ACell.Type()) {
      case TCellType::ctString:
        if (StyleInfo(ACell.Style).TextAsIs) {
          if (MatchShared(ACell.Value.Index))
            Add(ARow, ACell.Col, SearchHitType::Value, FBook.Strings().Text(int(ACell.Value.Index)));
        } else {
          TestValue(ARow, ACell);
        }
        break;
      case TCellType::ctNumber:
        if (StyleInfo(ACell.Style).NumberCanMatch) TestValue(ARow, ACell);
        break;
      case TCellType::ctBoolean:
      case TCellType::ctError: TestValue(ARow, ACell); break;
      default: break;
      }
    }
    if (FOpts.SearchFormula && ACell.HasFormula()) {
      const QString f = FSheet->Formula(ARow, ACell.Col);
      if (Test(f)) Add(ARow, ACell.Col, SearchHitType::Formula, f);
    }
  }

  void TestValue(int ARow, const TCellRecord &ACell) {
    const QString text = FSheet->DisplayText(ACell);
    if (Test(text)) Add(ARow, ACell.Col, SearchHitType::Value, text);
  }

  void SearchComment(int ARow, int ACol, const TComment &AComment) {
    FCellRow = ARow;
    FCellCol = ACol;
    if (Test(AComment.Text)) Add(ARow, ACol, SearchHitType::Comment, AComment.Text);
    else if (!AComment.Description.isEmpty() && Test(AComment.Description))
      Add(ARow, ACol, SearchHitType::Comment, AComment.Description);
  }

  void Add(int ARow, int ACol, const QString &AType, const QString &AText) {
    FEngine.AddResult(FPath, FSheetName, ARow, ACol, AType, AText);
  }

  TXlsSearchEngine &FEngine;
  const TSearchOptions &FOpts;
  const TSearchMatcher &FMatcher;
  const TWorkbook &FBook;
  QString FPath, FName;
  int FIndex, FCount;
  TProgressSink *FProgress;
  const TSheet *FSheet = nullptr;
  QString FSheetName;
  int FCellRow = 0, FCellCol = 0; // the cell being tested, for the log
  TCellFormats FFormats;
  std::vector<std::int8_t> FStringHits; // per shared text: -1 untested, 0 no, 1 yes
};

// ---------------------------------------------------------------- engine

TXlsSearchEngine::TXlsSearchEngine(const TSearchOptions &AOptions) : FOptions(AOptions) {}
TXlsSearchEngine::~TXlsSearchEngine() = default;

QString TXlsSearchEngine::Prepare() {
  FPrepared = false;
  if (FOptions.Keyword.isEmpty()) return QStringLiteral("请输入搜索关键字。");
  if (!FOptions.SearchValue && !FOptions.SearchFormula && !FOptions.SearchComment && !FOptions.SearchFileName)
    return QStringLiteral("请至少选择一类搜索目标。");
  const QString why = FMatcher.Prepare(FOptions.Keyword, FOptions.MatchMode, FOptions.MatchCase);
  if (!why.isEmpty()) return why;
  FPrepared = true;
  return QString();
}

void TXlsSearchEngine::AddResult(const QString &APath, const QString &ASheet, int ARow, int ACol,
                                 const QString &AHitType, const QString &AText) {
  TSearchResult r;
  r.BookPath = APath;
  if (APath != FLastBookPath) {
    FLastBookPath = APath;
    FLastBookName = QFileInfo(APath).fileName();
  }
  r.BookName = FLastBookName;
  r.SheetName = ASheet;
  r.CellRef = ARow < 0 ? QStringLiteral("-") : CellRefName(ARow, ACol);
  r.RowIndex = ARow;
  r.ColIndex = ACol;
  r.HitType = AHitType;
  r.Snippet = MakeSnippet(AText, FOptions.Keyword);
  FResults.push_back(std::move(r));
  if (FOptions.MaxResults > 0 && int(FResults.size()) >= FOptions.MaxResults) FHitLimit = true;
  if (OnResult) OnResult(FResults.back());
}

namespace {

// True when a search needs no formulas of an .xlsx workbook's cells: its worksheets are then
// read for values and comments only.
bool ValuesOnly(const TSearchOptions &AOptions) {
  return !AOptions.SearchFormula && (AOptions.SearchValue || AOptions.SearchComment);
}

// An .xlsx workbook read ahead on a worker thread: the worksheets the search walks (as values
// when ValuesOnly, else loaded into the book), and the error that stopped the reading if any.
struct TReadAhead {
  std::unique_ptr<TWorkbook> Book;
  std::vector<TValueSheet> Sheets;
  std::exception_ptr Error;
};

TReadAhead ReadAhead(const QString &APath, const TSearchOptions &AOptions, const std::atomic<bool> &ACancel) {
  TReadAhead r;
  r.Book = std::make_unique<TWorkbook>();
  int loaded = 0;
  try {
    TSearchPackage package(APath, *r.Book, AOptions.SearchValue, AOptions.SearchComment);
    if (ValuesOnly(AOptions)) {
      TValueCollector collector(AOptions, *r.Book);
      for (int s = 0; s < package.SheetCount() && !ACancel; ++s) r.Sheets.push_back(package.LoadValues(s, collector));
    } else {
      for (int s = 0; s < package.SheetCount() && !ACancel; ++s, ++loaded) package.LoadSheet(s);
    }
  } catch (...) {
    // The sheets read before the failure are searched all the same, as when a workbook is read
    // one sheet at a time; the one that failed half-way is not.
    r.Error = std::current_exception();
    while (!ValuesOnly(AOptions) && r.Book->SheetCount() > loaded) r.Book->DeleteSheet(r.Book->SheetCount() - 1);
  }
  return r;
}

} // namespace

void TXlsSearchEngine::RunSearch(const QStringList &APaths, TProgressSink *AProgress) {
  FResults.clear();
  FHitLimit = false;
  FFailedBooks = 0;
  if (!FPrepared && !Prepare().isEmpty()) return;
  const int n = int(APaths.size());
  const bool cells = FOptions.SearchValue || FOptions.SearchFormula || FOptions.SearchComment;
  // Reading and parsing a package is most of a search's time and needs nothing of the others,
  // so the next few .xlsx workbooks are read on worker threads while this thread matches (the
  // matching, the results, the log and the progress stay on this thread, in list order).
  // As many readers as a batch has workers when that is set (--jobs, [Batch] Jobs), else up to 4.
  const int ahead = !cells ? 0 : BatchJobs() > 0 ? BatchJobs() : qBound(1, QThread::idealThreadCount(), 4);
  std::atomic<bool> cancel{false};
  std::map<int, std::future<TReadAhead>> pending;
  // However the loop ends, readers still running stop after their current sheet (the futures'
  // destructors wait for them).
  struct TStopReaders {
    std::atomic<bool> &Cancel;
    ~TStopReaders() { Cancel = true; }
  } stop{cancel};
  int launched = 0;
  // A workbook read ahead sits in memory whole; large packages are left to the one-sheet-at-a-time
  // reading of SearchBook in their turn, and the packages in flight stay under a total size.
  constexpr qint64 KMaxAheadFile = 24ll << 20, KMaxAheadTotal = 64ll << 20;
  std::map<int, qint64> pendingBytes;
  auto launch = [&]() {
    qint64 inFlight = 0;
    for (const auto &[index, bytes] : pendingBytes) inFlight += bytes;
    while (launched < n && int(pending.size()) < ahead) {
      const QString path = APaths[launched];
      const qint64 size = QFileInfo(path).size();
      if (size <= KMaxAheadFile && IsZipFile(path)) {
        if (!pending.empty() && inFlight + size > KMaxAheadTotal) break;
        pending.emplace(launched, std::async(std::launch::async, ReadAhead, path, std::cref(FOptions),
                                             std::cref(cancel)));
        pendingBytes[launched] = size;
        inFlight += size;
      }
      ++launched;
    }
  };
  for (int i = 0; i < n && !FHitLimit; ++i) {
    launch();
    auto it = pending.find(i);
    if (it == pending.end()) {
      SearchBook(APaths[i], i, n, AProgress);
    } else {
      TReadAhead read = it->second.get();
      pending.erase(it);
      pendingBytes.erase(i);
      launch();
      const QString name = QFileInfo(APaths[i]).fileName();
      if (FOptions.SearchFileName && FMatcher.Match(name))
        AddResult(APaths[i], QStringLiteral("-"), -1, -1, SearchHitType::FileName, name);
      if (!FHitLimit) {
        try {
          if (ValuesOnly(FOptions)) {
            TSheetSearch search(*this, *read.Book, APaths[i], i, n, AProgress);
            for (size_t s = 0; s < read.Sheets.size() && !FHitLimit; ++s) search.Run(read.Sheets[s]);
          } else {
            SearchDocument(*read.Book, APaths[i], i, n, AProgress);
          }
          if (read.Error && !FHitLimit) std::rethrow_exception(read.Error);
        } catch (const std::exception &e) {
          ++FFailedBooks;
          LogWarning(QStringLiteral("搜索打开工作簿失败[") + name + QStringLiteral("]：") + ErrorMessageOf(e));
        }
      }
    }
    if (FHitLimit) break;
    if (AProgress) AProgress->SetProgress(ProgressPercent(i, n));
  }
}

namespace {
bool SheetLacksFormulaValues(const TSheet &ASheet) {
  for (const TRowRecord &row : ASheet.Rows())
    for (const TCellRecord &c : row.Cells)
      if (c.HasFormula() && c.Type() == TCellType::ctEmpty) return true;
  return false;
}
} // namespace

void TXlsSearchEngine::SearchBook(const QString &APath, int AIndex, int ACount, TProgressSink *AProgress) {
  if (!FPrepared && !Prepare().isEmpty()) return;
  const QString name = QFileInfo(APath).fileName();
  if (FOptions.SearchFileName && FMatcher.Match(name))
    AddResult(APath, QStringLiteral("-"), -1, -1, SearchHitType::FileName, name);
  if (!(FOptions.SearchValue || FOptions.SearchFormula || FOptions.SearchComment) || FHitLimit) return;
  try {
    TWorkbook book;
    if (IsZipFile(APath)) {
      TSearchPackage package(APath, book, FOptions.SearchValue, FOptions.SearchComment);
      TSheetSearch search(*this, book, APath, AIndex, ACount, AProgress);
      std::unique_ptr<TValueCollector> collector;
      if (ValuesOnly(FOptions)) collector = std::make_unique<TValueCollector>(FOptions, book);
      for (int s = 0; s < package.SheetCount() && !FHitLimit; ++s) {
        TValueSheet values;
        if (collector) values = package.LoadValues(s, *collector);
        TSheet &sheet = collector ? *values.Sheet : package.LoadSheet(s);
        if (values.MissingFormulaValues || SheetLacksFormulaValues(sheet)) {
          // formulas stored without values (files written by scripts) are calculated by the full
          // load: the sheets from this one on are searched in the loaded workbook
          TWorkbook whole;
          whole.LoadFromFile(APath);
          TSheetSearch rest(*this, whole, APath, AIndex, ACount, AProgress);
          for (int k = whole.SheetIndexByName(sheet.Name()); k >= 0 && k < whole.SheetCount() && !FHitLimit; ++k)
            if (whole.Sheet(k).IsTableView()) rest.Run(whole.Sheet(k));
          break;
        }
        if (collector) search.Run(values);
        else search.Run(sheet);
        book.DeleteSheet(book.SheetCount() - 1); // one sheet in memory at a time
      }
    } else {
      book.LoadFromFile(APath);
      SearchDocument(book, APath, AIndex, ACount, AProgress);
    }
  } catch (const std::exception &e) {
    ++FFailedBooks;
    LogWarning(QStringLiteral("搜索打开工作簿失败[") + name + QStringLiteral("]：") + ErrorMessageOf(e));
  }
}

void TXlsSearchEngine::SearchDocument(const TWorkbook &ABook, const QString &APath, int AIndex, int ACount,
                                      TProgressSink *AProgress) {
  if (!FPrepared && !Prepare().isEmpty()) return;
  TSheetSearch search(*this, ABook, APath, AIndex, ACount, AProgress);
  for (int s = 0; s < ABook.SheetCount() && !FHitLimit; ++s)
    if (ABook.Sheet(s).IsTableView()) search.Run(ABook.Sheet(s));
}

// ---------------------------------------------------------------- results workbook

QString DefaultSearchExportPath() {
  // The user's documents folder: the program's own folder is not writable once installed, and a
  // results workbook is the user's document. Without one, the program's folder.
  QString dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (dir.isEmpty())
    dir = AppPaths::ExecutableDir();
  return QDir::toNativeSeparators(QDir(dir).filePath(QStringLiteral("search_results.xlsx")));
}

QString ExportSearchResults(const std::vector<TSearchResult> &AResults, const QString &APath,
                            TProgressSink *AProgress) {
  if (APath.trimmed().isEmpty()) throw TArgumentError(QStringLiteral("未指定导出文件路径"));
  QString path = QFileInfo(APath).absoluteFilePath();
  const QFileInfo info(path);
  const QString dir = info.absolutePath();
  if (!QDir(dir).exists() && !QDir().mkpath(dir))
    throw TFileIoError(QStringLiteral("无法创建文件夹：%1").arg(QDir::toNativeSeparators(dir)), dir);
  if (info.exists() && IsFileLocked(path)) {
    const QString suffix = info.suffix().isEmpty() ? QString() : QStringLiteral(".") + info.suffix();
    path = QDir(dir).filePath(info.completeBaseName() + QStringLiteral("_") +
                              QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_hh-mm-ss")) + suffix);
    LogWarning(QStringLiteral("搜索结果文件被占用，改用替代路径: ") + QDir::toNativeSeparators(path));
  }
  TWorkbook book;
  TSheet &sheet = book.Sheet(0);
  sheet.SetName(QStringLiteral("搜索结果"));
  const QStringList headers = {QStringLiteral("序号"), QStringLiteral("工作簿"), QStringLiteral("工作表"),
                               QStringLiteral("单元格"), QStringLiteral("类型"), QStringLiteral("内容片段"),
                               QStringLiteral("完整路径")};
  for (int c = 0; c < headers.size(); ++c) sheet.SetString(0, c, headers[c]);
  const int count = int(AResults.size());
  for (int k = 1; k <= count; ++k) {
    const TSearchResult &r = AResults[size_t(k - 1)];
    const QString cells[] = {QString::number(k), r.BookName, r.SheetName, r.CellRef, r.HitType, r.Snippet, r.BookPath};
    for (int c = 0; c < 7; ++c)
      if (!cells[c].isEmpty()) sheet.SetString(k, c, cells[c]);
    if (AProgress && (k - 1) % 100 == 0) AProgress->SetProgress(k == 1 ? 0 : ProgressPercent(k - 2, count));
  }
  SaveSpreadSheetAtomic(&book, path);
  if (AProgress) AProgress->SetProgress(100);
  LogInfo(QStringLiteral("导出搜索结果 XLSX：%1 (%2 条)").arg(QDir::toNativeSeparators(path)).arg(count));
  return path;
}

// ---------------------------------------------------------------- option rows

void DefineSearchRows(TOptionRows &ARows) {
  const QString condition = QStringLiteral("搜索条件"), targets = QStringLiteral("搜索目标"),
                scope = QStringLiteral("搜索范围"), output = QStringLiteral("结果选项");
  auto in = [](TOptionRowDef ADef, const QString &ACategory, bool AWindowOnly = false) {
    ADef.Category = ACategory;
    ADef.WindowOnly = AWindowOnly;
    return ADef;
  };
  ARows.Add(in(TextRow(QStringLiteral("rowKeyword"), QStringLiteral("关键字")), condition));
  ARows.Add(in(ComboRow(QStringLiteral("rowMatchMode"), QStringLiteral("匹配方式"), SearchMatchModeCaptions(),
                        QStringLiteral("包含")),
               condition));
  ARows.Add(in(CheckRow(QStringLiteral("rowMatchCase"), QStringLiteral("区分大小写"), false), condition));
  ARows.Add(in(CheckRow(QStringLiteral("rowSearchValue"), QStringLiteral("单元格值/显示文本"), true), targets));
  ARows.Add(in(CheckRow(QStringLiteral("rowSearchFormula"), QStringLiteral("公式文本"), false), targets));
  ARows.Add(in(CheckRow(QStringLiteral("rowSearchComment"), QStringLiteral("批注内容"), false), targets));
  ARows.Add(in(CheckRow(QStringLiteral("rowSearchFileName"), QStringLiteral("文件名"), false), targets));
  ARows.Add(in(ComboRow(QStringLiteral("rowScope"), QStringLiteral("范围"),
                        {QStringLiteral("仅选中的工作簿"), QStringLiteral("全部工作簿")}, QStringLiteral("仅选中的工作簿")),
               scope, true));
  ARows.Add(in(CheckRow(QStringLiteral("rowSkipHeader"), QStringLiteral("跳过表头行(每表首行)"), false), scope));
  ARows.Add(in(CheckRow(QStringLiteral("rowSelectHits"), QStringLiteral("完成后在主列表选中命中文件"), true), output, true));
  ARows.Add(in(SpinRow(QStringLiteral("rowMaxResults"), QStringLiteral("最大结果数(0=不限)"), 2000, 0, 100000), output));
  ARows.Add(in(CheckRow(QStringLiteral("rowOpenExport"), QStringLiteral("直接打开搜索结果文件"), true), output, true));
  ARows.Add(in(TextRow(QStringLiteral("rowExportPath"), QStringLiteral("导出XLSX文件路径"), DefaultSearchExportPath()), output));
}

TSearchConfig ReadSearchConfig(const TOptionRows &ARows) {
  TSearchConfig c;
  TSearchOptions &o = c.Options;
  o.Keyword = ARows.ReadRowText(QStringLiteral("rowKeyword"), false);
  o.MatchMode = SearchMatchModeOf(ARows.ReadRowText(QStringLiteral("rowMatchMode")));
  o.MatchCase = ARows.ReadRowBool(QStringLiteral("rowMatchCase"));
  o.SearchValue = ARows.ReadRowBool(QStringLiteral("rowSearchValue"));
  o.SearchFormula = ARows.ReadRowBool(QStringLiteral("rowSearchFormula"));
  o.SearchComment = ARows.ReadRowBool(QStringLiteral("rowSearchComment"));
  o.SearchFileName = ARows.ReadRowBool(QStringLiteral("rowSearchFileName"));
  o.SkipHeader = ARows.ReadRowBool(QStringLiteral("rowSkipHeader"));
  o.MaxResults = qMax(0, ARows.ReadRowInt(QStringLiteral("rowMaxResults"), 2000));
  c.ScopeAll = ARows.ReadRowText(QStringLiteral("rowScope")).compare(QStringLiteral("全部工作簿"), Qt::CaseInsensitive) == 0;
  c.SelectHits = ARows.ReadRowBool(QStringLiteral("rowSelectHits"));
  c.OpenExport = ARows.ReadRowBool(QStringLiteral("rowOpenExport"));
  c.ExportPath = ARows.ReadRowText(QStringLiteral("rowExportPath"));
  return c;
}

const std::vector<std::pair<QString, QString>> &SearchSettingKeys() {
  static const std::vector<std::pair<QString, QString>> keys = {
      {QStringLiteral("rowMatchMode"), QStringLiteral("MatchMode")},
      {QStringLiteral("rowMatchCase"), QStringLiteral("MatchCase")},
      {QStringLiteral("rowSearchValue"), QStringLiteral("SearchValue")},
      {QStringLiteral("rowSearchFormula"), QStringLiteral("SearchFormula")},
      {QStringLiteral("rowSearchComment"), QStringLiteral("SearchComment")},
      {QStringLiteral("rowSearchFileName"), QStringLiteral("SearchFileName")},
      {QStringLiteral("rowScope"), QStringLiteral("Scope")},
      {QStringLiteral("rowSkipHeader"), QStringLiteral("SkipHeader")},
      {QStringLiteral("rowSelectHits"), QStringLiteral("SelectHits")},
      {QStringLiteral("rowMaxResults"), QStringLiteral("MaxResults")},
      {QStringLiteral("rowOpenExport"), QStringLiteral("OpenExport")},
      {QStringLiteral("rowExportPath"), QStringLiteral("ExportPath")},
  };
  return keys;
}
