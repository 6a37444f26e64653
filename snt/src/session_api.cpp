// The session exports: open and close the process's session with a monitoring server. No
// exception crosses the interface.
#include <cerrno>
#include <cstdint>

#include "export_guard.h"
#include "remote_session.h"
#include "snt_api.h"

using sentrim::snt::guarded;
using sentrim::snt::RemoteSession;

extern "C" {

SNT_API int32_t SNTConnectSession(const char* host, int32_t port, struct sockaddr_in* address,
                                  int* socketVariable) {
    return guarded(0, [&] {
        return RemoteSession::instance().connect(host, port, address, socketVariable) ? 1 : 0;
    });
}

SNT_API int32_t SNTCloseSession(SessionHandle session) {
    guarded(1, [&] {
        RemoteSession::instance().close(session);
        return 1;
    });
    return 1;
}

}  // extern "C"
