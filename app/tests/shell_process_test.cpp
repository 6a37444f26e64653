// The program as processes: one instance at a time, a second start that brings the first forward
// and ends at once (or says why it cannot), ending on SIGTERM through the close sequence, and its
// start-up errors.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <fstream>
#include <memory>

#include "boardsim_process.h"
#include "sentrim/platform/system_lock.h"

namespace sentrim::app {
namespace {

constexpr int kWaitMs = 20000;  // bounds every wait; none of them should come near it

class ProgramProcess : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(board_.start({"--scenario", "steady"}));
        ASSERT_TRUE(runtime_.isValid());
    }

    void TearDown() override {
        for (auto& process : processes_) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(kWaitMs);
            }
        }
    }

    QProcess& start(
        const QStringList& arguments = {},
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment own = environment;
        // A private runtime directory, so that Qt has nothing to say about a missing one.
        own.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
        process->setProcessEnvironment(own);
        process->start(QStringLiteral(SENTRIMVIEW_PATH), arguments);
        EXPECT_TRUE(process->waitForStarted(kWaitMs));
        processes_.push_back(std::move(process));
        return *processes_.back();
    }

    // Starts the first instance (named `name`) and waits (bounded) until a second start could
    // reach it.
    QProcess& startFirst(const QStringList& arguments = {},
                         const QString& name = QStringLiteral("sentrimview")) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("SENTRIMVIEW_TEST_REPORT_ACTIVATION"), "1");
        QProcess& first = start(arguments, environment);
        const QString socket = QString::fromStdString(board_.root()) + QStringLiteral("/run/") +
                               name + QStringLiteral(".activate");
        const QDeadlineTimer deadline(kWaitMs);
        while (!QFileInfo::exists(socket) && !deadline.hasExpired() &&
               first.state() == QProcess::Running) {
            first.waitForFinished(10);
        }
        EXPECT_TRUE(QFileInfo::exists(socket)) << first.readAllStandardError().toStdString();
        EXPECT_EQ(first.state(), QProcess::Running);
        return first;
    }

    // Reads the process's standard error until it holds `text` or the wait runs out.
    static QByteArray waitForError(QProcess& process, const QByteArray& text) {
        QByteArray seen;
        const QDeadlineTimer deadline(kWaitMs);
        while (!seen.contains(text) && !deadline.hasExpired()) {
            process.waitForReadyRead(static_cast<int>(deadline.remainingTime()));
            seen += process.readAllStandardError();
        }
        return seen;
    }

    testing::BoardsimProcess board_;
    QTemporaryDir runtime_;
    std::vector<std::unique_ptr<QProcess>> processes_;
};

TEST_F(ProgramProcess, ASecondStartActivatesTheFirstAndEndsAtOnce) {
    QProcess& first = startFirst();
    first.setReadChannel(QProcess::StandardError);

    QProcess& second = start();
    ASSERT_TRUE(second.waitForFinished(kWaitMs));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(second.readAllStandardError(), QByteArray());
    EXPECT_EQ(second.readAllStandardOutput(), QByteArray());

    EXPECT_TRUE(waitForError(first, "activated\n").contains("activated\n"));
    EXPECT_EQ(first.state(), QProcess::Running);
}

// One window per board: a remote board's instance is one of its own beside the local board's, and
// a second start for the same board brings that window forward.
TEST_F(ProgramProcess, OneInstanceRunsPerBoard) {
    QProcess& local = startFirst();
    const QStringList board9 = {QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
                                QStringLiteral("--port"), QStringLiteral("9")};
    QProcess& remote = startFirst(board9, QStringLiteral("sentrimview-127.0.0.1-9"));
    remote.setReadChannel(QProcess::StandardError);

    QProcess& again = start(board9);
    ASSERT_TRUE(again.waitForFinished(kWaitMs));
    EXPECT_EQ(again.exitCode(), 0);
    EXPECT_TRUE(waitForError(remote, "activated\n").contains("activated\n"));
    EXPECT_EQ(local.state(), QProcess::Running);
    EXPECT_EQ(remote.state(), QProcess::Running);
}

// A second start that finds the lock held but cannot trust the holder's activation socket (here a
// link, as another user could plant) says so and fails, instead of ending silently.
TEST_F(ProgramProcess, ASecondStartThatCannotReachTheHolderSaysSo) {
    const platform::SystemLock held("sentrimview", std::chrono::milliseconds(0));
    ASSERT_TRUE(held.locked()) << held.problem();
    const std::string socket = board_.root() + "/run/sentrimview.activate";
    ASSERT_EQ(::symlink((board_.root() + "/elsewhere").c_str(), socket.c_str()), 0);

    QProcess& second = start();
    ASSERT_TRUE(second.waitForFinished(kWaitMs));
    EXPECT_EQ(second.exitCode(), 1);
    const QByteArray error = second.readAllStandardError();
    EXPECT_TRUE(error.contains("another instance holds")) << error.toStdString();
    EXPECT_TRUE(error.contains((socket + " is a symbolic link").c_str())) << error.toStdString();
}

TEST_F(ProgramProcess, SigtermEndsThroughTheCloseSequenceAndFreesTheLock) {
    QProcess& first = startFirst();
    ASSERT_TRUE(board_.control()->setCmos(0x85, 0x01));  // processor-hot flag set
    first.terminate();
    ASSERT_TRUE(first.waitForFinished(kWaitMs));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();
    // The close sequence restored the flag.
    EXPECT_EQ(board_.control()->cmos(0x85), std::optional<uint8_t>(0x00));

    // The lock went with the process: the next start is a first instance again.
    QProcess& next = startFirst();
    EXPECT_EQ(next.state(), QProcess::Running);
}

TEST_F(ProgramProcess, AnUnusableLockDirectoryIsReported) {
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const QString file = directory.path() + QStringLiteral("/plain-file");
    std::ofstream(file.toStdString()) << "x";
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("SENTRIM_ROOT"), file);

    QProcess& program = start({}, environment);
    ASSERT_TRUE(program.waitForFinished(kWaitMs));
    EXPECT_EQ(program.exitCode(), 1);
    const QByteArray error = program.readAllStandardError();
    EXPECT_TRUE(error.contains("single-instance lock")) << error.toStdString();
    EXPECT_TRUE(error.contains(file.toLocal8Bit())) << error.toStdString();
}

TEST_F(ProgramProcess, ArgumentsOfItsOwnAreRefused) {
    QProcess& program = start({QStringLiteral("templog.txt")});
    ASSERT_TRUE(program.waitForFinished(kWaitMs));
    EXPECT_EQ(program.exitCode(), 2);
    EXPECT_TRUE(program.readAllStandardError().startsWith("usage: sentrimview"));
}

// --help and --version answer on standard output with status 0, also without any display.
TEST_F(ProgramProcess, HelpAndVersionNeedNoDisplay) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* display : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        environment.remove(QString::fromLatin1(display));
    }
    struct Case {
        const char* argument;
        QByteArray printed;
    };
    const Case cases[] = {{"--help", "usage: sentrimview"},
                          {"--version", "sentrimview " SENTRIM_VERSION "\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        QProcess& program = start({QString::fromLatin1(c.argument)}, environment);
        ASSERT_TRUE(program.waitForFinished(kWaitMs));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        EXPECT_TRUE(program.readAllStandardOutput().startsWith(c.printed));
    }
}

// Options that name no board are refused with status 2 before any display is needed.
TEST_F(ProgramProcess, WrongBoardOptionsAreRefusedWithoutDisplay) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* display : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        environment.remove(QString::fromLatin1(display));
    }
    const QStringList cases[] = {{QStringLiteral("--port"), QStringLiteral("7077")},
                                 {QStringLiteral("--host"), QStringLiteral("b"),
                                  QStringLiteral("--port"), QStringLiteral("70000")}};
    for (const QStringList& arguments : cases) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        QProcess& program = start(arguments, environment);
        ASSERT_TRUE(program.waitForFinished(kWaitMs));
        EXPECT_EQ(program.exitCode(), 2);
        const QByteArray error = program.readAllStandardError();
        EXPECT_TRUE(error.startsWith("sentrimview: --port")) << error.toStdString();
        EXPECT_TRUE(error.contains("usage: sentrimview")) << error.toStdString();
    }
}

}  // namespace
}  // namespace sentrim::app
