#pragma once
// What lies ahead on the car's own road, fix by fix: each warning point told once a pass, in time, and only
// when the car is heading for it on its road (not a parallel one, not the other carriageway); the speed over a
// camera's limit near it; an average-speed section's figures from its entrance to its exit.
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "route/route_follower.h"
#include "warnings/warning_set.h"

namespace qv {

enum class WarningAlertKind { warning, overspeed, section, sectionEnd };

struct WarningAlert {
    WarningAlertKind kind;
    std::string text;
    uint32_t point = 0;  // the point it is about
};

struct NextWarning {
    WarningKind kind = WarningKind::notice;
    int limitKmh = 0;
    double distM = 0;
    bool over = false;  // over the limit (and a tenth) near it
};

struct SectionStatus {
    double avgKmh = 0;
    int limitKmh = 0;
    double toGoM = 0;                 // straight to the exit
    std::optional<double> adviceKmh;  // keeps the average at the limit; none when no speed can
};

struct WarnStatus {
    std::optional<NextWarning> next;
    std::optional<SectionStatus> section;
};

// How far ahead a point is warned of: the larger of 150 m and 12 s at this speed, up to 600 m.
double WarningLeadMetres(double speedKmh);

class Warner {
public:
    explicit Warner(std::shared_ptr<const WarningSet> set);
    // Files read again: passes start anew (a point's number is another's now), a section under way ends.
    void SetPoints(std::shared_ptr<const WarningSet> set);

    std::vector<WarningAlert> OnFix(const RouteFix& fix);
    WarnStatus Status() const;

    // The distance between the point and the car's path ahead (the arc its recent turning draws) that still
    // counts as its own road: a parallel road 50 m to the side is beyond it.
    static constexpr double kOwnRoadMetres = 25;

private:
    struct Pass {
        bool warned = false, withdrawn = false, broken = false, overTold = false;
    };
    struct Section {
        uint32_t entrance = 0, exit = 0;
        double startMs = 0, drivenM = 0, straightM = 0, lastLat = 0, lastLon = 0;
        int limitKmh = 0;
    };
    struct Trail {
        double along, course;
    };
    void Turning(double stepM);
    void FollowSection(const RouteFix& fix, std::vector<WarningAlert>& alerts);

    std::shared_ptr<const WarningSet> set_;
    std::unordered_map<uint32_t, Pass> passes_;
    std::optional<Section> section_;
    std::optional<RouteFix> last_;
    std::optional<double> course_;
    double curvature_ = 0;  // radians a metre, clockwise positive
    double along_ = 0;
    std::deque<Trail> trail_;  // the last few hundred metres' courses
    std::optional<NextWarning> next_;
    mutable std::vector<uint32_t> near_;
};

}  // namespace qv
