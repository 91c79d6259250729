/*
 * Turns `tabulyx-cli <op>` arguments into one run of a batch engine. Long options are matched to
 * option rows by name, normalised for each row's editor and applied in row order through the
 * engine. Values for rows that end up read-only are refused. The engine then scans its sources and
 * builds the plan, which is printed; unless --plan is given, it runs, under a journal unless told
 * not to. Log lines from the engine's sink and from the global logger both go through
 * CliWriteLogLine, so text and JSON output share one format. The help text and the parser both
 * derive names through RowOptionName and NegatedOptionName, so they always agree.
 */
#include "BatchCli.h"

#include "BatchEngine.h"
#include "RunJournal.h"
#include "core/Errors.h"
#include "core/ProgressSink.h"
#include "core/TextUtils.h"

#include <QFileInfo>
#include <QMap>
#include <cstdio>

// Each write is flushed at once, so text sent to stdout and stderr leaves the process in the order
// it was written.
void CliWriteTo(FILE *AStream, const QString &AText) {
  const QByteArray bytes = AText.toUtf8();
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), AStream);
  std::fflush(AStream);
}

QString CliJsonString(const QString &AText) {
  QString out = QStringLiteral("\"");
  for (const QChar ch : AText) {
    switch (ch.unicode()) {
    case '"': out += QStringLiteral("\\\""); break;
    case '\\': out += QStringLiteral("\\\\"); break;
    case '\n': out += QStringLiteral("\\n"); break;
    case '\r': out += QStringLiteral("\\r"); break;
    case '\t': out += QStringLiteral("\\t"); break;
    default:
      if (ch.unicode() < 0x20)
        out += QStringLiteral("\\u%1").arg(ch.unicode(), 4, 16, QLatin1Char('0'));
      else
        out += ch;
    }
  }
  return out + u'"';
}

QString CliLevelName(TLogLevel ALevel) {
  switch (ALevel) {
  case TLogLevel::llDebug: return QStringLiteral("Debug");
  case TLogLevel::llInfo: return QStringLiteral("Info");
  case TLogLevel::llWarning: return QStringLiteral("Warning");
  case TLogLevel::llError: return QStringLiteral("Error");
  }
  // Reached only for a value outside the four listed levels; the caller then prints an empty level
  // name.
  return QString();
}

// Text lines go to stderr so that stdout carries only plan rows; JSON lines share stdout with the
// plan and result objects.
void CliWriteLogLine(TLogLevel ALevel, const QString &AText, bool AJson) {
  if (AJson)
    CliWriteTo(stdout, QStringLiteral("{\"type\":\"log\",\"level\":") + CliJsonString(CliLevelName(ALevel)) +
                           QStringLiteral(",\"text\":") + CliJsonString(AText) + QStringLiteral("}\n"));
  else
    CliWriteTo(stderr, u'[' + CliLevelName(ALevel) + QStringLiteral("] ") + AText + u'\n');
}

// The new logger gets this object as its view sink and is installed as GLogger; the previous
// global is kept so the destructor can put it back. Scopes must therefore end in reverse order of
// creation.
TCliLogScope::TCliLogScope(bool AJson)
    : FJson(AJson), FLogger(std::make_unique<TLogger>(this, QString())), FPrevious(GLogger) {
  GLogger = FLogger.get();
}

TCliLogScope::~TCliLogScope() { GLogger = FPrevious; }

void TCliLogScope::AppendLogLine(const QString &ALine, TLogLevel ALevel) {
  // The line is "time [label] text"; the text starts after the first "] ".
  const qsizetype at = ALine.indexOf(QLatin1String("] "));
  // A line without the "] " marker is passed on whole rather than cut.
  CliWriteLogLine(ALevel, at < 0 ? ALine : ALine.mid(at + 2), FJson);
}

namespace {

QString JsonStringArray(const QStringList &AList) {
  QStringList items;
  for (const QString &s : AList)
    items << CliJsonString(s);
  return u'[' + items.join(u',') + u']';
}


// The placeholder shown after an option name in --help; check rows show none because a bare --x
// already means true.
QString EditorHint(const TOptionRowDef &ADef) {
  switch (ADef.Editor) {
  case TRowEditor::reCheck: return QString();
  case TRowEditor::reSpin: return QStringLiteral(" N");
  case TRowEditor::reCombo: return QStringLiteral(" ITEM|INDEX");
  case TRowEditor::reFolder: return QStringLiteral(" DIR");
  default: return QStringLiteral(" TEXT");
  }
}

int UsageError(const QString &AText, const QString &AName) {
  CliWriteTo(stderr, AText + QStringLiteral("\n(see: tabulyx-cli ") + AName + QStringLiteral(" --help)\n"));
  // Exit code 2 is the usage-error code listed in the help text.
  return 2;
}

// Turns the text given for a row into the text the row would hold; false for a value the row's
// editor could never hold.
bool NormaliseValue(const TOptionRowDef &ADef, const QString &AGiven, QString &AValue) {
  const QString text = TrimText(AGiven);
  switch (ADef.Editor) {
  case TRowEditor::reCheck:
    // Check rows take true/false in any case, or 1/0, and store the row's own spelling, "True" or
    // "False".
    if (SameText(text, QStringLiteral("true")) || text == QLatin1String("1")) {
      AValue = QStringLiteral("True");
      return true;
    }
    if (SameText(text, QStringLiteral("false")) || text == QLatin1String("0")) {
      AValue = QStringLiteral("False");
      return true;
    }
    return false;
  case TRowEditor::reCombo: {
    // An item's text is tried before an index, so an item whose text is itself a number wins. With
    // items "A" and "B", "1" gives "B" unless some item is literally "1".
    const qsizetype at = IndexOfText(ADef.Items, text);
    if (at >= 0) {
      AValue = ADef.Items.at(at);
      return true;
    }
    bool ok = false;
    const int index = text.toInt(&ok);
    if (ok && index >= 0 && index < ADef.Items.size()) {
      AValue = ADef.Items.at(index);
      return true;
    }
    // The untrimmed text is kept, and it is accepted only when the row takes typed text.
    AValue = AGiven;
    return ADef.ComboTyped;
  }
  // Other editors take the given text untouched; no range or format check is made here.
  default:
    AValue = AGiven;
    return true;
  }
}

// The settings of check-box and combo rows under which row ARow would be editable, tried one row
// at a time from the current values ("--replace-enabled", "--split-mode 按列值拆分"); the values
// are restored afterwards.
QStringList EnablingOptions(TBatchEngine &AEngine, int ARow) {
  TOptionRows &rows = AEngine.Rows();
  const QString target = rows.Def(ARow).Name;
  QStringList found;
  for (int r = 0; r < rows.Count(); ++r) {
    const TOptionRowDef &def = rows.Def(r);
    // Skips the target row, window-only rows, rows that are read-only now, and any editor other
    // than check box or combo.
    if (r == ARow || def.WindowOnly || rows.ReadOnly(def.Name) ||
        (def.Editor != TRowEditor::reCheck && def.Editor != TRowEditor::reCombo))
      continue;
    const QString saved = rows.Value(def.Name);
    QStringList alternatives;
    // A check row is tried only with its opposite value; a combo row is tried with every item
    // except the current one, compared after trimming.
    if (def.Editor == TRowEditor::reCheck)
      alternatives << (rows.ReadRowBool(def.Name) ? QStringLiteral("False") : QStringLiteral("True"));
    else
      for (const QString &item : def.Items)
        if (!SameText(item, TrimText(saved)))
          alternatives << item;
    QStringList enabling;
    for (const QString &value : alternatives) {
      // Row states are recomputed after each trial value, before the target's read-only state is
      // read.
      rows.SetValue(def.Name, value);
      AEngine.UpdateRowStates();
      if (!rows.ReadOnly(target))
        enabling << value;
    }
    // The saved value is restored and the states recomputed, so the rows end as they were after
    // the given options were applied.
    rows.SetValue(def.Name, saved);
    AEngine.UpdateRowStates();
    if (enabling.isEmpty())
      continue;
    // If switching the check on enables the target, --x is suggested; otherwise the row's negated
    // option is.
    if (def.Editor == TRowEditor::reCheck)
      found << QStringLiteral("--") +
                   (enabling.first() == QLatin1String("True") ? RowOptionName(def.Name) : NegatedOptionName(rows, def.Name));
    else
      found << QStringLiteral("--") + RowOptionName(def.Name) + QStringLiteral(" \"") +
                   enabling.join(QStringLiteral("\" 或 \"")) + u'"';
  }
  return found;
}

QString ReadOnlyOptionMessage(TBatchEngine &AEngine, int ARow) {
  const QString option = QStringLiteral("--") + RowOptionName(AEngine.Rows().Def(ARow).Name);
  const QStringList enabling = EnablingOptions(AEngine, ARow);
  if (enabling.isEmpty())
    return QStringLiteral("选项 %1 在当前选项下不可修改（只读），给出的值不会生效，请去掉它。").arg(option);
  return QStringLiteral("选项 %1 需要 %2：在当前选项下它不可修改（只读），给出的值不会生效。")
      .arg(option, enabling.join(QStringLiteral(" 或 ")));
}

} // namespace

// A prefix is stripped only when a capital follows it, so "rowHeaderRows" loses "row" but a name
// like "rows" keeps it.
QString RowOptionName(const QString &ARowName) {
  QString name = ARowName;
  for (const QString &prefix : {QStringLiteral("cxdtrw"), QStringLiteral("row")})
    if (name.startsWith(prefix) && name.size() > prefix.size() && name.at(prefix.size()).isUpper()) {
      name = name.mid(prefix.size());
      break;
    }
  QString out;
  for (int i = 0; i < name.size(); ++i) {
    const QChar ch = name.at(i);
    // A capital starts a word, except inside a run of capitals ("PDFName" -> "pdf-name").
    const bool boundary = i > 0 && ch.isUpper() &&
                          (name.at(i - 1).isLower() || name.at(i - 1).isDigit() ||
                           (i + 1 < name.size() && name.at(i + 1).isLower()));
    // A digit before a capital also starts a word: "Col2Name" becomes "col2-name".
    if (boundary)
      out += u'-';
    out += ch.toLower();
  }
  return out;
}

QString NegatedOptionName(const TOptionRows &ARows, const QString &ARowName) {
  const QString name = RowOptionName(ARowName);
  // A row that already says "no" ("rowNoSplitCols", --no-split-cols) is switched off by the
  // positive word (--split-cols), unless another row owns that name.
  if (name.startsWith(QLatin1String("no-")) && name.size() > 3) {
    const QString positive = name.mid(3);
    // Every row is checked, so a clash with any row's option name keeps the "no-" form.
    bool taken = false;
    for (int r = 0; r < ARows.Count(); ++r)
      taken = taken || RowOptionName(ARows.Def(r).Name) == positive;
    if (!taken)
      return positive;
  }
  return QStringLiteral("no-") + name;
}

QString BatchCliHelp(TBatchEngine &AEngine) {
  // Rows are initialised first, so the defaults printed are the engine's starting values; check
  // defaults come from the row's current value, the others from def.Default.
  AEngine.InitRows();
  const TOptionRows &rows = AEngine.Rows();
  QString text = QStringLiteral("usage: tabulyx-cli ") + AEngine.CliName() +
                 QStringLiteral(" [OPTIONS] FILE...\n") + AEngine.Caption() +
                 QStringLiteral("\n\noptions (one per option row; defaults as in the dialog):\n");
  for (int i = 0; i < rows.Count(); ++i) {
    const TOptionRowDef &def = rows.Def(i);
    QString line = QStringLiteral("  --") + RowOptionName(def.Name) + EditorHint(def);
    if (def.Editor == TRowEditor::reCheck)
      line += QStringLiteral(" | --") + NegatedOptionName(rows, def.Name);
    // Padding to 34 columns aligns captions; longer option text is not cut and only pushes its
    // caption right.
    line = line.leftJustified(34) + u' ' + def.Caption;
    if (def.Editor == TRowEditor::reCheck)
      line += QStringLiteral(" (default: ") + (rows.ReadRowBool(def.Name) ? QStringLiteral("true") : QStringLiteral("false")) + u')';
    else
      line += QStringLiteral(" (default: \"") + def.Default + QStringLiteral("\")");
    // A range is shown only when the spin row defines one (Min not above Max).
    if (def.Editor == TRowEditor::reSpin && def.Min <= def.Max)
      line += QStringLiteral(" [%1..%2]").arg(def.Min).arg(def.Max);
    if (def.Editor == TRowEditor::reCombo) {
      QStringList items;
      for (int k = 0; k < def.Items.size(); ++k)
        items << QString::number(k) + u'=' + def.Items.at(k);
      line += QStringLiteral(" items: ") + items.join(QStringLiteral(", "));
    }
    if (def.WindowOnly)
      line += QStringLiteral(" (window only; ignored here)");
    text += line + u'\n';
  }
  text += QStringLiteral("  --plan                             print the plan, write nothing\n"
                         "  --json                             JSON lines: plan, log, result (its \"run\" names the journal)\n"
                         "  --no-journal                       keep no journal (the run cannot be undone)\n"
                         "  --help                             this text\n\ncounters: ") +
          AEngine.CounterKeys().join(QStringLiteral(", ")) +
          QStringLiteral("\nexit: 0 done without a failed item; 1 an item failed or nothing succeeded "
                         "where the dialog would stay open; 2 usage, option check, nothing to do\n");
  return text;
}

int RunBatchCli(TBatchEngine &AEngine, const QStringList &AArgs) {
  const QString op = AEngine.CliName();
  AEngine.InitRows();
  const TOptionRows &rows = AEngine.Rows();
  // Keyed by row index, so a repeated option keeps its last value and application follows row
  // order, not argument order.
  QMap<int, QString> given; // row index -> value, applied in row order
  QStringList files;
  bool planOnly = false;
  bool json = false;
  bool journaled = true;
  bool optionsEnd = false;
  for (int i = 0; i < AArgs.size(); ++i) {
    const QString arg = AArgs.at(i);
    // After "--" every argument is a file; before it, anything not starting with "--" is a file
    // too, except "-h". A single-dash argument such as "-x" is therefore taken as a file.
    if (optionsEnd || (!arg.startsWith(QLatin1String("--")) && arg != QLatin1String("-h"))) {
      files << arg;
      continue;
    }
    if (arg == QLatin1String("--")) {
      optionsEnd = true;
      continue;
    }
    if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
      CliWriteTo(stdout, BatchCliHelp(AEngine));
      return 0;
    }
    if (arg == QLatin1String("--plan")) {
      planOnly = true;
      continue;
    }
    if (arg == QLatin1String("--json")) {
      json = true;
      continue;
    }
    if (arg == QLatin1String("--no-journal")) {
      journaled = false;
      continue;
    }
    const qsizetype eq = arg.indexOf(u'=');
    // The name lies between "--" and the first "="; "--header-rows=3" gives name "header-rows" and
    // value "3".
    const QString name = arg.mid(2, eq < 0 ? -1 : eq - 2);
    const bool hasValue = eq >= 0;
    QString value = hasValue ? arg.mid(eq + 1) : QString();
    int row = -1;
    bool negated = false;
    // Rows are tried in order, and each row's positive name before its negated one; the first
    // match wins.
    for (int r = 0; r < rows.Count(); ++r) {
      if (RowOptionName(rows.Def(r).Name) == name) {
        row = r;
        break;
      }
      if (rows.Def(r).Editor == TRowEditor::reCheck && name == NegatedOptionName(rows, rows.Def(r).Name)) {
        row = r;
        negated = true;
        break;
      }
    }
    if (row < 0)
      return UsageError(QStringLiteral("unknown option: ") + arg, op);
    const TOptionRowDef &def = rows.Def(row);
    if (negated) {
      if (hasValue)
        return UsageError(QStringLiteral("--") + name + QStringLiteral(" takes no value: ") + arg, op);
      value = QStringLiteral("false");
    } else if (!hasValue) {
      if (def.Editor == TRowEditor::reCheck)
        value = QStringLiteral("true");
      else if (i + 1 < AArgs.size())
        value = AArgs.at(++i);
      else
        return UsageError(QStringLiteral("option needs a value: ") + arg, op);
    }
    QString normalised;
    if (!NormaliseValue(def, value, normalised))
      return UsageError(QStringLiteral("invalid value for --") + name + QStringLiteral(": ") + value, op);
    given[row] = normalised;
  }

  // Every given option is applied as if typed, in row order; only then do the couplings say which
  // rows are read-only. A value given for one of those would be dropped without a word, so it is
  // refused, naming what makes the row editable.
  for (auto it = given.cbegin(); it != given.cend(); ++it) {
    const TOptionRowDef &def = rows.Def(it.key());
    // Window-only rows are accepted but never applied, and they are also skipped in the read-only
    // check below.
    if (def.WindowOnly)
      continue;
    AEngine.Rows().SetValue(def.Name, it.value());
    AEngine.ApplyRowChange(def.Name);
  }
  // Checked only after all values are applied, because a later row can make an earlier one
  // read-only or editable again.
  for (auto it = given.cbegin(); it != given.cend(); ++it) {
    const TOptionRowDef &def = rows.Def(it.key());
    if (!def.WindowOnly && rows.ReadOnly(def.Name))
      return UsageError(ReadOnlyOptionMessage(AEngine, it.key()), op);
  }

  AEngine.SetLogSink([json](TLogLevel ALevel, const QString &AText) { CliWriteLogLine(ALevel, AText, json); });
  // The scope lives until the function returns; from then on, lines from the global logger print
  // like the engine's own.
  const TCliLogScope globalLog(json);

  QStringList absolute;
  // Each trimmed path is made absolute; blank entries are passed on unchanged. The list must
  // outlive the run, since the engine receives its address.
  for (const QString &f : files)
    absolute << (TrimText(f).isEmpty() ? f : QFileInfo(TrimText(f)).absoluteFilePath());
  AEngine.SetSourceFiles(&absolute);
  if (AEngine.NeedsSources() && AEngine.SourceFiles().isEmpty()) {
    CliWriteTo(stderr, AEngine.NoSourceMessage() + u'\n');
    return 2;
  }
  // An empty string means the options passed the engine's check.
  const QString check = AEngine.CheckOptions();
  if (!check.isEmpty()) {
    CliWriteTo(stderr, check + u'\n');
    return 2;
  }
  // Progress is discarded; only the log lines and the plan reach the user.
  TNullProgressSink progress;
  AEngine.ScanSources(&progress);
  AEngine.BuildPlan();

  const QStringList columns = AEngine.PlanColumns();
  int number = 0;
  for (const TPlanEntry &entry : AEngine.Plan()) {
    QStringList cells;
    cells << QString::number(++number) << entry.Cols << entry.StatusText;
    if (json) {
      QStringList pairs;
      for (int c = 0; c < columns.size(); ++c)
        pairs << CliJsonString(columns.at(c)) + u':' + CliJsonString(cells.value(c));
      CliWriteTo(stdout, QStringLiteral("{\"type\":\"plan\",\"cols\":{") + pairs.join(u',') +
                          QStringLiteral("},\"action\":") + QString::number(entry.Action) + QStringLiteral("}\n"));
    } else {
      CliWriteTo(stdout, cells.join(u'\t') + u'\n');
    }
  }
  // Checked after the plan is printed, so the plan still appears when the exit code is 2.
  if (!AEngine.HasWork()) {
    CliWriteTo(stderr, AEngine.NothingToDoMessage() + u'\n');
    return 2;
  }
  // --plan stops here, before any journal is created or any file is written.
  if (planOnly)
    return 0;

  // The journal is on disk before the first file changes; a run that cannot keep one does not
  // start (--no-journal runs without).
  std::unique_ptr<TJournalStore> store;
  std::unique_ptr<TRunJournal> journal;
  // Failing to create the journal ends the run with exit code 1 before anything changes. A journal
  // that cannot undo only logs a warning, and the run goes on.
  if (journaled) {
    try {
      store = std::make_unique<TJournalStore>();
      journal = TRunJournal::Begin(*store, RunHeaderOf(AEngine));
    } catch (const std::exception &e) {
      CliWriteTo(stderr, ErrorMessageOf(e) + QStringLiteral("\n(--no-journal runs without one)\n"));
      return 1;
    }
    if (!journal->Undoable())
      AEngine.Log(TLogLevel::llWarning, QStringLiteral("本次运行无法撤销：") + journal->NotUndoableReason());
  }
  AEngine.SetJournal(journal.get());
  AEngine.Run(&progress);
  // The engine's journal pointer is cleared before Finish, so the engine holds no pointer to the
  // journal once the run is over.
  AEngine.SetJournal(nullptr);
  if (journal)
    journal->Finish();
  // The summary is logged last, after every line the run produced.
  if (!AEngine.SummaryLine().isEmpty())
    AEngine.Log(TLogLevel::llInfo, AEngine.SummaryLine());
  if (json) {
    QStringList counters;
    for (const TBatchCounter &c : AEngine.Counters())
      counters << CliJsonString(c.Key) + u':' + QString::number(c.Value);
    // The result object comes last: counters by key, created and modified paths, and the journal
    // id, or null when there is no journal.
    CliWriteTo(stdout, QStringLiteral("{\"type\":\"result\",\"counters\":{") + counters.join(u',') +
                        QStringLiteral("},\"created\":") + JsonStringArray(AEngine.Created()) +
                        QStringLiteral(",\"modified\":") + JsonStringArray(AEngine.Modified()) +
                        QStringLiteral(",\"run\":") + (journal ? CliJsonString(journal->Id()) : QStringLiteral("null")) +
                        QStringLiteral("}\n"));
  }
  // A failed item decides the exit code first; only a run without failures is then checked for
  // whether the dialog would have stayed open.
  if (AEngine.Counter(QStringLiteral("failed")) > 0)
    return 1;
  if (!AEngine.CloseAfterRun()) {
    CliWriteTo(stderr, AEngine.StayOpenMessage() + u'\n');
    return 1;
  }
  return 0;
}
