/*
 * Lets one process ask another over a local socket to come forward, and learn that the request was
 * handled. ActivationListener is the receiving end and requestActivation() the asking one; both
 * rely on the same request and answer lines. requestActivation() does not examine the path it
 * connects to: activationSocketProblem() is the separate check for that.
 */
#include "activation_channel.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QThread>

#include "sentrim/platform/root.h"
#include "sentrim/platform/safe_files.h"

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
    // Restricts the socket to the user who runs the listener; the option must be set before
    // listen() to take effect.
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, &ActivationListener::acceptConnections);
}

bool ActivationListener::listen(const QString& path) {
    // The socket is replaced only in a directory no other user may write, so what is removed and
    // made there cannot be another user's doing.
    std::string problem;
    if (!platform::checkTrustedDirectory(QFileInfo(path).absolutePath().toStdString(), problem)) {
        problem_ = QString::fromStdString(problem);
        return false;
    }
    problem_.clear();
    // A socket file left behind by a process that crashed would make listen() fail because the
    // address is in use.
    QLocalServer::removeServer(path);
    return server_.listen(path);
}

QString ActivationListener::errorString() const {
    // problem_ is filled only when the directory check refused the path; otherwise the server's
    // own error applies.
    return problem_.isEmpty() ? server_.errorString() : problem_;
}

void ActivationListener::acceptConnections() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        // Frees each socket when its connection ends, instead of keeping it until the server goes.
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
            // Directly connected slots run before this returns, so the answer tells the asker that
            // they have finished.
            emit activationRequested();
            socket->write(kAnswer);
            socket->disconnectFromServer();
        });
    }
}

// An empty result means no objection, and a path that does not exist counts as such. lstat looks
// at the path itself, so a symbolic link is reported instead of followed.
QString activationSocketProblem(const QString& path) {
    struct stat st {};
    if (::lstat(path.toLocal8Bit().constData(), &st) != 0) {
        return errno == ENOENT
                   ? QString()
                   : path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
    }
    if (S_ISLNK(st.st_mode)) {
        return path + QStringLiteral(" is a symbolic link");
    }
    if (!S_ISSOCK(st.st_mode)) {
        return path + QStringLiteral(" is not a socket");
    }
    // Only the effective user's own sockets and root's are accepted.
    if (st.st_uid != ::geteuid() && st.st_uid != 0) {
        return path + QStringLiteral(" belongs to user %1").arg(st.st_uid);
    }
    return {};
}

bool requestActivation(const QString& path, std::chrono::milliseconds timeout) {
    // One deadline covers connecting, writing and reading, so the steps together share the
    // time-out.
    const QDeadlineTimer deadline(timeout.count());
    QLocalSocket socket;
    for (;;) {
        socket.connectToServer(path);
        if (socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) {
            break;
        }
        socket.abort();
        // Gives up when the pause would use up what is left: with 15 ms remaining there is no
        // further attempt.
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
        // Bytes already buffered are taken first, because waitForReadyRead() waits for new data
        // and could time out with the answer already here.
        if (socket.bytesAvailable() == 0 &&
            !socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
            return false;
        }
        answer += socket.read(kAnswer.size() - answer.size());
    }
    return answer == kAnswer;
}

}  // namespace sentrim::app
