// Replays the saved inputs of one fuzz target as an ordinary test: every file in the target's
// corpus directory (SENTRIM_FUZZ_CORPUS_DIR) goes through LLVMFuzzerTestOneInput once. A broken
// invariant aborts the process; the file being replayed is printed first, so the failure names it.
// The test suite is named after the target (SENTRIM_FUZZ_REPLAY_SUITE).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> corpusFiles() {
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(SENTRIM_FUZZ_CORPUS_DIR)) {
        if (entry.is_regular_file()) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

TEST(SENTRIM_FUZZ_REPLAY_SUITE, EveryInputPasses) {
    const std::vector<fs::path> files = corpusFiles();
    ASSERT_FALSE(files.empty()) << "no inputs in " << SENTRIM_FUZZ_CORPUS_DIR;
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.string());
        std::ifstream in(file, std::ios::binary);
        ASSERT_TRUE(in) << "cannot open " << file;
        const std::vector<char> content{std::istreambuf_iterator<char>(in),
                                        std::istreambuf_iterator<char>()};
        // A buffer of exactly the input's size, as libFuzzer hands over, so that the sanitizer
        // builds catch a read past its end.
        const auto bytes = std::make_unique<uint8_t[]>(content.size());
        std::copy(content.begin(), content.end(), bytes.get());
        std::fprintf(stderr, "replaying %s (%zu bytes)\n", file.c_str(), content.size());
        EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.get(), content.size()), 0);
    }
}

}  // namespace
