#include "disk_list.h"

#include <array>

#include "disk_model_text.h"
#include "kbio_api.h"

namespace sentrim::readings {

std::string printableModelText(std::span<const uint8_t> identify) {
    std::string text = diskModelText(identify);
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    for (char& c : text) {
        if (c < 0x20 || c > 0x7E) {
            c = '?';
        }
    }
    return text;
}

std::vector<DiskReading> enumerateDisks() {
    int32_t count = 0;
    std::array<uint8_t, KBIO_MAX_DRIVES * KBIO_IDENTIFY_BYTES> identify{};
    // A refused version request still leaves the disks found before it in the count.
    KBIO_EnumHdd(&count, identify.data());
    std::vector<DiskReading> disks;
    for (int32_t i = 0; i < count && i < KBIO_MAX_DRIVES; ++i) {
        disks.push_back(
            DiskReading{printableModelText(std::span(identify).subspan(
                            static_cast<size_t>(i) * KBIO_IDENTIFY_BYTES, KBIO_IDENTIFY_BYTES)),
                        std::nullopt});
    }
    return disks;
}

}  // namespace sentrim::readings
