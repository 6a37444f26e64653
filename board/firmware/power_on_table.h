// The firmware's power-on setting: a small item table kept in non-volatile memory and exchanged
// with its callers through a driver area. A pure model.
//
// The table, little-endian:
//   0   8  signature "TKVZSTR" and a zero byte
//   8   2  format word (1)
//   10  2  length: the bytes from offset 0 that the checksum covers
//   12  1  checksum: makes the 8-bit sum of the first `length` bytes 0
//   13  3  zero
//   16     items of 4 bytes (16-bit identifier, 16-bit value), then the end mark: identifier
//          0xFFFF, value 0xFFFF; the end mark lies within `length`
// Items 0x77 (the power-on mode), 0x78 and 0x79 (two time fields, two BCD digits each). A fresh
// board holds mode 0 and both times 0.
//
// The model keeps the items and the bytes it hands out. The bytes are the encoded items unless a
// test damaged them (damage()); setting or removing an item, or taking a caller's table, encodes
// the items anew and so repairs them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "power_on_table_layout.h"

namespace sentrim::board {

class PowerOnTable {
  public:
    static constexpr size_t kHeaderSize = sentrim::power_on_table::kFirstItem;
    static constexpr size_t kItemSize = sentrim::power_on_table::kItemSize;
    // The largest table the firmware keeps or reads from a caller.
    static constexpr size_t kMaxSize = 4096;
    static constexpr uint16_t kFormat = 1;
    static constexpr uint16_t kEndMark = sentrim::power_on_table::kEndMark;
    static constexpr uint16_t kMode = 0x77;
    static constexpr uint16_t kFirstTime = 0x78;
    static constexpr uint16_t kSecondTime = 0x79;

    struct Item {
        uint16_t id = 0;
        uint16_t value = 0;
        bool operator==(const Item&) const = default;
    };

    // What a table handed in by a caller is found to be.
    enum class Check { kValid, kBadSignature, kBadLength, kBadChecksum, kNoEndMark };

    PowerOnTable();

    // Checks a caller's table in `bytes` (the room it may use) as the firmware does: signature,
    // then length (room for the header and the end mark, not past `bytes`), checksum, end mark.
    // The items when valid.
    static Check check(std::span<const uint8_t> bytes, std::vector<Item>* items = nullptr);
    // The table of `items` with its header, end mark and checksum.
    static std::vector<uint8_t> encode(const std::vector<Item>& items);

    const std::vector<Item>& items() const { return items_; }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

    // Sets an item's value, appending the item when the table lacks it. False for the end mark's
    // identifier or a table that would grow past kMaxSize.
    bool setItem(uint16_t id, uint16_t value);
    // False when the table has no such item.
    bool removeItem(uint16_t id);
    // A caller's write: every item the table holds takes the value the caller's item of the same
    // identifier carries; identifiers the table does not hold are ignored.
    void take(const std::vector<Item>& written);

    // Damage for tests: the bytes handed out get a wrong signature, a wrong checksum, `length`
    // as their length word (checksum adjusted to it where the bytes reach), or no end mark (the
    // items run on to kMaxSize bytes).
    enum class Damage { kSignature, kChecksum, kLength, kEndMark };
    void damage(Damage kind, uint16_t length = 0);

    // The non-volatile form is the bytes. False (nothing changed) when they are empty or longer
    // than kMaxSize. Bytes that do not check keep the items of a fresh board behind them.
    bool restore(std::span<const uint8_t> bytes);
    // A fresh board's table.
    void reset();

  private:
    std::vector<Item> items_;
    std::vector<uint8_t> bytes_;
};

}  // namespace sentrim::board
