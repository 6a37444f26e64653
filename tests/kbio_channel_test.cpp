// The driver channel of libkbio against a real simulator: opening, the version query, the
// driver-absent results, concurrent first use and a simulator that restarts under the program.
#include <gtest/gtest.h>

#include <barrier>
#include <thread>
#include <vector>

#include "boardsim_process.h"
#include "kbio_api.h"

namespace {

using sentrim::testing::BoardsimProcess;

TEST(KbioChannel, VersionReportsDriverVersionAndLibraryVersion128) {
    BoardsimProcess sim;
    ASSERT_TRUE(sim.start());
    uint32_t version[2] = {0xDEAD, 0xBEEF};
    ASSERT_EQ(KBIO_GetVersion(version), 1);
    EXPECT_EQ(version[0], 0x00010000u);
    EXPECT_EQ(version[1], 128u);
}

TEST(KbioChannel, VersionRefusedByTheDriverWritesNothing) {
    BoardsimProcess sim;
    ASSERT_TRUE(sim.start());
    ASSERT_TRUE(sim.control()->refuse(IOCTL_KBIO_GET_VERSION, "once"));
    uint32_t version[2] = {7, 7};
    EXPECT_EQ(KBIO_GetVersion(version), 0);
    EXPECT_EQ(version[0], 7u);
    EXPECT_EQ(version[1], 7u);
}

// With no simulator at all, every export returns its own failure value.
TEST(KbioChannel, NoDriverGivesEachExportsFailureValue) {
    BoardsimProcess sim;  // a root without a simulator
    uint32_t version[2] = {7, 7};
    uint32_t pci = 0x1234;
    EXPECT_EQ(KBIO_GetVersion(version), 0);
    EXPECT_EQ(version[0], 7u);
    EXPECT_EQ(KBIO_IoReadByte(0x80), 2);
    EXPECT_EQ(KBIO_IoReadWord(0x80), 2);
    EXPECT_EQ(KBIO_IoReadDword(0x80), 2);
    EXPECT_EQ(KBIO_IoWriteByte(0x80, 1), 2);
    EXPECT_EQ(KBIO_IoWriteWord(0x80, 1), 2);
    EXPECT_EQ(KBIO_IoWriteDword(0x80, 1), 2);
    EXPECT_EQ(KBIO_SetCmosData(0x10, 1), 2);
    EXPECT_EQ(KBIO_DumpCmosData(0x10), -1);
    EXPECT_EQ(KBIO_ConfigurationPCI(0, 0, 0, 0, &pci, 4, 1), 0);
    EXPECT_EQ(pci, 0x1234u);
}

// A driver taken away answers nothing; the library sends nothing and tries again on every call.
TEST(KbioChannel, DriverAbsentSendsNothingAndLaterCallsOpenAgain) {
    BoardsimProcess sim;
    ASSERT_TRUE(sim.start());
    auto control = sim.control();
    ASSERT_TRUE(control->setDriverPresent(false));

    EXPECT_EQ(KBIO_IoReadByte(0x1D8), 2);
    EXPECT_EQ(KBIO_DumpCmosData(0x85), -1);
    uint32_t value = 0;
    EXPECT_EQ(KBIO_ConfigurationPCI(0, 0, 0, 0, &value, 4, 1), 0);
    const auto log = control->requestLog();
    ASSERT_TRUE(log.has_value());
    EXPECT_TRUE(log->empty());

    ASSERT_TRUE(control->setDriverPresent(true));
    EXPECT_EQ(KBIO_DumpCmosData(0x32), 0x20);
    EXPECT_EQ(control->requestLog()->size(), 1u);
}

TEST(KbioChannel, ThreadsMakingTheirFirstCallTogetherShareOneChannel) {
    BoardsimProcess sim;
    ASSERT_TRUE(sim.start());
    ASSERT_TRUE(sim.control()->setPort(0x1D8, 0x5A));

    constexpr int kThreads = 8;
    std::barrier start(kThreads);
    std::vector<int32_t> results(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            results[i] = KBIO_IoReadByte(0x1D8);
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    for (const int32_t r : results) {
        EXPECT_EQ(r & 0xFF, 0x5A);
    }
    EXPECT_EQ(sim.control()->driverConnections(), 1u);
}

// When the simulator restarts under the program, the request on the old connection fails with
// the export's failure value, and the next call opens the channel again.
TEST(KbioChannel, SimulatorRestartFailsOneRequestThenReopens) {
    BoardsimProcess sim;
    ASSERT_TRUE(sim.start());
    ASSERT_TRUE(sim.control()->setPort(0x1D8, 0x11));
    ASSERT_EQ(KBIO_IoReadByte(0x1D8), 0x11);

    struct Case {
        const char* name;
        int32_t (*call)();
        int32_t failure;
        int32_t afterwards;
    };
    const Case cases[] = {
        {"port read", [] { return KBIO_IoReadByte(0x1D8); }, -1, 0x11},
        {"port write", [] { return KBIO_IoWriteByte(0x1D8, 0x11); }, 0, 1},
        {"cmos read", [] { return KBIO_DumpCmosData(0x32); }, -1, 0x20},
        {"pci read",
         [] {
             uint32_t v = 0;
             return KBIO_ConfigurationPCI(0, 0, 0, 0, &v, 2, 1);
         },
         0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(sim.stop());
        ASSERT_TRUE(sim.start());
        ASSERT_TRUE(sim.control()->setPort(0x1D8, 0x11));
        EXPECT_EQ(c.call(), c.failure);
        EXPECT_EQ(c.call(), c.afterwards);
    }
}

}  // namespace
