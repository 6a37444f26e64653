// Physical memory, driver-held areas, firmware calls and flash blocks: what the library asks the
// driver for them, and the steps every firmware operation shares (the service entry, the lock,
// the shared transfer area, one function call). Each operation opens the driver channel when
// needed and returns Outcome::kUnavailable, sending nothing, when it cannot be opened.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "firmware_requests.h"
#include "firmware_session.h"
#include "operation_answer.h"
#include "process_state.h"

namespace sentrim::kbio {

// Firmware functions of the service "SAR$".
inline constexpr uint32_t kReadParameters = 0x11800100;
inline constexpr uint32_t kWriteParameters = 0x11800101;
inline constexpr uint32_t kReadFlash = 0x11800201;
inline constexpr uint32_t kWriteFlash = 0x11800301;

// The operations of KBIO_AccessNonPageArea that send a request; any other sends nothing.
inline constexpr uint32_t kAreaCreateWithData = 0;
inline constexpr uint32_t kAreaCreate = 1;
inline constexpr uint32_t kAreaRead = 2;
inline constexpr uint32_t kAreaWrite = 4;
inline constexpr uint32_t kAreaReadFrom = 8;

// Done with `length` whatever the driver answered.
Answer accessPhysicalAddress(ProcessState& state, uint32_t address, uint32_t length,
                             uint32_t direction, void* buffer);
// One operation of KBIO_AccessNonPageArea; done with 1 for an operation that sends nothing.
Answer accessNonPagedArea(ProcessState& state, uint32_t& address, uint32_t& handle,
                          uint32_t operation, void* buffer, uint32_t length);
Answer freeNonPagedArea(ProcessState& state, uint32_t handle);
Answer bios32InstallationCheck(ProcessState& state, const char service[4], uint32_t& entry);
Answer bios32FunctionCall(ProcessState& state, uint32_t (&registers)[8], uint32_t entry);

// A firmware operation under way: the entry of "SAR$", the lock and the shared transfer area.
struct FirmwareCall {
    uint32_t entry = 0;
    std::unique_ptr<FirmwareSession> session;
    AreaName area;
};

// The steps before a flash or parameter function: the driver channel, the entry of "SAR$", then
// (under the lock) the shared transfer area, made with 65536 bytes when there is none. On
// failure `failure` says why and nothing is returned.
std::optional<FirmwareCall> prepareFirmwareCall(ProcessState& state, Answer& failure);

// Calls `function` with the area's address, `length` and `block` in words 1 to 3 (the rest 0):
// done with 1 when the call succeeded with status 0; a non-zero status is refused (EIO).
Answer callFirmwareFunction(ProcessState& state, const FirmwareCall& call, uint32_t function,
                            uint32_t length, uint32_t block = 0);

// A flash block of 65536 bytes. A failed read leaves `buffer` untouched.
Answer readFlashBlock(ProcessState& state, uint8_t* buffer, uint32_t block);
Answer writeFlashBlock(ProcessState& state, const uint8_t* buffer, uint32_t block);

}  // namespace sentrim::kbio
