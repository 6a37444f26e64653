// The threshold, board-setting and system-information exports of the monitoring API: each checks
// what it must refuse whatever the session (setting_checks.h), then resolves its session into a
// back-end and delegates. No exception crosses the interface.
#include <cstdint>

#include "export_guard.h"
#include "sentrim/snt/threshold_places.h"
#include "setting_checks.h"
#include "snt_api.h"
#include "snt_backend.h"

using sentrim::snt::backendFor;
using sentrim::snt::guarded;

extern "C" {

// The selector is not checked here; the back-end refuses an unknown one.
SNT_API int32_t SNTGetVoltageThreshold(int32_t selector, int32_t* enable, int32_t* firstLimit,
                                       int32_t* secondLimit, SessionHandle session) {
    if (enable == nullptr || firstLimit == nullptr || secondLimit == nullptr) {
        return 0;
    }
    // The session is resolved inside the guarded call, so an exception from `backendFor` is
    // contained as well as one from the back-end.
    return guarded(0, [&] {
        return backendFor(session).voltageThreshold(selector, enable, firstLimit, secondLimit);
    });
}

SNT_API int32_t SNTSetVoltageThreshold(int32_t selector, int32_t enable, int32_t firstLimit,
                                       int32_t secondLimit, SessionHandle session) {
    // The limit check is inside the guard too, so nothing thrown by the conversion can leave the
    // export.
    return guarded(0, [&] {
        // An identifier is computed even for an unknown selector: 3 gives 0x80000003. With
        // `enable` 0 such a call passes this check, and the back-end has to refuse the selector.
        if (!sentrim::snt::limitsAcceptable(sentrim::snt::voltageIdentifier(selector), enable,
                                            firstLimit, secondLimit)) {
            return 0;
        }
        return backendFor(session).setVoltageThreshold(selector, enable, firstLimit, secondLimit);
    });
}

SNT_API int32_t SNTGetFanThreshold(int32_t fan, int32_t* enable, int32_t* firstLimit,
                                   int32_t* secondLimit, SessionHandle session) {
    if (enable == nullptr || firstLimit == nullptr || secondLimit == nullptr) {
        return 0;
    }
    return guarded(
        0, [&] { return backendFor(session).fanThreshold(fan, enable, firstLimit, secondLimit); });
}

SNT_API int32_t SNTSetFanThreshold(int32_t fan, int32_t enable, int32_t firstLimit,
                                   int32_t secondLimit, SessionHandle session) {
    // Works as the voltage setter does, but with the fan's identifier: fan 2 is checked as
    // 0x40000002.
    return guarded(0, [&] {
        if (!sentrim::snt::limitsAcceptable(sentrim::snt::fanIdentifier(fan), enable, firstLimit,
                                            secondLimit)) {
            return 0;
        }
        return backendFor(session).setFanThreshold(fan, enable, firstLimit, secondLimit);
    });
}

// Only the output pointer is tested here, before the session is resolved; the sensor number goes
// to the back-end as given.
SNT_API int32_t SNTGetThermalThreshold(int32_t sensor, int32_t* threshold, SessionHandle session) {
    if (threshold == nullptr) {
        return 0;
    }
    return guarded(0, [&] { return backendFor(session).thermalThreshold(sensor, threshold); });
}

SNT_API int32_t SNTSetThermalThreshold(int32_t sensor, int32_t threshold, SessionHandle session) {
    // A plain comparison, so it stands outside the guard. A threshold of 128 gives 0 whatever the
    // sensor or session, and -1 goes on to the back-end.
    if (!sentrim::snt::thermalThresholdAcceptable(threshold)) {
        return 0;
    }
    return guarded(0, [&] { return backendFor(session).setThermalThreshold(sensor, threshold); });
}

SNT_API int32_t SNTSetWatchdogTimer(int32_t watchdogMode, int32_t watchdogTime,
                                    SessionHandle session) {
    // Only mode 1 can be refused here: mode 1 with time 2 returns 0, while any other mode reaches
    // the back-end with whatever time was given.
    if (!sentrim::snt::watchdogSettingAcceptable(watchdogMode, watchdogTime)) {
        return 0;
    }
    return guarded(
        0, [&] { return backendFor(session).setWatchdogTimer(watchdogMode, watchdogTime); });
}

// Nothing is checked before the session is resolved, so judging both the selector and the value is
// left to the back-end.
SNT_API int32_t SNTSetParameters(int32_t selector, int32_t value, SessionHandle session) {
    return guarded(0, [&] { return backendFor(session).setParameters(selector, value); });
}

// The back-end gets the caller's own pointer, so it must point to a complete SystemInfoRecord.
SNT_API int32_t SNTGetSystemInfo(SystemInfoRecord* record, SessionHandle session) {
    if (record == nullptr) {
        return 0;
    }
    return guarded(0, [&] { return backendFor(session).systemInfo(record); });
}

}  // extern "C"
