#include "error_commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "board_session.h"
#include "board_thresholds.h"
#include "delivery_gaps.h"
#include "error_event_words.h"
#include "error_log_records.h"
#include "error_log_texts.h"
#include "limit_json.h"
#include "snt_api.h"
#include "stop_signals.h"
#include "time_text.h"

namespace sentrim::tools {

namespace {

using Json = nlohmann::ordered_json;

// Where a firmware image keeps the error log: the 64 KB from byte 65536 (flash block 11 of the
// image the library reads).
constexpr off_t kImageLogEnd = 131072;

// Empty when `file` can be read as a firmware image holding the error log; else why not.
std::optional<std::string> unusableImage(const std::string& file) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) {
        return "cannot read the error log from " + file + ": " + std::strerror(errno);
    }
    if (!S_ISREG(status.st_mode)) {
        return "cannot read the error log from " + file + ": not a file";
    }
    if (::access(file.c_str(), R_OK) != 0) {
        return "cannot read the error log from " + file + ": " + std::strerror(errno);
    }
    if (status.st_size < kImageLogEnd) {
        return file + " is not a firmware image: it has " + std::to_string(status.st_size) +
               " bytes, and an image keeps its error log in bytes 65536 to 131071";
    }
    return std::nullopt;
}

struct LogRequest {
    std::string imageFile;
    bool json = false;
};

int showLog(const LogRequest& request) {
    std::vector<uint8_t> buffer(formats::kErrorLogSize, 0);
    if (!request.imageFile.empty() && remoteBoard()) {
        return localOnly("log --image");
    }
    if (!request.imageFile.empty()) {
        if (request.imageFile.size() >= buffer.size()) {
            return commandFailed("the image file's name is too long");
        }
        if (const std::optional<std::string> unusable = unusableImage(request.imageFile)) {
            return commandFailed(*unusable);
        }
        std::memcpy(buffer.data(), request.imageFile.c_str(), request.imageFile.size() + 1);
    }
    errno = 0;
    if (SNTGetErrorLog(buffer.data(), boardSession()) != 1) {
        return request.imageFile.empty()
                   ? readFailed("the error log", errno)
                   : commandFailed("cannot read the error log from " + request.imageFile + ": " +
                                   std::strerror(errno));
    }
    // Bytes a short image file lacks read as zero: a record of kind 0 ends the log as well.
    std::vector<formats::ErrorLogRecord> records = formats::decodeErrorLog(buffer);
    for (size_t i = 0; i < records.size(); ++i) {
        if (records[i].kind == 0) {
            records.resize(i);
            break;
        }
    }
    if (records.empty() && !request.json) {
        std::printf("The error log is empty.\n");
        return 0;
    }
    // The negative rails' values depend on the 3.3V rail's reading, read once.
    const uint32_t reference = readings::boardReference(boardSession()).value_or(0);
    for (const formats::ErrorLogRecord& record : records) {
        const readings::LogEntryText entry = readings::logEntryText(record, reference);
        if (request.json) {
            printJsonLine({{"time", localTimeText(record.time)},
                           {"kind", record.kind},
                           {"source", record.source},
                           {"unit", entry.unit},
                           {"reading", limitJson(entry.reading)},
                           {"limit", limitJson(entry.limit)},
                           {"text", entry.text}});
        } else {
            std::printf("%s  %s\n", localTimeText(record.time).c_str(), entry.text.c_str());
        }
    }
    return 0;
}

// The events are printed by the library's listener thread; one line at a time.
std::mutex printing;

// An event's time: the board's, when the board gave it (the local board's driver does); else the
// moment it arrived here, marked as such (the remote protocol carries no time with an event).
struct EventTime {
    std::string text;
    bool fromBoard = false;
};

EventTime eventTime() {
    int64_t raised = 0;
    if (KBIO_GetErrorEventTime(&raised) == 1) {
        return {localTimeText(static_cast<std::time_t>(raised)), true};
    }
    return {localTimeText(std::time(nullptr)), false};
}

void printEvent(uint32_t word0, uint32_t word1, uintptr_t userData) {
    const bool json = userData != 0;
    const EventTime when = eventTime();
    const std::string text = formats::errorEventText(word0, word1);
    const std::lock_guard lock(printing);
    if (json) {
        const std::optional<std::string_view> source = formats::errorSourceName(word0);
        printJsonLine({{"time", when.text},
                       {"time_source", when.fromBoard ? "board" : "received"},
                       {"word0", word0},
                       {"word1", word1},
                       {"source", source ? Json(std::string(*source)) : Json(nullptr)},
                       {"text", text}});
    } else {
        std::printf("%s%s  %s\n", when.text.c_str(), when.fromBoard ? "" : " (received)",
                    text.c_str());
        std::fflush(stdout);
    }
}

int followEvents(bool json) {
    // Blocked before the listener thread starts, so that the thread inherits the mask.
    const StopSignals stop;
    errno = 0;
    if (SNTSetErrorEventHandler(printEvent, boardSession(), json ? 1 : 0) != 1) {
        const int error = errno;
        // Only one program on a board may listen; the library refuses a second one without a
        // system error.
        if (error == 0 || error == EBUSY) {
            return commandFailed(
                "cannot listen for error events: another program on this board listens already "
                "(only one can: sentrimctl events, sentrim-exporter, or a client of sentrimd)");
        }
        return readFailed("the error events", error);
    }
    if (remoteBoard()) {
        stop.wait();
    } else {
        GapWatch gaps(KBIO_GAPS_ERROR_EVENTS,
                      "error events raised meanwhile may come late or be lost");
        while (!stop.waitFor(kGapCheck)) {
            gaps.check();
        }
    }
    SNTSetErrorEventHandler(nullptr, boardSession(), 0);
    return 0;
}

}  // namespace

void addErrorCommands(CLI::App& app, CommandAction& chosen) {
    auto log = std::make_shared<LogRequest>();
    CLI::App* logCommand = app.add_subcommand(
        "log",
        "show the firmware's error log, oldest first (from the board's flash, or from a "
        "firmware image file)");
    logCommand->add_option("--image", log->imageFile, "read the log from this firmware image file");
    addJsonFlag(*logCommand, log->json);
    logCommand->callback([&chosen, log] { chosen = [log] { return showLog(*log); }; });

    auto json = std::make_shared<bool>(false);
    CLI::App* events = app.add_subcommand(
        "events", "print the board's error events as they happen, until interrupted");
    addJsonFlag(*events, *json);
    events->callback([&chosen, json] { chosen = [json] { return followEvents(*json); }; });
}

}  // namespace sentrim::tools
