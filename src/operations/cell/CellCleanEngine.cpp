/*
 * Cleans cell values for the batch cell-clean operation. CleanText applies the text rules in a
 * fixed order, and ParseTextNumber turns number-looking text into a number unless it has more
 * digits than a cell keeps. The engine reads its option rows into a TCleanRules snapshot and plans
 * one target per sheet. During the run it clears formats, comments and hyperlinks, turns formulas
 * into their cached values, and rewrites string cells. The outcome for each shared string is
 * worked out once per workbook and memoised by string index. Per-book state also counts formulas
 * with no cached value and number texts that are too precise, and both counts are logged after the
 * book.
 */
#include "CellCleanEngine.h"

#include "core/NamingUtils.h"
#include "core/TextUtils.h"
#include "sheet/Sheet.h"
#include "sheet/StringTable.h"
#include "sheet/Workbook.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>
#include <cmath>
#include <cstdint>

namespace {

// A position in this list is the CaseMode value, because ReadRules maps the chosen text back to
// its index; reordering the items changes which case rule runs.
QStringList CaseItems() {
  return {QStringLiteral("不转换"), QStringLiteral("全大写"), QStringLiteral("全小写"), QStringLiteral("每词首字母大写")};
}

// Drops every character from '<' through the next '>', and the lone '>' too: "a<b>c</b>" becomes
// "ac". A '<' that is never closed drops the rest of the text.
void RemoveHtmlTags(QString &AText) {
  QString out;
  out.reserve(AText.size());
  bool inside = false;
  for (QChar ch : std::as_const(AText)) {
    if (ch == u'<')
      inside = true;
    else if (ch == u'>')
      inside = false;
    else if (!inside)
      out += ch;
  }
  AText = out;
}

// Only ASCII spaces collapse, and each run keeps its first space: "a   b" becomes "a b". The early
// return skips building a copy when there is no double space.
void CollapseSpaces(QString &AText) {
  if (!AText.contains(QLatin1String("  ")))
    return;
  QString out;
  out.reserve(AText.size());
  for (QChar ch : std::as_const(AText))
    if (!(ch == u' ' && !out.isEmpty() && out.back() == u' '))
      out += ch;
  AText = out;
}

// Edits the UTF-16 units in place and touches only ASCII letters. In mode 3 the first non-space
// unit after a space, or at the start, ends the word start. Only a lowercase letter there is
// raised, and the rest is left as it is: "hELLO world" becomes "HELLO World", and "1st" stays
// "1st".
void ApplyCase(QString &AText, int AMode) {
  char16_t *p = reinterpret_cast<char16_t *>(AText.data());
  const qsizetype n = AText.size();
  if (AMode == 1) {
    for (qsizetype i = 0; i < n; ++i)
      if (p[i] >= u'a' && p[i] <= u'z') p[i] = char16_t(p[i] - 32);
  } else if (AMode == 2) {
    for (qsizetype i = 0; i < n; ++i)
      if (p[i] >= u'A' && p[i] <= u'Z') p[i] = char16_t(p[i] + 32);
  } else if (AMode == 3) {
    bool start = true;
    for (qsizetype i = 0; i < n; ++i) {
      if (p[i] == u' ') {
        start = true;
      } else if (start) {
        if (p[i] >= u'a' && p[i] <= u'z') p[i] = char16_t(p[i] - 32);
        start = false;
      }
    }
  }
}

// A plain decimal number: optional sign, digits with at most one point, optional exponent.
bool ValidNumberText(std::string_view AText) {
  // Worked cases: "-1.5e3", ".5" and "1." pass; "e5" has no digits; "1e" has an empty exponent;
  // "1.2.3" stops at the second point, so the final i == n check fails.
  size_t i = 0;
  const size_t n = AText.size();
  if (i < n && (AText[i] == '+' || AText[i] == '-'))
    ++i;
  int digits = 0;
  bool point = false;
  for (; i < n; ++i) {
    const char ch = AText[i];
    if (ch >= '0' && ch <= '9')
      ++digits;
    else if (ch == '.' && !point)
      point = true;
    else
      break;
  }
  if (digits == 0)
    return false;
  if (i < n && (AText[i] == 'e' || AText[i] == 'E')) {
    ++i;
    if (i < n && (AText[i] == '+' || AText[i] == '-'))
      ++i;
    int expDigits = 0;
    for (; i < n && AText[i] >= '0' && AText[i] <= '9'; ++i)
      ++expDigits;
    if (expDigits == 0)
      return false;
  }
  return i == n;
}

// What the text rules and text to number make of one text.
struct TTextOutcome {
  // tkUnknown marks a memo slot not yet worked out; tkSame means the cell needs no write.
  enum TKind : std::uint8_t { tkUnknown, tkSame, tkText, tkNumber } Kind = tkUnknown;
  bool TooLong = false; // the cleaned text would not fit in a cell: the text stays
  bool TooPrecise = false; // a number of more digits than a cell keeps: the text stays
  double Number = 0;
  QString Text;
};

} // namespace

// A find/replace with empty find text does not count as an active rule.
bool TCleanRules::TextRulesActive() const {
  return Trim || CollapseSpaces || RemoveLineBreaks || RemoveInvisible || FullToHalf || RemoveHtml || CaseMode != 0 ||
         (ReplaceEnabled && !FindText.isEmpty());
}

bool TCleanRules::AnyRuleActive() const {
  return TextRulesActive() || TextToNumber || FormulaToValue || ClearFormat || ClearComment || ClearHyperlink;
}

// Tab (0x09), LF (0x0A) and CR (0x0D) are outside these ranges, so they are left to the line-break
// rule.
bool IsInvisibleChar(char16_t C) {
  return (C <= 0x08) || C == 0x0B || C == 0x0C || (C >= 0x0E && C <= 0x1F) || (C >= 0x7F && C <= 0x9F) ||
         C == 0xAD || (C >= 0x200B && C <= 0x200F) || C == 0x2060 || C == 0xFEFF;
}

// The order matters. Line breaks become spaces before collapsing and trimming, so " a\r\n\r\nb "
// becomes " a  b ", then " a b ", then "a b". Trim runs last, so spaces left by tag removal or
// replacement are trimmed as well.
QString CleanText(const QString &AText, const TCleanRules &ARules) {
  QString s = AText;
  if (ARules.RemoveHtml)
    RemoveHtmlTags(s);
  const auto wide = [](QChar ch) { return (ch.unicode() >= 0xFF01 && ch.unicode() <= 0xFF5E) || ch.unicode() == 0x3000; };
  // Full-width U+FF01..U+FF5E map to U+0021..U+007E by subtracting 0xFEE0 (U+FF21 becomes 'A'),
  // and U+3000 becomes a space. The any_of check means data() is only called when something will
  // change.
  if (ARules.FullToHalf && std::any_of(s.cbegin(), s.cend(), wide)) { // no copy when nothing changes
    char16_t *p = reinterpret_cast<char16_t *>(s.data());
    for (qsizetype i = 0; i < s.size(); ++i) {
      if (p[i] >= 0xFF01 && p[i] <= 0xFF5E)
        p[i] = char16_t(p[i] - 0xFEE0);
      else if (p[i] == 0x3000)
        p[i] = u' ';
    }
  }
  if (ARules.RemoveInvisible && std::any_of(s.cbegin(), s.cend(), [](QChar ch) { return IsInvisibleChar(ch.unicode()); }))
    s.removeIf([](QChar ch) { return IsInvisibleChar(ch.unicode()); });
  if (ARules.RemoveLineBreaks) {
    // CRLF is replaced first so that a pair gives one space, not two.
    s.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    s.replace(u'\r', u' ');
    s.replace(u'\n', u' ');
    s.replace(u'\t', u' ');
  }
  if (ARules.CollapseSpaces)
    CollapseSpaces(s);
  if (ARules.ReplaceEnabled && !ARules.FindText.isEmpty())
    s.replace(ARules.FindText, ARules.ReplaceWith, ARules.MatchCase ? Qt::CaseSensitive : Qt::CaseInsensitive);
  if (ARules.CaseMode != 0)
    ApplyCase(s, ARules.CaseMode);
  if (ARules.Trim)
    s = TrimText(s);
  return s;
}

namespace {

// Significant digits of a plain number text (its mantissa): leading zeros and, after a decimal
// point, trailing zeros do not count; zeros that end a whole number do (an identity number may
// end in them).
int SignificantDigits(std::string_view AText) {
  // Trace for "-001.2300e5": the mantissa is "-001.2300", then "001.2300", and stripping trailing
  // zeros gives "001.23". Counting from the first non-zero digit gives 3. "1200" has no point, so
  // it counts 4, and "0.000" strips to empty and counts 0.
  const size_t e = AText.find_first_of("eE");
  std::string_view m = AText.substr(0, e);
  if (!m.empty() && (m.front() == '+' || m.front() == '-'))
    m.remove_prefix(1);
  if (m.find('.') != std::string_view::npos)
    while (!m.empty() && (m.back() == '0' || m.back() == '.'))
      m.remove_suffix(1);
  int count = 0;
  bool started = false;
  for (char ch : m) {
    if (ch < '0' || ch > '9')
      continue;
    started = started || ch != '0';
    if (started)
      ++count;
  }
  return count;
}

} // namespace

// tnTooPrecise gives false here, the same as no number.
bool TryTextToNumber(const QString &AText, double *AValue) {
  return ParseTextNumber(AText, AValue) == TTextNumber::tnNumber;
}

TTextNumber ParseTextNumber(const QString &AText, double *AValue) {
  // Blanks at either end (code points up to 32) and thousands separators, blanks and currency
  // signs inside are dropped; what remains must be a plain ASCII number.
  const char16_t *p = reinterpret_cast<const char16_t *>(AText.constData());
  // Every code unit up to 32 counts as a blank at the ends, control characters included.
  qsizetype begin = 0, end = AText.size();
  while (begin < end && p[begin] <= 32)
    ++begin;
  while (end > begin && p[end - 1] <= 32)
    --end;
  if (begin == end)
    return TTextNumber::tnNone;
  std::string digits;
  digits.reserve(size_t(end - begin));
  // Separators are dropped anywhere in the text, not only between digit groups: "1,2,3" reads as
  // 123 and "$ -5" as -5. Any other non-ASCII unit, such as a full-width digit, rejects the whole
  // text.
  for (qsizetype i = begin; i < end; ++i) {
    const char16_t c = p[i];
    if (c == u',' || c == u' ' || c == u'$' || c == 0x00A3 || c == 0x00A5 || c == 0x20AC || c == 0xFFE5)
      continue;
    if (c >= 128)
      return TTextNumber::tnNone;
    digits += char(c);
  }
  if (digits.empty() || !ValidNumberText(digits))
    return TTextNumber::tnNone;
  // Precision is checked before conversion: "110101199003071234" has 18 significant digits, which
  // is more than 15, so it stays text.
  if (SignificantDigits(digits) > KMaxSignificantDigits)
    return TTextNumber::tnTooPrecise;
  // from_chars takes a leading '-' but not '+', so a '+' is skipped. An out-of-range value such as
  // 1e999 fails on the error code or the isfinite check.
  const char *first = digits.data() + (digits[0] == '+' ? 1 : 0);
  double value = 0;
  const auto r = std::from_chars(first, digits.data() + digits.size(), value);
  if (r.ec != std::errc() || r.ptr != digits.data() + digits.size() || !std::isfinite(value))
    return TTextNumber::tnNone;
  if (AValue)
    *AValue = value;
  return TTextNumber::tnNumber;
}

namespace {

// Step 2 (text rules, writing the result when it differs) then step 3 (text to number on what the
// cell then holds), folded into one outcome.
TTextOutcome Outcome(const QString &AText, const TCleanRules &ARules, bool ATextRules) {
  // Kind starts as tkSame, so a memo slot counts as worked out even when nothing changes.
  TTextOutcome m;
  m.Kind = TTextOutcome::tkSame;
  QString current = AText;
  if (ATextRules) {
    QString cleaned = CleanText(AText, ARules);
    // A cleaned text that is too long is discarded: the cell keeps its text, and text to number is
    // still tried on the original.
    if (cleaned.size() > KMaxCellText) {
      m.TooLong = true;
    } else if (cleaned != AText) {
      current = std::move(cleaned);
      m.Kind = TTextOutcome::tkText;
    }
  }
  double value = 0;
  // Parsing uses the cleaned text when cleaning changed it: " 1,234 " with Trim becomes "1,234",
  // which gives 1234. A number result replaces tkText, so only the number is written.
  const TTextNumber number = ARules.TextToNumber ? ParseTextNumber(current, &value) : TTextNumber::tnNone;
  m.TooPrecise = number == TTextNumber::tnTooPrecise;
  if (number == TTextNumber::tnNumber) {
    m.Kind = TTextOutcome::tkNumber;
    m.Number = value;
  } else if (m.Kind == TTextOutcome::tkText) {
    m.Text = current;
  }
  return m;
}

} // namespace

// ---------------------------------------------------------------------------------------------

QStringList TCellCleanEngine::PlanColumns() const {
  // BuildPlan gives the middle three columns for each target through AddTarget.
  return {QStringLiteral("序号"), QStringLiteral("工作簿"), QStringLiteral("工作表"), QStringLiteral("已用区"),
          QStringLiteral("状态")};
}

QString TCellCleanEngine::ReceivedLine(int ACount) const {
  return QStringLiteral("单元格清洗：接收 ") + QString::number(ACount) + QStringLiteral(" 个目标工作簿");
}

QString TCellCleanEngine::NothingToDoMessage() const {
  return QStringLiteral("所有目标都被跳过(只读/加载失败/已用区为空)，请调整设置后重试。");
}

QStringList TCellCleanEngine::CounterKeys() const {
  // The cells counter is added once per book by RunBatch's per-book callback.
  return TBatchEngine::CounterKeys() << QStringLiteral("sheets") << QStringLiteral("cells");
}

QString TCellCleanEngine::SummaryLine() const {
  // The %n placeholders are filled from the counters in the order of the key list.
  return CounterText(QStringLiteral("单元格清洗完成：%1 簿成功, %2 表处理, %3 格修改, %4 跳过, %5 失败"),
                     {"succeeded", "sheets", "cells", "skipped", "failed"});
}

void TCellCleanEngine::DefineRows() {
  TOptionRows &rows = Rows();
  auto add = [&](TOptionRowDef ADef, const QString &ACategory) {
    ADef.Category = ACategory;
    rows.Add(ADef);
  };
  const QString ws = QStringLiteral("空白与不可见字符");
  add(CheckRow(QStringLiteral("rowTrim"), QStringLiteral("去首尾空格"), true), ws);
  add(CheckRow(QStringLiteral("rowCollapseSpaces"), QStringLiteral("合并连续空白为单空格"), false), ws);
  add(CheckRow(QStringLiteral("rowRemoveLineBreaks"), QStringLiteral("去换行/回车/制表符(转单空格)"), true), ws);
  add(CheckRow(QStringLiteral("rowRemoveInvisible"), QStringLiteral("去不可见字符(控制符/零宽/BOM)"), true), ws);
  const QString ch = QStringLiteral("字符规整");
  add(CheckRow(QStringLiteral("rowFullToHalf"), QStringLiteral("全角转半角"), false), ch);
  add(ComboRow(QStringLiteral("rowCaseMode"), QStringLiteral("大小写转换"), CaseItems(), CaseItems().at(0)), ch);
  add(CheckRow(QStringLiteral("rowRemoveHtml"), QStringLiteral("去 HTML 标签"), false), ch);
  const QString rp = QStringLiteral("字符串替换");
  add(CheckRow(QStringLiteral("rowReplaceEnabled"), QStringLiteral("启用查找替换"), false), rp);
  add(TextRow(QStringLiteral("rowFindText"), QStringLiteral("查找内容")), rp);
  add(TextRow(QStringLiteral("rowReplaceWith"), QStringLiteral("替换为(留空=删除查找内容)")), rp);
  add(CheckRow(QStringLiteral("rowMatchCase"), QStringLiteral("区分大小写"), false), rp);
  const QString val = QStringLiteral("值类型规整");
  add(CheckRow(QStringLiteral("rowTextToNumber"), QStringLiteral("文本型数字转数值(去千分位/货币符)"), false), val);
  add(CheckRow(QStringLiteral("rowFormulaToValue"), QStringLiteral("公式转静态值"), false), val);
  const QString fm = QStringLiteral("格式与附加物清除");
  add(CheckRow(QStringLiteral("rowClearFormat"), QStringLiteral("清除单元格格式(字体/填充/边框)"), false), fm);
  add(CheckRow(QStringLiteral("rowClearComment"), QStringLiteral("清除批注"), false), fm);
  add(CheckRow(QStringLiteral("rowClearHyperlink"), QStringLiteral("清除超链接(保留文本)"), false), fm);
  // The rows AddSaveRows appends start at index first. Each one is read back and added again with
  // the save category set.
  const int first = rows.Count();
  AddSaveRows();
  for (int i = first; i < rows.Count(); ++i) {
    TOptionRowDef def = rows.Def(i);
    def.Category = QStringLiteral("保存/安全");
    rows.Add(def);
  }
}

TCleanRules TCellCleanEngine::ReadRules() const {
  const TOptionRows &rows = Rows();
  auto flag = [&](const char *AName) { return rows.ReadRowBool(QString::fromLatin1(AName)); };
  TCleanRules r;
  r.Trim = flag("rowTrim");
  r.CollapseSpaces = flag("rowCollapseSpaces");
  r.RemoveLineBreaks = flag("rowRemoveLineBreaks");
  r.RemoveInvisible = flag("rowRemoveInvisible");
  r.FullToHalf = flag("rowFullToHalf");
  r.RemoveHtml = flag("rowRemoveHtml");
  const QString mode = rows.ReadRowText(QStringLiteral("rowCaseMode"));
  // Items are compared with SameText against indexes 1 to 3. When none matches, CaseMode keeps its
  // default 0.
  for (int i = 1; i < 4; ++i)
    if (SameText(mode, CaseItems().at(i)))
      r.CaseMode = i;
  r.ReplaceEnabled = flag("rowReplaceEnabled");
  r.MatchCase = flag("rowMatchCase");
  r.FindText = rows.ReadRowText(QStringLiteral("rowFindText"), false);
  r.ReplaceWith = rows.ReadRowText(QStringLiteral("rowReplaceWith"), false);
  r.TextToNumber = flag("rowTextToNumber");
  r.FormulaToValue = flag("rowFormulaToValue");
  r.ClearFormat = flag("rowClearFormat");
  r.ClearComment = flag("rowClearComment");
  r.ClearHyperlink = flag("rowClearHyperlink");
  return r;
}

// The find, replace-with and match-case rows are read-only while find/replace is off.
void TCellCleanEngine::UpdateRowStates() {
  TCellEngine::UpdateRowStates();
  const bool replace = Rows().ReadRowBool(QStringLiteral("rowReplaceEnabled"));
  for (const char *row : {"rowFindText", "rowReplaceWith", "rowMatchCase"})
    Rows().SetReadOnly(QString::fromLatin1(row), !replace);
}

// An empty result means the options pass.
QString TCellCleanEngine::CheckOptions() const {
  const TCleanRules rules = ReadRules();
  if (!rules.AnyRuleActive())
    return QStringLiteral("请至少选择一项清洗规则。");
  if (rules.ReplaceEnabled && rules.FindText.isEmpty())
    return QStringLiteral("已启用查找替换，但查找内容为空，请填写查找内容或取消启用。");
  return QString();
}

// Old targets are dropped here; BuildPlan rebuilds them from FBookScans.
void TCellCleanEngine::ScanSources(TProgressSink *AProgress) {
  FTargets.clear();
  FBookScans = ScanCellCleanSources(FSourceFiles, AProgress);
}

void TCellCleanEngine::BuildPlan() {
  FTargets.clear();
  FPlan.clear();
  for (const auto &scan : FBookScans) {
    if (AddUnreadBook(*scan))
      continue;
    for (const auto &sheet : scan->Sheets) {
      TSheetTarget t;
      t.BookPath = scan->BookPath;
      t.SheetName = sheet->SheetName;
      t.Dim = TCellRange{sheet->DimLeft, sheet->DimTop, sheet->DimRight, sheet->DimBottom};
      // Only a non-empty sheet with a non-empty dimension gets a size; the others are marked
      // skipped below unless both Rows and Cols are positive.
      if (!sheet->IsEmptySheet && !t.Dim.IsEmpty()) {
        t.Rows = t.Dim.RowCount();
        t.Cols = t.Dim.ColCount();
      }
      if (!scan->LoadOK)
        t.StatusText = scan->ReadOnly ? QStringLiteral("工作簿只读（跳过）") : QStringLiteral("加载失败（跳过）");
      else if (t.Rows <= 0 || t.Cols <= 0)
        t.StatusText = QStringLiteral("已用区为空（跳过）");
      else {
        // Only targets that reach this branch get Action 0 and the "will clean" status.
        t.Action = 0;
        t.StatusText = QStringLiteral("将清洗");
      }
      const QStringList cols{ExtractFileName(t.BookPath), t.SheetName,
                             AreaSizeText(t.Rows, t.Cols)};
      AddTarget(std::move(t), cols);
    }
  }
}

void TCellCleanEngine::RunBatch(TProgressSink *AProgress) {
  // The rules are read once for the whole run, so every book and sheet uses the same snapshot.
  const TCleanRules rules = ReadRules();
  const bool textRules = rules.TextRulesActive();
  const bool clearing = rules.ClearFormat || rules.ClearComment || rules.ClearHyperlink;
  unsigned flags = 0;
  if (rules.ClearFormat) flags |= TSheet::cfStylesKeepNumberFormat; // "(字体/填充/边框)": dates stay dates
  if (rules.ClearComment) flags |= TSheet::cfComments;
  if (rules.ClearHyperlink) flags |= TSheet::cfHyperlinks;
  // Per workbook: each shared text's outcome (by string index); formulas kept because they have no
  // value to keep (the file was written without calculating), and number texts kept because a
  // number cell would change their digits.
  struct TBookState {
    std::vector<TTextOutcome> Memo;
    int Uncached = 0;
    int Precise = 0;
  };
  // The per-book state is created in ARun.Own on the first sheet that reaches it. std::any_cast to
  // a reference throws std::bad_any_cast if Own holds another type.
  const auto state = [](TCellBookRun &ARun) -> TBookState & {
    if (!ARun.Own.has_value())
      ARun.Own.emplace<TBookState>();
    return std::any_cast<TBookState &>(ARun.Own);
  };
  RunTargets(
      AProgress, QStringLiteral("清洗失败"),
      [&](TCellBookRun &ARun, const TSheetTarget &, TSheet &ASheet) {
        // The run uses the sheet's used area as it is now, not the dimension taken at scan time.
        const TCellRange area = ASheet.UsedArea();
        if (area.IsEmpty())
          return TCellSheetResult::csrSkipped;
        TBookState &book = state(ARun);
        std::vector<TTextOutcome> &memo = book.Memo;
        int &uncached = book.Uncached;
        int &precise = book.Precise;
        // The book is marked changed whenever a clearing rule is on, whether or not CanClearArea
        // allowed this area.
        if (clearing) {
          if (ASheet.CanClearArea(area))
            ASheet.ClearCells(area, flags);
          ARun.Changed = true;
        }
        // Existing rows and cells only; the row list is walked by position, cells are rewritten
        // in place (never created), so positions stay valid. A text's outcome depends on the
        // text alone, so it is worked out once per shared string.
        const TStringTable &strings = ARun.Document.Strings();
        const std::vector<TRowRecord> &rows = ASheet.Rows();
        // lower_bound requires Rows() to be sorted by Index; it skips the rows above the area in
        // one search.
        auto first = std::lower_bound(rows.begin(), rows.end(), area.Top,
                                      [](const TRowRecord &R, int AIndex) { return R.Index < AIndex; });
        for (size_t ri = size_t(first - rows.begin()); ri < rows.size() && rows[ri].Index <= area.Bottom; ++ri) {
          const int r = rows[ri].Index;
          for (size_t ci = 0; ci < rows[ri].Cells.size(); ++ci) {
            // This is a copy of the record, so it is reread with FindCell after SetValue has
            // changed the stored cell.
            TCellRecord cell = rows[ri].Cells[ci];
            if (cell.Col < area.Left || cell.Col > area.Right || cell.IsEmpty())
              continue;
            const int c = cell.Col;
            bool changed = false;
            if (rules.FormulaToValue && cell.HasFormula()) {
              // A formula cell of type ctEmpty has no cached result.
              if (cell.Type() == TCellType::ctEmpty) {
                ++uncached; // no cached value: replacing it would leave a blank
              } else {
                ASheet.SetValue(r, c, ASheet.CellValue(r, c));
                cell = *ASheet.FindCell(r, c);
                changed = true;
              }
            }
            // A formula keeps its formula: its text result is only cleaned once formula to value
            // has made it a value (writing a cleaned result would silently drop the formula).
            if ((textRules || rules.TextToNumber) && cell.Type() == TCellType::ctString && !cell.HasFormula()) {
              // Value.Index is the shared-string index. The memo grows to at least the table size,
              // so most strings fit after one resize, and the new slots are tkUnknown.
              const size_t index = cell.Value.Index;
              if (index >= memo.size())
                memo.resize(std::max<size_t>(index + 1, size_t(strings.Count())));
              TTextOutcome &m = memo[index];
              if (m.Kind == TTextOutcome::tkUnknown)
                m = Outcome(strings.Text(int(index)), rules, textRules);
              // The warning is logged for every cell that uses such a string, not once per string.
              if (m.TooLong)
                Log(TLogLevel::llWarning, QStringLiteral("清洗结果超过 %1 个字符，单元格未修改[%2]/[%3]!%4")
                                              .arg(KMaxCellText)
                                              .arg(ARun.FileName, ASheet.Name(), CellRefName(r, c)));
              // Cells are counted, not strings: one too-precise string used in three cells adds 3.
              if (m.TooPrecise)
                ++precise;
              if (m.Kind == TTextOutcome::tkNumber) {
                ASheet.SetNumber(r, c, m.Number);
                changed = true;
              } else if (m.Kind == TTextOutcome::tkText) {
                ASheet.SetString(r, c, m.Text);
                changed = true;
              }
            }
            // A cell counts once even when both the formula step and the text step changed it.
            if (changed) {
              ++ARun.Count;
              ARun.Changed = true;
            }
          }
        }
        return TCellSheetResult::csrProcessed;
      },
      [&](const TCellBookRun &ARun) {
        // Each book adds its changed-cell count to the shared cells counter.
        AddCounter(QStringLiteral("cells"), ARun.Count);
        Log(TLogLevel::llInfo, QStringLiteral("单元格清洗：[%1] %2 表清洗，%3 格修改").arg(ARun.FileName).arg(ARun.Sheets).arg(ARun.Count));
      },
      [&](const TCellBookRun &ARun) {
        // Own is empty when no sheet of the book reached the state lambda, for example when every
        // used area was empty.
        if (!ARun.Own.has_value())
          return;
        const TBookState &book = std::any_cast<const TBookState &>(ARun.Own);
        const int uncached = book.Uncached, precise = book.Precise;
        if (uncached > 0)
          Log(TLogLevel::llWarning, QStringLiteral("单元格清洗：[%1] %2 个公式没有缓存的计算结果（文件保存时未计算），保留为公式")
                                        .arg(ARun.FileName)
                                        .arg(uncached));
        if (precise > 0)
          Log(TLogLevel::llInfo, QStringLiteral("单元格清洗：[%1] %2 个文本型数字超过 %3 位有效数字，保留为文本")
                                     .arg(ARun.FileName)
                                     .arg(precise)
                                     .arg(KMaxSignificantDigits));
      });
}
