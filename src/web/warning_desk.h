#pragma once
// What the map page's server asks of the warning points: those in the view, to draw, and a mark pressed on a
// page. The program keeps the points and the marks; the server only hands on.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "warnings/warner.h"

namespace qv {

class WarningDesk {
public:
    virtual ~WarningDesk() = default;
    // The points within the box (WarningPointsJson); "[]" while warnings are off. On the server's threads.
    virtual std::string PointsIn(double west, double south, double east, double north) const = 0;
    // A mark of `kind` pressed on a page: empty when it is kept, else why not. On the server's threads.
    virtual std::string Mark(std::string_view kind) = 0;
};

inline constexpr size_t kMostPointsAnswered = 2000;

// [[lon, lat, kind, limit, way, direction], …] of the points within the box (a section's exit left out), at most
// kMostPointsAnswered of them.
std::string WarningPointsJson(const WarningSet& set, double west, double south, double east, double north);
// window.quorvane.warnings: {"enabled", "count", "files": [{name, points, problems}], "next", "section"}.
std::string WarningStatusJson(bool enabled, const WarningSet& set, const WarnStatus& status);

}  // namespace qv
