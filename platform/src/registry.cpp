#include "sentrim/platform/registry.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <fstream>

#include "sentrim/platform/root.h"

namespace sentrim::platform {

namespace {

constexpr const char* kDwordType = "REG_DWORD";
constexpr const char* kStringType = "REG_SZ";

bool validComponent(const std::string& component) {
    return !component.empty() && component != "." && component != ".." &&
           component.find('/') == std::string::npos && component.find('\0') == std::string::npos;
}

}  // namespace

Registry::Registry() : Registry(rootDirectory()) {}

Registry::Registry(const std::string& root) : top_(root + "/registry/HKEY_LOCAL_MACHINE") {}

std::optional<std::string> Registry::keyDirectory(const std::string& key) const {
    // Every component counts, the ones before a leading separator and after a trailing one too,
    // so "A\\" and "" are refused as having an empty component.
    std::string path = top_;
    size_t begin = 0;
    for (;;) {
        const size_t end = key.find('\\', begin);
        const std::string component =
            key.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        if (!validComponent(component)) {
            return std::nullopt;
        }
        path += '/';
        path += component;
        if (end == std::string::npos) {
            return path;
        }
        begin = end + 1;
    }
}

std::optional<std::string> Registry::valueFile(const std::string& key,
                                               const std::string& name) const {
    const std::optional<std::string> directory = keyDirectory(key);
    if (!directory || !validComponent(name) || name.find('\\') != std::string::npos) {
        return std::nullopt;
    }
    return *directory + "/" + name;
}

bool Registry::valueExists(const std::string& key, const std::string& name) const {
    const std::optional<std::string> file = valueFile(key, name);
    struct stat st {};
    return file && ::lstat(file->c_str(), &st) == 0;
}

bool Registry::keyExists(const std::string& key) const {
    const std::optional<std::string> directory = keyDirectory(key);
    struct stat st {};
    return directory && ::stat(directory->c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Registry::createKey(const std::string& key) const {
    const std::optional<std::string> directory = keyDirectory(key);
    return directory && makeDirectories(*directory);
}

std::optional<std::string> Registry::readValue(const std::string& key, const std::string& name,
                                               const char* type) const {
    const std::optional<std::string> file = valueFile(key, name);
    if (!file) {
        return std::nullopt;
    }
    std::ifstream in(*file);
    std::string storedType;
    std::string data;
    if (!std::getline(in, storedType) || storedType != type) {
        return std::nullopt;
    }
    std::getline(in, data);
    return data;
}

bool Registry::writeValue(const std::string& key, const std::string& name, const char* type,
                          const std::string& data) const {
    const std::optional<std::string> file = valueFile(key, name);
    if (!file || data.find('\n') != std::string::npos || !createKey(key)) {
        return false;
    }
    // Written to a temporary file and renamed, so a reader never sees half a value. The name is
    // unique per process and per write, so that writers on other threads never share it.
    static std::atomic<uint64_t> writes{0};
    const std::string temporary =
        *file + ".tmp" + std::to_string(::getpid()) + "." + std::to_string(++writes);
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << type << '\n' << data << '\n';
        if (!out.flush()) {
            ::unlink(temporary.c_str());
            return false;
        }
    }
    if (::rename(temporary.c_str(), file->c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

std::optional<uint32_t> Registry::readDword(const std::string& key, const std::string& name) const {
    const std::optional<std::string> data = readValue(key, name, kDwordType);
    if (!data) {
        return std::nullopt;
    }
    uint32_t value = 0;
    const auto [end, error] = std::from_chars(data->data(), data->data() + data->size(), value);
    if (error != std::errc() || end != data->data() + data->size()) {
        return std::nullopt;
    }
    return value;
}

bool Registry::writeDword(const std::string& key, const std::string& name, uint32_t value) const {
    return writeValue(key, name, kDwordType, std::to_string(value));
}

std::optional<std::string> Registry::readString(const std::string& key,
                                                const std::string& name) const {
    return readValue(key, name, kStringType);
}

bool Registry::writeString(const std::string& key, const std::string& name,
                           const std::string& value) const {
    return writeValue(key, name, kStringType, value);
}

}  // namespace sentrim::platform
