#pragma once
// A drive's figures, defined once for the drives list and the trip computer alike:
// - distance: the sum of great-circle steps between consecutive points of a segment, none across a break;
// - moving time: the seconds between consecutive points of a segment when both have a speed of at least
//   3 km/h (the receiver's; a file with no speed at all: each step's own, from its length and time);
// - top speed: the largest receiver speed; a file with no speed at all: the fastest step's;
// - average moving speed: the distance over the moving time.
#include <cstddef>
#include <optional>

namespace qv {

inline constexpr double kMovingKmh = 3;

struct DrivePoint {
    double latitude = 0, longitude = 0;  // WGS-84 degrees
    std::optional<double> elevation;     // metres
    std::optional<double> time;          // seconds since 1970-01-01 UTC
    std::optional<double> speed;         // m/s, as the receiver gave it
    std::optional<double> course;        // degrees from north
};

// Metres between two places along the great circle (a sphere of the mean radius).
double GreatCircleMetres(double lat1, double lon1, double lat2, double lon2);

// A figure as the page is told it, to 1/`scale` (divided last, so that 12.3 is written "12.3"); none for none.
std::optional<double> RoundedFigure(std::optional<double> v, double scale);

class DriveFigures {
public:
    // `newSegment`: the fix was lost since the last point; nothing is counted across the gap.
    void Add(const DrivePoint& p, bool newSegment);

    size_t points() const { return points_; }
    size_t segments() const { return segments_; }
    double distanceM() const { return distance_; }
    // None where the points have no times.
    std::optional<double> movingS() const;
    std::optional<double> topKmh() const;
    std::optional<double> averageKmh() const;
    std::optional<double> start() const { return start_; }
    std::optional<double> end() const { return end_; }
    bool hasSpeeds() const { return anySpeed_; }

private:
    size_t points_ = 0, segments_ = 0;
    double distance_ = 0;
    std::optional<DrivePoint> last_;
    std::optional<double> start_, end_;
    bool anyTime_ = false, anySpeed_ = false;
    // By the receiver's speeds, and by the steps' own for a file that has none.
    double movingBySpeed_ = 0, movingBySteps_ = 0;
    std::optional<double> topSpeed_, topStep_;  // m/s
};

}  // namespace qv
