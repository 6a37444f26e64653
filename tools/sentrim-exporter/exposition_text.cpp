/*
 * Builds a metrics page in memory, one record per family, and renders it on request. A family has
 * to be declared before it takes samples; each sample is turned into its finished line at once and
 * appended to its family's own buffer, so samples may arrive in any order across families and
 * still come out grouped. Rendering only joins those buffers under their headers. Names and labels
 * are checked on the way in with exceptions, while label values and help texts are accepted as
 * they are and escaped on output.
 */
#include "exposition_text.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace sentrim::exporter {

namespace {

// The ASCII ranges are spelled out, so the answer does not depend on the locale and a byte above
// 127 is simply refused.
bool letterOrUnderscore(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool digit(char c) {
    return c >= '0' && c <= '9';
}

const char* typeName(MetricType type) {
    return type == MetricType::kCounter ? "counter" : "gauge";
}

// Appends `value` as the format writes it.
void appendSampleValue(std::string& out, double value) {
    // NaN and the infinities are taken out first because std::to_chars would spell them "nan" and
    // "inf", not as the format does.
    if (std::isnan(value)) {
        out += "NaN";
    } else if (std::isinf(value)) {
        out += value > 0 ? "+Inf" : "-Inf";
    } else {
        // The shortest form of a double needs at most 24 characters, as in
        // -2.2250738585072014e-308, so 32 leave room.
        char text[32];
        const auto [end, error] = std::to_chars(text, text + sizeof text, value);
        out += error == std::errc() ? std::string_view(text, static_cast<size_t>(end - text))
                                    : std::string_view("NaN");
    }
}

// Appends `text` with backslash and line feed escaped, and the double quote too when `quote`.
void appendEscaped(std::string& out, std::string_view text, bool quote) {
    // One pass over the input, so a backslash added here is never escaped again: a"b becomes a\"b
    // with `quote` and stays a"b without it.
    for (const char c : text) {
        if (c == '\\' || (quote && c == '"')) {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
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
    // A colon is refused here though metric names may have one, and so are two leading
    // underscores: "_a" passes, "__name__" does not.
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
    std::string text;
    appendSampleValue(text, value);
    return text;
}

std::string escapeLabelValue(std::string_view value) {
    std::string text;
    appendEscaped(text, value, true);
    return text;
}

std::string escapeHelp(std::string_view help) {
    std::string text;
    appendEscaped(text, help, false);
    return text;
}

void ExpositionPage::family(std::string_view name, MetricType type, std::string_view help) {
    if (!validMetricName(name)) {
        throw std::invalid_argument("not a metric name: " + std::string(name));
    }
    for (const Family& existing : families_) {
        if (existing.name == name) {
            if (existing.type != type) {
                throw std::invalid_argument("metric " + std::string(name) +
                                            " declared with two types");
            }
            // The first declaration stands: a different help text given later is ignored.
            return;
        }
    }
    families_.push_back(Family{std::string(name), type, std::string(help), {}});
}

ExpositionPage::Family& ExpositionPage::find(std::string_view name) {
    // Families are only ever appended, so a remembered index stays right; the size check covers
    // the empty page, where lastFound_ is 0. The reference returned holds until the next family()
    // call, which may move the vector's elements.
    if (lastFound_ < families_.size() && families_[lastFound_].name == name) {
        return families_[lastFound_];
    }
    for (size_t i = 0; i < families_.size(); ++i) {
        if (families_[i].name == name) {
            lastFound_ = i;
            return families_[i];
        }
    }
    throw std::invalid_argument("metric " + std::string(name) + " has not been declared");
}

void ExpositionPage::sample(std::string_view name, const Labels& labels, double value) {
    Family& target = find(name);
    // Every label is checked before anything is written, so a refused sample leaves no trace.
    for (size_t i = 0; i < labels.size(); ++i) {
        const std::string& label = labels[i].first;
        if (!validLabelName(label)) {
            throw std::invalid_argument("not a label name: " + label);
        }
        for (size_t j = 0; j < i; ++j) {
            if (labels[j].first == label) {
                throw std::invalid_argument("label " + label + " given twice");
            }
        }
    }
    std::string& out = target.samples;
    out += name;
    if (!labels.empty()) {
        // The first label is preceded by the brace and later ones by a comma, giving
        // up{a="x",b="y"} 1; without labels there are no braces at all.
        char separator = '{';
        for (const auto& [label, text] : labels) {
            out += separator;
            out += label;
            out += "=\"";
            appendEscaped(out, text, true);
            out += '"';
            separator = ',';
        }
        out += '}';
    }
    out += ' ';
    appendSampleValue(out, value);
    out += '\n';
}

std::string ExpositionPage::text() const {
    size_t size = 0;
    for (const Family& f : families_) {
        // Beside the names and help, a family's two header lines take at most 25 characters,
        // within the 32 allowed. Escapes in the help may exceed the estimate, which then costs a
        // reallocation and nothing else.
        size += 2 * f.name.size() + f.help.size() + f.samples.size() + 32;
    }
    std::string page;
    page.reserve(size);
    for (const Family& f : families_) {
        page += "# HELP ";
        page += f.name;
        page += ' ';
        appendEscaped(page, f.help, false);
        page += "\n# TYPE ";
        page += f.name;
        page += ' ';
        page += typeName(f.type);
        page += '\n';
        page += f.samples;
    }
    return page;
}

}  // namespace sentrim::exporter
