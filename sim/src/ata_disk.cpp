#include "ata_disk.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sentrim::sim {

using namespace sentrim::board;

namespace {

struct DefaultDisk {
    const char* model;
    const char* serial;
    const char* firmware;
    uint64_t sectors;
    uint16_t rotationRate;
    uint8_t celsius;
    uint32_t powerOnHours;
    uint32_t powerCycles;
    uint32_t reallocatedSectors;
};

// The table in ata_disk.h.
constexpr DefaultDisk kDefaultDisks[kDriveSlots] = {
    {"KELVANE KH7500-500", "KH75A3190427", "KH01.07A", 976773168, 7200, 35, 21873, 412, 0},
    {"ORBISK ON-1000 HDD", "ORB1E02J88451", "ON2.41", 1953525168, 5400, 38, 13402, 1187, 0},
    {"KELVANE KH7500-250", "KH75A2114906", "KH01.05B", 488397168, 7200, 36, 30555, 233, 2},
    {"ORBISK OS-240 SSD", "ORS24K771023", "OS1.3.0", 468862128, 1, 31, 8820, 97, 0},
    {"TAVREN TD320A", "TV3207H5520A", "TD32.11", 625142448, 7200, 40, 40211, 3046, 8},
    {"TAVREN TD160A", "TV1606B1198C", "TD16.08", 312581808, 7200, 33, 51877, 2210, 0},
};

// The lowest and highest temperatures the default disks have seen, relative to their own.
constexpr int kLowestSeenBelow = 13;
constexpr int kHighestSeenAbove = 11;

// Normalised values are 1 to 253.
constexpr int kLowestValue = 1;
constexpr int kHighestValue = 253;

// The demo drift: a long wave of kLongAmplitude and a short one of kShortAmplitude degrees.
constexpr double kLongAmplitude = 3;
constexpr double kShortAmplitude = 1;
static_assert(kLongAmplitude + kShortAmplitude <= AtaDisk::kDemoDriftCelsius);
constexpr std::chrono::minutes kLongPeriod{20};
constexpr std::chrono::minutes kLongPeriodPerSlot{4};
constexpr std::chrono::minutes kShortPeriod{5};
constexpr std::chrono::minutes kShortPeriodPerSlot{1};

uint64_t temperatureRaw(int celsius, int lowest, int highest) {
    return static_cast<uint64_t>(celsius) | static_cast<uint64_t>(lowest) << 16 |
           static_cast<uint64_t>(highest) << 32;
}

SmartTable defaultAttributes(const DefaultDisk& disk) {
    const bool spinning = disk.rotationRate > 1;
    const int celsius = disk.celsius;
    const int highest = celsius + kHighestSeenAbove;
    const auto hoursValue = static_cast<uint8_t>(std::max(1u, 100 - disk.powerOnHours / 1000));
    const auto reallocatedValue =
        static_cast<uint8_t>(100 - std::min(disk.reallocatedSectors, 50u));
    SmartTable table{};
    const SmartAttribute entries[] = {
        {1, 0x000F, 100, 100, 0},                      // read error rate
        {3, 0x0003, 97, 96, spinning ? 4833u : 0u},    // spin-up time, ms
        {4, 0x0032, 100, 100, disk.powerCycles + 17},  // start/stop count
        {5, 0x0033, reallocatedValue, reallocatedValue, disk.reallocatedSectors},
        {7, 0x000F, 100, 253, 0},                                // seek error rate
        {9, 0x0032, hoursValue, hoursValue, disk.powerOnHours},  // power-on hours
        {10, 0x0013, 100, 100, 0},                               // spin retry count
        {12, 0x0032, 100, 100, disk.powerCycles},                // power cycle count
        {192, 0x0032, 100, 100, disk.powerCycles / 4},           // power-off retracts
        {kTemperatureAttribute, 0x0022, static_cast<uint8_t>(celsius),
         static_cast<uint8_t>(highest),
         temperatureRaw(celsius, celsius - kLowestSeenBelow, highest)},
        {197, 0x0012, 100, 100, 0},  // current pending sectors
        {198, 0x0010, 100, 100, 0},  // off-line uncorrectable
        {199, 0x003E, 200, 200, 0},  // interface CRC errors
    };
    std::copy(std::begin(entries), std::end(entries), table.begin());
    return table;
}

SmartAttribute* firstTemperatureEntry(SmartTable& table) {
    const auto it = std::find_if(table.begin(), table.end(), [](const SmartAttribute& entry) {
        return entry.id == kTemperatureAttribute;
    });
    return it == table.end() ? nullptr : &*it;
}

}  // namespace

AtaDisk::AtaDisk(unsigned slot, Scenario scenario) {
    const DefaultDisk& disk = kDefaultDisks[slot % kDriveSlots];
    identity_ = {disk.model, disk.serial, disk.firmware, disk.sectors, disk.rotationRate};
    attributes_ = defaultAttributes(disk);
    drifting_ = scenario == Scenario::kDemo;
    driftBase_ = disk.celsius;
    longPeriod_ = kLongPeriod + kLongPeriodPerSlot * (slot % kDriveSlots);
    shortPeriod_ = kShortPeriod + kShortPeriodPerSlot * (slot % kDriveSlots);
}

bool AtaDisk::setModel(std::string_view model) {
    const bool printable = std::all_of(model.begin(), model.end(), [](char c) {
        return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) <= 0x7E;
    });
    if (!printable || model.size() > kModelLength) {
        return false;
    }
    identity_.model = std::string(model);
    return true;
}

void AtaDisk::setAttributes(const SmartTable& table) {
    attributes_ = table;
    for (SmartAttribute& entry : attributes_) {
        entry.raw &= kSmartRawLimit - 1;
    }
    drifting_ = false;
}

std::optional<uint8_t> AtaDisk::temperature() const {
    for (const SmartAttribute& entry : attributes_) {
        if (entry.id == kTemperatureAttribute) {
            return static_cast<uint8_t>(entry.raw & 0xFF);
        }
    }
    return std::nullopt;
}

bool AtaDisk::setTemperature(uint8_t celsius) {
    if (firstTemperatureEntry(attributes_) == nullptr) {
        return false;
    }
    showTemperature(celsius);
    drifting_ = false;
    return true;
}

void AtaDisk::showTemperature(uint8_t celsius) {
    SmartAttribute* entry = firstTemperatureEntry(attributes_);
    if (entry == nullptr) {
        return;
    }
    entry->raw = (entry->raw & ~uint64_t{0xFF}) | celsius;
    entry->current = static_cast<uint8_t>(std::clamp<int>(celsius, kLowestValue, kHighestValue));
    entry->worst = std::max(entry->worst, entry->current);
}

void AtaDisk::advance(std::chrono::milliseconds elapsed) {
    if (!drifting_ || elapsed <= std::chrono::milliseconds::zero()) {
        return;
    }
    // Both waves repeat after the product of their periods, which keeps the sum small.
    const std::chrono::milliseconds cycle = longPeriod_ * shortPeriod_.count();
    elapsed_ = (elapsed_ + elapsed % cycle) % cycle;
    const auto wave = [&](std::chrono::seconds period) {
        const double turns = std::chrono::duration<double>(elapsed_) / period;
        return std::sin(2 * std::numbers::pi * turns);
    };
    const double celsius =
        driftBase_ + kLongAmplitude * wave(longPeriod_) + kShortAmplitude * wave(shortPeriod_);
    showTemperature(static_cast<uint8_t>(std::lround(celsius)));
}

}  // namespace sentrim::sim
