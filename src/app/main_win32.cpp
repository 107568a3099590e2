// The program's entry and the one place it is put together: COM, start-up,
// the panel's parts wired to each other, then the message loop until the panel closes.
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/alerts.h"
#include "app/fix_cycle.h"
#include "app/route_control.h"
#include "app/warning_control.h"
#include "app/speech_win32.h"
#include "app/startup.h"
#include "base/message_pump_win32.h"
#include "base/messages.h"
#include "base/detached_thread.h"
#include "base/file_io.h"
#include "base/resource_win32.h"
#include "base/text_codec.h"
#include "earth/call_worker.h"
#include "earth/earth_install_win32.h"
#include "earth/earth_session.h"
#include "earth/earth_win32.h"
#include "earth/window_api_win32.h"
#include "gps/net_receiver.h"
#include "gps/nmea.h"
#include "maps/map_library.h"
#include "gps/receiver_link.h"
#include "gps/serial_port_win32.h"
#include "marker/marker_window_win32.h"
#include "res/resource.h"
#include "track/camera_view.h"
#include "track/track_recorder.h"
#include "ui/earth_track_map.h"
#include "ui/main_window_win32.h"
#include "ui/pairing_window_win32.h"
#include "ui/panel.h"
#include "ui/settings_dialog_win32.h"
#include "ui/settings_form.h"
#include "ui/status_board.h"
#include "ui/view_controls.h"
#include "ui/window_picker.h"
#include "web/device_keys.h"
#include "web/live_feed.h"
#include "web/network_addresses.h"
#include "web/page_settings.h"
#include "web/web_content_win32.h"
#include "web/web_server.h"

namespace qv {
namespace {

class Win32Sleeper final : public Sleeper {
public:
    void Sleep(uint32_t milliseconds) override { ::Sleep(milliseconds); }
};

// A known folder of the user's, ending in a separator; empty when there is none.
std::string KnownFolder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    std::string out;
    if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path)) && path) out = WideToUtf8(path) + "\\";
    CoTaskMemFree(path);
    return out;
}

std::string ExecutableFolderOf(HMODULE module) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    size_t slash = path.find_last_of(L"\\/");
    std::wstring folder = slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
    if (folder.size() == 2 && folder[1] == L':') folder += L'\\';  // a drive root keeps its backslash
    return WideToUtf8(folder);
}

// What the whole program shares, made before Google Earth is reached.
struct Platform {
    Win32ProfileReader profile;
    SystemSteadyClock steady;
    EarthBudget budget{steady};  // every window-thread action's time for Google Earth
    std::unique_ptr<EarthConnector> earth =
        MakeComEarthConnector({static_cast<uint32_t>(EarthBudget::kActionMs), &budget});
    Win32InstallProbe install;
    DiskTrackFiles tracks;
    DiskRecovery recovery;
    Win32MessagePump pump;
    Win32WindowApi windows;
    Win32Sleeper sleeper;
    LiveFeed feed{&steady};  // what the map page is told
    SystemWallClock wall;
    SocketOpener network;  // the receivers on the network
};

// A receiver's stated error, where it gives only its HDOP: a common rule of thumb.
constexpr double kMetresPerHdop = 5;

// How long txtState names the map page's address after start, unless a click takes it away sooner.
constexpr uint64_t kMapPageNoticeMs = 60000;

// The tests' switch for a driver that holds the system's port list (QUORVANE_SLOW_PORT_LIST_MS): unset, 0.
uint32_t SlowPortListMs() {
    wchar_t value[16] = L"";
    DWORD n = GetEnvironmentVariableW(L"QUORVANE_SLOW_PORT_LIST_MS", value, 16);
    if (n == 0 || n >= 16) return 0;
    return static_cast<uint32_t>(std::min(wcstoul(value, nullptr, 10), 600000ul));
}

// The panel and everything it drives, wired together. The window forwards
// what the user does here; every action's calls into Google Earth share one budget.
class Program final : public PanelActions, public CameraView, public FixWatcher {
public:
    Program(HINSTANCE instance, AppSettings& settings, GpsFix& fix, const LocalClock& clock, const RunLog& log,
            EarthLink& earth, Platform& platform, TrackPlaces places, std::function<void()> reloadSettings,
            std::vector<std::string> recovered)
        : settings_(settings),
          fix_(fix),
          log_(log),
          earth_(earth),
          p_(platform),
          places_(std::move(places)),
          recovered_(std::move(recovered)),
          window_(instance, *this),
          ports_(SlowPortListMs()),
          marker_(instance, p_.windows, p_.pump),
          panel_(window_, p_.windows, p_.sleeper, log),
          status_(window_, text::kStateInitial),
          views_(settings, earth, panel_.state(), p_.pump, p_.sleeper, marker_, p_.budget,
                 [this] {
                     window_.ParkFocus();
                     PublishView();  // each view button and zoom step shows in the map page at once
                 }),
          trackMap_(earth),
          track_(settings, trackMap_, p_.tracks, clock),
          link_({settings, fix, port_, window_, status_, p_.pump, ports_, p_.steady, log,
                 [this, reload = std::move(reloadSettings)] {
                     runOnlyReceiverKeys_ = false;  // the user asked for Config.ini as it is
                     reload();
                 },
                 [this] {
                     // Keys the settings dialog could not write stay in force until the user re-reads the file.
                     if (!runOnlyReceiverKeys_) LoadReceiverSettings(settings_, p_.profile);
                 },
                 [this] { CapEyeHeight(earth_, settings_.EyeHigh); }, &p_.network,
                 [this](const QuickFix& f) {
                     // Only while a page may listen: each fix as soon as its sentence is whole.
                     if (!web_) return;
                     p_.feed.PublishMotion({f.valid, f.latitude, f.longitude, f.speedKmh,
                                            f.courseGiven ? std::optional<double>(f.course) : std::nullopt,
                                            f.readAtMs});
                 }}),
          session_(earth, *p_.earth, log, p_.steady,
                   {[this](std::string_view text) {
                        if (text.empty()) status_.Clear(StatusSource::earth);
                        else status_.Set(StatusSource::earth, text);
                    },
                    [this] { ParkVehicleMarker(earth_, marker_); },
                    [this] {
                        // Back after a loss: the track being recorded is shown on the new map at once.
                        if (panel_.state().bRecordTrack) track_.ShowTrack();
                    }}),
          cycle_(settings, fix, link_, window_, clock, earth, panel_.state(), track_, marker_, p_.windows),
          speaker_([&log](const std::string& line) { log.LogLine(line); }),
          routes_(places_.local + "Routes\\", p_.feed, settings.OffRouteMetres),
          alerts_(log, p_.feed, speaker_, p_.wall),
          warnings_(WarningFolders(settings, places_.local), p_.feed, p_.steady) {
        cycle_.Watch(this);
        alerts_.SetSound(AlertSoundOf(settings.AlertSound));
        warnings_.SetEnabled(settings.Warnings);
    }

    bool Open() { return window_.Open(static_cast<uint32_t>(EarthSession::kPollMs)); }

    // PanelActions
    void OnLoad() override {
        picker_.emplace(p_.windows, status_, panel_.state(), window_.Handle());
        track_.KeepSafe(
            p_.recovery, places_, [this](const std::string& path) { OnSavedElsewhere(path); },
            [this](const std::string& trouble) { status_.Set(StatusSource::track, trouble); });
        if (!recovered_.empty()) {
            std::string names;
            for (const std::string& path : recovered_) names += (names.empty() ? "" : "，") + BaseName(path);
            status_.Set(StatusSource::track, text::Fill(text::kRecovered, names));
        }
        panel_.OnLoad();  // it pauses while the panel settles: no time of Google Earth's is spent on that
        // Without Google Earth (the map page on instead), nothing of it is waited for or asked.
        bool earthInUse = earth_.connection != nullptr;
        if (earthInUse) {
            EarthBudget::Action action(p_.budget);
            session_.Begin();
        }
        // The route of the last run, followed again from where the car is found on it.
        std::string why = routes_.Restore(settings_.RouteFile, ChoiceOf(settings_));
        if (!why.empty()) log_.LogLine("      - Route Not Followed : " + why);
        else if (!settings_.RouteFile.empty()) log_.LogLine("      - Route Followed : " + settings_.RouteFile);
        StartMapPage(earthInUse);
        warnings_.Look();
        SetMarkKey(settings_.MarkKey);
        // Opening the link at start is asked for in Config.ini; it is then opened as a double click would.
        if (settings_.OpenAtStart) OnStatePictureDoubleClick(0);
    }
    void OnReceiverTick(bool simulate) override {
        EarthBudget::Action action(p_.budget);
        if (keys_) keys_->SaveIfChanged(p_.wall.NowMs());  // the devices' last sights, now and then
        cycle_.UpdateFromGps();
        track_.RetryUnsavedTracks();
        KeepRouteKeys();
        ShowRouteOnEarth();
        LookAtWarnings();
        WriteMarks();
        if (simulate) track_.SimulateTrack({p_.pump, p_.sleeper, *this});
    }
    void OnQuickTick() override {
        EarthBudget::Action action(p_.budget);
        session_.OnTick();
        link_.OnTick();
        LogMapTroubles();
        LogPortListings();
        if (webNoticeUntil_ && p_.steady.NowMs() >= webNoticeUntil_) {
            webNoticeUntil_ = 0;
            status_.Clear(StatusSource::web);
        }
    }
    void OnReadAheadTick() override {
        if (web_) link_.ReadAhead();
    }
    bool ReadsAhead() const override { return web_ != nullptr; }
    void OnStatePictureDoubleClick(int index) override {
        // The panel's hints become fixes: another talker's sentences are read at a word, and a receiver not
        // found is looked for in the settings. A user who has mended Config.ini already is not asked: the
        // double click reads it as ever.
        std::optional<std::string> talker = index == 1 ? link_.HintedTalker() : std::nullopt;
        bool notFound = index == 0 && link_.NothingFound();
        if (talker || notFound) {
            AppSettings file = FileSettings();
            if (talker && !ParseTalkers(file.GpsTalkers).Has(*talker)) {
                if (!window_.Ask(text::Fill(text::kAddTalker, *talker), text::kNoticeTitle)) return;
                AppSettings shown = settings_;
                shown.EyeHigh = file.EyeHigh;  // this run's zoom is not the user's to save
                AppSettings after = shown;
                after.GpsTalkers = after.GpsTalkers.empty() ? "GP," + *talker : after.GpsTalkers + "," + *talker;
                ApplySettings(shown, after);
                return;
            }
            if (notFound && !ReceiverKeysDiffer(file, settings_) &&
                window_.Ask(text::kOfferSettings, text::kNoticeTitle)) {
                OnSettingsClick();
                return;
            }
        }
        EarthBudget::Action action(p_.budget);
        link_.OnStateImageDoubleClick(index);
    }
    std::string OnFollowClick(bool checked) override { return views_.OnFollowClick(checked); }
    std::string OnTrackSwitch(bool checked) override {
        EarthBudget::Action action(p_.budget);
        WriteMarks();  // a mark pressed just before the recording ends is the recording's
        bool wasRecording = panel_.state().bRecordTrack;
        std::string tip = track_.OnTrackSwitch(checked, panel_.state().bRecordTrack);
        // A new recording: the page's track of the last one goes. A stopped one stays until then.
        if (web_ && panel_.state().bRecordTrack && !wasRecording) p_.feed.BeginRecording();
        PublishView();
        return tip;
    }
    void On3DClick(bool threeD) override {
        EarthBudget::Action action(p_.budget);
        views_.On3DClick(threeD);
    }
    void OnNorthClick(bool northUp) override { views_.OnNorthClick(northUp); }
    void OnZoomInPress() override { views_.OnZoomInPress(); }  // each step is an action of its own
    void OnZoomOutPress() override { views_.OnZoomOutPress(); }
    void OnZoomRelease() override { views_.OnZoomRelease(); }
    void OnPickerPress() override {
        if (picker_) picker_->OnPress();
    }
    void OnPickerMove(double x, double y) override {
        if (picker_) picker_->OnMove(x, y);
    }
    void OnPickerRelease() override {
        if (picker_) picker_->OnRelease();
    }
    void OnAnyClick() override {
        status_.Clear(StatusSource::track);
        status_.Clear(StatusSource::route);
        status_.Clear(StatusSource::web);
        webNoticeUntil_ = 0;
    }
    void OnReadoutClick() override { OpenMapPage(); }
    void OnSettingsClick() override {
        SettingsDialogInput input;
        input.shown = settings_;
        // The eye height as Config.ini has it: the zoom buttons change it for this run only.
        input.shown.EyeHigh = FileSettings().EyeHigh;
        // The ports as last listed: the dialog never waits for a driver that holds the system's list.
        PortsPresent known = ports_.Known();
        if (link_.phase() == ReceiverLink::Phase::open && settings_.GpsPort != 0)
            known.ports.push_back(settings_.GpsPort);  // the port being read is there, listed or not
        input.ports = PortChoices(known.ports, known.names, settings_.GpsPort);
        input.proposedTrackFile = (places_.local.empty() ? settings_.AppPath : places_.local) + "CurrentTrack.kml";
        // The maps as they are now; with the map page off, looked for all the same (it may be switched on here).
        std::unique_ptr<MapLibrary> own = maps_ ? nullptr : MakeMapLibrary();
        for (const MapEntry& m : (maps_ ? maps_.get() : own.get())->Refresh())
            input.maps.push_back({m.file, m.name, m.trouble, m.info.datum == "GCJ02"});
        input.mapsFolder = (places_.local.empty() ? settings_.AppPath : places_.local) + "Maps";
        input.warningFiles = warnings_.Files();
        std::string warningFolder = WarningFolders(settings_, places_.local)[0];
        input.warningsFolder = warningFolder.substr(0, warningFolder.size() - 1);
        if (web_ && web_->lan())
            input.pairDevices = [this](HWND owner) {
                PairingWindowInput pairing{*keys_, SystemNetworkAddresses(), p_.wall, web_->port(), settings_.TimeZone,
                                           [this] { if (web_) web_->DeviceRemoved(); }};
                ShowPairingWindow(GetModuleHandleW(nullptr), owner, pairing);
            };
        std::optional<SettingsDialogResult> after =
            ShowSettingsDialog(GetModuleHandleW(nullptr), window_.Window(), input);
        if (after) ApplySettings(input.shown, after->settings, after->more);
    }
    void OnClose() override {
        closing_ = true;
        // A recording in progress is kept, under the name it started with, and where it went is said.
        track_.OnPanelClose(panel_.state().bRecordTrack);
        if (!savedWhileClosing_.empty()) {
            std::string paths;
            for (size_t i = 0; i < savedWhileClosing_.size(); ++i) paths += (i ? "\n" : "") + savedWhileClosing_[i];
            window_.Notice(text::Fill(text::kSavedElsewhere, paths), text::kNoticeTitle);
        }
        panel_.state().bZooming = false;  // a zoom loop that is running ends with the window
        link_.CloseGPS();
        marker_.Unload();
        if (web_) web_->Stop();  // the pages see the stream end and wait to reconnect
        if (keys_) keys_->SaveIfChanged(p_.wall.NowMs(), true);  // the devices' last sights
    }

    void OnMarkKey() override {
        std::string why = warnings_.Mark("标记");
        if (!why.empty()) log_.LogLine("      - Mark Not Made : " + why);
        WriteMarks();
    }

    void OnFileDropped(const std::string& path) override {
        // Read and made ready off the window thread (a large file takes a moment); said when it is done.
        RouteChoice choice = ChoiceOf(settings_);
        choice.datum = RouteDatum::automatic;  // another file: its datum is its own
        auto result = dropResult_;
        RouteControl* routes = &routes_;
        StartDetached([path, choice, result, routes] {
            std::optional<FolderFile> file = StatFile(path);
            std::optional<std::string> bytes =
                file && file->size <= kRouteMostBytes ? ReadWholeFile(path, kRouteMostBytes) : std::nullopt;
            std::string why = file && file->size > kRouteMostBytes ? text::Fill(text::kRouteTooLarge, "64")
                              : !bytes                           ? std::string(text::kRouteCannotOpen)
                                                                 : routes->Load(*bytes, path, choice);
            std::lock_guard lock(result->mutex);
            result->text = why.empty() ? text::Fill(text::kRouteFollowed, BaseName(path)) : why;
        });
    }

    // FixWatcher: the map page hears of each fix as the panel shows it.
    void OnFixShown(bool valid) override {
        ++fixSeq_;
        lastValid_ = valid;
        PublishView();
        FollowRoute(valid);
    }
    void OnTrackPoint(double longitude, double latitude, double altitude) override {
        if (web_) p_.feed.AddPoint({longitude, latitude, altitude});  // kept only while a page may ask for them
    }

    // CameraView: where the track simulation flies.
    void SetCameraView(double latitude, double longitude, bool tilted, double heading, bool north) override {
        FlyCameraTo(earth_, settings_.EyeHigh, latitude, longitude, tilted, heading, north);
        PlaceVehicleMarker(earth_, marker_, p_.windows, heading, north);
    }

private:
    static RouteChoice ChoiceOf(const AppSettings& s) {
        RouteChoice c;
        c.reversed = s.RouteReversed;
        c.start = RouteStartOf(s.RouteStart).value_or(RouteStart::nearest);
        c.datum = RouteDatumOf(s.RouteDatum).value_or(RouteDatum::automatic);
        return c;
    }

    // Each fix placed on the route followed; its alarms told on the one channel.
    void FollowRoute(bool valid) {
        RouteFix f;
        // The receiver's own time where it gives one: fixes read together at a tick are still a second apart.
        f.ms = p_.steady.NowMs();
        if (fix_.UtcDate > 0 && fix_.UtcSeconds >= 0) {
            using namespace std::chrono;
            year_month_day day{year(fix_.UtcDate / 10000), month(static_cast<unsigned>(fix_.UtcDate / 100 % 100)),
                               std::chrono::day(static_cast<unsigned>(fix_.UtcDate % 100))};
            if (day.ok())
                f.ms = static_cast<uint64_t>(sys_days(day).time_since_epoch().count()) * 86400000ull +
                       static_cast<uint64_t>(std::llround(fix_.UtcSeconds * 1000));
        }
        // The receiver's own figures: the panel's are rounded to 1e-4° (11 m).
        bool exact = fix_.ExactLatitude != 0 || fix_.ExactLongitude != 0;
        f.lat = exact ? fix_.ExactLatitude : fix_.Latitude;
        f.lon = exact ? fix_.ExactLongitude : fix_.Longitude;
        f.speedKmh = fix_.Speed;
        if (fix_.CourseGiven) f.course = fix_.Azimuth < 0 ? fix_.Azimuth + 360 : fix_.Azimuth;
        f.accuracyM = fix_.Hdop > 0 ? fix_.Hdop * kMetresPerHdop : 0;
        f.valid = valid;
        for (const RouteAlert& a : routes_.OnFix(f)) {
            const char* kind = a.kind == RouteAlertKind::off     ? "off"
                               : a.kind == RouteAlertKind::back  ? "back"
                               : a.kind == RouteAlertKind::datum ? "datum"
                                                                 : "arrived";
            alerts_.Tell(kind, a.text);
        }
        bool timed = fix_.UtcDate > 0 && fix_.UtcSeconds >= 0;
        for (const WarningAlert& a : warnings_.OnFix(f, timed ? static_cast<int64_t>(f.ms) : p_.wall.NowMs())) {
            const char* kind = a.kind == WarningAlertKind::warning     ? "warning"
                               : a.kind == WarningAlertKind::overspeed ? "overspeed"
                               : a.kind == WarningAlertKind::section   ? "section"
                                                                       : "sectionEnd";
            alerts_.Tell(kind, a.text);
        }
    }

    // The folders of warning points: beside Config.ini, and the user's own.
    static std::vector<std::string> WarningFolders(const AppSettings& s, const std::string& local) {
        std::string beside = FolderOf(s.ConfigFile);
        std::vector<std::string> folders{(beside.empty() ? s.AppPath : beside) + "警示点\\"};
        if (!local.empty() && local + "警示点\\" != folders[0]) folders.push_back(local + "警示点\\");
        return folders;
    }

    void LookAtWarnings() {
        if (!warnings_.Look()) return;
        size_t points = 0, files = 0;
        for (const WarningFileSummary& f : warnings_.Files()) {
            points += f.points;
            ++files;
            for (const std::string& why : f.problems) log_.LogLine("      - Warning File " + f.name + " : " + why);
        }
        log_.LogLine("      - Warning Points : " + std::to_string(points) + " From " + std::to_string(files) + " Files");
    }

    void SetMarkKey(const std::string& text) {
        std::optional<HotKey> key = ParseHotKey(text);
        if (!text.empty() && !key) log_.LogLine("      - Mark Key Not Known : " + text);
        else if (!window_.SetMarkKey(key)) log_.LogLine("      - Mark Key Taken By Another Program : " + text);
    }

    // Each mark pressed: on the pages at once, into the recording (or the marks' own file), and a mark that
    // warns into 我的标记.gpx, which the folders' next look reads.
    void WriteMarks() {
        for (const PlaceMark& m : warnings_.TakeMarks()) {
            std::string time = MarkTime(m.at);
            p_.feed.PublishMark(MarkJson(m));
            char place[64];
            std::snprintf(place, sizeof place, "%.6f, %.6f", m.lat, m.lon);
            log_.LogLine("      - Mark : " + m.kind + " At " + place + " " + time);
            std::string own = (places_.local.empty() ? settings_.AppPath : places_.local);
            if (!track_.AddMark(m.lon, m.lat, time, m.kind) && !AddToMarksFile(own + "标记.gpx", m, time))
                log_.LogLine("      - Mark Not Written : " + own + "标记.gpx");
            if (MarkWarns(m.kind)) {
                std::string folder = WarningFolders(settings_, places_.local)[0];
                MakeFolder(folder.substr(0, folder.size() - 1));
                if (!AddToMarksFile(folder + "我的标记.gpx", m, time))
                    log_.LogLine("      - Mark Not Written : " + folder + "我的标记.gpx");
                else
                    warnings_.LookSoon();
            }
        }
    }

    // A route loaded, ended or its datum found: Config.ini follows, so that the next start follows it too.
    void KeepRouteKeys() {
        {
            std::lock_guard lock(dropResult_->mutex);
            if (!dropResult_->text.empty()) status_.Set(StatusSource::route, std::exchange(dropResult_->text, {}));
        }
        std::optional<RouteKeys> keys = routes_.TakeKeys();
        if (!keys) return;
        AppSettings after = settings_;
        after.RouteFile = keys->file;
        if (!keys->file.empty()) {
            after.RouteReversed = keys->choice.reversed;
            after.RouteStart = std::string(RouteStartName(keys->choice.start));
            after.RouteDatum = std::string(RouteDatumName(keys->choice.datum));
        }
        log_.LogLine(keys->file.empty() ? "      - Route Ended" : "      - Route Followed : " + keys->file);
        ApplySettings(settings_, after);
    }

    // The route in Google Earth too, the way the track is: a KML file it opens, opened again when the route
    // changes or Google Earth comes back.
    void ShowRouteOnEarth() {
        uint64_t id = routes_.Id();
        if (!earth_.ready || (id == routeOnEarth_ && earthSeen_ == earth_.connection.get()) || places_.local.empty())
            return;
        if (routeOnEarth_ == 0 && !routes_.Status()) {  // nothing followed, nothing shown yet: nothing to do
            routeOnEarth_ = id;
            earthSeen_ = earth_.connection.get();
            return;
        }
        std::string path = places_.local + "Routes\\route.kml";
        MakeFolder(places_.local.substr(0, places_.local.size() - 1));
        MakeFolder(places_.local + "Routes");
        if (!WriteWholeFile(path, routes_.Kml())) return;  // tried again at the next tick
        trackMap_.ShowTrackFile(path);
        routeOnEarth_ = id;
        earthSeen_ = earth_.connection.get();
    }

    void StartMapPage(bool earthInUse) {
        if (!settings_.WebEnabled) return;
        PageSettings page = PageSettingsFor(settings_);
        p_.feed.SetPageSettings(page);
        maps_ = MakeMapLibrary();
        // The devices paired, kept beside Config.ini; read whether or not they may come in now, since the
        // switch can be turned on while the program runs.
        std::string beside = FolderOf(settings_.ConfigFile);
        std::string devices = (beside.empty() ? settings_.AppPath : beside) + "Devices.json";
        keys_ = std::make_unique<DeviceKeys>(SystemSecrets(), devices);
        if (!keys_->Load()) log_.LogLine("      - Devices.json Not Readable : Phones And Tablets Pair Again");
        // The recorded drives, where recordings are saved.
        drives_ = std::make_unique<DriveList>(std::vector<DriveFolder>{
            {settings_.AppPath, false}, {places_.local, false}, {places_.documents, true}});
        drives_->SetTimeZone(settings_.TimeZone);
        drives_->SetSkipped(settings_.TrackTempFile);
        web_ = std::make_unique<WebServer>(
            p_.feed, LoadWebContent(GetModuleHandleW(nullptr), TileOrigins(page.tileUrl)), maps_.get(),
            NetworkAccess{keys_.get(), &SystemNetworkAddresses(), &p_.wall});
        web_->SetDrives(drives_.get());
        web_->SetRoutes(&routes_);
        web_->SetWarnings(&warnings_);
        int port = WebPortFor(settings_);
        std::optional<int> used = web_->Start(port, settings_.WebLan);
        if (!used) return NotServed(port, true);
        address_ = PageAddress(*used);
        log_.LogLine("      - Map Page At " + address_);
        if (web_->lan()) log_.LogLine("      - Map Page On The Network : Port " + std::to_string(*used));
        status_.Set(StatusSource::web, text::Fill(earthInUse ? text::kMapPage : text::kMapInBrowser, address_));
        webNoticeUntil_ = p_.steady.NowMs() + kMapPageNoticeMs;
        PublishView();
        if (settings_.WebOpenBrowser == 2 || (settings_.WebOpenBrowser == 1 && !earthInUse)) OpenMapPage();
    }

    // The offline maps: the user's own folder, the one beside the program and the one Config.ini names. The
    // server's threads read them; what they find unreadable is logged here, on the window thread.
    std::unique_ptr<MapLibrary> MakeMapLibrary() {
        std::vector<std::string> folders;
        if (!places_.local.empty()) folders.push_back(places_.local + "Maps");
        folders.push_back(settings_.AppPath + "Maps");
        if (!settings_.MapFolder.empty()) folders.push_back(settings_.MapFolder);
        std::string config = settings_.ConfigFile;
        const ProfileReader& profile = p_.profile;
        auto maps = std::make_unique<MapLibrary>(SystemMapFiles(), folders, [config, &profile](const std::string& file) {
            return AnsiToUtf8(profile.ReadString(config, "MapDatum", Utf8ToAnsi(file), "", kSettingBufferSize));
        });
        maps->OnTrouble([this](const std::string& file, const std::string& why) {
            std::lock_guard lock(mapTroublesMutex_);
            mapTroubles_.push_back("      - Map Not Readable : " + file + " : " + why);
        });
        return maps;
    }

    // The first listing of the ports, any that found others than the one before, and any that took a second or
    // more: a driver that holds the system's list is what a user meets as a slow start.
    void LogPortListings() {
        PortList& list = ports_.list();
        for (const PortList::Ended& ended : list.TakeEnded()) {
            bool changed = !portsLogged_ || *portsLogged_ != ended.present.ports;
            if (!changed && ended.tookMs < 1000) continue;
            std::string ports;
            for (int32_t n : ended.present.ports) ports += " COM" + std::to_string(n);
            char took[32];
            std::snprintf(took, sizeof took, "%.2f", ended.tookMs / 1000.0);
            log_.LogLine("      - Serial Ports Listed :" + (ports.empty() ? std::string(" none") : ports) + " (in " +
                         took + " s)");
            portsLogged_ = ended.present.ports;
            slowListingLogged_ = false;
        }
        std::optional<uint64_t> running = list.RunningForMs();
        if (running && *running >= 2000 && !slowListingLogged_) {
            log_.LogLine("      - Serial Ports Still Being Listed After 2 s");
            slowListingLogged_ = true;
        }
    }

    void LogMapTroubles() {
        std::vector<std::string> lines;
        {
            std::lock_guard lock(mapTroublesMutex_);
            lines.swap(mapTroubles_);
        }
        for (const std::string& line : lines) log_.LogLine(line);
    }

    // What the user changed from `shown` is written into Config.ini, then put in force as a re-read would,
    // the receiver link opened again only when its keys changed. A file that cannot be written is said, and
    // the settings still hold for this run.
    void ApplySettings(const AppSettings& shown, AppSettings after, const std::vector<ProfileChange>& more = {}) {
        std::string_view shipped = ResourceBytes(GetModuleHandleW(nullptr), IDR_CONFIG_SHIPPED);
        ConfigChanges changes = ChangesToSave(shown, after, shipped);
        changes.edits.insert(changes.edits.end(), more.begin(), more.end());
        changes.fresh.insert(changes.fresh.end(), more.begin(), more.end());
        bool written = changes.edits.empty() || WriteConfig(changes, shipped);
        bool receiver = ReceiverKeysDiffer(settings_, after);
        if (after.EyeHigh == shown.EyeHigh) after.EyeHigh = settings_.EyeHigh;  // this run's zoom stays
        if (!after.TrackTempFile.empty()) MakeFolderOf(after.TrackTempFile);
        bool lanChanged = after.WebLan != settings_.WebLan;
        settings_ = after;
        alerts_.SetSound(AlertSoundOf(after.AlertSound));
        routes_.SetOffRouteMetres(after.OffRouteMetres);
        warnings_.SetEnabled(after.Warnings);
        SetMarkKey(after.MarkKey);
        if (drives_) {
            drives_->SetTimeZone(after.TimeZone);
            drives_->SetSkipped(after.TrackTempFile);
        }
        if (lanChanged && web_) ServeNetwork(after.WebLan);
        if (receiver) {
            runOnlyReceiverKeys_ = !written;
            EarthBudget::Action action(p_.budget);
            link_.Reopen();
        }
        PublishView();
    }

    // The switch for phones and tablets holds at once: the server starts again, on the network or not, at the
    // port it had; the pages reconnect by themselves.
    void ServeNetwork(bool lan) {
        int port = web_->port();
        web_->Stop();
        std::optional<int> used = web_->Start(port, lan);
        if (!used) return NotServed(port, false);
        address_ = PageAddress(*used);
        log_.LogLine(web_->lan() ? "      - Map Page On The Network : Port " + std::to_string(*used)
                                 : "      - Map Page On This Computer Only : Port " + std::to_string(*used));
    }

    // The server could not listen, at the ports it tries from `port` (`all`) or at `port` alone: said in the log
    // and the status line; no server is left.
    void NotServed(int port, bool all) {
        std::string first = std::to_string(port), last = std::to_string(std::min(port + WebServer::kPortsTried - 1, 65535));
        log_.LogLine("      - Map Page Not Served : " +
                     (all ? "Ports " + first + "-" + last + " Taken Or Reserved" : "Port " + first + " Taken") +
                     (web_->bindError().empty() ? "" : " : Error " + web_->bindError()));
        status_.Set(StatusSource::web, text::Fill(text::kMapPageFailed, first, last));
        web_.reset();
    }

    AppSettings FileSettings() const {
        AppSettings file;
        LoadSettingsFrom(file, settings_.AppPath, settings_.ConfigFile, p_.profile);
        return file;
    }

    bool WriteConfig(const ConfigChanges& changes, std::string_view shipped) {
        const std::string& path = settings_.ConfigFile;
        ConfigSave r = SaveSettingsChanges(path, changes, shipped, utf8Config_);
        if (r == ConfigSave::asksForGbk) {
            // Asked once a run: the answer holds for every later save.
            bool toGbk = window_.Ask(text::kConfigInUtf8, text::kNoticeTitle);
            utf8Config_ = toGbk ? Utf8Config::toGbk : Utf8Config::keepUtf8;
            r = SaveSettingsChanges(path, changes, shipped, utf8Config_);
        }
        std::string names;
        for (const ProfileChange& c : changes.edits) names += (names.empty() ? "" : ",") + c.key;
        switch (r) {
        case ConfigSave::saved:
            log_.LogLine("      - Config.ini Saved : " + names);
            return true;
        case ConfigSave::unreadable:
            window_.Notice(text::Fill(text::kConfigUnreadable, path), text::kErrorTitle);
            break;
        case ConfigSave::notGbk:
            window_.Notice(text::Fill(text::kConfigNotGbk, path), text::kErrorTitle);
            break;
        case ConfigSave::utf8NoMark:
            window_.Notice(text::Fill(text::kConfigUtf8NoMark, path), text::kErrorTitle);
            break;
        case ConfigSave::unwritable:
        case ConfigSave::refused:
        case ConfigSave::asksForGbk:
            window_.Notice(text::Fill(text::kConfigUnwritable, path), text::kErrorTitle);
            break;
        }
        log_.LogLine("      - Config.ini Not Saved : " + names);
        return false;
    }

    // The folder a file is to go in, made with its parents; a path of the user's that cannot be made is
    // left to the track's own reporting.
    static void MakeFolderOf(const std::string& file) {
        std::string folder = FolderOf(file);
        if (folder.size() < 2) return;  // none, or the root
        folder.pop_back();
        SHCreateDirectoryExW(nullptr, Utf8ToWide(folder).c_str(), nullptr);
    }

    void OpenMapPage() {
        if (!web_) return;
        // The user's default browser; it comes up on its own, so nothing here waits for it.
        auto result = reinterpret_cast<INT_PTR>(
            ShellExecuteW(nullptr, L"open", Utf8ToWide(address_).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
        log_.LogLine(result > 32 ? "      - Map Page Opened In Browser"
                                 : "      - Map Page Not Opened : Error " + std::to_string(result));
    }

    std::string EarthState() const {
        if (!earth_.connection) return "none";
        if (earth_.ready) return earth_.connection->Stuck() ? "hung" : "ready";
        return session_.phase() == EarthSession::Phase::reconnecting ? "lost" : "waiting";
    }

    // The panel as it is now, told to the map page; the fix's number changes only with a new fix.
    void PublishView() {
        if (!web_) return;
        LiveFix f;
        f.seq = fixSeq_;
        f.at = std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
        for (PanelControl c : {PanelControl::lblTime, PanelControl::lblLongitude, PanelControl::lblLatitude,
                               PanelControl::lblSpeed, PanelControl::lblAzimuth, PanelControl::lblHigh,
                               PanelControl::txtState})
            f.texts[PanelControlName(c)] = window_.ShownText(c);
        f.latitude = fix_.Latitude;
        f.longitude = fix_.Longitude;
        f.speedKmh = fix_.Speed;
        f.course = fix_.Azimuth;
        f.altitude = fix_.High;
        f.pdop = fix_.Pdop;
        f.valid = lastValid_;
        f.receiverState = fix_.GPSState;
        for (StatusSource s : {StatusSource::link, StatusSource::receiver})
            if (f.receiverHint.empty() && status_.Has(s)) f.receiverHint = status_.Text(s);
        f.recording = panel_.state().bRecordTrack;
        f.points = track_.document().points();
        if (const DriveFigures* trip = track_.trip()) f.trip = *trip;
        f.locked = panel_.state().bLockMap;
        f.northUp = panel_.state().bNorthUp;
        f.threeD = panel_.state().b3D;
        f.eyeHigh = settings_.EyeHigh;
        f.earth = EarthState();
        p_.feed.PublishFix(f);
    }

    void OnSavedElsewhere(const std::string& path) {
        if (closing_) savedWhileClosing_.push_back(path);
        else status_.Set(StatusSource::track, text::Fill(text::kSavedElsewhere, path));
    }

    AppSettings& settings_;
    GpsFix& fix_;
    const RunLog& log_;
    EarthLink& earth_;
    Platform& p_;
    TrackPlaces places_;
    std::vector<std::string> recovered_;
    // In the order they depend on each other; they go in the reverse, the window last.
    MainWindow window_;
    Win32SerialPort port_;
    Win32PortFinder ports_;
    MarkerWindow marker_;
    Panel panel_;
    StatusBoard status_;
    ViewControls views_;
    std::optional<WindowPicker> picker_;
    EarthTrackMap trackMap_;
    TrackRecorder track_;
    ReceiverLink link_;
    EarthSession session_;
    FixCycle cycle_;
    std::unique_ptr<MapLibrary> maps_;  // read by the server's threads: goes after it
    std::mutex mapTroublesMutex_;
    std::vector<std::string> mapTroubles_;  // log lines of unreadable maps, from the server's threads
    std::optional<std::vector<int32_t>> portsLogged_;  // the ports as the log last named them
    bool slowListingLogged_ = false;
    std::unique_ptr<DeviceKeys> keys_;  // read by the server's threads: goes after it
    std::unique_ptr<DriveList> drives_;  // the same
    uint64_t routeOnEarth_ = 0;
    const void* earthSeen_ = nullptr;  // the Google Earth it was shown in: one that came back shows it again
    SystemSpeaker speaker_;
    RouteControl routes_;  // loaded by the server's threads: goes after it
    AlertChannel alerts_;
    WarningControl warnings_;  // read by the server's threads: goes after it
    struct DropResult {
        std::mutex mutex;
        std::string text;
    };
    std::shared_ptr<DropResult> dropResult_ = std::make_shared<DropResult>();  // a dropped file's worker may outlive us
    std::unique_ptr<WebServer> web_;  // goes first: its threads read the feed and the page's files
    std::string address_;
    uint64_t webNoticeUntil_ = 0;
    uint64_t fixSeq_ = 0;
    bool lastValid_ = false;
    bool closing_ = false;
    bool runOnlyReceiverKeys_ = false;           // the dialog's receiver keys could not be written
    Utf8Config utf8Config_ = Utf8Config::ask;    // how a UTF-8 Config.ini is written back, once asked
    std::vector<std::string> savedWhileClosing_;
};

class Win32Startup final : public StartupPlatform {
public:
    Win32Startup(HINSTANCE instance, AppSettings& settings, GpsFix& fix, const LocalClock& clock, const RunLog& log,
                 EarthLink& link)
        : instance_(instance), settings_(settings), fix_(fix), clock_(clock), log_(log), link_(link) {}

    std::string ExecutableFolder() override { return ExecutableFolderOf(nullptr); }
    const ProfileReader& Profile() override { return p_.profile; }
    EarthConnector& Earth() override { return *p_.earth; }
    InstallProbe& Install() override { return p_.install; }
    const SteadyClock& Clock() override { return p_.steady; }
    TrackFiles& Tracks() override { return p_.tracks; }
    RecoveryDisk& Recovery() override { return p_.recovery; }
    TrackPlaces Places(const AppSettings& settings) override {
        std::string local = KnownFolder(FOLDERID_LocalAppData);
        return {settings.AppPath, local.empty() ? local : local + "Quorvane\\", KnownFolder(FOLDERID_Documents)};
    }
    void Pause(uint32_t milliseconds) override {
        // Waits for the time or a message, whichever comes first, and handles what came.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, milliseconds, QS_ALLINPUT);
        p_.pump.ProcessPending();
    }
    void ShowError(std::string_view text, std::string_view title) override {
        MessageBoxW(nullptr, Utf8ToWide(text).c_str(), Utf8ToWide(title).c_str(), MB_OK | MB_ICONSTOP);
    }
    bool ShowMainWindow(const std::vector<std::string>& recovered) override {
        program_ = std::make_unique<Program>(
            instance_, settings_, fix_, clock_, log_, link_, p_, Places(settings_),
            [this] { LoadSettings(settings_, ExecutableFolder(), p_.profile); }, recovered);
        return program_->Open();
    }

private:
    HINSTANCE instance_;
    AppSettings& settings_;
    GpsFix& fix_;
    const LocalClock& clock_;
    const RunLog& log_;
    EarthLink& link_;
    Platform p_;
    std::unique_ptr<Program> program_;  // goes before the platform it uses
};

int Run(HINSTANCE instance) {
    AppSettings settings;
    SystemLocalClock clock;
    RunLog log(settings, clock);
    EarthLink link;
    GpsFix fix;
    Win32Startup startup(instance, settings, fix, clock, log, link);
    if (!RunStartup(settings, link, log, startup)) return 0;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}

}  // namespace
}  // namespace qv

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    HRESULT com = CoInitialize(nullptr);
    int rc = qv::Run(instance);
    if (SUCCEEDED(com)) CoUninitialize();
    return rc;
}
