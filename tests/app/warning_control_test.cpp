// The warning folders read off the window thread and read again on a change; what a mark may be and what it
// keeps; where marks are written; the mark key's names.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/warning_control.h"
#include "base/file_io.h"
#include "support/fakes.h"
#include "support/temp_dir.h"
#include "track/drive_reader.h"
#include "track/gpx_document.h"
#include "track/kml_document.h"
#include "ui/hot_key.h"
#include "ui/settings_form.h"

namespace qv {
namespace {

// Reading happens off the calling thread, so Look is polled. With the default 500 tries and 10 ms
// sleeps the reader gets about five seconds before the test gives up.
bool LookUntilRead(WarningControl& control, int tries = 500) {
    for (int i = 0; i < tries; ++i) {
        if (control.Look()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Speed and course are fixed, so fixes differ only by position.
RouteFix FixAt(double lat, double lon) {
    RouteFix f;
    f.lat = lat;
    f.lon = lon;
    f.speedKmh = 50;
    f.course = 0;
    return f;
}

TEST(WarningControl, FoldersAreReadAndReadAgainWhenAFileChanges) {
    test::TempDir dir;
    MakeFolder(dir.File("a"));
    ASSERT_TRUE(WriteWholeFile(dir.File("a/cams.txt"), "116.4,39.9,1,60,0,0\n116.5,39.9,9,60,0,0\n"));
    LiveFeed feed;
    test::FakeSteadyClock clock;
    // The missing folder in the list gives no file entry and no failure.
    WarningControl control({dir.File("a") + "/", dir.File("missing") + "/"}, feed, clock);
    ASSERT_TRUE(LookUntilRead(control));
    ASSERT_EQ(control.Files().size(), 1u);
    EXPECT_EQ(control.Files()[0].points, 1u);
    EXPECT_EQ(control.Files()[0].problems, std::vector<std::string>{"第 2 行：类型超出范围"});
    clock.now += WarningControl::kLookEveryMs;
    EXPECT_FALSE(control.Look());  // nothing changed: nothing read
    ASSERT_TRUE(WriteWholeFile(dir.File("a/more.gpx"), "<gpx><wpt lat=\"39.9\" lon=\"116.4\"><name>危险</name></wpt></gpx>"));
    // Only 20 tries while the fake clock stands still: the new file must stay unseen until a full
    // interval has passed.
    EXPECT_FALSE(LookUntilRead(control, 20));  // not listed again within the interval
    clock.now += WarningControl::kLookEveryMs;
    ASSERT_TRUE(LookUntilRead(control));
    EXPECT_EQ(control.Files().size(), 2u);
    ASSERT_TRUE(WriteWholeFile(dir.File("a/mine.txt"), "116.4,39.9,1,60,0,0\n"));
    // LookSoon starts a read without waiting for the interval; the clock is not advanced here.
    control.LookSoon();  // a file of this program's own: listed at once
    ASSERT_TRUE(LookUntilRead(control));
    EXPECT_EQ(control.Files().size(), 3u);
    // The waypoint named 危险 in more.gpx is read as a hazard and shows up in the box query.
    EXPECT_NE(control.PointsIn(116, 39, 117, 40).find("\"hazard\""), std::string::npos);
    // Once disabled, the control answers with an empty list to the box query and with nothing to a
    // fix right beside a point.
    control.SetEnabled(false);
    EXPECT_EQ(control.PointsIn(116, 39, 117, 40), "[]");
    EXPECT_TRUE(control.OnFix(FixAt(39.899, 116.4), 0).empty());
}

TEST(WarningControl, AMarkKeepsTheNewestFixAtThePressAndIsRefusedTooSoonOrOfAnotherKind) {
    LiveFeed feed;
    test::FakeSteadyClock clock;
    WarningControl control({}, feed, clock);
    // With no fix yet, a mark is refused.
    EXPECT_EQ(control.Mark("标记"), "no fix");
    control.OnFix(FixAt(39.9, 116.4), 1797250000000);
    EXPECT_EQ(control.Mark("别的"), "unknown kind");
    EXPECT_EQ(control.Mark("危险"), "");
    control.OnFix(FixAt(39.91, 116.4), 1797250001000);  // the next fix: not the mark's
    // The first mark was accepted at steady time 0. Marks are refused until 1000 ms pass, so 999
    // is too soon and 1000 is accepted.
    clock.now += 999;
    EXPECT_EQ(control.Mark("标记"), "too soon");
    clock.now += 1;
    // This mark takes the fix at 39.91, since that is the newest when it is pressed.
    EXPECT_EQ(control.Mark("加油"), "");
    std::vector<PlaceMark> marks = control.TakeMarks();
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(marks[0].kind, "危险");
    EXPECT_EQ(marks[0].at, 1797250000000);
    EXPECT_DOUBLE_EQ(marks[0].lat, 39.9);
    EXPECT_DOUBLE_EQ(marks[1].lat, 39.91);
    // TakeMarks hands the marks over once; a second call finds none.
    EXPECT_TRUE(control.TakeMarks().empty());
    // 1797250009500 ms is 9.5 s after the 12:06:40 of 1797250000000, and the fraction is dropped,
    // giving 12:06:49.
    EXPECT_EQ(MarkTime(1797250009500), "2026-12-14T12:06:49Z");  // to the second, in UTC
}

TEST(WarningControl, MarksAreWaypointsOfTheirFileAndOfTheRecordingsGpx) {
    test::TempDir dir;
    std::string path = dir.File("我的标记.gpx");
    // Each call adds one waypoint, the first call creating the file. Reading back maps 危险 to
    // hazard and 测速 to camera.
    ASSERT_TRUE(AddToMarksFile(path, {1797250000000, 39.9, 116.4, "危险"}, "2026-12-14T12:06:40Z"));
    ASSERT_TRUE(AddToMarksFile(path, {1797250060000, 39.91, 116.41, "测速"}, "2026-12-14T12:07:40Z"));
    WarningFileRead read = ReadWarningFile(ReadWholeFile(path).value_or(""));
    ASSERT_EQ(read.points.size(), 2u);
    EXPECT_EQ(read.points[0].kind, WarningKind::hazard);
    EXPECT_EQ(read.points[1].kind, WarningKind::camera);

    GpxDocument gpx;
    gpx.Begin("drive");
    GpxPoint p;
    p.latitude = 39.9;
    p.longitude = 116.4;
    gpx.AppendPoint(p, false);
    // The name must come out escaped, and the waypoint must be written before <trk> for the
    // EXPECT_LT comparison to pass.
    gpx.AddWaypoint(39.9, 116.4, "2026-12-14T12:06:40Z", "景点 & <b>");
    std::string image = gpx.FileImage();
    EXPECT_LT(image.find("<wpt lat=\"39.9000000\" lon=\"116.4000000\"><time>2026-12-14T12:06:40Z</time>"
                         "<name>景点 &amp; &lt;b&gt;</name>"),
              image.find("<trk>"));
    DriveRead drive = ReadGpxDrive(image);
    ASSERT_TRUE(drive.track) << drive.error;
    EXPECT_EQ(drive.track->points.size(), 1u);
    ASSERT_EQ(drive.track->marks.size(), 1u);  // 行程 shows it where it was made
    EXPECT_EQ(drive.track->marks[0].name, "景点 & <b>");
    EXPECT_EQ(drive.track->marks[0].time, ParseXmlTime("2026-12-14T12:06:40Z"));
    // The KML's mark is a Placemark of its own after the track's, which a reader of the track passes over.
    KmlDocument kml;
    kml.Begin({2026, 12, 14, 12, 6, 40});
    kml.AppendPoint(116.4, 39.9, 0);
    kml.AppendPoint(116.41, 39.9, 0);
    // Reading back keeps exactly two track points, so the placemark's coordinates do not join the
    // track.
    kml.AddPlacemark(116.4, 39.9, "2026-12-14T12:06:40Z", "停车");
    std::string kmlImage = kml.FileImage();
    EXPECT_NE(kmlImage.find("<name>停车</name>"), std::string::npos);
    drive = ReadKmlDrive(kmlImage);
    ASSERT_TRUE(drive.track) << drive.error;
    EXPECT_EQ(drive.track->points.size(), 2u);
    ASSERT_EQ(drive.track->marks.size(), 1u);
    EXPECT_EQ(drive.track->marks[0].name, "停车");
    EXPECT_DOUBLE_EQ(drive.track->marks[0].longitude, 116.4);
}

TEST(WarningControl, TheMarkKeyAndTheWarningFilesAsTheDialogNamesThem) {
    // 0x78 is the Windows virtual-key code for F9.
    EXPECT_EQ(ParseHotKey("F9")->key, 0x78u);
    std::optional<HotKey> k = ParseHotKey("ctrl + Alt+m");
    ASSERT_TRUE(k);
    // Ctrl and Alt together give modifiers 3. Case and spaces around + do not matter, and the
    // letter is stored as its upper-case code.
    EXPECT_EQ(k->modifiers, 3u);
    EXPECT_EQ(k->key, static_cast<uint32_t>('M'));
    // Refused: empty text, F0 and F25, Win as a modifier, a trailing + with no key, and Esc.
    for (const char* bad : {"", "F25", "F0", "Win+F", "Ctrl+", "Esc"}) EXPECT_FALSE(ParseHotKey(bad)) << bad;
    // Each file gives a line with its point count, followed by its problems indented four spaces.
    EXPECT_EQ(WarningFileLines({{"a.txt", 3, {"第 2 行：太长"}}, {"b.gpx", 1, {}}}),
              (std::vector<std::string>{"a.txt：3 个点", "    第 2 行：太长", "b.gpx：1 个点"}));
    // With no files, the list holds a single line saying the folder has none yet.
    EXPECT_EQ(WarningFileLines({}), std::vector<std::string>{"（警示点文件夹中还没有文件）"});
}

}  // namespace
}  // namespace qv
