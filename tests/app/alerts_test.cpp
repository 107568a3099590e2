// The one channel of every alarm: the laptop's sound as [Alerts] Sound says, the log, and every page.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/alerts.h"
#include "base/file_io.h"
#include "base/text_codec.h"
#include "support/fakes.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

class FakeSpeaker final : public Speaker {
public:
    void Say(const std::string& utf8) override { heard.push_back("say " + utf8); }
    void Chime() override { heard.push_back("chime"); }
    void Urgent() override { heard.push_back("urgent"); }
    std::vector<std::string> heard;
};

class FixedWall final : public WallClock {
public:
    int64_t NowMs() const override { return 1797250000000; }
};

// Four alarms go out; the sound setting changes between them.
TEST(AlertChannel, EachAlarmIsSoundedAsSetLoggedAndToldToEveryPage) {
    test::TempDir dir;
    AppSettings settings;
    settings.WriteLog = true;
    settings.LogFile = dir.File("Log.txt");
    test::FakeClock clock;
    RunLog log(settings, clock);
    LiveFeed feed;
    FakeSpeaker speaker;
    FixedWall wall;
    AlertChannel alerts(log, feed, speaker, wall);
    alerts.Tell("off", "已偏离路线，距路线 80 米");
    alerts.SetSound(AlertSoundOf("提示音"));
    alerts.Tell("back", "已回到路线");
    alerts.Tell("overspeed", "超速，限速 60");
    // Even with the sound set from "关闭", the arrival still chimes, so four Tells give four sounds,
    // and "overspeed" got the urgent sound under the chime setting.
    alerts.SetSound(AlertSoundOf("关闭"));
    alerts.Tell("arrived", "到达终点");
    EXPECT_EQ(speaker.heard, (std::vector<std::string>{"say 已偏离路线，距路线 80 米", "chime", "urgent", "chime"}));
    // The log is read back from the system's ANSI code page into UTF-8 before the Chinese texts
    // can be found; each line ends in CR LF.
    std::string logged = AnsiToUtf8(ReadWholeFile(settings.LogFile).value_or(""));
    for (const char* line : {"Alert: 已偏离路线，距路线 80 米\r\n", "Alert: 已回到路线\r\n", "Alert: 到达终点\r\n"})
        EXPECT_NE(logged.find(line), std::string::npos) << line;
    // The stream is opened only after all four alarms, yet its first message already lists all
    // four in order, as JSON following "data: ".
    std::string m = feed.Open()->Next(0).value_or("");
    nlohmann::json told = nlohmann::json::parse(m.substr(m.find("data: ") + 6))["alerts"];
    ASSERT_EQ(told.size(), 4u);
    EXPECT_EQ(told[0], (nlohmann::json{{"at", 1797250000000}, {"kind", "off"}, {"text", "已偏离路线，距路线 80 米"}}));
    EXPECT_EQ(told[2]["kind"], "overspeed");
    EXPECT_EQ(told[3]["kind"], "arrived");
    EXPECT_EQ(AlertSoundOf(""), AlertSound::voice);
    EXPECT_EQ(AlertSoundOf("语音"), AlertSound::voice);
    EXPECT_EQ(AlertSoundOf("chime"), AlertSound::chime);
}

}  // namespace
}  // namespace qv
