#pragma once
// The command line of every batch operation, written once: `tabulyx-cli <op> [OPTIONS] FILE...`
// runs the operation's engine with one long option per option row.
//
//   - the long option is the row name without its "row"/"cxdtrw" prefix in kebab case
//     (rowHeaderRows -> --header-rows); values as --x VALUE or --x=VALUE;
//   - check-box rows: --x, --no-x (--y for a row named "no-y"), --x=true|false (also 1|0); combo
//     rows: an item's text or its 0-based index (typed text only where the row takes typed text);
//   - given options are applied as if typed into their rows in row order (ApplyRowChange), so
//     couplings and template adjustments happen as in the dialog; an option whose row is read-only
//     once all are applied is a usage error naming the option that enables it; rows that only
//     concern the window are accepted and ignored;
//   - --plan prints the plan and writes nothing; without it the plan is printed, then run; log
//     lines go to stderr as "[Level] text", the summary line last;
//   - --json: one object per line on stdout: plan entries, log lines, and the result last;
//   - exit 0: went through without a failed item; 1: an item failed or the dialog would have
//     stayed open; 2: usage error, an option check failing or nothing to do.

#include "core/LogImpl.h"

#include <QString>
#include <QStringList>
#include <cstdio>
#include <functional>
#include <memory>

class TBatchEngine;
class TOptionRows;

// "rowHeaderRows" -> "header-rows", "cxdtrwAddToList" -> "add-to-list".
QString RowOptionName(const QString &ARowName);
// The option that switches a check-box row off: "no-backup"; for a row whose name already starts
// with "no" the positive word ("rowNoSplitCols" -> "split-cols") unless another row is named so.
QString NegatedOptionName(const TOptionRows &ARows, const QString &ARowName);

// Shared by every subcommand's output: UTF-8 text written and flushed; a JSON string literal; a
// log line as JSON on stdout ({"type":"log","level":...,"text":...}) or "[Level] text" on stderr.
void CliWriteTo(FILE *AStream, const QString &AText);
QString CliJsonString(const QString &AText);
QString CliLevelName(TLogLevel ALevel);
void CliWriteLogLine(TLogLevel ALevel, const QString &AText, bool AJson);

// While it lives, what the program logs through the global logger (warnings of the readers and
// writers deep below an operation) is written as the command line's own log lines.
class TCliLogScope final : public TLogViewSink {
public:
  explicit TCliLogScope(bool AJson);
  ~TCliLogScope() override;
  TCliLogScope(const TCliLogScope &) = delete;
  TCliLogScope &operator=(const TCliLogScope &) = delete;
  void AppendLogLine(const QString &ALine, TLogLevel ALevel) override;
  void ClearLog() override {}

private:
  bool FJson;
  std::unique_ptr<TLogger> FLogger;
  TLogger *FPrevious;
};

// The --help text of an operation: usage, the rows with captions and defaults, the counters.
QString BatchCliHelp(TBatchEngine &AEngine);

// Runs the subcommand over AEngine (fresh, rows not yet initialised) with the arguments after the
// subcommand's name. Writes to stdout/stderr and returns the exit code.
int RunBatchCli(TBatchEngine &AEngine, const QStringList &AArgs);

// The batch operations the command line knows, in the order --help lists them.
struct TBatchOperationEntry {
  QString Name; // the subcommand
  std::function<std::unique_ptr<TBatchEngine>()> Create;
};
