/*
 * kbio_api.h - the hardware access library (libkbio.so).
 *
 * Every function is a plain C function over 32-bit integers and caller-owned memory: buffers and
 * records are allocated by the caller and only filled by the library. No function writes a log.
 * Functions that talk to the KBIODD driver open the driver on first use (per process); when the
 * driver cannot be opened they return the value named in their comment without sending anything.
 *
 * On Linux the driver is reached through the device socket "$SENTRIM_ROOT/dev/KBIODD" (see the
 * project README). When a function returns a failure value, errno says why: the error of opening
 * the driver or drive, the driver's own error for a refused request, EINVAL for an argument the
 * function rejects, EPROTO for a successful answer too short to hold the value the function reads
 * (which is a failure, never a reading of zero), ETIMEDOUT for a request the device did not answer
 * within its deadline, ENOMEM when the library ran out of memory.
 *
 * Every request has a deadline of 30 seconds, long enough for a real disk. A request that misses
 * it fails with ETIMEDOUT, and the connection it travelled on is closed as a broken one is, so the
 * next call opens the device again. Requests that wait for an event by definition have none.
 */
#ifndef SENTRIM_KBIO_API_H
#define SENTRIM_KBIO_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(SENTRIM_BUILDING_KBIO)
#define KBIO_API __attribute__((visibility("default")))
#else
#define KBIO_API
#endif

/* Driver requests: device type 0x22, buffered, any access; code = 0x220000 + 4 * function. */
#define IOCTL_KBIO_WAIT_POWER_BUTTON 0x221F40u
#define IOCTL_KBIO_READ_PORT_BYTE 0x221F44u
#define IOCTL_KBIO_READ_PORT_WORD 0x221F48u
#define IOCTL_KBIO_READ_PORT_DWORD 0x221F4Cu
#define IOCTL_KBIO_READ_THERMAL 0x221F50u
#define IOCTL_KBIO_WRITE_PORT_BYTE 0x221F54u
#define IOCTL_KBIO_WRITE_PORT_WORD 0x221F58u
#define IOCTL_KBIO_WRITE_PORT_DWORD 0x221F5Cu
#define IOCTL_KBIO_READ_CMOS 0x221F60u
#define IOCTL_KBIO_READ_PHYSICAL 0x221F64u
#define IOCTL_KBIO_WRITE_PHYSICAL 0x221F68u
#define IOCTL_KBIO_CANCEL_POWER_BUTTON 0x221F6Cu
#define IOCTL_KBIO_WRITE_CMOS 0x221F70u
#define IOCTL_KBIO_BIOS32_FIND_SERVICE 0x221F7Cu
#define IOCTL_KBIO_BIOS32_CALL 0x221F80u
#define IOCTL_KBIO_ALLOC_NONPAGED_INIT 0x221F84u
#define IOCTL_KBIO_ALLOC_NONPAGED 0x221F88u
#define IOCTL_KBIO_FREE_NONPAGED 0x221F8Cu
#define IOCTL_KBIO_GET_VERSION 0x221F90u
#define IOCTL_KBIO_READ_NONPAGED 0x221F94u
#define IOCTL_KBIO_READ_NONPAGED_EX 0x221F98u
#define IOCTL_KBIO_WRITE_NONPAGED 0x221F9Cu
#define IOCTL_KBIO_READ_FAN 0x221FA0u
#define IOCTL_KBIO_PCI_CONFIG 0x221FA4u
#define IOCTL_KBIO_READ_VOLTAGE 0x221FA8u
#define IOCTL_KBIO_EMERGENCY_POWER_OFF 0x221FACu
#define IOCTL_KBIO_ENABLE_POWER_MANAGEMENT 0x221FB0u
#define IOCTL_KBIO_WAIT_ERROR_EVENT 0x221FB4u
#define IOCTL_KBIO_CANCEL_ERROR_EVENT 0x221FB8u

/*
 * What ended an IOCTL_KBIO_WAIT_POWER_BUTTON that offered 4 bytes of output, in its answer's one
 * word: a press of the button, or a cancel (from this or any other process). A wait that offers
 * no output is answered with none.
 */
#define KBIO_BUTTON_WAIT_PRESSED 0u
#define KBIO_BUTTON_WAIT_CANCELLED 1u

/* The library's own version, reported in the second word of KBIO_GetVersion. */
#define KBIO_LIBRARY_VERSION 128u

/* Compile-time size checks that hold in C and C++ alike. */
#ifdef __cplusplus
#define KBIO_STATIC_ASSERT(condition, message) static_assert(condition, message)
#else
#define KBIO_STATIC_ASSERT(condition, message) _Static_assert(condition, message)
#endif

/*
 * A firmware call record: eight 32-bit words handed to a firmware function as its registers and
 * returned after it ran. Word 7 comes back as the firmware's status (0 = success). The caller
 * keeps the words in its own byte order; the library sends and reads them little-endian, word n
 * at byte offset 4 * n of the request.
 */
#define KBIO_BIOS32_REGISTER_WORDS 8
#define KBIO_BIOS32_REGISTERS_SIZE 32
#define KBIO_BIOS32_WORD_OFFSET(n) (4 * (n))
#define KBIO_BIOS32_STATUS_WORD 7

typedef struct Bios32Registers {
    uint32_t word[KBIO_BIOS32_REGISTER_WORDS];
} Bios32Registers;

KBIO_STATIC_ASSERT(sizeof(Bios32Registers) == KBIO_BIOS32_REGISTERS_SIZE,
                   "Bios32Registers is eight 32-bit words");

/*
 * The firmware's parameter record: 1976 bytes, little-endian, always moved whole. The library
 * reads and writes its fields by the byte offsets below (KBIO_BPR_...), never through a structure
 * laid over the bytes. Offsets of a ThresholdBlock (16 bytes) and a ThermalThresholdBlock
 * (12 bytes) are relative to the block.
 */
#define KBIO_BIOS_PARAMETER_RECORD_SIZE 1976

typedef struct BiosParameterRecord {
    uint8_t bytes[KBIO_BIOS_PARAMETER_RECORD_SIZE];
} BiosParameterRecord;

KBIO_STATIC_ASSERT(sizeof(BiosParameterRecord) == KBIO_BIOS_PARAMETER_RECORD_SIZE,
                   "BiosParameterRecord is 1976 bytes");

#define KBIO_BPR_HEADER_WORD_1 0
#define KBIO_BPR_HEADER_WORD_2 4
/* The exclusive-or of the 32-bit words from KBIO_BPR_CHECKSUM_START to the end, plus 1. */
#define KBIO_BPR_CHECKSUM 8
#define KBIO_BPR_CHECKSUM_START 24
#define KBIO_BPR_STATUS_WORD_1 12
#define KBIO_BPR_STATUS_WORD_2 16
#define KBIO_BPR_STATUS_WORD_3 20
#define KBIO_BPR_SYSTEM_INFO 24
#define KBIO_BPR_SYSTEM_INFO_SIZE 1508
#define KBIO_BPR_YEAR 1532             /* 2 bytes, four BCD digits */
#define KBIO_BPR_MONTH 1534            /* 1 byte, two BCD digits */
#define KBIO_BPR_DAY 1535              /* 1 byte, two BCD digits */
#define KBIO_BPR_FIRMWARE_VERSION 1536 /* byte 0 revision, byte 1 minor, byte 2 major */
#define KBIO_BPR_SYSTEM_WORD_1540 1540
#define KBIO_BPR_FAN_0 1544
#define KBIO_BPR_FAN_1 1560
#define KBIO_BPR_FAN_2 1576
#define KBIO_BPR_FAN_4 1592
#define KBIO_BPR_THERMAL_PROCESSOR 1608 /* sensor 1 */
#define KBIO_BPR_THERMAL_BOARD 1620     /* sensor 0 */
#define KBIO_BPR_BOARD_PARAMETER_2 1632
/* Voltage blocks, in the record's order 1, 2, 4, 8, 16, 32, 256, 128, 64, 512. */
#define KBIO_BPR_VOLTAGE_1 1636
#define KBIO_BPR_VOLTAGE_2 1652
#define KBIO_BPR_VOLTAGE_4 1668
#define KBIO_BPR_VOLTAGE_8 1684
#define KBIO_BPR_VOLTAGE_16 1700
#define KBIO_BPR_VOLTAGE_32 1716
#define KBIO_BPR_VOLTAGE_256 1732
#define KBIO_BPR_VOLTAGE_128 1748
#define KBIO_BPR_VOLTAGE_64 1764
#define KBIO_BPR_VOLTAGE_512 1780
#define KBIO_BPR_BOARD_PARAMETER_1 1796
#define KBIO_BPR_WATCHDOG_MODE 1800
#define KBIO_BPR_WATCHDOG_TIME 1804
#define KBIO_BPR_SYSTEM_WORD_1816 1816
#define KBIO_BPR_SYSTEM_WORD_1824 1824
#define KBIO_BPR_BOARD_PARAMETER_4 1828

#define KBIO_THRESHOLD_BLOCK_SIZE 16
#define KBIO_THRESHOLD_ENABLE 0       /* 1 = limit checking on */
#define KBIO_THRESHOLD_SECOND_LIMIT 8 /* raw, direction-0 encoding, fits in 8 bits */
#define KBIO_THRESHOLD_FIRST_LIMIT 12 /* likewise */
#define KBIO_THERMAL_THRESHOLD_BLOCK_SIZE 12
#define KBIO_THERMAL_THRESHOLD_ENABLE 0
#define KBIO_THERMAL_THRESHOLD_LIMIT 8 /* degrees Celsius */

KBIO_STATIC_ASSERT(KBIO_BPR_BOARD_PARAMETER_4 + 4 + 144 == KBIO_BIOS_PARAMETER_RECORD_SIZE,
                   "the record ends 144 bytes after board parameter 4");
KBIO_STATIC_ASSERT(KBIO_BPR_VOLTAGE_512 + KBIO_THRESHOLD_BLOCK_SIZE == KBIO_BPR_BOARD_PARAMETER_1,
                   "ten voltage blocks follow board parameter 2");

/* ---- Version -------------------------------------------------------------------------------- */

/*
 * Writes the driver's version to version[0] and the library's version (128) to version[1].
 * Returns 1, or 0 (writing nothing) when the driver cannot be opened or refuses the request.
 */
KBIO_API int32_t KBIO_GetVersion(uint32_t version[2]);

/* ---- I/O ports, CMOS and PCI configuration space ----------------------------------------------
 */

/*
 * Port reads return the driver's 32-bit answer unchanged (the port's value in the low 8, 16 or
 * 32 bits). They return 2 when the driver cannot be opened and 0xFFFFFFFF (-1) when the driver
 * refuses the request.
 */
KBIO_API int32_t KBIO_IoReadByte(uint32_t port);
KBIO_API int32_t KBIO_IoReadWord(uint32_t port);
KBIO_API int32_t KBIO_IoReadDword(uint32_t port);

/*
 * Port writes send the low 8, 16 or 32 bits of value. They return 1 when the driver did the
 * write, 0 when it refused it, and 2 when the driver cannot be opened.
 */
KBIO_API int32_t KBIO_IoWriteByte(uint32_t port, uint32_t value);
KBIO_API int32_t KBIO_IoWriteWord(uint32_t port, uint32_t value);
KBIO_API int32_t KBIO_IoWriteDword(uint32_t port, uint32_t value);

/* Takes six values and does nothing; returns 0. */
KBIO_API int32_t KBIO_IndexPortAccess(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4,
                                      uint32_t a5, uint32_t a6);

/*
 * Reads CMOS byte `index`; indexes 0x80 and above reach the extended bank. Returns the driver's
 * answer (the byte in the low 8 bits), -1 when the driver cannot be opened or refuses.
 */
KBIO_API int32_t KBIO_DumpCmosData(uint32_t index);

/* Writes CMOS byte `index`. Returns 1 when done, 0 when refused, 2 when the driver cannot be
 * opened. */
KBIO_API int32_t KBIO_SetCmosData(uint32_t index, uint32_t value);

/*
 * One access to PCI configuration space: bus, device (0-31), function (0-7), register offset
 * (0-255, aligned to the width) and width in bytes (1, 2 or 4). The request carries, in this
 * order: bus, device, function, width, offset, the value (for a write) and the operation.
 * operation 1 reads the register into *value; operation 2 writes *value to it; any other
 * operation is passed to the driver and nothing is stored. Returns 1 when the driver did the
 * access, else 0 (also when the driver cannot be opened, or value is null for operation 1 or 2).
 */
KBIO_API int32_t KBIO_ConfigurationPCI(uint32_t bus, uint32_t device, uint32_t function,
                                       uint32_t offset, uint32_t* value, uint32_t width,
                                       uint32_t operation);

/* ---- Sensor readings ----------------------------------------------------------------------- */

/*
 * The thermal value of a sensor: 0 is the main board, 1 the processor. A negative sensor number
 * keeps only its low 24 bits (0x80000001 reads sensor 1). The low byte is the temperature in
 * degrees Celsius as a signed 8-bit number, bits 31-30 a state code; a low byte of 0xFF means the
 * reading failed. Sensor 0 is the driver's raw value. Sensor 1 is the weighted average of the
 * last 30 readings of this process, corrected by the thermal offset in CMOS byte 0x7C (half
 * degrees), with bit 31 set while the processor-hot flag (bit 0 of CMOS byte 0x85) is set; the
 * first sensor-1 reading of a process fills the history with 30 more readings. Returns -1 when
 * the driver cannot be opened or refuses the request.
 */
KBIO_API int32_t KBIO_MonitorThermal(int32_t sensor);

/*
 * The speed of a fan in revolutions per minute. Fans 0 and 1 are the driver's fan 0 (the
 * processor fan), fan 2 the driver's fan 1 (the case fan); other numbers go to the driver as
 * they are. *speed gets the raw count first, then the speed when the count is valid.
 *   count 0xFFFF:      *status = 0, returns 1 (*speed = 65535)
 *   count 0 or -1:     *status = 0, returns 0
 *   any other count:   *status = 1, *speed = rpm, returns 1
 * Returns 0 without writing anything when the driver cannot be opened or refuses the request, or
 * when speed or status is null.
 */
KBIO_API int32_t KBIO_GetFanSpeed(int32_t fan, int32_t* speed, int32_t* status);

/*
 * The voltage of a rail in millivolts (signed). Selectors, one bit each: 1 "12V", 2 "-12V",
 * 4 "5V", 8 a negative rail, 16 "3.3V" (also the reference channel), 32 a fixed -5 mV result,
 * 64 "CPU CORE", 128 "Li.BATTERY", 256 "STANDBY", 512, 1024 and 2048. Selectors 2 and 8 first
 * read channel 16 as the new reference of the negative-rail conversions. Returns 1 when the
 * driver answered, else 0 (also for a reading of -1); *millivolts is meaningful only on 1.
 */
KBIO_API int32_t KBIO_MonitorVoltage(int32_t selector, int32_t* millivolts);

/* The number of 32-bit words KBIO_GetAllStatus fills. */
#define KBIO_STATUS_RECORD_WORDS 13

/*
 * Reads every sensor at once into record[13]:
 *   word 0       raw thermal value of sensor 1 (the processor), as the driver returns it
 *   word 1       raw thermal value of sensor 0 (the main board), as the driver returns it
 *   words 2-4    driver fans 0, 2 and 4 in revolutions per minute
 *   words 5-12   selectors 1, 16, 4, 128, 64, 256, 2 and 8 in millivolts (2 and 8 with the
 *                reference last read by KBIO_MonitorVoltage)
 * A word whose request the driver refuses holds 0. No averaging, no CMOS bits. Returns 1, -1
 * when the driver cannot be opened, 0 when record is null.
 */
KBIO_API int32_t KBIO_GetAllStatus(int32_t record[KBIO_STATUS_RECORD_WORDS]);

/* ---- Disks (SMART) -------------------------------------------------------------------------- */

/*
 * The disks are reached through the operating system's physical-drive devices with its published
 * SMART requests, not through KBIODD. On Linux drive N (0-5) is "$SENTRIM_ROOT/dev/PhysicalDriveN".
 * Both functions keep no state between calls and may be called from several threads at once.
 */
#define SMART_GET_VERSION 0x74080u
#define SMART_SEND_DRIVE_COMMAND 0x7C084u
#define SMART_RCV_DRIVE_DATA 0x7C088u

#define KBIO_MAX_DRIVES 6
#define KBIO_IDENTIFY_BYTES 512
#define KBIO_SMART_ATTRIBUTE_ENTRIES 30

/*
 * One entry of a disk's SMART attribute table, 12 bytes: byte 0 attribute number, bytes 1-2
 * status flags (little-endian), byte 3 current normalised value, byte 4 worst value, bytes 5-10
 * raw value (little-endian), byte 11 reserved. For attribute 194 byte 5 is the temperature in
 * degrees Celsius.
 */
typedef struct SmartAttributeEntry {
    uint8_t bytes[12];
} SmartAttributeEntry;

/*
 * Lists the disks that answer ATA IDENTIFY DEVICE among drives 0 to 5, in order. Writes the number
 * found to *count and each disk's 512 identify bytes into the next 512-byte slot of identify
 * (room for 6 slots, 3072 bytes); slots past the count are left alone. Stops at the first drive
 * that cannot be opened; skips a drive that does not answer IDENTIFY. Returns 1, or 0 when a drive
 * refuses the version request (*count then holds the disks found before it) or when count or
 * identify is null (nothing is written then). Every drive is opened and closed within the call.
 */
KBIO_API int32_t KBIO_EnumHdd(int32_t* count, uint8_t* identify);

/*
 * Reads the SMART attribute table of drive 0-5 and copies the first entry whose attribute number
 * equals attribute to *entry (attribute 0 matches the first empty entry, whose number is 0).
 * Returns 1 when found; 0 for a drive number out of range (no drive is touched), a drive that
 * cannot be opened, a refused request, an attribute not in the table or outside 0-255, or a null
 * entry, and then writes nothing. Costs three requests to the drive; keeps nothing between calls.
 */
KBIO_API int32_t KBIO_GetSmartAttribute(int32_t drive, int32_t attribute,
                                        SmartAttributeEntry* entry);

/* ---- Physical memory, driver-held areas, firmware calls and flash ---------------------------
 *
 * The driver's areas are named by two 32-bit values it hands out when it makes one: the area's
 * physical address (what the firmware is given) and its handle (what later requests name).
 * Firmware data travels through one such area that every process shares, the shared transfer
 * area, made by the first flash or parameter operation of any process (65536 bytes) and released
 * when a process unloads the library. Flash and parameter operations hold a system-wide lock from
 * obtaining that area to their last request, so operations of several threads or processes take
 * turns and never see each other's data; the exports of this section that take no part in them
 * (physical memory, areas, single firmware calls) take no lock.
 */
#define KBIO_FLASH_BLOCK_SIZE 65536
#define KBIO_ERROR_LOG_FLASH_BLOCK 11
/* The service of the flash and parameter functions: 'S', 'A', 'R', '$'. */
#define KBIO_FIRMWARE_SERVICE "SAR$"

/*
 * Copies `length` bytes between physical memory at `address` and buffer. direction 0 reads
 * memory into buffer; any other direction writes the buffer's bytes there (the request carries
 * the address followed by the bytes). Returns length whatever the driver answered: the result
 * does not say whether the copy happened. Returns 0, sending nothing, when the driver cannot be
 * opened or buffer is null while length is not 0.
 */
KBIO_API int32_t KBIO_AccessPhysicalAddress(uint32_t address, uint32_t length, uint32_t direction,
                                            void* buffer);

/*
 * Makes, reads or writes a driver-held area. physicalAddress and handle point to the caller's
 * words that name the area.
 *   operation 0: makes an area holding the length bytes at buffer; stores its address and handle
 *   operation 1: makes a zero-filled area of length bytes; stores its address and handle
 *   operation 2: reads length bytes from the area's start into buffer
 *   operation 4: writes length bytes from buffer, at the place *physicalAddress names (0: the
 *                area's start)
 *   operation 8: reads length bytes from the place *physicalAddress names into buffer
 * Returns 1 when the driver did it, else 0; operations 0 and 1 store nothing then, and neither do
 * they when the driver's answer is shorter than the 8 bytes it owes. Any other operation sends
 * nothing and returns 1. Returns 0 when the driver cannot be opened, or when a pointer the
 * operation uses is null.
 */
KBIO_API int32_t KBIO_AccessNonPageArea(uint32_t* physicalAddress, uint32_t* handle,
                                        uint32_t operation, void* buffer, uint32_t length);

/* Releases a driver-held area. Returns 1 when done, 0 when refused, 2 when the driver cannot be
 * opened. */
KBIO_API int32_t KBIO_FreeNonPageArea(uint32_t handle);

/*
 * Looks a firmware service up in the BIOS32 service directory by the four bytes at service (a
 * longer name contributes its first four; a shorter string is padded with zero bytes) and stores
 * its entry address in *entry. Returns 1, or 0
 * (storing nothing) when the service is absent, the driver refuses or cannot be opened, or a
 * pointer is null.
 */
KBIO_API int32_t KBIO_BIOS32InstallationCheck(const char* service, uint32_t* entry);

/*
 * Runs the firmware function at `entry` with *registers and writes the registers it returned
 * over *registers. Returns 1 when the driver ran it; the firmware's own status is word 7, which
 * the caller tests. Returns 0 (leaving *registers as it was) when the driver refuses or cannot
 * be opened, or registers is null.
 */
KBIO_API int32_t KBIO_BIOS32FunctionCall(Bios32Registers* registers, uint32_t entry);

/*
 * Read or write one 65536-byte flash block between buffer and the firmware (block 11 holds the
 * error log). Return 1 when done; 0 when the driver cannot be opened or refuses a request, the
 * firmware answers a non-zero status, or buffer is null. A failed read leaves buffer untouched.
 */
KBIO_API int32_t KBIO_ReadBiosFlash(uint8_t* buffer, uint32_t block);
KBIO_API int32_t KBIO_WriteBiosFlash(const uint8_t* buffer, uint32_t block);

/* ---- The parameter store -------------------------------------------------------------------- */

/*
 * Reads the firmware's parameter record into *record. Returns 1, or 0 when the driver cannot be
 * opened or refuses, the firmware answers a non-zero status, or record is null; *record is left
 * untouched on failure.
 */
KBIO_API int32_t KBIO_GetBiosParameter(BiosParameterRecord* record);

/*
 * Writes *record to the firmware. Its checksum word is computed and stored in *record first (even
 * when the write then fails). Returns 1 when the firmware took the record, else 0.
 */
KBIO_API int32_t KBIO_SetBiosParameter(BiosParameterRecord* record);

/*
 * Erases the firmware's error log (flash block 11 becomes all 0xFF), then reads the parameter
 * record, clears its three status words and writes it back. Returns the write's result; 0 when
 * any step fails. A refused erase changes nothing; a failure after it leaves the log erased and
 * the record as it was. The whole sequence holds the firmware lock, so no other flash or
 * parameter operation runs between its steps, and the parameter record's lock, which every
 * read-modify-write of the record holds (the monitoring API's setters too).
 */
KBIO_API int32_t KBIO_InitBiosParameter(void);

/* ---- Error events and the error log ---------------------------------------------------------
 *
 * The driver reports hardware error events one at a time as two 32-bit words, whose meaning is
 * the driver's. One process at a time may listen for them: it registers an ErrorEventHandler,
 * which the library's listener thread calls once per event with both words and the user data
 * given at registration. A process that died while listening does not keep others from listening.
 */
typedef void (*ErrorEventHandler)(uint32_t word0, uint32_t word1, uintptr_t userData);

/*
 * With a handler: registers it with userData and starts the listener; returns 1 once the listener
 * runs, 0 when a handler is already registered in this process, another live process listens,
 * the driver cannot be opened or the listener does not start. The listener ends by itself, and
 * unregisters the handler, when the driver refuses its wait request or cannot be opened again
 * after the channel broke; a broken channel alone does not end it (see KBIO_GetDeliveryGaps).
 * Without a handler (null): stops this process's listener; returns 1 once the handler is
 * unregistered, 0 when no listener runs, a stop is already under way or the driver refuses the
 * cancel request (the listener then goes on). From the start of a stop the handler is not called
 * again unless the driver refuses the cancel; once the cancel is answered the stop returns when
 * the listener has ended, or after 5.1 seconds at most. A stop, or a refused registration, leaves
 * the registered user data as it is (a stop's userData is not used).
 * The handler runs on the listener thread and must not unload the library; it may stop the
 * listener (the stop then returns without waiting for the listener, which ends after the call).
 */
KBIO_API int32_t KBIO_SetErrorEventHandler(ErrorEventHandler handler, uintptr_t userData);

/*
 * Called from within an ErrorEventHandler on the listener thread: stores the time the board
 * raised the event being handled, in seconds since 1970-01-01 UTC, in *seconds and returns 1. An
 * event that waited in the driver's queue keeps the time it was raised at. Returns 0, storing
 * nothing, when seconds is null, when called anywhere else, or when the driver gave no time.
 */
KBIO_API int32_t KBIO_GetErrorEventTime(int64_t* seconds);

/*
 * Gaps in delivery. The error-event listener and the power-button watcher survive a broken
 * channel to the driver (the board went away for a moment, or a request missed its 30-second
 * deadline and closed the channel that their waits travelled on): they open the channel anew and
 * wait again. An event or press that came while the channel was broken may have been lost. Each
 * such break is counted; a caller that compares the counts before and after learns that its
 * callbacks may have missed something. Stores in gaps[KBIO_GAPS_ERROR_EVENTS] and
 * gaps[KBIO_GAPS_POWER_BUTTON] the breaks each has waited again after since the process loaded
 * the library, and returns 1; returns 0 when gaps is null.
 */
#define KBIO_GAPS_ERROR_EVENTS 0
#define KBIO_GAPS_POWER_BUTTON 1
KBIO_API int32_t KBIO_GetDeliveryGaps(uint32_t gaps[2]);

#define KBIO_ERROR_LOG_SIZE 65536
/* Where the error log sits in a firmware image file. */
#define KBIO_ERROR_LOG_IMAGE_OFFSET 65536

/*
 * Copies the firmware's 65536-byte error log into buffer. When the buffer's first 32-bit word is
 * 0 the log is read from flash block 11 (as KBIO_ReadBiosFlash). Otherwise the buffer holds the
 * zero-terminated name of a firmware image file, and the log is the image's bytes 65536 to 131071;
 * bytes the file does not have read as zero. Returns 1, or 0 when buffer is null, the flash read
 * fails, the name has no terminating zero within the 65536 bytes, or the file cannot be opened,
 * is not a regular file or cannot be read; buffer is left unchanged on failure.
 */
KBIO_API int32_t KBIO_GetErrorLog(uint8_t* buffer);

/* ---- Watchdog time and power ---------------------------------------------------------------- */

/* The driver service's settings key (under HKEY_LOCAL_MACHINE) and the watchdog time's value. */
#define KBIO_SETTINGS_KEY "SYSTEM\\CurrentControlSet\\Services\\Kbio\\Parameters"
#define KBIO_WATCHDOG_TIME_VALUE "WatchDogTimeValue"
#define KBIO_WATCHDOG_TIME_READ 8
#define KBIO_WATCHDOG_TIME_WRITE 4

/*
 * Stores or reads the watchdog time in seconds, the DWORD value WatchDogTimeValue of the settings
 * key (made when missing). Operation 4 stores value and returns it (a failed store is not
 * reported); operation 8 returns the stored number, -1 when the value does not exist and 0 when
 * it cannot be read. Returns -1 for any other operation and when the key cannot be opened.
 */
KBIO_API int32_t KBIO_WatchDogTimer(int32_t operation, uint32_t value);

/* Switches the board off at once. Returns 1 when the driver accepted, 0 when it refused, -1 when
 * it cannot be opened. */
KBIO_API int32_t KBIO_EmergencyPowerOff(void);

/* Switches the board's power management on or off (the flag's meaning is the driver's). Returns
 * 1, 0 or -1 as KBIO_EmergencyPowerOff. */
KBIO_API int32_t KBIO_EnablePowerManagement(int32_t flag);

/* The power-button events, and the callback's answer that keeps the watch going. */
#define KBIO_POWER_BUTTON_PRESSED 0
#define KBIO_POWER_BUTTON_STOPPED 2
#define KBIO_POWER_BUTTON_KEEP_WATCHING 1

/*
 * Called on the library's power-button watcher thread with KBIO_POWER_BUTTON_PRESSED when the
 * power-off button was pressed, or KBIO_POWER_BUTTON_STOPPED when the watch was stopped. Returns
 * 1 to keep watching; anything else ends the watch.
 */
typedef int32_t (*PowerButtonCallback)(int32_t event);

/* KBIONotifyPowerOffButton's results. */
#define KBIO_NOTIFY_DONE 0
#define KBIO_NOTIFY_NO_DRIVER 2
#define KBIO_NOTIFY_BUSY 32
#define KBIO_NOTIFY_WAIT_FAILED 117

/*
 * With a callback: starts watching the power-off button on a thread of the library (one watch
 * per process). Returns 32 when a callback is already registered, 2 when the driver cannot be
 * opened, else 0 after the watcher's start: at once when its first wait failed (the watch is
 * then over without a call), otherwise after up to 5 seconds.
 * With NULL: stops the watch by a cancel sent on a second connection to the driver, then waits
 * up to 5 seconds for the watcher to end; its callback receives KBIO_POWER_BUTTON_STOPPED once
 * (nothing when the driver failed the wait instead). Returns 0; 2 when the second connection
 * cannot be opened; 32 when the driver refuses the cancel while a watch runs (it goes on).
 * Once a stop returned 0 the watch ends whatever it was doing: a stop while the callback runs
 * (from another thread, or from the callback itself, which the stop then does not wait for)
 * ends the watch when the callback returns, with KBIO_POWER_BUTTON_STOPPED, and leaves no wait
 * in the driver. The cancel reaches the waits of other processes too; their watchers wait
 * again without a call, so one process's stop is never another's press.
 * The watch survives a broken channel (see KBIO_GetDeliveryGaps); only the driver failing the
 * wait (the board switched off) or a driver that cannot be opened again ends it without a call.
 * The library's unload stops a running watch the same way and waits for its thread to end.
 */
KBIO_API int32_t KBIONotifyPowerOffButton(PowerButtonCallback callback);

/* ---- Clock and power-on setting -------------------------------------------------------------- */

/*
 * Sets the system clock from the board's real-time clock (read as local time, in BCD, with the
 * century byte 0x32). Needs the CAP_SYS_TIME capability: in the effective set, or raised from the
 * permitted set for the call and dropped again afterwards. Returns 2 when the driver cannot be
 * opened; 0 when the capability cannot be had, the clock stays in its update for longer than
 * 20 ms, or a CMOS read fails (the clock is then not set); otherwise 1 when dropping the raised
 * capability succeeded, 0 when it failed. Whether the clock could be set is not reported.
 */
KBIO_API int32_t KBIO_AdjustSystemTime(void);

/*
 * Reads the firmware's power-on setting: *mode gets the mode item (0-65535), *firstTime and
 * *secondTime the two time items converted from BCD. An item the firmware's table lacks leaves
 * its variable untouched. Returns 1, or 0 (writing nothing) on any failure: the driver, the
 * firmware's signature record or descriptor, the transfer area, a non-zero firmware status, or a
 * table without an end mark inside its 4088 bytes.
 */
KBIO_API int32_t KBIO_GetRtcPowerOnTime(int32_t* mode, int32_t* firstTime, int32_t* secondTime);

/*
 * Writes the power-on setting: the mode item takes the low 16 bits of *mode; when *mode is 3
 * the time items take the BCD forms of *firstTime and *secondTime (0-99), otherwise they keep the
 * firmware's values. Returns 1, or 0 on any failure as above, also when the firmware's table
 * claims a length past its 4088 bytes (nothing is written back then).
 * Both power-on functions hold the firmware lock and leave the shared transfer area released.
 */
KBIO_API int32_t KBIO_SetRtcPowerOnTime(const int32_t* mode, const int32_t* firstTime,
                                        const int32_t* secondTime);

/* ---- Conversion ----------------------------------------------------------------------------- */

/*
 * Converts between raw sensor values and physical units. identifier: 0x40000000 plus a fan number
 * (0, 1, 2 or 4) for revolutions per minute, or 0x80000000 plus one voltage selector bit for
 * millivolts. direction 1: value is raw and *result physical; direction 0: value is physical and
 * *result the raw limit the firmware keeps. An unknown identifier or direction writes nothing.
 * Always returns 1.
 */
KBIO_API int32_t KBIO_TransrateBiosParameterToRaw(uint32_t identifier, int32_t value,
                                                  int32_t* result, int32_t direction);

#ifdef __cplusplus
}
#endif

#endif /* SENTRIM_KBIO_API_H */
