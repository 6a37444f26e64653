#include "process_state.h"

namespace sentrim::kbio {

ProcessState& processState() {
    static auto* state = new ProcessState(socketDevices());
    return *state;
}

}  // namespace sentrim::kbio
