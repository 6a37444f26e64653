#include "error_event_counts.h"

#include <string>

#include "error_event_words.h"
#include "snt_api.h"

namespace sentrim::exporter {

void ErrorEventCounts::count(uint32_t word0) {
    const size_t index = word0 >= 1 && word0 < counts_.size() ? word0 : 0;
    counts_[index].fetch_add(1, std::memory_order_relaxed);
}

void ErrorEventCounts::handler(uint32_t word0, uint32_t, uintptr_t userData) {
    reinterpret_cast<ErrorEventCounts*>(userData)->count(word0);
}

bool ErrorEventCounts::subscribe() {
    // A registration while this process's listener runs is refused at once, without a request:
    // then the earlier one stands. One that is accepted means the earlier one had ended.
    if (SNTSetErrorEventHandler(&ErrorEventCounts::handler, nullptr,
                                reinterpret_cast<uintptr_t>(this)) == 1) {
        subscribed_ = true;
    }
    return subscribed_;
}

void ErrorEventCounts::unsubscribe() {
    if (subscribed_) {
        SNTSetErrorEventHandler(nullptr, nullptr, 0);
        subscribed_ = false;
    }
}

void ErrorEventCounts::addMetrics(ExpositionPage& page) const {
    page.family("sentrim_error_events_total", MetricType::kCounter,
                "Hardware error events of the local board since the exporter started, by source.");
    for (size_t i = 0; i < counts_.size(); ++i) {
        const auto name = formats::errorSourceName(static_cast<uint32_t>(i));
        page.sample("sentrim_error_events_total",
                    {{"source", name ? std::string(*name) : std::string("unknown")}},
                    static_cast<double>(counts_[i].load(std::memory_order_relaxed)));
    }
    page.family("sentrim_error_events_subscribed", MetricType::kGauge,
                "1 while the exporter receives the local board's error events (one process on "
                "a board may).");
    page.sample("sentrim_error_events_subscribed", subscribed_ ? 1 : 0);
}

}  // namespace sentrim::exporter
