#pragma once
// A route to follow, read from a GPX (its tracks, else its routes; waypoints and named route points are the
// named places along it) or a KML (LineStrings and gx:Tracks; named Points as places). The XML is read by
// pugixml; a file is refused whole, with its reason, rather than followed in part.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

inline constexpr size_t kRouteMostBytes = 64u << 20;

struct RoutePoint {
    double lat = 0, lon = 0;
    std::optional<double> ele;   // metres
    std::optional<double> time;  // seconds since 1970 UTC
};

struct NamedPlace {
    std::string name;
    double lat = 0, lon = 0;
    std::optional<size_t> vertex;  // a route point's own name: that point
};

struct RouteFile {
    std::string name;
    std::vector<RoutePoint> points;
    std::vector<NamedPlace> places;
};

struct RouteRead {
    std::optional<RouteFile> route;
    std::string error;  // why there is none, as the page says it
};

// GPX or KML, told apart by the root element.
RouteRead ReadRouteFile(std::string_view bytes);

}  // namespace qv
