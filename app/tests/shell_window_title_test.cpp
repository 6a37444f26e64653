// The program on a private Xvfb display: the X server shows a remote board's window under a
// title that names the board. Skipped only when Xvfb is not installed.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <string>

#include "xvfb_display.h"

namespace sentrim::app {
namespace {

constexpr int kWaitMs = 20000;
bool xvfbInstalled = false;

// The names of the windows on the display, as xwininfo lists them.
QString windowTree() {
    QProcess xwininfo;
    xwininfo.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    if (!xwininfo.waitForFinished(kWaitMs)) {
        return {};
    }
    return QString::fromUtf8(xwininfo.readAllStandardOutput());
}

TEST(WindowTitleOnXvfb, NamesTheRemoteBoard) {
    if (!xvfbInstalled) {
        GTEST_SKIP() << "Xvfb is not installed";
    }
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("SENTRIM_ROOT"), runtime.path());
    program.setProcessEnvironment(environment);
    // Nobody serves the port: the window shows the board all the same, and says it is refused.
    program.start(QStringLiteral(SENTRIMVIEW_PATH),
                  {QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                   QStringLiteral("9")});
    ASSERT_TRUE(program.waitForStarted(kWaitMs));
    const QString title = QStringLiteral("\"Corvane Sentrim  -STANDARD-  127.0.0.1:9\"");
    QDeadlineTimer deadline(kWaitMs);
    QString tree;
    while (!deadline.hasExpired() && program.state() == QProcess::Running) {
        tree = windowTree();
        if (tree.contains(title)) {
            break;
        }
        QThread::msleep(50);
    }
    EXPECT_TRUE(tree.contains(title))
        << tree.toStdString() << program.readAllStandardError().toStdString();
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(kWaitMs));
    EXPECT_EQ(program.exitCode(), 0);
}

}  // namespace
}  // namespace sentrim::app

// Starts the private display before the program connects to it. Listing the tests starts
// nothing.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    sentrim::testing::XvfbDisplay display;
    const sentrim::testing::XvfbForTests started = sentrim::testing::startXvfbForTests(display);
    if (started == sentrim::testing::XvfbForTests::kFailed) {
        return 1;
    }
    sentrim::app::xvfbInstalled = started == sentrim::testing::XvfbForTests::kStarted;
    return RUN_ALL_TESTS();
}
