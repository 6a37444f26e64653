/*
 * Runs disk enumeration and SMART attribute reads against a fake transport with room for six
 * drives. A test puts drives in numbered places, spoils some of them, calls the code under test
 * and compares the outcome with the opens, closes and requests the transport logged. Devices write
 * to that log and to the open count through a reference, so the transport must outlive the devices
 * it hands out.
 */
#include "disk_operations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "kbio_api.h"

namespace {

using sentrim::kbio::AttributeEntry;
using sentrim::kbio::buildCommand;
using sentrim::kbio::DeviceOpener;
using sentrim::kbio::DeviceResult;
using sentrim::kbio::DiskCommand;
using sentrim::kbio::driveDeviceName;
using sentrim::kbio::enumerateDisks;
using sentrim::kbio::readSmartAttribute;
using sentrim::kbio::SynchronousDevice;

// A drive of the fake transport. Its identify bytes and SMART sector are filled with its number
// so that slots can be told apart.
struct FakeDrive {
    // Drive 2, for example, identifies itself with 512 bytes of 0x42. The sector gets one
    // attribute entry, starting at offset 2: id 194 in its first byte and 30 plus the drive number
    // in its byte 5. The sector already has its 512 zero bytes when this body runs, because member
    // initializers come first.
    explicit FakeDrive(int number) : identify(512, static_cast<uint8_t>(0x40 + number)) {
        sector[2] = 194;
        sector[2 + 5] = static_cast<uint8_t>(30 + number);
    }
    bool versionAnswers = true;
    bool identifyAnswers = true;
    // Zero means that nothing is refused, since none of the request codes sent here is 0.
    uint32_t refusedCode = 0;                 // a request code the drive refuses
    // Changes only the length reported; the bytes copied into the caller's buffer stay the same.
    std::optional<uint32_t> claimedReturned;  // a length to report instead of the true one
    std::optional<size_t> cutReplyTo;         // returns only this many bytes
    std::vector<uint8_t> identify;
    std::vector<uint8_t> sector = std::vector<uint8_t>(512);
};

struct Request {
    int drive;
    uint32_t code;
    std::vector<uint8_t> input;
};

// The drives' device back-end: drive N is the device called driveDeviceName(N).
class FakeTransport : public DeviceOpener {
  public:
    // An empty place is a drive that does not exist, and open() answers it with null.
    std::array<std::optional<FakeDrive>, 6> drives;
    std::vector<std::string> events;  // "open N", "close N", "missing N"
    std::vector<Request> requests;
    int openNow = 0;
    // The highest value openNow has reached. It passes 1 as soon as a second drive is opened
    // before the first is closed.
    int mostOpenAtOnce = 0;

    std::shared_ptr<sentrim::kbio::Device> open(const std::string& name) override {
        int drive = 0;
        // Turns the name back into a drive number by trying each name in turn, and ends at 6 when
        // none matches.
        while (drive < 6 && driveDeviceName(drive) != name) {
            ++drive;
        }
        // The range test must come first, because 6 is past the end of drives.
        if (drive >= 6 || !drives[drive]) {
            events.push_back("missing " + std::to_string(drive));
            return nullptr;
        }
        events.push_back("open " + std::to_string(drive));
        // The count goes up before the comparison, so the peak includes the device about to be
        // made; its destructor takes the count down again.
        mostOpenAtOnce = std::max(mostOpenAtOnce, ++openNow);
        return std::make_shared<Device>(*this, drive);
    }

  private:
    class Device : public SynchronousDevice {
      public:
        Device(FakeTransport& transport, int drive) : transport_(transport), drive_(drive) {}
        // Runs when the last shared pointer to the device goes, so a caller that holds on to a
        // device shows up as a late or absent close event.
        ~Device() override {
            --transport_.openNow;
            transport_.events.push_back("close " + std::to_string(drive_));
        }

        DeviceResult control(uint32_t code, std::span<const uint8_t> input,
                             std::span<uint8_t> output, int) override {
            // Recorded before any refusal is decided, so a refused request counts too. The request
            // numbers in AttributeReadFailures depend on this.
            transport_.requests.push_back({drive_, code, {input.begin(), input.end()}});
            const FakeDrive& drive = *transport_.drives[drive_];
            if (code == drive.refusedCode) {
                return {};
            }
            std::vector<uint8_t> reply;
            if (code == SMART_GET_VERSION) {
                if (!drive.versionAnswers) {
                    return {};
                }
                reply.assign(24, 0);
                reply[0] = 1;
            } else {
                // Byte 10 of SENDCMDINPARAMS is the command register, after a 4-byte size and six
                // other registers, and 0xEC is the ATA command IDENTIFY DEVICE. The size test
                // guards the index, as the input may be shorter.
                const bool identifyCommand = input.size() > 10 && input[10] == 0xEC;
                if (identifyCommand && !drive.identifyAnswers) {
                    return {};
                }
                const uint32_t dataBytes = code == SMART_RCV_DRIVE_DATA ? 512 : 0;
                // The reply follows SENDCMDOUTPARAMS: a 16-byte header that starts with the data
                // length, low byte first, and then the data. For 512 bytes the header starts 0x00,
                // 0x02 and the whole reply is 528 bytes; a command without data gets the header
                // alone.
                reply.assign(16, 0);
                reply[0] = static_cast<uint8_t>(dataBytes);
                reply[1] = static_cast<uint8_t>(dataBytes >> 8);
                if (dataBytes != 0) {
                    const auto& data = identifyCommand ? drive.identify : drive.sector;
                    reply.insert(reply.end(), data.begin(), data.end());
                }
            }
            if (drive.cutReplyTo) {
                // The minimum keeps resize() from lengthening a reply that is already shorter than
                // the cut.
                reply.resize(std::min(reply.size(), *drive.cutReplyTo));
            }
            const size_t stored = std::min(reply.size(), output.size());
            std::copy_n(reply.begin(), stored, output.begin());
            // Without a claimed length the true number of stored bytes is reported, which can be
            // less than the reply when the buffer is small.
            return {true, drive.claimedReturned.value_or(static_cast<uint32_t>(stored)), 0};
        }

      private:
        FakeTransport& transport_;
        int drive_;
    };
};

struct Enumeration {
    bool result;
    int32_t count;
    std::vector<uint8_t> slots;
};

Enumeration enumerate(FakeTransport& transport) {
    // The start values show what the call left alone: a count of 99 and six slots of 512 bytes
    // filled with 0xEE, which no fake drive uses as its identify byte.
    Enumeration e{false, 99, std::vector<uint8_t>(3072, 0xEE)};
    e.result = enumerateDisks(transport, e.count, e.slots);
    // Checked here so that each enumeration, whatever its result, must have closed its drives and
    // held no two open together.
    EXPECT_EQ(transport.openNow, 0);
    EXPECT_LE(transport.mostOpenAtOnce, 1);
    return e;
}

TEST(DiskOperations, EnumerationFillsOneSlotPerAnsweringDriveInOrder) {
    struct Case {
        const char* what;
        std::vector<int> present;
        std::vector<int> silent;    // present but not answering IDENTIFY
        std::vector<int> refusing;  // present but refusing the version request
        std::vector<int> cutShort;  // answering IDENTIFY with one byte too few
        bool result;
        std::vector<int> slots;  // the drive whose data each filled slot holds
        std::vector<std::string> events;
    };
    // A missing drive ends the list with success, while a refused version request ends it with
    // failure but keeps the slots filled so far. A drive that opens but fails IDENTIFY takes no
    // slot, so later drives move up: with drive 1 cut short, drive 2 lands in slot 1. With six
    // drives present no seventh open is tried, hence no missing event.
    const Case cases[] = {
        {"two disks",
         {0, 1},
         {},
         {},
         {},
         true,
         {0, 1},
         {"open 0", "close 0", "open 1", "close 1", "missing 2"}},
        {"no disks", {}, {}, {}, {}, true, {}, {"missing 0"}},
        {"gap ends the list", {0, 2}, {}, {}, {}, true, {0}, {"open 0", "close 0", "missing 1"}},
        {"silent drive skipped",
         {0, 1},
         {0},
         {},
         {},
         true,
         {1},
         {"open 0", "close 0", "open 1", "close 1", "missing 2"}},
        {"short identify skipped",
         {0, 1, 2},
         {},
         {},
         {1},
         true,
         {0, 2},
         {"open 0", "close 0", "open 1", "close 1", "open 2", "close 2", "missing 3"}},
        {"all six",
         {0, 1, 2, 3, 4, 5},
         {},
         {},
         {},
         true,
         {0, 1, 2, 3, 4, 5},
         {"open 0", "close 0", "open 1", "close 1", "open 2", "close 2", "open 3", "close 3",
          "open 4", "close 4", "open 5", "close 5"}},
        {"refused version",
         {0, 1, 2},
         {},
         {1},
         {},
         false,
         {0},
         {"open 0", "close 0", "open 1", "close 1"}},
        {"refused version after a silent drive",
         {0, 1},
         {0},
         {1},
         {},
         false,
         {},
         {"open 0", "close 0", "open 1", "close 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeTransport transport;
        for (const int n : c.present) {
            transport.drives[n].emplace(n);
        }
        for (const int n : c.silent) {
            transport.drives[n]->identifyAnswers = false;
        }
        for (const int n : c.refusing) {
            transport.drives[n]->versionAnswers = false;
        }
        for (const int n : c.cutShort) {
            // One byte less than the 16 header bytes and 512 data bytes of a full identify reply.
            // The 24-byte version reply is below the cut and stays whole, so only IDENTIFY is
            // affected.
            transport.drives[n]->cutReplyTo = 527;
        }
        const Enumeration e = enumerate(transport);
        EXPECT_EQ(e.result, c.result);
        ASSERT_EQ(e.count, static_cast<int32_t>(c.slots.size()));
        for (size_t slot = 0; slot < 6; ++slot) {
            // Slots past the count must still hold 0xEE, so a skipped drive may not leave part of
            // its data behind.
            const uint8_t expected =
                slot < c.slots.size() ? static_cast<uint8_t>(0x40 + c.slots[slot]) : 0xEE;
            const auto begin = e.slots.begin() + static_cast<ptrdiff_t>(slot * 512);
            EXPECT_TRUE(std::all_of(begin, begin + 512, [&](uint8_t b) { return b == expected; }))
                << "slot " << slot;
        }
        EXPECT_EQ(transport.events, c.events);
    }
}

TEST(DiskOperations, EnumerationSendsVersionThenIdentifyToEachDrive) {
    FakeTransport transport;
    transport.drives[0].emplace(0);
    transport.drives[1].emplace(1);
    enumerate(transport);
    // Must be an assertion that stops the test, because the loop indexes requests: drive 1 uses
    // entries 2 and 3.
    ASSERT_EQ(transport.requests.size(), 4u);
    for (int drive = 0; drive < 2; ++drive) {
        const Request& version = transport.requests[2 * drive];
        const Request& identify = transport.requests[2 * drive + 1];
        EXPECT_EQ(version.drive, drive);
        EXPECT_EQ(version.code, SMART_GET_VERSION);
        EXPECT_TRUE(version.input.empty());
        const auto expected = buildCommand(DiskCommand::kIdentify, drive);
        EXPECT_EQ(identify.code, expected.code);
        // With both end iterators given, std::equal also fails on different lengths, so extra or
        // absent input bytes are noticed.
        EXPECT_TRUE(std::equal(identify.input.begin(), identify.input.end(), expected.input.begin(),
                               expected.input.end()));
    }
}

// A drive that claims to have returned far more than the buffer it was given is held to the
// buffer; one that returns too little is skipped.
TEST(DiskOperations, ReturnedLengthsAreNeverTrustedPastTheBuffer) {
    FakeTransport transport;
    transport.drives[0].emplace(0);
    transport.drives[0]->claimedReturned = 0x7FFFFFFF;
    transport.drives[1].emplace(1);
    // 100 covers the 24-byte version reply but not the 528 bytes of an identify reply, so drive 1
    // passes the first request and is skipped at the second.
    transport.drives[1]->claimedReturned = 100;
    const Enumeration e = enumerate(transport);
    EXPECT_TRUE(e.result);
    EXPECT_EQ(e.count, 1);
    EXPECT_EQ(e.slots[0], 0x40);
    // Slot 1 starts at byte 512 and stays untouched, because the skipped drive stored nothing.
    EXPECT_EQ(e.slots[512], 0xEE);

    // The attribute read meets the same two claims: the huge one still finds the entry, the short
    // one gives no value.
    EXPECT_TRUE(readSmartAttribute(transport, 0, 194).has_value());
    EXPECT_FALSE(readSmartAttribute(transport, 1, 194).has_value());
}

TEST(DiskOperations, AttributeReadSendsVersionEnableAndReadThenCloses) {
    FakeTransport transport;
    transport.drives[3].emplace(3);
    const std::optional<AttributeEntry> entry = readSmartAttribute(transport, 3, 194);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ((*entry)[0], 194);
    // Byte 5 of the entry is 30 plus the drive number, so 33 shows that drive 3 answered.
    EXPECT_EQ((*entry)[5], 33);
    EXPECT_EQ(transport.events, (std::vector<std::string>{"open 3", "close 3"}));
    ASSERT_EQ(transport.requests.size(), 3u);
    EXPECT_EQ(transport.requests[0].code, SMART_GET_VERSION);
    const DiskCommand commands[] = {DiskCommand::kEnableSmart, DiskCommand::kReadAttributes};
    for (int i = 0; i < 2; ++i) {
        const auto expected = buildCommand(commands[i], 3);
        EXPECT_EQ(transport.requests[1 + i].code, expected.code);
        EXPECT_TRUE(std::equal(transport.requests[1 + i].input.begin(),
                               transport.requests[1 + i].input.end(), expected.input.begin(),
                               expected.input.end()));
    }
}

TEST(DiskOperations, AttributeReadFailures) {
    struct Case {
        const char* what;
        int32_t drive;
        int32_t attribute;
        uint32_t refusedCode;
        size_t requests;  // requests sent before giving up
    };
    // The request count shows how far the sequence of version, enable and read got before it
    // stopped. Attribute 194 + 256 = 450 has 194 as its low byte, which the sector does hold, so
    // the case fails if the number is cut to a byte before the search.
    const Case cases[] = {
        {"version refused", 0, 194, SMART_GET_VERSION, 1},
        {"enable refused", 0, 194, SMART_SEND_DRIVE_COMMAND, 2},
        {"read refused", 0, 194, SMART_RCV_DRIVE_DATA, 3},
        {"attribute absent", 0, 5, 0, 3},
        {"attribute above 255", 0, 194 + 256, 0, 3},
        {"drive absent", 1, 194, 0, 0},
        {"drive 6", 6, 194, 0, 0},
        {"drive -1", -1, 194, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeTransport transport;
        transport.drives[0].emplace(0);
        transport.drives[0]->refusedCode = c.refusedCode;
        EXPECT_FALSE(readSmartAttribute(transport, c.drive, c.attribute).has_value());
        EXPECT_EQ(transport.requests.size(), c.requests);
        EXPECT_EQ(transport.openNow, 0);
        // Numbers outside 0 to 5 must be turned away before any open is tried. Drive 1 is in range
        // but not there, so it does leave a missing event and is left out of this check.
        if (c.drive < 0 || c.drive > 5) {
            EXPECT_TRUE(transport.events.empty());
        }
    }
}

}  // namespace
