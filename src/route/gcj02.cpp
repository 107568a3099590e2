/*
 * Converts coordinates between WGS-84 and GCJ-02. The forward transform evaluates two
 * polynomial-plus-sine offset functions at the point's distance from 105 E, 35 N. It then turns
 * those offsets into degrees using the ellipsoid's radii of curvature at that latitude. The
 * inverse repeats the forward transform, correcting its guess each time. Points outside
 * OutOfChina's box pass through unchanged in both directions.
 */
#include "route/gcj02.h"

#include <cmath>
#include <numbers>

namespace qv {
namespace {

constexpr double kA = 6378245.0;
constexpr double kEe = 0.00669342162296594323;
constexpr double kPi = std::numbers::pi;

double OffsetLat(double x, double y) {
    double r = -100.0 + 2.0 * x + 3.0 * y + 0.2 * y * y + 0.1 * x * y + 0.2 * std::sqrt(std::fabs(x));
    r += (20.0 * std::sin(6.0 * x * kPi) + 20.0 * std::sin(2.0 * x * kPi)) * 2.0 / 3.0;
    r += (20.0 * std::sin(y * kPi) + 40.0 * std::sin(y / 3.0 * kPi)) * 2.0 / 3.0;
    r += (160.0 * std::sin(y / 12.0 * kPi) + 320 * std::sin(y * kPi / 30.0)) * 2.0 / 3.0;
    return r;
}

double OffsetLon(double x, double y) {
    double r = 300.0 + x + 2.0 * y + 0.1 * x * x + 0.1 * x * y + 0.1 * std::sqrt(std::fabs(x));
    r += (20.0 * std::sin(6.0 * x * kPi) + 20.0 * std::sin(2.0 * x * kPi)) * 2.0 / 3.0;
    r += (20.0 * std::sin(x * kPi) + 40.0 * std::sin(x / 3.0 * kPi)) * 2.0 / 3.0;
    r += (150.0 * std::sin(x / 12.0 * kPi) + 300.0 * std::sin(x / 30.0 * kPi)) * 2.0 / 3.0;
    return r;
}

}  // namespace

bool OutOfChina(double lat, double lon) { return lon < 72.004 || lon > 137.8347 || lat < 0.8293 || lat > 55.8271; }

LatLon Wgs84ToGcj02(double lat, double lon) {
    if (OutOfChina(lat, lon)) return {lat, lon};
    double radLat = lat / 180.0 * kPi;
    double magic = std::sin(radLat);
    magic = 1 - kEe * magic * magic;
    double sqrtMagic = std::sqrt(magic);
    // The offsets are in metres. dLat divides by the meridian radius a(1-e²)/(1-e² sin²φ)^1.5 and
    // dLon by the parallel's radius a·cosφ/√(1-e² sin²φ), each scaled by π/180 to give degrees.
    double dLat = OffsetLat(lon - 105.0, lat - 35.0) * 180.0 / (kA * (1 - kEe) / (magic * sqrtMagic) * kPi);
    double dLon = OffsetLon(lon - 105.0, lat - 35.0) * 180.0 / (kA / sqrtMagic * std::cos(radLat) * kPi);
    return {lat + dLat, lon + dLon};
}

LatLon Gcj02ToWgs84(double lat, double lon) {
    if (OutOfChina(lat, lon)) return {lat, lon};
    LatLon w{lat, lon};
    // Each pass moves the guess by how far its forward image misses the given point. There are at
    // most ten passes, stopping early once both misses fall under 1e-11 degrees.
    for (int i = 0; i < 10; ++i) {
        LatLon g = Wgs84ToGcj02(w.lat, w.lon);
        double dLat = lat - g.lat, dLon = lon - g.lon;
        w.lat += dLat;
        w.lon += dLon;
        if (std::fabs(dLat) < 1e-11 && std::fabs(dLon) < 1e-11) break;
    }
    return w;
}

}  // namespace qv
