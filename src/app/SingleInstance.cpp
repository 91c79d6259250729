#include "SingleInstance.h"

#include "platform/AppPaths.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

namespace {

// The hand-over message: a magic word, then the path list; the receiver answers one byte.
constexpr quint32 KMagic = 0x54425831; // "TBX1"
constexpr char KAck = 'K';
constexpr char KRefuse = 'N';
constexpr qint64 KMaxMessage = 16 * 1024 * 1024; // far above any real command line

QString UserName() {
  QString user = qEnvironmentVariable("USER");
  if (user.isEmpty())
    user = qEnvironmentVariable("USERNAME");
  if (user.isEmpty())
    user = QStringLiteral("user");
  QString safe;
  for (const QChar ch : user)
    safe += (ch.isLetterOrNumber() && ch.unicode() < 128) ? ch : QChar(u'_');
  return safe.left(32);
}

} // namespace

TSingleInstance::TSingleInstance(const QString &AName, QObject *AParent)
    : QObject(AParent), FName(AName.isEmpty() ? DefaultSocketName() : AName) {}

TSingleInstance::~TSingleInstance() {
  if (FServer)
    FServer->close();
}

QString TSingleInstance::DefaultSocketName() {
  const QString place = QFileInfo(AppPaths::SettingsFile()).absolutePath();
  const QByteArray hash =
      QCryptographicHash::hash(QDir::cleanPath(place).toUtf8(), QCryptographicHash::Sha1).toHex().left(12);
  return QStringLiteral("tabulyx-") + UserName() + QStringLiteral("-") + QString::fromLatin1(hash);
}

bool TSingleInstance::SendToRunning(const QStringList &APaths, int ATimeoutMs) const {
  QLocalSocket socket;
  socket.connectToServer(FName);
  if (!socket.waitForConnected(ATimeoutMs))
    return false;
  QByteArray body;
  {
    QDataStream out(&body, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << KMagic << APaths;
  }
  QByteArray message;
  {
    QDataStream out(&message, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << static_cast<quint32>(body.size());
  }
  message += body;
  socket.write(message);
  if (!socket.waitForBytesWritten(ATimeoutMs))
    return false;
  // The answer tells that the paths were taken, not merely that someone listens.
  while (socket.bytesAvailable() < 1)
    if (!socket.waitForReadyRead(ATimeoutMs))
      return false;
  char ack = 0;
  return socket.read(&ack, 1) == 1 && ack == KAck;
}

bool TSingleInstance::Listen() {
  if (FServer && FServer->isListening())
    return true;
  if (!FServer) {
    FServer = new QLocalServer(this);
    FServer->setSocketOptions(QLocalServer::UserAccessOption);
    connect(FServer, &QLocalServer::newConnection, this, &TSingleInstance::AcceptConnection);
  }
  // Ask first whether the name belongs to a live instance: with access options set, listening
  // moves a new socket file over an existing one, which would silently steal a live name.
  {
    QLocalSocket probe;
    probe.connectToServer(FName);
    if (probe.waitForConnected(500)) {
      probe.abort();
      return false;
    }
  }
  if (FServer->listen(FName))
    return true;
  if (FServer->serverError() != QAbstractSocket::AddressInUseError)
    return false;
  // Nobody answers on the name: a socket file a crashed run left behind.
  QLocalServer::removeServer(FName);
  return FServer->listen(FName);
}

bool TSingleInstance::IsListening() const { return FServer && FServer->isListening(); }

void TSingleInstance::AcceptConnection() {
  while (QLocalSocket *raw = FServer->nextPendingConnection()) {
    QPointer<QLocalSocket> socket(raw);
    connect(raw, &QLocalSocket::disconnected, raw, &QObject::deleteLater);
    connect(raw, &QLocalSocket::readyRead, this, [this, socket] {
      if (!socket)
        return;
      if (socket->bytesAvailable() < 4)
        return;
      quint32 size = 0;
      {
        const QByteArray head = socket->peek(4);
        QDataStream in(head);
        in.setVersion(QDataStream::Qt_6_0);
        in >> size;
      }
      if (size > KMaxMessage) {
        socket->abort();
        return;
      }
      if (socket->bytesAvailable() < 4 + static_cast<qint64>(size))
        return;
      socket->read(4);
      const QByteArray body = socket->read(size);
      QDataStream in(body);
      in.setVersion(QDataStream::Qt_6_0);
      quint32 magic = 0;
      QStringList paths;
      in >> magic >> paths;
      if (magic != KMagic || in.status() != QDataStream::Ok) {
        socket->abort();
        return;
      }
      if (FAccepting && !FAccepting()) {
        // No window to take the files (the program is closing): the sender opens its own.
        socket->write(&KRefuse, 1);
        socket->flush();
        return;
      }
      socket->write(&KAck, 1);
      socket->flush();
      emit FilesReceived(paths);
    });
  }
}
