#include "route/route_follower.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "base/messages.h"
#include "route/gcj02.h"
#include "track/drive_figures.h"

namespace qv {
namespace {

constexpr double kCourseKmh = 8;         // slower, a receiver's course is noise
constexpr double kTunnelS = 5;           // a longer silence is a loss of fix: the search widens
constexpr double kWholeRouteAfterM = 1500;  // driven unmatched this far, the whole route is searched
constexpr double kRejoinTurn = 60;      // degrees off the route's way that still joins it away from the last place
constexpr uint64_t kOffForMs = 3000;
constexpr uint64_t kRepeatMs = 60000;
constexpr double kAverageS = 600;
constexpr double kArrivedM = 30;
constexpr double kGcjWithinM = 15, kGcjDrivenM = 2000, kWgsDrivenM = 500;

double AngleBetween(double a, double b) {
    double d = std::fmod(std::fabs(a - b), 360.0);
    return d > 180 ? 360 - d : d;
}

RouteFile ToWgs84(RouteFile file) {
    for (RoutePoint& p : file.points) {
        LatLon w = Gcj02ToWgs84(p.lat, p.lon);
        p.lat = w.lat;
        p.lon = w.lon;
    }
    for (NamedPlace& p : file.places) {
        LatLon w = Gcj02ToWgs84(p.lat, p.lon);
        p.lat = w.lat;
        p.lon = w.lon;
    }
    return file;
}

}  // namespace

double OffRouteThreshold(double offRouteMetres, double accuracyM) { return std::max(offRouteMetres, 2 * accuracyM); }

RouteFollower::RouteFollower(RouteFile file, RouteOptions options) : file_(std::move(file)), options_(options) {
    datum_ = options.datum == RouteDatum::gcj02 ? RouteDatum::gcj02 : RouteDatum::wgs84;
    // Outside China the two datums are one.
    datumDecided_ = options.datum != RouteDatum::automatic || OutOfChina(file_.points[0].lat, file_.points[0].lon);
    route_ = std::make_unique<Route>(datum_ == RouteDatum::gcj02 ? ToWgs84(file_) : file_, options.reversed);
}

std::optional<OnSegment> RouteFollower::Best(double lat, double lon, std::optional<double> course, double threshold,
                                             double from, double to, bool preferEarly, double mostTurn) const {
    // A segment heading the other way costs up to twice the threshold more: the other leg of a road driven out
    // and back, or of a crossing, loses to the one the car is driving, at the same distance.
    std::vector<uint32_t> near;
    route_->Near(lat, lon, threshold, near);
    struct Found {
        OnSegment at;
        double cost;
    };
    std::vector<Found> found;
    double least = std::numeric_limits<double>::infinity();
    for (uint32_t s : near) {
        OnSegment o = route_->Project(s, lat, lon);
        if (o.away > threshold || o.along < from || o.along > to) continue;
        double cost = o.away;
        double heading = route_->Heading(s);
        if (course && !std::isnan(heading)) {
            double turn = AngleBetween(*course, heading);
            if (turn > mostTurn) continue;
            cost += threshold * (1 - std::cos(turn * std::numbers::pi / 180));
        }
        found.push_back({o, cost});
        least = std::min(least, cost);
    }
    if (found.empty()) return std::nullopt;
    // The cheapest; but where another leg lies on it (far from it along the route, and as near), the earliest
    // along (a loop joined at its start, not its end), or the one nearest where the car was.
    const Found* best = &*std::min_element(found.begin(), found.end(),
                                           [](const Found& a, const Found& b) { return a.cost < b.cost; });
    auto key = [&](const OnSegment& o) { return preferEarly ? o.along : std::fabs(o.along - along_); };
    std::optional<OnSegment> pick = best->at;
    for (const Found& f : found)
        if (f.cost <= least + threshold / 4 && std::fabs(f.at.along - best->at.along) > 2 * threshold &&
            key(f.at) < key(*pick))
            pick = f.at;
    return pick;
}

std::optional<OnSegment> RouteFollower::Match(double lat, double lon, const RouteFix& fix, double threshold,
                                              double gapS) {
    std::optional<double> course = fix.speedKmh >= kCourseKmh ? fix.course : std::nullopt;
    double length = route_->length();
    if (!joined_) {
        if (options_.start == RouteStart::beginning) return Best(lat, lon, course, threshold, 0, 500, true, 180);
        return Best(lat, lon, course, threshold, 0, length, true, kRejoinTurn);
    }
    // Ahead of the last place first, by as far as the car can have gone; after a silence further, as far as
    // it could have gone at 180 km/h; only then the whole route.
    double ahead = std::max(250.0, 3 * drivenSinceMatchM_ + threshold);
    if (std::optional<OnSegment> m = Best(lat, lon, course, threshold, along_ - 50, along_ + ahead, false, 180))
        return m;
    // Further off only heading the route's way: a car on a detour that crosses the route further on is not
    // taken there.
    if (gapS > kTunnelS || drivenSinceMatchM_ > 300) {
        double wide = std::max(2000.0, 50 * gapS + 3 * drivenSinceMatchM_);
        if (std::optional<OnSegment> m = Best(lat, lon, course, threshold, along_ - 200, along_ + wide, false, kRejoinTurn))
            return m;
    }
    if (gapS > kTunnelS || drivenSinceMatchM_ > kWholeRouteAfterM)
        return Best(lat, lon, course, threshold, 0, length, false, kRejoinTurn);
    return std::nullopt;
}

void RouteFollower::CheckDatum(const RouteFix& fix, double threshold, double step, std::vector<RouteAlert>& alerts) {
    shiftedHold_ = false;
    if (datumDecided_) return;
    // A GCJ-02 route lies the datum's shift away from the road the car drives; shifted the same way, the car
    // lies on it. 2 km of that, and the route is taken as GCJ-02; a car on the route as it is settles it as
    // WGS-84 for good.
    LatLon shifted = Wgs84ToGcj02(fix.lat, fix.lon);
    double shift = GreatCircleMetres(fix.lat, fix.lon, shifted.lat, shifted.lon);
    double asGiven = crossTrack_.value_or(std::numeric_limits<double>::infinity());
    double once = route_->Nearest(shifted.lat, shifted.lon).away;
    if (asGiven <= kGcjWithinM && once > kGcjWithinM) {
        wgsDrivenM_ += step;
        if (wgsDrivenM_ >= kWgsDrivenM) datumDecided_ = true;
        return;
    }
    if (once <= kGcjWithinM && asGiven >= shift / 2 && asGiven <= shift * 1.5) {
        gcjDrivenM_ += step;
        gcjMissM_ = 0;
    } else if ((gcjMissM_ += step) > 100) {
        gcjDrivenM_ = 0;
    }
    shiftedHold_ = once <= threshold;
    if (gcjDrivenM_ < kGcjDrivenM) return;
    datumDecided_ = true;
    datum_ = RouteDatum::gcj02;
    shiftedHold_ = false;
    route_ = std::make_unique<Route>(ToWgs84(file_), options_.reversed);
    joined_ = off_ = false;
    offSinceMs_.reset();
    along_ = drivenSinceMatchM_ = 0;
    alerts.push_back({RouteAlertKind::datum, text::kRouteIsGcj});
}

std::vector<RouteAlert> RouteFollower::OnFix(const RouteFix& fix) {
    std::vector<RouteAlert> alerts;
    if (!fix.valid) return alerts;  // no alarm for it; its silence counts as one
    if (lastFixMs_ && fix.ms < *lastFixMs_) lastFixMs_.reset();  // its clock went back: as after a silence
    double gapS = lastFixMs_ ? static_cast<double>(fix.ms - *lastFixMs_) / 1000 : std::numeric_limits<double>::infinity();
    double step = lastFixMs_ ? GreatCircleMetres(lastLat_, lastLon_, fix.lat, fix.lon) : 0;
    double alongBefore = along_;
    double threshold = OffRouteThreshold(options_.offRouteMetres, fix.accuracyM);

    std::optional<OnSegment> m = Match(fix.lat, fix.lon, fix, threshold, gapS);
    if (m) {
        joined_ = true;
        along_ = m->along;
        drivenSinceMatchM_ = 0;
        crossTrack_ = m->away;
    } else {
        drivenSinceMatchM_ += step;
        crossTrack_ = route_->Nearest(fix.lat, fix.lon).away;
    }
    CheckDatum(fix, threshold, step, alerts);
    Average(fix, step, gapS, alongBefore);
    lastFixMs_ = fix.ms;
    lastLat_ = fix.lat;
    lastLon_ = fix.lon;

    if (joined_ && !arrived_ && route_->length() - along_ <= 200) {
        const RoutePoint& end = route_->points().back();
        OnSegment last = route_->Project(static_cast<uint32_t>(route_->segments() - 1), fix.lat, fix.lon);
        if (GreatCircleMetres(fix.lat, fix.lon, end.lat, end.lon) <= kArrivedM || (last.t >= 1 && last.away <= threshold)) {
            arrived_ = true;
            off_ = false;
            alerts.push_back({RouteAlertKind::arrived, text::kRouteArrived});
        }
    }
    if (!joined_ || arrived_ || shiftedHold_) {
        offSinceMs_.reset();
        return alerts;
    }
    if (*crossTrack_ > threshold) {
        if (!offSinceMs_ || gapS > 2) offSinceMs_ = fix.ms;  // in a row: a silence starts the count again
        bool tell = !off_ ? fix.ms - *offSinceMs_ >= kOffForMs : fix.ms - lastOffAlarmMs_ >= kRepeatMs;
        if (tell) {
            off_ = true;
            lastOffAlarmMs_ = fix.ms;
            alerts.push_back({RouteAlertKind::off, text::Fill(text::kRouteOff, std::to_string(std::lround(*crossTrack_)))});
        }
    } else {
        offSinceMs_.reset();
        if (off_ && *crossTrack_ < 0.8 * threshold) {
            off_ = false;
            alerts.push_back({RouteAlertKind::back, text::kRouteBack});
        }
    }
    return alerts;
}

void RouteFollower::Average(const RouteFix& fix, double step, double gapS, double alongBefore) {
    if (!std::isfinite(gapS)) return;
    // Driven: a step at 3 km/h or more. A tunnel's silence counts, joined straight.
    Step s{step, fix.speedKmh >= kMovingKmh ? gapS : 0, alongBefore};
    if (s.movingS <= 0) return;
    steps_.push_back(s);
    stepsM_ += s.metres;
    stepsS_ += s.movingS;
    while (steps_.size() > 1 && stepsS_ - steps_.front().movingS >= kAverageS) {
        stepsM_ -= steps_.front().metres;
        stepsS_ -= steps_.front().movingS;
        steps_.pop_front();
    }
}

std::optional<double> RouteFollower::EtaS() const {
    if (stepsS_ < 5 || stepsM_ <= 0) return std::nullopt;
    double toGo = route_->length() - along_;
    double average = stepsM_ / stepsS_;
    // A route with a clock of its own (a drive recorded) goes at its own pace where it was slow or fast,
    // scaled by how our pace compares with its over the stretch just driven.
    if (route_->HasTimes() && !steps_.empty()) {
        double from = steps_.front().alongBefore;
        std::optional<double> t0 = route_->TimeAt(from), t1 = route_->TimeAt(along_), tEnd = route_->TimeAt(route_->length());
        if (t0 && t1 && tEnd && along_ - from >= 300 && std::fabs(*t1 - *t0) > 0) {
            double theirs = std::fabs(*t1 - *t0), ours = stepsS_ * (along_ - from) / stepsM_;
            return std::fabs(*tEnd - *t1) * ours / theirs;
        }
    }
    return toGo / average;
}

RouteStatus RouteFollower::Status() const {
    RouteStatus s;
    s.name = route_->name();
    s.lengthM = route_->length();
    s.doneM = along_;
    s.toGoM = arrived_ ? 0 : std::max(0.0, s.lengthM - along_);
    s.crossTrackM = crossTrack_;
    s.joined = joined_;
    s.offRoute = off_;
    s.arrived = arrived_;
    if (!arrived_)
        if (std::optional<double> eta = EtaS()) s.etaMs = *eta * 1000;
    for (const RoutePlace& p : route_->places())
        if (p.along > along_ + 1) {
            s.next = RouteNext{p.name, p.along - along_};
            break;
        }
    s.datum = datum_;
    s.reversed = options_.reversed;
    return s;
}

}  // namespace qv
