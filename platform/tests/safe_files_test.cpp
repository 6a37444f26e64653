// Files in shared places: trusted directories, files opened without following links, atomic
// replacement through an exclusive temporary file, and descriptors passed over a socket.
#include "sentrim/platform/safe_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sentrim/platform/unix_socket.h"
#include "temporary_directory.h"

namespace sentrim::platform {
namespace {

// A file that cannot be opened reads as an empty string, so the tests compare against text that is
// not empty and a missing file cannot pass.
std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeText(const std::string& path, const std::string& text) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // text is in the file before the caller goes on. An existing file is truncated first.
    std::ofstream(path) << text;
}

std::vector<std::string> namesIn(const std::string& directory) {
    std::vector<std::string> names;
    // A directory that cannot be opened gives an empty list, which no caller here expects. The
    // names come in whatever order readdir gives, so callers sort before they compare.
    if (DIR* dir = ::opendir(directory.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        ::closedir(dir);
    }
    return names;
}

class SafeFilesTest : public ::testing::Test {
  protected:
    // A fatal failure here keeps the test body from running. With an empty path, at("d") would be
    // "/d" and the tests would work in the root of the file system.
    void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }
    std::string at(const std::string& name) const { return dir_.path() + "/" + name; }

    sentrim::testing::TemporaryDirectory dir_{"sentrim-safe"};
};

TEST_F(SafeFilesTest, TrustsOnlyRealDirectoriesThatOthersCannotWrite) {
    ASSERT_EQ(::mkdir(at("d").c_str(), 0700), 0);
    ASSERT_EQ(::symlink(at("d").c_str(), at("link").c_str()), 0);
    writeText(at("file"), "x");
    struct Case {
        const char* name;
        mode_t mode;  // applied to "d" first; 0 leaves it alone
        const char* path;
        bool trusted;
    } const cases[] = {
        {"private", 0700, "d", true},
        {"readable by all", 0755, "d", true},
        {"group-writable", 0770, "d", false},
        {"world-writable", 0777, "d", false},
        {"world-writable but sticky", 01777, "d", true},
        {"a link to a trusted directory", 0700, "link", false},
        {"a regular file", 0, "file", false},
        {"missing", 0, "missing", false},
    };
    // The rows run in order and share "d", so a mode set by one row lasts until another sets it.
    // The link row sets 0700 again, so that its refusal can only come from the link and not from
    // the mode of the directory behind it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.mode != 0) {
            // The mode is set with chmod because mkdir filters its mode through the umask: under
            // the usual 022, asking for 0777 would give 0755 and the row would test the wrong
            // thing.
            ASSERT_EQ(::chmod(at("d").c_str(), c.mode), 0);
        }
        std::string problem;
        EXPECT_EQ(checkTrustedDirectory(at(c.path), problem), c.trusted);
        // A message must be present exactly when the directory is refused. The string is new in
        // each pass, so text from an earlier row cannot satisfy this.
        EXPECT_EQ(problem.empty(), c.trusted) << problem;
        if (!c.trusted) {
            EXPECT_NE(problem.find(at(c.path)), std::string::npos) << problem;
        }
    }
}

TEST_F(SafeFilesTest, PreparesMissingDirectoriesAndChecksThem) {
    std::string problem;
    EXPECT_TRUE(prepareTrustedDirectory(at("a/b/run"), problem)) << problem;
    // The second call finds the directory already there, now writable by all and without the
    // sticky bit. It must fail, which shows that existing directories are checked and not just
    // accepted.
    ASSERT_EQ(::chmod(at("a/b/run").c_str(), 0777), 0);
    EXPECT_FALSE(prepareTrustedDirectory(at("a/b/run"), problem));
}

mode_t modeOf(const std::string& path) {
    struct stat st {};
    // lstat reports on a link itself, not its target. The mask 07777 keeps the sticky bit, so
    // 01777 stays distinct from 0777. A path that cannot be examined gives 0, which matches none
    // of the modes expected here.
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST_F(SafeFilesTest, APrivateDirectoryIsMadeWhenMissingAndAnExistingOneIsLeftAsItIs) {
    std::string problem;
    EXPECT_TRUE(preparePrivateDirectory(at("a/b/state"), problem)) << problem;
    EXPECT_EQ(modeOf(at("a/b/state")), 0700u);

    // An existing folder keeps its mode, whatever it is, as long as it is trusted.
    ASSERT_EQ(::mkdir(at("shared").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(at("sticky").c_str(), 0700), 0);
    ASSERT_EQ(::chmod(at("sticky").c_str(), 01777), 0);
    ASSERT_EQ(::mkdir(at("open").c_str(), 0700), 0);
    ASSERT_EQ(::chmod(at("open").c_str(), 0777), 0);
    ASSERT_EQ(::mkdir(at("target").c_str(), 0755), 0);
    ASSERT_EQ(::symlink(at("target").c_str(), at("link").c_str()), 0);
    struct Case {
        const char* path;
        bool usable;
        mode_t modeAfter;  // of the path itself, or of the link's target
        const char* modeOf;
    } const cases[] = {
        {"shared", true, 0755, "shared"},
        {"sticky", true, 01777, "sticky"},
        {"open", false, 0777, "open"},
        {"link", false, 0755, "target"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The string is shared by all rows, so it is emptied first. Otherwise the message left by
        // "open" could make the "link" row pass without a message of its own.
        problem.clear();
        EXPECT_EQ(preparePrivateDirectory(at(c.path), problem), c.usable) << problem;
        EXPECT_EQ(problem.empty(), c.usable) << problem;
        // For "link" the mode is read from "target": a chmod through the link would turn its 0755
        // into 0700 and show up here.
        EXPECT_EQ(modeOf(at(c.modeOf)), c.modeAfter);
    }
}

TEST_F(SafeFilesTest, AFifoIsRefusedWithoutWaitingForAWriter) {
    ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
    std::string problem;
    // Opened the ordinary way, this would wait for a writer that never comes.
    EXPECT_EQ(openTrustedFile(at("fifo"), O_RDONLY, 0, problem), -1);
    // errno is part of the result, beside the message, and is checked straight after the call
    // because later library calls may overwrite it.
    EXPECT_EQ(errno, EINVAL);
    EXPECT_NE(problem.find("not a regular file"), std::string::npos) << problem;
}

TEST_F(SafeFilesTest, AnOpenedFileReadsAsUsualAfterTheNonBlockingOpen) {
    writeText(at("file"), "text");
    std::string problem;
    const int fd = openTrustedFile(at("file"), O_RDONLY, 0, problem);
    ASSERT_GE(fd, 0) << problem;
    // The flag belongs to the open file and would stay with the descriptor, so it must be cleared
    // before the caller gets it.
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    ::close(fd);
}

TEST_F(SafeFilesTest, StaleTemporariesOfAFileAreRemovedAndNothingElse) {
    const std::string state = at("board.state");
    writeText(state, "state");
    writeText(at("outside"), "precious");
    const std::vector<std::string> stale = {"board.state.0123456789abcdef.tmp",
                                            "board.state.ffffffffffffffff.tmp"};
    // Each name here misses the pattern in one respect. To be removed, a name must be the file's
    // own name, a dot, exactly 16 lowercase hexadecimal digits and ".tmp", with nothing after it.
    const std::vector<std::string> kept = {
        "board.state.0123456789abcde.tmp",   // 15 digits
        "board.state.0123456789ABCDEF.tmp",  // not the digits this library writes
        "board.state.tmp",
        "other.state.0123456789abcdef.tmp",
        "board.state.0123456789abcdef.tmp.x",
    };
    for (const std::string& name : stale) {
        writeText(at(name), "half");
    }
    for (const std::string& name : kept) {
        writeText(at(name), "keep");
    }
    // A link with a temporary's name is not followed; its target stays.
    ASSERT_EQ(::symlink(at("outside").c_str(), at("board.state.aaaaaaaaaaaaaaaa.tmp").c_str()), 0);

    // The count is 2, the regular files in `stale`. The link also matches the pattern but is
    // neither counted nor removed.
    EXPECT_EQ(removeStaleTemporaries(state), stale.size());
    std::vector<std::string> expected = kept;
    // Eight names must be left: the five in `kept`, the state file, the link's target and the
    // link. Comparing the whole directory also catches a removal that was not counted.
    expected.insert(expected.end(), {"board.state", "outside", "board.state.aaaaaaaaaaaaaaaa.tmp"});
    std::vector<std::string> left = namesIn(dir_.path());
    std::sort(left.begin(), left.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
    EXPECT_EQ(readText(at("outside")), "precious");
}

TEST_F(SafeFilesTest, OpensRegularFilesButNeverThroughALink) {
    writeText(at("target"), "secret");
    ASSERT_EQ(::symlink(at("target").c_str(), at("planted").c_str()), 0);
    ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
    std::string problem;

    const int fd = openTrustedFile(at("new"), O_RDWR | O_CREAT, 0600, problem);
    EXPECT_GE(fd, 0) << problem;
    // The caller did not ask for O_CLOEXEC, yet the descriptor must carry the flag, so that it
    // does not leak into programs started later.
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    ::close(fd);

    // O_TRUNC makes the mistake visible: had the link been followed, "target" would be empty and
    // the read below would not find "secret".
    EXPECT_EQ(openTrustedFile(at("planted"), O_RDWR | O_CREAT | O_TRUNC, 0600, problem), -1);
    EXPECT_EQ(errno, ELOOP);
    EXPECT_NE(problem.find("symbolic link"), std::string::npos) << problem;
    EXPECT_EQ(readText(at("target")), "secret");

    // On Linux, opening a FIFO for both reading and writing does not wait, so this covers the
    // check of the file's type apart from the question of blocking.
    EXPECT_EQ(openTrustedFile(at("fifo"), O_RDWR, 0600, problem), -1);
    EXPECT_NE(problem.find("not a regular file"), std::string::npos) << problem;
}

TEST_F(SafeFilesTest, RefusesAFileOfAnotherUser) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving a file to another user needs root";
    }
    writeText(at("foreign"), "x");
    ASSERT_EQ(::chown(at("foreign").c_str(), 12345, 12345), 0);
    std::string problem;
    EXPECT_EQ(openTrustedFile(at("foreign"), O_RDWR, 0600, problem), -1);
    EXPECT_EQ(errno, EPERM);
    // The message must name the owner's user id, so that whoever reads it can tell whose file it
    // is.
    EXPECT_NE(problem.find("12345"), std::string::npos) << problem;

    // Mode 0755 lets nobody but the owner write, so the mode alone would be accepted and only the
    // foreign owner can cause the refusal.
    ASSERT_EQ(::mkdir(at("theirs").c_str(), 0755), 0);
    ASSERT_EQ(::chown(at("theirs").c_str(), 12345, 12345), 0);
    EXPECT_FALSE(checkTrustedDirectory(at("theirs"), problem));
}

TEST_F(SafeFilesTest, ReplacesAtomicallyWithoutTouchingLinkTargetsOrLeavingTemporaries) {
    std::string problem;
    ASSERT_TRUE(replaceFileAtomically(at("state"), "first\n", 0640, problem)) << problem;
    EXPECT_EQ(readText(at("state")), "first\n");
    struct stat st {};
    ASSERT_EQ(::stat(at("state").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // The old fixed temporary name is no longer used: a link planted there is left alone.
    writeText(at("victim"), "keep");
    ASSERT_EQ(::symlink(at("victim").c_str(), at("state.tmp").c_str()), 0);
    ASSERT_TRUE(replaceFileAtomically(at("state"), "second\n", 0640, problem)) << problem;
    EXPECT_EQ(readText(at("state")), "second\n");
    EXPECT_EQ(readText(at("victim")), "keep");

    // A link at the path itself is replaced by the new file, not written through.
    ASSERT_EQ(::symlink(at("victim").c_str(), at("linked").c_str()), 0);
    ASSERT_TRUE(replaceFileAtomically(at("linked"), "new\n", 0600, problem)) << problem;
    EXPECT_EQ(readText(at("victim")), "keep");
    // lstat is needed here: stat would follow a link that was still in place and report its
    // regular target, and the check below would pass wrongly.
    ASSERT_EQ(::lstat(at("linked").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));

    // The parent directory does not exist, so no temporary file can be made beside the target. The
    // call must fail and must not create the directory either.
    EXPECT_FALSE(replaceFileAtomically(at("missing/state"), "x", 0600, problem));
    EXPECT_NE(problem.find("missing"), std::string::npos) << problem;

    std::vector<std::string> names = namesIn(dir_.path());
    std::sort(names.begin(), names.end());
    // "state.tmp" is the planted link and "linked" is now a regular file. A temporary file left by
    // any of the four calls, or a new "missing" directory, would add a name and fail this.
    EXPECT_EQ(names, (std::vector<std::string>{"linked", "state", "state.tmp", "victim"}));
}

TEST(DescriptorPassingTest, TheReceiverGetsAWorkingCopyWithTheBytes) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    // Non-blocking, so that if the signal never arrives the read further down fails at once
    // instead of hanging the test.
    const int event = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ASSERT_GE(event, 0);
    const char message[] = "request";
    ASSERT_TRUE(sendAllWithDescriptor(pair[0], message, sizeof message, event));
    // Zero bytes are refused because on a stream socket a descriptor has to travel with at least
    // one byte of data. Both refused calls must also send nothing: stray bytes would make the
    // receive below return more than the 8 of "request" and its terminating zero.
    EXPECT_FALSE(sendAllWithDescriptor(pair[0], message, 0, event));
    EXPECT_FALSE(sendAllWithDescriptor(pair[0], message, sizeof message, -1));

    char buffer[64] = {};
    int received[kMaxReceivedDescriptors];
    // Starts at a wrong value, so the checks show that the call sets it, to 1 here and back to 0
    // for plain bytes.
    size_t count = 99;
    ASSERT_EQ(receiveSomeWithDescriptors(pair[1], buffer, sizeof buffer, received, count),
              static_cast<ssize_t>(sizeof message));
    EXPECT_STREQ(buffer, message);
    ASSERT_EQ(count, 1u);
    EXPECT_NE(::fcntl(received[0], F_GETFD) & FD_CLOEXEC, 0);
    const uint64_t one = 1;
    // Written through the received copy and read through the original. The value 1 comes back only
    // if both refer to the same eventfd. An eventfd takes its counter as 8 bytes.
    ASSERT_EQ(::write(received[0], &one, sizeof one), 8);
    uint64_t value = 0;
    EXPECT_EQ(::read(event, &value, sizeof value), 8);
    EXPECT_EQ(value, 1u);

    // Plain bytes carry no descriptor.
    ASSERT_TRUE(sendAll(pair[0], "x", 1));
    EXPECT_EQ(receiveSomeWithDescriptors(pair[1], buffer, sizeof buffer, received, count), 1);
    EXPECT_EQ(count, 0u);

    ::close(received[0]);
    ::close(event);
    ::close(pair[0]);
    ::close(pair[1]);
}

}  // namespace
}  // namespace sentrim::platform
