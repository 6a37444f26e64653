// The board's plug-and-play listing: the identifiers each PCI function is listed with, the values
// written into the registry stand-in, a binding recorded under a device surviving the next start,
// and a listing that cannot be written stopping with a message.
#include "plug_and_play_listing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "sentrim/platform/registry.h"
#include "temporary_directory.h"

namespace sentrim::board {
namespace {

namespace fs = std::filesystem;
using sentrim::platform::Registry;
using Strings = std::vector<std::string>;

// Follows the board's PCI functions from the device list built in memory to the values stored
// under a registry root on disk. Each device gets a two-level key, its identifiers and then its
// place on the bus, as in the Ethernet key here. The first test compares the list itself, the
// second writes it twice and reads it back through a Registry on the same temporary root, and the
// third makes the write fail and looks at the message and at what was left on disk.
constexpr const char* kEthernetKey =
    "VEN_8086&DEV_10BD&SUBSYS_50448086&REV_02\\BUS_00&SLOT_19&FUNC_0";

TEST(PlugAndPlayListingTest, EveryFunctionIsListedWithItsIdentifiersMostSpecificFirst) {
    const std::vector<PlugAndPlayDevice> devices = plugAndPlayDevices(PciBus::standardBoard());
    Strings keys;
    for (const PlugAndPlayDevice& device : devices) {
        keys.push_back(device.key);
    }
    // The whole list is compared, so count and order matter too: devices come in the bus, device,
    // function order of PciBus::functions().
    EXPECT_EQ(keys, (Strings{
                        "VEN_8086&DEV_29C0&SUBSYS_50448086&REV_02\\BUS_00&SLOT_00&FUNC_0",
                        "VEN_8086&DEV_29C2&SUBSYS_50448086&REV_02\\BUS_00&SLOT_02&FUNC_0",
                        kEthernetKey,
                        "VEN_8086&DEV_2918&SUBSYS_50448086&REV_02\\BUS_00&SLOT_1F&FUNC_0",
                        "VEN_8086&DEV_2920&SUBSYS_50448086&REV_02\\BUS_00&SLOT_1F&FUNC_2",
                        "VEN_8086&DEV_2930&SUBSYS_50448086&REV_02\\BUS_00&SLOT_1F&FUNC_3",
                    }));

    // Index 4 is device 0x1F, function 2. Its class double word 0x01018F02 supplies CC_01018F, the
    // shorter CC_0101 without the programming interface, and REV_02.
    const PlugAndPlayDevice& sata = devices[4];
    EXPECT_EQ(sata.hardwareIds, (Strings{
                                    "PCI\\VEN_8086&DEV_2920&SUBSYS_50448086&REV_02",
                                    "PCI\\VEN_8086&DEV_2920&SUBSYS_50448086",
                                    "PCI\\VEN_8086&DEV_2920&CC_01018F",
                                    "PCI\\VEN_8086&DEV_2920&CC_0101",
                                }));
    // The compatible identifiers carry on from the hardware ones with ever less detail, ending at
    // the bare class, which names no vendor or device.
    EXPECT_EQ(sata.compatibleIds, (Strings{
                                      "PCI\\VEN_8086&DEV_2920&REV_02",
                                      "PCI\\VEN_8086&DEV_2920",
                                      "PCI\\VEN_8086&CC_01018F",
                                      "PCI\\VEN_8086&CC_0101",
                                      "PCI\\VEN_8086",
                                      "PCI\\CC_01018F",
                                      "PCI\\CC_0101",
                                  }));
    // The location is in decimal, while SLOT in the key is hexadecimal: slot 1F is device 31.
    EXPECT_EQ(sata.location, "PCI bus 0, device 31, function 2");
}

TEST(PlugAndPlayListingTest, TheListingLandsInTheRegistryAndKeepsOtherValues) {
    // The temporary root is unique to the test; the listing writes below it and this Registry
    // reads the same place.
    const sentrim::testing::TemporaryDirectory root("sentrim-pnp");
    const Registry registry(root.path());
    const std::string ethernet = std::string(kPciEnumerationKey) + "\\" + kEthernetKey;
    std::string error;
    ASSERT_TRUE(writePlugAndPlayListing(PciBus::standardBoard(), root.path(), error)) << error;
    // The listing does not write this value itself. It stands for a driver binding that was
    // recorded between two starts.
    ASSERT_TRUE(registry.writeString(ethernet, "Service", "e1000"));
    // A second start lists the board again over the first listing.
    ASSERT_TRUE(writePlugAndPlayListing(PciBus::standardBoard(), root.path(), error)) << error;

    // One subkey for each of the six functions, so the second listing went over the first instead
    // of adding to it.
    EXPECT_EQ(registry.subkeys(kPciEnumerationKey)->size(), 6u);
    // The place on the bus is a level of its own, so two identical cards would share the upper key
    // and differ below it.
    EXPECT_EQ(registry.subkeys(std::string(kPciEnumerationKey) + "\\" +
                               "VEN_8086&DEV_10BD&SUBSYS_50448086&REV_02"),
              Strings{"BUS_00&SLOT_19&FUNC_0"});
    const std::optional<Strings> hardwareIds = registry.readMultiString(ethernet, "HardwareID");
    ASSERT_TRUE(hardwareIds);
    EXPECT_EQ(hardwareIds->front(), "PCI\\VEN_8086&DEV_10BD&SUBSYS_50448086&REV_02");
    const std::optional<Strings> compatibleIds =
        registry.readMultiString(ethernet, "CompatibleIDs");
    ASSERT_TRUE(compatibleIds);
    EXPECT_NE(std::find(compatibleIds->begin(), compatibleIds->end(), "PCI\\VEN_8086&DEV_10BD"),
              compatibleIds->end());
    EXPECT_EQ(registry.readString(ethernet, "LocationInformation"),
              "PCI bus 0, device 25, function 0");
    EXPECT_EQ(registry.readDword(ethernet, "Present"), 1u);
    // The binding is still there after the second listing, so existing keys are updated and not
    // deleted and rebuilt.
    EXPECT_EQ(registry.readString(ethernet, "Service"), "e1000");
}

TEST(PlugAndPlayListingTest, AListingThatCannotBeWrittenSaysWhere) {
    const sentrim::testing::TemporaryDirectory root("sentrim-pnp");
    // A link planted where the enumeration key belongs is not followed.
    const std::string outside = root.file("outside");
    fs::create_directories(outside);
    // The parents are real directories, so the link at the last step is the only obstacle in the
    // path.
    fs::create_directories(root.file("registry/HKEY_LOCAL_MACHINE/SYSTEM/CurrentControlSet"));
    fs::create_directory_symlink(
        outside, root.file("registry/HKEY_LOCAL_MACHINE/SYSTEM/CurrentControlSet/Enum"));
    std::string error;
    EXPECT_FALSE(writePlugAndPlayListing(PciBus::standardBoard(), root.path(), error));
    // The message names the first device of the listing, the one whose key could not be written,
    // and the root it was meant for.
    EXPECT_NE(error.find("VEN_8086&DEV_29C0"), std::string::npos) << error;
    EXPECT_NE(error.find(root.path()), std::string::npos) << error;
    // An error alone would not prove enough: nothing may have been created through the link before
    // the failure.
    EXPECT_TRUE(fs::is_empty(outside));
}

}  // namespace
}  // namespace sentrim::board
