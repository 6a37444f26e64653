// The notifier thread's priorities, as nice values of the thread itself (Linux gives every thread
// its own nice value; 19 is the lowest priority, -20 the highest).
//
// Lowering a thread's priority always works; raising it again needs CAP_SYS_NICE or a
// resource limit (RLIMIT_NICE) that allows it. The thread therefore first finds out how high it
// may go, and waits at the lowest priority only when it can rise again for the notification
// function: otherwise it stays at the priority it started with, rather than run the function at
// the lowest one.
#pragma once

namespace sentrim::dogkit {

inline constexpr int kLowestNice = 19;
inline constexpr int kHighestNice = -20;

struct PriorityPlan {
    int waiting = 0;  // while the thread waits for an event
    int calling = 0;  // while it runs the notification function
};

// The plan for a thread that started at `startNice` and may raise itself to `bestNice` (the most
// favourable nice value it can take).
PriorityPlan planPriorities(int startNice, int bestNice);

// The plan for the calling thread, from its present nice value and its privileges.
PriorityPlan planForThisThread();

// Sets the calling thread's nice value; false (errno set) when it was not allowed.
bool setThisThreadNice(int nice);

// The calling thread's nice value.
int thisThreadNice();

}  // namespace sentrim::dogkit
