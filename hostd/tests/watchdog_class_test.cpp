// Which device may back DUZI1, found without opening anything: the watchdog class in sysfs, the
// check of a configured path, the configuration key and what --list shows.
#include "watchdog_class.h"

#include <gtest/gtest.h>

#include <string>

#include "device_listing.h"
#include "fake_watchdog_device.h"
#include "host_config.h"
#include "hwmon_fixture.h"
#include "hwmon_sensors.h"
#include "temporary_directory.h"

namespace sentrim::hostd {
namespace {

using testing::writeSysfsFile;

// Lays out one device's directory under the given root, one attribute per file and each value
// ending in a newline. The range 1 to 600 and the time-out 30 are fixed here, and the expectations
// of the scan and listing tests repeat them, so a change here must be made there too.
void writeWatchdog(const std::string& sysfs, const std::string& name, const std::string& dev,
                   const std::string& identity, const std::string& nowayout = "0") {
    const std::string base = "class/watchdog/" + name + "/";
    writeSysfsFile(sysfs, base + "dev", dev + "\n");
    writeSysfsFile(sysfs, base + "identity", identity + "\n");
    writeSysfsFile(sysfs, base + "min_timeout", "1\n");
    writeSysfsFile(sysfs, base + "max_timeout", "600\n");
    writeSysfsFile(sysfs, base + "timeout", "30\n");
    writeSysfsFile(sysfs, base + "nowayout", nowayout + "\n");
}

// Each test gets its own tree with two complete devices and one incomplete one. The two differ in
// nowayout, so both values of that flag are covered.
class WatchdogClass : public ::testing::Test {
  protected:
    void SetUp() override {
        writeWatchdog(sysfs_.path(), "watchdog0", "248:0", "Fake Watchdog");
        writeWatchdog(sysfs_.path(), "watchdog1", "248:1", "Other Watchdog", "1");
        // Only an identity is written, so the scan has to drop the entry for its missing device
        // number.
        writeSysfsFile(sysfs_.path(), "class/watchdog/watchdog2/identity", "no dev file\n");
    }
    sentrim::testing::TemporaryDirectory sysfs_;
};

TEST_F(WatchdogClass, ListsTheDevicesWithTheirIdentityAndRange) {
    const std::vector<WatchdogClassEntry> all = scanWatchdogClass(sysfs_.path());
    // Must stop the test on a mismatch, because the lines below index the vector. They also rely
    // on watchdog0 coming before watchdog1.
    ASSERT_EQ(all.size(), 2u);  // watchdog2 has no device number
    EXPECT_EQ(all[0].name, "watchdog0");
    // The text "248:0" in the dev file has to come back as major 248, minor 0.
    EXPECT_EQ(all[0].device, makedev(248, 0));
    EXPECT_EQ(all[0].identity, "Fake Watchdog");
    EXPECT_EQ(all[0].minTimeout, 1);
    EXPECT_EQ(all[0].maxTimeout, 600);
    EXPECT_EQ(all[0].timeout, 30);
    EXPECT_FALSE(all[0].nowayout);
    EXPECT_TRUE(all[1].nowayout);
    // A root that does not exist gives an empty list, not a failure.
    EXPECT_TRUE(scanWatchdogClass(sysfs_.file("missing")).empty());
}

TEST_F(WatchdogClass, APathMustBeACharacterDeviceOfTheClassAndIsNeverOpened) {
    struct Case {
        const char* what;
        mode_t mode;
        dev_t number;
        const char* found;    // the entry's name, or null
        const char* message;  // part of the error
    };
    // The link and the block device carry the number of a real class entry, 248:0, so only their
    // file type can refuse them. The last row is the reverse: a character device whose number
    // 10:130 no entry has.
    const Case cases[] = {
        {"the class's device", S_IFCHR | 0600, makedev(248, 0), "watchdog0", nullptr},
        {"a link", S_IFLNK | 0777, makedev(248, 0), nullptr, "symbolic link"},
        {"a block device", S_IFBLK | 0600, makedev(248, 0), nullptr, "not a character device"},
        {"a regular file", S_IFREG | 0600, 0, nullptr, "not a character device"},
        {"the legacy misc device", S_IFCHR | 0600, makedev(10, 130), nullptr,
         "not a device of the watchdog class"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        // A new fake for every row keeps the recorded calls to that row's own.
        FakeWatchdogDevice device;
        device.pathMode = row.mode;
        device.pathNumber = row.number;
        std::string error;
        const std::optional<WatchdogClassEntry> entry =
            checkWatchdogPath(device, "/dev/watchdog0", sysfs_.path(), error);
        // Comparing the whole call list proves that nothing was opened, even for the accepted
        // device. The call is lstat because stat would follow a link and hide it.
        EXPECT_EQ(device.calls, std::vector<std::string>{"lstat /dev/watchdog0"});
        if (row.found != nullptr) {
            ASSERT_TRUE(entry.has_value()) << error;
            EXPECT_EQ(entry->name, row.found);
        } else {
            EXPECT_FALSE(entry.has_value());
            EXPECT_NE(error.find(row.message), std::string::npos) << error;
        }
    }
}

TEST(WatchdogConfiguration, NamesAnAbsoluteDeviceAndIsAbsentByDefault) {
    HostConfig config;
    std::string error;
    ASSERT_TRUE(parseHostConfig("{}", config, error)) << error;
    EXPECT_FALSE(config.watchdog.has_value());
    ASSERT_TRUE(parseHostConfig(R"({"watchdog": "/dev/watchdog1"})", config, error)) << error;
    EXPECT_EQ(config.watchdog, "/dev/watchdog1");
    // A relative name, an empty string, a number and a boolean are all refused, and the error has
    // to name the key.
    for (const char* text : {R"({"watchdog": "watchdog1"})", R"({"watchdog": ""})",
                             R"({"watchdog": 1})", R"({"watchdog": true})"}) {
        EXPECT_FALSE(parseHostConfig(text, config, error)) << text;
        EXPECT_NE(error.find("watchdog"), std::string::npos) << error;
    }
}

TEST_F(WatchdogClass, TheListingShowsEveryDeviceAndTheConfiguredOne) {
    std::vector<std::string> problems;
    // The facts keep a pointer to this object, so it must outlive every listing made below.
    const HwmonSensors sensors(configuredMapping({}, HostConfig{}, problems));
    ListingFacts facts;
    // This root is only printed. The entries come from the temporary tree, so the expected text
    // stays free of its changing path.
    facts.sysfsRoot = "SYS";
    facts.sensors = &sensors;
    facts.watchdogs = scanWatchdogClass(sysfs_.path());
    const std::string devices =
        "Watchdog devices under SYS/class/watchdog:\n"
        "  watchdog0 \"Fake Watchdog\", time-out 1 to 600 s (now 30 s)\n"
        "  watchdog1 \"Other Watchdog\", time-out 1 to 600 s (now 30 s), nowayout\n";
    // Drops the sections before the watchdog part. If the heading were absent, substr would throw
    // and fail the test.
    const auto tail = [](const std::string& listing) {
        return listing.substr(listing.find("Watchdog devices"));
    };
    EXPECT_EQ(tail(deviceListing(facts)),
              devices + "Watchdog (DUZI1): none configured: DUZI1 is not served\n");
    facts.watchdogPath = "/dev/watchdog0";
    EXPECT_EQ(tail(deviceListing(facts)),
              devices + "Watchdog (DUZI1): /dev/watchdog0 (configured)\n");
    // The path set above stays in place, which shows that a problem takes precedence over it in
    // the last line.
    facts.watchdogProblem = "it is busy";
    EXPECT_EQ(tail(deviceListing(facts)),
              devices + "Watchdog (DUZI1): cannot be served: it is busy\n");
    facts.watchdogs.clear();
    EXPECT_NE(deviceListing(facts).find("class/watchdog:\n  none\n"), std::string::npos);
}

}  // namespace
}  // namespace sentrim::hostd
