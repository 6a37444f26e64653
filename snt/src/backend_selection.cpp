// Which back-end a session argument selects. This is the one place that looks at the argument;
// a new back-end is a new file and a new branch here.
#include "snt_backend.h"

namespace sentrim::snt {

Backend& backendFor(SessionHandle session) {
    if (session == nullptr) {
        return localBackend();
    }
    return remoteBackend();
}

}  // namespace sentrim::snt
