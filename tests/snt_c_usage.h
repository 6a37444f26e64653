/* The monitoring API used from C (snt_c_usage.c). */
#ifndef SENTRIM_TESTS_SNT_C_USAGE_H
#define SENTRIM_TESTS_SNT_C_USAGE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* sizeof(SystemInfoRecord) as C sees it. */
size_t c_snt_system_info_size(void);

/* Sets the processor's thermal threshold on the local board, reads it back into `threshold` and
 * the firmware version text into `version` (8 bytes). 1 when every call worked, else the negative
 * number of the call that failed. */
int32_t c_snt_settings(int32_t celsius, int32_t* threshold, char version[8]);

#ifdef __cplusplus
}
#endif

#endif
