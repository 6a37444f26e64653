// The simulated disks seen from outside the simulator: a drive's socket exists exactly while the
// drive is present, its requests travel in the device framing, and every one of them lands in
// the request log under the drive's name.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "kbio_api.h"
#include "sentrim/platform/byte_order.h"
#include "sentrim/platform/device_connection.h"
#include "simulated_board_fixture.h"
#include "smart_command_block.h"

namespace {

namespace platform = sentrim::platform;
using sentrim::testing::SimulatedBoard;
using sentrim::testing::smartCommandBlock;

// A 16-byte header followed by one sector of 512 bytes.
constexpr uint32_t kSectorReply = 528;

// 0xEC is the ATA command IDENTIFY DEVICE, which needs no feature or signature values, hence the
// zeros. The drive number is part of the block, so it has to match the socket the block is sent
// to.
std::vector<uint8_t> identifyBlock(unsigned drive) {
    return smartCommandBlock(drive, 512, 0, 0, 0, 0xEC);
}

// 0xB0 is the ATA SMART command and 0xD0 its read-data feature. 0x4F and 0xC2 are the signature
// that ATA requires with every SMART command.
std::vector<uint8_t> readAttributesBlock(unsigned drive) {
    return smartCommandBlock(drive, 512, 0xD0, 0x4F, 0xC2, 0xB0);
}

struct Answer {
    platform::ControlResult result;
    std::vector<uint8_t> output;
};

// Offers the drive a zeroed buffer of the given capacity, then cuts it to the byte count that came
// back. The size of the output therefore tells how much was returned, and the parsers below, which
// use at(), throw on a short reply instead of reading padding.
Answer request(platform::DeviceConnection& drive, uint32_t code, const std::vector<uint8_t>& input,
               uint32_t capacity) {
    Answer answer;
    answer.output.assign(capacity, 0);
    answer.result = drive.control(code, input, answer.output);
    answer.output.resize(answer.result.bytesReturned);
    return answer;
}

// The model number in an identify reply (words 27-46 of the data after the 16-byte header).
std::string identifyModel(const std::vector<uint8_t>& reply) {
    // ATA text keeps the first character of each pair in the high byte of a little-endian word, so
    // the bytes are read in swapped order. Word 27 lies at 16 + 54 = 70, and byte 71 is taken
    // before byte 70.
    std::string model;
    for (size_t word = 27; word < 47; ++word) {
        const size_t at = 16 + 2 * word;
        model += static_cast<char>(reply.at(at + 1));
        model += static_cast<char>(reply.at(at));
    }
    // The field is padded with blanks at its end, while blanks inside the name stay. For an
    // all-blank field the search gives npos, adding 1 wraps to 0, and the whole string is erased.
    return model.erase(model.find_last_not_of(' ') + 1);
}

// Raw byte 0 of the first attribute 194 in a read-attributes reply.
int temperatureIn(const std::vector<uint8_t>& reply) {
    for (size_t entry = 0; entry < 30; ++entry) {
        // The sector opens with a two-byte revision, followed by 30 entries of 12 bytes: entry 0
        // starts at byte 18 and entry 1 at byte 30. Within an entry the id is byte 0 and the raw
        // value starts at byte 5.
        const size_t at = 16 + 2 + 12 * entry;
        if (reply.at(at) == 194) {
            return reply.at(at + 5);
        }
    }
    // No entry has the id. The caller uses -2 for a failed request, so the two cases stay
    // distinct.
    return -1;
}

class SimulatedDisks : public SimulatedBoard {
  protected:
    std::string drivePath(unsigned drive) const {
        return sim_.root() + "/dev/PhysicalDrive" + std::to_string(drive);
    }

    // A missing path and a path that holds something other than a socket both count as absent.
    bool socketExists(unsigned drive) const {
        struct stat st {};
        return ::stat(drivePath(drive).c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
    }

    // Gives null when no connection can be made, which the tests take as a sign that the drive is
    // absent.
    std::shared_ptr<platform::DeviceConnection> open(unsigned drive) const {
        return platform::DeviceConnection::open(drivePath(drive));
    }
};

TEST_F(SimulatedDisks, DrivesZeroAndOneArePresentOnAFreshBoard) {
    for (unsigned drive = 0; drive < 6; ++drive) {
        SCOPED_TRACE(drive);
        const bool present = drive < 2;
        // The file and the connection are checked separately, since a socket file can exist with
        // nobody listening on it.
        EXPECT_EQ(socketExists(drive), present);
        EXPECT_EQ(open(drive) != nullptr, present);
    }
}

TEST_F(SimulatedDisks, AddAndRemoveMakeTheSocketAppearAndDisappear) {
    // The two blanks in the model are deliberate: the name must reach the identify reply as typed,
    // not split into words and joined again.
    command("disk add 4 Integration  Disk");
    ASSERT_TRUE(socketExists(4));
    const auto drive = open(4);
    ASSERT_NE(drive, nullptr);
    const Answer identify = request(*drive, SMART_RCV_DRIVE_DATA, identifyBlock(4), kSectorReply);
    ASSERT_TRUE(identify.result.ok);
    EXPECT_EQ(identifyModel(identify.output), "Integration  Disk");

    command("disk remove 4");
    EXPECT_FALSE(socketExists(4));
    EXPECT_EQ(open(4), nullptr);
    // The connection that was open when the disk went away fails from then on.
    const Answer after = request(*drive, SMART_GET_VERSION, {}, 24);
    EXPECT_FALSE(after.result.ok);
    EXPECT_TRUE(drive->broken());

    // Adding the drive without a model gives it the default one, so nothing of the earlier name
    // may remain. The broken connection does not recover, which is why a new one is opened below.
    command("disk add 4");
    ASSERT_TRUE(socketExists(4));
    const auto again = open(4);
    ASSERT_NE(again, nullptr);
    const Answer fresh = request(*again, SMART_RCV_DRIVE_DATA, identifyBlock(4), kSectorReply);
    ASSERT_TRUE(fresh.result.ok);
    EXPECT_EQ(identifyModel(fresh.output), "TAVREN TD320A");

    // Removing the drives the board starts with works the same way.
    command("disk remove 0");
    EXPECT_FALSE(socketExists(0));
    // Removing one drive must leave the socket of the other alone.
    EXPECT_TRUE(socketExists(1));
}

TEST_F(SimulatedDisks, EveryRequestIsLoggedUnderTheDriveName) {
    const auto drive = open(1);
    ASSERT_NE(drive, nullptr);
    // Discards what was logged up to here, so that the count of three below covers only this
    // test's requests.
    takeLog();
    // A block that names drive 0 is sent to drive 1. The drive refuses it with EINVAL, yet the
    // request must still be logged with its input unchanged.
    const std::vector<uint8_t> wrongDrive = identifyBlock(0);
    const std::vector<uint8_t> attributes = readAttributesBlock(1);
    EXPECT_TRUE(request(*drive, SMART_GET_VERSION, {}, 24).result.ok);
    const Answer refused = request(*drive, SMART_RCV_DRIVE_DATA, wrongDrive, kSectorReply);
    EXPECT_FALSE(refused.result.ok);
    EXPECT_EQ(refused.result.error, EINVAL);
    EXPECT_TRUE(request(*drive, SMART_RCV_DRIVE_DATA, attributes, kSectorReply).result.ok);

    const std::vector<sentrim::board::LoggedRequest> log = takeLog();
    ASSERT_EQ(log.size(), 3u);
    const uint32_t codes[] = {SMART_GET_VERSION, SMART_RCV_DRIVE_DATA, SMART_RCV_DRIVE_DATA};
    // The null entry stands for the version request, which carries no input.
    const std::vector<uint8_t>* inputs[] = {nullptr, &wrongDrive, &attributes};
    for (size_t i = 0; i < log.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(log[i].device, "PhysicalDrive1");
        EXPECT_EQ(log[i].code, codes[i]);
        EXPECT_EQ(log[i].input, inputs[i] ? *inputs[i] : std::vector<uint8_t>{});
    }
}

TEST_F(SimulatedDisks, ControlCommandsShapeTheAnswers) {
    const auto drive0 = open(0);
    const auto drive1 = open(1);
    ASSERT_NE(drive0, nullptr);
    ASSERT_NE(drive1, nullptr);
    // The number goes into the block and must be that of the connected drive, or the request is
    // refused and the result is -2.
    const auto temperature = [](platform::DeviceConnection& drive, unsigned number) {
        const Answer answer =
            request(drive, SMART_RCV_DRIVE_DATA, readAttributesBlock(number), kSectorReply);
        return answer.result.ok ? temperatureIn(answer.output) : -2;
    };
    EXPECT_EQ(temperature(*drive0, 0), 35);
    EXPECT_EQ(temperature(*drive1, 1), 38);
    // The new temperature must show on the connection that is already open.
    command("disk temperature 1 51");
    EXPECT_EQ(temperature(*drive1, 1), 51);

    command("disk identify 0 silent");
    command("disk version 1 refuse");
    EXPECT_EQ(request(*drive0, SMART_RCV_DRIVE_DATA, identifyBlock(0), kSectorReply).result.error,
              EIO);
    EXPECT_EQ(request(*drive1, SMART_GET_VERSION, {}, 24).result.error, EIO);
    // The silent rule on drive 0 covers its identify requests only, so its version request still
    // succeeds.
    EXPECT_TRUE(request(*drive0, SMART_GET_VERSION, {}, 24).result.ok);

    // A refusal rule names the drive like any other device.
    command("refuse PhysicalDrive0 " + std::to_string(SMART_RCV_DRIVE_DATA) + " once");
    // The rule is used up by the first matching request: this read fails with -2, and the next one
    // gives 35 again.
    EXPECT_EQ(temperature(*drive0, 0), -2);
    EXPECT_EQ(temperature(*drive0, 0), 35);
}

}  // namespace
