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

/* The library's own version, reported in the second word of KBIO_GetVersion. */
#define KBIO_LIBRARY_VERSION 128u

/*
 * A firmware call record: eight 32-bit words handed to a firmware function as its registers and
 * returned after it ran. Word 7 comes back as the firmware's status (0 = success).
 */
typedef struct Bios32Registers {
    uint32_t word[8];
} Bios32Registers;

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
