// Requests the board's drivers are told to refuse, once or until further notice.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace sentrim::board {

class RefusalRules {
  public:
    enum class Mode { kOnce, kAlways };

    void refuse(const std::string& device, uint32_t code, Mode mode) {
        rules_[{device, code}] = mode;
    }
    void allow(const std::string& device, uint32_t code) { rules_.erase({device, code}); }
    void clear() { rules_.clear(); }

    // True when this request must be refused; a once-rule is used up by it.
    bool consume(const std::string& device, uint32_t code) {
        const auto it = rules_.find({device, code});
        if (it == rules_.end()) {
            return false;
        }
        if (it->second == Mode::kOnce) {
            rules_.erase(it);
        }
        return true;
    }

  private:
    std::map<std::pair<std::string, uint32_t>, Mode> rules_;
};

}  // namespace sentrim::board
