#include "nvme_admin.h"

namespace sentrim::hostd {

namespace {

constexpr uint8_t kGetLogPage = 0x02;
constexpr uint8_t kIdentify = 0x06;
constexpr uint32_t kControllerStructure = 1;  // CNS 1
constexpr uint32_t kHealthLogId = 0x02;
constexpr uint32_t kAllNamespaces = 0xFFFFFFFF;

// Get Log Page's dword 10: the log in bits 7-0, the number of dwords minus one (lower 16 bits) in
// bits 31-16.
constexpr uint32_t logPageDword10(uint32_t log, size_t bytes) {
    return static_cast<uint32_t>(bytes / 4 - 1) << 16 | log;
}

}  // namespace

NvmeAdminCommand NvmeAdminCommand::identifyController() {
    return NvmeAdminCommand(kIdentify, 0, kControllerStructure, kIdentifyControllerSize);
}

NvmeAdminCommand NvmeAdminCommand::healthLog() {
    return NvmeAdminCommand(kGetLogPage, kAllNamespaces,
                            logPageDword10(kHealthLogId, kHealthLogSize), kHealthLogSize);
}

}  // namespace sentrim::hostd
