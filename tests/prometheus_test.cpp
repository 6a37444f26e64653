// The exporter and the shipped alert rules with a real Prometheus: promtool checks and tests the
// rules, and a Prometheus on loopback scrapes the exporter on the steady board (its /metrics, and
// a /probe of sentrimd) and evaluates the rules, queried through its HTTP API.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include <nlohmann/json.hpp>

#include "exporter_fixture.h"
#include "raw_tcp_client.h"
#include "snt_api.h"
#include "start_program.h"
#include "stop_child_process.h"
#include "temporary_directory.h"

namespace sentrim::testing {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::seconds kPrometheusWait{30};

// The program's path through $PATH, or empty.
std::string findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream directories(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string directory; std::getline(directories, directory, ':');) {
        const std::string candidate = directory + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

uint16_t freeLoopbackPort() {
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    const uint16_t port = boundPort(probe);
    ::close(probe);
    return port;
}

TEST(PrometheusRules, ShippedRulesPassPromtoolsCheckAndTheirTests) {
    const std::string promtool = findProgram("promtool");
    if (promtool.empty()) {
        GTEST_SKIP() << "promtool is not installed (Debian package prometheus; "
                        "scripts/install-deps.sh installs it)";
    }
    const CommandRun check = runCommand(promtool, "check rules " PROMETHEUS_RULES_FILE);
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_TRUE(check.output.find("SUCCESS") != std::string::npos) << check.output;
    const CommandRun test = runCommand(promtool, "test rules " PROMETHEUS_RULES_TEST_FILE);
    EXPECT_EQ(test.status, 0) << test.output;
}

class RealPrometheus : public ExporterBoard {
  protected:
    void TearDown() override {
        if (prometheus_ > 0) {
            stopChildProcess(prometheus_, std::chrono::seconds(10));
        }
    }

    // Starts Prometheus with a configuration that scrapes the exporter every second, once
    // directly and once as a probe of sentrimd, and evaluates the shipped rules every second.
    void startPrometheus(const std::string& program) {
        prometheusPort_ = freeLoopbackPort();
        const std::string exporter = "127.0.0.1:" + std::to_string(exporterPort_);
        std::ofstream(directory_.file("prometheus.yml"))
            << "global:\n"
               "  scrape_interval: 1s\n"
               "  scrape_timeout: 1s\n"
               "  evaluation_interval: 1s\n"
               "rule_files: ['" PROMETHEUS_RULES_FILE
               "']\n"
               "scrape_configs:\n"
               "  - job_name: sentrim\n"
               "    static_configs: [{targets: ['"
            << exporter
            << "']}]\n"
               "  - job_name: sentrim-probe\n"
               "    metrics_path: /probe\n"
               "    static_configs: [{targets: ['127.0.0.1:"
            << sentrimdPort_
            << "']}]\n"
               "    relabel_configs:\n"
               "      - {source_labels: [__address__], target_label: __param_target}\n"
               "      - {source_labels: [__param_target], target_label: instance}\n"
               "      - {target_label: __address__, replacement: '"
            << exporter << "'}\n";
        const int log = ::open(directory_.file("prometheus.log").c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        ASSERT_GE(log, 0);
        prometheus_ =
            startProgram({program, "--config.file=" + directory_.file("prometheus.yml"),
                          "--storage.tsdb.path=" + directory_.file("data"),
                          "--web.listen-address=127.0.0.1:" + std::to_string(prometheusPort_)},
                         log, log);
        ::close(log);
        ASSERT_GT(prometheus_, 0);
        const auto deadline = Clock::now() + kPrometheusWait;
        while (httpGet(prometheusPort_, "/-/ready").status != 200) {
            ASSERT_LT(Clock::now(), deadline) << "Prometheus did not become ready\n"
                                              << prometheusLog();
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }

    // The first result of an instant query whose value is `value` (or any value when empty),
    // asked again until Prometheus has it (bounded); nullopt when it never came.
    std::optional<nlohmann::json> query(const std::string& promql, const std::string& value = {}) {
        const auto deadline = Clock::now() + kPrometheusWait;
        while (Clock::now() < deadline) {
            const HttpReply reply =
                httpGet(prometheusPort_, "/api/v1/query?query=" + urlEncode(promql));
            if (reply.status == 200) {
                const nlohmann::json answer = nlohmann::json::parse(reply.body, nullptr, false);
                if (!answer.is_discarded() && answer.value("status", "") == "success") {
                    for (const nlohmann::json& result : answer["data"]["result"]) {
                        if (value.empty() || result["value"][1] == value) {
                            return result;
                        }
                    }
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        ADD_FAILURE() << "no result " << value << " for " << promql << "\n" << prometheusLog();
        return std::nullopt;
    }

    std::string prometheusLog() const {
        std::ifstream file(directory_.file("prometheus.log"));
        std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        return text.size() > 4000 ? text.substr(text.size() - 4000) : text;
    }

    TemporaryDirectory directory_{"sentrim-prometheus"};
    pid_t prometheus_ = -1;
    uint16_t prometheusPort_ = 0;
};

TEST_F(RealPrometheus, ScrapesTheBoardAndEvaluatesTheAlertRules) {
    const std::string program = findProgram("prometheus");
    if (program.empty()) {
        GTEST_SKIP() << "prometheus is not installed (Debian package prometheus; "
                        "scripts/install-deps.sh installs it)";
    }
    startSentrimd();
    startExporter();
    startPrometheus(program);

    EXPECT_TRUE(query("sentrim_temperature_celsius{job=\"sentrim\",sensor=\"CPU\"}", "40"));
    EXPECT_TRUE(query("sentrim_rail_volts{job=\"sentrim\",rail=\"12V\"}", "12"));
    const auto probed = query("sentrim_fan_speed_rpm{job=\"sentrim-probe\",fan=\"0\"}", "3000");
    ASSERT_TRUE(probed);
    EXPECT_EQ((*probed)["metric"]["instance"], "127.0.0.1:" + std::to_string(sentrimdPort_));
    EXPECT_TRUE(query("sentrim_up{job=\"sentrim-probe\"}", "1"));

    // A processor limit below the reading: the rule's alert is pending (it fires after a
    // minute), for the board and for its probe, and the firmware's alarm, an error event, fires
    // its own rule.
    ASSERT_EQ(SNTSetThermalThreshold(1, 30, nullptr), 1);
    command("clock step 2000");
    for (const char* job : {"sentrim", "sentrim-probe"}) {
        const auto alert = query(std::string("ALERTS{alertname=\"SentrimTemperatureAboveThreshold\""
                                             ",sensor=\"CPU\",job=\"") +
                                 job + "\"}");
        ASSERT_TRUE(alert) << job;
        EXPECT_EQ((*alert)["metric"]["alertstate"], "pending") << job;
    }
    const auto events = query(
        "ALERTS{alertname=\"SentrimThresholdPassed\",source=\"temperature\",job=\"sentrim\"}");
    ASSERT_TRUE(events);
    EXPECT_EQ((*events)["metric"]["alertstate"], "firing");
}

}  // namespace

}  // namespace sentrim::testing
