// A sensor source for tests of the board's other parts: every sensor request is refused.
#pragma once

#include "board.h"

namespace sentrim::board {

class RefusingSensors : public SensorSource {
  public:
    RawAnswer thermal(uint32_t) const override { return {.refused = true}; }
    RawAnswer fan(uint32_t) const override { return {.refused = true}; }
    RawAnswer voltage(uint32_t) const override { return {.refused = true}; }
};

inline const RefusingSensors& refusingSensors() {
    static const RefusingSensors sensors;
    return sensors;
}

// The sources of a board whose sensors refuse every request.
inline BoardSources refusingSources() {
    BoardSources sources;
    sources.sensors = &refusingSensors();
    return sources;
}

}  // namespace sentrim::board
