// The monitor program's own options: the remote board they name, what they leave to Qt, and
// their refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board_arguments.h"

namespace sentrim::app {
namespace {

using Outcome = BoardArguments::Outcome;
using Words = std::vector<std::string>;

// Both spellings, "--host x" and "--host=x", are accepted in any order and between Qt's options. A
// host without a port gets 7077. The program name stays first in what remains, as Qt expects of an
// argument list.
TEST(BoardArguments, NameTheRemoteBoardAndLeaveTheRestToQt) {
    struct Case {
        Words arguments;
        Outcome outcome;
        std::string board;  // "host:port", empty for the local board
        Words remaining;
    };
    const Case cases[] = {
        {{"sentrimview"}, Outcome::kRun, "", {"sentrimview"}},
        {{"sentrimview", "-platform", "offscreen"},
         Outcome::kRun,
         "",
         {"sentrimview", "-platform", "offscreen"}},
        {{"sentrimview", "--host", "cabinet-3"}, Outcome::kRun, "cabinet-3:7077", {"sentrimview"}},
        {{"sentrimview", "--host=10.1.2.3", "-platform", "xcb", "--port", "9000"},
         Outcome::kRun,
         "10.1.2.3:9000",
         {"sentrimview", "-platform", "xcb"}},
        {{"sentrimview", "--port=1", "--host", "b"}, Outcome::kRun, "b:1", {"sentrimview"}},
        {{"sentrimview", "--host", "b", "--help"}, Outcome::kHelp, "", {}},
        {{"sentrimview", "--version"}, Outcome::kVersion, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const BoardArguments parsed = parseBoardArguments(c.arguments);
        EXPECT_EQ(parsed.outcome, c.outcome);
        // No remote board stands for the local one and compares as an empty string. Help and
        // version carry no board either, even when --host came earlier on the line.
        EXPECT_EQ(parsed.remoteBoard ? parsed.remoteBoard->name() : "", c.board);
        // What remains matters only when the program goes on to run, so the other outcomes leave
        // it unchecked.
        if (c.outcome == Outcome::kRun) {
            EXPECT_EQ(parsed.remaining, c.remaining);
        }
    }
}

// The messages are compared word for word and repeat the value as typed. "--host" at the end has
// no value, while "--host=" has an empty one, hence the gap before the colon. Ports 0 and 65536
// lie just outside the range, and "70x" shows that the whole word must be a number. "-platform" is
// taken as the host's value and refused, although each of its characters is in the listed set.
TEST(BoardArguments, RefuseWhatNamesNoBoard) {
    struct Case {
        Words arguments;
        std::string problem;
    };
    const Case cases[] = {
        {{"sentrimview", "--port", "7077"}, "--port needs --host: the local board has no port"},
        {{"sentrimview", "--host"}, "--host needs a value"},
        {{"sentrimview", "--host", "a", "--host", "b"}, "--host is given twice"},
        {{"sentrimview", "--host", "a", "--port", "0"}, "--port 0: not a TCP port (1 to 65535)"},
        {{"sentrimview", "--host", "a", "--port", "65536"},
         "--port 65536: not a TCP port (1 to 65535)"},
        {{"sentrimview", "--host", "a", "--port", "70x"},
         "--port 70x: not a TCP port (1 to 65535)"},
        {{"sentrimview", "--host="},
         "--host : not a host name or IPv4 address (letters, digits, '.', '-', '_')"},
        {{"sentrimview", "--host", "a b"},
         "--host a b: not a host name or IPv4 address (letters, digits, '.', '-', '_')"},
        {{"sentrimview", "--host", "-platform"},
         "--host -platform: not a host name or IPv4 address (letters, digits, '.', '-', '_')"},
    };
    for (const Case& c : cases) {
        // Names the failing command line, as the cases share the same checks.
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const BoardArguments parsed = parseBoardArguments(c.arguments);
        EXPECT_EQ(parsed.outcome, Outcome::kUsageError);
        EXPECT_EQ(parsed.problem, c.problem);
    }
}

}  // namespace
}  // namespace sentrim::app
