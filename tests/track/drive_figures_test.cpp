// A drive's figures on made-up tracks with known answers, and the files they are read back from.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "track/drive_reader.h"
#include "track/gpx_document.h"

namespace qv {
namespace {

constexpr double kStepM = 111.19508;  // 0.001° of latitude on the mean sphere

// A point `n` thousandths of a degree north of 22.5°, `t` seconds after 2026-12-14 15:59:00 UTC (23:59 in China).
DrivePoint At(int n, double t, std::optional<double> kmh) {
    DrivePoint p;
    p.latitude = 22.5 + n * 0.001;
    p.longitude = 114.0;
    p.time = 1797263940.0 + t;
    if (kmh) p.speed = *kmh / 3.6;
    return p;
}

TEST(DriveFigures, AStopASegmentBreakAndNoSpeedsGiveTheDefinedFigures) {
    // Driving 40 km/h, standing 60 s (the receiver says 0.5 km/h), driving again; then the fix is lost and the
    // next segment starts 1 km further on: nothing is counted across the gap.
    DriveFigures f;
    f.Add(At(0, 0, 40), true);
    f.Add(At(1, 10, 40), false);
    f.Add(At(1, 70, 0.5), false);  // stopped: the 60 s before it are not moving (one end below 3 km/h)
    f.Add(At(2, 80, 50), false);   // nor the 10 s after it
    f.Add(At(3, 90, 60), false);
    f.Add(At(12, 400, 30), true);
    f.Add(At(13, 410, 30), false);
    EXPECT_NEAR(f.distanceM(), 4 * kStepM, 0.01);
    EXPECT_DOUBLE_EQ(*f.movingS(), 10 + 10 + 10);
    EXPECT_NEAR(*f.topKmh(), 60, 1e-9);
    EXPECT_NEAR(*f.averageKmh(), 4 * kStepM / 30 * 3.6, 1e-6);
    EXPECT_EQ(f.points(), 7u);
    EXPECT_EQ(f.segments(), 2u);
    EXPECT_DOUBLE_EQ(*f.end() - *f.start(), 410);

    // Another program's file without speeds: each step's own speed decides, and the fastest is the top.
    DriveFigures bare;
    bare.Add(At(0, 0, std::nullopt), true);
    bare.Add(At(1, 10, std::nullopt), false);    // 40 km/h
    bare.Add(At(1, 100, std::nullopt), false);   // standing
    bare.Add(At(3, 110, std::nullopt), false);   // 80 km/h
    EXPECT_NEAR(bare.distanceM(), 3 * kStepM, 0.01);
    EXPECT_DOUBLE_EQ(*bare.movingS(), 20);
    EXPECT_NEAR(*bare.topKmh(), 2 * kStepM / 10 * 3.6, 1e-6);

    // One point, and none: nothing driven, and no top speed to make up.
    DriveFigures one, none;
    one.Add(At(0, 0, std::nullopt), true);
    EXPECT_EQ(one.distanceM(), 0);
    EXPECT_DOUBLE_EQ(*one.movingS(), 0);
    EXPECT_FALSE(one.topKmh());
    EXPECT_FALSE(one.averageKmh());
    EXPECT_EQ(none.points(), 0u);
    EXPECT_FALSE(none.movingS());
    EXPECT_FALSE(none.start());
}

TEST(DriveFigures, TimesReadAcrossMidnightAndTimeZones) {
    // The same moment in UTC and at +08:00, and a drive across midnight UTC and across the date where it is.
    EXPECT_DOUBLE_EQ(*ParseXmlTime("2026-12-14T15:59:59.5Z"), *ParseXmlTime("2026-12-14T23:59:59.5+08:00"));
    EXPECT_DOUBLE_EQ(*ParseXmlTime("2026-12-15T00:00:09.5Z") - *ParseXmlTime("2026-12-14T23:59:59.5Z"), 10);
    EXPECT_DOUBLE_EQ(*ParseXmlTime("2026-12-14T20:00:00-05:00"), *ParseXmlTime("2026-12-15T01:00:00"));
    EXPECT_EQ(XmlTimeText(*ParseXmlTime("2026-12-31T23:59:59.25Z") + 0.75), "2027-01-01T00:00:00Z");
    EXPECT_EQ(XmlTimeText(*ParseXmlTime("2026-12-14T23:59:59.5+08:00")), "2026-12-14T15:59:59.5Z");
    for (const char* bad : {"", "2026-12-14", "2026-13-01T00:00:00Z", "2026-02-30T00:00:00Z", "2026-12-14T24:00:00Z",
                            "2026-12-14T10:00:00+8", "2026-12-14T10:00:00Q", "2026-12-14T10:00:0"})
        EXPECT_FALSE(ParseXmlTime(bad)) << bad;
}

TEST(DriveReader, QuorvanesGpxAnotherProgramsAnOldKmlAndBrokenFilesAreReadOrRefusedWithAReason) {
    // The figures of a recording under way are those of its file, to the last digit.
    GpxDocument gpx;
    gpx.Begin("Track");
    GpxPoint p;
    p.utcDate = 20261214;
    for (int i = 0; i < 50; ++i) {
        p.latitude = 22.5 + i * 0.000123456789;
        p.longitude = 114.0 + i * 0.0000987654321;
        p.utcSeconds = 86390 + i * 0.7;  // across midnight UTC
        p.speed = 5.0 + (i % 7) * 1.234567;
        p.course = 359.96;
        gpx.AppendPoint(p, i == 20);
    }
    DriveRead read = ReadGpxDrive(gpx.FileImage());
    ASSERT_TRUE(read.track);
    const DriveFigures& mine = gpx.figures();
    const DriveFigures& file = read.track->figures;
    EXPECT_EQ(file.points(), 50u);
    EXPECT_EQ(file.segments(), 2u);
    EXPECT_EQ(read.track->segmentStarts, (std::vector<uint32_t>{0, 20}));
    EXPECT_EQ(file.distanceM(), mine.distanceM());
    EXPECT_EQ(file.movingS(), mine.movingS());
    EXPECT_EQ(file.topKmh(), mine.topKmh());
    EXPECT_EQ(read.track->points[3].course, 0.0);

    // GPX 1.0 as GPSBabel writes it (speed and course beside the time), namespaces prefixed, a point with no
    // place passed over, a track of two <trk>s.
    const char* other = R"(<?xml version="1.0"?>
<g:gpx xmlns:g="http://www.topografix.com/GPX/1/0" version="1.0"><g:trk><g:name>a</g:name><g:trkseg>
<g:trkpt lat="22.5" lon="114"><g:ele>10</g:ele><g:time>2026-12-14T08:00:00Z</g:time><g:course>0</g:course><g:speed>10</g:speed></g:trkpt>
<g:trkpt lon="114"><g:time>2026-12-14T08:00:05Z</g:time></g:trkpt>
<g:trkpt lat="22.501" lon="114"><g:time>2026-12-14T08:00:10Z</g:time><g:speed>12.5</g:speed></g:trkpt>
</g:trkseg></g:trk><g:trk><g:trkseg><g:trkpt lat="22.6" lon="114"><g:time>2026-12-14T09:00:00Z</g:time><g:speed>0</g:speed></g:trkpt></g:trkseg></g:trk></g:gpx>)";
    read = ReadGpxDrive(other);
    ASSERT_TRUE(read.track);
    EXPECT_EQ(read.track->name, "a");
    EXPECT_EQ(read.track->figures.points(), 3u);
    EXPECT_EQ(read.track->figures.segments(), 2u);
    EXPECT_NEAR(read.track->figures.distanceM(), kStepM, 0.01);
    EXPECT_DOUBLE_EQ(*read.track->figures.movingS(), 10);
    EXPECT_DOUBLE_EQ(*read.track->figures.topKmh(), 45);
    EXPECT_EQ(read.track->points[0].elevation, 10.0);

    // A KML of before GPX: its places only.
    read = ReadKmlDrive("<kml xmlns=\"http://earth.google.com/kml/2.0\"><Document><name>Track 2026-12-14 08:00:00</name>"
                        "<Placemark><LineString><coordinates>\r\n114.0000,22.5000,5\r\n114.0000,22.5010,6\r\n"
                        "junk\r\n114.0000,22.5020,7\r\n</coordinates></LineString></Placemark></Document></kml>");
    ASSERT_TRUE(read.track);
    EXPECT_NEAR(read.track->figures.distanceM(), 2 * kStepM, 0.01);
    EXPECT_FALSE(read.track->figures.movingS());
    EXPECT_FALSE(read.track->figures.topKmh());

    // Cut short, not a GPX, not XML: no track, and why.
    std::string cut = gpx.FileImage().substr(0, 900);
    read = ReadGpxDrive(cut);
    EXPECT_FALSE(read.track);
    EXPECT_NE(read.error.find("无法读取：不是完整的 XML 文件"), std::string::npos) << read.error;
    EXPECT_EQ(ReadGpxDrive("<kml/>").error, "无法读取：不是 GPX 文件");
    EXPECT_FALSE(ReadKmlDrive("\x89PNG\r\n").track);

    // Nested far deeper than any track (a hostile file inside <extensions>, or a KML): refused with the reason,
    // never searched a level at a time off the end of the stack.
    std::string deep = "<gpx><trk><trkseg><trkpt lat=\"22.5\" lon=\"114\"><extensions>";
    for (int i = 0; i < 300000; ++i) deep += "<a>";
    for (int i = 0; i < 300000; ++i) deep += "</a>";
    deep += "</extensions></trkpt></trkseg></trk></gpx>";
    EXPECT_EQ(ReadGpxDrive(deep).error, "无法读取：元素嵌套超过 64 层");
    std::string deepKml = "<kml>";
    for (int i = 0; i < 300000; ++i) deepKml += "<Folder>";
    EXPECT_EQ(ReadKmlDrive(deepKml + "</kml>").error.rfind("无法读取：", 0), 0u);  // cut short, or too deep
    for (int i = 0; i < 300000; ++i) deepKml += "</Folder>";
    EXPECT_EQ(ReadKmlDrive(deepKml + "</kml>").error, "无法读取：元素嵌套超过 64 层");
}

}  // namespace
}  // namespace qv
