// The shared block across attachments and processes: what one attacher writes the others see,
// and the content lives exactly as long as some process is attached, even when one is killed.
#include "sentrim/platform/shared_segment.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

#include "child_process.h"
#include "patience.h"
#include "temporary_root.h"

namespace sentrim::platform {
namespace {

using test_support::ChildProcess;
using test_support::kPatience;
using test_support::TemporaryRoot;

constexpr const char* kSegmentName = "segment";
constexpr size_t kSize = 4096;
constexpr char kReady = 'r';
constexpr char kGo = 'g';

uint8_t* bytesOf(const std::unique_ptr<SharedSegment>& segment) {
    return static_cast<uint8_t*>(segment->data());
}

bool allZero(const std::unique_ptr<SharedSegment>& segment) {
    const uint8_t* bytes = bytesOf(segment);
    for (size_t i = 0; i < segment->size(); ++i) {
        if (bytes[i] != 0) {
            return false;
        }
    }
    return true;
}

class SharedSegmentTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_FALSE(root_.path().empty()); }

    TemporaryRoot root_;
};

TEST_F(SharedSegmentTest, ZeroSizeIsRefused) {
    errno = 0;
    const bool attached = SharedSegment::attach(kSegmentName, 0) != nullptr;
    const int error = errno;
    EXPECT_FALSE(attached);
    EXPECT_EQ(error, EINVAL);
}

TEST_F(SharedSegmentTest, ContentLivesWhileSomeoneIsAttached) {
    auto first = SharedSegment::attach(kSegmentName, kSize);
    ASSERT_TRUE(first) << std::strerror(errno);
    EXPECT_TRUE(first->zeroedOnAttach());
    EXPECT_EQ(first->size(), kSize);
    ASSERT_TRUE(allZero(first));
    std::memcpy(bytesOf(first) + 100, "kept", 4);

    // Every attachment is counted separately, even in one process.
    auto second = SharedSegment::attach(kSegmentName, kSize);
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->zeroedOnAttach());
    EXPECT_EQ(std::memcmp(bytesOf(second) + 100, "kept", 4), 0);

    first.reset();
    auto third = SharedSegment::attach(kSegmentName, kSize);
    ASSERT_TRUE(third);
    EXPECT_FALSE(third->zeroedOnAttach());
    EXPECT_EQ(std::memcmp(bytesOf(third) + 100, "kept", 4), 0);

    second.reset();
    third.reset();
    auto fresh = SharedSegment::attach(kSegmentName, kSize);
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(fresh->zeroedOnAttach());
    EXPECT_TRUE(allZero(fresh));
}

TEST_F(SharedSegmentTest, AttachmentsOfDifferentSizesShareTheBytesTheyHaveInCommon) {
    // Whichever attaches first, each one may use its whole block: the file is never shorter than
    // the largest attachment (touching a page past its end would kill the process).
    struct Case {
        size_t first;
        size_t second;
    };
    for (const Case c : {Case{16, 3 * kSize}, Case{3 * kSize, 16}}) {
        SCOPED_TRACE(std::to_string(c.first) + " then " + std::to_string(c.second));
        auto a = SharedSegment::attach(kSegmentName, c.first);
        auto b = SharedSegment::attach(kSegmentName, c.second);
        ASSERT_TRUE(a && b);
        EXPECT_TRUE(a->zeroedOnAttach());
        EXPECT_FALSE(b->zeroedOnAttach());
        bytesOf(a)[c.first - 1] = 0x5A;
        bytesOf(b)[c.second - 1] = 0xA5;
        bytesOf(a)[0] = 0x11;
        EXPECT_EQ(bytesOf(b)[0], 0x11);
    }
}

TEST_F(SharedSegmentTest, AnotherProcessSeesTheWritesBothWays) {
    auto mine = SharedSegment::attach(kSegmentName, kSize);
    ASSERT_TRUE(mine);
    std::memcpy(bytesOf(mine), "parent", 6);

    ChildProcess child([](ChildProcess&) {
        auto theirs = SharedSegment::attach(kSegmentName, kSize);
        if (!theirs) {
            return 10;
        }
        if (theirs->zeroedOnAttach()) {
            return 11;
        }
        if (std::memcmp(theirs->data(), "parent", 6) != 0) {
            return 12;
        }
        std::memcpy(static_cast<uint8_t*>(theirs->data()) + 64, "child", 5);
        return 0;
    });
    ASSERT_TRUE(child.started());
    EXPECT_EQ(child.join(kPatience), 0);
    EXPECT_EQ(std::memcmp(bytesOf(mine) + 64, "child", 5), 0);
}

TEST_F(SharedSegmentTest, ContentDiesWithTheLastAttachedProcess) {
    // A child attaches first and writes; the parent joins it and must see the content; once the
    // child has gone, however it went, and the parent detaches, the next attacher starts at zero.
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "child killed" : "child exits");
        ChildProcess child([](ChildProcess& self) {
            auto theirs = SharedSegment::attach(kSegmentName, kSize);
            if (!theirs || !theirs->zeroedOnAttach()) {
                return 10;
            }
            std::memcpy(theirs->data(), "alive", 5);
            self.send(kReady);
            // Stays attached until told to go (or killed meanwhile).
            return self.receive(kPatience) == kGo ? 0 : 11;
        });
        ASSERT_TRUE(child.started());
        ASSERT_EQ(child.receive(kPatience), kReady);

        auto mine = SharedSegment::attach(kSegmentName, kSize);
        ASSERT_TRUE(mine);
        EXPECT_FALSE(mine->zeroedOnAttach());
        EXPECT_EQ(std::memcmp(mine->data(), "alive", 5), 0);

        if (killed) {
            EXPECT_TRUE(child.kill());
        } else {
            child.send(kGo);
            EXPECT_EQ(child.join(kPatience), 0);
        }
        // The parent is still attached: the content stays.
        auto again = SharedSegment::attach(kSegmentName, kSize);
        ASSERT_TRUE(again);
        EXPECT_FALSE(again->zeroedOnAttach());
        EXPECT_EQ(std::memcmp(again->data(), "alive", 5), 0);

        mine.reset();
        again.reset();
        auto fresh = SharedSegment::attach(kSegmentName, kSize);
        ASSERT_TRUE(fresh);
        EXPECT_TRUE(fresh->zeroedOnAttach());
        EXPECT_TRUE(allZero(fresh));
    }
}

}  // namespace
}  // namespace sentrim::platform
