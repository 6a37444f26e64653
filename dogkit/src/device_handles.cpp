#include "device_handles.h"

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "sentrim/platform/device_connection.h"
#include "sentrim/platform/root.h"

namespace sentrim::dogkit {

namespace {

using platform::DeviceConnection;

// Every connection the library opened, by descriptor. A connection is never destroyed: its
// descriptor belongs to the caller's handle. When the caller closed a handle's descriptor and a
// new connection gets the same number, the old one moves to `retired` (destroying it would close
// a descriptor that is no longer its own).
class HandleTable {
  public:
    void* add(std::shared_ptr<DeviceConnection> connection) {
        const int fd = connection->descriptor();
        std::lock_guard lock(mutex_);
        auto [it, inserted] = open_.try_emplace(fd, connection);
        if (!inserted) {
            retired_.push_back(std::move(it->second));
            it->second = std::move(connection);
        }
        return reinterpret_cast<void*>(static_cast<intptr_t>(fd));
    }

    // Keeps a connection without giving it out (one that got descriptor 0, which would read as
    // a null handle).
    void retire(std::shared_ptr<DeviceConnection> connection) {
        std::lock_guard lock(mutex_);
        retired_.push_back(std::move(connection));
    }

    std::shared_ptr<DeviceConnection> find(void* handle) {
        const intptr_t number = reinterpret_cast<intptr_t>(handle);
        if (number <= 0 || number > INT32_MAX) {
            return nullptr;
        }
        std::lock_guard lock(mutex_);
        const auto it = open_.find(static_cast<int>(number));
        return it == open_.end() ? nullptr : it->second;
    }

  private:
    std::mutex mutex_;
    std::map<int, std::shared_ptr<DeviceConnection>> open_;
    std::vector<std::shared_ptr<DeviceConnection>> retired_;
};

HandleTable& handles() {
    // Never destroyed: handles stay valid while the process exits.
    static auto* table = new HandleTable;
    return *table;
}

}  // namespace

void* openDeviceHandle() {
    const std::string path = platform::devicePath(kDeviceName);
    std::shared_ptr<DeviceConnection> connection = DeviceConnection::open(path);
    if (connection && connection->descriptor() == 0) {
        // Descriptor 0 was free (standard input closed): keep it taken and connect again.
        handles().retire(std::move(connection));
        connection = DeviceConnection::open(path);
    }
    if (!connection) {
        return nullptr;
    }
    return handles().add(std::move(connection));
}

int32_t handleNumber(void* handle) {
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(handle));
}

bool sendRequest(void* handle, uint32_t code, std::span<const uint8_t> input,
                 std::span<uint8_t> output, size_t needed, int descriptor) {
    const std::shared_ptr<DeviceConnection> connection = handles().find(handle);
    if (!connection) {
        errno = EBADF;
        return false;
    }
    const platform::ControlResult result = connection->control(code, input, output, descriptor);
    if (!result.ok) {
        errno = result.error != 0 ? result.error : EIO;
        return false;
    }
    if (result.bytesReturned < needed) {
        errno = EPROTO;
        return false;
    }
    return true;
}

}  // namespace sentrim::dogkit
