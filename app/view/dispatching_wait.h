// Waiting on the UI thread for something another thread finishes, while the UI thread goes on
// dispatching its events (the other thread may be waiting for the UI thread to apply an update).
#pragma once

#include <functional>

namespace sentrim::app {

// Dispatches events until `done` returns true; `done` is asked after every round. Sleeps only
// while no event is pending, so whatever ends the wait must post an event (or a signal across
// threads) to wake it.
void dispatchEventsUntil(const std::function<bool()>& done);

}  // namespace sentrim::app
