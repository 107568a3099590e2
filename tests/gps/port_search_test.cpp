#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "gps/nmea.h"
#include "gps/port_list.h"
#include "gps/port_search.h"
#include "support/fakes.h"

namespace qv {
namespace {

const std::string kSecondOfNmea = NmeaSentence("GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W") +
                                  "\r\n" + NmeaSentence("GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,,M,,") +
                                  "\r\n";

// Bytes a UART makes of a stream sent at another speed: plenty, and no sentence in them.
std::string Garbage(int64_t from, int64_t to, unsigned seed) {
    std::string out;
    for (int64_t ms = from; ms < to; ++ms)
        out += static_cast<char>((ms * 2654435761u + seed) >> 13 & 0xFF);
    return out;
}

// A receiver at `baud`: a second of sentences at each whole second, garbage at any other speed.
test::FakePortScript Receiver(uint32_t baud) {
    return {0, false, -1, [baud](uint32_t at, int64_t from, int64_t to) {
                if (at != baud) return Garbage(from, to, at);
                std::string out;
                for (int64_t s = from / 1000 + (from % 1000 ? 1 : 0); s * 1000 < to; ++s) out += kSecondOfNmea;
                return out;
            }};
}

struct SearchFixture : ::testing::Test {
    test::FakeSteadyClock clock;
    test::FakePortFinder finder{clock};
    PortSearch search{finder, clock};

    // Steps every 250 ms until the search ends; the time it took.
    uint64_t RunToEnd(uint64_t limitMs = 120000) {
        uint64_t start = clock.now;
        while (search.Step() == PortSearch::State::running && clock.now - start < limitMs) clock.now += 250;
        return clock.now - start;
    }
};

TEST_F(SearchFixture, TheReceiverIsFoundAmongPortsThatBlockBabbleSayNothingOrVanish) {
    finder.ports[3] = {20000, true, -1, nullptr};  // a Bluetooth port that blocks 20 s, then fails
    finder.ports[4] = {0, false, -1, [](uint32_t, int64_t from, int64_t to) { return Garbage(from, to, 4); }};
    finder.ports[5] = {0, false, -1, nullptr};  // silent
    finder.ports[6] = Receiver(9600);
    finder.ports[6].vanishesAfterMs = 1200;  // unplugged during the search
    finder.ports[7] = Receiver(9600);
    search.Start(SearchSettings(""));
    uint64_t took = RunToEnd();
    ASSERT_EQ(search.state(), PortSearch::State::found);
    PortSearch::Found found = search.TakeFound();
    EXPECT_EQ(found.port, 7);
    EXPECT_EQ(found.settings.baud, 9600u);
    ASSERT_TRUE(found.probe);
    EXPECT_EQ(found.probe->Poll(), ProbePort::State::open);  // handed over still open
    EXPECT_EQ(finder.live, 1);                               // every other port closed or left
    // All ports are tried together: the one at 9600 is found after its 4800 window, not after the blocked one.
    EXPECT_LE(took, 2 * PortSearch::kListenMs + 1000);
    EXPECT_EQ(finder.opened, (std::vector<std::string>{"COM3 4800", "COM4 4800", "COM5 4800", "COM6 4800", "COM7 4800"}));
}

TEST_F(SearchFixture, AReceiverPluggedInWhileAPortNeverFinishesOpeningIsFoundWithinSeconds) {
    finder.ports[3] = {60000, false, -1, nullptr};  // a Bluetooth port whose device is off: never opens in time
    search.Start(SearchSettings(""));
    for (int i = 0; i < 8; ++i) search.Step(), clock.now += 250;
    EXPECT_EQ(search.Trying(), std::make_pair(3, 4800u));
    finder.ports[9] = Receiver(4800);  // plugged in
    const uint64_t plugged = clock.now;
    uint64_t took = RunToEnd();
    ASSERT_EQ(search.state(), PortSearch::State::found);
    EXPECT_EQ(search.TakeFound().port, 9);
    EXPECT_LE(took, PortSearch::kListAgainMs + 1000) << "found " << clock.now - plugged << " ms after it was plugged in";
    EXPECT_EQ(finder.opened, (std::vector<std::string>{"COM3 4800", "COM9 4800"})) << "each port opened once";
}

TEST_F(SearchFixture, APortListThatTakesHalfAMinuteHoldsTheSearchNotItsEnd) {
    finder.ports[7] = Receiver(4800);
    finder.listedFromMs = clock.now + 30000;  // a driver holding the system's list
    search.Start(SearchSettings(""));
    for (int i = 0; i < 100; ++i) {
        search.Step();
        clock.now += 250;
    }
    EXPECT_EQ(search.state(), PortSearch::State::running) << "no port yet is not \"nothing found\"";
    EXPECT_TRUE(search.Listing());
    EXPECT_TRUE(finder.opened.empty());
    clock.now = finder.listedFromMs;
    uint64_t took = RunToEnd();
    ASSERT_EQ(search.state(), PortSearch::State::found);
    EXPECT_FALSE(search.Listing());
    EXPECT_EQ(search.TakeFound().port, 7);
    EXPECT_LE(took, PortSearch::kListenMs);
    // No port at all, once listed, is nothing found.
    finder.ports.clear();
    finder.listedFromMs = clock.now + 5000;
    search.Start(SearchSettings(""));
    EXPECT_EQ(RunToEnd(), 5000u);
    EXPECT_EQ(search.state(), PortSearch::State::nothing);
}

TEST(PortList, ASlowListingIsWaitedForNoLongerThanAskedAndTakenWhenItEnds) {
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    std::atomic<int> listings{0};
    PortList list([&] {
        std::unique_lock lock(m);
        ++listings;
        cv.wait(lock, [&] { return release; });
        return PortsPresent{{3, 7}, {{7, "USB-SERIAL CH340 (COM7)"}}};
    });
    auto at = std::chrono::steady_clock::now();
    auto since = [&] { return std::chrono::steady_clock::now() - at; };
    EXPECT_FALSE(list.Fresh(200));
    EXPECT_GE(since(), std::chrono::milliseconds(190));
    EXPECT_LT(since(), std::chrono::milliseconds(450));
    at = std::chrono::steady_clock::now();
    EXPECT_FALSE(list.Fresh(200)) << "one under way is not waited for again";
    EXPECT_TRUE(list.Current(0).ports.empty()) << "none made yet";
    EXPECT_LT(since(), std::chrono::milliseconds(100));
    EXPECT_TRUE(list.RunningForMs());
    {
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    std::optional<PortsPresent> fresh;
    for (int i = 0; i < 500 && !fresh; ++i) {
        fresh = list.Fresh(0);
        if (!fresh) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->ports, (std::vector<int32_t>{3, 7}));
    std::vector<PortList::Ended> ended = list.TakeEnded();
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_GE(ended[0].tookMs, 190u);
    EXPECT_EQ(list.Current(2000).names.at(7), "USB-SERIAL CH340 (COM7)") << "a quick system: listed afresh";
    std::optional<PortsPresent> quick = list.Fresh(0);  // Current's, not yet taken by the search
    ASSERT_TRUE(quick);
    EXPECT_TRUE(list.Fresh(2000)) << "begun and had in the same call";
    EXPECT_EQ(listings, 3);
}

TEST_F(SearchFixture, NothingFoundEndsOnceEveryPortIsDoneAndAConfiguredSpeedIsTheOnlyOneTried) {
    finder.ports[4] = {0, false, -1, [](uint32_t, int64_t from, int64_t to) { return Garbage(from, to, 4); }};
    finder.ports[5] = {0, false, -1, nullptr};
    finder.ports[6] = Receiver(115200);
    search.Start(SearchSettings("9600,n,8,1"));
    uint64_t took = RunToEnd();
    EXPECT_EQ(search.state(), PortSearch::State::nothing);
    EXPECT_LE(took, PortSearch::kListenMs + 250);
    EXPECT_EQ(finder.live, 0);

    // Garbage gives up a speed early; silence gives up the port at once; a port still opening is left after 30 s.
    finder.ports.clear();
    finder.ports[8] = {60000, false, -1, nullptr};
    search.Start(SearchSettings(""));
    took = RunToEnd();
    EXPECT_EQ(search.state(), PortSearch::State::nothing);
    EXPECT_EQ(took, PortSearch::kOpenLimitMs);
}

TEST_F(SearchFixture, TheSpeedsTriedAndHowTheyAreWritten) {
    std::vector<std::string> texts;
    for (const SerialSettings& s : SearchSettings("")) texts.push_back(SerialSettingsText(s));
    EXPECT_EQ(texts, (std::vector<std::string>{"4800,n,8,1", "9600,n,8,1", "38400,n,8,1", "115200,n,8,1"}));
    EXPECT_EQ(SerialSettingsText(SearchSettings("19200,E,7,2")[0]), "19200,e,7,2");
    EXPECT_EQ(SearchSettings("fast").size(), 4u);  // unreadable: as if none were given
}

}  // namespace
}  // namespace qv
