/*
 * Tests how ParseNmea turns one NMEA line into a GpsFix, given a time zone in whole hours and
 * optionally a TalkerList. Its outcome carries a result (1 for an RMC with status A, -1 for status
 * V, 0 otherwise) and an error that failed() reports. Most cases start from a fix with every field
 * marked, so they can check which fields a sentence writes and which it leaves alone, including
 * after a failure. Other cases cover checksums, the field limit, talker lists from ParseTalkers,
 * and RmcTalker.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "gps/nmea.h"

namespace qv {
namespace {

// Appends the right checksum, as a receiver does.
std::string WithChecksum(const std::string& body) { return NmeaSentence(body.substr(1)); }

// A fix whose every field is set, so that any write shows.
GpsFix Marked() {
    // Each field gets a distinct value that no tested sentence produces. GPSState 7 is never
    // written by ParseNmea here, and FixTime 0.25 is 06:00 as a fraction of a day, so any
    // overwrite shows in ExpectSame.
    GpsFix f;
    f.GPSState = 7;
    f.Longitude = 1.5;
    f.Latitude = 2.5;
    f.Speed = 3.5;
    f.Azimuth = 4.5;
    f.High = 5;
    f.FixTime = 0.25;
    f.Pdop = 6.5f;
    return f;
}

// Fields are compared exactly, with no tolerance, because a field the parser leaves untouched must
// keep its bits unchanged.
void ExpectSame(const GpsFix& a, const GpsFix& b) {
    EXPECT_EQ(a.GPSState, b.GPSState);
    EXPECT_EQ(a.Longitude, b.Longitude);
    EXPECT_EQ(a.Latitude, b.Latitude);
    EXPECT_EQ(a.Speed, b.Speed);
    EXPECT_EQ(a.Azimuth, b.Azimuth);
    EXPECT_EQ(a.High, b.High);
    EXPECT_EQ(a.FixTime, b.FixTime);
    EXPECT_EQ(a.Pdop, b.Pdop);
}

// Gives the time as a fraction of a day, which is the unit FixTime uses. For example, Hms(20, 35,
// 19) = 74119 / 86400 ≈ 0.8579.
double Hms(int h, int m, int s) { return (h * 3600 + m * 60 + s) / 86400.0; }

TEST(ParseNmea, DecodesTheWorkedExample) {
    GpsFix fix = Marked();
    // 12:35:19 UTC plus zone 8 gives 20:35:19. The latitude 4807.038 is 48 + 7.038/60 = 48.1173.
    // The longitude 01131.000 is 11 + 31/60 = 11.51666…, which is stored as 11.5167, so degrees
    // are rounded to four decimals. The speed in knots is multiplied by 1.8519984, so 22.4 becomes
    // 41.48476416.
    NmeaOutcome r = ParseNmea("$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A", 8, fix);
    EXPECT_FALSE(r.failed());
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(fix.GPSState, 1);
    EXPECT_DOUBLE_EQ(fix.FixTime, Hms(20, 35, 19));
    EXPECT_DOUBLE_EQ(fix.Latitude, 48.1173);
    EXPECT_DOUBLE_EQ(fix.Longitude, 11.5167);
    EXPECT_DOUBLE_EQ(fix.Speed, 22.4 * 1.8519984);
    EXPECT_NEAR(fix.Speed, 41.48476416, 1e-9);
    EXPECT_DOUBLE_EQ(fix.Azimuth, 84.4);
    EXPECT_EQ(fix.High, 5);  // RMC leaves altitude and precision alone
    EXPECT_EQ(fix.Pdop, 6.5f);

    // S and W negate the degrees. A course above 180 has 360 taken off, so 200.0 becomes -160.
    r = ParseNmea(WithChecksum("$GPRMC,123519,A,4807.038,S,01131.000,W,022.4,200.0,230394,003.1,W"), 8, fix);
    EXPECT_EQ(r.result, 1);
    EXPECT_DOUBLE_EQ(fix.Latitude, -48.1173);
    EXPECT_DOUBLE_EQ(fix.Longitude, -11.5167);
    EXPECT_DOUBLE_EQ(fix.Azimuth, -160);

    // GGA only sets the altitude, rounded to a whole number: 545.4 becomes 545. The result is 0
    // because only an RMC reports a fix.
    r = ParseNmea("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47", 8, fix);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(fix.High, 545);
    // In GSA, the field after the twelve satellite slots is PDOP, which is stored as 2.5.
    r = ParseNmea(WithChecksum("$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1"), 8, fix);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(fix.Pdop, 2.5f);
}

// One RMC line per case, with the checksum added by the loop. The expected time, position and
// course are checked after the parse.
struct RmcCase {
    const char* name;
    std::string fields;  // after "$GPRMC,"
    int32_t timeZone;
    int result;
    double time, latitude, longitude, azimuth;
};

// Worked values: 20:00 in zone 8 is 28:00, which wraps to 04:00. 02:00 in zone -5 wraps to 21:00.
// 23 + 59.999/60 rounds at four decimals to 24.0. A course of 6202 loses 17 whole turns, leaving
// 82. A course of 540.5 becomes 180.5 and then -179.5. A course of -180 becomes 180, so the range
// is (-180, 180].
TEST(ParseNmea, RmcValues) {
    const RmcCase cases[] = {
        {"time zone forward over midnight", "200000,A,0000.000,N,00000.000,E,0,0,,", 8, 1, Hms(4, 0, 0), 0, 0, 0},
        {"time zone backward over midnight", "020000,A,0000.000,N,00000.000,E,0,0,,", -5, 1, Hms(21, 0, 0), 0, 0, 0},
        {"fraction of a second dropped", "235959.999,A,0000.000,N,00000.000,E,0,0,,", 0, 1, Hms(23, 59, 59), 0, 0, 0},
        {"minutes rounding up a degree", "000000,A,2359.9990,N,17959.9999,W,0,0,,", 0, 1, 0, 24.0, -180.0, 0},
        {"course exactly 180 stays", "000000,A,0000.000,N,00000.000,E,0,180.0,,", 0, 1, 0, 0, 0, 180},
        {"course 180.1", "000000,A,0000.000,N,00000.000,E,0,180.1,,", 0, 1, 0, 0, 0, 180.1 - 360},
        {"course 359.9", "000000,A,0000.000,N,00000.000,E,0,359.9,,", 0, 1, 0, 0, 0, 359.9 - 360},
        {"empty course is 0", "000000,A,0000.000,N,00000.000,E,1.0,,,", 0, 1, 0, 0, 0, 0},
        // Out of any real range (seen from the fuzzer): whole turns are dropped.
        {"course 6202", "000000,A,0000.000,N,00000.000,E,0,6202,,", 0, 1, 0, 0, 0, 82},
        {"course 540.5", "000000,A,0000.000,N,00000.000,E,0,540.5,,", 0, 1, 0, 0, 0, -179.5},
        {"course -190", "000000,A,0000.000,N,00000.000,E,0,-190,,", 0, 1, 0, 0, 0, 170},
        {"course -180", "000000,A,0000.000,N,00000.000,E,0,-180,,", 0, 1, 0, 0, 0, 180},
        {"course -720.25", "000000,A,0000.000,N,00000.000,E,0,-720.25,,", 0, 1, 0, 0, 0, -0.25},
        {"void fix decoded alike", "101010,V,3345.678,S,15112.345,E,0.5,90,,", 0, -1, Hms(10, 10, 10),
         -(33 + std::nearbyint(45.678 / 60 * 10000) / 10000), 151 + std::nearbyint(12.345 / 60 * 10000) / 10000,
         90},
        {"the poles and the date line", "000000,A,9000.000,S,18000.000,W,0,0,,", 0, 1, 0, -90, -180, 0},
        {"five-decimal minutes", "000000,A,5546.83315,N,02338.28020,E,0,0,,", 0, 1, 0,
         55 + std::nearbyint(46.83315 / 60 * 10000) / 10000, 23 + std::nearbyint(38.2802 / 60 * 10000) / 10000, 0},
    };
    for (const RmcCase& c : cases) {
        SCOPED_TRACE(c.name);
        GpsFix fix;
        NmeaOutcome r = ParseNmea(WithChecksum("$GPRMC," + c.fields), c.timeZone, fix);
        ASSERT_FALSE(r.failed());
        EXPECT_EQ(r.result, c.result);
        // A void fix (result -1) leaves GPSState at 0, just as a default fix has it. Only a valid
        // one sets it to 1.
        EXPECT_EQ(fix.GPSState, c.result == 1 ? 1 : 0);
        EXPECT_NEAR(fix.FixTime, c.time, 1e-12);
        EXPECT_DOUBLE_EQ(fix.Latitude, c.latitude);
        EXPECT_DOUBLE_EQ(fix.Longitude, c.longitude);
        EXPECT_NEAR(fix.Azimuth, c.azimuth, 1e-9);
    }
}

// Rounding is half to even: 545.5 gives 546, 544.5 gives 544, and -0.5 gives 0. 32767.5 rounds to
// 32768, which does not fit 16 bits, so it is an AltitudeOutOfRange failure. An empty, unreadable,
// nan, inf or overflowing value is no failure and leaves High alone.
TEST(ParseNmea, GgaAltitudeRoundsHalfToEvenWithinSixteenBits) {
    struct {
        const char* altitude;
        double high;
        bool fails;
    } cases[] = {{"545.4", 545, false}, {"545.5", 546, false},  {"544.5", 544, false},   {"-0.5", 0, false},
                 {"-12.7", -13, false}, {"32767.4", 32767, false}, {"32767.5", 0, true}, {"-32768.5", -32768, false},
                 {"-32769", 0, true},   {"1e3", 1000, false},   {"", 99, false},        {"abc", 99, false},
                 {"nan", 99, false},    {"inf", 99, false},     {"1e999", 99, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.altitude);
        GpsFix fix;
        // The 99 shows whether High was written at all.
        fix.High = 99;
        NmeaOutcome r =
            ParseNmea(WithChecksum(std::string("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,") + c.altitude +
                                   ",M,46.9,M,,"),
                      8, fix);
        // Whatever the altitude, a GGA line never reports a fix.
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(r.failed(), c.fails);
        EXPECT_EQ(r.error, c.fails ? NmeaError::AltitudeOutOfRange : NmeaError::None);
        EXPECT_EQ(fix.High, c.fails ? 99 : c.high);
    }
}

// A void RMC with empty fields still returns -1 and sets GPSState to 0. Empty fields keep the
// stored position and speed, and an empty time keeps FixTime at 0.25. A time of 12:00 in zone 8 is
// stored as 20:00.
TEST(ParseNmea, AVoidFixMayLeaveOutWhatItDoesNotKnowAndKeepsWhatWasStored) {
    // As bt451 and iTrek send them without a fix: nothing at all, or the time and date alone.
    struct {
        std::string line;
        double fixTime;
    } cases[] = {{"$GPRMC,,V,,,,,,,,,,N*53", 0.25},
                 {WithChecksum("$GPRMC,120000.000,V,,,,,,,251203,,,N"), Hms(20, 0, 0)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        GpsFix fix = Marked();
        NmeaOutcome r = ParseNmea(c.line, 8, fix);
        EXPECT_FALSE(r.failed()) << static_cast<int>(r.error);
        EXPECT_EQ(r.result, -1);
        EXPECT_EQ(fix.GPSState, 0);
        EXPECT_EQ(fix.FixTime, c.fixTime);
        EXPECT_EQ(fix.Latitude, 2.5);
        EXPECT_EQ(fix.Longitude, 1.5);
        EXPECT_EQ(fix.Speed, 3.5);
    }
}

// RMC fields are stored in order: time, latitude, longitude, speed, course. The first bad field
// ends the parse, so the fields before it keep their new values and the later ones keep the marked
// ones. GPSState is written last, so it is never reached on a failure.
TEST(ParseNmea, FailuresKeepWhatWasStoredBefore) {
    // How far each line gets: 0 nothing, 1 the time, 2 the latitude, 3 the longitude, 4 the speed.
    struct {
        const char* name;
        std::string line;
        NmeaError error;
        int stored;
    } cases[] = {
        {"valid, empty time", WithChecksum("$GPRMC,,A,4807.038,N,01131.000,E,1,1,,"), NmeaError::BadTime, 0},
        {"valid, no position", WithChecksum("$GPRMC,120000,A,,,,,1,1,,"), NmeaError::BadLatitude, 1},
        {"void, half a latitude", WithChecksum("$GPRMC,120000,V,,N,,,,,,,"), NmeaError::BadLatitude, 1},
        {"void, unreadable longitude", WithChecksum("$GPRMC,120000,V,,,01x31.000,E,,,,,"), NmeaError::BadLongitude, 1},
        {"void, unreadable time", WithChecksum("$GPRMC,12x000,V,,,,,,,,,"), NmeaError::BadTime, 0},
        {"hour 24", WithChecksum("$GPRMC,240000,A,4807.038,N,01131.000,E,1,1,,"), NmeaError::BadTime, 0},
        {"minute 60", WithChecksum("$GPRMC,126000,A,4807.038,N,01131.000,E,1,1,,"), NmeaError::BadTime, 0},
        {"short time", WithChecksum("$GPRMC,12000,A,4807.038,N,01131.000,E,1,1,,"), NmeaError::BadTime, 0},
        {"letters in the time", WithChecksum("$GPRMC,12a000,A,4807.038,N,01131.000,E,1,1,,"), NmeaError::BadTime, 0},
        {"hemisphere n", WithChecksum("$GPRMC,120000,A,4807.038,n,01131.000,E,1,1,,"), NmeaError::BadLatitude, 1},
        {"signed minutes", WithChecksum("$GPRMC,120000,A,48-7.038,N,01131.000,E,1,1,,"), NmeaError::BadLatitude, 1},
        // Beyond the pole or the date line, or minutes of a whole degree or more: no place, so no fix.
        {"latitude 99.99", WithChecksum("$GPRMC,120000,A,9959.999,N,01131.000,E,1,1,,"), NmeaError::BadLatitude, 1},
        {"latitude 90 and a bit", WithChecksum("$GPRMC,120000,A,9000.001,S,01131.000,E,1,1,,"), NmeaError::BadLatitude, 1},
        {"latitude minute 60", WithChecksum("$GPRMC,120000,A,4860.000,N,01131.000,E,1,1,,"), NmeaError::BadLatitude, 1},
        {"longitude 180 and a bit", WithChecksum("$GPRMC,120000,A,4807.038,N,18000.001,W,1,1,,"),
         NmeaError::BadLongitude, 2},
        {"longitude minute 75", WithChecksum("$GPRMC,120000,A,4807.038,N,01175.000,E,1,1,,"), NmeaError::BadLongitude, 2},
        {"longitude hemisphere", WithChecksum("$GPRMC,120000,A,4807.038,N,01131.000,X,1,1,,"),
         NmeaError::BadLongitude, 2},
        {"empty speed", WithChecksum("$GPRMC,120000,A,4807.038,N,01131.000,E,,1,,"), NmeaError::BadSpeed, 3},
        {"speed nan", WithChecksum("$GPRMC,120000,A,4807.038,N,01131.000,E,nan,1,,"), NmeaError::BadSpeed, 3},
        {"speed too large for km/h", WithChecksum("$GPRMC,120000,A,4807.038,N,01131.000,E,1.7e308,1,,"),
         NmeaError::BadSpeed, 3},
        {"course inf", WithChecksum("$GPRMC,120000,A,4807.038,N,01131.000,E,1,inf,,"), NmeaError::BadCourse, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GpsFix fix = Marked();
        NmeaOutcome r = ParseNmea(c.line, 8, fix);
        EXPECT_TRUE(r.failed());
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(fix.GPSState, 7);  // never reached
        EXPECT_EQ(fix.FixTime, c.stored >= 1 ? Hms(20, 0, 0) : 0.25);
        EXPECT_EQ(fix.Latitude != 2.5, c.stored >= 2);
        EXPECT_EQ(fix.Longitude != 1.5, c.stored >= 3);
        EXPECT_EQ(fix.Speed != 3.5, c.stored >= 4);
        // Even when only the course is bad, the azimuth keeps its marked value.
        EXPECT_EQ(fix.Azimuth, 4.5);
    }
    // A time zone of 24 is rejected before anything is stored, so FixTime stays at 0.25.
    GpsFix fix = Marked();
    EXPECT_EQ(ParseNmea(WithChecksum("$GPRMC,120000,A,4807.038,N,01131.000,E,1,1,,"), 24, fix).error,
              NmeaError::BadTimeZone);
    EXPECT_EQ(fix.FixTime, 0.25);
}

// Each line here yields result 0 with no error and leaves the fix untouched. The lines are: an
// empty string, a GN or GL talker under the default list, a lowercase type, a leading newline, a
// missing '$', a line too short, another sentence type, a proprietary sentence, and an embedded
// NUL.
TEST(ParseNmea, IgnoresWhatIsNotAGpsSentence) {
    const std::string lines[] = {
        "",
        "$GNRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*74",
        "$GLGSV,1,1,00*65",
        "$gprmc,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W",
        "\n$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A",
        "GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W",
        "$GP",
        "$GPRMC",
        WithChecksum("$GPGSV,3,1,11,03,03,111,00,04,15,270,00,06,01,010,00,13,06,292,00"),
        WithChecksum("$GPVTG,054.7,T,034.4,M,005.5,N,010.2,K"),
        WithChecksum("$GPGLL,4916.45,N,12311.12,W,225444,A"),
        WithChecksum("$GPRMCX,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W"),
        "$PGRME,1.7,M,2.4,M,3.0,M*2D",
        std::string("$GP\0RMC,1", 9),
    };
    for (const std::string& line : lines) {
        GpsFix fix = Marked();
        NmeaOutcome r = ParseNmea(line, 8, fix);
        EXPECT_FALSE(r.failed()) << line;
        EXPECT_EQ(r.result, 0) << line;
        ExpectSame(fix, Marked());
    }
}

// Entries are split on commas, trimmed of blanks and tabs, and uppercased. Only two-letter entries
// are kept ("GPS", "G", "1A" and "$GN" are dropped), each is kept once in first-seen order, and an
// empty result falls back to {"GP"}.
TEST(Talkers, TheListIsReadWhateverItsBlanksAndCase) {
    struct Case {
        const char* text;
        std::vector<std::string> ids;
    };
    const Case cases[] = {
        {"", {"GP"}},
        {"GP", {"GP"}},
        {" gp , Gn,GL ", {"GP", "GN", "GL"}},
        {"GN", {"GN"}},  // the user may leave GP out
        {"GP,GN,GL,GA,GB,BD,GQ", {"GP", "GN", "GL", "GA", "GB", "BD", "GQ"}},
        {"GN,GN,gn", {"GN"}},
        {"GPS,G,1A,$GN", {"GP"}},  // nothing readable
        {"GN,GPS", {"GN"}},
        {",,\tGA\t,", {"GA"}},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseTalkers(c.text).ids(), c.ids) << c.text;
}

TEST(Talkers, OtherSystemsAreDecodedOnlyWhenListed) {
    const std::string gnRmc = WithChecksum("$GNRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W");
    const std::string gnGga = WithChecksum("$GNGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,");
    const std::string glGsa = WithChecksum("$GLGSA,A,3,65,66,,,,,,,,,,,2.5,1.3,2.1");
    const std::string gaGsa = WithChecksum("$GAGSA,A,3,01,03,,,,,,,,,,,3.5,1.3,2.1");
    const std::string gnGsv = WithChecksum("$GNGSV,1,1,00");
    const TalkerList gpOnly, withGn = ParseTalkers("GP,GN"), all = ParseTalkers("GP,GN,GL,GA");
    GpsFix fix = Marked();
    for (const std::string* line : {&gnRmc, &gnGga, &glGsa, &gaGsa}) EXPECT_EQ(ParseNmea(*line, 8, fix, gpOnly).result, 0);
    ExpectSame(fix, Marked());
    EXPECT_EQ(ParseNmea(gnRmc, 8, fix, withGn).result, 1);
    EXPECT_NEAR(fix.Latitude, 48.1173, 1e-9);
    EXPECT_EQ(ParseNmea(gnGga, 8, fix, withGn).result, 0);
    EXPECT_EQ(fix.High, 545);
    EXPECT_EQ(ParseNmea(glGsa, 8, fix, withGn).result, 0);
    // GL is missing from withGn, so the PDOP keeps the value from before.
    EXPECT_NE(fix.Pdop, 2.5f);  // GL not listed
    ParseNmea(glGsa, 8, fix, all);
    EXPECT_EQ(fix.Pdop, 2.5f);
    ParseNmea(gaGsa, 8, fix, all);
    EXPECT_EQ(fix.Pdop, 3.5f);
    // Even with every talker listed, GSV is not decoded.
    EXPECT_EQ(ParseNmea(gnGsv, 8, fix, all).result, 0);

    // Any talker's RMC is recognised, for telling the user what the receiver speaks.
    EXPECT_EQ(RmcTalker(gnRmc), "GN");
    // Unlike ParseNmea, RmcTalker needs a checksum that is both present and right. A wrong one
    // (*00) or none at all gives nullopt, and so does a sentence other than RMC.
    EXPECT_EQ(RmcTalker("$GNRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*00"), std::nullopt);
    EXPECT_EQ(RmcTalker("$GNRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W"), std::nullopt);
    EXPECT_EQ(RmcTalker(gnGga), std::nullopt);
}

// A status other than exactly "A" or "V" (including empty, lowercase and "AV") stores the time and
// nothing else, with result 0 and no error.
TEST(ParseNmea, StatusOtherThanAOrVStoresOnlyTheTime) {
    for (const char* status : {"X", "", "a", "AV"}) {
        GpsFix fix = Marked();
        NmeaOutcome r = ParseNmea(
            WithChecksum(std::string("$GPRMC,123519,") + status + ",4807.038,N,01131.000,E,022.4,084.4,230394,,"), 8,
            fix);
        EXPECT_EQ(r.result, 0) << status;
        EXPECT_FALSE(r.failed());
        EXPECT_DOUBLE_EQ(fix.FixTime, Hms(20, 35, 19));
        GpsFix expected = Marked();
        expected.FixTime = fix.FixTime;
        ExpectSame(fix, expected);
    }
}

// The checksum's hex digits match in either case. A line without one is accepted. A damaged one
// (wrong value, one digit, none after '*', trailing text, a non-hex digit, or an edited field) is
// dropped without an error and without touching the fix.
TEST(ParseNmea, ChecksumIsVerifiedWhenPresent) {
    const std::string good = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A";
    GpsFix fix;
    EXPECT_EQ(ParseNmea(good, 8, fix).result, 1);
    EXPECT_EQ(ParseNmea("$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6a", 8, fix).result, 1);
    EXPECT_EQ(ParseNmea("$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W", 8, fix).result, 1);
    const std::string damaged[] = {
        "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6B",
        "$GPRMC,123519,A,4807.039,N,01131.000,E,022.4,084.4,230394,003.1,W*6A",  // one digit changed
        "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6",
        "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*",
        "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6AX",
        "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*G0",
        "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,999.4,M,46.9,M,,*47",
    };
    for (const std::string& line : damaged) {
        GpsFix f = Marked();
        NmeaOutcome r = ParseNmea(line, 8, f);
        EXPECT_EQ(r.result, 0) << line;
        EXPECT_FALSE(r.failed()) << line;
        ExpectSame(f, Marked());
    }
    EXPECT_TRUE(NmeaChecksumOk("$GPGSA,A,1,,,,*32"));
    // Blanks after the two hex digits do not spoil the checksum.
    EXPECT_TRUE(NmeaChecksumOk("$GPRMC,,V,,,,,,,,,,N*53 "));  // blanks after the checksum
}

// The body has 20 fields of "1", and the trailing comma adds a 21st, empty one. That is the limit,
// and PDOP is read as 1. One more comma gives TooManyFields before anything is stored.
TEST(ParseNmea, TwentyOneFieldsAtMost) {
    std::string body = "$GPGSA";
    for (int i = 1; i <= 20; ++i) body += ",1";
    GpsFix fix = Marked();
    NmeaOutcome r = ParseNmea(WithChecksum(body + ","), 8, fix);  // 21 comma-terminated fields
    EXPECT_FALSE(r.failed());
    EXPECT_EQ(fix.Pdop, 1.0f);
    fix = Marked();
    r = ParseNmea(WithChecksum(body + ",,"), 8, fix);  // 22
    EXPECT_TRUE(r.failed());
    EXPECT_EQ(r.error, NmeaError::TooManyFields);
    ExpectSame(fix, Marked());
}

// Only the absence of crashes and a few bounds are checked here. 1 MiB of commas exceeds the field
// limit, and 100000 nines are too long to read as minutes.
TEST(ParseNmea, HostileInputNeverCrashes) {
    GpsFix fix;
    std::string huge(1 << 20, ',');
    huge.replace(0, 6, "$GPRMC");
    EXPECT_TRUE(ParseNmea(huge, 8, fix).failed());
    std::string longField = "$GPRMC,123519,A," + std::string(100000, '9') + ",N,01131.000,E,1,1,,";
    EXPECT_EQ(ParseNmea(longField, 8, fix).error, NmeaError::BadLatitude);  // minutes too large to be a number
    std::string binary;
    for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 131) & 0xFF);
    // Slices of pseudo-random bytes start at every 97th offset after "$GP". Only that each call
    // returns is checked.
    for (size_t cut = 0; cut < binary.size(); cut += 97) ParseNmea("$GP" + binary.substr(cut), 8, fix);
    const char* numbers[] = {"1e308", "-1e308", "+5", "--5", "5-", "1e", ".", "..5", "0x10", "1,5", " 5 ",
                             "9999999999999999999999999999", "1e-400", "-0", "\t3"};
    for (const char* n : numbers) {
        std::string line = std::string("$GPRMC,123519,A,4807.038,N,01131.000,E,") + n + "," + n + ",,";
        NmeaOutcome r = ParseNmea(line, 8, fix);
        // Whatever each odd number becomes, a successful parse leaves speed and course finite.
        if (!r.failed()) {
            EXPECT_TRUE(std::isfinite(fix.Speed)) << n;
            EXPECT_TRUE(std::isfinite(fix.Azimuth)) << n;
        }
        ParseNmea(std::string("$GPGGA,1,2,N,3,E,1,08,0.9,") + n + ",M,,,,", 8, fix);
        ParseNmea(std::string("$GPGSA,A,3,,,,,,,,,,,,,") + n + ",1,1", 8, fix);
        // These GGA and GSA lines have no checksum, so they are parsed. After them the altitude
        // stays finite.
        EXPECT_TRUE(std::isfinite(fix.High)) << n;
    }
}

}  // namespace
}  // namespace qv
