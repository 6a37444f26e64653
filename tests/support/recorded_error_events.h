// An error-event handler for tests: it records every call (the two words and the user data) and
// the thread it ran on. Register `RecordedErrorEvents::handler` with the recorder's address as
// the user data.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace sentrim::testing {

struct RecordedErrorEvents {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::array<uint64_t, 3>> calls;
    std::thread::id thread;

    static void handler(uint32_t word0, uint32_t word1, uintptr_t userData) {
        auto* events = reinterpret_cast<RecordedErrorEvents*>(userData);
        {
            std::lock_guard lock(events->mutex);
            events->calls.push_back({word0, word1, userData});
            events->thread = std::this_thread::get_id();
        }
        events->arrived.notify_all();
    }

    uintptr_t userData() { return reinterpret_cast<uintptr_t>(this); }

    bool waitFor(size_t count) {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, std::chrono::seconds(10),
                                [&] { return calls.size() >= count; });
    }

    size_t count() {
        std::lock_guard lock(mutex);
        return calls.size();
    }
};

}  // namespace sentrim::testing
