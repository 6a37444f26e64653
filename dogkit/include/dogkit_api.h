/*
 * dogkit_api.h - the watchdog device library (libdogkit.so).
 *
 * Functions over the DUZI1 two-stage watchdog driver: each Wdt... request function sends one
 * request on the device handle it is given and turns the answer into a small integer; the library
 * also runs one notifier thread per process that calls a function of the caller's when stage one
 * of the watchdog runs out.
 *
 * On Linux the driver is the device socket "$SENTRIM_ROOT/dev/DUZI1" (default root /run/sentrim).
 * A device handle is the descriptor of one connection to it, carried in a pointer-sized value;
 * the handles this library returns are never null and never closed by the library. A handle the
 * library did not open makes every request function fail with errno EBADF. When a function
 * reports a failure, errno says why: the driver's own error for a refused request, EPROTO for an
 * answer too short to hold the value the function reads, ETIMEDOUT for a request the driver did
 * not answer within 30 seconds (the connection is then closed; open a new handle).
 *
 * Messages. WdtInitLibrary, WdtRouteInterrupt and the notifier thread show messages (a caption
 * and a text), and WdtStageOneNotify sounds a beep. Both go to the library's message sink: by
 * default a message is written to standard error as "CAPTION: TEXT" and the beep is the terminal
 * bell, written to standard error only when that is a terminal. A program replaces either with
 * DogkitSetMessageSink.
 */
#ifndef SENTRIM_DOGKIT_API_H
#define SENTRIM_DOGKIT_API_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(SENTRIM_BUILDING_DOGKIT)
#define DOGKIT_API __attribute__((visibility("default")))
#else
#define DOGKIT_API
#endif

/* The caller's control record. WdtInitLibrary sets its defaults and the device handle;
 * WdtReadStatus fills the status words; WdtSetPreloadValues sends the two preloads. */
typedef struct WdtControl {
    uint8_t flags[3];     /* 0: set to 0 by WdtInitLibrary, not read */
    uint8_t reserved3;    /* 3: not touched */
    uint32_t setting1;    /* 4: set to 0, not read */
    uint32_t setting2;    /* 8: set to 20, not read */
    uint32_t preload1;    /* 12: stage one's preload, set to 0xFFFFF */
    uint32_t preload2;    /* 16: stage two's preload, set to 200 */
    uint16_t status1;     /* 20: written by WdtReadStatus */
    uint16_t status2;     /* 22: written by WdtReadStatus */
    uint32_t status3;     /* 24: written by WdtReadStatus (a 16-bit word, zero-extended) */
    int32_t device;       /* 28: the device handle WdtInitLibrary opened (its descriptor) */
    int32_t initError;    /* 32: 0, or why WdtInitLibrary failed (1 to 4) */
    int32_t showMessages; /* 36: 1 = WdtInitLibrary shows its failure messages; set by caller */
    uint32_t reserved40;  /* 40: not touched */
    uint16_t trailing1;   /* 44: set to 1, not read */
    uint16_t trailing2;   /* 46: set to 0, not read */
} WdtControl;

/* The driver's capability record: 16 bytes whose content the driver defines. */
typedef struct _ZIDU_CAPABILITY_OUT_BUFF {
    uint8_t bytes[16];
} ZIDU_CAPABILITY_OUT_BUFF;

#if defined(__cplusplus)
static_assert(sizeof(WdtControl) == 48, "WdtControl is 48 bytes");
static_assert(offsetof(WdtControl, preload1) == 12, "preload1 at 12");
static_assert(offsetof(WdtControl, status1) == 20, "status1 at 20");
static_assert(offsetof(WdtControl, status3) == 24, "status3 at 24");
static_assert(offsetof(WdtControl, device) == 28, "device at 28");
static_assert(offsetof(WdtControl, showMessages) == 36, "showMessages at 36");
static_assert(offsetof(WdtControl, trailing1) == 44, "trailing1 at 44");
static_assert(sizeof(ZIDU_CAPABILITY_OUT_BUFF) == 16, "the capability record is 16 bytes");
#else
_Static_assert(sizeof(WdtControl) == 48, "WdtControl is 48 bytes");
_Static_assert(offsetof(WdtControl, device) == 28, "device at 28");
_Static_assert(sizeof(ZIDU_CAPABILITY_OUT_BUFF) == 16, "the capability record is 16 bytes");
#endif

/* The function the notifier thread calls at each stage-one notification. `counter` points to the
 * number of notifications this notifier thread has delivered, this one included (1 at the first
 * call); it is valid only during the call. The result is ignored. */
typedef int (*WdtNotifyFunction)(uint32_t* counter);

/* Sets the defaults of `control` (see WdtControl), opens the device, creates the notification and
 * cancel events, hands the notification event to the driver and creates the notifier's gate.
 * Returns the device handle, or null with control->initError set: 1 the device cannot be opened,
 * 2 an event cannot be created, 3 the driver refused the event, 4 the gate cannot be created.
 * With control->showMessages equal to 1 a failure also shows its message (caption
 * "Devoro Veveror"). A later call replaces the events and the gate of an earlier one. */
DOGKIT_API void* WdtInitLibrary(WdtControl* control);

/* Opens a further handle to the device; null (errno set) when it cannot be opened. */
DOGKIT_API void* WdtGetDeviceHandle(void);

/* 0x00000001: major version 0 in the high 16 bits, minor version 1 in the low 16 bits. */
DOGKIT_API uint32_t WdtGetLibraryVersion(void);

/* The first word of the driver's version block; 0 when the request fails. */
DOGKIT_API uint32_t WdtGetDriverVersion(void* handle);

/* Sends `capabilities` to the driver and receives its 16-byte answer into it. 1 / 0. */
DOGKIT_API int32_t WdtGetCapabilities(void* handle, ZIDU_CAPABILITY_OUT_BUFF* capabilities);

/* Starts the watchdog when `enable` is exactly 1, stops it otherwise. 1 / 0. */
DOGKIT_API int32_t WdtEnable(void* handle, int32_t enable);

/* Freezes the watchdog's configuration until the board is reset. 1 / 0. */
DOGKIT_API int32_t WdtLockDevice(void* handle);

/* Reloads stage one. 1 / 0. */
DOGKIT_API int32_t WdtPing(void* handle);

/* The ticks left in the running stage; 0 when the request fails. */
DOGKIT_API uint32_t WdtReadDownCount(void* handle);

/* The preload that `selector` names (1 stage one, 2 stage two); 0xFFFFFFFF when the request
 * fails. */
DOGKIT_API uint32_t WdtReadPreloadValue(void* handle, uint32_t selector);

/* Sends control.preload1 and control.preload2. 1 / 0. */
DOGKIT_API int32_t WdtSetPreloadValues(void* handle, WdtControl control);

/* Fills control->status1, status2 and status3 from the driver's status block and returns 1; on
 * failure returns 0 and leaves them as they were. */
DOGKIT_API int32_t WdtReadStatus(void* handle, WdtControl* control);

/* Mode (0 watchdog, 1 free-running), prescaler (0 1 kHz, 1 1 MHz ticks) and reboot output
 * (1 enabled, 0 disabled): each sends its value unchanged. 1 / 0. */
DOGKIT_API int32_t WdtSetMode(void* handle, uint32_t mode);
DOGKIT_API int32_t WdtSetPrescaler(void* handle, uint32_t prescaler);
DOGKIT_API int32_t WdtSetOutputEnable(void* handle, uint32_t value);

/* Routes the stage-one notification: 0 interrupt, 2 SMI, 3 none send the request (1 / 0); 16
 * shows "SMI not supported in current library" and returns 0; 1 and anything above 3 return 0
 * without a request. */
DOGKIT_API int32_t WdtRouteInterrupt(void* handle, uint32_t routing);

/* Connects the watchdog's interrupt; no result. */
DOGKIT_API void WdtInterruptConnect(void* handle);

/* Sets the watchdog's interrupt line to `irq`; no result. */
DOGKIT_API void EnPciIrq(void* handle, uint32_t irq);

/* Silences the board's buzzer; no result. */
DOGKIT_API void KillPciBuzzer(void* handle);

/* Asks the driver to signal the notification event once; no result. */
DOGKIT_API void WdtTestCallBack(void* handle);

/* The time-out status (selector 0 reads it, 1 reads and clears it), or -1 when the request
 * fails. */
DOGKIT_API int32_t WdtCheckTimeOutStatus(void* handle, int32_t selector);

/* The stage-one time-out status, selectors as above, or -1 when the request fails. */
DOGKIT_API int32_t WdtCheckStage1TimeOut(void* handle, int32_t selector);

/* With a function: starts the notifier thread, which calls `notify` at every stage-one
 * notification until it is cancelled; returns 1, or 0 when a notifier thread runs already (or,
 * errno ENODEV, when WdtInitLibrary has not succeeded in this process). With null: a cancel
 * request, as WdtCancelNotify; returns 1 (0 without WdtInitLibrary). `handle` is not used. */
DOGKIT_API int32_t WdtStageOneNotify(void* handle, WdtNotifyFunction notify);

/* Asks the notifier thread to end: it shows "Thread released due to User Request" (caption
 * "WDT") and ends. A request made while the notification function runs is kept, and the thread
 * ends as soon as the function returns. Non-zero when the request was made; 0 without
 * WdtInitLibrary. */
DOGKIT_API int32_t WdtCancelNotify(void);

/* Linux additions. */

/* Shows one message: `caption` and `text` are valid only during the call. */
typedef void (*DogkitMessageFunction)(void* userData, const char* caption, const char* text);
/* Sounds the beep. */
typedef void (*DogkitBeepFunction)(void* userData);

/* Replaces the message sink: `show` receives every message, `beep` every beep, both with
 * `userData`. A null function restores that part's default (standard error). The sink may be
 * called on the notifier thread, and must not call back into the library's notifier functions. */
DOGKIT_API void DogkitSetMessageSink(DogkitMessageFunction show, DogkitBeepFunction beep,
                                     void* userData);

/* Waits until no notifier thread runs, and returns at once when none does. A program calls it
 * after WdtCancelNotify and before it unloads the library or exits, so that the thread has left
 * the library's code. Never returns while a notifier thread runs that nobody cancels. */
DOGKIT_API void DogkitWaitForNotifierEnd(void);

#ifdef __cplusplus
}
#endif

#endif /* SENTRIM_DOGKIT_API_H */
