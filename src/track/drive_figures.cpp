/*
 * Accumulates a drive's figures point by point. Add takes points in order and keeps the previous
 * one, so each step's great-circle length and time feed the distance, moving time and top speed,
 * while a segment break only records the point. The queries then use either the receiver-speed
 * tallies or the step-speed tallies, depending on whether any point had a speed.
 */
#include "track/drive_figures.h"

#include <algorithm>
#include <cmath>

namespace qv {
namespace {

constexpr double kEarthMetres = 6371008.8;
constexpr double kDegrees = 3.14159265358979323846 / 180;

}  // namespace

double GreatCircleMetres(double lat1, double lon1, double lat2, double lon2) {
    // Haversine: sound for the short steps of a track, where the law of cosines loses its digits.
    double dLat = (lat2 - lat1) * kDegrees, dLon = (lon2 - lon1) * kDegrees;
    double a = std::sin(dLat / 2) * std::sin(dLat / 2) +
               std::cos(lat1 * kDegrees) * std::cos(lat2 * kDegrees) * std::sin(dLon / 2) * std::sin(dLon / 2);
    // Clamping to 1 keeps asin defined when rounding pushes sqrt(a) just past 1 for nearly
    // opposite places.
    return 2 * kEarthMetres * std::asin(std::min(1.0, std::sqrt(a)));
}

std::optional<double> RoundedFigure(std::optional<double> v, double scale) {
    if (!v || !std::isfinite(*v)) return std::nullopt;
    // For example, 12.345 at scale 10 becomes 123.45, rounds to 123, and gives 12.3 after the
    // division.
    return std::round(*v * scale) / scale;
}

void DriveFigures::Add(const DrivePoint& p, bool newSegment) {
    ++points_;
    if (p.time) {
        anyTime_ = true;
        if (!start_ || *p.time < *start_) start_ = p.time;
        if (!end_ || *p.time > *end_) end_ = p.time;
    }
    if (p.speed) {
        anySpeed_ = true;
        topSpeed_ = std::max(topSpeed_.value_or(0.0), *p.speed);
    }
    if (!last_ || newSegment) {
        ++segments_;
        last_ = p;
        return;
    }
    const DrivePoint& a = *last_;
    double step = GreatCircleMetres(a.latitude, a.longitude, p.latitude, p.longitude);
    distance_ += step;
    // A step with no times, or with a time that does not increase, adds distance but no moving
    // time or step speed, which keeps the division below away from zero.
    if (a.time && p.time && *p.time > *a.time) {
        double seconds = *p.time - *a.time;
        const double moving = kMovingKmh / 3.6;
        if (a.speed && p.speed && *a.speed >= moving && *p.speed >= moving) movingBySpeed_ += seconds;
        double stepSpeed = step / seconds;
        if (stepSpeed >= moving) movingBySteps_ += seconds;
        topStep_ = std::max(topStep_.value_or(0.0), stepSpeed);
    }
    last_ = p;
}

std::optional<double> DriveFigures::movingS() const {
    if (!anyTime_) return std::nullopt;
    return anySpeed_ ? movingBySpeed_ : movingBySteps_;
}

std::optional<double> DriveFigures::topKmh() const {
    std::optional<double> top = anySpeed_ ? topSpeed_ : topStep_;
    if (!top) return std::nullopt;
    return *top * 3.6;
}

std::optional<double> DriveFigures::averageKmh() const {
    std::optional<double> moving = movingS();
    if (!moving || *moving <= 0) return std::nullopt;
    return distance_ / *moving * 3.6;
}

}  // namespace qv
