// The plug-and-play driver update: binds the driver an INF file offers for a hardware identifier
// to every present device that carries that identifier.
//
// The devices are the keys SYSTEM\CurrentControlSet\Enum\<enumerator>\<device>\<instance> of the
// registry stand-in, as the platform (here the simulated board) lists them: a device carries the
// identifiers of its HardwareID and CompatibleIDs values and is present while its Present value is
// 1. The binding is recorded under each matching device's key: Service, DeviceDesc, Mfg, Class,
// ClassGUID, InfPath, InfSection, MatchingDeviceId, DriverDate, DriverVersion and ProviderName
// (strings; those the file leaves out are written empty, so no value of an earlier binding
// remains). The installation always replaces the device's present binding.
#pragma once

#include <string>

namespace sentrim::devfit {

inline constexpr const char* kEnumerationKey = "SYSTEM\\CurrentControlSet\\Enum";

// Installs the driver of `infPath` for the devices with `hardwareId`. Leaves errno 0 when it
// succeeded, else:
//   EINVAL        an empty or over-long identifier, or a path that is empty or not absolute;
//   (the open's)  the INF file cannot be opened or read (ENOENT, EACCES, EISDIR, ...);
//   EBADMSG       the file is not a well-formed INF file (EFBIG: larger than 1 MiB);
//   ENODATA       the file offers no driver for the identifier;
//   ENODEV        no present device carries the identifier;
//   (the write's) a binding could not be recorded.
// Returns whether it succeeded.
bool updateDriverForPlugAndPlayDevices(const std::string& hardwareId, const std::string& infPath);

}  // namespace sentrim::devfit
