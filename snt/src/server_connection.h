// The monitoring server's connection handler: serves one accepted connection, request after
// request, until the client closes it, it breaks, it idles past the limit, a request is too long
// or the server stops; and the event-forwarding routine that sends error events on it.
//
// The handler and the forwarding routine (on the hardware library's listener thread) send on the
// same socket; a mutex per connection makes every message go out whole, so an event never
// splits an answer. The subscription is ended before the connection's socket variable (the
// subscription's context) goes away, and the forwarding routine sends only on the connection
// being served, so a late event never reaches a closed or reused descriptor.
#pragma once

#include <atomic>
#include <mutex>
#include <span>
#include <string>

#include "server_board.h"
#include "server_options.h"

namespace sentrim::snt {

class ServerConnection {
  public:
    // Takes over `socket`. `wakeFd` becomes readable when the server stops; `stopping` is the
    // server's stop flag.
    ServerConnection(int socket, ServerBoard& board, const ServerOptions& options, int wakeFd,
                     const std::atomic<bool>& stopping);
    ~ServerConnection();
    ServerConnection(const ServerConnection&) = delete;
    ServerConnection& operator=(const ServerConnection&) = delete;

    // Serves the connection to its end, ends the event subscription and closes the socket.
    // Gives why it ended.
    std::string serve();

    // The event-forwarding routine (an ErrorEventHandler): sends the 16-byte event message on
    // the connection whose socket variable is at `context`, if it is the one being served.
    static void forwardErrorEvent(uint32_t value0, uint32_t value1, uintptr_t context);

  private:
    std::string serveRequests();
    // Sends one whole message under the send mutex; false (and the connection shut down) when
    // it could not go out within the send limit.
    bool sendWhole(std::span<const uint8_t> bytes);

    int socket_;  // the socket variable: its address is the subscription's context
    ServerBoard& board_;
    const ServerOptions& options_;
    const int wakeFd_;
    const std::atomic<bool>& stopping_;
    std::mutex sendMutex_;
    bool broken_ = false;  // guarded by sendMutex_
};

}  // namespace sentrim::snt
