// Which disks are served and in which drive slots: the whole disks of a fixture /sys/block tree
// in their stable order, the configuration's own list, and the slots of the disks that answer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "device_listing.h"
#include "fake_disk_transports.h"
#include "host_config.h"
#include "host_disks.h"
#include "hwmon_fixture.h"
#include "sata_disk_source.h"
#include "temporary_directory.h"

namespace sentrim::hostd {
namespace {

using namespace testing;

// Compares each pair in both directions and each name with itself, so the order must be strict:
// equal names give false. A plain text sort would fail here, as it puts nvme10n1 before nvme2n1
// and sdaa before sdb.
TEST(KernelNames, SortInTheKernelsOrder) {
    const std::vector<std::vector<std::string>> families = {
        {"nvme0n1", "nvme0n2", "nvme1n1", "nvme2n1", "nvme10n1"},
        {"sda", "sdb", "sdz", "sdaa", "sdab", "sdba"}};
    for (const std::vector<std::string>& ordered : families) {
        for (size_t i = 0; i < ordered.size(); ++i) {
            for (size_t j = 0; j < ordered.size(); ++j) {
                EXPECT_EQ(kernelNameBefore(ordered[i], ordered[j]), i < j)
                    << ordered[i] << " " << ordered[j];
            }
        }
    }
}

// Gives each test a temporary directory of its own as the sysfs root. block() writes one attribute
// file below block/NAME, and names() reduces candidates to their names so that a whole order can
// be compared at once.
class DiskEnumeration : public ::testing::Test {
  protected:
    void block(const std::string& name, const std::string& file, const std::string& contents) {
        writeSysfsFile(root_, "block/" + name + "/" + file, contents);
    }
    std::vector<std::string> names(const std::vector<DiskCandidate>& disks) {
        std::vector<std::string> found;
        for (const DiskCandidate& disk : disks) {
            found.push_back(disk.name);
        }
        return found;
    }

    // Must stay declared before root_, whose initializer reads its path: members are initialized
    // in the order of their declaration.
    sentrim::testing::TemporaryDirectory directory_{"hwd-disks"};
    std::string root_ = directory_.path();
};

TEST_F(DiskEnumeration, ListsWholeDisksSataFirstInAStableOrder) {
    // Whole disks, given in a scrambled order.
    for (const char* name : {"sdb", "nvme10n1", "sdaa", "nvme2n1", "sda", "nvme2n2"}) {
        block(name, "size", "1000215216");
        block(name, "removable", "0");
    }
    // Type 0 must not exclude a disk. The other disks here have no type file at all, so its
    // absence must not exclude one either.
    block("sdb", "device/type", "0");
    // Not served: a partition, removable media, a SCSI device that is no disk, and devices of
    // other kinds.
    block("sdc1", "partition", "1");
    block("sdd", "removable", "1");
    block("sde", "device/type", "5");
    block("nvme0n1p1", "partition", "1");
    // The c0 part sets this name apart from one such as nvme0n1; having a size must not be enough
    // to get it listed.
    block("nvme0c0n1", "size", "100");
    for (const char* name : {"loop0", "ram0", "zram0", "dm-0", "md0", "vda", "sr0", "nvme0"}) {
        block(name, "size", "100");
    }

    const std::vector<DiskCandidate> disks = findDisks(root_, "/devices");
    // Both groups are in the kernel's order, not the alphabet's: sdaa comes after sdb, and
    // nvme10n1 after nvme2n2.
    EXPECT_EQ(names(disks),
              (std::vector<std::string>{"sda", "sdb", "sdaa", "nvme2n1", "nvme2n2", "nvme10n1"}));
    ASSERT_EQ(disks.size(), 6u);
    EXPECT_EQ(disks[0].devicePath, "/devices/sda");
    EXPECT_EQ(disks[0].kind, DiskKind::kAta);
    EXPECT_EQ(disks[3].kind, DiskKind::kNvme);
    // The number in the size file is taken over unscaled as the sector count.
    EXPECT_EQ(disks[3].sectors, 1000215216u);
}

TEST_F(DiskEnumeration, NoBlockFolderListsNothing) {
    // The root itself does not exist, so a directory that cannot be read has to look like a
    // machine without disks.
    EXPECT_TRUE(findDisks(root_ + "/nothing").empty());
}

TEST_F(DiskEnumeration, AConfiguredPathTakesTheKindAndSizeOfWhatItResolvesTo) {
    // Only nvme0n1 gets a sysfs entry. sda will exist as a device file alone, which is why its
    // size is expected to be 0 at the end.
    block("nvme0n1", "size", "250069680");
    const std::string devices = root_ + "/dev";
    std::filesystem::create_directories(devices + "/disk/by-id");
    for (const char* name : {"nvme0n1", "sda"}) {
        std::ofstream(devices + "/" + name).put('x');
    }
    // A relative target counts from the link's own folder: from dev/disk/by-id, ../../nvme0n1
    // leads to dev/nvme0n1.
    std::filesystem::create_symlink("../../nvme0n1", devices + "/disk/by-id/nvme-ORBISK_1");

    const DiskCandidate nvme = configuredDisk(devices + "/disk/by-id/nvme-ORBISK_1", root_);
    EXPECT_EQ(nvme.name, "nvme0n1");
    // The expected path goes through canonical() as well, because the temporary directory's own
    // path may contain links.
    EXPECT_EQ(nvme.devicePath, std::filesystem::canonical(devices + "/nvme0n1").string());
    EXPECT_EQ(nvme.kind, DiskKind::kNvme);
    EXPECT_EQ(nvme.sectors, 250069680u);
    const DiskCandidate sata = configuredDisk(devices + "/sda", root_);
    EXPECT_EQ(sata.kind, DiskKind::kAta);
    EXPECT_EQ(sata.sectors, 0u);
}

TEST_F(DiskEnumeration, AConfiguredListReplacesWhatSysfsShowsAndKeepsItsOrder) {
    block("sda", "size", "100");
    block("nvme0n1", "size", "200");
    // nullopt stands for no configured list, so the disks come from sysfs in its stable order.
    EXPECT_EQ(names(chosenDisks(std::nullopt, root_)),
              (std::vector<std::string>{"sda", "nvme0n1"}));
    // Neither path exists, yet both disks are kept, with NVMe first as configured. The last path
    // component still leads to the fixture's entry, which is where the size of 200 comes from.
    const std::vector<DiskCandidate> configured =
        chosenDisks(std::vector<std::string>{"/nonexistent/nvme0n1", "/nonexistent/sdq"}, root_);
    EXPECT_EQ(names(configured), (std::vector<std::string>{"nvme0n1", "sdq"}));
    EXPECT_EQ(configured[0].kind, DiskKind::kNvme);
    EXPECT_EQ(configured[0].sectors, 200u);
    EXPECT_EQ(configured[1].devicePath, "/nonexistent/sdq");
    // An empty list is a choice of no disks: unlike nullopt, it must not fall back to the two that
    // sysfs shows.
    EXPECT_TRUE(chosenDisks(std::vector<std::string>{}, root_).empty());
}

TEST(DiskConfiguration, ListsDevicePathsAndRejectsAnythingElse) {
    HostConfig config;
    std::string error;
    ASSERT_TRUE(
        parseHostConfig(R"({"disks": ["/dev/disk/by-id/ata-X", "/dev/nvme0n1"]})", config, error))
        << error;
    EXPECT_EQ(config.disks, (std::vector<std::string>{"/dev/disk/by-id/ata-X", "/dev/nvme0n1"}));
    ASSERT_TRUE(parseHostConfig(R"({"disks": []})", config, error)) << error;
    EXPECT_EQ(config.disks, std::vector<std::string>{});
    // config still holds the empty list from the call before, so this also shows that parsing
    // resets a value whose key is absent.
    ASSERT_TRUE(parseHostConfig("{}", config, error));
    EXPECT_FALSE(config.disks.has_value());
    // In turn: a string in place of the list, a bare name instead of a path, an element that is a
    // number, and a misspelt key.
    for (const char* bad : {R"({"disks": "/dev/sda"})", R"({"disks": ["sda"]})",
                            R"({"disks": [3]})", R"({"disk": ["/dev/sda"]})"}) {
        EXPECT_FALSE(parseHostConfig(bad, config, error)) << bad;
    }
}

// Opens a candidate over a fake transport whose IDENTIFY answer depends on the disk's name.
std::shared_ptr<sentrim::board::DiskSource> fakeDisk(const DiskCandidate& disk,
                                                     std::string& error) {
    // The null result marks the disk as unusable, and the binding test expects this text unchanged
    // as the reason for skipping it.
    if (disk.name == "locked") {
        error = "cannot be opened: Permission denied";
        return nullptr;
    }
    auto transport = std::make_unique<RecordingPassThrough>();
    transport->identify = goodReply(identifyFixture("MODEL " + disk.name));
    // The reply keeps its valid identify data and only its outcome becomes a failure, so a binding
    // that looked at the data alone would wrongly accept this disk.
    if (disk.name == "sas") {
        transport->identify.outcome.status = 2;
        transport->identify.outcome.sense = fixedSense(0x5, 0x20, 0x00);
    }
    return std::make_shared<SataDiskSource>(std::move(transport));
}

// Nine candidates meet six slots. "locked" and "sas" drop out without using one up, so a to f take
// slots 0 to 5, and g is left over although it would answer.
TEST(DiskBinding, DisksThatAnswerTakeTheSlotsInOrderWithoutGaps) {
    std::vector<DiskCandidate> candidates;
    for (const char* name : {"locked", "a", "sas", "b", "c", "d", "e", "f", "g"}) {
        candidates.push_back({name, std::string("/dev/") + name, DiskKind::kAta, 0});
    }
    const HostDisks disks = bindDisks(candidates, fakeDisk);
    ASSERT_EQ(disks.bound.size(), 6u);
    for (unsigned slot = 0; slot < 6; ++slot) {
        EXPECT_EQ(disks.bound[slot].slot, slot);
        // Slot 2, for example, must hold "MODEL c". The fixture pads the model field to 40
        // characters with spaces, so equality also requires the padding to be trimmed.
        EXPECT_EQ(disks.bound[slot].model, "MODEL " + std::string(1, char('a' + slot)));
        EXPECT_NE(disks.slots[slot], nullptr);
    }
    ASSERT_EQ(disks.skipped.size(), 3u);
    EXPECT_EQ(disks.skipped[0].disk.name, "locked");
    EXPECT_EQ(disks.skipped[0].reason, "cannot be opened: Permission denied");
    EXPECT_EQ(disks.skipped[1].disk.name, "sas");
    EXPECT_EQ(disks.skipped[1].reason, "does not answer IDENTIFY");
    EXPECT_EQ(disks.skipped[2].disk.name, "g");
}

TEST(DiskBinding, TheListingShowsEachSlotAndEachSkippedDisk) {
    // The names steer fakeDisk() while the paths are what the listing prints, so the two differ on
    // purpose.
    const std::vector<DiskCandidate> candidates = {{"a", "/dev/sda", DiskKind::kAta, 0},
                                                   {"sas", "/dev/sdb", DiskKind::kAta, 0}};
    const HostDisks disks = bindDisks(candidates, fakeDisk);
    const HwmonSensors sensors{SensorMapping{}};
    ListingFacts facts;
    // facts only points at the sensors and disks, so both must outlive the deviceListing() call.
    facts.sensors = &sensors;
    facts.disks = &disks;
    facts.disksFrom = "found";
    const std::string listing = deviceListing(facts);
    // Searching for the block as one string also fixes the order of its lines and that nothing
    // stands between them.
    EXPECT_NE(listing.find("Disks (found):\n"
                           "  PhysicalDrive0  /dev/sda ATA \"MODEL a\"\n"
                           "  skipped /dev/sdb ATA: does not answer IDENTIFY\n"),
              std::string::npos)
        << listing;
}

TEST(MachineDisk, OnlyBlockOrCharacterDevicesAreOpened) {
    sentrim::testing::TemporaryDirectory directory{"hwd-disk-open"};
    const std::string file = directory.path() + "/sda";
    // The file exists and can be read, so the refusal has to come from its type and not from a
    // failed open.
    std::ofstream(file) << "not a disk";
    std::string error;
    EXPECT_EQ(openMachineDisk({"sda", file, DiskKind::kAta, 0}, error), nullptr);
    EXPECT_EQ(error, "not a block or character device");
    EXPECT_EQ(openMachineDisk({"sdz", directory.path() + "/sdz", DiskKind::kAta, 0}, error),
              nullptr);
    // rfind() with position 0 tests for a prefix; what follows it is left unchecked.
    EXPECT_EQ(error.rfind("cannot be opened: ", 0), 0u);
}

}  // namespace
}  // namespace sentrim::hostd
