/*
 * Builds new file names from the options and carries out a batch of renames in two stages.
 * PlanRenames checks each pending entry against the disk and the other targets and marks the ones
 * that cannot be done. RunRenames then moves the rest with MoveFileNoReplace, each only once no
 * other pending file sits at its target. When every pending entry waits on another, it steps one
 * file aside to a temporary name. The entries carry all state through Status, Current and Reason,
 * which the caller reads after the run.
 */
#include "RenameEngine.h"

#include "core/NamingUtils.h"
#include "core/TextUtils.h"
#include "platform/FileLocks.h"
#include "platform/FileOps.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QUuid>

namespace {

QString Tr(const char *AText) { return QString::fromUtf8(AText); }

QString DirOf(const QString &APath) {
  const QFileInfo info(APath);
  return QDir::toNativeSeparators(info.path());
}

QString JoinPath(const QString &ADir, const QString &AName) {
  return QDir::toNativeSeparators(QDir::fromNativeSeparators(ADir) + QLatin1Char('/') + AName);
}

QString FileNameOf(const QString &APath) { return QFileInfo(QDir::fromNativeSeparators(APath)).fileName(); }

// A dangling symbolic link reports exists() as false, so isSymLink is checked too: the name is
// still taken on disk.
bool Exists(const QString &APath) {
  const QFileInfo info(APath);
  return info.exists() || info.isSymLink();
}

// A name in the same folder that nothing uses, for the middle step of a cycle.
QString TemporaryBeside(const QString &APath) {
  // Each try draws a fresh UUID and keeps 12 of its hex digits; a clash with an existing name just
  // draws again.
  for (;;) {
    const QString name = QStringLiteral("~rename~") + QUuid::createUuid().toString(QUuid::Id128).left(12) +
                          QStringLiteral(".tmp");
    const QString path = JoinPath(DirOf(APath), name);
    if (!Exists(path))
      return path;
  }
}

QString OsReason(const Platform::TOsError &AError) {
  // An already-exists error gets a fixed message; otherwise the system's text, or its code when
  // the system gives no text.
  if (Platform::IsAlreadyExistsError(AError))
    return Tr("目标文件已存在");
  return AError.Text.isEmpty() ? Tr("系统错误 %1").arg(AError.Code) : AError.Text;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Names

int RenameNumberWidth(const TRenameOptions &AOptions, int ACount) {
  // A start of 0 or less means no numbering, so no digits.
  if (AOptions.NumStart <= 0)
    return 0;
  if (AOptions.NumWidth > 0)
    return AOptions.NumWidth;
  // Automatic width is the digit count of the run's largest number, e.g. NumStart 8 and 12 files
  // give largest 19 and width 2; a count of 0 is taken as 1 so the start itself still counts.
  const qint64 largest = qint64(AOptions.NumStart) + std::max(ACount, 1) - 1;
  return int(QString::number(largest).size());
}

QStringList BuildRenameNames(const QStringList &APaths, const TRenameOptions &AOptions) {
  const int width = RenameNumberWidth(AOptions, int(APaths.size()));
  QStringList names;
  names.reserve(APaths.size());
  for (int i = 0; i < APaths.size(); ++i) {
    const QFileInfo info(QDir::fromNativeSeparators(APaths[i]));
    const QString name = info.fileName();
    // The last dot splits the name: "a.tar.gz" gives base "a.tar" and extension ".gz", a name
    // without a dot has no extension, and ".profile" has an empty base.
    const int dot = int(name.lastIndexOf(QLatin1Char('.')));
    const QString base = AOptions.KeepName ? (dot >= 0 ? name.left(dot) : name) : QString();
    const QString ext = dot >= 0 ? name.mid(dot) : QString();
    const QString number = AOptions.NumStart > 0 ? FormatSeqNumber(AOptions.NumStart + i, width) : QString();
    QString result;
    switch (AOptions.NumPos) {
    case TRenameNumPos::npAfterName:
      result = AOptions.Prefix + base + number + AOptions.Suffix;
      break;
    case TRenameNumPos::npAtEnd:
      result = AOptions.Prefix + base + AOptions.Suffix + number;
      break;
    // npAfterPrefix and any value outside the enum land here.
    default:
      result = AOptions.Prefix + number + base + AOptions.Suffix;
      break;
    }
    names << result + ext;
  }
  return names;
}

// ---------------------------------------------------------------------------------------------
// Planning

std::vector<TRenameEntry> MakeRenameEntries(const QStringList &ASources, const QStringList &ATargets) {
  std::vector<TRenameEntry> entries;
  // Pairs up to the shorter list; extra entries in the longer one are dropped.
  for (int i = 0; i < ASources.size() && i < ATargets.size(); ++i) {
    TRenameEntry e;
    e.Source = ASources[i];
    e.Target = ATargets[i];
    e.Current = ASources[i];
    entries.push_back(e);
  }
  return entries;
}

void PlanRenames(std::vector<TRenameEntry> &AEntries) {
  auto fail = [](TRenameEntry &AEntry, const QString &AReason) {
    AEntry.Status = TRenameStatus::rsFailed;
    AEntry.Reason = AReason;
  };
  // The first entry to claim a target key keeps it; every later entry with the same key fails.
  QHash<QString, int> claimed; // target key -> entry that claims it
  for (int i = 0; i < int(AEntries.size()); ++i) {
    TRenameEntry &e = AEntries[size_t(i)];
    // Entries already decided are left as they are, so planning again changes nothing for them.
    if (e.Status != TRenameStatus::rsPending)
      continue;
    e.Current = e.Source;
    if (e.Target == e.Source) {
      e.Status = TRenameStatus::rsUnchanged;
      continue;
    }
    // The target must stay in the source's folder: comparing absolute folders rejects a name that
    // points elsewhere.
    if (!QFileInfo(e.Source).isFile())
      fail(e, Tr("文件不存在"));
    else if (!IsValidFileName(FileNameOf(e.Target)) || QFileInfo(e.Target).absolutePath() != QFileInfo(e.Source).absolutePath())
      fail(e, Tr("文件名无效或含有不允许的字符"));
    else if (Platform::HasOfficeLockFile(e.Source) || Platform::IsFileHeldOpen(e.Source))
      fail(e, Tr("文件正被其他程序使用"));
    else if (claimed.contains(CaseKey(e.Target)))
      fail(e, Tr("与本批另一文件的新名称重复"));
    else
      claimed.insert(CaseKey(e.Target), i);
  }

  // A target that exists must be the file itself (a change of letter case on a file system that
  // ignores case) or the source of another entry that moves away. Each failure may keep a file in
  // place that a later target counted on, so repeat until nothing changes.
  for (bool changed = true; changed;) {
    // Example: a -> b and b -> c where c is an unrelated existing file. This pass fails b, so b
    // stays in place, and the next pass then fails a because b is no longer leaving.
    changed = false;
    QHash<QString, int> leaving; // source key -> pending entry
    for (int i = 0; i < int(AEntries.size()); ++i)
      if (AEntries[size_t(i)].Status == TRenameStatus::rsPending)
        leaving.insert(CaseKey(AEntries[size_t(i)].Source), i);
    for (TRenameEntry &e : AEntries) {
      if (e.Status != TRenameStatus::rsPending || !Exists(e.Target))
        continue;
      // The target is the file itself, which happens for a case-only change on a file system that
      // ignores case.
      if (Platform::IsSameFile(e.Target, e.Source))
        continue;
      const int other = int(leaving.value(CaseKey(e.Target), -1));
      // The key lookup alone could match a different file; IsSameFile confirms the pending entry's
      // source really is the file at the target.
      if (other >= 0 && Platform::IsSameFile(e.Target, AEntries[size_t(other)].Source))
        continue;
      fail(e, Tr("目标文件已存在"));
      changed = true;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Running

void RunRenames(std::vector<TRenameEntry> &AEntries, const std::function<void(int, int)> &AProgress) {
  PlanRenames(AEntries);
  const int total = int(AEntries.size());
  int done = 0;
  // Entries the plan already decided count as done, so progress starts from them.
  for (const TRenameEntry &e : AEntries)
    if (e.Status != TRenameStatus::rsPending)
      ++done;
  if (AProgress && done > 0)
    AProgress(done, total);

  // Where each pending file is now, so that an entry waits while its target still holds another
  // pending file.
  QHash<QString, int> occupant;
  // Keyed by where each pending file sits now; an entry may move only when no other entry is
  // listed at its target's key.
  for (int i = 0; i < total; ++i)
    if (AEntries[size_t(i)].Status == TRenameStatus::rsPending)
      occupant.insert(CaseKey(AEntries[size_t(i)].Current), i);

  auto finish = [&] {
    ++done;
    if (AProgress)
      AProgress(done, total);
  };
  // Removes the key only when this entry holds it, so another entry's claim on the same key is
  // never erased.
  auto leave = [&](const QString &APath, int AIndex) {
    const QString key = CaseKey(APath);
    if (occupant.value(key, -1) == AIndex)
      occupant.remove(key);
  };

  // Moves entry i to its target (through a temporary name when only the letter case changes on a
  // file system that ignores case); false when its target still holds another pending file.
  auto tryMove = [&](int i) -> bool {
    TRenameEntry &e = AEntries[size_t(i)];
    const int holder = int(occupant.value(CaseKey(e.Target), -1));
    // Returns false while another pending file still sits at the target; the caller retries in a
    // later round.
    if (holder >= 0 && holder != i)
      return false;
    // The entry leaves its old path before moving, so a waiting entry whose target is that path
    // can go in the same round.
    leave(e.Current, i);
    Platform::TOsError error;
    // For a case-only change the target exists as this very file, and MoveFileNoReplace would
    // refuse it, so the file first moves to a temporary name.
    if (Exists(e.Target) && Platform::IsSameFile(e.Target, e.Current)) {
      const QString temp = TemporaryBeside(e.Current);
      // If even the step aside fails, the file has not moved; the entry is finished as failed, so
      // true is returned.
      if (!Platform::MoveFileNoReplace(e.Current, temp, &error)) {
        e.Status = TRenameStatus::rsFailed;
        e.Reason = OsReason(error);
        finish();
        return true;
      }
      e.Current = temp;
    }
    if (Platform::MoveFileNoReplace(e.Current, e.Target, &error)) {
      e.Current = e.Target;
      e.Status = TRenameStatus::rsRenamed;
    } else {
      e.Status = TRenameStatus::rsFailed;
      e.Reason = OsReason(error);
      // Only after a step aside is Current not the source. The file is then moved back, and if
      // that fails too, the reason names the temporary path where the file remains.
      if (e.Current != e.Source) {
        Platform::TOsError back;
        if (Platform::MoveFileNoReplace(e.Current, e.Source, &back))
          e.Current = e.Source;
        else
          e.Reason += Tr("；文件暂存为 ") + e.Current;
      }
    }
    finish();
    return true;
  };

  // Each round tries every pending entry in order; a move may free a target for an entry earlier
  // in the list, which the next round retries.
  for (;;) {
    bool progressed = false;
    bool pending = false;
    for (int i = 0; i < total; ++i) {
      if (AEntries[size_t(i)].Status != TRenameStatus::rsPending)
        continue;
      if (tryMove(i))
        progressed = true;
      else
        pending = true;
    }
    // Nothing waits any more: every entry is renamed, unchanged or failed.
    if (!pending)
      break;
    if (progressed)
      continue;
    // Every pending file waits for another: a cycle. Step the first one aside.
    for (int i = 0; i < total; ++i) {
      TRenameEntry &e = AEntries[size_t(i)];
      if (e.Status != TRenameStatus::rsPending)
        continue;
      const QString temp = TemporaryBeside(e.Current);
      Platform::TOsError error;
      // The file no longer occupies its path once it is stepped aside, which is what lets the
      // waiting entry move.
      leave(e.Current, i);
      if (Platform::MoveFileNoReplace(e.Current, temp, &error)) {
        e.Current = temp;
      } else {
        e.Status = TRenameStatus::rsFailed;
        e.Reason = OsReason(error);
        finish();
      }
      break;
    }
  }
}
