#pragma once
// The car's place on a route, fix by fix: how far along, how far off, what is left and when it ends, and the
// alarms a driver hears (off the route, back on it, arrived, the route's datum found). One threshold decides
// both whether a fix is matched to the route and whether the car is off it, so no alarm is lost between them.
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "route/route.h"

namespace qv {

enum class RouteDatum { wgs84, gcj02, automatic };
enum class RouteStart { nearest, beginning };

struct RouteOptions {
    bool reversed = false;
    RouteStart start = RouteStart::nearest;
    RouteDatum datum = RouteDatum::automatic;
    double offRouteMetres = 50;
};

struct RouteFix {
    uint64_t ms = 0;  // a steady clock's
    double lat = 0, lon = 0;
    double speedKmh = 0;
    std::optional<double> course;  // degrees from north
    double accuracyM = 0;          // as the receiver states it; 0 when it does not
    bool valid = true;             // false for a fix the receiver marks invalid
};

enum class RouteAlertKind { off, back, arrived, datum };

struct RouteAlert {
    RouteAlertKind kind;
    std::string text;
};

struct RouteNext {
    std::string name;
    double distM = 0;
};

struct RouteStatus {
    std::string name;
    double lengthM = 0, doneM = 0, toGoM = 0;
    std::optional<double> crossTrackM;  // none before the first fix
    bool joined = false;                // the car has been on the route
    bool offRoute = false, arrived = false;
    std::optional<double> etaMs;  // time to go
    std::optional<RouteNext> next;
    RouteDatum datum = RouteDatum::wgs84;
    bool reversed = false;
};

// Why a place is off: the threshold the matching and the alarm share.
double OffRouteThreshold(double offRouteMetres, double accuracyM);

class RouteFollower {
public:
    RouteFollower(RouteFile file, RouteOptions options);

    std::vector<RouteAlert> OnFix(const RouteFix& fix);
    RouteStatus Status() const;
    const Route& route() const { return *route_; }

private:
    struct Step {
        double metres = 0, movingS = 0, alongBefore = 0;
    };
    std::optional<OnSegment> Match(double lat, double lon, const RouteFix& fix, double threshold, double gapS);
    std::optional<OnSegment> Best(double lat, double lon, std::optional<double> course, double threshold, double from,
                                  double to, bool preferEarly, double mostTurn) const;
    void CheckDatum(const RouteFix& fix, double threshold, double step, std::vector<RouteAlert>& alerts);
    void Average(const RouteFix& fix, double step, double gapS, double alongBefore);
    std::optional<double> EtaS() const;

    RouteFile file_;  // as read, for the datum found later
    RouteOptions options_;
    std::unique_ptr<Route> route_;
    RouteDatum datum_;
    bool datumDecided_;
    double gcjDrivenM_ = 0, gcjMissM_ = 0, wgsDrivenM_ = 0;

    bool joined_ = false, off_ = false, arrived_ = false, shiftedHold_ = false;
    double along_ = 0, drivenSinceMatchM_ = 0;
    std::optional<double> crossTrack_;
    std::optional<uint64_t> lastFixMs_, offSinceMs_;
    uint64_t lastOffAlarmMs_ = 0;
    double lastLat_ = 0, lastLon_ = 0;

    std::deque<Step> steps_;  // the last ten minutes driven
    double stepsM_ = 0, stepsS_ = 0;
};

}  // namespace qv
