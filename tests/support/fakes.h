#pragma once
// Hand-written fakes of the platform interfaces. Each records what was asked
// of it in a shared event list, so tests can check the order of calls.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <cstdio>
#include <deque>
#include <functional>
#include <map>

#include "base/message_pump.h"
#include "base/run_log.h"
#include "gps/port_search.h"
#include "gps/receiver_link.h"
#include "gps/serial_port.h"
#include "track/track_recorder.h"
#include "ui/panel_view.h"
#include "ui/recording_panel.h"
#include "base/timing.h"
#include "earth/earth.h"
#include "earth/window_api.h"
#include "earth/vehicle_marker.h"

namespace qv::test {

using Events = std::vector<std::string>;

// The three answers are separate fields, so a test that changes one does not change the others.
class FakeClock final : public LocalClock {
public:
    std::string GeneralDateNow() const override { return stamp; }
    std::string TimeOfDayNow() const override { return timeOfDay; }
    LocalDateTime Now() const override { return now; }
    LocalDateTime now{2026, 3, 7, 9, 5, 3};
    std::string stamp = "2026/12/8 16:32:43";
    std::string timeOfDay = "16:32:43";
};

class FakeSteadyClock final : public SteadyClock {
public:
    // Time only moves when a test assigns now; nothing here advances it, not even FakeSleeper.
    uint64_t NowMs() const override { return now; }
    uint64_t now = 1000000;
};

class FakeSleeper final : public Sleeper {
public:
    explicit FakeSleeper(Events& events) : events_(events) {}
    // Logs the wait as "sleep <ms>" and returns at once, so no clock moves during a sleep.
    void Sleep(uint32_t ms) override { events_.push_back("sleep " + std::to_string(ms)); }

private:
    Events& events_;
};

class FakeWindowApi final : public WindowApi {
public:
    explicit FakeWindowApi(Events& events) : events_(events) {}
    // Logs every request and always reports success.
    bool SetTopMost(int32_t hwnd, bool onTop) override {
        events_.push_back("topmost " + std::to_string(hwnd) + (onTop ? " on" : " off"));
        return true;
    }
    std::string GetWindowTitle(int32_t hwnd) override {
        auto it = titles.find(hwnd);
        return it == titles.end() ? std::string() : it->second;
    }
    std::optional<PixelRect> GetWindowRect(int32_t hwnd) override {
        auto it = rects.find(hwnd);
        if (it == rects.end()) return std::nullopt;
        return it->second;
    }
    // Answers with a zero origin and the stored window's width and height; for a window from 100
    // to 900 across and 50 to 650 down that is 800 by 600.
    std::optional<PixelRect> GetClientRect(int32_t hwnd) override {
        auto it = rects.find(hwnd);
        if (it == rects.end()) return std::nullopt;
        return PixelRect{0, 0, it->second.right - it->second.left, it->second.bottom - it->second.top};
    }
    float TwipsPerPixelX() override { return twipsPerPixel; }
    float TwipsPerPixelY() override { return twipsPerPixel; }
    void SetCapture(int32_t hwnd) override { events_.push_back("capture " + std::to_string(hwnd)); }
    void ReleaseCapture() override { events_.push_back("release capture"); }
    // Shifts the point by the window's left and top edges; an unknown handle leaves x and y
    // unchanged and fails.
    bool ClientToScreen(int32_t hwnd, int32_t& x, int32_t& y) override {
        auto it = rects.find(hwnd);
        if (it == rects.end()) return false;
        x += it->second.left;
        y += it->second.top;
        return true;
    }
    // Walks rects in ascending handle order and returns the first handle whose rectangle holds the
    // point, skipping handle 0 and pointIgnored; left and top edges count as inside, right and
    // bottom do not, and 0 means no window.
    int32_t WindowFromPoint(int32_t x, int32_t y) override {
        for (auto& [h, r] : rects)  // the smallest window holding the point
            if (h != 0 && x >= r.left && x < r.right && y >= r.top && y < r.bottom && h != pointIgnored) return h;
        return 0;
    }
    int32_t pointIgnored = -1;
    std::map<int32_t, PixelRect> rects;
    std::map<int32_t, std::string> titles;
    float twipsPerPixel = 15;

private:
    Events& events_;
};

class FakeMarker final : public VehicleMarker {
public:
    explicit FakeMarker(Events& events) : events_(events) {}
    // Azimuth and north are only stored, not logged, so tests read these fields instead of the
    // event list.
    void SetAzimuth(double degrees) override { azimuth = degrees; }
    void SetNorth(bool n) override { north = n; }
    int32_t Handle() override { return 0x4040; }
    void MoveTo(int32_t left, int32_t top) override {
        events_.push_back("marker move " + std::to_string(left) + " " + std::to_string(top));
    }
    void Show() override { events_.push_back("marker show"); }
    void ShowCar(bool show) override { events_.push_back(show ? "marker ShowCar on" : "marker ShowCar off"); }
    double azimuth = 0;
    bool north = true;

private:
    Events& events_;
};

class FakeEarthApp final : public EarthApp {
public:
    explicit FakeEarthApp(Events& events) : events_(events) {}
    std::optional<int32_t> GetMainHwnd() override {
        events_.push_back("GetMainHwnd");
        return failMain ? std::nullopt : std::optional<int32_t>(mainHwnd);
    }
    std::optional<int32_t> GetRenderHwnd() override {
        events_.push_back("GetRenderHwnd");
        return failMap ? std::nullopt : std::optional<int32_t>(mapHwnd);
    }
    // With notReadyPolls at 2, the first two calls answer notReady and the third returns
    // initialized; every call is logged.
    EarthOutcome IsInitialized() override {
        events_.push_back("IsInitialized");
        if (notReadyPolls > 0) {
            --notReadyPolls;
            return EarthOutcome::notReady;
        }
        return initialized;
    }
    std::unique_ptr<EarthCamera> GetCamera(bool terrain) override;
    bool SetCamera(EarthCamera& camera, double speed) override;
    bool SetCameraParams(double lat, double lon, double alt, int32_t altMode, double range, double tilt,
                         double azimuth, double speed) override;
    bool OpenKmlFile(const std::string& path, bool suppress) override {
        events_.push_back("OpenKmlFile " + path + (suppress ? " 1" : " 0"));
        return true;
    }
    int32_t mainHwnd = 0x1010;
    int32_t mapHwnd = 0x2020;
    bool failMain = false;
    bool failMap = false;
    int notReadyPolls = 0;                        // this many polls answer "not ready" first
    EarthOutcome initialized = EarthOutcome::ok;  // then this

private:
    Events& events_;
};

class FakeEarthCamera final : public EarthCamera {
public:
    explicit FakeEarthCamera(Events& events) : events_(events) {}
    std::optional<double> Range() override {
        events_.push_back("camera.Range");
        return failRange ? std::nullopt : std::optional<double>(range);
    }
    // The logged value is cut to a whole number through long long, so 2500.7 logs as "2500"; with
    // refuseSet the call fails and range keeps its old value.
    bool SetRange(double metres) override {
        events_.push_back("camera.Range = " + std::to_string(static_cast<long long>(metres)));
        if (refuseSet) return false;
        range = metres;
        return true;
    }
    // Never fails, unlike Range, which answers nothing while failRange is set.
    std::optional<double> Tilt() override {
        events_.push_back("camera.Tilt");
        return tilt;
    }
    bool SetTilt(double degrees) override {
        events_.push_back("camera.Tilt = " + std::to_string(static_cast<long long>(degrees)));
        if (refuseSet) return false;
        tilt = degrees;
        return true;
    }
    double range = 10000;
    double tilt = 0;
    bool failRange = false;
    bool refuseSet = false;

private:
    Events& events_;
};

class FakeEarthControl final : public EarthControl {
public:
    explicit FakeEarthControl(Events& events) : events_(events) {}
    // Each call builds a new camera from the current cameraRange, cameraTilt and cameraFailsRange,
    // so changing those fields later does not affect cameras already handed out; noCamera makes it
    // return null.
    std::unique_ptr<EarthCamera> CurrentView(bool terrain) override {
        events_.push_back(std::string("currentView ") + (terrain ? "terrain" : "0"));
        if (noCamera) return nullptr;
        auto camera = std::make_unique<FakeEarthCamera>(events_);
        camera->range = cameraRange;
        camera->tilt = cameraTilt;
        camera->failRange = cameraFailsRange;
        return camera;
    }
    // The camera must be a FakeEarthCamera, since it is cast without a check to read its range and
    // tilt.
    bool SetView(EarthCamera& camera, bool terrain, double speed) override {
        auto& c = static_cast<FakeEarthCamera&>(camera);
        events_.push_back("setView range=" + Num(c.range) + " tilt=" + Num(c.tilt) + " terrain=" +
                          (terrain ? "1" : "0") + " speed=" + Num(speed));
        return !failCalls;
    }
    bool SetViewParams(double lat, double lon, double range, double tilt, double azimuth, bool terrain,
                       double speed) override {
        events_.push_back("fly " + Num(lat) + " " + Num(lon) + " " + Num(range) + " " + Num(tilt) + " " +
                          Num(azimuth) + " " + (terrain ? "1" : "0") + " " + Num(speed));
        return !failCalls;
    }
    bool OpenFile(const std::string& path) override {
        events_.push_back("OpenFile " + path);
        return !failCalls;
    }
    // Formats with up to ten significant digits, so 10000 gives "10000", 0.5 gives "0.5" and one
    // third gives "0.3333333333".
    static std::string Num(double v) {
        char b[64];
        std::snprintf(b, sizeof b, "%.10g", v);
        return b;
    }
    double cameraRange = 10000;
    double cameraTilt = 0;
    bool cameraFailsRange = false;
    bool noCamera = false;
    bool failCalls = false;

private:
    Events& events_;
};

// Unlike FakeEarthControl::CurrentView, the new camera keeps FakeEarthCamera's own defaults, with
// nothing copied from fields here.
inline std::unique_ptr<EarthCamera> FakeEarthApp::GetCamera(bool terrain) {
    events_.push_back(std::string("GetCamera ") + (terrain ? "1" : "0"));
    return std::make_unique<FakeEarthCamera>(events_);
}
// The camera must be a FakeEarthCamera; the call is logged and always succeeds.
inline bool FakeEarthApp::SetCamera(EarthCamera& camera, double speed) {
    auto& c = static_cast<FakeEarthCamera&>(camera);
    events_.push_back("SetCamera range=" + FakeEarthControl::Num(c.range) + " tilt=" + FakeEarthControl::Num(c.tilt) +
                      " speed=" + FakeEarthControl::Num(speed));
    return true;
}
inline bool FakeEarthApp::SetCameraParams(double lat, double lon, double alt, int32_t altMode, double range,
                                          double tilt, double azimuth, double speed) {
    using N = FakeEarthControl;
    events_.push_back("SetCameraParams " + N::Num(lat) + " " + N::Num(lon) + " " + N::Num(alt) + " " +
                      std::to_string(altMode) + " " + N::Num(range) + " " + N::Num(tilt) + " " + N::Num(azimuth) +
                      " " + N::Num(speed));
    return true;
}

// One attempt to reach the fake Google Earth, answering as scripted.
class FakeEarthConnection final : public EarthConnection {
public:
    // The lost and stuck flags are shared with the connector that made this connection, so a test
    // flips them through that connector while this object holds them.
    FakeEarthConnection(Events& events, int pendingPolls, bool appMissing, bool controlMissing, ControlMembers knows,
                        int32_t failure, std::shared_ptr<bool> lost, std::shared_ptr<bool> stuck)
        : events_(events),
          pendingPolls_(pendingPolls),
          appMissing_(appMissing),
          controlMissing_(controlMissing),
          knows_(knows),
          failure_(failure),
          lost_(std::move(lost)),
          stuck_(std::move(stuck)) {}
    // With pendingPolls 2 the answers run pending, pending, then connected, or failed when
    // appMissing is set; each call after that repeats the final answer.
    State Poll() override {
        if (pendingPolls_ < 0) return State::pending;  // never answers
        if (pendingPolls_ > 0) {
            --pendingPolls_;
            return State::pending;
        }
        return appMissing_ ? State::failed : State::connected;
    }
    int32_t FailureCode() override { return failure_; }
    // Polls once more, so a call made while the attempt is pending uses up one pending poll and
    // returns null; lastApp keeps a raw pointer to the app, valid only while the caller keeps it.
    std::unique_ptr<EarthApp> TakeApp() override {
        if (appMissing_ || Poll() != State::connected) return nullptr;
        auto app = std::make_unique<FakeEarthApp>(events_);
        lastApp = app.get();
        return app;
    }
    std::unique_ptr<EarthControl> TakeControl() override {
        if (controlMissing_) return nullptr;
        return std::make_unique<FakeEarthControl>(events_);
    }
    // A missing control reports a default ControlMembers rather than the scripted one.
    ControlMembers ControlKnows() override { return controlMissing_ ? ControlMembers{} : knows_; }
    bool Lost() override { return *lost_; }
    bool Stuck() override { return *stuck_; }
    FakeEarthApp* lastApp = nullptr;

private:
    Events& events_;
    int pendingPolls_;
    bool appMissing_;
    bool controlMissing_;
    ControlMembers knows_;
    int32_t failure_;
    std::shared_ptr<bool> lost_;
    std::shared_ptr<bool> stuck_;
};

class FakeEarthConnector final : public EarthConnector {
public:
    explicit FakeEarthConnector(Events& events) : events_(events) {}
    // Logs both creations before any poll. Every connection gets new flags, so setting *lost or
    // *stuck here reaches only the latest connection, and earlier ones keep their own.
    std::unique_ptr<EarthConnection> Connect() override {
        events_.push_back("create app");
        events_.push_back("create control");
        ++connects;
        lost = std::make_shared<bool>(false);  // each connection dies on its own
        stuck = std::make_shared<bool>(false);
        return std::make_unique<FakeEarthConnection>(events_, pendingPolls, appMissing, controlMissing, knows,
                                                      failure, lost, stuck);
    }
    bool appMissing = false;
    bool controlMissing = false;
    ControlMembers knows{true, true, true, true};
    int pendingPolls = 0;  // polls that find the attempt still going; -1 for ever
    int32_t failure = static_cast<int32_t>(0x80040154);  // REGDB_E_CLASSNOTREG
    int connects = 0;
    std::shared_ptr<bool> lost = std::make_shared<bool>(false);  // the latest connection's
    std::shared_ptr<bool> stuck = std::make_shared<bool>(false);  // the latest connection's

private:
    Events& events_;
};

// A serial port with scripted input: each read takes the next chunk.
class FakeSerialPort final : public SerialPort {
public:
    explicit FakeSerialPort(Events& events) : events_(events) {}
    // The request is logged before the 1 to 255 range check, and a rejected number leaves port
    // unchanged.
    bool SetPortNumber(int32_t n) override {
        events_.push_back("port " + std::to_string(n));
        if (n < 1 || n > 255) return false;
        port = n;
        return true;
    }
    // Parsing goes through ParseSerialSettings; text it rejects leaves settings unchanged.
    bool SetSettings(std::string_view text) override {
        events_.push_back("settings " + std::string(text));
        auto parsed = ParseSerialSettings(text);
        if (!parsed) return false;
        settings = *parsed;
        return true;
    }
    // Only opening can be made to fail; closing always succeeds.
    bool SetOpen(bool wantOpen) override {
        events_.push_back(wantOpen ? "open" : "close");
        if (wantOpen && openFails) return false;
        open = wantOpen;
        return true;
    }
    // A closed port or readFails gives no result at all, while an empty queue gives an empty
    // string, so tests can tell a quiet device from a lost one.
    std::optional<std::string> ReadAll() override {
        if (!open || readFails) return std::nullopt;
        if (chunks.empty()) return std::string();
        std::string next = chunks.front();
        chunks.pop_front();
        return next;
    }
    // Logged before the null check. On success the probe is released, which for a FakeProbePort
    // lowers its finder's live count, and this port takes over its number and settings already
    // open.
    bool Adopt(std::unique_ptr<ProbePort>& probe, int32_t n, const SerialSettings& s) override {
        events_.push_back("adopt COM" + std::to_string(n) + " " + std::to_string(s.baud));
        if (!probe) return false;
        probe.reset();
        port = n;
        settings = s;
        open = true;
        return true;
    }
    int32_t port = 1;
    SerialSettings settings;
    bool open = false;
    bool openFails = false;
    bool readFails = false;  // the device has gone
    std::deque<std::string> chunks;

private:
    Events& events_;
};

// The fix cycle's view of a fake port: reads it, and records what it is told.
class FakeReceiverInput final : public ReceiverInput {
public:
    explicit FakeReceiverInput(SerialPort& port) : port_(port) {}
    // Reads pass straight to the wrapped port, but RMC reports go to rmcs and not to the shared
    // event list.
    std::optional<std::string> ReadReceiver() override { return port_.ReadAll(); }
    void OnRmc(const std::string& talker, bool accepted) override {
        rmcs.push_back(talker + (accepted ? " accepted" : " other"));
    }
    std::vector<std::string> rmcs;

private:
    SerialPort& port_;
};

// Serial ports as the search sees them, each behaving as scripted on a fake clock.
struct FakePortScript {
    int64_t opensAfterMs = 0;   // how long opening takes
    bool openFails = false;     // and then it fails
    int64_t vanishesAfterMs = -1;  // the device goes away this long after opening; -1 never
    // The bytes that arrive between two moments (ms since opened), at a line speed.
    std::function<std::string(uint32_t baud, int64_t from, int64_t to)> bytes;
};

class FakePortFinder final : public PortFinder {
public:
    explicit FakePortFinder(const FakeSteadyClock& clock) : clock_(clock) {}
    // Port numbers come out in ascending order because ports is a std::map.
    std::optional<std::vector<int32_t>> ListPorts() override {
        if (clock_.now < listedFromMs) return std::nullopt;  // the system still making its list
        std::vector<int32_t> out;
        for (auto& [n, script] : ports) out.push_back(n);
        return out;
    }
    std::unique_ptr<ProbePort> Open(int32_t port, const SerialSettings& settings) override;
    std::map<int32_t, FakePortScript> ports;
    std::vector<std::string> opened;  // "COM3 4800" for each open asked for
    int live = 0;                     // probes not yet closed
    uint64_t listedFromMs = 0;        // before this, the list is still being made

private:
    const FakeSteadyClock& clock_;
};

// The constructor and destructor move finder.live up and down, so live counts probes that still
// exist; the finder must outlive every probe it opens.
class FakeProbePort final : public ProbePort {
public:
    FakeProbePort(FakePortFinder& finder, const FakeSteadyClock& clock, const FakePortScript* script, uint32_t baud)
        : finder_(finder), clock_(clock), script_(script), baud_(baud), started_(static_cast<int64_t>(clock.now)) {
        ++finder_.live;
    }
    ~FakeProbePort() override { --finder_.live; }
    // A port missing from the script always fails; otherwise it stays opening until opensAfterMs
    // have passed since creation, then opens or fails as scripted.
    State Poll() override {
        if (!script_) return State::failed;
        if (Since() < script_->opensAfterMs) return State::opening;
        return script_->openFails ? State::failed : State::open;
    }
    // The new speed is stored before the open check, so later reads use it even when this returns
    // false.
    bool SetSettings(const SerialSettings& s) override {
        baud_ = s.baud;
        return Poll() == State::open;
    }
    // Each read asks bytes for the span since the previous read, measured from the moment the port
    // opened. Created at 1000000 with opensAfterMs 100 and read at 1000300, open is 200, so
    // bytes(baud, 0, 200) is asked and readTo_ becomes 200; with vanishesAfterMs 150 the same read
    // returns nothing.
    std::optional<std::string> Read() override {
        if (Poll() != State::open) return std::nullopt;
        int64_t open = Since() - script_->opensAfterMs;
        if (script_->vanishesAfterMs >= 0 && open >= script_->vanishesAfterMs) return std::nullopt;
        std::string out = script_->bytes ? script_->bytes(baud_, readTo_, open) : std::string();
        readTo_ = open;
        return out;
    }
    uint32_t baud() const { return baud_; }

private:
    int64_t Since() const { return static_cast<int64_t>(clock_.now) - started_; }
    FakePortFinder& finder_;
    const FakeSteadyClock& clock_;
    const FakePortScript* script_;
    uint32_t baud_;
    int64_t started_;
    int64_t readTo_ = 0;
};

// Every request is recorded in opened, even for a port with no script, which yields a probe that
// only ever fails.
inline std::unique_ptr<ProbePort> FakePortFinder::Open(int32_t port, const SerialSettings& settings) {
    opened.push_back("COM" + std::to_string(port) + " " + std::to_string(settings.baud));
    auto it = ports.find(port);
    return std::make_unique<FakeProbePort>(*this, clock_, it == ports.end() ? nullptr : &it->second, settings.baud);
}

// The map a recording is shown on: records each file it is asked to show.
class FakeTrackMap final : public TrackMap {
public:
    explicit FakeTrackMap(Events& events) : events_(events) {}
    // Writes the same event text as FakeEarthControl::OpenFile, so the log reads the same
    // whichever one shows a file; refuse makes it return false after logging.
    bool ShowTrackFile(const std::string& path) override {
        events_.push_back("OpenFile " + path);
        return !refuse;
    }
    bool refuse = false;

private:
    Events& events_;
};

class FakePump final : public MessagePump {
public:
    explicit FakePump(Events& events) : events_(events) {}
    // The "pump" event is logged before onPump runs, so anything the hook does, such as moving a
    // clock, shows up after it.
    void ProcessPending() override {
        events_.push_back("pump");
        if (onPump) onPump();
    }
    std::function<void()> onPump;

private:
    Events& events_;
};

// Remembers the latest text, colour and visibility of every control, and
// records each change in order.
class FakePanelView final : public RecordingPanel {
public:
    // The panel's event callback appends to the shared list, which must outlive the panel; Name
    // only forwards to PanelControlName.
    explicit FakePanelView(Events& events)
        : RecordingPanel([&events](const std::string& event) { events.push_back(event); }) {}
    static std::string Name(PanelControl c) { return PanelControlName(c); }
};

}  // namespace qv::test
