// Where the system keeps its device sockets, run-time files, registry and board state.
//
// Everything lives below one directory, the root: the environment variable SENTRIM_ROOT when it
// is set and not empty, otherwise kDefaultRoot. The root is read anew on every call, so a process
// (a test, say) may point the libraries at another board before it first uses them.
#pragma once

#include <string>

namespace sentrim::platform {

inline constexpr const char* kRootVariable = "SENTRIM_ROOT";
inline constexpr const char* kDefaultRoot = "/run/sentrim";

// The root directory, without a trailing slash.
std::string rootDirectory();

// "<root>/dev/<name>": the socket that stands in for a device.
std::string devicePath(const std::string& name);

// "<root>/run/<name>": locks, shared segments and other run-time files.
std::string runPath(const std::string& name);

// "<root>/registry": the top of the registry stand-in.
std::string registryDirectory();

// Creates `path` and its missing parents with mode 0755; true when the directory exists after.
bool makeDirectories(const std::string& path);

}  // namespace sentrim::platform
