// A machine's disks as the programs see them: sentrim-hwd's board served in process with the disks
// behind recording fake transports, read through libkbio's disk calls and the programs' disk list.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>

#include "board_server.h"
#include "disk_list.h"
#include "fake_disk_transports.h"
#include "host_disks.h"
#include "kbio_api.h"
#include "nvme_disk_source.h"
#include "refusing_sensors.h"
#include "sata_disk_source.h"
#include "temporary_directory.h"

namespace sentrim::hostd {
namespace {

using namespace testing;
using Cdb = AtaPassThroughCommand::Bytes;

class MachineDisksEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = directory_.path();
        std::filesystem::create_directories(root_ + "/dev");
        std::filesystem::create_directories(root_ + "/run");
        ::setenv("SENTRIM_ROOT", root_.c_str(), 1);

        auto sata = std::make_unique<RecordingPassThrough>();
        sata->identify = goodReply(identifyFixture("TAVREN TD2000X"));
        sata->smart = goodReply(smartFixture(41));
        sataSent_ = sata->sent;
        sata_ = sata.get();
        auto nvme = std::make_unique<RecordingNvme>();
        nvme->identifyPage = identifyControllerFixture("S5GX0001", "ORBISK NV-2000", "1B2QEXM7");
        nvme->healthLog = healthLogFixture(310);
        nvmeSent_ = nvme->sent;

        // Bound as the daemon binds them: a disk that cannot be opened takes no slot.
        std::vector<DiskCandidate> candidates = {{"sda", "/dev/sda", DiskKind::kAta, 0},
                                                 {"sdb", "/dev/sdb", DiskKind::kAta, 0},
                                                 {"nvme0n1", "/dev/nvme0n1", DiskKind::kNvme, 0}};
        HostDisks disks =
            bindDisks(candidates,
                      [&](const DiskCandidate& disk,
                          std::string& error) -> std::shared_ptr<sentrim::board::DiskSource> {
                          if (disk.name == "sda") {
                              return std::make_shared<SataDiskSource>(std::move(sata));
                          }
                          if (disk.name == "nvme0n1") {
                              return std::make_shared<NvmeDiskSource>(std::move(nvme), 500118192);
                          }
                          error = "cannot be opened";
                          return nullptr;
                      });
        ASSERT_EQ(disks.bound.size(), 2u);
        sataSent_->clear();
        nvmeSent_->clear();

        sentrim::board::BoardServerOptions options;
        options.root = root_;
        options.sources.sensors = &sentrim::board::refusingSensors();
        options.sources.disks = std::move(disks.slots);
        options.controlChannel = false;
        options.watchdog = false;
        board_ = std::make_unique<sentrim::board::BoardServer>(std::move(options));
        std::string error;
        ASSERT_TRUE(board_->start(error)) << error;
    }

    void TearDown() override {
        board_.reset();
        ::unsetenv("SENTRIM_ROOT");
        ::unsetenv("SENTRIM_KBIO_REQUEST_TIMEOUT_MS");
    }

    sentrim::testing::TemporaryDirectory directory_{"hwd-disks-e2e"};
    std::string root_;
    RecordingPassThrough* sata_ = nullptr;
    std::shared_ptr<CommandLog<Cdb>> sataSent_;
    std::shared_ptr<CommandLog<SentAdminCommand>> nvmeSent_;
    std::unique_ptr<sentrim::board::BoardServer> board_;
};

const Cdb kIdentifyCdb = AtaPassThroughCommand::identifyDevice().bytes();
const Cdb kSmartReadCdb = AtaPassThroughCommand::smartReadData().bytes();

TEST_F(MachineDisksEndToEnd, TheProgramsListBothDisksAndReadTheirTemperatures) {
    EXPECT_TRUE(std::filesystem::exists(root_ + "/dev/PhysicalDrive0"));
    EXPECT_TRUE(std::filesystem::exists(root_ + "/dev/PhysicalDrive1"));
    EXPECT_FALSE(std::filesystem::exists(root_ + "/dev/PhysicalDrive2"));

    const std::vector<readings::DiskReading> listed = readings::enumerateDisks();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].model, "TAVREN TD2000X");
    EXPECT_EQ(listed[1].model, "ORBISK NV-2000");
    EXPECT_EQ(sataSent_->all(), std::vector<Cdb>{kIdentifyCdb});
    EXPECT_EQ(nvmeSent_->all(), (std::vector<SentAdminCommand>{{0x06, 0, 1, 4096, 4096}}));

    sataSent_->clear();
    nvmeSent_->clear();
    SmartAttributeEntry entry{};
    ASSERT_EQ(KBIO_GetSmartAttribute(0, 194, &entry), 1);
    EXPECT_EQ(entry.bytes[0], 194);
    EXPECT_EQ(entry.bytes[5], 41);
    // The library's SMART ENABLE OPERATIONS is answered from IDENTIFY: no other command is sent.
    EXPECT_EQ(sataSent_->all(), (std::vector<Cdb>{kIdentifyCdb, kSmartReadCdb}));

    ASSERT_EQ(KBIO_GetSmartAttribute(1, 194, &entry), 1);
    EXPECT_EQ(entry.bytes[5], 37);
    EXPECT_EQ(KBIO_GetSmartAttribute(1, 9, &entry), 0) << "NVMe disks have attribute 194 only";
    EXPECT_EQ(nvmeSent_->all().front(), (SentAdminCommand{0x06, 0, 1, 4096, 4096}));
    EXPECT_EQ(nvmeSent_->all().at(1), (SentAdminCommand{0x02, 0xFFFFFFFF, 0x007F0002, 512, 512}));
}

TEST_F(MachineDisksEndToEnd, ADiskThatStopsAnsweringFailsItsReadings) {
    PassThroughReply failed = goodReply(smartFixture(41));
    failed.outcome.status = 2;
    failed.outcome.driverStatus = 0x08;
    failed.outcome.sense = descriptorSense(0xB, 0x00, 0x00, 0x04, 0x51);
    sata_->answerWith(0xB0, failed);
    SmartAttributeEntry entry{};
    EXPECT_EQ(KBIO_GetSmartAttribute(0, 194, &entry), 0);
    sata_->answerWith(0xEC, failed);
    int32_t count = -1;
    std::vector<uint8_t> identify(6 * 512);
    EXPECT_EQ(KBIO_EnumHdd(&count, identify.data()), 1);
    EXPECT_EQ(count, 1) << "drive 0 is skipped, drive 1 still listed";
}

// A disk that is slow to answer holds up its own drive only: the driver and the other drives
// answer meanwhile.
TEST_F(MachineDisksEndToEnd, ASlowDiskDoesNotHoldUpTheOtherDevices) {
    // Requests that wait for the busy disk miss this deadline; the disk is held for longer.
    ::setenv("SENTRIM_KBIO_REQUEST_TIMEOUT_MS", "5000", 1);
    std::mutex mutex;
    std::condition_variable changed;
    bool inside = false;
    bool released = false;
    sata_->hold = [&] {
        std::unique_lock lock(mutex);
        inside = true;
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(10), [&] { return released; });
    };
    auto slow = std::async(std::launch::async, [] {
        SmartAttributeEntry entry{};
        return KBIO_GetSmartAttribute(0, 194, &entry);
    });
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return inside; }));
    }
    // Register A, without the update-in-progress bit that the clock sets around each second.
    EXPECT_EQ(KBIO_DumpCmosData(0x0A) & 0x7F, 0x26) << "the driver answers while drive 0 is busy";
    SmartAttributeEntry entry{};
    EXPECT_EQ(KBIO_GetSmartAttribute(1, 194, &entry), 1) << "so does drive 1";
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    EXPECT_EQ(slow.get(), 1);
}

}  // namespace
}  // namespace sentrim::hostd
