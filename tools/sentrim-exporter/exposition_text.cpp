#include "exposition_text.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace sentrim::exporter {

namespace {

bool letterOrUnderscore(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool digit(char c) {
    return c >= '0' && c <= '9';
}

const char* typeName(MetricType type) {
    return type == MetricType::kCounter ? "counter" : "gauge";
}

}  // namespace

bool validMetricName(std::string_view name) {
    if (name.empty() || !(letterOrUnderscore(name[0]) || name[0] == ':')) {
        return false;
    }
    for (const char c : name) {
        if (!letterOrUnderscore(c) && !digit(c) && c != ':') {
            return false;
        }
    }
    return true;
}

bool validLabelName(std::string_view name) {
    if (name.empty() || !letterOrUnderscore(name[0]) || name.starts_with("__")) {
        return false;
    }
    for (const char c : name) {
        if (!letterOrUnderscore(c) && !digit(c)) {
            return false;
        }
    }
    return true;
}

std::string formatSampleValue(double value) {
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value > 0 ? "+Inf" : "-Inf";
    }
    char text[32];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    return error == std::errc() ? std::string(text, end) : "NaN";
}

namespace {

// Backslash and line feed escaped, and the double quote too when `quote`.
std::string escaped(std::string_view text, bool quote) {
    std::string result;
    result.reserve(text.size());
    for (const char c : text) {
        if (c == '\\' || (quote && c == '"')) {
            result += '\\';
            result += c;
        } else if (c == '\n') {
            result += "\\n";
        } else {
            result += c;
        }
    }
    return result;
}

}  // namespace

std::string escapeLabelValue(std::string_view value) {
    return escaped(value, true);
}

std::string escapeHelp(std::string_view help) {
    return escaped(help, false);
}

void ExpositionPage::family(const std::string& name, MetricType type, const std::string& help) {
    if (!validMetricName(name)) {
        throw std::invalid_argument("not a metric name: " + name);
    }
    for (const Family& existing : families_) {
        if (existing.name == name) {
            if (existing.type != type) {
                throw std::invalid_argument("metric " + name + " declared with two types");
            }
            return;
        }
    }
    families_.push_back(Family{name, type, help, {}});
}

ExpositionPage::Family& ExpositionPage::find(const std::string& name) {
    for (Family& existing : families_) {
        if (existing.name == name) {
            return existing;
        }
    }
    throw std::invalid_argument("metric " + name + " has not been declared");
}

void ExpositionPage::sample(const std::string& name, const Labels& labels, double value) {
    Family& target = find(name);
    std::string line = name;
    if (!labels.empty()) {
        line += '{';
        for (size_t i = 0; i < labels.size(); ++i) {
            const auto& [label, text] = labels[i];
            if (!validLabelName(label)) {
                throw std::invalid_argument("not a label name: " + label);
            }
            for (size_t j = 0; j < i; ++j) {
                if (labels[j].first == label) {
                    throw std::invalid_argument("label " + label + " given twice");
                }
            }
            line += (i == 0 ? "" : ",") + label + "=\"" + escapeLabelValue(text) + '"';
        }
        line += '}';
    }
    line += ' ' + formatSampleValue(value) + '\n';
    target.samples.push_back(std::move(line));
}

std::string ExpositionPage::text() const {
    std::string page;
    for (const Family& f : families_) {
        page += "# HELP " + f.name + ' ' + escapeHelp(f.help) + '\n';
        page += "# TYPE " + f.name + ' ' + typeName(f.type) + '\n';
        for (const std::string& line : f.samples) {
            page += line;
        }
    }
    return page;
}

}  // namespace sentrim::exporter
