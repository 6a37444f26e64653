// The registry stand-in: keys are directories below "<root>/registry/HKEY_LOCAL_MACHINE", values
// are files in them. A value file holds its type on the first line ("REG_DWORD" or "REG_SZ") and
// its data on the second (a DWORD in decimal). Key paths use backslashes as separators, as the
// callers write them; a path with an empty, "." or ".." component, or a '/' in a component, is
// refused, so no key can name a file outside the registry directory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace sentrim::platform {

class Registry {
  public:
    // The registry of the current root (read when the object is made).
    Registry();
    // The registry of the root directory `root`.
    explicit Registry(const std::string& root);

    bool keyExists(const std::string& key) const;
    bool createKey(const std::string& key) const;

    // True when the value exists (of any type); false also for a key or name that is refused.
    bool valueExists(const std::string& key, const std::string& name) const;

    std::optional<uint32_t> readDword(const std::string& key, const std::string& name) const;
    bool writeDword(const std::string& key, const std::string& name, uint32_t value) const;

    std::optional<std::string> readString(const std::string& key, const std::string& name) const;
    bool writeString(const std::string& key, const std::string& name,
                     const std::string& value) const;

  private:
    std::optional<std::string> keyDirectory(const std::string& key) const;
    std::optional<std::string> valueFile(const std::string& key, const std::string& name) const;
    std::optional<std::string> readValue(const std::string& key, const std::string& name,
                                         const char* type) const;
    bool writeValue(const std::string& key, const std::string& name, const char* type,
                    const std::string& data) const;

    std::string top_;
};

}  // namespace sentrim::platform
