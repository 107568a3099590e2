/*
 * Turns the program's settings into the text and choices the settings dialog shows, and turns the
 * dialog's fields back into settings. FormOf fills a SettingsForm from the settings in force.
 * ReadForm compares each field with FormOf of the same settings, so a field left as it was keeps
 * its stored value exactly; only changed fields are checked and written. Each field that fails its
 * check gets an entry in the troubles map. The remaining functions build the choice lists the
 * dialog shows: tile presets, time zones, ports, speeds, map labels and warning-file lines.
 */
#include "ui/settings_form.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "base/messages.h"
#include "base/number_text.h"
#include "base/text_codec.h"
#include "gps/gps_source.h"
#include "gps/nmea.h"
#include "gps/serial_port.h"
#include "web/page_settings.h"

namespace qv {
namespace {

constexpr TilePreset kPresets[] = {
    {"OpenStreetMap", kOsmTileUrl, kOsmAttribution, 19, "WGS84"},
    {"高德地图（GCJ-02）",
     "https://webrd0{1-4}.is.autonavi.com/appmaptile?lang=zh_cn&size=1&scale=1&style=8&x={x}&y={y}&z={z}",
     "&copy; 高德地图", 18, "GCJ02"},
    {"天地图（须填密钥）", "https://t{0-7}.tianditu.gov.cn/DataServer?T=vec_w&x={x}&y={y}&l={z}&tk=您的密钥",
     "&copy; 天地图", 18, "WGS84"},
};
// Keyed presets carry this text where the user's key belongs; ReadForm refuses a tile address that
// still holds it.
constexpr std::string_view kKeyPlaceholder = "您的密钥";
constexpr std::string_view kKeyParameter = "tk=";

constexpr const char* kSpeeds[] = {"自动", "4800", "9600", "19200", "38400", "57600", "115200"};

struct City {
    int32_t hours;
    const char* name;
};
constexpr City kCities[] = {
    {8, "北京时间"}, {-12, "贝克岛"}, {-11, "帕果帕果"}, {-10, "檀香山"}, {-9, "安克雷奇"},
    {-8, "洛杉矶"}, {-7, "丹佛"}, {-6, "芝加哥"}, {-5, "纽约"}, {-4, "加拉加斯"},
    {-3, "布宜诺斯艾利斯"}, {-2, "南乔治亚岛"}, {-1, "亚速尔群岛"}, {0, "伦敦"}, {1, "巴黎"},
    {2, "开罗"}, {3, "莫斯科"}, {4, "迪拜"}, {5, "卡拉奇"}, {6, "达卡"},
    {7, "曼谷"}, {9, "东京"}, {10, "悉尼"}, {11, "努美阿"}, {12, "奥克兰"},
    {13, "努库阿洛法"}, {14, "基里蒂马蒂岛"},
};

std::string Signed(int32_t n) {
    // The magnitude is taken in 64 bits so that negating INT32_MIN cannot overflow; for example 8
    // gives "+8", -5 gives "-5" and 0 gives "+0".
    return (n < 0 ? "-" : "+") + std::to_string(n < 0 ? -static_cast<int64_t>(n) : n);
}

// Formats with `decimals` places and then trims trailing zeros and a bare point: 12.50 gives
// "12.5" and 10.0 gives "10". With one place, -0.04 rounds to "-0.0", trims to "-0", and is
// returned as "0". A conversion error gives an empty string.
std::string Fixed(double value, int decimals) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (ec != std::errc()) return {};
    std::string text(buffer, end);
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    return text == "-0" ? "0" : text;
}

// Checked boxes come first, in dialog order, and are followed by any ids from `before` that have
// no box. For example, GP and BD checked with before "GP,XX" gives "GP,BD,XX".
std::string TalkersText(const std::array<bool, kTalkerIds.size()>& boxes, const std::string& before) {
    std::string out;
    for (size_t i = 0; i < kTalkerIds.size(); ++i)
        if (boxes[i]) out += (out.empty() ? "" : ",") + std::string(kTalkerIds[i]);
    // A talker the dialog has no box for stays as the file had it.
    const TalkerList listed = ParseTalkers(before);
    for (const std::string& id : listed.ids()) {
        bool boxed = false;
        for (const char* known : kTalkerIds) boxed = boxed || id == known;
        if (!boxed) out += (out.empty() ? "" : ",") + id;
    }
    return out;
}

std::array<bool, kTalkerIds.size()> TalkerBoxes(const std::string& talkers) {
    std::array<bool, kTalkerIds.size()> boxes{};
    TalkerList list = ParseTalkers(talkers);
    for (size_t i = 0; i < kTalkerIds.size(); ++i) boxes[i] = list.Has(kTalkerIds[i]);
    return boxes;
}

bool IsFullPath(std::string_view path) {
    // OR-ing 0x20 folds an ASCII capital to lower case, so "C:\x" and "c:/x" both count as a drive
    // path. A path starting with two backslashes (a network share) also counts.
    bool drive = path.size() >= 3 && ((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z') && path[1] == ':' &&
                 (path[2] == '\\' || path[2] == '/');
    return drive || path.starts_with("\\\\");
}

}  // namespace

std::span<const TilePreset> TilePresets() { return kPresets; }

size_t TilePresetOf(std::string_view url) {
    for (size_t i = 0; i < std::size(kPresets); ++i) {
        std::string_view preset = kPresets[i].url;
        // A keyed address is the same map whatever key it carries.
        size_t key = preset.find(kKeyParameter);
        // Used only when the key parameter was found.
        size_t kept = key + kKeyParameter.size();
        if (key != std::string_view::npos ? url.substr(0, kept) == preset.substr(0, kept) : url == preset)
            return i;
    }
    // No match means a custom address: the index after the last preset.
    return std::size(kPresets);
}

std::vector<TimeZoneChoice> TimeZoneChoices(int32_t current) {
    std::vector<TimeZoneChoice> out;
    bool listed = false;
    for (const City& c : kCities) {
        out.push_back({c.hours, std::string(c.name) + " " + Signed(c.hours)});
        listed = listed || c.hours == current;
    }
    // An offset no city has, such as 15, is added last as "UTC+15" so the dialog can still show
    // it.
    if (!listed) out.push_back({current, "UTC" + Signed(current)});
    return out;
}

std::vector<PortChoice> PortChoices(const std::vector<int32_t>& present,
                                    const std::map<int32_t, std::string>& deviceNames, int32_t configured) {
    // Port 0 is the automatic search and always heads the list.
    std::vector<PortChoice> out{{0, text::kAutoPort}};
    std::vector<int32_t> ports = present;
    // A configured 0 is the search itself, so it is not listed as a port.
    if (configured != 0) ports.push_back(configured);
    std::sort(ports.begin(), ports.end());
    // Sorting and de-duplicating means a configured port that is also present is listed once.
    ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
    for (int32_t port : ports) {
        std::string com = "COM" + std::to_string(port);
        auto named = deviceNames.find(port);
        std::string label = com;
        if (named != deviceNames.end() && !named->second.empty()) {
            // Device Manager's name already ends in "(COM3)"; one that does not is given it.
            label = named->second;
            if (label.find("(" + com + ")") == std::string::npos) label += " (" + com + ")";
        }
        // A port listed only because it is configured gets the absent mark; for example, present
        // {3,5} with configured 7 shows COM7 marked absent.
        if (std::find(present.begin(), present.end(), port) == present.end())
            label += text::kPortAbsent;
        out.push_back({port, label});
    }
    return out;
}

std::span<const char* const> SpeedChoices() { return kSpeeds; }

std::string SettingForSpeedChoice(std::string_view choice) {
    // The first choice stands for an empty Setting.
    if (choice == kSpeeds[0]) return {};
    return std::string(choice) + ",n,8,1";
}

std::string MetresText(double degrees) { return Fixed(degrees * kMetresPerDegree, 1); }

std::string NetKindPort(size_t kind) {
    switch (kind) {
    case 1:
    case 2:
        return "10110";
    case 3:
        return std::to_string(kGpsdPort);
    default:
        return {};
    }
}

SettingsForm FormOf(const AppSettings& s) {
    SettingsForm f;
    std::variant<GpsSource, SourceError> source = ParseGpsSource(s.GpsSource);
    // Only a source that parses and is not serial fills the network fields.
    if (const GpsSource* net = std::get_if<GpsSource>(&source); net && net->kind != SourceKind::serial) {
        f.network = true;
        // The dialog's kinds start at tcp, so tcp is 0 and gpsd is 3.
        f.netKind = static_cast<size_t>(net->kind) - static_cast<size_t>(SourceKind::tcp);
        f.netHost = net->host;
        f.netPort = std::to_string(net->port);
    } else if (!std::holds_alternative<GpsSource>(source)) {
        // The network fields stay empty.
        f.network = true;  // a Source that cannot be read is shown as network, to be mended there
    }
    f.port = s.GpsPort;
    f.setting = s.GpsSetting;
    f.talkers = TalkerBoxes(s.GpsTalkers);
    f.openAtStart = s.OpenAtStart;
    f.eyeHigh = std::to_string(s.EyeHigh);
    f.timeZone = s.TimeZone;
    f.precisionMetres = MetresText(s.PrecisionInTrack);
    f.liveTrack = !s.TrackTempFile.empty();
    f.trackFile = s.TrackTempFile;
    f.writeLog = s.WriteLog;
    f.saveGpx = s.Gpx;
    f.rawLog = s.RawLog;
    f.webEnabled = s.WebEnabled;
    f.webPort = std::to_string(s.WebPort);
    f.openBrowser = s.WebOpenBrowser;
    f.webLan = s.WebLan;
    f.tileUrl = s.TileUrl;
    f.tileAttribution = s.TileAttribution;
    f.tileDatum = s.TileDatum;
    f.tileMaxZoom = s.TileMaxZoom;
    f.map = s.Map;
    f.alertSound = AlertSoundOf(s.AlertSound);
    f.warnings = s.Warnings;
    return f;
}

FormResult ReadForm(const SettingsForm& f, const AppSettings& shown) {
    // Rebuilding the form from `shown` gives the baseline that tells which fields the user
    // changed.
    const SettingsForm before = FormOf(shown);
    FormResult r{shown, {}};
    AppSettings& s = r.settings;
    auto trouble = [&r](FormField field, std::string why) { r.troubles.emplace(field, std::move(why)); };

    if (f.network != before.network || f.netKind != before.netKind || f.netHost != before.netHost ||
        f.netPort != before.netPort) {
        // Any change to the network fields clears the Source. Unticking network therefore leaves
        // it empty, which selects the serial port. A failed check also leaves it empty, with a
        // trouble recorded.
        s.GpsSource.clear();
        if (f.network) {
            std::optional<int32_t> port = ParseWholeNumber(f.netPort);
            // Clamped so an out-of-range kind index cannot name a kind past gpsd.
            const size_t kind = std::min(f.netKind, kNetKinds - 1);
            // Listener kinds may leave the host empty.
            const bool listener = kind == 1 || kind == 2;
            // The address is judged first, on a port that is surely good, then the port.
            GpsSource typed{static_cast<SourceKind>(static_cast<size_t>(SourceKind::tcp) + kind), f.netHost, 1};
            std::variant<GpsSource, SourceError> parsed = ParseGpsSource(SourceText(typed));
            if (f.netHost.empty() && !listener) {
                trouble(FormField::source, text::kFieldNoHost);
            } else if (!std::holds_alternative<GpsSource>(parsed)) {
                trouble(FormField::source, text::kFieldBadHost);
            } else if (!port || *port < 1 || *port > 65535 || f.netPort.find_first_not_of("0123456789") != std::string::npos) {
                trouble(FormField::source, text::kFieldBadWebPort);
            } else {
                GpsSource source = std::get<GpsSource>(parsed);
                source.port = static_cast<uint16_t>(*port);
                s.GpsSource = SourceText(source);
            }
        }
    }
    s.GpsPort = f.port;
    if (f.setting != before.setting) {
        // An empty Setting is allowed and means automatic speed.
        if (!f.setting.empty() && !ParseSerialSettings(f.setting)) trouble(FormField::setting, text::kFieldBadSetting);
        s.GpsSetting = f.setting;
    }
    if (f.talkers != before.talkers) {
        // Unboxed talkers from the stored list are carried over; if nothing at all remains, the
        // field is in trouble.
        s.GpsTalkers = TalkersText(f.talkers, shown.GpsTalkers);
        if (s.GpsTalkers.empty()) trouble(FormField::talkers, text::kFieldNoTalker);
    }
    s.OpenAtStart = f.openAtStart;
    if (f.eyeHigh != before.eyeHigh) {
        std::optional<int32_t> n = ParseWholeNumber(f.eyeHigh);
        // Accepted only from 400 to 10,000,000 metres.
        if (!n || *n < 400 || *n > 10000000) trouble(FormField::eyeHigh, text::kFieldBadEyeHigh);
        else s.EyeHigh = *n;
    }
    s.TimeZone = f.timeZone;
    if (f.precisionMetres != before.precisionMetres) {
        std::optional<double> m = ParseDecimal(f.precisionMetres);
        if (!m || *m < 0 || *m > kMetresPerDegree) {
            trouble(FormField::precision, text::kFieldBadPrecision);
        } else {
            // Degrees to eight places: a tenth of a millimetre, and a value that reads back as written.
            s.PrecisionInTrack = ParseDecimal(Fixed(*m / kMetresPerDegree, 8)).value_or(0);
        }
    }
    if (!f.liveTrack) {
        s.TrackTempFile.clear();
    } else if (f.trackFile != shown.TrackTempFile || shown.TrackTempFile.empty()) {
        if (!IsFullPath(f.trackFile)) trouble(FormField::trackFile, text::kFieldBadTrackFile);
        else if (auto why = SettingTextTrouble(f.trackFile)) trouble(FormField::trackFile, *why);
        // The typed path is stored even when in trouble; the trouble entry marks it.
        s.TrackTempFile = f.trackFile;
    }
    s.WriteLog = f.writeLog;
    s.Gpx = f.saveGpx;
    s.RawLog = f.rawLog;
    s.WebEnabled = f.webEnabled;
    if (f.webPort != before.webPort) {
        std::optional<int32_t> n = ParseWholeNumber(f.webPort);
        // Text holding a decimal point is refused even if it parses as a number.
        if (!n || *n < 1 || *n > 65535 || f.webPort.find('.') != std::string::npos)
            trouble(FormField::webPort, text::kFieldBadWebPort);
        else s.WebPort = *n;
    }
    s.WebOpenBrowser = f.openBrowser;
    s.WebLan = f.webLan;
    // Written as the guide names the choices; a file's own spelling of the same choice is kept.
    if (f.alertSound != before.alertSound)
        s.AlertSound = f.alertSound == AlertSound::chime ? text::kSoundChime
                       : f.alertSound == AlertSound::off ? text::kSoundOff
                                                         : text::kSoundVoice;
    if (f.tileUrl != before.tileUrl) {
        // An address still holding the key placeholder is refused, because the key was never
        // filled in.
        if (f.tileUrl.find(kKeyPlaceholder) != std::string::npos) trouble(FormField::tileUrl, text::kFieldTileKey);
        else if (!IsTileTemplate(f.tileUrl)) trouble(FormField::tileUrl, text::kFieldBadTileUrl);
        else if (auto why = SettingTextTrouble(f.tileUrl)) trouble(FormField::tileUrl, *why);
        s.TileUrl = f.tileUrl;
    }
    if (f.tileAttribution != before.tileAttribution) {
        if (auto why = SettingTextTrouble(f.tileAttribution)) trouble(FormField::tileAttribution, *why);
        s.TileAttribution = f.tileAttribution;
    }
    s.TileDatum = f.tileDatum;
    s.TileMaxZoom = f.tileMaxZoom;
    // Only a changed choice is written, so a stored name the list spells differently is kept.
    if (f.map != before.map) s.Map = f.map;  // chosen from the maps found: a name they gave
    s.Warnings = f.warnings;
    return r;
}

std::vector<std::string> WarningFileLines(const std::vector<WarningFileSummary>& files) {
    std::vector<std::string> lines;
    for (const WarningFileSummary& f : files) {
        lines.push_back(text::Fill(text::kWarningFileLine, f.name, std::to_string(f.points)));
        for (const std::string& why : f.problems) lines.push_back("    " + why);
    }
    // An empty list still shows one line telling that there are no warning files.
    if (lines.empty()) lines.push_back(text::kNoWarningFiles);
    return lines;
}

std::string MapChoiceLabel(const MapChoice& map) {
    // A map that cannot be read shows its file and the reason instead of a name.
    return map.trouble.empty() ? map.name + "（" + map.file + "）" : map.file + "：" + map.trouble;
}

std::vector<ProfileChange> MapDatumChanges(const std::vector<MapChoice>& shown, const std::map<std::string, bool>& gcj02) {
    std::vector<ProfileChange> changes;
    for (const MapChoice& m : shown) {
        auto chosen = gcj02.find(m.file);
        // A map is skipped if it has no choice, its choice matches its datum in force, or its file
        // name fails SettingTextTrouble.
        if (chosen == gcj02.end() || chosen->second == m.gcj02 || SettingTextTrouble(m.file)) continue;
        // The file name is converted to the ANSI code page, as the [MapDatum] key is read that
        // way.
        changes.push_back({"MapDatum", Utf8ToAnsi(m.file), chosen->second ? "GCJ02" : "WGS84"});
    }
    return changes;
}

bool ReceiverKeysDiffer(const AppSettings& a, const AppSettings& b) {
    return a.GpsPort != b.GpsPort || a.GpsSetting != b.GpsSetting || a.GpsTalkers != b.GpsTalkers ||
           a.GpsSource != b.GpsSource;
}

}  // namespace qv
