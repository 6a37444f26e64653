/*
 * Reads and clears the processor-hot flag through port access. The flag byte sits behind an index
 * and data port pair, so resetThermalFlag depends on processorHotFlag having selected it first,
 * and it touches no other register when the flag is clear.
 */
#include "thermal_flag_reset.h"

#include <cstdint>

#include "kbio_api.h"

namespace sentrim::readings {

namespace {

constexpr uint32_t kExtendedCmosIndexPort = 0x72;
constexpr uint32_t kExtendedCmosDataPort = 0x73;
constexpr uint32_t kProcessorHotCmosIndex = 0x85;
constexpr uint32_t kProcessorHotBit = 0x01;
constexpr uint32_t kThermalFlagPort = 0x1D8;
constexpr uint32_t kThermalFlagHotBit = 0x02;
constexpr uint32_t kThermalEventStatusPort = 0x103A;
constexpr uint32_t kThermalEventClear = 0x0001;
constexpr uint32_t kThermalSmiEnablePort = 0x1038;
constexpr uint32_t kThermalSmiEnableBit = 0x0001;

uint32_t readByte(uint32_t port) {
    return static_cast<uint32_t>(KBIO_IoReadByte(port)) & 0xFF;
}

uint32_t readWord(uint32_t port) {
    return static_cast<uint32_t>(KBIO_IoReadWord(port)) & 0xFFFF;
}

}  // namespace

// Asking has a side effect: the index port is left selecting the flag byte.
bool processorHotFlag() {
    KBIO_IoWriteByte(kExtendedCmosIndexPort, kProcessorHotCmosIndex);
    return (readByte(kExtendedCmosDataPort) & kProcessorHotBit) != 0;
}

void resetThermalFlag() {
    if (!processorHotFlag()) {
        return;
    }
    // The index latch still selects the flag byte.
    KBIO_IoWriteByte(kExtendedCmosDataPort,
                     readByte(kExtendedCmosDataPort) & ~kProcessorHotBit & 0xFF);
    // Clears one bit and keeps the rest: 0x03 becomes 0x01.
    KBIO_IoWriteByte(kThermalFlagPort, readByte(kThermalFlagPort) & ~kThermalFlagHotBit & 0xFF);
    // Written outright, without reading the old value first.
    KBIO_IoWriteWord(kThermalEventStatusPort, kThermalEventClear);
    // The OR keeps the enable bits already set.
    KBIO_IoWriteWord(kThermalSmiEnablePort, readWord(kThermalSmiEnablePort) | kThermalSmiEnableBit);
}

}  // namespace sentrim::readings
