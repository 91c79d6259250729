#pragma once
// Renames files by one rule (prefix, suffix, the old name kept or dropped, a running number at one
// of three places) and carries a batch of renames out safely: every target is checked against the
// other targets and the disk first, chains and cycles (a -> b, b -> a) go through temporary names,
// and no existing file is ever replaced.

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

// Where the running number goes.
enum class TRenameNumPos { npAfterPrefix, npAfterName, npAtEnd };

struct TRenameOptions {
  QString Prefix; // taken as typed: leading and trailing blanks count
  QString Suffix;
  bool KeepName = true;
  int NumStart = 0; // 0: no number
  int NumWidth = 0; // 0: as many digits as the largest number of the run needs
  TRenameNumPos NumPos = TRenameNumPos::npAfterPrefix;
};

// Digits the numbers of a run of ACount files get (0 when no number is used).
int RenameNumberWidth(const TRenameOptions &AOptions, int ACount);
// The new file name (with the old extension) of each path, in order; the number of the file at
// position i is NumStart + i.
QStringList BuildRenameNames(const QStringList &APaths, const TRenameOptions &AOptions);

enum class TRenameStatus { rsPending, rsUnchanged, rsRenamed, rsFailed };

// One file of a batch: where it is and where it should go; after the run, where it is now.
struct TRenameEntry {
  QString Source;  // the path before the run
  QString Target;  // the wanted path
  QString Current; // where the file is; equals Target after a rename, Source after most failures
  TRenameStatus Status = TRenameStatus::rsPending;
  QString Reason;  // why it failed, for the user
};

// Makes entries from parallel lists of sources and targets.
std::vector<TRenameEntry> MakeRenameEntries(const QStringList &ASources, const QStringList &ATargets);

// Decides, looking at the disk but changing nothing, which entries can be done: a target equal to
// its source is left alone; a missing source, a name the file system refuses, a file an office
// program has open, a target that an earlier entry already claims (letter case ignored) and a
// target that exists and will not be vacated by this batch fail with a reason. Pending entries
// remain.
void PlanRenames(std::vector<TRenameEntry> &AEntries);

// Plans and then renames the pending entries: each as soon as its target is free, cycles broken by
// moving one file to a temporary name first. A failure leaves that file where it was (or, when
// even moving it back fails, at the temporary name given in Current and Reason). AProgress, when
// set, is told (done, total) after each entry.
void RunRenames(std::vector<TRenameEntry> &AEntries,
                const std::function<void(int, int)> &AProgress = {});
