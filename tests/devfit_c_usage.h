/* The driver installation helper used from C (devfit_c_usage.c). */
#ifndef SENTRIM_TESTS_DEVFIT_C_USAGE_H
#define SENTRIM_TESTS_DEVFIT_C_USAGE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Checks the key `subKey`, then installs from `infPath` for `hardwareId`: the check's result,
 * plus 2 when the installation succeeded. */
int32_t c_devfit_check_and_install(const char* subKey, const char* hardwareId, const char* infPath);

#ifdef __cplusplus
}
#endif

#endif
