/*
 * Keeps the driver's memory areas in two maps that must agree: one ordered by address, which owns
 * the bytes, and one from handle to address. An allocation checks the limits, looks for a gap,
 * draws a handle and then enters the area in both maps and in the running total; freeing undoes
 * all three. Handle lookups pass through the handle map to the address map, while address lookups
 * search the ordered map directly.
 */
#include "driver_areas.h"

#include <algorithm>

namespace sentrim::board {

namespace {

// Works in 64 bits so that the addition cannot wrap. 5000 becomes 9095 / 4096 = 2 pages, or 8192.
uint64_t pageRounded(uint64_t size) {
    return (size + DriverAreas::kPageSize - 1) / DriverAreas::kPageSize * DriverAreas::kPageSize;
}

}  // namespace

// Walks the areas upwards and stops at the first gap that fits. A 5000-byte area at 0x200000 moves
// the candidate to 0x202000, so every address handed out stays page-aligned.
std::optional<uint32_t> DriverAreas::findAddress(uint32_t size) const {
    uint64_t candidate = kFirstAddress;
    for (const auto& [address, area] : byAddress_) {
        if (candidate + size <= address) {
            break;
        }
        candidate =
            std::max<uint64_t>(candidate, pageRounded(uint64_t{address} + area.bytes.size()));
    }
    if (candidate + size > kAddressLimit) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(candidate);
}

// The counter can wrap past 0xFFFFFFFF, hence the tests for 0 and for handles still in use.
uint32_t DriverAreas::nextFreeHandle() {
    // At most kMaxAreas handles are in use, so this ends within kMaxAreas + 1 steps.
    while (nextHandle_ == 0 || byHandle_.contains(nextHandle_)) {
        ++nextHandle_;
    }
    return nextHandle_++;
}

std::optional<DriverAreas::Placement> DriverAreas::allocate(uint32_t size) {
    // The total never exceeds kMaxTotalSize, so the subtraction cannot wrap.
    if (size == 0 || size > kMaxAreaSize || size > kMaxTotalSize - totalSize_ ||
        byAddress_.size() >= kMaxAreas) {
        return std::nullopt;
    }
    const std::optional<uint32_t> address = findAddress(size);
    if (!address) {
        return std::nullopt;
    }
    const uint32_t handle = nextFreeHandle();
    byAddress_.emplace(*address, Area{handle, std::vector<uint8_t>(size, 0)});
    byHandle_.emplace(handle, *address);
    totalSize_ += size;
    return Placement{*address, handle};
}

std::optional<DriverAreas::Placement> DriverAreas::allocateWith(std::span<const uint8_t> data) {
    // Must come before the cast below, which would cut a length of 4 GiB + 1 down to 1.
    if (data.size() > kMaxAreaSize) {
        return std::nullopt;
    }
    const std::optional<Placement> placement = allocate(static_cast<uint32_t>(data.size()));
    if (placement) {
        std::copy(data.begin(), data.end(), bytes(placement->handle).begin());
    }
    return placement;
}

bool DriverAreas::free(uint32_t handle) {
    const auto it = byHandle_.find(handle);
    if (it == byHandle_.end()) {
        return false;
    }
    // Needs no end check, because both maps are always changed together.
    const auto area = byAddress_.find(it->second);
    totalSize_ -= static_cast<uint32_t>(area->second.bytes.size());
    byAddress_.erase(area);
    byHandle_.erase(it);
    return true;
}

std::span<uint8_t> DriverAreas::bytes(uint32_t handle) {
    const auto it = byHandle_.find(handle);
    return it == byHandle_.end() ? std::span<uint8_t>{} : byAddress_.at(it->second).bytes;
}

std::span<const uint8_t> DriverAreas::bytes(uint32_t handle) const {
    const auto it = byHandle_.find(handle);
    return it == byHandle_.end() ? std::span<const uint8_t>{} : byAddress_.at(it->second).bytes;
}

std::optional<DriverAreas::AreaInfo> DriverAreas::areaAt(uint32_t address) const {
    // Steps back from the first area above the address to the last one starting at or below it,
    // the only one that can contain it.
    auto it = byAddress_.upper_bound(address);
    if (it == byAddress_.begin()) {
        return std::nullopt;
    }
    --it;
    const uint64_t end = uint64_t{it->first} + it->second.bytes.size();
    if (address >= end) {
        return std::nullopt;
    }
    return AreaInfo{it->second.handle, it->first, static_cast<uint32_t>(it->second.bytes.size())};
}

std::optional<uint32_t> DriverAreas::nextAreaFrom(uint32_t address) const {
    const auto it = byAddress_.lower_bound(address);
    return it == byAddress_.end() ? std::nullopt : std::optional<uint32_t>(it->first);
}

std::optional<DriverAreas::AreaInfo> DriverAreas::area(uint32_t handle) const {
    const auto it = byHandle_.find(handle);
    if (it == byHandle_.end()) {
        return std::nullopt;
    }
    return AreaInfo{handle, it->second,
                    static_cast<uint32_t>(byAddress_.at(it->second).bytes.size())};
}

std::vector<DriverAreas::AreaInfo> DriverAreas::list() const {
    std::vector<AreaInfo> areas;
    for (const auto& [address, area] : byAddress_) {
        areas.push_back({area.handle, address, static_cast<uint32_t>(area.bytes.size())});
    }
    return areas;
}

void DriverAreas::reset() {
    byAddress_.clear();
    byHandle_.clear();
    // A handle kept from before the reset can therefore name a new area later.
    nextHandle_ = kFirstHandle;
    totalSize_ = 0;
}

}  // namespace sentrim::board
