// The exports of libkbio against scripted devices that misbehave in ways a simulator does not:
// successful replies too short to hold the value an export reads, and devices that never answer,
// answer under another request id or send half a reply, which must end at the request deadline.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kbio_api.h"
#include "scripted_device_server.h"
#include "sentrim/platform/device_frame.h"
#include "sentrim/platform/root.h"
#include "temporary_root.h"

namespace {

using sentrim::platform::devicePath;
using sentrim::platform::test_support::ReceivedRequest;
using sentrim::platform::test_support::ScriptedDeviceServer;
using sentrim::platform::test_support::ScriptedReply;
using sentrim::platform::test_support::TemporaryRoot;

constexpr const char* kTimeoutVariable = "SENTRIM_KBIO_REQUEST_TIMEOUT_MS";

// A fresh root with a short request deadline. The library keeps its driver channel per process;
// a channel left from an earlier test in this process (when the tests run in one process) points
// at a server that is gone, so SetUp spends it on a request before any server of this test
// listens.
class KbioScriptedDriver : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(root_.path().empty());
        ASSERT_TRUE(sentrim::platform::makeDirectories(root_.path() + "/dev"));
        ASSERT_EQ(::setenv(kTimeoutVariable, "200", 1), 0);
        KBIO_IoReadByte(0x80);
    }

    void TearDown() override { ::unsetenv(kTimeoutVariable); }

    // A server for device `name` that answers every request with `answer`.
    std::unique_ptr<ScriptedDeviceServer> serve(
        const std::string& name,
        std::function<std::optional<ScriptedReply>(const ReceivedRequest&)> answer) {
        auto server = std::make_unique<ScriptedDeviceServer>(devicePath(name), std::move(answer));
        EXPECT_TRUE(server->listening());
        return server;
    }

    TemporaryRoot root_;
};

std::vector<uint8_t> word(uint32_t value) {
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
}

// Every export that reads a value out of a reply, each with its failure value, and what it must
// leave untouched.
struct ReadingCase {
    const char* name;
    std::function<int32_t()> call;
    int32_t failure;
};

std::vector<ReadingCase> readingCases() {
    return {
        {"version",
         [] {
             uint32_t version[2] = {7, 7};
             const int32_t result = KBIO_GetVersion(version);
             EXPECT_EQ(version[0], 7u);
             return result;
         },
         0},
        {"port read", [] { return KBIO_IoReadByte(0x1D8); }, -1},
        {"port read (double word)", [] { return KBIO_IoReadDword(0x1D8); }, -1},
        {"cmos read", [] { return KBIO_DumpCmosData(0x32); }, -1},
        {"pci read",
         [] {
             uint32_t value = 0x1234;
             const int32_t result = KBIO_ConfigurationPCI(0, 0, 0, 0, &value, 4, 1);
             EXPECT_EQ(value, 0x1234u);
             return result;
         },
         0},
        {"board thermal", [] { return KBIO_MonitorThermal(0); }, -1},
        {"processor thermal", [] { return KBIO_MonitorThermal(1); }, -1},
        {"fan",
         [] {
             int32_t speed = 77;
             int32_t status = 77;
             const int32_t result = KBIO_GetFanSpeed(0, &speed, &status);
             EXPECT_EQ(speed, 77);
             EXPECT_EQ(status, 77);
             return result;
         },
         0},
        {"voltage",
         [] {
             int32_t mv = 0;
             return KBIO_MonitorVoltage(1, &mv);
         },
         0},
        {"negative-rail voltage",
         [] {
             int32_t mv = 0;
             return KBIO_MonitorVoltage(2, &mv);
         },
         0},
        {"disk list",
         [] {
             int32_t count = 9;
             std::vector<uint8_t> identify(KBIO_MAX_DRIVES * KBIO_IDENTIFY_BYTES);
             return KBIO_EnumHdd(&count, identify.data());
         },
         0},
        {"smart attribute",
         [] {
             SmartAttributeEntry entry{};
             return KBIO_GetSmartAttribute(0, 194, &entry);
         },
         0},
    };
}

TEST_F(KbioScriptedDriver, ShortSuccessfulReplyIsAFailureNeverAReading) {
    std::atomic<size_t> length{0};
    const auto shortReply = [&length](const ReceivedRequest&) {
        return std::optional<ScriptedReply>(ScriptedReply{0, std::vector<uint8_t>(length, 0x41)});
    };
    const auto driver = serve("KBIODD", shortReply);
    const auto drive = serve("PhysicalDrive0", shortReply);
    for (const size_t replyBytes : {size_t{0}, size_t{2}, size_t{3}}) {
        SCOPED_TRACE("reply of " + std::to_string(replyBytes) + " bytes");
        length = replyBytes;
        for (const ReadingCase& c : readingCases()) {
            SCOPED_TRACE(c.name);
            errno = 0;
            EXPECT_EQ(c.call(), c.failure);
            EXPECT_EQ(errno, EPROTO);
        }

        // All sensors at once: every word's reply is short, so every word holds 0.
        int32_t record[KBIO_STATUS_RECORD_WORDS];
        std::fill(std::begin(record), std::end(record), 0x5A5A);
        EXPECT_EQ(KBIO_GetAllStatus(record), 1);
        for (const int32_t value : record) {
            EXPECT_EQ(value, 0);
        }
    }
    // A write reads nothing out of its reply, so an empty one is its success.
    length = 0;
    EXPECT_EQ(KBIO_IoWriteByte(0x80, 1), 1);
    EXPECT_EQ(KBIO_SetCmosData(0x10, 1), 1);
    uint32_t written = 5;
    EXPECT_EQ(KBIO_ConfigurationPCI(0, 0, 0, 0, &written, 4, 2), 1);
}

TEST_F(KbioScriptedDriver, FullRepliesStillReadTheirValues) {
    const auto driver = serve("KBIODD", [](const ReceivedRequest&) {
        return ScriptedReply{0, word(0x21)};
    });
    uint32_t version[2] = {};
    EXPECT_EQ(KBIO_GetVersion(version), 1);
    EXPECT_EQ(version[0], 0x21u);
    EXPECT_EQ(KBIO_IoReadByte(0x1D8), 0x21);
    EXPECT_EQ(KBIO_MonitorThermal(0), 0x21);
    uint32_t value = 0;
    EXPECT_EQ(KBIO_ConfigurationPCI(0, 0, 0, 0, &value, 4, 1), 1);
    EXPECT_EQ(value, 0x21u);
}

// What a device does with a request it should answer.
enum class Behaviour { kAnswer, kSilent, kWrongId, kHalfReply };

TEST_F(KbioScriptedDriver, RequestWithoutItsReplyTimesOutClosesAndTheNextReopens) {
    std::atomic<Behaviour> behaviour{Behaviour::kAnswer};
    std::atomic<ScriptedDeviceServer*> self{nullptr};
    const auto respond = [&](const ReceivedRequest& request) -> std::optional<ScriptedReply> {
        std::vector<uint8_t> frame;
        switch (behaviour.load()) {
            case Behaviour::kAnswer:
                return ScriptedReply{0, word(0x20)};
            case Behaviour::kSilent:
                break;
            case Behaviour::kWrongId:
                self.load()->reply(request.requestId + 1, 0, word(0x20));
                break;
            case Behaviour::kHalfReply:
                sentrim::platform::encodeReply(frame, request.requestId, 0, word(0x20));
                frame.resize(frame.size() - 3);
                self.load()->sendRaw(frame);
                break;
        }
        return std::nullopt;
    };
    const auto driver = serve("KBIODD", respond);
    self = driver.get();

    struct Case {
        const char* name;
        Behaviour behaviour;
    };
    const Case cases[] = {
        {"silent device", Behaviour::kSilent},
        {"reply under another request id", Behaviour::kWrongId},
        {"half a reply", Behaviour::kHalfReply},
    };
    ASSERT_EQ(KBIO_DumpCmosData(0x32), 0x20);
    int connections = driver->connections();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        behaviour = c.behaviour;
        errno = 0;
        EXPECT_EQ(KBIO_DumpCmosData(0x32), -1);
        EXPECT_EQ(errno, ETIMEDOUT);
        EXPECT_TRUE(driver->waitForEndOfStream()) << "the timed-out connection stayed open";

        behaviour = Behaviour::kAnswer;
        EXPECT_EQ(KBIO_DumpCmosData(0x32), 0x20);
        EXPECT_EQ(driver->connections(), ++connections) << "the next request did not reopen";
    }
}

TEST_F(KbioScriptedDriver, SilentDriveEndsTheDiskCallsAtTheDeadline) {
    const auto drive = serve("PhysicalDrive0", [](const ReceivedRequest&) { return std::nullopt; });
    int32_t count = 9;
    std::vector<uint8_t> identify(KBIO_MAX_DRIVES * KBIO_IDENTIFY_BYTES);
    errno = 0;
    EXPECT_EQ(KBIO_EnumHdd(&count, identify.data()), 0);
    EXPECT_EQ(errno, ETIMEDOUT);
    EXPECT_EQ(count, 0);
    SmartAttributeEntry entry{};
    errno = 0;
    EXPECT_EQ(KBIO_GetSmartAttribute(0, 194, &entry), 0);
    EXPECT_EQ(errno, ETIMEDOUT);
}

}  // namespace
