// The programs' command-line checks and refusals: values are checked as text in the project's
// words, and none of CLI11's own texts reach the user.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "argument_checks.h"
#include "program_arguments.h"

namespace {

using sentrim::programs::Digits;

// Checks the parser on its own, without CLI11, at the edges of its range and of the accepted
// spelling.
TEST(WholeNumberIn, TakesDigitsWithinTheRangeOnly) {
    struct Case {
        const char* text;
        int64_t smallest;
        int64_t largest;
        Digits digits;
        std::optional<int64_t> value;
    };
    // The refusals come from different steps. 4294967296 fits int64_t and fails only the range,
    // while the twenty nines pass the length limit of 20 and overflow in strtoll. "0x" is too
    // short to count as hexadecimal and "-0x1" does not start with 0, so in both the x fails the
    // digit scan. That scan also stops "+5" and " 5", which strtoll alone would take.
    const Case cases[] = {
        {"0", 0, 10, Digits::kDecimal, 0},
        {"10", 0, 10, Digits::kDecimal, 10},
        {"11", 0, 10, Digits::kDecimal, std::nullopt},
        {"-1", 0, 10, Digits::kDecimal, std::nullopt},
        {"-1", -5, 10, Digits::kDecimal, -1},
        {"4294967295", 0, UINT32_MAX, Digits::kDecimal, 4294967295},
        {"4294967296", 0, UINT32_MAX, Digits::kDecimal, std::nullopt},
        {"99999999999999999999", 0, INT64_MAX, Digits::kDecimal, std::nullopt},
        {"010", 0, 100, Digits::kDecimal, 10},  // no octal
        {"0x10", 0, 100, Digits::kDecimal, std::nullopt},
        {"0x10", 0, 100, Digits::kDecimalOrHex, 16},
        {"0xfFfFf", 0, 0xFFFFF, Digits::kDecimalOrHex, 0xFFFFF},
        {"0x", 0, 100, Digits::kDecimalOrHex, std::nullopt},
        {"-0x1", -5, 100, Digits::kDecimalOrHex, std::nullopt},
        {"", 0, 10, Digits::kDecimal, std::nullopt},
        {"-", 0, 10, Digits::kDecimal, std::nullopt},
        {"+5", 0, 10, Digits::kDecimal, std::nullopt},
        {" 5", 0, 10, Digits::kDecimal, std::nullopt},
        {"5s", 0, 10, Digits::kDecimal, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(sentrim::programs::wholeNumberIn(c.text, c.smallest, c.largest, c.digits),
                  c.value);
    }
}

// What a user is told for a command line of a small program with the kinds of option the
// programs have.
TEST(UsageErrorText, EveryRefusalIsInTheProjectsWords) {
    struct Case {
        std::vector<std::string> arguments;
        std::string told;
    };
    // Each command line is meant to fail in one way, so that together they reach many branches of
    // usageErrorText. A lone extra word such as 6 gives the singular "argument".
    const Case cases[] = {
        {{"set", "-1"}, "SECONDS: takes a whole number from 0 to 4294967295, not '-1'"},
        {{"set", "99999999999"},
         "SECONDS: takes a whole number from 0 to 4294967295, not '99999999999'"},
        {{"set"}, "SECONDS is missing"},
        {{"set", "5", "--tick", "10kHz"}, "--tick: takes 1kHz or 1MHz, not '10kHz'"},
        {{"set", "5", "--every", "0"}, "--every: takes a number from 0.01 to 60, not '0'"},
        {{"set", "5", "--kind", "x"}, "--kind: takes on or off, not 'x'"},
        {{"set", "5", "--raw", "x"}, "--raw: 'x' is not a value it takes"},
        {{"set", "5", "6"}, "unexpected argument: 6"},
        {{"--bogus", "set", "5"}, "unexpected argument: --bogus"},
        {{}, "a command is missing"},
        {{"--port", "5", "set", "5"}, "--port goes only with --host"},
        {{"--host"}, "--host has a missing value or one too many"},
        // CLI11's own checks, in the same words.
        {{"set", "5", "--scenario", "fancy"}, "--scenario: takes steady, demo or x, not 'fancy'"},
        {{"set", "5", "--level", "12"}, "--level: takes a number from 1 to 10, not '12'"},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const std::string& argument : c.arguments) {
            joined += argument + " ";
        }
        SCOPED_TRACE(joined);
        // The parser and its variables are built anew for each case, so nothing parsed earlier
        // carries over.
        CLI::App app{"a test program", "program"};
        // Exactly one subcommand is required, which makes the empty command line an error.
        app.require_subcommand(1, 1);
        std::string host;
        CLI::Option* hostOption = app.add_option("--host", host);
        app.add_option("--port", host)->needs(hostOption);
        CLI::App* set = app.add_subcommand("set");
        // Being a string, this takes any text without conversion, so a bad SECONDS can be refused
        // only by its validator.
        std::string seconds;
        uint32_t tick = 0;
        double every = 0;
        std::string kind;
        int raw = 0;
        set->add_option("SECONDS", seconds)
            ->required()
            ->check(sentrim::programs::wholeNumber(0, UINT32_MAX));
        set->add_option("--tick", tick)
            ->transform(sentrim::programs::namedValue({{"1kHz", "0"}, {"1MHz", "1"}}));
        set->add_option("--every", every)->check(sentrim::programs::decimalNumber(0.01, 60));
        set->add_option("--kind", kind)->check(sentrim::programs::oneOf({"on", "off"}));
        // There is no validator here, so "x" gets as far as the conversion to int and fails there.
        set->add_option("--raw", raw);
        std::string scenario;
        int level = 1;
        // CLI11 lists the choices as {steady,demo,x}; usageErrorText turns the last comma into "
        // or " and the others into ", ", giving "steady, demo or x".
        set->add_option("--scenario", scenario)->check(CLI::IsMember({"steady", "demo", "x"}));
        set->add_option("--level", level)->check(CLI::Range(1, 10));
        // CLI11's parse for a vector takes the arguments from the back, so they must be handed
        // over last word first.
        std::vector<std::string> reversed(c.arguments.rbegin(), c.arguments.rend());
        try {
            app.parse(reversed);
            // Reached only when parse does not throw, which means that a bad command line was
            // accepted.
            ADD_FAILURE() << "taken";
        } catch (const CLI::ParseError& error) {
            EXPECT_EQ(sentrim::programs::usageErrorText(error), c.told) << error.what();
        }
    }
}

TEST(NamedValue, TakesAnyLetterCaseAndGivesTheValue) {
    CLI::App app{"a test program", "program"};
    // Starts at 7, which is neither of the mapped values, so the 1 expected below must come from
    // the parse.
    uint32_t tick = 7;
    app.add_option("--tick", tick)
        ->transform(sentrim::programs::namedValue({{"1kHz", "0"}, {"1MHz", "1"}}));
    // In reverse order again: this is "--tick 1mhz". The name matches "1MHz" without regard to
    // case, the text becomes "1", and CLI11 converts that to the number.
    std::vector<std::string> arguments = {"1mhz", "--tick"};
    app.parse(arguments);
    EXPECT_EQ(tick, 1u);
}

}  // namespace
