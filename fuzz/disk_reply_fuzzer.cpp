// Fuzz target for what sentrim-hwd accepts from a machine's disks: the kernel's report of an ATA
// PASS-THROUGH command (statuses, sense data of any length and format, the bytes transferred)
// and the pages an NVMe disk returns (Identify Controller, the SMART / Health log).
//
// Input: byte 0 flags (bit 0: the system call failed), 1 the SCSI status, 2 the adapter status,
// 3 the driver status, 4-5 the bytes transferred (LE16), 6 the sense length (at most 32), then the
// sense bytes, then 72 bytes of the identify page (its start) and 3 of the health log.
//
// Invariants: a command judged successful ran cleanly (no error, no adapter or driver error, good
// or check-condition status, a whole sector) and any sense it carries is of a known format with
// no error key; a clean report without sense is always a success; the drive's SMART READ DATA
// request succeeds exactly when the report does, and then returns the sector whole. The NVMe
// disk's IDENTIFY sector carries a valid checksum and the controller's strings (unprintable bytes
// as spaces); its SMART sector holds attribute 194 with the temperature clamped to 0-255.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "disk_driver.h"
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "kbio_api.h"
#include "nvme_disk_source.h"
#include "sata_disk_source.h"
#include "sentrim/platform/byte_order.h"

namespace {

using namespace sentrim::hostd;

class ScriptedPassThrough : public PassThroughTransport {
  public:
    explicit ScriptedPassThrough(PassThroughOutcome outcome) : outcome_(std::move(outcome)) {}
    PassThroughOutcome run(const AtaPassThroughCommand&,
                           std::span<uint8_t, kPassThroughSectorSize> sector) override {
        std::fill(sector.begin(), sector.end(), 0x5A);
        return outcome_;
    }

  private:
    PassThroughOutcome outcome_;
};

class ScriptedNvme : public NvmeTransport {
  public:
    ScriptedNvme(std::vector<uint8_t> identify, std::vector<uint8_t> log)
        : identify_(std::move(identify)), log_(std::move(log)) {}
    NvmeOutcome run(const NvmeAdminCommand& command, std::span<uint8_t> data) override {
        const std::vector<uint8_t>& page = command.opcode() == 0x06 ? identify_ : log_;
        std::copy_n(page.begin(), std::min(page.size(), data.size()), data.begin());
        return {};
    }

  private:
    std::vector<uint8_t> identify_;
    std::vector<uint8_t> log_;
};

std::vector<uint8_t> smartReadInput() {
    std::vector<uint8_t> input(32, 0);
    sentrim::platform::storeLe32(input.data(), 512);
    const uint8_t registers[] = {0xD0, 1, 1, 0x4F, 0xC2, 0xA0, 0xB0};
    std::memcpy(input.data() + 4, registers, sizeof registers);
    return input;
}

uint8_t senseKey(const std::vector<uint8_t>& sense) {
    const uint8_t code = sense[0] & 0x7F;
    return (code == 0x72 || code == 0x73 ? sense[1] : sense[2]) & 0x0F;
}

void checkPassThrough(const PassThroughOutcome& outcome) {
    const bool ok = passThroughSucceeded(outcome);
    if (ok) {
        FUZZ_CHECK(outcome.error == 0 && outcome.hostStatus == 0);
        FUZZ_CHECK((outcome.driverStatus & ~0x08) == 0);
        FUZZ_CHECK(outcome.status == 0 || outcome.status == 2);
        FUZZ_CHECK(outcome.transferred >= kPassThroughSectorSize);
        if (!outcome.sense.empty()) {
            const uint8_t code = outcome.sense[0] & 0x7F;
            FUZZ_CHECK(code >= 0x70 && code <= 0x73);
            FUZZ_CHECK(outcome.sense.size() >= 3 && senseKey(outcome.sense) <= 1);
        }
    }
    if (outcome.error == 0 && outcome.status == 0 && outcome.hostStatus == 0 &&
        outcome.driverStatus == 0 && outcome.sense.empty() &&
        outcome.transferred >= kPassThroughSectorSize) {
        FUZZ_CHECK(ok);
    }

    SataDiskSource disk(std::make_unique<ScriptedPassThrough>(outcome));
    const std::vector<uint8_t> input = smartReadInput();
    const sentrim::board::DriverReply reply =
        sentrim::board::handleDiskRequest(disk, 0, SMART_RCV_DRIVE_DATA, input, 528);
    FUZZ_CHECK((reply.status == 0) == ok);
    FUZZ_CHECK(ok ? reply.output.size() == 528 && reply.output[16] == 0x5A &&
                        reply.output[527] == 0x5A
                  : reply.output.empty());
}

std::string expectedField(const std::vector<uint8_t>& page, size_t offset, size_t size) {
    std::string text;
    for (size_t i = offset; i < offset + size; ++i) {
        text += page[i] >= 0x20 && page[i] <= 0x7E ? static_cast<char>(page[i]) : ' ';
    }
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

void checkNvme(std::span<const uint8_t> identifyStart, std::span<const uint8_t> logStart) {
    std::vector<uint8_t> identify(4096, 0);
    std::copy(identifyStart.begin(), identifyStart.end(), identify.begin());
    std::vector<uint8_t> log(512, 0);
    std::copy(logStart.begin(), logStart.end(), log.begin());
    NvmeDiskSource disk(std::make_unique<ScriptedNvme>(identify, log), 1000);

    const std::optional<sentrim::board::AtaSector> sector = disk.identifySector();
    FUZZ_CHECK(sector.has_value() && sentrim::board::sectorChecksumHolds(*sector));
    sentrim::board::IdentifyWords words{};
    for (size_t i = 0; i < words.size(); ++i) {
        words[i] = sentrim::platform::loadLe16(sector->data() + 2 * i);
    }
    FUZZ_CHECK(sentrim::board::identifyString(words, 27, 40) == expectedField(identify, 24, 40));
    FUZZ_CHECK(sentrim::board::identifyString(words, 10, 20) == expectedField(identify, 4, 20));
    FUZZ_CHECK(sentrim::board::identifyString(words, 23, 8) == expectedField(identify, 64, 8));

    const std::optional<sentrim::board::AtaSector> smart = disk.smartSector();
    FUZZ_CHECK(smart.has_value() && sentrim::board::sectorChecksumHolds(*smart));
    const int celsius = std::clamp(sentrim::platform::loadLe16(log.data() + 1) - 273, 0, 255);
    FUZZ_CHECK((*smart)[2] == 194 && (*smart)[7] == celsius);
    FUZZ_CHECK((*smart)[5] >= 1 && (*smart)[5] <= 253);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    sentrim::fuzz::FuzzInput input(data, size);
    PassThroughOutcome outcome;
    outcome.error = (input.byte() & 1) != 0 ? EIO : 0;
    outcome.status = input.byte();
    outcome.hostStatus = input.byte();
    outcome.driverStatus = input.byte();
    outcome.transferred = input.byte() | size_t{input.byte()} << 8;
    const size_t senseLength = std::min<size_t>(input.byte(), kSenseBufferSize);
    const std::span<const uint8_t> sense = input.bytes(senseLength);
    outcome.sense.assign(sense.begin(), sense.end());
    checkPassThrough(outcome);
    const std::span<const uint8_t> identifyStart = input.bytes(72);
    checkNvme(identifyStart, input.bytes(3));
    return 0;
}
