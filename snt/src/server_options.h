// What a host program may set on the monitoring server beyond the exported functions: the peers
// it accepts, read-only service, an idle limit and a log of what happens. The exports start the
// server with the defaults below (every peer, writes allowed, no idle limit, no log).
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sentrim::snt {

// An IPv4 network: an address and the length of its prefix (0 to 32).
struct PeerNetwork {
    uint32_t address = 0;  // host byte order, host bits cleared
    int prefixLength = 32;

    bool contains(const in_addr& peer) const;
};

// "a.b.c.d/n" or a lone "a.b.c.d" (a /32); empty for anything else. Host bits are cleared.
std::optional<PeerNetwork> parsePeerNetwork(std::string_view text);

enum class ServerEvent {
    Started,       // the server listens
    Stopped,       // the server has ended
    Connected,     // a client's connection is served
    Disconnected,  // it ended; `detail` says why
    Refused,       // a peer outside the allowed networks was closed at once
};

// Called on the accept thread (Stopped: on the thread that stops the server); `peer` is null for
// Started and Stopped. It must not stop the server itself.
using ServerLog =
    std::function<void(ServerEvent event, const sockaddr_in* peer, std::string_view detail)>;

struct ServerOptions {
    std::vector<PeerNetwork> allowedPeers;  // empty: every peer
    bool readOnly = false;  // writes (0x0014nnnn) get their failure answer; events still flow
    // A connection without a complete request for this long is closed, unless it holds the
    // error-event subscription (a client waiting for events is silent by design). 0: no limit.
    std::chrono::milliseconds idleLimit{0};
    ServerLog log;
};

// Whether `options` accept a client from `peer` (every peer when no network is given).
bool peerAllowed(const ServerOptions& options, const sockaddr_in& peer);

// "a.b.c.d:port" of a peer, for logs.
std::string peerText(const sockaddr_in& peer);

}  // namespace sentrim::snt
