/* The watchdog library used from C (dogkit_c_usage.c). */
#ifndef SENTRIM_TESTS_DOGKIT_C_USAGE_H
#define SENTRIM_TESTS_DOGKIT_C_USAGE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Initialises the library, sends the default preloads and reads stage two's back into
 * `preload2`. 1 when every step worked, else the negative number of the step that failed. */
int32_t c_dogkit_session(uint32_t* preload2);

#ifdef __cplusplus
}
#endif

#endif
