// The disk exports of libkbio against the simulated disks: enumeration with gaps, silent and
// refusing drives; attribute lookup; the command blocks the disks receive; calls from two threads.
#include <algorithm>
#include <array>
#include <barrier>
#include <map>
#include <numeric>
#include <thread>

#include "kbio_api.h"
#include "simulated_board_fixture.h"

namespace {

using sentrim::testing::SimulatedBoard;

// Buffers are filled with this value before a call, so a byte that still holds it afterwards was
// left alone. Being nonzero, it also exposes a buffer that was merely cleared.
constexpr uint8_t kUntouched = 0xE5;

class KbioSmart : public SimulatedBoard {
  protected:
    // Both numbers start at -1, which no test expects, so a call that forgets to set the count is
    // noticed. The slots hold six drives of 512 bytes, the 3072 bytes that the helpers below take.
    struct Enumeration {
        int32_t result = -1;
        int32_t count = -1;
        std::array<uint8_t, 6 * 512> slots;
    };

    static Enumeration enumerate() {
        Enumeration e;
        e.slots.fill(kUntouched);
        e.result = KBIO_EnumHdd(&e.count, e.slots.data());
        return e;
    }

    // The models of the present drives by drive number, as the simulator lists them.
    std::map<int, std::string> listedModels() {
        std::map<int, std::string> models;
        const auto lines = control_->command("disk list");
        // A failed command is recorded but does not stop the function: the loop then runs over an
        // empty list and the caller gets an empty map.
        EXPECT_TRUE(lines.has_value()) << control_->error();
        for (const std::string& line : lines.value_or(std::vector<std::string>{})) {
            // A model may contain spaces, so it is cut out between the two markers and not at the
            // next space. The 7 is the length of " model=", and stoi reads the drive number that
            // starts the line and stops at the first character that is not a digit.
            const size_t model = line.find(" model=");
            const size_t end = line.find(" temperature=");
            if (model != std::string::npos && end != std::string::npos) {
                models[std::stoi(line)] = line.substr(model + 7, end - model - 7);
            }
        }
        return models;
    }

    SmartAttributeEntry untouchedEntry() {
        SmartAttributeEntry entry;
        std::fill(std::begin(entry.bytes), std::end(entry.bytes), kUntouched);
        return entry;
    }
};

// The model text of an identify block: words 27-46, first character in each word's high byte.
std::string modelOf(const uint8_t* identify) {
    // Word 27 starts at byte 54, and 20 words hold 40 characters. Each pair is stored swapped, so
    // "AB" lies in memory as B, A; reading byte i + 1 before byte i restores the order.
    std::string model;
    for (int i = 0; i < 40; i += 2) {
        model += static_cast<char>(identify[54 + i + 1]);
        model += static_cast<char>(identify[54 + i]);
    }
    // Drops the padding spaces at the end. For a model of spaces only, the search returns npos,
    // which wraps to 0 when 1 is added, so the result is an empty string.
    return model.substr(0, model.find_last_not_of(' ') + 1);
}

const uint8_t* slot(const std::array<uint8_t, 3072>& slots, int index) {
    return slots.data() + 512 * index;
}

// Checks from slot `from` to the end, so passing the drive count covers the unused slots. With all
// six in use the range is empty and the answer is true.
bool untouched(const std::array<uint8_t, 3072>& slots, int from) {
    return std::all_of(slots.begin() + 512 * from, slots.end(),
                       [](uint8_t b) { return b == kUntouched; });
}

std::vector<uint8_t> block(std::initializer_list<uint8_t> head) {
    // The parentheses matter: braces would make a vector of the two bytes 32 and 0. The head may
    // hold at most 32 bytes, as the copy does not check its length.
    std::vector<uint8_t> bytes(32, 0);
    std::copy(head.begin(), head.end(), bytes.begin());
    return bytes;
}

std::vector<uint8_t> bytesOf(const SmartAttributeEntry& entry) {
    return {std::begin(entry.bytes), std::end(entry.bytes)};
}

TEST_F(KbioSmart, DefaultBoardListsItsTwoDisksWithTheirIdentifyData) {
    const auto models = listedModels();
    ASSERT_EQ(models.size(), 2u);
    const Enumeration e = enumerate();
    EXPECT_EQ(e.result, 1);
    ASSERT_EQ(e.count, 2);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const uint8_t* identify = slot(e.slots, i);
        EXPECT_EQ(modelOf(identify), models.at(i));
        EXPECT_EQ(identify[82 * 2] & 1, 1);  // SMART supported
        EXPECT_EQ(identify[85 * 2] & 1, 1);  // SMART enabled
        EXPECT_EQ(identify[510], 0xA5);      // integrity word: all 512 bytes sum to 0
        // The 0u start makes the sum an unsigned int. Started from a byte, it would wrap on the
        // way; 512 bytes can add up to 130560.
        EXPECT_EQ(std::accumulate(identify, identify + 512, 0u) % 256, 0u);
    }
    // Different models are what makes the comparison above meaningful: with equal ones, swapped
    // slots would pass.
    EXPECT_NE(modelOf(slot(e.slots, 0)), modelOf(slot(e.slots, 1)));
    EXPECT_TRUE(untouched(e.slots, 2));
}

TEST_F(KbioSmart, EnumerationSendsVersionThenIdentifyToEachDriveUntilOneIsMissing) {
    takeLog();
    ASSERT_EQ(enumerate().count, 2);
    const auto log = takeLog();
    // Two entries for each present drive, so drive n has its version request at 2n and its
    // identify at 2n + 1. The search for drive 2 ends the enumeration without leaving an entry.
    ASSERT_EQ(log.size(), 4u);
    for (int drive = 0; drive < 2; ++drive) {
        SCOPED_TRACE(drive);
        const auto& version = log[2 * drive];
        const auto& identify = log[2 * drive + 1];
        EXPECT_EQ(version.device, "PhysicalDrive" + std::to_string(drive));
        EXPECT_EQ(version.code, SMART_GET_VERSION);
        EXPECT_TRUE(version.input.empty());
        EXPECT_EQ(identify.device, version.device);
        EXPECT_EQ(identify.code, SMART_RCV_DRIVE_DATA);
        const uint8_t driveHead = drive == 0 ? 0xA0 : 0xB0;
        // The block opens with the reply buffer size, 00 02 00 00 for 512 bytes, low byte first.
        // The drive registers follow, ending in the drive/head byte, whose bit 4 selects drive 1,
        // and the command 0xEC, IDENTIFY DEVICE. After a reserved byte comes the drive number.
        EXPECT_EQ(identify.input, block({0x00, 0x02, 0, 0, 0, 1, 1, 0, 0, driveHead, 0xEC, 0,
                                         static_cast<uint8_t>(drive)}));
    }
}

TEST_F(KbioSmart, EnumerationCases) {
    struct Case {
        const char* what;
        std::vector<std::string> commands;
        int32_t result;
        std::vector<int> drives;  // the drive whose identify data each slot holds
    };
    // Three situations must stay apart. An absent drive ends the list with success, so drive 2
    // behind a gap is not reported. A silent identify skips that drive and leaves no hole: drive 1
    // moves into slot 0. A refused version request ends the call with 0, yet the drives found
    // before it stay counted and filled.
    const Case cases[] = {
        {"drive 1 absent, drive 2 present", {"disk add 2", "disk remove 1"}, 1, {0}},
        {"drive 0 silent", {"disk identify 0 silent"}, 1, {1}},
        {"all six drives",
         {"disk add 2", "disk add 3", "disk add 4 SIX DRIVE TEST DISK", "disk add 5"},
         1,
         {0, 1, 2, 3, 4, 5}},
        {"drive 1 refuses the version request", {"disk add 2", "disk version 1 refuse"}, 0, {0}},
        {"drive 0 refuses the version request", {"disk version 0 refuse"}, 0, {}},
        {"no drives", {"disk remove 0", "disk remove 1"}, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& command : c.commands) {
            // The loop variable hides the fixture's method of the same name, hence the this->.
            this->command(command);
        }
        // Taken after the case's commands, so that it includes the drives they add; the models are
        // looked up by drive number, not by slot.
        const auto models = listedModels();
        const Enumeration e = enumerate();
        EXPECT_EQ(e.result, c.result);
        ASSERT_EQ(e.count, static_cast<int32_t>(c.drives.size()));
        for (size_t i = 0; i < c.drives.size(); ++i) {
            EXPECT_EQ(modelOf(slot(e.slots, static_cast<int>(i))), models.at(c.drives[i]));
        }
        EXPECT_TRUE(untouched(e.slots, e.count));
        // Back to the default board: drives 0 and 1 answering, nothing else.
        for (int drive = 0; drive < 6; ++drive) {
            // Drives 0 and 1 are removed as well, because a case may have left them silent or
            // refusing; adding them again restores answering drives. The result is not checked,
            // since some of the six numbers may have no drive.
            control_->command("disk remove " + std::to_string(drive));
        }
        command("disk add 0");
        command("disk add 1");
    }
}

TEST_F(KbioSmart, AddedModelTextReachesTheIdentifyData) {
    command("disk remove 1");
    command("disk add 1 ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-+.X");  // 40 characters
    const Enumeration e = enumerate();
    ASSERT_EQ(e.count, 2);
    // The text fills the whole field, so there is no padding to trim. Neighbouring characters
    // differ throughout, so a missed byte swap would show at once, starting with "BA".
    EXPECT_EQ(modelOf(slot(e.slots, 1)), "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-+.X");
}

TEST_F(KbioSmart, TemperatureIsTheFirstRawByteOfAttribute194) {
    struct Case {
        int32_t drive;
        const char* command;
        uint8_t celsius;
    };
    // A null command keeps the default temperature of the drive. 200 lies above 127 and would turn
    // negative if the raw byte were handled as signed.
    const Case cases[] = {{0, nullptr, 35},
                          {1, nullptr, 38},
                          {0, "disk temperature 0 47", 47},
                          {1, "disk temperature 1 200", 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.celsius);
        if (c.command != nullptr) {
            command(c.command);
        }
        SmartAttributeEntry entry = untouchedEntry();
        ASSERT_EQ(KBIO_GetSmartAttribute(c.drive, 194, &entry), 1);
        EXPECT_EQ(entry.bytes[0], 194);
        EXPECT_EQ(entry.bytes[5], c.celsius);
    }
}

TEST_F(KbioSmart, AttributeReadSendsVersionEnableAndReadCommandBlocks) {
    for (const int drive : {0, 1}) {
        SCOPED_TRACE(drive);
        takeLog();
        SmartAttributeEntry entry = untouchedEntry();
        ASSERT_EQ(KBIO_GetSmartAttribute(drive, 194, &entry), 1);
        const auto log = takeLog();
        ASSERT_EQ(log.size(), 3u);
        const std::string device = "PhysicalDrive" + std::to_string(drive);
        const uint8_t driveHead = drive == 0 ? 0xA0 : 0xB0;
        const auto number = static_cast<uint8_t>(drive);
        EXPECT_EQ(log[0].device, device);
        EXPECT_EQ(log[0].code, SMART_GET_VERSION);
        EXPECT_TRUE(log[0].input.empty());
        EXPECT_EQ(log[1].device, device);
        EXPECT_EQ(log[1].code, SMART_SEND_DRIVE_COMMAND);
        // Feature 0xD8 of the SMART command 0xB0 enables SMART, and 0x4F, 0xC2 is the signature
        // the command requires in the cylinder registers. The buffer size is 0 because no data
        // comes back. For drive 1 the drive/head byte is 0xB0 too, next to the command byte of the
        // same value.
        EXPECT_EQ(log[1].input,
                  block({0, 0, 0, 0, 0xD8, 1, 1, 0x4F, 0xC2, driveHead, 0xB0, 0, number}));
        EXPECT_EQ(log[2].device, device);
        EXPECT_EQ(log[2].code, SMART_RCV_DRIVE_DATA);
        // The same registers with feature 0xD0, which reads the attribute data, and a buffer size
        // of 512 for the sector that returns.
        EXPECT_EQ(log[2].input,
                  block({0x00, 0x02, 0, 0, 0xD0, 1, 1, 0x4F, 0xC2, driveHead, 0xB0, 0, number}));
    }
}

TEST_F(KbioSmart, FirstMatchingEntryWinsAndMissesLeaveTheEntryAlone) {
    // Entries: 1, 9, 194 (third; raw 0x1E0029), 194 again, an empty entry, 5; the rest empty.
    command(
        "disk attributes 0 1:100:100:0:15 9:98:98:4660:50 194:65:50:1966121:34 194:70:70:99 "
        "0:0:0:0 5:100:100:0:51");
    struct Case {
        int32_t attribute;
        int32_t result;
        std::vector<uint8_t> entry;  // empty: the entry must stay untouched
    };
    // Raw values are laid out low byte first from byte 5: 4660 is 0x1234 and appears as 34 12.
    // Attribute 0 matches the empty entry and returns twelve zeros. 256 and 450 must miss: cut to
    // one byte they would become 0 and 194 and find entries.
    const Case cases[] = {
        {194, 1, {194, 34, 0, 65, 50, 0x29, 0x00, 0x1E, 0, 0, 0, 0}},
        {9, 1, {9, 50, 0, 98, 98, 0x34, 0x12, 0, 0, 0, 0, 0}},
        {0, 1, std::vector<uint8_t>(12, 0)},
        {5, 1, {5, 51, 0, 100, 100, 0, 0, 0, 0, 0, 0, 0}},
        {197, 0, {}},
        {256, 0, {}},
        {194 + 256, 0, {}},
        {-1, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attribute);
        SmartAttributeEntry entry = untouchedEntry();
        EXPECT_EQ(KBIO_GetSmartAttribute(0, c.attribute, &entry), c.result);
        EXPECT_EQ(bytesOf(entry), c.result == 1 ? c.entry : bytesOf(untouchedEntry()));
    }
}

TEST_F(KbioSmart, AttributeReadFailures) {
    struct Case {
        const char* what;
        std::vector<std::string> commands;
        int32_t drive;
        size_t requests;  // requests the drives received
    };
    // The request count shows how far each call got: 0 when no drive is reached, 1 after the
    // version, 2 after the enable, 3 after the read. Order matters, as settings are not reset
    // between cases. The version refusal stays on drive 0, so the later cases use drive 1, where
    // "once" uses up each refusal within its own case.
    const Case cases[] = {
        {"drive 6", {}, 6, 0},
        {"drive -1", {}, -1, 0},
        {"drive absent", {}, 2, 0},
        {"version refused", {"disk version 0 refuse"}, 0, 1},
        {"enable refused", {"refuse PhysicalDrive1 0x7C084 once"}, 1, 2},
        {"read refused", {"refuse PhysicalDrive1 0x7C088 once"}, 1, 3},
        {"no attribute table", {"disk attributes 1"}, 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& command : c.commands) {
            this->command(command);
        }
        // Clears whatever was logged earlier, so only the requests of the call below are counted.
        takeLog();
        SmartAttributeEntry entry = untouchedEntry();
        EXPECT_EQ(KBIO_GetSmartAttribute(c.drive, 194, &entry), 0);
        EXPECT_EQ(bytesOf(entry), bytesOf(untouchedEntry()));
        EXPECT_EQ(takeLog().size(), c.requests);
    }
}

TEST_F(KbioSmart, SilentIdentifyStillAnswersSmart) {
    command("disk identify 0 silent");
    SmartAttributeEntry entry = untouchedEntry();
    // Enumeration leaves this drive out, but the attribute read sends version, enable and read
    // requests and never an identify, so it still succeeds.
    EXPECT_EQ(KBIO_GetSmartAttribute(0, 194, &entry), 1);
    EXPECT_EQ(entry.bytes[5], 35);
}

TEST_F(KbioSmart, NullArgumentsFailWithoutTouchingAnything) {
    takeLog();
    int32_t count = 7;
    std::array<uint8_t, 3072> slots;
    slots.fill(kUntouched);
    EXPECT_EQ(KBIO_EnumHdd(nullptr, slots.data()), 0);
    EXPECT_EQ(KBIO_EnumHdd(&count, nullptr), 0);
    EXPECT_EQ(KBIO_GetSmartAttribute(0, 194, nullptr), 0);
    EXPECT_EQ(count, 7);
    EXPECT_TRUE(untouched(slots, 0));
    // An empty log shows that the arguments are checked before the first request, not after a
    // drive has already been asked.
    EXPECT_TRUE(takeLog().empty());
}

// The monitor enumerates on its UI thread while its worker reads temperatures.
TEST_F(KbioSmart, EnumerationAndAttributeReadsFromTwoThreadsAtOnce) {
    constexpr int kRounds = 60;
    std::barrier start(2);
    // Each vector is filled by one thread and read only after both joins, so neither needs a lock.
    std::vector<int32_t> counts;
    std::vector<int> temperatures;
    std::thread ui([&] {
        start.arrive_and_wait();
        for (int i = 0; i < kRounds; ++i) {
            counts.push_back(enumerate().count);
        }
    });
    std::thread worker([&] {
        start.arrive_and_wait();
        for (int i = 0; i < kRounds; ++i) {
            SmartAttributeEntry entry = untouchedEntry();
            // A failed read is stored as -1, which can match neither expected temperature.
            // Switching drives on each round, with 35 on drive 0 and 38 on drive 1, would reveal a
            // reply that reached the wrong call.
            temperatures.push_back(KBIO_GetSmartAttribute(i % 2, 194, &entry) == 1 ? entry.bytes[5]
                                                                                   : -1);
        }
    });
    ui.join();
    worker.join();
    // Every round must find exactly two drives; a single enumeration disturbed by the other thread
    // lowers this count.
    EXPECT_EQ(std::count(counts.begin(), counts.end(), 2), kRounds);
    for (int i = 0; i < kRounds; ++i) {
        ASSERT_EQ(temperatures[i], i % 2 == 0 ? 35 : 38) << i;
    }
}

TEST(KbioSmartWithoutSimulator, NoDrivesMeansAnEmptyListAndNoAttribute) {
    sentrim::testing::BoardsimProcess root;  // no simulator started
    int32_t count = 7;
    std::array<uint8_t, 3072> slots{};
    // Finding no drive is a valid, empty result here: the call returns 1 and sets the count to 0.
    // The attribute read needs its drive, so the same situation makes it fail with 0.
    EXPECT_EQ(KBIO_EnumHdd(&count, slots.data()), 1);
    EXPECT_EQ(count, 0);
    SmartAttributeEntry entry{};
    EXPECT_EQ(KBIO_GetSmartAttribute(0, 194, &entry), 0);
}

}  // namespace
