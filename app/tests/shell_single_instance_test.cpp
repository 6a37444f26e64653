// The single-instance lock, the program's instance name, and the activation channel between a
// second start and the running instance.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "activation_channel.h"
#include "instance_name.h"
#include "single_instance_lock.h"

namespace sentrim::app {
namespace {

using namespace std::chrono_literals;

struct NameCase {
    const char* path;
    const char* expected;
};

TEST(InstanceName, IsTheProgramFilesBaseNameWithoutExtension) {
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
        qputenv("SENTRIM_ROOT", root_.path().toLocal8Bit());
    }
    void TearDown() override { qunsetenv("SENTRIM_ROOT"); }

    QTemporaryDir root_;
};

TEST_F(SingleInstance, TheFirstTakesTheLockAndASecondFindsItTaken) {
    const SingleInstanceLock first(QStringLiteral("sentrimview"));
    ASSERT_EQ(first.outcome(), SingleInstanceLock::Outcome::kFirst);
    EXPECT_EQ(first.path(), root_.path() + QStringLiteral("/run/sentrimview.lock"));

    const SingleInstanceLock second(QStringLiteral("sentrimview"));
    EXPECT_EQ(second.outcome(), SingleInstanceLock::Outcome::kAnotherRuns);
    // Another program file is another instance.
    const SingleInstanceLock other(QStringLiteral("monitor"));
    EXPECT_EQ(other.outcome(), SingleInstanceLock::Outcome::kFirst);
}

TEST_F(SingleInstance, TheLockIsFreeAgainOnceItsHolderIsGone) {
    { const SingleInstanceLock first(QStringLiteral("sentrimview")); }
    const SingleInstanceLock next(QStringLiteral("sentrimview"));
    EXPECT_EQ(next.outcome(), SingleInstanceLock::Outcome::kFirst);
}

TEST_F(SingleInstance, ARunDirectoryThatCannotBeMadeIsReportedNotMistakenForAnInstance) {
    // The root is a plain file, so nothing can be created below it (whatever the user's rights).
    const QString file = root_.path() + QStringLiteral("/not-a-directory");
    std::ofstream(file.toStdString()) << "x";
    qputenv("SENTRIM_ROOT", file.toLocal8Bit());

    const SingleInstanceLock lock(QStringLiteral("sentrimview"));
    EXPECT_EQ(lock.outcome(), SingleInstanceLock::Outcome::kUnavailable);
    EXPECT_TRUE(lock.problem().contains(file)) << lock.problem().toStdString();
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
    EXPECT_EQ(st.st_mode & 077, 0u);

    QSignalSpy requested(&listener, &ActivationListener::activationRequested);
    std::atomic<int> answered{-1};
    std::thread second([&] { answered = requestActivation(path, 5000ms) ? 1 : 0; });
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
    std::ofstream(path.toStdString()) << "stale";
    ActivationListener listener;
    EXPECT_TRUE(listener.listen(path)) << listener.errorString().toStdString();
}

TEST_F(SingleInstance, AnythingButTheRequestIsDroppedUnanswered) {
    ASSERT_TRUE(SingleInstanceLock(QStringLiteral("probe")).outcome() ==
                SingleInstanceLock::Outcome::kFirst);
    const QString path = activationSocketPath(QStringLiteral("sentrimview"));
    ActivationListener listener;
    ASSERT_TRUE(listener.listen(path));
    QSignalSpy requested(&listener, &ActivationListener::activationRequested);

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
            requested.wait(20);
            socket.waitForReadyRead(0);
        }
        EXPECT_EQ(socket.state(), QLocalSocket::UnconnectedState) << message.left(20).data();
        EXPECT_EQ(socket.readAll(), QByteArray()) << message.left(20).data();
    }
    EXPECT_EQ(requested.count(), 0);
}

TEST_F(SingleInstance, WithNobodyListeningTheRequestGivesUpInTime) {
    const QString path = activationSocketPath(QStringLiteral("sentrimview"));
    EXPECT_FALSE(requestActivation(path, 100ms));
}

}  // namespace
}  // namespace sentrim::app
