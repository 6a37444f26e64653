/* Uses the monitoring API's header from C, as a C program would: the header must be valid C and
 * the exports callable with C types. */
#include "snt_c_usage.h"

#include <string.h>

#include "snt_api.h"

size_t c_snt_system_info_size(void) {
    return sizeof(SystemInfoRecord);
}

int32_t c_snt_settings(int32_t celsius, int32_t* threshold, char version[8]) {
    SystemInfoRecord info;
    if (SNTSetThermalThreshold(1, celsius, NULL) != 1) {
        return -1;
    }
    if (SNTGetThermalThreshold(1, threshold, NULL) != 1) {
        return -2;
    }
    if (SNTGetSystemInfo(&info, NULL) != 1) {
        return -3;
    }
    memcpy(version, info.bytes + SNT_SIR_VERSION_TEXT, SNT_SIR_VERSION_TEXT_SIZE);
    return 1;
}
