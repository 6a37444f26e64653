// A second (and third) process for the firmware tests: it uses libkbio as any program does, in
// the root SENTRIM_ROOT names, and says by its exit status whether what it saw was right.
//
//   kbio_firmware_helper get
//       one KBIO_GetBiosParameter; exit 0 when it returned 1
//   kbio_firmware_helper write WRITER COUNT EXPECTED
//       COUNT parameter writes of this writer's records (see writtenRecord); exit 0 when every
//       KBIO_SetBiosParameter returned EXPECTED (1 or 0)
//   kbio_firmware_helper read COUNT INITIAL WRITERS WRITES
//       COUNT parameter reads; exit 0 when each returned 1 with a record whose checksum holds and
//       that is the record in the file INITIAL or one that writers 1..WRITERS wrote in their
//       first WRITES writes
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "kbio_api.h"

namespace {

// The part of the record the writers change: the bytes the system does not interpret at the end.
constexpr size_t kMarkOffset = 1832;

uint32_t loadWord(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void storeWord(uint8_t* p, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// Write `index` of `writer`: the base record with a mark, the writer, the index and a pattern of
// both in its last bytes. The checksum word is left to the library.
BiosParameterRecord writtenRecord(const BiosParameterRecord& base, uint32_t writer,
                                  uint32_t index) {
    BiosParameterRecord record = base;
    std::memcpy(record.bytes + kMarkOffset, "HAMR", 4);
    storeWord(record.bytes + kMarkOffset + 4, writer);
    storeWord(record.bytes + kMarkOffset + 8, index);
    for (size_t i = kMarkOffset + 12; i < KBIO_BIOS_PARAMETER_RECORD_SIZE; ++i) {
        record.bytes[i] = static_cast<uint8_t>(writer * 31 + index * 7 + i);
    }
    return record;
}

bool checksumHolds(const BiosParameterRecord& record) {
    uint32_t sum = 0;
    for (size_t i = KBIO_BPR_CHECKSUM_START; i < KBIO_BIOS_PARAMETER_RECORD_SIZE; i += 4) {
        sum ^= loadWord(record.bytes + i);
    }
    return loadWord(record.bytes + KBIO_BPR_CHECKSUM) == sum + 1;
}

// Equal apart from the checksum word (which the writer's library filled in).
bool sameRecord(BiosParameterRecord a, BiosParameterRecord b) {
    storeWord(a.bytes + KBIO_BPR_CHECKSUM, 0);
    storeWord(b.bytes + KBIO_BPR_CHECKSUM, 0);
    return std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0;
}

bool isKnown(const BiosParameterRecord& record, const BiosParameterRecord& initial,
             uint32_t writers, uint32_t writes) {
    if (sameRecord(record, initial)) {
        return true;
    }
    const uint32_t writer = loadWord(record.bytes + kMarkOffset + 4);
    const uint32_t index = loadWord(record.bytes + kMarkOffset + 8);
    return writer >= 1 && writer <= writers && index < writes &&
           sameRecord(record, writtenRecord(initial, writer, index));
}

uint32_t number(const char* text) {
    return static_cast<uint32_t>(std::strtoul(text, nullptr, 0));
}

int write(uint32_t writer, uint32_t count, int32_t expected) {
    BiosParameterRecord base;
    if (KBIO_GetBiosParameter(&base) != 1) {
        std::fprintf(stderr, "writer %u: cannot read the record\n", writer);
        return 1;
    }
    for (uint32_t i = 0; i < count; ++i) {
        BiosParameterRecord record = writtenRecord(base, writer, i);
        const int32_t result = KBIO_SetBiosParameter(&record);
        if (result != expected) {
            std::fprintf(stderr, "writer %u: write %u returned %d\n", writer, i, result);
            return 1;
        }
    }
    return 0;
}

int read(uint32_t count, const char* initialPath, uint32_t writers, uint32_t writes) {
    BiosParameterRecord initial;
    std::ifstream file(initialPath, std::ios::binary);
    if (!file.read(reinterpret_cast<char*>(initial.bytes), sizeof initial.bytes)) {
        std::fprintf(stderr, "reader: cannot read %s\n", initialPath);
        return 1;
    }
    for (uint32_t i = 0; i < count; ++i) {
        BiosParameterRecord record;
        if (KBIO_GetBiosParameter(&record) != 1) {
            std::fprintf(stderr, "reader: read %u failed\n", i);
            return 1;
        }
        if (!checksumHolds(record) || !isKnown(record, initial, writers, writes)) {
            std::fprintf(stderr, "reader: read %u gave a record nobody wrote (writer %u, %u)\n", i,
                         loadWord(record.bytes + kMarkOffset + 4),
                         loadWord(record.bytes + kMarkOffset + 8));
            return 1;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "get" && argc == 2) {
        BiosParameterRecord record;
        return KBIO_GetBiosParameter(&record) == 1 ? 0 : 1;
    }
    if (command == "write" && argc == 5) {
        return write(number(argv[2]), number(argv[3]), static_cast<int32_t>(number(argv[4])));
    }
    if (command == "read" && argc == 6) {
        return read(number(argv[2]), argv[3], number(argv[4]), number(argv[5]));
    }
    std::fprintf(stderr,
                 "usage: kbio_firmware_helper get | write WRITER COUNT EXPECTED | "
                 "read COUNT INITIAL WRITERS WRITES\n");
    return 2;
}
