// Routes made up in metres east and north of a place, with known answers: how a route file is read, where
// the car is put on it, when the driver is told, and what is left to go.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <string>

#include "base/messages.h"
#include "route/gcj02.h"
#include "route/route_file.h"
#include "route/route_follower.h"
#include "track/drive_figures.h"

namespace qv {
namespace {

constexpr double kM = 6371008.8 * std::numbers::pi / 180;  // metres a degree of latitude

struct Xy {
    double x = 0, y = 0;
};

// A frame of metres: Berlin by default (one datum), Beijing for the datum's tests.
struct Frame {
    double lat0 = 52.5, lon0 = 13.4;
    RoutePoint At(Xy p) const { return {lat0 + p.y / kM, lon0 + p.x / (kM * std::cos(lat0 * std::numbers::pi / 180)), {}, {}}; }
    Xy Of(double lat, double lon) const {
        return {(lon - lon0) * kM * std::cos(lat0 * std::numbers::pi / 180), (lat - lat0) * kM};
    }
};

RouteFile Line(const Frame& f, const std::vector<Xy>& corners, double stepM = 20) {
    RouteFile file;
    file.name = "test";
    for (size_t i = 0; i + 1 < corners.size(); ++i) {
        Xy a = corners[i], b = corners[i + 1];
        int n = std::max(1, static_cast<int>(std::hypot(b.x - a.x, b.y - a.y) / stepM));
        for (int k = 0; k < n; ++k)
            file.points.push_back(f.At({a.x + (b.x - a.x) * k / n, a.y + (b.y - a.y) * k / n}));
    }
    file.points.push_back(f.At(corners.back()));
    return file;
}

RouteOptions Options(RouteDatum datum = RouteDatum::wgs84) {
    RouteOptions o;
    o.datum = datum;
    return o;
}

// A car driving `path` at `kmh`, a fix every `every` s, with up to `noise` metres of error, into `follower`.
struct Drive {
    Drive(RouteFollower& f, Frame fr) : follower(f), frame(fr) {}
    RouteFollower& follower;
    Frame frame;
    double kmh = 60, every = 1, noise = 0;
    uint64_t ms = 1000000;
    std::mt19937 rng{7};
    std::vector<std::pair<double, RouteAlert>> alerts;  // at what distance driven
    double driven = 0, carry = 0;

    RouteFix FixAt(Xy p, double course) {
        std::uniform_real_distribution<double> e(-noise, noise);
        RoutePoint ll = frame.At({p.x + e(rng), p.y + e(rng)});
        return {ms, ll.lat, ll.lon, kmh, course, 0, true};
    }
    // Along `path`; `each` sees each fix's status and the distance driven so far.
    template <typename Each>
    void Along(const std::vector<Xy>& path, Each each) {
        double step = kmh / 3.6 * every;
        for (size_t i = 0; i + 1 < path.size(); ++i) {
            Xy a = path[i], b = path[i + 1];
            double len = std::hypot(b.x - a.x, b.y - a.y), course = std::atan2(b.x - a.x, b.y - a.y) * 180 / std::numbers::pi;
            // A fix each `step` of the path, the first where the last leg's last one left off.
            for (; carry < len; carry += step) {
                Xy p{a.x + (b.x - a.x) * carry / len, a.y + (b.y - a.y) * carry / len};
                double at = driven + carry;
                for (RouteAlert& a2 : follower.OnFix(FixAt(p, course < 0 ? course + 360 : course))) alerts.push_back({at, a2});
                each(follower.Status(), at);
                ms += static_cast<uint64_t>(every * 1000);
            }
            carry -= len;
            driven += len;
        }
    }
    void Along(const std::vector<Xy>& path) {
        Along(path, [](const RouteStatus&, double) {});
    }
    void Silence(double seconds) { ms += static_cast<uint64_t>(seconds * 1000); }
    std::vector<RouteAlertKind> Kinds() const {
        std::vector<RouteAlertKind> k;
        for (auto& a : alerts) k.push_back(a.second.kind);
        return k;
    }
};

// --- the file ---------------------------------------------------------------------------------------------

TEST(RouteFile, ReadsTracksRoutesWaypointsAndKmlLinesAndTracks) {
    RouteRead gpx = ReadRouteFile(R"(<?xml version="1.0"?><gpx xmlns="http://www.topografix.com/GPX/1/1">
      <wpt lat="52.51" lon="13.40"><name>加油站</name></wpt>
      <trk><name>回家</name><trkseg><trkpt lat="52.50" lon="13.40"><ele>34</ele><time>2026-12-14T08:00:00Z</time></trkpt>
      <trkpt lat="52.52" lon="13.40"><ele>40</ele><time>2026-12-14T08:10:00Z</time></trkpt></trkseg>
      <trkseg><trkpt lat="52.53" lon="13.40"/></trkseg></trk>
      <rte><rtept lat="1" lon="1"/><rtept lat="2" lon="2"/></rte></gpx>)");
    ASSERT_TRUE(gpx.route) << gpx.error;
    EXPECT_EQ(gpx.route->name, "回家");
    ASSERT_EQ(gpx.route->points.size(), 3u);  // both segments, one after the other; the rte not besides
    EXPECT_EQ(gpx.route->points[1].ele, 40);
    ASSERT_EQ(gpx.route->places.size(), 1u);
    EXPECT_EQ(gpx.route->places[0].name, "加油站");

    RouteRead rte = ReadRouteFile(R"(<gpx><rte><rtept lat="52.5" lon="13.4"><name>起点</name></rtept>
      <rtept lat="52.51" lon="13.4"/><rtept lat="52.52" lon="13.4"><name>终点</name></rtept></rte></gpx>)");
    ASSERT_TRUE(rte.route) << rte.error;
    ASSERT_EQ(rte.route->places.size(), 2u);
    EXPECT_EQ(rte.route->places[1].vertex, 2u);

    RouteRead kml = ReadRouteFile(R"(<kml xmlns="http://www.opengis.net/kml/2.2" xmlns:gx="http://www.google.com/kml/ext/2.2">
      <Document><name>K</name><Placemark><name>桥</name><Point><coordinates>13.4,52.505,0</coordinates></Point></Placemark>
      <Placemark><LineString><coordinates>13.4,52.50,10 13.4,52.51,12</coordinates></LineString></Placemark>
      <Placemark><gx:Track><when>2026-12-14T08:00:00Z</when><when>2026-12-14T08:01:00Z</when>
      <gx:coord>13.4 52.52 15</gx:coord><gx:coord>13.4 52.53 16</gx:coord></gx:Track></Placemark></Document></kml>)");
    ASSERT_TRUE(kml.route) << kml.error;
    EXPECT_EQ(kml.route->name, "K");
    ASSERT_EQ(kml.route->points.size(), 4u);
    EXPECT_EQ(kml.route->points[3].ele, 16);
    EXPECT_TRUE(kml.route->points[2].time && kml.route->points[3].time);
    ASSERT_EQ(kml.route->places.size(), 1u);
}

TEST(RouteFile, RefusesWhatCannotBeFollowedWithItsReason) {
    auto error = [](std::string_view bytes) { return ReadRouteFile(bytes).error; };
    EXPECT_TRUE(error("hello").starts_with("无法读取路线：不是完整的 XML 文件"));
    EXPECT_EQ(error("<html/>"), text::kRouteNotGpxKml);
    EXPECT_EQ(error("<gpx><wpt lat='1' lon='1'><name>a</name></wpt></gpx>"), text::kRouteNoTrack);
    EXPECT_EQ(error("<gpx><trk><trkseg><trkpt lat='1' lon='1'/></trkseg></trk></gpx>"), text::kRouteOnePoint);
    EXPECT_EQ(error("<gpx><trk><trkseg><trkpt lat='1' lon='1'/><trkpt lat='91' lon='1'/></trkseg></trk></gpx>"),
              "无法读取路线：第 2 个点的坐标超出范围（91.000000, 1.000000）");
    EXPECT_EQ(error("<kml><Placemark><LineString><coordinates>1,1 181,1</coordinates></LineString></Placemark></kml>"),
              "无法读取路线：第 2 个点的坐标超出范围（1.000000, 181.000000）");
    std::string bomb = "<?xml version=\"1.0\"?><!DOCTYPE gpx [<!ENTITY a \"aaaaaaaaaa\">";
    for (int i = 1; i < 10; ++i)
        bomb += "<!ENTITY " + std::string(1, static_cast<char>('a' + i)) + " \"" + std::string(10, '&') + "\">";
    bomb += "]><gpx><trk><name>&j;</name></trk></gpx>";
    EXPECT_EQ(error(bomb), text::kRouteEntities);
    std::string deep = "<gpx>";
    for (int i = 0; i < 100000; ++i) deep += "<e>";
    EXPECT_EQ(error(deep + std::string(100000 * 4, ' ') + "</gpx>").substr(0, 20), std::string(text::kRouteTooDeep).substr(0, 20));
    std::string deepClosed = "<gpx>";
    for (int i = 0; i < 100000; ++i) deepClosed += "<e>";
    for (int i = 0; i < 100000; ++i) deepClosed += "</e>";
    EXPECT_EQ(error(deepClosed + "</gpx>"), text::Fill(text::kRouteTooDeep, "64"));
    std::string large(kRouteMostBytes + 1, ' ');
    EXPECT_EQ(error(large), text::Fill(text::kRouteTooLarge, "64"));
}

// --- the car on the route ---------------------------------------------------------------------------------

TEST(RouteFollower, StraightAndCurvedRoutesGiveTheDistanceAlongAndOff) {
    Frame f;
    RouteFollower straight(Line(f, {{0, 0}, {0, 1000}}), Options());
    Drive d{straight, f};
    straight.OnFix(d.FixAt({30, 400}, 0));
    RouteStatus s = straight.Status();
    EXPECT_NEAR(s.doneM, 400, 0.5);
    EXPECT_NEAR(*s.crossTrackM, 30, 0.5);
    EXPECT_NEAR(s.toGoM, 600, 0.5);
    EXPECT_NEAR(s.lengthM, 1000, 0.5);

    // A quarter circle of 500 m radius, 785 m long: the car 20 m inside it half way round.
    std::vector<Xy> arc;
    for (int i = 0; i <= 90; ++i) {
        double a = i * std::numbers::pi / 180;
        arc.push_back({500 - 500 * std::cos(a), 500 * std::sin(a)});
    }
    RouteFollower curve(Line(f, arc, 5), Options());
    Drive c{curve, f};
    c.kmh = 30;
    c.Along(std::vector<Xy>(arc.begin(), arc.begin() + 44));
    curve.OnFix(c.FixAt({500 - 480 * std::cos(std::numbers::pi / 4), 480 * std::sin(std::numbers::pi / 4)}, 45));
    EXPECT_NEAR(curve.Status().doneM, 500 * std::numbers::pi / 4, 1);
    EXPECT_NEAR(*curve.Status().crossTrackM, 20, 0.2);
}

// Progress never jumps to another leg: out and back on one road, a figure of eight, a loop.
TEST(RouteFollower, ProgressKeepsToItsOwnLegWhereTheRouteDoublesBackOrCrossesItself) {
    Frame f;
    auto monotone = [](RouteFollower& follower, Drive& d, const std::vector<Xy>& path, double tolerance) {
        double last = -1, worst = 0;
        d.Along(path, [&](const RouteStatus& s, double) {
            if (s.joined) {
                worst = std::max(worst, std::fabs(s.doneM - (last < 0 ? s.doneM : last)));
                last = s.doneM;
            }
        });
        EXPECT_LE(worst, tolerance) << "progress jumped";
        (void)follower;
    };
    // Out 2 km and back on the same road, 8 m apart (the two carriageways).
    RouteFollower outBack(Line(f, {{0, 0}, {0, 2000}, {8, 2000}, {8, 0}}), Options());
    Drive a{outBack, f};
    a.noise = 5;
    monotone(outBack, a, {{0, 0}, {0, 2000}, {8, 2000}, {8, 0}}, 40);
    EXPECT_NEAR(outBack.Status().doneM, 4008, 30);
    EXPECT_TRUE(outBack.Status().arrived);
    EXPECT_EQ(a.Kinds(), std::vector<RouteAlertKind>{RouteAlertKind::arrived});

    // Joined half way back (a restart on the way home): on the leg the car drives, not the other.
    RouteFollower restarted(Line(f, {{0, 0}, {0, 2000}, {8, 2000}, {8, 0}}), Options());
    Drive r{restarted, f};
    r.noise = 5;
    r.Along({{8, 1000}, {8, 900}});
    EXPECT_NEAR(restarted.Status().doneM, 3108, 30);

    // A figure of eight through its own middle, twice at right angles.
    std::vector<Xy> eight{{0, 0}, {1000, 1000}, {1000, 0}, {0, 1000}, {0, 0}};
    RouteFollower crossing(Line(f, eight), Options());
    Drive b{crossing, f};
    b.noise = 5;
    monotone(crossing, b, eight, 40);
    EXPECT_TRUE(crossing.Status().arrived);

    // A loop that ends where it starts: joined at its start, arrived only at its end.
    std::vector<Xy> loop{{0, 0}, {0, 1000}, {1000, 1000}, {1000, 0}, {0, 0}};
    RouteFollower round(Line(f, loop), Options());
    Drive c{round, f};
    c.Along({{0, 0}, {0, 100}});
    EXPECT_NEAR(round.Status().doneM, 80, 25);
    EXPECT_FALSE(round.Status().arrived);
    c.Along({{0, 100}, {0, 1000}, {1000, 1000}, {1000, 0}, {0, 0}, {-40, 0}});
    EXPECT_TRUE(round.Status().arrived);
    EXPECT_EQ(c.Kinds(), std::vector<RouteAlertKind>{RouteAlertKind::arrived});
}

TEST(RouteFollower, AGapInTheRouteIsJoinedStraightAndFollowedAcross) {
    Frame f;
    RouteFile file = Line(f, {{0, 0}, {0, 1000}});
    RouteFile after = Line(f, {{0, 1500}, {0, 3000}});
    file.points.insert(file.points.end(), after.points.begin(), after.points.end());
    RouteFollower follower(std::move(file), Options());
    Drive d{follower, f};
    d.Along({{0, 0}, {0, 3000}});
    EXPECT_TRUE(d.alerts.size() == 1 && d.alerts[0].second.kind == RouteAlertKind::arrived);
}

// Leaving at a junction, on a road 60 m beside the route, and back: told within 5 s, once a minute while off,
// back once, at town and motorway speeds.
TEST(RouteFollower, LeavingForAParallelRoadIsToldInTimeRepeatedAndEnded) {
    Frame f;
    for (double kmh : {30.0, 130.0}) {
        RouteFollower follower(Line(f, {{0, 0}, {0, 20000}}), Options());
        Drive d{follower, f};
        d.kmh = kmh;
        d.noise = 5;
        d.Along({{0, 0}, {0, 1000}});
        ASSERT_TRUE(d.alerts.empty());
        // Off at a right angle to 60 m, then 3 minutes beside the route, then back.
        uint64_t left = 0;
        double beside = kmh / 3.6 * 180;
        d.Along({{0, 1000}, {60, 1000}}, [&](const RouteStatus&, double) {});
        d.Along({{60, 1000}, {60, 1000 + beside}}, [&](const RouteStatus& s, double) {
            if (s.offRoute && !left) left = d.ms;
        });
        ASSERT_FALSE(d.alerts.empty()) << kmh;
        EXPECT_EQ(d.alerts[0].second.kind, RouteAlertKind::off);
        EXPECT_TRUE(d.alerts[0].second.text.starts_with("已偏离路线，距路线 ")) << d.alerts[0].second.text;
        // Told within 5 s of passing 50 m: the crossing at a right angle takes 60 / speed seconds.
        double crossS = 60 / (kmh / 3.6), toldAfterS = (d.alerts[0].first - 1000) / (kmh / 3.6);
        EXPECT_LE(toldAfterS - crossS * 50 / 60, 5) << kmh;
        EXPECT_EQ(d.Kinds(), (std::vector<RouteAlertKind>{RouteAlertKind::off, RouteAlertKind::off, RouteAlertKind::off}))
            << "three minutes off: once at first and once a minute";
        d.Along({{60, 1000 + beside}, {0, 1000 + beside + 100}, {0, 1000 + beside + 1000}});
        EXPECT_EQ(d.Kinds().back(), RouteAlertKind::back);
        EXPECT_FALSE(follower.Status().offRoute);
        EXPECT_NEAR(follower.Status().doneM, 1000 + beside + 1000, 60);
    }
}

TEST(RouteFollower, NoAlarmForInvalidFixesAndNoneWhileWithinTheReceiversStatedError) {
    Frame f;
    RouteFollower follower(Line(f, {{0, 0}, {0, 5000}}), Options());
    Drive d{follower, f};
    d.Along({{0, 0}, {0, 500}});
    for (int i = 0; i < 20; ++i) {
        RouteFix bad = d.FixAt({300, 500}, 0);
        bad.valid = false;
        bad.ms = d.ms += 1000;
        EXPECT_TRUE(follower.OnFix(bad).empty());
    }
    // 70 m off with the receiver stating 40 m: the threshold is 80 m, for matching and alarm alike.
    for (int i = 0; i < 20; ++i) {
        RouteFix vague = d.FixAt({70, 500.0 + i * 10}, 0);
        vague.accuracyM = 40;
        vague.ms = d.ms += 1000;
        EXPECT_TRUE(follower.OnFix(vague).empty());
        EXPECT_NEAR(follower.Status().doneM, 500 + i * 10, 1) << "matched with the same threshold";
    }
    EXPECT_EQ(OffRouteThreshold(50, 40), 80);
    EXPECT_EQ(OffRouteThreshold(50, 10), 50);
}

TEST(RouteFollower, ATunnelReversedRoutesAndWhereTheRouteIsJoined) {
    Frame f;
    // 30 s without a fix at 100 km/h, then found again 833 m on: not lost, not off.
    RouteFollower tunnel(Line(f, {{0, 0}, {0, 3000}, {2000, 3000}}), Options());
    Drive d{tunnel, f};
    d.kmh = 100;
    d.Along({{0, 0}, {0, 1000}});
    d.Silence(30);
    d.Along({{0, 1833}, {0, 3000}, {500, 3000}});
    EXPECT_TRUE(d.alerts.empty());
    EXPECT_NEAR(tunnel.Status().doneM, 3500, 40);

    // Reversed: the end is the start.
    RouteOptions backwards = Options();
    backwards.reversed = true;
    RouteFollower reversed(Line(f, {{0, 0}, {0, 3000}}), backwards);
    Drive r{reversed, f};
    r.Along({{0, 3000}, {0, 2000}});
    EXPECT_NEAR(reversed.Status().doneM, 1000, 30);
    EXPECT_NEAR(reversed.Status().toGoM, 2000, 30);
    EXPECT_TRUE(reversed.Status().reversed);

    // Joined at the nearest point (the default), or only from the beginning.
    RouteFollower nearest(Line(f, {{0, 0}, {0, 3000}}), Options());
    Drive n{nearest, f};
    n.Along({{0, 1500}, {0, 1600}});
    EXPECT_TRUE(nearest.Status().joined);
    EXPECT_NEAR(nearest.Status().doneM, 1580, 25);
    RouteOptions fromStart = Options();
    fromStart.start = RouteStart::beginning;
    RouteFollower beginning(Line(f, {{0, 0}, {0, 3000}}), fromStart);
    Drive b{beginning, f};
    b.Along({{0, 1500}, {0, 1600}});
    EXPECT_FALSE(beginning.Status().joined);
    EXPECT_NEAR(beginning.Status().toGoM, 3000, 0.01);
    b.Along({{-200, -100}, {0, 0}, {0, 400}});
    EXPECT_NEAR(beginning.Status().doneM, 380, 25);
}

TEST(RouteFollower, DistanceAndTimeToGoAndTheNextNamedPlace) {
    Frame f;
    RouteFile file = Line(f, {{0, 0}, {0, 10000}});
    file.places.push_back({"服务区", f.At({5, 4000}).lat, f.At({5, 4000}).lon, std::nullopt});
    file.places.push_back({"收费站", f.At({0, 8000}).lat, f.At({0, 8000}).lon, std::nullopt});
    RouteFollower follower(file, Options());
    Drive d{follower, f};
    d.kmh = 72;  // 20 m/s
    d.Along({{0, 0}, {0, 3000}});
    RouteStatus s = follower.Status();
    ASSERT_TRUE(s.next);
    EXPECT_EQ(s.next->name, "服务区");
    EXPECT_NEAR(s.next->distM, 1000, 25);
    ASSERT_TRUE(s.etaMs);
    EXPECT_NEAR(*s.etaMs / 1000, 7000 / 20.0, 5);
    d.Along({{0, 3000}, {0, 5000}});
    EXPECT_EQ(follower.Status().next->name, "收费站");

    // A recorded drive: its pace where it went at 10 m/s for the first half and 40 m/s for the second, ours
    // twice its: the second half at 80 m/s.
    RouteFile timed = Line(f, {{0, 0}, {0, 10000}}, 100);
    for (size_t i = 0; i < timed.points.size(); ++i) {
        double y = i * 100.0;
        timed.points[i].time = y <= 5000 ? y / 10 : 500 + (y - 5000) / 40;
    }
    RouteFollower pace(timed, Options());
    Drive p{pace, f};
    p.kmh = 72;
    p.Along({{0, 0}, {0, 4000}});
    ASSERT_TRUE(pace.Status().etaMs);
    // To go: 1,000 m at its 10 m/s and 5,000 m at its 40 m/s, 225 s of its; ours twice as fast: 112.5 s.
    EXPECT_NEAR(*pace.Status().etaMs / 1000, 112.5, 5);
}

// --- datums -----------------------------------------------------------------------------------------------

TEST(RouteDatum, Gcj02RoundTripHoldsWithinHalfAMetre) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> lat(18, 53), lon(74, 134);
    for (int i = 0; i < 2000; ++i) {
        double la = lat(rng), lo = lon(rng);
        LatLon g = Wgs84ToGcj02(la, lo);
        EXPECT_GT(GreatCircleMetres(la, lo, g.lat, g.lon), 10);
        LatLon back = Gcj02ToWgs84(g.lat, g.lon);
        ASSERT_LE(GreatCircleMetres(la, lo, back.lat, back.lon), 0.5);
    }
    EXPECT_EQ(Wgs84ToGcj02(52.5, 13.4).lat, 52.5);
}

TEST(RouteDatum, AGcj02RouteIsFoundAfterTwoKilometresAndAWgs84OneNever) {
    Frame beijing{39.9, 116.3};
    std::vector<Xy> road{{0, 0}, {0, 4000}, {3000, 4000}, {3000, 8000}};
    RouteFile wgs = Line(beijing, road);
    RouteFile gcj = wgs;
    for (RoutePoint& p : gcj.points) {
        LatLon g = Wgs84ToGcj02(p.lat, p.lon);
        p.lat = g.lat;
        p.lon = g.lon;
    }
    RouteFollower asGcj(gcj, Options(RouteDatum::automatic));
    Drive d{asGcj, beijing};
    d.noise = 5;
    double found = -1;
    d.Along(road, [&](const RouteStatus& s, double driven) {
        if (found < 0 && s.datum == RouteDatum::gcj02) found = driven;
    });
    EXPECT_GE(found, 1940);  // the distance before the fix that found it
    EXPECT_LE(found, 2300);
    EXPECT_EQ(d.Kinds(), (std::vector<RouteAlertKind>{RouteAlertKind::datum, RouteAlertKind::arrived}))
        << "no alarm while the datum is being found";
    EXPECT_EQ(d.alerts[0].second.text, "路线坐标为 GCJ-02，已换算");

    // The same road as WGS-84, driven with noise and a 60 m detour: never GCJ-02.
    RouteFollower asWgs(wgs, Options(RouteDatum::automatic));
    Drive w{asWgs, beijing};
    w.noise = 5;
    w.Along({{0, 0}, {0, 2000}, {60, 2050}, {60, 3000}, {0, 3050}, {0, 4000}, {3000, 4000}, {3000, 8000}});
    EXPECT_EQ(asWgs.Status().datum, RouteDatum::wgs84);
    EXPECT_EQ(w.Kinds(), (std::vector<RouteAlertKind>{RouteAlertKind::off, RouteAlertKind::back, RouteAlertKind::arrived}));

    // Told GCJ-02: turned at once.
    RouteFollower told(gcj, Options(RouteDatum::gcj02));
    Drive t{told, beijing};
    t.Along({{0, 0}, {0, 500}});
    EXPECT_NEAR(told.Status().doneM, 480, 25);
    EXPECT_LT(*told.Status().crossTrackM, 5);
}

// Long drives that follow their route, with the receiver's noise: no false alarm, and the distance to go
// within 1 % + 30 m of the truth all along.
TEST(RouteFollower, TwoHundredKilometresOfFollowingGiveNoFalseAlarm) {
    Frame f;
    std::mt19937 rng(11);
    int falseAlarms = 0;
    double worstExcess = -1e9, total = 0;
    for (int route = 0; route < 8; ++route) {
        // A winding road of 25 km: straight stretches of 200 m to 2 km with turns up to 90°.
        std::vector<Xy> road{{0, 0}};
        double heading = 0;
        std::uniform_real_distribution<double> len(200, 2000), turn(-90, 90);
        double length = 0;
        while (length < 25000) {
            double l = len(rng);
            heading += turn(rng) * std::numbers::pi / 180;
            road.push_back({road.back().x + l * std::sin(heading), road.back().y + l * std::cos(heading)});
            length += l;
        }
        RouteFollower follower(Line(f, road, 15), Options());
        Drive d{follower, f};
        d.noise = 5;
        d.kmh = 40 + route * 12;
        d.Along(road, [&](const RouteStatus& s, double driven) {
            if (driven < 50) return;
            double truth = length - driven;
            if (s.arrived) {  // nothing to go from 30 m before the end
                EXPECT_LE(truth, 30 + 10);
                return;
            }
            double excess = std::fabs(s.toGoM - truth) - (0.01 * truth + 30);
            worstExcess = std::max(worstExcess, excess);
        });
        for (auto& a : d.alerts) falseAlarms += a.second.kind != RouteAlertKind::arrived;
        total += length;
    }
    std::printf("  %.0f km followed with ±5 m of noise at 40 to 124 km/h: %d false alarms, distance to go at worst "
                "%.1f m inside 1 %% + 30 m of the truth\n", total / 1000, falseAlarms, -worstExcess);
    EXPECT_GE(total, 200000);
    EXPECT_EQ(falseAlarms, 0);
    EXPECT_LE(worstExcess, 0) << "distance to go beyond 1 % + 30 m of the truth";
}

}  // namespace
}  // namespace qv
