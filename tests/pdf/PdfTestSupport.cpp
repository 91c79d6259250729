/*
 * Runs poppler's command-line tools for the PDF tests and provides the test binary's main. Each
 * helper starts a tool with QProcess and reads its standard output, turning a tool that is missing
 * or fails into an empty string or -1. main sets up a QGuiApplication, offscreen unless a platform
 * is set, before Google Test runs.
 */
#include "PdfTestSupport.h"

#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace PdfTest {

namespace {
QString Run(const QString &AProgram, const QStringList &AArgs, bool *AOk) {
  QProcess p;
  p.start(AProgram, AArgs);
  *AOk = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  return QString::fromUtf8(p.readAllStandardOutput());
}
} // namespace

bool HavePoppler() {
  bool ok = false;
  QProcess p;
  p.start(QStringLiteral("pdfinfo"), {QStringLiteral("-v")});
  ok = p.waitForFinished(10000);
  // When pdfinfo cannot start, error() is set and waitForFinished fails; UnknownError means no
  // error was raised.
  return ok && p.error() == QProcess::UnknownError;
}

QString PdfText(const QString &APath) {
  bool ok = false;
  const QString text = Run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), APath, QStringLiteral("-")}, &ok);
  return ok ? text : QString();
}

int PdfPageCount(const QString &APath) {
  bool ok = false;
  const QString info = Run(QStringLiteral("pdfinfo"), {APath}, &ok);
  if (!ok) return -1;
  // pdfinfo prints a line such as "Pages:          5", which gives 5.
  const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
  return m.hasMatch() ? m.captured(1).toInt() : -1;
}

} // namespace PdfTest

int main(int argc, char **argv) {
  // Test discovery runs the binary at build time, outside ctest's environment.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Fonts and painting need a GUI application, even offscreen.
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
