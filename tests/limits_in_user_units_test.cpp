// The rails' and fans' limits and the logged alarm readings as a user sees them, on the local
// board and over a session (sentrimd on loopback): a limit set shows in the same step of the
// board's byte encoding as the value set, at the edge where its alarm starts; a fan alarm's
// logged reading lies in the same step as the fan's reading; the exporter's threshold samples
// are the values `thresholds --json` shows. Steps are checked with the board's own conversion,
// not with the tools' decoding.
#include <cstdlib>
#include <optional>
#include <sstream>

#include <nlohmann/json.hpp>

#include "exporter_fixture.h"
#include "sensor_conversion.h"
#include "snt_api.h"

namespace sentrim::testing {

namespace {

using Json = nlohmann::json;

// The steady board's 3.3V reading, the negative rails' reference.
constexpr uint32_t kReference = 192;

// The raw byte of `value` on the limit scale.
int32_t limitRaw(uint32_t identifier, int64_t value) {
    int32_t raw = 0;
    kbio::convertSensorValue(identifier, static_cast<int32_t>(value), raw, kbio::kPhysicalToRaw,
                             kReference);
    return raw;
}

uint32_t railIdentifier(int32_t selector) {
    return kbio::kVoltageIdentifierBase + static_cast<uint32_t>(selector);
}

uint32_t fanIdentifier(int32_t fan) {
    return kbio::kFanIdentifierBase + static_cast<uint32_t>(fan);
}

std::string number(double value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

enum class Path { kLocal, kRemote };

class LimitsInUserUnits : public ExporterBoard, public ::testing::WithParamInterface<Path> {
  protected:
    void SetUp() override {
        ExporterBoard::SetUp();
        if (GetParam() == Path::kRemote) {
            startSentrimd();
        }
    }

    bool remote() const { return GetParam() == Path::kRemote; }

    CommandRun sentrimctl(const std::string& arguments) {
        const std::string host =
            remote() ? "--host 127.0.0.1 --port " + std::to_string(sentrimdPort_) + " " : "";
        return runCommand(SENTRIMCTL_PATH, host + arguments);
    }

    Json json(const std::string& arguments) {
        const CommandRun run = sentrimctl(arguments + " --json");
        EXPECT_EQ(run.status, 0) << arguments << "\n" << run.output;
        return Json::parse(run.output, nullptr, false);
    }

    // The entry of `key` = `value` in the thresholds' `list`.
    static Json entry(const Json& thresholds, const char* list, const char* key, int32_t value) {
        for (const Json& item : thresholds[list]) {
            if (item[key] == value) {
                return item;
            }
        }
        ADD_FAILURE() << list << " has no " << key << " " << value;
        return Json::object();
    }

    std::map<std::string, std::string> scrapeBoard() {
        if (!remote()) {
            return scrape("/metrics");
        }
        return scrape(probeTarget(sentrimdPort_));
    }
};

// A limit shown for a value set: in the same byte step, and at the edge where the alarm starts
// (the next value beyond it is in another step).
void expectShownInStep(uint32_t identifier, const Json& shown, int32_t set, int direction,
                       const std::string& what) {
    ASSERT_TRUE(shown.is_number_integer()) << what << ": " << shown;
    const int32_t value = shown.get<int32_t>();
    EXPECT_EQ(limitRaw(identifier, value), limitRaw(identifier, set))
        << what << ": set " << set << ", shown " << value;
    EXPECT_NE(limitRaw(identifier, int64_t{value} + direction), limitRaw(identifier, set))
        << what << ": " << value << " is not the edge of its step";
}

TEST_P(LimitsInUserUnits, ALimitSetShowsInTheStepOfTheValueSetAtItsAlarmEdge) {
    struct RailCase {
        int32_t selector;
        int32_t first;
        int32_t second;
    };
    // For each rail two values its byte can hold (the negative rails' against the 3.3V rail).
    const RailCase rails[] = {
        {1, 13000, 11500}, {2, -20000, -30000}, {4, 5400, 4600},  {8, -10000, -20000},
        {16, 3500, 3100},  {32, 2000, 1000},    {64, 1600, 1400}, {128, 2900, 2000},
        {256, 3100, 3500}, {512, 2300, 2700},
    };
    for (const RailCase& rail : rails) {
        const std::string what = "rail " + std::to_string(rail.selector);
        SCOPED_TRACE(what);
        const CommandRun set =
            sentrimctl("set-threshold voltage " + std::to_string(rail.selector) + " " +
                       std::to_string(rail.first) + " " + std::to_string(rail.second));
        ASSERT_EQ(set.status, 0) << set.output;
        const Json shown = entry(json("thresholds"), "voltages", "selector", rail.selector);
        EXPECT_EQ(shown["enabled"], true);
        if (remote() && rail.selector == 32) {
            // Every byte of rail 32 reads -5 mV through the monitoring API: nothing to recover.
            EXPECT_TRUE(shown["first"].is_null()) << shown;
            EXPECT_TRUE(shown["lower"].is_null()) << shown;
            continue;
        }
        const uint32_t identifier = railIdentifier(rail.selector);
        const int32_t lower = std::min(rail.first, rail.second);
        const int32_t upper = std::max(rail.first, rail.second);
        expectShownInStep(identifier, shown["lower"], lower, -1, what + " lower");
        expectShownInStep(identifier, shown["upper"], upper, 1, what + " upper");
        EXPECT_EQ(shown["first"], rail.first == lower ? shown["lower"] : shown["upper"]);
    }

    for (const int32_t fan : {0, 1, 2, 4}) {
        const std::string what = "fan " + std::to_string(fan);
        SCOPED_TRACE(what);
        const int32_t faster = 4100 + 100 * fan;
        const int32_t slower = 2900 + 10 * fan;
        const CommandRun set = sentrimctl("set-threshold fan " + std::to_string(fan) + " " +
                                          std::to_string(faster) + " " + std::to_string(slower));
        ASSERT_EQ(set.status, 0) << set.output;
        const Json shown = entry(json("thresholds"), "fans", "fan", fan);
        EXPECT_EQ(shown["enabled"], true);
        // A fan's limits show their lowest speed: the alarm starts below it.
        expectShownInStep(fanIdentifier(fan), shown["alarm_below"], slower, -1, what + " alarm");
        expectShownInStep(fanIdentifier(fan), shown["no_alarm"], faster, -1, what + " other");
    }
}

TEST_P(LimitsInUserUnits, AFanAlarmLogsTheFansReadingWithinItsStep) {
    // Speeds that are no round figure of the encoding: the processor fan (read by fans 0 and 1),
    // the case fan (2) and the third fan (4).
    command("sensor fan 0 2890");
    command("sensor fan 1 2345");
    command("sensor fan 4 1777");
    command("firmware flash erase 11");
    for (const int32_t fan : {0, 1, 2, 4}) {
        SCOPED_TRACE(fan);
        int32_t speed = 0;
        int32_t status = 0;
        // This process's library may still hold the connection of an earlier test's board,
        // which fails its first request; the next one reaches this board.
        ASSERT_TRUE(SNTGetFanSpeed(fan, &speed, &status, nullptr) == 1 ||
                    SNTGetFanSpeed(fan, &speed, &status, nullptr) == 1);
        ASSERT_EQ(status, 1);
        // Both limits above the fan's speed: the slower one alarms.
        ASSERT_EQ(sentrimctl("set-threshold fan " + std::to_string(fan) + " " +
                             std::to_string(speed + 600) + " " + std::to_string(speed + 300))
                      .status,
                  0);
        command("clock step 2000");
        const CommandRun log = sentrimctl("log --json");
        ASSERT_EQ(log.status, 0) << log.output;
        std::optional<Json> record;
        std::istringstream lines(log.output);
        for (std::string line; std::getline(lines, line);) {
            const Json parsed = Json::parse(line);
            if (parsed["kind"] == 1 && parsed["source"] == fan) {
                record = parsed;
            }
        }
        ASSERT_TRUE(record) << log.output;
        const Json& reading = (*record)["reading"];
        ASSERT_TRUE(reading.is_number_integer()) << *record;
        EXPECT_EQ(limitRaw(fanIdentifier(fan), reading.get<int32_t>()),
                  limitRaw(fanIdentifier(fan), speed))
            << "logged " << reading << ", read " << speed;
        EXPECT_GE(reading.get<int32_t>(), speed) << "shown at its step's edge nearest the limit";
        const Json limits = entry(json("thresholds"), "fans", "fan", fan);
        EXPECT_EQ((*record)["limit"], limits["alarm_below"]);
        EXPECT_EQ((*record)["unit"], "rpm");
        const std::string name = limits["name"].get<std::string>();
        EXPECT_EQ((*record)["text"], "fan " + std::to_string(fan) + " (" + name +
                                         ") below limit: " + std::to_string(reading.get<int>()) +
                                         " rpm (limit " +
                                         std::to_string((*record)["limit"].get<int>()) + " rpm)");
    }
}

TEST_P(LimitsInUserUnits, TheExportersThresholdSamplesAreWhatThresholdsShows) {
    ASSERT_EQ(sentrimctl("set-threshold voltage 12V 12900 11100").status, 0);
    ASSERT_EQ(sentrimctl("set-threshold voltage 5V 0 4700").status, 0);
    ASSERT_EQ(sentrimctl("set-threshold fan 2 0 1900").status, 0);
    startExporter();
    const Json thresholds = json("thresholds");
    const auto samples = scrapeBoard();
    size_t compared = 0;
    const auto expectSample = [&](const std::string& series, const Json& value, double divisor) {
        const auto found = samples.find(series);
        if (value.is_number_integer()) {
            ASSERT_NE(found, samples.end()) << series;
            EXPECT_EQ(found->second, number(value.get<int32_t>() / divisor)) << series;
            ++compared;
        } else {
            // No limit, or one that is not representable: no sample.
            EXPECT_EQ(found, samples.end()) << series << " for " << value;
        }
    };
    for (const Json& rail : thresholds["voltages"]) {
        const std::string labels = "{rail=\"" + rail["name"].get<std::string>() + "\",selector=\"" +
                                   std::to_string(rail["selector"].get<int>());
        expectSample("sentrim_rail_threshold_volts" + labels + "\",limit=\"lower\"}", rail["lower"],
                     1000.0);
        expectSample("sentrim_rail_threshold_volts" + labels + "\",limit=\"upper\"}", rail["upper"],
                     1000.0);
        EXPECT_EQ(samples.at("sentrim_rail_threshold_enabled" + labels + "\"}"),
                  rail["enabled"] == true ? "1" : "0");
        EXPECT_EQ(samples.at("sentrim_rail_threshold_representable" + labels + "\"}"),
                  rail["representable"] == true ? "1" : "0");
    }
    for (const Json& fan : thresholds["fans"]) {
        const std::string labels = "{fan=\"" + std::to_string(fan["fan"].get<int>()) +
                                   "\",name=\"" + fan["name"].get<std::string>();
        expectSample("sentrim_fan_threshold_rpm" + labels + "\",limit=\"alarm_below\"}",
                     fan["alarm_below"], 1);
        expectSample("sentrim_fan_threshold_rpm" + labels + "\",limit=\"no_alarm\"}",
                     fan["no_alarm"], 1);
        EXPECT_EQ(samples.at("sentrim_fan_threshold_enabled" + labels + "\"}"),
                  fan["enabled"] == true ? "1" : "0");
    }
    // Six rails with two limits (the 5V rail's single limit is both), four fans with two less
    // the case fan's 0.
    EXPECT_EQ(compared, 2 * 6 + 2 * 4 - 1);
}

INSTANTIATE_TEST_SUITE_P(LocalAndRemote, LimitsInUserUnits,
                         ::testing::Values(Path::kLocal, Path::kRemote),
                         [](const ::testing::TestParamInfo<Path>& info) {
                             return info.param == Path::kLocal ? "Local" : "Remote";
                         });

}  // namespace
}  // namespace sentrim::testing
