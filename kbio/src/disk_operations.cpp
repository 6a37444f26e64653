/*
 * Collects identify sectors and looks up SMART attributes through Device objects. Both operations
 * open a drive by name, require a valid version reply before the first command, and then run
 * command blocks whose data comes back as a view into a buffer the operation owns. A reply that
 * arrives but fails its check sets errno to EPROTO.
 */
#include "disk_operations.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>

#include "kbio_api.h"

namespace sentrim::kbio {

namespace {

// The bytes a drive returned, never more than the buffer handed to it.
std::span<const uint8_t> returnedBytes(std::span<const uint8_t> buffer,
                                       const DeviceResult& result) {
    return buffer.first(std::min<size_t>(result.bytesReturned, buffer.size()));
}

bool versionAnswered(Device& device) {
    std::array<uint8_t, kVersionReplyBytes> output{};
    const DeviceResult result = device.control(SMART_GET_VERSION, {}, output);
    if (!result.ok) {
        return false;
    }
    if (!versionReplyValid(returnedBytes(output, result))) {
        errno = EPROTO;
        return false;
    }
    return true;
}

// Runs one command; the data of a good reply (inside `buffer`), else nullopt.
std::optional<std::span<const uint8_t>> runCommand(
    Device& device, const CommandRequest& request,
    std::array<uint8_t, kReplyHeaderBytes + kSectorBytes>& buffer) {
    // The request's outputCapacity must not exceed the buffer, since first() requires that. The
    // next command run with the same buffer overwrites the data returned here.
    const std::span<uint8_t> output = std::span<uint8_t>(buffer).first(request.outputCapacity);
    const DeviceResult result = device.control(request.code, request.input, output);
    if (!result.ok) {
        return std::nullopt;
    }
    const std::optional<std::span<const uint8_t>> data =
        commandReplyData(request, returnedBytes(output, result));
    if (!data) {
        errno = EPROTO;
    }
    return data;
}

}  // namespace

std::string driveDeviceName(int drive) {
    return "PhysicalDrive" + std::to_string(drive);
}

bool enumerateDisks(DeviceOpener& devices, int32_t& count, std::span<uint8_t> identify) {
    count = 0;
    std::array<uint8_t, kReplyHeaderBytes + kSectorBytes> buffer{};
    for (int drive = 0; drive < kDriveCount; ++drive) {
        // Slots follow the number of answers, not the drive number: if drive 0 answers and drive 1
        // refuses the identify command, drive 2 is stored in slot 1.
        const size_t slot = static_cast<size_t>(count) * kSectorBytes;
        // Stops once a whole sector no longer fits; testing slot first keeps the unsigned
        // subtraction from wrapping. An empty span therefore ends with count 0 and true.
        if (slot > identify.size() || identify.size() - slot < kSectorBytes) {
            break;
        }
        const std::shared_ptr<Device> device = devices.open(driveDeviceName(drive));
        // The first drive that cannot be opened ends the scan as a success, so a machine with none
        // gives true and count 0.
        if (!device) {
            break;
        }
        // Unlike a refused identify, which only skips the drive, this fails the whole call; count
        // and the sectors already stored keep their values.
        if (!versionAnswered(*device)) {
            return false;
        }
        const std::optional<std::span<const uint8_t>> data =
            runCommand(*device, buildCommand(DiskCommand::kIdentify, drive), buffer);
        if (data) {
            std::copy(data->begin(), data->end(), identify.begin() + static_cast<ptrdiff_t>(slot));
            ++count;
        }
    }
    return true;
}

std::optional<AttributeEntry> readSmartAttribute(DeviceOpener& devices, int32_t drive,
                                                 int32_t attribute) {
    if (drive < 0 || drive >= kDriveCount) {
        errno = EINVAL;
        return std::nullopt;
    }
    const std::shared_ptr<Device> device = devices.open(driveDeviceName(drive));
    if (!device || !versionAnswered(*device)) {
        return std::nullopt;
    }
    std::array<uint8_t, kReplyHeaderBytes + kSectorBytes> buffer{};
    // Only success matters here: the optional is tested, not its length, so a good reply without
    // data passes.
    if (!runCommand(*device, buildCommand(DiskCommand::kEnableSmart, drive), buffer)) {
        return std::nullopt;
    }
    const std::optional<std::span<const uint8_t>> sector =
        runCommand(*device, buildCommand(DiskCommand::kReadAttributes, drive), buffer);
    if (!sector) {
        return std::nullopt;
    }
    // The sector is a view into the local buffer, so the lookup has to finish before this function
    // returns. ENOENT tells an attribute the drive does not list from a failed request.
    std::optional<AttributeEntry> entry = findAttribute(*sector, attribute);
    if (!entry) {
        errno = ENOENT;
    }
    return entry;
}

}  // namespace sentrim::kbio
