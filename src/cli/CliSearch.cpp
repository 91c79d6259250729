// `tabulyx-cli search [OPTIONS] FILE...`: the advanced search without its window. One long option
// per option row of the dialog (the same names, defaults and readers as the batch operations'
// command lines), one line per hit in the order found, the log lines and a result line.

#include "CliCommands.h"

#include "batch/BatchCli.h"
#include "batch/OptionRows.h"
#include "core/Errors.h"
#include "core/LogImpl.h"
#include "core/TextUtils.h"
#include "tools/XlsSearchEngine.h"

#include <QFileInfo>
#include <QMap>
#include <cstdio>

namespace {

// Writes the message and a pointer to the help on stderr and returns 2, the usage exit code the
// help text lists; callers return it at once, so parsing stops at the first bad option.
int UsageError(const QString &AText) {
  CliWriteTo(stderr, AText + QStringLiteral("\n(see: tabulyx-cli search --help)\n"));
  return 2;
}

// Builds the help from the same row definitions the parser matches against, so option names,
// captions, defaults, ranges and combo items cannot drift from what CliSearch accepts.
QString SearchHelp(const TOptionRows &ARows) {
  QString text = QStringLiteral("usage: tabulyx-cli search [OPTIONS] FILE...\n高级搜索\n\n"
                                "options (one per option row; defaults as in the dialog):\n");
  for (int i = 0; i < ARows.Count(); ++i) {
    const TOptionRowDef &def = ARows.Def(i);
    const QString name = RowOptionName(def.Name);
    QString line = QStringLiteral("  --") + name;
    // A check row lists both its positive and its negated name; spin rows take a number, combo
    // rows an item's text or position, every other editor free text.
    if (def.Editor == TRowEditor::reCheck) line += QStringLiteral(" | --") + NegatedOptionName(ARows, def.Name);
    else if (def.Editor == TRowEditor::reSpin) line += QStringLiteral(" N");
    else if (def.Editor == TRowEditor::reCombo) line += QStringLiteral(" ITEM|INDEX");
    else line += QStringLiteral(" TEXT");
    // The option part is padded to 34 characters; a longer one is kept whole, because
    // leftJustified does not cut by default, and one space always separates it from the caption.
    line = line.leftJustified(34) + u' ' + def.Caption;
    // A check row's default is read from the row's current value rather than from def.Default; the
    // export path shows no default because CliSearch exports only when the option was given.
    if (def.Editor == TRowEditor::reCheck)
      line += QStringLiteral(" (default: ") + (ARows.ReadRowBool(def.Name) ? QStringLiteral("true") : QStringLiteral("false")) + u')';
    else if (def.Name == QLatin1String("rowExportPath"))
      line += QStringLiteral(" (written only when given)");
    else
      line += QStringLiteral(" (default: \"") + def.Default + QStringLiteral("\")");
    // The range shown is the one NormaliseValue enforces, and only when Min <= Max.
    if (def.Editor == TRowEditor::reSpin) line += QStringLiteral(" [%1..%2]").arg(def.Min).arg(def.Max);
    if (def.Editor == TRowEditor::reCombo) {
      QStringList items;
      // For items {"A","B"} this yields "items: 0=A, 1=B", the indexes a combo option accepts.
      for (int k = 0; k < def.Items.size(); ++k) items << QString::number(k) + u'=' + def.Items.at(k);
      line += QStringLiteral(" items: ") + items.join(QStringLiteral(", "));
    }
    // Such rows are still parsed and validated by CliSearch but never written into the rows.
    if (def.WindowOnly) line += QStringLiteral(" (window only; ignored here)");
    text += line + u'\n';
  }
  text += QStringLiteral(
      "  --json                             JSON lines: hits, log, result\n"
      "  --help                             this text\n\n"
      "output: one line per hit in the order found: book, sheet, cell, type, snippet (tab-separated);\n"
      "with --json {\"type\":\"hit\",\"book\",\"sheet\",\"cell\",\"row\",\"col\",\"hit\",\"snippet\"} per hit,\n"
      "then the log lines and {\"type\":\"result\",...}\n"
      "exit: 0 searched; 1 a workbook could not be read or the export failed; 2 usage, invalid keyword, no workbook\n");
  return text;
}

// The text a row holds for the given option text; false for a value its editor could never hold.
bool NormaliseValue(const TOptionRowDef &ADef, const QString &AGiven, QString &AValue) {
  // The trimmed text is used only for matching; text and spin rows keep the untrimmed AGiven.
  const QString text = TrimText(AGiven);
  // Accepts true/false in any letter case, or 1/0, and stores the row's own "True"/"False" form.
  if (ADef.Editor == TRowEditor::reCheck) {
    if (SameText(text, QStringLiteral("true")) || text == QLatin1String("1")) AValue = QStringLiteral("True");
    else if (SameText(text, QStringLiteral("false")) || text == QLatin1String("0")) AValue = QStringLiteral("False");
    else return false;
    return true;
  }
  if (ADef.Editor == TRowEditor::reCombo) {
    // An item's text is tried before a numeric index, so for items {"2","x"} the value "2" selects
    // item "2" rather than failing as index 2 out of range.
    const qsizetype at = IndexOfText(ADef.Items, text);
    bool ok = false;
    const int index = text.toInt(&ok);
    if (at >= 0) AValue = ADef.Items.at(at);
    else if (ok && index >= 0 && index < ADef.Items.size()) AValue = ADef.Items.at(index);
    else return false;
    return true;
  }
  if (ADef.Editor == TRowEditor::reSpin) {
    bool ok = false;
    const int n = text.toInt(&ok);
    // Must be an integer; the bounds apply only when Min <= Max. With Min 1 and Max 100, "0" is
    // rejected and "50" accepted.
    if (!ok || (ADef.Min <= ADef.Max && (n < ADef.Min || n > ADef.Max))) return false;
  }
  // Text rows and valid spin values are stored exactly as given.
  AValue = AGiven;
  return true;
}

} // namespace

int CliSearch(const QStringList &AArgs) {
  TOptionRows rows;
  DefineSearchRows(rows);
  // Keyed by row index, so a repeated option keeps only its last value, and the values are applied
  // in row order, not command-line order.
  QMap<int, QString> given;
  QStringList files;
  bool json = false, optionsEnd = false, exportGiven = false;
  for (int i = 0; i < AArgs.size(); ++i) {
    const QString arg = AArgs.at(i);
    // Every argument not starting with "--", and every argument after a bare "--", is a file,
    // which lets a file whose name begins with "--" be passed after "--".
    if (optionsEnd || !arg.startsWith(QLatin1String("--"))) {
      files << arg;
      continue;
    }
    if (arg == QLatin1String("--")) { optionsEnd = true; continue; }
    // --help ends the command at once with exit 0, ignoring any arguments after it.
    if (arg == QLatin1String("--help")) { CliWriteTo(stdout, SearchHelp(rows)); return 0; }
    if (arg == QLatin1String("--json")) { json = true; continue; }
    // For "--keyword=abc" eq is 9, so name is mid(2, 7) = "keyword" and value "abc"; without '='
    // the name is the whole rest and the value comes later.
    const qsizetype eq = arg.indexOf(u'=');
    const QString name = arg.mid(2, eq < 0 ? -1 : eq - 2);
    QString value = eq >= 0 ? arg.mid(eq + 1) : QString();
    int row = -1;
    bool negated = false;
    // Stops at the first row whose option name matches; a check row also matches its negated name,
    // which marks the value as false.
    for (int r = 0; r < rows.Count() && row < 0; ++r) {
      const QString option = RowOptionName(rows.Def(r).Name);
      if (option == name) row = r;
      else if (rows.Def(r).Editor == TRowEditor::reCheck && name == NegatedOptionName(rows, rows.Def(r).Name)) row = r, negated = true;
    }
    if (row < 0) return UsageError(QStringLiteral("unknown option: ") + arg);
    const TOptionRowDef &def = rows.Def(row);
    // A negated name takes no value. A check option without '=' means true. Any other option takes
    // the next argument even if it starts with "--", and fails only at the end of the list.
    if (negated) {
      if (eq >= 0) return UsageError(QStringLiteral("--") + name + QStringLiteral(" takes no value: ") + arg);
      value = QStringLiteral("false");
    } else if (eq < 0) {
      if (def.Editor == TRowEditor::reCheck) value = QStringLiteral("true");
      else if (i + 1 < AArgs.size()) value = AArgs.at(++i);
      else return UsageError(QStringLiteral("option needs a value: ") + arg);
    }
    QString normalised;
    if (!NormaliseValue(def, value, normalised))
      return UsageError(QStringLiteral("invalid value for --") + name + QStringLiteral(": ") + value);
    // Tracked separately because the row may hold an export path by default; the export runs only
    // when it was given on this command line.
    if (def.Name == QLatin1String("rowExportPath")) exportGiven = true;
    given[row] = normalised;
  }
  // Window-only rows were validated above but are skipped here, so they never change the search.
  for (auto it = given.cbegin(); it != given.cend(); ++it)
    if (!rows.Def(it.key()).WindowOnly) rows.SetValue(rows.Def(it.key()).Name, it.value());
  // Read only after all given values are set, so the config reflects the command line over the
  // defaults.
  const TSearchConfig config = ReadSearchConfig(rows);

  // The workbooks: trimmed, .xlsx/.xls only, no repeats (case ignored), full paths.
  QStringList paths;
  // Paths are compared as full paths with case ignored, so "a.xlsx" and "A.XLSX" in one directory
  // count once; empty names and other extensions are dropped silently.
  TCaseInsensitiveSet seen;
  for (const QString &f : files) {
    const QString trimmed = TrimText(f);
    const QString ext = QFileInfo(trimmed).suffix().toLower();
    if (trimmed.isEmpty() || (ext != QLatin1String("xlsx") && ext != QLatin1String("xls"))) continue;
    const QString full = QFileInfo(trimmed).absoluteFilePath();
    if (seen.InsertNew(full)) paths << full;
  }

  // Lives until return, covering Prepare, the search and the export, and is given the json choice.
  const TCliLogScope log(json);

  TXlsSearchEngine engine(config.Options);
  // An empty text means ready; any other text is the reason and ends with exit 2. It is checked
  // before the empty-path case, so a bad keyword is reported even with no usable files.
  const QString why = engine.Prepare();
  if (!why.isEmpty()) {
    CliWriteTo(stderr, why + u'\n');
    return 2;
  }
  if (paths.isEmpty()) {
    CliWriteTo(stderr, QStringLiteral("没有可搜索的工作簿，请先在主文件列表选择工作簿。\n"));
    return 2;
  }
  // Each hit is written as the engine reports it, so hits come in the order found and precede the
  // log summary and the result line.
  engine.OnResult = [json](const TSearchResult &r) {
    if (json)
      CliWriteTo(stdout, QStringLiteral("{\"type\":\"hit\",\"book\":") + CliJsonString(r.BookPath) +
                          QStringLiteral(",\"sheet\":") + CliJsonString(r.SheetName) + QStringLiteral(",\"cell\":") +
                          CliJsonString(r.CellRef) + QStringLiteral(",\"row\":%1,\"col\":%2").arg(r.RowIndex).arg(r.ColIndex) +
                          QStringLiteral(",\"hit\":") + CliJsonString(r.HitType) + QStringLiteral(",\"snippet\":") +
                          CliJsonString(r.Snippet) + QStringLiteral("}\n"));
    else
      CliWriteTo(stdout, QStringList{r.BookPath, r.SheetName, r.CellRef, r.HitType, r.Snippet}.join(u'\t') + u'\n');
  };
  engine.RunSearch(paths);
  // The total is taken from the engine's stored results after the run, for the log line, the
  // export decision and the result line.
  const int hits = int(engine.Results().size());
  LogInfo(QStringLiteral("高级搜索完成：关键字\"") + config.Options.Keyword + QStringLiteral("\"，命中 %1 条").arg(hits));

  QString written;
  bool exportFailed = false;
  // Writes only when the path was given, is non-empty in the config and there is at least one hit;
  // with zero hits nothing is written and "created" stays empty.
  if (exportGiven && !config.ExportPath.isEmpty() && hits > 0) {
    try {
      written = ExportSearchResults(engine.Results(), config.ExportPath);
    } catch (const std::exception &e) {
      // A failed export is logged and turns the exit code into 1; the hits already printed stand.
      exportFailed = true;
      LogError(QStringLiteral("导出搜索结果 XLSX 失败：") + ErrorMessageOf(e));
    }
  }
  // limitReached is written as 1 or 0 rather than a JSON boolean; "created" holds the written path
  // or nothing, and "modified" is always empty.
  if (json)
    CliWriteTo(stdout, QStringLiteral("{\"type\":\"result\",\"counters\":{\"hits\":%1,\"books\":%2,\"failed\":%3,"
                                   "\"limitReached\":%4},\"created\":[%5],\"modified\":[]}\n")
                        .arg(hits)
                        .arg(paths.size())
                        .arg(engine.FailedBooks())
                        .arg(engine.HitLimit() ? 1 : 0)
                        .arg(written.isEmpty() ? QString() : CliJsonString(written)));
  // Zero hits still exits 0; only an unreadable workbook or a failed export gives 1.
  return engine.FailedBooks() > 0 || exportFailed ? 1 : 0;
}
