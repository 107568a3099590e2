// The receiver link reading a network source, with a scripted stream and a fake clock.
#include <gtest/gtest.h>

#include "gps/receiver_link.h"
#include "ui/status_board.h"
#include "support/fakes.h"

namespace qv {
namespace {

const std::string kRmc = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n";

// Streams whose state and bytes the test sets; each Open is counted with the source it was for.
struct ScriptedOpener final : NetOpener {
    struct Script {
        NetStream::Status status;
        std::string bytes;
    };
    struct Stream final : NetStream {
        explicit Stream(std::shared_ptr<Script> s) : script(std::move(s)) {}
        Status Poll() override { return script->status; }
        std::string Read() override { return std::exchange(script->bytes, std::string()); }
        std::shared_ptr<Script> script;
    };
    std::unique_ptr<NetStream> Open(const GpsSource& source) override {
        opened.push_back(SourceText(source));
        current = std::make_shared<Script>();
        return std::make_unique<Stream>(current);
    }
    std::vector<std::string> opened;
    std::shared_ptr<Script> current;
};

struct NetworkLink : ::testing::Test {
    test::Events events;
    AppSettings settings;
    GpsFix fix;
    test::FakeSerialPort port{events};
    test::FakePanelView panel{events};
    test::FakePump pump{events};
    StatusBoard status{panel, "initial"};
    test::FakeSteadyClock steady;
    test::FakePortFinder finder{steady};
    test::FakeClock clock;
    RunLog log{settings, clock};
    ScriptedOpener opener;
    int opens = 0;
    ReceiverLink link{{settings, fix, port, panel, status, pump, finder, steady, log, [] {}, [] {},
                       [this] { ++opens; }, &opener, {}}};

    std::string State() { return panel.visible[PanelControl::txtState] ? panel.texts[PanelControl::txtState] : ""; }
    void Tick(uint64_t ms) {
        for (uint64_t t = 0; t < ms; t += 100) {
            steady.now += 100;
            link.OnTick();
        }
    }
    void Open(const char* source) {
        settings.GpsPort = 3;
        settings.GpsSource = source;
        link.OpenGPS();
    }
};

TEST_F(NetworkLink, AClientIsLostOnACloseOrSilenceAndConnectedAgainEveryTwoSeconds) {
    Open("tcp://192.168.43.1:50000");
    EXPECT_FALSE(port.open);  // the serial port is not touched
    EXPECT_EQ(State(), "连接 GPS 设备在 tcp://192.168.43.1:50000 ...");
    EXPECT_EQ(panel.ShownStateImage(), 0);

    // The first attempts fail: said once, tried again 2 s after each began.
    opener.current->status.state = NetStream::State::closed;
    opener.current->status.trouble = "cannot connect: 111";
    Tick(100);
    EXPECT_EQ(State(), "无法连接 tcp://192.168.43.1:50000，每 2 秒重试…");
    Tick(1800);
    EXPECT_EQ(opener.opened.size(), 1u);
    Tick(200);
    EXPECT_EQ(opener.opened.size(), 2u);

    // Connected: grey, the camera capped, and the bytes read.
    opener.current->status.state = NetStream::State::open;
    Tick(100);
    EXPECT_EQ(link.phase(), ReceiverLink::Phase::open);
    EXPECT_EQ(fix.GPSState, 0);
    EXPECT_EQ(State(), "");
    EXPECT_EQ(opens, 1);
    opener.current->bytes = kRmc;
    EXPECT_EQ(link.ReadReceiver(), kRmc);
    // Bytes the fix cycle takes before any tick sees them are no silence.
    for (int second = 0; second < 8; ++second) {
        Tick(1000);
        opener.current->bytes = kRmc;
        EXPECT_EQ(link.ReadReceiver(), kRmc);
    }
    EXPECT_EQ(fix.GPSState, 0);

    // 4.9 s of silence is not a loss; 5 s is: red, the text, and a new connection at once (the last began long ago).
    Tick(4900);
    EXPECT_EQ(fix.GPSState, 0);
    Tick(100);
    EXPECT_EQ(fix.GPSState, -1);
    EXPECT_EQ(panel.ShownStateImage(), 0);
    EXPECT_EQ(State(), "tcp://192.168.43.1:50000 已断开，每 2 秒重新连接…");
    EXPECT_EQ(link.ReadReceiver(), std::nullopt);
    Tick(100);
    EXPECT_EQ(opener.opened.size(), 3u);
    // After a loss a connection alone is no return: an app that takes it and sends nothing stays lost, and is
    // connected to afresh after 5 s.
    opener.current->status.state = NetStream::State::open;
    Tick(4900);
    EXPECT_EQ(fix.GPSState, -1);
    EXPECT_EQ(opener.opened.size(), 3u);
    Tick(300);
    EXPECT_EQ(opener.opened.size(), 4u);
    opener.current->status.state = NetStream::State::open;
    opener.current->bytes = kRmc;
    Tick(100);
    EXPECT_EQ(fix.GPSState, 0);
    EXPECT_EQ(State(), "");
    EXPECT_EQ(link.ReadReceiver(), kRmc);

    // Closed by the sender: lost at once; the next attempt waits 2 s from the last one's start.
    opener.current->status.state = NetStream::State::closed;
    Tick(100);
    EXPECT_EQ(fix.GPSState, -1);
    Tick(1700);
    EXPECT_EQ(opener.opened.size(), 4u);
    Tick(200);
    EXPECT_EQ(opener.opened.size(), 5u);
    EXPECT_EQ(opener.opened.back(), "tcp://192.168.43.1:50000");
}

TEST_F(NetworkLink, AListenerReturnsOnItsFirstDataAndNamesItsSender) {
    Open("udp://0.0.0.0:10110");
    EXPECT_EQ(State(), "等待 GPS 数据在 udp://0.0.0.0:10110 ...");
    opener.current->status.state = NetStream::State::waiting;
    Tick(3000);
    EXPECT_EQ(fix.GPSState, -1);  // nothing has come: still red, never a loss
    EXPECT_EQ(opener.opened.size(), 1u);

    opener.current->status = {NetStream::State::open, "192.168.43.5", "", "", 0, ""};
    opener.current->bytes = kRmc;
    Tick(100);
    EXPECT_EQ(fix.GPSState, 0);
    EXPECT_EQ(State(), "GPS 数据来自 192.168.43.5");
    EXPECT_EQ(link.ReadReceiver(), kRmc);  // the first data is not lost
    Tick(5000);
    EXPECT_EQ(State(), "udp://0.0.0.0:10110 已断开，等待 GPS 数据…");
    EXPECT_EQ(fix.GPSState, -1);
    EXPECT_EQ(opener.opened.size(), 1u);  // still listening
    opener.current->bytes = kRmc;
    Tick(100);
    EXPECT_EQ(fix.GPSState, 0);
    EXPECT_EQ(link.ReadReceiver(), kRmc);
}

TEST_F(NetworkLink, TheFirstFixOfAReturningSenderReachesTheMapAtOnce) {
    std::vector<double> told;
    ReceiverLink quick{{settings, fix, port, panel, status, pump, finder, steady, log, [] {}, [] {}, [] {}, &opener,
                        [&](const QuickFix& f) { told.push_back(f.utcSeconds); }}};
    settings.GpsSource = "tcp-listen://0.0.0.0:50000";
    quick.OpenGPS();
    opener.current->status = {NetStream::State::open, "192.168.43.5", "", "", 0, ""};
    opener.current->bytes = kRmc + kRmc.substr(0, 20);  // the sender goes silent in the middle of a sentence
    steady.now += 100;
    quick.OnTick();
    ASSERT_EQ(told.size(), 1u);
    for (int i = 0; i < 51; ++i) {
        steady.now += 100;
        quick.OnTick();
    }
    ASSERT_EQ(fix.GPSState, -1);
    // Back: a whole fix, then one cut across two reads. Both reach the map, neither joined to the old half.
    opener.current->bytes = kRmc + kRmc.substr(0, 30);
    steady.now += 100;
    quick.OnTick();
    opener.current->bytes = kRmc.substr(30);
    quick.ReadAhead();
    EXPECT_EQ(told.size(), 3u);
}

TEST_F(NetworkLink, ABadSourceIsSaidAndNothingIsOpened) {
    for (const char* bad : {"ftp://192.168.43.1:21", "tcp://192.168.43.1", "udp://:70000", "COM3"}) {
        SCOPED_TRACE(bad);
        Open(bad);
        EXPECT_EQ(State(), std::string("Config.ini 中的 Source=") + bad + " 不是可用的 GPS 来源（例如 tcp://192.168.43.1:50000）");
        EXPECT_EQ(panel.ShownStateImage(), 0);
        EXPECT_EQ(link.phase(), ReceiverLink::Phase::closed);
        EXPECT_FALSE(port.open);
    }
    EXPECT_TRUE(opener.opened.empty());
    // Blanks are the serial port, as an empty Source.
    finder.ports[3] = {};
    Open("  ");
    EXPECT_EQ(link.phase(), ReceiverLink::Phase::open);
    EXPECT_TRUE(opener.opened.empty());
}

}  // namespace
}  // namespace qv
