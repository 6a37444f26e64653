// The per-process driver channel: the one connection to the KBIODD device that every driver
// request of the library travels on, and the per-process state that goes with it.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <span>

#include "sentrim/platform/auto_reset_event.h"
#include "sentrim/platform/device_connection.h"

namespace sentrim::kbio {

inline constexpr const char* kDriverDeviceName = "KBIODD";
inline constexpr uint32_t kInitialVoltageReference = 143;

// Results of Channel::ensure().
inline constexpr int kChannelOpen = 0;
inline constexpr int kChannelUnavailable = 2;

class Channel {
  public:
    static Channel& instance();

    // Opens the channel unless it is open: kChannelOpen, or kChannelUnavailable when the device
    // cannot be opened (the channel then stays closed and the next call tries again). Two
    // threads calling at once end with one connection.
    int ensure();

    // Sends one synchronous request on the open channel. When the device has gone away (the
    // connection broke), the channel is closed so that the next operation opens it anew. A
    // failed request sets errno.
    platform::ControlResult control(uint32_t code, std::span<const uint8_t> input,
                                    std::span<uint8_t> output);

    // The open connection, or null.
    std::shared_ptr<platform::DeviceConnection> connection() const;

    // Closes the channel (the library's unload).
    void close();

    // Raw reading of voltage channel 16, used by the negative-rail conversions.
    std::atomic<uint32_t> voltageReference{kInitialVoltageReference};

    // Signalled by a waiter of the power button before it starts waiting.
    platform::AutoResetEvent powerButtonStart;

  private:
    Channel() = default;

    mutable std::mutex mutex_;
    std::shared_ptr<platform::DeviceConnection> connection_;
};

// The answer of a request whose output is at most one 32-bit word.
struct WordReply {
    bool ok = false;
    uint32_t value = 0;
    uint32_t bytesReturned = 0;
};

// Sends `code` with the given 32-bit words (at most kMaxRequestWords) as input, little-endian,
// on the open channel and reads a 4-byte output when `wantsOutput`.
inline constexpr size_t kMaxRequestWords = 8;
WordReply requestWords(uint32_t code, std::initializer_list<uint32_t> words, bool wantsOutput);

}  // namespace sentrim::kbio
