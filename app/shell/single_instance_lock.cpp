#include "single_instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "sentrim/platform/root.h"

namespace sentrim::app {

namespace {

// The lock may change hands between a failed attempt and the probe that follows it; after this
// many rounds the holder is taken to be running.
constexpr int kAttempts = 3;

QString describe(const QString& what, int error) {
    return what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace

SingleInstanceLock::SingleInstanceLock(const QString& name)
    : path_(QString::fromStdString(platform::runPath(name.toStdString() + ".lock"))),
      outcome_(Outcome::kAnotherRuns) {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        lock_ = std::make_unique<platform::SystemLock>(name.toStdString(),
                                                       std::chrono::milliseconds(0));
        if (lock_->locked()) {
            outcome_ = Outcome::kFirst;
            return;
        }
        lock_.reset();
        outcome_ = probe(name);
        if (outcome_ != Outcome::kFirst) {
            return;
        }
    }
    outcome_ = Outcome::kAnotherRuns;
}

// Tells a lock held elsewhere from one that cannot be taken at all. kFirst here means "free now,
// try again".
SingleInstanceLock::Outcome SingleInstanceLock::probe(const QString& name) {
    const std::string directory = platform::runPath("");
    if (!platform::makeDirectories(directory.substr(0, directory.size() - 1))) {
        problem_ = describe(QString::fromStdString(directory), errno);
        return Outcome::kUnavailable;
    }
    const std::string file = platform::runPath(name.toStdString() + ".lock");
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0660);
    if (fd < 0) {
        problem_ = describe(path_, errno);
        return Outcome::kUnavailable;
    }
    Outcome outcome = Outcome::kFirst;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            outcome = Outcome::kAnotherRuns;
        } else {
            problem_ = describe(path_, errno);
            outcome = Outcome::kUnavailable;
        }
    }
    ::close(fd);  // also drops the lock if the probe took it
    return outcome;
}

}  // namespace sentrim::app
