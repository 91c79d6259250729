/*
 * Hands an address to the desktop and routes any failure reason to the caller's callback. An
 * installed opener answers at once. On Unix other than macOS, an xdg-open process is started, and
 * its finished or start-failure signal reports later from the event loop. Elsewhere, or when
 * xdg-open is not found, QDesktopServices answers at once.
 */
#include "DesktopOpen.h"

#include <QDesktopServices>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

namespace {

// When set, it replaces every hand-over below; an empty returned reason means success.
std::function<QString(const QUrl &)> GOpener;

const QString KNoHandler = QStringLiteral("系统中没有可打开它的程序");

// xdg-open's exit codes: 2 the file does not exist, 3 a tool it needs is missing, 4 the action
// failed (no program for the type, or the program failed).
QString XdgOpenReason(int AExitCode) {
  switch (AExitCode) {
  case 2: return QStringLiteral("文件或文件夹不存在");
  case 3:
  case 4: return KNoHandler;
  default: return QStringLiteral("打开失败（错误码 %1）").arg(AExitCode);
  }
}

} // namespace

void SetDesktopOpener(std::function<QString(const QUrl &)> AOpener) { GOpener = std::move(AOpener); }

void OpenWithDesktop(const QUrl &AUrl, std::function<void(const QString &AReason)> AOnFailure) {
  // Wraps the callback so that a null AOnFailure is simply not called.
  auto fail = [AOnFailure](const QString &AReason) {
    if (AOnFailure)
      AOnFailure(AReason);
  };
  if (GOpener) {
    const QString reason = GOpener(AUrl);
    if (!reason.isEmpty())
      fail(reason);
    return;
  }
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
  const QString xdgOpen = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
  if (xdgOpen.isEmpty()) {
    if (!QDesktopServices::openUrl(AUrl))
      fail(KNoHandler);
    return;
  }
  // Has no parent; each handler that ends the process frees it with deleteLater.
  auto *process = new QProcess;
  process->setProgram(xdgOpen);
  // A local file goes to xdg-open as a plain path rather than a file URL.
  process->setArguments({AUrl.isLocalFile() ? AUrl.toLocalFile() : AUrl.toString()});
  process->setStandardOutputFile(QProcess::nullDevice());
  process->setStandardErrorFile(QProcess::nullDevice());
  QObject::connect(process, &QProcess::finished, process, [process, fail](int AExitCode, QProcess::ExitStatus AStatus) {
    process->deleteLater();
    // A crash has no meaningful exit code, so it gets a fixed reason.
    if (AStatus != QProcess::NormalExit || AExitCode != 0)
      fail(AStatus == QProcess::NormalExit ? XdgOpenReason(AExitCode) : QStringLiteral("打开程序异常退出"));
  });
  QObject::connect(process, &QProcess::errorOccurred, process, [process, fail](QProcess::ProcessError AError) {
    // finished is not emitted when the process fails to start, so this handler frees the process
    // in that case. Other errors come before finished, which handles them.
    if (AError != QProcess::FailedToStart)
      return;
    process->deleteLater();
    fail(KNoHandler);
  });
  process->start();
#else
  if (!QDesktopServices::openUrl(AUrl))
    fail(KNoHandler);
#endif
}
