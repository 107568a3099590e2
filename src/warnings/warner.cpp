#include "warnings/warner.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/messages.h"

namespace qv {
namespace {

constexpr double kMetresPerDegree = 6371008.8 * std::numbers::pi / 180;
constexpr double kRad = std::numbers::pi / 180;
constexpr double kLookMetres = 600, kForgetMetres = 800;
constexpr double kConeDegrees = 30, kWayDegrees = 45;
constexpr double kSlowestKmh = 10;
constexpr double kOverspeedMetres = 200, kOverspeedShare = 1.1;
constexpr double kClosestWarnMetres = 30;  // nearer than that a warning is no use
constexpr double kPassLateralMetres = 30, kExitLateralMetres = 50;
constexpr double kTurnSpanMetres = 150, kRecentMetres = 40, kTrailMetres = 400;

// Degrees from b to a, -180 to 180.
double Turn(double a, double b) {
    double d = std::fmod(a - b, 360.0);
    if (d > 180) d -= 360;
    if (d < -180) d += 360;
    return d;
}

// East and north metres from (lat0, lon0).
struct Local {
    double x, y;
};
Local Offset(double lat0, double lon0, double lat, double lon) {
    return {(lon - lon0) * kMetresPerDegree * std::cos(lat0 * kRad), (lat - lat0) * kMetresPerDegree};
}

double Distance(double lat0, double lon0, double lat, double lon) {
    Local o = Offset((lat0 + lat) / 2, lon0, lat, lon);
    return std::hypot(o.x, (lat - lat0) * kMetresPerDegree);
}

bool WayMatches(const WarningPoint& p, double course) {
    if (p.way == WatchedWay::any) return true;
    if (std::fabs(Turn(course, p.direction)) <= kWayDegrees) return true;
    return p.way == WatchedWay::both && std::fabs(Turn(course, p.direction + 180)) <= kWayDegrees;
}

// Where the point's foot falls on the step from `a` to `b` (0 at a, 1 at b) and how far it is to the side.
struct Crossing {
    double u = 0, side = 0, length = 0;
};
Crossing Across(const RouteFix& a, const RouteFix& b, const WarningPoint& p) {
    Local ab = Offset(a.lat, a.lon, b.lat, b.lon), ap = Offset(a.lat, a.lon, p.lat, p.lon);
    double len2 = ab.x * ab.x + ab.y * ab.y;
    Crossing c;
    c.length = std::sqrt(len2);
    if (len2 <= 0) return {-1, 0, 0};
    c.u = (ap.x * ab.x + ap.y * ab.y) / len2;
    c.side = std::fabs(ap.x * ab.y - ap.y * ab.x) / c.length;
    return c;
}

std::string Spoken(const WarningPoint& p) {
    std::string what(KindName(p.kind));
    if (p.limitKmh > 0) what += " " + std::to_string(p.limitKmh);
    return what;
}

}  // namespace

double WarningLeadMetres(double speedKmh) {
    double v = std::max(0.0, speedKmh) / 3.6;
    // A fix a second apart lands anywhere in the window: the lead reaches a second and a half further, so the
    // first fix inside it is still the full 12 s (and 150 m) out.
    return std::min(kLookMetres, std::max(150.0, 12 * v) + std::max(20.0, 1.5 * v));
}

Warner::Warner(std::shared_ptr<const WarningSet> set) : set_(std::move(set)) {}

void Warner::SetPoints(std::shared_ptr<const WarningSet> set) {
    set_ = std::move(set);
    passes_.clear();
    section_.reset();
    next_.reset();
}

void Warner::Turning(double stepM) {
    along_ += stepM;
    if (!course_) return;
    trail_.push_back({along_, *course_});
    while (trail_.size() > 2 && trail_.front().along < along_ - kTrailMetres) trail_.pop_front();
    // The course of the last 40 m against that of 150 to 190 m back, each the mean of the fixes there: a
    // receiver's course wanders a little from one fix to the next, and a turn is told by what it keeps doing.
    auto mean = [&](double from, double to, double& at) -> std::optional<double> {
        double sx = 0, sy = 0, sa = 0;
        int n = 0;
        for (const Trail& t : trail_)
            if (t.along >= from && t.along <= to) {
                sx += std::sin(t.course * kRad);
                sy += std::cos(t.course * kRad);
                sa += t.along;
                ++n;
            }
        if (!n) return std::nullopt;
        at = sa / n;
        return std::atan2(sx, sy) / kRad;
    };
    double nowAt = 0, thenAt = 0;
    std::optional<double> now = mean(along_ - kRecentMetres, along_, nowAt);
    std::optional<double> then = mean(along_ - kTurnSpanMetres - kRecentMetres, along_ - kTurnSpanMetres, thenAt);
    curvature_ = now && then && nowAt - thenAt > 50 ? Turn(*now, *then) * kRad / (nowAt - thenAt) : 0;
    if (std::fabs(curvature_) < 1 / 10000.0) curvature_ = 0;  // straighter than that is straight
}

void Warner::FollowSection(const RouteFix& fix, std::vector<WarningAlert>& alerts) {
    const std::vector<WarningPoint>& points = set_->points();
    if (section_) {
        Section& s = *section_;
        RouteFix from = *last_;
        from.lat = s.lastLat;
        from.lon = s.lastLon;
        const WarningPoint& exit = points[s.exit];
        Crossing c = Across(from, fix, exit);
        if (c.length > 0 && c.u > 0 && c.u <= 1 && c.side <= kExitLateralMetres) {
            double endMs = static_cast<double>(last_->ms) + c.u * static_cast<double>(fix.ms - last_->ms);
            double metres = s.drivenM + c.u * c.length;
            double seconds = (endMs - s.startMs) / 1000;
            if (seconds > 0) {
                auto avg = static_cast<long>(std::lround(metres / seconds * 3.6));
                alerts.push_back({WarningAlertKind::sectionEnd, text::Fill(text::kSectionOut, std::to_string(avg)), s.exit});
            }
            section_.reset();
        } else if (fix.speedKmh >= 2 || c.length >= 10) {
            // Standing still, a receiver's place wanders: those metres are not driven.
            s.drivenM += c.length;
            s.lastLat = fix.lat;
            s.lastLon = fix.lon;
            if (s.drivenM > 2 * s.straightM) section_.reset();  // another road: dropped without a word
        }
    }
    if (section_ || !last_) return;
    // An entrance passed on the car's own road, the way its traffic goes.
    Local step = Offset(last_->lat, last_->lon, fix.lat, fix.lon);
    double heading = std::atan2(step.x, step.y) / kRad;
    set_->Near(fix.lat, fix.lon, std::hypot(step.x, step.y) + 100, near_);
    for (uint32_t i : near_) {
        const WarningPoint& p = points[i];
        if (p.kind != WarningKind::section || p.exit < 0) continue;
        Crossing c = Across(*last_, fix, p);
        if (c.length <= 0 || c.u <= 0 || c.u > 1 || c.side > kPassLateralMetres || !WayMatches(p, heading)) continue;
        const WarningPoint& exit = points[static_cast<size_t>(p.exit)];
        Section s;
        s.entrance = i;
        s.exit = static_cast<uint32_t>(p.exit);
        s.startMs = static_cast<double>(last_->ms) + c.u * static_cast<double>(fix.ms - last_->ms);
        s.drivenM = (1 - c.u) * c.length;
        s.straightM = Distance(p.lat, p.lon, exit.lat, exit.lon);
        s.lastLat = fix.lat;
        s.lastLon = fix.lon;
        s.limitKmh = p.limitKmh;
        section_ = s;
        alerts.push_back({WarningAlertKind::section,
                          p.limitKmh > 0 ? text::Fill(text::kSectionIn, std::to_string(p.limitKmh))
                                         : std::string(text::kSectionInNoLimit),
                          i});
        break;
    }
}

std::vector<WarningAlert> Warner::OnFix(const RouteFix& fix) {
    std::vector<WarningAlert> alerts;
    if (!fix.valid || !std::isfinite(fix.lat) || !std::isfinite(fix.lon)) return alerts;
    double stepM = last_ ? Distance(last_->lat, last_->lon, fix.lat, fix.lon) : 0;
    if (fix.course && fix.speedKmh >= 3) course_ = std::fmod(*fix.course + 360, 360);
    else if (last_ && stepM >= 5) {
        Local o = Offset(last_->lat, last_->lon, fix.lat, fix.lon);
        course_ = std::fmod(std::atan2(o.x, o.y) / kRad + 360, 360);
    }
    Turning(stepM);
    FollowSection(fix, alerts);
    last_ = fix;

    const std::vector<WarningPoint>& points = set_->points();
    set_->Near(fix.lat, fix.lon, kForgetMetres, near_);
    double lead = WarningLeadMetres(fix.speedKmh);
    bool moving = fix.speedKmh >= kSlowestKmh && course_.has_value();
    std::optional<NextWarning> next;
    for (uint32_t i : near_) {
        const WarningPoint& p = points[i];
        if (p.isExit) continue;
        Local o = Offset(fix.lat, fix.lon, p.lat, p.lon);
        double d = std::hypot(o.x, o.y);
        auto found = passes_.find(i);
        double rel = course_ ? Turn(std::atan2(o.x, o.y) / kRad, *course_) : 180;
        // Passed (behind the car) or left far behind: the next pass is another.
        if (d > kForgetMetres || (std::fabs(rel) > 90 && d > 5)) {
            if (found != passes_.end()) passes_.erase(found);
            continue;
        }
        if (!course_ || d > kLookMetres) continue;
        bool cone = std::fabs(rel) <= kConeDegrees;
        bool way = WayMatches(p, *course_);
        // Sideways from the path ahead: the arc the car's recent turning draws (a straight line when it runs
        // straight). A parallel road keeps its 50 m however far ahead it is looked at.
        double forward = d * std::cos(rel * kRad), side = d * std::sin(rel * kRad);
        double lateral = std::fabs(side);
        if (curvature_ != 0) {
            double r = 1 / curvature_;
            lateral = std::fabs(std::hypot(side - r, forward) - std::fabs(r));
        }
        bool ownRoad = cone && way && lateral <= kOwnRoadMetres;

        if (found == passes_.end()) {
            if (!cone) continue;  // not yet in front of the car: its approach has not begun
            found = passes_.emplace(i, Pass{}).first;
        }
        Pass& pass = found->second;
        // Through the approach the car must keep to the point's way: one that turns off is on another road.
        if (!way) pass.broken = true;
        if (pass.warned && !pass.withdrawn && !ownRoad && d > kClosestWarnMetres) pass.withdrawn = true;
        if (!pass.warned && !pass.broken && moving && ownRoad && d <= lead && d >= kClosestWarnMetres) {
            pass.warned = true;
            long shown = std::max(50L, std::lround(d / 50) * 50);
            alerts.push_back({WarningAlertKind::warning, text::Fill(text::kWarnAhead, std::to_string(shown), Spoken(p)), i});
        }
        if (!pass.warned || pass.withdrawn) continue;
        // A section's limit is its average's: the page shows that red, no camera is at its entrance.
        bool over = p.limitKmh > 0 && p.kind != WarningKind::section && d <= kOverspeedMetres &&
                    fix.speedKmh > p.limitKmh * kOverspeedShare;
        if (over && !pass.overTold) {
            pass.overTold = true;
            alerts.push_back({WarningAlertKind::overspeed, text::Fill(text::kWarnOverspeed, std::to_string(p.limitKmh)), i});
        }
        if (!next || d < next->distM) next = NextWarning{p.kind, p.limitKmh, d, over};
    }
    next_ = next;
    return alerts;
}

WarnStatus Warner::Status() const {
    WarnStatus s;
    s.next = next_;
    if (section_ && last_) {
        const Section& sec = *section_;
        const WarningPoint& exit = set_->points()[sec.exit];
        SectionStatus st;
        double spentS = (static_cast<double>(last_->ms) - sec.startMs) / 1000;
        st.avgKmh = spentS > 0 ? sec.drivenM / spentS * 3.6 : 0;
        st.limitKmh = sec.limitKmh;
        st.toGoM = Distance(last_->lat, last_->lon, exit.lat, exit.lon);
        if (sec.limitKmh > 0) {
            double allowedS = (sec.drivenM + st.toGoM) / (sec.limitKmh / 3.6);
            if (allowedS - spentS > 0) st.adviceKmh = st.toGoM / (allowedS - spentS) * 3.6;
        }
        s.section = st;
    }
    return s;
}

}  // namespace qv
