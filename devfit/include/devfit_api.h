/*
 * devfit_api.h - the driver installation helper (libdevfit.so).
 *
 * Two functions for an installation program: one installs the driver of a plug-and-play device
 * from a driver information (INF) file, the other tells whether a registry key exists and may be
 * opened. The library keeps no state, starts no thread and does nothing when loaded or unloaded.
 * Strings are 8-bit, taken byte for byte.
 *
 * On Linux the registry is the directory tree "$SENTRIM_ROOT/registry/HKEY_LOCAL_MACHINE" (default
 * root /run/sentrim), a directory per key, and the plug-and-play devices are the keys the board
 * lists below "SYSTEM\CurrentControlSet\Enum". Both functions leave the reason of a failure in
 * errno (devfit/README.md lists the values).
 */
#ifndef SENTRIM_DEVFIT_API_H
#define SENTRIM_DEVFIT_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(SENTRIM_BUILDING_DEVFIT)
#define DEVFIT_API __attribute__((visibility("default")))
#else
#define DEVFIT_API
#endif

/* Installs the driver that the INF file at infPath (a full path) offers for hardwareId on every
 * present device that carries that identifier, replacing the driver it has. Returns 1 when errno
 * is 0 after the installation, else 0; errno says why. */
DEVFIT_API int32_t fnDevfit(const char* hardwareId, const char* infPath);

/* Returns 1 when the key subKey below HKEY_LOCAL_MACHINE (backslash-separated; "" for
 * HKEY_LOCAL_MACHINE itself) exists and the caller may both list its subkeys and change its access
 * control (own it, or hold CAP_FOWNER); else 0, errno saying why. */
DEVFIT_API int32_t fnRegCheck(const char* subKey);

#ifdef __cplusplus
}
#endif

#endif /* SENTRIM_DEVFIT_API_H */
