// The system-wide lock: exclusive between holders in any process, released when its holder lets
// go or dies.
#include "sentrim/platform/system_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <thread>

#include "child_process.h"
#include "patience.h"
#include "sentrim/platform/root.h"
#include "temporary_root.h"

namespace sentrim::platform {
namespace {

using test_support::ChildProcess;
using test_support::kPatience;
using test_support::TemporaryRoot;
using namespace std::chrono_literals;

constexpr const char* kLockName = "firmware";
constexpr char kLocked = 'l';
constexpr char kRelease = 'x';

class SystemLockTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_FALSE(root_.path().empty()); }

    // A child that takes the lock, reports it, and holds it until told to release (and for
    // `linger` after that).
    static std::unique_ptr<ChildProcess> holderInChild(std::chrono::milliseconds linger = 0ms) {
        return std::make_unique<ChildProcess>([linger](ChildProcess& self) {
            SystemLock lock(kLockName);
            if (!lock.locked()) {
                return 10;
            }
            self.send(kLocked);
            const bool released = self.receive(kPatience) == kRelease;
            std::this_thread::sleep_for(linger);
            return released ? 0 : 11;
        });
    }

    TemporaryRoot root_;
};

TEST_F(SystemLockTest, MakesItsFileUnderTheRunDirectory) {
    SystemLock lock(kLockName, 0ms);
    EXPECT_TRUE(lock.locked());
    struct stat st {};
    EXPECT_EQ(::stat(runPath(std::string(kLockName) + ".lock").c_str(), &st), 0);
}

TEST_F(SystemLockTest, TellsAHeldLockFromOneThatCannotBeTakenSafely) {
    {
        SystemLock held(kLockName);
        ASSERT_EQ(held.outcome(), SystemLock::Outcome::kLocked);
        SystemLock second(kLockName, 0ms);
        EXPECT_EQ(second.outcome(), SystemLock::Outcome::kHeldByAnother);
        EXPECT_EQ(second.path(), runPath(std::string(kLockName) + ".lock"));
    }
    // A lock file planted as a link is never opened, and the link's target stays as it was.
    const std::string target = root_.path() + "/target";
    ASSERT_EQ(::close(::open(target.c_str(), O_CREAT | O_WRONLY, 0600)), 0);
    ASSERT_EQ(::unlink(runPath(std::string(kLockName) + ".lock").c_str()), 0);
    ASSERT_EQ(::symlink(target.c_str(), runPath(std::string(kLockName) + ".lock").c_str()), 0);
    SystemLock linked(kLockName, 0ms);
    EXPECT_EQ(linked.outcome(), SystemLock::Outcome::kUnavailable);
    EXPECT_NE(linked.problem().find("symbolic link"), std::string::npos) << linked.problem();

    // A run directory that others may write is not trusted.
    ASSERT_EQ(::chmod((root_.path() + "/run").c_str(), 0777), 0);
    SystemLock exposed("other", 0ms);
    EXPECT_EQ(exposed.outcome(), SystemLock::Outcome::kUnavailable);
    EXPECT_NE(exposed.problem().find("other users"), std::string::npos) << exposed.problem();
}

TEST_F(SystemLockTest, HoldersExcludeEachOtherByName) {
    std::optional<SystemLock> held;
    held.emplace(kLockName);
    ASSERT_TRUE(held->locked());
    // A second holder in the same process is refused too; another name is independent.
    EXPECT_FALSE(SystemLock(kLockName, 0ms).locked());
    EXPECT_FALSE(SystemLock(kLockName, 30ms).locked());
    EXPECT_TRUE(SystemLock("other", 0ms).locked());

    held.reset();
    EXPECT_TRUE(SystemLock(kLockName, 0ms).locked());
}

TEST_F(SystemLockTest, LockHeldByAnotherProcessIsReleasedWhenItsHolderGoes) {
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "holder killed" : "holder releases");
        std::unique_ptr<ChildProcess> holder = holderInChild();
        ASSERT_TRUE(holder->started());
        ASSERT_EQ(holder->receive(kPatience), kLocked);

        EXPECT_FALSE(SystemLock(kLockName, 0ms).locked());
        EXPECT_FALSE(SystemLock(kLockName, 50ms).locked());

        if (killed) {
            EXPECT_TRUE(holder->kill());
        } else {
            holder->send(kRelease);
            EXPECT_EQ(holder->join(kPatience), 0);
        }
        EXPECT_TRUE(SystemLock(kLockName, kPatience).locked());
    }
}

TEST_F(SystemLockTest, WaitingLockIsTakenWhenTheHolderLetsGo) {
    // The holder lets go shortly after it is told to, while this process already waits; without a
    // timeout the wait is still bounded by the holder's own exit.
    const std::optional<std::chrono::milliseconds> timeouts[] = {std::nullopt, kPatience};
    for (const auto& timeout : timeouts) {
        SCOPED_TRACE(timeout ? "timed" : "untimed");
        std::unique_ptr<ChildProcess> holder = holderInChild(50ms);
        ASSERT_TRUE(holder->started());
        ASSERT_EQ(holder->receive(kPatience), kLocked);
        holder->send(kRelease);
        SystemLock lock(kLockName, timeout);
        EXPECT_TRUE(lock.locked());
        EXPECT_EQ(holder->join(kPatience), 0);
    }
}

}  // namespace
}  // namespace sentrim::platform
