/*
 * Finds the driver that a parsed INF file offers for one hardware identifier. The search goes from
 * the [Manufacturer] lines to their models sections and from there to the first model line naming
 * the identifier; file order decides, without ranking. That line leads to the install section, its
 * service and the version details, gathered in one node. Without a result, error tells a missing
 * match (ENODATA) from a match that has no usable install section (EBADMSG).
 */
#include "driver_package.h"

#include <cerrno>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace sentrim::devfit {

namespace {

// The platform's decorations, best first; the undecorated name comes after them.
constexpr std::string_view kDecorations[] = {"NTamd64", "NT"};

// The section to use of `base` and its decorations: the first present of base.NTamd64*,
// base.NT and base, as far as `offered` (the decorations a [Manufacturer] line lists; every one
// when null) allows. Empty when none is present.
std::string decoratedSection(const InfFile& inf, const std::string& base,
                             const std::vector<std::string>* offered) {
    // The decorations form the outer loop, so their rank beats the order in the file: for a line
    // listing "NT" and then "NTamd64.10.0", the second is tried first.
    for (const std::string_view decoration : kDecorations) {
        if (offered == nullptr) {
            const std::string name = base + "." + std::string(decoration);
            if (inf.hasSection(name)) {
                return name;
            }
            continue;
        }
        // Among targets of the same architecture the first listed with an existing section wins;
        // their versions are not compared.
        for (const std::string& target : *offered) {
            // A target may carry versions after the architecture ("NTamd64.10.0").
            const std::string_view head = std::string_view(target).substr(0, target.find('.'));
            // The section carries the whole target, version included, while only the part before
            // the first dot is matched with the decoration.
            const std::string name = base + "." + target;
            if (sameText(head, decoration) && inf.hasSection(name)) {
                return name;
            }
        }
    }
    return inf.hasSection(base) ? base : std::string();
}

// A line with flag 0x2 decides at once, wherever it stands. Without one, the first service named
// is taken, and without any the result is empty.
std::string serviceOf(const InfFile& inf, const std::string& installSection) {
    std::string first;
    for (const InfLine& line : inf.section(installSection + ".Services")) {
        if (!sameText(line.key, "AddService") || line.values.empty()) {
            continue;
        }
        unsigned long flags = 0;
        if (line.values.size() > 1) {
            // Base 0 reads "0x00000002" and "2" alike; text that is no number counts as 0.
            flags = std::strtoul(line.values[1].c_str(), nullptr, 0);
        }
        if ((flags & 0x2) != 0) {
            return line.values[0];
        }
        if (first.empty()) {
            first = line.values[0];
        }
    }
    return first;
}

}  // namespace

std::optional<DriverNode> findDriverNode(const InfFile& inf, std::string_view hardwareId,
                                         int& error) {
    // Each models section is searched once, however many makers name it.
    std::set<std::string> searched;
    for (const InfLine& maker : inf.section("Manufacturer")) {
        if (maker.values.empty() || maker.values[0].empty()) {
            continue;
        }
        const std::vector<std::string> targets(maker.values.begin() + 1, maker.values.end());
        const std::string models = decoratedSection(inf, maker.values[0], &targets);
        // Lowered, so that spellings differing only in case count as one section.
        if (!searched.insert(lowered(models)).second) {
            continue;
        }
        for (const InfLine& model : inf.section(models)) {
            // Value 0 names the install section and the identifiers follow it, so the search
            // starts at 1. A line without values is passed over, which makes the use of value 0
            // below valid.
            for (size_t i = 1; i < model.values.size(); ++i) {
                if (!sameText(model.values[i], hardwareId)) {
                    continue;
                }
                DriverNode node;
                node.manufacturer = maker.key.empty() ? maker.values[0] : maker.key;
                node.description = model.key;
                node.matchingId = model.values[i];
                node.installSection = decoratedSection(inf, model.values[0], nullptr);
                // A match is final: if its install section is missing, the search fails here and
                // does not try later lines.
                if (model.values[0].empty() || node.installSection.empty()) {
                    error = EBADMSG;
                    return std::nullopt;
                }
                node.service = serviceOf(inf, node.installSection);
                node.className = inf.value("Version", "Class");
                node.classGuid = inf.value("Version", "ClassGuid");
                // The date comes first and the version second; whichever is absent stays empty and
                // does not fail the search.
                const std::vector<std::string> driverVer = inf.values("Version", "DriverVer");
                node.driverDate = driverVer.empty() ? std::string() : driverVer[0];
                node.driverVersion = driverVer.size() > 1 ? driverVer[1] : std::string();
                node.provider = inf.value("Version", "Provider");
                error = 0;
                return node;
            }
        }
    }
    error = ENODATA;
    return std::nullopt;
}

}  // namespace sentrim::devfit
