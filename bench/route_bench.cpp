// Following a 100,000-point route: the GPX read and made ready (against pugixml parsing the same bytes
// alone), and each fix placed on it, p50/p99/worst (against the nearest of every segment, the brute force
// the grid spares, over the same fixes).
#include <pugixml.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "route/route_follower.h"

namespace {

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// Metres per degree of latitude on a sphere of radius 6,371,008.8 m, about 111,195 m.
constexpr double kM = 6371008.8 * std::numbers::pi / 180;

struct Xy {
    double x, y;
};

// Takes the samples by value, so sorting leaves the caller's vector in run order; index p·n is
// clamped to the last, so for 20,000 samples p=0.99 picks index 19,800.
double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

}  // namespace

int main() {
    // A winding road of 100,000 points 10 m apart (1,000 km), from Beijing south-west.
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> turn(-0.08, 0.08);
    std::vector<Xy> road{{0, 0}};
    // Heading is in radians: sin(3.6)≈-0.44 and cos(3.6)≈-0.90, so x (east) and y (north) both
    // fall and the road heads south-west, turning up to ±0.08 rad each step.
    double heading = 3.6;
    for (int i = 1; i < 100000; ++i) {
        heading += turn(rng);
        road.push_back({road.back().x + 10 * std::sin(heading), road.back().y + 10 * std::cos(heading)});
    }
    // Flat projection about lat0/lon0: a degree of longitude shrinks by cos 39.9°≈0.767, about
    // 85,300 m.
    const double lat0 = 39.9, lon0 = 116.3, kx = kM * std::cos(lat0 * std::numbers::pi / 180);
    auto lat = [&](Xy p) { return lat0 + p.y / kM; };
    auto lon = [&](Xy p) { return lon0 + p.x / kx; };
    std::string gpx = "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\"><trk><name>bench</name><trkseg>\n";
    char line[160];
    for (size_t i = 0; i < road.size(); ++i) {
        // Elevation swings 50±30 m over a period of 2π·500 points.
        std::snprintf(line, sizeof line, "<trkpt lat=\"%.7f\" lon=\"%.7f\"><ele>%.1f</ele></trkpt>\n", lat(road[i]),
                      lon(road[i]), 50 + 30 * std::sin(static_cast<double>(i) / 500));
        gpx += line;
    }
    gpx += "</trkseg></trk></gpx>\n";

    // The best of three runs is kept for each figure, so a single slow run does not set it.
    double parse = 1e9, load = 1e9;
    for (int run = 0; run < 3; ++run) {
        double t0 = Now();
        pugi::xml_document doc;
        doc.load_buffer(gpx.data(), gpx.size());
        parse = std::min(parse, Now() - t0);
        t0 = Now();
        qv::RouteRead read = qv::ReadRouteFile(gpx);
        qv::RouteOptions options;
        options.datum = qv::RouteDatum::wgs84;
        // Built inside the timed span, so preparing the route for lookups counts in the load
        // figure.
        qv::RouteFollower follower(std::move(*read.route), options);
        load = std::min(load, Now() - t0);
    }
    std::printf("route_bench: a %zu-point GPX (%.1f MB) read and made ready: %.3f s (pugixml parsing it alone: "
                "%.3f s, x%.2f)\n", road.size(), static_cast<double>(gpx.size()) / 1e6, load, parse, load / parse);

    qv::RouteOptions options;
    options.datum = qv::RouteDatum::wgs84;
    qv::RouteFollower follower(std::move(*qv::ReadRouteFile(gpx).route), options);
    const qv::Route& route = follower.route();
    // 20,000 fixes at 1 Hz along the road at 90 km/h, ±5 m of noise.
    std::uniform_real_distribution<double> noise(-5, 5);
    std::vector<qv::RouteFix> fixes;
    for (int i = 0; i < 20000; ++i) {
        // At 1 Hz, 90 km/h is 25 m a fix; 20,000 fixes reach 500 km, so k stays under 50,000 and
        // k+1 within the road. For i=3, d=75, k=7 and f=0.5: halfway between points 7 and 8.
        double d = i * 25.0;
        size_t k = static_cast<size_t>(d / 10);
        Xy a = road[k], b = road[k + 1];
        double f = d / 10 - static_cast<double>(k);
        Xy p{a.x + (b.x - a.x) * f + noise(rng), a.y + (b.y - a.y) * f + noise(rng)};
        // atan2(dx, dy) is measured clockwise from north; a negative course is lifted by 360
        // below.
        double course = std::atan2(b.x - a.x, b.y - a.y) * 180 / std::numbers::pi;
        fixes.push_back({1000000 + static_cast<uint64_t>(i) * 1000, lat(p), lon(p), 90, course < 0 ? course + 360 : course, 0, true});
    }
    std::vector<double> ours, brute;
    double sink = 0;
    for (const qv::RouteFix& fix : fixes) {
        double t0 = Now();
        follower.OnFix(fix);
        ours.push_back((Now() - t0) * 1e3);
        t0 = Now();
        double best = 1e18;
        // The brute force projects the fix on every segment and keeps the smallest distance away.
        for (uint32_t s = 0; s < route.segments(); ++s) best = std::min(best, route.Project(s, fix.lat, fix.lon).away);
        brute.push_back((Now() - t0) * 1e3);
        // Summing every best distance makes the printout depend on the brute-force results.
        sink += best;
    }
    double p50 = Percentile(ours, 0.5), p99 = Percentile(ours, 0.99), worst = *std::max_element(ours.begin(), ours.end());
    double b50 = Percentile(brute, 0.5), b99 = Percentile(brute, 0.99);
    std::printf("route_bench: a fix placed on it (%zu fixes): p50 %.4f ms, p99 %.4f ms, worst %.3f ms; the nearest "
                "of every segment: p50 %.3f ms, p99 %.3f ms (x%.0f at p99); %.1f km done (%s)\n",
                fixes.size(), p50, p99, worst, b50, b99, b99 / p99, follower.Status().doneM / 1000,
                sink > 0 ? "checked" : "?");
    return 0;
}
