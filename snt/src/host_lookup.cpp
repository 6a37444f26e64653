/*
 * Parses the host text as a numeric address first and only then makes a blocking resolver query,
 * whose failures are folded into errno values so callers handle one kind of code.
 */
#include "host_lookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace sentrim::snt {

namespace {

int lookupErrorCode(int result, int savedErrno) {
    switch (result) {
        case EAI_SYSTEM:
            return savedErrno != 0 ? savedErrno : EIO;
        case EAI_AGAIN:
            return EAGAIN;
        case EAI_MEMORY:
            return ENOMEM;
        default:
            return ENOENT;
    }
}

}  // namespace

std::variant<in_addr, int> lookUpHost(const char* host) {
    if (host == nullptr || *host == '\0') {
        return ENOENT;
    }
    in_addr numeric{};
    if (::inet_pton(AF_INET, host, &numeric) == 1) {
        // A dotted-decimal address needs no resolver: asking it for the address's name first
        // would only make hosts without a reverse entry unreachable.
        return numeric;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Naming one socket type keeps the resolver from listing the same address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // Only EAI_SYSTEM reports through errno; a stale value must not pass for its cause, and a
    // remaining 0 becomes EIO.
    errno = 0;
    const int result = ::getaddrinfo(host, nullptr, &hints, &found);
    if (result != 0) {
        return lookupErrorCode(result, errno);
    }
    // Stands when no entry fits, so a successful query can still end in ENOENT.
    std::variant<in_addr, int> address = ENOENT;
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET && entry->ai_addrlen >= sizeof(sockaddr_in)) {
            sockaddr_in first{};
            // Copied by value, so the result outlives freeaddrinfo().
            std::memcpy(&first, entry->ai_addr, sizeof first);
            address = first.sin_addr;
            break;
        }
    }
    ::freeaddrinfo(found);
    return address;
}

}  // namespace sentrim::snt
