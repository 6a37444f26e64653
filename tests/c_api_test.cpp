// Drives the library through the C functions of c_api_usage.c.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "boardsim_process.h"
#include "kbio_api.h"

extern "C" {
// Declared by hand, as c_api_usage.c has no header. Names with C linkage carry no types, so the
// linker does not notice a signature that differs from the definition; change both together.
int32_t c_read_version(uint32_t* driver, uint32_t* library);
int32_t c_read_pci_vendor(uint32_t* vendor);
int32_t c_cmos_round_trip(uint32_t index, uint32_t value);
size_t c_bios32_registers_size(void);
size_t c_parameter_record_size(void);
int32_t c_parameter_round_trip(uint32_t watchdogTime, uint32_t* readBack);
int32_t c_find_firmware_service(uint32_t* entry);
int32_t c_watchdog_time_round_trip(uint32_t seconds);
int32_t c_power_on_mode(int32_t mode);
int32_t c_stop_button_watch(void);
}

TEST(CApi, ExportsWorkFromC) {
    sentrim::testing::BoardsimProcess sim;
    // The simulator has to run before the first export is called.
    ASSERT_TRUE(sim.start());
    uint32_t driver = 0, library = 0, vendor = 0;
    EXPECT_EQ(c_read_version(&driver, &library), 1);
    EXPECT_EQ(library, 128u);
    EXPECT_EQ(c_read_pci_vendor(&vendor), 1);
    EXPECT_EQ(vendor, 0x8086u);
    EXPECT_EQ(c_cmos_round_trip(0x40, 0xA5), 0xA5);
    EXPECT_EQ(c_bios32_registers_size(), 32u);
    EXPECT_EQ(c_parameter_record_size(), 1976u);
    uint32_t watchdogTime = 0;
    EXPECT_EQ(c_parameter_round_trip(45, &watchdogTime), 1);
    // 45 goes into the record as 2D 00 00 00 and is put together again from the high byte down, so
    // the result does not depend on the host's byte order.
    EXPECT_EQ(watchdogTime, 45u);
    uint32_t entry = 0;
    EXPECT_EQ(c_find_firmware_service(&entry), 1);
    EXPECT_EQ(entry, 0xFE000u);
    EXPECT_EQ(c_watchdog_time_round_trip(30), 30);
    EXPECT_EQ(c_power_on_mode(2), 2);
    EXPECT_EQ(c_stop_button_watch(), KBIO_NOTIFY_DONE);
}
