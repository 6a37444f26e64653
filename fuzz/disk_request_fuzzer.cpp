// Fuzzes the simulated driver of one physical drive with a run of SMART requests.
//
// Input: a drive byte (mod 6) and a disk byte (bit 0: the disk does not answer IDENTIFY, bit 1:
// the version request is refused), then, repeated until the input ends:
//   a code selector byte: below 0xF0 one of the three SMART codes, else the next four bytes;
//   a capacity selector byte: below 0xF0 one of a few telling capacities, else the next four
//   bytes;
//   an input selector byte: with bit 7 set, the next byte (mod 64) gives a length and that many
//   input bytes follow; otherwise bits 0-1 pick one of the drive's three well-formed command
//   blocks (3 picks identify), bits 2-3 give a number of edits, each an offset byte and a value
//   byte, and bits 4-6 a number of zero bytes appended after the block.
//
// Checked: every status is the one worked out here from the command table, independently of the
// driver's decoder; a failure carries no output, a success fits the capacity; a successful
// version answer names the drive; a successful command answer has a clear header, the data
// length and the disk's own sector, with a valid checksum.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <iterator>
#include <span>
#include <vector>

#include "disk_driver.h"
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "kbio_api.h"
#include "sentrim/platform/byte_order.h"
#include "simulated_parts.h"

namespace {

using sentrim::board::AtaSector;
using sentrim::board::DriverReply;
using sentrim::fuzz::FuzzInput;
using sentrim::platform::loadLe32;
using sentrim::sim::AtaDisk;

constexpr uint32_t kCodes[] = {SMART_GET_VERSION, SMART_SEND_DRIVE_COMMAND, SMART_RCV_DRIVE_DATA};
constexpr uint32_t kCapacities[] = {0, 15, 16, 23, 24, 527, 528, 4096};

// The three commands as a caller must write them, byte for byte.
struct Command {
    uint32_t code;
    uint8_t bufferSizeHigh;  // buffer size 512 (0x200) or 0
    uint8_t features;
    uint8_t cylinderLow;
    uint8_t cylinderHigh;
    uint8_t ataCommand;
    uint32_t outputSize;
};

constexpr Command kIdentify = {SMART_RCV_DRIVE_DATA, 0x02, 0x00, 0x00, 0x00, 0xEC, 528};
constexpr Command kEnable = {SMART_SEND_DRIVE_COMMAND, 0x00, 0xD8, 0x4F, 0xC2, 0xB0, 16};
constexpr Command kRead = {SMART_RCV_DRIVE_DATA, 0x02, 0xD0, 0x4F, 0xC2, 0xB0, 528};
constexpr Command kCommands[] = {kIdentify, kEnable, kRead};

std::vector<uint8_t> commandBlock(const Command& command, unsigned drive) {
    std::vector<uint8_t> block(32, 0);
    block[1] = command.bufferSizeHigh;
    block[4] = command.features;
    block[5] = 1;
    block[6] = 1;
    block[7] = command.cylinderLow;
    block[8] = command.cylinderHigh;
    block[9] = drive % 2 == 0 ? 0xA0 : 0xB0;
    block[10] = command.ataCommand;
    block[12] = static_cast<uint8_t>(drive);
    return block;
}

const Command* commandOf(uint32_t code, std::span<const uint8_t> input, unsigned drive) {
    if (input.size() < 32) {
        return nullptr;
    }
    for (const Command& command : kCommands) {
        const std::vector<uint8_t> block = commandBlock(command, drive);
        if (code == command.code && std::equal(block.begin(), block.end(), input.begin())) {
            return &command;
        }
    }
    return nullptr;
}

uint32_t expectedStatus(uint32_t code, std::span<const uint8_t> input, uint32_t capacity,
                        unsigned drive, const AtaDisk& disk) {
    if (code == SMART_GET_VERSION) {
        return capacity < 24 ? EMSGSIZE : disk.answersVersion() ? 0 : EIO;
    }
    if (code != SMART_SEND_DRIVE_COMMAND && code != SMART_RCV_DRIVE_DATA) {
        return ENOTTY;
    }
    const Command* command = commandOf(code, input, drive);
    if (command == nullptr) {
        return EINVAL;
    }
    if (capacity < command->outputSize) {
        return EMSGSIZE;
    }
    return command == &kCommands[0] && !disk.answersIdentify() ? EIO : 0;
}

std::vector<uint8_t> requestInput(FuzzInput& in, unsigned drive) {
    const uint8_t selector = in.byte();
    if (selector & 0x80) {
        const std::span<const uint8_t> raw = in.bytes(in.byte() % 64);
        return {raw.begin(), raw.end()};
    }
    std::vector<uint8_t> input = commandBlock(kCommands[(selector & 3) % 3], drive);
    input.resize(input.size() + ((selector >> 4) & 7), 0);
    for (int edit = 0; edit < ((selector >> 2) & 3); ++edit) {
        const uint8_t offset = in.byte();
        input[offset % input.size()] = in.byte();
    }
    return input;
}

void checkAnswer(const DriverReply& reply, uint32_t code, std::span<const uint8_t> input,
                 unsigned drive, const AtaDisk& disk) {
    if (code == SMART_GET_VERSION) {
        FUZZ_CHECK(reply.output.size() == 24);
        FUZZ_CHECK(reply.output[0] == 1 && reply.output[1] == 1 && reply.output[2] == 0);
        FUZZ_CHECK(reply.output[3] == 1u << (drive % 4));
        FUZZ_CHECK(loadLe32(reply.output.data() + 4) == 5);
        FUZZ_CHECK(std::all_of(reply.output.begin() + 8, reply.output.end(),
                               [](uint8_t b) { return b == 0; }));
        return;
    }
    const Command* command = commandOf(code, input, drive);
    FUZZ_CHECK(command != nullptr);
    FUZZ_CHECK(reply.output.size() == command->outputSize);
    FUZZ_CHECK(loadLe32(reply.output.data()) == command->outputSize - 16);
    FUZZ_CHECK(std::all_of(reply.output.begin() + 4, reply.output.begin() + 16,
                           [](uint8_t b) { return b == 0; }));
    if (command->outputSize == 528) {
        const AtaSector expected =
            command == &kCommands[0] ? disk.identifySector() : disk.smartSector();
        FUZZ_CHECK(std::equal(expected.begin(), expected.end(), reply.output.begin() + 16));
        FUZZ_CHECK(sentrim::board::sectorChecksumHolds(expected));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const unsigned drive = in.byte() % sentrim::board::kDriveSlots;
    const uint8_t behaviour = in.byte();
    sentrim::sim::SimulatedParts parts(sentrim::sim::Scenario::kSteady);
    parts.disks[drive].emplace(drive, sentrim::sim::Scenario::kSteady);
    AtaDisk& disk = *parts.disks[drive];
    disk.setAnswersIdentify((behaviour & 1) == 0);
    disk.setAnswersVersion((behaviour & 2) == 0);

    while (!in.empty()) {
        const uint8_t codeSelector = in.byte();
        const uint32_t code =
            codeSelector < 0xF0 ? kCodes[codeSelector % std::size(kCodes)] : in.word();
        const uint8_t capacitySelector = in.byte();
        const uint32_t capacity = capacitySelector < 0xF0
                                      ? kCapacities[capacitySelector % std::size(kCapacities)]
                                      : in.word();
        // The driver gets a copy of exactly the input's size, so a read past it is caught.
        const std::vector<uint8_t> built = requestInput(in, drive);
        const std::vector<uint8_t> input(built.begin(), built.end());

        const DriverReply reply =
            sentrim::board::handleDiskRequest(*parts.disk(drive), drive, code, input, capacity);

        FUZZ_CHECK(reply.status == expectedStatus(code, input, capacity, drive, disk));
        if (reply.status != 0) {
            FUZZ_CHECK(reply.output.empty());
            continue;
        }
        FUZZ_CHECK(reply.output.size() <= capacity);
        checkAnswer(reply, code, input, drive, disk);
    }
    return 0;
}
