#pragma once
// The route being followed. The laptop's page loads or ends it on the server's threads; each fix is placed on
// it on the window thread; every page is told where the car is on it. The file chosen is kept in a folder of
// its own and named in Config.ini, so that a restart follows it again (its place found anew by matching).
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "route/route_follower.h"
#include "web/live_feed.h"
#include "web/route_desk.h"

namespace qv {

// What Config.ini's [Route] is to hold now.
struct RouteKeys {
    std::string file;  // empty: no route
    RouteChoice choice;
};

class RouteControl final : public RouteDesk {
public:
    // `folder` keeps the files chosen (made when first needed); `feed` tells the pages.
    RouteControl(std::string folder, LiveFeed& feed, double offRouteMetres);

    // At start: the route Config.ini names, if it can still be followed; a log line's worth of why not.
    std::string Restore(const std::string& path, const RouteChoice& choice);
    void SetOffRouteMetres(double metres);

    // RouteDesk, on the server's threads.
    std::string Load(std::string_view bytes, std::string_view name, const RouteChoice& choice) override;
    void End() override;
    std::shared_ptr<const std::string> Geometry() const override;

    // Each fix, on the window thread: the alarms it raises.
    std::vector<RouteAlert> OnFix(const RouteFix& fix);
    std::optional<RouteStatus> Status() const;
    // Which route (or none) is followed: changes with each loaded, ended or turned to WGS-84.
    uint64_t Id() const;
    // The route as Google Earth draws it (WGS-84), or a document with nothing in it when none is followed.
    std::string Kml() const;
    // What Config.ini is to hold, once it has changed since last asked.
    std::optional<RouteKeys> TakeKeys();

    // Where a file called `name` is kept: its name made safe for any file system, with a number added where
    // another file of that name is there already.
    static std::string KeptName(std::string_view name);

private:
    std::string Follow(std::string_view bytes, const std::string& path, const RouteChoice& choice, bool keep);
    void Publish(std::unique_lock<std::mutex>& lock);

    std::string folder_;
    LiveFeed& feed_;
    mutable std::mutex mutex_;
    double offRouteMetres_;
    std::unique_ptr<RouteFollower> follower_;
    RouteChoice choice_;
    std::string path_;
    uint64_t id_ = 0;
    std::shared_ptr<const std::string> geometry_;
    std::optional<RouteKeys> keys_;
    RouteDatum datumKept_ = RouteDatum::automatic;
};

}  // namespace qv
