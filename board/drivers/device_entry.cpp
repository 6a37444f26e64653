#include "device_entry.h"

namespace sentrim::board {

std::string DeviceEntry::keptStateMark(const BoardServerState& state) const {
    StateSection section;
    saveState(state, section);
    std::string mark;
    for (const auto& [key, value] : section) {
        // Each text with its length first, so that no two sections give the same mark.
        mark += std::to_string(key.size()) + ':' + key + std::to_string(value.size()) + ':' + value;
    }
    return mark;
}

}  // namespace sentrim::board
