// The commands sent to a machine's disks and how their answers are judged: the exact ATA
// PASS-THROUGH (16) command blocks and NVMe admin command fields, that the drive's requests send
// nothing else (SMART ENABLE OPERATIONS included), the SCSI, adapter, sense and ATA status checks,
// and the NVMe answers shaped as ATA sectors.
#include <gtest/gtest.h>

#include <cerrno>

#include "ata_sectors.h"
#include "disk_driver.h"
#include "fake_disk_transports.h"
#include "kbio_api.h"
#include "nvme_disk_source.h"
#include "sata_disk_source.h"
#include "sentrim/platform/byte_order.h"
#include "smart_command_block.h"

namespace sentrim::hostd {
namespace {

using namespace testing;
using Cdb = AtaPassThroughCommand::Bytes;

constexpr Cdb kIdentifyCdb = {0x85, 0x08, 0x0E, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xEC, 0};
constexpr Cdb kSmartReadCdb = {0x85, 0x08, 0x0E, 0, 0xD0, 0, 1, 0, 0, 0, 0x4F, 0, 0xC2, 0, 0xB0, 0};

// The library's 32-byte command input for drive 0.
std::vector<uint8_t> commandInput(uint32_t bufferSize, uint8_t features, uint8_t cylinderLow,
                                  uint8_t cylinderHigh, uint8_t command) {
    return sentrim::testing::smartCommandBlock(0, bufferSize, features, cylinderLow, cylinderHigh,
                                               command);
}

struct DriveRequest {
    const char* name;
    uint32_t code;
    std::vector<uint8_t> input;
    uint32_t capacity;
};

const DriveRequest kIdentifyRequest{"identify", SMART_RCV_DRIVE_DATA,
                                    commandInput(512, 0, 0, 0, 0xEC), 528};
const DriveRequest kEnableRequest{"enable", SMART_SEND_DRIVE_COMMAND,
                                  commandInput(0, 0xD8, 0x4F, 0xC2, 0xB0), 16};
const DriveRequest kReadRequest{"read", SMART_RCV_DRIVE_DATA,
                                commandInput(512, 0xD0, 0x4F, 0xC2, 0xB0), 528};

sentrim::board::DriverReply send(sentrim::board::DiskSource& disk, const DriveRequest& request) {
    return sentrim::board::handleDiskRequest(disk, 0, request.code, request.input,
                                             request.capacity);
}

TEST(AtaPassThroughCommands, AreTheTwoOneSectorPioReads) {
    EXPECT_EQ(AtaPassThroughCommand::identifyDevice().bytes(), kIdentifyCdb);
    EXPECT_EQ(AtaPassThroughCommand::smartReadData().bytes(), kSmartReadCdb);
}

struct SataCase {
    const char* name;
    DriveRequest request;
    std::vector<Cdb> sent;  // exactly what reaches the disk
    uint32_t status;
    std::vector<uint8_t> data;  // after the 16-byte header
};

class SataDriveRequests : public ::testing::TestWithParam<SataCase> {};

TEST_P(SataDriveRequests, SendOnlyTheirReadsAndAnswerWithTheDisksSectors) {
    const SataCase& row = GetParam();
    auto transport = std::make_unique<RecordingPassThrough>();
    transport->identify = goodReply(identifyFixture("TAVREN TD2000X"));
    transport->smart = goodReply(smartFixture(41));
    const auto sent = transport->sent;
    SataDiskSource disk(std::move(transport));

    const sentrim::board::DriverReply reply = send(disk, row.request);
    EXPECT_EQ(sent->all(), row.sent);
    ASSERT_EQ(reply.status, row.status);
    if (row.status == 0 && row.request.code != SMART_GET_VERSION) {
        ASSERT_EQ(reply.output.size(), 16 + row.data.size());
        EXPECT_EQ(platform::loadLe32(reply.output.data()), row.data.size());
        EXPECT_TRUE(std::equal(row.data.begin(), row.data.end(), reply.output.begin() + 16));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Requests, SataDriveRequests,
    ::testing::Values(
        SataCase{
            "identify", kIdentifyRequest, {kIdentifyCdb}, 0, identifyFixture("TAVREN TD2000X")},
        SataCase{"read", kReadRequest, {kSmartReadCdb}, 0, smartFixture(41)},
        // SMART ENABLE OPERATIONS is answered from IDENTIFY: only IDENTIFY is sent.
        SataCase{"enable", kEnableRequest, {kIdentifyCdb}, 0, {}},
        // The version request and malformed blocks never reach the disk.
        SataCase{"version", {"version", SMART_GET_VERSION, {}, 24}, {}, 0, {}},
        SataCase{"unknownCommand",
                 {"write", SMART_SEND_DRIVE_COMMAND, commandInput(0, 0xD9, 0x4F, 0xC2, 0xB0), 16},
                 {},
                 EINVAL,
                 {}},
        SataCase{"unknownCode", {"code", 0x7C0A0, kReadRequest.input, 528}, {}, ENOTTY, {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct EnableCase {
    const char* name;
    bool supported;
    bool enabled;
    uint32_t status;
};

class SataSmartEnable : public ::testing::TestWithParam<EnableCase> {};

TEST_P(SataSmartEnable, SucceedsOnlyWhenIdentifyShowsSmartSupportedAndOn) {
    const EnableCase& row = GetParam();
    auto transport = std::make_unique<RecordingPassThrough>();
    transport->identify = goodReply(identifyFixture("ORBISK X", row.supported, row.enabled));
    SataDiskSource disk(std::move(transport));
    EXPECT_EQ(send(disk, kEnableRequest).status, row.status);
}

INSTANTIATE_TEST_SUITE_P(Words82And85, SataSmartEnable,
                         ::testing::Values(EnableCase{"on", true, true, 0},
                                           EnableCase{"off", true, false, EIO},
                                           EnableCase{"unsupported", false, false, EIO}),
                         [](const auto& info) { return std::string(info.param.name); });

struct FailureCase {
    const char* name;
    PassThroughReply reply;
};

PassThroughReply failingWith(int error, uint8_t status, uint16_t host, uint16_t driver,
                             std::vector<uint8_t> sense, size_t transferred = 512) {
    PassThroughReply reply = goodReply(smartFixture(30));
    reply.outcome.error = error;
    reply.outcome.status = status;
    reply.outcome.hostStatus = host;
    reply.outcome.driverStatus = driver;
    reply.outcome.sense = std::move(sense);
    reply.outcome.transferred = transferred;
    return reply;
}

class SataFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(SataFailures, FailTheRequestInsteadOfAnsweringZeros) {
    auto transport = std::make_unique<RecordingPassThrough>();
    transport->identify = GetParam().reply;
    transport->smart = GetParam().reply;
    SataDiskSource disk(std::move(transport));
    for (const DriveRequest& request : {kIdentifyRequest, kReadRequest}) {
        const sentrim::board::DriverReply reply = send(disk, request);
        EXPECT_EQ(reply.status, static_cast<uint32_t>(EIO)) << request.name;
        EXPECT_TRUE(reply.output.empty()) << request.name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, SataFailures,
    ::testing::Values(
        FailureCase{"ioctlError", failingWith(EPERM, 0, 0, 0, {})},
        FailureCase{"illegalRequest", failingWith(0, 2, 0, 0x08, fixedSense(0x5, 0x20, 0x00))},
        FailureCase{"abortedAtaCommand",
                    failingWith(0, 2, 0, 0x08, descriptorSense(0xB, 0x00, 0x00, 0x04, 0x51))},
        FailureCase{"ataErrorInDescriptor",
                    failingWith(0, 2, 0, 0x08, descriptorSense(0x1, 0x00, 0x1D, 0x04, 0x51))},
        FailureCase{"ataErrorInFixedSense",
                    failingWith(0, 2, 0, 0x08, fixedSense(0x1, 0x00, 0x1D, {0x04, 0x51, 0, 1}))},
        FailureCase{"checkConditionWithoutSense", failingWith(0, 2, 0, 0, {})},
        FailureCase{"garbledSense", failingWith(0, 2, 0, 0x08, {0x12, 0x34})},
        FailureCase{"busy", failingWith(0, 0x08, 0, 0, {})},
        FailureCase{"adapterTimedOut", failingWith(0, 0, 0x03, 0, {})},
        FailureCase{"driverError", failingWith(0, 0, 0, 0x06, {})},
        FailureCase{"shortData", failingWith(0, 0, 0, 0, {}, 256)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SataSense, PassThroughInformationWithACleanAtaStatusSucceeds) {
    for (const std::vector<uint8_t>& sense : {descriptorSense(0x1, 0x00, 0x1D, 0x00, 0x50),
                                              fixedSense(0x1, 0x00, 0x1D, {0, 0x50, 0, 1}),
                                              descriptorSense(0x0, 0x00, 0x00, 0x00, 0x50)}) {
        PassThroughOutcome outcome;
        outcome.status = 2;
        outcome.driverStatus = 0x08;
        outcome.sense = sense;
        outcome.transferred = 512;
        EXPECT_TRUE(passThroughSucceeded(outcome)) << int(sense[0]);
    }
}

TEST(SataIdentify, DataWhoseIntegrityWordDoesNotHoldIsRefused) {
    std::vector<uint8_t> broken = identifyFixture("KELVANE K1");
    broken[100] ^= 0x01;
    auto transport = std::make_unique<RecordingPassThrough>();
    transport->identify = goodReply(broken);
    SataDiskSource disk(std::move(transport));
    EXPECT_EQ(send(disk, kIdentifyRequest).status, static_cast<uint32_t>(EIO));
}

// --- NVMe -------------------------------------------------------------------------------------

TEST(NvmeAdminCommands, AreIdentifyControllerAndTheHealthLog) {
    const NvmeAdminCommand identify = NvmeAdminCommand::identifyController();
    EXPECT_EQ(identify.opcode(), 0x06);
    EXPECT_EQ(identify.namespaceId(), 0u);
    EXPECT_EQ(identify.cdw10(), 1u);  // CNS 1
    EXPECT_EQ(identify.dataLength(), 4096u);
    const NvmeAdminCommand log = NvmeAdminCommand::healthLog();
    EXPECT_EQ(log.opcode(), 0x02);
    EXPECT_EQ(log.namespaceId(), 0xFFFFFFFFu);
    EXPECT_EQ(log.cdw10(), 0x007F0002u);  // 128 dwords (NUMD 127), log 2
    EXPECT_EQ(log.dataLength(), 512u);
}

sentrim::board::IdentifyWords wordsOf(std::span<const uint8_t> sector) {
    sentrim::board::IdentifyWords words{};
    for (size_t i = 0; i < words.size(); ++i) {
        words[i] = platform::loadLe16(sector.data() + 2 * i);
    }
    return words;
}

TEST(NvmeDrive, IdentifyIsAnAtaSectorWithTheControllersStrings) {
    auto transport = std::make_unique<RecordingNvme>();
    transport->identifyPage =
        identifyControllerFixture("S5GXNX0R123456", "ORBISK NV-2000 NVMe 1TB", "3B2QGXA7");
    const auto sent = transport->sent;
    NvmeDiskSource disk(std::move(transport), 1953525168);

    const sentrim::board::DriverReply reply = send(disk, kIdentifyRequest);
    ASSERT_EQ(reply.status, 0u);
    ASSERT_EQ(reply.output.size(), 528u);
    const std::span<const uint8_t> sector(reply.output.data() + 16, 512);
    // Word-swapped in the sector: "ORBISK" is stored "RO" "IB" "KS".
    EXPECT_EQ(std::string(sector.begin() + 54, sector.begin() + 60), "ROIBKS");
    const sentrim::board::IdentifyWords words = wordsOf(sector);
    EXPECT_EQ(sentrim::board::identifyString(words, 27, 40), "ORBISK NV-2000 NVMe 1TB");
    EXPECT_EQ(sentrim::board::identifyString(words, 10, 20), "S5GXNX0R123456");
    EXPECT_EQ(sentrim::board::identifyString(words, 23, 8), "3B2QGXA7");
    EXPECT_EQ(words[100] | uint64_t{words[101]} << 16, 1953525168u);
    EXPECT_EQ(words[82] & 1, 1);
    EXPECT_EQ(words[85] & 1, 1);
    sentrim::board::AtaSector copy{};
    std::copy(sector.begin(), sector.end(), copy.begin());
    EXPECT_TRUE(sentrim::board::sectorChecksumHolds(copy));
    EXPECT_EQ(sent->all(), (std::vector<SentAdminCommand>{{0x06, 0, 1, 4096, 4096}}));
}

struct TemperatureCase {
    uint16_t kelvin;
    uint8_t raw;
    uint8_t value;
};

class NvmeTemperature : public ::testing::TestWithParam<TemperatureCase> {};

TEST_P(NvmeTemperature, IsAttribute194InCelsius) {
    auto transport = std::make_unique<RecordingNvme>();
    transport->healthLog = healthLogFixture(GetParam().kelvin);
    const auto sent = transport->sent;
    NvmeDiskSource disk(std::move(transport), 0);

    const sentrim::board::DriverReply reply = send(disk, kReadRequest);
    ASSERT_EQ(reply.status, 0u);
    ASSERT_EQ(reply.output.size(), 528u);
    const uint8_t* entry = reply.output.data() + 16 + 2;
    EXPECT_EQ(entry[0], 194);
    EXPECT_EQ(entry[3], GetParam().value);
    EXPECT_EQ(entry[4], GetParam().value);
    EXPECT_EQ(entry[5], GetParam().raw);
    EXPECT_EQ(entry[12], 0) << "one attribute only";
    EXPECT_EQ(sent->all(),
              (std::vector<SentAdminCommand>{{0x02, 0xFFFFFFFF, 0x007F0002, 512, 512}}));
}

INSTANTIATE_TEST_SUITE_P(Kelvin, NvmeTemperature,
                         ::testing::Values(TemperatureCase{313, 40, 40}, TemperatureCase{273, 0, 1},
                                           TemperatureCase{0, 0, 1},  // not reported
                                           TemperatureCase{527, 254, 253},
                                           TemperatureCase{600, 255, 253}));

TEST(NvmeDrive, AFailedCommandFailsItsRequest) {
    for (const NvmeOutcome failure : {NvmeOutcome{EACCES, 0}, NvmeOutcome{0, 0x4002}}) {
        auto transport = std::make_unique<RecordingNvme>();
        transport->outcome = failure;
        NvmeDiskSource disk(std::move(transport), 0);
        for (const DriveRequest& request : {kIdentifyRequest, kReadRequest, kEnableRequest}) {
            EXPECT_EQ(send(disk, request).status, static_cast<uint32_t>(EIO)) << request.name;
        }
    }
}

}  // namespace
}  // namespace sentrim::hostd
