// How a second start of the program reaches the running one: the running instance listens on a
// local socket next to its lock, and a second start connects and asks it to bring its window
// forward. Only the user the program runs as may connect.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <chrono>

namespace sentrim::app {

// "<root>/run/<name>.activate".
QString activationSocketPath(const QString& name);

// The running instance's end.
class ActivationListener : public QObject {
    Q_OBJECT
  public:
    explicit ActivationListener(QObject* parent = nullptr);

    // Listens at `path`. Only the lock holder calls this, so a socket file found there is left
    // from an instance that died and is replaced. False when listening failed or the folder of
    // `path` is not trusted (errorString()).
    bool listen(const QString& path);
    QString errorString() const;

  signals:
    // A second start asked for the window; emitted on the UI thread before it is answered.
    void activationRequested();

  private:
    void acceptConnections();

    QLocalServer server_;
    QString problem_;  // why listen() refused the folder
};

// Why a second start must not use the activation socket at `path`: it is a symbolic link, not a
// socket, or belongs to a user other than this one or root (another user's process answering
// there could hold this user's program back). Empty when nothing is there yet or the socket may
// be used.
QString activationSocketProblem(const QString& path);

// The second start's end: asks the instance listening at `path` to bring its window forward.
// Keeps trying to connect until `timeout` has passed (the running instance may hold its lock
// a moment before it listens). True when the running instance confirmed the request.
bool requestActivation(const QString& path, std::chrono::milliseconds timeout);

}  // namespace sentrim::app
