/*
 * Reads IDENTIFY and SMART sectors over ATA pass-through and gives each out only if the command
 * succeeded. IDENTIFY data also passes an integrity check, and because the SMART enable request is
 * answered from that same path, damaged data makes it fail too.
 */
#include "sata_disk_source.h"

#include "sentrim/platform/byte_order.h"

namespace sentrim::hostd {

namespace {

uint16_t identifyWord(const sentrim::board::AtaSector& identify, size_t word) {
    return platform::loadLe16(identify.data() + 2 * word);
}

// IDENTIFY data that carries the integrity signature must also carry its checksum.
bool integrityHolds(const sentrim::board::AtaSector& identify) {
    const uint16_t integrity = identifyWord(identify, sentrim::board::kIntegrityWord);
    // Without the signature in the low byte there is no checksum to compare, so the data is
    // accepted as it is.
    return (integrity & 0xFF) != sentrim::board::kIntegritySignature ||
           sentrim::board::sectorChecksumHolds(identify);
}

}  // namespace

std::optional<sentrim::board::AtaSector> SataDiskSource::read(
    const AtaPassThroughCommand& command) {
    sentrim::board::AtaSector sector{};
    if (!passThroughSucceeded(transport_->run(command, sector))) {
        return std::nullopt;
    }
    return sector;
}

std::optional<sentrim::board::AtaSector> SataDiskSource::identifySector() {
    std::optional<sentrim::board::AtaSector> identify =
        read(AtaPassThroughCommand::identifyDevice());
    if (identify && !integrityHolds(*identify)) {
        return std::nullopt;
    }
    return identify;
}

std::optional<sentrim::board::AtaSector> SataDiskSource::smartSector() {
    return read(AtaPassThroughCommand::smartReadData());
}

bool SataDiskSource::enableSmart() {
    const std::optional<sentrim::board::AtaSector> identify = identifySector();
    return identify && identifyShowsSmartEnabled(*identify);
}

bool identifyShowsSmartEnabled(const sentrim::board::AtaSector& identify) {
    // A command-set word of all zeros or all ones is not filled in.
    const auto bitSet = [&](size_t word) {
        const uint16_t value = identifyWord(identify, word);
        // 0xFFFF has every bit set and would otherwise count as SMART being on.
        return value != 0x0000 && value != 0xFFFF &&
               (value & sentrim::board::kSmartFeatureBit) != 0;
    };
    // Both words must show the bit: a disk that supports SMART but has it switched off fails here.
    return bitSet(sentrim::board::kCommandSetsSupportedWord) &&
           bitSet(sentrim::board::kCommandSetsEnabledWord);
}

}  // namespace sentrim::hostd
