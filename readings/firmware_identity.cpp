#include "firmware_identity.h"

#include <cstdio>

#include "sentrim/platform/byte_order.h"

namespace sentrim::readings {

FirmwareIdentity firmwareIdentity(const SystemInfoRecord& record) {
    FirmwareIdentity identity;
    for (size_t i = 0; i < SNT_SIR_VERSION_TEXT_SIZE; ++i) {
        const uint8_t byte = record.bytes[SNT_SIR_VERSION_TEXT + i];
        if (byte == 0) {
            break;
        }
        identity.version += byte >= 0x20 && byte <= 0x7E ? static_cast<char>(byte) : '?';
    }
    char date[16];
    std::snprintf(date, sizeof date, "%04u-%02u-%02u",
                  unsigned{platform::loadLe16(record.bytes + SNT_SIR_YEAR)},
                  unsigned{record.bytes[SNT_SIR_MONTH]}, unsigned{record.bytes[SNT_SIR_DAY]});
    identity.date = date;
    return identity;
}

}  // namespace sentrim::readings
