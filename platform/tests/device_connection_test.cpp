// The client side of a device against a scripted server on a Unix socket: round trips, several
// controls outstanding at once and answered in any order, overlapped controls with their
// completion signal, and everything that ends a connection.
#include "sentrim/platform/device_connection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <cerrno>
#include <cstring>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "patience.h"
#include "scripted_device_server.h"
#include "sentrim/platform/byte_order.h"
#include "sentrim/platform/root.h"
#include "sentrim/platform/unix_socket.h"
#include "temporary_root.h"

namespace sentrim::platform {
namespace {

using test_support::kPatience;
using test_support::ReceivedRequest;
using test_support::ScriptedDeviceServer;
using test_support::ScriptedReply;
using test_support::TemporaryRoot;
using namespace std::chrono_literals;

// What a background control hands back: its result and a copy of the output cut to the bytes
// returned, so nothing refers to the buffer of the thread that made the call.
struct Outcome {
    ControlResult result;
    std::vector<uint8_t> output;
};

// A test calls connect(), may start blocking calls with inBackground() and gathers them with
// collect(). Background work holds its own shared_ptr to the connection or control it uses, so a
// loop can replace connection_ while the old object still has users.
class DeviceConnectionTest : public ::testing::Test {
  protected:
    // The dev directory must exist before a server can bind a socket inside it. A fatal failure
    // here keeps the test body from running.
    void SetUp() override {
        ASSERT_FALSE(root_.path().empty());
        ASSERT_TRUE(makeDirectories(root_.path() + "/dev"));
        path_ = devicePath("TESTDEV");
    }

    void TearDown() override {
        // Releases any caller still blocked, so no background work outlives the test.
        if (connection_) {
            // The pointer is null in a test that never connected or whose open failed.
            connection_->close();
        }
    }

    // Tests that pass no responder take each request with nextRequest() and answer it themselves,
    // which lets them choose the order, the content and the moment of the replies.
    void connect(ScriptedDeviceServer::Responder responder = {},
                 std::chrono::milliseconds requestTimeout = kDefaultRequestTimeout) {
        server_ = std::make_unique<ScriptedDeviceServer>(path_, std::move(responder));
        ASSERT_TRUE(server_->listening());
        // The server has to be listening before this call; without it open() fails, as the first
        // test shows.
        connection_ = DeviceConnection::open(path_, requestTimeout);
        ASSERT_TRUE(connection_) << std::strerror(errno);
    }

    // Runs `work` on its own thread. The fixture keeps the thread's result, so a test that stops
    // early never blocks on a caller still waiting: TearDown releases it first.
    template <typename F>
    auto inBackground(F work) {
        // A shared future can be copied, so the test and background_ both hold the result. With
        // std::launch::async the last holder to go joins the thread, which is why the copy in
        // background_ matters: dropping the test's copy alone does not block.
        auto future = std::async(std::launch::async, std::move(work)).share();
        // The futures have different result types; std::any lets one vector hold them.
        background_.emplace_back(future);
        return future;
    }

    // A synchronous control on another thread; its result and the output bytes returned.
    std::shared_future<Outcome> controlInBackground(uint32_t code, std::vector<uint8_t> input,
                                                    size_t capacity) {
        return inBackground([connection = connection_, code, input, capacity] {
            // The marker 0xEE fills the whole capacity. The resize below drops what was not
            // returned, so a control with room for 4 bytes that got 3 gives a vector of 3, and a
            // failed one that returned 0 gives an empty vector.
            std::vector<uint8_t> output(capacity, 0xEE);
            const ControlResult result = connection->control(code, input, output);
            output.resize(result.bytesReturned);
            return Outcome{result, output};
        });
    }

    // The result of background work, or nullopt when it did not finish in time (the connection
    // is then closed to free it).
    template <typename T>
    std::optional<T> collect(const std::shared_future<T>& future) {
        if (future.wait_for(kPatience) != std::future_status::ready) {
            connection_->close();
            return std::nullopt;
        }
        return future.get();
    }

    // Members are destroyed in reverse order, so the root, declared first, outlives the server and
    // the connection that use a path under it.
    TemporaryRoot root_;
    std::string path_;
    std::unique_ptr<ScriptedDeviceServer> server_;
    std::shared_ptr<DeviceConnection> connection_;
    std::vector<std::any> background_;  // destroyed first: joins threads TearDown released
};

// The errno that a call returning null left, read before anything else can change it; 0 when the
// call did not fail.
template <typename F>
int errorOfFailing(F call) {
    // Cleared so that a call returning null without setting errno yields 0 rather than a leftover
    // value that might happen to match the expected one.
    errno = 0;
    const bool failed = !call();
    const int error = errno;
    return failed ? error : 0;
}

std::vector<uint8_t> reversed(std::vector<uint8_t> bytes) {
    std::reverse(bytes.begin(), bytes.end());
    return bytes;
}

// The two errors tell a missing socket file from an abandoned one. The first open finds nothing at
// path_; listenUnixSocket() then creates the file, and closing its descriptor leaves the file in
// place with no listener behind it.
TEST_F(DeviceConnectionTest, OpenFailsWhenNoServerListens) {
    EXPECT_EQ(errorOfFailing([this] { return DeviceConnection::open(path_); }), ENOENT);

    // A socket file that nobody listens on any more.
    closeQuietly(listenUnixSocket(path_));
    EXPECT_EQ(errorOfFailing([this] { return DeviceConnection::open(path_); }), ECONNREFUSED);
}

TEST_F(DeviceConnectionTest, SynchronousControlCarriesItsBytesBothWays) {
    // Reversing makes the answer differ from the input, so a control that merely handed its own
    // input back would fail the comparison.
    connect([](const ReceivedRequest& request) {
        return ScriptedReply{0, reversed(request.input)};
    });
    const std::vector<uint8_t> input = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Room for 16 bytes and an answer of 9 leaves 7 marker bytes, the number counted below.
    std::vector<uint8_t> output(16, 0xEE);

    const ControlResult result = connection_->control(0x222, input, output);

    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.error, 0);
    ASSERT_EQ(result.bytesReturned, input.size());
    EXPECT_EQ(std::vector(output.begin(), output.begin() + 9), reversed(input));
    // Nothing past the bytes returned is touched.
    EXPECT_EQ(std::count(output.begin() + 9, output.end(), 0xEE), 7);

    // The server records requests even when a responder answers them, so a request can be examined
    // after its control has returned.
    const std::optional<ReceivedRequest> seen = server_->nextRequest();
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->controlCode, 0x222u);
    EXPECT_EQ(seen->input, input);
    EXPECT_EQ(seen->outputCapacity, 16u);
    EXPECT_FALSE(seen->malformed);
}

TEST_F(DeviceConnectionTest, LargestPayloadsTravelBothWays) {
    connect([](const ReceivedRequest& request) {
        return ScriptedReply{0, reversed(request.input)};
    });
    // Exactly the limit has to pass in both directions; the test of refused controls uses one byte
    // more.
    std::vector<uint8_t> input(kMaxFramePayload);
    for (size_t i = 0; i < input.size(); ++i) {
        // Adding i / 256 shifts the pattern from one block of 256 bytes to the next: byte 0 is 0
        // and byte 256 is 1. Neighbouring blocks that were swapped or repeated would therefore not
        // compare equal.
        input[i] = static_cast<uint8_t>(i * 13 + i / 256);
    }
    std::vector<uint8_t> output(kMaxFramePayload);

    const ControlResult result = connection_->control(1, input, output);

    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.bytesReturned, kMaxFramePayload);
    EXPECT_EQ(output, reversed(input));
}

TEST_F(DeviceConnectionTest, ReplyDecidesTheOutcomeOfItsControlOnly) {
    constexpr size_t kCapacity = 8;
    struct Case {
        const char* name;
        ScriptedReply reply;
        bool ok;
        int error;
        uint32_t bytesReturned;
    };
    // A failure reports 0 bytes returned even when its reply carried some, and the output must
    // keep its markers. The last case has status 0 but 9 bytes for a capacity of 8, so the client
    // itself has to turn it into EPROTO instead of cutting the answer short.
    const Case cases[] = {
        {"success filling the output", {0, std::vector<uint8_t>(kCapacity, 0x11)}, true, 0, 8},
        {"success with no output", {0, {}}, true, 0, 0},
        {"failure status", {EIO, {}}, false, EIO, 0},
        {"failure status carrying bytes", {ENODEV, {1, 2, 3}}, false, ENODEV, 0},
        {"more output than the capacity",
         {0, std::vector<uint8_t>(kCapacity + 1, 0x22)},
         false,
         EPROTO,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Code 1 gets the reply under test, code 2 a plain success.
        connect([&c](const ReceivedRequest& request) {
            return request.controlCode == 1 ? c.reply : ScriptedReply{0, {0x5A}};
        });
        std::vector<uint8_t> output(kCapacity, 0xEE);
        const ControlResult result = connection_->control(1, {}, output);
        EXPECT_EQ(result.ok, c.ok);
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(result.bytesReturned, c.bytesReturned);
        if (!c.ok) {
            EXPECT_EQ(std::count(output.begin(), output.end(), 0xEE), kCapacity);
        }
        // The connection carries on.
        EXPECT_FALSE(connection_->broken());
        // The second control shows that a refused reply was still consumed to its end. Payload
        // bytes left in the stream would be taken for the start of the next frame, and this
        // control would not get its 0x5A.
        uint8_t next = 0;
        EXPECT_TRUE(connection_->control(2, {}, std::span(&next, 1)).ok);
        EXPECT_EQ(next, 0x5A);
        connection_->close();
    }
}

TEST_F(DeviceConnectionTest, RepliesInAnyOrderReachTheirOwnCallers) {
    constexpr int kCallers = 6;
    // The reader must not depend on how frames line up with its reads. Frames go out one per
    // reply() call, or are first joined into one stream that is sent whole or in pieces of one
    // byte, so a read can return several frames or a fraction of a header.
    enum class Delivery { kFrameByFrame, kAllInOneWrite, kByteByByte };
    for (const Delivery delivery :
         {Delivery::kFrameByFrame, Delivery::kAllInOneWrite, Delivery::kByteByByte}) {
        SCOPED_TRACE(static_cast<int>(delivery));
        connect();
        std::vector<std::shared_future<Outcome>> callers;
        // The callers' threads race, so requests may arrive in another order than the one they
        // were started in. The single input byte tells which caller a request belongs to.
        for (int i = 0; i < kCallers; ++i) {
            callers.push_back(controlInBackground(0x100 + i, {static_cast<uint8_t>(i)}, 4));
        }
        std::vector<ReceivedRequest> requests;
        for (int i = 0; i < kCallers; ++i) {
            std::optional<ReceivedRequest> request = server_->nextRequest();
            ASSERT_TRUE(request);
            requests.push_back(std::move(*request));
        }
        // Answers the last request first; each answer is derived from the request's input.
        std::vector<uint8_t> stream;
        for (auto it = requests.rbegin(); it != requests.rend(); ++it) {
            const uint8_t tag = it->input.at(0);
            // Caller 5 is answered with {5, 15, 0x77}. Three bytes in a capacity of 4 also show
            // that the returned length is the reply's and not the buffer's.
            const std::vector<uint8_t> answer = {tag, static_cast<uint8_t>(tag * 3), 0x77};
            if (delivery == Delivery::kFrameByFrame) {
                ASSERT_TRUE(server_->reply(it->requestId, 0, answer));
            } else {
                encodeReply(stream, it->requestId, 0, answer);
            }
        }
        if (delivery != Delivery::kFrameByFrame) {
            ASSERT_TRUE(server_->sendRaw(stream, delivery == Delivery::kByteByByte ? 1 : SIZE_MAX));
        }
        for (int i = 0; i < kCallers; ++i) {
            // Collected by caller index, not by order of arrival: caller i must hold the bytes
            // made from its own tag, so a mix-up between two callers fails here.
            const auto outcome = collect(callers[i]);
            ASSERT_TRUE(outcome) << "caller " << i << " was not answered";
            EXPECT_TRUE(outcome->result.ok);
            const uint8_t tag = static_cast<uint8_t>(i);
            EXPECT_EQ(outcome->output,
                      (std::vector<uint8_t>{tag, static_cast<uint8_t>(tag * 3), 0x77}));
        }
        connection_->close();
    }
}

TEST_F(DeviceConnectionTest, ReplyNobodyWaitsForIsSkipped) {
    connect();
    auto caller = controlInBackground(7, {}, 4);
    const std::optional<ReceivedRequest> request = server_->nextRequest();
    ASSERT_TRUE(request);
    const std::vector<uint8_t> stray = {9, 9, 9, 9, 9, 9};  // larger than anyone's capacity
    // The stray frame goes out ahead of the real answer, and its id is 1000 above the one
    // outstanding. The reader has to pass over the whole 6-byte payload to find the next header,
    // without failing the caller whose capacity is 4.
    ASSERT_TRUE(server_->reply(request->requestId + 1000, 0, stray));
    ASSERT_TRUE(server_->reply(request->requestId, 0, std::vector<uint8_t>{1, 2}));

    const auto outcome = collect(caller);
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->result.ok);
    EXPECT_EQ(outcome->output, (std::vector<uint8_t>{1, 2}));
    EXPECT_FALSE(connection_->broken());
}

TEST_F(DeviceConnectionTest, OverlongControlsAreRefusedWithoutBeingSent) {
    connect([](const ReceivedRequest&) { return ScriptedReply{}; });
    // Each of the four calls exceeds one limit by a single byte and keeps the other side small, so
    // input length and output capacity are tested apart, for control() and for submit().
    const std::vector<uint8_t> tooLong(kMaxFramePayload + 1);
    uint8_t byte = 0;
    EXPECT_EQ(connection_->control(1, tooLong, std::span(&byte, 1)).error, EINVAL);
    std::vector<uint8_t> largeOutput(kMaxFramePayload + 1);
    EXPECT_EQ(connection_->control(2, {}, largeOutput).error, EINVAL);
    EXPECT_EQ(errorOfFailing([&] { return connection_->submit(3, tooLong, 0); }), EINVAL);
    EXPECT_EQ(errorOfFailing([&] { return connection_->submit(4, {}, kMaxFramePayload + 1); }),
              EINVAL);

    // The next request the server sees is the first one that was allowed through.
    EXPECT_TRUE(connection_->control(5, {}, {}).ok);
    const std::optional<ReceivedRequest> request = server_->nextRequest();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->controlCode, 5u);
}

// A request timeout short enough for a test; the deadline logic is the same at 30 s.
constexpr auto kShortTimeout = 200ms;

// A batch of controls whose input (of `inputSize` bytes, at least 2) begins with their index, and
// with room for `capacity` bytes of output.
struct Batch {
    // The index is stored low byte first: control 300 starts with 44, 1. Each buffer must have its
    // final size before its control is added, because the control's output refers to the buffer in
    // outputs, where the tests look for the answer. Resizing a buffer later, or copying a Batch,
    // would leave controls referring to the wrong storage.
    Batch(size_t count, size_t capacity, size_t inputSize = 2) : inputs(count), outputs(count) {
        for (size_t i = 0; i < count; ++i) {
            inputs[i].assign(inputSize, 0);
            inputs[i][0] = static_cast<uint8_t>(i);
            inputs[i][1] = static_cast<uint8_t>(i >> 8);
            outputs[i].assign(capacity, 0xEE);
            controls.push_back(
                BatchedControl{static_cast<uint32_t>(0x200 + i), inputs[i], outputs[i], {}});
        }
    }
    // The three vectors run in parallel: controls[i] takes inputs[i] and fills outputs[i].
    std::vector<std::vector<uint8_t>> inputs;
    std::vector<std::vector<uint8_t>> outputs;
    std::vector<BatchedControl> controls;
};

TEST_F(DeviceConnectionTest, ABatchIsSentAtOnceAndEachControlGetsItsOwnAnswer) {
    connect();
    Batch batch(4, 2);
    auto caller = inBackground([connection = connection_, &batch] {
        connection->controlBatch(batch.controls);
        // collect() wraps the value in std::optional, which cannot hold void, so the work returns
        // a bool that just means it finished.
        return true;
    });
    // Every request arrives before any is answered: the batch does not wait between them.
    std::vector<ReceivedRequest> requests;
    for (int i = 0; i < 4; ++i) {
        std::optional<ReceivedRequest> request = server_->nextRequest();
        ASSERT_TRUE(request);
        EXPECT_EQ(request->controlCode, 0x200u + i) << "sent out of order";
        requests.push_back(std::move(*request));
    }
    // Answered last first: a success, a failure status, an answer too long for its control.
    ASSERT_TRUE(server_->reply(requests[3].requestId, 0, std::vector<uint8_t>{3, 33}));
    // Three bytes for a control with room for two. That control alone has to fail, with EPROTO,
    // while its neighbours and the connection carry on.
    ASSERT_TRUE(server_->reply(requests[2].requestId, 0, std::vector<uint8_t>{1, 2, 3}));
    ASSERT_TRUE(server_->reply(requests[1].requestId, EIO, {}));
    ASSERT_TRUE(server_->reply(requests[0].requestId, 0, std::vector<uint8_t>{7}));
    ASSERT_TRUE(collect(caller));

    // Results are looked at only after collect() has seen the call end, because until then the
    // background thread may still be writing them.
    const std::vector<BatchedControl>& c = batch.controls;
    EXPECT_TRUE(c[0].result.ok);
    EXPECT_EQ(c[0].result.bytesReturned, 1u);
    EXPECT_EQ(batch.outputs[0][0], 7);
    EXPECT_EQ(c[1].result.error, EIO);
    EXPECT_EQ(c[2].result.error, EPROTO);
    EXPECT_TRUE(c[3].result.ok);
    EXPECT_EQ(batch.outputs[3], (std::vector<uint8_t>{3, 33}));
    EXPECT_FALSE(connection_->broken());
}

TEST_F(DeviceConnectionTest, ABatchBeyondTheSocketBuffersIsSentInParts) {
    // 4000 controls of 256 bytes with answers of 64 bytes: more than a Unix socket buffers
    // either way. Written whole before any answer is read, the batch would stall: the server
    // stops reading once its answers are not read.
    connect([](const ReceivedRequest& request) {
        return ScriptedReply{0, std::vector<uint8_t>(64, request.input.at(0))};
    });
    // This makes 1,024,000 bytes of input and 256,000 bytes of answers, frame headers not counted.
    // The call therefore has to read answers between its writes.
    Batch batch(4000, 64, 256);
    connection_->controlBatch(batch.controls);
    for (size_t i = 0; i < batch.controls.size(); ++i) {
        ASSERT_TRUE(batch.controls[i].result.ok) << "control " << i;
        // The responder repeats the first input byte, the low byte of the index: control 300
        // expects 64 bytes of value 44.
        ASSERT_EQ(batch.outputs[i], std::vector<uint8_t>(64, static_cast<uint8_t>(i)));
    }
    // The codes must run from 0x200 to 0x200 + 3999 without a gap, so sending in parts neither
    // reorders, drops nor repeats a request.
    for (uint32_t i = 0; i < batch.controls.size(); ++i) {
        const std::optional<ReceivedRequest> request = server_->nextRequest();
        ASSERT_TRUE(request);
        ASSERT_EQ(request->controlCode, 0x200 + i);
    }
}

TEST_F(DeviceConnectionTest, AControlThatCannotBeSentEndsItsBatchThere) {
    connect([](const ReceivedRequest&) { return ScriptedReply{0, {1}}; });
    const std::vector<uint8_t> tooLong(kMaxFramePayload + 1);
    Batch batch(3, 1);
    // With the middle control over the limit, the batch shows three outcomes at once: the control
    // before it is sent and succeeds, this one gets EINVAL, and the one after it gets ECANCELED
    // although it was valid itself.
    batch.controls[1].input = tooLong;
    connection_->controlBatch(batch.controls);
    EXPECT_TRUE(batch.controls[0].result.ok);
    EXPECT_EQ(batch.controls[1].result.error, EINVAL);
    EXPECT_EQ(batch.controls[2].result.error, ECANCELED);
    const std::optional<ReceivedRequest> request = server_->nextRequest();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->controlCode, 0x200u);
    EXPECT_FALSE(server_->nextRequest(100ms)) << "a control after the refused one was sent";

    // On a closed connection nothing is sent and every control fails.
    connection_->close();
    // Here even the first control gets ECANCELED, unlike in the batch above, where the one ahead
    // of the failure went through.
    Batch late(2, 1);
    connection_->controlBatch(late.controls);
    EXPECT_EQ(late.controls[0].result.error, ECANCELED);
    EXPECT_EQ(late.controls[1].result.error, ECANCELED);
}

TEST_F(DeviceConnectionTest, AnUnansweredBatchEndsAtItsDeadline) {
    connect({}, kShortTimeout);
    Batch batch(3, 1);
    auto caller = inBackground([connection = connection_, &batch] {
        connection->controlBatch(batch.controls);
        return true;
    });
    const std::optional<ReceivedRequest> first = server_->nextRequest();
    ASSERT_TRUE(first);
    // One answer arrives and two never do. The finished control must keep its success and its
    // output when the deadline then ends the others and the connection with them.
    ASSERT_TRUE(server_->reply(first->requestId, 0, std::vector<uint8_t>{5}));
    ASSERT_TRUE(collect(caller)) << "the deadline did not end the batch";
    EXPECT_TRUE(batch.controls[0].result.ok);
    EXPECT_EQ(batch.controls[1].result.error, ETIMEDOUT);
    EXPECT_EQ(batch.controls[2].result.error, ETIMEDOUT);
    EXPECT_TRUE(connection_->broken());
}

TEST_F(DeviceConnectionTest, AsyncControlCompletesWithItsOutput) {
    connect();
    const std::vector<uint8_t> input = {0xA0, 0xA1};
    const std::shared_ptr<AsyncControl> control = connection_->submit(0x55, input, 8);
    ASSERT_TRUE(control);
    const std::optional<ReceivedRequest> request = server_->nextRequest();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->input, input);
    EXPECT_EQ(request->outputCapacity, 8u);
    // Until the reply has been read, output() is empty although the control has room for 8 bytes;
    // afterwards it covers just the 5 bytes returned.
    EXPECT_FALSE(control->completed());
    EXPECT_TRUE(control->output().empty());

    const std::vector<uint8_t> answer = {5, 4, 3, 2, 1};
    ASSERT_TRUE(server_->reply(request->requestId, 0, answer));
    // reply() returning means that the bytes were sent, not that the client has read them, so the
    // test waits before it looks at completed().
    EXPECT_EQ(control->wait(kPatience), AsyncControl::WaitResult::kCompleted);

    EXPECT_TRUE(control->completed());
    EXPECT_TRUE(control->result().ok);
    EXPECT_EQ(control->result().bytesReturned, answer.size());
    EXPECT_EQ(std::vector(control->output().begin(), control->output().end()), answer);
    // Waiting on a completed control returns at once.
    EXPECT_EQ(control->wait(0ms), AsyncControl::WaitResult::kCompleted);
}

TEST_F(DeviceConnectionTest, TimedWaitTimesOutAndTheControlStaysPending) {
    connect();
    const std::shared_ptr<AsyncControl> control = connection_->submit(1, {}, 4);
    ASSERT_TRUE(control);
    const std::optional<ReceivedRequest> request = server_->nextRequest();
    ASSERT_TRUE(request);

    // The limit given to wait() bounds that wait alone and leaves the control outstanding: the
    // request can still be answered and the same object completes. The connection's request
    // timeout is a separate limit, which ends the control itself.
    EXPECT_EQ(control->wait(0ms), AsyncControl::WaitResult::kTimedOut);
    EXPECT_EQ(control->wait(30ms), AsyncControl::WaitResult::kTimedOut);
    EXPECT_FALSE(control->completed());

    ASSERT_TRUE(server_->reply(request->requestId, 0, std::vector<uint8_t>{3}));
    EXPECT_EQ(control->wait(kPatience), AsyncControl::WaitResult::kCompleted);
    EXPECT_TRUE(control->result().ok);
}

TEST_F(DeviceConnectionTest, ControlsCompletedByAnotherCallersReadNeedNoWait) {
    connect();
    const std::shared_ptr<AsyncControl> overlapped = connection_->submit(1, {}, 4);
    ASSERT_TRUE(overlapped);
    auto synchronous = controlInBackground(2, {}, 4);
    std::optional<ReceivedRequest> first = server_->nextRequest();
    std::optional<ReceivedRequest> second = server_->nextRequest();
    ASSERT_TRUE(first && second);
    // submit() has returned before the background call starts, so the first request is the
    // overlapped one. Answering in that order forces the synchronous caller to read past a reply
    // that is not its own before it gets to 0xF0.
    ASSERT_TRUE(server_->reply(first->requestId, 0, std::vector<uint8_t>{0x0F}));
    ASSERT_TRUE(server_->reply(second->requestId, 0, std::vector<uint8_t>{0xF0}));

    const auto outcome = collect(synchronous);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->output, std::vector<uint8_t>{0xF0});
    // The synchronous caller read the overlapped control's reply first and completed it.
    EXPECT_TRUE(overlapped->completed());
    EXPECT_EQ(std::vector(overlapped->output().begin(), overlapped->output().end()),
              std::vector<uint8_t>{0x0F});
}

TEST_F(DeviceConnectionTest, DroppedAsyncControlDoesNotReceiveItsLateReply) {
    connect();
    std::shared_ptr<AsyncControl> dropped = connection_->submit(1, {}, 64);
    ASSERT_TRUE(dropped);
    const std::optional<ReceivedRequest> request = server_->nextRequest();
    ASSERT_TRUE(request);
    dropped.reset();
    // This reply comes after its control has been dropped, so whoever reads next finds 64 bytes
    // without an owner. They must be passed over; handed to the next control they would exceed its
    // capacity of 4.
    ASSERT_TRUE(server_->reply(request->requestId, 0, std::vector<uint8_t>(64, 0x33)));

    auto next = controlInBackground(2, {}, 4);
    const std::optional<ReceivedRequest> nextRequest = server_->nextRequest();
    ASSERT_TRUE(nextRequest);
    ASSERT_TRUE(server_->reply(nextRequest->requestId, 0, std::vector<uint8_t>{1}));
    const auto outcome = collect(next);
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->result.ok);
    EXPECT_EQ(outcome->output, std::vector<uint8_t>{1});
}

TEST_F(DeviceConnectionTest, SignalWakesAnUnboundedWait) {
    // The waiter either reads the socket itself or, while a synchronous caller holds the reading
    // role, sleeps until others hand it news: signal() must reach it either way.
    for (const bool otherReader : {false, true}) {
        SCOPED_TRACE(otherReader ? "another caller reads" : "the waiter reads");
        connect();
        const std::shared_ptr<AsyncControl> control = connection_->submit(1, {}, 4);
        ASSERT_TRUE(control);
        // Taking this request before the synchronous caller starts keeps the two apart, so each
        // reply below goes to the intended control.
        std::optional<ReceivedRequest> asyncRequest = server_->nextRequest();
        ASSERT_TRUE(asyncRequest);
        std::shared_future<Outcome> reader;
        std::optional<ReceivedRequest> syncRequest;
        if (otherReader) {
            reader = controlInBackground(2, {}, 4);
            // The arrival of this request shows that the synchronous caller is past sending before
            // the waiter is started.
            syncRequest = server_->nextRequest();
            ASSERT_TRUE(syncRequest);
        }
        auto waiter = inBackground([control] { return control->wait(); });
        // Gives the waiter time to block; the outcome does not depend on it.
        std::this_thread::sleep_for(20ms);
        // A signal that comes before the waiter blocks is kept for it, as the next test shows, so
        // both timings lead to kSignalled.
        control->signal();

        const auto woken = collect(waiter);
        ASSERT_TRUE(woken) << "signal() did not wake the waiter";
        EXPECT_EQ(*woken, AsyncControl::WaitResult::kSignalled);
        EXPECT_FALSE(control->completed());

        // The control still completes normally afterwards.
        ASSERT_TRUE(server_->reply(asyncRequest->requestId, 0, std::vector<uint8_t>{4}));
        // The earlier wait used up the signal, so this one has to end through the reply just sent.
        EXPECT_EQ(control->wait(kPatience), AsyncControl::WaitResult::kCompleted);
        if (otherReader) {
            ASSERT_TRUE(server_->reply(syncRequest->requestId, 0, {}));
            const auto outcome = collect(reader);
            ASSERT_TRUE(outcome);
            EXPECT_TRUE(outcome->result.ok);
        }
        connection_->close();
    }
}

TEST_F(DeviceConnectionTest, SignalBeforeWaitIsKeptUntilOneWaitTakesIt) {
    connect();
    const std::shared_ptr<AsyncControl> control = connection_->submit(1, {}, 4);
    ASSERT_TRUE(control);
    control->signal();
    // The server never answers, so this wait can end early only through the stored signal. The
    // second wait finds it used up and runs out its 20 ms.
    EXPECT_EQ(control->wait(kPatience), AsyncControl::WaitResult::kSignalled);
    EXPECT_EQ(control->wait(20ms), AsyncControl::WaitResult::kTimedOut);
}

TEST_F(DeviceConnectionTest, CloseCancelsEverythingPending) {
    connect();
    auto synchronous = controlInBackground(1, {}, 4);
    const std::shared_ptr<AsyncControl> overlapped = connection_->submit(2, {}, 4);
    ASSERT_TRUE(overlapped);
    auto waiter = inBackground([overlapped] { return overlapped->wait(); });
    // The two requests are merely counted, since either may arrive first. Once both are in, both
    // controls are outstanding when close() comes.
    ASSERT_TRUE(server_->nextRequest());
    ASSERT_TRUE(server_->nextRequest());
    std::this_thread::sleep_for(
        20ms);  // lets both callers block; the outcome does not depend on it

    // close() is called from a thread that takes no other part in the connection, and joining it
    // means the call has returned before the outcomes are checked.
    std::thread([this] { connection_->close(); }).join();

    const auto outcome = collect(synchronous);
    ASSERT_TRUE(outcome) << "close() left a synchronous control blocked";
    EXPECT_FALSE(outcome->result.ok);
    EXPECT_EQ(outcome->result.error, ECANCELED);
    const auto woken = collect(waiter);
    ASSERT_TRUE(woken) << "close() left an overlapped waiter blocked";
    // A cancelled control counts as completed: wait() tells that it is over, and only result()
    // tells that it failed.
    EXPECT_EQ(*woken, AsyncControl::WaitResult::kCompleted);
    EXPECT_FALSE(overlapped->result().ok);
    EXPECT_EQ(overlapped->result().error, ECANCELED);
    EXPECT_TRUE(connection_->broken());
    EXPECT_TRUE(server_->waitForEndOfStream());
}

TEST_F(DeviceConnectionTest, NothingStartsAfterClose) {
    // The responder would answer any request with success, so the ECANCELED results below have to
    // come from the closed connection itself.
    connect([](const ReceivedRequest&) { return ScriptedReply{}; });
    connection_->close();
    connection_->close();  // a second close is harmless
    EXPECT_TRUE(connection_->broken());
    const ControlResult result = connection_->control(1, {}, {});
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, ECANCELED);
    EXPECT_EQ(errorOfFailing([&] { return connection_->submit(1, {}, 0); }), ECANCELED);
}

TEST_F(DeviceConnectionTest, ServerGoingAwayFailsEverythingPending) {
    connect();
    auto synchronous = controlInBackground(1, {}, 4);
    const std::shared_ptr<AsyncControl> overlapped = connection_->submit(2, {}, 4);
    ASSERT_TRUE(overlapped);
    ASSERT_TRUE(server_->nextRequest());
    ASSERT_TRUE(server_->nextRequest());

    // Both requests have been received by now, so the server goes away with two controls
    // outstanding: one with a caller blocked on it, one that nobody is waiting on yet.
    server_->disconnect();

    const auto outcome = collect(synchronous);
    ASSERT_TRUE(outcome) << "losing the server left a synchronous control blocked";
    EXPECT_FALSE(outcome->result.ok);
    // An error is required, but not a particular one.
    EXPECT_NE(outcome->result.error, 0);
    EXPECT_EQ(overlapped->wait(kPatience), AsyncControl::WaitResult::kCompleted);
    EXPECT_FALSE(overlapped->result().ok);
    EXPECT_NE(overlapped->result().error, 0);
    EXPECT_TRUE(connection_->broken());
    EXPECT_FALSE(connection_->control(3, {}, {}).ok);
}

TEST_F(DeviceConnectionTest, GarbledReplyStreamBreaksTheConnection) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // The edits below rely on the reply layout, in little-endian 32-bit fields: the length at
    // offset 0, the request id at 4 and bytesReturned at 12.
    std::vector<uint8_t> oversized(16, 0);
    storeLe32(oversized.data(), 0xFFFFFFF0);  // a frame length far beyond any reply
    std::vector<uint8_t> inconsistent;
    encodeReply(inconsistent, 0, 0, std::vector<uint8_t>{1, 2, 3});
    storeLe32(inconsistent.data() + 12, 2);  // bytesReturned disagrees with the bytes carried
    // The length of 4 counts what follows the length field, so these 8 bytes are a whole frame
    // that ends right after the request id. The reader must refuse it instead of waiting for more.
    std::vector<uint8_t> headerless = {4, 0, 0, 0, 1, 0, 0, 0};  // body shorter than a header
    const Case cases[] = {
        {"frame longer than any reply", oversized},
        {"bytes returned disagree with the frame", inconsistent},
        {"frame too short for a header", headerless},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        connect();
        auto caller = controlInBackground(1, {}, 8);
        const std::optional<ReceivedRequest> request = server_->nextRequest();
        ASSERT_TRUE(request);
        std::vector<uint8_t> bytes = c.bytes;
        // The id of the pending request is filled in so that the frame is refused for its shape.
        // Under an unknown id it could be skipped like a reply nobody waits for.
        storeLe32(bytes.data() + 4, request->requestId);
        ASSERT_TRUE(server_->sendRaw(bytes));

        const auto outcome = collect(caller);
        ASSERT_TRUE(outcome);
        EXPECT_FALSE(outcome->result.ok);
        EXPECT_EQ(outcome->result.error, EPROTO);
        // A well-formed reply that is too long for its control also gives EPROTO but leaves the
        // connection usable; a malformed frame costs the whole connection.
        EXPECT_TRUE(connection_->broken());
        connection_->close();
    }
}

TEST_F(DeviceConnectionTest, UnansweredControlTimesOutAndClosesTheConnection) {
    struct Case {
        const char* name;
        // What the server does with the request; false when it could not do it.
        bool (*answer)(ScriptedDeviceServer& server, const ReceivedRequest& request);
    };
    // Lambdas without captures convert to the plain function pointer in Case. None of the three
    // completes the control: nothing arrives, a whole reply arrives for someone else, or the frame
    // stops midway, so traffic alone must not count as an answer.
    const Case cases[] = {
        {"silent server", [](ScriptedDeviceServer&, const ReceivedRequest&) { return true; }},
        {"reply under another request id",
         [](ScriptedDeviceServer& server, const ReceivedRequest& request) {
             return server.reply(request.requestId + 1000, 0, std::vector<uint8_t>(4, 1));
         }},
        {"half a reply",
         [](ScriptedDeviceServer& server, const ReceivedRequest& request) {
             std::vector<uint8_t> frame;
             encodeReply(frame, request.requestId, 0, std::vector<uint8_t>(4, 1));
             frame.resize(frame.size() / 2);
             return server.sendRaw(frame);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        connect({}, kShortTimeout);
        // An event wait has no deadline of its own, as the next test shows, so it can end here
        // only because the connection does.
        const std::shared_ptr<AsyncControl> event =
            connection_->submit(9, {}, 4, RequestKind::kWaitsForEvent);
        ASSERT_TRUE(event);
        // With the event's request taken off first, the next one is the synchronous control's,
        // which is the one handed to c.answer.
        ASSERT_TRUE(server_->nextRequest());
        auto caller = controlInBackground(1, {}, 4);
        const std::optional<ReceivedRequest> request = server_->nextRequest();
        ASSERT_TRUE(request);
        ASSERT_TRUE(c.answer(*server_, *request));

        const auto outcome = collect(caller);
        ASSERT_TRUE(outcome) << "the deadline did not end the control";
        EXPECT_FALSE(outcome->result.ok);
        EXPECT_EQ(outcome->result.error, ETIMEDOUT);
        EXPECT_TRUE(connection_->broken());
        EXPECT_TRUE(server_->waitForEndOfStream());
        // The closed connection took the event wait with it.
        EXPECT_EQ(event->wait(kPatience), AsyncControl::WaitResult::kCompleted);
        EXPECT_FALSE(event->result().ok);
        // The event wait gets the error that ended the connection, not the ECANCELED that a plain
        // close() gives.
        EXPECT_EQ(event->result().error, ETIMEDOUT);
    }
}

TEST_F(DeviceConnectionTest, BoundedAsyncControlEndsAtItsDeadlineAnEventWaitDoesNot) {
    // With 50 ms per request, the 200 ms wait below spans four request timeouts.
    connect({}, 50ms);
    const std::shared_ptr<AsyncControl> event =
        connection_->submit(1, {}, 4, RequestKind::kWaitsForEvent);
    ASSERT_TRUE(event);
    ASSERT_TRUE(server_->nextRequest());
    // Several request timeouts pass without an answer: the event wait goes on.
    EXPECT_EQ(event->wait(200ms), AsyncControl::WaitResult::kTimedOut);
    EXPECT_FALSE(event->completed());
    EXPECT_FALSE(connection_->broken());

    // Submitted without a kind, this control falls under the request timeout, while the event wait
    // beside it on the same connection does not.
    const std::shared_ptr<AsyncControl> bounded = connection_->submit(2, {}, 4);
    ASSERT_TRUE(bounded);
    ASSERT_TRUE(server_->nextRequest());
    // This wait has no limit, the server stays silent and nobody signals, so the request's own
    // deadline is what has to end it.
    EXPECT_EQ(bounded->wait(), AsyncControl::WaitResult::kCompleted);
    EXPECT_EQ(bounded->result().error, ETIMEDOUT);
    EXPECT_TRUE(connection_->broken());
    EXPECT_EQ(event->wait(kPatience), AsyncControl::WaitResult::kCompleted);
    EXPECT_EQ(event->result().error, ETIMEDOUT);
}

TEST_F(DeviceConnectionTest, DescriptorTravelsWithItsRequest) {
    connect([](const ReceivedRequest&) { return ScriptedReply{}; });
    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    // The number pipeFds[1] means nothing on the receiving side by itself; the open pipe end has
    // to travel with the request's bytes.
    const std::shared_ptr<AsyncControl> control = connection_->submit(
        7, std::vector<uint8_t>{1, 2}, 0, RequestKind::kWaitsForEvent, pipeFds[1]);
    ASSERT_TRUE(control);
    const std::optional<ReceivedRequest> request = server_->nextRequest();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->controlCode, 7u);
    EXPECT_EQ(request->input, (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(control->wait(kPatience), AsyncControl::WaitResult::kCompleted);
    EXPECT_TRUE(control->result().ok);

    // The server's copy writes into the same pipe.
    const int received = server_->nextDescriptor();
    ASSERT_GE(received, 0);
    ASSERT_EQ(::write(received, "w", 1), 1);
    char byte = 0;
    // Reading the byte from the other end shows that the received descriptor belongs to this pipe
    // and is not just some valid number.
    EXPECT_EQ(::read(pipeFds[0], &byte, 1), 1);
    EXPECT_EQ(byte, 'w');
    // A synchronous control carries one as well, and a request without one carries none.
    EXPECT_TRUE(connection_->control(8, {}, {}, pipeFds[0]).ok);
    const int second = server_->nextDescriptor();
    EXPECT_GE(second, 0);
    EXPECT_TRUE(connection_->control(9, {}, {}).ok);
    // Control 9 has already been answered, so a descriptor sent with it would be there by now; -1
    // after 100 ms means that none came.
    EXPECT_EQ(server_->nextDescriptor(100ms), -1);
    // A received descriptor is a separate copy with its own lifetime, so the two from the server
    // are closed along with the two original pipe ends.
    closeQuietly(second);
    closeQuietly(received);
    closeQuietly(pipeFds[0]);
    closeQuietly(pipeFds[1]);
}

}  // namespace
}  // namespace sentrim::platform
