/*
 * Keeps the one route being followed, with its path, choice, follower, geometry JSON, id and
 * pending keys, all guarded by mutex_. Follow parses the route bytes and builds the follower
 * before taking the lock. It can keep a copy of the file in folder_, then swaps the new state in.
 * Restore and Load are its two callers. OnFix passes fixes to the follower and may fix the datum
 * for good. Each change to the drawn route raises id_. Publish sends the status to the feed after
 * releasing the lock.
 */
#include "app/route_control.h"

#include <cstdio>
#include <utility>

#include "base/file_io.h"
#include "base/messages.h"
#include "track/gpx_document.h"

namespace qv {

RouteControl::RouteControl(std::string folder, LiveFeed& feed, double offRouteMetres)
    : folder_(std::move(folder)), feed_(feed), offRouteMetres_(offRouteMetres) {}

// Only the next Follow reads this value. The current follower keeps its own.
void RouteControl::SetOffRouteMetres(double metres) {
    std::lock_guard lock(mutex_);
    offRouteMetres_ = metres;
}

// For example, "trips\a:b.GPX " becomes "a_b.GPX", and "my route" becomes "my route.gpx".
std::string RouteControl::KeptName(std::string_view name) {
    // The last part of a path; characters no Windows name may hold become '_'; at most 120 bytes, cut where a
    // UTF-8 character starts.
    size_t slash = name.find_last_of("/\\");
    if (slash != std::string_view::npos) name = name.substr(slash + 1);
    std::string out;
    for (char c : name) {
        auto u = static_cast<unsigned char>(c);
        out += (u < 0x20 || std::string_view("<>:\"|?*").find(c) != std::string_view::npos) ? '_' : c;
    }
    while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
    if (out.size() > 120) {
        size_t cut = 120;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
        out.resize(cut);
    }
    // A name left empty, or made only of dots, becomes "route" and so "route.gpx".
    if (out.empty() || out == "." || out == "..") out = "route";
    std::string lower = out;
    for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (!lower.ends_with(".gpx") && !lower.ends_with(".kml")) out += ".gpx";
    return out;
}

// Returns empty text on success, or an error text with nothing changed.
std::string RouteControl::Follow(std::string_view bytes, const std::string& path, const RouteChoice& choice, bool keep) {
    RouteRead read = ReadRouteFile(bytes);
    if (!read.route) return read.error;
    RouteOptions options;
    options.reversed = choice.reversed;
    options.start = choice.start;
    options.datum = choice.datum;
    {
        std::lock_guard lock(mutex_);
        options.offRouteMetres = offRouteMetres_;
    }
    // Made ready before the lock is taken: a fix placed meanwhile is placed on the route before.
    auto follower = std::make_unique<RouteFollower>(std::move(*read.route), options);
    std::string kept = path;
    if (keep) {
        // The folder, and the one it is in (the program's own folder of the user's may not be there yet).
        size_t parent = folder_.find_last_of("/\\", folder_.size() >= 2 ? folder_.size() - 2 : 0);
        if (parent != std::string::npos) MakeFolder(folder_.substr(0, parent));
        MakeFolder(folder_.substr(0, folder_.size() - 1));
        std::string name = KeptName(kept);
        size_t dot = name.rfind('.');
        // Tries "name.gpx", then "name (2).gpx" and so on. It stops at the first free name, or at
        // a file that already holds the same bytes, which is reused unwritten. After 1000 names it
        // gives up.
        for (int n = 1;; ++n) {
            kept = folder_ + (n == 1 ? name : name.substr(0, dot) + " (" + std::to_string(n) + ")" + name.substr(dot));
            std::optional<std::string> there = FileExists(kept) ? ReadWholeFile(kept, kRouteMostBytes) : std::nullopt;
            if (!FileExists(kept) || (there && *there == bytes)) break;
            if (n > 999) return text::kRouteNotKept;
        }
        if (!FileExists(kept) && !WriteWholeFile(kept, bytes)) return text::kRouteNotKept;
    }
    // A unique_lock, because Publish releases it.
    std::unique_lock lock(mutex_);
    follower_ = std::move(follower);
    choice_ = choice;
    path_ = kept;
    datumKept_ = choice.datum;
    ++id_;
    geometry_ = std::make_shared<const std::string>(RouteGeometryJson(follower_->route(), id_, choice));
    // Keys are left for TakeKeys only when the file was kept in folder_. Restore leaves them as
    // they are.
    if (keep) keys_ = RouteKeys{kept, choice};
    Publish(lock);
    return {};
}

std::string RouteControl::Restore(const std::string& path, const RouteChoice& choice) {
    if (path.empty()) return {};
    std::optional<std::string> bytes = ReadWholeFile(path, kRouteMostBytes);
    if (!bytes) return text::Fill(text::kRouteGone, path);
    std::string error = Follow(*bytes, path, choice, false);
    // A restore error is prefixed with the file's path.
    return error.empty() ? std::string() : path + " : " + error;
}

std::string RouteControl::Load(std::string_view bytes, std::string_view name, const RouteChoice& choice) {
    return Follow(bytes, std::string(name), choice, true);
}

// choice_ and datumKept_ are left as they are, since the next Follow sets both. Raising id_ tells
// viewers the route has gone.
void RouteControl::End() {
    std::unique_lock lock(mutex_);
    follower_.reset();
    geometry_.reset();
    path_.clear();
    ++id_;
    keys_ = RouteKeys{};
    Publish(lock);
}

std::shared_ptr<const std::string> RouteControl::Geometry() const {
    std::lock_guard lock(mutex_);
    return geometry_;
}

std::vector<RouteAlert> RouteControl::OnFix(const RouteFix& fix) {
    std::unique_lock lock(mutex_);
    // With no route there are no alerts and nothing is published.
    if (!follower_) return {};
    std::vector<RouteAlert> alerts = follower_->OnFix(fix);
    // A datum found by driving is the file's for good: the next start need not drive 2 km to find it again.
    RouteDatum datum = follower_->Status().datum;
    // Happens at most once per route, because datumKept_ stops it from repeating.
    if (datumKept_ == RouteDatum::automatic && datum == RouteDatum::gcj02) {
        datumKept_ = RouteDatum::gcj02;
        RouteChoice choice = choice_;
        choice.datum = RouteDatum::gcj02;
        if (!path_.empty()) keys_ = RouteKeys{path_, choice};
        // Turned: the pages and Google Earth draw it again where it now lies.
        ++id_;
        geometry_ = std::make_shared<const std::string>(RouteGeometryJson(follower_->route(), id_, choice));
    }
    // While a route is followed, every fix publishes a status.
    Publish(lock);
    return alerts;
}

uint64_t RouteControl::Id() const {
    std::lock_guard lock(mutex_);
    return id_;
}

std::string RouteControl::Kml() const {
    // Purple, under the yellow of the recording; an ended route leaves a document with nothing in it.
    std::lock_guard lock(mutex_);
    std::string kml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<kml xmlns=\"http://www.opengis.net/kml/2.2\">"
                      "\r\n<Document>\r\n<Style id=\"route\"><LineStyle><color>ccea0062</color><width>5</width>"
                      "</LineStyle></Style>\r\n";
    if (follower_) {
        const Route& r = follower_->route();
        kml += "<Placemark><name>" + XmlEscaped(r.name()) + "</name><styleUrl>#route</styleUrl><LineString><tessellate>1"
               "</tessellate><coordinates>\r\n";
        char tuple[64];
        for (const RoutePoint& p : r.points()) {
            // Longitude comes before latitude, as KML orders its coordinates, with seven decimals.
            std::snprintf(tuple, sizeof tuple, "%.7f,%.7f,0\r\n", p.lon, p.lat);
            kml += tuple;
        }
        kml += "</coordinates></LineString></Placemark>\r\n";
    }
    return kml + "</Document>\r\n</kml>\r\n";
}

std::optional<RouteStatus> RouteControl::Status() const {
    std::lock_guard lock(mutex_);
    if (!follower_) return std::nullopt;
    return follower_->Status();
}

std::optional<RouteKeys> RouteControl::TakeKeys() {
    std::lock_guard lock(mutex_);
    // Pending keys are handed out once and then cleared.
    return std::exchange(keys_, std::nullopt);
}

// Takes the status and id under the lock, then releases it, so PublishRoute runs without mutex_
// held. The caller's lock is unlocked on return.
void RouteControl::Publish(std::unique_lock<std::mutex>& lock) {
    std::optional<RouteStatus> status;
    if (follower_) status = follower_->Status();
    uint64_t id = id_;
    lock.unlock();
    feed_.PublishRoute(RouteStatusJson(status, id));
}

}  // namespace qv
