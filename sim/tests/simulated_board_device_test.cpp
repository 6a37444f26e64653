// The simulator as a host of devices, in process: a test device entry whose requests wait for a
// control command or a timer of the board clock, are cancelled when their connection closes, and
// receive a descriptor passed along; the board clock stepped by its control verb; connections
// beyond any fixed count; control lines over the limit; a change that cannot be saved.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "board_root.h"
#include "kbio_api.h"
#include "sentrim/platform/device_frame.h"
#include "sentrim/platform/unix_socket.h"
#include "simulated_board.h"
#include "temporary_directory.h"

namespace sentrim::sim {

using namespace sentrim::board;

namespace {

namespace platform = sentrim::platform;
using std::chrono::milliseconds;

constexpr uint32_t kAnswerNow = 1;
constexpr uint32_t kWaitForCommand = 2;
constexpr uint32_t kWaitForTimer = 3;       // completes 1000 ms of board time later
constexpr uint32_t kWriteToDescriptor = 4;  // writes "seen" into the passed descriptor

// What the test device saw, shared with the test thread.
struct Observed {
    // Guards the list and the counter below, which the device's handlers and the test thread both
    // use.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<PendingRequest> waiting;
    int cancelled = 0;

    void cancel(const PendingRequest& pending) {
        // The count goes up even if the request isn't in the list, as with one that waits for a
        // timer. The change is made under the lock, so a waiting test can't miss it.
        std::lock_guard lock(mutex);
        std::erase(waiting, pending);
        ++cancelled;
        changed.notify_all();
    }
    // Bounded only so that a broken simulator fails the test instead of hanging it.
    bool waitForCancelled(int count) {
        std::unique_lock lock(mutex);
        // Tests for at least `count`, so cancellations that came before the wait also satisfy it.
        // Returns false if 30 seconds pass first.
        return changed.wait_for(lock, std::chrono::seconds(30), [&] { return cancelled >= count; });
    }
};

// A device whose dispatch either returns a reply at once or returns nullopt and leaves the request
// pending. A pending request ends in one of two ways: complete() is called on the kept
// PendingRequest, or the simulator calls cancel().
class TestDevice : public DeviceEntry {
  public:
    explicit TestDevice(Observed& observed) : observed_(observed) {}

    std::string name() const override { return "TESTDEV"; }
    bool present(const BoardServerState&) const override { return true; }
    std::optional<DriverReply> dispatch(BoardServerState& state, DeviceRequest& request,
                                        const PendingRequest& pending) override {
        switch (request.code) {
            case kAnswerNow:
                return DriverReply{0, {request.input.begin(), request.input.end()}};
            case kWaitForCommand: {
                std::lock_guard lock(observed_.mutex);
                // Kept until the `release` verb completes it or a cancel removes it. The lock is
                // needed because the test thread reads the list through waitingCount().
                observed_.waiting.push_back(pending);
                return std::nullopt;
            }
            case kWaitForTimer:
                // Due 1000 ms after the board clock's present time, so real time doesn't bring it
                // on. The callback captures `pending` by value because the reference is to an
                // argument of a call that will have returned by then.
                state.board.clock.schedule(state.board.clock.now() + milliseconds(1000), [pending] {
                    pending.complete(DriverReply{0, {7}});
                });
                return std::nullopt;
            case kWriteToDescriptor:
                if (!request.descriptor) {
                    return DriverReply::failure(EBADF);
                }
                // A short or failed write is turned into EIO, so status 0 means that all four
                // bytes went out.
                return DriverReply{
                    ::write(request.descriptor.get(), "seen", 4) == 4 ? 0u : uint32_t{EIO}, {}};
            default:
                return DriverReply::failure(kStatusUnknownCode);
        }
    }
    void cancel(BoardServerState&, const PendingRequest& pending) override {
        observed_.cancel(pending);
    }

  private:
    // Not owned. The fixture declares its Observed before the simulator, so it is destroyed after
    // the simulator and this device.
    Observed& observed_;
};

// A raw client of a device socket: frames out, frames in.
class RawClient {
  public:
    explicit RawClient(const std::string& path) : fd_(platform::connectUnixSocket(path)) {}
    ~RawClient() { close(); }
    void close() {
        platform::closeQuietly(fd_);
        // Marks the client as closed, so that the destructor doesn't close a descriptor number
        // that may by then belong to something else.
        fd_ = -1;
    }
    bool connected() const { return fd_ >= 0; }
    // Ends traffic in both directions but keeps the descriptor open, so another thread blocked in
    // a send on it is woken without the number being reused under it.
    void shutdownBoth() { ::shutdown(fd_, SHUT_RDWR); }

    bool send(uint32_t id, uint32_t code, std::vector<uint8_t> input = {}, int passed = -1) {
        std::vector<uint8_t> frame;
        platform::encodeRequest(frame, id, code, input, 64);
        return sendFrames(frame, passed);
    }
    // A `passed` of -1 means no descriptor. The bytes may hold several encoded requests, since
    // encodeRequest appends to its vector.
    bool sendFrames(const std::vector<uint8_t>& frame, int passed = -1) {
        return passed >= 0
                   ? platform::sendAllWithDescriptor(fd_, frame.data(), frame.size(), passed)
                   : platform::sendAll(fd_, frame.data(), frame.size());
    }
    // The next reply: {id, status, output}; nullopt when the connection ended.
    struct Reply {
        uint32_t id;
        uint32_t status;
        std::vector<uint8_t> output;
    };
    std::optional<Reply> receive() {
        std::span<const uint8_t> body;
        // The assembler is asked before the socket is read, so a reply that arrived together with
        // the previous one is returned without waiting for more data. A short read just goes round
        // the loop again.
        while (assembler_.next(body) != platform::FrameAssembler::Status::kFrame) {
            const std::span<uint8_t> space = assembler_.prepare(assembler_.bytesWanted());
            const ssize_t n = platform::receiveSome(fd_, space.data(), space.size());
            if (n <= 0) {
                return std::nullopt;
            }
            assembler_.commit(static_cast<size_t>(n));
        }
        const auto reply = platform::decodeReply(body);
        if (!reply) {
            return std::nullopt;
        }
        // The output is copied because the decoded reply refers to the bytes in the assembler,
        // which later reads may overwrite.
        return Reply{reply->requestId, reply->status, {reply->output.begin(), reply->output.end()}};
    }

  private:
    int fd_;
    platform::FrameAssembler assembler_{1 << 21};
};

// Runs a SimulatedBoard in a temporary directory with the test device and a `release` verb added.
// Tests reach it in two ways: control() for command lines, and RawClient for the device sockets.
// The source clock stands still, so board time moves only by `clock step`.
class SimulatedBoardDevices : public ::testing::Test {
  protected:
    void start(Scenario scenario = Scenario::kSteady, std::string stateFile = "") {
        ASSERT_FALSE(directory_.path().empty());
        root_ = directory_.path();
        SimulatedBoardOptions options = optionsForRoot<SimulatedBoardOptions>(root_);
        options.scenario = scenario;
        options.stateFile = std::move(stateFile);
        options.clock = standingStill;
        simulator_ = std::make_unique<SimulatedBoard>(options);
        // The device and the verb are added before start(), so both are there when the first
        // client connects.
        simulator_->addDevice(std::make_unique<TestDevice>(observed_));
        simulator_->addVerb({"release", "release", [this](BoardServerState&, const ControlLine&) {
                                 std::vector<PendingRequest> waiting;
                                 {
                                     std::lock_guard lock(observed_.mutex);
                                     // The list is taken out under the lock and completed after
                                     // the lock is gone, so complete() never runs while holding
                                     // the mutex that dispatch and cancel also take. The swap also
                                     // empties the list, so a second release finds nothing.
                                     waiting.swap(observed_.waiting);
                                 }
                                 for (const PendingRequest& pending : waiting) {
                                     pending.complete(DriverReply{0, {0xAA}});
                                 }
                                 CommandResult result;
                                 result.lines.push_back(std::to_string(waiting.size()));
                                 return result;
                             }});
        std::string error;
        ASSERT_TRUE(simulator_->start(error)) << error;
    }
    // Does nothing when the simulator is already gone, so a test may also call it itself between
    // rounds.
    void TearDown() override { simulator_.reset(); }

    std::string device(const std::string& name = "TESTDEV") const { return root_ + "/dev/" + name; }
    size_t waitingCount() {
        std::lock_guard lock(observed_.mutex);
        return observed_.waiting.size();
    }

    sentrim::testing::TemporaryDirectory directory_{"boardsim-device-test"};
    std::string root_;
    Observed observed_;
    // Declared last and so destroyed first, while the directory and the observed data that it uses
    // still exist.
    std::unique_ptr<SimulatedBoard> simulator_;
};

TEST_F(SimulatedBoardDevices, PendingRequestsCompleteLaterWhileOthersAreAnswered) {
    start();
    RawClient client(device());
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.send(10, kWaitForCommand));
    ASSERT_TRUE(client.send(11, kWaitForCommand));
    ASSERT_TRUE(client.send(12, kAnswerNow, {1, 2, 3}));
    // The request after the waiting ones is answered first.
    const auto now = client.receive();
    ASSERT_TRUE(now);
    EXPECT_EQ(now->id, 12u);
    EXPECT_EQ(now->output, (std::vector<uint8_t>{1, 2, 3}));
    // No wait is needed: the requests came over one connection, and the answer to 12 shows that 10
    // and 11 had already been dispatched.
    EXPECT_EQ(waitingCount(), 2u);

    EXPECT_EQ(simulator_->control("release"), (std::vector<std::string>{"2", "ok"}));
    std::vector<uint32_t> ids;
    for (int i = 0; i < 2; ++i) {
        const auto later = client.receive();
        ASSERT_TRUE(later);
        EXPECT_EQ(later->status, 0u);
        EXPECT_EQ(later->output, std::vector<uint8_t>{0xAA});
        ids.push_back(later->id);
    }
    EXPECT_EQ(ids, (std::vector<uint32_t>{10, 11}));
    // Completed requests are gone: nothing is released twice.
    EXPECT_EQ(simulator_->control("release"), (std::vector<std::string>{"0", "ok"}));
}

TEST_F(SimulatedBoardDevices, RequestsSentTogetherAreAllAnsweredInTheirOrder) {
    // Small requests in one write, and answers of 4.7 MiB in all: more than a connection may
    // have unread, so the simulator stops reading the client and goes on as its answers drain.
    struct Case {
        const char* name;
        uint32_t count;
        size_t size;
    };
    // The second case is 80 x 61,440 = 4,915,200 bytes of answers. Each round starts its own
    // simulator, which is taken down at the end of the round.
    for (const Case& c : {Case{"30 small", 30, 4}, Case{"80 of 60 KiB", 80, 60 * 1024}}) {
        SCOPED_TRACE(c.name);
        start();
        RawClient client(device());
        ASSERT_TRUE(client.connected());
        std::vector<uint8_t> frames;
        // Each request has its own id and its own fill byte, so a swapped, repeated or mixed-up
        // answer shows in the comparison below.
        for (uint32_t i = 0; i < c.count; ++i) {
            platform::encodeRequest(frames, 100 + i, kAnswerNow,
                                    std::vector<uint8_t>(c.size, static_cast<uint8_t>(i)),
                                    static_cast<uint32_t>(c.size));
        }
        // Written from another thread: the answers must be read while the requests go out.
        std::thread writer([&] { EXPECT_TRUE(client.sendFrames(frames)); });
        for (uint32_t i = 0; i < c.count; ++i) {
            const auto reply = client.receive();
            if (!reply) {
                // Reports the failure and leaves the loop instead of using ASSERT, which would
                // return from the test with the writer still joinable, and destroying a joinable
                // std::thread ends the program.
                ADD_FAILURE() << "answer " << i << " did not come";
                break;
            }
            EXPECT_EQ(reply->id, 100 + i);
            EXPECT_EQ(reply->status, 0u);
            EXPECT_EQ(reply->output, std::vector<uint8_t>(c.size, static_cast<uint8_t>(i)));
        }
        client.shutdownBoth();  // frees the writer of a simulator that stopped reading
        writer.join();
        TearDown();
    }
}

TEST_F(SimulatedBoardDevices, ATimerOfTheBoardClockCompletesARequestWhenTheClockIsStepped) {
    start();
    RawClient client(device());
    ASSERT_TRUE(client.send(5, kWaitForTimer));
    ASSERT_TRUE(client.send(6, kAnswerNow));
    // The answer to 6 also proves that request 5 was dispatched before the clock moves, so its
    // 1000 ms count from the unstepped time.
    ASSERT_EQ(client.receive()->id, 6u);  // the timer has not fired
    EXPECT_EQ(simulator_->control("clock step 999"), std::vector<std::string>{"ok"});
    ASSERT_TRUE(client.send(7, kAnswerNow));
    ASSERT_EQ(client.receive()->id, 7u);  // one millisecond short: still waiting
    // 999 + 1 reaches the full 1000 ms, which makes the timer due exactly on its deadline.
    EXPECT_EQ(simulator_->control("clock step 1"), std::vector<std::string>{"ok"});
    const auto fired = client.receive();
    ASSERT_TRUE(fired);
    EXPECT_EQ(fired->id, 5u);
    EXPECT_EQ(fired->output, std::vector<uint8_t>{7});
}

TEST_F(SimulatedBoardDevices, ClosingAConnectionCancelsWhatItLeftPendingAndOnlyThat) {
    start();
    RawClient leaving(device());
    RawClient staying(device());
    ASSERT_TRUE(leaving.send(1, kWaitForCommand));
    ASSERT_TRUE(leaving.send(2, kWaitForCommand));
    ASSERT_TRUE(staying.send(3, kWaitForCommand));
    ASSERT_TRUE(leaving.send(4, kAnswerNow));
    // The quick answers to 4 and 5 serve as barriers: once each arrives, the waiting requests sent
    // before it on that connection have reached the device. Closing earlier could leave fewer than
    // two to cancel.
    ASSERT_EQ(leaving.receive()->id, 4u);
    ASSERT_TRUE(staying.send(5, kAnswerNow));
    ASSERT_EQ(staying.receive()->id, 5u);
    leaving.close();
    ASSERT_TRUE(observed_.waitForCancelled(2));
    // The one left is request 3 of the connection that stays open, and it must still be able to
    // complete.
    EXPECT_EQ(waitingCount(), 1u);
    EXPECT_EQ(simulator_->control("release"), (std::vector<std::string>{"1", "ok"}));
    EXPECT_EQ(staying.receive()->id, 3u);
}

TEST_F(SimulatedBoardDevices, StoppingTheSimulatorCancelsPendingRequests) {
    start();
    RawClient client(device());
    ASSERT_TRUE(client.send(1, kWaitForCommand));
    ASSERT_TRUE(client.send(2, kAnswerNow));
    ASSERT_EQ(client.receive()->id, 2u);
    simulator_->stop();
    // Checked without waiting: the cancellation has to be finished by the time stop() returns.
    EXPECT_EQ(observed_.cancelled, 1);
    EXPECT_FALSE(client.receive());  // the connection ended without a reply
}

TEST_F(SimulatedBoardDevices, TheHandlerGetsTheDescriptorSentWithItsRequest) {
    start();
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    RawClient client(device());
    ASSERT_TRUE(client.send(1, kWriteToDescriptor));  // without one
    // The pipe's write end travels with this request. The test then closes its own copy, because
    // the end of the pipe can be seen only when no writer is left.
    ASSERT_TRUE(client.send(2, kWriteToDescriptor, {}, pipeFds[1]));
    ::close(pipeFds[1]);
    const auto without = client.receive();
    const auto with = client.receive();
    ASSERT_TRUE(without && with);
    EXPECT_EQ(without->status, static_cast<uint32_t>(EBADF));
    EXPECT_EQ(with->id, 2u);
    EXPECT_EQ(with->status, 0u);
    // One byte longer than the text and filled with zeros, so the four bytes read form a
    // terminated string.
    char seen[5] = {};
    EXPECT_EQ(::read(pipeFds[0], seen, 4), 4);
    EXPECT_STREQ(seen, "seen");
    // The simulator kept no copy: with the reply sent, the pipe has no writer left.
    EXPECT_EQ(::read(pipeFds[0], seen, 4), 0);
    ::close(pipeFds[0]);
}

TEST_F(SimulatedBoardDevices, ManyMoreConnectionsThanBeforeAreAllServed) {
    start();
    // Far above the 64 connections a socket used to take; each is served while all stay open.
    constexpr int kConnections = 200;
    // Held by pointer because a copied RawClient would close the same descriptor twice, and a
    // growing vector may copy its elements.
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < kConnections; ++i) {
        clients.push_back(std::make_unique<RawClient>(device("KBIODD")));
        ASSERT_TRUE(clients.back()->connected()) << i;
    }
    // All requests go out before any answer is read, so the connections are in use at the same
    // time and not one after another.
    for (int i = 0; i < kConnections; ++i) {
        ASSERT_TRUE(clients[static_cast<size_t>(i)]->send(static_cast<uint32_t>(i),
                                                          IOCTL_KBIO_GET_VERSION));
    }
    for (int i = 0; i < kConnections; ++i) {
        const auto reply = clients[static_cast<size_t>(i)]->receive();
        ASSERT_TRUE(reply) << i;
        EXPECT_EQ(reply->id, static_cast<uint32_t>(i));
    }
}

TEST_F(SimulatedBoardDevices, TheClockVerbMovesTheRealTimeClockAndTheDemoBoard) {
    for (const Scenario scenario : {Scenario::kSteady, Scenario::kDemo}) {
        SCOPED_TRACE(scenario == Scenario::kDemo ? "demo" : "steady");
        // The old simulator must be gone before start() makes another one in the same directory.
        simulator_.reset();
        start(scenario);
        // Puts the clock registers in binary mode, so the seconds can be used in plain arithmetic.
        // In BCD, a value such as 0x12 would stand for 12 but be parsed as 18.
        ASSERT_EQ(simulator_->control("cmos set 0x0B 0x06"), std::vector<std::string>{"ok"});
        const auto seconds = [&] {
            return std::stoi(simulator_->control("cmos get 0").at(0), nullptr, 16);
        };
        const int before = seconds();
        const std::vector<std::string> sensorsBefore = simulator_->control("sensor show");
        // The source clock stands still: only the steps move the board.
        EXPECT_EQ(seconds(), before);
        EXPECT_EQ(simulator_->control("clock step 7000"), std::vector<std::string>{"ok"});
        // The remainder covers a step across the minute: from 58, seven seconds lead to 5.
        EXPECT_EQ(seconds(), (before + 7) % 60);
        const std::vector<std::string> shown = simulator_->control("clock show");
        ASSERT_EQ(shown.size(), 3u);
        EXPECT_EQ(shown[1], "stepped 7000 ms");
        EXPECT_EQ(simulator_->control("clock step 600000"), std::vector<std::string>{"ok"});
        if (scenario == Scenario::kDemo) {
            // After ten more minutes of board time the demo sensors must have moved, while the
            // steady ones must still match the snapshot from before the first step.
            EXPECT_NE(simulator_->control("sensor show"), sensorsBefore);
        } else {
            EXPECT_EQ(simulator_->control("sensor show"), sensorsBefore);
        }
        // rfind with position 0 can match only at the start, so a result of 0 means that the line
        // begins with this text.
        EXPECT_EQ(simulator_->control("clock step -5").back().rfind("error: usage", 0), 0u);
    }
}

TEST_F(SimulatedBoardDevices, AChangeThatCannotBeSavedAnswersAnError) {
    const std::string state = directory_.path() + "/board.state";
    start(Scenario::kSteady, state);
    ASSERT_EQ(simulator_->control("cmos set 0x40 1"), std::vector<std::string>{"ok"});
    // A directory in the way: the state can no longer be replaced.
    std::filesystem::remove(state);
    // Creates the directory under the state file's own name, with an entry inside it, so that it
    // isn't empty and a file can't simply take its place.
    std::filesystem::create_directories(state + "/blocker");
    const std::vector<std::string> reply = simulator_->control("cmos set 0x40 2");
    // The error is the only line, with no "ok" after it, although the new value is in force in
    // memory, as the read below shows.
    ASSERT_EQ(reply.size(), 1u);
    EXPECT_EQ(reply[0].rfind("error: the change could not be saved", 0), 0u) << reply[0];
    EXPECT_NE(reply[0].find("stays in memory"), std::string::npos);
    EXPECT_EQ(simulator_->control("cmos get 0x40"), (std::vector<std::string>{"0x2", "ok"}));
    EXPECT_TRUE(simulator_->takeWarning().has_value());
    // A request that writes fails the same way, its change kept in memory too.
    RawClient client(device("KBIODD"));
    // The input is two 32-bit words with the low byte first: index 0x40 and value 3.
    ASSERT_TRUE(client.send(1, IOCTL_KBIO_WRITE_CMOS, {0x40, 0, 0, 0, 3, 0, 0, 0}));
    const auto answer = client.receive();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, static_cast<uint32_t>(kStatusNotSaved));
    EXPECT_EQ(simulator_->control("cmos get 0x40"), (std::vector<std::string>{"0x3", "ok"}));

    // A request that changes nothing is not failed by the change still unsaved, and once the
    // file can be written again, it saves that change.
    const std::vector<uint8_t> sameValue = {0x40, 0, 0, 0, 3, 0, 0, 0};
    ASSERT_TRUE(client.send(2, IOCTL_KBIO_WRITE_CMOS, sameValue));
    const auto unchanged = client.receive();
    ASSERT_TRUE(unchanged);
    EXPECT_EQ(unchanged->status, 0u);
    std::filesystem::remove_all(state);
    ASSERT_TRUE(client.send(3, IOCTL_KBIO_WRITE_CMOS, sameValue));
    const auto saved = client.receive();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->status, 0u);
    ASSERT_TRUE(std::filesystem::is_regular_file(state));
    client.close();
    // The old simulator is destroyed first, so the 0x3 read after the restart can only have come
    // from the saved file.
    simulator_.reset();
    start(Scenario::kSteady, state);
    EXPECT_EQ(simulator_->control("cmos get 0x40"), (std::vector<std::string>{"0x3", "ok"}));
}

TEST_F(SimulatedBoardDevices, AControlLineOverTheLimitIsRefusedAndNotRun) {
    start();
    // Tries the longest line allowed, one character more, and one of 5000. The newline isn't
    // counted, since it is added after the padding.
    for (const size_t length :
         {ControlServer::kMaxLineLength, ControlServer::kMaxLineLength + 1, size_t{5000}}) {
        SCOPED_TRACE(length);
        const int fd = platform::connectUnixSocket(simulator_->controlSocketPath());
        ASSERT_GE(fd, 0);
        // "cmos set 0x41 1" padded with blanks to `length` characters.
        std::string line = "cmos set 0x41 1";
        line.append(length - line.size(), ' ');
        line += '\n';
        ASSERT_TRUE(platform::sendAll(fd, line.data(), line.size()));
        std::string reply;
        char buffer[256];
        ssize_t n;
        // Reads until a newline has arrived or the connection ends, because a reply may come in
        // several parts.
        while (reply.find('\n') == std::string::npos &&
               (n = platform::receiveSome(fd, buffer, sizeof buffer)) > 0) {
            reply.append(buffer, static_cast<size_t>(n));
        }
        ::close(fd);
        const bool allowed = length <= ControlServer::kMaxLineLength;
        EXPECT_EQ(reply, allowed ? "ok\n" : "error: command line too long\n");
        // Reading the value back shows whether the command ran: a long line must not be cut short
        // and carried out.
        EXPECT_EQ(simulator_->control("cmos get 0x41").at(0), allowed ? "0x1" : "0x0");
        // Sets the byte back to 0, or the next, refused line would find the 1 left by this round.
        simulator_->control("cmos set 0x41 0");
    }
}

}  // namespace
}  // namespace sentrim::sim
