// The form view on a remote board: a real sentrimd on loopback serves a steady simulated board,
// and the view reads it through a session. The panel shows the board's values, what the
// protocol does not carry is unavailable, and a server that stops and starts again makes the
// values go to "---" and come back with no user action.
#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <array>
#include <memory>
#include <regex>
#include <string>

#include "api_sensor_source.h"
#include "board_readings.h"
#include "boardsim_process.h"
#include "cmonitor_view.h"
#include "image_button.h"
#include "panel_form.h"
#include "program_run.h"

namespace sentrim::app {
namespace {

// A bound for waits that end within a few sampling intervals when the view works.
constexpr int kWaitMs = 20000;

class RemoteMonitorView : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(sim_.start()); }

    // Starts sentrimd on `port` ("0": a free one) and reads up to its "listening" line.
    void startServer(const std::string& port) {
        server_ = std::make_unique<testing::RunningProgram>(
            SENTRIMD_PATH, std::vector<std::string>{"--port", port});
        const std::vector<std::string> lines = server_->readUntil("listening on port");
        ASSERT_FALSE(lines.empty()) << "sentrimd did not start";
        std::smatch match;
        ASSERT_TRUE(std::regex_search(lines.back(), match, std::regex("port ([0-9]+)")));
        port_ = static_cast<uint16_t>(std::stoi(match[1]));
    }

    // The processor temperature as the panel shows it, read from the board directly.
    static std::string localProcessorText() {
        readings::ApiSensorSource local;
        const readings::BoardReadings read = readings::readBoard(local, 0, {});
        return read.cpuCelsius ? std::to_string(*read.cpuCelsius) : "---";
    }

    testing::BoardsimProcess sim_;
    std::unique_ptr<testing::RunningProgram> server_;
    uint16_t port_ = 0;
};

TEST_F(RemoteMonitorView, ShowsTheRemoteBoardAndComesBackAfterTheServerRestarts) {
    startServer("0");
    const std::string expected = localProcessorText();
    ASSERT_NE(expected, "---");

    CMonitorView view;
    view.setRemoteBoard({"127.0.0.1", port_});
    const std::string board = "127.0.0.1:" + std::to_string(port_);
    view.initialUpdate({});
    EXPECT_TRUE(view.remote());
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.processorText() == expected; }, kWaitMs))
        << view.processorText();
    EXPECT_EQ(view.boardStatus().toStdString(), "Connected to " + board);

    // The disks are not carried: unavailable, and the tooltip says why.
    EXPECT_EQ(view.diskCount(), 0);
    auto* firstDisk = view.findChild<QLineEdit*>(QStringLiteral("1022"));
    ASSERT_NE(firstDisk, nullptr);
    EXPECT_FALSE(firstDisk->isEnabled());
    EXPECT_TRUE(firstDisk->toolTip().contains(QStringLiteral("not carried")));

    ASSERT_EQ(server_->stop(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.processorText() == "---"; }, kWaitMs));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return view.boardStatus().contains("trying again"); }, kWaitMs));
    EXPECT_TRUE(view.boardStatus().startsWith(QString::fromStdString(board)) ||
                view.boardStatus().contains(QString::fromStdString(board)))
        << view.boardStatus().toStdString();

    startServer(std::to_string(port_));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.processorText() == expected; }, kWaitMs))
        << view.boardStatus().toStdString();
    EXPECT_EQ(view.boardStatus().toStdString(), "Connected again to " + board);
}

}  // namespace
}  // namespace sentrim::app
