/*
 * Turns fixes, motions, track points and snapshots into compact JSON, and keeps the newest state a
 * map page needs under one mutex. Each Publish call, and AddPoint, replaces or appends its piece,
 * bumps a counter where it has one and wakes every waiting stream. Each Stream keeps its own copy
 * of those counters. Stream::Next compares them with the feed's to pick one message in a fixed
 * order: the snapshot first, then alerts, marks, warnings, route, points, motion and fix, else a
 * beat. It copies what it sends while locked and builds the JSON after unlocking, so publishers
 * never wait on that work.
 */
#include "web/live_feed.h"

#include <chrono>
#include <cmath>
#include <nlohmann/json.hpp>

namespace qv {
namespace {

using Json = nlohmann::json;

// JSON has no NaN or infinity: a number that is not finite is no number.
Json Number(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }

// RoundedFigure's empty result, like a missing figure, is written as null.
Json Figure(std::optional<double> v, double scale) {
    std::optional<double> r = RoundedFigure(v, scale);
    return r ? Json(*r) : Json(nullptr);
}

// The trip computer: the drives list's figures (and rounding) of the recording so far.
Json TripObject(const std::optional<DriveFigures>& trip) {
    // With no recording, the page gets "trip": null rather than an object of zeros.
    if (!trip) return nullptr;
    return {{"distanceM", Figure(trip->distanceM(), 10)},
            {"movingS", Figure(trip->movingS(), 1000)},
            {"averageKmh", Figure(trip->averageKmh(), 100)},
            {"topKmh", Figure(trip->topKmh(), 1000)},
            {"points", trip->points()}};
}

Json FixObject(const LiveFix& f) {
    // Starting from an empty object means a fix without labels still sends {} and not null.
    Json texts = Json::object();
    for (const auto& [name, text] : f.texts) texts[name] = text;
    return {{"seq", f.seq},
            {"at", f.at},
            {"texts", texts},
            {"lat", Number(f.latitude)},
            {"lon", Number(f.longitude)},
            {"speedKmh", Number(f.speedKmh)},
            {"course", Number(f.course)},
            {"altitude", Number(f.altitude)},
            {"pdop", Number(f.pdop)},
            {"valid", f.valid},
            {"receiver", {{"state", f.receiverState}, {"hint", f.receiverHint}}},
            {"recording", {{"on", f.recording}, {"points", f.points}}},
            {"trip", TripObject(f.trip)},
            {"view", {{"locked", f.locked}, {"northUp", f.northUp}, {"threeD", f.threeD}, {"eyeHigh", f.eyeHigh}}},
            {"earth", f.earth}};
}

// Longitude comes first: [lon, lat, alt].
Json PointArray(const LivePoint& p) { return Json::array({Number(p.longitude), Number(p.latitude), Number(p.altitude)}); }

// Invalid UTF-8 in a text is replaced, never a reason to drop the event.
std::string Dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

// SSE ends an event at the blank line and splits data at each newline. Dump's output (indent -1)
// has no line breaks, so each payload stays one data line.
std::string Frame(const char* event, const std::string& data) {
    return std::string("event: ") + event + "\ndata: " + data + "\n\n";
}

}  // namespace

std::string FixEventJson(const LiveFix& fix) { return Dump(FixObject(fix)); }

// The index places the point in the page's track, so a point sent after a snapshot follows the
// snapshot's last one.
std::string PointEventJson(const LivePoint& point, size_t index) {
    return Dump({{"index", index}, {"point", PointArray(point)}});
}

std::string MotionEventJson(const LiveMotion& m, uint64_t ageMs) {
    return Dump({{"valid", m.valid},
                 {"lat", Number(m.latitude)},
                 {"lon", Number(m.longitude)},
                 {"speedKmh", Number(m.speedKmh)},
                 {"course", m.course ? Number(*m.course) : Json(nullptr)},
                 {"ageMs", ageMs}});
}

// Alerts, route, warnings and marks arrive as JSON text. Each is parsed back so it nests as JSON
// rather than as a quoted string.
std::string SnapshotEventJson(const std::optional<LiveFix>& fix, const std::vector<LivePoint>& points,
                              const PageSettings& settings, std::string_view alertsJson,
                              std::string_view routeJson, std::string_view warningsJson,
                              std::string_view marksJson) {
    Json track = Json::array();
    for (const LivePoint& p : points) track.push_back(PointArray(p));
    Json page = {{"tileUrl", settings.tileUrl},
                 {"attribution", settings.attribution},
                 {"maxZoom", settings.maxZoom},
                 {"datum", settings.datum},
                 {"map", settings.map},
                 {"night", settings.night.empty() ? "off" : settings.night}};
    // With exceptions off, text that does not parse gives a discarded value. That value fails
    // is_array and is_object below, so the field falls back to [] or null instead of the snapshot
    // failing.
    Json alerts = Json::parse(alertsJson, nullptr, false);
    Json route = Json::parse(routeJson, nullptr, false);
    Json warnings = Json::parse(warningsJson, nullptr, false);
    Json marks = Json::parse(marksJson, nullptr, false);
    return Dump({{"fix", fix ? FixObject(*fix) : Json(nullptr)},
                 {"track", track},
                 {"settings", page},
                 {"alerts", alerts.is_array() ? alerts : Json::array()},
                 {"route", route.is_object() ? route : Json(nullptr)},
                 {"warnings", warnings.is_object() ? warnings : Json(nullptr)},
                 {"marks", marks.is_array() ? marks : Json::array()}});
}

void LiveFeed::SetPageSettings(const PageSettings& settings) {
    std::lock_guard lock(mutex_);
    settings_ = settings;
}

std::optional<LiveFix> LiveFeed::LastFix() const {
    std::lock_guard lock(mutex_);
    return fix_;
}

// Only the version changes per fix, and streams test it for inequality. Ten fixes published while
// a stream is busy still send just the newest one.
void LiveFeed::PublishFix(const LiveFix& fix) {
    std::lock_guard lock(mutex_);
    fix_ = fix;
    ++fixVersion_;
    changed_.notify_all();
}

void LiveFeed::PublishMotion(const LiveMotion& motion) {
    std::lock_guard lock(mutex_);
    motion_ = motion;
    ++motionVersion_;
    changed_.notify_all();
}

// Points have no version. A stream's pointsSent_ index against points_.size() tells which are
// still owed, so none is skipped.
void LiveFeed::AddPoint(const LivePoint& point) {
    std::lock_guard lock(mutex_);
    points_.push_back(point);
    changed_.notify_all();
}

// Clearing the marks' kept list leaves their published count alone. Streams never see that count
// go backwards. Bumping recording_ makes every stream's next call a fresh snapshot.
void LiveFeed::BeginRecording() {
    std::lock_guard lock(mutex_);
    points_.clear();
    marks_.kept.clear();
    ++recording_;
    changed_.notify_all();
}

// Unlike PublishWarnings, the version is bumped even when the text is unchanged, so the route is
// always sent again.
void LiveFeed::PublishRoute(std::string statusJson) {
    std::lock_guard lock(mutex_);
    route_ = std::move(statusJson);
    ++routeVersion_;
    changed_.notify_all();
}

void LiveFeed::PublishWarnings(std::string statusJson) {
    std::lock_guard lock(mutex_);
    if (statusJson == warnings_) return;  // most fixes change nothing ahead: the pages are not told again
    warnings_ = std::move(statusJson);
    ++warningsVersion_;
    changed_.notify_all();
}

void LiveFeed::PublishMark(std::string markJson) {
    std::lock_guard lock(mutex_);
    marks_.Add(std::move(markJson));
    changed_.notify_all();
}

void LiveFeed::PublishAlert(std::string alertJson) {
    std::lock_guard lock(mutex_);
    alerts_.Add(std::move(alertJson));
    changed_.notify_all();
}

// `published` counts every message ever added, while `kept` holds only the last `most`. So kept[0]
// is message number published - kept.size() + 1.
void LiveFeed::Told::Add(std::string json) {
    kept.push_back(std::move(json));
    if (kept.size() > most) kept.pop_front();
    ++published;
}

std::string LiveFeed::Told::List() const {
    std::string list = "[";
    // A comma goes before each entry except the first, when the list is still just "[".
    for (const std::string& one : kept) list += (list.size() > 1 ? "," : "") + one;
    return list + "]";
}

// Example with most 50 and 60 published: kept holds messages 11 to 60. A stream with sent 5 gets
// behind = min(55, 50) = 50 and sent = 11, and is handed kept[0], message 11. Messages 6 to 10 are
// passed over. When kept is empty (marks after a new recording), behind is 0, so sent catches up
// and nothing is returned.
std::optional<std::string> LiveFeed::Told::Next(uint64_t& sent) const {
    uint64_t behind = std::min<uint64_t>(published - sent, kept.size());
    if (behind == 0) {
        sent = published;
        return std::nullopt;
    }
    sent = published - behind + 1;
    return kept[kept.size() - behind];
}

// The count drops in ~Stream. A Stream keeps a reference to the feed, so the feed must outlive
// every stream it opened.
std::unique_ptr<LiveFeed::Stream> LiveFeed::Open() {
    std::lock_guard lock(mutex_);
    if (closing_ || streams_ >= kMaxStreams) return nullptr;
    ++streams_;
    return std::unique_ptr<Stream>(new Stream(*this));
}

// Waiting streams wake, see closing_ and return nothing. Open refuses new streams until Reopen.
void LiveFeed::Close() {
    std::lock_guard lock(mutex_);
    closing_ = true;
    changed_.notify_all();
}

void LiveFeed::Reopen() {
    std::lock_guard lock(mutex_);
    closing_ = false;
}

// A counter rather than a flag: each stream compares against the value it saw before waiting, so
// one Wake reaches every stream waiting then.
void LiveFeed::Wake() {
    std::lock_guard lock(mutex_);
    ++wakes_;
    changed_.notify_all();
}

size_t LiveFeed::openStreams() const {
    std::lock_guard lock(mutex_);
    return streams_;
}

LiveFeed::Stream::~Stream() {
    std::lock_guard lock(feed_.mutex_);
    --feed_.streams_;
}

std::optional<std::string> LiveFeed::Stream::Next(uint64_t keepAliveMs) {
    std::unique_lock lock(feed_.mutex_);
    auto news = [&] {
        // True when any counter differs, or when points remain past pointsSent_. This is also what
        // decides whether the stream waits at all.
        return !snapshotSent_ || recording_ != feed_.recording_ || pointsSent_ < feed_.points_.size() ||
               fixSent_ != feed_.fixVersion_ || motionSent_ != feed_.motionVersion_ ||
               routeSent_ != feed_.routeVersion_ || alertsSent_ != feed_.alerts_.published ||
               warningsSent_ != feed_.warningsVersion_ || marksSent_ != feed_.marks_.published;
    };
    // Taken before the wait, so a Wake during the wait counts and one from before does not.
    uint64_t wakes = feed_.wakes_;
    // Whether it ends by news, wake or timeout, the checks below pick what to send. Nothing new
    // falls through to a beat.
    feed_.changed_.wait_for(lock, std::chrono::milliseconds(keepAliveMs),
                            [&] { return feed_.closing_ || news() || feed_.wakes_ != wakes; });
    // Closing is checked before any pending news, so a closing feed sends nothing more.
    if (feed_.closing_) return std::nullopt;
    if (!snapshotSent_ || recording_ != feed_.recording_) {
        // First everything so far: a page opened mid-drive (or at a new recording) shows the whole track.
        snapshotSent_ = true;
        recording_ = feed_.recording_;
        // Every counter is brought level with what the snapshot contains. None of it is sent again
        // as a single event.
        pointsSent_ = feed_.points_.size();
        fixSent_ = feed_.fixVersion_;
        motionSent_ = feed_.motionVersion_;  // the snapshot's fix is newer news than a motion before it
        std::optional<LiveFix> fix = feed_.fix_;
        // Copied while locked; the snapshot JSON is built after unlocking.
        std::vector<LivePoint> points(feed_.points_.begin(), feed_.points_.end());
        PageSettings settings = feed_.settings_;
        routeSent_ = feed_.routeVersion_;  // the route and the alarms so far go with it
        alertsSent_ = feed_.alerts_.published;
        warningsSent_ = feed_.warningsVersion_;
        marksSent_ = feed_.marks_.published;
        std::string route = feed_.route_, warnings = feed_.warnings_;
        std::string alerts = feed_.alerts_.List(), marks = feed_.marks_.List();
        lock.unlock();
        return Frame("snapshot", SnapshotEventJson(fix, points, settings, alerts, route, warnings, marks));
    }
    if (alertsSent_ != feed_.alerts_.published) {
        // Next can find nothing kept. The stream then falls through to the next kind of news
        // rather than stopping.
        if (std::optional<std::string> alert = feed_.alerts_.Next(alertsSent_)) {
            lock.unlock();
            return Frame("alert", *alert);
        }
    }
    if (marksSent_ != feed_.marks_.published) {
        if (std::optional<std::string> mark = feed_.marks_.Next(marksSent_)) {
            lock.unlock();
            return Frame("mark", *mark);
        }
    }
    if (warningsSent_ != feed_.warningsVersion_) {
        // Only the newest warnings text is sent, however many versions came between.
        warningsSent_ = feed_.warningsVersion_;
        std::string warnings = feed_.warnings_;
        lock.unlock();
        return Frame("warnings", warnings);
    }
    if (routeSent_ != feed_.routeVersion_) {
        routeSent_ = feed_.routeVersion_;
        std::string route = feed_.route_;
        lock.unlock();
        return Frame("route", route);
    }
    // pointsSent_ exceeds points_.size() only after BeginRecording clears them. That call also
    // bumps recording_, so the snapshot branch handles it first.
    if (pointsSent_ < feed_.points_.size()) {
        // Every point, one at a time, before the newest fix.
        size_t index = pointsSent_++;
        LivePoint point = feed_.points_[index];
        lock.unlock();
        return Frame("point", PointEventJson(point, index));
    }
    if (motionSent_ != feed_.motionVersion_) {
        // Before the cycle's fix: the vehicle waits for nothing. Its age is taken as it goes out.
        motionSent_ = feed_.motionVersion_;
        // motionVersion_ changes only in PublishMotion, and the snapshot levels the counters. So
        // by here motion_ holds a value; the same holds for fix_ below.
        LiveMotion motion = *feed_.motion_;
        uint64_t now = feed_.clock_.NowMs();
        lock.unlock();
        // A read time later than now gives age 0 rather than wrapping. With now 1000 and readAtMs
        // 1200, the age is 0, not a huge unsigned number.
        return Frame("motion", MotionEventJson(motion, now > motion.readAtMs ? now - motion.readAtMs : 0));
    }
    if (fixSent_ != feed_.fixVersion_) {
        fixSent_ = feed_.fixVersion_;  // fixes in between are passed over: the newest wins
        LiveFix fix = *feed_.fix_;
        lock.unlock();
        return Frame("fix", FixEventJson(fix));
    }
    // A beat, which a page sees (a comment it would not): it tells a quiet receiver from a lost computer.
    return Frame("beat", "{}");
}

}  // namespace qv
