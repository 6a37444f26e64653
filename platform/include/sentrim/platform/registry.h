// The registry stand-in: keys are directories below "<root>/registry/HKEY_LOCAL_MACHINE", values
// are files in them. A value file holds its type on the first line ("REG_DWORD", "REG_SZ" or
// "REG_MULTI_SZ") and its data on the lines after it: a DWORD in decimal, a string on one line, a
// multi-string one line per string.
//
// Key paths use backslashes as separators, as the callers write them; the empty path names the
// top key (HKEY_LOCAL_MACHINE itself). A path with an empty, "." or ".." component, or a '/' in a
// component, is refused (EINVAL), and every component is opened from its parent's descriptor
// without following symbolic links, so no key or value can name a file outside the registry
// directory, whatever the tree holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sentrim/platform/unique_descriptor.h"

namespace sentrim::platform {

class Registry {
  public:
    // The registry of the current root (read when the object is made).
    Registry();
    // The registry of the root directory `root`.
    explicit Registry(const std::string& root);

    bool keyExists(const std::string& key) const;
    // Creates the key and its missing parents (mode 0755).
    bool createKey(const std::string& key) const;

    // The key's directory, opened O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC (so the caller
    // must be allowed to list it; the keys above it need only be searchable). An invalid
    // descriptor on failure, errno saying why: EINVAL for a refused path, ENOENT for a missing
    // key, ENOTDIR or ELOOP where a component is a value or a link, EACCES where the key may not
    // be listed or a parent not searched.
    UniqueDescriptor openKey(const std::string& key) const;

    // The names of the key's subkeys, sorted; nullopt (errno set) when the key cannot be opened.
    // Entries that are not plain directories, or whose names no key path can spell, are left out.
    std::optional<std::vector<std::string>> subkeys(const std::string& key) const;

    // True when the value exists (of any type); false also for a key or name that is refused.
    bool valueExists(const std::string& key, const std::string& name) const;

    std::optional<uint32_t> readDword(const std::string& key, const std::string& name) const;
    bool writeDword(const std::string& key, const std::string& name, uint32_t value) const;

    std::optional<std::string> readString(const std::string& key, const std::string& name) const;
    bool writeString(const std::string& key, const std::string& name,
                     const std::string& value) const;

    // A multi-string holds no empty string and no line break; writing one is refused.
    std::optional<std::vector<std::string>> readMultiString(const std::string& key,
                                                            const std::string& name) const;
    bool writeMultiString(const std::string& key, const std::string& name,
                          const std::vector<std::string>& value) const;

  private:
    // The key's directory opened with `flags`, every key before it only searched.
    UniqueDescriptor openTop(bool create, int flags) const;
    UniqueDescriptor walk(const std::string& key, bool create, int flags) const;
    std::optional<std::string> readValue(const std::string& key, const std::string& name,
                                         const char* type) const;
    bool writeValue(const std::string& key, const std::string& name, const char* type,
                    const std::string& data) const;

    std::string registry_;  // "<root>/registry"
};

}  // namespace sentrim::platform
