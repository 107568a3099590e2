// Any bytes as a route file: followed, or the reason it is not, never a crash; a route read is followed by fixes
// made from the same bytes (places anywhere, times that jump and go back, invalid fixes) with every figure finite.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "route/route_follower.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    qv::RouteRead read = qv::ReadRouteFile(in);
    if (read.route.has_value() == !read.error.empty()) std::abort();  // a route, or why not: one of them
    if (!read.route) return 0;
    if (read.route->points.size() < 2) std::abort();
    for (const qv::RoutePoint& p : read.route->points)
        if (!std::isfinite(p.lat) || !std::isfinite(p.lon) || std::fabs(p.lat) > 90 || std::fabs(p.lon) > 180) std::abort();
    for (bool reversed : {false, true}) {
        qv::RouteOptions options;
        options.reversed = reversed;
        options.start = size % 2 ? qv::RouteStart::beginning : qv::RouteStart::nearest;
        options.datum = static_cast<qv::RouteDatum>(size % 3);
        qv::RouteFollower follower(*read.route, options);
        const qv::RoutePoint& first = read.route->points[0];
        uint64_t ms = 1000;
        for (size_t i = 0; i < size && i < 64; ++i) {
            qv::RouteFix fix;
            ms += static_cast<uint64_t>(data[i]) * 97;
            fix.ms = data[i] == 7 ? 5 : ms;
            fix.lat = std::fmax(-90, std::fmin(90, first.lat + (static_cast<int>(data[i]) - 128) * 1e-4));
            fix.lon = std::fmax(-180, std::fmin(180, first.lon + (static_cast<int>(data[(i * 7) % size]) - 128) * 1e-4));
            fix.speedKmh = data[i] % 140;
            if (data[i] % 5) fix.course = data[i] * 1.41;
            fix.accuracyM = data[i] % 13;
            fix.valid = data[i] != 3;
            follower.OnFix(fix);
            qv::RouteStatus s = follower.Status();
            if (!std::isfinite(s.doneM) || !std::isfinite(s.toGoM) || s.toGoM < 0 || s.doneM < -1e-6 ||
                s.doneM > s.lengthM + 1e-6 || (s.crossTrackM && !std::isfinite(*s.crossTrackM)) ||
                (s.etaMs && !std::isfinite(*s.etaMs)) || (s.next && !std::isfinite(s.next->distM)))
                std::abort();
        }
    }
    return 0;
}
