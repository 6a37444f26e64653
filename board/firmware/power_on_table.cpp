/*
 * Keeps a small table of identifier and value pairs in two forms: the item list and the encoded
 * bytes handed to callers. Changes go to the items first, and encode() then rebuilds the bytes
 * with header, end mark and checksum. damage() alters only the bytes, so the two forms differ
 * until the next change. check() is the reverse of encode(): it validates foreign bytes and
 * extracts their items, and restore() uses it to load a stored table.
 */
#include "power_on_table.h"

#include <algorithm>
#include <cstring>

#include "power_on_table_layout.h"
#include "sentrim/platform/byte_order.h"

namespace sentrim::board {

namespace {

using sentrim::platform::loadLe16;
using sentrim::platform::storeLe16;

using sentrim::power_on_table::kChecksumOffset;
using sentrim::power_on_table::kLengthOffset;
using sentrim::power_on_table::kSignature;

// Wraps modulo 256, which is what lets one checksum byte bring the total to 0.
uint8_t sum(std::span<const uint8_t> bytes) {
    uint8_t total = 0;
    for (const uint8_t byte : bytes) {
        total = static_cast<uint8_t>(total + byte);
    }
    return total;
}

// Makes the first `length` bytes (as far as they reach) sum to 0.
void setChecksum(std::vector<uint8_t>& table, size_t length) {
    // The old checksum must not count towards the new one, so it is cleared before summing.
    table[kChecksumOffset] = 0;
    const size_t covered = std::min(length, table.size());
    table[kChecksumOffset] = static_cast<uint8_t>(0x100 - sum(std::span(table).first(covered)));
}

}  // namespace

PowerOnTable::PowerOnTable() {
    reset();
}

// The order matters: the length is proved to lie within `bytes` before the checksum and the items
// are read by it. `items` is written only when the result is kValid, so a failed check leaves the
// caller's list untouched.
PowerOnTable::Check PowerOnTable::check(std::span<const uint8_t> bytes, std::vector<Item>* items) {
    if (bytes.size() < kHeaderSize || std::memcmp(bytes.data(), kSignature, 8) != 0) {
        return Check::kBadSignature;
    }
    const size_t length = loadLe16(bytes.data() + kLengthOffset);
    // The smallest table accepted is 20 bytes: the 16-byte header and the end mark.
    if (length < kHeaderSize + kItemSize || length > bytes.size() || length > kMaxSize) {
        return Check::kBadLength;
    }
    if (sum(bytes.first(length)) != 0) {
        return Check::kBadChecksum;
    }
    std::vector<Item> found;
    for (size_t offset = kHeaderSize; offset + kItemSize <= length; offset += kItemSize) {
        const Item item{loadLe16(bytes.data() + offset), loadLe16(bytes.data() + offset + 2)};
        // The identifier alone marks the end. Whatever follows within the length counts for the
        // checksum but is not read as items.
        if (item.id == kEndMark) {
            if (items != nullptr) {
                *items = std::move(found);
            }
            return Check::kValid;
        }
        found.push_back(item);
    }
    return Check::kNoEndMark;
}

std::vector<uint8_t> PowerOnTable::encode(const std::vector<Item>& items) {
    // One slot more than the items is for the end mark: three items take 16 + 4 * 4 = 32 bytes,
    // which is also the length word.
    std::vector<uint8_t> table(kHeaderSize + (items.size() + 1) * kItemSize, 0);
    std::memcpy(table.data(), kSignature, 8);
    storeLe16(table.data() + sentrim::power_on_table::kFormatOffset, kFormat);
    storeLe16(table.data() + kLengthOffset, static_cast<uint16_t>(table.size()));
    size_t offset = kHeaderSize;
    for (const Item& item : items) {
        storeLe16(table.data() + offset, item.id);
        storeLe16(table.data() + offset + 2, item.value);
        offset += kItemSize;
    }
    storeLe16(table.data() + offset, kEndMark);
    storeLe16(table.data() + offset + 2, kEndMark);
    // Comes last because the checksum covers the length word and the items.
    setChecksum(table, table.size());
    return table;
}

bool PowerOnTable::setItem(uint16_t id, uint16_t value) {
    if (id == kEndMark) {
        return false;
    }
    const auto it = std::find_if(items_.begin(), items_.end(),
                                 [id](const Item& item) { return item.id == id; });
    if (it != items_.end()) {
        // The + 2 counts the new item and the end mark. With 1018 items, 16 + 1020 * 4 is exactly
        // 4096, so one more still fits; with 1019 it is refused.
        it->value = value;
    } else if (kHeaderSize + (items_.size() + 2) * kItemSize > kMaxSize) {
        return false;
    } else {
        items_.push_back({id, value});
    }
    bytes_ = encode(items_);
    return true;
}

// Removes every item with this identifier, while setItem() changes only the first. The bytes are
// encoded anew even when nothing was removed, which also undoes any damage.
bool PowerOnTable::removeItem(uint16_t id) {
    const size_t removed = std::erase_if(items_, [id](const Item& item) { return item.id == id; });
    bytes_ = encode(items_);
    return removed != 0;
}

// If `written` repeats an identifier, its first entry counts. The table's own set of items and
// their order stay the same.
void PowerOnTable::take(const std::vector<Item>& written) {
    for (Item& item : items_) {
        const auto it = std::find_if(written.begin(), written.end(),
                                     [&](const Item& w) { return w.id == item.id; });
        if (it != written.end()) {
            item.value = it->value;
        }
    }
    bytes_ = encode(items_);
}

void PowerOnTable::damage(Damage kind, uint16_t length) {
    switch (kind) {
        case Damage::kSignature:
            // Flipping one bit is enough for check() to stop at the signature, before it reaches
            // the checksum. A second call flips it back.
            bytes_[0] = static_cast<uint8_t>(bytes_[0] ^ 0x20);
            break;
        case Damage::kChecksum:
            bytes_[kChecksumOffset] = static_cast<uint8_t>(bytes_[kChecksumOffset] + 1);
            break;
        case Damage::kLength:
            storeLe16(bytes_.data() + kLengthOffset, length);
            // With the checksum matched to the new length, a length too short or too long is
            // reported as kBadLength, and one that cuts off the end mark as kNoEndMark.
            setChecksum(bytes_, length);
            break;
        case Damage::kEndMark: {
            // Item after item to the end of the largest table, none of them an end mark.
            const size_t end = bytes_.size() - kItemSize;
            // Filling starts on the old end mark. For a fresh 32-byte table that is offset 28, and
            // 1017 items with identifier 1 run from there to 4096.
            bytes_.resize(kMaxSize, 0);
            for (size_t offset = end; offset + kItemSize <= kMaxSize; offset += kItemSize) {
                storeLe16(bytes_.data() + offset, 0x0001);
                storeLe16(bytes_.data() + offset + 2, 0);
            }
            storeLe16(bytes_.data() + kLengthOffset, static_cast<uint16_t>(kMaxSize));
            setChecksum(bytes_, kMaxSize);
            break;
        }
    }
}

// True means the bytes were taken, not that they are valid. Fewer than 16 bytes are refused, since
// they cannot hold a header.
bool PowerOnTable::restore(std::span<const uint8_t> bytes) {
    if (bytes.size() < kHeaderSize || bytes.size() > kMaxSize) {
        return false;
    }
    std::vector<Item> items;
    if (check(bytes, &items) != Check::kValid) {
        reset();
    } else {
        items_ = std::move(items);
    }
    // Must follow reset(), which writes fresh bytes of its own. The stored bytes are kept exactly,
    // so a damaged table is handed out damaged until the next change encodes the items.
    bytes_.assign(bytes.begin(), bytes.end());
    return true;
}

void PowerOnTable::reset() {
    items_ = {{kMode, 0}, {kFirstTime, 0}, {kSecondTime, 0}};
    bytes_ = encode(items_);
}

}  // namespace sentrim::board
