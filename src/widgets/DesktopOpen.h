#pragma once
// Hands a file, folder or web address to the desktop (the program the user chose for it) and
// reports when the desktop has no handler. On Linux desktops the hand-over runs xdg-open, which
// tells only by its exit code, after a while, that nothing could open the address; the failure
// callback then runs from the event loop.

#include <QString>
#include <QUrl>
#include <functional>

// Calls AOnFailure (with a reason in Chinese) when the address could not be opened, at once or
// later. Never blocks.
void OpenWithDesktop(const QUrl &AUrl, std::function<void(const QString &AReason)> AOnFailure);

// Replaces the hand-over (tests: a function that answers with a failure reason, or an empty
// reason for success); null restores it.
void SetDesktopOpener(std::function<QString(const QUrl &)> AOpener);
