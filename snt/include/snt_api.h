/*
 * snt_api.h - the monitoring API (libsnt.so).
 *
 * Every board function works either on the local board (a null session) or on a remote board
 * reached through a session. Results are 1 for success and 0 for failure unless a function says
 * otherwise; outputs are written through caller-owned addresses. No function writes a log.
 */
#ifndef SENTRIM_SNT_API_H
#define SENTRIM_SNT_API_H

#include <netinet/in.h> /* struct sockaddr_in: the address records of sessions and the server */
#include <stdint.h>

#include "kbio_api.h" /* ErrorEventHandler, which both libraries call alike */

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

/* ---- Thresholds ------------------------------------------------------------------------------
 *
 * The firmware keeps an alarm threshold for every voltage rail, every fan and both temperature
 * sensors in its parameter record. Voltage and fan limits are kept there as raw values of one
 * byte; these functions convert them to and from millivolts or revolutions per minute. A getter
 * returns the conversions of the stored raw values, which need not equal the values written.
 *
 * Locally a setter reads the whole record, changes one threshold and writes the record back while
 * it holds a system-wide lock, so setters of several threads or processes (a local program and
 * the monitoring server, say) take turns and never undo each other's change.
 */

/*
 * The limits of a voltage rail (selectors 1, 2, 4, 8, 16, 32, 64, 128, 256, 512) in millivolts:
 * enable (1 = checking on), the first and the second limit. Returns 1 with all three written,
 * else 0 (an unknown selector too).
 */
SNT_API int32_t SNTGetVoltageThreshold(int32_t selector, int32_t* enable, int32_t* firstLimit,
                                       int32_t* secondLimit, SessionHandle session);

/*
 * Sets the limits of a voltage rail. enable 1 turns checking on with both limits; enable 0 turns
 * it off and keeps the stored limits (which are then not examined). A limit that converts to a
 * raw value above 255, or a limit other than 0 that converts to 0, is refused (0) before the board
 * is touched, and so is an unknown selector or an enable other than 0 or 1. Returns 1 when the
 * record was written.
 */
SNT_API int32_t SNTSetVoltageThreshold(int32_t selector, int32_t enable, int32_t firstLimit,
                                       int32_t secondLimit, SessionHandle session);

/* As SNTGetVoltageThreshold, for fan 0, 1, 2 or 4 in revolutions per minute. */
SNT_API int32_t SNTGetFanThreshold(int32_t fan, int32_t* enable, int32_t* firstLimit,
                                   int32_t* secondLimit, SessionHandle session);

/* As SNTSetVoltageThreshold, for fan 0, 1, 2 or 4 in revolutions per minute. */
SNT_API int32_t SNTSetFanThreshold(int32_t fan, int32_t enable, int32_t firstLimit,
                                   int32_t secondLimit, SessionHandle session);

/*
 * The temperature limit of sensor 1 (the processor) or 0 (the main board) in degrees Celsius, or
 * -1 when checking is off. Returns 1 with *threshold written, else 0.
 */
SNT_API int32_t SNTGetThermalThreshold(int32_t sensor, int32_t* threshold, SessionHandle session);

/*
 * Sets the temperature limit of sensor 1 or 0: 0 to 127 degrees Celsius turns checking on, -1
 * turns it off. Any other threshold or sensor is refused (0). Returns 1 when the record was
 * written.
 */
SNT_API int32_t SNTSetThermalThreshold(int32_t sensor, int32_t threshold, SessionHandle session);

/* ---- Error events and the error log ---------------------------------------------------------
 */

/*
 * Registers handler to be told of the board's hardware error events: it is called with the
 * event's two words and userData, on a thread of the library, never on the caller's. A null
 * handler ends the delivery. Locally this is KBIO_SetErrorEventHandler: one process at a time
 * may listen, and a second registration in a process is refused. Returns 1 when done, else 0.
 */
SNT_API int32_t SNTSetErrorEventHandler(ErrorEventHandler handler, SessionHandle session,
                                        uintptr_t userData);

/*
 * Copies the firmware's error log, 65536 bytes, into buffer. Locally the buffer is handed to
 * KBIO_GetErrorLog as it is: a first 32-bit word of 0 reads the log from the firmware's flash,
 * otherwise the buffer names a firmware image file to take it from. Returns 1, or 0 (also for a
 * null buffer).
 */
SNT_API int32_t SNTGetErrorLog(uint8_t* buffer, SessionHandle session);

/* ---- Board settings and system information --------------------------------------------------
 */

/*
 * Sets the firmware's watchdog. A mode other than 0 is stored with the time; mode 0 is stored
 * alone and the time stays as it was. Mode 1 with a time below 3 is refused (0) before the board
 * is touched. Returns 1 when the record was written.
 */
SNT_API int32_t SNTSetWatchdogTimer(int32_t watchdogMode, int32_t watchdogTime,
                                    SessionHandle session);

/*
 * Stores value into the firmware's board parameter of selector 1, 2 or 4; any other selector is
 * refused (0). Returns 1 when the record was written.
 */
SNT_API int32_t SNTSetParameters(int32_t selector, int32_t value, SessionHandle session);

/*
 * The board's system information, built from the firmware's parameter record: 1552 bytes,
 * little-endian, read and written by the byte offsets below (SNT_SIR_...).
 */
#define SNT_SYSTEM_INFO_RECORD_SIZE 1552

typedef struct SystemInfoRecord {
    uint8_t bytes[SNT_SYSTEM_INFO_RECORD_SIZE];
} SystemInfoRecord;

#ifdef __cplusplus
static_assert(sizeof(SystemInfoRecord) == SNT_SYSTEM_INFO_RECORD_SIZE,
              "SystemInfoRecord is 1552 bytes");
#else
_Static_assert(sizeof(SystemInfoRecord) == SNT_SYSTEM_INFO_RECORD_SIZE,
               "SystemInfoRecord is 1552 bytes");
#endif

#define SNT_SIR_BOARD_DATA 0 /* 1508 bytes, the firmware's system information block */
#define SNT_SIR_BOARD_DATA_SIZE 1508
#define SNT_SIR_YEAR 1508         /* 2 bytes, unsigned */
#define SNT_SIR_MONTH 1510        /* 1 byte */
#define SNT_SIR_DAY 1511          /* 1 byte */
#define SNT_SIR_VERSION_TEXT 1512 /* 8 bytes: "major.minor[revision letter]", zero-filled */
#define SNT_SIR_VERSION_TEXT_SIZE 8
#define SNT_SIR_SYSTEM_WORD_1 1520 /* the firmware's system word (record offset 1540) */
#define SNT_SIR_BOARD_PARAMETER_2 1524
#define SNT_SIR_BOARD_PARAMETER_1 1528
#define SNT_SIR_WATCHDOG_MODE 1532
#define SNT_SIR_WATCHDOG_TIME 1536
#define SNT_SIR_SYSTEM_WORD_2 1540 /* record offset 1816 */
#define SNT_SIR_SYSTEM_WORD_3 1544 /* record offset 1824 */
#define SNT_SIR_BOARD_PARAMETER_4 1548

/*
 * Fills *record from the firmware's parameter record: the system information block, the date
 * decoded from its BCD digits, the firmware version as text (for example "1.05A"), the board
 * parameters, the watchdog settings and the firmware's system words. Returns 1, or 0 leaving
 * *record untouched.
 */
SNT_API int32_t SNTGetSystemInfo(SystemInfoRecord* record, SessionHandle session);

/* ---- Sessions with a remote board -----------------------------------------------------------
 *
 * A session is one TCP connection to the monitoring server of a remote board. Its receiver thread
 * reads every message the server sends: answers go to the waiting caller of their kind (calls of
 * one kind take turns), error events to the handler SNTSetErrorEventHandler stored. A call waits
 * at most 15 s for its answer. Once the connection has closed or failed, every call with the
 * session fails at once. A process has at most one session open at a time.
 */

/*
 * Connects to host (a dotted-decimal IPv4 address, or a name looked up for its first IPv4
 * address) on TCP port (0 to 65535). Fills *address (family, port in network byte order,
 * address), stores the connected socket into *socketVariable and starts the receiver thread;
 * socketVariable is the session argument from now on and must stay in place, unchanged, until
 * SNTCloseSession returns. Returns 1, or 0 with errno set to the failure's code with bit
 * 0x20000000 inverted (so that bit is set): the look-up (ENOENT: no such host), the socket or the
 * connect (ECONNREFUSED, ...); EISCONN when a session is already open. After a failure no socket
 * is left open and *socketVariable is -1 when it had been written.
 */
SNT_API int32_t SNTConnectSession(const char* host, int32_t port, struct sockaddr_in* address,
                                  int* socketVariable);

/*
 * Ends the session: stops the receiver thread, fails every call still waiting, shuts the socket
 * down and closes it, and forgets the stored error-event handler. A session argument that is not
 * the open session is left alone. Always returns 1.
 */
SNT_API int32_t SNTCloseSession(SessionHandle session);

/* ---- Monitoring server ---------------------------------------------------------------------
 *
 * Answers remote sessions for the local board over TCP: one connection at a time, each request
 * answered through the local paths of these functions, error events forwarded to a connection
 * that asked for them. One server per process. The protocol has no login: every client that
 * reaches the port may read the board and change its thresholds and settings. A host program
 * that needs to limit who may connect uses sentrimd, which adds an allow-list, read-only service
 * and an idle limit.
 */

/*
 * Listens on every IPv4 address at port (0 to 65535), after checking that the board's parameter
 * store can be read, and starts the server's accept thread. *address receives the listening
 * address and later the address of each client accepted; *listeningSocket the listening socket.
 * Both must stay in place until SNTStopServer returns. Returns 1 when the server runs, else 0
 * with no socket left open (*listeningSocket is then -1, or untouched when no socket was made).
 */
SNT_API int32_t SNTStartServer(int32_t port, struct sockaddr_in* address, int* listeningSocket);

/*
 * Stops the server: ends the process's error-event subscription, ends the connection being
 * served, waits for the accept thread to end and closes the listening socket (*listeningSocket
 * becomes -1). Always returns 1.
 */
SNT_API int32_t SNTStopServer(int* listeningSocket);

#ifdef __cplusplus
}
#endif

#endif /* SENTRIM_SNT_API_H */
