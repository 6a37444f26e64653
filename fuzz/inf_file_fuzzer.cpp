// Fuzzes the driver installation helper's INF reader and its lookup of a driver for a hardware
// identifier with arbitrary files.
//
// Input: one byte n, then n bytes of hardware identifier, then the file's text.
//
// Checked: the reader accepts or refuses with EBADMSG (EFBIG above the size limit) and never
// accepts text with a NUL byte; an accepted file has its [Version] signature, and no key or value
// it hands out holds a line break or a NUL; the lookup answers a driver node exactly when it
// reports no error, refuses only with ENODATA or EBADMSG, and a node it answers names the
// identifier it was asked for and an install section the file has.
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "driver_package.h"
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "inf_file.h"

namespace {

using sentrim::devfit::InfFile;
using sentrim::devfit::InfLine;

bool plain(std::string_view text) {
    return text.find('\n') == std::string_view::npos && text.find('\0') == std::string_view::npos;
}

void checkLines(const InfFile& file, std::string_view section) {
    for (const InfLine& line : file.section(section)) {
        FUZZ_CHECK(plain(line.key));
        for (const std::string& value : line.values) {
            FUZZ_CHECK(plain(value));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    sentrim::fuzz::FuzzInput input(data, size);
    const auto id = input.bytes(input.byte());
    const std::string hardwareId(id.begin(), id.end());
    const auto rest = input.rest();
    const std::string text(rest.begin(), rest.end());

    int error = -1;
    const std::optional<InfFile> file = InfFile::parse(text, error);
    if (!file) {
        FUZZ_CHECK(error == (text.size() > sentrim::devfit::kMaxInfFileSize ? EFBIG : EBADMSG));
        return 0;
    }
    FUZZ_CHECK(error == 0);
    FUZZ_CHECK(text.find('\0') == std::string::npos);
    FUZZ_CHECK(file->hasSection("Version"));
    FUZZ_CHECK(!file->value("Version", "Signature").empty());
    checkLines(*file, "Version");
    checkLines(*file, "Manufacturer");
    checkLines(*file, "Strings");

    error = -1;
    const std::optional<sentrim::devfit::DriverNode> node =
        sentrim::devfit::findDriverNode(*file, hardwareId, error);
    if (!node) {
        FUZZ_CHECK(error == ENODATA || error == EBADMSG);
        return 0;
    }
    FUZZ_CHECK(error == 0);
    FUZZ_CHECK(sentrim::devfit::sameText(node->matchingId, hardwareId));
    FUZZ_CHECK(!node->installSection.empty() && file->hasSection(node->installSection));
    FUZZ_CHECK(plain(node->service) && plain(node->description) && plain(node->manufacturer));
    return 0;
}
