#include "dispatching_wait.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace sentrim::app {

void dispatchEventsUntil(const std::function<bool()>& done) {
    for (;;) {
        // A wait that starts inside a queued call: calls queued behind that one before it ran
        // (such as the worker's next form update) raise no new wake-up, so a blocking wait alone
        // would sleep past them. Deliver what is queued first, then look, then wait.
        QCoreApplication::sendPostedEvents();
        if (done()) {
            return;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

}  // namespace sentrim::app
