#pragma once
// One window per user and settings place: a second start hands its files to the running window
// over a local socket and quits.
//
// Usage:
//   TSingleInstance instance;                           // name from the user and settings folder
//   if (instance.SendToRunning(absolutePaths)) return 0; // a running window took them
//   instance.Listen();                                  // we are the first; take later hand-overs
//   QObject::connect(&instance, &TSingleInstance::FilesReceived, ...);
//
// Caveats:
// - A socket left by a crashed run is recognised (nobody answers on it) and replaced.
// - Paths are sent as given; callers make them absolute first (the receiver's working folder
//   is not the sender's).

#include <QObject>
#include <QStringList>
#include <functional>

class QLocalServer;

class TSingleInstance : public QObject {
  Q_OBJECT

public:
  // AName empty: DefaultSocketName().
  explicit TSingleInstance(const QString &AName = QString(), QObject *AParent = nullptr);
  ~TSingleInstance() override;

  // "tabulyx-" + user + "-" + a short hash of the settings folder, so two portable copies with
  // their own settings do not talk to each other.
  static QString DefaultSocketName();
  QString SocketName() const { return FName; }

  // True when a running instance answered and accepted the paths (an empty list only raises
  // its window).
  bool SendToRunning(const QStringList &APaths, int ATimeoutMs = 3000) const;
  // Starts accepting hand-overs; recovers a stale socket. False when another live instance
  // owns the name or the socket cannot be created.
  bool Listen();
  bool IsListening() const;
  // Whether hand-overs are taken now (for example: only while the main window is open). A refused
  // hand-over makes the sender start a window of its own. Unset: always.
  void SetAccepting(std::function<bool()> AAccepting) { FAccepting = std::move(AAccepting); }

signals:
  // Paths handed over by a later start (possibly empty: just raise the window).
  void FilesReceived(const QStringList &APaths);

private:
  void AcceptConnection();

  QString FName;
  QLocalServer *FServer = nullptr;
  std::function<bool()> FAccepting;
};
