// The memory areas the KBIODD driver holds for its callers (the non-paged areas): each has an
// opaque handle, a physical address and a fixed size. Areas belong to the driver, not to the
// connection that made them: any client that knows a handle may use it, and an area lives until it
// is freed or the board is reset (a board server restart). A pure model: no I/O.
//
// Addresses: page-aligned, from 0x00200000 up, first fit among the areas in use, so that two
// areas never overlap and a freed range is used again. Handles count up from 0x1001 and skip
// handles in use; 0 is never a handle.
//
// Limits: an area holds 1 to kMaxAreaSize bytes, all areas together at most kMaxTotalSize, and at
// most kMaxAreas areas exist; a request beyond them fails (nothing is allocated).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace sentrim::board {

class DriverAreas {
  public:
    static constexpr uint32_t kMaxAreaSize = 1u << 20;
    static constexpr uint32_t kMaxTotalSize = 16u << 20;
    static constexpr size_t kMaxAreas = 256;
    static constexpr uint32_t kFirstAddress = 0x00200000;
    static constexpr uint32_t kAddressLimit = 0x80000000;  // areas end below this address
    static constexpr uint32_t kPageSize = 4096;
    static constexpr uint32_t kFirstHandle = 0x1001;

    struct Placement {
        uint32_t address = 0;
        uint32_t handle = 0;
        bool operator==(const Placement&) const = default;
    };

    struct AreaInfo {
        uint32_t handle = 0;
        uint32_t address = 0;
        uint32_t size = 0;
    };

    // A new zero-filled area of `size` bytes; nullopt when a limit forbids it.
    std::optional<Placement> allocate(uint32_t size);
    // A new area holding a copy of `data`; nullopt when empty or a limit forbids it.
    std::optional<Placement> allocateWith(std::span<const uint8_t> data);
    // False when no area has this handle.
    bool free(uint32_t handle);

    // The bytes of the area with this handle; an empty span when there is none.
    std::span<uint8_t> bytes(uint32_t handle);
    std::span<const uint8_t> bytes(uint32_t handle) const;
    // The area that holds physical address `address`, if any.
    std::optional<AreaInfo> areaAt(uint32_t address) const;
    // The lowest area address at or above `address`, if any.
    std::optional<uint32_t> nextAreaFrom(uint32_t address) const;
    // The area with this handle, if any.
    std::optional<AreaInfo> area(uint32_t handle) const;

    // Every area, in address order.
    std::vector<AreaInfo> list() const;
    uint32_t totalSize() const { return totalSize_; }

    // No areas; handles count from the start again.
    void reset();

  private:
    struct Area {
        uint32_t handle = 0;
        std::vector<uint8_t> bytes;
    };

    std::optional<uint32_t> findAddress(uint32_t size) const;
    uint32_t nextFreeHandle();

    std::map<uint32_t, Area> byAddress_;     // address -> area
    std::map<uint32_t, uint32_t> byHandle_;  // handle -> address
    uint32_t nextHandle_ = kFirstHandle;
    uint32_t totalSize_ = 0;
};

}  // namespace sentrim::board
