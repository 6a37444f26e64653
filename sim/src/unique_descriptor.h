// An owned file descriptor, closed when its owner lets it go (the platform's, under the name the
// simulator uses).
#pragma once

#include "sentrim/platform/unique_descriptor.h"

namespace boardsim {

using UniqueDescriptor = sentrim::platform::UniqueDescriptor;

}  // namespace boardsim
