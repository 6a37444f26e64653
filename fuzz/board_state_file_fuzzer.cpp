// Fuzzes the reader of the simulator's board state file with arbitrary text.
//
// Checked: a state it accepts formats to text that reads back as the same state, and that text
// is stable (formatting the re-read state gives it again); the CMOS the driver's section holds,
// when it reads as one, keeps the weekday skew and the clock offset in their ranges and survives
// the same round trip; firmware the section restores keeps the boot block a fresh board has.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "board_state_file.h"
#include "fuzz_check.h"
#include "kbio_device.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<sentrim::board::BoardState> state = sentrim::board::parseBoardState(text);
    if (!state) {
        return 0;
    }
    const std::string formatted = sentrim::board::formatBoardState(*state);
    const std::optional<sentrim::board::BoardState> reread =
        sentrim::board::parseBoardState(formatted);
    FUZZ_CHECK(reread);
    FUZZ_CHECK(*reread == *state);
    FUZZ_CHECK(sentrim::board::formatBoardState(*reread) == formatted);

    const auto section = state->sections.find("KBIODD");
    if (section == state->sections.end()) {
        return 0;
    }
    const sentrim::board::FirmwareSegment segment;
    sentrim::board::BoardFirmware firmware(segment);
    if (sentrim::board::restoreFirmwareSection(section->second, firmware)) {
        const auto boot = firmware.flash.block(sentrim::board::FirmwareFlash::kBootBlock);
        const auto fresh = firmware.flash.defaultBlock(sentrim::board::FirmwareFlash::kBootBlock);
        FUZZ_CHECK(std::equal(boot.begin(), boot.end(), fresh.begin(), fresh.end()));
    }
    const std::optional<sentrim::board::Cmos::Snapshot> cmos =
        sentrim::board::restoreCmosSection(section->second);
    if (!cmos) {
        return 0;
    }
    FUZZ_CHECK(cmos->weekdaySkew <= 6);
    FUZZ_CHECK(cmos->clockOffsetSeconds <= sentrim::board::Cmos::kMaxClockOffsetSeconds &&
               cmos->clockOffsetSeconds >= -sentrim::board::Cmos::kMaxClockOffsetSeconds);
    sentrim::board::StateSection saved;
    sentrim::board::saveCmosSection(*cmos, saved);
    FUZZ_CHECK(sentrim::board::restoreCmosSection(saved) == cmos);
    return 0;
}
