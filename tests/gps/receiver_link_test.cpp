/*
 * Drives ReceiverLink against fakes that each append their port, panel, pump, finder and camera
 * actions to one shared events list, so a test can compare the exact order of what an open does.
 * LinkFixture wires one link as the panel does, with two reload callbacks counted apart and an
 * eye-height callback that works on the fake camera. LiveLinkFixture opens that link first and
 * then moves a fake steady clock in 250 ms ticks, calling ReadReceiver on each whole second as the
 * receiver tick. After each step the tests check the link's phase, the fix's GPSState and which of
 * the three pictures is shown (index GPSState + 1).
 */
#include <gtest/gtest.h>

#include "base/file_io.h"
#include "earth/earth_link.h"
#include "gps/receiver_link.h"
#include "ui/status_board.h"
#include "support/fakes.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

// A complete RMC sentence with valid status and its line end; its size is also used to cut a
// longer stream at known places.
const std::string kRmcOk = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n";

// Members are built in declaration order. events comes first because each fake takes it by
// reference, and link comes last because it holds references to nearly everything above it.
struct LinkFixture : ::testing::Test {
    test::Events events;
    AppSettings settings;
    GpsFix fix;
    test::FakeSerialPort port{events};
    test::FakePanelView panel{events};
    test::FakePump pump{events};
    StatusBoard status{panel, "initial"};
    EarthLink earth;
    test::FakeEarthControl* control;
    test::FakeSteadyClock steady;
    test::FakePortFinder finder{steady};
    test::FakeClock clock;
    RunLog log{settings, clock};
    int reloads = 0;          // the user's: all of Config.ini
    int receiverReloads = 0;  // the link's own: the receiver's keys only
    // Run by both reload callbacks, so a test can change settings at the very moment the link
    // reloads them and then see which values the open used.
    std::function<void()> onReload;
    // Wired as the panel wires it: once open, the camera comes down to the eye height.
    ReceiverLink link{{settings, fix, port, panel, status, pump, finder, steady, log,
                       [this] {
                           // Counts the user's full reload, the one a double click on the red or
                           // grey picture asks for.
                           ++reloads;
                           if (onReload) onReload();
                       },
                       [this] {
                           // Counts the link's own reload of the receiver's keys, asked for by the
                           // silence reopen, the read-error retries and the port-zero search.
                           ++receiverReloads;
                           if (onReload) onReload();
                       },
                       [this] { CapEyeHeight(earth, settings.EyeHigh); }, nullptr, {}}};

    // The settings are filled in after link is built, so the link has to read them when it opens,
    // not when it is made.
    LinkFixture() {
        finder.ports[3] = {};  // COM3 is there and opens at once
        settings.GpsPort = 3;
        settings.GpsSetting = "9600,n,8,1";
        settings.EyeHigh = 5000;
        // earth.control owns the fake camera; control keeps a plain pointer to it so tests can set
        // its range and failures.
        auto c = std::make_unique<test::FakeEarthControl>(events);
        control = c.get();
        earth.control = std::move(c);
    }
};

// A camera at 12000, above EyeHigh 5000, is read and then lowered. The expected order shows a pump
// before the status text and another after it, so the panel repaints while the port opens.
TEST_F(LinkFixture, SuccessfulOpenShowsGreyAndCapsTheEyeHeight) {
    control->cameraRange = 12000;
    link.OpenGPS();
    EXPECT_EQ(events, (test::Events{"port 3", "settings 9600,n,8,1", "pump",
                                    "text txtState 连接 GPS 设备在串口 [3] ...", "show txtState", "pump", "adopt COM3 9600",
                                    "hide imgGPS0", "show imgGPS1", "hide imgGPS2", "currentView 0", "camera.Range",
                                    "camera.Range = 5000", "setView range=5000 tilt=0 terrain=0 speed=1",
                                    "hide txtState"}));
    // A successful open leaves the grey state and resets Pdop to -1; a failed open keeps the old
    // Pdop.
    EXPECT_EQ(fix.GPSState, 0);
    EXPECT_EQ(fix.Pdop, -1.0f);
    EXPECT_EQ(port.port, 3);
    EXPECT_EQ(port.settings.baud, 9600u);
    EXPECT_EQ(panel.ShownStateImage(), 1);
}

// ReadAhead takes whatever chunk the fake port has and reports each RMC to the QuickFix callback
// as soon as its last byte arrives. The same bytes are kept for ReadReceiver, the slower fix
// cycle.
TEST_F(LinkFixture, EachRmcIsToldOnceAsSoonAsItIsWholeWhileTheCycleStillGetsEveryByte) {
    std::vector<QuickFix> told;
    // A second link, with the QuickFix callback given as the last argument.
    ReceiverLink quick{{settings, fix, port, panel, status, pump, finder, steady, log, [] {}, [] {}, [] {}, nullptr,
                        [&](const QuickFix& f) { told.push_back(f); }}};
    quick.OpenGPS();
    ASSERT_EQ(quick.phase(), ReceiverLink::Phase::open);
    const std::string gga = NmeaSentence("GPGGA,123520,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,") + "\r\n";
    const std::string lost = NmeaSentence("GPRMC,123521,V,,,,,,,230394,,") + "\r\n";
    const std::string all = kRmcOk + gga + lost;
    // The RMC cut across two reads; the GGA and half the void RMC; the rest.
    const size_t cut = kRmcOk.size() + gga.size() + 10;
    port.chunks = {all.substr(0, 30), all.substr(30, cut - 30), all.substr(cut)};
    const uint64_t start = steady.now;
    quick.ReadAhead();
    EXPECT_TRUE(told.empty()) << "half a sentence tells nothing";
    // The second read completes the RMC 25 ms after the first, and readAtMs carries that later
    // time.
    steady.now = start + 25;
    quick.ReadAhead();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].readAtMs, start + 25) << "when its last byte was read";
    EXPECT_TRUE(told[0].valid && told[0].courseGiven);
    EXPECT_NEAR(told[0].latitude, 48.1173, 1e-9);
    // RMC speed is in knots; 22.4 knots times 1.852 gives about 41.48 km/h.
    EXPECT_NEAR(told[0].speedKmh, 22.4 * 1.852, 1e-3);
    EXPECT_DOUBLE_EQ(told[0].course, 84.4);
    steady.now = start + 50;
    // The third read completes the void RMC. The fourth finds no chunk, and no RMC is reported a
    // second time.
    quick.ReadAhead();
    quick.ReadAhead();
    ASSERT_EQ(told.size(), 2u) << "each RMC once";
    EXPECT_FALSE(told[1].valid);
    EXPECT_TRUE(told[1].altitudeGiven) << "with the GGA of the same second";
    // All three chunks come back joined in their order.
    EXPECT_EQ(quick.ReadReceiver(), all) << "the fix cycle gets every byte, in order, at its own tick";
    EXPECT_FALSE(fix.AltitudeGiven) << "and the cycle's own decoder state is untouched";
}

// Only a camera higher than EyeHigh is lowered. At 3000 and at exactly 5000 no range is set, yet
// the open still ends by hiding the status text.
TEST_F(LinkFixture, ALowerCameraIsLeftAlone) {
    control->cameraRange = 3000;
    link.OpenGPS();
    EXPECT_EQ(std::count(events.begin(), events.end(), "camera.Range = 5000"), 0);
    EXPECT_EQ(events.back(), "hide txtState");
    control->cameraRange = 5000;  // exactly the configured height: nothing sent either
    events.clear();
    link.OpenGPS();
    // rfind with position 0 tests whether an event starts with "setView".
    EXPECT_EQ(std::count_if(events.begin(), events.end(), [](auto& e) { return e.rfind("setView", 0) == 0; }), 0);
}

// When the camera's range cannot be read, the height is sent all the same.
TEST_F(LinkFixture, AnUnreadableHeightIsSetAnyway) {
    control->cameraFailsRange = true;
    link.OpenGPS();
    EXPECT_NE(std::find(events.begin(), events.end(), "setView range=5000 tilt=0 terrain=0 speed=1"), events.end());
}

// A missing camera, and then no control at all, still leave the open grey with its text hidden.
TEST_F(LinkFixture, EarthFailuresDoNotStopTheOpen) {
    control->noCamera = true;
    link.OpenGPS();
    EXPECT_EQ(fix.GPSState, 0);
    EXPECT_EQ(fix.Pdop, -1.0f);
    EXPECT_FALSE(panel.visible[PanelControl::txtState]);
    earth.control.reset();  // no Google Earth at all
    link.OpenGPS();
    EXPECT_EQ(fix.GPSState, 0);
}

// A port that fails to open leaves the red state, keeps the old Pdop, shows the message and never
// touches the camera view.
TEST_F(LinkFixture, NotFoundKeepsTheRedPictureAndSaysSo) {
    finder.ports[3].openFails = true;
    fix.Pdop = 2.5f;
    link.OpenGPS();
    EXPECT_EQ(fix.GPSState, -1);
    EXPECT_EQ(fix.Pdop, 2.5f);
    EXPECT_EQ(panel.ShownStateImage(), 0);
    EXPECT_EQ(panel.texts[PanelControl::txtState], "未找到 GPS 设备在串口 [3] !");
    EXPECT_TRUE(panel.visible[PanelControl::txtState]);
    EXPECT_EQ(std::count(events.begin(), events.end(), "currentView 0"), 0);
}

// Port and Setting are checked before any open. Per the messages, a port must be 1 to 255 or 0 to
// search, and a baud of 14 is refused; each refusal shows red with the text and leaves the link
// closed.
TEST_F(LinkFixture, ARefusedPortOrSpeedIsSaidAndNothingIsOpened) {
    struct {
        int32_t port;
        const char* setting;
        const char* said;
    } cases[] = {
        {300, "9600,n,8,1", "Config.ini 中的 Port=300 不是可用的串口号（1 到 255；0 为自动查找）"},
        {-1, "9600,n,8,1", "Config.ini 中的 Port=-1 不是可用的串口号（1 到 255；0 为自动查找）"},
        {3, "14,n,8,1", "Config.ini 中的 Setting=14,n,8,1 不是可用的串口设置（例如 4800,n,8,1）"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        settings.GpsPort = c.port;
        settings.GpsSetting = c.setting;
        events.clear();
        link.OnStateImageDoubleClick(0);
        EXPECT_EQ(std::count(events.begin(), events.end(), "open"), 0);
        EXPECT_FALSE(port.open);
        EXPECT_EQ(panel.texts[PanelControl::txtState], c.said);
        EXPECT_TRUE(panel.visible[PanelControl::txtState]);
        EXPECT_EQ(panel.ShownStateImage(), 0);
        EXPECT_EQ(link.phase(), ReceiverLink::Phase::closed);
    }
    // The speeds modern receivers use, and an empty Setting, which leaves the speed as it was.
    for (const char* fast : {"230400,n,8,1", "460800,n,8,1", "921600,n,8,1"}) {
        settings.GpsPort = 3;
        settings.GpsSetting = fast;
        link.OnStateImageDoubleClick(0);
        EXPECT_TRUE(port.open) << fast;
        EXPECT_EQ(SerialSettingsText(port.settings), fast);
        link.CloseGPS();
    }
    settings.GpsSetting = "";
    link.OnStateImageDoubleClick(0);
    EXPECT_TRUE(port.open);
    EXPECT_EQ(port.settings.baud, 921600u);
}

// Opening runs beside the panel. 79 ticks of 250 ms make 19750 ms and the port is not yet open;
// the 80th tick reaches 20000 ms and adopts it. Until then ReadReceiver has nothing to give.
TEST_F(LinkFixture, ASlowPortIsOpenedAsideWithThePanelGoingOn) {
    finder.ports[3].opensAfterMs = 20000;  // a Bluetooth port
    link.OnStateImageDoubleClick(0);
    EXPECT_EQ(link.phase(), ReceiverLink::Phase::opening);
    EXPECT_EQ(panel.texts[PanelControl::txtState], "连接 GPS 设备在串口 [3] ...");
    EXPECT_EQ(link.ReadReceiver(), std::nullopt);
    for (int i = 0; i < 79; ++i) {
        steady.now += 250;
        link.OnTick();
    }
    EXPECT_EQ(fix.GPSState, -1);
    EXPECT_FALSE(port.open);
    steady.now += 250;
    link.OnTick();
    EXPECT_TRUE(port.open);
    EXPECT_EQ(link.phase(), ReceiverLink::Phase::open);
    EXPECT_EQ(panel.ShownStateImage(), 1);
    EXPECT_FALSE(panel.visible[PanelControl::txtState]);

    // One that does not open within the limit is not found, as one that fails.
    finder.ports[3].opensAfterMs = PortSearch::kOpenLimitMs + 1000;
    link.OnStateImageDoubleClick(1);
    steady.now += PortSearch::kOpenLimitMs;
    link.OnTick();
    EXPECT_EQ(panel.texts[PanelControl::txtState], "未找到 GPS 设备在串口 [3] !");
    EXPECT_EQ(panel.ShownStateImage(), 0);
    EXPECT_EQ(finder.live, 0) << "the port left behind is let go of";
}

// Both pumps inside OpenGPS see -1, so anything run from the message pump during an open treats
// the receiver as absent.
TEST_F(LinkFixture, TheTickSeesNoReceiverWhileOpening) {
    std::vector<int32_t> seen;
    pump.onPump = [&] { seen.push_back(fix.GPSState); };
    link.OpenGPS();
    EXPECT_EQ(seen, (std::vector<int32_t>{-1, -1}));
}

// The blue picture (index 2) does nothing at all. Red and grey first call the user's reload and
// then open with the port it left.
TEST_F(LinkFixture, TheRedAndGreyPicturesReopenTheBlueOneDoesNot) {
    link.OnStateImageDoubleClick(2);
    EXPECT_TRUE(events.empty());
    finder.ports[4] = finder.ports[5] = {};
    onReload = [&] { settings.GpsPort = 4; };
    link.OnStateImageDoubleClick(0);
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(port.port, 4);  // the settings were read before the open
    EXPECT_TRUE(port.open);
    // Grey: opened again with what Config.ini says now (another talker listed, say).
    onReload = [&] { settings.GpsPort = 5; };
    link.OnStateImageDoubleClick(1);
    EXPECT_EQ(reloads, 2);
    EXPECT_EQ(port.port, 5);
    EXPECT_TRUE(port.open);
}

// Each close gives the same "close" and four pumps, whether or not anything was open.
TEST_F(LinkFixture, CloseIsHarmlessOnAClosedLink) {
    link.CloseGPS();
    link.CloseGPS();
    EXPECT_EQ(events, (test::Events{"close", "pump", "pump", "pump", "pump", "close", "pump", "pump", "pump", "pump"}));
    EXPECT_FALSE(port.open);
}

// The link over time, on a fake clock, ticking four times a second as the panel does.
struct LiveLinkFixture : LinkFixture {
    // Clears what the open recorded, so each live test sees only what follows.
    LiveLinkFixture() {
        finder.ports[3] = {};  // COM3 exists and opens at once
        link.OpenGPS();
        events.clear();
        finder.opened.clear();
    }
    // Steps the clock by 250 ms until ms is covered. On each whole second it may queue one GSV
    // sentence, then reads as the receiver tick does, and every step ends with OnTick.
    void Run(uint64_t ms, bool bytes = false) {
        for (uint64_t t = 0; t < ms; t += 250) {
            steady.now += 250;
            if (bytes && steady.now % 1000 == 0) port.chunks.push_back("$GPGSV,1,1,00*79\r\n");
            if (steady.now % 1000 == 0) link.ReadReceiver();  // the receiver tick
            link.OnTick();
        }
    }
    // The shown status text, or empty while it is hidden.
    std::string State() const { return panel.visible.at(PanelControl::txtState) ? panel.texts.at(PanelControl::txtState) : ""; }
};

// The bytes stop at the end of the first Run. 4750 ms later the state is still blue, and at 5000
// ms it turns grey and the port is reopened.
TEST_F(LiveLinkFixture, SilenceTurnsGreyKeepsTheTextsAndTheLinkIsOpenedAgain) {
    fix.GPSState = 1;
    Run(4000, true);
    Run(4750);
    EXPECT_EQ(fix.GPSState, 1);  // 4.75 s without a byte is not yet silence
    Run(250);
    EXPECT_EQ(fix.GPSState, 0);
    EXPECT_EQ(panel.ShownStateImage(), 1);
    EXPECT_EQ(State(), "");  // grey says enough; the last fix's texts stay
    // It is opened again at once, reading the receiver's keys first (the zoom of this run stays); the port
    // is there, so the link is open again.
    EXPECT_EQ(receiverReloads, 1);
    EXPECT_EQ(reloads, 0);
    EXPECT_EQ(finder.opened.back(), "COM3 9600");
    EXPECT_EQ(link.phase(), ReceiverLink::Phase::open);
    port.chunks.push_back(kRmcOk);
    Run(1000);
    EXPECT_EQ(link.phase(), ReceiverLink::Phase::open);
}

// The read error is noticed within one 250 ms tick. Retries then come every 3000 ms from the
// close, 3250 ms after the first Run and again 3000 ms later, each with a receiver-only reload.
TEST_F(LiveLinkFixture, AReadErrorClosesTheLinkAndItIsTriedEveryThreeSecondsUntilBack) {
    finder.ports.erase(3);  // unplugged
    port.readFails = true;
    Run(250);  // noticed between two reads
    EXPECT_EQ(fix.GPSState, -1);
    EXPECT_EQ(panel.ShownStateImage(), 0);
    EXPECT_EQ(State(), "GPS 设备已断开，正在重新连接…");
    EXPECT_FALSE(port.open);
    Run(2750);
    EXPECT_TRUE(finder.opened.empty());
    Run(250);
    EXPECT_EQ(finder.opened.size(), 1u);
    Run(3000);
    EXPECT_EQ(finder.opened.size(), 2u);
    EXPECT_EQ(receiverReloads, 2);
    EXPECT_EQ(reloads, 0);
    port.readFails = false;
    finder.ports[3] = {};  // plugged in again
    Run(3000);
    EXPECT_EQ(link.phase(), ReceiverLink::Phase::open);
    EXPECT_TRUE(port.open);
    // After the port comes back, the reopen goes through grey just as a user's double click does.
    EXPECT_EQ(fix.GPSState, 0);  // grey, then blue with the first valid fix, as after a double click
    EXPECT_EQ(State(), "");
    EXPECT_NE(std::find(events.begin(), events.end(), "adopt COM3 9600"), events.end());
}

// OnTick runs from inside each pump of the user's reopen, and it must not close or reopen the port
// the user's open is working on. Picture 1 starts from GPSState 0 and picture 0 from -1.
TEST_F(LiveLinkFixture, TicksPumpedDuringTheUsersReopenLeaveThePortToIt) {
    // Opening pumps messages, and the timer's tick comes with them while the port is shut for a moment.
    pump.onPump = [&] { link.OnTick(); };
    for (int picture : {1, 0}) {
        fix.GPSState = picture - 1;
        link.OnStateImageDoubleClick(picture);
        EXPECT_EQ(State(), "") << picture;
        EXPECT_EQ(link.phase(), ReceiverLink::Phase::open) << picture;
        EXPECT_TRUE(port.open) << picture;
        EXPECT_EQ(fix.GPSState, 0) << picture;
    }
}

// By the clock since the open: the hint is not up at 4750 ms and is up at 5000 ms, with rejected
// GN sentences seen in between. One accepted RMC removes it at once.
TEST_F(LiveLinkFixture, AnotherTalkersRmcBringsTheHintAfterFiveSecondsAndAnAcceptedOneTakesItAway) {
    Run(1000, true);
    link.OnRmc("GN", false);
    Run(3750, true);
    EXPECT_EQ(State(), "");
    link.OnRmc("GN", false);
    Run(250, true);
    EXPECT_EQ(State(), "收到 $GNRMC 语句：双击卫星图标即可读取（或在“设置”中勾选该卫星系统）");
    link.OnRmc("GN", true);
    EXPECT_EQ(State(), "");
    // Another talker's RMC that came while ours were accepted, and no more since, brings no hint.
    link.OnRmc("GL", false);
    for (int i = 0; i < 6; ++i) {
        Run(1000, true);
        link.OnRmc("GP", true);
    }
    Run(10000, true);
    EXPECT_EQ(State(), "");
}

// Port 0 searches ports and speeds, showing each try in the status text. Here the system list is
// empty for 3000 ms (12 ticks); COM2 is then tried first at 4800, and COM9 answers only at 38400.
TEST_F(LinkFixture, PortZeroSearchesShowsWhatItTriesAndOpensWhatItFinds) {
    settings.GpsPort = 0;
    settings.GpsSetting = "";
    settings.WriteLog = true;
    test::TempDir dir;
    settings.LogFile = dir.File("Log.txt");
    finder.ports[2] = {};  // silent
    // COM9 gives readable sentences only at 38400; at any other speed it gives 600 rubbish bytes.
    finder.ports[9] = {0, false, -1, [](uint32_t baud, int64_t, int64_t) {
                           // At another speed a receiver's bytes come out as rubbish.
                           return baud == 38400 ? std::string("$GPGSV,1,1,00*79\r\n$GPGSV,1,1,00*79\r\n")
                                                : std::string(600, '\xF7');
                       }};
    finder.listedFromMs = steady.now + 3000;  // the system's list is slow to come
    link.OpenGPS();
    EXPECT_EQ(panel.texts[PanelControl::txtState], "正在查找 GPS 设备…");
    for (int i = 0; i < 12; ++i) {
        steady.now += 250;
        link.OnTick();
    }
    EXPECT_EQ(panel.texts[PanelControl::txtState], "正在查找 GPS 设备：COM2 4800…");
    EXPECT_EQ(panel.ShownStateImage(), 0);
    for (int i = 0; i < 40 && link.phase() == ReceiverLink::Phase::searching; ++i) {
        steady.now += 250;
        link.OnTick();
    }
    EXPECT_EQ(link.phase(), ReceiverLink::Phase::open);
    EXPECT_EQ(port.port, 9);
    EXPECT_EQ(port.settings.baud, 38400u);
    EXPECT_EQ(panel.texts[PanelControl::txtState], "已找到 GPS 设备：COM9 38400");
    EXPECT_EQ(settings.GpsSetting, "");  // Config.ini is never written, nor the settings changed
    EXPECT_NE(ReadWholeFile(settings.LogFile).value_or("").find("      - GPS Found : COM9 38400,n,8,1\r\n"),
              std::string::npos);
    // After kFoundTextMs, with bytes arriving, the found text is hidden.
    steady.now += ReceiverLink::kFoundTextMs;
    port.chunks.push_back("$GPGSV,1,1,00*79\r\n");
    link.ReadReceiver();
    link.OnTick();
    EXPECT_FALSE(panel.visible[PanelControl::txtState]);

    // Nothing to be found: red, said so, and searched again every 10 s.
    finder.ports.clear();
    link.OpenGPS();
    EXPECT_EQ(panel.texts[PanelControl::txtState], "未找到 GPS 设备");
    EXPECT_EQ(panel.ShownStateImage(), 0);
    int before = receiverReloads, userReloads = reloads;
    // With nothing found, no new search starts at 9750 ms. At 10000 ms one starts, with a
    // receiver-only reload, and finds COM4, which answers at any speed.
    steady.now += 9750;
    link.OnTick();
    EXPECT_EQ(receiverReloads, before);
    finder.ports[4] = {0, false, -1, [](uint32_t, int64_t, int64_t) { return std::string("$GPGSV,1,1,00*79\r\n"); }};
    steady.now += 250;
    link.OnTick();
    EXPECT_EQ(receiverReloads, before + 1);  // the receiver's keys only: the zoom of this run stays
    EXPECT_EQ(reloads, userReloads);
    for (int i = 0; i < 8; ++i) {
        steady.now += 250;
        link.OnTick();
    }
    EXPECT_EQ(port.port, 4);
}

// Known states -1, 0 and 1 show picture state + 1. Other values add no events and leave the last
// picture shown.
TEST(ShowGPSState, ShowsExactlyOnePictureForAKnownState) {
    test::Events events;
    test::FakePanelView panel{events};
    for (int state : {-1, 0, 1}) {
        ShowGPSState(state, panel);
        EXPECT_EQ(panel.ShownStateImage(), state + 1);
    }
    events.clear();
    ShowGPSState(2, panel);
    ShowGPSState(-2, panel);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(panel.ShownStateImage(), 2);
}

}  // namespace
}  // namespace qv
