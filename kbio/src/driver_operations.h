// The driver's plain requests: its version, I/O ports, CMOS memory and PCI configuration space.
// Nothing here interprets a port, CMOS index or PCI register; that belongs to the caller. Each
// operation opens the driver channel when needed and returns Outcome::kUnavailable, sending
// nothing, when it cannot be opened.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "operation_answer.h"
#include "process_state.h"

namespace sentrim::kbio {

// The driver's version word in version[0] and the library's in version[1]; writes nothing unless
// done (value 1).
Answer readVersion(ProcessState& state, uint32_t version[2]);

// width 1 selects the byte request, 2 the word request, anything else the double word. A read
// is done with the driver's 32-bit answer, a write with 1.
Answer readPort(ProcessState& state, uint32_t port, int width);
Answer writePort(ProcessState& state, uint32_t port, uint32_t value, int width);

// Done with the driver's answer (the byte in the low 8 bits), or with 1 for a write.
Answer readCmos(ProcessState& state, uint32_t index);
Answer writeCmos(ProcessState& state, uint32_t index, uint32_t value);

// One PCI configuration access; operation 1 reads into value, 2 writes value, others are passed
// on and store nothing. Done with 1.
Answer accessPciConfiguration(ProcessState& state, uint32_t bus, uint32_t device, uint32_t function,
                              uint32_t offset, uint32_t& value, uint32_t width, uint32_t operation);

// The CMOS byte at `index` (0x80 and above: the extended bank) on the open channel, for the
// operations that need one on the way; nullopt when the request fails.
std::optional<uint8_t> readCmosByte(ProcessState& state, uint32_t index);

// The CMOS bytes at `indexes` on the open channel, read in one round trip to the driver (which
// receives the reads one after another, in their order), into the places of `bytes` (as many);
// nullopt for a read that failed.
void readCmosBytes(ProcessState& state, std::span<const uint32_t> indexes,
                   std::span<std::optional<uint8_t>> bytes);

}  // namespace sentrim::kbio
