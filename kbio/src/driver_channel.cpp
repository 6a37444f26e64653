#include "driver_channel.h"

#include <cerrno>

#include "sentrim/platform/byte_order.h"

namespace sentrim::kbio {

bool DriverChannel::ensure() {
    std::lock_guard lock(mutex_);
    if (!device_ || device_->broken()) {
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
    const std::shared_ptr<Device> device = this->device();
    if (!device) {
        errno = ENODEV;
        return DeviceResult{false, 0, ENODEV};
    }
    const DeviceResult result = device->control(code, input, output, descriptor);
    if (!result.ok && device->broken()) {
        std::lock_guard lock(mutex_);
        if (device_ == device) {
            device_.reset();
        }
    }
    return result;
}

void DriverChannel::close() {
    std::shared_ptr<Device> device;
    {
        std::lock_guard lock(mutex_);
        device.swap(device_);
    }
    if (device) {
        device->close();
    }
}

namespace {

WordReply request(DriverChannel& channel, uint32_t code, std::initializer_list<uint32_t> words,
                  size_t outputCapacity, size_t requiredBytes) {
    if (words.size() > kMaxRequestWords || outputCapacity > 4) {
        return WordReply{false, 0, EINVAL};
    }
    uint8_t input[kMaxRequestWords * 4];
    size_t length = 0;
    for (const uint32_t word : words) {
        platform::storeLe32(input + length, word);
        length += 4;
    }
    uint8_t output[4] = {};
    const DeviceResult result = channel.control(code, {input, length}, {output, outputCapacity});
    if (!result.ok) {
        return WordReply{false, 0, result.error};
    }
    if (result.bytesReturned < requiredBytes) {
        return WordReply{false, 0, EPROTO};
    }
    return WordReply{true, requiredBytes == 4 ? platform::loadLe32(output) : 0, 0};
}

}  // namespace

WordReply readWord(DriverChannel& channel, uint32_t code, std::initializer_list<uint32_t> words) {
    return request(channel, code, words, 4, 4);
}

WordReply sendWords(DriverChannel& channel, uint32_t code, std::initializer_list<uint32_t> words,
                    size_t outputCapacity) {
    return request(channel, code, words, outputCapacity, 0);
}

}  // namespace sentrim::kbio
