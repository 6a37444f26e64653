// The default device back-end: a device socket under the current root, one connection per open.
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "device.h"
#include "sentrim/platform/root.h"

namespace sentrim::kbio {

namespace {

constexpr const char* kRequestTimeoutVariable = "SENTRIM_KBIO_REQUEST_TIMEOUT_MS";

// The request timeout of a new connection: the default, unless the environment names a positive
// number of milliseconds.
std::chrono::milliseconds requestTimeout() {
    // Read afresh for each connection, so a changed variable affects later opens but not
    // connections already made.
    const char* text = std::getenv(kRequestTimeoutVariable);
    if (text == nullptr) {
        return platform::kDefaultRequestTimeout;
    }
    int64_t milliseconds = 0;
    const char* end = text + std::strlen(text);
    const auto [stop, error] = std::from_chars(text, end, milliseconds);
    // The whole text must be a number in range: "250" gives 250 ms, while "250ms" stops before the
    // end and "0" is not positive, so both fall back to the default. Values too large for 64 bits
    // also report an error here.
    if (error != std::errc{} || stop != end || milliseconds <= 0) {
        return platform::kDefaultRequestTimeout;
    }
    return std::chrono::milliseconds(milliseconds);
}

// Adapts the platform's asynchronous control to the PendingRequest interface. It holds no state of
// its own; completion, result and output are all read from the shared control object.
class SocketPendingRequest final : public PendingRequest {
  public:
    explicit SocketPendingRequest(std::shared_ptr<platform::AsyncControl> control)
        : control_(std::move(control)) {}

    WaitResult wait(std::optional<std::chrono::milliseconds> timeout) override {
        switch (control_->wait(timeout)) {
            case platform::AsyncControl::WaitResult::kCompleted:
                return WaitResult::kCompleted;
            case platform::AsyncControl::WaitResult::kSignalled:
                return WaitResult::kSignalled;
            case platform::AsyncControl::WaitResult::kTimedOut:
                // A timeout leaves the switch and shares the final return, which also gives every
                // path a value.
                break;
        }
        return WaitResult::kTimedOut;
    }
    void signal() override { control_->signal(); }
    bool completed() const override { return control_->completed(); }
    DeviceResult result() const override { return control_->result(); }
    std::span<const uint8_t> output() const override { return control_->output(); }

  private:
    std::shared_ptr<platform::AsyncControl> control_;
};

class SocketDevice final : public Device {
  public:
    explicit SocketDevice(std::shared_ptr<platform::DeviceConnection> connection)
        : connection_(std::move(connection)) {}

    // Dropping the last reference to the device closes its connection, even if close() was never
    // called.
    ~SocketDevice() override { connection_->close(); }

    DeviceResult control(uint32_t code, std::span<const uint8_t> input, std::span<uint8_t> output,
                         int descriptor) override {
        const DeviceResult result = connection_->control(code, input, output, descriptor);
        if (!result.ok) {
            // Callers that only look at errno get the failure's code; a success leaves errno as it
            // was.
            errno = result.error;
        }
        return result;
    }

    // Hands the whole batch to the connection instead of using the base class's loop over
    // control(). Unlike control(), this does not copy an item's error into errno, so callers must
    // look at each item's result.
    void controlBatch(std::span<DeviceBatchItem> batch) override {
        connection_->controlBatch(batch);
    }

    std::shared_ptr<PendingRequest> submit(uint32_t code, std::span<const uint8_t> input,
                                           uint32_t outputCapacity, RequestKind kind,
                                           int descriptor) override {
        std::shared_ptr<platform::AsyncControl> control =
            connection_->submit(code, input, outputCapacity, kind, descriptor);
        // Without a control object there is nothing to wait for, so the null is passed on instead
        // of being wrapped.
        if (!control) {
            return nullptr;
        }
        return std::make_shared<SocketPendingRequest>(std::move(control));
    }

    void close() override { connection_->close(); }
    bool broken() const override { return connection_->broken(); }

  private:
    std::shared_ptr<platform::DeviceConnection> connection_;
};

class SocketDeviceOpener final : public DeviceOpener {
  public:
    std::shared_ptr<Device> open(const std::string& name) override {
        // The path is resolved at every open, so a device opened after a root change belongs to
        // the new root, while existing devices keep their connections.
        std::shared_ptr<platform::DeviceConnection> connection =
            platform::DeviceConnection::open(platform::devicePath(name), requestTimeout());
        if (!connection) {
            return nullptr;
        }
        return std::make_shared<SocketDevice>(std::move(connection));
    }
};

}  // namespace

// The fallback for devices without a batch path of their own: items run one after another in
// order, each storing its own result. A failed item does not stop the ones after it.
void Device::controlBatch(std::span<DeviceBatchItem> batch) {
    for (DeviceBatchItem& item : batch) {
        item.result = control(item.code, item.input, item.output);
    }
}

std::shared_ptr<PendingRequest> SynchronousDevice::submit(uint32_t, std::span<const uint8_t>,
                                                          uint32_t, RequestKind, int) {
    // A synchronous device has no pending requests to give, so each submission fails with null and
    // this errno, whatever its arguments.
    errno = EOPNOTSUPP;
    return nullptr;
}

DeviceOpener& socketDevices() {
    // Never destroyed, so that a call during the process's exit still finds it.
    static auto* opener = new SocketDeviceOpener;
    return *opener;
}

}  // namespace sentrim::kbio
