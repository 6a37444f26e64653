/*
 * snt_api.h - the monitoring API (libsnt.so).
 *
 * Every board function works either on the local board (a null session) or on a remote board
 * reached through a session. Results are 1 for success and 0 for failure unless a function says
 * otherwise; outputs are written through caller-owned addresses. No function writes a log.
 */
#ifndef SENTRIM_SNT_API_H
#define SENTRIM_SNT_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(SENTRIM_BUILDING_SNT)
#define SNT_API __attribute__((visibility("default")))
#else
#define SNT_API
#endif

/*
 * The address of the caller's variable that holds the connected socket of a session; null selects
 * the local board. The variable must stay in place, unchanged, while the session is open.
 */
typedef int* SessionHandle;

/*
 * The voltage of a rail in millivolts. Selectors: 1 "12V", 2 "-12V", 4 "5V", 8, 16 "3.3V", 32,
 * 64 "CPU CORE", 128 "Li.BATTERY", 256 "STANDBY", 512. Locally every selector is passed to the
 * hardware access library as it is. Returns 1 with *millivolts written, else 0.
 */
SNT_API int32_t SNTMonitorVoltage(int32_t selector, int32_t* millivolts, SessionHandle session);

/*
 * The temperature of sensor 1 (the processor, "CPU") or 0 (the main board, "MB") in degrees
 * Celsius, or -1 for failure. When state is not null it receives, on local success, the thermal
 * state 0 to 3 (the top two bits of the raw thermal value; 1 to 3 mean the processor runs hot).
 * A raw value whose low byte is 0xFF counts as failure.
 */
SNT_API int32_t SNTMonitorThermal(int32_t sensor, SessionHandle session, int32_t* state);

/*
 * The speed of fan 0 or 1 ("CPU"), 2 ("CASE FAN") or 4 in revolutions per minute, with a status
 * word: 1 when the speed is a valid reading. Returns 1 with both written, else 0.
 */
SNT_API int32_t SNTGetFanSpeed(int32_t fan, int32_t* speed, int32_t* status, SessionHandle session);

#ifdef __cplusplus
}
#endif

#endif /* SENTRIM_SNT_API_H */
