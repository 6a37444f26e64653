// The boundary every exported function crosses: no exception leaves the library (the platform's
// guard; an operation that throws returns the export's failure value with errno ENOMEM or EIO).
#pragma once

#include "sentrim/platform/export_boundary.h"

namespace sentrim::dogkit {

using platform::guarded;
using platform::guardedVoid;

}  // namespace sentrim::dogkit
