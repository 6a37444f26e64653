// The board's firmware as its callers reach it through the driver: the functions of the "SAR$"
// service (flash and parameter record), its flash and its parameter record, and statuses forced
// from the control channel. A pure model: the transfer data lives in the driver's areas.
//
// A call gets eight 32-bit register words (word 0 EAX: the function, word 1 EBX: the transfer
// area's physical address, word 2 ECX: the length, word 3 EDX: the block, words 4-6 ESI, EDI,
// EBP) and answers them with word 7 the status. Functions at the "SAR$" entry:
//   0x11800100  parameter read: the record into the area (length 1976)
//   0x11800101  parameter write: the record from the area (length 1976); its checksum must hold
//   0x11800201  flash read: block `word 3` into the area (length 65536)
//   0x11800301  flash write: block `word 3` from the area (length 65536)
// The transfer range (word 1, `length` bytes) must lie inside one driver area; the checks run in
// the order: function, length, block, area, checksum (FirmwareStatus lists the statuses). The
// power-on entry of the "*COR" descriptor (FE800h) has two, named by the low byte of word 0, with
// the low 16 bits of word 2 0x1180 and word 5 the transfer area's physical address:
//   1  power-on read: checks the caller's request table in the area, then puts the power-on
//      table (power_on_table.h) at the area's start
//   2  power-on write: checks the caller's table in the area and takes its item values
// A table is checked like the firmware checks it: signature 0x87, length 0x83, checksum 0x86,
// end mark 0x87; the area from word 5 to the area's end is the room the table may use (0x82 when
// word 5 is in no area, or the table handed out does not fit).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <span>

#include "driver_areas.h"
#include "firmware_flash.h"
#include "firmware_segment.h"
#include "parameter_record.h"
#include "power_on_table.h"

namespace sentrim::board {

using Bios32Words = std::array<uint32_t, 8>;

// The status word (word 7) a call answers.
enum class FirmwareStatus : uint32_t {
    kDone = 0,
    kUnknownFunction = 0x81,  // a function this entry does not have, or an unknown entry
    kBadArea = 0x82,          // the transfer range is not inside one driver area
    kBadLength = 0x83,        // not the length the function moves
    kBadBlock = 0x84,         // no such flash block
    kWriteProtected = 0x85,   // the boot block
    kBadChecksum = 0x86,      // a parameter record or power-on table whose checksum does not hold
    kBadTable = 0x87,         // a power-on table without its signature or end mark
};

// What a fresh firmware holds: the reference board's past events and limits that are checked, or,
// on a machine whose sensors are real, an empty error log and every limit check off, so that
// nothing is raised before limits that fit the machine are set.
enum class FreshFirmware { kReferenceBoard, kMachine };

class BoardFirmware {
  public:
    static constexpr uint32_t kParameterRead = 0x11800100;
    static constexpr uint32_t kParameterWrite = 0x11800101;
    static constexpr uint32_t kFlashRead = 0x11800201;
    static constexpr uint32_t kFlashWrite = 0x11800301;
    // Functions of the power-on entry (the low byte of word 0), and what word 2 carries.
    static constexpr uint32_t kPowerOnRead = 1;
    static constexpr uint32_t kPowerOnWrite = 2;
    static constexpr uint32_t kPowerOnClass = 0x1180;

    explicit BoardFirmware(const FirmwareSegment& segment,
                           FreshFirmware fresh = FreshFirmware::kReferenceBoard)
        : flash(segment, fresh == FreshFirmware::kReferenceBoard),
          parameters(freshParameters(fresh)),
          fresh_(fresh) {}

    // Runs the function that `words[0]` names at `entry`; answers the words with word 7 the
    // status (the other words as given).
    Bios32Words call(uint32_t entry, Bios32Words words, DriverAreas& areas);
    // True when a call with these words may change the flash or the parameter record.
    static bool mayWrite(uint32_t function) {
        return function == kParameterWrite || function == kFlashWrite;
    }
    // True when call(entry, words) may change what the board keeps (the flash, the parameter
    // record or the power-on table): decided as call() decides which function runs.
    static bool callMayWrite(uint32_t entry, const Bios32Words& words);

    // Makes `function` answer `status` without running, once or until cleared (status 0).
    void forceStatus(uint32_t function, uint32_t status, bool once);
    // Back to a fresh board: default flash, record and power-on table, no forced statuses.
    void reset();

    FirmwareFlash flash;
    ParameterRecord parameters;
    PowerOnTable powerOn;

  private:
    static ParameterRecord freshParameters(FreshFirmware fresh);

    struct Forced {
        uint32_t status = 0;
        bool once = false;
    };
    uint32_t run(uint32_t function, const Bios32Words& words, DriverAreas& areas);
    uint32_t runPowerOn(const Bios32Words& words, DriverAreas& areas);

    std::map<uint32_t, Forced> forced_;
    FreshFirmware fresh_;
};

}  // namespace sentrim::board
