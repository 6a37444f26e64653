// Where the root lies: the environment variable, read anew on every call, with a default, and the
// paths built below it; and the directory maker the other stand-ins rely on.
#include "sentrim/platform/root.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "temporary_root.h"

namespace sentrim::platform {
namespace {

using test_support::TemporaryRoot;

// Restores the variable as it was when the test began.
class RootTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const char* value = std::getenv(kRootVariable)) {
            saved_ = value;
        }
    }
    void TearDown() override {
        if (saved_) {
            ::setenv(kRootVariable, saved_->c_str(), 1);
        } else {
            ::unsetenv(kRootVariable);
        }
    }

    std::optional<std::string> saved_;
};

TEST_F(RootTest, FollowsTheVariable) {
    struct Case {
        const char* value;  // null: unset
        std::string expected;
    };
    const Case cases[] = {
        {nullptr, kDefaultRoot},
        {"", kDefaultRoot},
        {"/srv/board", "/srv/board"},
        {"/srv/board/", "/srv/board"},
        {"/srv/board///", "/srv/board"},
        {"relative/board/", "relative/board"},
        {"/", "/"},
        {"//", "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        if (c.value) {
            ::setenv(kRootVariable, c.value, 1);
        } else {
            ::unsetenv(kRootVariable);
        }
        EXPECT_EQ(rootDirectory(), c.expected);
    }
}

TEST_F(RootTest, PathsAreBuiltBelowTheCurrentRoot) {
    ::setenv(kRootVariable, "/a/", 1);
    EXPECT_EQ(devicePath("KBIODD"), "/a/dev/KBIODD");
    EXPECT_EQ(runPath("firmware.lock"), "/a/run/firmware.lock");
    EXPECT_EQ(registryDirectory(), "/a/registry");
    // The variable is read again on every call.
    ::setenv(kRootVariable, "/b", 1);
    EXPECT_EQ(devicePath("DUZI1"), "/b/dev/DUZI1");
    EXPECT_EQ(runPath("x"), "/b/run/x");
    EXPECT_EQ(registryDirectory(), "/b/registry");
}

bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST_F(RootTest, MakeDirectoriesCreatesMissingParents) {
    TemporaryRoot temporary;
    ASSERT_FALSE(temporary.path().empty());
    const std::string deep = temporary.path() + "/one/two/three";
    EXPECT_TRUE(makeDirectories(deep));
    EXPECT_TRUE(isDirectory(deep));
    EXPECT_TRUE(makeDirectories(deep));  // already there
    EXPECT_TRUE(makeDirectories(temporary.path() + "/one/two/"));

    std::ofstream(temporary.path() + "/file") << "x";
    EXPECT_FALSE(makeDirectories(temporary.path() + "/file"));
    EXPECT_FALSE(makeDirectories(temporary.path() + "/file/below"));
    EXPECT_FALSE(makeDirectories(""));
}

}  // namespace
}  // namespace sentrim::platform
