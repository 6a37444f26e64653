// The requests of the DUZI1 watchdog driver, as the library sends them and the simulated device
// answers them: control codes (device type 0x22, buffered, any
// access) and the layout of the 52-byte request block that several of them carry.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sentrim::duzi {

inline constexpr uint32_t kGetDriverVersion = 0x222004;
inline constexpr uint32_t kGetCapabilities = 0x222008;
inline constexpr uint32_t kEnable = 0x223400;
inline constexpr uint32_t kDisable = 0x223404;
inline constexpr uint32_t kSetPreloadValues = 0x223408;
inline constexpr uint32_t kPing = 0x22340C;
inline constexpr uint32_t kSetPrescaler = 0x223410;
inline constexpr uint32_t kReadDownCount = 0x223414;
inline constexpr uint32_t kSetOutputEnable = 0x22341C;
inline constexpr uint32_t kLockDevice = 0x223420;
inline constexpr uint32_t kRouteInterrupt = 0x223424;
inline constexpr uint32_t kSetNotificationEvent = 0x223434;
inline constexpr uint32_t kInterruptConnect = 0x223438;
inline constexpr uint32_t kTestCallBack = 0x22343C;
inline constexpr uint32_t kKillPciBuzzer = 0x223440;
inline constexpr uint32_t kReadStatus = 0x22344C;
inline constexpr uint32_t kReadPreloadValue = 0x223450;
inline constexpr uint32_t kSetMode = 0x223454;
inline constexpr uint32_t kCheckTimeOutStatus = 0x223458;
inline constexpr uint32_t kCheckStage1TimeOut = 0x22345C;

// Sizes of the fixed blocks.
inline constexpr size_t kVersionBlockSize = 80;
inline constexpr size_t kCapabilityRecordSize = 16;
inline constexpr size_t kRequestBlockSize = 52;

// Offsets in the request block.
inline constexpr size_t kEventHandleOffset = 0;  // 32 bits, the client's number for the event
inline constexpr size_t kPreload1Offset = 12;    // 32 bits
inline constexpr size_t kPreload2Offset = 16;    // 32 bits
inline constexpr size_t kStatus1Offset = 24;     // 16 bits, answer of the status request
inline constexpr size_t kStatus3Offset = 30;     // 16 bits
inline constexpr size_t kStatus2Offset = 32;     // 16 bits
inline constexpr size_t kConnectOffset = 40;     // three 16-bit words: 10, 5, 1
inline constexpr size_t kIrqLineOffset = 48;     // 32 bits

inline constexpr uint16_t kConnectWords[3] = {10, 5, 1};

}  // namespace sentrim::duzi
