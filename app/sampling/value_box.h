// The value boxes of the sensor panel that the sampling worker fills, by their control numbers.
#pragma once

#include <array>

namespace sentrim::app {

// The numbers have gaps, so each is written out; controlNumber() returns them unchanged, and
// altering one redirects its text to another control.
enum class ValueBox : int {
    kCpuTemperature = 1001,
    kBoardTemperature = 1002,
    kCpuFan = 1004,
    kCaseFan = 1005,
    kRail5V = 1008,
    kRail12V = 1009,
    kRailMinus12V = 1010,
    kRail3V3 = 1011,
    kCpuCore = 1014,
    kStandby = 1015,
    kBattery = 1016,
    kDisk0Temperature = 1022,
    kDisk1Temperature = 1023,
    kDisk2Temperature = 1026,
    kDisk3Temperature = 1027,
    kCpuMaximum = 1031,
    kBoardMaximum = 1036,
    kDisk0Maximum = 1037,
    kDisk1Maximum = 1038,
    kDisk2Maximum = 1039,
    kDisk3Maximum = 1040,
};

// Lists each enumerator once. A new box needs an entry here and a larger size: with too few
// entries the rest would silently be 0, which is no box.
inline constexpr std::array<ValueBox, 21> kValueBoxes = {
    ValueBox::kCpuTemperature,   ValueBox::kBoardTemperature, ValueBox::kCpuFan,
    ValueBox::kCaseFan,          ValueBox::kRail5V,           ValueBox::kRail12V,
    ValueBox::kRailMinus12V,     ValueBox::kRail3V3,          ValueBox::kCpuCore,
    ValueBox::kStandby,          ValueBox::kBattery,          ValueBox::kDisk0Temperature,
    ValueBox::kDisk1Temperature, ValueBox::kDisk2Temperature, ValueBox::kDisk3Temperature,
    ValueBox::kCpuMaximum,       ValueBox::kBoardMaximum,     ValueBox::kDisk0Maximum,
    ValueBox::kDisk1Maximum,     ValueBox::kDisk2Maximum,     ValueBox::kDisk3Maximum,
};

// The panel shows at most four disks.
inline constexpr int kPanelDisks = 4;
// Indexed by disk number. The table bridges the gap in the control numbers: disk 1 is 1023, but
// disk 2 is 1026.
inline constexpr std::array<ValueBox, kPanelDisks> kDiskTemperatureBoxes = {
    ValueBox::kDisk0Temperature, ValueBox::kDisk1Temperature, ValueBox::kDisk2Temperature,
    ValueBox::kDisk3Temperature};
// Indexed by disk number like the table above, so both must keep the same disk order.
inline constexpr std::array<ValueBox, kPanelDisks> kDiskMaximumBoxes = {
    ValueBox::kDisk0Maximum, ValueBox::kDisk1Maximum, ValueBox::kDisk2Maximum,
    ValueBox::kDisk3Maximum};

// For example, kRail12V gives 1009.
constexpr int controlNumber(ValueBox box) {
    return static_cast<int>(box);
}

}  // namespace sentrim::app
