// The text exposition format of Prometheus metrics (version 0.0.4), built in memory: families of
// samples, each family with its # HELP and # TYPE lines and its samples together, label values and
// help texts escaped. Pure: no I/O.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sentrim::exporter {

// The Content-Type of the text this page renders.
inline constexpr const char* kExpositionContentType = "text/plain; version=0.0.4; charset=utf-8";

enum class MetricType { kGauge, kCounter };

using Labels = std::vector<std::pair<std::string, std::string>>;

class ExpositionPage {
  public:
    // Declares a family; declaring one again with the same name returns it (its samples are
    // gathered under one HELP and TYPE wherever they were added). Throws std::invalid_argument
    // for a name that is no valid metric name, or for a name declared again with another type.
    void family(std::string_view name, MetricType type, std::string_view help);

    // Adds a sample to the family `name` (declared before, else std::invalid_argument); label
    // names must be valid and not repeated within the sample (else std::invalid_argument).
    void sample(std::string_view name, const Labels& labels, double value);
    void sample(std::string_view name, double value) { sample(name, {}, value); }

    // The whole page: the families in the order they were first declared, a family without
    // samples as its HELP and TYPE lines alone.
    std::string text() const;

  private:
    struct Family {
        std::string name;
        MetricType type;
        std::string help;
        std::string samples;  // the rendered sample lines, one after another
    };
    Family& find(std::string_view name);

    std::vector<Family> families_;
    size_t lastFound_ = 0;  // samples mostly come family by family
};

// A value as the format writes it: the shortest text that reads back as the same double, "NaN",
// "+Inf" or "-Inf".
std::string formatSampleValue(double value);
// A label value inside its double quotes: backslash, double quote and line feed escaped.
std::string escapeLabelValue(std::string_view value);
// A help text: backslash and line feed escaped.
std::string escapeHelp(std::string_view help);
bool validMetricName(std::string_view name);
bool validLabelName(std::string_view name);

}  // namespace sentrim::exporter
