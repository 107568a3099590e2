#pragma once
// A route made ready to follow: its points in driving order (reversed if asked), the distance along it at
// each, its named places placed along it, and a grid of its segments so that the segments near a place are
// found without looking at the others.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "route/route_file.h"

namespace qv {

// Where a place falls on one segment of the route.
struct OnSegment {
    uint32_t segment = 0;
    double t = 0;      // 0 at its start, 1 at its end; outside those when past them (unclamped)
    double along = 0;  // metres along the route to the foot (clamped to the segment)
    double away = 0;   // metres from the place to the foot
};

struct RoutePlace {
    std::string name;
    double along = 0;
};

class Route {
public:
    // The file's points, backwards if `reversed`.
    Route(RouteFile file, bool reversed);

    const std::string& name() const { return name_; }
    const std::vector<RoutePoint>& points() const { return points_; }
    size_t segments() const { return points_.size() - 1; }
    double length() const { return along_.back(); }
    double AlongAt(size_t point) const { return along_[point]; }
    // The route's heading over a segment, degrees from north.
    double Heading(uint32_t segment) const;
    const std::vector<RoutePlace>& places() const { return places_; }  // by distance along
    bool HasTimes() const { return hasTimes_; }
    // The route's own clock at a distance along it (from its points' times), seconds since 1970.
    std::optional<double> TimeAt(double along) const;
    std::optional<double> ElevationAt(double along) const;

    OnSegment Project(uint32_t segment, double lat, double lon) const;
    // The segments that may pass within `metres` of the place (a few others besides), each once.
    void Near(double lat, double lon, double metres, std::vector<uint32_t>& out) const;
    // The nearest point of the whole route; found through the grid in rings, then every segment.
    OnSegment Nearest(double lat, double lon) const;
    // The first segment whose stretch of route holds `along`.
    uint32_t SegmentAt(double along) const;

private:
    struct Segment {
        double kx = 0;       // metres a degree of longitude at the segment's start
        double dx = 0, dy = 0, length = 0;
    };
    int64_t Cell(double lat, double lon) const;
    void Index();

    std::string name_;
    std::vector<RoutePoint> points_;
    std::vector<double> along_;
    std::vector<Segment> segs_;
    std::vector<RoutePlace> places_;
    bool hasTimes_ = false, hasElevations_ = false;
    std::unordered_map<int64_t, std::vector<uint32_t>> grid_;
    mutable std::vector<uint32_t> seen_;  // a query's stamp on each segment: found once however many cells hold it
    mutable uint32_t stamp_ = 0;
};

}  // namespace qv
