/*
 * Tests loading AppSettings from Config.ini in a folder through a ProfileReader, and writing
 * changes back. LoadSettings derives the path fields from the folder, then converts each key's
 * text, falling back to a default or, for the port, to the earlier value. On the write side,
 * ChangedSettings turns two AppSettings into ProfileChange lists, and EditProfileText applies them
 * to text. SaveConfigText replaces the file through FileSteps, keeping a .bak, and
 * SaveSettingsChanges picks the file's encoding or refuses. The fixtures come from
 * test::ConfigFixtures, and a missing name is reported as a failure.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "base/file_io.h"
#include "base/profile.h"
#include "base/settings.h"
#include "base/text_codec.h"
#include "base/unicode_text.h"
#include "base/config_fixtures.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

using test::ConfigFixture;
using test::TempDir;

// The config is written only when given, so nullopt loads a folder with no file. settings is taken
// by value so a test can pass an earlier result and see which fields a reload keeps.
AppSettings LoadFrom(const TempDir& dir, const std::optional<std::string>& config, AppSettings settings = {}) {
    if (config) dir.Write("Config.ini", *config);
    PortableProfileReader reader;
    LoadSettings(settings, dir.path(), reader);
    return settings;
}

// The TempDir goes away on return, after LoadFrom has copied out the settings. An unknown name
// fails the test and yields default settings.
AppSettings LoadFixture(const std::string& name) {
    for (const ConfigFixture& f : test::ConfigFixtures())
        if (f.name == name) {
            TempDir dir;
            return LoadFrom(dir, f.bytes);
        }
    ADD_FAILURE() << "no fixture " << name;
    return {};
}

TEST(LoadSettings, DefaultsWithoutAFile) {
    TempDir dir;
    AppSettings s = LoadFrom(dir, std::nullopt);
    EXPECT_EQ(s.EyeHigh, 5000);
    EXPECT_EQ(s.TimeZone, 8);
    EXPECT_EQ(s.PrecisionInTrack, 0.0005);
    EXPECT_EQ(s.GpsPort, 0);
    EXPECT_EQ(s.GpsSetting, "");
    EXPECT_EQ(s.TrackTempFile, "");
    EXPECT_EQ(s.AppName, "");
    EXPECT_FALSE(s.WriteLog);
    EXPECT_EQ(s.GpsTalkers, "");
    EXPECT_FALSE(s.OpenAtStart);
    // AppPath always ends in the separator, and ConfigFile and LogFile are that path plus their
    // file names.
    EXPECT_EQ(s.AppPath, dir.path() + kPathSeparator);
    EXPECT_EQ(s.ConfigFile, dir.path() + kPathSeparator + "Config.ini");
    EXPECT_EQ(s.LogFile, dir.path() + kPathSeparator + "Log.txt");
}

TEST(LoadSettings, FolderAlreadyEndingInASeparatorGetsNoSecond) {
    // A reader that answers every key with its default, so only the path handling is under test.
    class NoFile final : public ProfileReader {
    public:
        std::string ReadString(const std::string&, std::string_view, std::string_view, std::string_view def,
                               size_t) const override {
            return std::string(def);
        }
    } reader;
    AppSettings s;
    // A root that already ends in a separator: "C:\" where the separator is a backslash, "/"
    // otherwise. AppPath must not gain a second one.
    std::string root = std::string(kPathSeparator == '\\' ? "C:" : "") + kPathSeparator;
    LoadSettings(s, root, reader);
    EXPECT_EQ(s.AppPath, root);
    EXPECT_EQ(s.ConfigFile, root + "Config.ini");
}

TEST(LoadSettings, ReadsEveryKey) {
    // The same keys in three line-end styles must read alike.
    for (const char* name : {"every key, CR LF", "every key, LF", "every key, CR alone"}) {
        SCOPED_TRACE(name);
        AppSettings s = LoadFixture(name);
        EXPECT_EQ(s.AppName, "Google Earth");
        EXPECT_EQ(s.WinMapName, "Map");
        EXPECT_EQ(s.EyeHigh, 1200);
        EXPECT_EQ(s.GpsPort, 3);
        EXPECT_EQ(s.GpsSetting, "4800,n,8,1");
        EXPECT_EQ(s.TimeZone, -5);
        EXPECT_EQ(s.TrackTempFile, "C:\\Temp\\track.kml");
        EXPECT_EQ(s.PrecisionInTrack, 0.001);
        EXPECT_TRUE(s.WriteLog);
        EXPECT_EQ(s.GpsTalkers, "GP, gn");
        EXPECT_TRUE(s.OpenAtStart);
    }
}

// One text fed to four keys at once, with the result expected for each: two integers, a double and
// a flag.
struct ValueCase {
    const char* value;
    int32_t eyeHigh;
    int32_t timeZone;
    double precision;
    bool writeLog;
};

// Worked rows: " 1 " is trimmed, so WriteLog is true, but "01" gives 1 for the numbers and false
// for WriteLog, so the flag wants the text "1" exactly. Half-way values round to even: 2.5 gives 2
// and 3.5 gives 4. 99999999999 is over the int32 range, so the integers fall back to 5000 and 8
// while the double takes it. Text that is not a number falls back for all four.
TEST(LoadSettings, ConvertsEachValueOrFallsBack) {
    const ValueCase cases[] = {
        {"1", 1, 1, 1.0, true},
        {" 1 ", 1, 1, 1.0, true},
        {"01", 1, 1, 1.0, false},
        {"2.5", 2, 2, 2.5, false},
        {"3.5", 4, 4, 3.5, false},
        {"-100", -100, -100, -100.0, false},
        {"-5", -5, -5, -5.0, false},
        {"99999999999", 5000, 8, 99999999999.0, false},
        {"abc", 5000, 8, 0.0005, false},
        {"yes", 5000, 8, 0.0005, false},
        {"true", 5000, 8, 0.0005, false},
        {"", 5000, 8, 0.0005, false},
        {"0", 0, 0, 0.0, false},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.value);
        TempDir dir;
        std::string v = c.value;
        AppSettings s = LoadFrom(dir, "[GE]\r\nEyeHigh=" + v + "\r\n[GPS]\r\nTimeZone=" + v + "\r\n[Track]\r\n"
                                      "PrecisionInTrack=" + v + "\r\n[Log]\r\nWriteLog=" + v + "\r\n");
        EXPECT_EQ(s.EyeHigh, c.eyeHigh);
        EXPECT_EQ(s.TimeZone, c.timeZone);
        EXPECT_EQ(s.PrecisionInTrack, c.precision);
        EXPECT_EQ(s.WriteLog, c.writeLog);
    }
}

TEST(LoadSettings, PortKeepsItsLastGoodValue) {
    TempDir dir;
    // "COM3" is not a number and there is no earlier value, so the port stays at its default 0.
    AppSettings s = LoadFrom(dir, "[GPS]\r\nPort=COM3\r\n");
    EXPECT_EQ(s.GpsPort, 0);
    s = LoadFrom(dir, "[GPS]\r\nPort=4\r\n", s);
    EXPECT_EQ(s.GpsPort, 4);
    // Once 4 has been read, an unparseable port or a missing key leaves 4, unlike the other keys,
    // which fall back to defaults.
    s = LoadFrom(dir, "[GPS]\r\nPort=COM3\r\n", s);
    EXPECT_EQ(s.GpsPort, 4);
    s = LoadFrom(dir, "[GE]\r\n", s);  // a missing key keeps it too
    EXPECT_EQ(s.GpsPort, 4);
}

// A reload rereads EyeHigh from the file, dropping the zoom set in memory. WriteLog, absent from
// the second file, returns to its default false instead of keeping true.
TEST(LoadSettings, ASecondLoadUndoesZooming) {
    TempDir dir;
    AppSettings s = LoadFrom(dir, "[GE]\r\nEyeHigh=3000\r\n[Log]\r\nWriteLog=1\r\n");
    s.EyeHigh = 400;
    s = LoadFrom(dir, "[GE]\r\nEyeHigh=3000\r\n", s);
    EXPECT_EQ(s.EyeHigh, 3000);
    EXPECT_FALSE(s.WriteLog);
}

TEST(LoadSettings, TheReceiversKeysAloneLeaveTheRestOfThisRun) {
    TempDir dir;
    AppSettings s = LoadFrom(dir, "[GE]\r\nEyeHigh=3000\r\n[GPS]\r\nPort=3\r\n");
    s.EyeHigh = 400;  // zoomed in
    s.WriteLog = true;
    dir.Write("Config.ini", "[GE]\r\nEyeHigh=3000\r\n[GPS]\r\nPort=7\r\nSetting=9600,n,8,1\r\nTalkers=GP,GN\r\n"
                            "TimeZone=2\r\n[Log]\r\nWriteLog=0\r\n");
    PortableProfileReader reader;
    LoadReceiverSettings(s, reader);
    EXPECT_EQ(s.GpsPort, 7);
    EXPECT_EQ(s.GpsSetting, "9600,n,8,1");
    EXPECT_EQ(s.GpsTalkers, "GP,GN");
    EXPECT_EQ(s.EyeHigh, 400);
    EXPECT_EQ(s.TimeZone, 8);
    EXPECT_TRUE(s.WriteLog);
}

TEST(LoadSettings, CutsLongValuesAt254Bytes) {
    // The fixture's values are 300 bytes long and are cut to 254.
    AppSettings s = LoadFixture("300-byte values");
    EXPECT_EQ(s.AppName, test::Repeat("0123456789", 30).substr(0, 254));
    EXPECT_EQ(s.WinMapName, test::Repeat("abcdefghij", 30).substr(0, 254));
    // The closing quote no longer fits, so the last character kept goes instead.
    EXPECT_EQ(s.TrackTempFile, test::Repeat("x", 253));
}

// Non-ASCII values are returned in UTF-8.
TEST(LoadSettings, TakesChineseValuesWhole) {
    AppSettings s = LoadFixture("Chinese values");
    EXPECT_EQ(s.AppName, "中文");
    EXPECT_EQ(s.WinMapName, "中 文");
    EXPECT_EQ(s.TrackTempFile, "D:\\中文\\track.kml");
    s = LoadFixture("300 bytes of Chinese");
    std::string expected;
    for (int i = 0; i < 127; ++i) expected += i % 2 ? "文" : "中";
    // The limit counts the file's bytes, two per character here: 127 characters fill exactly 254
    // bytes.
    EXPECT_EQ(s.AppName, expected);  // 254 bytes: whole characters
    expected = "a";
    for (int i = 0; i < 126; ++i) expected += "中";
    // With a leading 'a', 126 characters make 253 bytes; a 127th would end at 255, so it is
    // dropped whole rather than split.
    EXPECT_EQ(s.WinMapName, expected);  // 253 bytes: half a character is never kept
}

TEST(LoadSettings, ReadsOnlyTheFirstSectionAndKeyOfAName) {
    // Only the first section with a name is searched, so EyeHigh and TimeZone keep their defaults
    // here.
    AppSettings s = LoadFixture("duplicate sections");
    EXPECT_EQ(s.AppName, "first");
    EXPECT_EQ(s.EyeHigh, 5000);
    EXPECT_EQ(s.GpsPort, 2);
    EXPECT_EQ(s.TimeZone, 8);
    s = LoadFixture("duplicate keys");
    EXPECT_EQ(s.EyeHigh, 100);
    EXPECT_EQ(s.GpsPort, 5);
}

TEST(LoadSettings, NamesIgnoreLetterCaseAndValuesLoseQuotesAndBlanks) {
    AppSettings s = LoadFixture("letter case");
    EXPECT_EQ(s.EyeHigh, 4321);
    EXPECT_EQ(s.AppName, "Upper");
    EXPECT_EQ(s.TimeZone, 9);
    EXPECT_TRUE(s.WriteLog);
    s = LoadFixture("quoted values");
    EXPECT_EQ(s.AppName, "quoted text");
    EXPECT_EQ(s.WinMapName, "single");
    EXPECT_EQ(s.EyeHigh, 77);
    // A value with only an opening quote keeps that quote.
    EXPECT_EQ(s.GpsSetting, "\"4800,n,8,1");
    EXPECT_EQ(s.TimeZone, 8);  // a lone quote is no number
    // A quote inside a value stays.
    EXPECT_EQ(s.TrackTempFile, "a\"b");
    EXPECT_EQ(s.PrecisionInTrack, 0.01);
    EXPECT_TRUE(s.WriteLog);
    s = LoadFixture("blanks");
    EXPECT_EQ(s.AppName, "two words");
    EXPECT_EQ(s.EyeHigh, 2);
    EXPECT_EQ(s.TimeZone, 4);
    EXPECT_EQ(s.GpsPort, 7);
    EXPECT_TRUE(s.WriteLog);
}

TEST(LoadSettings, CommentsAndDamagedFilesChangeNothingButTheValues) {
    AppSettings s = LoadFixture("comments");
    EXPECT_EQ(s.EyeHigh, 5000);  // "333 ; metres" is not a number: comments only start lines
    EXPECT_FALSE(s.WriteLog);
    s = LoadFixture("binary garbage");
    // Garbage bytes around the lines do not stop later keys from being read.
    EXPECT_EQ(s.EyeHigh, 4000);
    EXPECT_TRUE(s.WriteLog);
    s = LoadFixture("NUL inside a value");
    // The value ends at the NUL, so only "ab" is read.
    EXPECT_EQ(s.AppName, "ab");
    EXPECT_EQ(s.EyeHigh, 12);
    s = LoadFixture("key without equals sign");
    // A line with no '=' is not taken as a key, so the defaults hold.
    EXPECT_EQ(s.EyeHigh, 5000);
    EXPECT_EQ(s.PrecisionInTrack, 0.0005);
}

TEST(LoadSettings, HugeFileGivesItsValues) {
    TempDir dir;
    std::string big = "[Other]\r\n";
    while (big.size() < 10 * 1024 * 1024) big += "Filler=" + std::string(100, 'f') + "\r\n";
    AppSettings s = LoadFrom(dir, big + "[GE]\r\nEyeHigh=1234\r\n");
    EXPECT_EQ(s.EyeHigh, 1234);
    EXPECT_EQ(s.TimeZone, 8);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// The Config.ini a release ships: every key the program reads, with its default or a typical value.
TEST(ShippedConfig, NamesEveryKeyTheProgramReadsWithUsableValues) {
    // QV_SOURCE_DIR names the source tree, so the test reads the Config.ini a release ships, not a
    // copy.
    const std::string file = std::string(QV_SOURCE_DIR) + "/res/Config.ini";
    PortableProfileReader reader;
    // "\x01missing" is returned only when a key is absent, so every key in SettingsTable must be
    // named in the shipped file.
    for (const SettingEntry& entry : SettingsTable())
        EXPECT_NE(reader.ReadString(file, entry.section, entry.key, "\x01missing", kSettingBufferSize), "\x01missing")
            << entry.section << " " << entry.key;
    AppSettings s;
    // LoadSettingsFrom takes the folder and the file separately, so the paths derive from
    // "C:\Quorvane" while the values come from the shipped file.
    LoadSettingsFrom(s, "C:\\Quorvane", file, reader);
    EXPECT_EQ(s.EyeHigh, 5000);
    EXPECT_EQ(s.GpsPort, 0);  // looks for the receiver itself
    EXPECT_EQ(s.GpsSetting, "");
    EXPECT_EQ(s.TimeZone, 8);
    EXPECT_EQ(s.GpsTalkers, "GP");
    EXPECT_FALSE(s.OpenAtStart);
    EXPECT_EQ(s.TrackTempFile, "");
    EXPECT_EQ(s.PrecisionInTrack, 0.0005);
    EXPECT_TRUE(s.WriteLog);
}

TEST(SettingsWrite, OnlyTheChangedKeysChangeInTheShippedFileAndReadBackAsSet) {
    const std::string file = std::string(QV_SOURCE_DIR) + "/res/Config.ini";
    const std::string shipped = *ReadWholeFile(file);
    PortableProfileReader reader;
    AppSettings before;
    LoadSettingsFrom(before, "C:\\Quorvane", file, reader);
    AppSettings after = before;
    after.GpsPort = 3;
    after.GpsTalkers = "GP,GN";
    after.EyeHigh = 1200;
    after.OpenAtStart = true;
    after.PrecisionInTrack = 0.0001;
    after.TrackTempFile = "D:\\\xE8\xBD\xA8\xE8\xBF\xB9\\\xE5\xBD\x93\xE5\x89\x8D.kml";  // D:\轨迹\当前.kml
    after.TileDatum = "GCJ02";
    // Seven fields changed, so seven changes are expected, one per key.
    std::vector<ProfileChange> changes = ChangedSettings(before, after);
    ASSERT_EQ(changes.size(), 7u);
    EXPECT_FALSE(SettingTextTrouble(after.TrackTempFile));
    std::optional<std::string> edited = EditProfileText(shipped, changes);
    ASSERT_TRUE(edited);

    // Line by line, the file differs in those seven lines only, each its key's.
    auto lines = [](const std::string& text) {
        std::vector<std::string> out;
        for (size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
            out.push_back(text.substr(at, end - at));
        return out;
    };
    std::vector<std::string> a = lines(shipped), b = lines(*edited);
    ASSERT_EQ(a.size(), b.size());
    std::vector<std::string> differing;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) differing.push_back(b[i].substr(0, b[i].find('=')));
    EXPECT_EQ(differing, (std::vector<std::string>{"EyeHigh", "Port", "Talkers", "OpenAtStart", "TrackTempFile",
                                                   "PrecisionInTrack", "TileDatum"}));

    TempDir dir;
    dir.Write("Config.ini", *edited);
    AppSettings read;
    LoadSettings(read, dir.path(), reader);
    EXPECT_EQ(read.GpsPort, 3);
    EXPECT_EQ(read.GpsTalkers, "GP,GN");
    EXPECT_EQ(read.EyeHigh, 1200);
    EXPECT_TRUE(read.OpenAtStart);
    EXPECT_EQ(read.PrecisionInTrack, 0.0001);
    EXPECT_EQ(read.TrackTempFile, after.TrackTempFile);
    EXPECT_EQ(read.TileDatum, "GCJ02");
    // Identical settings produce no changes.
    EXPECT_TRUE(ChangedSettings(after, after).empty());

    EXPECT_TRUE(SettingTextTrouble("C:\\\xED\x95\x9C.kml")) << "Korean: not in code page 936";
    EXPECT_TRUE(SettingTextTrouble(std::string(255, 'a')));
}

// The system's steps, one of which can be made to fail.
class FailingSteps final : public FileSteps {
public:
    explicit FailingSteps(std::string failOn) : failOn_(std::move(failOn)) {}
    bool Write(const std::string& path, std::initializer_list<std::string_view> parts) override {
        return !Fails("write " + path) && SystemFileSteps().Write(path, parts);
    }
    bool Flush(const std::string& path) override { return !Fails("flush " + path) && SystemFileSteps().Flush(path); }
    bool Replace(const std::string& from, const std::string& to) override {
        return !Fails("replace " + to) && SystemFileSteps().Replace(from, to);
    }
    bool FlushFolderOf(const std::string& path) override { return SystemFileSteps().FlushFolderOf(path); }
    void Discard(const std::string& path) override { SystemFileSteps().Discard(path); }

private:
    bool Fails(const std::string& step) const { return step == failOn_; }
    std::string failOn_;
};

// Each step fails in turn, in the order the save takes them: write, flush and replace of
// Config.ini.bak.new onto .bak, then of Config.ini.new onto Config.ini. Whichever one fails,
// Config.ini keeps its old bytes and no temporary file is left. The empty step fails nothing, and
// the save completes with the old text in .bak.
TEST(SettingsWrite, ConfigIsReplacedWholeWithThePreviousKeptOrLeftAsItWas) {
    // Each step of the two replacements failing in turn, then none.
    for (const char* step : {"write .bak.new", "flush .bak.new", "replace .bak", "write .new", "flush .new",
                             "replace ", ""}) {
        SCOPED_TRACE(step);
        TempDir dir;
        dir.Write("Config.ini", "[GE]\r\nEyeHigh=5000\r\n");
        const std::string path = dir.File("Config.ini");
        std::string verb(step), suffix;
        // Splits at the first space: "flush .new" gives verb "flush" and suffix ".new", so the
        // failing step is "flush <dir>/Config.ini.new". "replace " gives an empty suffix, meaning
        // the replace onto Config.ini itself.
        if (size_t space = verb.find(' '); space != std::string::npos) suffix = verb.substr(space + 1), verb.resize(space);
        FailingSteps steps(verb.empty() ? "" : verb + " " + path + suffix);
        bool saved = SaveConfigText(path, "[GE]\r\nEyeHigh=1200\r\n", steps);
        EXPECT_EQ(saved, verb.empty());
        EXPECT_EQ(ReadWholeFile(path), saved ? "[GE]\r\nEyeHigh=1200\r\n" : "[GE]\r\nEyeHigh=5000\r\n");
        if (saved) {
            EXPECT_EQ(ReadWholeFile(path + ".bak"), "[GE]\r\nEyeHigh=5000\r\n");
        }
        // Checked on every outcome, failures included, so a failed step must still discard its
        // temporary file.
        EXPECT_FALSE(FileExists(path + ".new")) << "no half-made file is left";
        EXPECT_FALSE(FileExists(path + ".bak.new"));
    }
    TempDir dir;  // no Config.ini yet: it is made, and there is no previous version to keep
    // With no file there is nothing to keep, so no .bak is made.
    EXPECT_TRUE(SaveConfigText(dir.File("Config.ini"), "[GE]\r\n"));
    EXPECT_FALSE(FileExists(dir.File("Config.ini.bak")));
}


TEST(SettingsWrite, ChangesGoIntoTheFileAsItIsEncodedOrIntoTheShippedOneWhenThereIsNone) {
    const std::vector<ProfileChange> changes = {{"GE", "EyeHigh", "3000"}, {"Track", "TrackTempFile", "D:\\\xB9\xEC.kml"}};
    // Both lists of ConfigChanges are the same, so the result does not depend on which one the
    // save picks.
    const ConfigChanges both{changes, changes};
    const std::string shipped = "; \xC9\xE8\xD6\xC3\r\n[GE]\r\nEyeHigh=5000\r\n";  // "设置" in GBK
    // EyeHigh is changed in place, and the missing Track section is appended after a blank line,
    // with the comment bytes kept.
    const std::string edited = "; \xC9\xE8\xD6\xC3\r\n[GE]\r\nEyeHigh=3000\r\n\r\n[Track]\r\nTrackTempFile=D:\\\xB9\xEC.kml\r\n";
    {
        TempDir dir;  // none there: the shipped file with the changes
        EXPECT_EQ(SaveSettingsChanges(dir.File("Config.ini"), both, shipped, Utf8Config::ask), ConfigSave::saved);
        EXPECT_EQ(ReadWholeFile(dir.File("Config.ini")), edited);
    }
    // A newer Notepad's UTF-8: the user is asked first; then GBK, or UTF-8 kept, the rest of the file unchanged.
    const std::string utf8 = "\xEF\xBB\xBF" + AnsiToUtf8(shipped);
    // A marked UTF-8 file: ask saves nothing and reports asksForGbk, toGbk writes the GBK edit,
    // and keepUtf8 writes the edit back as marked UTF-8.
    for (Utf8Config answer : {Utf8Config::ask, Utf8Config::toGbk, Utf8Config::keepUtf8}) {
        TempDir dir;
        dir.Write("Config.ini", utf8);
        ConfigSave r = SaveSettingsChanges(dir.File("Config.ini"), both, shipped, answer);
        EXPECT_EQ(r, answer == Utf8Config::ask ? ConfigSave::asksForGbk : ConfigSave::saved);
        EXPECT_EQ(ReadWholeFile(dir.File("Config.ini")), answer == Utf8Config::ask     ? utf8
                                                         : answer == Utf8Config::toGbk ? edited
                                                                                       : "\xEF\xBB\xBF" + AnsiToUtf8(edited));
    }
    // Notepad's "UTF-16 LE" and "UTF-16 BE": edited in their own encoding and line ends, without asking.
    for (bool big : {false, true}) {
        for (const char* eol : {"\r\n", "\n"}) {
            SCOPED_TRACE(std::string(big ? "BE " : "LE ") + (eol[0] == '\r' ? "CR LF" : "LF"));
            auto lines = [&](std::string text) {
                // p moves past the inserted line end, so a replaced "\n" is never matched again.
                for (size_t p = 0; (p = text.find("\r\n", p)) != std::string::npos; p += std::strlen(eol))
                    text.replace(p, 2, eol);
                return text;
            };
            const std::string mark = big ? "\xFE\xFF" : "\xFF\xFE";
            TempDir dir;
            const std::string before = mark + Utf8ToUtf16(AnsiToUtf8(lines(shipped)), big);
            dir.Write("Config.ini", before);
            EXPECT_EQ(SaveSettingsChanges(dir.File("Config.ini"), both, shipped, Utf8Config::ask), ConfigSave::saved);
            EXPECT_EQ(ReadWholeFile(dir.File("Config.ini")), mark + Utf8ToUtf16(AnsiToUtf8(lines(edited)), big));
            // The previous bytes, mark and encoding included, are what .bak keeps.
            EXPECT_EQ(ReadWholeFile(dir.File("Config.ini.bak")), before);
            // The portable reader decodes the UTF-16 file and returns the same GBK bytes the
            // change gave.
            EXPECT_EQ(PortableProfileReader().ReadString(dir.File("Config.ini"), "Track", "TrackTempFile", "", 255),
                      "D:\\\xB9\xEC.kml");
        }
    }
    // Files that cannot be edited safely are left byte for byte.
    struct Untouchable {
        const char* why;
        std::string bytes;
        ConfigSave says;
    };
    const std::string le = "\xFF\xFE" + Utf8ToUtf16(AnsiToUtf8(shipped), false);
    // Each is asked to convert to GBK, yet the save reports why it refused and the file keeps
    // every byte.
    for (const Untouchable& u : {
             Untouchable{"Korean in UTF-8: GBK cannot hold it", "\xEF\xBB\xBF; \xED\x95\x9C\r\n[GE]\r\nEyeHigh=5000\r\n",
                         ConfigSave::notGbk},
             Untouchable{"Korean in UTF-16", "\xFF\xFE" + Utf8ToUtf16("; \xED\x95\x9C\r\n[GE]\r\n", false),
                         ConfigSave::notGbk},
             Untouchable{"UTF-16 cut after an odd byte", le + "\x41", ConfigSave::notGbk},
             Untouchable{"UTF-16 with a lone surrogate", le + std::string("\x00\xD8\x41\x00", 4), ConfigSave::notGbk},
             Untouchable{"UTF-8 without a mark, with Chinese", AnsiToUtf8(shipped), ConfigSave::utf8NoMark},
         }) {
        SCOPED_TRACE(u.why);
        TempDir dir;
        dir.Write("Config.ini", u.bytes);
        EXPECT_EQ(SaveSettingsChanges(dir.File("Config.ini"), both, shipped, Utf8Config::toGbk), u.says);
        EXPECT_EQ(ReadWholeFile(dir.File("Config.ini")), u.bytes);
    }
    {
        TempDir dir;  // ASCII alone is the same in UTF-8 and GBK: edited as ever
        dir.Write("Config.ini", "[GE]\r\nEyeHigh=5000\r\n");
        EXPECT_EQ(SaveSettingsChanges(dir.File("Config.ini"), both, shipped, Utf8Config::ask), ConfigSave::saved);
        EXPECT_EQ(ReadWholeFile(dir.File("Config.ini")), "[GE]\r\nEyeHigh=3000\r\n\r\n[Track]\r\nTrackTempFile=D:\\\xB9\xEC.kml\r\n");
    }
    {
        TempDir dir;  // a value the file cannot hold
        dir.Write("Config.ini", shipped);
        // 300 bytes is over the 254-byte limit, so the save is refused and the file is left as it
        // was.
        std::vector<ProfileChange> tooLong = {{"GE", "EyeHigh", std::string(300, '1')}};
        EXPECT_EQ(SaveSettingsChanges(dir.File("Config.ini"), {tooLong, tooLong}, shipped, Utf8Config::ask),
                  ConfigSave::refused);
        EXPECT_EQ(ReadWholeFile(dir.File("Config.ini")), shipped);
    }
}

// Without Config.ini the run has the built-in defaults, which are not the shipped file's (that one turns the
// map page and the log on): the file OK makes must read back as what was in force, with the user's change.
TEST(SettingsWrite, AFileMadeFromTheShippedOneReadsBackAsTheSettingsInForceWithTheChange) {
    const std::string shipped = *ReadWholeFile(std::string(QV_SOURCE_DIR) + "/res/Config.ini");
    PortableProfileReader reader;
    TempDir dir;
    AppSettings inForce;
    LoadSettings(inForce, dir.path(), reader);  // no file: the defaults
    ASSERT_FALSE(inForce.WebEnabled);
    ASSERT_FALSE(inForce.WriteLog);
    AppSettings after = inForce;
    after.WebPort = 8700;
    // edits holds only the WebPort change, yet the loop at 765 demands that every key read back as
    // in force. That includes WebEnabled and WriteLog, which the shipped file sets otherwise.
    ConfigChanges changes = ChangesToSave(inForce, after, shipped);
    ASSERT_EQ(changes.edits.size(), 1u);
    ASSERT_EQ(SaveSettingsChanges(dir.File("Config.ini"), changes, shipped, Utf8Config::ask), ConfigSave::saved);
    AppSettings read;
    LoadSettings(read, dir.path(), reader);
    std::vector<std::string> differing;
    // ChangedSettings doubles as a comparison here: every key that read back other than it was in
    // force shows up in the list.
    for (const ProfileChange& c : ChangedSettings(after, read)) differing.push_back(c.section + "." + c.key);
    EXPECT_EQ(differing, std::vector<std::string>{}) << "keys that read back otherwise than they were in force";
    EXPECT_EQ(read.WebPort, 8700);
    const std::string made = *ReadWholeFile(dir.File("Config.ini"));
    EXPECT_NE(made.find("; "), std::string::npos) << "the shipped comments are kept";
    // With a file there, only the changed key is written, whatever else the shipped file says.
    after.EyeHigh = 2000;
    ASSERT_EQ(SaveSettingsChanges(dir.File("Config.ini"), ChangesToSave(read, after, shipped), shipped,
                                  Utf8Config::ask), ConfigSave::saved);
    std::string again = *ReadWholeFile(dir.File("Config.ini"));
    // 5000 and 2000 have the same length, so an equal size shows that nothing was added beyond
    // that one value.
    EXPECT_EQ(again.size(), made.size()) << "EyeHigh=5000 became EyeHigh=2000, nothing else";
}

TEST(Settings, TheDatumIsReadAlikeInEverySpelling) {
    // Letter case, surrounding blanks and a separating '-', '_' or space are ignored when matching
    // GCJ02; anything else, including empty text, gives WGS84.
    for (const char* gcj : {"GCJ02", "gcj02", "GCJ-02", "gcj 02", " Gcj_02 "}) EXPECT_EQ(TileDatumOf(gcj), "GCJ02") << gcj;
    for (const char* wgs : {"WGS84", "", "gcj", "GCJ03", "BD09"}) EXPECT_EQ(TileDatumOf(wgs), "WGS84") << wgs;
}

}  // namespace
}  // namespace qv
