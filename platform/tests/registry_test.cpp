// The registry stand-in: typed values round-trip, mismatched or damaged values read as absent,
// and no key or value name can reach a file outside the registry directory.
#include "sentrim/platform/registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sentrim/platform/root.h"
#include "temporary_root.h"

namespace sentrim::platform {
namespace {

namespace fs = std::filesystem;
using test_support::TemporaryRoot;

// Exercises the registry both through its own calls and by looking at the files it leaves. Keys
// are directories and values are files below the top directory, so the tests can plant damaged
// files and links, or count entries to find something written in the wrong place. The fixture
// points the root variable at a temporary directory and only then makes the registry, which keeps
// the root it was made with. Failed calls return false or an empty optional, and some tests also
// check errno to tell a missing key from a refused path.
constexpr const char* kKey = "SOFTWARE\\Sentrim\\Watchdog";
constexpr const char* kName = "WatchDogTimeValue";

class RegistryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(temporary_.path().empty());
        // The root sits one level down, so that a key escaping upwards would land in a directory
        // this test owns and can inspect.
        ::setenv(kRootVariable, (temporary_.path() + "/board").c_str(), 1);
        // The registry is held in an optional so that it can be made here, after the variable is
        // set. A plain member would be constructed before SetUp() ran and would take the wrong
        // root.
        registry_.emplace();
        top_ = temporary_.path() + "/board/registry/HKEY_LOCAL_MACHINE";
    }

    // Everything below the temporary directory that is neither on the way to the registry's
    // top directory nor inside it.
    std::vector<std::string> strayFiles() const {
        std::vector<std::string> stray;
        for (const auto& entry : fs::recursive_directory_iterator(temporary_.path())) {
            const std::string path = entry.path().string();
            const bool inside = path.rfind(top_, 0) == 0;
            // The added slash makes this match whole directory names only: the board directory is
            // on the way, but a sibling named "boar" is not.
            const bool onTheWay = top_.rfind(path + "/", 0) == 0;
            if (!inside && !onTheWay) {
                stray.push_back(path);
            }
        }
        return stray;
    }

    // Puts a file in place behind the registry's back, so that a test can present contents the
    // registry would not write itself.
    void writeRaw(const std::string& relativePath, const std::string& content) const {
        fs::create_directories(fs::path(top_ + "/" + relativePath).parent_path());
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the registry reads the file.
        std::ofstream(top_ + "/" + relativePath) << content;
    }

    // Declared first and so destroyed last, after the registry whose files lie below it.
    TemporaryRoot temporary_;
    std::optional<Registry> registry_;
    std::string top_;
};

TEST_F(RegistryTest, DwordsRoundTrip) {
    // The last two values lie on either side of the signed range: 0xFFFFFFFF would not survive
    // being read as a signed 32-bit number.
    for (const uint32_t value : {0u, 1u, 15u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        SCOPED_TRACE(value);
        ASSERT_TRUE(registry_->writeDword(kKey, kName, value));
        EXPECT_EQ(registry_->readDword(kKey, kName), value);
    }
    EXPECT_TRUE(registry_->keyExists(kKey));
    // Writing the value also created the keys above it.
    EXPECT_TRUE(registry_->keyExists("SOFTWARE"));
    // The stored form: the type, then the value in decimal.
    std::ifstream stored(top_ + "/SOFTWARE/Sentrim/Watchdog/" + kName);
    const std::string content((std::istreambuf_iterator<char>(stored)),
                              std::istreambuf_iterator<char>());
    // The file holds the last value of the loop, 0xFFFFFFFF, and nothing of the four written
    // before it.
    EXPECT_EQ(content, "REG_DWORD\n4294967295\n");
}

TEST_F(RegistryTest, StringsRoundTrip) {
    // The empty string must come back as present but empty, not as absent, and outer blanks must
    // not be trimmed.
    for (const std::string value :
         {"", "x", "two words", " padded ", "C:\\Program Files\\Sentrim", "tab\there",
          "\xC3\xBC"
          "nicode"}) {
        SCOPED_TRACE(value);
        ASSERT_TRUE(registry_->writeString(kKey, "fnRegCheck", value));
        EXPECT_EQ(registry_->readString(kKey, "fnRegCheck"), value);
    }
}

TEST_F(RegistryTest, ValueOfTheOtherTypeReadsAsAbsent) {
    ASSERT_TRUE(registry_->writeDword(kKey, kName, 12));
    EXPECT_FALSE(registry_->readString(kKey, kName));
    // This text would parse as a number, so only the stored type can keep readDword() from
    // returning 12.
    ASSERT_TRUE(registry_->writeString(kKey, kName, "12"));
    EXPECT_FALSE(registry_->readDword(kKey, kName));
    EXPECT_EQ(registry_->readString(kKey, kName), "12");
    // Writing again with the first type replaces the value and its type.
    ASSERT_TRUE(registry_->writeDword(kKey, kName, 13));
    EXPECT_EQ(registry_->readDword(kKey, kName), 13u);
    EXPECT_FALSE(registry_->readString(kKey, kName));
}

TEST_F(RegistryTest, MissingKeysAndValuesReadAsAbsent) {
    EXPECT_FALSE(registry_->keyExists(kKey));
    EXPECT_FALSE(registry_->readDword(kKey, kName));
    EXPECT_FALSE(registry_->readString(kKey, kName));

    ASSERT_TRUE(registry_->createKey(kKey));
    EXPECT_TRUE(registry_->keyExists(kKey));
    EXPECT_TRUE(registry_->createKey(kKey));  // creating an existing key is fine
    EXPECT_FALSE(registry_->readDword(kKey, kName));
    // A subkey is not a value.
    EXPECT_FALSE(registry_->readDword("SOFTWARE\\Sentrim", "Watchdog"));
    EXPECT_FALSE(registry_->readString("SOFTWARE\\Sentrim", "Watchdog"));
}

TEST_F(RegistryTest, DamagedDwordsReadAsAbsent) {
    // The type line must match exactly, so a trailing blank or an extra letter spoils it. The
    // number must be plain digits: blanks, signs and 0x are refused even though strtoul can take
    // them, and 4294967296 is one more than 32 bits hold.
    const char* contents[] = {
        "",
        "REG_DWORD\n",
        "REG_DWORD\n\n",
        "REG_DWORD\nabc\n",
        "REG_DWORD\n12abc\n",
        "REG_DWORD\n 12\n",
        "REG_DWORD\n-1\n",
        "REG_DWORD\n+1\n",
        "REG_DWORD\n0x10\n",
        "REG_DWORD\n4294967296\n",
        "REG_DWORD \n1\n",
        "REG_DWORDS\n1\n",
    };
    for (const char* content : contents) {
        SCOPED_TRACE(content);
        writeRaw("Damaged/Value", content);
        EXPECT_FALSE(registry_->readDword("Damaged", "Value"));
    }
}

TEST_F(RegistryTest, UnsafeKeyPathsAreRefused) {
    // An existing key gives the paths with ".." a real directory to climb out of, and its value
    // shows whether a refused write got through.
    ASSERT_TRUE(registry_->writeDword("Legit", "V", 1));
    // From the top directory, "Legit\\..\\..\\..\\escaped" would end up in the board directory,
    // still below the temporary one, where strayFiles() finds it.
    const char* keys[] = {
        ".",
        "..",
        "\\",
        "Legit\\..",
        "Legit\\..\\..\\..\\escaped",
        "..\\..\\escaped",
        "Legit\\.\\Sub",
        "Legit\\\\Sub",
        "\\Legit",
        "Legit\\",
        "Legit\\Sub\\",
        "Legit/Sub",
        "../escaped",
        "Legit\\Sub/..\\Other",
        "/tmp",
    };
    for (const char* key : keys) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(registry_->createKey(key));
        EXPECT_FALSE(registry_->keyExists(key));
        // The value differs from the 1 stored above, so if "Legit\\" were quietly taken for
        // "Legit", the last check of this test would see 2.
        EXPECT_FALSE(registry_->writeDword(key, "V", 2));
        EXPECT_FALSE(registry_->writeString(key, "S", "s"));
        EXPECT_FALSE(registry_->readDword(key, "V"));
    }
    EXPECT_EQ(strayFiles(), std::vector<std::string>{});
    EXPECT_EQ(fs::directory_entry(top_ + "/Legit").is_directory(), true);
    // strayFiles() ignores whatever lies inside the top directory, so a key wrongly created there
    // shows only in this count.
    EXPECT_EQ(std::distance(fs::directory_iterator(top_), fs::directory_iterator()), 1);
    EXPECT_EQ(registry_->readDword("Legit", "V"), 1u);
}

TEST_F(RegistryTest, TheEmptyPathNamesTheTopKey) {
    // The empty path is valid, unlike a lone backslash, but the top directory does not exist until
    // something is first created in it. The error is therefore a missing key, not a refused path.
    EXPECT_FALSE(registry_->keyExists(""));
    EXPECT_EQ(errno, ENOENT);
    ASSERT_TRUE(registry_->createKey("SYSTEM"));
    EXPECT_TRUE(registry_->keyExists(""));
    EXPECT_EQ(registry_->subkeys(""), std::vector<std::string>{"SYSTEM"});
    ASSERT_TRUE(registry_->writeDword("", "V", 7));
    EXPECT_TRUE(fs::is_regular_file(top_ + "/V"));
}

TEST_F(RegistryTest, LinksInsideTheRegistryAreNotFollowed) {
    // A link to a directory outside, one to a key inside, and one to a value file: none of them
    // is a key, and nothing is read or written through them.
    const std::string outside = temporary_.path() + "/outside";
    fs::create_directories(outside + "/Sub");
    // The file outside is a well-formed value, so a read that followed the link would succeed with
    // 5 and be noticed.
    std::ofstream(outside + "/V") << "REG_DWORD\n5\n";
    ASSERT_TRUE(registry_->writeDword("Inside", "V", 1));
    fs::create_directory_symlink(outside, top_ + "/ToOutside");
    fs::create_directory_symlink(top_ + "/Inside", top_ + "/ToInside");
    fs::create_symlink(outside + "/V", top_ + "/Inside/LinkedValue");
    // The second path has the link in the middle, so every part of a path has to be checked and
    // not just the last.
    for (const char* key : {"ToOutside", "ToOutside\\Sub", "ToInside"}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(registry_->keyExists(key));
        EXPECT_FALSE(registry_->readDword(key, "V"));
        EXPECT_FALSE(registry_->writeDword(key, "W", 2));
        EXPECT_FALSE(registry_->subkeys(key));
    }
    EXPECT_FALSE(registry_->readDword("Inside", "LinkedValue"));
    EXPECT_EQ(registry_->subkeys(""), std::vector<std::string>{"Inside"});
    // Still only Sub and V: no W was written through the link.
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 2);
    // Replacing a value replaces a link in its place rather than writing through it.
    ASSERT_TRUE(registry_->writeDword("Inside", "LinkedValue", 3));
    EXPECT_FALSE(fs::is_symlink(top_ + "/Inside/LinkedValue"));
    std::ifstream kept(outside + "/V");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "REG_DWORD\n5\n");
}

TEST_F(RegistryTest, MultiStringsRoundTripAndRefuseEmptyOrBrokenStrings) {
    const std::vector<std::vector<std::string>> values = {
        {},
        {"PCI\\VEN_8086&DEV_10BD"},
        {"first", "second with spaces", "third"},
    };
    for (const auto& value : values) {
        SCOPED_TRACE(value.size());
        ASSERT_TRUE(registry_->writeMultiString(kKey, "M", value));
        // The empty list must read back as a present value with no strings, which differs from an
        // absent one.
        EXPECT_EQ(registry_->readMultiString(kKey, "M"), value);
    }
    EXPECT_FALSE(registry_->readString(kKey, "M"));
    for (const std::vector<std::string>& refused :
         std::vector<std::vector<std::string>>{{"a", ""}, {"line\nbreak"}}) {
        EXPECT_FALSE(registry_->writeMultiString(kKey, "M", refused));
        EXPECT_EQ(errno, EINVAL);
    }
    // The refused writes left the last list of the loop untouched.
    EXPECT_EQ(registry_->readMultiString(kKey, "M"),
              (std::vector<std::string>{"first", "second with spaces", "third"}));
}

TEST_F(RegistryTest, SubkeysListOnlyKeys) {
    // The keys are created in the opposite order to the one expected below, so the listing has to
    // be sorted.
    ASSERT_TRUE(registry_->createKey("Enum\\B"));
    ASSERT_TRUE(registry_->createKey("Enum\\A"));
    ASSERT_TRUE(registry_->writeString("Enum", "Value", "not a key"));
    // A backslash is legal in a file name here but separates keys in a path, so no path could name
    // this directory and it must not be listed.
    fs::create_directory(top_ + "/Enum/back\\slash");
    EXPECT_EQ(registry_->subkeys("Enum"), (std::vector<std::string>{"A", "B"}));
    // A key without subkeys gives an empty list, while a missing key gives no list at all.
    EXPECT_EQ(registry_->subkeys("Enum\\A"), std::vector<std::string>{});
    EXPECT_FALSE(registry_->subkeys("Missing"));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(registry_->subkeys("Enum\\Value"));
    // This would resolve to an existing key, yet it is refused for its form, with EINVAL instead
    // of ENOENT.
    EXPECT_FALSE(registry_->subkeys("Enum\\..\\Enum"));
    EXPECT_EQ(errno, EINVAL);
}

TEST_F(RegistryTest, UnsafeValueNamesAreRefused) {
    ASSERT_TRUE(registry_->createKey("Legit"));
    // The empty name is refused here, although an empty key path is valid.
    for (const char* name : {"", ".", "..", "a/b", "a\\b", "..\\..\\escaped", "../escaped"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(registry_->writeDword("Legit", name, 1));
        EXPECT_FALSE(registry_->writeString("Legit", name, "s"));
        EXPECT_FALSE(registry_->readDword("Legit", name));
        EXPECT_FALSE(registry_->readString("Legit", name));
    }
    EXPECT_EQ(strayFiles(), std::vector<std::string>{});
    // Looks inside the key as well, since a file literally named "a\\b" would be no stray file.
    EXPECT_EQ(std::distance(fs::directory_iterator(top_ + "/Legit"), fs::directory_iterator()), 0);
}

TEST_F(RegistryTest, StringWithALineBreakIsRefusedAndLeavesTheOldValue) {
    ASSERT_TRUE(registry_->writeString(kKey, "S", "before"));
    EXPECT_FALSE(registry_->writeString(kKey, "S", "first\nsecond"));
    EXPECT_EQ(registry_->readString(kKey, "S"), "before");
}

TEST_F(RegistryTest, KeysAndValuesDoNotTakeEachOthersNames) {
    ASSERT_TRUE(registry_->createKey("K\\Sub"));
    // The name already belongs to a directory, so the write must fail and leave the key as it was.
    EXPECT_FALSE(registry_->writeDword("K", "Sub", 1));
    EXPECT_TRUE(registry_->keyExists("K\\Sub"));

    ASSERT_TRUE(registry_->writeDword("K", "V", 1));
    EXPECT_FALSE(registry_->createKey("K\\V"));
    // A value cannot serve as a step in a key path either.
    EXPECT_FALSE(registry_->writeDword("K\\V", "X", 1));
    EXPECT_EQ(registry_->readDword("K", "V"), 1u);
}

TEST_F(RegistryTest, UsesTheRootItWasMadeWith) {
    const std::string otherRoot = temporary_.path() + "/other";
    ::setenv(kRootVariable, otherRoot.c_str(), 1);
    ASSERT_TRUE(registry_->writeDword(kKey, kName, 3));
    EXPECT_FALSE(fs::exists(otherRoot));
    // A registry made now takes the new root, where nothing has been written, while the older one
    // still finds its value.
    EXPECT_EQ(Registry().readDword(kKey, kName), std::nullopt);
    EXPECT_EQ(registry_->readDword(kKey, kName), 3u);
}

TEST_F(RegistryTest, ConcurrentWritersOfOneValueEachWriteAWholeValue) {
    // Writers in one process race for the same value; every write must succeed, and a reader
    // must only ever see one writer's value, never a mixture or a truncated one.
    constexpr int kWriters = 4;
    constexpr int kRounds = 50;
    // Each writer repeats its own letter 2000 times, so a value mixed from two writers or cut
    // short matches no member of this set.
    std::set<std::string> written;
    for (int w = 0; w < kWriters; ++w) {
        written.insert(std::string(2000, static_cast<char>('a' + w)));
    }
    // The value exists before the threads start, so the reader has something to read from its
    // first round.
    ASSERT_TRUE(registry_->writeString(kKey, "S", *written.begin()));

    std::atomic<int> failedWrites{0};
    std::atomic<int> badReads{0};
    std::atomic<bool> writing{true};
    std::thread reader([&] {
        while (writing) {
            const std::optional<std::string> seen = registry_->readString(kKey, "S");
            // Only a value that was read and matches no writer counts as bad; an absent one is let
            // pass.
            if (seen && written.count(*seen) == 0) {
                ++badReads;
            }
        }
    });
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        // The writer's number is captured by value because the loop goes on changing it. The
        // counters are captured by reference and outlive the threads, which are joined below.
        writers.emplace_back([&, w] {
            const std::string value(2000, static_cast<char>('a' + w));
            for (int round = 0; round < kRounds; ++round) {
                if (!registry_->writeString(kKey, "S", value)) {
                    ++failedWrites;
                }
            }
        });
    }
    for (std::thread& writer : writers) {
        writer.join();
    }
    // The flag is cleared only after all writers are done, so the reader runs throughout the race,
    // and before the reader is joined, or that join would never return.
    writing = false;
    reader.join();

    EXPECT_EQ(failedWrites, 0);
    EXPECT_EQ(badReads, 0);
    const std::optional<std::string> last = registry_->readString(kKey, "S");
    ASSERT_TRUE(last);
    EXPECT_EQ(written.count(*last), 1u);
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(top_ + "/SOFTWARE/Sentrim/Watchdog"),
                            fs::directory_iterator()),
              1);
}

}  // namespace
}  // namespace sentrim::platform
