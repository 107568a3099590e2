#pragma once
// The settings dialog's fields as the user sees and types them, and the
// settings they make. A field the user has not touched keeps the value in
// force exactly, so only what the user changed is ever written.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/settings.h"
#include "warnings/warning_set.h"

namespace qv {

// The talkers offered as check boxes, in their order on the dialog.
inline constexpr std::array<const char*, 7> kTalkerIds = {"GP", "GN", "BD", "GB", "GL", "GA", "GQ"};

// A map's tiles: what choosing it fills in.
struct TilePreset {
    const char* name;
    const char* url;
    const char* attribution;
    int32_t maxZoom;
    const char* datum;
};
// OpenStreetMap first; "自定义" is the index after the last.
std::span<const TilePreset> TilePresets();
// The preset `url` is, or TilePresets().size() for one of the user's own.
size_t TilePresetOf(std::string_view url);

struct TimeZoneChoice {
    int32_t hours;
    std::string label;  // "北京时间 +8"
};
// Whole-hour offsets named by a city, Beijing first; `current` is listed even when it is none of them.
std::vector<TimeZoneChoice> TimeZoneChoices(int32_t current);

struct PortChoice {
    int32_t port;       // 0 for the search
    std::string label;  // "USB-SERIAL CH340 (COM3)", "COM3" or "自动查找"
};
// "自动查找", then each port present with the name Windows gives its device; the configured port is
// listed even when it is not there now, so that opening the dialog does not change it.
std::vector<PortChoice> PortChoices(const std::vector<int32_t>& present,
                                    const std::map<int32_t, std::string>& deviceNames, int32_t configured);

// The speeds offered; the first stands for an empty Setting.
std::span<const char* const> SpeedChoices();
// "4800" becomes "4800,n,8,1"; "自动" becomes empty.
std::string SettingForSpeedChoice(std::string_view choice);

// 111 km to the degree, near enough for the least move between track points.
inline constexpr double kMetresPerDegree = 111000;
std::string MetresText(double degrees);

// The network kinds the dialog offers, in the order of SourceKind from tcp: tcp, tcp-listen, udp, gpsd.
inline constexpr size_t kNetKinds = 4;
// The port a kind proposes when none is typed: gpsd's own, NMEA's registered UDP port; none for an app's server.
std::string NetKindPort(size_t kind);

struct SettingsForm {
    bool network = false;  // [GPS] Source names a network source, not the serial port
    size_t netKind = 0;    // 0 to kNetKinds - 1: tcp, tcp-listen, udp, gpsd
    std::string netHost;   // empty for a listener on this machine only
    std::string netPort;
    int32_t port = 0;
    std::string setting;  // the whole Setting text behind the speed
    std::array<bool, kTalkerIds.size()> talkers{};
    bool openAtStart = false;
    std::string eyeHigh;  // metres
    int32_t timeZone = 8;
    std::string precisionMetres;
    bool liveTrack = false;
    std::string trackFile;
    bool writeLog = false;
    bool saveGpx = false;  // a GPX beside each track
    bool rawLog = false;   // the receiver's bytes beside each track
    bool webEnabled = false;
    std::string webPort;
    int32_t openBrowser = 1;
    bool webLan = false;  // paired phones and tablets may show the map
    std::string tileUrl;
    std::string tileAttribution;
    std::string tileDatum;
    int32_t tileMaxZoom = 19;
    std::string map;  // [Web] Map: the offline map the page shows first; empty for the online tiles
    AlertSound alertSound = AlertSound::voice;  // [Alerts] Sound
    bool warnings = true;                       // [Alerts] Warnings
};

SettingsForm FormOf(const AppSettings& settings);

enum class FormField { source, setting, talkers, eyeHigh, precision, trackFile, webPort, tileUrl, tileAttribution };

struct FormResult {
    AppSettings settings;                        // `shown` with the form's changes
    std::map<FormField, std::string> troubles;   // why a field cannot be taken; OK waits until there is none
};

// The settings the form makes from `shown`, the settings it was filled from.
FormResult ReadForm(const SettingsForm& form, const AppSettings& shown);

// An offline map as the maps window lists it.
struct MapChoice {
    std::string file;     // its file name, the key of its [MapDatum] line
    std::string name;
    std::string trouble;  // why it cannot be read, or empty
    bool gcj02 = false;   // its datum in force
};
// "深圳东（city.mbtiles）", or "cut.pmtiles：无法读取：…".
std::string MapChoiceLabel(const MapChoice& map);
// The warning files as the warnings window lists them: "电子眼.txt：4 个点", each trouble on a line of its own
// below its file ("    第 7 行：纬度不是数字").
std::vector<std::string> WarningFileLines(const std::vector<WarningFileSummary>& files);

// The [MapDatum] lines for the maps whose datum the user changed (`gcj02` by file name), as Config.ini holds
// them; a file name the ANSI code page cannot hold is left out, as it could not be read back.
std::vector<ProfileChange> MapDatumChanges(const std::vector<MapChoice>& shown, const std::map<std::string, bool>& gcj02);

// True when the port, the speed, the talkers or the source differ: the receiver link is then opened again.
bool ReceiverKeysDiffer(const AppSettings& a, const AppSettings& b);

}  // namespace qv
