// Writers of the parameter record in several processes at once: every setter is a read-modify-
// write of the whole record, and none may undo another's change.
#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "simulated_board_fixture.h"
#include "snt_api.h"
#include "start_program.h"
#include "stop_child_process.h"

namespace sentrim::testing {

namespace {

using namespace std::chrono_literals;

constexpr int kChanges = 300;

pid_t startWriter(int32_t sensor) {
    return startProgram(
        {SNT_THRESHOLD_WRITER_PATH, std::to_string(sensor), std::to_string(kChanges)});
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

}  // namespace

}  // namespace sentrim::testing
