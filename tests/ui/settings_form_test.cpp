// The settings dialog's fields: what they make of the settings in force, and only what the user changed.
#include <gtest/gtest.h>

#include <tuple>

#include "base/settings.h"
#include "ui/settings_form.h"

namespace qv {
namespace {

// Odd() is the settings in force for the first two tests, and any field not set here keeps its
// AppSettings default.
AppSettings Odd() {
    // Values as users' files have them: lower case and blanks, an unknown talker and datum, a far time zone.
    AppSettings s;
    s.GpsPort = 7;
    s.GpsSetting = "4800,N,8,1";
    // Ticking a box rewrites this list in upper case with no blanks, and GX, which has no box, is
    // kept at the end, as the "Talkers" case expects.
    s.GpsTalkers = "gp, gn ,GX";
    // The "EyeHigh" case types " 3000 ", and the blanks are trimmed before it is written.
    s.EyeHigh = 150;  // below what the dialog takes, but the file's: kept while untouched
    s.TimeZone = 20;
    // Precision is shown in metres and written in the file's unit: 55.5 m is written as 0.0005 and
    // 1 m as 0.00000901, so MetresText(0.0005) gives back "55.5".
    s.PrecisionInTrack = 0.00033;
    s.TrackTempFile = "relative.kml";
    s.WebPort = 8642;
    s.WebOpenBrowser = 7;
    s.TileUrl = "not a template";
    s.TileAttribution = "x";
    s.TileDatum = "wgs-84";
    s.TileMaxZoom = 30;
    s.GpsSource = " TCP://Phone.local:50000 ";
    return s;
}

// A form built by FormOf and read back unedited must yield no troubles and no changes, even when
// the file holds values the dialog would refuse.
TEST(SettingsForm, UntouchedFieldsChangeNothingWhateverTheFileHolds) {
    for (const AppSettings& shown : {AppSettings{}, Odd()}) {
        FormResult r = ReadForm(FormOf(shown), shown);
        EXPECT_TRUE(r.troubles.empty());
        EXPECT_TRUE(ChangedSettings(shown, r.settings).empty());
    }
}

// Each case starts from a fresh FormOf(Odd()) and makes one edit, and exactly one ProfileChange
// must come out. "Port" is the key for both the GPS port and the web port, and only the key and
// value are checked here.
TEST(SettingsForm, EachFieldChangesItsKeyAlone) {
    const AppSettings shown = Odd();
    struct Case {
        const char* key;
        void (*edit)(SettingsForm&);
        const char* written;
    };
    const Case cases[] = {
        {"Port", [](SettingsForm& f) { f.port = 0; }, "0"},
        {"Setting", [](SettingsForm& f) { f.setting = SettingForSpeedChoice("9600"); }, "9600,n,8,1"},
        {"Setting", [](SettingsForm& f) { f.setting = SettingForSpeedChoice("自动"); }, ""},
        // A box ticked: the list is written anew, the talker without a box kept.
        {"Talkers", [](SettingsForm& f) { f.talkers[2] = true; }, "GP,GN,BD,GX"},
        {"EyeHigh", [](SettingsForm& f) { f.eyeHigh = " 3000 "; }, "3000"},
        {"TimeZone", [](SettingsForm& f) { f.timeZone = 8; }, "8"},
        {"PrecisionInTrack", [](SettingsForm& f) { f.precisionMetres = "55.5"; }, "0.0005"},
        {"PrecisionInTrack", [](SettingsForm& f) { f.precisionMetres = "1"; }, "0.00000901"},
        {"TrackTempFile", [](SettingsForm& f) { f.liveTrack = false; }, ""},
        {"TrackTempFile", [](SettingsForm& f) { f.trackFile = "C:\\Users\\a\\AppData\\Local\\Quorvane\\t.kml"; },
         "C:\\Users\\a\\AppData\\Local\\Quorvane\\t.kml"},
        {"Port", [](SettingsForm& f) { f.webPort = "8700"; }, "8700"},
        {"TileUrl", [](SettingsForm& f) { f.tileUrl = TilePresets()[1].url; }, TilePresets()[1].url},
        {"TileDatum", [](SettingsForm& f) { f.tileDatum = "GCJ02"; }, "GCJ02"},
        {"Map", [](SettingsForm& f) { f.map = "深圳东"; }, "\xC9\xEE\xDB\xDA\xB6\xAB"},
        {"Gpx", [](SettingsForm& f) { f.saveGpx = !f.saveGpx; }, "1"},
        {"RawLog", [](SettingsForm& f) { f.rawLog = !f.rawLog; }, "1"},
        // The network's fields: the source as a user would write it, a listener's empty address as this machine.
        {"Source", [](SettingsForm& f) { f.network = false; }, ""},
        {"Source", [](SettingsForm& f) { f.netPort = "11123"; }, "tcp://Phone.local:11123"},
        {"Source", [](SettingsForm& f) { f.netKind = 2, f.netHost = "", f.netPort = "10110"; }, "udp://127.0.0.1:10110"},
        {"Source", [](SettingsForm& f) { f.netKind = 1, f.netHost = "0.0.0.0"; }, "tcp-listen://0.0.0.0:50000"},
        {"Source", [](SettingsForm& f) { f.netKind = 3, f.netHost = "fe80::1", f.netPort = "2947"; }, "gpsd://[fe80::1]:2947"},
    };
    for (const Case& c : cases) {
        // The trace names the failing case by its key and written value, since many cases share a
        // key.
        SCOPED_TRACE(std::string(c.key) + "=" + c.written);
        SettingsForm f = FormOf(shown);
        c.edit(f);
        FormResult r = ReadForm(f, shown);
        EXPECT_TRUE(r.troubles.empty());
        std::vector<ProfileChange> changes = ChangedSettings(shown, r.settings);
        // ASSERT rather than EXPECT, so that changes[0] is never read from an empty vector.
        ASSERT_EQ(changes.size(), 1u);
        EXPECT_EQ(changes[0].key, c.key);
        EXPECT_EQ(changes[0].value, c.written);
    }
}

// Each case makes one bad edit beside a good TimeZone change, and reading must report only the bad
// field while still taking the good one.
TEST(SettingsForm, AWrongValueIsRefusedWithItsReasonAndTheRestStillRead) {
    const AppSettings shown;
    struct Case {
        FormField field;
        void (*edit)(SettingsForm&);
    };
    // Rejected inputs include an unknown parity letter, no talker ticked, a height below 400 or
    // with a non-digit, negative precision, a relative or over-long live track path, a port above
    // 65535 or with a fraction, a non-HTTP tile URL, a 255-character attribution, and a network
    // source with no host, a blank in the host, or a port out of range.
    const Case cases[] = {
        {FormField::setting, [](SettingsForm& f) { f.setting = "4800,x,8,1"; }},
        {FormField::talkers, [](SettingsForm& f) { f.talkers.fill(false); }},
        {FormField::eyeHigh, [](SettingsForm& f) { f.eyeHigh = "399"; }},
        {FormField::eyeHigh, [](SettingsForm& f) { f.eyeHigh = "3千"; }},
        {FormField::precision, [](SettingsForm& f) { f.precisionMetres = "-1"; }},
        {FormField::trackFile, [](SettingsForm& f) { f.liveTrack = true, f.trackFile = "track.kml"; }},
        {FormField::trackFile, [](SettingsForm& f) { f.liveTrack = true, f.trackFile = "D:\\\xED\x95\x9C.kml"; }},
        {FormField::trackFile, [](SettingsForm& f) { f.liveTrack = true, f.trackFile = "D:\\" + std::string(260, 'a'); }},
        {FormField::webPort, [](SettingsForm& f) { f.webPort = "65536"; }},
        {FormField::webPort, [](SettingsForm& f) { f.webPort = "80.5"; }},
        {FormField::tileUrl, [](SettingsForm& f) { f.tileUrl = "ftp://x.org/{z}/{x}/{y}.png"; }},
        {FormField::tileUrl, [](SettingsForm& f) { f.tileUrl = TilePresets()[2].url; }},  // the key not filled in
        {FormField::tileAttribution, [](SettingsForm& f) { f.tileAttribution = std::string(255, 'c'); }},
        {FormField::source, [](SettingsForm& f) { f.network = true, f.netPort = "50000"; }},  // no address
        {FormField::source, [](SettingsForm& f) { f.network = true, f.netHost = "a b", f.netPort = "1"; }},
        {FormField::source, [](SettingsForm& f) { f.network = true, f.netHost = "phone", f.netPort = "65536"; }},
        {FormField::source, [](SettingsForm& f) { f.network = true, f.netHost = "phone", f.netPort = "-5"; }},
    };
    for (const Case& c : cases) {
        SettingsForm f = FormOf(shown);
        f.timeZone = 9;  // a good change beside the bad one
        c.edit(f);
        FormResult r = ReadForm(f, shown);
        // There is no SCOPED_TRACE here, so the field's number identifies the failing case.
        ASSERT_EQ(r.troubles.size(), 1u) << static_cast<int>(c.field);
        // troubles is keyed by FormField, and each entry carries a non-empty reason.
        EXPECT_EQ(r.troubles.begin()->first, c.field);
        EXPECT_FALSE(r.troubles.begin()->second.empty());
        EXPECT_EQ(r.settings.TimeZone, 9);
    }
}

// A line is written only where a tick differs from the map's current flag, with ticked meaning
// GCJ02 and unticked WGS84. The third map is ticked but gets no line, and the fourth, absent from
// the ticks, is left alone.
TEST(SettingsForm, OnlyTheMapsWhoseDatumWasChangedGetALine) {
    const std::vector<MapChoice> shown = {{"city.mbtiles", "深圳东", "", false},
                                          {"gd.pmtiles", "广东", "", true},
                                          {"\xED\x95\x9C.mbtiles", "Korean", "", false},  // 한: no GBK
                                          {"cut.pmtiles", "cut", "无法读取：文件不完整（可能没有下载或复制完）", false}};
    EXPECT_EQ(MapChoiceLabel(shown[0]), "深圳东（city.mbtiles）");
    // A map with a read error is labelled by its file name and that error instead of its title.
    EXPECT_EQ(MapChoiceLabel(shown[3]), "cut.pmtiles：无法读取：文件不完整（可能没有下载或复制完）");
    EXPECT_TRUE(MapDatumChanges(shown, {{"city.mbtiles", false}, {"gd.pmtiles", true}}).empty()) << "as they were";
    std::vector<ProfileChange> changes =
        MapDatumChanges(shown, {{"city.mbtiles", true}, {"gd.pmtiles", false}, {"\xED\x95\x9C.mbtiles", true}});
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ((std::tuple{changes[0].section, changes[0].key, changes[0].value}),
              (std::tuple{std::string("MapDatum"), std::string("city.mbtiles"), std::string("GCJ02")}));
    EXPECT_EQ(changes[1].value, "WGS84");
}

TEST(SettingsForm, ChoicesNameWhatTheUserKnows) {
    // The scan's ports are merged and sorted after the "auto" entry. A name that already ends in
    // "(COM3)" is kept as it is, and other names get "(COMn)" appended. The current port 9, absent
    // from the scan, is added with a not-connected mark.
    std::vector<PortChoice> ports = PortChoices({12, 3, 4, 3}, {{3, "USB-SERIAL CH340 (COM3)"}, {4, "Bluetooth Link"}}, 9);
    std::vector<std::string> labels;
    for (const PortChoice& p : ports) labels.push_back(p.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"自动查找", "USB-SERIAL CH340 (COM3)", "Bluetooth Link (COM4)",
                                                "COM9（未连接）", "COM12"}));
    EXPECT_EQ(ports[3].port, 9);

    // The current zone comes first, and a zone outside the usual list, such as -20, appears as its
    // own "UTC-20" entry at the end.
    EXPECT_EQ(TimeZoneChoices(8).front().label, "北京时间 +8");
    EXPECT_EQ(TimeZoneChoices(8).size(), 27u);
    EXPECT_EQ(TimeZoneChoices(-20).back().label, "UTC-20");

    // A URL matching no preset gives TilePresets().size(). A URL with its tk key filled in still
    // matches the preset whose key is blank.
    EXPECT_EQ(TilePresetOf(kOsmTileUrl), 0u);
    EXPECT_EQ(TilePresetOf("https://t{0-7}.tianditu.gov.cn/DataServer?T=vec_w&x={x}&y={y}&l={z}&tk=0123abcd"), 2u);
    EXPECT_EQ(TilePresetOf("https://tiles.example.org/{z}/{x}/{y}.png"), TilePresets().size());
    EXPECT_EQ(MetresText(0.0005), "55.5");
}

}  // namespace
}  // namespace qv
