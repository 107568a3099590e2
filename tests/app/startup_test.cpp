/*
 * Runs RunStartup against a fake platform and checks the log lines, message boxes and earth link
 * it leaves behind. FakeStartup serves a temporary folder as the executable folder. It also
 * supplies a portable Config.ini reader, a fake earth connector that writes to the same event list
 * as the error boxes, on-disk track and recovery handling, and an install probe. Pause advances a
 * fake steady clock instead of sleeping. StartupFixture writes Config.ini into the folder, calls
 * Run, and reads Log.txt back with the timestamps stripped. Each test sets the connector's failure
 * flags or the probe to reach one startup branch.
 */
#include <gtest/gtest.h>

#include "base/file_io.h"
#include "app/startup.h"
#include "track/track_recovery.h"
#include "support/fakes.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

class FakeStartup final : public StartupPlatform {
public:
    FakeStartup(test::Events& events, std::string folder) : events_(events), folder_(std::move(folder)), earth(events) {}
    std::string ExecutableFolder() override { return folder_; }
    const ProfileReader& Profile() override { return profile_; }
    EarthConnector& Earth() override { return earth; }
    InstallProbe& Install() override { return install; }
    const SteadyClock& Clock() override { return steady; }
    // Time passes only through Pause, so a one-minute activation wait finishes at once while its
    // total can still be measured exactly.
    void Pause(uint32_t ms) override { steady.now += ms; }
    void ShowError(std::string_view text, std::string_view title) override {
        events_.push_back("error box " + std::string(title) + ": " + std::string(text));
    }
    TrackFiles& Tracks() override { return tracks; }
    RecoveryDisk& Recovery() override { return recovery; }
    // Track files are placed in the settings' AppPath, with the other two places left empty.
    TrackPlaces Places(const AppSettings& settings) override { return {settings.AppPath, "", ""}; }
    // Keeps the recovered list handed to the window so a test can check it; windowOpens decides
    // the answer given back.
    bool ShowMainWindow(const std::vector<std::string>& recovered) override {
        events_.push_back("show main window");
        shownRecovered = recovered;
        return windowOpens;
    }
    std::vector<std::string> shownRecovered;
    DiskTrackFiles tracks;
    DiskRecovery recovery;
    bool windowOpens = true;

private:
    test::Events& events_;
    std::string folder_;
    PortableProfileReader profile_;

public:
    test::FakeEarthConnector earth;
    test::FakeSteadyClock steady;
    // A machine with one file, found through its environment.
    struct Install final : InstallProbe {
        // Every machine-value lookup fails, leaving the ProgramFiles environment value and
        // FileExists as the probe's only sources.
        std::optional<std::string> MachineValue(bool, const std::string&, const std::string&) override {
            return std::nullopt;
        }
        std::optional<std::string> Environment(const std::string& name) override {
            if (name == "ProgramFiles") return "C:\\Program Files";
            return std::nullopt;
        }
        // While exe is empty no path matches, so no install is found unless a test sets exe.
        bool FileExists(const std::string& path) override { return path == exe; }
        std::string exe;
    } install;
};

struct StartupFixture : ::testing::Test {
    test::TempDir dir;
    test::Events events;
    FakeStartup platform{events, dir.path()};
    AppSettings settings;
    test::FakeClock clock;
    // log is built from settings and clock, which are declared above it and therefore constructed
    // first; Run later fills settings from Config.ini.
    RunLog log{settings, clock};
    EarthLink link;

    bool Run() { return RunStartup(settings, link, log, platform); }
    std::vector<std::string> LogMessages() {
        std::vector<std::string> lines;
        std::string text = ReadWholeFile(dir.File("Log.txt")).value_or("");
        // The text is split on CR LF only; a trailing piece without CR LF is not collected.
        for (size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) {
            std::string line = text.substr(at, end - at);
            // Each line must start with the fake clock's stamp. The first 28 characters are then
            // dropped so lines compare by message alone.
            EXPECT_EQ(line.rfind(clock.stamp, 0), 0u) << line;
            lines.push_back(line.substr(28));
        }
        return lines;
    }
};

TEST_F(StartupFixture, EarthMissingLogsTheErrorAndShowsTheBoxOnce) {
    dir.Write("Config.ini", "[Log]\r\nWriteLog=1\r\n");
    platform.earth.appMissing = true;
    // With the earth app missing, Run reports false and the log stops right after the open error.
    EXPECT_FALSE(Run());
    EXPECT_EQ(LogMessages(), (std::vector<std::string>{"===========================================",
                                                       "1. Start Quorvane & Init Params", "2. Open Google Earth",
                                                       "      - Open Google Earth Error"}));
    // The second object is still asked for; no window is opened.
    EXPECT_EQ(events, (test::Events{"create app", "create control",
                                    "error box 错误: 未安装 Google Earth，或 Google Earth 版本错误！"}));
}

TEST_F(StartupFixture, WithTheMapPageOnAMissingOrUnregisteredEarthOpensThePanelWithoutIt) {
    // [Web] Enabled=1 turns a missing or unregistered earth into a run that still opens the panel:
    // Run returns true and every link member stays empty.
    dir.Write("Config.ini", "[Log]\r\nWriteLog=1\r\n[Web]\r\nEnabled=1\r\n");
    platform.earth.appMissing = true;
    platform.install.exe = "C:\\Program Files\\Google\\Google Earth Pro\\client\\googleearth.exe";
    EXPECT_TRUE(Run());
    auto lines = LogMessages();
    EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
              (std::vector<std::string>{"      - Open Google Earth Error",
                                        "      - Google Earth Not In Use : Map In Browser, Camera And Marker Skipped"}));
    EXPECT_EQ(events, (test::Events{"create app", "create control", "show main window"}));
    EXPECT_FALSE(link.connection || link.app || link.control);
    EXPECT_FALSE(link.ready);
    // An activation that never answers is given up as before, then the panel opens.
    events.clear();
    platform.earth.appMissing = false;
    // pendingPolls of -1 means activation never answers; the panel still opens afterwards, with no
    // connection kept.
    platform.earth.pendingPolls = -1;
    EXPECT_TRUE(Run());
    EXPECT_EQ(events.back(), "show main window");
    EXPECT_FALSE(link.connection);
}

TEST_F(StartupFixture, WithoutTheControlTheDocumentedInterfaceIsUsedAndSaidSo) {
    dir.Write("Config.ini", "[Log]\r\nWriteLog=1\r\n");
    platform.earth.controlMissing = true;
    EXPECT_TRUE(Run());
    EXPECT_EQ(LogMessages().back(), "      - Open Google Earth Succeed (IApplicationGE)");
    ASSERT_TRUE(link.app && link.control);
    // The expected event shows how the call goes through the fallback interface: latitude and
    // longitude first, then 0 and 1, then 5000, 60, 30 and 100.
    link.control->SetViewParams(22.5, 114.1, 5000, 60, 30, false, 100);
    EXPECT_EQ(events.back(), "SetCameraParams 22.5 114.1 0 1 5000 60 30 100");
}

TEST_F(StartupFixture, AnActivationThatNeverAnswersIsGivenUpAfterAMinute) {
    dir.Write("Config.ini", "[Log]\r\nWriteLog=1\r\n");
    platform.earth.pendingPolls = -1;
    // Elapsed time is measured from here, and only Pause moves the fake clock, so the waits must
    // add up to exactly kActivationLimitMs.
    uint64_t started = platform.steady.now;
    EXPECT_FALSE(Run());
    EXPECT_EQ(platform.steady.now - started, kActivationLimitMs);
    auto lines = LogMessages();
    EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
              (std::vector<std::string>{"      - Google Earth No Answer In 60 s", "      - Open Google Earth Error"}));
    EXPECT_EQ(events.back(), "error box 错误: 未安装 Google Earth，或 Google Earth 版本错误！");
}

TEST_F(StartupFixture, AnInstalledButUnregisteredEarthIsNamedWithItsFix) {
    dir.Write("Config.ini", "[Log]\r\nWriteLog=1\r\n");
    platform.earth.appMissing = true;
    // A missing app plus an executable found under ProgramFiles is reported as installed but
    // unregistered, and the box quotes the path with /RegServer.
    platform.install.exe = "C:\\Program Files\\Google\\Google Earth Pro\\client\\googleearth.exe";
    EXPECT_FALSE(Run());
    EXPECT_EQ(events.back(), "error box 错误: 已安装 Google Earth Pro，但其自动化接口未注册。请以管理员身份运行一次："
                             "\"C:\\Program Files\\Google\\Google Earth Pro\\client\\googleearth.exe\" /RegServer");
    EXPECT_EQ(LogMessages().back(),
              "      - Google Earth Pro Not Registered : C:\\Program Files\\Google\\Google Earth Pro\\client\\googleearth.exe");
    // Another failure than a missing registration says what it always said.
    platform.earth.failure = static_cast<int32_t>(0x80080005);  // CO_E_SERVER_EXEC_FAILURE
    // Any failure other than a missing registration gives the general message, even though the
    // executable is still found.
    EXPECT_FALSE(Run());
    EXPECT_EQ(events.back(), "error box 错误: 未安装 Google Earth，或 Google Earth 版本错误！");
}

TEST_F(StartupFixture, EarthPresentOpensThePanel) {
    // Spaces around the 1 are accepted: WriteLog= 1 still turns the log on.
    dir.Write("Config.ini", "[Log]\r\nWriteLog= 1 \r\n");
    EXPECT_TRUE(Run());
    EXPECT_EQ(LogMessages(), (std::vector<std::string>{"===========================================",
                                                       "1. Start Quorvane & Init Params", "2. Open Google Earth",
                                                       "      - Open Google Earth Succeed"}));
    EXPECT_EQ(events, (test::Events{"create app", "create control", "show main window"}));
    EXPECT_TRUE(link.app && link.control);
}

TEST_F(StartupFixture, ALeftoverRecordingBecomesItsTrackBeforeGoogleEarthIsReached) {
    dir.Write("Config.ini", "[Log]\r\nWriteLog=1\r\n");
    // A .recovering file left in the folder is turned into its .kml during step 1, before the
    // earth is opened.
    dir.Write("Track_20261208_070000.kml.recovering", RecoveryHeader({2026, 12, 8, 7, 0, 0}) + "114.0500,22.5000,9\r\n");
    EXPECT_TRUE(Run());
    std::string track = dir.File("Track_20261208_070000.kml");
    EXPECT_EQ(platform.shownRecovered, (std::vector<std::string>{track}));
    auto lines = LogMessages();
    // Index 2 comes after the banner and step 1, which shows that recovery is logged inside the
    // first step.
    EXPECT_EQ(lines[2], "      - Recovered Track : " + track);
    EXPECT_EQ(lines[3], "2. Open Google Earth");
    EXPECT_FALSE(FileExists(track + ".recovering"));
}

TEST_F(StartupFixture, ARecoveredTrackGetsItsGpxOnlyWhenConfigIniAsksForOne) {
    GpxPoint p;
    p.latitude = 22.5;
    p.longitude = 114.05;
    const std::string recovering = RecoveryHeader({2026, 12, 8, 7, 0, 0}) + GpxRecoveryLine(p, false) +
                                   "114.0500,22.5000,9\r\n";
    // The recovering file is written again for each pass because a run consumes it. The .kml made
    // is then removed so the next pass starts from the same folder.
    for (const char* gpx : {"0", "1"}) {
        dir.Write("Config.ini", std::string("[Track]\r\nGpx=") + gpx + "\r\n");
        dir.Write("Track_20261208_070000.kml.recovering", recovering);
        EXPECT_TRUE(Run());
        // With Gpx=0 no .gpx file appears, even though the recovering text holds a GPX point line.
        EXPECT_EQ(FileExists(dir.File("Track_20261208_070000.gpx")), gpx[0] == '1') << "Gpx=" << gpx;
        EXPECT_FALSE(FileExists(dir.File("Track_20261208_070000.kml.recovering")));
        RemoveFile(dir.File("Track_20261208_070000.kml"));
    }
}

TEST_F(StartupFixture, NoLogAtAllUnlessWriteLogIsOne) {
    // Only the exact value 1 enables the log: 0, yes, and an empty Config.ini all leave Log.txt
    // absent.
    for (const char* config : {"[Log]\r\nWriteLog=0\r\n", "[Log]\r\nWriteLog=yes\r\n", ""}) {
        dir.Write("Config.ini", config);
        platform.earth.appMissing = true;
        Run();
        EXPECT_FALSE(ReadWholeFile(dir.File("Log.txt"))) << config;
    }
    // With no Config.ini at all, no log may be created either.
    std::filesystem::remove(dir.File("Config.ini"));
    Run();
    EXPECT_FALSE(ReadWholeFile(dir.File("Log.txt")));
}

TEST_F(StartupFixture, TwoRunsAppendEachWithItsBanner) {
    dir.Write("Config.ini", "[Log]\r\nWriteLog=1\r\n");
    platform.earth.appMissing = true;
    Run();
    Run();
    auto lines = LogMessages();
    // Each failed run writes four lines, banner included. The second banner at index 4 shows that
    // Log.txt is appended to, not replaced.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[4], "===========================================");
}

}  // namespace
}  // namespace qv
