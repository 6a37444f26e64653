#include "error_log_texts.h"

#include "error_event_words.h"
#include "reading_texts.h"

namespace sentrim::readings {

namespace {

using formats::ErrorSource;

ShownLimit celsius(uint32_t raw) {
    return ShownLimit{ShownLimit::State::kValue, static_cast<int32_t>(raw)};
}

}  // namespace

LogEntryText logEntryText(const formats::ErrorLogRecord& record, uint32_t reference) {
    LogEntryText entry;
    const auto source = static_cast<ErrorSource>(record.kind);
    switch (source) {
        case ErrorSource::kFan: {
            const ShownAlarm alarm =
                shownAlarm(fanIdentifier(record.source), true, record.reading, record.limit, 0);
            entry = {{}, kRpmUnit, alarm.reading, alarm.limit};
            break;
        }
        case ErrorSource::kRail: {
            const ShownAlarm alarm = shownAlarm(railIdentifier(record.source), false,
                                                record.reading, record.limit, reference);
            entry = {{}, kMillivoltUnit, alarm.reading, alarm.limit};
            break;
        }
        case ErrorSource::kTemperature:
            entry = {{}, kCelsiusUnit, celsius(record.reading), celsius(record.limit)};
            break;
        case ErrorSource::kProcessorHot:
            // Such a record holds neither reading nor limit.
            entry.text = "processor hot";
            return entry;
        default:
            entry.text = "unknown record of kind " + std::to_string(record.kind) + " from " +
                         std::to_string(record.source);
            return entry;
    }
    entry.text = formats::errorEventSubject(source, record.source) + ": " +
                 limitText(entry.reading, entry.unit) + " (limit " +
                 limitText(entry.limit, entry.unit) + ")";
    return entry;
}

}  // namespace sentrim::readings
