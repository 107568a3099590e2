#pragma once
// What the map page is told, live: each fix the cycle acts on and each new
// track point, as Server-Sent Events in JSON. The cycle publishes and never
// waits; each page's stream takes what is new when it can. A slow page loses
// fixes in between (the newest wins) but never a track point.
#include <condition_variable>
#include <deque>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/timing.h"
#include "track/drive_figures.h"
#include "web/page_settings.h"

namespace qv {

// One fix as the panel shows it and the page needs it.
struct LiveFix {
    uint64_t seq = 0;  // which fix: the same fix told again (a button pressed) keeps its number
    int64_t at = 0;    // when the cycle acted on it, ms since 1970 (UTC)
    std::map<std::string, std::string> texts;  // the panel's labels by name ("lblTime"), exactly as shown
    double latitude = 0, longitude = 0;        // WGS-84, degrees
    double speedKmh = 0, course = 0, altitude = 0, pdop = -1;
    bool valid = false;  // a valid fix; a void one is "weak"
    int receiverState = -1;
    std::string receiverHint;
    bool recording = false;
    size_t points = 0;
    std::optional<DriveFigures> trip;  // the recording's figures so far; none while nothing is recorded
    bool locked = true, northUp = true, threeD = false;
    int32_t eyeHigh = 0;
    std::string earth;  // Google Earth's state: "ready", "waiting", "lost", "hung" or "none"
};

// Each fix as soon as its sentence is whole, for the page's vehicle: a page learns how old it is when told
// (the steady clock's ms since its last byte was read), never a time of this computer's it would have to trust.
struct LiveMotion {
    bool valid = false;
    double latitude = 0, longitude = 0;  // WGS-84, degrees
    double speedKmh = 0;
    std::optional<double> course;        // degrees, none where the receiver gave none
    uint64_t readAtMs = 0;               // the steady clock when its last byte was read
};

struct LivePoint {
    double longitude = 0, latitude = 0, altitude = 0;
};

// The events' data, one JSON object each. Numbers that are not finite are written as null.
std::string FixEventJson(const LiveFix& fix);
std::string PointEventJson(const LivePoint& point, size_t index);
std::string MotionEventJson(const LiveMotion& motion, uint64_t ageMs);
std::string SnapshotEventJson(const std::optional<LiveFix>& fix, const std::vector<LivePoint>& points,
                              const PageSettings& settings, std::string_view alertsJson = "[]",
                              std::string_view routeJson = "null", std::string_view warningsJson = "null",
                              std::string_view marksJson = "[]");

class LiveFeed {
public:
    static constexpr size_t kMaxStreams = 16;

    // `clock` (the system's when none) tells the motions' ages; it outlives the feed.
    explicit LiveFeed(const SteadyClock* clock = nullptr) : clock_(clock ? *clock : systemClock_) {}

    // The tiles and datum the page is told in every snapshot.
    void SetPageSettings(const PageSettings& settings);
    // The newest fix published, if any: a button pressed tells it again with the new view.
    std::optional<LiveFix> LastFix() const;

    // From the cycle: never blocks on a page.
    void PublishFix(const LiveFix& fix);
    // Each RMC as it comes, between the cycle's fixes: a page that is behind gets the newest.
    void PublishMotion(const LiveMotion& motion);
    void AddPoint(const LivePoint& point);
    void BeginRecording();  // a new recording: the track drawn so far goes
    // The route followed (RouteStatusJson; "null" for none): the newest wins, as for fixes.
    void PublishRoute(std::string statusJson);
    // An alarm (AlertJson): every page told each one once, as it comes; a page opened later gets the last
    // kAlertsKept as a list, to read and not to sound.
    void PublishAlert(std::string alertJson);
    static constexpr size_t kAlertsKept = 50;
    // What lies ahead (WarningStatusJson): the newest wins.
    void PublishWarnings(std::string statusJson);
    // A mark pressed ({"at", "lon", "lat", "kind"}): told once as it comes; a page opened later gets this
    // recording's marks in its snapshot.
    void PublishMark(std::string markJson);
    static constexpr size_t kMarksKept = 500;

    // A page's stream. Open it, then Next() until it answers nothing.
    class Stream {
    public:
        ~Stream();
        Stream(const Stream&) = delete;
        Stream& operator=(const Stream&) = delete;
        // The next message in SSE framing ("event: …\ndata: …\n\n"), a "beat" after `beatMs` without news
        // or at once when woken; nothing once the feed is closing.
        std::optional<std::string> Next(uint64_t beatMs);

    private:
        friend class LiveFeed;
        explicit Stream(LiveFeed& feed) : feed_(feed) {}
        LiveFeed& feed_;
        bool snapshotSent_ = false;
        uint64_t recording_ = 0;  // which recording its points belong to
        size_t pointsSent_ = 0;
        uint64_t fixSent_ = 0;
        uint64_t motionSent_ = 0;
        uint64_t routeSent_ = 0;
        uint64_t alertsSent_ = 0;  // the number of alerts published when it last told one
        uint64_t warningsSent_ = 0;
        uint64_t marksSent_ = 0;
    };
    // Nothing when kMaxStreams are open already.
    std::unique_ptr<Stream> Open();
    // Ends every stream's wait: the program is closing, or the server stops.
    void Close();
    // Streams may be opened again: the server starts anew.
    void Reopen();
    // Every waiting stream gives a beat now: its server looks at who it serves (a device removed).
    void Wake();
    size_t openStreams() const;

private:
    SystemSteadyClock systemClock_;
    const SteadyClock& clock_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<LiveMotion> motion_;
    uint64_t motionVersion_ = 0;
    std::optional<LiveFix> fix_;
    PageSettings settings_;
    uint64_t fixVersion_ = 0;
    std::deque<LivePoint> points_;  // grows a block at a time: a long recording never doubles its memory at once
    uint64_t recording_ = 1;
    std::string route_ = "null";
    uint64_t routeVersion_ = 1;
    // Messages each told once as they come; the last `most` kept for a page opened later.
    struct Told {
        explicit Told(size_t most) : most(most) {}
        void Add(std::string json);
        std::string List() const;  // "[…]", oldest first
        // The next after what a stream has told (`sent` counts those published then); those it could not keep up
        // with are passed over. Nothing when none is kept (a new recording's marks).
        std::optional<std::string> Next(uint64_t& sent) const;
        size_t most;
        std::deque<std::string> kept;
        uint64_t published = 0;
    };
    Told alerts_{kAlertsKept};
    std::string warnings_ = "null";
    uint64_t warningsVersion_ = 1;
    Told marks_{kMarksKept};  // this recording's
    size_t streams_ = 0;
    uint64_t wakes_ = 0;
    bool closing_ = false;
};

}  // namespace qv
