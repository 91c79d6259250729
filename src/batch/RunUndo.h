#pragma once
// Undoing a batch run from its journal: every file the run rewrote gets its earlier content back
// and every file it created is taken away — except a file changed since the run (size, time or
// hash differ from what the journal recorded), which is listed and left alone while the rest is
// undone. The undo is itself a run with a journal, so it can be undone in turn (a redo).

#include "RunJournal.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

struct TUndoLeftAlone {
  QString Path;
  QString Reason;
};

struct TUndoResult {
  QString RunId;      // the undo's own journal ("" when it kept none)
  QString UndoneRun;  // the run undone
  QStringList Restored;  // files given their earlier content back
  QStringList Removed;   // files the run had created, taken away
  QStringList Unchanged; // already as before the run: nothing to do
  QList<TUndoLeftAlone> LeftAlone;
  QString NotUndoableReason; // why the undo itself cannot be undone ("" when it can)
};

// Why ARun cannot be undone now ("" when it can); AAll: every run of its store, for the undos of it.
QString WhyRunNotUndoable(const TRunRecord &ARun, const std::vector<TRunRecord> &AAll);
bool RunUndone(const TRunRecord &ARun, const std::vector<TRunRecord> &AAll);
// Whether ARun's changes are undone: a completed undo of it exists that was not undone in turn.
// The run "撤销上次批量操作" undoes: the newest run (not an undo) that changed files and is not
// undone, so that pressing it again goes further back (AAll newest first, as TJournalStore::List
// gives it).
std::optional<TRunRecord> LastUndoCandidate(const std::vector<TRunRecord> &AAll);
// What the undo of ARun will keep for its own undo (the files it replaces or takes away).
TRunHeader UndoHeader(const TRunRecord &ARun);

// Undoes ARun (the caller has checked WhyRunNotUndoable). With AJournal the undo writes its own
// journal in AStore (a journal that cannot be written refuses the undo: TFileIoError).
TUndoResult UndoRun(TJournalStore &AStore, const TRunRecord &ARun, bool AJournal = true);

// "已恢复 N 个文件，删除 M 个新建文件，K 个文件已改动未处理" for logs and boxes.
QString UndoSummary(const TUndoResult &AResult);
