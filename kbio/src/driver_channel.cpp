/*
 * Shares one driver device among threads and carries 32-bit word requests over it. A request
 * copies the device pointer under the mutex and is sent with the mutex released, so a slow answer
 * does not block other users of the channel. A device found broken afterwards is dropped, and the
 * next ensure() opens a new one. The word helpers at the end pack their input little-endian, send
 * it through the channel and turn the result into a WordReply.
 */
#include "driver_channel.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <vector>

#include "sentrim/platform/byte_order.h"

namespace sentrim::kbio {

bool DriverChannel::ensure() {
    std::lock_guard lock(mutex_);
    if (!device_ || device_->broken()) {
        // The open runs under the mutex, so a second caller waits and then finds the first one's
        // device. A failed open also replaces a broken device with null.
        device_ = devices_.open(kDriverDeviceName);
    }
    return device_ != nullptr;
}

std::shared_ptr<Device> DriverChannel::device() const {
    std::lock_guard lock(mutex_);
    return device_;
}

DeviceResult DriverChannel::control(uint32_t code, std::span<const uint8_t> input,
                                    std::span<uint8_t> output, int descriptor) {
    // This copy keeps the device alive for the whole request even if another thread closes or
    // replaces the channel's device meanwhile.
    const std::shared_ptr<Device> device = this->device();
    if (!device) {
        errno = ENODEV;
        return DeviceResult{false, 0, ENODEV};
    }
    const DeviceResult result = device->control(code, input, output, descriptor);
    if (!result.ok) {
        dropIfBroken(device);
    }
    return result;
}

void DriverChannel::controlBatch(std::span<DeviceBatchItem> batch) {
    const std::shared_ptr<Device> device = this->device();
    if (!device) {
        for (DeviceBatchItem& item : batch) {
            // Callers such as readWords() look only at the items, so each one must carry the
            // failure.
            item.result = DeviceResult{false, 0, ENODEV};
        }
        errno = ENODEV;
        return;
    }
    device->controlBatch(batch);
    // A batch has no overall result, so the device is checked whatever the items say.
    dropIfBroken(device);
}

void DriverChannel::dropIfBroken(const std::shared_ptr<Device>& device) {
    if (!device->broken()) {
        return;
    }
    std::lock_guard lock(mutex_);
    // If two requests fail on device X and the channel already holds a new device Y when the
    // second gets here, the comparison fails and Y stays.
    if (device_ == device) {
        device_.reset();
    }
}

void DriverChannel::close() {
    std::shared_ptr<Device> device;
    {
        std::lock_guard lock(mutex_);
        // Emptying the channel under the lock and closing outside it keeps the mutex free during
        // the close; a second close() finds null and does nothing.
        device.swap(device_);
    }
    if (device) {
        device->close();
    }
}

namespace {

// The little-endian input of a request made of 32-bit words; empty when there are too many.
struct WordInput {
    explicit WordInput(std::initializer_list<uint32_t> words) {
        // Nine words leave valid false, which tells them apart from an empty list: that one is
        // valid with length 0.
        if (words.size() > kMaxRequestWords) {
            return;
        }
        for (const uint32_t word : words) {
            // The words {1, 2} become the bytes 01 00 00 00 02 00 00 00, with length 8.
            platform::storeLe32(bytes + length, word);
            length += 4;
        }
        valid = true;
    }
    std::span<const uint8_t> span() const { return {bytes, length}; }

    uint8_t bytes[kMaxRequestWords * 4] = {};
    size_t length = 0;
    bool valid = false;
};

// The answer of a word request from its result and its 4-byte output.
WordReply wordReply(const DeviceResult& result, const std::array<uint8_t, 4>& output,
                    size_t requiredBytes) {
    if (!result.ok) {
        return WordReply{false, 0, result.error};
    }
    // With 4 bytes required, an answer of 2 fails with EPROTO; with 0 required, any count passes
    // and the value stays 0.
    if (result.bytesReturned < requiredBytes) {
        return WordReply{false, 0, EPROTO};
    }
    return WordReply{true, requiredBytes == 4 ? platform::loadLe32(output.data()) : 0, 0};
}

WordReply request(DriverChannel& channel, uint32_t code, std::initializer_list<uint32_t> words,
                  size_t outputCapacity, size_t requiredBytes) {
    const WordInput input(words);
    // A capacity above 4 would make the span below reach past the output array.
    if (!input.valid || outputCapacity > 4) {
        return WordReply{false, 0, EINVAL};
    }
    std::array<uint8_t, 4> output{};
    const DeviceResult result =
        channel.control(code, input.span(), {output.data(), outputCapacity});
    return wordReply(result, output, requiredBytes);
}

}  // namespace

WordReply readWord(DriverChannel& channel, uint32_t code, std::initializer_list<uint32_t> words) {
    return request(channel, code, words, 4, 4);
}

WordReply sendWords(DriverChannel& channel, uint32_t code, std::initializer_list<uint32_t> words,
                    size_t outputCapacity) {
    return request(channel, code, words, outputCapacity, 0);
}

void readWords(DriverChannel& channel, std::span<const WordRequest> requests,
               std::span<WordReply> replies) {
    const size_t count = std::min(requests.size(), replies.size());
    std::vector<std::array<uint8_t, 4>> inputs(count);
    // The answers land here through the batch items, so the vector gets its full size first and is
    // not resized afterwards.
    std::vector<std::array<uint8_t, 4>> outputs(count);
    std::vector<DeviceBatchItem> batch(count);
    for (size_t i = 0; i < count; ++i) {
        platform::storeLe32(inputs[i].data(), requests[i].word);
        batch[i] = DeviceBatchItem{requests[i].code, inputs[i], outputs[i], {}};
    }
    channel.controlBatch(batch);
    for (size_t i = 0; i < count; ++i) {
        replies[i] = wordReply(batch[i].result, outputs[i], 4);
    }
}

}  // namespace sentrim::kbio
