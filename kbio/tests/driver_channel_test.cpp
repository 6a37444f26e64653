// The driver channel and the operations over it, on a fake device back-end: when the driver is
// opened and opened again, and how a reply's length decides between a reading and a failure.
#include "driver_channel.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "driver_operations.h"
#include "kbio_api.h"
#include "process_state.h"

namespace {

using sentrim::kbio::Answer;
using sentrim::kbio::DeviceResult;
using sentrim::kbio::Outcome;
using sentrim::kbio::ProcessState;
using sentrim::kbio::SynchronousDevice;

// A driver whose every answer is the same: ok or not, how many bytes, and whether the device
// breaks with it.
struct Script {
    bool ok = true;
    // Read as a little-endian word this is 0x21, the value a successful read gives by default.
    std::vector<uint8_t> output = {0x21, 0, 0, 0};
    int error = 0;
    bool breaks = false;
};

class FakeDriver : public sentrim::kbio::DeviceOpener {
  public:
    // Devices look at this on each request, so a test can change how an already open device
    // behaves.
    Script script;
    bool present = true;
    std::vector<std::string> opened;

    std::shared_ptr<sentrim::kbio::Device> open(const std::string& name) override {
        if (!present) {
            // The reason travels through errno, and the test expects the same code back in the
            // unavailable answer.
            errno = ECONNREFUSED;
            return nullptr;
        }
        // Logged only for opens that succeed, so the size of this list is the number of devices
        // handed out.
        opened.push_back(name);
        return std::make_shared<Device>(*this);
    }

  private:
    class Device : public SynchronousDevice {
      public:
        explicit Device(FakeDriver& driver) : driver_(driver) {}
        DeviceResult control(uint32_t, std::span<const uint8_t>, std::span<uint8_t> output,
                             int) override {
            const Script& s = driver_.script;
            if (s.breaks) {
                // The device closes itself before its result is returned, so the channel can find
                // it broken once the request ends.
                close();
            }
            if (!s.ok) {
                return {false, 0, s.error};
            }
            const size_t stored = std::min(output.size(), s.output.size());
            std::copy_n(s.output.begin(), stored, output.begin());
            return {true, static_cast<uint32_t>(stored), 0};
        }

      private:
        FakeDriver& driver_;
    };
};

struct Expected {
    Outcome outcome;
    int32_t value;
    int error;
};

void expectAnswer(const Answer& answer, const Expected& expected) {
    EXPECT_EQ(answer.outcome, expected.outcome);
    EXPECT_EQ(answer.value, expected.value);
    EXPECT_EQ(answer.error, expected.error);
}

TEST(DriverChannel, ReplyLengthAndStatusDecideTheAnswerOfARead) {
    struct Case {
        const char* name;
        Script script;
        Expected expected;
    };
    // Bytes 1, 2, 3, 4 make 0x04030201, low byte first, and the fifth is dropped. Replies of no
    // bytes or three cannot fill a word, so they end in EPROTO even though the device itself
    // reported success.
    const Case cases[] = {
        {"full reply", {}, {Outcome::kDone, 0x21, 0}},
        {"longer reply than the word",
         {true, {1, 2, 3, 4, 5}, 0, false},
         {Outcome::kDone, 0x04030201, 0}},
        {"empty reply", {true, {}, 0, false}, {Outcome::kRefused, 0, EPROTO}},
        {"three bytes", {true, {1, 2, 3}, 0, false}, {Outcome::kRefused, 0, EPROTO}},
        {"refused", {false, {}, EACCES, false}, {Outcome::kRefused, 0, EACCES}},
        {"timed out", {false, {}, ETIMEDOUT, true}, {Outcome::kRefused, 0, ETIMEDOUT}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDriver driver;
        driver.script = c.script;
        // Each case gets its own channel, so a device broken by one case cannot affect the next.
        // Within the timed-out case the second read has to open the driver again, and then fails
        // in the same way.
        ProcessState state(driver);
        expectAnswer(sentrim::kbio::readCmos(state, 0x32), c.expected);
        // The 7 is a marker: a failed read must leave the first word as it was.
        uint32_t version[2] = {7, 7};
        const Answer answer = sentrim::kbio::readVersion(state, version);
        EXPECT_EQ(answer.outcome, c.expected.outcome);
        EXPECT_EQ(version[0],
                  c.expected.outcome == Outcome::kDone ? uint32_t(c.expected.value) : 7u);
    }
}

TEST(DriverChannel, OpensOnceKeepsARefusingDeviceAndReopensABrokenOne) {
    FakeDriver driver;
    ProcessState state(driver);
    driver.present = false;
    expectAnswer(sentrim::kbio::readPort(state, 0x80, 1), {Outcome::kUnavailable, 0, ECONNREFUSED});
    EXPECT_TRUE(driver.opened.empty());

    // The failed open is not remembered, so the next request tries again and succeeds.
    driver.present = true;
    expectAnswer(sentrim::kbio::readPort(state, 0x80, 1), {Outcome::kDone, 0x21, 0});
    expectAnswer(sentrim::kbio::readPort(state, 0x80, 1), {Outcome::kDone, 0x21, 0});
    // Two reads but one open: the channel keeps its device between requests.
    EXPECT_EQ(driver.opened, std::vector<std::string>{"KBIODD"});

    driver.script = {false, {}, EACCES, false};
    sentrim::kbio::readPort(state, 0x80, 1);
    driver.script = {};
    sentrim::kbio::readPort(state, 0x80, 1);
    EXPECT_EQ(driver.opened.size(), 1u) << "a refused request dropped a working device";

    // Unlike the refusal above, this failure also closes the device, so the channel must let go of
    // it and the following read makes the second open.
    driver.script = {false, {}, ETIMEDOUT, true};
    sentrim::kbio::readPort(state, 0x80, 1);
    EXPECT_FALSE(state.driver.device()) << "a broken device stayed in the channel";
    driver.script = {};
    expectAnswer(sentrim::kbio::readPort(state, 0x80, 1), {Outcome::kDone, 0x21, 0});
    EXPECT_EQ(driver.opened.size(), 2u);
}

}  // namespace
