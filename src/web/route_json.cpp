/*
 * Turns a followed route, its live status and alerts into compact JSON text for the map page.
 * Every builder passes its numbers through Rounded or Number, so NaN or infinity becomes null,
 * since JSON cannot hold them. Every builder dumps with error_handler_t::replace, so a name with
 * invalid UTF-8 gets replacement characters instead of throwing. The Of/Name pairs read query
 * words into the route enums and print them back.
 */
#include <cmath>
#include <nlohmann/json.hpp>

#include "web/route_desk.h"

namespace qv {
namespace {

using Json = nlohmann::json;

// Keeps full precision. Only a value that is not finite becomes null.
Json Number(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }
// To the decimetre (metres) or a tenth of a microdegree: enough for the page, a third of the text.
Json Rounded(double v, double scale) { return std::isfinite(v) ? Json(std::round(v * scale) / scale) : Json(nullptr); }

}  // namespace

// An empty word also means nearest, so an absent "start" query variable picks it. Any other word,
// including a different case, gives nullopt, which the caller refuses with 400.
std::optional<RouteStart> RouteStartOf(std::string_view name) {
    if (name == "nearest" || name.empty()) return RouteStart::nearest;
    if (name == "beginning") return RouteStart::beginning;
    return std::nullopt;
}

// As with the start, an empty word means automatic. Matching is case-sensitive: "wgs84" gives
// nullopt.
std::optional<RouteDatum> RouteDatumOf(std::string_view name) {
    if (name == "auto" || name.empty()) return RouteDatum::automatic;
    if (name == "WGS84") return RouteDatum::wgs84;
    if (name == "GCJ02") return RouteDatum::gcj02;
    return std::nullopt;
}

// Every value other than beginning prints as "nearest".
std::string_view RouteStartName(RouteStart start) { return start == RouteStart::beginning ? "beginning" : "nearest"; }

// The automatic datum prints as "auto", matching the word RouteDatumOf reads.
std::string_view RouteDatumName(RouteDatum datum) {
    return datum == RouteDatum::gcj02 ? "GCJ02" : datum == RouteDatum::wgs84 ? "WGS84" : "auto";
}

// Each point is an array [lon, lat, elevation or null, distance along], with AlongAt taken at the
// same index. Coordinates keep seven decimals (12.345678912 becomes 12.3456789), and metres keep
// one.
std::string RouteGeometryJson(const Route& route, uint64_t id, const RouteChoice& choice) {
    Json points = Json::array();
    for (size_t i = 0; i < route.points().size(); ++i) {
        const RoutePoint& p = route.points()[i];
        points.push_back({Rounded(p.lon, 1e7), Rounded(p.lat, 1e7), p.ele ? Rounded(*p.ele, 10) : Json(nullptr),
                          Rounded(route.AlongAt(i), 10)});
    }
    Json places = Json::array();
    for (const RoutePlace& p : route.places()) places.push_back({{"name", p.name}, {"along", Rounded(p.along, 10)}});
    // An indent of -1 gives the most compact text, with no newlines.
    return Json{{"id", id},
                {"name", route.name()},
                {"reversed", choice.reversed},
                {"start", RouteStartName(choice.start)},
                {"lengthM", Rounded(route.length(), 10)},
                {"points", points},
                {"places", places}}
        .dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Without a status the answer is the bare JSON literal null rather than an object.
std::string RouteStatusJson(const std::optional<RouteStatus>& status, uint64_t id) {
    if (!status) return "null";
    const RouteStatus& s = *status;
    // Status distances are rounded to whole metres (scale 1): 123.6 becomes 124.
    Json next = s.next ? Json{{"name", s.next->name}, {"distM", Rounded(s.next->distM, 1)}} : Json(nullptr);
    // The ETA is rounded to whole milliseconds. The datum is printed as GCJ02 or WGS84 only, so
    // any other value appears as WGS84.
    return Json{{"id", id},
                {"name", s.name},
                {"lengthM", Rounded(s.lengthM, 1)},
                {"doneM", Rounded(s.doneM, 1)},
                {"toGoM", Rounded(s.toGoM, 1)},
                {"crossTrackM", s.crossTrackM ? Rounded(*s.crossTrackM, 1) : Json(nullptr)},
                {"offRoute", s.offRoute},
                {"joined", s.joined},
                {"arrived", s.arrived},
                {"etaMs", s.etaMs ? Number(std::round(*s.etaMs)) : Json(nullptr)},
                {"next", next},
                {"datum", s.datum == RouteDatum::gcj02 ? "GCJ02" : "WGS84"},
                {"reversed", s.reversed}}
        .dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string AlertJson(int64_t at, std::string_view kind, std::string_view text) {
    return Json{{"at", at}, {"kind", kind}, {"text", text}}.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace qv
