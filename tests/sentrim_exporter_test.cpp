// sentrim-exporter as Prometheus uses it, against a real boardsim: /metrics holds what the
// libraries read, failed readings are left out and counted, error events are counted, and
// /probe reads a board through sentrimd on loopback, bounded in time.
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <future>
#include <set>

#include "exporter_fixture.h"
#include "raw_tcp_client.h"
#include "snt_api.h"
#include "stalling_listeners.h"

namespace sentrim::testing {

namespace {

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::string number(double value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

class SentrimExporter : public ExporterBoard {};

TEST_F(SentrimExporter, MetricsHoldWhatTheLibrariesRead) {
    command("disk add 2 Say \"hi\" \\ there");
    startExporter();
    const HttpReply reply = get("/metrics");
    ASSERT_EQ(reply.status, 200);
    EXPECT_TRUE(contains(reply.headers, "text/plain; version=0.0.4")) << reply.headers;

    // Every sample's family has its HELP and TYPE, before its samples, once.
    std::set<std::string> typed;
    std::istringstream lines(reply.body);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("# TYPE ")) {
            const std::string name = line.substr(7, line.find(' ', 7) - 7);
            EXPECT_TRUE(typed.insert(name).second) << name;
            EXPECT_TRUE(contains(reply.body, "# HELP " + name + " ")) << name;
        } else if (!line.starts_with("#")) {
            const std::string name = line.substr(0, line.find_first_of("{ "));
            EXPECT_TRUE(typed.count(name)) << line;
            EXPECT_TRUE(name.starts_with("sentrim_")) << line;
        }
    }

    const auto samples = expositionSamples(reply.body);
    int32_t state = -1;
    const int32_t cpu = SNTMonitorThermal(1, nullptr, &state);
    int32_t speed = 0;
    int32_t status = 0;
    ASSERT_EQ(SNTGetFanSpeed(2, &speed, &status, nullptr), 1);
    int32_t millivolts = 0;
    ASSERT_EQ(SNTMonitorVoltage(2, &millivolts, nullptr), 1);
    int32_t enable = 0;
    int32_t first = 0;
    int32_t second = 0;
    ASSERT_EQ(SNTGetVoltageThreshold(4, &enable, &first, &second, nullptr), 1);
    SystemInfoRecord record{};
    ASSERT_EQ(SNTGetSystemInfo(&record, nullptr), 1);
    char version[SNT_SIR_VERSION_TEXT_SIZE + 1] = {};
    std::memcpy(version, record.bytes + SNT_SIR_VERSION_TEXT, SNT_SIR_VERSION_TEXT_SIZE);

    const std::map<std::string, std::string> expected = {
        {"sentrim_up", "1"},
        {"sentrim_temperature_celsius{sensor=\"CPU\"}", std::to_string(cpu)},
        {"sentrim_thermal_state{sensor=\"CPU\"}", std::to_string(state)},
        {"sentrim_fan_speed_rpm{fan=\"2\",name=\"CASE FAN\"}", std::to_string(speed)},
        {"sentrim_rail_volts{rail=\"-12V\",selector=\"2\"}", number(millivolts / 1000.0)},
        // The fresh board's 5V limits (5500 and 4500 mV) at the edges where their alarms start.
        {"sentrim_rail_threshold_volts{rail=\"5V\",selector=\"4\",limit=\"lower\"}", "4.478"},
        {"sentrim_rail_threshold_volts{rail=\"5V\",selector=\"4\",limit=\"upper\"}", "5.502"},
        {"sentrim_rail_threshold_enabled{rail=\"5V\",selector=\"4\"}", std::to_string(enable)},
        {"sentrim_disk_temperature_celsius{disk=\"2\",model=\"Say \\\"hi\\\" \\\\ there\"}", "36"},
        {"sentrim_disk_temperature_celsius{disk=\"0\",model=\"KELVANE KH7500-500\"}", "35"},
        {"sentrim_error_events_subscribed", "1"},
        {"sentrim_error_events_total{source=\"fan\"}", "0"},
    };
    for (const auto& [series, value] : expected) {
        ASSERT_TRUE(samples.count(series)) << series << "\n" << reply.body;
        EXPECT_EQ(samples.at(series), value) << series;
    }
    EXPECT_EQ(cpu, 40);  // the steady board's, so the comparison above is not of two failures
    bool firmware = false;
    for (const auto& [series, value] : samples) {
        firmware =
            firmware ||
            (series.starts_with("sentrim_firmware_info{version=\"" + std::string(version) + "\""));
    }
    EXPECT_TRUE(firmware) << version << "\n" << reply.body;
    for (const char* kind : {"temperature", "fan", "rail", "disk", "threshold", "firmware"}) {
        EXPECT_EQ(samples.at("sentrim_scrape_failed_readings{kind=\"" + std::string(kind) + "\"}"),
                  "0")
            << kind;
    }
}

TEST_F(SentrimExporter, AFailedReadingIsLeftOutAndCounted) {
    startExporter();
    struct Case {
        const char* failure;
        const char* repair;
        const char* absent;
        const char* kind;
    };
    const Case cases[] = {
        {"sensor refuse volt 128 on", "sensor refuse volt 128 off",
         "sentrim_rail_volts{rail=\"Li.BATTERY\",selector=\"128\"}", "rail"},
        {"sensor refuse thermal 0 on", "sensor refuse thermal 0 off",
         "sentrim_temperature_celsius{sensor=\"MB\"}", "temperature"},
        {"sensor refuse fan 1 on", "sensor refuse fan 1 off",
         "sentrim_fan_speed_rpm{fan=\"2\",name=\"CASE FAN\"}", "fan"},
        {"disk attributes 1", "disk remove 1", "sentrim_disk_temperature_celsius{disk=\"1\"",
         "disk"},
    };
    for (const Case& c : cases) {
        command(c.failure);
        const auto samples = scrape();
        for (const auto& [series, value] : samples) {
            EXPECT_FALSE(series.starts_with(c.absent)) << c.failure << ": " << series;
        }
        EXPECT_EQ(samples.at("sentrim_up"), "1") << c.failure;
        EXPECT_EQ(
            samples.at("sentrim_scrape_failed_readings{kind=\"" + std::string(c.kind) + "\"}"), "1")
            << c.failure;
        command(c.repair);
        EXPECT_EQ(
            scrape().at("sentrim_scrape_failed_readings{kind=\"" + std::string(c.kind) + "\"}"),
            "0")
            << c.repair;
    }
}

TEST_F(SentrimExporter, ErrorEventsAreCountedBySourceAcrossADriverRestart) {
    startExporter();
    command("event raise bus 0x00080000");
    command("event raise bus 0x00080000");
    command("event raise 9 1");
    EXPECT_TRUE(scrapeUntil("sentrim_error_events_total{source=\"bus\"}", "2"));
    EXPECT_TRUE(scrapeUntil("sentrim_error_events_total{source=\"unknown\"}", "1"));

    // Without its driver the board is down, and nothing else is exported for it.
    command("driver absent");
    const auto down = scrape();
    EXPECT_EQ(down.at("sentrim_up"), "0");
    EXPECT_EQ(down.count("sentrim_temperature_celsius{sensor=\"CPU\"}"), 0u);
    EXPECT_EQ(down.count("sentrim_scrape_failed_readings{kind=\"rail\"}"), 0u);
    EXPECT_EQ(down.at("sentrim_error_events_total{source=\"bus\"}"), "2");

    // Back again: the exporter listens afresh (its listener ended with the driver), and an event
    // raised meanwhile waits in the board's queue for it.
    command("driver present");
    command("event raise hot 0x00010060");
    EXPECT_TRUE(scrapeUntil("sentrim_error_events_total{source=\"hot\"}", "1"));
    EXPECT_EQ(scrape().at("sentrim_error_events_subscribed"), "1");
    EXPECT_EQ(exporter_->stop(), 0);  // ending the subscription on the way out
}

TEST_F(SentrimExporter, ProbeReadsARemoteBoardThroughSentrimd) {
    startSentrimd();
    startExporter();
    const HttpReply reply = get(probeTarget(sentrimdPort_));
    ASSERT_EQ(reply.status, 200);
    const auto samples = expositionSamples(reply.body);
    EXPECT_EQ(samples.at("sentrim_up"), "1");
    EXPECT_EQ(samples.at("sentrim_temperature_celsius{sensor=\"CPU\"}"), "40");
    EXPECT_EQ(samples.at("sentrim_fan_speed_rpm{fan=\"0\",name=\"CPU\"}"), "3000");
    EXPECT_EQ(samples.at("sentrim_rail_volts{rail=\"12V\",selector=\"1\"}"), "12");
    EXPECT_EQ(samples.at("sentrim_temperature_threshold_celsius{sensor=\"CPU\"}"), "85");
    EXPECT_EQ(samples.at("sentrim_scrape_failed_readings{kind=\"threshold\"}"), "0");
    // What does not travel over a session, and what belongs to the local board, is not there.
    for (const auto& [series, value] : samples) {
        EXPECT_FALSE(series.starts_with("sentrim_thermal_state")) << series;
        EXPECT_FALSE(series.starts_with("sentrim_disk_")) << series;
        EXPECT_FALSE(series.starts_with("sentrim_error_events")) << series;
    }
    // Probes take turns on one session at a time: another one right after works alike.
    EXPECT_EQ(scrape(probeTarget(sentrimdPort_)).at("sentrim_up"), "1");
    // SIGTERM ends it cleanly (under the sanitizers: without a report at exit either).
    EXPECT_EQ(exporter_->stop(), 0);
}

TEST_F(SentrimExporter, AProbeThatCannotReadItsBoardAnswersDown) {
    // A port nobody listens on, and one whose listener never answers (the session's requests
    // would wait 15 s each): both end in time, the second at the probe's deadline.
    uint16_t closedPort = 0;
    {
        const SilentListener closed;
        closedPort = closed.port();
    }
    SilentListener silent;
    const uint16_t silentPort = silent.port();
    ASSERT_NE(silentPort, 0);
    startSentrimd();
    startExporter({"--probe-timeout", "0.5"});

    struct Case {
        uint16_t port;
        std::vector<std::string> headers;
    };
    const Case cases[] = {
        {closedPort, {}},
        {silentPort, {}},
        // Prometheus's own timeout is shorter than the exporter's: the probe keeps to it.
        {silentPort, {"X-Prometheus-Scrape-Timeout-Seconds: 1"}},
    };
    for (const Case& c : cases) {
        const HttpReply reply = get(probeTarget(c.port), c.headers);
        ASSERT_EQ(reply.status, 200) << c.port;
        const auto samples = expositionSamples(reply.body);
        EXPECT_EQ(samples.at("sentrim_up"), "0") << c.port;
        EXPECT_EQ(samples.count("sentrim_temperature_celsius{sensor=\"CPU\"}"), 0u);
        // The board behind sentrimd is read right after: the probe given up on is over.
        EXPECT_EQ(scrape(probeTarget(sentrimdPort_)).at("sentrim_up"), "1") << c.port;
    }
    silent.close();
    EXPECT_FALSE(exporter_->readUntil("failed after").empty());
}

// A probe waiting for a board that does not answer holds up none of the other requests: they are
// answered while it waits, and it still answers when its session fails.
TEST_F(SentrimExporter, AProbeHeldUpHoldsUpNoOtherRequest) {
    SilentListener silent;
    ASSERT_NE(silent.port(), 0);
    startSentrimd();
    startExporter({"--probe-timeout", "60"});
    auto held = std::async(std::launch::async, [&] { return get(probeTarget(silent.port())); });
    ASSERT_TRUE(silent.connectionWaiting(std::chrono::seconds(5)));

    EXPECT_EQ(scrape().at("sentrim_up"), "1");
    EXPECT_EQ(get("/").status, 200);
    EXPECT_EQ(get("/probe?target=").status, 400);
    EXPECT_EQ(held.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

    silent.close();  // its session fails at once
    const HttpReply reply = held.get();
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(expositionSamples(reply.body).at("sentrim_up"), "0");
    // The probe after it has its turn.
    EXPECT_EQ(scrape(probeTarget(sentrimdPort_)).at("sentrim_up"), "1");
}

// A local board that does not answer holds up /metrics alone: the other requests are answered
// meanwhile, and the scrape is answered once the board answers again.
TEST_F(SentrimExporter, ALocalBoardThatDoesNotAnswerHoldsUpOnlyMetrics) {
    startExporter({"--no-error-events"});
    ASSERT_TRUE(stopBoard());
    auto held = std::async(std::launch::async, [&] { return get("/metrics"); });
    // The scrape cannot end while the board is stopped; given time, it has reached the exporter.
    const bool heldUp =
        held.wait_for(std::chrono::milliseconds(200)) == std::future_status::timeout;
    const int index = httpGet(exporterPort_, "/", {}, "GET", std::chrono::seconds(3)).status;
    const int refused =
        httpGet(exporterPort_, "/probe?target=", {}, "GET", std::chrono::seconds(3)).status;
    ASSERT_EQ(::kill(sim_.pid(), SIGCONT), 0);
    EXPECT_TRUE(heldUp);
    EXPECT_EQ(index, 200);
    EXPECT_EQ(refused, 400);
    const HttpReply reply = held.get();
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(expositionSamples(reply.body).at("sentrim_up"), "1");
}

// SIGTERM while a probe waits for a board that does not answer: the exporter ends at once and
// cleanly, the waiting request's connection closed without an answer.
TEST_F(SentrimExporter, StoppingWhileAProbeIsHeldUpEndsCleanly) {
    SilentListener silent;
    ASSERT_NE(silent.port(), 0);
    startExporter({"--probe-timeout", "60"});
    auto held = std::async(std::launch::async, [&] { return get(probeTarget(silent.port())); });
    ASSERT_TRUE(silent.connectionWaiting(std::chrono::seconds(5)));

    EXPECT_TRUE(exporter_->stopWithin(std::chrono::seconds(5)));
    EXPECT_EQ(held.get().status, 0);
}

TEST_F(SentrimExporter, RequestsItDoesNotServeAreRefused) {
    startExporter();
    struct Case {
        std::string method;
        std::string target;
        int status;
    };
    const Case cases[] = {
        {"GET", "/probe", 400},
        {"GET", "/probe?target=", 400},
        {"GET", "/probe?target=127.0.0.1%00:7077", 400},
        {"GET", "/probe?target=" + urlEncode("0x7f000001:7077"), 400},
        {"GET", "/probe?target=" + urlEncode("2130706433"), 400},
        {"GET", "/probe?target=" + urlEncode("127.1:7077"), 400},
        {"GET", "/probe?target=" + urlEncode("[fe80::1%eth0]:7077"), 400},
        {"GET", "/probe?target=" + urlEncode("board:0"), 400},
        {"GET", "/probe?target=" + urlEncode("board:7077;rm"), 400},
        {"GET", "/probe?target=" + urlEncode("a b:7077"), 400},
        {"GET", "/nothing", 404},
        {"POST", "/metrics", 405},
        {"GET", "/", 200},
        {"HEAD", "/metrics", 200},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(httpGet(exporterPort_, c.target, {}, c.method).status, c.status)
            << c.method << " " << c.target;
    }
}

}  // namespace

}  // namespace sentrim::testing
