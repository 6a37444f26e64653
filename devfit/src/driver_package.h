// What an INF file offers for one hardware identifier: the driver node an installation binds to a
// device.
//
// The [Manufacturer] section names each maker's models section ("%Maker% = Models, NTamd64");
// a models line ("%Device% = InstallSection, HardwareId, CompatibleId...") offers its install
// section to every identifier it lists. Of a decorated section the one for this platform is taken
// when the file has it (".NTamd64", then ".NT", then the undecorated name), as for the install
// section; its ".Services" section names the service ("AddService = Name, Flags, ..."), the one
// flagged as the device's function driver (flag 0x2) first.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "inf_file.h"

namespace sentrim::devfit {

struct DriverNode {
    std::string manufacturer;
    std::string description;     // the device description of the models line
    std::string matchingId;      // the identifier as the models line writes it
    std::string installSection;  // the section actually used, decorated where the file has it
    std::string service;         // empty when the file installs no service
    std::string className;       // [Version] Class
    std::string classGuid;       // [Version] ClassGuid
    std::string driverDate;      // [Version] DriverVer, its date
    std::string driverVersion;   // [Version] DriverVer, its version
    std::string provider;        // [Version] Provider
};

// The first driver node of `inf` for `hardwareId` (compared without regard to case); nullopt with
// `error` ENODATA when the file offers none, EBADMSG when the install section it names is absent.
std::optional<DriverNode> findDriverNode(const InfFile& inf, std::string_view hardwareId,
                                         int& error);

}  // namespace sentrim::devfit
