/*
 * Carries out one firmware command, chosen by its second word, and returns reply lines or a
 * failure. The flash and parameter forms have their own functions, which check their word counts
 * themselves and share hexListing for dumps and writeBytes for checking an offset and its bytes.
 * Input is checked before board state is touched, so a line that fails to parse changes nothing.
 * The log is decoded from a flash block, so flash writes and erasures there change what the log
 * form lists.
 */
#include "firmware_commands.h"

#include <algorithm>

#include "error_log_records.h"
#include "parameter_fields.h"
#include "text_fields.h"

namespace sentrim::board {

namespace {

constexpr const char* kFirmwareUsage =
    "usage: firmware status FUNCTION STATUS once|always | firmware status FUNCTION off | "
    "firmware areas | firmware flash read|erase BLOCK | firmware flash write BLOCK OFFSET HEX | "
    "firmware parameters read|fields | firmware parameters write OFFSET HEX | "
    "firmware parameters get FIELD | firmware parameters set FIELD VALUE | firmware log | "
    "firmware alarms";

CommandResult hexListing(std::span<const uint8_t> bytes) {
    CommandResult result;
    // Rounds up so that a short last line is counted: 1976 bytes give (1976 + 63) / 64 = 31 lines,
    // the last with 56 bytes.
    result.lines.reserve((bytes.size() + kHexLineBytes - 1) / kHexLineBytes);
    for (size_t at = 0; at < bytes.size(); at += kHexLineBytes) {
        std::string line;
        line.reserve(2 * kHexLineBytes);
        appendHex(line, bytes.subspan(at, std::min(kHexLineBytes, bytes.size() - at)));
        result.lines.push_back(std::move(line));
    }
    return result;
}

// The bytes of a write line: OFFSET and HEX that fit inside `size` bytes; nullopt (with
// `problem`) otherwise.
std::optional<std::pair<size_t, std::vector<uint8_t>>> writeBytes(const std::string& offsetText,
                                                                  const std::string& hex,
                                                                  size_t size,
                                                                  std::string& problem) {
    uint32_t offset = 0;
    std::vector<uint8_t> bytes;
    // Zero bytes are refused along with text that does not parse, so callers never get an empty
    // write.
    if (!parseWord32(offsetText, offset) || !parseHexBytes(hex, bytes) || bytes.empty() ||
        bytes.size() > kMaxWriteLineBytes) {
        problem = "give an offset and 1 to " + std::to_string(kMaxWriteLineBytes) +
                  " bytes as pairs of hexadecimal digits";
        return std::nullopt;
    }
    // Testing the offset first keeps size - offset from wrapping round. With size 1976 and offset
    // 1970, 6 bytes fit and 7 are refused. An offset equal to size leaves room for 0 bytes, and at
    // least one is present here, so it is refused too.
    if (offset > size || bytes.size() > size - offset) {
        problem = "the bytes would pass the end at " + std::to_string(size);
        return std::nullopt;
    }
    return std::make_pair(static_cast<size_t>(offset), std::move(bytes));
}

CommandResult flashCommand(FirmwareFlash& flash, const std::vector<std::string>& w) {
    uint32_t block = 0;
    // The block is checked once for read, erase and write before the verb is looked at, so an
    // unknown verb with a block out of range is answered with the block failure, not the usage
    // line.
    if (w.size() < 4 || !parseWord32(w[3], block)) {
        return commandFailure(kFirmwareUsage);
    }
    if (!FirmwareFlash::validBlock(block)) {
        return commandFailure("no flash block " + w[3] + " (blocks 0 to " +
                              std::to_string(FirmwareFlash::kBlockCount - 1) + ")");
    }
    if (w.size() == 4 && w[2] == "read") {
        return hexListing(flash.block(block));
    }
    FirmwareFlash::Write written = FirmwareFlash::Write::kDone;
    if (w.size() == 4 && w[2] == "erase") {
        written = flash.erase(block);
    } else if (w.size() == 6 && w[2] == "write") {
        std::string problem;
        const auto bytes = writeBytes(w[4], w[5], FirmwareFlash::kBlockSize, problem);
        if (!bytes) {
            return commandFailure(problem);
        }
        written = flash.write(block, bytes->first, bytes->second);
    } else {
        return commandFailure(kFirmwareUsage);
    }
    // The block number and the byte range have been checked by now, so the refusal left to report
    // is the boot block's.
    if (written != FirmwareFlash::Write::kDone) {
        return commandFailure("flash block " + w[3] + " is the boot block; it refuses writes");
    }
    return {};
}

CommandResult parametersCommand(ParameterRecord& record, const std::vector<std::string>& w) {
    const std::string verb = w.size() > 2 ? w[2] : "";
    if (w.size() == 3 && verb == "read") {
        return hexListing(record);
    }
    if (w.size() == 3 && verb == "fields") {
        CommandResult result;
        for (const ParameterField& field : parameterFields()) {
            result.lines.push_back(field.name + " " + hexWord32(readParameterField(record, field)));
        }
        return result;
    }
    if (w.size() == 5 && verb == "write") {
        std::string problem;
        const auto bytes = writeBytes(w[3], w[4], record.size(), problem);
        if (!bytes) {
            return commandFailure(problem);
        }
        // writeBytes has held offset plus length within record.size(), so the copy stays inside
        // the record.
        std::copy(bytes->second.begin(), bytes->second.end(), record.begin() + bytes->first);
        return {};
    }
    // Looked up only when a fourth word exists. The next test turns away an unknown name for get
    // and set, so both can dereference field without checking again.
    const std::optional<ParameterField> field = w.size() > 3 ? parameterField(w[3]) : std::nullopt;
    if ((verb == "get" || verb == "set") && w.size() > 3 && !field) {
        return commandFailure("no parameter field " + w[3] +
                              " (firmware parameters fields lists them)");
    }
    if (w.size() == 4 && verb == "get") {
        CommandResult result;
        result.lines.push_back(hexWord32(readParameterField(record, *field)));
        return result;
    }
    int64_t value = 0;
    // The range admits signed and unsigned readings of 32 bits; a value outside it gets the usage
    // line, not the field's own message.
    if (w.size() == 5 && verb == "set" && parseNumber(w[4], value) && value >= -0x80000000LL &&
        value <= 0xFFFFFFFFLL) {
        // The largest value the field's bytes hold: 1 byte gives 255, 2 bytes give (1 << 16) - 1 =
        // 65535. Only a 4-byte field takes a negative value, kept as two's complement, so -1
        // becomes 0xFFFFFFFF.
        const int64_t highest = field->size == 4 ? 0xFFFFFFFFLL : (1LL << (8 * field->size)) - 1;
        if (value > highest || (value < 0 && field->size != 4)) {
            return commandFailure(field->name + " holds " + std::to_string(field->size) +
                                  " bytes: 0 to " + std::to_string(highest));
        }
        writeParameterField(record, *field, static_cast<uint32_t>(value));
        // The checksum is computed from the record with the new value already in it, so the order
        // matters. A checksum set by name is left as given, or it would be overwritten at once.
        if (field->name != "checksum") {
            writeParameterField(record, *parameterField("checksum"), parameterChecksum(record));
        }
        return {};
    }
    return commandFailure(kFirmwareUsage);
}

CommandResult logCommand(const FirmwareFlash& flash) {
    CommandResult result;
    for (const sentrim::formats::ErrorLogRecord& record :
         sentrim::formats::decodeErrorLog(flash.block(FirmwareFlash::kErrorLogBlock))) {
        result.lines.push_back(
            "kind=" + std::to_string(record.kind) + " source=" + std::to_string(record.source) +
            " time=" + std::to_string(record.time) + " reading=" + std::to_string(record.reading) +
            " limit=" + std::to_string(record.limit));
    }
    return result;
}

CommandResult alarmsCommand(const BoardAlarmWatch& watch) {
    CommandResult result;
    result.lines = {"raised " + std::to_string(watch.raised()),
                    "unlogged " + std::to_string(watch.unlogged())};
    for (const std::string& reading : watch.alarms().pastReadings()) {
        result.lines.push_back("past " + reading);
    }
    return result;
}

}  // namespace

CommandResult executeFirmwareCommand(Board& board, const std::vector<std::string>& w) {
    // A missing second word becomes an empty string, which matches no form and ends at the usage
    // line.
    const std::string verb = w.size() > 1 ? w[1] : "";
    if (verb == "flash") {
        return flashCommand(board.firmware.flash, w);
    }
    if (verb == "parameters") {
        return parametersCommand(board.firmware.parameters, w);
    }
    if (verb == "log" && w.size() == 2) {
        return logCommand(board.firmware.flash);
    }
    if (verb == "alarms" && w.size() == 2) {
        return alarmsCommand(board.alarmWatch);
    }
    if (verb == "areas" && w.size() == 2) {
        CommandResult result;
        for (const DriverAreas::AreaInfo& area : board.areas.list()) {
            result.lines.push_back("handle=" + hexWord32(area.handle) + " address=" +
                                   hexWord32(area.address) + " size=" + hexWord32(area.size));
        }
        return result;
    }
    uint32_t function = 0;
    if (w.size() == 4 && verb == "status" && parseWord32(w[2], function) && w[3] == "off") {
        board.firmware.forceStatus(function, 0, false);
        return {};
    }
    uint32_t status = 0;
    // A STATUS of 0 is refused because, with always, it would make the very same call as off.
    if (w.size() == 5 && verb == "status" && parseWord32(w[2], function) &&
        parseWord32(w[3], status) && status != 0 && (w[4] == "once" || w[4] == "always")) {
        board.firmware.forceStatus(function, status, w[4] == "once");
        return {};
    }
    return commandFailure(kFirmwareUsage);
}

}  // namespace sentrim::board
