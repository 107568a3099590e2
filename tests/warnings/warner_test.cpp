// Made-up roads in metres east and north of Beijing, made-up points beside them, and a car driven past at known
// speeds: what is warned of, when, and what is not; an average-speed section against its exact average.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <random>

#include "warnings/warner.h"

namespace qv {
namespace {

constexpr double kM = 6371008.8 * std::numbers::pi / 180;
constexpr double kLat0 = 39.9, kLon0 = 116.4;
constexpr double kRad = std::numbers::pi / 180;

double Lat(double y) { return kLat0 + y / kM; }
double Lon(double x) { return kLon0 + x / (kM * std::cos(kLat0 * kRad)); }

WarningPoint Point(double x, double y, WarningKind kind, int limit = 0, WatchedWay way = WatchedWay::any, double dir = 0) {
    WarningPoint p;
    p.lat = Lat(y);
    p.lon = Lon(x);
    p.kind = kind;
    p.limitKmh = limit;
    p.way = way;
    p.direction = dir;
    return p;
}

std::shared_ptr<WarningSet> SetOf(std::vector<WarningPoint> points) {
    auto set = std::make_shared<WarningSet>();
    WarningFileRead read;
    read.points = std::move(points);
    set->Add("test", std::move(read));
    return set;
}

struct Heard {
    WarningAlert alert;
    double x, y;  // where the car was
};

// A car on a road given as the place at each distance along, heading as the road does, one fix a second.
struct Car {
    explicit Car(Warner& w) : warner(w) {}
    Warner& warner;
    double kmh = 60, noise = 0;
    uint64_t ms = 1'700'000'000'000;
    std::mt19937 rng{7};
    std::vector<Heard> heard;

    template <typename Road>
    void Drive(Road road, double from, double to) {
        std::normal_distribution<double> n(0, 1);
        for (double s = from; s <= to; s += kmh / 3.6) Fix(road, s, n);
    }
    template <typename Road>
    void Fix(Road road, double s, std::normal_distribution<double>& n) {
        auto [x, y] = road(s);
        auto [x2, y2] = road(s + 1);
        RouteFix f;
        f.ms = ms;
        ms += 1000;
        f.lat = Lat(y + noise * n(rng));
        f.lon = Lon(x + noise * n(rng));
        f.speedKmh = kmh;
        f.course = std::fmod(std::atan2(x2 - x, y2 - y) / kRad + 360 + noise * n(rng) / 6, 360);
        for (WarningAlert& a : warner.OnFix(f)) heard.push_back({a, x, y});
    }
    std::vector<Heard> Of(WarningAlertKind kind, uint32_t point) const {
        std::vector<Heard> out;
        for (const Heard& h : heard)
            if (h.alert.kind == kind && h.alert.point == point) out.push_back(h);
        return out;
    }
};

// North-east at 45°, so that a degree of longitude is not taken for one of latitude.
std::pair<double, double> Diagonal(double s) { return {s * std::sqrt(0.5), s * std::sqrt(0.5)}; }
// `side` metres to the right of the diagonal, `along` it.
std::pair<double, double> Beside(double along, double side) {
    return {(along + side) * std::sqrt(0.5), (along - side) * std::sqrt(0.5)};
}

TEST(Warner, WarnsWhatIsAheadOnItsOwnRoadOnceAtThreeSpeeds) {
    auto at = [](double along, double side) { return Beside(along, side); };
    std::vector<WarningPoint> points = {
        // 0: a camera on the road (8 m to the right), watching this way.
        Point(at(2000, 8).first, at(2000, 8).second, WarningKind::camera, 60, WatchedWay::one, 45),
        // 1: a hazard behind the start.
        Point(at(-300, 0).first, at(-300, 0).second, WarningKind::hazard),
        // 2: a camera on a parallel road 50 m to the left, watching the same way.
        Point(at(3000, -50).first, at(3000, -50).second, WarningKind::camera, 80, WatchedWay::one, 45),
        // 3: a camera on the other carriageway, watching the other way.
        Point(at(4000, -12).first, at(4000, -12).second, WarningKind::camera, 60, WatchedWay::one, 225),
        // 4: one watching both ways, given as the other way's direction.
        Point(at(5000, -12).first, at(5000, -12).second, WarningKind::redLight, 0, WatchedWay::both, 225),
        // 5: a parallel road 60 m to the right, with no direction.
        Point(at(6000, 60).first, at(6000, 60).second, WarningKind::hazard),
    };
    for (double kmh : {30.0, 60.0, 120.0}) {
        SCOPED_TRACE(kmh);
        Warner warner(SetOf(points));
        Car car{warner};
        car.kmh = kmh;
        car.noise = 3;  // metres; a sixth as many degrees of course, as a receiver's Doppler course wanders
        car.Drive(Diagonal, 0, 7000);
        double least = std::max(150.0, 12 * kmh / 3.6);
        for (uint32_t i : {0u, 4u}) {
            std::vector<Heard> w = car.Of(WarningAlertKind::warning, i);
            ASSERT_EQ(w.size(), 1u) << "point " << i;
            double along = std::hypot(w[0].x, w[0].y), pointAlong = i == 0 ? 2000 : 5000;
            EXPECT_GE(pointAlong - along, least) << w[0].alert.text;
            EXPECT_LE(pointAlong - along, 600);
        }
        EXPECT_EQ(car.Of(WarningAlertKind::warning, 0)[0].alert.text.find("前方 "), 0u);
        EXPECT_NE(car.Of(WarningAlertKind::warning, 0)[0].alert.text.find(" 米 测速 60"), std::string::npos);
        for (uint32_t i : {1u, 2u, 3u, 5u}) EXPECT_TRUE(car.Of(WarningAlertKind::warning, i).empty()) << "point " << i;
        // Over 66 km/h near the 60 camera: once, within 200 m of it.
        std::vector<Heard> over = car.Of(WarningAlertKind::overspeed, 0);
        ASSERT_EQ(over.size(), kmh > 66 ? 1u : 0u);
        if (!over.empty()) {
            auto [px, py] = Beside(2000, 8);
            EXPECT_LE(std::hypot(px - over[0].x, py - over[0].y), 200 + 10);  // the fixes are a few metres out
            EXPECT_EQ(over[0].alert.text, "超速，限速 60");
        }
    }
}

TEST(Warner, EachPassIsWarnedAndNothingBelowWalkingPaceOrBeforeACourse) {
    Warner warner(SetOf({Point(Diagonal(1000).first, Diagonal(1000).second, WarningKind::hazard)}));
    Car car{warner};
    car.kmh = 8;
    car.Drive(Diagonal, 500, 1200);
    EXPECT_TRUE(car.heard.empty());
    car.kmh = 50;
    car.Drive(Diagonal, 0, 1200);  // back at the start (a silence): another pass
    car.Drive(Diagonal, 0, 1200);
    EXPECT_EQ(car.Of(WarningAlertKind::warning, 0).size(), 2u);
    // The next one ahead is shown with its distance while it is ahead, and gone once it is passed.
    Car again{warner};
    again.ms = car.ms + 100000;
    again.Drive(Diagonal, 0, 900);
    ASSERT_TRUE(warner.Status().next.has_value());
    EXPECT_NEAR(warner.Status().next->distM, 1000 - 900 + 0.0, 15);
    again.Drive(Diagonal, 900, 1100);
    EXPECT_FALSE(warner.Status().next.has_value());
}

TEST(Warner, ACurveOfOwnRoadIsWarnedAndItsInnerParallelIsNot) {
    // A bend of 800 m radius to the right, taken at 100 km/h.
    constexpr double r = 800;
    auto bend = [](double s) {
        if (s < 1000) return std::pair<double, double>{0, s};
        double a = (s - 1000) / r;
        return std::pair<double, double>{r - r * std::cos(a), 1000 + r * std::sin(a)};
    };
    auto onBend = [&](double s, double out) {
        double a = (s - 1000) / r;
        return Point(r - (r + out) * std::cos(a), 1000 + (r + out) * std::sin(a), WarningKind::camera, 80);
    };
    Warner warner(SetOf({onBend(1900, 5), onBend(2300, -55)}));
    Car car{warner};
    car.kmh = 100;
    car.Drive(bend, 0, 2600);
    EXPECT_EQ(car.Of(WarningAlertKind::warning, 0).size(), 1u);
    EXPECT_TRUE(car.Of(WarningAlertKind::warning, 1).empty());
}

TEST(Warner, ASectionWithAStopAndATunnelHasItsExactAverage) {
    // Entrance 1 km along a road going north, exit 6 km along, limit 80.
    std::vector<WarningPoint> points = {Point(6, 1000, WarningKind::section, 80, WatchedWay::one, 0),
                                        Point(6, 6000, WarningKind::section, 80, WatchedWay::one, 0)};
    points[0].exit = 1;
    points[1].isExit = true;
    Warner warner(SetOf(points));
    Car car{warner};
    car.kmh = 72;  // 20 m a second
    auto north = [](double s) { return std::pair<double, double>{0, s}; };
    car.Drive(north, 0, 2980);
    ASSERT_EQ(car.Of(WarningAlertKind::section, 0).size(), 1u);
    EXPECT_EQ(car.Of(WarningAlertKind::section, 0)[0].alert.text, "进入区间测速，限速 80");
    std::optional<SectionStatus> s = warner.Status().section;
    ASSERT_TRUE(s);
    EXPECT_NEAR(s->avgKmh, 72, 0.01);
    EXPECT_NEAR(s->toGoM, 6000 - 2980, 1);
    // Driven at 72 under a limit of 80: the rest may go faster, and exactly this much.
    double spent = 1980 / 20.0, allowed = 5000 / (80 / 3.6);
    EXPECT_NEAR(*s->adviceKmh, (6000 - 2980) / (allowed - spent) * 3.6, 0.01);
    // A minute stopped, the receiver wandering a few metres.
    car.kmh = 0;
    for (int i = 0; i < 60; ++i) {
        std::normal_distribution<double> n(0, 1);
        car.noise = 2;
        car.Fix(north, 2980, n);
    }
    car.noise = 0;
    car.kmh = 72;
    car.Drive(north, 3000, 4000);
    car.ms += 50000;  // a tunnel of 1 km: no fix for 50 s
    car.Drive(north, 5000, 7000);
    std::vector<Heard> end = car.Of(WarningAlertKind::sectionEnd, 1);
    ASSERT_EQ(end.size(), 1u);
    // 5,000 m from the entrance to the exit (the tunnel's kilometre joined straight) in 311 s: 250 s driven,
    // the minute standing and the tunnel a second slower.
    double exact = 5000 / 311.0 * 3.6;
    EXPECT_EQ(end[0].alert.text, "区间测速结束，平均速度 " + std::to_string(std::lround(exact)));
    EXPECT_FALSE(warner.Status().section);
}

TEST(Warner, ASectionLeftByAnotherRoadIsDroppedWithoutAWord) {
    std::vector<WarningPoint> points = {Point(0, 1000, WarningKind::section, 80), Point(0, 2000, WarningKind::section, 80)};
    points[0].exit = 1;
    points[1].isExit = true;
    Warner warner(SetOf(points));
    Car car{warner};
    auto turnOff = [](double s) {
        return s < 1200 ? std::pair<double, double>{0, s} : std::pair<double, double>{s - 1200, 1200};
    };
    car.Drive(turnOff, 0, 1900);
    EXPECT_TRUE(warner.Status().section);
    car.Drive(turnOff, 1900, 4000);
    EXPECT_FALSE(warner.Status().section);
    EXPECT_TRUE(car.Of(WarningAlertKind::sectionEnd, 1).empty());
}

}  // namespace
}  // namespace qv
