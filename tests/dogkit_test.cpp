// libdogkit.so against a real boardsim: what each export sends (read back from the simulator's
// request log), what it makes of the answers and of refusals, the initialisation's failures and
// messages, and the stage-one notifier with the eventfd the driver signals. The watchdog's stages
// are run out with `watchdog fire` and `clock step`, never by waiting.
//
// Every case runs in a process of its own (see sentrim_add_test), so each starts with the
// library's per-process state fresh.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "dogkit_api.h"
#include "dogkit_c_usage.h"
#include "simulated_board_fixture.h"

namespace {

using namespace std::chrono_literals;

// How long a wait for something that should happen at once may take before the test fails.
constexpr auto kPatience = 10s;

using Bytes = std::vector<uint8_t>;

// What the library showed and the notifications it delivered, from any thread.
class Recorder {
  public:
    // Called by the library through the message sink, possibly on the notifier thread. The pair is
    // stored under the lock before the waiters are woken.
    void message(const char* caption, const char* text) {
        std::lock_guard lock(mutex_);
        messages_.emplace_back(caption, text);
        changed_.notify_all();
    }
    void beep() {
        std::lock_guard lock(mutex_);
        ++beeps_;
    }
    void notified(uint32_t counter) {
        std::function<void()> action;
        {
            std::lock_guard lock(mutex_);
            // Kept in order of arrival, over all notifiers of a test; a notifier that starts anew
            // adds its 1 after the earlier counters.
            counters_.push_back(counter);
            // On Linux the nice value belongs to a thread, so it is asked for the calling thread's
            // id and has to be read here, inside the call.
            niceInCall_ = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
            changed_.notify_all();
            // Copied under the lock and run after it is released. An action may cause the library
            // to show a message, and message() takes the same mutex, which would deadlock if it
            // were still held.
            action = onNotification_;
        }
        if (action) {
            action();
        }
    }

    // Waits until at least `count` messages (notifications) arrived; all of them, or fewer when
    // the patience ran out.
    std::vector<std::pair<std::string, std::string>> waitMessages(size_t count) {
        std::unique_lock lock(mutex_);
        // The predicate is tested before sleeping, so messages that came before the call count
        // too. After a time-out the caller gets what there is, and its comparison shows what is
        // missing.
        changed_.wait_for(lock, kPatience, [&] { return messages_.size() >= count; });
        return messages_;
    }
    // With a patience of 0 ms this returns the present counters without waiting, which the repeat
    // loop of one test uses to poll.
    std::vector<uint32_t> waitCounters(size_t count,
                                       std::chrono::milliseconds patience = kPatience) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, patience, [&] { return counters_.size() >= count; });
        return counters_;
    }
    std::vector<std::pair<std::string, std::string>> messages() {
        std::lock_guard lock(mutex_);
        return messages_;
    }
    int beeps() {
        std::lock_guard lock(mutex_);
        return beeps_;
    }
    // 0 until the first notification, so wait for one before reading it.
    int niceInCall() {
        std::lock_guard lock(mutex_);
        return niceInCall_;
    }
    // Runs on the notifier thread at each notification, inside the call.
    void onNotification(std::function<void()> action) {
        // Set the action before a notification can arrive; one already being delivered may have
        // taken its copy.
        std::lock_guard lock(mutex_);
        onNotification_ = std::move(action);
    }

  private:
    // Guards all the fields below, which the test thread and the notifier thread share.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<std::string, std::string>> messages_;
    std::vector<uint32_t> counters_;
    std::function<void()> onNotification_;
    int beeps_ = 0;
    int niceInCall_ = 0;
};

Recorder& recorder() {
    // One instance for the process, since the notification function is a plain function with no
    // context argument through which to find a recorder. Being static, it also outlives the
    // fixture.
    static Recorder instance;
    return instance;
}

int recordNotification(uint32_t* counter) {
    // The counter is read during the call and stored by value, so nothing depends on the pointer
    // afterwards.
    recorder().notified(*counter);
    return 1;
}

// What the library shows when a cancel request ends the notifier; the tests wait for it as the
// sign that the cancel was seen.
const std::pair<std::string, std::string> kThreadReleased{"WDT",
                                                          "Thread released due to User Request"};

Bytes word(uint32_t value) {
    // Low byte first, as the requests carry it: 0x0B becomes 0B 00 00 00.
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
}

// A 52-byte request block with these bytes filled.
Bytes block(std::vector<std::pair<size_t, uint8_t>> filled) {
    // Bytes not named stay 0, so comparing with a block also checks that the rest of a request is
    // clear. Offsets have to be below 52.
    Bytes bytes(52, 0);
    for (const auto& [offset, value] : filled) {
        bytes[offset] = value;
    }
    return bytes;
}

// Each test runs the library against its own simulator and reads the requests back from its log.
// The message sink leads to the recorder, so captions, texts and beeps can be checked without a
// display.
class Dogkit : public sentrim::testing::SimulatedBoard {
  protected:
    void SetUp() override {
        // The base class starts the simulator and has to go first; the library finds the board
        // through it.
        SimulatedBoard::SetUp();
        DogkitSetMessageSink(
            [](void*, const char* caption, const char* text) { recorder().message(caption, text); },
            [](void*) { recorder().beep(); }, nullptr);
    }

    void TearDown() override {
        // Leaves no notifier thread behind in the library's code.
        if (initialised_) {
            // The cancel comes before the wait: without it a running notifier would have no reason
            // to end, and the wait would not return.
            WdtCancelNotify();
            DogkitWaitForNotifierEnd();
        }
        // Taken away after the notifier has ended, since that thread shows its last message
        // through the sink.
        DogkitSetMessageSink(nullptr, nullptr, nullptr);
    }

    // Initialises the library with messages on; the log starts empty after it.
    void* init() {
        record_.showMessages = 1;
        void* handle = WdtInitLibrary(&record_);
        // Not fatal, because the function returns a value; a test goes on with the null handle,
        // and its own checks fail.
        EXPECT_NE(handle, nullptr) << std::strerror(errno);
        initialised_ = handle != nullptr;
        // Drops the request that handed the event to the driver, so the tests count the requests
        // they cause themselves.
        takeLog();
        return handle;
    }

    // The watchdog requests received since the last call.
    std::vector<sentrim::board::LoggedRequest> watchdogLog() {
        std::vector<sentrim::board::LoggedRequest> requests;
        // takeLog() empties the whole log, so requests to other devices are dropped here and
        // cannot be asked for later.
        for (auto& entry : takeLog()) {
            if (entry.device == "DUZI1") {
                requests.push_back(std::move(entry));
            }
        }
        return requests;
    }

    // One `NAME VALUE` line of `watchdog show`.
    std::string watchdogValue(const std::string& name) {
        const auto lines = control_->command("watchdog show");
        EXPECT_TRUE(lines.has_value()) << control_->error();
        for (const std::string& line : lines.value_or(std::vector<std::string>{})) {
            // The space after the name keeps a longer name with the same beginning from matching.
            // rfind with position 0 looks at the start of the line alone.
            if (line.rfind(name + " ", 0) == 0) {
                return line.substr(name.size() + 1);
            }
        }
        // A name that is not listed gives an empty string, which fails the comparison at the
        // caller.
        return "";
    }

    // Starts zeroed. Its address goes to the library, so it lives in the fixture and not on the
    // stack of init().
    WdtControl record_{};
    // Tells TearDown whether there may be a notifier to cancel. Tests that call WdtInitLibrary
    // themselves set it by hand.
    bool initialised_ = false;
};

TEST_F(Dogkit, InitWithoutTheDeviceFailsAndShowsItsMessageOnlyWhenAsked) {
    command("watchdog absent");
    // The 2 shows that messages need exactly 1, not just any value other than 0.
    for (const int32_t showMessages : {1, 0, 2}) {
        // The recorder keeps the messages of earlier rounds, so each round compares with the count
        // before it.
        const size_t before = recorder().messages().size();
        WdtControl control{};
        control.showMessages = showMessages;
        control.status1 = 0x1234;
        EXPECT_EQ(WdtInitLibrary(&control), nullptr);
        EXPECT_EQ(control.initError, 1);
        EXPECT_EQ(control.preload1, 0xFFFFFu) << "the defaults are set first";
        EXPECT_EQ(control.status1, 0x1234) << "the status words stay";
        const auto messages = recorder().messages();
        if (showMessages == 1) {
            ASSERT_EQ(messages.size(), before + 1);
            EXPECT_EQ(messages.back(),
                      std::make_pair(std::string("Devoro Veveror"),
                                     std::string("Error - Failed to get device handle - "
                                                 "Initalzation Failed")));
        } else {
            EXPECT_EQ(messages.size(), before) << "showMessages " << showMessages;
        }
    }
    EXPECT_EQ(WdtGetDeviceHandle(), nullptr);
}

TEST_F(Dogkit, InitSetsTheDefaultsAndHandsTheEventToTheDriver) {
    // A fill that is none of the defaults: a field still holding 0xAB was left alone, and one
    // holding a default was written. showMessages is set afterwards, as the fill would have
    // overwritten it.
    std::memset(&record_, 0xAB, sizeof record_);
    record_.showMessages = 1;
    // Called directly, since init() would throw away the log entry that is checked below.
    void* handle = WdtInitLibrary(&record_);
    ASSERT_NE(handle, nullptr);
    initialised_ = true;
    EXPECT_EQ(record_.flags[0], 0);
    EXPECT_EQ(record_.flags[1], 0);
    EXPECT_EQ(record_.flags[2], 0);
    EXPECT_EQ(record_.reserved3, 0xAB) << "not touched";
    EXPECT_EQ(record_.setting1, 0u);
    EXPECT_EQ(record_.setting2, 20u);
    EXPECT_EQ(record_.preload1, 0xFFFFFu);
    EXPECT_EQ(record_.preload2, 200u);
    EXPECT_EQ(record_.status1, 0xABAB) << "unchanged";
    // The record has 32 bits for a handle that is as wide as a pointer, so the handle is narrowed
    // before the comparison.
    EXPECT_EQ(record_.device, static_cast<int32_t>(reinterpret_cast<intptr_t>(handle)));
    EXPECT_EQ(record_.initError, 0);
    EXPECT_EQ(record_.reserved40, 0xABABABABu) << "not touched";
    EXPECT_EQ(record_.trailing1, 1);
    EXPECT_EQ(record_.trailing2, 0);
    EXPECT_TRUE(recorder().messages().empty());

    const auto log = watchdogLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].code, 0x223434u);
    ASSERT_EQ(log[0].input.size(), 52u);
    uint32_t eventHandle = 0;
    std::memcpy(&eventHandle, log[0].input.data(), 4);
    EXPECT_GT(eventHandle, 0u) << "the first word names the event";
    // The block has 52 bytes; after the four of the handle, the other 48 have to be zero.
    EXPECT_EQ(Bytes(log[0].input.begin() + 4, log[0].input.end()), Bytes(48, 0));
    EXPECT_EQ(watchdogValue("notification"), "set");

    void* second = WdtGetDeviceHandle();
    EXPECT_NE(second, nullptr);
    EXPECT_NE(second, handle) << "each call opens a further handle";
}

TEST_F(Dogkit, InitReportsARefusedEventHandOver) {
    // Refuses the next such request alone. The code is the one by which the initialisation hands
    // over its event.
    command("refuse DUZI1 0x223434 once");
    record_.showMessages = 1;
    EXPECT_EQ(WdtInitLibrary(&record_), nullptr);
    EXPECT_EQ(record_.initError, 3);
    // The step that failed comes after opening the device, so the record still names the device
    // although the function returned null.
    EXPECT_GT(record_.device, 0) << "the device was opened before";
    EXPECT_EQ(recorder().messages(),
              (std::vector<std::pair<std::string, std::string>>{
                  {"Devoro Veveror", "Error in downloading user EVENT to the Kernel"}}));
    EXPECT_EQ(WdtStageOneNotify(nullptr, recordNotification), 0)
        << "no notifier without a successful initialisation";
}

// The lowest `count` descriptor numbers that are free now.
std::vector<int> freeDescriptors(size_t count) {
    std::vector<int> numbers;
    for (size_t i = 0; i < count; ++i) {
        // dup gives the lowest free number, and keeping them all open until the loop ends makes
        // each one differ. Closing them frees the same numbers for the library's next calls.
        numbers.push_back(dup(STDERR_FILENO));
    }
    for (const int fd : numbers) {
        close(fd);
    }
    return numbers;
}

TEST_F(Dogkit, InitReportsAnEventThatCannotBeCreated) {
#if defined(SENTRIM_TESTS_SANITIZED)
    GTEST_SKIP() << "the sanitizers' run-time needs descriptors beyond the limit this test sets";
#endif
    struct Case {
        size_t eventsAllowed;  // how many of the two events the descriptor limit lets through
        const char* message;
    };
    for (const Case& c :
         {Case{0, "Error in creating user EVENT Syncronazation Object - Initalzation Failed"},
          Case{1, "Error in creating user [cancel] EVENT Object - Initalzation Failed"}}) {
        // The connection takes two descriptors (its socket and its wake-up event), then come the
        // notification and the cancel event: a limit on descriptor numbers stops the one wanted.
        const std::vector<int> next = freeDescriptors(4);
        rlimit saved{};
        ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
        rlimit limited = saved;
        // The limit is one more than the highest number allowed. If the free numbers are 5, 6, 7
        // and 8, a limit of 7 admits the connection's 5 and 6 but no event, and a limit of 8
        // admits the first event as well.
        limited.rlim_cur = static_cast<rlim_t>(next[2 + c.eventsAllowed]);
        // Lowers the soft limit and keeps the hard one, so the process may raise it again without
        // special rights.
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limited), 0);
        WdtControl control{};
        control.showMessages = 1;
        void* handle = WdtInitLibrary(&control);
        // Restored straight after the call, before other checks or connections need a descriptor
        // of their own.
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
        EXPECT_EQ(handle, nullptr);
        EXPECT_EQ(control.initError, 2);
        EXPECT_EQ(control.device, next[0]) << "the device was opened";
        const auto messages = recorder().messages();
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages.back(),
                  std::make_pair(std::string("Devoro Veveror"), std::string(c.message)));
    }
    // One message per round: the initialisation stops at the first event it cannot create.
    EXPECT_EQ(recorder().messages().size(), 2u);
    EXPECT_TRUE(watchdogLog().empty()) << "nothing handed to the driver";
}

TEST_F(Dogkit, LibraryVersionIsZeroPointOne) {
    EXPECT_EQ(WdtGetLibraryVersion(), 1u);
}

TEST_F(Dogkit, RoutingSendsOnlyTheValuesTheDriverTakes) {
    void* handle = init();
    struct Case {
        uint32_t routing;
        int32_t result;
        bool sent;
    };
    for (const Case& c :
         {Case{1, 0, false}, Case{4, 0, false}, Case{255, 0, false}, Case{16, 0, false},
          Case{0, 1, true}, Case{2, 1, true}, Case{3, 1, true}}) {
        // A refused value has to be stopped in the library. The log is read after each call to see
        // that nothing reached the driver.
        EXPECT_EQ(WdtRouteInterrupt(handle, c.routing), c.result) << c.routing;
        const auto log = watchdogLog();
        if (c.sent) {
            ASSERT_EQ(log.size(), 1u) << c.routing;
            EXPECT_EQ(log[0].code, 0x223424u);
            EXPECT_EQ(log[0].input, word(c.routing));
        } else {
            EXPECT_TRUE(log.empty()) << c.routing;
        }
    }
    EXPECT_EQ(recorder().messages(),
              (std::vector<std::pair<std::string, std::string>>{
                  {"Devoro Veveror", "SMI not supported in current library"}}))
        << "only 16 shows a message";
    // Asked after the last accepted value, 3, which the board shows as no routing.
    EXPECT_EQ(watchdogValue("routing"), "none");
}

TEST_F(Dogkit, EnableSendsStartOnlyForOne) {
    void* handle = init();
    // Any value but 1 sends the stop code 0x223404; -1 and 2 are there to show that not just 0
    // stops.
    for (const auto& [value, code] : {std::pair{1, 0x223400u}, std::pair{2, 0x223404u},
                                      std::pair{0, 0x223404u}, std::pair{-1, 0x223404u}}) {
        EXPECT_EQ(WdtEnable(handle, value), 1) << value;
        const auto log = watchdogLog();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].code, code) << value;
        EXPECT_TRUE(log[0].input.empty());
    }
}

TEST_F(Dogkit, EveryRequestCarriesExactlyItsBytes) {
    void* handle = init();
    WdtControl preloads{};
    // 0x12345 fills bytes 12 to 14 as 45 23 01, and 300, which is 0x012C, fills bytes 16 and 17 as
    // 2C 01.
    preloads.preload1 = 0x12345;
    preloads.preload2 = 300;
    preloads.status1 = 0xFFFF;  // not sent
    ZIDU_CAPABILITY_OUT_BUFF capabilities{};
    for (uint8_t i = 0; i < 16; ++i) {
        // Filled with 1 to 16 because the caller's buffer is itself sent as the request; zeros
        // would not show that.
        capabilities.bytes[i] = static_cast<uint8_t>(i + 1);
    }
    WdtControl status{};
    struct Case {
        const char* name;
        std::function<void()> call;
        uint32_t code;
        Bytes input;
    };
    // The expected bytes are copied while this array is built, before any call runs. That matters
    // for `capabilities`, whose buffer the answer may overwrite. The lambdas refer to the records
    // above, which have to outlive the loop.
    const Case cases[] = {
        {"version", [&] { WdtGetDriverVersion(handle); }, 0x222004, Bytes(80, 0)},
        {"capabilities", [&] { WdtGetCapabilities(handle, &capabilities); }, 0x222008,
         Bytes(capabilities.bytes, capabilities.bytes + 16)},
        {"preloads", [&] { WdtSetPreloadValues(handle, preloads); }, 0x223408,
         block({{12, 0x45}, {13, 0x23}, {14, 0x01}, {16, 0x2C}, {17, 0x01}})},
        {"ping", [&] { WdtPing(handle); }, 0x22340C, block({})},
        {"prescaler", [&] { WdtSetPrescaler(handle, 1); }, 0x223410, word(1)},
        {"down-count", [&] { WdtReadDownCount(handle); }, 0x223414, word(0)},
        {"output", [&] { WdtSetOutputEnable(handle, 0); }, 0x22341C, word(0)},
        {"irq", [&] { EnPciIrq(handle, 0x0B); }, 0x223424, block({{48, 0x0B}})},
        {"connect", [&] { WdtInterruptConnect(handle); }, 0x223438,
         block({{40, 10}, {42, 5}, {44, 1}})},
        {"test call-back", [&] { WdtTestCallBack(handle); }, 0x22343C, {}},
        {"buzzer", [&] { KillPciBuzzer(handle); }, 0x223440, {}},
        {"status", [&] { WdtReadStatus(handle, &status); }, 0x22344C, block({})},
        {"preload value", [&] { WdtReadPreloadValue(handle, 2); }, 0x223450, word(2)},
        {"mode", [&] { WdtSetMode(handle, 1); }, 0x223454, word(1)},
        {"time-out", [&] { WdtCheckTimeOutStatus(handle, 1); }, 0x223458, word(1)},
        {"stage one", [&] { WdtCheckStage1TimeOut(handle, 0); }, 0x22345C, word(0)},
        {"lock", [&] { WdtLockDevice(handle); }, 0x223420, {}},
    };
    for (const Case& c : cases) {
        // The results are ignored: this test is about what is sent, and the answers have tests of
        // their own.
        c.call();
        const auto log = watchdogLog();
        // Fatal, because the next lines read entry 0. It also catches a call that sends more than
        // one request.
        ASSERT_EQ(log.size(), 1u) << c.name;
        EXPECT_EQ(log[0].code, c.code) << c.name;
        EXPECT_EQ(log[0].input, c.input) << c.name;
    }
}

TEST_F(Dogkit, AnswersOfTheDriverReachTheCaller) {
    void* handle = init();
    EXPECT_EQ(WdtGetDriverVersion(handle), 0x00010000u);

    ZIDU_CAPABILITY_OUT_BUFF capabilities{};
    ASSERT_EQ(WdtGetCapabilities(handle, &capabilities), 1);
    EXPECT_EQ(capabilities.bytes[0], 0xFF) << "every capability";
    EXPECT_EQ(capabilities.bytes[8], 2) << "two stages";

    WdtControl preloads{};
    preloads.preload1 = 5000;
    preloads.preload2 = 700;
    ASSERT_EQ(WdtSetPreloadValues(handle, preloads), 1);
    EXPECT_EQ(WdtReadPreloadValue(handle, 1), 5000u);
    EXPECT_EQ(WdtReadPreloadValue(handle, 2), 700u);

    EXPECT_EQ(WdtReadDownCount(handle), 0u) << "stopped";
    ASSERT_EQ(WdtEnable(handle, 1), 1);
    const uint32_t downCount = WdtReadDownCount(handle);
    // The count has begun to run down from 5000 by the time it is read, so a range is checked and
    // not a number.
    EXPECT_GT(downCount, 0u);
    EXPECT_LE(downCount, 5000u);

    WdtControl status{};
    ASSERT_EQ(WdtReadStatus(handle, &status), 1);
    // Bit 0 alone is looked at; the other bits of the word are masked off.
    EXPECT_EQ(status.status1 & 1, 1) << "running";
    EXPECT_EQ(status.status2, 1) << "stage one";
    EXPECT_EQ(status.status3, 0u) << "no flags";
}

TEST_F(Dogkit, RefusedRequestsGiveTheirFailureValues) {
    void* handle = init();
    // The refusals are set after init(), and they last, so the calls below may come in any order.
    // Routing is not among them.
    for (const uint32_t code : {0x222004u, 0x222008u, 0x223400u, 0x22340Cu, 0x223414u, 0x22344Cu,
                                0x223450u, 0x223458u, 0x22345Cu}) {
        ASSERT_TRUE(control_->refuse(code, "always", "DUZI1")) << control_->error();
    }
    ZIDU_CAPABILITY_OUT_BUFF capabilities{};
    // A mark that tells an untouched record from one that was cleared or filled; the status words
    // below serve the same end.
    capabilities.bytes[0] = 7;
    WdtControl status{};
    status.status1 = 0x1111;
    status.status2 = 0x2222;
    status.status3 = 0x33333333;
    EXPECT_EQ(WdtGetDriverVersion(handle), 0u);
    EXPECT_EQ(WdtGetCapabilities(handle, &capabilities), 0);
    EXPECT_EQ(capabilities.bytes[0], 7) << "the record stays as it was";
    EXPECT_EQ(WdtEnable(handle, 1), 0);
    EXPECT_EQ(WdtPing(handle), 0);
    EXPECT_EQ(WdtReadDownCount(handle), 0u);
    EXPECT_EQ(WdtReadStatus(handle, &status), 0);
    EXPECT_EQ(status.status1, 0x1111);
    EXPECT_EQ(status.status2, 0x2222);
    EXPECT_EQ(status.status3, 0x33333333u);
    // 0 would be mistaken for a preload, so a failure gives all bits set, far above the default of
    // 0xFFFFF.
    EXPECT_EQ(WdtReadPreloadValue(handle, 1), 0xFFFFFFFFu);
    // 0 and 1 are real answers here, not run out and run out, which leaves -1 for a failure.
    EXPECT_EQ(WdtCheckTimeOutStatus(handle, 0), -1);
    EXPECT_EQ(WdtCheckStage1TimeOut(handle, 0), -1);
    EXPECT_EQ(errno, EIO) << "the driver's reason";
    EXPECT_EQ(WdtRouteInterrupt(handle, 5), 0) << "refused before any request";
}

TEST_F(Dogkit, AHandleTheLibraryDidNotOpenFails) {
    init();
    // 1 is the number of standard output, a descriptor that normally is open in the process. It
    // has to fail all the same, so the library goes by what it opened itself and not by whether a
    // number is in use.
    for (void* handle : {static_cast<void*>(nullptr), reinterpret_cast<void*>(intptr_t{1}),
                         reinterpret_cast<void*>(intptr_t{-1})}) {
        // Cleared so that EBADF is known to come from this call.
        errno = 0;
        EXPECT_EQ(WdtPing(handle), 0);
        EXPECT_EQ(errno, EBADF);
        EXPECT_EQ(WdtCheckTimeOutStatus(handle, 0), -1);
    }
    // The handles were turned down in the library; none of the calls reached the driver.
    EXPECT_TRUE(watchdogLog().empty());
}

TEST_F(Dogkit, StageTwoLeavesTheTimeOutStatusUntilItIsRead) {
    void* handle = init();
    WdtControl preloads{};
    preloads.preload1 = 100000;  // long enough that only the steps run the stages out
    preloads.preload2 = 50000;
    ASSERT_EQ(WdtSetPreloadValues(handle, preloads), 1);
    ASSERT_EQ(WdtEnable(handle, 1), 1);
    EXPECT_EQ(WdtCheckTimeOutStatus(handle, 0), 0);
    // As many steps as the first preload, which ends stage one and starts stage two.
    command("clock step 100000");
    // Selector 1 gives the state and then clears it, so the first call still answers 1 and the
    // next one 0. Selector 0 reads without clearing.
    EXPECT_EQ(WdtCheckStage1TimeOut(handle, 1), 1) << "stage one ran out";
    EXPECT_EQ(WdtCheckStage1TimeOut(handle, 0), 0) << "and selector 1 cleared it";
    // The second preload runs out as well, and the board resets once.
    command("clock step 50000");
    EXPECT_EQ(watchdogValue("resets"), "1");
    EXPECT_EQ(WdtCheckTimeOutStatus(handle, 0), 1) << "survives the board's reset";
    // The same reading rule as for stage one: this call answers 1 and clears, and the one after it
    // finds 0.
    EXPECT_EQ(WdtCheckTimeOutStatus(handle, 1), 1);
    EXPECT_EQ(WdtCheckTimeOutStatus(handle, 0), 0);
}

TEST_F(Dogkit, TwoNotificationsThroughThePassedEventCountOneAndTwo) {
    void* handle = init();
    WdtControl preloads{};
    preloads.preload1 = 100000;
    // A stage two much longer than stage one, so that it is not likely to run out while the test
    // waits for notifications.
    preloads.preload2 = 0xFFFFF;
    ASSERT_EQ(WdtSetPreloadValues(handle, preloads), 1);
    // The notifier is started before the watchdog, so it is already waiting when stage one runs
    // out.
    ASSERT_EQ(WdtStageOneNotify(handle, recordNotification), 1);
    EXPECT_EQ(recorder().beeps(), 1);
    ASSERT_EQ(WdtEnable(handle, 1), 1);

    command("clock step 100000");  // stage one runs out on the board clock
    EXPECT_EQ(recorder().waitCounters(1), std::vector<uint32_t>{1});
    // The notifier clears its event after each call, so a notification that comes before the
    // clear goes with it: fire again until the second one is delivered.
    int fired = 0;
    // At most 40 rounds of 250 ms, 10 seconds in all, which is the same patience as for the other
    // waits.
    while (fired < 40 && recorder().waitCounters(2, 0ms).size() < 2) {
        ASSERT_EQ(WdtPing(handle), 1);  // back to stage one
        command("watchdog fire");
        ++fired;
        // Returns as soon as the second notification is there; otherwise the loop fires once more.
        recorder().waitCounters(2, 250ms);
    }
    const std::vector<uint32_t> counters = recorder().waitCounters(2, 0ms);
    ASSERT_GE(counters.size(), 2u);
    for (size_t i = 0; i < counters.size(); ++i) {
        // Holds for any number of deliveries, as more than two may arrive when a late one overlaps
        // with a new firing.
        EXPECT_EQ(counters[i], i + 1) << "the counter counts the calls, from 1";
    }
    // The driver counts each signal it gives, one for the clock step and one per firing, even
    // where the library delivered fewer calls.
    EXPECT_EQ(watchdogValue("notified"), std::to_string(1 + fired));
    EXPECT_TRUE(recorder().messages().empty());
}

TEST_F(Dogkit, TheDriverSignalsTheEventOnRequest) {
    void* handle = init();
    ASSERT_EQ(WdtStageOneNotify(handle, recordNotification), 1);
    // Has the driver signal the event without any stage running out, so the path from driver to
    // function is tested apart from the watchdog's timing.
    WdtTestCallBack(handle);
    EXPECT_EQ(recorder().waitCounters(1), std::vector<uint32_t>{1});
}

TEST_F(Dogkit, ASecondNotifierIsRefusedWhileOneRuns) {
    void* handle = init();
    ASSERT_EQ(WdtStageOneNotify(handle, recordNotification), 1);
    // The handle and the function are good; what stands in the way is the running notifier, and
    // the errno says so.
    EXPECT_EQ(WdtStageOneNotify(handle, recordNotification), 0);
    EXPECT_EQ(errno, EBUSY);
    EXPECT_EQ(recorder().beeps(), 1) << "only a taken gate beeps";
    WdtTestCallBack(handle);
    EXPECT_EQ(recorder().waitCounters(1), std::vector<uint32_t>{1}) << "one thread, one call";
}

TEST_F(Dogkit, ACancelEndsTheNotifierAndANewOneCountsFromOne) {
    void* handle = init();
    ASSERT_EQ(WdtStageOneNotify(handle, recordNotification), 1);
    WdtTestCallBack(handle);
    ASSERT_EQ(recorder().waitCounters(1).size(), 1u);

    EXPECT_NE(WdtCancelNotify(), 0);
    EXPECT_EQ(recorder().waitMessages(1),
              (std::vector<std::pair<std::string, std::string>>{kThreadReleased}));
    // The message may be seen before the thread is gone. Without this wait the next
    // WdtStageOneNotify could still find a notifier running and fail with EBUSY.
    DogkitWaitForNotifierEnd();

    ASSERT_EQ(WdtStageOneNotify(handle, recordNotification), 1);
    WdtTestCallBack(handle);
    // The first 1 is from the cancelled notifier and the second from the new one; a counter kept
    // across notifiers would give 1, 2.
    EXPECT_EQ(recorder().waitCounters(2), (std::vector<uint32_t>{1, 1}));

    // The null function is a cancel request too.
    EXPECT_EQ(WdtStageOneNotify(handle, nullptr), 1);
    // Two messages in total: the cancel by null function ends in the same release message as
    // WdtCancelNotify.
    EXPECT_EQ(recorder().waitMessages(2).size(), 2u);
    DogkitWaitForNotifierEnd();
}

TEST_F(Dogkit, ACancelDuringTheNotificationIsNotLost) {
    void* handle = init();
    // The cancel is asked for on the notifier thread itself, inside the call. The library clears
    // its notification event after the call, and that must not take the cancel with it. Set before
    // the notifier starts, so the first notification already finds it.
    recorder().onNotification([] { WdtCancelNotify(); });
    ASSERT_EQ(WdtStageOneNotify(handle, recordNotification), 1);
    WdtTestCallBack(handle);
    EXPECT_EQ(recorder().waitMessages(1),
              (std::vector<std::pair<std::string, std::string>>{kThreadReleased}));
    DogkitWaitForNotifierEnd();
    // Read after the thread has ended, so no further notification can be added: there was exactly
    // one.
    EXPECT_EQ(recorder().waitCounters(1), std::vector<uint32_t>{1});
}

TEST_F(Dogkit, TheNotificationFunctionRunsNoLowerThanItsStarter) {
    void* handle = init();
    // Taken on the test's own thread, which is the one that starts the notifier.
    const int starterNice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    ASSERT_EQ(WdtStageOneNotify(handle, recordNotification), 1);
    WdtTestCallBack(handle);
    ASSERT_EQ(recorder().waitCounters(1).size(), 1u);
    // A lower nice value means a higher priority, so the notifier's has to be equal or smaller.
    EXPECT_LE(recorder().niceInCall(), starterNice);
}

TEST_F(Dogkit, ExportsWorkFromC) {
    uint32_t preload2 = 0;
    EXPECT_EQ(c_dogkit_session(&preload2), 1);
    EXPECT_EQ(preload2, 200u) << "the default preload, sent and read back";
    // The C function initialised the library with a record of its own. Setting this makes TearDown
    // cancel and wait as after init().
    initialised_ = true;
}

// A plain test without the fixture: no simulator, no message sink and no initialisation before it.
// The library has to turn the calls down from its own state.
TEST(DogkitWithoutInit, TheNotifierNeedsAnInitialisedLibrary) {
    EXPECT_EQ(WdtInitLibrary(nullptr), nullptr);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(WdtStageOneNotify(nullptr, recordNotification), 0);
    EXPECT_EQ(errno, ENODEV);
    // A null function asks for a cancel, which succeeds after an initialisation but gives 0 here,
    // just as WdtCancelNotify does.
    EXPECT_EQ(WdtStageOneNotify(nullptr, nullptr), 0);
    EXPECT_EQ(WdtCancelNotify(), 0);
    DogkitWaitForNotifierEnd();  // none runs: returns at once
}

}  // namespace
