/*
 * Serializes the warning points inside a view box, and the warning status, into compact JSON for
 * the map page. Non-finite numbers become null through Rounded, and invalid UTF-8 is replaced when
 * dumping.
 */
#include <cmath>
#include <nlohmann/json.hpp>

#include "web/warning_desk.h"

namespace qv {
namespace {

using Json = nlohmann::json;

Json Rounded(double v, double scale) { return std::isfinite(v) ? Json(std::round(v * scale) / scale) : Json(nullptr); }

std::string Dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace

std::string WarningPointsJson(const WarningSet& set, double west, double south, double east, double north) {
    Json out = Json::array();
    for (const WarningPoint& p : set.points()) {
        // Bounds are inclusive. A box whose west lies east of its east bound matches no point.
        if (p.isExit || p.lat < south || p.lat > north || p.lon < west || p.lon > east) continue;
        // Coordinates keep six decimals and direction whole degrees. The way is sent as its
        // integer value.
        out.push_back({Rounded(p.lon, 1e6), Rounded(p.lat, 1e6), KindWord(p.kind), p.limitKmh,
                       static_cast<int>(p.way), Rounded(p.direction, 1)});
        // Points are taken in set order, so the first kMostPointsAnswered inside the box are
        // answered.
        if (out.size() >= kMostPointsAnswered) break;
    }
    return Dump(out);
}

std::string WarningStatusJson(bool enabled, const WarningSet& set, const WarnStatus& status) {
    Json files = Json::array();
    for (const WarningFileSummary& f : set.files()) files.push_back({{"name", f.name}, {"points", f.points}, {"problems", f.problems}});
    Json next = nullptr, section = nullptr;
    // While warnings are off, next and section stay null and count is 0, yet the files are still
    // listed.
    if (enabled && status.next)
        next = {{"kind", KindWord(status.next->kind)},
                {"limit", status.next->limitKmh},
                {"distM", Rounded(status.next->distM, 1)},
                {"over", status.next->over}};
    if (enabled && status.section)
        section = {{"avgKmh", Rounded(status.section->avgKmh, 10)},
                   {"limit", status.section->limitKmh},
                   {"toGoM", Rounded(status.section->toGoM, 1)},
                   {"adviceKmh", status.section->adviceKmh ? Rounded(*status.section->adviceKmh, 10) : Json(nullptr)}};
    return Dump({{"enabled", enabled},
                 {"count", enabled ? set.warnable() : 0},
                 {"files", files},
                 {"next", next},
                 {"section", section}});
}

}  // namespace qv
