// The calling thread's privileges: whether a capability is in its effective set (the stand-in for
// a privilege held in the process token).
#pragma once

namespace sentrim::platform {

// True when `capability` (a CAP_... number) is effective for the calling thread.
bool hasEffectiveCapability(int capability);

}  // namespace sentrim::platform
