#pragma once
// The openpyxl side of the tests of sheets copied between workbooks: transfer_check.py, run with
// Debian's python3 (which has the packaged openpyxl).

#include "TestConfig.h"

#include <QFile>
#include <QProcess>
#include <QStringList>

// The script's output lines; {"SKIP"} when openpyxl is missing, the error text on a failure.
inline QStringList TransferCheck(const QStringList &AArgs) {
  QProcess py;
  py.start(QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3"),
           QStringList{QStringLiteral(TABULYX_TEST_SOURCE_DIR "/operations/transfer_check.py")} + AArgs);
  if (!py.waitForFinished(120000))
    return {QStringLiteral("timeout")};
  const QByteArray err = py.readAllStandardError();
  if (py.exitCode() != 0)
    return {err.contains("No module named") ? QStringLiteral("SKIP") : QString::fromUtf8(err)};
  return QString::fromUtf8(py.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

// What openpyxl sees in the workbook at APath (see transfer_check.py dump).
inline QStringList TransferDump(const QString &APath) { return TransferCheck({QStringLiteral("dump"), APath}); }
