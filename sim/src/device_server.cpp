/*
 * Answers framed device requests on each accepted connection. Received bytes go into a frame
 * assembler, each complete frame is decoded and passed to the handler, and its reply is sent
 * before the next frame is taken. The assembler and output buffer belong to one connection, while
 * the handler is shared by them all.
 */
#include "device_server.h"

#include <vector>

#include "sentrim/platform/byte_order.h"
#include "sentrim/platform/device_frame.h"
#include "sentrim/platform/unix_socket.h"

namespace boardsim {

namespace platform = sentrim::platform;

namespace {

constexpr unsigned kDeviceSocketMode = 0660;

}  // namespace

DeviceServer::DeviceServer(std::string socketPath, Handler handler)
    : handler_(std::move(handler)),
      acceptor_(std::move(socketPath), kDeviceSocketMode, [this](int fd) { serve(fd); }) {}

void DeviceServer::serve(int fd) {
    platform::FrameAssembler assembler(platform::kRequestHeaderSize - 4 +
                                       platform::kMaxFramePayload);
    std::vector<uint8_t> out;
    for (;;) {
        const std::span<uint8_t> space = assembler.prepare(assembler.bytesWanted());
        const ssize_t n = platform::receiveSome(fd, space.data(), space.size());
        if (n <= 0) {
            return;
        }
        assembler.commit(static_cast<size_t>(n));
        std::span<const uint8_t> body;
        // One receive may complete several frames or none, so this takes frames until the
        // assembler needs more bytes.
        for (;;) {
            const platform::FrameAssembler::Status status = assembler.next(body);
            if (status == platform::FrameAssembler::Status::kNeedMore) {
                break;
            }
            out.clear();
            if (status == platform::FrameAssembler::Status::kBroken) {
                platform::encodeReply(out, assembler.brokenRequestId(), kStatusBadInput, {});
                platform::sendAll(fd, out.data(), out.size());
                return;
            }
            const std::optional<platform::RequestFrame> request = platform::decodeRequest(body);
            if (!request || request->malformed ||
                request->outputCapacity > platform::kMaxFramePayload) {
                // When decoding gave no request, the id is taken from the first word of the body,
                // so the failure still carries an id.
                const uint32_t id =
                    request ? request->requestId : platform::wordAt(body.data(), body.size(), 0);
                platform::encodeReply(out, id, kStatusBadInput, {});
            } else {
                const DriverReply reply =
                    handler_(request->controlCode, request->input, request->outputCapacity);
                // An oversized answer is replaced as a whole, not cut: with a capacity of 16, an
                // output of 20 bytes sends kStatusOutputTooSmall and no data, and the handler's
                // own status is dropped.
                if (reply.output.size() > request->outputCapacity) {
                    platform::encodeReply(out, request->requestId, kStatusOutputTooSmall, {});
                } else {
                    platform::encodeReply(out, request->requestId, reply.status, reply.output);
                }
            }
            if (!platform::sendAll(fd, out.data(), out.size())) {
                return;
            }
        }
    }
}

}  // namespace boardsim
