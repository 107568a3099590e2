#pragma once
// What the map page's server asks of the route being followed: the laptop's page loads one or ends it, and
// every page draws it. The program keeps the route; the server only hands on.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "route/route_follower.h"

namespace qv {

struct RouteChoice {
    bool reversed = false;
    RouteStart start = RouteStart::nearest;
    RouteDatum datum = RouteDatum::automatic;
};

class RouteDesk {
public:
    virtual ~RouteDesk() = default;
    // A route file's bytes as the page sent them, under the name it had: empty when it is followed now, else
    // why not (and the route before is still followed). Called on the server's threads.
    virtual std::string Load(std::string_view bytes, std::string_view name, const RouteChoice& choice) = 0;
    virtual void End() = 0;
    // The route as the page draws it (RouteGeometryJson), or nothing when none is followed.
    virtual std::shared_ptr<const std::string> Geometry() const = 0;
};

// The options as the page names them ("nearest"/"beginning", "auto"/"WGS84"/"GCJ02"); nothing for another.
std::optional<RouteStart> RouteStartOf(std::string_view name);
std::optional<RouteDatum> RouteDatumOf(std::string_view name);
std::string_view RouteStartName(RouteStart start);
std::string_view RouteDatumName(RouteDatum datum);

// {"id", "name", "reversed", "lengthM", "points": [[lon, lat, ele|null, along], …], "places": [{name, along}]}
std::string RouteGeometryJson(const Route& route, uint64_t id, const RouteChoice& choice);
// window.quorvane.route's fields, with the route's id; "null" for none.
std::string RouteStatusJson(const std::optional<RouteStatus>& status, uint64_t id);
// {"at": ms since 1970, "kind", "text"}
std::string AlertJson(int64_t at, std::string_view kind, std::string_view text);

}  // namespace qv
