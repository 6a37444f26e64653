/* Uses the public headers from C, as a C program would: the headers must be valid C and the
 * exports callable with C types. */
#include <stddef.h>
#include <stdint.h>

#include "kbio_api.h"

int32_t c_read_version(uint32_t* driver, uint32_t* library) {
    uint32_t version[2] = {0, 0};
    const int32_t result = KBIO_GetVersion(version);
    *driver = version[0];
    *library = version[1];
    return result;
}

int32_t c_read_pci_vendor(uint32_t* vendor) {
    return KBIO_ConfigurationPCI(0, 0, 0, 0, vendor, 2, 1);
}

int32_t c_cmos_round_trip(uint32_t index, uint32_t value) {
    if (KBIO_SetCmosData(index, value) != 1) {
        return -2;
    }
    return KBIO_DumpCmosData(index);
}

size_t c_bios32_registers_size(void) {
    return sizeof(Bios32Registers);
}

/* Reads the parameter record and writes it back with one watchdog word changed; the record's
 * size, and the word read back after the write. */
size_t c_parameter_record_size(void) {
    return sizeof(BiosParameterRecord);
}

int32_t c_parameter_round_trip(uint32_t watchdogTime, uint32_t* readBack) {
    BiosParameterRecord record;
    if (KBIO_GetBiosParameter(&record) != 1) {
        return -1;
    }
    for (int i = 0; i < 4; ++i) {
        record.bytes[KBIO_BPR_WATCHDOG_TIME + i] = (uint8_t)(watchdogTime >> (8 * i));
    }
    if (KBIO_SetBiosParameter(&record) != 1 || KBIO_GetBiosParameter(&record) != 1) {
        return -2;
    }
    *readBack = 0;
    for (int i = 3; i >= 0; --i) {
        *readBack = *readBack << 8 | record.bytes[KBIO_BPR_WATCHDOG_TIME + i];
    }
    return 1;
}

int32_t c_find_firmware_service(uint32_t* entry) {
    return KBIO_BIOS32InstallationCheck(KBIO_FIRMWARE_SERVICE, entry);
}

int32_t c_watchdog_time_round_trip(uint32_t seconds) {
    if (KBIO_WatchDogTimer(KBIO_WATCHDOG_TIME_WRITE, seconds) != (int32_t)seconds) {
        return -1;
    }
    return KBIO_WatchDogTimer(KBIO_WATCHDOG_TIME_READ, 0);
}

int32_t c_power_on_mode(int32_t mode) {
    const int32_t first = 7, second = 30;
    int32_t readMode = -1, readFirst = -1, readSecond = -1;
    if (KBIO_SetRtcPowerOnTime(&mode, &first, &second) != 1 ||
        KBIO_GetRtcPowerOnTime(&readMode, &readFirst, &readSecond) != 1) {
        return -1;
    }
    return readMode;
}

int32_t c_stop_button_watch(void) {
    const PowerButtonCallback none = NULL;
    return KBIONotifyPowerOffButton(none);
}
