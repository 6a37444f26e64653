// Malformed driver requests sent to a real simulator byte by byte: each gets a failure status
// (or, when the stream can no longer be trusted, a closed connection), never a crash, and the
// simulator goes on serving.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <optional>
#include <string>
#include <vector>

#include "boardsim_process.h"
#include "kbio_api.h"
#include "sentrim/platform/byte_order.h"
#include "sentrim/platform/device_frame.h"
#include "sentrim/platform/unix_socket.h"

namespace {

namespace platform = sentrim::platform;
using sentrim::testing::BoardsimProcess;

// Stores the values as 32-bit little-endian words, the form the frame header and most of the
// inputs below use.
std::vector<uint8_t> words(std::initializer_list<uint32_t> values) {
    std::vector<uint8_t> bytes(values.size() * 4);
    size_t at = 0;
    for (const uint32_t v : values) {
        platform::storeLe32(bytes.data() + at, v);
        at += 4;
    }
    return bytes;
}

// A raw connection to the simulated driver.
class RawDevice {
  public:
    // A failed connect leaves a negative descriptor, so a test should check connected() or the
    // result of send() before it waits for a reply.
    explicit RawDevice(const std::string& root)
        : fd_(platform::connectUnixSocket(root + "/dev/KBIODD")) {}
    ~RawDevice() { platform::closeQuietly(fd_); }

    bool connected() const { return fd_ >= 0; }
    // Sends the bytes exactly as given, without adding or checking a frame.
    bool send(const std::vector<uint8_t>& bytes) {
        return platform::sendAll(fd_, bytes.data(), bytes.size());
    }

    // The next reply, or nullopt when the connection closed or nothing came within 5 s.
    std::optional<platform::ReplyFrame> reply() {
        std::span<const uint8_t> body;
        for (;;) {
            // The assembler is asked before the socket is polled, because one receive may have
            // brought in more than one frame. Polling first could wait five seconds for bytes that
            // are already here.
            const auto status = assembler_.next(body);
            if (status == platform::FrameAssembler::Status::kFrame) {
                return platform::decodeReply(body);
            }
            if (status == platform::FrameAssembler::Status::kBroken) {
                return std::nullopt;
            }
            pollfd pfd{fd_, POLLIN, 0};
            // The limit applies to each wait, not to the whole reply, so a reply that arrives in
            // pieces may take longer than five seconds in total.
            if (::poll(&pfd, 1, 5000) != 1) {
                return std::nullopt;
            }
            const auto space = assembler_.prepare(assembler_.bytesWanted());
            const ssize_t n = platform::receiveSome(fd_, space.data(), space.size());
            // 0 means the peer closed the connection, and a negative count is an error. Either way
            // no further reply can come.
            if (n <= 0) {
                return std::nullopt;
            }
            // Only the bytes that really arrived are counted, which may be fewer than the space
            // that was prepared.
            assembler_.commit(static_cast<size_t>(n));
        }
    }

    // True when the peer closed the connection (within 5 s).
    bool closedByPeer() {
        // A closed connection becomes readable and recv then returns 0. A waiting byte gives 1
        // instead and counts as not closed, so any expected reply must be read first.
        pollfd pfd{fd_, POLLIN, 0};
        char byte;
        return ::poll(&pfd, 1, 5000) == 1 && ::recv(fd_, &byte, 1, 0) == 0;
    }

  private:
    int fd_;
    platform::FrameAssembler assembler_{1 << 21};
};

// A frame with a chosen header, whatever its fields claim.
std::vector<uint8_t> frame(uint32_t id, uint32_t code, uint32_t inputLength, uint32_t capacity,
                           const std::vector<uint8_t>& input) {
    // The first word counts the bytes after itself: four header words, 16 bytes, plus the input
    // really present. inputLength is written as given and may contradict that. In the first case
    // below the frame length is 20, with 4 bytes of input present and 8 claimed.
    std::vector<uint8_t> bytes =
        words({static_cast<uint32_t>(16 + input.size()), id, code, inputLength, capacity});
    bytes.insert(bytes.end(), input.begin(), input.end());
    return bytes;
}

// Uses a connection of its own, so it tells whether the simulator still serves new clients,
// whatever happened to earlier ones. Id 99 ties the reply to this request.
bool versionStillAnswers(const std::string& root) {
    RawDevice device(root);
    std::vector<uint8_t> request;
    platform::encodeRequest(request, 99, IOCTL_KBIO_GET_VERSION, {}, 4);
    if (!device.send(request)) {
        return false;
    }
    const auto reply = device.reply();
    return reply && reply->requestId == 99 && reply->status == 0 && reply->output.size() == 4;
}

TEST(BoardsimMalformedRequests, AnsweredWithFailureOnAConnectionThatStaysUsable) {
    BoardsimProcess sim;
    ASSERT_TRUE(sim.start());
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // Every case carries request id 1, and its frame length matches the bytes sent, so the
    // simulator can find the end of the frame and go on. PCI inputs are seven words, 28 bytes,
    // with the device in the second, the width in the fourth and the offset in the fifth. The last
    // case has room for the id and code only, and its refusal must still name the id.
    const Case cases[] = {
        {"input length beyond the frame", frame(1, IOCTL_KBIO_READ_PORT_BYTE, 8, 4, words({0x80}))},
        {"input length short of the frame",
         frame(1, IOCTL_KBIO_WRITE_PORT_BYTE, 4, 0, words({0x80, 1}))},
        {"input length beyond any request", frame(1, IOCTL_KBIO_READ_PORT_BYTE, 0x7FFFFFFF, 4, {})},
        {"output capacity beyond any request",
         frame(1, IOCTL_KBIO_READ_PORT_BYTE, 4, 0xFFFFFFFF, words({0x80}))},
        {"short port read input", frame(1, IOCTL_KBIO_READ_PORT_BYTE, 2, 4, {0x80, 0})},
        {"short port write input", frame(1, IOCTL_KBIO_WRITE_PORT_WORD, 4, 0, words({0x103A}))},
        {"port beyond 16 bits", frame(1, IOCTL_KBIO_READ_PORT_BYTE, 4, 4, words({0x10000}))},
        {"no room for the output", frame(1, IOCTL_KBIO_READ_CMOS, 4, 2, words({0x10}))},
        {"short cmos write", frame(1, IOCTL_KBIO_WRITE_CMOS, 4, 0, words({0x10}))},
        {"cmos index beyond the banks", frame(1, IOCTL_KBIO_READ_CMOS, 4, 4, words({0x1000}))},
        {"short pci input", frame(1, IOCTL_KBIO_PCI_CONFIG, 20, 4, words({0, 0, 0, 4, 0}))},
        {"pci width 3", frame(1, IOCTL_KBIO_PCI_CONFIG, 28, 4, words({0, 0, 0, 3, 0, 0, 1}))},
        {"pci unaligned offset",
         frame(1, IOCTL_KBIO_PCI_CONFIG, 28, 4, words({0, 0, 0, 4, 2, 0, 1}))},
        {"pci device 32", frame(1, IOCTL_KBIO_PCI_CONFIG, 28, 4, words({0, 32, 0, 4, 0, 0, 1}))},
        {"unknown code", frame(1, 0x221000, 0, 4, {})},
        {"a request that is never sent", frame(1, 0x221F78, 0, 0, {})},
        {"frame shorter than a header", words({8, 1, IOCTL_KBIO_GET_VERSION})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new connection for each case keeps the leftovers of one malformed frame from
        // disturbing the next case.
        RawDevice device(sim.root());
        ASSERT_TRUE(device.connected());
        ASSERT_TRUE(device.send(c.bytes));
        const auto reply = device.reply();
        ASSERT_TRUE(reply.has_value());
        // A refusal must name the request it belongs to and carry no output, even where the
        // request offered room for some.
        EXPECT_EQ(reply->requestId, 1u);
        EXPECT_NE(reply->status, 0u);
        EXPECT_TRUE(reply->output.empty());

        // The same connection still serves a good request.
        std::vector<uint8_t> good;
        // The different id proves that this is the answer to the second request. It also shows
        // that the malformed frame was consumed exactly: a byte too many or too few would garble
        // this one.
        platform::encodeRequest(good, 2, IOCTL_KBIO_GET_VERSION, {}, 4);
        ASSERT_TRUE(device.send(good));
        const auto next = device.reply();
        ASSERT_TRUE(next.has_value());
        EXPECT_EQ(next->requestId, 2u);
        EXPECT_EQ(next->status, 0u);
    }
}

TEST(BoardsimMalformedRequests, OversizedFrameIsRefusedAndEndsTheConnection) {
    BoardsimProcess sim;
    ASSERT_TRUE(sim.start());
    RawDevice device(sim.root());
    // The frame claims 0x40000000 bytes, 1 GiB, but only the 16 header bytes follow. The refusal
    // must therefore come from the header alone, without waiting for the rest. As the end of such
    // a frame is never reached, the connection cannot be used again.
    ASSERT_TRUE(device.send(words({0x40000000, 7, IOCTL_KBIO_GET_VERSION, 0, 4})));
    const auto reply = device.reply();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->requestId, 7u);
    EXPECT_NE(reply->status, 0u);
    // This comes after the reply has been read, since unread reply bytes would make it report an
    // open connection.
    EXPECT_TRUE(device.closedByPeer());
    EXPECT_TRUE(versionStillAnswers(sim.root()));
}

TEST(BoardsimMalformedRequests, ClientLeavingMidRequestHarmsNothing) {
    BoardsimProcess sim;
    ASSERT_TRUE(sim.start());
    // The full request is 28 bytes: a length word, 16 header bytes and 8 bytes of input. The cuts
    // fall inside the length word, inside the header, right after the header, and inside the
    // input.
    for (const size_t cut : {2u, 10u, 20u, 23u}) {
        SCOPED_TRACE(cut);
        // The device goes out of scope at the end of each round, which closes the connection with
        // the request half sent.
        RawDevice device(sim.root());
        std::vector<uint8_t> request;
        platform::encodeRequest(request, 1, IOCTL_KBIO_WRITE_PORT_BYTE, words({0x1D8, 0x77}), 0);
        request.resize(cut);
        ASSERT_TRUE(device.send(request));
    }
    EXPECT_TRUE(versionStillAnswers(sim.root()));
    // None of the cut writes reached the port.
    EXPECT_EQ(sim.control()->command("port get 0x1D8").value().at(0), "0x0");
}

}  // namespace
