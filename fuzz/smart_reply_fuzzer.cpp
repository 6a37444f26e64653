// Fuzzes the library's handling of what a disk answers: the reply checks and the attribute lookup
// on their own, and the disk enumeration and the attribute read against a scripted drive
// back-end whose replies (and the lengths they claim) come from the input.
//
// Input: a mode byte, then an attribute number (four bytes, little-endian, signed).
//   Mode bit 0 clear - the decoders: a command selector byte; the rest is the bytes a drive
//   returned, given to the reply checks of that command and of the version request, and to the
//   attribute lookup as a SMART sector.
//   Mode bit 0 set - the operations: a drive number byte (its value mod 8, minus 1: -1 to 6), then
//   a script read as the operations go. Every drive opened takes a byte (bit 0 set: the drive
//   cannot be opened); every request takes a flags byte (bit 0: refuse it; bit 1: claim the
//   length in the next four bytes instead of the true one), a length (two bytes, little-endian,
//   mod 1024) and that many reply bytes. The enumeration runs first, then the attribute read.
//
// Checked: accepted data lies inside the reply and the reply holds the header and the data; the
// operations take exactly the replies an independent reading of the rules accepts, copy exactly
// their data into consecutive slots, never touch a slot beyond the count, return an attribute
// entry only when it is the first one of that number in the sector, hold at most one drive open
// at a time and close every drive they open.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "disk_operations.h"
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "kbio_api.h"
#include "sentrim/platform/byte_order.h"
#include "smart_commands.h"

namespace {

using namespace sentrim::kbio;
using sentrim::fuzz::FuzzInput;

constexpr DiskCommand kCommands[] = {DiskCommand::kIdentify, DiskCommand::kEnableSmart,
                                     DiskCommand::kReadAttributes};

// The first entry of `sector` numbered `attribute` by a plain scan of the 30 entries.
std::optional<size_t> firstEntryOffset(std::span<const uint8_t> sector, int32_t attribute) {
    if (attribute < 0 || attribute > 255) {
        return std::nullopt;
    }
    for (size_t offset = 2; offset + 12 <= std::min<size_t>(sector.size(), 2 + 30 * 12);
         offset += 12) {
        if (sector[offset] == attribute) {
            return offset;
        }
    }
    return std::nullopt;
}

void checkDecoders(FuzzInput& in, int32_t attribute) {
    const DiskCommand command = kCommands[in.byte() % std::size(kCommands)];
    const std::span<const uint8_t> rest = in.rest();
    // An exact-size copy, so that a read past the reply is caught.
    const std::vector<uint8_t> returned(rest.begin(), rest.end());

    FUZZ_CHECK(versionReplyValid(returned) == (returned.size() >= 24));

    const CommandRequest request = buildCommand(command, 0);
    const auto data = commandReplyData(request, returned);
    if (data) {
        FUZZ_CHECK(returned.size() >= 16 + request.dataBytes);
        FUZZ_CHECK(data->size() == request.dataBytes);
        FUZZ_CHECK(request.dataBytes == 0 || data->data() == returned.data() + 16);
        FUZZ_CHECK(sentrim::platform::loadLe32(returned.data()) >= request.dataBytes);
        FUZZ_CHECK(returned[4] == 0);
    }

    const std::optional<AttributeEntry> entry = findAttribute(returned, attribute);
    const std::optional<size_t> expected = firstEntryOffset(returned, attribute);
    FUZZ_CHECK(entry.has_value() == expected.has_value());
    if (entry) {
        FUZZ_CHECK(std::equal(entry->begin(), entry->end(), returned.begin() + *expected));
    }
}

// What the operations should see of one reply: the bytes up to the length they are told, at most
// the capacity, with the fake's zero fill after the true reply.
struct Visible {
    bool ok = false;
    std::vector<uint8_t> bytes;
};

// A drive back-end that plays the script of the input and keeps the oracle's record.
class ScriptedTransport : public DeviceOpener {
  public:
    explicit ScriptedTransport(FuzzInput& in) : in_(in) {}

    std::shared_ptr<sentrim::kbio::Device> open(const std::string& name) override {
        int drive = 0;
        while (drive < kDriveCount && driveDeviceName(drive) != name) {
            ++drive;
        }
        FUZZ_CHECK(drive < kDriveCount);
        FUZZ_CHECK(openNow == 0);
        if ((in_.byte() & 1) != 0) {
            return nullptr;
        }
        ++openNow;
        ++opened;
        return std::make_shared<Device>(*this, drive);
    }

    int openNow = 0;
    int opened = 0;
    struct Seen {
        int drive;
        uint32_t code;
        std::vector<uint8_t> input;
        Visible visible;
    };
    std::vector<Seen> seen;

  private:
    class Device : public SynchronousDevice {
      public:
        Device(ScriptedTransport& transport, int drive) : transport_(transport), drive_(drive) {}
        ~Device() override { --transport_.openNow; }

        DeviceResult control(uint32_t code, std::span<const uint8_t> input,
                             std::span<uint8_t> output, int) override {
            FuzzInput& in = transport_.in_;
            const uint8_t flags = in.byte();
            std::optional<uint32_t> claimed;
            if ((flags & 2) != 0) {
                claimed = in.word();
            }
            const size_t length = (in.byte() | in.byte() << 8) % 1024;
            const std::span<const uint8_t> reply = in.bytes(length);

            std::fill(output.begin(), output.end(), 0);
            const size_t stored = std::min(reply.size(), output.size());
            std::copy_n(reply.begin(), stored, output.begin());
            const uint32_t told = claimed.value_or(static_cast<uint32_t>(stored));

            Visible visible;
            visible.ok = (flags & 1) == 0;
            if (visible.ok) {
                visible.bytes.assign(output.begin(),
                                     output.begin() + std::min<size_t>(told, output.size()));
            }
            transport_.seen.push_back({drive_, code, {input.begin(), input.end()}, visible});
            if (!visible.ok) {
                return {};
            }
            return {true, told, 0};
        }

      private:
        ScriptedTransport& transport_;
        int drive_;
    };

    FuzzInput& in_;
};

// The data of a command reply as the rules read it, or nullopt.
std::optional<std::vector<uint8_t>> acceptedData(const Visible& visible, uint32_t dataBytes) {
    const std::vector<uint8_t>& b = visible.bytes;
    if (!visible.ok || b.size() < 16 + dataBytes ||
        sentrim::platform::loadLe32(b.data()) < dataBytes || b[4] != 0) {
        return std::nullopt;
    }
    return std::vector<uint8_t>(b.begin() + 16, b.begin() + 16 + dataBytes);
}

void checkEnumeration(ScriptedTransport& transport) {
    std::array<uint8_t, 6 * 512> slots;
    slots.fill(0xE5);
    int32_t count = -7;
    const bool result = enumerateDisks(transport, count, slots);
    FUZZ_CHECK(transport.openNow == 0);
    FUZZ_CHECK(count >= 0 && count <= 6);

    // Replay the requests: version then identify per drive, in drive order.
    std::vector<std::vector<uint8_t>> expectedSlots;
    bool expectedResult = true;
    size_t i = 0;
    int drive = 0;
    while (i < transport.seen.size()) {
        const auto& version = transport.seen[i++];
        FUZZ_CHECK(version.code == SMART_GET_VERSION && version.drive == drive &&
                   version.input.empty());
        if (!version.visible.ok || version.visible.bytes.size() < 24) {
            expectedResult = false;
            FUZZ_CHECK(i == transport.seen.size());
            break;
        }
        FUZZ_CHECK(i < transport.seen.size());
        const auto& identify = transport.seen[i++];
        const CommandRequest request = buildCommand(DiskCommand::kIdentify, drive);
        FUZZ_CHECK(identify.code == request.code && identify.drive == drive &&
                   std::equal(identify.input.begin(), identify.input.end(), request.input.begin(),
                              request.input.end()));
        if (auto data = acceptedData(identify.visible, 512)) {
            expectedSlots.push_back(std::move(*data));
        }
        ++drive;
    }
    FUZZ_CHECK(result == expectedResult);
    FUZZ_CHECK(static_cast<size_t>(count) == expectedSlots.size());
    for (size_t slot = 0; slot < 6; ++slot) {
        const auto begin = slots.begin() + static_cast<ptrdiff_t>(slot * 512);
        if (slot < expectedSlots.size()) {
            FUZZ_CHECK(std::equal(begin, begin + 512, expectedSlots[slot].begin()));
        } else {
            FUZZ_CHECK(std::all_of(begin, begin + 512, [](uint8_t b) { return b == 0xE5; }));
        }
    }
}

void checkAttributeRead(ScriptedTransport& transport, int32_t drive, int32_t attribute) {
    transport.seen.clear();
    const int openedBefore = transport.opened;
    const std::optional<AttributeEntry> entry = readSmartAttribute(transport, drive, attribute);
    FUZZ_CHECK(transport.openNow == 0);
    if (drive < 0 || drive >= kDriveCount) {
        FUZZ_CHECK(!entry && transport.opened == openedBefore && transport.seen.empty());
        return;
    }
    // The requests stop at the first one not answered as the rules want.
    const auto& seen = transport.seen;
    std::optional<std::vector<uint8_t>> sector;
    bool stopped = false;
    for (size_t i = 0; i < seen.size(); ++i) {
        FUZZ_CHECK(!stopped && seen[i].drive == drive);
        if (i == 0) {
            FUZZ_CHECK(seen[i].code == SMART_GET_VERSION);
            stopped = !seen[i].visible.ok || seen[i].visible.bytes.size() < 24;
            continue;
        }
        FUZZ_CHECK(i <= 2);
        const CommandRequest request = buildCommand(kCommands[i], drive);
        FUZZ_CHECK(seen[i].code == request.code &&
                   std::equal(seen[i].input.begin(), seen[i].input.end(), request.input.begin(),
                              request.input.end()));
        const auto data = acceptedData(seen[i].visible, request.dataBytes);
        stopped = !data;
        if (i == 2 && data) {
            sector = data;
        }
    }
    if (!sector) {
        FUZZ_CHECK(!entry);
        return;
    }
    const std::optional<size_t> offset = firstEntryOffset(*sector, attribute);
    FUZZ_CHECK(entry.has_value() == offset.has_value());
    if (entry) {
        FUZZ_CHECK(std::equal(entry->begin(), entry->end(), sector->begin() + *offset));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const uint8_t mode = in.byte();
    const auto attribute = static_cast<int32_t>(in.word());
    if ((mode & 1) == 0) {
        checkDecoders(in, attribute);
        return 0;
    }
    const int32_t drive = static_cast<int32_t>(in.byte() % 8) - 1;
    ScriptedTransport transport(in);
    checkEnumeration(transport);
    checkAttributeRead(transport, drive, attribute);
    return 0;
}
