/*
 * Holds every warning point in one list, plus a hash grid from 0.01-degree cells to the indices of
 * the points in them. Add appends a file's points with their section links shifted to the set's
 * indices, and AddPoint appends a lone point. Near gathers the indices held in the cells covering
 * a square around a place.
 */
#include "warnings/warning_set.h"

#include <algorithm>
#include <cmath>

namespace qv {
namespace {

constexpr double kCellDegrees = 0.01;  // about 1.1 km of latitude: a fix's 600 m look ahead is a few cells
constexpr double kMetresPerDegree = 111195.0;

}  // namespace

int64_t WarningSet::Cell(double lat, double lon) {
    auto y = static_cast<int64_t>(std::floor(lat / kCellDegrees)), x = static_cast<int64_t>(std::floor(lon / kCellDegrees));
    // Latitude cells run from -9000 to 9000 and longitude cells from -18000 to 18000, so x + 20000
    // stays between 2000 and 38000, under the row width of 40000, and no two cells share a key.
    return (y + 10000) * 40000 + (x + 20000);
}

void WarningSet::Index(uint32_t i) { grid_[Cell(points_[i].lat, points_[i].lon)].push_back(i); }

void WarningSet::Add(std::string name, WarningFileRead read) {
    auto base = static_cast<int32_t>(points_.size());
    files_.push_back({std::move(name), 0, std::move(read.problems)});
    for (WarningPoint& p : read.points) {
        // A file's exit indices count from its own first point; adding base, the set's size before
        // it, makes them the set's.
        if (p.exit >= 0) p.exit += base;
        // Only warnable points are counted for the file, not exits.
        files_.back().points += !p.isExit;
        points_.push_back(p);
        Index(static_cast<uint32_t>(points_.size() - 1));
    }
}

void WarningSet::AddPoint(const WarningPoint& point) {
    WarningPoint p = point;
    // A lone point cannot be half of a section pair, so any link it carried is cleared; it is
    // counted in no file's summary.
    p.exit = -1;
    p.isExit = false;
    points_.push_back(p);
    Index(static_cast<uint32_t>(points_.size() - 1));
}

size_t WarningSet::warnable() const {
    return static_cast<size_t>(std::count_if(points_.begin(), points_.end(), [](const WarningPoint& p) { return !p.isExit; }));
}

void WarningSet::Near(double lat, double lon, double metres, std::vector<uint32_t>& out) const {
    out.clear();
    double dLat = metres / kMetresPerDegree;
    // A degree of longitude shrinks with cos(lat), and the 0.01 floor keeps the divisor off zero
    // at a pole. For 600 m at latitude 30, dLat is about 0.0054 and dLon about 0.0062 degrees, two
    // or three cells each way.
    double dLon = metres / (kMetresPerDegree * std::max(0.01, std::cos(lat * 3.141592653589793 / 180)));
    auto y0 = static_cast<int64_t>(std::floor((lat - dLat) / kCellDegrees)),
         y1 = static_cast<int64_t>(std::floor((lat + dLat) / kCellDegrees));
    auto x0 = static_cast<int64_t>(std::floor((lon - dLon) / kCellDegrees)),
         x1 = static_cast<int64_t>(std::floor((lon + dLon) / kCellDegrees));
    if (x1 - x0 > 40) x0 = x1 - 40;  // near a pole: never the whole world's width
    for (int64_t y = y0; y <= y1; ++y)
        for (int64_t x = x0; x <= x1; ++x) {
            auto it = grid_.find((y + 10000) * 40000 + (x + 20000));
            // Nothing is filtered by distance: every point of a touched cell is returned, and the
            // caller measures.
            if (it != grid_.end()) out.insert(out.end(), it->second.begin(), it->second.end());
        }
}

}  // namespace qv
