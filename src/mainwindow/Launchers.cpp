#include "Launchers.h"

#include "platform/SystemConventions.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace Launchers {

QStringList CalculatorCandidates() { return SystemConventions::CalculatorPrograms(); }

QStringList TextEditorCandidates() { return SystemConventions::TextEditorPrograms(); }

QString FindFirstProgram(const QStringList &ACandidates, const QStringList &ASearchPaths) {
  for (const QString &name : ACandidates) {
    const QString found = QStandardPaths::findExecutable(name, ASearchPaths);
    if (!found.isEmpty())
      return found;
  }
  return QString();
}

bool StartProgram(const QString &AProgram) {
  return !AProgram.isEmpty() && QProcess::startDetached(AProgram, QStringList());
}

bool OpenUrl(const QString &AUrl) { return QDesktopServices::openUrl(QUrl(AUrl)); }

bool OpenLocalPath(const QString &APath) { return QDesktopServices::openUrl(QUrl::fromLocalFile(APath)); }

} // namespace Launchers
