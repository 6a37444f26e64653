// The driver channel: the one KBIODD device of a process, opened on first use, that every driver
// request of the library travels on. A channel whose device broke (gone away, garbled, a missed
// deadline) is dropped, so that the next request opens the driver anew.
#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <span>

#include "device.h"

namespace sentrim::kbio {

inline constexpr const char* kDriverDeviceName = "KBIODD";

// The pause before a thread that waits for events (the error-event listener, the power-button
// watcher) reopens a channel that broke again right after it had reopened it.
inline constexpr std::chrono::milliseconds kReopenPause{100};

class DriverChannel {
  public:
    explicit DriverChannel(DeviceOpener& devices) : devices_(devices) {}
    DriverChannel(const DriverChannel&) = delete;
    DriverChannel& operator=(const DriverChannel&) = delete;

    // Opens the driver unless it is open (a device that broke is opened anew): true when open,
    // false (errno set) when the driver
    // cannot be opened; the channel then stays closed and the next call tries again. Two threads
    // calling at once end with one device.
    bool ensure();

    // Sends one request on the open channel; fails with ENODEV when it is closed. A request that
    // leaves the device broken drops it from the channel.
    DeviceResult control(uint32_t code, std::span<const uint8_t> input, std::span<uint8_t> output,
                         int descriptor = -1);

    // Sends the requests of `batch` at once on the open channel (Device::controlBatch); each fails
    // with ENODEV when it is closed. A batch that leaves the device broken drops it.
    void controlBatch(std::span<DeviceBatchItem> batch);

    // The open device, or null.
    std::shared_ptr<Device> device() const;

    // Closes the channel (the library's unload).
    void close();

  private:
    // Drops `device` from the channel when a request left it broken, unless another took its
    // place meanwhile.
    void dropIfBroken(const std::shared_ptr<Device>& device);

    DeviceOpener& devices_;
    mutable std::mutex mutex_;
    std::shared_ptr<Device> device_;
};

// The answer to a request whose output is one 32-bit word.
struct WordReply {
    bool ok = false;
    uint32_t value = 0;
    int error = 0;  // errno value when !ok
};

// Sends `code` with the given 32-bit words (at most kMaxRequestWords) as input, little-endian.
// readWord() expects a 4-byte output: a success that returns fewer bytes is a failure (EPROTO),
// never a reading of zero. sendWords() offers room for `outputCapacity` (at most 4) bytes of
// output and reads none of them.
inline constexpr size_t kMaxRequestWords = 8;
WordReply readWord(DriverChannel& channel, uint32_t code, std::initializer_list<uint32_t> words);
WordReply sendWords(DriverChannel& channel, uint32_t code, std::initializer_list<uint32_t> words,
                    size_t outputCapacity = 0);
// One request of a batch: `code` with the 32-bit word `word` as its input.
struct WordRequest {
    uint32_t code = 0;
    uint32_t word = 0;
};
// Sends `requests` at once and reads each one's 32-bit answer, as readWord() does, into the reply
// of the same place (replies past the last request are left alone, as are requests past the last
// reply): the driver receives them one after another, in their order, as from as many calls of
// readWord(), but the round trip to it is paid once.
void readWords(DriverChannel& channel, std::span<const WordRequest> requests,
               std::span<WordReply> replies);

}  // namespace sentrim::kbio
