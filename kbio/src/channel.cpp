/*
 * Keeps one shared connection to the driver and sends requests on it, either as raw bytes or as
 * lists of 32-bit words. A request copies the shared_ptr under the mutex and then runs without the
 * lock, so a slow driver does not hold up ensure() or close() there. Sending never opens the
 * connection: ensure() has to have succeeded first, otherwise the request fails with ENODEV.
 */
#include "channel.h"

#include <cerrno>

#include "sentrim/platform/byte_order.h"
#include "sentrim/platform/root.h"

namespace sentrim::kbio {

Channel& Channel::instance() {
    // Never destroyed: the unload hook closes it explicitly, and nothing may run after a static
    // destructor has torn it down.
    static Channel* channel = new Channel;
    return *channel;
}

int Channel::ensure() {
    std::lock_guard lock(mutex_);
    if (connection_) {
        return kChannelOpen;
    }
    connection_ = platform::DeviceConnection::open(platform::devicePath(kDriverDeviceName));
    return connection_ ? kChannelOpen : kChannelUnavailable;
}

std::shared_ptr<platform::DeviceConnection> Channel::connection() const {
    std::lock_guard lock(mutex_);
    return connection_;
}

platform::ControlResult Channel::control(uint32_t code, std::span<const uint8_t> input,
                                         std::span<uint8_t> output) {
    const std::shared_ptr<platform::DeviceConnection> connection = this->connection();
    if (!connection) {
        errno = ENODEV;
        return platform::ControlResult{false, 0, ENODEV};
    }
    const platform::ControlResult result = connection->control(code, input, output);
    if (!result.ok) {
        if (connection->broken()) {
            std::lock_guard lock(mutex_);
            // Another thread may have replaced the broken connection while this request ran; the
            // comparison keeps a late failure on the old one from dropping its successor.
            if (connection_ == connection) {
                connection_.reset();
            }
        }
        errno = result.error;
    }
    return result;
}

void Channel::close() {
    std::shared_ptr<platform::DeviceConnection> connection;
    {
        std::lock_guard lock(mutex_);
        // Emptying the member under the lock makes a second close() do nothing, and a request
        // still running keeps the object alive through its own reference.
        connection.swap(connection_);
    }
    if (connection) {
        connection->close();
    }
}

WordReply requestWords(uint32_t code, std::initializer_list<uint32_t> words, bool wantsOutput) {
    uint8_t input[kMaxRequestWords * 4];
    if (words.size() > kMaxRequestWords) {
        errno = EINVAL;
        return WordReply{};
    }
    size_t length = 0;
    for (const uint32_t word : words) {
        platform::storeLe32(input + length, word);
        length += 4;
    }
    uint8_t output[4] = {};
    const platform::ControlResult result =
        Channel::instance().control(code, {input, length}, {output, wantsOutput ? 4u : 0u});
    WordReply reply;
    reply.ok = result.ok;
    reply.bytesReturned = result.bytesReturned;
    // An answer shorter than 4 bytes leaves value at 0 with ok still true; bytesReturned tells it
    // from a real zero.
    if (result.ok && result.bytesReturned >= 4) {
        reply.value = platform::loadLe32(output);
    }
    return reply;
}

}  // namespace sentrim::kbio
