/*
 * Takes the named system lock once, with a waiting time of zero, and keeps its outcome, path and
 * problem for the callers to ask.
 */
#include "single_instance_lock.h"

#include <chrono>

namespace sentrim::app {

// The lock_ member is declared first and so built first; path_ and problem_ are read from it.
SingleInstanceLock::SingleInstanceLock(const QString& name)
    : lock_(
          std::make_unique<platform::SystemLock>(name.toStdString(), std::chrono::milliseconds(0))),
      path_(QString::fromStdString(lock_->path())),
      problem_(QString::fromStdString(lock_->problem())) {
    switch (lock_->outcome()) {
        case platform::SystemLock::Outcome::kLocked:
            outcome_ = Outcome::kFirst;
            break;
        case platform::SystemLock::Outcome::kHeldByAnother:
            outcome_ = Outcome::kAnotherRuns;
            break;
        case platform::SystemLock::Outcome::kUnavailable:
            outcome_ = Outcome::kUnavailable;
            break;
    }
}

}  // namespace sentrim::app
