// sentrimview: the monitor program. One instance runs at a time; starting it again brings the
// running one's window forward (a hidden window stays hidden) and ends at once.
#include <QApplication>
#include <QStringList>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "activation_channel.h"
#include "board_arguments.h"
#include "cmain_frame.h"
#include "instance_name.h"
#include "shell_texts.h"
#include "single_instance_lock.h"
#include "termination_signals.h"

namespace {

using sentrim::app::SingleInstanceLock;

// How long a second start tries to reach the running instance.
constexpr std::chrono::milliseconds kActivationTimeout(3000);

// Set (to anything) by the process tests: the running instance then reports each request from a
// second start on standard error.
constexpr const char* kReportActivationVariable = "SENTRIMVIEW_TEST_REPORT_ACTIVATION";

constexpr const char* kUsage =
    "usage: sentrimview [--host HOST [--port PORT]] [--help | --version]\n"
    "\n"
    "Shows the sensor panel of this machine's board, found through $SENTRIM_ROOT (default\n"
    "/run/sentrim), or with --host of a remote board through its monitoring server (sentrimd)\n"
    "on TCP port PORT (default 7077). A remote board's disks are not shown (the server does not\n"
    "carry them), and its processor-hot flag is cleared on the board itself. One window runs\n"
    "per board. Qt's own options, such as -platform, are accepted.\n"
    "Exit status: 0 when the window is closed, 1 when it cannot start, 2 for a usage error.\n";

// The program's own options, answered or refused before Qt starts, so they need no display.
std::optional<int> answerWithoutDisplay(const sentrim::app::BoardArguments& parsed) {
    using Outcome = sentrim::app::BoardArguments::Outcome;
    switch (parsed.outcome) {
        case Outcome::kRun:
            return std::nullopt;
        case Outcome::kHelp:
            std::fputs(kUsage, stdout);
            return 0;
        case Outcome::kVersion:
            std::printf("sentrimview %s\n", SENTRIM_VERSION);
            return 0;
        case Outcome::kUsageError:
            std::fprintf(stderr, "sentrimview: %s\n%s", parsed.problem.c_str(), kUsage);
            return 2;
    }
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const sentrim::app::BoardArguments parsed =
        sentrim::app::parseBoardArguments(std::vector<std::string>(argv, argv + argc));
    if (const std::optional<int> answered = answerWithoutDisplay(parsed)) {
        return *answered;
    }
    // Qt gets the rest; it keeps pointers into them for the program's life.
    std::vector<std::string> qtArguments = parsed.remaining;
    std::vector<char*> qtArgv;
    for (std::string& argument : qtArguments) {
        qtArgv.push_back(argument.data());
    }
    qtArgv.push_back(nullptr);
    int qtArgc = static_cast<int>(qtArguments.size());
    QApplication application(qtArgc, qtArgv.data());
    QApplication::setApplicationName(QString::fromLatin1(sentrim::app::kApplicationTitle));
    // The program ends through its close sequence only, never because a window closed.
    QApplication::setQuitOnLastWindowClosed(false);

    const QStringList arguments = QApplication::arguments();
    if (arguments.size() > 1) {
        std::fputs(kUsage, stderr);
        return 2;
    }

    QString programPath = QApplication::applicationFilePath();
    if (programPath.isEmpty() && !arguments.isEmpty()) {
        programPath = arguments.first();
    }
    // One window per board: a remote board's instance is named after it too.
    QString name = sentrim::app::instanceName(programPath);
    if (parsed.remoteBoard) {
        name += QStringLiteral("-") + QString::fromStdString(parsed.remoteBoard->host) +
                QStringLiteral("-") + QString::number(parsed.remoteBoard->port);
    }

    // Held until the process ends.
    const SingleInstanceLock lock(name);
    switch (lock.outcome()) {
        case SingleInstanceLock::Outcome::kFirst:
            break;
        case SingleInstanceLock::Outcome::kAnotherRuns: {
            // The holder may be another user's program, which this one can neither reach nor
            // trust: say so instead of ending silently.
            const QString socketPath = sentrim::app::activationSocketPath(name);
            const QString problem = sentrim::app::activationSocketProblem(socketPath);
            if (!problem.isEmpty()) {
                std::fprintf(stderr,
                             "sentrimview: another instance holds %s, and its activation socket "
                             "is refused: %s\n",
                             qPrintable(lock.path()), qPrintable(problem));
                return 1;
            }
            if (!sentrim::app::requestActivation(socketPath, kActivationTimeout)) {
                std::fprintf(stderr,
                             "sentrimview: another instance holds %s but did not answer at %s "
                             "(it may run as another user); not starting a second one\n",
                             qPrintable(lock.path()), qPrintable(socketPath));
                return 1;
            }
            return 0;
        }
        case SingleInstanceLock::Outcome::kUnavailable:
            std::fprintf(stderr, "sentrimview: cannot take the single-instance lock (%s)\n",
                         qPrintable(lock.problem()));
            return 1;
    }

    // Installed before anything else starts, so that no termination request finds the
    // default handler; the requests wait in a pipe until the event loop runs.
    sentrim::app::TerminationSignals terminationSignals;

    sentrim::app::ActivationListener listener;
    const QString socketPath = sentrim::app::activationSocketPath(name);
    if (!listener.listen(socketPath)) {
        std::fprintf(stderr,
                     "sentrimview: a second start cannot reach this one, as %s cannot be "
                     "served (%s)\n",
                     qPrintable(socketPath), qPrintable(listener.errorString()));
    }

    sentrim::app::MainFrameOptions options;
    options.remoteBoard = parsed.remoteBoard;
    sentrim::app::CMainFrame frame(std::move(options));
    const bool reportActivation = qEnvironmentVariableIsSet(kReportActivationVariable);
    QObject::connect(&listener, &sentrim::app::ActivationListener::activationRequested, &frame,
                     [&frame, reportActivation] {
                         const bool broughtForward = frame.bringForward();
                         if (reportActivation) {
                             std::fputs(broughtForward ? "activated\n"
                                                       : "activation: window not brought forward\n",
                                        stderr);
                         }
                     });
    QObject::connect(&terminationSignals, &sentrim::app::TerminationSignals::closeRequested, &frame,
                     &sentrim::app::CMainFrame::requestClose);
    QObject::connect(&frame, &sentrim::app::CMainFrame::closeSequenceFinished, &application,
                     &QCoreApplication::quit, Qt::QueuedConnection);

    frame.showNormal();
    frame.repaint();
    return QApplication::exec();
}
