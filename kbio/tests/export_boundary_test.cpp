// The boundary of every export: an operation's answer becomes the export's return value and
// errno, and no exception crosses it.
#include "export_boundary.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <new>
#include <stdexcept>

namespace {

using sentrim::kbio::Answer;
using sentrim::kbio::FailureValues;
using sentrim::kbio::invalidArgument;
using sentrim::kbio::runExport;

TEST(ExportBoundary, TranslatesEachOutcomeAndEveryException) {
    struct Case {
        const char* name;
        std::function<Answer()> operation;
        int32_t expected;
        int error;  // errno afterwards; -1: left as it was
    };
    // The two values differ so that the table shows which one was used; the cases that throw
    // expect the refused value.
    const FailureValues failure = {.unavailable = 2, .refused = -1};
    // A reason of 0 is replaced, by ENODEV when unavailable and EIO when refused, so a failure
    // does not leave errno saying that all went well. The throwing lambdas spell out their return
    // type because they have no return statement to deduce it from.
    const Case cases[] = {
        {"done", [] { return Answer::done(0x5A); }, 0x5A, -1},
        {"done with zero", [] { return Answer::done(0); }, 0, -1},
        {"unavailable", [] { return Answer::unavailable(ECONNREFUSED); }, 2, ECONNREFUSED},
        {"unavailable without a reason", [] { return Answer::unavailable(0); }, 2, ENODEV},
        {"refused", [] { return Answer::refused(ETIMEDOUT); }, -1, ETIMEDOUT},
        {"refused without a reason", [] { return Answer::refused(0); }, -1, EIO},
        {"allocation failure", []() -> Answer { throw std::bad_alloc(); }, -1, ENOMEM},
        {"other exception", []() -> Answer { throw std::runtime_error("x"); }, -1, EIO},
        {"not even an exception", []() -> Answer { throw 3; }, -1, EIO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A marker none of the cases sets, so a successful operation that touches errno is
        // noticed.
        errno = 12345;
        EXPECT_EQ(runExport(failure, c.operation), c.expected);
        EXPECT_EQ(errno, c.error == -1 ? 12345 : c.error);
    }
}

TEST(ExportBoundary, RejectedArgumentSetsEinval) {
    // Cleared first, so EINVAL afterwards can only come from the call.
    errno = 0;
    EXPECT_EQ(invalidArgument(-1), -1);
    EXPECT_EQ(errno, EINVAL);
}

}  // namespace
