#pragma once
// Settings from Config.ini beside the executable. The file is read at start-up and
// again when the user re-opens the receiver link, and written only when the user
// presses OK in the settings dialog.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/file_io.h"
#include "base/profile.h"

namespace qv {

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// OpenStreetMap's standard tiles, with the attribution its usage policy asks for.
inline constexpr char kOsmTileUrl[] = "https://tile.openstreetmap.org/{z}/{x}/{y}.png";
inline constexpr char kOsmAttribution[] =
    "&copy; <a href=\"https://www.openstreetmap.org/copyright\">OpenStreetMap</a> contributors";

struct AppSettings {
    std::string AppPath;     // the executable's folder, ending in a separator
    std::string ConfigFile;  // AppPath + "Config.ini"
    std::string LogFile;     // AppPath + "Log.txt"
    std::string AppName;
    std::string WinMapName;
    int32_t EyeHigh = 0;  // camera eye height in metres; the zoom buttons change it
    int32_t GpsPort = 0;
    std::string GpsSetting;  // serial line settings, "4800,n,8,1"
    int32_t TimeZone = 0;    // whole hours added to the receiver's UTC time
    std::string GpsTalkers;  // the talkers whose sentences are decoded, "GP,GN"; empty for GP
    std::string GpsSource;   // empty for the serial port, else a network source: "tcp://192.168.43.1:50000"
    bool OpenAtStart = false;  // open the receiver link once the panel shows
    std::string TrackTempFile;
    double PrecisionInTrack = 0;  // least move in degrees that makes a new track point
    bool Gpx = false;             // a GPX file beside each saved KML
    bool RawLog = false;          // the receiver's bytes while recording, in a .nmea beside the track
    bool WriteLog = false;
    // The map page served on 127.0.0.1.
    bool WebEnabled = false;
    int32_t WebPort = 8642;       // the next 9 are tried when it is taken
    int32_t WebOpenBrowser = 1;   // 0 never, 1 when Google Earth is not in use, 2 always
    bool WebLan = false;          // served on every address of the computer too, to paired phones and tablets
    std::string TileUrl;          // an XYZ template, "{z}/{x}/{y}" and optional "{a-c}"
    std::string TileAttribution;  // shown under the map, as the tiles' provider asks
    int32_t TileMaxZoom = 19;
    std::string TileDatum;        // "WGS84", or "GCJ02" for Chinese providers' offset tiles
    std::string MapFolder;        // one more folder of offline maps, beside the two the program looks in
    std::string Map;              // the map a browser shows first: a map's name or file name; empty for online
    std::string Night;            // the page's night look: "auto" from sunset to sunrise, "1" always, else never
    // The route followed: a copy of the file the user chose, beside the drives; empty for none. Its place on
    // it is found again by matching, never stored.
    std::string RouteFile;
    bool RouteReversed = false;
    std::string RouteStart;       // "nearest" (joined where the car meets it) or "beginning"
    std::string RouteDatum;       // "auto", "WGS84" or "GCJ02"
    int32_t OffRouteMetres = 50;  // off the route beyond this (or twice the receiver's stated error)
    std::string AlertSound;       // how the laptop tells an alarm: "语音", "提示音" or "关闭"
    bool Warnings = true;         // the warning points of 警示点 shown and told
    std::string MarkKey;          // the key that marks a place from anywhere ("F9", "Ctrl+Alt+M"); empty for none
};

enum class SettingKind {
    Text,                 // taken as it stands
    WholeNumber,          // rounded half to even; the fallback when it does not convert
    WholeNumberOrKeep,    // as WholeNumber, but a bad value keeps the previous one
    Decimal,              // the fallback when it does not convert
    Flag,                 // true exactly when the trimmed value is "1"
};

struct SettingEntry {
    std::string_view section;
    std::string_view key;
    SettingKind kind;
    std::string_view lookupDefault;  // what the lookup yields for a missing key
    std::variant<std::string AppSettings::*, int32_t AppSettings::*, double AppSettings::*, bool AppSettings::*> field;
    double fallback;  // for numbers that do not convert
};

// Every key, in the order it is read.
std::span<const SettingEntry> SettingsTable();

// Each lookup gets a buffer of this many bytes, so values hold at most 254 bytes.
inline constexpr size_t kSettingBufferSize = 255;

// Fills every field from `exeFolder` and the Config.ini in it. Never fails:
// anything missing or malformed gives the defaults.
void LoadSettings(AppSettings& settings, std::string_view exeFolder, const ProfileReader& profile);
// Reads again only the receiver's keys (Port, Setting, Talkers, Source) from the
// Config.ini that `settings` came from, leaving everything else as this run has it.
void LoadReceiverSettings(AppSettings& settings, const ProfileReader& profile);
// The keys whose values differ between `before` and `after`, as Config.ini is to
// hold them (in the ANSI code page, numbers as the reader takes them back).
std::vector<ProfileChange> ChangedSettings(const AppSettings& before, const AppSettings& after);
// What OK writes. Into a Config.ini that is there, the keys the user changed, and no other byte. A missing
// one is made from the shipped file, whose values are not the built-in defaults (it turns the map page and
// the log on): there every key whose value in force differs from the shipped file's is written too, so the
// new file reads back as the settings in force with the user's changes.
struct ConfigChanges {
    std::vector<ProfileChange> edits;  // into the file that is there
    std::vector<ProfileChange> fresh;  // into the shipped text, for a file that is not
};
ConfigChanges ChangesToSave(const AppSettings& shown, const AppSettings& after, std::string_view shippedText);
// The settings a Config.ini holding `fileText` gives (the file paths left empty).
AppSettings SettingsInText(std::string_view fileText);
// "GCJ02" for any spelling of it ("gcj-02", "GCJ 02"), else "WGS84": the page and the dialog read it alike.
std::string_view TileDatumOf(std::string_view value);
// [Alerts] Sound: "提示音" a chime, "关闭" nothing, anything else (empty, "语音") a voice where one is installed.
enum class AlertSound { voice, chime, off };
AlertSound AlertSoundOf(std::string_view value);
// Why a text setting cannot go into Config.ini, in the user's words (a character
// outside the ANSI code page or a line break, more than 254 bytes), or nothing.
std::optional<std::string> SettingTextTrouble(std::string_view utf8);
// Writes `ansiText` as the Config.ini at `path`: the file there is kept first as
// `path`.bak, then the new one is put in its place in one step, each on the disk
// before the next. False, with Config.ini as it was, when either cannot be written.
bool SaveConfigText(const std::string& path, std::string_view ansiText, FileSteps& steps = SystemFileSteps());

// How a Config.ini that a newer Notepad saved in UTF-8 (with its byte-order mark) is written back. One
// saved in UTF-16 is always written back in UTF-16, which the profile API reads as well as ANSI.
enum class Utf8Config {
    ask,       // not at all: the user is asked first
    toGbk,     // in the ANSI code page, as the program and the shipped file have it
    keepUtf8,  // still in UTF-8, with its mark
};

enum class ConfigSave {
    saved,
    unreadable,   // the file is there but cannot be read: it is not written over
    unwritable,   // the folder or the file cannot be written: nothing changed
    refused,      // a value cannot go into the file
    asksForGbk,   // the file is UTF-8 and the user has not said how to write it
    notGbk,       // the file holds characters the ANSI code page cannot, or broken UTF-16: not edited here
    utf8NoMark,   // UTF-8 without a byte-order mark, with text beyond ASCII: GBK bytes would corrupt it
};

// A Config.ini's bytes with `changes` made, in the file's own encoding; or why it cannot be edited safely.
struct ConfigEdit {
    std::optional<std::string> text;
    ConfigSave why = ConfigSave::saved;
};
ConfigEdit EditConfigText(std::string_view file, const std::vector<ProfileChange>& changes, Utf8Config utf8);

// Puts the changes into the Config.ini at `path` as EditProfileText does, in the file's own encoding (ANSI,
// UTF-8 or UTF-16 with its mark), then saves it as SaveConfigText does. A missing file is made from
// `shippedText` (the comments the program ships with) with `changes.fresh`. A file that cannot be edited
// safely is left byte for byte.
ConfigSave SaveSettingsChanges(const std::string& path, const ConfigChanges& changes, std::string_view shippedText,
                               Utf8Config utf8, FileSteps& steps = SystemFileSteps());

// The same, with the settings read from another file than exeFolder's Config.ini.
void LoadSettingsFrom(AppSettings& settings, std::string_view exeFolder, const std::string& configFile,
                      const ProfileReader& profile);

}  // namespace qv
