// The warning files drivers have: the speed-camera text in its variants (header, index column, GBK), GPX and KML
// waypoints; the lines that cannot be read named with their reason while every other point is kept.
#include <gtest/gtest.h>

#include "warnings/warning_set.h"

namespace qv {
namespace {

TEST(WarningFile, TheCameraTextWithItsHeaderIndexBadLinesAndSections) {
    std::string text =
        "\xEF\xBB\xBFX,Y,TYPE,SPEED,DIRTYPE,DIRECTION\r\n"
        "116.40,39.90,1,60,1,90\r\n"
        "\r\n"
        "116.41,39.91,2,80,2,180\r\n"
        "116.42,39.92,abc,80,0,0\r\n"       // 5: not a number
        "116.43,39.93,9,80,0,0\r\n"         // 6: no such type
        "116.44,39.94,1,80\r\n"             // 7: too few columns
        "116.45,39.95,4,100,1,0\r\n"        // 8, 9: a section
        "116.45,39.99,4,100,1,0\r\n"
        "116.46,39.96,4,100,1,0\r\n"        // 10: an entrance without its exit
        "116.47,39.97,6,0,0,0\r\n"
        "116.48,95.0,5,60,0,0\r\n";         // 12: latitude out of range
    WarningFileRead r = ReadWarningFile(text);
    ASSERT_EQ(r.points.size(), 5u);
    EXPECT_EQ(r.points[0].kind, WarningKind::camera);
    EXPECT_DOUBLE_EQ(r.points[0].lon, 116.40);
    EXPECT_DOUBLE_EQ(r.points[0].lat, 39.90);
    EXPECT_EQ(r.points[0].limitKmh, 60);
    EXPECT_EQ(r.points[0].way, WatchedWay::one);
    EXPECT_DOUBLE_EQ(r.points[0].direction, 90);
    EXPECT_EQ(r.points[1].way, WatchedWay::both);
    EXPECT_EQ(r.points[2].kind, WarningKind::section);
    EXPECT_EQ(r.points[2].exit, 3);
    EXPECT_TRUE(r.points[3].isExit);
    EXPECT_EQ(r.points[4].kind, WarningKind::crossing);
    std::vector<std::string> want = {"第 5 行：类型不是数字", "第 6 行：类型超出范围",
                                     "第 7 行：应为 经度,纬度,类型,限速,方向类型,方向", "第 12 行：纬度超出范围",
                                     "第 10 行：区间测速的入口后面没有出口"};
    EXPECT_EQ(r.problems, want);

    // An index column first, no header; GBK with a comment in it.
    std::string indexed = "# \xB2\xE2\xCB\xD9\xB5\xE3\n1,116.40,39.90,3,0,0,0\n2,116.41,39.91,5,70,0,0\n";
    r = ReadWarningFile(indexed);
    ASSERT_EQ(r.points.size(), 2u);
    EXPECT_TRUE(r.problems.empty());
    EXPECT_EQ(r.points[0].kind, WarningKind::redLight);
    EXPECT_DOUBLE_EQ(r.points[1].lon, 116.41);
    EXPECT_EQ(r.points[1].limitKmh, 70);

    // A thousand bad lines: the first few named, the rest counted.
    std::string bad;
    for (int i = 0; i < 1000; ++i) bad += "x,y\n";
    r = ReadWarningFile("1,2,1,60,0,0\n" + bad);
    EXPECT_EQ(r.points.size(), 1u);
    ASSERT_EQ(r.problems.size(), kWarningProblemsShown + 1);
    EXPECT_EQ(r.problems.back(), "另有 980 处问题");
}

TEST(WarningFile, WaypointsOfGpxAndKmlInUtf8AndGbk) {
    // GBK, as a Chinese tool saves it: "测速60", "闯红灯", "区间起点", "区间终点", "学校", "危险弯道".
    std::string gbk =
        "<?xml version=\"1.0\" encoding=\"GBK\"?>\n<gpx version=\"1.1\">"
        "<wpt lat=\"39.90\" lon=\"116.40\"><name>\xB2\xE2\xCB\xD9\x36\x30</name></wpt>"
        "<wpt lat=\"39.91\" lon=\"116.41\"><name>\xB4\xB3\xBA\xEC\xB5\xC6</name></wpt>"
        "<wpt lat=\"39.92\" lon=\"116.42\"><name>\xC7\xF8\xBC\xE4\xC6\xF0\xB5\xE3</name><type>\xC7\xF8\xBC\xE4 80</type></wpt>"
        "<wpt lat=\"39.95\" lon=\"116.42\"><name>\xC7\xF8\xBC\xE4\xD6\xD5\xB5\xE3</name></wpt>"
        "<wpt lat=\"39.96\" lon=\"116.43\"><name>\xD1\xA7\xD0\xA3</name></wpt>"
        "<wpt lat=\"39.97\" lon=\"116.44\"><name>x</name><type>\xCE\xA3\xCF\xD5\xCD\xE4\xB5\xC0</type></wpt>"
        "<wpt lat=\"139.97\" lon=\"116.44\"><name>far</name></wpt>"
        "</gpx>";
    WarningFileRead r = ReadWarningFile(gbk);
    ASSERT_EQ(r.points.size(), 6u);
    EXPECT_EQ(r.points[0].kind, WarningKind::camera);
    EXPECT_EQ(r.points[0].limitKmh, 60);
    EXPECT_EQ(r.points[1].kind, WarningKind::redLight);
    EXPECT_EQ(r.points[2].kind, WarningKind::section);
    EXPECT_EQ(r.points[2].limitKmh, 80);
    EXPECT_EQ(r.points[2].exit, 3);
    EXPECT_EQ(r.points[3].limitKmh, 80);
    EXPECT_EQ(r.points[4].kind, WarningKind::notice);
    EXPECT_EQ(r.points[5].kind, WarningKind::hazard);
    EXPECT_EQ(r.problems, std::vector<std::string>{"第 7 个点：坐标超出范围"});

    std::string kml =
        "<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document><Folder>"
        "<Placemark><name>测速 40</name><Point><coordinates>116.40,39.90,0</coordinates></Point></Placemark>"
        "<Placemark><name>路</name><LineString><coordinates>116.4,39.9 116.5,39.9</coordinates></LineString></Placemark>"
        "<Placemark><name>铁路道口</name><Point><coordinates> 116.41,39.91 </coordinates></Point></Placemark>"
        "</Folder></Document></kml>";
    r = ReadWarningFile(kml);
    ASSERT_EQ(r.points.size(), 2u);
    EXPECT_EQ(r.points[0].limitKmh, 40);
    EXPECT_DOUBLE_EQ(r.points[1].lon, 116.41);
    EXPECT_EQ(r.points[1].kind, WarningKind::crossing);

    // Refused whole, with the reason.
    EXPECT_EQ(ReadWarningFile("<gpx><wpt").problems.at(0).rfind("不是完整的 XML 文件", 0), 0u);
    EXPECT_EQ(ReadWarningFile("<html/>").problems, std::vector<std::string>{"不是 GPX 或 KML 文件"});
    EXPECT_EQ(ReadWarningFile("<!DOCTYPE gpx [<!ENTITY a \"b\">]><gpx/>").problems,
              std::vector<std::string>{"文件声明了 XML 实体，不予读取"});
    EXPECT_EQ(ReadWarningFile("<gpx></gpx>").problems, std::vector<std::string>{"文件中没有警示点"});
}

TEST(WarningFile, ASetCountsEachFilesPointsAndFindsThemNearAPlace) {
    WarningSet set;
    set.Add("a.txt", ReadWarningFile("116.40,39.90,4,80,0,0\n116.40,39.95,4,80,0,0\n"));
    set.Add("b.gpx", ReadWarningFile("<gpx><wpt lat=\"39.90\" lon=\"116.401\"><name>危险</name></wpt></gpx>"));
    ASSERT_EQ(set.files().size(), 2u);
    EXPECT_EQ(set.files()[0].points, 1u);  // a section is one point warned of
    EXPECT_EQ(set.points()[0].exit, 1);
    EXPECT_EQ(set.warnable(), 2u);
    std::vector<uint32_t> near;
    set.Near(39.9, 116.4, 200, near);
    std::sort(near.begin(), near.end());
    EXPECT_EQ(near, (std::vector<uint32_t>{0, 2}));
}

}  // namespace
}  // namespace qv
