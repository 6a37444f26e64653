// Disk transports for tests: they record every command block they are handed and answer with
// canned replies in the formats real disks use (built here byte by byte, independently of the
// sector builders under test).
#pragma once

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ata_pass_through.h"
#include "nvme_admin.h"

namespace sentrim::hostd::testing {

// An ATA string field as a disk sends it: two characters per 16-bit word, the first in the high
// byte, so in little-endian memory each pair appears swapped; space padded.
inline void putAtaString(std::vector<uint8_t>& sector, size_t firstWord, size_t length,
                         const std::string& text) {
    for (size_t i = 0; i < length; ++i) {
        const char c = i < text.size() ? text[i] : ' ';
        sector[2 * firstWord + (i ^ 1)] = static_cast<uint8_t>(c);
    }
}

// A real-format IDENTIFY DEVICE sector: model, serial and firmware, SMART supported (word 82) and
// enabled (word 85) as asked, the integrity word 255 with its checksum.
inline std::vector<uint8_t> identifyFixture(const std::string& model, bool smartSupported = true,
                                            bool smartEnabled = true) {
    std::vector<uint8_t> sector(512, 0);
    sector[0] = 0x40;  // word 0: ATA device
    putAtaString(sector, 10, 20, "SN-0042-7781");
    putAtaString(sector, 23, 8, "FW1.02");
    putAtaString(sector, 27, 40, model);
    sector[2 * 82] = smartSupported ? 0x6B : 0x6A;  // word 82, with other command sets
    sector[2 * 82 + 1] = 0x74;
    sector[2 * 85] = smartEnabled ? 0x69 : 0x68;
    sector[2 * 85 + 1] = 0x74;
    sector[510] = 0xA5;
    unsigned sum = 0;
    for (size_t i = 0; i < 511; ++i) {
        sum += sector[i];
    }
    sector[511] = static_cast<uint8_t>(0x100 - (sum & 0xFF));
    return sector;
}

// A SMART data sector whose table holds attribute 9 (power-on hours) and 194 (the temperature in
// raw byte 0, lowest and highest in raw bytes 2 and 4).
inline std::vector<uint8_t> smartFixture(uint8_t celsius) {
    std::vector<uint8_t> sector(512, 0);
    sector[0] = 0x10;
    const uint8_t hours[12] = {9, 0x32, 0, 97, 97, 0x39, 0x30, 0, 0, 0, 0, 0};
    const uint8_t temperature[12] = {194, 0x22, 0, celsius, 55, celsius, 0, 19, 0, 55, 0, 0};
    std::memcpy(sector.data() + 2, hours, 12);
    std::memcpy(sector.data() + 14, temperature, 12);
    unsigned sum = 0;
    for (size_t i = 0; i < 511; ++i) {
        sum += sector[i];
    }
    sector[511] = static_cast<uint8_t>(0x100 - (sum & 0xFF));
    return sector;
}

// Descriptor-format sense: CHECK CONDITION with `key`, ASC/ASCQ, and an ATA status return
// descriptor carrying the ATA error and status registers.
inline std::vector<uint8_t> descriptorSense(uint8_t key, uint8_t asc, uint8_t ascq,
                                            uint8_t ataError, uint8_t ataStatus) {
    std::vector<uint8_t> sense(8 + 14, 0);
    sense[0] = 0x72;
    sense[1] = key;
    sense[2] = asc;
    sense[3] = ascq;
    sense[7] = 14;
    sense[8] = 0x09;
    sense[9] = 12;
    sense[8 + 3] = ataError;
    sense[8 + 13] = ataStatus;
    return sense;
}

// Fixed-format sense with `key`, ASC/ASCQ and the information bytes 3-6.
inline std::vector<uint8_t> fixedSense(uint8_t key, uint8_t asc, uint8_t ascq,
                                       std::array<uint8_t, 4> information = {}) {
    std::vector<uint8_t> sense(18, 0);
    sense[0] = 0x70;
    sense[2] = key;
    std::copy(information.begin(), information.end(), sense.begin() + 3);
    sense[7] = 10;
    sense[12] = asc;
    sense[13] = ascq;
    return sense;
}

// What a fake disk was sent, readable from the test's thread while a drive's worker adds to it.
template <typename Command>
class CommandLog {
  public:
    void add(const Command& command) {
        std::lock_guard lock(mutex_);
        commands_.push_back(command);
    }
    std::vector<Command> all() const {
        std::lock_guard lock(mutex_);
        return commands_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        commands_.clear();
    }

  private:
    mutable std::mutex mutex_;
    std::vector<Command> commands_;
};

struct PassThroughReply {
    PassThroughOutcome outcome;
    std::vector<uint8_t> data;  // copied into the sector, at most its size
};

// Records the command blocks; answers IDENTIFY and SMART READ DATA with the replies set for their
// command byte (byte 14). Set the replies directly
// before the disk is in use, with answerWith() while a drive's worker may be using it.
class RecordingPassThrough : public PassThroughTransport {
  public:
    PassThroughOutcome run(const AtaPassThroughCommand& command,
                           std::span<uint8_t, kPassThroughSectorSize> sector) override {
        if (hold) {
            hold();
        }
        sent->add(command.bytes());
        PassThroughReply reply;
        {
            std::lock_guard lock(mutex_);
            reply = command.bytes()[14] == 0xEC ? identify : smart;
        }
        std::copy_n(reply.data.begin(), std::min(reply.data.size(), sector.size()), sector.begin());
        return reply.outcome;
    }

    // Replaces the reply to IDENTIFY (command 0xEC) or to SMART READ DATA (any other).
    void answerWith(uint8_t command, const PassThroughReply& reply) {
        std::lock_guard lock(mutex_);
        (command == 0xEC ? identify : smart) = reply;
    }

    std::shared_ptr<CommandLog<AtaPassThroughCommand::Bytes>> sent =
        std::make_shared<CommandLog<AtaPassThroughCommand::Bytes>>();
    PassThroughReply identify;
    PassThroughReply smart;
    // Called before each command is answered (a disk that takes its time); empty: none.
    std::function<void()> hold;

  private:
    std::mutex mutex_;
};

// A successful reply carrying `data` whole.
inline PassThroughReply goodReply(std::vector<uint8_t> data) {
    PassThroughReply reply;
    reply.outcome.transferred = data.size();
    reply.data = std::move(data);
    return reply;
}

struct SentAdminCommand {
    uint8_t opcode;
    uint32_t namespaceId;
    uint32_t cdw10;
    uint32_t dataLength;
    size_t bufferSize;

    friend bool operator==(const SentAdminCommand&, const SentAdminCommand&) = default;
};

// Records the admin commands; answers Identify (0x06) with `identifyPage` and Get Log Page (0x02)
// with `healthLog`, or with `outcome` when that is a failure.
class RecordingNvme : public NvmeTransport {
  public:
    NvmeOutcome run(const NvmeAdminCommand& command, std::span<uint8_t> data) override {
        sent->add({command.opcode(), command.namespaceId(), command.cdw10(), command.dataLength(),
                   data.size()});
        if (!outcome.succeeded()) {
            return outcome;
        }
        const std::vector<uint8_t>& reply = command.opcode() == 0x06 ? identifyPage : healthLog;
        std::copy_n(reply.begin(), std::min(reply.size(), data.size()), data.begin());
        return outcome;
    }

    std::shared_ptr<CommandLog<SentAdminCommand>> sent =
        std::make_shared<CommandLog<SentAdminCommand>>();
    std::vector<uint8_t> identifyPage;
    std::vector<uint8_t> healthLog;
    NvmeOutcome outcome;
};

// A real-format Identify Controller page (4096 bytes): ASCII fields padded with spaces.
inline std::vector<uint8_t> identifyControllerFixture(const std::string& serial,
                                                      const std::string& model,
                                                      const std::string& firmware) {
    std::vector<uint8_t> page(4096, 0);
    const auto put = [&](size_t offset, size_t size, const std::string& text) {
        for (size_t i = 0; i < size; ++i) {
            page[offset + i] = static_cast<uint8_t>(i < text.size() ? text[i] : ' ');
        }
    };
    page[0] = 0x4D;  // PCI vendor id, low byte
    put(4, 20, serial);
    put(24, 40, model);
    put(64, 8, firmware);
    return page;
}

// A SMART / Health Information log (512 bytes) with the composite temperature in kelvin.
inline std::vector<uint8_t> healthLogFixture(uint16_t kelvin) {
    std::vector<uint8_t> log(512, 0);
    log[1] = static_cast<uint8_t>(kelvin);
    log[2] = static_cast<uint8_t>(kelvin >> 8);
    log[3] = 100;  // available spare, %
    log[5] = 3;    // percentage used
    return log;
}

}  // namespace sentrim::hostd::testing
