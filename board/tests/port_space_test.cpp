// Unit tests of the port space: CMOS index/data pairs, PCI mechanism #1, the thermal flag
// registers and the monitor program's flag reset sequence, unknown and control-set ports.
#include "port_space.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <vector>

namespace sentrim::board {
namespace {

using TimePoint = std::chrono::system_clock::time_point;

// One port access, as the monitor program's driver requests would carry it.
struct Access {
    // True for an out to the port, false for an in from it.
    bool write;
    uint16_t port;
    // In bytes: 1, 2 or 4.
    int width;
    uint32_t value;  // written, or read back
    // Lets whole traces be compared as vectors, so that the order, widths and values of all
    // accesses are checked at once.
    bool operator==(const Access&) const = default;
};

// GoogleTest finds this by argument lookup and uses it to print traces that differ, for example
// "out1 0x72 = 0x85". The width comes before std::hex and so prints in decimal, and std::dec
// restores the stream for the next access.
std::ostream& operator<<(std::ostream& os, const Access& a) {
    return os << (a.write ? "out" : "in") << a.width << " 0x" << std::hex << a.port << " = 0x"
              << a.value << std::dec;
}

// The order of the members matters, as they are initialised from top to bottom: the clock of cmos_
// reads now_, and ports_ is built on cmos_ and pci_. The tests use those two directly as well, to
// see what a port access did to them or to prepare a state for the ports to show.
class PortSpaceTest : public ::testing::Test {
  protected:
    // Half a second into a second: register A's update-in-progress bit is clear.
    TimePoint now_ =
        TimePoint{std::chrono::seconds{1'700'000'000}} + std::chrono::milliseconds{500};
    // The clock returns the fixed now_, so time-dependent registers read the same at each run.
    Cmos cmos_{[this] { return now_; }};
    PciBus pci_ = PciBus::standardBoard();
    PortSpace ports_{cmos_, pci_};
    std::vector<Access> trace_;

    // Records after the read, since the value is known only then. Direct calls on ports_ leave no
    // trace, so trace_ holds just what the reset sequence did.
    uint32_t in(uint16_t port, int width) {
        const uint32_t value = ports_.read(port, width);
        trace_.push_back({false, port, width, value});
        return value;
    }
    void out(uint16_t port, uint32_t value, int width) {
        trace_.push_back({true, port, width, value});
        ports_.write(port, value, width);
    }

    // The monitor program's flag reset sequence, step by step.
    void resetThermalFlag() {
        // Bit 7 of the index is ignored, so 0x85 selects cell 0x05 of the extended bank.
        out(0x72, 0x85, 1);               // 1
        // Bit 0 is the thermal flag. If it is clear the sequence ends here, with only the index
        // latch changed.
        if ((in(0x73, 1) & 0x01) == 0) {  // 2
            return;
        }
        // The cell is read a second time, because only bit 0 may change: 0xF1 becomes 0xF0. The
        // argument is evaluated before the call, so the trace shows the read ahead of the write.
        out(0x73, in(0x73, 1) & 0xFE, 1);    // 3
        // This is a plain register, so bit 1 is cleared by reading, masking and writing back the
        // rest.
        out(0x1D8, in(0x1D8, 1) & 0xFD, 1);  // 4
        // Bits here are cleared by writing 1, so the sequence writes only bit 0 and does not read
        // first. Writing back the value read would clear the other pending bits too: 0x0301 has to
        // end as 0x0300, not 0.
        out(0x103A, 1, 2);                   // 5
        // Sets the thermal enable bit and keeps the others, so 0x8000 becomes 0x8001.
        out(0x1038, in(0x1038, 2) | 1, 2);   // 6
    }

    // Points the PCI data ports at a register of bus 0, with the enable bit set by encodeAddress.
    void latch(uint8_t device, uint8_t function, uint8_t offset) {
        ports_.write(0xCF8, PciBus::encodeAddress(0, device, function, offset), 4);
    }
};

// --- CMOS through the index/data pairs --------------------------------------------------------

TEST_F(PortSpaceTest, StandardCmosThroughPorts70And71) {
    // The index port selects the cell that the data port at 0x71 then reaches, so each change of
    // cell needs a new index write first.
    ports_.write(0x70, 0x0B, 1);
    EXPECT_EQ(ports_.read(0x70, 1), 0x0Bu);
    EXPECT_EQ(ports_.read(0x71, 1), 0x02u);  // register B
    ports_.write(0x70, 0x0D, 1);
    EXPECT_EQ(ports_.read(0x71, 1), 0x80u);  // register D
    ports_.write(0x70, 0x40, 1);
    ports_.write(0x71, 0x5A, 1);
    // Read from the Cmos object itself, to show that the write reached the cell and was not just
    // remembered by the port.
    EXPECT_EQ(cmos_.readStandard(0x40), 0x5A);
    EXPECT_EQ(ports_.read(0x71, 1), 0x5Au);
}

TEST_F(PortSpaceTest, NmiMaskBitIsLatchedButNotPartOfTheIndex) {
    // 0x8A is index 0x0A with bit 7, the NMI mask, set. The index port gives back the full byte,
    // while the data port reaches register A.
    ports_.write(0x70, 0x8A, 1);
    EXPECT_TRUE(ports_.nmiMasked());
    EXPECT_EQ(ports_.read(0x70, 1), 0x8Au);
    // Bit 7 of register A would be set during a clock update; now_ lies half a second into a
    // second, so it stays clear.
    EXPECT_EQ(ports_.read(0x71, 1), 0x26u);  // register A
    ports_.write(0x70, 0x0A, 1);
    EXPECT_FALSE(ports_.nmiMasked());
}

TEST_F(PortSpaceTest, ExtendedCmosThroughPorts72And73) {
    struct Case {
        uint8_t index;
        uint8_t reached;
    };
    // Indexes that differ only in bit 7 reach the same cell: 0xFC and 0x7C both select 0x7C.
    for (const Case c : {Case{0x05, 0x05}, Case{0x85, 0x05}, Case{0x7C, 0x7C}, Case{0xFC, 0x7C}}) {
        SCOPED_TRACE(int{c.index});
        ports_.write(0x72, c.index, 1);
        EXPECT_EQ(ports_.read(0x72, 1), c.index);
        // The XOR gives each index its own data. 0x05 stores 0x36 and 0x85 then stores 0xB6 in the
        // same cell, so the second pass cannot succeed on the value left by the first.
        ports_.write(0x73, c.index ^ 0x33u, 1);
        EXPECT_EQ(cmos_.readExtended(c.reached), c.index ^ 0x33);
        EXPECT_EQ(ports_.read(0x73, 1), c.index ^ 0x33u);
    }
    EXPECT_EQ(cmos_.readStandard(0x05), 0x00);  // the standard bank is not touched
}

TEST_F(PortSpaceTest, WordAccessToTheCmosPairIsSplitIntoBytes) {
    ports_.write(0x70, 0x5540, 2);  // index 0x40, then data 0x55
    EXPECT_EQ(cmos_.readStandard(0x40), 0x55);
    // A word read is put together the same way: the index in the low byte and the data in the high
    // byte.
    EXPECT_EQ(ports_.read(0x70, 2), 0x5540u);
}

// --- PCI mechanism #1 --------------------------------------------------------------------------

TEST_F(PortSpaceTest, PciAddressLatchReadsBack) {
    // The latch keeps all 32 bits, including the ones that decoding ignores and values with the
    // enable bit clear.
    for (uint32_t value : {0x80000000u, 0x8000F840u, 0x12345678u, 0x00000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(value);
        ports_.write(0xCF8, value, 4);
        EXPECT_EQ(ports_.read(0xCF8, 4), value);
        EXPECT_EQ(ports_.pciAddress(), value);
    }
}

TEST_F(PortSpaceTest, PciAddressLatchTakesOnlyDoubleWordAccesses) {
    // The narrower writes that follow must neither change this value nor fall through to some
    // other register, and narrower reads of the latch answer all ones.
    ports_.write(0xCF8, 0x80001000u, 4);
    ports_.write(0xCF8, 0x00, 1);
    ports_.write(0xCF8, 0x0000, 2);
    ports_.write(0xCFA, 0x0000, 2);
    EXPECT_EQ(ports_.read(0xCF8, 4), 0x80001000u);
    EXPECT_EQ(ports_.read(0xCF8, 1), 0xFFu);
    EXPECT_EQ(ports_.read(0xCF8, 2), 0xFFFFu);
    EXPECT_EQ(ports_.read(0xCFB, 1), 0xFFu);
}

TEST_F(PortSpaceTest, PciDataByteLanes) {
    struct LaneCase {
        uint8_t device, function, offset;
        uint16_t port;
        int width;
        uint32_t expected;
    };
    // The data port adds its distance from 0xCFC to the latched register: with 0x08 latched, port
    // 0xCFE reads offset 0x0A, the word 0x0601. The register is first rounded down to a double
    // word, so latching 0x02 still gives the full 0x29C28086 at 0xCFC.
    const LaneCase cases[] = {
        {0x1F, 0, 0x00, 0xCFC, 4, 0x29188086},
        {0x1F, 0, 0x00, 0xCFC, 2, 0x8086},
        {0x1F, 0, 0x00, 0xCFE, 2, 0x2918},
        {0x1F, 0, 0x00, 0xCFC, 1, 0x86},
        {0x1F, 0, 0x00, 0xCFD, 1, 0x80},
        {0x1F, 0, 0x00, 0xCFE, 1, 0x18},
        {0x1F, 0, 0x00, 0xCFF, 1, 0x29},
        {0x1F, 0, 0x08, 0xCFE, 2, 0x0601},
        {0x1F, 0, 0x08, 0xCFF, 1, 0x06},
        {0x1F, 0, 0x0C, 0xCFE, 1, 0x80},  // header type: multi-function
        {0x1F, 2, 0x08, 0xCFD, 1, 0x8F},
        {0x02, 0, 0x3C, 0xCFC, 4, 0x0000010B},
        {0x02, 0, 0x3C, 0xCFD, 1, 0x01},        // interrupt pin
        {0x02, 0, 0x02, 0xCFC, 4, 0x29C28086},  // latch bits 1..0 do not move the lanes
        // Not aligned to the width: all ones.
        {0x1F, 0, 0x00, 0xCFD, 2, 0xFFFF},
        {0x1F, 0, 0x00, 0xCFF, 2, 0xFFFF},
        {0x1F, 0, 0x00, 0xCFE, 4, 0xFFFFFFFF},
        {0x1F, 0, 0x00, 0xCFD, 4, 0xFFFFFFFF},
    };
    for (const LaneCase& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << std::hex << "00:" << int{c.device} << "." << int{c.function} << " reg "
                     << int{c.offset} << " port " << c.port << " width " << c.width);
        // The address is put together by hand so that bits 1..0 of the offset reach the latch as
        // the table gives them.
        ports_.write(0xCF8, 0x80000000u | c.device << 11 | c.function << 8 | c.offset, 4);
        EXPECT_EQ(ports_.read(c.port, c.width), c.expected);
    }
}

TEST_F(PortSpaceTest, AbsentDeviceAndDisabledLatchReadAllOnes) {
    // The last address names a function that exists, with only the enable bit cleared, so it is
    // the latch and not the bus that makes it read all ones.
    for (uint32_t address : {PciBus::encodeAddress(0, 0x05, 0, 0),  // absent device
                             PciBus::encodeAddress(0, 0x1F, 1, 0),  // absent function
                             PciBus::encodeAddress(2, 0x00, 0, 0),  // absent bus
                             PciBus::encodeAddress(0, 0x1F, 0, 0) & 0x7FFFFFFFu}) {  // bit 31
        SCOPED_TRACE(address);
        ports_.write(0xCF8, address, 4);
        EXPECT_EQ(ports_.read(0xCFC, 4), 0xFFFFFFFFu);
        EXPECT_EQ(ports_.read(0xCFC, 2), 0xFFFFu);
        EXPECT_EQ(ports_.read(0xCFE, 2), 0xFFFFu);
        EXPECT_EQ(ports_.read(0xCFD, 1), 0xFFu);
        EXPECT_EQ(ports_.read(0xCFF, 1), 0xFFu);
    }
}

TEST_F(PortSpaceTest, PciWritesGoThroughTheWriteMasks) {
    latch(0x02, 0, 0x3C);
    ports_.write(0xCFC, 0x0505, 2);  // line writable, pin not
    // Checked in the bus model itself: the line took 0x05 and the pin kept its 0x01.
    EXPECT_EQ(pci_.readConfig(0, 0x02, 0, 0x3C, 2), 0x0105u);
    ports_.write(0xCFC, 0x09, 1);
    EXPECT_EQ(pci_.readConfig(0, 0x02, 0, 0x3C, 1), 0x09u);

    latch(0x02, 0, 0x04);
    ports_.write(0xCFC, 0xFFFFFFFFu, 4);  // command writable bits; status read-only
    // The upper half, the status, stays 0; of the command only the bits in 0x0547 could be set.
    EXPECT_EQ(ports_.read(0xCFC, 4), 0x00000547u);
    // Port 0xCFD is the high byte of the command, so 0x0547 becomes 0x0047 and the low byte is
    // kept.
    ports_.write(0xCFD, 0x00, 1);
    EXPECT_EQ(ports_.read(0xCFC, 2), 0x0047u);

    latch(0x02, 0, 0x00);
    ports_.write(0xCFC, 0x00000000u, 4);
    EXPECT_EQ(ports_.read(0xCFC, 4), 0x29C28086u);

    // Latch bit 31 clear: the write goes nowhere.
    ports_.write(0xCF8, PciBus::encodeAddress(0, 0x02, 0, 0x3C) & 0x7FFFFFFFu, 4);
    ports_.write(0xCFC, 0x0A, 1);
    // The line still holds the 0x09 written earlier, not 0x0A.
    EXPECT_EQ(pci_.readConfig(0, 0x02, 0, 0x3C, 1), 0x09u);
}

// --- Flag registers ---------------------------------------------------------------------------

TEST_F(PortSpaceTest, FlagRegisterDefaults) {
    EXPECT_EQ(ports_.read(0x1D8, 1), 0x00u);
    EXPECT_EQ(ports_.read(0x1038, 2), 0x0001u);
    EXPECT_EQ(ports_.read(0x103A, 2), 0x0000u);
    // A double word from 0x1038 spans two registers: 0x1038 in the lower half and 0x103A in the
    // upper.
    EXPECT_EQ(ports_.read(0x1038, 4), 0x00000001u);
}

TEST_F(PortSpaceTest, RaiseProcessorHotSetsTheThreeFlags) {
    ports_.raiseProcessorHot();
    // Cmos::read takes the address with bit 7 set and finds the same cell that the ports reach as
    // extended index 0x05.
    EXPECT_EQ(cmos_.read(0x85), std::optional<uint8_t>{0x01});
    EXPECT_EQ(ports_.read(0x1D8, 1), 0x02u);
    EXPECT_EQ(ports_.read(0x103A, 2), 0x0001u);
    // The enable bit is already 1 by default, so raising the flags leaves this register as it was.
    EXPECT_EQ(ports_.read(0x1038, 2), 0x0001u);
    ports_.write(0x72, 0x05, 1);
    EXPECT_EQ(ports_.read(0x73, 1), 0x01u);
}

// The flags are added to what is there: 0xF0 becomes 0xF1, 0x81 becomes 0x83 and 0x0100 becomes
// 0x0101.
TEST_F(PortSpaceTest, RaiseProcessorHotKeepsOtherBits) {
    cmos_.writeExtended(0x05, 0xF0);
    ports_.setPort(0x1D8, 0x81);
    ports_.setPort(0x103A, 0x0100);
    ports_.raiseProcessorHot();
    EXPECT_EQ(cmos_.readExtended(0x05), 0xF1);
    EXPECT_EQ(ports_.read(0x1D8, 1), 0x83u);
    EXPECT_EQ(ports_.read(0x103A, 2), 0x0101u);
}

TEST_F(PortSpaceTest, FlagResetSequenceClearsTheFlags) {
    ports_.raiseProcessorHot();
    resetThermalFlag();

    // Port 0x73 is read twice, once for the test in step 2 and once for the value to change in
    // step 3.
    const std::vector<Access> expected = {
        {true, 0x72, 1, 0x85},     {false, 0x73, 1, 0x01},     {false, 0x73, 1, 0x01},
        {true, 0x73, 1, 0x00},     {false, 0x1D8, 1, 0x02},    {true, 0x1D8, 1, 0x00},
        {true, 0x103A, 2, 0x0001}, {false, 0x1038, 2, 0x0001}, {true, 0x1038, 2, 0x0001},
    };
    EXPECT_EQ(trace_, expected);

    EXPECT_EQ(cmos_.read(0x85), std::optional<uint8_t>{0x00});  // as the thermal reading sees it
    EXPECT_EQ(cmos_.readExtended(0x05), 0x00);
    EXPECT_EQ(ports_.read(0x1D8, 1), 0x00u);
    EXPECT_EQ(ports_.read(0x103A, 2), 0x0000u);
    EXPECT_EQ(ports_.read(0x1038, 2), 0x0001u);  // thermal SMI still enabled
}

TEST_F(PortSpaceTest, FlagResetSequenceKeepsUnrelatedBits) {
    cmos_.writeExtended(0x05, 0xF0);
    ports_.setPort(0x1D8, 0x81);
    // Raising the flags makes this 0x0301, and the sequence must clear bit 0 alone.
    ports_.setPort(0x103A, 0x0300);
    ports_.setPort(0x1038, 0x8000);  // thermal SMI disabled before; the sequence enables it
    ports_.raiseProcessorHot();
    resetThermalFlag();
    EXPECT_EQ(cmos_.read(0x85), std::optional<uint8_t>{0xF0});
    EXPECT_EQ(ports_.read(0x1D8, 1), 0x81u);
    EXPECT_EQ(ports_.read(0x103A, 2), 0x0300u);
    EXPECT_EQ(ports_.read(0x1038, 2), 0x8001u);
}

TEST_F(PortSpaceTest, FlagResetSequenceWithBit0ClearTouchesNothingElse) {
    // Bit 0 is clear while all other bits are set, so the early return must depend on that bit
    // alone. The registers below hold values that the later steps would change if they ran.
    cmos_.writeExtended(0x05, 0xFE);
    ports_.setPort(0x1D8, 0x02);
    ports_.setPort(0x103A, 0x0001);
    ports_.setPort(0x1038, 0x0000);
    // Taken before the sequence and compared after it, so a stray write to any cell in the
    // snapshot would show, not just one to cell 0x05.
    const Cmos::Snapshot cmosBefore = cmos_.snapshot();

    resetThermalFlag();

    const std::vector<Access> expected = {{true, 0x72, 1, 0x85}, {false, 0x73, 1, 0xFE}};
    EXPECT_EQ(trace_, expected);
    EXPECT_EQ(cmos_.snapshot(), cmosBefore);
    EXPECT_EQ(ports_.read(0x1D8, 1), 0x02u);
    EXPECT_EQ(ports_.read(0x103A, 2), 0x0001u);
    EXPECT_EQ(ports_.read(0x1038, 2), 0x0000u);
    EXPECT_EQ(ports_.read(0x72, 1), 0x85u);  // only the index latch moved
}

TEST_F(PortSpaceTest, ThermalStatusIsWriteOneToClear) {
    struct W1cCase {
        uint16_t port;
        int width;
        uint32_t written;
        uint16_t expected;
    };
    // What remains is the old value without the written bits. A byte at 0x103B acts on the upper
    // half, so 0x80 clears bit 15 and leaves 0x7FFF. A double word at 0x1038 brings its upper word
    // 0x0005 here, leaving 0xFFFA.
    const W1cCase cases[] = {
        {0x103A, 2, 0x0000, 0xFFFF}, {0x103A, 2, 0x0001, 0xFFFE}, {0x103A, 2, 0xFFFF, 0x0000},
        {0x103A, 1, 0x81, 0xFF7E},   {0x103B, 1, 0x80, 0x7FFF},   {0x1038, 4, 0x00050000, 0xFFFA},
    };
    for (const W1cCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.port << " " << c.written);
        // setPort stores the value as it is, without the clearing rule, so each case starts with
        // all bits set.
        ports_.setPort(0x103A, 0xFFFF);
        ports_.write(c.port, c.written, c.width);
        EXPECT_EQ(ports_.read(0x103A, 2), c.expected);
    }
}

TEST_F(PortSpaceTest, PlainFlagRegistersReadBackWhatIsWritten) {
    ports_.write(0x1D8, 0xA5, 1);
    EXPECT_EQ(ports_.read(0x1D8, 1), 0xA5u);
    ports_.write(0x1038, 0x1234, 2);
    EXPECT_EQ(ports_.read(0x1038, 2), 0x1234u);
    // Port 0x1039 is the upper byte of the register at 0x1038, for reading and for writing: 0x56
    // written there turns 0x1234 into 0x5634.
    EXPECT_EQ(ports_.read(0x1039, 1), 0x12u);
    ports_.write(0x1039, 0x56, 1);
    EXPECT_EQ(ports_.read(0x1038, 2), 0x5634u);
    ports_.setPort(0x103A, 0xBEEF);
    EXPECT_EQ(ports_.read(0x1038, 4), 0xBEEF5634u);
}

// --- Unknown ports, setPort, widths, reset ------------------------------------------------------

TEST_F(PortSpaceTest, UnknownPortsReadAllOnesAndIgnoreWrites) {
    // Several of these lie right beside modelled registers: 0x01D9 after the flag register 0x1D8,
    // 0x103C after the thermal status, and 0xCF9 inside the PCI address latch.
    for (uint16_t port : {0x0000, 0x0080, 0x01D9, 0x03F8, 0x103C, 0xCF9, 0xFFFF}) {
        SCOPED_TRACE(port);
        for (int width : {1, 2, 4}) {
            ports_.write(port, 0, width);
        }
        EXPECT_EQ(ports_.read(port, 1), 0xFFu);
        EXPECT_EQ(ports_.read(port, 2), 0xFFFFu);
        EXPECT_EQ(ports_.read(port, 4), 0xFFFFFFFFu);
    }
}

TEST_F(PortSpaceTest, SetPortMakesAnyPortALatchedRegister) {
    // The port becomes a 32-bit register of its own. Narrow reads give its low bytes, and narrow
    // writes replace only those, so 0x12345678 becomes 0x123456AA and then 0x1234BBCC.
    ports_.setPort(0x80, 0x12345678u);
    EXPECT_EQ(ports_.read(0x80, 1), 0x78u);
    EXPECT_EQ(ports_.read(0x80, 2), 0x5678u);
    EXPECT_EQ(ports_.read(0x80, 4), 0x12345678u);
    ports_.write(0x80, 0xAA, 1);
    EXPECT_EQ(ports_.read(0x80, 4), 0x123456AAu);
    ports_.write(0x80, 0xBBCC, 2);
    EXPECT_EQ(ports_.read(0x80, 4), 0x1234BBCCu);
    EXPECT_EQ(ports_.read(0x81, 1), 0xFFu);  // the exact port only
    ports_.reset();
    // A reset removes the register, and the port reads as unknown again.
    EXPECT_EQ(ports_.read(0x80, 4), 0xFFFFFFFFu);
}

TEST_F(PortSpaceTest, SetPortOnModelledRegisters) {
    // On an index port setPort works like a write to it: 0x8B selects register B, bit 7 being the
    // NMI mask.
    ports_.setPort(0x70, 0x8B);
    EXPECT_EQ(ports_.read(0x71, 1), 0x02u);
    ports_.setPort(0x72, 0x85);
    cmos_.writeExtended(0x05, 0x42);
    EXPECT_EQ(ports_.read(0x73, 1), 0x42u);
    ports_.setPort(0xCF8, PciBus::encodeAddress(0, 0x1F, 3, 0x00));
    EXPECT_EQ(ports_.read(0xCFE, 2), 0x2930u);
    // The register is 8 bits wide, so only the low byte of 0x1FF is kept.
    ports_.setPort(0x1D8, 0x1FF);
    EXPECT_EQ(ports_.read(0x1D8, 1), 0xFFu);
    // Data ports and upper bytes of 16-bit registers are not set this way.
    ports_.setPort(0x73, 0x00);
    ports_.setPort(0xCFC, 0x00);
    ports_.setPort(0x1039, 0xFF);
    EXPECT_EQ(cmos_.readExtended(0x05), 0x42);
    // The latch still points at device 0x1F, function 3, and the identifiers read through it are
    // unchanged.
    EXPECT_EQ(ports_.read(0xCFC, 4), 0x29308086u);
    EXPECT_EQ(ports_.read(0x1038, 2), 0x0001u);
}

TEST_F(PortSpaceTest, BadWidths) {
    ports_.setPort(0x1D8, 0x02);
    for (int width : {0, 3, 8, -1}) {
        SCOPED_TRACE(width);
        // A width other than 1, 2 or 4 reads as 32 ones even on a port that exists.
        EXPECT_EQ(ports_.read(0x1D8, width), 0xFFFFFFFFu);
        ports_.write(0x1D8, 0, width);
        ports_.write(0xCF8, 0, width);
    }
    // The register keeps the value from setPort, so none of the zero writes was taken.
    EXPECT_EQ(ports_.read(0x1D8, 1), 0x02u);
}

TEST_F(PortSpaceTest, ResetRestoresPowerUpState) {
    // Together these steps move the latches and flags away from their defaults, so that the checks
    // after the reset cannot pass by chance.
    ports_.raiseProcessorHot();
    ports_.write(0x70, 0x8B, 1);
    ports_.write(0x72, 0x85, 1);
    ports_.write(0xCF8, 0x80000000u, 4);
    ports_.write(0x1038, 0, 2);
    ports_.reset();
    EXPECT_EQ(ports_.read(0x70, 1), 0x00u);
    EXPECT_EQ(ports_.read(0x72, 1), 0x00u);
    EXPECT_EQ(ports_.read(0xCF8, 4), 0x00000000u);
    EXPECT_EQ(ports_.read(0x1D8, 1), 0x00u);
    // The power-up value has the enable bit set, so a reset restores 1 and does not just clear the
    // register.
    EXPECT_EQ(ports_.read(0x1038, 2), 0x0001u);
    EXPECT_EQ(ports_.read(0x103A, 2), 0x0000u);
    EXPECT_EQ(cmos_.readExtended(0x05), 0x01);  // battery-backed: not reset with the ports
}

}  // namespace
}  // namespace sentrim::board
