#include "sata_disk_source.h"

#include "sentrim/platform/byte_order.h"

namespace sentrim::hostd {

namespace {

uint16_t identifyWord(const boardsim::AtaSector& identify, size_t word) {
    return platform::loadLe16(identify.data() + 2 * word);
}

// IDENTIFY data that carries the integrity signature must also carry its checksum.
bool integrityHolds(const boardsim::AtaSector& identify) {
    const uint16_t integrity = identifyWord(identify, boardsim::kIntegrityWord);
    return (integrity & 0xFF) != boardsim::kIntegritySignature ||
           boardsim::sectorChecksumHolds(identify);
}

}  // namespace

std::optional<boardsim::AtaSector> SataDiskSource::read(const AtaPassThroughCommand& command) {
    boardsim::AtaSector sector{};
    if (!passThroughSucceeded(transport_->run(command, sector))) {
        return std::nullopt;
    }
    return sector;
}

std::optional<boardsim::AtaSector> SataDiskSource::identifySector() {
    std::optional<boardsim::AtaSector> identify = read(AtaPassThroughCommand::identifyDevice());
    if (identify && !integrityHolds(*identify)) {
        return std::nullopt;
    }
    return identify;
}

std::optional<boardsim::AtaSector> SataDiskSource::smartSector() {
    return read(AtaPassThroughCommand::smartReadData());
}

bool SataDiskSource::enableSmart() {
    const std::optional<boardsim::AtaSector> identify = identifySector();
    return identify && identifyShowsSmartEnabled(*identify);
}

bool identifyShowsSmartEnabled(const boardsim::AtaSector& identify) {
    // A command-set word of all zeros or all ones is not filled in.
    const auto bitSet = [&](size_t word) {
        const uint16_t value = identifyWord(identify, word);
        return value != 0x0000 && value != 0xFFFF && (value & boardsim::kSmartFeatureBit) != 0;
    };
    return bitSet(boardsim::kCommandSetsSupportedWord) && bitSet(boardsim::kCommandSetsEnabledWord);
}

}  // namespace sentrim::hostd
