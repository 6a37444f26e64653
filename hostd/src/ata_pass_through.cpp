#include "ata_pass_through.h"

#include <algorithm>

namespace sentrim::hostd {

namespace {

constexpr uint8_t kAtaPassThrough16 = 0x85;
// Byte 1: protocol 4 (PIO data-in) in bits 4-1, no multiple count, not extended.
constexpr uint8_t kPioDataIn = 4 << 1;
// Byte 2: no off-line time, no forced check condition, T_DIR from the device, the length in
// blocks, the block count in the sector count field.
constexpr uint8_t kTransferFromDeviceInBlocks = 0x08 | 0x04 | 0x02;

constexpr uint8_t kIdentifyDevice = 0xEC;
constexpr uint8_t kSmart = 0xB0;
constexpr uint8_t kSmartReadData = 0xD0;
constexpr uint8_t kSmartLbaMid = 0x4F;
constexpr uint8_t kSmartLbaHigh = 0xC2;

// Byte offsets in the command block (the low byte of each 16-bit register field).
constexpr size_t kFeaturesByte = 4;
constexpr size_t kSectorCountByte = 6;
constexpr size_t kLbaMidByte = 10;
constexpr size_t kLbaHighByte = 12;
constexpr size_t kCommandByte = 14;

AtaPassThroughCommand::Bytes oneSectorRead(uint8_t command) {
    AtaPassThroughCommand::Bytes bytes{};
    bytes[0] = kAtaPassThrough16;
    bytes[1] = kPioDataIn;
    bytes[2] = kTransferFromDeviceInBlocks;
    bytes[kSectorCountByte] = 1;
    bytes[kCommandByte] = command;
    return bytes;
}

constexpr uint8_t kStatusGood = 0x00;
constexpr uint8_t kStatusCheckCondition = 0x02;
constexpr uint16_t kDriverSense = 0x08;

constexpr uint8_t kSenseNone = 0x0;
constexpr uint8_t kSenseRecovered = 0x1;
// ASC/ASCQ 00h/1Dh: ATA pass-through information available.
constexpr uint8_t kAscPassThroughInformation = 0x1D;

constexpr uint8_t kAtaStatusError = 0x01;
constexpr uint8_t kAtaStatusDeviceFault = 0x20;

constexpr uint8_t kAtaStatusReturnDescriptor = 0x09;
constexpr size_t kAtaStatusReturnLength = 14;
constexpr size_t kDescriptorStatusByte = 13;
// Fixed format, ASC/ASCQ 00h/1Dh: the information bytes 3-6 hold the ATA error, status, device
// and count registers.
constexpr size_t kFixedInformationStatusByte = 4;

// No error, or one the disk recovered from.
bool senseKeyFine(uint8_t keyByte) {
    const uint8_t key = keyByte & 0x0F;
    return key == kSenseNone || key == kSenseRecovered;
}

bool ataStatusFine(uint8_t status) {
    return (status & (kAtaStatusError | kAtaStatusDeviceFault)) == 0;
}

// Checks descriptor-format sense (response codes 0x72/0x73): its key, and the ATA status in an
// ATA status return descriptor when there is one. Nothing is read past the bytes received or past
// the additional length the data gives.
bool descriptorSenseFine(const std::vector<uint8_t>& sense) {
    if (sense.size() < 8 || !senseKeyFine(sense[1])) {
        return false;
    }
    const size_t end = std::min(sense.size(), size_t{8} + sense[7]);
    for (size_t at = 8; at + 2 <= end;) {
        const size_t length = size_t{2} + sense[at + 1];
        if (sense[at] == kAtaStatusReturnDescriptor && length >= kAtaStatusReturnLength &&
            at + kAtaStatusReturnLength <= end) {
            return ataStatusFine(sense[at + kDescriptorStatusByte]);
        }
        at += length;
    }
    // Without the ATA registers the key alone tells.
    return true;
}

// Checks fixed-format sense (response codes 0x70/0x71); with ASC/ASCQ 00h/1Dh the information
// bytes carry the ATA error and status registers.
bool fixedSenseFine(const std::vector<uint8_t>& sense) {
    if (sense.size() < 3 || !senseKeyFine(sense[2])) {
        return false;
    }
    if (sense.size() >= 14 && sense[12] == 0x00 && sense[13] == kAscPassThroughInformation) {
        return ataStatusFine(sense[kFixedInformationStatusByte]);
    }
    return true;
}

bool senseFine(const std::vector<uint8_t>& sense) {
    if (sense.empty()) {
        return true;
    }
    switch (sense[0] & 0x7F) {
        case 0x70:
        case 0x71:
            return fixedSenseFine(sense);
        case 0x72:
        case 0x73:
            return descriptorSenseFine(sense);
        default:
            return false;
    }
}

}  // namespace

AtaPassThroughCommand AtaPassThroughCommand::identifyDevice() {
    return AtaPassThroughCommand(oneSectorRead(kIdentifyDevice));
}

AtaPassThroughCommand AtaPassThroughCommand::smartReadData() {
    Bytes bytes = oneSectorRead(kSmart);
    bytes[kFeaturesByte] = kSmartReadData;
    bytes[kLbaMidByte] = kSmartLbaMid;
    bytes[kLbaHighByte] = kSmartLbaHigh;
    return AtaPassThroughCommand(bytes);
}

bool passThroughSucceeded(const PassThroughOutcome& outcome) {
    if (outcome.error != 0 || outcome.hostStatus != 0 ||
        (outcome.driverStatus & ~kDriverSense) != 0) {
        return false;
    }
    if (outcome.status != kStatusGood && outcome.status != kStatusCheckCondition) {
        return false;
    }
    if (outcome.status == kStatusCheckCondition && outcome.sense.empty()) {
        return false;
    }
    return senseFine(outcome.sense) && outcome.transferred >= kPassThroughSectorSize;
}

}  // namespace sentrim::hostd
