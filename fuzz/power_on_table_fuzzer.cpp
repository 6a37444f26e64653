// Fuzzes the library's reading of the firmware's power-on data: the "*COR" scan of a segment copy
// and the read and write walks over an item table, each given exactly the bytes of the input so
// that a read past them is a sanitizer's crash.
//
// Input: a mode byte, then (mode bit 0 clear) the segment copy, or (bit 0 set) the mode, first
// and second time words for the write form (three little-endian words) and the table.
//
// Checked: an entry is found exactly when an independent scan finds the first "*COR" on the
// 16-byte grid with its descriptor word and the descriptor's entry word inside the copy, and it
// is that entry; the read form succeeds exactly when an end mark stands on the item grid; the
// write form succeeds exactly when it does and the length word fits and covers the checksum byte,
// then leaves the first length bytes summing to 0 and changes no byte outside the checksum and
// the items' value fields.
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "fuzz_check.h"
#include "fuzz_input.h"
#include "power_on_table.h"
#include "sentrim/platform/byte_order.h"

namespace {

using namespace sentrim::kbio;
using sentrim::fuzz::FuzzInput;
using sentrim::platform::loadLe16;
using sentrim::platform::loadLe32;

std::optional<uint32_t> independentScan(const std::vector<uint8_t>& segment) {
    for (size_t at = 0; at + 4 <= segment.size(); at += 16) {
        if (std::memcmp(segment.data() + at, "*COR", 4) == 0) {
            if (at + 55 > segment.size()) {
                return std::nullopt;
            }
            const uint64_t descriptor = loadLe32(segment.data() + at + 51);
            if (descriptor < 0xF0000 || descriptor - 0xF0000 + 8 > segment.size()) {
                return std::nullopt;
            }
            return loadLe32(segment.data() + (descriptor - 0xF0000) + 4);
        }
    }
    return std::nullopt;
}

bool endMarkOnGrid(const std::vector<uint8_t>& table) {
    for (size_t at = 16; at + 4 <= table.size(); at += 4) {
        if (loadLe16(table.data() + at) == 0xFFFF) {
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const uint8_t mode = input.byte();
    if ((mode & 1) == 0) {
        const std::span<const uint8_t> bytes = input.rest();
        const std::vector<uint8_t> segment(bytes.begin(), bytes.end());
        FUZZ_CHECK(findPowerOnEntry(segment) == independentScan(segment));
        return 0;
    }
    const uint32_t powerOnMode = input.word();
    const uint32_t firstTime = input.word();
    const uint32_t secondTime = input.word();
    const std::span<const uint8_t> bytes = input.rest();
    const std::vector<uint8_t> original(bytes.begin(), bytes.end());
    const bool ended = endMarkOnGrid(original);
    FUZZ_CHECK(readPowerOnSetting(original).has_value() == ended);

    std::vector<uint8_t> table = original;
    const bool written = writePowerOnSetting(table, powerOnMode, firstTime, secondTime);
    const size_t length = original.size() >= 16 ? loadLe16(original.data() + 10) : 0;
    FUZZ_CHECK(written == (ended && length > 12 && length <= original.size()));
    if (!written) {
        return 0;
    }
    uint8_t sum = 0;
    for (size_t i = 0; i < length; ++i) {
        sum = static_cast<uint8_t>(sum + table[i]);
    }
    FUZZ_CHECK(sum == 0);
    bool inItems = true;
    for (size_t i = 0; i < table.size(); ++i) {
        const bool item = i >= 16 && inItems;
        if (item && (i - 16) % 4 == 0 && i + 2 <= original.size() &&
            loadLe16(original.data() + i) == 0xFFFF) {
            inItems = false;
        }
        const bool valueByte = item && inItems && (i - 16) % 4 >= 2;
        if (i != 12 && !valueByte) {
            FUZZ_CHECK(table[i] == original[i]);
        }
    }
    return 0;
}
