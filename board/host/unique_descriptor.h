// An owned file descriptor, closed when its owner lets it go (the platform's, under the name the
// board uses).
#pragma once

#include "sentrim/platform/unique_descriptor.h"

namespace sentrim::board {

using UniqueDescriptor = sentrim::platform::UniqueDescriptor;

}  // namespace sentrim::board
