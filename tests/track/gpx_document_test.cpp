// The GPX file beside each KML.
#include "track/gpx_document.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

// One document of five points: the first point's `true` comes before any point and so opens no
// segment, the third point's `true` closes the first segment, and the fourth's opens a third one,
// which is why three `<trkseg>` are counted below.
TEST(GpxDocument, PointsCarryTheirReadingsInUtcAndSegmentsFollowLossesOfFix) {
    GpxDocument gpx;
    gpx.Begin("Track 2026-12-31 <A&B>");
    GpxPoint p;
    p.latitude = 22.5432101;
    p.longitude = 114.0512345;
    p.elevation = 12.35;
    p.utcDate = 20261231;
    // 86399.5 seconds into the day, written below as 23:59:59.5 with its fraction kept.
    p.utcSeconds = 23 * 3600 + 59 * 60 + 59.5;
    p.fixMode = 3;
    p.satellites = 8;
    p.hdop = 0.9;
    p.speed = 8.3333;
    p.course = 45;
    gpx.AppendPoint(p, true);  // a loss before the first point makes no empty segment
    GpxPoint bare;  // a receiver that sent RMC alone, without a date
    bare.latitude = -33.5;
    bare.longitude = -0.0000001;
    gpx.AppendPoint(bare, false);
    gpx.AppendPoint(bare, true);
    GpxPoint east = p, west = p;  // across the date line: each point as the receiver gave it, the time still UTC
    east.longitude = 179.9999999;
    west.longitude = -179.9999999;
    west.utcSeconds = 86400;
    gpx.AppendPoint(east, true);
    gpx.AppendPoint(west, false);
    EXPECT_EQ(gpx.points(), 5u);
    std::string file = gpx.FileImage();
    // The name is escaped for XML, so `<`, `&` and `>` become entities, and each element line ends
    // in CRLF.
    EXPECT_NE(file.find("<trk>\r\n<name>Track 2026-12-31 &lt;A&amp;B&gt;</name>\r\n<trkseg>\r\n<trkpt "), std::string::npos);
    // Speed 8.3333 m/s is written to two decimals as 8.33 and course 45 to one decimal as 45.0,
    // both inside the gpxtpx extension; fix mode 3 becomes `3d`.
    EXPECT_NE(file.find("<trkpt lat=\"22.5432101\" lon=\"114.0512345\"><ele>12.35</ele>"
                        "<time>2026-12-31T23:59:59.5Z</time><fix>3d</fix><sat>8</sat><hdop>0.9</hdop>"
                        "<extensions><gpxtpx:TrackPointExtension><gpxtpx:speed>8.33</gpxtpx:speed>"
                        "<gpxtpx:course>45.0</gpxtpx:course></gpxtpx:TrackPointExtension></extensions></trkpt>\r\n"),
              std::string::npos)
        << file;
    // A default point writes no child elements, and its coordinates are padded to seven decimals
    // with the sign of -0.0000001 kept; the next point's lost position ends the segment right
    // after it.
    EXPECT_NE(file.find("<trkpt lat=\"-33.5000000\" lon=\"-0.0000001\"></trkpt>\r\n</trkseg>\r\n<trkseg>\r\n<trkpt "),
              std::string::npos)
        << "a point without readings has its position alone";
    EXPECT_NE(file.find("lon=\"179.9999999\"><ele>12.35</ele><time>2026-12-31T23:59:59.5Z</time>"), std::string::npos);
    EXPECT_NE(file.find("lon=\"-179.9999999\"><ele>12.35</ele><time>2027-01-01T00:00:00Z</time>"), std::string::npos);
    size_t segments = 0;
    // Each search starts one past the last match, so every `<trkseg>` is counted once.
    for (size_t at = file.find("<trkseg>"); at != std::string::npos; at = file.find("<trkseg>", at + 1)) ++segments;
    EXPECT_EQ(segments, 3u);
    EXPECT_TRUE(file.ends_with("</trkpt>\r\n</trkseg>\r\n</trk>\r\n</gpx>\r\n"));
    EXPECT_EQ(file.find("<speed>"), std::string::npos) << "GPX 1.1 has no speed of its own";
}

TEST(GpxDocument, TimesAreUtcAcrossMidnightAndTheYear) {
    EXPECT_EQ(GpxTime(20261231, 86399.9996), "2027-01-01T00:00:00Z") << "rounds into the next day and year";
    EXPECT_EQ(GpxTime(20240228, 86399.9996), "2024-02-29T00:00:00Z");
    EXPECT_EQ(GpxTime(20261208, 4 * 3600 + 0.25), "2026-12-08T04:00:00.25Z");
    EXPECT_EQ(GpxTime(20261208, 0), "2026-12-08T00:00:00Z");
    // A date of 0, or negative seconds, gives an empty string rather than a time.
    EXPECT_EQ(GpxTime(0, 100), "") << "no date: no time";
    EXPECT_EQ(GpxTime(20261208, -1), "");
}

TEST(GpxDocument, TheRecoveryLineGivesBackThePointExactly) {
    GpxPoint p;
    p.latitude = 22.543210123456789;
    p.longitude = -114.1;
    p.utcDate = 20261208;
    p.utcSeconds = 14400.25;
    p.fixMode = 2;
    p.hdop = 1.25;
    p.course = 359.9;
    // `true` is the new-segment flag; the line ends in CRLF, which the parser is given without.
    std::string line = GpxRecoveryLine(p, true);
    ASSERT_TRUE(line.ends_with("\r\n"));
    std::optional<RecoveredGpxPoint> back = ParseGpxRecoveryLine(std::string_view(line).substr(0, line.size() - 2));
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->newSegment);
    EXPECT_EQ(GpxPointLine(back->point), GpxPointLine(p));
    EXPECT_EQ(back->point.latitude, p.latitude);
    EXPECT_FALSE(back->point.elevation || back->point.speed);
    // Each is refused: too few fields, a segment flag of 2, a bare coordinate line, a latitude of
    // 91 beyond ±90, and a latitude that is not a number.
    for (std::string_view bad : {"gpx 1 22.5", "gpx 2 1 1 - 0 -1 0 -1 -1 - -", "121.4737,31.2304,12",
                                 "gpx 0 91 1 - 0 -1 0 -1 -1 - -", "gpx 0 x 1 - 0 -1 0 -1 -1 - -"})
        EXPECT_FALSE(ParseGpxRecoveryLine(bad)) << bad;
}

TEST(GpxDocument, DegreesStayInGpxsRangesWhateverTheReceiverSaid) {
    GpxPoint p;
    p.latitude = 22.5;
    p.longitude = 114.05;
    auto course = [&](double c) {
        p.course = c;
        std::string line = GpxPointLine(p);
        // 15 is the length of `<gpxtpx:course>`; the value runs up to the next `<`.
        size_t at = line.find("<gpxtpx:course>") + 15;
        return line.substr(at, line.find('<', at) - at);
    };
    // 359.95 rounds to 360.0 at one decimal and wraps to 0.0, while 359.94 stays 359.9; -0.04 and
    // 360 also come out 0.0, and -90 wraps to 270.0.
    EXPECT_EQ(course(359.95), "0.0");
    EXPECT_EQ(course(359.94), "359.9");
    EXPECT_EQ(course(360), "0.0");
    EXPECT_EQ(course(-0.04), "0.0");
    EXPECT_EQ(course(-90), "270.0");
    // At seven decimals 179.99999996 is 180.0000000, which is written as -180.0000000, the same
    // text -180 gives.
    p.longitude = 179.99999996;  // rounds to the antimeridian
    EXPECT_NE(GpxPointLine(p).find("lon=\"-180.0000000\""), std::string::npos);
    p.longitude = -180;
    EXPECT_NE(GpxPointLine(p).find("lon=\"-180.0000000\""), std::string::npos);

    // A receiver's rubbish ("9930.000,N" is 99.5°) is left out; the loss of fix it came with is kept.
    GpxDocument d;
    d.Begin("t");
    p.longitude = 114.05;
    d.AppendPoint(p, false);
    GpxPoint bad = p;
    bad.latitude = 99.5;
    // An out-of-range latitude is dropped, yet its `true` still opens a new segment before the
    // next point kept; the longitude 999.9 point below is dropped too, leaving two points.
    d.AppendPoint(bad, true);
    bad.latitude = 22.5;
    bad.longitude = 999.9;
    d.AppendPoint(bad, false);
    d.AppendPoint(p, false);
    EXPECT_EQ(d.points(), 2u);
    EXPECT_NE(d.head().find("</trkseg>\r\n<trkseg>"), std::string_view::npos);
    EXPECT_EQ(d.head().find("99.5"), std::string_view::npos);
}

}  // namespace
}  // namespace qv
