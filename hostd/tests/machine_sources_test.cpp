// The machine's other sources: what requests are refused, the real-time clock through a fake
// reader, the PCI functions of this machine's own sysfs, the kernel's error reports, and the
// attribute files they are read from.
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "board.h"
#include "hwmon_fixture.h"
#include "kbio_api.h"
#include "kernel_error_watch.h"
#include "real_time_clock.h"
#include "refusing_sensors.h"
#include "request_permissions.h"
#include "sentrim/platform/byte_order.h"
#include "sentrim/platform/unix_socket.h"
#include "socket_group.h"
#include "sysfs_files.h"
#include "sysfs_pci.h"
#include "temporary_directory.h"

namespace sentrim::hostd {
namespace {

// Request input: little-endian 32-bit words.
std::vector<uint8_t> words(std::initializer_list<uint32_t> values) {
    // Four bytes go to each value, least significant first, so {0x80, 1} becomes 80 00 00 00 01 00
    // 00 00. An empty list gives an empty vector, and the loop then stores nothing.
    std::vector<uint8_t> bytes(values.size() * 4);
    uint8_t* at = bytes.data();
    for (const uint32_t value : values) {
        sentrim::platform::storeLe32(at, value);
        at += 4;
    }
    return bytes;
}

// One request with its expected outcome under two sets of permissions. True then false marks a
// request that a permission unlocks, true twice one that stays refused even with every permission,
// and false twice one that passes without any.
struct ScreenCase {
    uint32_t code;
    std::vector<uint8_t> input;
    bool refusedByDefault;
    bool refusedWhenAllowed;
};

class RequestScreen : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(RequestScreen, RefusesWhatChangesTheMachineUnlessAllowed) {
    const ScreenCase& row = GetParam();
    sentrim::board::DeviceRequest request;
    request.code = row.code;
    request.input = row.input;
    const Permissions everything{true, true, true, true, true};
    // The result is an optional: it holds a reply when the request is refused and is empty when
    // the request may go on. Default-constructed permissions must therefore refuse on their own.
    const auto byDefault = screenRequest(Permissions{}, "KBIODD", request);
    const auto allowed = screenRequest(everything, "KBIODD", request);
    EXPECT_EQ(byDefault.has_value(), row.refusedByDefault);
    EXPECT_EQ(allowed.has_value(), row.refusedWhenAllowed);
    // The status can be read only when there is a refusal, so rows that pass by default skip this
    // check.
    if (byDefault) {
        EXPECT_EQ(byDefault->status, kStatusNotPermitted);
    }
    // Only the driver's requests are screened.
    EXPECT_FALSE(screenRequest(Permissions{}, "PhysicalDrive0", request).has_value());
}

// The two PCI rows differ only in their last word: with 2 the request is refused even when
// everything is allowed, with 1 it passes by default. A screen that looked at the code alone would
// fail one of them.
INSTANTIATE_TEST_SUITE_P(
    Codes, RequestScreen,
    ::testing::Values(ScreenCase{IOCTL_KBIO_WRITE_PORT_BYTE, words({0x80, 1}), true, false},
                      ScreenCase{IOCTL_KBIO_WRITE_PORT_WORD, words({0x80, 1}), true, false},
                      ScreenCase{IOCTL_KBIO_WRITE_PORT_DWORD, words({0xCF8, 1}), true, false},
                      ScreenCase{IOCTL_KBIO_WRITE_CMOS, words({0x85, 0}), true, false},
                      ScreenCase{IOCTL_KBIO_EMERGENCY_POWER_OFF, {}, true, false},
                      ScreenCase{IOCTL_KBIO_ENABLE_POWER_MANAGEMENT, words({1}), true, false},
                      ScreenCase{IOCTL_KBIO_WRITE_PHYSICAL, words({0xF0000, 0}), true, false},
                      ScreenCase{IOCTL_KBIO_PCI_CONFIG, words({0, 0, 0, 4, 0, 0, 2}), true, true},
                      ScreenCase{IOCTL_KBIO_PCI_CONFIG, words({0, 0, 0, 4, 0, 0, 1}), false, false},
                      ScreenCase{IOCTL_KBIO_READ_CMOS, words({0}), false, false},
                      ScreenCase{IOCTL_KBIO_READ_PORT_BYTE, words({0x71}), false, false},
                      ScreenCase{IOCTL_KBIO_BIOS32_CALL, {}, false, false},
                      ScreenCase{IOCTL_KBIO_WRITE_NONPAGED, {}, false, false},
                      ScreenCase{IOCTL_KBIO_READ_THERMAL, words({1}), false, false}));

// Puts the tens in the high four bits and the units in the low four: 31 becomes 3 << 4 | 1 = 0x31.
// This holds for 0 to 99, so callers reduce a year to two digits first.
uint8_t bcd(int value) {
    return static_cast<uint8_t>((value / 10) << 4 | value % 10);
}

TEST(RealTimeClock, TheCmosClockShowsTheDevicesTimeAndTheSystemClockStandsIn) {
    std::tm fields{};
    // tm_year counts from 1900, so 2031 is stored as 131.
    fields.tm_year = 2031 - 1900;
    fields.tm_mon = 1;  // February
    fields.tm_mday = 3;
    fields.tm_hour = 4;
    fields.tm_min = 5;
    fields.tm_sec = 6;
    bool readable = true;
    // The lambda captures by reference, so clearing readable further down makes this same clock
    // lose its device without being built again.
    const sentrim::board::WallClock clock = realTimeClock([&]() -> std::optional<std::tm> {
        return readable ? std::optional(fields) : std::nullopt;
    });
    // timegm takes the fields as UTC, so the equality below holds only if the clock also reads the
    // device's fields as UTC, whatever the zone of the test machine.
    const time_t expected = ::timegm(&fields);
    EXPECT_EQ(std::chrono::system_clock::to_time_t(clock()), expected);

    // The board's CMOS shows it in BCD, broken down as local time.
    sentrim::board::BoardSources sources = sentrim::board::refusingSources();
    sources.realTimeClock = clock;
    sentrim::board::Board board({}, std::move(sources));
    std::tm local{};
    ::localtime_r(&expected, &local);
    EXPECT_EQ(board.cmos.read(0x00), bcd(local.tm_sec));
    EXPECT_EQ(board.cmos.read(0x02), bcd(local.tm_min));
    EXPECT_EQ(board.cmos.read(0x04), bcd(local.tm_hour));
    EXPECT_EQ(board.cmos.read(0x07), bcd(local.tm_mday));
    // 131 % 100 is 31, shown as 0x31, while the century is read from its own register, 0x32. The
    // date is early February, so no zone offset can move the local year away from 2031.
    EXPECT_EQ(board.cmos.read(0x09), bcd(local.tm_year % 100));
    EXPECT_EQ(board.cmos.read(0x32), bcd(20));
    EXPECT_FALSE(board.hasDisk(0));

    readable = false;
    const auto now = std::chrono::system_clock::now();
    // With the reader empty the clock must follow the system clock. The five seconds leave room
    // for the time that passes between the two readings.
    EXPECT_LT(std::chrono::abs(clock() - now), std::chrono::seconds(5));
}

TEST(RealTimeClock, AMissingDeviceReadsNothing) {
    // The first call makes the reader and the second runs it, so a missing device has to show as
    // an empty result from the reading.
    EXPECT_FALSE(deviceRtcReader("/nonexistent/rtc0")().has_value());
}

// An attribute is its file's first line; a number is that line as a decimal integer.
TEST(SysfsAttributes, AreTheFirstLineAndItsNumber) {
    struct Case {
        const char* what;
        std::string content;
        bool exists;
        // The two optionals keep a missing file apart from an empty one: the empty file gives the
        // text "", the missing file gives no text, and neither gives a number.
        std::optional<std::string> text;
        std::optional<int64_t> number;
    };
    // The 255 sevens left after the cut are still far more digits than a 64-bit integer holds, so
    // the text is returned but the number is not.
    const std::string longLine(300, '7');
    const std::vector<Case> cases = {
        {"a value and its newline", "42000\n", true, "42000", 42000},
        {"no newline", "-12", true, "-12", -12},
        {"only the first line counts", "1\n2\n", true, "1", 1},
        {"blanks around a number", "  5 \n", true, "  5 ", 5},
        {"a word", "enabled\n", true, "enabled", std::nullopt},
        {"an empty file", "", true, "", std::nullopt},
        {"a line past 255 bytes is cut there", longLine, true, longLine.substr(0, 255),
         std::nullopt},
        {"no file", "", false, std::nullopt, std::nullopt},
    };
    sentrim::testing::TemporaryDirectory dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file("attribute");
        // The rows share one path. Without the removal the last row, which expects no file, would
        // find the content of the row before it.
        std::filesystem::remove(path);
        if (c.exists) {
            // The stream is a temporary that closes at the end of the statement, so the content is
            // in the file before it is read below.
            std::ofstream(path, std::ios::binary) << c.content;
        }
        EXPECT_EQ(readAttributeText(path), c.text);
        EXPECT_EQ(readAttributeInteger(path), c.number);
    }
}

// A kept attribute file gives each reading as the file holds it then, and opens a file that
// appears later.
TEST(SysfsAttributes, AKeptFileIsReadAnewEachTime) {
    sentrim::testing::TemporaryDirectory dir;
    const std::string path = dir.file("fan1_input");
    // The object is made before its file exists, so a failed first opening must not be remembered
    // as final.
    AttributeFile file(path);
    EXPECT_EQ(file.readInteger(), std::nullopt) << "no file yet";
    std::ofstream(path) << "1200\n";
    EXPECT_EQ(file.readInteger(), 1200);
    std::ofstream(path, std::ios::trunc) << "-5\n";  // rewritten in place, as the kernel does
    EXPECT_EQ(file.readInteger(), -5);
    std::ofstream(path, std::ios::trunc) << "stopped\n";
    // A reading that is no number gives nothing, not the last good value, -5.
    EXPECT_EQ(file.readInteger(), std::nullopt);
}

// This machine's own PCI functions, read the way the daemon reads them, against their files.
TEST(SysfsPci, EveryFunctionReadsAsItsConfigFile) {
    const std::filesystem::path devices = "/sys/bus/pci/devices";
    if (!std::filesystem::exists(devices)) {
        GTEST_SKIP() << "no PCI functions in this machine's sysfs";
    }
    const sentrim::board::PciBus bus = readSysfsPci("/sys");
    size_t compared = 0;
    for (const auto& entry : std::filesystem::directory_iterator(devices)) {
        const std::string name = entry.path().filename().string();
        unsigned domain = 0, number = 0, device = 0, function = 0;
        // The four parts are hexadecimal: 0000:00:1f.3 gives domain 0, bus 0, device 0x1F,
        // function 3. Other domains are passed over because the bus is addressed by bus, device
        // and function alone.
        if (std::sscanf(name.c_str(), "%x:%x:%x.%x", &domain, &number, &device, &function) != 4 ||
            domain != 0) {
            continue;
        }
        std::ifstream file(entry.path() / "config", std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), {});
        if (bytes.empty()) {
            continue;
        }
        const auto b = static_cast<uint8_t>(number), d = static_cast<uint8_t>(device),
                   f = static_cast<uint8_t>(function);
        ASSERT_TRUE(bus.present(b, d, f)) << name;
        // The offset is passed as one byte, so the loop must stop at 256: a longer config file
        // would wrap round to offset 0. A shorter file is compared only as far as it goes.
        for (size_t offset = 0; offset < std::min<size_t>(bytes.size(), 256); ++offset) {
            ASSERT_EQ(bus.readConfig(b, d, f, static_cast<uint8_t>(offset), 1),
                      static_cast<uint8_t>(bytes[offset]))
                << name << " offset " << offset;
        }
        ++compared;
    }
    // The loop proves that the files are on the bus; the equal count proves that the bus holds no
    // function beyond them.
    EXPECT_EQ(compared, bus.functions().size());
    // Nothing is written through the bus: every write mask is clear.
    for (const auto& address : bus.functions()) {
        sentrim::board::PciBus copy = bus;
        const uint32_t before =
            copy.readConfig(address.bus, address.device, address.function, 4, 2);
        // Flipping all 16 bits, for example 0x0007 to 0xFFF8, means that a single writable bit
        // would show in the next reading. The write goes to a copy, so the bus being walked stays
        // as it was read.
        copy.writeConfig(address.bus, address.device, address.function, 4, ~before & 0xFFFF, 2);
        EXPECT_EQ(copy.readConfig(address.bus, address.device, address.function, 4, 2), before);
    }
}

TEST(SysfsPci, SkipsOtherDomainsAndNamesThatAreNoFunction) {
    sentrim::testing::TemporaryDirectory sysfs;
    testing::writeSysfsFile(sysfs.path(), "bus/pci/devices/0000:00:1f.3/config", "ABCD");
    testing::writeSysfsFile(sysfs.path(), "bus/pci/devices/0001:00:01.0/config", "EFGH");
    // A PCI device number has five bits, at most 0x1F, so 40 has the form of a function's name but
    // cannot be one.
    testing::writeSysfsFile(sysfs.path(), "bus/pci/devices/0000:00:40.0/config", "IJKL");
    testing::writeSysfsFile(sysfs.path(), "bus/pci/devices/junk/config", "MNOP");
    const sentrim::board::PciBus bus = readSysfsPci(sysfs.path());
    ASSERT_EQ(bus.functions().size(), 1u);
    // The first byte of the file is the lowest byte of the value: A, B, C, D are 0x41 to 0x44,
    // which gives 0x44434241.
    EXPECT_EQ(bus.readConfig(0, 0x1F, 3, 0, 4), 0x44434241u);
    EXPECT_EQ(bus.readConfig(0, 0x1F, 3, 8, 4), 0u);  // past what the file gave
}

TEST(KernelErrorWatch, RisingCountsAndAlarmsThatComeOnRaiseOneEventEach) {
    sentrim::testing::TemporaryDirectory sysfs;
    const std::string& root = sysfs.path();
    testing::writeSysfsFile(root, "devices/system/edac/mc/mc0/ce_count", "3");
    testing::writeSysfsFile(root, "devices/system/edac/mc/mc0/ue_count", "0");
    testing::writeSysfsFile(root, "devices/system/edac/mc/mc1/ce_count", "<dir>");
    // The fan's alarm is already on at the start, so the first check must take it as the standing
    // state and raise nothing for it.
    testing::writeHwmonTree(root, {{"hwmon0",
                                    "nct6775",
                                    {{"temp1_input", "71000"},
                                     {"temp1_alarm", "0"},
                                     {"fan1_input", "300"},
                                     {"fan1_alarm", "1"}}}});
    const std::vector<HwmonChip> chips = scanHwmon(root);
    SensorMapping mapping;
    // Events carry the sensor's number from this mapping, not the one in the file name: temp1 is
    // reported as thermal sensor 1, fan1 as fan 0.
    mapping[{sentrim::board::SensorKind::kThermal, 1}] = {.channel = chips[0].channels[0]};
    mapping[{sentrim::board::SensorKind::kFan, 0}] = {.channel = chips[0].channels[1]};
    const HwmonSensors sensors(mapping);
    KernelErrorWatch watch(root, sensors);
    EXPECT_EQ(watch.memoryControllers(), 2u);
    EXPECT_EQ(watch.alarmFiles(), 2u);

    EXPECT_TRUE(watch.check().empty());  // takes the counts and states as they stand
    EXPECT_TRUE(watch.check().empty());  // nothing changed

    using formats::errorEventWords;
    using formats::ErrorSource;
    // The count goes from 3 to 5, yet one event is expected: a rise is reported once per check,
    // not once per error counted.
    testing::writeSysfsFile(root, "devices/system/edac/mc/mc0/ce_count", "5");
    testing::writeSysfsFile(root, "devices/system/edac/mc/mc0/ue_count", "1");
    testing::writeSysfsFile(root, "class/hwmon/hwmon0/temp1_alarm", "1");
    // The last word of the temperature event is the reading in whole degrees: temp1_input holds
    // 71000 thousandths, which gives 71.
    const std::vector<formats::ErrorEventWords> expected = {
        errorEventWords(ErrorSource::kMemory, 0, 0), errorEventWords(ErrorSource::kMemory, 0, 1),
        errorEventWords(ErrorSource::kTemperature, 1, 71)};
    EXPECT_EQ(watch.check(), expected);
    EXPECT_TRUE(watch.check().empty());  // an alarm that stays on is not raised again

    testing::writeSysfsFile(root, "class/hwmon/hwmon0/fan1_alarm", "0");
    // This check has to see the alarm off. Without it the file would read 1 at two checks in a
    // row, and no new event would be due.
    EXPECT_TRUE(watch.check().empty());
    testing::writeSysfsFile(root, "class/hwmon/hwmon0/fan1_alarm", "1");
    EXPECT_EQ(watch.check(), std::vector{errorEventWords(ErrorSource::kFan, 0, 300)});
}

}  // namespace
}  // namespace sentrim::hostd

namespace sentrim::hostd {
namespace {

// lstat reports on a link itself and not on its target. The mask drops the file type but keeps the
// sticky bit, which the 01770 check needs; a path that cannot be read gives 0.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(SocketGroup, GivesTheSocketsAndFoldersToTheGroupAndNeverFollowsALink) {
    sentrim::testing::TemporaryDirectory root;
    ASSERT_EQ(::mkdir(root.file("dev").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(root.file("run").c_str(), 0700), 0);
    const int socket = sentrim::platform::listenUnixSocket(root.file("dev/KBIODD"));
    ASSERT_GE(socket, 0);
    // The mode a new socket file gets depends on the umask, so it is set here to make the later
    // change to 0660 certain to come from sharing.
    ASSERT_EQ(::chmod(root.file("dev/KBIODD").c_str(), 0600), 0);
    std::string error;
    EXPECT_FALSE(shareWithGroup(root.path(), "no-such-group-here", error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(modeOf(root.file("dev")), 0700u);  // nothing changed

    // The process's own group is used because an owner without root rights may give files only to
    // a group it belongs to.
    const std::string group = ::getgrgid(::getgid())->gr_name;
    ASSERT_TRUE(shareWithGroup(root.path(), group, error)) << error;
    EXPECT_EQ(modeOf(root.file("dev")), 0750u);
    // The sticky bit lets group members create files in the folder but keeps them from removing or
    // renaming those of others.
    EXPECT_EQ(modeOf(root.file("run")), 01770u);
    EXPECT_EQ(modeOf(root.file("dev/KBIODD")), 0660u);
    ::close(socket);

    // A link in the run folder's place is refused, and what it points at keeps its mode.
    ASSERT_EQ(::rmdir(root.file("run").c_str()), 0);
    ASSERT_EQ(::mkdir(root.file("elsewhere").c_str(), 0700), 0);
    ASSERT_EQ(::symlink(root.file("elsewhere").c_str(), root.file("run").c_str()), 0);
    EXPECT_FALSE(shareWithGroup(root.path(), group, error));
    // The folder is looked up by its real name, so a change made through the link would show here
    // as 01770.
    EXPECT_EQ(modeOf(root.file("elsewhere")), 0700u);
}

}  // namespace
}  // namespace sentrim::hostd
