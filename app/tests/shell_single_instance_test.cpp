// The single-instance lock, the program's instance name, and the activation channel between a
// second start and the running instance.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "activation_channel.h"
#include "instance_name.h"
#include "single_instance_lock.h"

namespace sentrim::app {
namespace {

using namespace std::chrono_literals;

// Checks how a start learns whether it is the first instance and how a later one reaches it. The
// instance name comes from the program path, while the lock file and the activation socket lie in
// the run directory below SENTRIM_ROOT, which the fixture points at a fresh temporary folder.
// Tests that listen in the run directory first take a lock named probe, because taking it creates
// that directory. Listener and spy live on the test thread, so requests are handled only while a
// wait runs its event loop.
struct NameCase {
    const char* path;
    const char* expected;
};

TEST(InstanceName, IsTheProgramFilesBaseNameWithoutExtension) {
    // Only the last extension goes, so monitor.v2.bin gives monitor.v2, and a leading dot does not
    // start an extension. A path without a file name, empty or ending in a slash, falls back to
    // sentrimview.
    const NameCase cases[] = {
        {"/usr/local/bin/sentrimview", "sentrimview"},
        {"sentrimview", "sentrimview"},
        {"./build/app/shell/monitor.bin", "monitor"},
        {"/opt/x/monitor.v2.bin", "monitor.v2"},
        {"/opt/x/.hidden", ".hidden"},
        {"", "sentrimview"},
        {"/opt/x/", "sentrimview"},
    };
    for (const NameCase& c : cases) {
        EXPECT_EQ(instanceName(QString::fromLatin1(c.path)), QString::fromLatin1(c.expected))
            << c.path;
    }
}

// Each case gets its own root, as the program would under a different SENTRIM_ROOT.
class SingleInstance : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        // The variable belongs to the whole process, so it must be set before a test builds a lock
        // or asks for a socket path.
        qputenv("SENTRIM_ROOT", root_.path().toLocal8Bit());
    }
    void TearDown() override { qunsetenv("SENTRIM_ROOT"); }

    QTemporaryDir root_;
};

TEST_F(SingleInstance, TheFirstTakesTheLockAndASecondFindsItTaken) {
    const SingleInstanceLock first(QStringLiteral("sentrimview"));
    ASSERT_EQ(first.outcome(), SingleInstanceLock::Outcome::kFirst);
    EXPECT_EQ(first.path(), root_.path() + QStringLiteral("/run/sentrimview.lock"));

    // The first lock is still in scope here, so the second is refused although both objects belong
    // to one process.
    const SingleInstanceLock second(QStringLiteral("sentrimview"));
    EXPECT_EQ(second.outcome(), SingleInstanceLock::Outcome::kAnotherRuns);
    // Another program file is another instance.
    const SingleInstanceLock other(QStringLiteral("monitor"));
    EXPECT_EQ(other.outcome(), SingleInstanceLock::Outcome::kFirst);
}

TEST_F(SingleInstance, TheLockIsFreeAgainOnceItsHolderIsGone) {
    { const SingleInstanceLock first(QStringLiteral("sentrimview")); }
    // The braces above ended the first lock's life; the same name can be taken again within the
    // same process.
    const SingleInstanceLock next(QStringLiteral("sentrimview"));
    EXPECT_EQ(next.outcome(), SingleInstanceLock::Outcome::kFirst);
}

TEST_F(SingleInstance, ARunDirectoryThatCannotBeMadeIsReportedNotMistakenForAnInstance) {
    // The root is a plain file, so nothing can be created below it (whatever the user's rights).
    const QString file = root_.path() + QStringLiteral("/not-a-directory");
    std::ofstream(file.toStdString()) << "x";
    // Replaces the root set by the fixture for this test only; TearDown removes the variable
    // either way.
    qputenv("SENTRIM_ROOT", file.toLocal8Bit());

    const SingleInstanceLock lock(QStringLiteral("sentrimview"));
    EXPECT_EQ(lock.outcome(), SingleInstanceLock::Outcome::kUnavailable);
    EXPECT_TRUE(lock.problem().contains(file)) << lock.problem().toStdString();
}

// The expected messages below spell this number out, so the two must change together.
constexpr uid_t kOtherUser = 65534;

// Gives `path` (not what it may point to) to another user; false when this process may not.
bool giveToOtherUser(const QString& path) {
    // Giving a file away normally needs privileges, so callers must cope with false in an ordinary
    // run.
    return ::lchown(path.toLocal8Bit().constData(), kOtherUser, kOtherUser) == 0;
}

bool linkTo(const QString& target, const QString& path) {
    return ::symlink(target.toLocal8Bit().constData(), path.toLocal8Bit().constData()) == 0;
}

// A lock file that is a link or belongs to another user is refused, never followed nor taken to
// be a running instance, and the reason names it.
TEST_F(SingleInstance, ALockFileThatIsNotThisUsersIsRefusedWithTheReason) {
    // The temporary lock is released at the end of this statement, but the directory stays. Its
    // name differs from the one under test, so sentrimview.lock does not exist yet.
    ASSERT_EQ(SingleInstanceLock(QStringLiteral("probe")).outcome(),
              SingleInstanceLock::Outcome::kFirst);  // makes the run directory
    const QString lock = root_.path() + QStringLiteral("/run/sentrimview.lock");
    const QString target = root_.path() + QStringLiteral("/target");
    struct Case {
        const char* what;
        std::function<bool()> plant;
        const char* reason;
    };
    // The link comes first because any user can make one. The second case may skip, which leaves
    // the test function at once, and a case placed after it would then not run.
    const Case cases[] = {
        {"a link", [&] { return linkTo(target, lock); }, "is a symbolic link"},
        {"another user's file",
         [&] {
             std::ofstream(lock.toStdString()) << "";
             return giveToOtherUser(lock);
         },
         "belongs to user 65534"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink(lock.toLocal8Bit().constData());
        if (!c.plant()) {
            GTEST_SKIP() << "this user cannot plant " << c.what;
        }
        const SingleInstanceLock refused(QStringLiteral("sentrimview"));
        EXPECT_EQ(refused.outcome(), SingleInstanceLock::Outcome::kUnavailable);
        EXPECT_TRUE(refused.problem().contains(lock) && refused.problem().contains(c.reason))
            << refused.problem().toStdString();
        // The link dangles, since the target is never made; opening the lock file through it with
        // creation allowed would make the target appear.
        EXPECT_FALSE(QFileInfo::exists(target)) << "nothing was created through the link";
    }
}

// What a second start finds at the activation socket before it connects there.
TEST_F(SingleInstance, ASecondStartRefusesAnActivationSocketItCannotTrust) {
    ASSERT_EQ(SingleInstanceLock(QStringLiteral("probe")).outcome(),
              SingleInstanceLock::Outcome::kFirst);
    const QString path = activationSocketPath(QStringLiteral("sentrimview"));
    // An empty text means no objection, and a missing path counts as that too: there is nothing to
    // distrust before an instance listens.
    EXPECT_EQ(activationSocketProblem(path), QString()) << "nothing there yet";

    ActivationListener listener;
    ASSERT_TRUE(listener.listen(path)) << listener.errorString().toStdString();
    EXPECT_EQ(activationSocketProblem(path), QString()) << "this user's socket";
    // Runs only where ownership can be given away; otherwise the test goes on with the checks any
    // user can do.
    if (giveToOtherUser(path)) {
        EXPECT_EQ(activationSocketProblem(path), path + QStringLiteral(" belongs to user 65534"));
    }

    ::unlink(path.toLocal8Bit().constData());
    // The link points to an existing directory, so the expected reason shows that the link itself
    // is judged and not what it leads to.
    ASSERT_TRUE(linkTo(root_.path(), path));
    EXPECT_EQ(activationSocketProblem(path), path + QStringLiteral(" is a symbolic link"));

    ::unlink(path.toLocal8Bit().constData());
    std::ofstream(path.toStdString()) << "x";
    EXPECT_EQ(activationSocketProblem(path), path + QStringLiteral(" is not a socket"));
}

TEST_F(SingleInstance, ASecondStartReachesTheRunningInstance) {
    ActivationListener listener;
    const QString path = activationSocketPath(QStringLiteral("sentrimview"));
    EXPECT_EQ(path, root_.path() + QStringLiteral("/run/sentrimview.activate"));
    ASSERT_TRUE(SingleInstanceLock(QStringLiteral("probe")).outcome() ==
                SingleInstanceLock::Outcome::kFirst);  // makes the run directory
    ASSERT_TRUE(listener.listen(path)) << listener.errorString().toStdString();

    // Only the user the program runs as may connect.
    struct stat st {};
    ASSERT_EQ(::stat(path.toLocal8Bit().constData(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // The mask 077 covers the rights of group and others: mode 0600 leaves 0, while 0660 would
    // leave 060 and fail.
    EXPECT_EQ(st.st_mode & 077, 0u);

    QSignalSpy requested(&listener, &ActivationListener::activationRequested);
    std::atomic<int> answered{-1};
    // The request blocks until it is answered or gives up, while the listener needs this thread's
    // event loop to answer. Made on this thread, it would hold up its own answer.
    std::thread second([&] { answered = requestActivation(path, 5000ms) ? 1 : 0; });
    // -1 means the request is still running. Each wait handles events for up to 50 ms, and the
    // loop ends once the thread stores 1 or 0.
    while (answered == -1) {
        requested.wait(50);
    }
    second.join();
    EXPECT_EQ(answered, 1);
    EXPECT_EQ(requested.count(), 1);
}

TEST_F(SingleInstance, ASocketLeftByADeadInstanceIsReplaced) {
    ASSERT_TRUE(SingleInstanceLock(QStringLiteral("probe")).outcome() ==
                SingleInstanceLock::Outcome::kFirst);
    const QString path = activationSocketPath(QStringLiteral("sentrimview"));
    // A plain file stands in for the leftover socket. Binding a local socket to an existing path
    // fails, so listening succeeds only if the old entry is removed first.
    std::ofstream(path.toStdString()) << "stale";
    ActivationListener listener;
    EXPECT_TRUE(listener.listen(path)) << listener.errorString().toStdString();
}

TEST_F(SingleInstance, NoSocketIsMadeInAFolderOthersMayWrite) {
    const QString folder = root_.path() + QStringLiteral("/open");
    ASSERT_EQ(::mkdir(folder.toLocal8Bit().constData(), 0777), 0);
    // mkdir applies the umask, so 0777 under a umask of 022 would become 0755 and the folder would
    // not be open to others; chmod sets the full mode.
    ASSERT_EQ(::chmod(folder.toLocal8Bit().constData(), 0777), 0);
    ActivationListener listener;
    EXPECT_FALSE(listener.listen(folder + QStringLiteral("/sentrimview.activate")));
    EXPECT_TRUE(listener.errorString().contains(QStringLiteral("may be written by other users")))
        << listener.errorString().toStdString();
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/sentrimview.activate")));
}

TEST_F(SingleInstance, AnythingButTheRequestIsDroppedUnanswered) {
    ASSERT_TRUE(SingleInstanceLock(QStringLiteral("probe")).outcome() ==
                SingleInstanceLock::Outcome::kFirst);
    const QString path = activationSocketPath(QStringLiteral("sentrimview"));
    ActivationListener listener;
    ASSERT_TRUE(listener.listen(path));
    QSignalSpy requested(&listener, &ActivationListener::activationRequested);

    // A wrong word, a repeated request and a long run without a line end: each must close the
    // connection without an answer or a signal.
    const QByteArray messages[] = {
        QByteArrayLiteral("hello\n"),
        QByteArrayLiteral("activate\nactivate\n"),  // more than one request's worth
        QByteArray(4096, 'a'),
    };
    for (const QByteArray& message : messages) {
        QLocalSocket socket;
        socket.connectToServer(path);
        ASSERT_TRUE(socket.waitForConnected(5000));
        socket.write(message);
        socket.flush();
        // The listener drops the connection; wait (bounded) until this end sees it.
        for (int i = 0; i < 100 && socket.state() == QLocalSocket::ConnectedState; ++i) {
            // Listener and client share this thread, so the wait lets the listener read and drop,
            // and the zero-time read below lets the client notice. At 20 ms a round, 100 rounds
            // give about two seconds.
            requested.wait(20);
            socket.waitForReadyRead(0);
        }
        EXPECT_EQ(socket.state(), QLocalSocket::UnconnectedState) << message.left(20).data();
        EXPECT_EQ(socket.readAll(), QByteArray()) << message.left(20).data();
    }
    // Checked after the loop, so one spy covers all three messages.
    EXPECT_EQ(requested.count(), 0);
}

TEST_F(SingleInstance, WithNobodyListeningTheRequestGivesUpInTime) {
    const QString path = activationSocketPath(QStringLiteral("sentrimview"));
    // No lock was taken here, so even the run directory is missing; the request must return false
    // and not wait for an instance to appear.
    EXPECT_FALSE(requestActivation(path, 100ms));
}

}  // namespace
}  // namespace sentrim::app
