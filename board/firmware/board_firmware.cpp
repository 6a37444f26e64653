/*
 * Runs the firmware functions on the caller's register words. call() takes the function number
 * from word 0, lets a forced status answer first, and otherwise passes the words to run() or
 * runPowerOn(). Both check the request step by step and return at the first failure, so a refused
 * call copies nothing. Transfer bytes are reached through spans cut from the driver's areas, and
 * what outlasts a call is kept in flash, parameters, powerOn and forced_.
 */
#include "board_firmware.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "parameter_fields.h"

namespace sentrim::board {

namespace {

uint32_t code(FirmwareStatus status) {
    return static_cast<uint32_t>(status);
}

// The `length` bytes at physical `address`, when they lie inside one area.
std::optional<std::span<uint8_t>> transferRange(DriverAreas& areas, uint32_t address,
                                                uint32_t length) {
    const std::optional<DriverAreas::AreaInfo> area = areas.areaAt(address);
    // The length is compared with what is left of the area, because address + length could wrap at
    // 32 bits. For an area at 0x1000 of 0x2000 bytes, address 0x2800 is at offset 0x1800 and
    // leaves 0x800 bytes.
    if (!area || length > area->size - (address - area->address)) {
        return std::nullopt;
    }
    return areas.bytes(area->handle).subspan(address - area->address, length);
}

// From physical `address` to the end of the area that holds it.
std::optional<std::span<uint8_t>> roomFrom(DriverAreas& areas, uint32_t address) {
    const std::optional<DriverAreas::AreaInfo> area = areas.areaAt(address);
    if (!area) {
        return std::nullopt;
    }
    return areas.bytes(area->handle).subspan(address - area->address);
}

FirmwareStatus tableStatus(PowerOnTable::Check check) {
    switch (check) {
        case PowerOnTable::Check::kValid:
            return FirmwareStatus::kDone;
        case PowerOnTable::Check::kBadLength:
            return FirmwareStatus::kBadLength;
        case PowerOnTable::Check::kBadChecksum:
            return FirmwareStatus::kBadChecksum;
        // Both faults share kBadTable, returned after the switch, which also gives a value outside
        // the enum an answer.
        case PowerOnTable::Check::kBadSignature:
        case PowerOnTable::Check::kNoEndMark:
            break;
    }
    return FirmwareStatus::kBadTable;
}

}  // namespace

uint32_t BoardFirmware::runPowerOn(const Bios32Words& words, DriverAreas& areas) {
    const uint32_t function = words[0] & 0xFF;
    if (function != kPowerOnRead && function != kPowerOnWrite) {
        return code(FirmwareStatus::kUnknownFunction);
    }
    // Tested before the address, so a call wrong in both answers kBadLength. The high 16 bits of
    // word 2 are ignored.
    if ((words[2] & 0xFFFF) != kPowerOnClass) {
        return code(FirmwareStatus::kBadLength);
    }
    const std::optional<std::span<uint8_t>> room = roomFrom(areas, words[5]);
    if (!room) {
        return code(FirmwareStatus::kBadArea);
    }
    std::vector<PowerOnTable::Item> items;
    // A read needs a valid table in the area as well; the collected items are used by a write
    // alone.
    const FirmwareStatus checked = tableStatus(PowerOnTable::check(*room, &items));
    if (checked != FirmwareStatus::kDone) {
        return code(checked);
    }
    if (function == kPowerOnWrite) {
        powerOn.take(items);
        return code(FirmwareStatus::kDone);
    }
    const std::vector<uint8_t>& table = powerOn.bytes();
    // The check above covered the caller's table, not this one. Without its own size test the copy
    // could run past the end of the area.
    if (table.size() > room->size()) {
        return code(FirmwareStatus::kBadArea);
    }
    std::copy(table.begin(), table.end(), room->begin());
    return code(FirmwareStatus::kDone);
}

uint32_t BoardFirmware::run(uint32_t function, const Bios32Words& words, DriverAreas& areas) {
    const uint32_t length = words[2];
    // Each function moves one fixed length. Once the length matches, the code below can rely on it
    // to build spans of fixed size.
    uint32_t expected = 0;
    switch (function) {
        case kParameterRead:
        case kParameterWrite:
            expected = kParameterRecordSize;
            break;
        case kFlashRead:
        case kFlashWrite:
            expected = FirmwareFlash::kBlockSize;
            break;
        default:
            return code(FirmwareStatus::kUnknownFunction);
    }
    if (length != expected) {
        return code(FirmwareStatus::kBadLength);
    }
    // Word 3 matters to the flash functions only; a parameter call may carry any value there.
    const bool flashFunction = function == kFlashRead || function == kFlashWrite;
    if (flashFunction && !FirmwareFlash::validBlock(words[3])) {
        return code(FirmwareStatus::kBadBlock);
    }
    const std::optional<std::span<uint8_t>> range = transferRange(areas, words[1], length);
    if (!range) {
        return code(FirmwareStatus::kBadArea);
    }
    switch (function) {
        case kParameterRead:
            std::copy(parameters.begin(), parameters.end(), range->begin());
            return code(FirmwareStatus::kDone);
        case kParameterWrite: {
            // This span takes a bare pointer and checks nothing itself. It holds because the
            // length test made the range exactly kParameterRecordSize bytes.
            const std::span<const uint8_t, kParameterRecordSize> record(range->data(),
                                                                        kParameterRecordSize);
            // Checked while the bytes are still in the area, so a bad record leaves the current
            // one in place.
            if (!parameterChecksumValid(record)) {
                return code(FirmwareStatus::kBadChecksum);
            }
            std::copy(record.begin(), record.end(), parameters.begin());
            return code(FirmwareStatus::kDone);
        }
        case kFlashRead: {
            const std::span<const uint8_t> block = flash.block(words[3]);
            std::copy(block.begin(), block.end(), range->begin());
            return code(FirmwareStatus::kDone);
        }
        default: {  // kFlashWrite
            const std::span<const uint8_t, FirmwareFlash::kBlockSize> data(
                range->data(), FirmwareFlash::kBlockSize);
            // The block number was checked above, so kNoSuchBlock cannot come back here and the
            // one refusal left is the boot block.
            return flash.write(words[3], data) == FirmwareFlash::Write::kDone
                       ? code(FirmwareStatus::kDone)
                       : code(FirmwareStatus::kWriteProtected);
        }
    }
}

// Judged from the words alone, so it is also true for a call that is then refused or answered by a
// forced status. The masking of word 0 must stay the same as in call().
bool BoardFirmware::callMayWrite(uint32_t entry, const Bios32Words& words) {
    if (entry == FirmwareSegment::kPowerOnEntry) {
        return (words[0] & 0xFF) == kPowerOnWrite;
    }
    return entry == FirmwareSegment::kServiceEntry && mayWrite(words[0]);
}

Bios32Words BoardFirmware::call(uint32_t entry, Bios32Words words, DriverAreas& areas) {
    const bool powerOnEntry = entry == FirmwareSegment::kPowerOnEntry;
    // Forced statuses are keyed by this number without the entry. A status forced for 1 therefore
    // answers power-on read and also a service call whose word 0 is 1.
    const uint32_t function = powerOnEntry ? words[0] & 0xFF : words[0];
    if (entry != FirmwareSegment::kServiceEntry && !powerOnEntry) {
        words[7] = code(FirmwareStatus::kUnknownFunction);
        return words;
    }
    // Looked up before the request is checked, so even a malformed call gets the forced status and
    // uses up a `once`. The status is read before erase(), which invalidates the iterator.
    if (const auto it = forced_.find(function); it != forced_.end()) {
        words[7] = it->second.status;
        if (it->second.once) {
            forced_.erase(it);
        }
        return words;
    }
    words[7] = powerOnEntry ? runPowerOn(words, areas) : run(function, words, areas);
    return words;
}

void BoardFirmware::forceStatus(uint32_t function, uint32_t status, bool once) {
    // Since 0 clears, kDone cannot be forced. Forcing a function again replaces its earlier status
    // and `once`.
    if (status == 0) {
        forced_.erase(function);
    } else {
        forced_[function] = Forced{status, once};
    }
}

ParameterRecord BoardFirmware::freshParameters(FreshFirmware fresh) {
    return fresh == FreshFirmware::kReferenceBoard ? defaultParameterRecord()
                                                   : withEveryCheckOff(defaultParameterRecord());
}

void BoardFirmware::reset() {
    // fresh_ is kept, so the board returns to the kind it was built as.
    flash.reset();
    parameters = freshParameters(fresh_);
    powerOn.reset();
    forced_.clear();
}

}  // namespace sentrim::board
