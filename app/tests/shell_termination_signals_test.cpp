// Termination signals as close requests on the UI thread.
#include <gtest/gtest.h>
#include <signal.h>

#include <QSignalSpy>

#include "termination_signals.h"

namespace sentrim::app {
namespace {

// Raises real signals in the test process and expects each as a closeRequested signal carrying its
// number, delivered by the event loop during the wait. Dispositions belong to the whole process,
// so a handler must restore them when destroyed, or later tests would inherit them.
constexpr int kWaitMs = 20000;

sighandler_t dispositionOf(int number) {
    struct sigaction current {};
    ::sigaction(number, nullptr, &current);
    return current.sa_handler;
}

TEST(TerminationSignals, EachSignalBecomesACloseRequest) {
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
        // Made anew in each round: only one object can be installed at a time, so the previous one
        // must be gone first.
        TerminationSignals handler;
        ASSERT_TRUE(handler.installed());
        QSignalSpy requests(&handler, &TerminationSignals::closeRequested);
        ASSERT_EQ(::raise(number), 0);
        ASSERT_TRUE(requests.wait(kWaitMs)) << number;
        EXPECT_EQ(requests.count(), 1);
        EXPECT_EQ(requests.at(0).at(0).toInt(), number);
    }
    // Once the object is gone, the defaults are back.
    EXPECT_EQ(dispositionOf(SIGTERM), SIG_DFL);
    EXPECT_EQ(dispositionOf(SIGINT), SIG_DFL);
}

TEST(TerminationSignals, SignalsIgnoredAtStartStayIgnoredButSigtermDoesNot) {
    ::signal(SIGINT, SIG_IGN);
    {
        TerminationSignals handler;
        QSignalSpy requests(&handler, &TerminationSignals::closeRequested);
        EXPECT_EQ(dispositionOf(SIGINT), SIG_IGN);
        ASSERT_EQ(::raise(SIGINT), 0);  // ignored: nothing arrives
        ASSERT_EQ(::raise(SIGTERM), 0);
        ASSERT_TRUE(requests.wait(kWaitMs));
        // SIGINT was raised first, so a count of one shows it was dropped without waiting out a
        // timeout.
        ASSERT_EQ(requests.count(), 1);
        EXPECT_EQ(requests.at(0).at(0).toInt(), SIGTERM);
    }
    EXPECT_EQ(dispositionOf(SIGINT), SIG_IGN);  // left as it was found
    ::signal(SIGINT, SIG_DFL);
}

TEST(TerminationSignals, OnlyOneObjectHandlesThem) {
    TerminationSignals first;
    TerminationSignals second;
    EXPECT_TRUE(first.installed());
    EXPECT_FALSE(second.installed());
}

}  // namespace
}  // namespace sentrim::app
