// Whether a registry key may be opened with an access mask, as the registry stand-in maps the
// rights of a key onto its directory:
//   - enumerate subkeys (0x0008): the caller may list the directory (open it for reading);
//   - change the access control (WRITE_DAC, 0x00040000): the caller owns the directory, or holds
//     CAP_FOWNER, as changing a directory's permissions requires.
// The empty path is the top key (HKEY_LOCAL_MACHINE). A path never leaves the registry: "..",
// empty components, a leading '\' and '/' are refused, and no symbolic link below the registry's
// top is followed.
#pragma once

#include <cstdint>
#include <string>

namespace sentrim::devfit {

inline constexpr uint32_t kEnumerateSubKeys = 0x00000008;
inline constexpr uint32_t kWriteDac = 0x00040000;

// True when the key exists and every right of `access` is granted. Else false with errno: the
// open's error (ENOENT, EACCES, ENOTDIR, ELOOP, EINVAL for a refused path), EPERM for a key the
// caller may not change the access control of, EINVAL for a right this stand-in does not map.
bool keyGrants(const std::string& subKey, uint32_t access);

}  // namespace sentrim::devfit
