#pragma once
// What the workbook operation tests share: workbooks built from grids of texts (through the sheet
// merge fixtures), an engine driven as the dialog drives it, and the openpyxl side.

#include "../sheet/MergeFixtures.h"
#include "TestConfig.h"
#include "batch/BatchEngine.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using TOptions = std::vector<std::pair<QString, QString>>;

// Sets the options as typed into their rows, hands over the sources, scans and plans; runs
// unless APlanOnly. Log lines are collected as "Level text".
inline void DriveEngine(TBatchEngine &AEngine, QStringList &ALog, const QStringList &APaths, const TOptions &AOptions,
                        bool APlanOnly = false) {
  ALog.clear();
  AEngine.SetLogSink([&ALog](TLogLevel ALevel, const QString &AText) {
    static const char *const KLevels[] = {"Debug", "Info", "Warning", "Error"};
    ALog << QString::fromLatin1(KLevels[int(ALevel)]) + u' ' + AText;
  });
  AEngine.InitRows();
  for (const auto &[row, value] : AOptions) {
    AEngine.Rows().SetValue(row, value);
    AEngine.ApplyRowChange(row);
  }
  AEngine.SetSourceFiles(&APaths);
  AEngine.ScanSources(nullptr);
  AEngine.BuildPlan();
  if (!APlanOnly)
    AEngine.Run(nullptr);
}

// The status column of every plan entry.
inline QStringList PlanStatuses(const TBatchEngine &AEngine) {
  QStringList list;
  for (const TPlanEntry &e : AEngine.Plan())
    list << e.StatusText;
  return list;
}

// Runs tests/operations/book/book_check.py with Debian's python3 (which has the packaged
// openpyxl); the trimmed standard output, or "SKIP" when openpyxl is missing.
inline QString BookCheck(const QStringList &AArgs) {
  QProcess py;
  py.start(QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3"),
           QStringList{QStringLiteral(TABULYX_TEST_SOURCE_DIR "/operations/book/book_check.py")} + AArgs);
  if (!py.waitForFinished(120000))
    return QStringLiteral("timeout");
  const QByteArray err = py.readAllStandardError();
  if (py.exitCode() != 0 && err.contains("No module named"))
    return QStringLiteral("SKIP");
  return QString::fromUtf8(py.readAllStandardOutput()).trimmed() + QString::fromUtf8(err).trimmed();
}

// tabulyx-cli with AArgs; its exit code, stdout into AOut and stderr into AErr.
inline int RunCli(const QStringList &AArgs, QString *AOut = nullptr, QString *AErr = nullptr) {
  QProcess cli;
  cli.start(QStringLiteral(TABULYX_TEST_BINARY_DIR "/bin/tabulyx-cli"), AArgs);
  if (!cli.waitForFinished(120000))
    return -1;
  if (AOut)
    *AOut = QString::fromUtf8(cli.readAllStandardOutput());
  if (AErr)
    *AErr = QString::fromUtf8(cli.readAllStandardError());
  return cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1;
}
