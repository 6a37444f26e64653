/*
 * Binds the driver that an INF file offers for one hardware identifier to the present devices that
 * carry it. The call checks its arguments, parses the file and picks the driver node before it
 * looks at the registry, so a file that is refused changes nothing there. It then walks the
 * enumeration tree three levels down to collect the matching device keys, and writes the same set
 * of values under each. A failure ends the call with false.
 */
#include "driver_store.h"

#include <cerrno>
#include <optional>
#include <utility>
#include <vector>

#include "driver_package.h"
#include "inf_file.h"
#include "sentrim/platform/registry.h"

namespace sentrim::devfit {

namespace {

using platform::Registry;

// The longest device identifier the platform accepts.
constexpr size_t kMaxDeviceIdLength = 200;

// An absent list carries nothing. Whole identifiers are compared, so a listed text that is only a
// prefix of `hardwareId` does not match.
bool carries(const std::optional<std::vector<std::string>>& identifiers,
             const std::string& hardwareId) {
    if (!identifiers) {
        return false;
    }
    for (const std::string& identifier : *identifiers) {
        if (sameText(identifier, hardwareId)) {
            return true;
        }
    }
    return false;
}

// The keys of the present devices that carry `hardwareId`.
std::vector<std::string> presentDevices(const Registry& registry, const std::string& hardwareId) {
    std::vector<std::string> found;
    // A key whose subkeys cannot be had counts as having none, so the walk passes over it and goes
    // on.
    const auto below = [&](const std::string& key) {
        return registry.subkeys(key).value_or(std::vector<std::string>{});
    };
    for (const std::string& enumerator : below(kEnumerationKey)) {
        const std::string enumeratorKey = std::string(kEnumerationKey) + "\\" + enumerator;
        for (const std::string& device : below(enumeratorKey)) {
            const std::string deviceKey = enumeratorKey + "\\" + device;
            for (const std::string& instance : below(deviceKey)) {
                const std::string key = deviceKey + "\\" + instance;
                // Both lists are tested in one condition, so a device that names the identifier in
                // each of them is still found once.
                if (registry.readDword(key, "Present") == 1u &&
                    (carries(registry.readMultiString(key, "HardwareID"), hardwareId) ||
                     carries(registry.readMultiString(key, "CompatibleIDs"), hardwareId))) {
                    found.push_back(key);
                }
            }
        }
    }
    return found;
}

// Writes in table order and stops at the first value that fails; those written before it stay.
bool recordBinding(const Registry& registry, const std::string& key, const DriverNode& node,
                   const std::string& infPath) {
    const std::pair<const char*, const std::string*> values[] = {
        {"Service", &node.service},           {"DeviceDesc", &node.description},
        {"Mfg", &node.manufacturer},          {"Class", &node.className},
        {"ClassGUID", &node.classGuid},       {"InfPath", &infPath},
        {"InfSection", &node.installSection}, {"MatchingDeviceId", &node.matchingId},
        {"DriverDate", &node.driverDate},     {"DriverVersion", &node.driverVersion},
        {"ProviderName", &node.provider},
    };
    for (const auto& [name, value] : values) {
        // A line break cannot be stored in a string value; the file's text is cut there.
        if (!registry.writeString(key, name, value->substr(0, value->find('\n')))) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool updateDriverForPlugAndPlayDevices(const std::string& hardwareId, const std::string& infPath) {
    // The emptiness test must come before front(), which needs a non-empty string. An identifier
    // of 200 characters passes, one of 201 is refused.
    if (hardwareId.empty() || hardwareId.size() > kMaxDeviceIdLength || infPath.empty() ||
        infPath.front() != '/') {
        errno = EINVAL;
        return false;
    }
    const std::optional<InfFile> inf = InfFile::read(infPath);
    if (!inf) {
        return false;
    }
    int error = 0;
    const std::optional<DriverNode> node = findDriverNode(*inf, hardwareId, error);
    if (!node) {
        errno = error;
        return false;
    }
    const Registry registry;
    const std::vector<std::string> devices = presentDevices(registry, hardwareId);
    if (devices.empty()) {
        errno = ENODEV;
        return false;
    }
    for (const std::string& device : devices) {
        if (!recordBinding(registry, device, *node, infPath)) {
            return false;
        }
    }
    // Calls made on the way may have left a value in errno, and callers are promised 0 on success.
    errno = 0;
    return true;
}

}  // namespace sentrim::devfit
