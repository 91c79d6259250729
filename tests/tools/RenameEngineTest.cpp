// Rename rules and batches of renames on a real temporary folder: numbering, collisions within the
// batch and with the disk, chains, cycles and letter-case changes. Every file holds its original
// name as content, so a lost or swapped file shows.

#include "TestFiles.h"
#include "tools/RenameEngine.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

using TestSupport::ReadFileBytes;
using TestSupport::WriteFileBytes;

namespace {

// Checks renaming in two stages. BuildRenameNames turns paths and options into new names without
// touching the disk. MakeRenameEntries followed by RunRenames carries out a batch in a temporary
// folder, filling each entry's Status, Reason and Current. Each batch file is written with its own
// name as content, so reading the file at Current after a run shows whether the right file landed
// there. Files builds paths under /d/ that are only used to build names and are never created.
QStringList Files(const QString &APrefix, int ACount, const QString &AExt = QStringLiteral(".xlsx")) {
  QStringList paths;
  for (int i = 0; i < ACount; ++i)
    paths << QStringLiteral("/d/%1%2%3").arg(APrefix).arg(i).arg(AExt);
  return paths;
}

} // namespace

TEST(RenameEngine, Names) {
  struct TCase {
    const char *Name;
    TRenameOptions Options;
    QStringList Paths;
    QStringList Expected; // first and last name, or all when short
  };
  // Keeps the table rows short; brace initialisation fills TRenameOptions' fields in this order:
  // prefix, suffix, keep the old name, start number, width, number position.
  auto opts = [](QString P, QString S, bool Keep, int Start, int Width, TRenameNumPos Pos) {
    return TRenameOptions{P, S, Keep, Start, Width, Pos};
  };
  const TRenameNumPos after = TRenameNumPos::npAfterPrefix, name = TRenameNumPos::npAfterName,
                      end = TRenameNumPos::npAtEnd;
  // Width 0 lets the width follow the largest number. Twelve files from 1 end at 12, two digits,
  // hence 01; 98, 99, 100 need three, hence 098. A start of 0 gives no number at all, even with
  // width 5, and blanks in prefix and suffix are kept. Only the text after the last dot is the
  // extension, so a.b keeps its inner dot. Two paths may get the same name (S.xlsx twice would
  // clash); collisions are left to the batch run.
  const TCase cases[] = {
      {"twelve files, automatic width", opts("", "", true, 1, 0, after), Files("f", 12), {"01f0.xlsx", "12f11.xlsx"}},
      {"nine files, one digit", opts("", "", true, 1, 0, after), Files("f", 9), {"1f0.xlsx", "9f8.xlsx"}},
      {"98 to 100", opts("", "", true, 98, 0, after), Files("f", 3), {"098f0.xlsx", "100f2.xlsx"}},
      {"number at the end", opts("A", "", true, 5, 3, end), {"/d/report.xlsx"}, {"Areport005.xlsx"}},
      {"number after the name", opts("P_", "_S", true, 7, 2, name), {"/d/a.b.xls"}, {"P_a.b07_S.xls"}},
      {"name dropped, suffix only", opts("", "S", false, 0, 0, after), {"/d/x.xlsx", "/d/y.xls"}, {"S.xlsx", "S.xls"}},
      {"blanks kept, no extension", opts(" p", "s ", true, 0, 5, after), {"/d/readme"}, {" preadmes "}},
      {"width wider than needed", opts("", "", true, 1, 4, after), {"/d/a.xlsx"}, {"0001a.xlsx"}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const QStringList names = BuildRenameNames(c.Paths, c.Options);
    // Exactly one name per path, in path order, or first() and last() below would compare the
    // wrong rows.
    ASSERT_EQ(names.size(), c.Paths.size());
    // Only the two ends are checked; with a one-element Expected, first and last are the same
    // name.
    EXPECT_EQ(names.first(), c.Expected.first());
    EXPECT_EQ(names.last(), c.Expected.last());
  }
}

TEST(RenameEngine, Batches) {
  using S = TRenameStatus;
  struct TCase {
    const char *Name;
    QStringList OnDisk;                        // files before (content = own name)
    QList<QPair<QString, QString>> Renames;    // source name -> target name
    QList<S> Statuses;
    QStringList After;                         // files after, sorted
  };
  // A swap or a three-cycle can only succeed by moving one file aside first, and in the chain b
  // must become c before a can take b. Targets differing only in letter case (t and T) count as
  // one, so the later row fails. A failure spreads: b cannot move onto the existing x, so a cannot
  // take b either. A lock file named .~lock.<name># beside a workbook makes its rename fail. A
  // question mark or a folder part in the target name fails too.
  const TCase cases[] = {
      {"swap", {"a.xlsx", "b.xlsx"}, {{"a.xlsx", "b.xlsx"}, {"b.xlsx", "a.xlsx"}}, {S::rsRenamed, S::rsRenamed},
       {"a.xlsx", "b.xlsx"}},
      {"three-cycle",
       {"a.xlsx", "b.xlsx", "c.xlsx"},
       {{"a.xlsx", "b.xlsx"}, {"b.xlsx", "c.xlsx"}, {"c.xlsx", "a.xlsx"}},
       {S::rsRenamed, S::rsRenamed, S::rsRenamed},
       {"a.xlsx", "b.xlsx", "c.xlsx"}},
      {"chain in the wrong order", {"a.xlsx", "b.xlsx"}, {{"a.xlsx", "b.xlsx"}, {"b.xlsx", "c.xlsx"}},
       {S::rsRenamed, S::rsRenamed}, {"b.xlsx", "c.xlsx"}},
      {"target exists outside the batch", {"a.xlsx", "x.xlsx"}, {{"a.xlsx", "x.xlsx"}}, {S::rsFailed},
       {"a.xlsx", "x.xlsx"}},
      {"two rows, one target", {"a.xlsx", "b.xlsx"}, {{"a.xlsx", "t.xlsx"}, {"b.xlsx", "T.xlsx"}},
       {S::rsRenamed, S::rsFailed}, {"b.xlsx", "t.xlsx"}},
      {"letter case only", {"a.xlsx"}, {{"a.xlsx", "A.xlsx"}}, {S::rsRenamed}, {"A.xlsx"}},
      {"unchanged and missing", {"a.xlsx"}, {{"a.xlsx", "a.xlsx"}, {"gone.xlsx", "g.xlsx"}},
       {S::rsUnchanged, S::rsFailed}, {"a.xlsx"}},
      {"name the file system refuses", {"a.xlsx"}, {{"a.xlsx", "b?.xlsx"}, {"a.xlsx", "sub/b.xlsx"}},
       {S::rsFailed, S::rsFailed}, {"a.xlsx"}},
      {"blocked by a failure", {"a.xlsx", "b.xlsx", "x.xlsx"}, {{"a.xlsx", "b.xlsx"}, {"b.xlsx", "x.xlsx"}},
       {S::rsFailed, S::rsFailed}, {"a.xlsx", "b.xlsx", "x.xlsx"}},
      {"open in an office program", {"a.xlsx", ".~lock.a.xlsx#"}, {{"a.xlsx", "b.xlsx"}}, {S::rsFailed},
       {".~lock.a.xlsx#", "a.xlsx"}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    // A fresh folder per case, removed with its files when dir goes out of scope at the end of the
    // iteration.
    QTemporaryDir dir;
    for (const QString &f : c.OnDisk)
      ASSERT_TRUE(WriteFileBytes(dir.filePath(f), f.toUtf8()));
    QStringList sources, targets;
    for (const auto &r : c.Renames) {
      // Native separators, so on Windows the engine receives backslash paths and must handle them.
      sources << QDir::toNativeSeparators(dir.filePath(r.first));
      targets << QDir::toNativeSeparators(dir.filePath(r.second));
    }
    std::vector<TRenameEntry> entries = MakeRenameEntries(sources, targets);
    int reports = 0;
    // The progress callback must be called at least once and never report more done than total.
    RunRenames(entries, [&](int ADone, int ATotal) {
      ++reports;
      EXPECT_LE(ADone, ATotal);
    });
    EXPECT_GE(reports, 1);
    for (int i = 0; i < int(entries.size()); ++i) {
      const TRenameEntry &e = entries[size_t(i)];
      SCOPED_TRACE(e.Source.toStdString());
      // Statuses are compared as ints so a mismatch prints numbers; the streamed Reason explains
      // an unexpected failure.
      EXPECT_EQ(int(e.Status), int(c.Statuses[i])) << e.Reason.toStdString();
      // A Reason is set exactly when the row failed; renamed and unchanged rows leave it empty.
      EXPECT_EQ(e.Status == S::rsFailed, !e.Reason.isEmpty());
      // The file is where Current says, with its original content.
      if (QFileInfo::exists(e.Current)) {
        EXPECT_EQ(ReadFileBytes(e.Current), QFileInfo(e.Source).fileName().toUtf8());
      }
    }
    // Hidden is included so a leftover lock or temporary file would show in the listing; sorting
    // by name gives the order used in After.
    QStringList after = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    EXPECT_EQ(after, c.After);
  }
}

// A folder nobody may write to: renames fail, files stay and nothing temporary is left.
TEST(RenameEngine, ReadOnlyFolder) {
#ifndef Q_OS_WIN
  // Root ignores folder permissions, so the renames would succeed and the expectations below would
  // not hold.
  if (::geteuid() == 0)
    GTEST_SKIP() << "the administrator may write into any folder";
#endif
  QTemporaryDir dir;
  ASSERT_TRUE(WriteFileBytes(dir.filePath(QStringLiteral("a.xlsx")), "a"));
  ASSERT_TRUE(WriteFileBytes(dir.filePath(QStringLiteral("b.xlsx")), "b"));
  // Only read and enter rights for the owner: no entry may be created, removed or renamed in the
  // folder.
  QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
  std::vector<TRenameEntry> entries =
      MakeRenameEntries({dir.filePath(QStringLiteral("a.xlsx")), dir.filePath(QStringLiteral("b.xlsx"))},
                        {dir.filePath(QStringLiteral("b.xlsx")), dir.filePath(QStringLiteral("a.xlsx"))});
  RunRenames(entries);
  // Rights are restored before the checks so QTemporaryDir can still delete the folder and its
  // files afterwards.
  QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  for (const TRenameEntry &e : entries) {
    EXPECT_EQ(e.Status, TRenameStatus::rsFailed);
    // A failed row leaves Current at its Source.
    EXPECT_EQ(e.Current, e.Source);
  }
  // Exactly two entries means no temporary name from the attempted swap remains.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

// Reversing the order of 200 numbered files: a hundred swaps, each a cycle of two.
TEST(RenameEngine, ReversedNumbering) {
  QTemporaryDir dir;
  QStringList sources, targets;
  for (int i = 1; i <= 200; ++i) {
    // Three digits with zero padding, 001 to 200, so the files sort in numeric order.
    const QString name = QStringLiteral("%1.xlsx").arg(i, 3, 10, QLatin1Char('0'));
    ASSERT_TRUE(WriteFileBytes(dir.filePath(name), name.toUtf8()));
    sources << dir.filePath(name);
  }
  // Targets run backwards: 001 goes to 200, 002 to 199, and so on, so every file is in a pair that
  // swaps.
  for (int i = 200; i >= 1; --i)
    targets << dir.filePath(QStringLiteral("%1.xlsx").arg(i, 3, 10, QLatin1Char('0')));
  std::vector<TRenameEntry> entries = MakeRenameEntries(sources, targets);
  RunRenames(entries);
  for (const TRenameEntry &e : entries) {
    ASSERT_EQ(e.Status, TRenameStatus::rsRenamed) << e.Reason.toStdString();
    // The file now at Target must hold its source's name, which shows that no file was lost or
    // moved twice.
    EXPECT_EQ(ReadFileBytes(e.Target), QFileInfo(e.Source).fileName().toUtf8());
  }
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 200);
}
