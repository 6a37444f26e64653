/*
 * Turns the text of an INF file into sections of keys and values, and answers lookups on them.
 * Reading checks that the path is a regular file and hands its bytes to the parser, which strips
 * comments, joins continued lines and splits each one outside quotes. Lines are stored with their
 * %name% tokens untouched; the tokens are replaced in the copies that lookups return, so [Strings]
 * may stand anywhere in the file. Section names and string keys are stored in lower case, and
 * lookups must fold theirs the same way.
 */
#include "inf_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "sentrim/platform/safe_files.h"
#include "sentrim/platform/unique_descriptor.h"

namespace sentrim::devfit {

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
// The carriage return is here so that files with CRLF line ends parse like those with LF; the line
// feed is not, as lines are already split at it.
constexpr std::string_view kWhitespace = " \t\r\f\v";

// Folds ASCII only and ignores the locale, so bytes of UTF-8 sequences pass unchanged.
char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string_view trimmed(std::string_view text) {
    const size_t begin = text.find_first_not_of(kWhitespace);
    if (begin == std::string_view::npos) {
        return {};
    }
    return text.substr(begin, text.find_last_not_of(kWhitespace) - begin + 1);
}

// One physical line without its comment and surrounding blanks; nullopt for an unclosed quote.
std::optional<std::string_view> withoutComment(std::string_view line) {
    // A doubled quote flips this twice and so leaves the state as it was. The state starts afresh
    // on each physical line, so a quoted value cannot run over a continuation.
    bool quoted = false;
    size_t end = 0;
    for (; end < line.size(); ++end) {
        if (line[end] == '"') {
            quoted = !quoted;
        } else if (line[end] == ';' && !quoted) {
            break;
        }
    }
    if (quoted) {
        return std::nullopt;
    }
    return trimmed(line.substr(0, end));
}

// The pieces of `text` between the separators that stand outside quotes.
std::vector<std::string_view> splitOutsideQuotes(std::string_view text, char separator,
                                                 size_t maxPieces) {
    std::vector<std::string_view> pieces;
    bool quoted = false;
    size_t begin = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"') {
            // Once `maxPieces` - 1 pieces are cut, later separators stay in the last piece: "Key =
            // a = b" cut at '=' with a limit of 2 gives "Key " and " a = b".
            quoted = !quoted;
        } else if (text[i] == separator && !quoted && pieces.size() + 1 < maxPieces) {
            pieces.push_back(text.substr(begin, i - begin));
            begin = i + 1;
        }
    }
    // The rest is added even when empty, so the result has at least one piece and back() or
    // front() on it is valid.
    pieces.push_back(text.substr(begin));
    return pieces;
}

// A field with its blanks trimmed and its quotes taken away ("" inside quotes is one quote).
std::string fieldText(std::string_view field) {
    // Blanks are trimmed while the quotes are still there, so blanks inside quotes survive.
    field = trimmed(field);
    std::string out;
    bool quoted = false;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '"') {
            // Traced on "say ""hi""": the first quote opens, each doubled one adds a quote and
            // skips its partner, and the last closes, giving say "hi".
            out += field[i];
        } else if (quoted && i + 1 < field.size() && field[i + 1] == '"') {
            out += '"';
            ++i;
        } else {
            quoted = !quoted;
        }
    }
    return out;
}

InfLine entry(std::string_view text) {
    InfLine line;
    // The pieces are views into `text`; fieldText copies them, so the line stays valid after the
    // caller clears its buffer.
    const std::vector<std::string_view> sides = splitOutsideQuotes(text, '=', 2);
    std::string_view values = sides.back();
    if (sides.size() == 2) {
        line.key = fieldText(sides.front());
    }
    for (const std::string_view value : splitOutsideQuotes(values, ',', SIZE_MAX)) {
        line.values.push_back(fieldText(value));
    }
    return line;
}

bool knownSignature(std::string_view signature) {
    // The table may be in lower case because sameText folds both sides.
    for (const std::string_view known : {"$windows nt$", "$chicago$", "$windows 95$"}) {
        if (sameText(signature, known)) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), lower);
    return out;
}

bool sameText(std::string_view a, std::string_view b) {
    // The size test comes first because std::equal reads as many characters of `b` as `a` has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return lower(x) == lower(y); });
}

std::optional<InfFile> InfFile::parse(std::string_view text, int& error) {
    // Set ahead so that each plain refusal below reports EBADMSG; only the size check and success
    // change it.
    error = EBADMSG;
    if (text.size() > kMaxInfFileSize) {
        error = EFBIG;
        return std::nullopt;
    }
    if (text.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    if (text.substr(0, kUtf8Mark.size()) == kUtf8Mark) {
        text.remove_prefix(kUtf8Mark.size());
    }
    InfFile file;
    std::vector<InfLine>* current = nullptr;
    std::string logical;
    size_t begin = 0;
    while (begin < text.size()) {
        // A last line without a line feed ends at the end of the text.
        const size_t end = std::min(text.find('\n', begin), text.size());
        const std::optional<std::string_view> cleaned =
            withoutComment(text.substr(begin, end - begin));
        begin = end + 1;
        if (!cleaned) {
            return std::nullopt;
        }
        logical += *cleaned;
        // The length counts the joined line, without comments, so continuations cannot get round
        // the limit.
        if (logical.size() > kMaxInfLineLength) {
            return std::nullopt;
        }
        // The test follows comment removal, so a '\' before a comment also continues the line. On
        // the last line there is nothing to join, and the '\' stays as text.
        if (!logical.empty() && logical.back() == '\\' && begin < text.size()) {
            logical.pop_back();  // continued on the next line
            continue;
        }
        const std::string_view line = trimmed(logical);
        if (line.empty()) {
            logical.clear();
            continue;
        }
        if (line.front() == '[') {
            const size_t close = line.find(']');
            const std::string_view name = close == std::string_view::npos
                                              ? std::string_view()
                                              : trimmed(line.substr(1, close - 1));
            if (name.empty()) {
                return std::nullopt;
            }
            // Naming a section creates it even if no line follows, and a repeated name returns to
            // the same list. The pointer stays good as sections are added, since a std::map does
            // not move its elements.
            current = &file.sections_[lowered(name)];
        } else if (current == nullptr) {
            return std::nullopt;
        } else {
            current->push_back(entry(line));
        }
        logical.clear();
    }
    // section() runs once, while the string table is still empty, so a %name% inside [Strings] is
    // not expanded. emplace keeps the first of two equal keys.
    for (const InfLine& line : file.section("Strings")) {
        if (!line.key.empty() && !line.values.empty()) {
            file.strings_.emplace(lowered(line.key), line.values.front());
        }
    }
    // Checked after the string table is filled, so the Signature may itself be given as a token.
    if (!file.hasSection("Version") || !knownSignature(file.value("Version", "Signature"))) {
        return std::nullopt;
    }
    error = 0;
    return file;
}

std::optional<InfFile> InfFile::read(const std::string& path) {
    const platform::UniqueDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        return std::nullopt;
    }
    struct stat st {};
    // Asks about the open descriptor rather than the path, so the type checked is that of the file
    // then read.
    if (::fstat(fd.get(), &st) != 0) {
        return std::nullopt;
    }
    // Opened without waiting, so that a pipe in its place cannot hold the caller up.
    if (!S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return std::nullopt;
    }
    // No more than one byte past the limit is read, whatever the file's size says.
    const std::optional<std::string> text = platform::readAtMost(fd.get(), kMaxInfFileSize);
    if (!text) {
        return std::nullopt;
    }
    int error = 0;
    std::optional<InfFile> file = parse(*text, error);
    // Also sets errno to 0 when parsing succeeded.
    errno = error;
    return file;
}

// Null means the section is absent; a section without lines gives an empty list. The pointer is
// into this object and lives no longer than it.
const std::vector<InfLine>* InfFile::find(std::string_view name) const {
    const auto it = sections_.find(lowered(name));
    return it == sections_.end() ? nullptr : &it->second;
}

bool InfFile::hasSection(std::string_view name) const {
    return find(name) != nullptr;
}

std::string InfFile::substitute(const std::string& text) const {
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        const size_t open = text.find('%', at);
        const size_t close = open == std::string::npos ? open : text.find('%', open + 1);
        // Without a closing '%' the rest is copied as it stands.
        if (close == std::string::npos) {
            out.append(text, at, std::string::npos);
            break;
        }
        out.append(text, at, open - at);
        const std::string name = text.substr(open + 1, close - open - 1);
        // In "100%%" the name between the two signs is empty, so they become one '%'. Replaced
        // text is not scanned again, so a string's value cannot bring in further tokens.
        if (name.empty()) {
            out += '%';
        } else if (const auto it = strings_.find(lowered(name)); it != strings_.end()) {
            out += it->second;
        } else {
            out.append(text, open, close - open + 1);
        }
        at = close + 1;
    }
    return out;
}

std::vector<InfLine> InfFile::section(std::string_view name) const {
    const std::vector<InfLine>* lines = find(name);
    if (lines == nullptr) {
        return {};
    }
    std::vector<InfLine> out = *lines;
    for (InfLine& line : out) {
        line.key = substitute(line.key);
        for (std::string& value : line.values) {
            value = substitute(value);
        }
    }
    return out;
}

std::vector<std::string> InfFile::values(std::string_view section, std::string_view key) const {
    const std::vector<InfLine>* lines = find(section);
    if (lines == nullptr) {
        return {};
    }
    for (const InfLine& line : *lines) {
        // The key is compared as the file writes it, before any token in it is replaced, unlike
        // the keys that section() returns.
        if (sameText(line.key, key)) {
            std::vector<std::string> out;
            for (const std::string& value : line.values) {
                out.push_back(substitute(value));
            }
            return out;
        }
    }
    return {};
}

std::string InfFile::value(std::string_view section, std::string_view key) const {
    const std::vector<std::string> all = values(section, key);
    return all.empty() ? std::string() : all.front();
}

}  // namespace sentrim::devfit
