// Journals and undo through the real tabulyx-cli: a run killed between two files and undone,
// the run named in the JSON result, undo of an undo, runs without a journal. Files are compared
// byte for byte with their state before the run.

#include "../operations/sheet/MergeFixtures.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>

namespace {

using TSnapshot = std::map<QString, QByteArray>;

class UndoCli : public ::testing::Test {
protected:
  QTemporaryDir FDir;

  QString Work() const { return FDir.filePath(QStringLiteral("work")); }

  QStringList MakeBooks(int ACount) {
    QDir().mkpath(Work());
    QStringList paths;
    for (int i = 0; i < ACount; ++i) {
      const QString path = QDir(Work()).filePath(QStringLiteral("b%1.xlsx").arg(i));
      WriteBook(path, {{QStringLiteral("Data"), {{"Name"}, {QStringLiteral("  item%1  ").arg(i)}}}});
      paths << path;
    }
    return paths;
  }

  TSnapshot Snapshot() const {
    TSnapshot files;
    QDirIterator it(Work(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = it.next();
      if (path.endsWith(QLatin1String(".bak")))
        continue;
      QFile f(path);
      f.open(QIODevice::ReadOnly);
      files[QDir(Work()).relativeFilePath(path)] = f.readAll();
    }
    return files;
  }

  // Runs tabulyx-cli with the journal in the test's folder; the exit code and the JSON lines.
  int Cli(const QStringList &AArgs, std::vector<QJsonObject> *ALines = nullptr, int AExitAfterWrites = 0) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), FDir.filePath(QStringLiteral("data")));
    if (AExitAfterWrites > 0)
      env.insert(QStringLiteral("TABULYX_TEST_EXIT_AFTER_WRITES"), QString::number(AExitAfterWrites));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(TABULYX_CLI), AArgs);
    EXPECT_TRUE(p.waitForFinished(120000));
    if (ALines)
      for (const QByteArray &line : p.readAllStandardOutput().split('\n'))
        if (!line.isEmpty())
          ALines->push_back(QJsonDocument::fromJson(line).object());
    return p.exitCode();
  }

  static QJsonObject Result(const std::vector<QJsonObject> &ALines) {
    for (const QJsonObject &o : ALines)
      if (o.value(QLatin1String("type")).toString() == QLatin1String("result"))
        return o;
    ADD_FAILURE() << "no result line";
    return {};
  }

  std::vector<QJsonObject> Runs() {
    std::vector<QJsonObject> lines;
    EXPECT_EQ(Cli({"undo", "--list", "--json"}, &lines), 0);
    return lines;
  }
};

TEST_F(UndoCli, RunKilledBetweenTwoFilesIsUndone) {
  for (const QStringList &backup : {QStringList{QStringLiteral("--no-backup")}, QStringList{}}) {
    SCOPED_TRACE(backup.join(u' ').toStdString());
    QDir(Work()).removeRecursively();
    QDir(FDir.filePath(QStringLiteral("data"))).removeRecursively();
    const QStringList books = MakeBooks(4);
    const TSnapshot before = Snapshot();
    // The process ends right after its second file, as if killed (one worker, so no third file is
    // half written at that moment).
    EXPECT_EQ(Cli(QStringList{"cell-clean", "--json", "--jobs", "1"} + backup + books, nullptr, 2), 86);
    const TSnapshot half = Snapshot();
    int changed = 0;
    for (const auto &[name, bytes] : before)
      changed += half.at(name) != bytes;
    EXPECT_EQ(changed, 2);

    const std::vector<QJsonObject> runs = Runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].value("state").toString(), QStringLiteral("interrupted"));
    EXPECT_EQ(runs[0].value("modified").toInt(), 2);
    EXPECT_TRUE(runs[0].value("undoable").toBool());

    std::vector<QJsonObject> lines;
    EXPECT_EQ(Cli({"undo", "--json"}, &lines), 0);
    const QJsonObject result = Result(lines);
    EXPECT_EQ(result.value("undid").toString(), runs[0].value("id").toString());
    EXPECT_EQ(result.value("restored").toArray().size(), 2);
    EXPECT_TRUE(result.value("leftAlone").toArray().isEmpty());
    EXPECT_EQ(Snapshot(), before);
  }
}

TEST_F(UndoCli, ResultNamesTheRunWhichUndoAndRedoTakeBack) {
  const QStringList books = MakeBooks(3);
  const TSnapshot before = Snapshot();
  std::vector<QJsonObject> lines;
  ASSERT_EQ(Cli(QStringList{"cell-clean", "--json", "--save-mode", "另存为副本"} + books, &lines), 0);
  const QString run = Result(lines).value("run").toString();
  ASSERT_FALSE(run.isEmpty());
  const TSnapshot after = Snapshot();
  ASSERT_EQ(after.size(), before.size() + 3); // the copies

  // Undo that run by its name: the copies go.
  lines.clear();
  ASSERT_EQ(Cli({"undo", "--json", run}, &lines), 0);
  EXPECT_EQ(Result(lines).value("removed").toArray().size(), 3);
  const QString undoRun = Result(lines).value("run").toString();
  EXPECT_EQ(Snapshot(), before);
  // It cannot be undone twice, and "undo" alone finds nothing further back; undoing the undo
  // redoes the run.
  EXPECT_EQ(Cli({"undo", run}), 1);
  EXPECT_EQ(Cli({"undo"}), 2);
  ASSERT_EQ(Cli({"undo", undoRun}), 0);
  EXPECT_EQ(Snapshot(), after);

  // A run without a journal names none and adds none; an unknown run is a usage error.
  const size_t journals = Runs().size();
  lines.clear();
  ASSERT_EQ(Cli(QStringList{"cell-clean", "--json", "--no-journal"} + books, &lines), 0);
  EXPECT_TRUE(Result(lines).value("run").isNull());
  EXPECT_EQ(Runs().size(), journals);
  EXPECT_EQ(Cli({"undo", "20000101-000000-000"}), 2);

  // The run without a journal is unknown to undo: "undo" takes back the redone run, whose copies
  // go, and leaves the sources as that run left them.
  const TSnapshot unjournaled = Snapshot();
  ASSERT_EQ(Cli({"undo"}), 0);
  TSnapshot expected = unjournaled;
  for (auto it = expected.begin(); it != expected.end();)
    it = it->first.contains(QStringLiteral("_副本")) ? expected.erase(it) : std::next(it);
  EXPECT_EQ(Snapshot(), expected);
}

TEST_F(UndoCli, PdfExportUndoneOverwrittenPdfBack) {
  const QStringList books = MakeBooks(2);
  const QString out = QDir(Work()).filePath(QStringLiteral("out"));
  QDir().mkpath(out);
  QFile older(QDir(out).filePath(QStringLiteral("b0.pdf")));
  ASSERT_TRUE(older.open(QIODevice::WriteOnly));
  older.write("%PDF an older export");
  older.close();
  const TSnapshot before = Snapshot();
  std::vector<QJsonObject> lines;
  ASSERT_EQ(Cli(QStringList{"pdf", "--json", "--overwrite", "--output-dir", out} + books, &lines), 0);
  ASSERT_FALSE(Result(lines).value("run").toString().isEmpty());
  ASSERT_EQ(Snapshot().size(), before.size() + 1);
  ASSERT_NE(Snapshot(), before);
  lines.clear();
  ASSERT_EQ(Cli({"undo", "--json"}, &lines), 0);
  EXPECT_EQ(Result(lines).value("restored").toArray().size(), 1);
  EXPECT_EQ(Result(lines).value("removed").toArray().size(), 1);
  EXPECT_EQ(Snapshot(), before);
}

} // namespace
