/*
 * Answers one watchdog request in three steps: a table gives the sizes the code needs, a
 * dispatcher decodes the input and acts on the watchdog, and the new state is offered to the
 * backing. Apart from routing, the handlers read fixed offsets without checking lengths of their
 * own and rely on the size check made before them. A change the backing refuses is taken back by
 * restoring a copy of the model. A request that passes the size checks has the watchdog settled
 * before and after it.
 */
#include "duzi_driver.h"

#include <unistd.h>

#include <array>
#include <cstring>
#include <string>

#include "sentrim/dogkit/duzi_requests.h"
#include "sentrim/platform/byte_order.h"

namespace sentrim::board {

namespace duzi = sentrim::duzi;

namespace {

using sentrim::platform::loadLe16;
using sentrim::platform::loadLe32;
using sentrim::platform::storeLe16;
using sentrim::platform::storeLe32;

constexpr char kDriverName[] = "DUZI1 two-stage watchdog";
constexpr uint32_t kHardwareRevision = 1;

// What a request needs: input bytes and output bytes.
struct Shape {
    // The least length; longer input passes, and only route() looks at the exact length.
    size_t input;
    size_t output;
};

// Doubles as the list of known codes: nullopt becomes ENOTTY before anything is touched. A new
// request needs a case both here and in apply(), or one of the two refuses it.
std::optional<Shape> shapeOf(uint32_t code) {
    switch (code) {
        case duzi::kGetDriverVersion:
            return Shape{duzi::kVersionBlockSize, duzi::kVersionBlockSize};
        case duzi::kGetCapabilities:
            return Shape{duzi::kCapabilityRecordSize, duzi::kCapabilityRecordSize};
        case duzi::kEnable:
        case duzi::kDisable:
        case duzi::kLockDevice:
        case duzi::kTestCallBack:
        case duzi::kKillPciBuzzer:
            return Shape{0, 0};
        case duzi::kSetPreloadValues:
        case duzi::kPing:
        case duzi::kSetNotificationEvent:
        case duzi::kInterruptConnect:
            return Shape{duzi::kRequestBlockSize, 0};
        case duzi::kReadStatus:
            return Shape{duzi::kRequestBlockSize, duzi::kRequestBlockSize};
        case duzi::kSetPrescaler:
        case duzi::kSetOutputEnable:
        // Four bytes is the shorter of the two forms; route() tells them apart.
        case duzi::kRouteInterrupt:  // or a request block with the interrupt line
        case duzi::kSetMode:
            return Shape{4, 0};
        case duzi::kReadDownCount:
        case duzi::kReadPreloadValue:
        case duzi::kCheckTimeOutStatus:
        case duzi::kCheckStage1TimeOut:
            return Shape{4, 4};
        default:
            return std::nullopt;
    }
}

DriverReply done() {
    return DriverReply{};
}

DriverReply outcome(Watchdog::Result result) {
    switch (result) {
        case Watchdog::Result::kDone:
            return done();
        case Watchdog::Result::kBadValue:
            return DriverReply::failure(kStatusBadInput);
        case Watchdog::Result::kLocked:
            return DriverReply::failure(EPERM);
    }
    // Reached only by a value outside the enumerators, as each case above returns.
    return DriverReply::failure(kStatusBadInput);
}

// A nullopt from the model becomes EINVAL. A value goes out low byte first: 0x00012345 gives 45 23
// 01 00.
DriverReply word(std::optional<uint32_t> value) {
    if (!value) {
        return DriverReply::failure(kStatusBadInput);
    }
    DriverReply reply;
    reply.output.resize(4);
    storeLe32(reply.output.data(), *value);
    return reply;
}

DriverReply versionBlock() {
    DriverReply reply;
    reply.output.assign(duzi::kVersionBlockSize, 0);
    storeLe32(reply.output.data(), kDuziDriverVersion);
    storeLe32(reply.output.data() + 4, kHardwareRevision);
    // The name's 24 characters fill bytes 8 to 31. Its terminator is left out of the copy; the
    // bytes after the name are already zero from assign().
    std::memcpy(reply.output.data() + 8, kDriverName, sizeof kDriverName - 1);
    return reply;
}

DriverReply capabilityRecord() {
    DriverReply reply;
    // Bytes past the three words set below stay zero.
    reply.output.assign(duzi::kCapabilityRecordSize, 0);
    storeLe32(reply.output.data(), kDuziCapabilities);
    storeLe32(reply.output.data() + 4, Watchdog::kPreloadMax);
    storeLe32(reply.output.data() + 8, 2);  // stages
    return reply;
}

DriverReply statusBlock(const Watchdog& model) {
    DriverReply reply;
    reply.output.assign(duzi::kRequestBlockSize, 0);
    storeLe16(reply.output.data() + duzi::kStatus1Offset, model.configurationWord());
    storeLe16(reply.output.data() + duzi::kStatus2Offset, model.stageWord());
    storeLe16(reply.output.data() + duzi::kStatus3Offset, model.flagsWord());
    return reply;
}

// The input's length picks the meaning: a full request block carries an interrupt line, exactly
// four bytes carry a routing value. A length between the two passes the size table and is refused
// here.
DriverReply route(Watchdog& model, std::span<const uint8_t> input) {
    if (input.size() >= duzi::kRequestBlockSize) {
        return outcome(model.setIrqLine(loadLe32(input.data() + duzi::kIrqLineOffset)));
    }
    if (input.size() != 4) {
        return DriverReply::failure(kStatusBadInput);
    }
    return outcome(model.setRouting(loadLe32(input.data())));
}

// All three 16-bit words, at 0, 2 and 4 bytes past kConnectOffset, must match before the model is
// changed.
DriverReply connectInterrupt(Watchdog& model, std::span<const uint8_t> input) {
    for (size_t i = 0; i < 3; ++i) {
        if (loadLe16(input.data() + duzi::kConnectOffset + 2 * i) != duzi::kConnectWords[i]) {
            return DriverReply::failure(kStatusBadInput);
        }
    }
    model.connectInterrupt();
    return done();
}

DriverReply setNotification(BoardWatchdog& watchdog, DeviceRequest& request) {
    // Tested before the move, so a descriptor of another kind does not reach the watchdog.
    if (!request.descriptor || !isEventDescriptor(request.descriptor.get())) {
        return DriverReply::failure(EBADF);
    }
    watchdog.setNotification(std::move(request.descriptor));
    return done();
}

DriverReply apply(BoardWatchdog& watchdog, DeviceRequest& request) {
    Watchdog& model = watchdog.model();
    const std::span<const uint8_t> in = request.input;
    // Loaded only where a case calls it: several requests are valid with empty input, where
    // loading four bytes up front would run past the end.
    const auto argument = [&] { return loadLe32(in.data()); };
    switch (request.code) {
        case duzi::kGetDriverVersion:
            return versionBlock();
        case duzi::kGetCapabilities:
            return capabilityRecord();
        case duzi::kEnable:
            return outcome(model.enable(watchdog.now()));
        case duzi::kDisable:
            return outcome(model.disable());
        case duzi::kSetPreloadValues:
            return outcome(model.setPreloads(loadLe32(in.data() + duzi::kPreload1Offset),
                                             loadLe32(in.data() + duzi::kPreload2Offset)));
        case duzi::kPing:
            model.ping(watchdog.now());
            return done();
        case duzi::kSetPrescaler:
            return outcome(model.setPrescaler(argument()));
        case duzi::kReadDownCount:
            return word(model.downCount(watchdog.now()));
        case duzi::kSetOutputEnable:
            return outcome(model.setOutputEnable(argument()));
        case duzi::kLockDevice:
            model.lock();
            return done();
        case duzi::kRouteInterrupt:
            return route(model, in);
        case duzi::kSetNotificationEvent:
            return setNotification(watchdog, request);
        case duzi::kInterruptConnect:
            return connectInterrupt(model, in);
        case duzi::kTestCallBack:
            // A false from notify() is answered with EINVAL.
            return watchdog.notify(1) ? done() : DriverReply::failure(kStatusBadInput);
        case duzi::kKillPciBuzzer:
            model.killBuzzer();
            return done();
        case duzi::kReadStatus:
            return statusBlock(model);
        case duzi::kReadPreloadValue:
            return word(model.preload(argument()));
        case duzi::kSetMode:
            return outcome(model.setMode(argument()));
        case duzi::kCheckTimeOutStatus:
            return word(model.readTimeOutStatus(argument()));
        case duzi::kCheckStage1TimeOut:
            return word(model.readStageOneStatus(argument()));
        default:
            return DriverReply::failure(kStatusUnknownCode);
    }
}

}  // namespace

// On Linux the /proc link of an eventfd reads anon_inode:[eventfd]. A closed or negative
// descriptor has no link, so readlink fails and the answer is false. readlink adds no terminator,
// hence the string is built from the returned length; a target cut at 63 bytes cannot equal the
// 20-character name.
bool isEventDescriptor(int fd) {
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    std::array<char, 64> target{};
    const ssize_t length = ::readlink(link.c_str(), target.data(), target.size() - 1);
    return length > 0 &&
           std::string(target.data(), static_cast<size_t>(length)) == "anon_inode:[eventfd]";
}

DriverReply handleWatchdogRequest(BoardWatchdog& watchdog, DeviceRequest& request) {
    const std::optional<Shape> shape = shapeOf(request.code);
    if (!shape) {
        return DriverReply::failure(kStatusUnknownCode);
    }
    if (request.input.size() < shape->input) {
        return DriverReply::failure(kStatusBadInput);
    }
    if (request.outputCapacity < shape->output) {
        return DriverReply::failure(kStatusOutputTooSmall);
    }
    // Comes before the copy, so that taking back a refused request does not also take back what
    // settling changed.
    watchdog.settle();
    // The change is made, then offered to the backing; a backing that cannot follow it (a device
    // that cannot take the time-out, or cannot be armed) refuses the request, and the watchdog
    // is as it was before.
    const Watchdog before = watchdog.model();
    DriverReply reply = apply(watchdog, request);
    // A request that failed in apply() is not offered to the backing.
    if (reply.status == 0) {
        if (const int refused = watchdog.follow(); refused != 0) {
            watchdog.model() = before;
            reply = DriverReply::failure(refused);
        }
    }
    watchdog.settle();
    return reply;
}

}  // namespace sentrim::board
