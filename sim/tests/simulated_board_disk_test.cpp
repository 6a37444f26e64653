// The simulator's drive sockets in process: they follow the drives' presence while requests keep
// arriving, without a deadlock between taking a socket down and the requests it still serves.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "board_root.h"
#include "kbio_api.h"
#include "sentrim/platform/device_connection.h"
#include "simulated_board.h"
#include "temporary_directory.h"

namespace sentrim::sim {

using namespace sentrim::board;

namespace {

namespace platform = sentrim::platform;

class SimulatedBoardDisks : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(directory_.path().empty());
        root_ = directory_.path();
        simulator_ = std::make_unique<SimulatedBoard>(optionsForRoot<SimulatedBoardOptions>(root_));
        std::string error;
        ASSERT_TRUE(simulator_->start(error)) << error;
    }

    void TearDown() override { simulator_.reset(); }

    std::string drivePath(unsigned drive) const {
        return root_ + "/dev/PhysicalDrive" + std::to_string(drive);
    }

    sentrim::testing::TemporaryDirectory directory_{"boardsim-disk-test"};
    std::string root_;
    std::unique_ptr<SimulatedBoard> simulator_;
};

TEST_F(SimulatedBoardDisks, SocketsFollowPresenceAndStopRemovesThem) {
    EXPECT_TRUE(std::filesystem::exists(drivePath(0)));
    EXPECT_TRUE(std::filesystem::exists(drivePath(1)));
    EXPECT_FALSE(std::filesystem::exists(drivePath(2)));

    EXPECT_EQ(simulator_->control("disk add 5"), std::vector<std::string>{"ok"});
    EXPECT_TRUE(std::filesystem::exists(drivePath(5)));
    EXPECT_EQ(simulator_->control("disk remove 0"), std::vector<std::string>{"ok"});
    EXPECT_FALSE(std::filesystem::exists(drivePath(0)));
    // A failed command leaves the sockets as they were.
    EXPECT_EQ(simulator_->control("disk remove 0").back().rfind("error: ", 0), 0u);
    EXPECT_FALSE(std::filesystem::exists(drivePath(0)));

    simulator_->stop();
    for (unsigned drive = 0; drive < kDriveSlots; ++drive) {
        EXPECT_FALSE(std::filesystem::exists(drivePath(drive))) << drive;
    }
}

TEST_F(SimulatedBoardDisks, RequestsKeepFlowingWhileTheDriveComesAndGoes) {
    std::atomic<bool> done{false};
    std::atomic<int> unexpected{0};
    std::thread client([&] {
        while (!done.load()) {
            const auto drive = platform::DeviceConnection::open(drivePath(1));
            if (drive == nullptr) {
                std::this_thread::yield();  // absent just now
                continue;
            }
            std::vector<uint8_t> output(24);
            for (int i = 0; i < 5; ++i) {
                const platform::ControlResult result =
                    drive->control(SMART_GET_VERSION, {}, output);
                if (!result.ok && !drive->broken() && result.error != EIO) {
                    // Only a vanished disk (EIO) or a closed connection may fail the request.
                    unexpected.fetch_add(1);
                }
            }
        }
    });
    for (int round = 0; round < 40; ++round) {
        ASSERT_EQ(simulator_->control("disk remove 1"), std::vector<std::string>{"ok"});
        ASSERT_EQ(simulator_->control("disk add 1"), std::vector<std::string>{"ok"});
    }
    // Let the client see the drive present at least once more before stopping it.
    const auto last = platform::DeviceConnection::open(drivePath(1));
    ASSERT_NE(last, nullptr);
    std::vector<uint8_t> output(24);
    EXPECT_TRUE(last->control(SMART_GET_VERSION, {}, output).ok);
    done.store(true);
    client.join();
    EXPECT_EQ(unexpected.load(), 0);

    const std::vector<std::string> list = simulator_->control("disk list");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[1].rfind("1 model=", 0), 0u);
}

}  // namespace
}  // namespace sentrim::sim
