// One simulated ATA disk: its identity, its SMART attribute table and how it answers. The disk
// hands out its IDENTIFY DEVICE and SMART data sectors (ata_sectors.h); the driver of its drive
// (disk_driver.h) decides which request gets which.
//
// Each of the board's six drive slots has its own default disk, with invented identities:
//
//   slot  model                 serial          firmware   capacity     rpm   temperature
//   0     KELVANE KH7500-500    KH75A3190427    KH01.07A   976773168    7200  35 C
//   1     ORBISK ON-1000 HDD    ORB1E02J88451   ON2.41     1953525168   5400  38 C
//   2     KELVANE KH7500-250    KH75A2114906    KH01.05B   488397168    7200  36 C
//   3     ORBISK OS-240 SSD     ORS24K771023    OS1.3.0    468862128    SSD   31 C
//   4     TAVREN TD320A         TV3207H5520A    TD32.11    625142448    7200  40 C
//   5     TAVREN TD160A         TV1606B1198C    TD16.08    312581808    7200  33 C
//
// (capacity in 512-byte sectors). The default SMART table holds, in this order, attributes 1, 3,
// 4, 5, 7, 9, 10, 12, 192, 194, 197, 198 and 199, then empty entries; see defaultAttributes()
// in ata_disk.cpp for their values. Attribute 194 keeps the temperature in raw byte 0 and the
// lowest and highest temperatures seen in raw bytes 2 and 4; its current value is the
// temperature and its worst value the highest temperature.
//
// In the demo scenario the temperature drifts slowly and deterministically (by at most
// kDemoDriftCelsius around the default) until the control side sets the temperature or the
// table; the steady disk never changes by itself.
//
// The model is a plain state object; whoever serves it serialises access.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "ata_sectors.h"
#include "disk_source.h"
#include "scenario.h"

namespace sentrim::sim {

using board::AtaSector;
using board::DiskIdentity;
using board::kDriveSlots;
using board::SmartAttribute;
using board::SmartTable;

class AtaDisk {
  public:
    static constexpr double kDemoDriftCelsius = 4;

    // The default disk of drive slot `slot` (0 to kDriveSlots - 1; larger slots wrap).
    AtaDisk(unsigned slot, Scenario scenario);

    const DiskIdentity& identity() const { return identity_; }
    // Replaces the model number: printable ASCII, at most kModelLength characters. False (and
    // nothing changed) otherwise.
    bool setModel(std::string_view model);

    AtaSector identifySector() const { return board::identifySector(identity_); }
    AtaSector smartSector() const { return board::smartDataSector(attributes_); }

    // Whether the disk answers IDENTIFY DEVICE, and whether its driver answers the version
    // request. Both answer by default.
    bool answersIdentify() const { return answersIdentify_; }
    void setAnswersIdentify(bool answers) { answersIdentify_ = answers; }
    bool answersVersion() const { return answersVersion_; }
    void setAnswersVersion(bool answers) { answersVersion_ = answers; }

    const SmartTable& attributes() const { return attributes_; }
    // Replaces the whole table (raw values keep their low 48 bits); the temperature stops
    // drifting.
    void setAttributes(const SmartTable& table);

    // Raw byte 0 of the first attribute 194; empty when the table has none.
    std::optional<uint8_t> temperature() const;
    // Sets raw byte 0 of the first attribute 194, its current value to the temperature (kept
    // within 1-253) and its worst value to the highest current value seen; the other raw bytes
    // stay. The temperature stops drifting. False when the table has no attribute 194.
    bool setTemperature(uint8_t celsius);

    // Moves the demo disk on by `elapsed`; the temperature depends only on the total time
    // advanced. Negative time is ignored.
    void advance(std::chrono::milliseconds elapsed);

  private:
    void showTemperature(uint8_t celsius);

    DiskIdentity identity_;
    SmartTable attributes_{};
    bool answersIdentify_ = true;
    bool answersVersion_ = true;

    // The demo drift: two slow waves around the default temperature, different for each slot.
    bool drifting_ = false;
    double driftBase_ = 0;
    std::chrono::seconds longPeriod_{0};
    std::chrono::seconds shortPeriod_{0};
    std::chrono::milliseconds elapsed_{0};
};

}  // namespace sentrim::sim
