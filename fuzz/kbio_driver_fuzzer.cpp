// Fuzzes the simulated KBIODD driver with a run of control requests against one steady board.
//
// Input, repeated until it ends: a code selector byte (below 0xF0: one of the driver's request
// codes; otherwise the next four bytes are the code), a capacity selector byte (below 0xF0: a
// capacity of 0 to 15 bytes; otherwise the next four bytes are the capacity), an input length
// byte (mod 64) and that many input bytes.
//
// Checked: a successful reply never holds more than the capacity allows, a failure carries no
// output, every status is one the driver documents, codes outside the driver's set are unknown,
// a request that is not a write leaves the non-volatile state alone, the firmware segment never
// changes (nor the boot block that holds its image), the parameter record's checksum always holds
// and the driver's areas stay within their total cap.
#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <vector>

#include "board.h"
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "kbio_api.h"
#include "kbio_driver.h"
#include "sentrim/platform/byte_order.h"
#include "simulated_parts.h"

namespace {

using sentrim::board::Board;
using sentrim::board::DriverReply;
using sentrim::fuzz::FuzzInput;

constexpr uint32_t kKbioCodes[] = {
    IOCTL_KBIO_WAIT_POWER_BUTTON,
    IOCTL_KBIO_READ_PORT_BYTE,
    IOCTL_KBIO_READ_PORT_WORD,
    IOCTL_KBIO_READ_PORT_DWORD,
    IOCTL_KBIO_READ_THERMAL,
    IOCTL_KBIO_WRITE_PORT_BYTE,
    IOCTL_KBIO_WRITE_PORT_WORD,
    IOCTL_KBIO_WRITE_PORT_DWORD,
    IOCTL_KBIO_READ_CMOS,
    IOCTL_KBIO_READ_PHYSICAL,
    IOCTL_KBIO_WRITE_PHYSICAL,
    IOCTL_KBIO_CANCEL_POWER_BUTTON,
    IOCTL_KBIO_WRITE_CMOS,
    IOCTL_KBIO_BIOS32_FIND_SERVICE,
    IOCTL_KBIO_BIOS32_CALL,
    IOCTL_KBIO_ALLOC_NONPAGED_INIT,
    IOCTL_KBIO_ALLOC_NONPAGED,
    IOCTL_KBIO_FREE_NONPAGED,
    IOCTL_KBIO_GET_VERSION,
    IOCTL_KBIO_READ_NONPAGED,
    IOCTL_KBIO_READ_NONPAGED_EX,
    IOCTL_KBIO_WRITE_NONPAGED,
    IOCTL_KBIO_READ_FAN,
    IOCTL_KBIO_PCI_CONFIG,
    IOCTL_KBIO_READ_VOLTAGE,
    IOCTL_KBIO_EMERGENCY_POWER_OFF,
    IOCTL_KBIO_ENABLE_POWER_MANAGEMENT,
    IOCTL_KBIO_WAIT_ERROR_EVENT,
    IOCTL_KBIO_CANCEL_ERROR_EVENT,
};

bool isKbioCode(uint32_t code) {
    return std::find(std::begin(kKbioCodes), std::end(kKbioCodes), code) != std::end(kKbioCodes);
}

bool isDocumentedStatus(uint32_t status) {
    return status == 0 || status == static_cast<uint32_t>(sentrim::board::kStatusBadInput) ||
           status == static_cast<uint32_t>(sentrim::board::kStatusOutputTooSmall) ||
           status == static_cast<uint32_t>(sentrim::board::kStatusUnknownCode) ||
           status == static_cast<uint32_t>(sentrim::board::kStatusRefused) ||
           status == static_cast<uint32_t>(sentrim::board::kStatusNoMemory) ||
           status == static_cast<uint32_t>(sentrim::board::kStatusProtected);
}

std::chrono::system_clock::time_point fixedTime() {
    return std::chrono::system_clock::time_point{std::chrono::seconds{1'700'000'000}};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The firmware segment is read-only: every board's stays as a fresh board's.
    static const std::array<uint8_t, sentrim::board::FirmwareSegment::kSize> pristineSegment =
        sentrim::board::FirmwareSegment{}.bytes();
    FuzzInput in(data, size);
    sentrim::sim::SimulatedParts parts(sentrim::sim::Scenario::kSteady);
    Board board(fixedTime, parts.sources());
    while (!in.empty()) {
        const uint8_t codeSelector = in.byte();
        const uint32_t code =
            codeSelector < 0xF0 ? kKbioCodes[codeSelector % std::size(kKbioCodes)] : in.word();
        const uint8_t capacitySelector = in.byte();
        const uint32_t capacity = capacitySelector < 0xF0 ? capacitySelector % 16 : in.word();
        // The driver gets a copy of exactly the input's size, so a read past it is caught.
        const std::span<const uint8_t> taken = in.bytes(in.byte() % 64);
        const std::vector<uint8_t> input(taken.begin(), taken.end());

        const sentrim::board::Cmos::Snapshot before = board.cmos.snapshot();
        const sentrim::board::ParameterRecord parametersBefore = board.firmware.parameters;
        const std::vector<uint8_t> powerOnBefore = board.firmware.powerOn.bytes();
        const DriverReply reply = sentrim::board::handleKbioRequest(board, code, input, capacity);

        FUZZ_CHECK(isDocumentedStatus(reply.status));
        if (reply.status == 0) {
            FUZZ_CHECK(reply.output.size() <= capacity);
        } else {
            FUZZ_CHECK(reply.output.empty());
        }
        if (!isKbioCode(code)) {
            FUZZ_CHECK(reply.status == static_cast<uint32_t>(sentrim::board::kStatusUnknownCode));
        }
        if (code == IOCTL_KBIO_GET_VERSION && reply.status == 0) {
            FUZZ_CHECK(reply.output.size() == 4 &&
                       sentrim::platform::loadLe32(reply.output.data()) ==
                           sentrim::board::kKbioDriverVersion);
        }
        FUZZ_CHECK(board.areas.totalSize() <= sentrim::board::DriverAreas::kMaxTotalSize);
        if (sentrim::board::kbioRequestMayWrite(code, input)) {
            // A request that may not write is checked below to leave the CMOS, the record and the
            // power-on table as they were.
            FUZZ_CHECK(sentrim::board::parameterChecksumValid(board.firmware.parameters));
        } else {
            FUZZ_CHECK(board.cmos.snapshot() == before);
            FUZZ_CHECK(board.firmware.parameters == parametersBefore);
            FUZZ_CHECK(board.firmware.powerOn.bytes() == powerOnBefore);
        }
    }
    // Checked once per input: 64 KiB comparisons after every request would cost most of the run.
    FUZZ_CHECK(board.segment.bytes() == pristineSegment);
    FUZZ_CHECK(
        std::ranges::equal(board.firmware.flash.block(sentrim::board::FirmwareFlash::kBootBlock),
                           board.segment.bytes()));
    return 0;
}
