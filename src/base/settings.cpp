/*
 * Maps each INI key of Config.ini to an AppSettings field through kTable, and both reading and
 * saving are driven by that one table. Loading asks a ProfileReader for each entry's ANSI text,
 * converts it to UTF-8 and lets Apply turn it into the field's type. Saving goes the other way:
 * ChangedSettings compares two AppSettings into ProfileChange lists, EditConfigText edits the
 * file's text in its own encoding through EditProfileText, and SaveConfigText keeps a .bak copy
 * before replacing the file. LoadReceiverSettings reads from settings.ConfigFile, so a full load
 * must come first.
 */
#include "base/settings.h"

#include <algorithm>
#include <type_traits>

#include "base/file_io.h"
#include "base/messages.h"
#include "base/number_text.h"
#include "base/text_codec.h"
#include "base/unicode_text.h"

namespace qv {
namespace {

// Each row gives the section, the key, how its text is parsed, the default handed to the lookup
// when the key is missing, the AppSettings member and the fallback for an unparsable number.
// Warnings has lookup default "1", so a missing key reads as on, while every other Flag reads as
// off. Text rows never use the fallback.
constexpr SettingEntry kTable[] = {
    {"GE", "AppName", SettingKind::Text, "", &AppSettings::AppName, 0},
    {"GE", "WinMapName", SettingKind::Text, "", &AppSettings::WinMapName, 0},
    {"GE", "EyeHigh", SettingKind::WholeNumber, "", &AppSettings::EyeHigh, 5000},
    {"GPS", "Port", SettingKind::WholeNumberOrKeep, "", &AppSettings::GpsPort, 0},
    {"GPS", "Setting", SettingKind::Text, "", &AppSettings::GpsSetting, 0},
    {"GPS", "TimeZone", SettingKind::WholeNumber, "", &AppSettings::TimeZone, 8},
    {"GPS", "Talkers", SettingKind::Text, "", &AppSettings::GpsTalkers, 0},
    {"GPS", "Source", SettingKind::Text, "", &AppSettings::GpsSource, 0},
    {"GPS", "OpenAtStart", SettingKind::Flag, "", &AppSettings::OpenAtStart, 0},
    {"Track", "TrackTempFile", SettingKind::Text, "", &AppSettings::TrackTempFile, 0},
    {"Track", "PrecisionInTrack", SettingKind::Decimal, "0.0005", &AppSettings::PrecisionInTrack, 0.0005},
    {"Track", "Gpx", SettingKind::Flag, "", &AppSettings::Gpx, 0},
    {"Track", "RawLog", SettingKind::Flag, "", &AppSettings::RawLog, 0},
    {"Log", "WriteLog", SettingKind::Flag, "", &AppSettings::WriteLog, 0},
    {"Web", "Enabled", SettingKind::Flag, "", &AppSettings::WebEnabled, 0},
    {"Web", "Port", SettingKind::WholeNumber, "", &AppSettings::WebPort, 8642},
    {"Web", "OpenBrowser", SettingKind::WholeNumber, "", &AppSettings::WebOpenBrowser, 1},
    {"Web", "Lan", SettingKind::Flag, "", &AppSettings::WebLan, 0},
    {"Web", "TileUrl", SettingKind::Text, kOsmTileUrl, &AppSettings::TileUrl, 0},
    {"Web", "TileAttribution", SettingKind::Text, kOsmAttribution, &AppSettings::TileAttribution, 0},
    {"Web", "MaxZoom", SettingKind::WholeNumber, "", &AppSettings::TileMaxZoom, 19},
    {"Web", "TileDatum", SettingKind::Text, "WGS84", &AppSettings::TileDatum, 0},
    {"Web", "MapFolder", SettingKind::Text, "", &AppSettings::MapFolder, 0},
    {"Web", "Map", SettingKind::Text, "", &AppSettings::Map, 0},
    {"Web", "Night", SettingKind::Text, "", &AppSettings::Night, 0},
    {"Route", "File", SettingKind::Text, "", &AppSettings::RouteFile, 0},
    {"Route", "Reversed", SettingKind::Flag, "", &AppSettings::RouteReversed, 0},
    {"Route", "Start", SettingKind::Text, "nearest", &AppSettings::RouteStart, 0},
    {"Route", "Datum", SettingKind::Text, "auto", &AppSettings::RouteDatum, 0},
    {"Route", "OffRouteMetres", SettingKind::WholeNumber, "", &AppSettings::OffRouteMetres, 50},
    {"Alerts", "Sound", SettingKind::Text, "", &AppSettings::AlertSound, 0},
    {"Alerts", "Warnings", SettingKind::Flag, "1", &AppSettings::Warnings, 0},
    {"Alerts", "MarkKey", SettingKind::Text, "F9", &AppSettings::MarkKey, 0},
};

// Strips only the space character; a tab or other blank kept inside a quoted value stays, so a
// Flag read as "1" followed by a tab is false.
std::string_view TrimSpaces(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// std::get picks the member pointer that matches the kind, so a row whose kind and member type
// disagree throws std::bad_variant_access.
void Apply(AppSettings& settings, const SettingEntry& entry, const std::string& value) {
    switch (entry.kind) {
    case SettingKind::Text:
        settings.*std::get<std::string AppSettings::*>(entry.field) = value;
        break;
    case SettingKind::WholeNumber:
    // When parsing fails, WholeNumber resets the field to the row's fallback (EyeHigh to 5000),
    // while WholeNumberOrKeep leaves whatever the field held before the call, so GpsPort keeps its
    // value after a bad Port.
    case SettingKind::WholeNumberOrKeep: {
        int32_t& field = settings.*std::get<int32_t AppSettings::*>(entry.field);
        if (auto n = ParseWholeNumber(value)) field = *n;
        else if (entry.kind == SettingKind::WholeNumber) field = static_cast<int32_t>(entry.fallback);
        break;
    }
    // A decimal that does not parse becomes the fallback, 0.0005 for PrecisionInTrack.
    case SettingKind::Decimal: {
        auto n = ParseDecimal(value);
        settings.*std::get<double AppSettings::*>(entry.field) = n ? *n : entry.fallback;
        break;
    }
    // Only the text 1, with spaces allowed at its ends, turns a flag on; "true", "2" or an empty
    // value turn it off.
    case SettingKind::Flag:
        settings.*std::get<bool AppSettings::*>(entry.field) = TrimSpaces(value) == "1";
        break;
    }
}

// Answers lookups from text in memory, whatever file is named.
class TextProfile final : public ProfileReader {
public:
    // Holds only a view, so the text must outlive the object, as it does inside SettingsInText.
    explicit TextProfile(std::string_view text) : text_(text) {}
    std::string ReadString(const std::string&, std::string_view section, std::string_view key,
                           std::string_view defaultText, size_t bufferSize) const override {
        return LookUpProfileText(text_, section, key, defaultText, bufferSize);
    }

private:
    std::string_view text_;
};

// Normalizes a name for comparison by dropping '-', ' ' and '_' and upper-casing ASCII letters, so
// "gcj-02" and "Gcj_02" both become GCJ02; other bytes, UTF-8 included, pass unchanged.
std::string Upper(std::string_view s) {
    std::string out;
    for (char c : s)
        if (c != '-' && c != ' ' && c != '_') out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    return out;
}

}  // namespace

std::span<const SettingEntry> SettingsTable() { return kTable; }

// Starts from a default-built AppSettings and applies every row read from the text, giving what a
// load from a file holding that text would give; the path is left empty because TextProfile
// ignores it.
AppSettings SettingsInText(std::string_view fileText) {
    AppSettings settings;
    TextProfile profile(fileText);
    for (const SettingEntry& entry : kTable) {
        std::string ansi = profile.ReadString({}, entry.section, entry.key, entry.lookupDefault, kSettingBufferSize);
        Apply(settings, entry, AnsiToUtf8(ansi));
    }
    return settings;
}

// Builds two lists against the same new settings: edits relative to what the user was shown, for
// an existing file, and fresh relative to the shipped text, for when no file exists and the
// shipped text becomes the base.
ConfigChanges ChangesToSave(const AppSettings& shown, const AppSettings& after, std::string_view shippedText) {
    return {ChangedSettings(shown, after), ChangedSettings(SettingsInText(shippedText), after)};
}

// Any value other than GCJ02 after Upper, empty or misspelled included, gives WGS84.
std::string_view TileDatumOf(std::string_view value) { return Upper(value) == "GCJ02" ? "GCJ02" : "WGS84"; }

// Compares normalized text against the two escaped names and their ASCII spellings; anything else,
// an empty value included, means voice.
AlertSound AlertSoundOf(std::string_view value) {
    std::string v = Upper(value);
    if (v == "\xe6\x8f\x90\xe7\xa4\xba\xe9\x9f\xb3" || v == "CHIME") return AlertSound::chime;  // 提示音
    if (v == "\xe5\x85\xb3\xe9\x97\xad" || v == "OFF" || v == "0") return AlertSound::off;     // 关闭
    return AlertSound::voice;
}

// The path is the folder plus one separator plus Config.ini; the folder itself is passed on
// untouched because LoadSettingsFrom adds its own separator.
void LoadSettings(AppSettings& settings, std::string_view exeFolder, const ProfileReader& profile) {
    std::string folder(exeFolder);
    if (folder.empty() || folder.back() != kPathSeparator) folder += kPathSeparator;
    LoadSettingsFrom(settings, exeFolder, folder + "Config.ini", profile);
}

// Re-reads only the four GPS receiver keys (Port, Setting, Talkers, Source) from
// settings.ConfigFile, which an earlier load must have set; every other field is left as it is.
void LoadReceiverSettings(AppSettings& settings, const ProfileReader& profile) {
    for (const SettingEntry& entry : kTable) {
        if (entry.section != "GPS" || (entry.key != "Port" && entry.key != "Setting" && entry.key != "Talkers" &&
                                      entry.key != "Source"))
            continue;
        std::string ansi = profile.ReadString(settings.ConfigFile, entry.section, entry.key, entry.lookupDefault,
                                              kSettingBufferSize);
        Apply(settings, entry, AnsiToUtf8(ansi));
    }
}

// Lists, in table order, each row whose field differs between before and after, with the value
// taken from after as the file stores it: strings in ANSI, flags as 1 or 0, decimals by
// ShortestDoubleText, whole numbers by std::to_string.
std::vector<ProfileChange> ChangedSettings(const AppSettings& before, const AppSettings& after) {
    std::vector<ProfileChange> changes;
    for (const SettingEntry& entry : kTable) {
        std::string value;
        bool changed = std::visit(
            [&](auto field) {
                const auto& a = before.*field;
                const auto& b = after.*field;
                using T = std::decay_t<decltype(a)>;
                if constexpr (std::is_same_v<T, std::string>) value = Utf8ToAnsi(b);
                else if constexpr (std::is_same_v<T, bool>) value.assign(1, b ? '1' : '0');
                else if constexpr (std::is_same_v<T, double>) value = ShortestDoubleText(b);
                else value = std::to_string(b);
                return !(a == b);
            },
            entry.field);
        if (changed) changes.push_back({std::string(entry.section), std::string(entry.key), value});
    }
    return changes;
}

// The text must survive the trip to ANSI and back unchanged and hold no CR, LF or NUL, or
// kFieldNotGbk is returned; after that ProfileValueTrouble's limit applies: 254 bytes, or 253 for
// a value that will be written in quotes.
std::optional<std::string> SettingTextTrouble(std::string_view utf8) {
    std::string ansi = Utf8ToAnsi(utf8);
    if (AnsiToUtf8(ansi) != utf8 || ansi.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
        return text::kFieldNotGbk;
    if (ProfileValueTrouble(ansi)) return text::kFieldTooLong;
    return std::nullopt;
}

// Returns false and leaves the file as it was when the backup cannot be written; a file that
// cannot be read, as on a first save, gets no backup and is written directly.
bool SaveConfigText(const std::string& path, std::string_view ansiText, FileSteps& steps) {
    // The previous version first: it is what a user goes back to, and it must be whole before the file changes.
    if (std::optional<std::string> old = ReadWholeFile(path); old && !ReplaceFileWith(path + ".bak", {*old}, steps))
        return false;
    return ReplaceFileWith(path, {ansiText}, steps);
}

// Returns the edited text, or no text with the reason. A UTF-8 file with a mark is refused with
// asksForGbk while utf8 is ask, so the caller can ask and call again. A file without a mark that
// has a byte of 0x80 or more and is valid UTF-8 is refused with utf8NoMark, while pure ASCII is
// edited as ANSI.
ConfigEdit EditConfigText(std::string_view file, const std::vector<ProfileChange>& changes, Utf8Config utf8) {
    // Unicode files are edited as the ANSI text they read as, and only when that goes there and back
    // unchanged; then written back in their own encoding.
    enum class Encoding { ansi, utf8, utf16le, utf16be } encoding = Encoding::ansi;
    constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF", kLeMark = "\xFF\xFE", kBeMark = "\xFE\xFF";
    std::optional<std::string> unicode;  // the file's text in UTF-8, without its mark
    std::string text;
    if (file.starts_with(kUtf8Mark)) {
        if (utf8 == Utf8Config::ask) return {std::nullopt, ConfigSave::asksForGbk};
        encoding = Encoding::utf8;
        unicode = file.substr(kUtf8Mark.size());
        if (!IsUtf8(*unicode)) return {std::nullopt, ConfigSave::notGbk};
    } else if (file.starts_with(kLeMark) || file.starts_with(kBeMark)) {
        encoding = file.starts_with(kLeMark) ? Encoding::utf16le : Encoding::utf16be;
        unicode = Utf16ToUtf8(file.substr(2), encoding == Encoding::utf16be, true);
        if (!unicode) return {std::nullopt, ConfigSave::notGbk};
    } else if (std::any_of(file.begin(), file.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }) &&
               IsUtf8(file)) {
        return {std::nullopt, ConfigSave::utf8NoMark};  // Notepad's UTF-8 has no mark since Windows 10
    }
    // The whole file must convert to ANSI and back identically, or an edit would lose characters
    // the ANSI code page cannot hold.
    if (unicode) {
        text = Utf8ToAnsi(*unicode);
        if (AnsiToUtf8(text) != *unicode) return {std::nullopt, ConfigSave::notGbk};
        for (const ProfileChange& c : changes)  // bytes that are no ANSI text would not read back as written
            if (Utf8ToAnsi(AnsiToUtf8(c.value)) != c.value) return {std::nullopt, ConfigSave::refused};
    } else {
        text = file;
    }
    std::optional<std::string> edited = EditProfileText(text, changes);
    if (!edited) return {std::nullopt, ConfigSave::refused};
    switch (encoding) {
    case Encoding::ansi: break;
    // Without keepUtf8 the edited ANSI text is written as it is, so the file is stored in ANSI
    // with no mark.
    case Encoding::utf8:
        if (utf8 == Utf8Config::keepUtf8) *edited = std::string(kUtf8Mark) + AnsiToUtf8(*edited);
        break;
    case Encoding::utf16le: *edited = std::string(kLeMark) + Utf8ToUtf16(AnsiToUtf8(*edited), false); break;
    case Encoding::utf16be: *edited = std::string(kBeMark) + Utf8ToUtf16(AnsiToUtf8(*edited), true); break;
    }
    return {std::move(edited), ConfigSave::saved};
}

// A missing file starts from shippedText and takes changes.fresh. An existing file must be
// readable, or nothing is written and unreadable is returned.
ConfigSave SaveSettingsChanges(const std::string& path, const ConfigChanges& changes, std::string_view shippedText,
                               Utf8Config utf8, FileSteps& steps) {
    std::string file;
    bool fresh = !FileExists(path);
    if (fresh) file = shippedText;
    else if (std::optional<std::string> old = ReadWholeFile(path)) file = std::move(*old);
    else return ConfigSave::unreadable;
    ConfigEdit edit = EditConfigText(file, fresh ? changes.fresh : changes.edits, utf8);
    if (!edit.text) return edit.why;
    // Returns saved only when both the backup and the new file were written.
    return SaveConfigText(path, *edit.text, steps) ? ConfigSave::saved : ConfigSave::unwritable;
}

// AppPath (with a trailing separator), ConfigFile and LogFile (Log.txt in AppPath) are set before
// any lookup, because the lookups and LoadReceiverSettings use ConfigFile. Each row is then read
// and applied in table order, and a WholeNumberOrKeep row with bad text keeps the caller's value.
void LoadSettingsFrom(AppSettings& settings, std::string_view exeFolder, const std::string& configFile,
                      const ProfileReader& profile) {
    settings.AppPath = std::string(exeFolder);
    if (settings.AppPath.empty() || settings.AppPath.back() != kPathSeparator) settings.AppPath += kPathSeparator;
    settings.ConfigFile = configFile;
    settings.LogFile = settings.AppPath + "Log.txt";
    for (const SettingEntry& entry : kTable) {
        std::string ansi = profile.ReadString(settings.ConfigFile, entry.section, entry.key, entry.lookupDefault,
                                              kSettingBufferSize);
        Apply(settings, entry, AnsiToUtf8(ansi));
    }
}

}  // namespace qv
