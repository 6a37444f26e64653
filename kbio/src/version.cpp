// KBIO_GetVersion: the driver's version and the library's own.
#include "channel.h"
#include "kbio_api.h"

using sentrim::kbio::Channel;
using sentrim::kbio::kChannelOpen;

extern "C" KBIO_API int32_t KBIO_GetVersion(uint32_t version[2]) {
    if (version == nullptr || Channel::instance().ensure() != kChannelOpen) {
        return 0;
    }
    const sentrim::kbio::WordReply reply =
        sentrim::kbio::requestWords(IOCTL_KBIO_GET_VERSION, {}, true);
    if (!reply.ok) {
        return 0;
    }
    version[0] = reply.value;
    version[1] = KBIO_LIBRARY_VERSION;
    return 1;
}
