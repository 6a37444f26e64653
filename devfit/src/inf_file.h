// A driver information (INF) file read into its sections and lines, with the file's own rules:
//
//   - sections start with "[name]"; names are compared without regard to case, and a section
//     that appears twice is one section with the lines of both;
//   - a line is "key = value, value, ..." or just "value, value, ..."; a ';' outside quotes starts
//     a comment; a '\' at the end of a line continues it on the next one; a value in double
//     quotes keeps its commas, semicolons and spaces, and "" inside quotes is one quote;
//   - %name% stands for the value of name in the [Strings] section (%% for a '%'); a name that
//     section does not define is left as it stands.
//
// The parser takes what it is given as untrusted bytes: it reads at most kMaxInfFileSize bytes
// and kMaxInfLineLength per line, and refuses (EBADMSG) a file with a NUL byte, a line outside
// every section, an unclosed section name or quote, an over-long line, or without a [Version]
// section whose Signature is "$Windows NT$", "$Chicago$" or "$Windows 95$".
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sentrim::devfit {

inline constexpr size_t kMaxInfFileSize = 1 << 20;
inline constexpr size_t kMaxInfLineLength = 4096;

struct InfLine {
    std::string key;  // empty for a line without '='
    std::vector<std::string> values;
};

class InfFile {
  public:
    // The file's sections from its text; nullopt with `error` set to an errno value (EBADMSG, or
    // EFBIG for text over kMaxInfFileSize) when it is not an INF file.
    static std::optional<InfFile> parse(std::string_view text, int& error);

    // Reads and parses the file at `path`; nullopt with errno set (the open's or read's own
    // error, EISDIR for something that is not a regular file, or parse()'s).
    static std::optional<InfFile> read(const std::string& path);

    bool hasSection(std::string_view name) const;
    // The lines of a section (none when it is absent), their %name% tokens replaced.
    std::vector<InfLine> section(std::string_view name) const;
    // The values of the first line with this key in the section, tokens replaced; none when
    // there is no such line.
    std::vector<std::string> values(std::string_view section, std::string_view key) const;
    // The first of them; empty when there is none.
    std::string value(std::string_view section, std::string_view key) const;

  private:
    const std::vector<InfLine>* find(std::string_view name) const;
    std::string substitute(const std::string& text) const;

    std::map<std::string, std::vector<InfLine>> sections_;  // by lower-case name
    std::map<std::string, std::string> strings_;            // [Strings], by lower-case key
};

// Compares two texts without regard to ASCII case, as INF names and hardware IDs are compared.
bool sameText(std::string_view a, std::string_view b);
// The text with ASCII letters in lower case.
std::string lowered(std::string_view text);

}  // namespace sentrim::devfit
