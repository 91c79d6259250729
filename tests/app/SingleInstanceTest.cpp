// One window per user: a second start of the real program hands its files over a real local
// socket and quits; a socket left by a killed program is taken over.

#include "app/SingleInstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class TSingleInstanceTest : public QObject {
  Q_OBJECT

  static QString ProgramPath() { return QCoreApplication::applicationDirPath() + QStringLiteral("/tabulyx"); }

  static void StartProgram(QProcess &AProcess, const QStringList &AArgs, const QString &AWorkDir) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    AProcess.setProcessEnvironment(env);
    AProcess.setWorkingDirectory(AWorkDir);
    AProcess.start(ProgramPath(), AArgs);
    QVERIFY2(AProcess.waitForStarted(10000), qPrintable(AProcess.errorString()));
  }

private slots:
  void secondStartHandsItsFilesToTheRunningWindow() {
    QTemporaryDir dir;
    QFile(dir.filePath(QStringLiteral("a.xlsx"))).open(QIODevice::WriteOnly);
    TSingleInstance running;
    QVERIFY(running.Listen());
    QSignalSpy received(&running, &TSingleInstance::FilesReceived);

    QProcess second;
    StartProgram(second, {QStringLiteral("a.xlsx")}, dir.path()); // relative to its own folder
    QVERIFY(received.wait(15000));
    QVERIFY(second.waitForFinished(15000));
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(received.at(0).at(0).toStringList(), QStringList{dir.filePath(QStringLiteral("a.xlsx"))});
  }

  // A process whose main window has closed (a viewer kept it alive) refuses the files, and the new
  // start opens a window of its own instead of handing them to nobody (issue 25).
  void refusedHandOverStartsOwnWindow() {
    QTemporaryDir dir;
    TSingleInstance running;
    running.SetAccepting([] { return false; });
    QVERIFY(running.Listen());
    QSignalSpy received(&running, &TSingleInstance::FilesReceived);
    QProcess second;
    StartProgram(second, {QStringLiteral("a.xlsx")}, dir.path());
    QVERIFY(!second.waitForFinished(4000)); // still running: it has its own window
    QCOMPARE(received.count(), 0);
    second.kill();
    second.waitForFinished(10000);
  }

  void socketOfAKilledProgramIsTakenOver() {
    QProcess first;
    StartProgram(first, {}, QDir::tempPath());
    TSingleInstance probe;
    // Wait until the first program listens (an empty hand-over only raises its window).
    bool up = false;
    for (int i = 0; i < 100 && !up; ++i) {
      up = probe.SendToRunning({}, 200);
      if (!up)
        QTest::qWait(100);
    }
    QVERIFY2(up, "the program never started listening");
    QVERIFY(!probe.Listen()); // a live owner keeps its name
    first.kill();             // no clean-up: its socket file stays behind
    QVERIFY(first.waitForFinished(10000));

    TSingleInstance next;
    QVERIFY(next.Listen());
    QSignalSpy received(&next, &TSingleInstance::FilesReceived);
    QProcess second;
    StartProgram(second, {QStringLiteral("/x/b.xls")}, QDir::tempPath());
    QVERIFY(received.wait(15000));
    QVERIFY(second.waitForFinished(15000));
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(received.at(0).at(0).toStringList(), QStringList{QStringLiteral("/x/b.xls")});
  }
};

QTEST_GUILESS_MAIN(TSingleInstanceTest)
#include "SingleInstanceTest.moc"
