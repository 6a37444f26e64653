#include "thread_priority.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace sentrim::dogkit {

PriorityPlan planPriorities(int startNice, int bestNice) {
    if (bestNice <= startNice) {
        return PriorityPlan{kLowestNice, bestNice};
    }
    return PriorityPlan{startNice, startNice};
}

int thisThreadNice() {
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    return errno == 0 ? nice : 0;
}

bool setThisThreadNice(int nice) {
    return ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), nice) == 0;
}

PriorityPlan planForThisThread() {
    const int start = thisThreadNice();
    // With the privilege the highest priority is there to take; trying it is the only portable
    // way to know, and the plan is applied right after.
    if (setThisThreadNice(kHighestNice)) {
        setThisThreadNice(start);
        return planPriorities(start, kHighestNice);
    }
    // Without it the resource limit sets the floor: nice values down to 20 - limit.
    rlimit limit{};
    int best = kLowestNice;
    if (::getrlimit(RLIMIT_NICE, &limit) == 0) {
        const rlim_t allowed = std::min<rlim_t>(limit.rlim_cur, 40);
        best = std::clamp(20 - static_cast<int>(allowed), kHighestNice, kLowestNice);
    }
    return planPriorities(start, std::max(best, kHighestNice));
}

}  // namespace sentrim::dogkit
