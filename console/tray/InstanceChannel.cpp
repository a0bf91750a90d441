/*
 * Carries the one request of the single-instance protocol over a local socket. The holder listens
 * on the name NameFor derives from its lock file, and emits RaiseRequested for each connection
 * that sends "raise\n". A later start connects, writes that line and disconnects. UserAccessOption
 * restricts the socket to the current user.
 */
#include "console/tray/InstanceChannel.h"

#include <QLocalServer>
#include <QLocalSocket>

#include "console/tray/SingleInstance.h"

namespace {

const QByteArray kRaise = QByteArrayLiteral("raise\n");

}  // namespace

InstanceChannel::InstanceChannel(QObject* parent) : QObject(parent), m_server(new QLocalServer(this)) {
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &InstanceChannel::Accept);
}

InstanceChannel::~InstanceChannel() = default;

QString InstanceChannel::NameFor(const SingleInstance& lock) {
    return QString::fromStdString(lock.LockFile()) + QStringLiteral(".sock");
}

bool InstanceChannel::Listen(const QString& name) {
    // Only the lock's holder listens, so a socket file there is a dead holder's.
    QLocalServer::removeServer(name);
    if (m_server->listen(name)) return true;
    m_error = m_server->errorString();
    return false;
}

void InstanceChannel::Accept() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // One request per connection; anything else is ignored.
            if (socket->bytesAvailable() < kRaise.size() && !socket->canReadLine()) return;
            const QByteArray request = socket->readLine(kRaise.size() + 1);
            socket->disconnectFromServer();
            if (request == kRaise) emit RaiseRequested();
        });
    }
}

bool InstanceChannel::AskToRaise(const QString& name, int waitMs) {
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(waitMs)) return false;
    socket.write(kRaise);
    if (!socket.waitForBytesWritten(waitMs)) return false;
    socket.disconnectFromServer();
    // disconnectFromServer may return before the socket has closed; this wait lets the close
    // finish within waitMs.
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(waitMs);
    return true;
}
