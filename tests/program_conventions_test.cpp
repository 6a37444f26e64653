// What every command-line program of the project does alike: --version and --help answer with
// status 0, and a command line it cannot take is told in the project's words with status 2.
#include <gtest/gtest.h>

#include <string>

#include "program_run.h"

namespace {

struct Program {
    const char* name;
    const char* path;
    // Arguments with an option the program does not know; null where the program hands what
    // follows its options to another (boardsimctl sends it to the simulator as a command).
    const char* wrong;
};

constexpr Program kPrograms[] = {
    {"sentrimctl", SENTRIMCTL_PATH, "--no-such-option"},
    {"dogkitctl", DOGKITCTL_PATH, "status --no-such-option"},
    {"sentrimd", SENTRIMD_PATH, "--no-such-option"},
    {"sentrim-exporter", SENTRIM_EXPORTER_PATH, "--no-such-option"},
    {"boardsim", BOARDSIM_PATH, "--no-such-option"},
    {"boardsimctl", BOARDSIMCTL_PATH, nullptr},
    {"sentrim-hwd", SENTRIM_HWD_PATH, "--no-such-option"},
};

TEST(EveryProgram, GivesItsVersionAndHelpAndRefusesUnknownArgumentsAlike) {
    for (const Program& program : kPrograms) {
        SCOPED_TRACE(program.name);
        const sentrim::testing::CommandRun version =
            sentrim::testing::runCommand(program.path, "--version");
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.output, std::string(program.name) + " " SENTRIM_VERSION "\n");

        const sentrim::testing::CommandRun help =
            sentrim::testing::runCommand(program.path, "--help");
        EXPECT_EQ(help.status, 0);
        EXPECT_NE(help.output.find("--version"), std::string::npos) << help.output;

        if (program.wrong == nullptr) {
            continue;
        }
        const sentrim::testing::CommandRun wrong =
            sentrim::testing::runCommand(program.path, program.wrong);
        EXPECT_EQ(wrong.status, 2);
        EXPECT_NE(wrong.output.find(std::string(program.name) +
                                    ": unexpected argument: --no-such-option"),
                  std::string::npos)
            << wrong.output;
    }
}

}  // namespace
