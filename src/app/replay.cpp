/*
 * Runs receiver text through the program's fix cycle offline and writes, as journal lines, what
 * the cycle sends to Google Earth, the map, the marker and the track. LogPort hands the cycle a
 * fixed number of bytes per tick. The journal classes implement the Earth, map, marker, window and
 * file interfaces and record each outward call through TickJournal, which puts a "tick N" line
 * before each tick's first event. Replay's clock is fixed at the raw log's start time or the first
 * valid fix's time, so the saved track depends only on the log. Replay calls UpdateFromGps once
 * per tick until the text is used up, then writes the KML and GPX when recording.
 */
#include "app/replay.h"

#include <chrono>
#include <cstdio>
#include <deque>
#include <map>

#include "base/number_text.h"
#include "gps/gps_fix.h"
#include "app/fix_cycle.h"
#include "gps/nmea.h"
#include "track/track_recorder.h"
#include "ui/recording_panel.h"

namespace qv {
namespace {

using Journal = std::function<void(std::string_view)>;

// Writes "tick N" before the first event of each tick.
class TickJournal {
public:
    // Only a reference to the journal function is kept, so that function must outlive this object.
    explicit TickJournal(const Journal& out) : out_(out) {}
    void StartTick(size_t n) {
        tick_ = n;
        announced_ = false;
    }
    // A tick with no events writes nothing at all. StartTick(3) followed by two events gives "tick
    // 3" and then the two event lines.
    void Event(const std::string& line) {
        if (!announced_) {
            out_("tick " + std::to_string(tick_));
            announced_ = true;
        }
        out_(line);
    }

private:
    const Journal& out_;
    size_t tick_ = 0;
    bool announced_ = false;
};

// Formats every number in the journal through ShortestDoubleText.
std::string N(double v) { return ShortestDoubleText(v); }

class JournalEarth final : public EarthControl {
public:
    explicit JournalEarth(TickJournal& j) : journal_(j) {}
    // No camera exists offline, so callers always get a null view.
    std::unique_ptr<EarthCamera> CurrentView(bool terrain) override {
        journal_.Event(std::string("earth currentView ") + (terrain ? "1" : "0"));
        return nullptr;
    }
    bool SetView(EarthCamera&, bool terrain, double speed) override {
        journal_.Event(std::string("earth setView ") + (terrain ? "1" : "0") + " " + N(speed));
        return true;
    }
    bool SetViewParams(double lat, double lon, double range, double tilt, double azimuth, bool terrain,
                       double speed) override {
        journal_.Event("earth setViewParams " + N(lat) + " " + N(lon) + " " + N(range) + " " + N(tilt) + " " +
                       N(azimuth) + " " + (terrain ? "1" : "0") + " " + N(speed));
        return true;
    }
    bool OpenFile(const std::string& path) override {
        journal_.Event("earth OpenFile " + path);
        return true;
    }

private:
    TickJournal& journal_;
};

// The track shown on the map: journalled as Google Earth's OpenFile.
class JournalMap final : public TrackMap {
public:
    explicit JournalMap(TickJournal& j) : journal_(j) {}
    bool ShowTrackFile(const std::string& path) override {
        journal_.Event("earth OpenFile " + path);
        return true;
    }

private:
    TickJournal& journal_;
};

class JournalApp final : public EarthApp {
public:
    std::optional<int32_t> GetMainHwnd() override { return 1; }
    std::optional<int32_t> GetRenderHwnd() override { return 2; }
    EarthOutcome IsInitialized() override { return EarthOutcome::ok; }
    // The replay's camera and files go through the control.
    std::unique_ptr<EarthCamera> GetCamera(bool) override { return nullptr; }
    bool SetCamera(EarthCamera&, double) override { return false; }
    bool SetCameraParams(double, double, double, int32_t, double, double, double, double) override { return false; }
    bool OpenKmlFile(const std::string&, bool) override { return false; }
};

class JournalMarker final : public VehicleMarker {
public:
    explicit JournalMarker(TickJournal& j) : journal_(j) {}
    // Only stores the azimuth. The marker's journal line appears when SetNorth is called, with the
    // last azimuth stored.
    void SetAzimuth(double degrees) override { azimuth_ = degrees; }
    void SetNorth(bool north) override {
        journal_.Event("marker " + N(azimuth_) + (north ? " north-up" : " heading-up"));
    }
    int32_t Handle() override { return 3; }
    void MoveTo(int32_t, int32_t) override {}
    void Show() override {}
    void ShowCar(bool) override {}

private:
    TickJournal& journal_;
    double azimuth_ = 0;
};

// No windows offline: the map window cannot be measured, so the marker never moves.
class NoWindows final : public WindowApi {
public:
    bool SetTopMost(int32_t, bool) override { return true; }
    std::string GetWindowTitle(int32_t) override { return {}; }
    std::optional<PixelRect> GetWindowRect(int32_t) override { return std::nullopt; }
    std::optional<PixelRect> GetClientRect(int32_t) override { return std::nullopt; }
    float TwipsPerPixelX() override { return 15; }
    float TwipsPerPixelY() override { return 15; }
    void SetCapture(int32_t) override {}
    void ReleaseCapture() override {}
    bool ClientToScreen(int32_t, int32_t&, int32_t&) override { return false; }
    int32_t WindowFromPoint(int32_t, int32_t) override { return 0; }
};

// The log, N bytes at a time.
class LogPort final : public ReceiverInput {
public:
    // A zero byte count becomes 1, so each read moves forward and done() is reached.
    LogPort(const std::string& text, size_t perTick) : text_(text), perTick_(perTick ? perTick : 1) {}
    std::optional<std::string> ReadReceiver() override {
        // The last chunk may be shorter. 1000 bytes at 480 per tick give chunks of 480, 480 and
        // 40, which is three ticks.
        std::string chunk = text_.substr(at_, perTick_);
        at_ += chunk.size();
        return chunk;
    }
    bool done() const { return at_ >= text_.size(); }
    size_t at() const { return at_; }

private:
    // Holds a reference: the text passed to Replay must outlive the port.
    const std::string& text_;
    size_t perTick_;
    size_t at_ = 0;
};

// The temporary file is not written offline; the saved track is.
class ReplayFiles final : public TrackFiles {
public:
    bool WriteTrack(const std::string& path, std::string_view head, std::string_view tail) override {
        return disk_.WriteTrack(path, head, tail);
    }
    // Reports success without writing anything.
    bool WriteTemporary(const std::string&, std::string_view, std::string_view) override { return true; }

private:
    DiskTrackFiles disk_;
};

// The local date and time of the log's first valid fix, or the first day of 2000 without one: the
// recording is named and dated by the log, so one log always gives the same track, byte for byte.
LocalDateTime FirstFixTime(const std::string& text, const AppSettings& settings) {
    TalkerList talkers = ParseTalkers(settings.GpsTalkers);
    GpsFix fix;
    // Each line is taken up to '\n'. Setting at past the end of the text ends the loop after a
    // last line that has no line end.
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end;
        std::string_view line(text.data() + at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // ParseNmea also updates fix. Only lines for which it returns 1 are read for a time.
        if (ParseNmea(line, settings.TimeZone, fix, talkers).result != 1) continue;
        std::vector<std::string_view> fields;
        // Splits on every comma, and the last field runs to the end of the line. "$GPRMC,123519,A"
        // gives three fields.
        for (size_t from = 0;;) {
            size_t comma = line.find(',', from);
            fields.push_back(line.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from));
            if (comma == std::string_view::npos) break;
            from = comma + 1;
        }
        // A field of digits as a number; -1 for anything else.
        auto number = [](std::string_view digits) {
            int n = 0;
            for (char c : digits) {
                // Stops before n can grow past the int's range. An empty field counts as 0.
                if (c < '0' || c > '9' || n > 100000) return -1;
                n = n * 10 + (c - '0');
            }
            return n;
        };
        std::string_view time = fields[1], date = fields.size() > 9 ? fields[9] : std::string_view();
        int day = 1, month = 1, year = 2000;
        // The date is used only when it is six digits. Otherwise the first day of 2000 stands.
        if (date.size() == 6 && number(date) >= 0) {
            day = number(date.substr(0, 2));
            month = number(date.substr(2, 2));
            int yy = number(date.substr(4, 2));
            // "081226" gives day 8, month 12 and year 2026. A two-digit year of 95 gives 1995.
            year = yy < 80 ? 2000 + yy : 1900 + yy;  // NMEA's two-digit years
        }
        using namespace std::chrono;
        year_month_day ymd{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                           std::chrono::day(static_cast<unsigned>(day))};
        // A date that does not exist, such as month 13, falls back to the first day of 2000.
        if (!ymd.ok()) ymd = std::chrono::year(2000) / 1 / 1;
        // The time-zone hours are added to the UTC time. 23:30:00 UTC with TimeZone 8 becomes
        // 07:30:00 on the next day, which floor<days> then splits into a date and a time of day.
        sys_seconds utc = sys_days(ymd) + hours(number(time.substr(0, 2))) + minutes(number(time.substr(2, 2))) +
                          seconds(number(time.substr(4, 2))) + hours(settings.TimeZone);
        sys_days local = floor<days>(utc);
        year_month_day d(local);
        hh_mm_ss clock(utc - local);
        return {static_cast<int>(d.year()), static_cast<int>(static_cast<unsigned>(d.month())),
                static_cast<int>(static_cast<unsigned>(d.day())), static_cast<int>(clock.hours().count()),
                static_cast<int>(clock.minutes().count()), static_cast<int>(clock.seconds().count())};
    }
    // A log with no line that parses returns a default LocalDateTime.
    return {};
}

// The replay's clock stands at the log's first fix.
class FixedClock final : public LocalClock {
public:
    explicit FixedClock(LocalDateTime t) : t_(t) {}
    // The year is padded to four digits, month and day are not padded, and hours, minutes and
    // seconds are padded to two digits each.
    std::string GeneralDateNow() const override {
        char text[32];
        std::snprintf(text, sizeof text, "%04d/%d/%d %02d:%02d:%02d", t_.year, t_.month, t_.day, t_.hour, t_.minute,
                      t_.second);
        return text;
    }
    std::string TimeOfDayNow() const override {
        char text[16];
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", t_.hour, t_.minute, t_.second);
        return text;
    }
    // Every call returns the same moment, so all names and timestamps in the recording agree.
    LocalDateTime Now() const override { return t_; }

private:
    LocalDateTime t_;
};

}  // namespace

// Reads only the first line, which must start with the prefix. The six date and time numbers and
// the two filter coordinates must all convert, or there is no head. %n marks where the text after
// the coordinates and their following spaces begins.
std::optional<RawLogHead> ReadRawLogHead(std::string_view log) {
    // "# Quorvane raw log: started 2026-12-08 12:00:00 filter 114.05,22.5 high=12 …"
    constexpr std::string_view kHead = "# Quorvane raw log: started ";
    if (!log.starts_with(kHead)) return std::nullopt;
    // With no '\n', the find returns npos and the substring runs to the end of the log.
    std::string_view line = log.substr(kHead.size(), log.find('\n') - kHead.size());
    if (line.ends_with('\r')) line.remove_suffix(1);
    RawLogHead head;
    int n = 0;
    if (std::sscanf(std::string(line).c_str(), "%d-%d-%d %d:%d:%d filter %lf,%lf %n", &head.start.year,
                    &head.start.month, &head.start.day, &head.start.hour, &head.start.minute, &head.start.second,
                    &head.filterLongitude, &head.filterLatitude, &n) < 8)
        return std::nullopt;
    // The state is whatever follows the filter coordinates, kept as text for ApplyFixStateText.
    head.state = std::string(line.substr(static_cast<size_t>(n)));
    return head;
}

// Each line is taken with its '\n', so kept lines keep their exact bytes and line ends. A '#' line
// is dropped together with its line end.
std::string ReceiverText(std::string_view log) {
    std::string text;
    text.reserve(log.size());
    size_t at = 0;
    while (at < log.size()) {
        size_t end = log.find('\n', at);
        end = end == std::string_view::npos ? log.size() : end + 1;
        std::string_view line = log.substr(at, end - at);
        if (line.empty() || line.front() != '#') text.append(line);
        at = end;
    }
    return text;
}

// The journal and progress functions are called on the caller's thread from within this call.
ReplayResult Replay(const std::string& text, const ReplayOptions& options, const Journal& journal,
                    const std::function<void(double)>& progress) {
    TickJournal ticks(journal);
    AppSettings settings = options.settings;
    GpsFix fix;
    fix.GPSState = 0;  // the link is open from the start
    fix.Pdop = -1;
    LogPort port(text, options.bytesPerTick);
    // As the panel starts: only the red picture shows; only changes are journaled.
    RecordingPanel panel([&](const std::string& event) { ticks.Event(event); }, true);
    // A raw log starts where the program was when the recording began.
    FixedClock clock(options.head ? options.head->start : FirstFixTime(text, settings));
    // Puts the decoder state saved in the raw log into fix before the first tick.
    if (options.head) ApplyFixStateText(options.head->state, fix);
    EarthLink earth;
    earth.app = std::make_unique<JournalApp>();
    earth.control = std::make_unique<JournalEarth>(ticks);
    // Earth is ready and has a map window from the first tick, and nothing in the replay changes
    // this.
    earth.ready = true;
    earth.bGotMapWnd = true;
    PanelState view;
    // Map lock and north-up stay set for the whole replay, since nothing here changes them.
    view.bLockMap = true;
    view.bNorthUp = true;
    ReplayFiles files;
    JournalMap map(ticks);
    TrackRecorder track(settings, map, files, clock);
    ReplayResult result;
    // Counts each point the recorder adds and journals it under the current tick.
    track.SetPointObserver([&](std::string_view line) {
        ++result.trackPoints;
        ticks.Event("track " + std::string(line));
    });
    JournalMarker marker(ticks);
    NoWindows windows;
    // The cycle keeps references to all of these locals, which live until the loop below ends.
    FixCycle cycle(settings, fix, port, panel, clock, earth, view, track, marker, windows);
    if (options.record) {
        // Recording is switched on before the first tick, so the log's first fixes can already be
        // recorded.
        track.OnTrackSwitch(true, view.bRecordTrack);
        track.SetKmlFile(options.kmlFile);
    }
    // The point filter resumes from the position saved in the raw log.
    if (options.head) track.SetFilter(options.head->filterLongitude, options.head->filterLatitude);
    while (!port.done()) {
        // Tick numbers start at 1, and each tick reads one chunk. An empty text gives zero ticks
        // and an empty journal.
        ticks.StartTick(++result.ticks);
        cycle.UpdateFromGps();
        // Progress is reported every 4096 ticks as the share of bytes read. At 480 bytes per tick
        // that is every 1,966,080 bytes.
        if (progress && result.ticks % 4096 == 0) progress(static_cast<double>(port.at()) / text.size());
    }
    // Files are saved only when recording and when a path is given. Otherwise the saved flags stay
    // false.
    if (options.record && !options.kmlFile.empty())
        result.kmlSaved = files.WriteTrack(options.kmlFile, track.document().head(), track.document().tail());
    if (options.record && !options.gpxFile.empty())
        result.gpxSaved = files.WriteTrack(options.gpxFile, track.gpx().head(), track.gpx().tail());
    return result;
}

}  // namespace qv
