// The monitoring server's exports: the server with its default options (every peer, writes
// allowed, no idle limit, no log); no exception crosses the interface.
#include "export_guard.h"
#include "monitoring_server.h"
#include "snt_api.h"

extern "C" {

SNT_API int32_t SNTStartServer(int32_t port, struct sockaddr_in* address, int* listeningSocket) {
    return sentrim::snt::guarded(
        0, [&] { return sentrim::snt::startServer(port, address, listeningSocket, {}) ? 1 : 0; });
}

SNT_API int32_t SNTStopServer(int* listeningSocket) {
    sentrim::snt::guarded(1, [&] {
        sentrim::snt::stopServer(listeningSocket);
        return 1;
    });
    return 1;
}

}  // extern "C"
