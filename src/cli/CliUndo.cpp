// `tabulyx-cli undo [--list] [--json] [--no-journal] [RUN]`: the journals of batch runs — list
// them, or undo the last run (or RUN). Exit 0 when everything was undone, 1 when a file was left
// alone (changed since the run) or the run cannot be undone, 2 for usage or nothing to undo.

#include "CliCommands.h"

#include "batch/BatchCli.h"
#include "batch/RunUndo.h"

#include <QLocale>

namespace {

// Each string is JSON-escaped; an empty list gives "[]".
QString JsonList(const QStringList &AList) {
  QStringList items;
  for (const QString &s : AList)
    items << CliJsonString(s);
  return u'[' + items.join(u',') + u']';
}

// A state value not listed yields an empty name.
QString StateName(TRunState AState) {
  switch (AState) {
  case TRunState::rsRunning: return QStringLiteral("running");
  case TRunState::rsComplete: return QStringLiteral("complete");
  case TRunState::rsInterrupted: return QStringLiteral("interrupted");
  }
  return QString();
}

// One line per run in the order List returns them; undoability is judged against the whole list,
// and an empty reason means the run can be undone.
int ListRuns(const TJournalStore &AStore, bool AJson) {
  const std::vector<TRunRecord> runs = AStore.List();
  for (const TRunRecord &r : runs) {
    const QString why = WhyRunNotUndoable(r, runs);
    const int modified = r.CountOf(TJournalChange::jcModified);
    const int created = r.CountOf(TJournalChange::jcCreated);
    const int removed = r.CountOf(TJournalChange::jcRemoved);
    // JSON lines give the start time in UTC ISO form with milliseconds; the text line uses local
    // time.
    if (AJson) {
      // Concatenated, not arg(): a caption or path may hold "%1".
      const auto field = [](const char *AName, const QString &AValue) -> QString {
        return QStringLiteral(",\"") + QLatin1String(AName) + QStringLiteral("\":") + AValue;
      };
      CliWriteTo(stdout, QStringLiteral("{\"type\":\"run\"") + field("id", CliJsonString(r.Id)) +
                             field("operation", CliJsonString(r.Operation)) + field("caption", CliJsonString(r.Caption)) +
                             field("started", CliJsonString(r.Started.toUTC().toString(Qt::ISODateWithMs))) +
                             field("state", CliJsonString(StateName(r.State))) +
                             field("modified", QString::number(modified)) + field("created", QString::number(created)) +
                             field("removed", QString::number(removed)) +
                             field("undoable", why.isEmpty() ? QStringLiteral("true") : QStringLiteral("false")) +
                             field("reason", CliJsonString(why)) + field("undoOf", CliJsonString(r.UndoOf)) +
                             QStringLiteral("}\n"));
      continue;
    }
    // Tab-separated text columns; the last one is the reason the run cannot be undone, or a marker
    // that it can.
    CliWriteTo(stdout, QStringList{r.Id, r.Started.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                                   r.Caption, RunStateText(r.State),
                                   QStringLiteral("修改 %1，新建 %2，删除 %3").arg(modified).arg(created).arg(removed),
                                   why.isEmpty() ? QStringLiteral("可撤销") : why}
                               .join(u'\t') +
                           u'\n');
  }
  return 0;
}

} // namespace

// Flags may come in any order; an unknown flag or a second run id is a usage error with exit 2.
int CliUndo(const QStringList &AArgs) {
  bool list = false, json = false, journaled = true;
  QString runId;
  for (const QString &arg : AArgs) {
    if (arg == QLatin1String("--list"))
      list = true;
    else if (arg == QLatin1String("--json"))
      json = true;
    else if (arg == QLatin1String("--no-journal"))
      journaled = false;
    else if (arg.startsWith(QLatin1String("--")) || !runId.isEmpty())
      return CliFail(QStringLiteral("usage: tabulyx-cli undo [--list] [--json] [--no-journal] [RUN]"), 2);
    else
      runId = arg;
  }
  TJournalStore store;
  // --list ignores any RUN argument and undoes nothing.
  if (list)
    return ListRuns(store, json);

  const std::vector<TRunRecord> runs = store.List();
  std::optional<TRunRecord> run;
  // A named run is looked up directly; without one LastUndoCandidate chooses from the list. Either
  // way an unknown or missing run gives 2, while a found run that cannot be undone gives 1.
  if (!runId.isEmpty()) {
    run = store.Find(runId);
    if (!run)
      return CliFail(QStringLiteral("没有这次运行的操作日志：") + runId, 2);
  } else {
    run = LastUndoCandidate(runs);
    if (!run)
      return CliFail(QStringLiteral("没有可撤销的批量操作"), 2);
  }
  const QString why = WhyRunNotUndoable(*run, runs);
  if (!why.isEmpty())
    return CliFail(run->Id + QStringLiteral("：") + why, 1);

  // journaled is false only with --no-journal. Restored and removed files are reported as info
  // lines, files left alone as warnings, then one summary line.
  const TUndoResult result = UndoRun(store, *run, journaled);
  for (const QString &path : result.Restored)
    CliWriteLogLine(TLogLevel::llInfo, QStringLiteral("已恢复：") + path, json);
  for (const QString &path : result.Removed)
    CliWriteLogLine(TLogLevel::llInfo, QStringLiteral("已删除新建文件：") + path, json);
  for (const TUndoLeftAlone &left : result.LeftAlone)
    CliWriteLogLine(TLogLevel::llWarning, QStringLiteral("未处理[") + left.Path + QStringLiteral("]：") + left.Reason, json);
  CliWriteLogLine(TLogLevel::llInfo, QStringLiteral("撤销 ") + run->Id + QStringLiteral("：") + UndoSummary(result), json);
  if (json) {
    QStringList left;
    for (const TUndoLeftAlone &l : result.LeftAlone)
      left << QStringLiteral("{\"path\":") + CliJsonString(l.Path) + QStringLiteral(",\"reason\":") +
                  CliJsonString(l.Reason) + u'}';
    // "run" comes from the undo result and is null when it holds no id; "undid" is always the id
    // of the run that was undone.
    CliWriteTo(stdout, QStringLiteral("{\"type\":\"result\",\"run\":") +
                           (result.RunId.isEmpty() ? QStringLiteral("null") : CliJsonString(result.RunId)) +
                           QStringLiteral(",\"undid\":") + CliJsonString(run->Id) + QStringLiteral(",\"restored\":") +
                           JsonList(result.Restored) + QStringLiteral(",\"removed\":") + JsonList(result.Removed) +
                           QStringLiteral(",\"unchanged\":") + JsonList(result.Unchanged) +
                           QStringLiteral(",\"leftAlone\":[") + left.join(u',') + QStringLiteral("]}\n"));
  }
  // Any file left alone makes the exit code 1, even when every other file was restored.
  return result.LeftAlone.isEmpty() ? 0 : 1;
}
