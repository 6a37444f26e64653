// Writers of the parameter record in several processes at once: every setter is a read-modify-
// write of the whole record, and none may undo another's change.
#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kbio_api.h"
#include "sentrim/platform/byte_order.h"
#include "sentrim/platform/system_lock.h"
#include "simulated_board_fixture.h"
#include "snt_api.h"
#include "start_program.h"
#include "stop_child_process.h"

namespace sentrim::testing {

namespace {

using namespace std::chrono_literals;

constexpr int kChanges = 300;

pid_t startWriter(int32_t sensor, int changes = kChanges) {
    return startProgram(
        {SNT_THRESHOLD_WRITER_PATH, std::to_string(sensor), std::to_string(changes)});
}

// The writer's exit code, or -1 when it did not end normally in time.
int joinWriter(pid_t pid) {
    const std::optional<int> status = waitForChildExit(pid, 60s);
    return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

using SntParameterWriters = SimulatedBoard;

// Two processes change the two thermal thresholds at the same time; each checks before every
// change that its previous one is still there, and both last values stand at the end.
TEST_F(SntParameterWriters, TwoProcessesKeepEachOthersChanges) {
    const pid_t processor = startWriter(1);
    const pid_t board = startWriter(0);
    ASSERT_GT(processor, 0);
    ASSERT_GT(board, 0);
    EXPECT_EQ(joinWriter(processor), 0);
    EXPECT_EQ(joinWriter(board), 0);
    for (const int32_t sensor : {1, 0}) {
        int32_t threshold = -2;
        ASSERT_EQ(SNTGetThermalThreshold(sensor, &threshold, nullptr), 1);
        EXPECT_EQ(threshold, (kChanges - 1) % 128) << "sensor " << sensor;
    }
}

// The hardware library's initialisation clears the record's status words as a read-modify-write
// of its own, so it waits for the record's lock like every other writer: while someone holds
// it, the initialisation sends nothing and cannot undo (or be undone by) that holder's change.
TEST_F(SntParameterWriters, InitialisationWaitsForTheRecordLock) {
    auto lock = std::make_unique<platform::SystemLock>(platform::kParameterRecordLockName, 5s);
    ASSERT_TRUE(lock->locked()) << lock->problem();
    takeLog();
    auto initialisation = std::async(std::launch::async, [] { return KBIO_InitBiosParameter(); });
    EXPECT_EQ(initialisation.wait_for(300ms), std::future_status::timeout);
    EXPECT_TRUE(takeLog().empty());
    lock.reset();
    EXPECT_EQ(initialisation.get(), 1);
}

}  // namespace

}  // namespace sentrim::testing
