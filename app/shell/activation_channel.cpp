#include "activation_channel.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QThread>

#include "sentrim/platform/root.h"

namespace sentrim::app {

namespace {

// The whole exchange: one request line, one answer line.
const QByteArray kRequest = QByteArrayLiteral("activate\n");
const QByteArray kAnswer = QByteArrayLiteral("done\n");

constexpr int kRetryPauseMs = 20;

}  // namespace

QString activationSocketPath(const QString& name) {
    return QString::fromStdString(platform::runPath(name.toStdString() + ".activate"));
}

ActivationListener::ActivationListener(QObject* parent) : QObject(parent) {
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, &ActivationListener::acceptConnections);
}

bool ActivationListener::listen(const QString& path) {
    QLocalServer::removeServer(path);
    return server_.listen(path);
}

void ActivationListener::acceptConnections() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // Never hold more than one request's worth: anything longer or different is not a
            // request, and the connection is dropped.
            const QByteArray received = socket->peek(kRequest.size() + 1);
            if (!kRequest.startsWith(received)) {
                socket->abort();
                return;
            }
            if (received.size() < kRequest.size()) {
                return;  // the rest is on its way
            }
            socket->read(kRequest.size());
            emit activationRequested();
            socket->write(kAnswer);
            socket->disconnectFromServer();
        });
    }
}

bool requestActivation(const QString& path, std::chrono::milliseconds timeout) {
    const QDeadlineTimer deadline(timeout.count());
    QLocalSocket socket;
    for (;;) {
        socket.connectToServer(path);
        if (socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) {
            break;
        }
        socket.abort();
        if (deadline.remainingTime() <= kRetryPauseMs) {
            return false;
        }
        QThread::msleep(kRetryPauseMs);
    }
    socket.write(kRequest);
    if (!socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()))) {
        return false;
    }
    QByteArray answer;
    while (answer.size() < kAnswer.size()) {
        if (socket.bytesAvailable() == 0 &&
            !socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
            return false;
        }
        answer += socket.read(kAnswer.size() - answer.size());
    }
    return answer == kAnswer;
}

}  // namespace sentrim::app
