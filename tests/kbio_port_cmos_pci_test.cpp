// The port, CMOS and PCI exports of libkbio against a real simulator: the exact requests they
// send, what they hand back, and the board behaviour they reach.
#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "hex_text.h"
#include "kbio_api.h"
#include "simulated_board_fixture.h"

namespace {

using sentrim::testing::hexText;

using KbioPorts = sentrim::testing::SimulatedBoard;

TEST_F(KbioPorts, EachExportSendsItsRequestWithLittleEndianWords) {
    uint32_t pciValue = 0xCAFEF00D;
    struct Case {
        const char* name;
        std::function<void()> call;
        uint32_t code;
        const char* input;
    };
    const Case cases[] = {
        {"read byte", [] { KBIO_IoReadByte(0x1D8); }, IOCTL_KBIO_READ_PORT_BYTE, "d8010000"},
        {"read word", [] { KBIO_IoReadWord(0x1038); }, IOCTL_KBIO_READ_PORT_WORD, "38100000"},
        {"read dword", [] { KBIO_IoReadDword(0xCF8); }, IOCTL_KBIO_READ_PORT_DWORD, "f80c0000"},
        {"write byte", [] { KBIO_IoWriteByte(0x72, 0x85); }, IOCTL_KBIO_WRITE_PORT_BYTE,
         "7200000085000000"},
        {"write word", [] { KBIO_IoWriteWord(0x103A, 1); }, IOCTL_KBIO_WRITE_PORT_WORD,
         "3a10000001000000"},
        {"write dword", [] { KBIO_IoWriteDword(0xCF8, 0x80000000); }, IOCTL_KBIO_WRITE_PORT_DWORD,
         "f80c000000000080"},
        {"cmos read", [] { KBIO_DumpCmosData(0x85); }, IOCTL_KBIO_READ_CMOS, "85000000"},
        {"cmos write", [] { KBIO_SetCmosData(0x7C, 5); }, IOCTL_KBIO_WRITE_CMOS,
         "7c00000005000000"},
        // Arguments s1..s4, value, s6, operation travel as s1, s2, s3, s6, s4, value, operation.
        {"pci write", [&] { KBIO_ConfigurationPCI(1, 2, 3, 4, &pciValue, 6, 2); },
         IOCTL_KBIO_PCI_CONFIG, "01000000020000000300000006000000040000000df0feca02000000"},
        {"pci read sends no value", [&] { KBIO_ConfigurationPCI(0, 31, 0, 8, &pciValue, 4, 1); },
         IOCTL_KBIO_PCI_CONFIG,
         "000000001f00000000000000040000000800000000000000"
         "01000000"},
        {"version",
         [] {
             uint32_t v[2];
             KBIO_GetVersion(v);
         },
         IOCTL_KBIO_GET_VERSION, ""},
    };
    takeLog();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.call();
        const auto log = takeLog();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].code, c.code);
        EXPECT_EQ(hexText(log[0].input), c.input);
    }
}

TEST_F(KbioPorts, KbioIndexPortAccessSendsNothing) {
    takeLog();
    EXPECT_EQ(KBIO_IndexPortAccess(1, 2, 3, 4, 5, 6), 0);
    EXPECT_TRUE(takeLog().empty());
}

TEST_F(KbioPorts, PortReadsAndWritesReachThePortSpace) {
    EXPECT_EQ(KBIO_IoWriteByte(0x1D8, 0x3C), 1);
    EXPECT_EQ(KBIO_IoReadByte(0x1D8), 0x3C);
    EXPECT_EQ(control_->command("port get 0x1D8").value().at(0), "0x3C");
    // An unmodelled port reads as a floating bus.
    EXPECT_EQ(KBIO_IoReadWord(0x2E0), 0xFFFF);
}

TEST_F(KbioPorts, RefusedRequestsGiveTheDocumentedValues) {
    struct Case {
        uint32_t code;
        std::function<int32_t()> call;
        int32_t refused;
    };
    const Case cases[] = {
        {IOCTL_KBIO_READ_PORT_BYTE, [] { return KBIO_IoReadByte(0x1D8); }, -1},
        {IOCTL_KBIO_WRITE_PORT_WORD, [] { return KBIO_IoWriteWord(0x103A, 1); }, 0},
        {IOCTL_KBIO_READ_CMOS, [] { return KBIO_DumpCmosData(0x10); }, -1},
        {IOCTL_KBIO_WRITE_CMOS, [] { return KBIO_SetCmosData(0x10, 1); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        ASSERT_TRUE(control_->refuse(c.code, "once"));
        EXPECT_EQ(c.call(), c.refused);
        EXPECT_NE(c.call(), c.refused);  // a once-refusal is used up
    }
}

TEST_F(KbioPorts, CmosReadsTheClockAndTheExtendedBank) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const int year = local.tm_year + 1900;
    EXPECT_EQ(KBIO_DumpCmosData(0x32), ((year / 1000) << 4) | (year / 100 % 10));
    EXPECT_EQ(KBIO_DumpCmosData(0x0D), 0x80);  // valid RAM and time

    ASSERT_EQ(KBIO_SetCmosData(0x85, 0x01), 1);
    EXPECT_EQ(KBIO_DumpCmosData(0x85), 0x01);
    EXPECT_EQ(control_->cmos(0x85), 0x01);
    EXPECT_EQ(KBIO_SetCmosData(0x7C, 0xFB), 1);
    EXPECT_EQ(KBIO_DumpCmosData(0x7C), 0xFB);
    // Beyond the two banks there is no byte: the driver refuses.
    EXPECT_EQ(KBIO_DumpCmosData(0x100), -1);
}

// The monitor's flag reset sequence, written through the port exports, clears the same bit that
// a CMOS read of extended byte 0x85 reports.
TEST_F(KbioPorts, FlagResetSequenceThroughPortsClearsCmos85Bit0) {
    ASSERT_TRUE(control_->setCmos(0x85, 0x03));
    ASSERT_EQ(KBIO_DumpCmosData(0x85) & 1, 1);

    KBIO_IoWriteByte(0x72, 0x85);
    ASSERT_EQ(KBIO_IoReadByte(0x73) & 1, 1);
    KBIO_IoWriteByte(0x73, static_cast<uint32_t>(KBIO_IoReadByte(0x73)) & 0xFE);
    KBIO_IoWriteByte(0x1D8, static_cast<uint32_t>(KBIO_IoReadByte(0x1D8)) & 0xFD);
    KBIO_IoWriteWord(0x103A, 1);
    KBIO_IoWriteWord(0x1038, static_cast<uint32_t>(KBIO_IoReadWord(0x1038)) | 1);

    EXPECT_EQ(KBIO_DumpCmosData(0x85), 0x02);
}

TEST_F(KbioPorts, PciReadStoresThroughThePointerAndWriteStoresNothing) {
    uint32_t value = 0;
    ASSERT_EQ(KBIO_ConfigurationPCI(0, 0, 0, 0, &value, 2, 1), 1);
    EXPECT_EQ(value, 0x8086u);

    // The interrupt line register of the host bridge is writable.
    value = 0x0B;
    ASSERT_EQ(KBIO_ConfigurationPCI(0, 0, 0, 0x3C, &value, 1, 2), 1);
    EXPECT_EQ(value, 0x0Bu);
    uint32_t readBack = 0;
    ASSERT_EQ(KBIO_ConfigurationPCI(0, 0, 0, 0x3C, &readBack, 1, 1), 1);
    EXPECT_EQ(readBack, 0x0Bu);

    // An absent function reads all ones.
    ASSERT_EQ(KBIO_ConfigurationPCI(0, 9, 0, 0, &value, 4, 1), 1);
    EXPECT_EQ(value, 0xFFFFFFFFu);
}

TEST_F(KbioPorts, PciOtherOperationsAreSentAndStoreNothing) {
    takeLog();
    uint32_t value = 0x5555;
    EXPECT_EQ(KBIO_ConfigurationPCI(0, 0, 0, 0, &value, 4, 3), 0);  // the driver refuses it
    EXPECT_EQ(value, 0x5555u);
    const auto log = takeLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].input.at(24), 3);
}

TEST_F(KbioPorts, PciWithoutAValuePointerIsRefusedWithoutARequest) {
    takeLog();
    EXPECT_EQ(KBIO_ConfigurationPCI(0, 0, 0, 0, nullptr, 4, 1), 0);
    EXPECT_EQ(KBIO_ConfigurationPCI(0, 0, 0, 0, nullptr, 4, 2), 0);
    EXPECT_TRUE(takeLog().empty());
}

}  // namespace
