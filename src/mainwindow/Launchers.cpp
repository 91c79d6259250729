/*
 * Finds helper programs and starts them, and hands addresses and local paths to the desktop. The
 * candidate lists come from SystemConventions, and both open calls pass their failure callback on
 * to OpenWithDesktop.
 */
#include "Launchers.h"

#include "platform/SystemConventions.h"
#include "widgets/DesktopOpen.h"

#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace Launchers {

QStringList CalculatorCandidates() { return SystemConventions::CalculatorPrograms(); }

QStringList TextEditorCandidates() { return SystemConventions::TextEditorPrograms(); }

QString FindFirstProgram(const QStringList &ACandidates, const QStringList &ASearchPaths) {
  for (const QString &name : ACandidates) {
    // The first candidate that resolves wins, so list order sets priority. Empty search paths mean
    // the PATH.
    const QString found = QStandardPaths::findExecutable(name, ASearchPaths);
    if (!found.isEmpty())
      return found;
  }
  return QString();
}

bool StartProgram(const QString &AProgram) {
  // An empty path returns false without trying to start anything.
  return !AProgram.isEmpty() && QProcess::startDetached(AProgram, QStringList());
}

void OpenUrl(const QString &AUrl, std::function<void(const QString &AReason)> AOnFailure) {
  OpenWithDesktop(QUrl(AUrl), std::move(AOnFailure));
}

void OpenLocalPath(const QString &APath, std::function<void(const QString &AReason)> AOnFailure) {
  // fromLocalFile makes a file URL, so characters such as '#' or spaces in the path are not read
  // as URL syntax.
  OpenWithDesktop(QUrl::fromLocalFile(APath), std::move(AOnFailure));
}

} // namespace Launchers
