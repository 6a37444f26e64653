#include "power_on_setting.h"

#include <cerrno>
#include <functional>
#include <optional>
#include <vector>

#include "firmware_requests.h"
#include "firmware_session.h"
#include "kbio_api.h"
#include "power_on_table.h"
#include "sentrim/platform/byte_order.h"

namespace sentrim::kbio {

namespace {

// The words of the firmware's power-on calls.
constexpr uint32_t kReadFunction = 1;
constexpr uint32_t kWriteFunction = 2;
constexpr uint32_t kFunctionClass = 0x1180;
constexpr size_t kFunctionWord = 0;
constexpr size_t kClassWord = 2;
constexpr size_t kAreaWord = 5;

// The firmware's entry from a fresh copy of its segment.
std::optional<uint32_t> powerOnEntry(ProcessState& state, int& error) {
    std::vector<uint8_t> segment(kFirmwareSegmentSize);
    uint8_t address[4];
    platform::storeLe32(address, kFirmwareSegmentBase);
    const DeviceResult copied = state.driver.control(IOCTL_KBIO_READ_PHYSICAL, address, segment);
    if (!copied.ok || copied.bytesReturned < segment.size()) {
        error = copied.ok ? EPROTO : copied.error;
        return std::nullopt;
    }
    const std::optional<uint32_t> entry = findPowerOnEntry(segment);
    if (!entry) {
        error = ENOENT;
    }
    return entry;
}

Answer firmwareCall(ProcessState& state, uint32_t entry, uint32_t (&registers)[8]) {
    const RequestOutcome called = callFirmware(state.driver, entry, registers);
    if (!called.ok) {
        return Answer::refused(called.error);
    }
    return registers[KBIO_BIOS32_STATUS_WORD] == 0 ? Answer::done(1) : Answer::refused(EIO);
}

Answer written(const RequestOutcome& outcome) {
    return outcome.ok ? Answer::done(1) : Answer::refused(outcome.error);
}

// The whole exchange. `walk` gets the firmware's table (the table space) after the read call; it
// answers done to end there (the read form), or done with a changed table to write back.
using TableWalk = std::function<Answer(std::span<uint8_t> table, bool& writeBack)>;

Answer exchange(ProcessState& state, const TableWalk& walk) {
    if (!state.driver.ensure()) {
        return Answer::unavailable(errno);
    }
    int error = 0;
    const std::optional<uint32_t> entry = powerOnEntry(state, error);
    if (!entry) {
        return Answer::refused(error);
    }
    const std::unique_ptr<FirmwareSession> session = FirmwareSession::begin(error);
    if (!session) {
        return Answer::refused(error);
    }
    const std::optional<AreaName> area =
        session->transferArea(state.driver, kPowerOnAreaSize, error);
    if (!area) {
        return Answer::refused(error);
    }
    // Released on every way out, under the session, which ends after it.
    struct Release {
        FirmwareSession& session;
        DriverChannel& channel;
        ~Release() { session.releaseTransferArea(channel, /*keepHandle=*/true); }
    } release{*session, state.driver};

    std::vector<uint8_t> table(kTableSpace, 0);
    writeRequestTable(table);
    const std::span<const uint8_t> sent = std::span(table).first(kTableBytesWritten);
    Answer step = written(writeArea(state.driver, area->handle, 0, sent));
    if (step.outcome != Outcome::kDone) {
        return step;
    }
    uint32_t registers[KBIO_BIOS32_REGISTER_WORDS] = {};
    registers[kFunctionWord] = kReadFunction;
    registers[kClassWord] = kFunctionClass;
    registers[kAreaWord] = area->address;
    step = firmwareCall(state, *entry, registers);
    if (step.outcome != Outcome::kDone) {
        return step;
    }
    step = written(readArea(state.driver, area->handle, table, /*whole=*/true));
    if (step.outcome != Outcome::kDone) {
        return step;
    }
    bool writeBack = false;
    step = walk(table, writeBack);
    if (step.outcome != Outcome::kDone || !writeBack) {
        return step;
    }
    step = written(writeArea(state.driver, area->handle, 0, sent));
    if (step.outcome != Outcome::kDone) {
        return step;
    }
    // The write call starts from the words the read call returned.
    registers[kFunctionWord] = (registers[kFunctionWord] & ~0xFFu) | kWriteFunction;
    registers[kClassWord] = (registers[kClassWord] & ~0xFFFFu) | kFunctionClass;
    registers[kAreaWord] = area->address;
    return firmwareCall(state, *entry, registers);
}

}  // namespace

Answer readPowerOnTime(ProcessState& state, int32_t& mode, int32_t& firstTime,
                       int32_t& secondTime) {
    return exchange(state, [&](std::span<uint8_t> table, bool&) {
        const std::optional<PowerOnSetting> setting = readPowerOnSetting(table);
        if (!setting) {
            return Answer::refused(EPROTO);
        }
        const auto store = [](const std::optional<uint32_t>& item, int32_t& variable) {
            if (item) {
                variable = static_cast<int32_t>(*item);
            }
        };
        store(setting->mode, mode);
        store(setting->firstTime, firstTime);
        store(setting->secondTime, secondTime);
        return Answer::done(1);
    });
}

Answer writePowerOnTime(ProcessState& state, uint32_t mode, uint32_t firstTime,
                        uint32_t secondTime) {
    return exchange(state, [&](std::span<uint8_t> table, bool& writeBack) {
        if (!writePowerOnSetting(table, mode, firstTime, secondTime)) {
            return Answer::refused(EPROTO);
        }
        writeBack = true;
        return Answer::done(1);
    });
}

}  // namespace sentrim::kbio
