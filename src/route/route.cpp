/*
 * Prepares a route for following. The constructor reverses the points if asked, measures each
 * segment on a local flat projection and accumulates distance along the route. It also decides
 * whether times and elevations are usable, builds the cell grid, and then places the named places,
 * which needs the grid through Nearest. Near gathers candidate segments from the grid using a
 * per-query stamp, and Nearest widens its radius until a projected foot falls within it. SegmentAt
 * and the interpolators work from the cumulative distances.
 */
#include "route/route.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace qv {
namespace {

// Metres per degree of latitude on a sphere of the mean Earth radius, about 111195.
constexpr double kMetresPerDegree = 6371008.8 * std::numbers::pi / 180;
constexpr double kCellDegrees = 0.002;  // about 220 m of latitude: a fix's neighbourhood is a few cells

// Clamped at 0.01 so that near the poles a degree of longitude never measures zero metres, and
// Near's division by it stays finite.
double Cos(double lat) { return std::max(0.01, std::cos(lat * std::numbers::pi / 180)); }

}  // namespace

// Expects at least two points, which ReadRouteFile ensures. When reversing, place vertices are
// remapped so they still name the same points: with 5 points, vertex 1 becomes 3.
Route::Route(RouteFile file, bool reversed) : name_(std::move(file.name)), points_(std::move(file.points)) {
    size_t n = points_.size();
    if (reversed) {
        std::reverse(points_.begin(), points_.end());
        for (NamedPlace& p : file.places)
            if (p.vertex) p.vertex = n - 1 - *p.vertex;
    }
    along_.assign(n, 0);
    segs_.resize(n - 1);
    for (size_t i = 0; i + 1 < n; ++i) {
        Segment& s = segs_[i];
        // Longitude is scaled by the cosine at the segment's start: at 60 degrees, a degree of
        // longitude counts about 55600 m.
        s.kx = kMetresPerDegree * Cos(points_[i].lat);
        s.dx = (points_[i + 1].lon - points_[i].lon) * s.kx;
        s.dy = (points_[i + 1].lat - points_[i].lat) * kMetresPerDegree;
        s.length = std::hypot(s.dx, s.dy);
        along_[i + 1] = along_[i] + s.length;
    }
    size_t timed = 0;
    for (const RoutePoint& p : points_) timed += p.time.has_value();
    // Times count only when both ends have one, at least nine in ten points do, and the clock
    // moves. For example, 18 timed points of 20 pass (180 >= 180), but 17 do not.
    hasTimes_ = n >= 2 && points_.front().time && points_.back().time && timed * 10 >= n * 9 &&
                std::fabs(*points_.back().time - *points_.front().time) > 0;
    hasElevations_ = std::any_of(points_.begin(), points_.end(), [](const RoutePoint& p) { return p.ele.has_value(); });
    Index();
    // Index must already have run because Nearest reads the grid. A place named on a route point
    // takes that point's distance exactly, with no projection.
    for (NamedPlace& p : file.places)
        places_.push_back({std::move(p.name), p.vertex ? along_[*p.vertex] : Nearest(p.lat, p.lon).along});
    // The sort is stable, so places at equal distance keep their file order.
    std::stable_sort(places_.begin(), places_.end(),
                     [](const RoutePlace& a, const RoutePlace& b) { return a.along < b.along; });
}

double Route::Heading(uint32_t segment) const {
    const Segment& s = segs_[segment];
    if (s.length <= 0) return std::numeric_limits<double>::quiet_NaN();
    // dx points east and dy north, so atan2(dx, dy) measures clockwise from north: a segment
    // heading due east gives 90.
    double h = std::atan2(s.dx, s.dy) * 180 / std::numbers::pi;
    return h < 0 ? h + 360 : h;
}

int64_t Route::Cell(double lat, double lon) const {
    auto y = static_cast<int64_t>(std::floor(lat / kCellDegrees)), x = static_cast<int64_t>(std::floor(lon / kCellDegrees));
    // Cells are 0.002 degrees, so x stays within ±90000 and y within ±45000. The offsets make both
    // non-negative, and the 400000 stride keeps keys distinct. Near builds the same key inline.
    return (y + 100000) * 400000 + (x + 200000);
}

void Route::Index() {
    // Each segment is put in the cells of points along it half a cell apart; a query looks one cell further
    // than its radius, so the corners such a walk may skip are still found.
    for (uint32_t i = 0; i < segs_.size(); ++i) {
        const RoutePoint &a = points_[i], &b = points_[i + 1];
        double span = std::max(std::fabs(b.lat - a.lat), std::fabs(b.lon - a.lon));
        // A span of 0.0045 degrees gives ceil(4.5) = 5 steps, so six samples. A segment of zero
        // span gets one sample.
        auto steps = static_cast<size_t>(std::ceil(span / (kCellDegrees / 2)));
        for (size_t k = 0; k <= steps; ++k) {
            double f = steps ? static_cast<double>(k) / static_cast<double>(steps) : 0;
            std::vector<uint32_t>& cell = grid_[Cell(a.lat + (b.lat - a.lat) * f, a.lon + (b.lon - a.lon) * f)];
            // Only segment i is pushed while it is sampled, so comparing with the last entry is
            // enough to list it once per cell. Each cell therefore stays in ascending segment
            // order.
            if (cell.empty() || cell.back() != i) cell.push_back(i);
        }
    }
    seen_.assign(segs_.size(), 0);
}

OnSegment Route::Project(uint32_t segment, double lat, double lon) const {
    const Segment& s = segs_[segment];
    const RoutePoint& a = points_[segment];
    double px = (lon - a.lon) * s.kx, py = (lat - a.lat) * kMetresPerDegree;
    OnSegment o;
    o.segment = segment;
    double l2 = s.length * s.length;
    o.t = l2 > 0 ? (px * s.dx + py * s.dy) / l2 : 0;
    double t = std::clamp(o.t, 0.0, 1.0);
    o.away = std::hypot(px - t * s.dx, py - t * s.dy);
    o.along = along_[segment] + t * s.length;
    return o;
}

void Route::Near(double lat, double lon, double metres, std::vector<uint32_t>& out) const {
    out.clear();
    // Marking with a fresh stamp avoids clearing seen_ on every query. When the counter wraps to
    // 0, old marks could match again, so they are wiped.
    if (++stamp_ == 0) {
        std::fill(seen_.begin(), seen_.end(), 0);
        stamp_ = 1;
    }
    double cellM = kCellDegrees * kMetresPerDegree;
    // The scan reaches one cell beyond the radius. For 250 m, with cells of about 222 m, ry is 2 +
    // 1 = 3, so 7 rows are scanned.
    auto ry = static_cast<int64_t>(std::ceil(metres / cellM)) + 1;
    auto rx = static_cast<int64_t>(std::ceil(metres / (cellM * Cos(lat)))) + 1;
    int64_t cy = static_cast<int64_t>(std::floor(lat / kCellDegrees)), cx = static_cast<int64_t>(std::floor(lon / kCellDegrees));
    for (int64_t y = cy - ry; y <= cy + ry; ++y)
        for (int64_t x = cx - rx; x <= cx + rx; ++x) {
            auto found = grid_.find((y + 100000) * 400000 + (x + 200000));
            if (found == grid_.end()) continue;
            for (uint32_t s : found->second)
                if (seen_[s] != stamp_) {
                    seen_[s] = stamp_;
                    out.push_back(s);
                }
        }
}

OnSegment Route::Nearest(double lat, double lon) const {
    std::vector<uint32_t> near;
    auto best_of = [&](auto&& each) {
        OnSegment best;
        best.away = std::numeric_limits<double>::infinity();
        each([&](uint32_t s) {
            OnSegment o = Project(s, lat, lon);
            if (o.away < best.away) best = o;
        });
        return best;
    };
    // Whatever passes within the radius is among those found: a nearest one within it is the nearest of all.
    for (double r = 250; r <= 64000; r *= 4) {
        Near(lat, lon, r, near);
        OnSegment best = best_of([&](auto&& f) { for (uint32_t s : near) f(s); });
        if (best.away <= r) return best;
    }
    return best_of([&](auto&& f) { for (uint32_t s = 0; s < segs_.size(); ++s) f(s); });
}

uint32_t Route::SegmentAt(double along) const {
    auto it = std::upper_bound(along_.begin(), along_.end(), along);
    // With along_ {0, 100, 250}, 120 gives upper_bound at index 2 and so segment 1. 300 gives
    // index 3, clamped to segment 1, and a negative distance gives segment 0.
    size_t i = it == along_.begin() ? 0 : static_cast<size_t>(it - along_.begin()) - 1;
    return static_cast<uint32_t>(std::min(i, segs_.size() - 1));
}

namespace {

// A point's value at a distance along, from the points that have one on either side.
template <typename Get>
std::optional<double> Interpolate(const std::vector<RoutePoint>& points, const std::vector<double>& along, double at,
                                  size_t from, Get get) {
    std::optional<size_t> before, after;
    // Starts at `from` itself, the segment's first point, and walks back. The forward search
    // starts at the next point.
    for (size_t i = from + 1; i-- > 0;)
        if (get(points[i])) {
            before = i;
            break;
        }
    for (size_t i = from + 1; i < points.size(); ++i)
        if (get(points[i])) {
            after = i;
            break;
        }
    if (!before && !after) return std::nullopt;
    // Beyond the last known value on either side, the nearest known value is held.
    if (!before) return *get(points[*after]);
    if (!after) return *get(points[*before]);
    double span = along[*after] - along[*before];
    // Two known points at the same distance give the earlier one's value.
    double f = span > 0 ? std::clamp((at - along[*before]) / span, 0.0, 1.0) : 0;
    return *get(points[*before]) + (*get(points[*after]) - *get(points[*before])) * f;
}

}  // namespace

std::optional<double> Route::TimeAt(double along) const {
    if (!hasTimes_) return std::nullopt;
    return Interpolate(points_, along_, along, SegmentAt(along), [](const RoutePoint& p) { return p.time; });
}

std::optional<double> Route::ElevationAt(double along) const {
    if (!hasElevations_) return std::nullopt;
    return Interpolate(points_, along_, along, SegmentAt(along), [](const RoutePoint& p) { return p.ele; });
}

}  // namespace qv
