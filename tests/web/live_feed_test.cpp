// The map page's live feed: what each stream is told, in what order, and what a slow one loses.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <nlohmann/json.hpp>

#include "support/fakes.h"
#include "web/live_feed.h"

namespace qv {
namespace {

using Json = nlohmann::json;

// Builds a valid fix at one fixed longitude with only the lblTime text set, so the tests can tell
// fixes apart by latitude and time; "12:00:09", for example, marks the tenth fix published in the
// slow-page loop.
LiveFix Fix(double lat, std::string time = "12:00:00") {
    LiveFix f;
    f.latitude = lat;
    f.longitude = 114.057912345678;
    f.texts["lblTime"] = time;
    f.valid = true;
    return f;
}

// The event's name and its data, parsed.
std::pair<std::string, Json> Parse(const std::optional<std::string>& message) {
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
    // returning void, and this one returns the parsed pair.
    EXPECT_TRUE(message);
    std::string m = message.value_or("");
    size_t data = m.find("\ndata: ");
    EXPECT_EQ(m.rfind("event: ", 0), 0u) << m;
    EXPECT_EQ(m.substr(m.size() - 2), "\n\n");
    // The message is split on fixed offsets: "event: " and "\ndata: " are 7 characters each, and
    // the trailing "\n\n" is 2. For "event: beat\ndata: {}\n\n" (22 chars), data is 11, the name
    // is substr(7, 4) = "beat", and the JSON is substr(18, 22 - 11 - 9 = 2) = "{}".
    return {m.substr(7, data - 7), Json::parse(m.substr(data + 7, m.size() - data - 9))};
}

// A NaN or infinite number must come out as JSON null. Newlines and control characters in texts
// must be escaped, so that the event stays a single line.
TEST(LiveFeed, EventsAreJsonWithEveryTextEscapedEveryNumberWholeAndNoNaN) {
    LiveFix f = Fix(22.543123456789012);
    f.texts["lblLongitude"] = "E 114°03' 28.48\"";
    f.texts["txtState"] = "line one\nline\ttwo \\ \x01";
    f.receiverHint = "收到 $GNRMC 语句";
    f.speedKmh = std::numeric_limits<double>::quiet_NaN();
    f.pdop = std::numeric_limits<double>::infinity();
    f.altitude = -std::numeric_limits<double>::infinity();
    std::string text = FixEventJson(f);
    EXPECT_EQ(text.find('\n'), std::string::npos) << "one line: an SSE data field";
    EXPECT_EQ(text.find("NaN"), std::string::npos);
    // Searching for "nf" catches both the "inf" and the "Infinity" spellings of an unescaped
    // infinity.
    EXPECT_EQ(text.find("nf"), std::string::npos);
    Json j = Json::parse(text);
    // Exact double equality checks that the latitude survives the round trip with all its
    // significant digits.
    EXPECT_EQ(j["lat"].get<double>(), 22.543123456789012) << "full precision";
    EXPECT_EQ(j["lon"].get<double>(), 114.057912345678);
    EXPECT_TRUE(j["speedKmh"].is_null() && j["pdop"].is_null() && j["altitude"].is_null());
    EXPECT_EQ(j["texts"]["lblLongitude"], "E 114°03' 28.48\"");
    EXPECT_EQ(j["texts"]["txtState"], "line one\nline\ttwo \\ \x01");
    EXPECT_EQ(j["receiver"]["hint"], "收到 $GNRMC 语句");
    // Json::parse throws on a malformed document, so reaching is_object shows that the invalid
    // bytes did not break the event.
    f.texts["lblTime"] = std::string("\xff\xfe broken");  // not UTF-8: replaced, the event still goes
    EXPECT_TRUE(Json::parse(FixEventJson(f)).is_object());
    // A point is lon, lat and a third value, sent with its index. A NaN third value becomes null,
    // while the first two keep their numbers.
    Json point = Json::parse(PointEventJson({114.1, 22.5, std::nan("")}, 7));
    EXPECT_EQ(point, Json::parse(R"({"index":7,"point":[114.1,22.5,null]})"));
}

// The snapshot a newly opened stream gets first carries the track so far, the newest fix and the
// page settings.
TEST(LiveFeed, APageOpenedMidDriveGetsTheWholeTrackThenEveryPointThenTheNewestFix) {
    LiveFeed feed;
    // The settings fields map positionally onto tileUrl, attribution, maxZoom, datum, map and
    // night, as the expected JSON at the snapshot check shows.
    PageSettings tiles{"https://{a-c}.tiles.example.org/{z}/{x}/{y}.png", "&copy; Example", 18, "GCJ02", "深圳", "auto"};
    feed.SetPageSettings(tiles);
    feed.AddPoint({114.0, 22.0, 1});
    feed.AddPoint({114.1, 22.1, 2});
    feed.PublishFix(Fix(22.1));
    auto stream = feed.Open();
    auto [name, snapshot] = Parse(stream->Next(1000));
    EXPECT_EQ(name, "snapshot");
    // Points given as {lon, lat, n} come back as three-number arrays, with the third printed as a
    // double (1 becomes 1.0).
    EXPECT_EQ(snapshot["track"], Json::parse("[[114.0,22.0,1.0],[114.1,22.1,2.0]]"));
    EXPECT_EQ(snapshot["fix"]["lat"], 22.1);
    EXPECT_EQ(snapshot["settings"], Json::parse(R"({"tileUrl":"https://{a-c}.tiles.example.org/{z}/{x}/{y}.png",
                                                   "attribution":"&copy; Example","maxZoom":18,"datum":"GCJ02",
                                                   "map":"深圳","night":"auto"})"));

    // A slow page: many fixes and points while it does not read.
    for (int i = 0; i < 10; ++i) {
        // Ten fixes go out, plus a point on i = 0, 2, 4, 6 and 8. That is five points, which
        // follow the two already added at indices 0 and 1, so the new ones are indices 2 through
        // 6.
        feed.PublishFix(Fix(22.2 + i, "12:00:0" + std::to_string(i)));
        if (i % 2 == 0) feed.AddPoint({114.2 + i, 22.2 + i, 3});
    }
    // Every one of the five points queued for the unread stream arrives, in index order 2..6,
    // before any fix.
    for (size_t index = 2; index < 7; ++index) {
        auto [event, data] = Parse(stream->Next(1000));
        EXPECT_EQ(event, "point");
        EXPECT_EQ(data["index"], index) << "no point is ever lost";
    }
    // Only one fix follows the points: the tenth, from i = 9, with lblTime "12:00:09". The nine
    // before it were replaced while the stream lagged.
    auto [event, fix] = Parse(stream->Next(1000));
    EXPECT_EQ(event, "fix");
    EXPECT_EQ(fix["texts"]["lblTime"], "12:00:09") << "the fixes in between are passed over";
    // With nothing pending, Next returns a beat once its 20 ms wait runs out. The whole message is
    // compared byte for byte.
    EXPECT_EQ(stream->Next(20), "event: beat\ndata: {}\n\n");

    // A new recording: the page starts its track afresh.
    feed.BeginRecording();
    // BeginRecording sends already open streams a fresh snapshot, whose track is empty.
    auto [again, fresh] = Parse(stream->Next(1000));
    EXPECT_EQ(again, "snapshot");
    EXPECT_TRUE(fresh["track"].empty());
    feed.Close();
    // After Close, Next reports the end of the stream with nullopt instead of a beat.
    EXPECT_EQ(stream->Next(1000), std::nullopt);
}

// The fake clock lets the test control the motion's age. The motion's last field is its timestamp,
// and ageMs comes out as the clock's time at reading minus that timestamp.
TEST(LiveFeed, EachMotionGoesOutBeforeTheCyclesFixWithItsAgeAndTheNewestWins) {
    test::FakeSteadyClock clock;
    LiveFeed feed(&clock);
    auto stream = feed.Open();
    EXPECT_EQ(Parse(stream->Next(1000)).first, "snapshot");
    // The clock reads 5000 at publish but 5020 at reading, and the expected age is 30 (5020 -
    // 4990), not 10. So the age is taken when the event is read.
    clock.now = 5000;
    feed.PublishMotion({true, 22.5, 114.05, 108, 60.0, 4990});
    feed.PublishFix(Fix(22.5));
    clock.now = 5020;
    auto [event, motion] = Parse(stream->Next(1000));
    EXPECT_EQ(event, "motion");
    EXPECT_EQ(motion, Json::parse(R"({"valid":true,"lat":22.5,"lon":114.05,"speedKmh":108,"course":60,"ageMs":30})"));
    EXPECT_EQ(Parse(stream->Next(1000)).first, "fix");
    // A page behind: the newest motion only; a course the receiver did not give is null.
    feed.PublishMotion({true, 22.6, 114.05, 108, 60.0, 5030});
    // The second motion replaces the first before the stream reads, giving lat 22.7 and age 5041 -
    // 5040 = 1. Its nullopt course comes out as null.
    feed.PublishMotion({false, 22.7, 114.05, 2, std::nullopt, 5040});
    clock.now = 5041;
    auto [again, newest] = Parse(stream->Next(1000));
    EXPECT_EQ(again, "motion");
    EXPECT_EQ(std::tuple(newest["lat"], newest["course"], newest["ageMs"], newest["valid"]),
              std::tuple(Json(22.7), Json(nullptr), Json(1), Json(false)));
    EXPECT_EQ(stream->Next(20), "event: beat\ndata: {}\n\n");
}

// Only kMaxStreams streams may be open at once. Close must wake a stream blocked in Next and end
// it, and after Close no stream can be opened.
TEST(LiveFeed, SixteenStreamsAtMostAndAClosingFeedLetsEveryOneGo) {
    LiveFeed feed;
    std::vector<std::unique_ptr<LiveFeed::Stream>> streams;
    for (size_t i = 0; i < LiveFeed::kMaxStreams; ++i) streams.push_back(feed.Open());
    EXPECT_EQ(feed.Open(), nullptr) << "the 17th";
    // Destroying a stream's unique_ptr frees its slot, as the next Open succeeding shows.
    streams.pop_back();
    EXPECT_NE(feed.Open(), nullptr);
    std::thread waiting([&] {
        EXPECT_EQ(Parse(streams[0]->Next(60000)).first, "snapshot");
        // The wait is a minute long, but the join must finish within 5 s, so Close has to end the
        // wait early.
        EXPECT_EQ(streams[0]->Next(60000), std::nullopt) << "ended by the close, not by the minute";
    });
    auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    feed.Close();
    waiting.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(feed.Open(), nullptr);
}

// Close refuses new streams until Reopen. Wake makes a stream blocked in Next return a beat at
// once instead of waiting out its timeout.
TEST(LiveFeed, AWakeGivesAWaitingStreamABeatAtOnceAndAReopenedFeedServesAgain) {
    LiveFeed feed;
    feed.Close();
    EXPECT_EQ(feed.Open(), nullptr);
    feed.Reopen();  // the server started again
    auto stream = feed.Open();
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(Parse(stream->Next(1000)).first, "snapshot");
    std::atomic<bool> done{false};
    std::thread waiting([&] {
        EXPECT_EQ(stream->Next(60000), "event: beat\ndata: {}\n\n") << "a device removed: its server looks now";
        done = true;
    });
    auto start = std::chrono::steady_clock::now();
    // Wake is repeated every 10 ms until the thread reports that its Next returned. This way the
    // test does not depend on when the thread starts waiting. The 10 s cap only bounds the loop,
    // and the 5 s check after the join is the real limit.
    while (!done && std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
        feed.Wake();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    waiting.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// Every page told each alarm once, as it comes; one opened later gets the last 50 to read, not to sound. The
// route's place: the newest wins.
TEST(LiveFeed, AlarmsGoToEveryPageOnceAndALaterPageGetsTheLastFiftyAsAList) {
    LiveFeed feed;
    auto early = feed.Open();
    // Next(0) does not wait: it returns what is pending, or a beat when nothing is.
    EXPECT_EQ(Parse(early->Next(0)).first, "snapshot");
    // Sixty alerts with texts "0".."59" are queued while the early stream is not reading. Each
    // alert is given as JSON text and arrives parsed as the event's data.
    for (int i = 0; i < 60; ++i) feed.PublishAlert(R"({"text":")" + std::to_string(i) + R"("})");
    feed.PublishRoute(R"({"doneM":1})");
    feed.PublishRoute(R"({"doneM":2})");
    // A page that kept up hears them in order; one behind by more than the feed keeps, from the oldest kept.
    auto [name, first] = Parse(early->Next(0));
    EXPECT_EQ(name, "alert");
    // Only kAlertsKept (50) alerts are held, so a reader 60 behind starts at 60 - 50 = 10 and then
    // gets 11..59 in order.
    EXPECT_EQ(first["text"], "10");
    for (int i = 11; i < 60; ++i) EXPECT_EQ(Parse(early->Next(0)).second["text"], std::to_string(i));
    auto route = Parse(early->Next(0));
    EXPECT_EQ(route.first, "route");
    // Of the two routes published, only the newer one, doneM 2, is sent.
    EXPECT_EQ(route.second["doneM"], 2);
    EXPECT_EQ(Parse(early->Next(0)).first, "beat");

    auto late = feed.Open();
    auto [snapshot, data] = Parse(late->Next(0));
    EXPECT_EQ(snapshot, "snapshot");
    // A stream opened later finds the kept alerts as a list in its snapshot: fifty of them, the
    // last with text "59".
    ASSERT_EQ(data["alerts"].size(), LiveFeed::kAlertsKept);
    EXPECT_EQ(data["alerts"][49]["text"], "59");
    EXPECT_EQ(data["route"]["doneM"], 2);
    // That stream is not sent the kept alerts a second time as alert events, only what is
    // published after it opened.
    EXPECT_EQ(Parse(late->Next(0)).first, "beat") << "the alarms before it opened are not told again";
    feed.PublishAlert(R"({"text":"new"})");
    EXPECT_EQ(Parse(late->Next(0)).second["text"], "new");
}

// A mark goes once as a mark event to each open stream and stays in the snapshot's marks list for
// streams opened later. BeginRecording drops marks, including one not yet delivered.
TEST(LiveFeed, MarksAreToldOnceKeptForALaterPageAndGoneWithTheirRecording) {
    LiveFeed feed;
    auto page = feed.Open();
    EXPECT_EQ(Parse(page->Next(0)).first, "snapshot");
    feed.PublishMark(R"({"kind":"加油"})");
    auto [name, mark] = Parse(page->Next(0));
    EXPECT_EQ(name, "mark");
    EXPECT_EQ(mark["kind"], "加油");
    EXPECT_EQ(Parse(page->Next(0)).first, "beat");
    auto later = feed.Open();
    // The later stream's snapshot lists the one mark published so far.
    EXPECT_EQ(Parse(later->Next(0)).second["marks"], Json::parse(R"([{"kind":"加油"}])"));
    // A mark not yet told when a new recording begins belongs to the old one: the page gets the new snapshot only.
    feed.PublishMark(R"({"kind":"危险"})");
    feed.BeginRecording();
    auto [again, data] = Parse(page->Next(0));
    EXPECT_EQ(again, "snapshot");
    EXPECT_TRUE(data["marks"].empty());
    // The untold "危险" mark is not sent after the new snapshot: the next event is a beat.
    EXPECT_EQ(Parse(page->Next(0)).first, "beat");
}

}  // namespace
}  // namespace qv
