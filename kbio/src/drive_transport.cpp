/*
 * Reaches a physical drive through its device connection. The transport turns a drive number into
 * the connection's path and hands back a device that owns the connection until it is destroyed.
 * Requests then pass straight through that device, and a failure shows both in the result and in
 * errno.
 */
#include "drive_transport.h"

#include <cerrno>
#include <string>

#include "sentrim/platform/device_connection.h"
#include "sentrim/platform/root.h"

namespace sentrim::kbio {

namespace {

// A drive reached through its device socket: one connection, closed with the device.
class SocketDriveDevice final : public DriveDevice {
  public:
    explicit SocketDriveDevice(std::shared_ptr<platform::DeviceConnection> connection)
        : connection_(std::move(connection)) {}

    ~SocketDriveDevice() override { connection_->close(); }

    DriveControlResult control(uint32_t code, std::span<const uint8_t> input,
                               std::span<uint8_t> output) override {
        const platform::ControlResult result = connection_->control(code, input, output);
        if (!result.ok) {
            // Only a failure touches errno; after a success it keeps its earlier value, so callers
            // must look at ok first.
            errno = result.error;
        }
        // The reported byte count is passed on unclamped and may exceed output.size().
        return DriveControlResult{result.ok, result.bytesReturned};
    }

  private:
    std::shared_ptr<platform::DeviceConnection> connection_;
};

class SocketDriveTransport final : public DriveTransport {
  public:
    std::unique_ptr<DriveDevice> open(int drive) override {
        // Drives 0 to 5 go on to the open; -1 and 6 end here with ENODEV before a path is built.
        if (drive < 0 || drive >= kDriveCount) {
            errno = ENODEV;
            return nullptr;
        }
        std::shared_ptr<platform::DeviceConnection> connection = platform::DeviceConnection::open(
            platform::devicePath("PhysicalDrive" + std::to_string(drive)));
        if (!connection) {
            return nullptr;
        }
        return std::make_unique<SocketDriveDevice>(std::move(connection));
    }
};

}  // namespace

DriveTransport& systemDriveTransport() {
    // Never destroyed, so that a call during the process's exit still finds it.
    static auto* transport = new SocketDriveTransport;
    return *transport;
}

}  // namespace sentrim::kbio
