// The one seam between the library and the devices it talks to: the KBIODD driver and the
// physical drives alike are a Device opened by name through a DeviceOpener. Everything above this
// seam (the driver channel, the sensor, port and disk operations) sends requests through these
// interfaces and never issues a system call itself.
//
// The default back-end (socketDevices()) opens "$SENTRIM_ROOT/dev/<name>", a device socket that
// carries framed control requests; SENTRIM_ROOT is read anew on every open. Every bounded request
// ends within the request timeout: 30 s, long enough for a real disk to spin up, after which it
// fails with ETIMEDOUT and the device reports itself broken, so that its owner opens it anew for
// the next request. Tests shorten the timeout with the environment variable
// SENTRIM_KBIO_REQUEST_TIMEOUT_MS (a positive number of milliseconds), read at every open.
//
// Adding a back-end: implement Device (and PendingRequest for the requests that do not wait) and a
// DeviceOpener that maps names to devices, and hand the opener to ProcessState in place of
// socketDevices(). One for real disks would open the block device that stands for
// "PhysicalDriveN" (for instance /dev/sdX with O_RDWR | O_NONBLOCK) and let its control()
// translate the three SMART request codes: the version request is answered from what the device
// supports; a send or receive request has its 32-byte command block unpacked by offset (register
// bytes, drive number, buffer size) into an ATA PASS-THROUGH command issued with the SG_IO ioctl,
// and the answer packed back as the 16-byte header followed by the data. The command blocks, the
// reply checks and the attribute lookup stay exactly as they are.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "sentrim/platform/device_connection.h"

namespace sentrim::kbio {

// The outcome of one request: ok, the bytes the device says it returned (never more than the
// output buffer holds), and the errno value of a failure.
using DeviceResult = platform::ControlResult;
using platform::RequestKind;
using DeviceBatchItem = platform::BatchedControl;

// A request sent without waiting for its answer.
class PendingRequest {
  public:
    virtual ~PendingRequest() = default;

    enum class WaitResult { kCompleted, kSignalled, kTimedOut };
    // Waits for the answer, or for signal(), or for `timeout` (none: no limit of the caller's;
    // a bounded request still ends at its deadline).
    virtual WaitResult wait(std::optional<std::chrono::milliseconds> timeout) = 0;
    // Wakes a waiter without completing the request.
    virtual void signal() = 0;
    virtual bool completed() const = 0;
    virtual DeviceResult result() const = 0;
    // The output the device returned; valid once completed.
    virtual std::span<const uint8_t> output() const = 0;
};

// One open device. Destroying it closes it.
class Device {
  public:
    virtual ~Device() = default;

    // Sends one request and waits for its answer, at most the request timeout. At most
    // output.size() bytes are stored in output. `descriptor` (when not -1) travels with it.
    virtual DeviceResult control(uint32_t code, std::span<const uint8_t> input,
                                 std::span<uint8_t> output, int descriptor = -1) = 0;

    // Sends the requests of `batch` in order and waits for every answer, each at most the request
    // timeout; each outcome goes to the item's `result`. A device that can have several requests
    // outstanding sends them all at once; this one sends them one after another with control().
    virtual void controlBatch(std::span<DeviceBatchItem> batch);

    // Sends one request without waiting; null (errno set) when it could not be sent.
    virtual std::shared_ptr<PendingRequest> submit(uint32_t code, std::span<const uint8_t> input,
                                                   uint32_t outputCapacity, RequestKind kind,
                                                   int descriptor = -1) = 0;

    // Ends every pending request with a failure and closes the device; idempotent.
    virtual void close() = 0;

    // True once the device was closed or broke (gone away, garbled, a missed deadline).
    virtual bool broken() const = 0;
};

// The base of a device that answers only synchronous requests, as a drive does: submit() fails
// with EOPNOTSUPP, and close() marks the device broken.
class SynchronousDevice : public Device {
  public:
    std::shared_ptr<PendingRequest> submit(uint32_t code, std::span<const uint8_t> input,
                                           uint32_t outputCapacity, RequestKind kind,
                                           int descriptor) override;
    void close() override { closed_ = true; }
    bool broken() const override { return closed_; }

  private:
    std::atomic<bool> closed_{false};
};

class DeviceOpener {
  public:
    virtual ~DeviceOpener() = default;

    // Opens the device called `name` ("KBIODD", "PhysicalDrive0", ...); null (errno set) when
    // it cannot be opened.
    virtual std::shared_ptr<Device> open(const std::string& name) = 0;
};

// The device sockets under the current root. Keeps no state between calls; any thread may use it.
DeviceOpener& socketDevices();

}  // namespace sentrim::kbio
