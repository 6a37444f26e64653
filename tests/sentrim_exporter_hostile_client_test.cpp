// sentrim-exporter under clients and boards that do not go on: request headers that trickle in,
// clients that leave while their answer is awaited, a local board that does not answer, remote
// boards whose connect never completes or whose server never answers. None of them may hold up
// the honest requests, and every wait is bounded.
#include <signal.h>

#include <filesystem>
#include <future>
#include <memory>
#include <thread>

#include "exporter_fixture.h"
#include "raw_tcp_client.h"
#include "stalling_listeners.h"

namespace sentrim::testing {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class ExporterUnderHostileClients : public ExporterBoard {
  protected:
    // Stops the simulated board until the returned guard goes.
    std::shared_ptr<void> stopBoardFor() {
        EXPECT_TRUE(stopBoard());
        const pid_t pid = sim_.pid();
        return std::shared_ptr<void>(nullptr, [pid](void*) { ::kill(pid, SIGCONT); });
    }

    size_t exporterDescriptors() const {
        size_t count = 0;
        const std::string folder = "/proc/" + std::to_string(exporter_->pid()) + "/fd";
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) {
            ++count;
        }
        return count;
    }

    std::vector<uint8_t> bytes(const std::string& text) const {
        return std::vector<uint8_t>(text.begin(), text.end());
    }
};

// More clients than the exporter has connections for, each having sent a byte of its request:
// an honest request is still answered at once, and so is the next.
TEST_F(ExporterUnderHostileClients, SlowHeadersCannotLockOutHonestRequests) {
    startExporter({"--no-error-events"});
    std::vector<std::unique_ptr<RawTcpClient>> slow;
    for (int i = 0; i < 300; ++i) {
        slow.push_back(std::make_unique<RawTcpClient>(exporterPort_));
        ASSERT_TRUE(slow.back()->connected()) << i;
        slow.back()->send(bytes("G"));
    }
    EXPECT_EQ(httpGet(exporterPort_, "/", {}, "GET", 3s).status, 200);
    const HttpReply scrape = httpGet(exporterPort_, "/metrics", {}, "GET", 3s);
    ASSERT_EQ(scrape.status, 200);
    EXPECT_EQ(expositionSamples(scrape.body).at("sentrim_up"), "1");
}

// A connection's request headers must all arrive within the header time limit: a client that
// trickles them, one that sends nothing and one idle after its answer are closed.
TEST_F(ExporterUnderHostileClients, RequestHeadersMustArriveInTime) {
    startExporter({"--no-error-events", "--header-timeout", "0.5"});
    struct Case {
        const char* name;
        std::string first;  // sent at once
        bool trickle;       // then one more header byte every 100 ms
    };
    const Case cases[] = {
        {"trickling headers", "GET / HTTP/1.1\r\nHost: x\r\n", true},
        {"nothing sent", "", false},
        {"idle after an answer", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", false},
    };
    for (const Case& c : cases) {
        RawTcpClient client(exporterPort_);
        ASSERT_TRUE(client.connected()) << c.name;
        if (!c.first.empty()) {
            ASSERT_TRUE(client.send(bytes(c.first))) << c.name;
        }
        const auto start = Clock::now();
        bool closed = false;
        while (!closed && Clock::now() - start < 5s) {
            if (c.trickle) {
                client.send(bytes("X"));
            }
            closed = client.closedByServer(100ms);
        }
        // Within the loop's 5 s: the server's own idle limit (30 s) would not have closed it.
        EXPECT_TRUE(closed) << c.name;
    }
    EXPECT_EQ(httpGet(exporterPort_, "/", {}, "GET", 3s).status, 200);
}

// A local board that does not answer: a scrape is answered at its deadline with sentrim_up 0,
// and the board is read again once it answers.
TEST_F(ExporterUnderHostileClients, AScrapeOfABoardThatDoesNotAnswerEndsAtItsDeadline) {
    startExporter({"--no-error-events", "--metrics-timeout", "0.5"});
    {
        const auto stopped = stopBoardFor();
        // Answered within the client's 5 s: the default time limit (10 s) is not what ends it.
        const HttpReply reply = httpGet(exporterPort_, "/metrics", {}, "GET", 5s);
        ASSERT_EQ(reply.status, 200);
        const auto samples = expositionSamples(reply.body);
        EXPECT_EQ(samples.at("sentrim_up"), "0");
        EXPECT_EQ(samples.count("sentrim_temperature_celsius{sensor=\"CPU\"}"), 0u);
    }
    bool up = false;
    for (int attempt = 0; attempt < 50 && !up; ++attempt) {
        up = scrape().at("sentrim_up") == "1";
    }
    EXPECT_TRUE(up);
}

// Scrapes of a board that does not answer whose clients give up (as Prometheus does at its
// timeout) are dropped at once: their descriptors are closed and nothing else is held up.
TEST_F(ExporterUnderHostileClients, ScrapesWhoseClientsLeaveAreDropped) {
    startExporter({"--no-error-events", "--metrics-timeout", "60"});
    const size_t before = exporterDescriptors();
    const auto stopped = stopBoardFor();
    {
        std::vector<std::unique_ptr<RawTcpClient>> leaving;
        for (int i = 0; i < 70; ++i) {
            leaving.push_back(std::make_unique<RawTcpClient>(exporterPort_));
            ASSERT_TRUE(leaving.back()->connected()) << i;
            ASSERT_TRUE(leaving.back()->send(bytes("GET /metrics HTTP/1.0\r\n\r\n")));
        }
        std::this_thread::sleep_for(200ms);  // the requests reach the exporter and wait
    }                                        // the clients close their connections
    size_t now = exporterDescriptors();
    for (int attempt = 0; attempt < 50 && now > before + 4; ++attempt) {
        std::this_thread::sleep_for(100ms);
        now = exporterDescriptors();
    }
    EXPECT_LE(now, before + 4);
    EXPECT_EQ(httpGet(exporterPort_, "/", {}, "GET", 3s).status, 200);
    EXPECT_EQ(httpGet(exporterPort_, "/probe?target=", {}, "GET", 3s).status, 400);
}

// A target that cannot be parsed is echoed escaped on the 400 page: no line of its own, no
// markup. An IPv6 target parses, and answers sentrim_up 0: the session reaches IPv4 only.
TEST_F(ExporterUnderHostileClients, TargetsAreEchoedEscapedAndIpv6IsReportedDown) {
    startExporter({"--no-error-events"});
    const HttpReply refused =
        get("/probe?target=" + urlEncode("x\n<script>alert(1)</script>:7077"));
    ASSERT_EQ(refused.status, 400);
    EXPECT_EQ(refused.body.find('<'), std::string::npos) << refused.body;
    EXPECT_EQ(refused.body.find('\n'), refused.body.size() - 1) << refused.body;
    EXPECT_NE(refused.body.find("x\\x0a\\x3cscript"), std::string::npos) << refused.body;

    const HttpReply ipv6 = get("/probe?target=" + urlEncode("[::1]:7077"));
    ASSERT_EQ(ipv6.status, 200);
    EXPECT_EQ(expositionSamples(ipv6.body).at("sentrim_up"), "0");
    EXPECT_FALSE(exporter_->readUntil("IPv4 addresses only").empty());
}

// A probe of an address whose connect never completes and one of a server that never answers
// hold up neither each other nor a probe of a healthy board; each ends at its own deadline.
TEST_F(ExporterUnderHostileClients, ProbesOfDifferentTargetsRunIndependently) {
    BlackHoleListener blackHole;
    ASSERT_NE(blackHole.port(), 0);
    ASSERT_TRUE(blackHole.swallowsConnects(300ms));
    SilentListener silent;
    ASSERT_NE(silent.port(), 0);
    startSentrimd();
    startExporter({"--no-error-events", "--probe-timeout", "5"});

    auto swallowed =
        std::async(std::launch::async, [&] { return get(probeTarget(blackHole.port())); });
    auto unanswered =
        std::async(std::launch::async, [&] { return get(probeTarget(silent.port())); });
    ASSERT_TRUE(silent.connectionWaiting(3s));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(scrape(probeTarget(sentrimdPort_)).at("sentrim_up"), "1") << i;
    }
    EXPECT_EQ(swallowed.wait_for(0s), std::future_status::timeout);
    EXPECT_EQ(unanswered.wait_for(0s), std::future_status::timeout);
    for (auto* held : {&swallowed, &unanswered}) {
        const HttpReply reply = held->get();
        ASSERT_EQ(reply.status, 200);
        EXPECT_EQ(expositionSamples(reply.body).at("sentrim_up"), "0");
    }
    EXPECT_EQ(scrape(probeTarget(sentrimdPort_)).at("sentrim_up"), "1");
}

// With room for one probe at a time, a probe waits for the one running, within its own
// deadline, and runs once that one is over.
TEST_F(ExporterUnderHostileClients, ProbesBeyondTheBoundWaitTheirTurn) {
    SilentListener silent;
    ASSERT_NE(silent.port(), 0);
    startSentrimd();
    startExporter({"--no-error-events", "--max-probes", "1", "--probe-timeout", "1"});
    auto held = std::async(std::launch::async, [&] { return get(probeTarget(silent.port())); });
    ASSERT_TRUE(silent.connectionWaiting(3s));
    // Its own deadline (Prometheus's timeout less half a second, at least 0.1 s) comes before
    // the running probe's.
    const HttpReply waited =
        get(probeTarget(sentrimdPort_), {"X-Prometheus-Scrape-Timeout-Seconds: 0.6"});
    ASSERT_EQ(waited.status, 200);
    EXPECT_EQ(expositionSamples(waited.body).at("sentrim_up"), "0");
    EXPECT_EQ(expositionSamples(held.get().body).at("sentrim_up"), "0");
    EXPECT_EQ(scrape(probeTarget(sentrimdPort_)).at("sentrim_up"), "1");
}

// Failed probes are logged at a bounded rate, however many a client asks for.
TEST_F(ExporterUnderHostileClients, FailuresAreLoggedAtABoundedRate) {
    uint16_t closedPort = 0;
    {
        const SilentListener closed;
        closedPort = closed.port();
    }
    startExporter({"--no-error-events"});
    for (int i = 0; i < 60; ++i) {
        const HttpReply reply = get(probeTarget(closedPort));
        ASSERT_EQ(reply.status, 200) << i;
        ASSERT_EQ(expositionSamples(reply.body).at("sentrim_up"), "0") << i;
    }
    EXPECT_EQ(exporter_->stop(), 0);
    const std::string output = exporter_->readAll();
    const size_t failed = sentrim::testing::countOccurrences(output, "failed after");
    EXPECT_GE(failed, 1u) << output;
    EXPECT_LE(failed, 20u) << output;
}

// A time that is not a finite number of seconds is a usage error: nan would make every probe
// fail at once, and infinity wait forever. The same for the bound on probes.
TEST(ExporterUsage, NonFiniteAndOutOfRangeValuesAreRefused) {
    for (const char* arguments :
         {"--probe-timeout nan", "--probe-timeout inf", "--probe-timeout -inf",
          "--metrics-timeout nan", "--metrics-timeout 1e999", "--header-timeout nan",
          "--header-timeout 0", "--max-probes 0", "--max-probes 65"}) {
        const CommandRun run =
            runCommand("timeout 10 " SENTRIM_EXPORTER_PATH, std::string(arguments) + " --port 0");
        EXPECT_EQ(run.status, 2) << arguments << "\n" << run.output;
    }
}

}  // namespace

}  // namespace sentrim::testing
