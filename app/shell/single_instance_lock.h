// The lock that lets one instance of the monitor program run at a time. It is a system-wide
// named lock held from start-up until the process ends; the kernel drops it when the holder dies,
// so a crashed instance never keeps the next one from starting. The run directory and the lock
// file are checked as every file in a shared place is (sentrim/platform/safe_files.h): a link, a
// lock file of another user or a run directory others may write make the lock unavailable, with
// the reason in problem().
#pragma once

#include <QString>
#include <memory>

#include "sentrim/platform/system_lock.h"

namespace sentrim::app {

class SingleInstanceLock {
  public:
    enum class Outcome {
        kFirst,        // this process holds the lock now
        kAnotherRuns,  // another process holds it
        kUnavailable,  // the lock file cannot be made or opened safely; see problem()
    };

    // Tries once, without waiting, to take the lock named `name` ("<root>/run/<name>.lock").
    explicit SingleInstanceLock(const QString& name);

    Outcome outcome() const { return outcome_; }
    // The lock file's path.
    const QString& path() const { return path_; }
    // For kUnavailable: what went wrong, naming the file or directory.
    const QString& problem() const { return problem_; }

  private:
    std::unique_ptr<platform::SystemLock> lock_;
    QString path_;
    QString problem_;
    Outcome outcome_ = Outcome::kUnavailable;
};

}  // namespace sentrim::app
