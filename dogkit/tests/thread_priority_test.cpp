// The notifier's priority plan: it waits at the lowest priority only when it can rise again.
#include <gtest/gtest.h>

#include <thread>

#include "thread_priority.h"

namespace sentrim::dogkit {
namespace {

TEST(PriorityPlan, WaitsLowOnlyWhenTheThreadCanRiseAgain) {
    struct Case {
        int start;
        int best;
        int waiting;
        int calling;
    };
    const Case cases[] = {
        {0, -20, 19, -20},  // privileged: lowest while waiting, highest for the call
        {0, 0, 19, 0},      // a limit that allows the start level back
        {5, -5, 19, -5},    // a limit above the start level
        {0, 19, 0, 0},      // no privilege, no limit: stays where it started
        {-5, 0, -5, -5},    // started higher than it could come back to
        {19, 19, 19, 19},   // started at the lowest
    };
    for (const Case& c : cases) {
        const PriorityPlan plan = planPriorities(c.start, c.best);
        EXPECT_EQ(plan.waiting, c.waiting) << c.start << " " << c.best;
        EXPECT_EQ(plan.calling, c.calling) << c.start << " " << c.best;
    }
}

TEST(PriorityPlan, TheThreadCanFollowItsOwnPlan) {
    // Run on a thread of its own, as the notifier does, so the test's thread keeps its level.
    std::thread([] {
        const int start = thisThreadNice();
        const PriorityPlan plan = planForThisThread();
        EXPECT_EQ(thisThreadNice(), start) << "planning leaves the level as it was";
        EXPECT_LE(plan.calling, start);
        ASSERT_TRUE(setThisThreadNice(plan.waiting));
        EXPECT_EQ(thisThreadNice(), plan.waiting);
        ASSERT_TRUE(setThisThreadNice(plan.calling));
        EXPECT_EQ(thisThreadNice(), plan.calling);
    }).join();
}

}  // namespace
}  // namespace sentrim::dogkit
