// A device of the board, as the board registers it: the name of its socket, how it
// answers a request, and what it keeps in the state file. KBIODD and each PhysicalDriveN are
// entries; a new device (or a new non-volatile part) is one more entry.
//
// A request is answered at once (dispatch returns the reply) or left pending (dispatch returns
// nullopt and keeps the PendingRequest). A pending request is completed later from any event on
// the board server's loop thread (a control command, a timer of the board clock, another request)
// with PendingRequest::complete. When its connection closes first, the entry's cancel() is
// called with it and the entry must forget it; completing a forgotten request does nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "board_server_state.h"
#include "board_state_file.h"
#include "driver_reply.h"
#include "pending_request.h"
#include "unique_descriptor.h"

namespace sentrim::board {

// One request as the device receives it.
struct DeviceRequest {
    uint32_t code = 0;
    std::span<const uint8_t> input;
    uint32_t outputCapacity = 0;
    // The descriptor the client passed with the request, if any; the entry may keep it.
    UniqueDescriptor descriptor;
};

class DeviceEntry {
  public:
    virtual ~DeviceEntry() = default;

    // The socket name under <root>/dev.
    virtual std::string name() const = 0;
    // Whether the device exists now; its socket exists exactly while it does.
    virtual bool present(const BoardServerState& state) const = 0;
    // Answers `request`, or keeps `pending` and returns nullopt.
    virtual std::optional<DriverReply> dispatch(BoardServerState& state, DeviceRequest& request,
                                                const PendingRequest& pending) = 0;
    // The connection of a request this entry left pending has closed.
    virtual void cancel(BoardServerState& /*state*/, const PendingRequest& /*pending*/) {}

    // Non-volatile state. An entry with an empty section name keeps nothing.
    virtual std::string stateSection() const { return {}; }
    // True when `request` may change what saveState() writes; the board compares its state
    // before and after only such requests, so a request that only reads costs nothing more.
    virtual bool requestMayWrite(const DeviceRequest& /*request*/) const { return false; }
    virtual void saveState(const BoardServerState& /*state*/, StateSection& /*out*/) const {}
    // A value that changes whenever what saveState() writes changes (it may also change when that
    // did not): the board compares it around a request that may write to know whether the
    // request changed anything. By default what saveState() writes, whole; an entry with a
    // large state gives a cheaper one.
    virtual std::string keptStateMark(const BoardServerState& state) const;
    // False with `error` set when the section is not one this entry reads.
    virtual bool restoreState(BoardServerState& /*state*/, const StateSection& /*in*/,
                              std::string& /*error*/) {
        return true;
    }
    // Back to the power-up state (a board without a saved state).
    virtual void reset(BoardServerState& /*state*/) {}
    // The board has come up (the server started with its saved state, or the board was switched
    // on again): what the firmware does for this device at start-up. A line for the board's log,
    // or empty.
    virtual std::string powerUp(BoardServerState& /*state*/) { return {}; }
};

}  // namespace sentrim::board
