/*
 * Builds a recorded track as GPX 1.1 text in memory, one <trkpt> line per point, with optional
 * height, UTC time, fix, satellites, HDOP, and speed and course in a track point extension.
 * GpxDocument keeps head_ (the declaration, waypoints, track opening and the points so far) and a
 * fixed tail_. Begin must run first: it sets trackAt_, where AddWaypoint inserts, before <trk>.
 * AppendPoint drops positions out of range, opens a new <trkseg> after a loss of fix, and feeds
 * figures_ through DrivePointOf, the point rounded as written. GpxRecoveryLine and
 * ParseGpxRecoveryLine carry a point through one text line and back.
 */
#include "track/gpx_document.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "base/number_text.h"
#include "track/drive_reader.h"

namespace qv {
namespace {

// The days of a proleptic Gregorian date before or after 1970-01-01.
int64_t DaysFromCivil(int y, unsigned m, unsigned d) {
    // January and February count as months 13 and 14 of the year before, so a leap day falls at
    // the end of the March-based year: 2024-02-10 counts in 2023.
    y -= m <= 2;
    // Eras of 400 years; the subtraction makes the division round down for negative years.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day of the March-based year: March 1 gives (153*0+2)/5+0 = 0, and January 1 gives
    // (153*10+2)/5+0 = 306.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Worked for 1970-01-01: y=1969, era=4, yoe=369, doy=306, doe=135080, and
    // 4*146097+135080-719468 = 0.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int& y, unsigned& m, unsigned& d) {
    // The inverse of DaysFromCivil: days are shifted to count from the March-based era start.
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the era's leap days before dividing by 365, so the last day of a leap year stays
    // in its year.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    // Back from March-based months: mp 10 and 11 are January and February.
    m = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the next calendar year.
    y = static_cast<int>(yoe + era * 400) + (m <= 2);
}

// "-" is how Optional writes an absent value in a recovery line; any other text that does not
// parse also gives nothing.
std::optional<double> Field(std::string_view s) {
    if (s == "-") return std::nullopt;
    return ParseDecimal(s);
}

std::string Optional(const std::optional<double>& v) { return v ? ShortestDoubleText(*v) : "-"; }

}  // namespace

std::string GpxTime(int32_t utcDate, double utcSeconds) {
    // A date of 0 means no time. The negated test also rejects NaN seconds. Seconds up to
    // 86400.999 pass, so a leap second such as 86400.5 comes out as 00:00:00.5 on the next day.
    if (utcDate <= 0 || !(utcSeconds >= 0) || utcSeconds >= 86401) return {};
    // yyyymmdd split by division: 20261208 gives 2026, 12 and 8.
    int y = utcDate / 10000;
    unsigned m = static_cast<unsigned>(utcDate / 100 % 100), d = static_cast<unsigned>(utcDate % 100);
    // Thousandths, as receivers give no finer; a time that rounds up to midnight is the next day's.
    int64_t ms = std::llround(utcSeconds * 1000);
    // A rollover is carried into the day count: 86399.9996 s rounds to 86400000 ms, which adds one
    // day and leaves 0 ms, written as the next day's 00:00:00.
    int64_t days = DaysFromCivil(y, m, d) + ms / 86400000;
    ms %= 86400000;
    CivilFromDays(days, y, m, d);
    char text[48];
    int n = std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d", y, m, d, static_cast<int>(ms / 3600000),
                          static_cast<int>(ms / 60000 % 60), static_cast<int>(ms / 1000 % 60));
    // A fraction is written only when it is not zero, and its trailing zeros are dropped: 500 ms
    // gives ".500" and then ".5".
    if (ms % 1000) {
        n += std::snprintf(text + n, sizeof text - n, ".%03d", static_cast<int>(ms % 1000));
        while (text[n - 1] == '0') text[--n] = '\0';
    }
    return std::string(text, static_cast<size_t>(n)) + "Z";
}

std::string XmlEscaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Characters other than the five are copied unchanged, byte by byte, so UTF-8 passes through.
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

bool GpxPointInRange(const GpxPoint& p) {
    // A NaN fails both comparisons, so it counts as out of range.
    return std::fabs(p.latitude) <= 90 && std::fabs(p.longitude) <= 180;
}

namespace {

// GPX's longitudes lie in [-180, 180): the antimeridian, or what rounds to it, is written as -180.
double WrittenLongitude(double longitude) {
    // Rounds to the 7 decimals that %.7f writes, so 179.99999996 becomes 180 and is then written
    // as -180.
    longitude = std::round(longitude * 1e7) / 1e7;
    return longitude >= 180 ? longitude - 360 : longitude;
}

std::string Fixed(int decimals, double value) {
    char text[400];
    // Adding 0.0 turns -0.0 into 0.0, so a zero is not written as "-0.00".
    std::snprintf(text, sizeof text, "%.*f", decimals, value + 0.0);
    return text;
}

// Degrees lie in [0, 360), after rounding too: 359.95 is 0.0, not 360.0.
double WrittenCourse(double course) {
    // Rounds to tenths before wrapping, so 359.95 becomes 360.0 and then 0. A negative course is
    // brought up: -10.04 becomes -10.0 and then 350.0.
    course = std::fmod(std::round(course * 10) / 10, 360.0);
    if (course < 0) course += 360;
    return course >= 360 ? 0 : course;
}

}  // namespace

std::string GpxPointLine(const GpxPoint& p) {
    char text[160];
    // Seven decimals, as in WrittenLongitude, so the rounding there matches what is printed here.
    std::snprintf(text, sizeof text, "<trkpt lat=\"%.7f\" lon=\"%.7f\">", p.latitude + 0.0,
                  WrittenLongitude(p.longitude) + 0.0);
    std::string line = text;
    // In the order GPX 1.1 gives them.
    if (p.elevation) line += "<ele>" + ShortestDoubleText(*p.elevation) + "</ele>";
    if (std::string t = GpxTime(p.utcDate, p.utcSeconds); !t.empty()) line += "<time>" + t + "</time>";
    // Any fix mode other than 2 or 3 writes no <fix>.
    if (p.fixMode == 2 || p.fixMode == 3) line += p.fixMode == 2 ? "<fix>2d</fix>" : "<fix>3d</fix>";
    // A negative satellite count or HDOP means unknown and writes no element.
    if (p.satellites >= 0) line += "<sat>" + std::to_string(p.satellites) + "</sat>";
    if (p.hdop >= 0) line += "<hdop>" + ShortestDoubleText(p.hdop) + "</hdop>";
    // The extension block is written only when there is a speed or a course to put in it.
    if (p.speed || p.course) {
        line += "<extensions><gpxtpx:TrackPointExtension>";
        if (p.speed) line += "<gpxtpx:speed>" + Fixed(2, *p.speed) + "</gpxtpx:speed>";
        if (p.course) line += "<gpxtpx:course>" + Fixed(1, WrittenCourse(*p.course)) + "</gpxtpx:course>";
        line += "</gpxtpx:TrackPointExtension></extensions>";
    }
    return line + "</trkpt>\r\n";
}

DrivePoint DrivePointOf(const GpxPoint& p) {
    DrivePoint d;
    // Each value goes through the same text the GPX line holds and is parsed back; the raw value
    // is used only if that parse fails.
    d.latitude = ParseDecimal(Fixed(7, p.latitude)).value_or(p.latitude);
    d.longitude = ParseDecimal(Fixed(7, WrittenLongitude(p.longitude))).value_or(p.longitude);
    d.elevation = p.elevation;  // written in its shortest form, which reads back the same
    // The time also goes through its GPX text, so millisecond rounding and a rollover into the
    // next day match the file.
    if (std::string t = GpxTime(p.utcDate, p.utcSeconds); !t.empty()) d.time = ParseXmlTime(t);
    if (p.speed) d.speed = ParseDecimal(Fixed(2, *p.speed));
    if (p.course) d.course = ParseDecimal(Fixed(1, WrittenCourse(*p.course)));
    return d;
}

std::string GpxRecoveryLine(const GpxPoint& p, bool newSegment) {
    // Twelve space-separated fields: "gpx", the segment flag, latitude, longitude, height or "-",
    // date, seconds, fix mode, satellites, HDOP, speed or "-", and course or "-".
    return std::string("gpx ") + (newSegment ? "1 " : "0 ") + ShortestDoubleText(p.latitude) + " " +
           ShortestDoubleText(p.longitude) + " " + Optional(p.elevation) + " " + std::to_string(p.utcDate) + " " +
           ShortestDoubleText(p.utcSeconds) + " " + std::to_string(p.fixMode) + " " + std::to_string(p.satellites) +
           " " + ShortestDoubleText(p.hdop) + " " + Optional(p.speed) + " " + Optional(p.course) + "\r\n";
}

std::optional<RecoveredGpxPoint> ParseGpxRecoveryLine(std::string_view line) {
    std::vector<std::string_view> f;
    size_t at = 0;
    // Splits on single spaces. Testing at <= size also takes an empty field after a trailing
    // space. Stopping at 13 fields is enough to reject a line that is too long.
    while (at <= line.size() && f.size() < 13) {
        size_t space = line.find(' ', at);
        if (space == std::string_view::npos) space = line.size();
        f.push_back(line.substr(at, space - at));
        at = space + 1;
    }
    // An empty line gives one empty field and fails this test.
    if (f.size() != 12 || f[0] != "gpx" || (f[1] != "0" && f[1] != "1")) return std::nullopt;
    std::optional<double> lat = ParseDecimal(f[2]), lon = ParseDecimal(f[3]), date = ParseDecimal(f[5]),
                          seconds = ParseDecimal(f[6]), mode = ParseDecimal(f[7]), sats = ParseDecimal(f[8]),
                          hdop = ParseDecimal(f[9]);
    // Only the required fields and the coordinate ranges can reject a line; a height, speed or
    // course that does not parse just becomes absent.
    if (!lat || !lon || !date || !seconds || !mode || !sats || !hdop || std::fabs(*lat) > 90 || std::fabs(*lon) > 180)
        return std::nullopt;
    RecoveredGpxPoint r;
    r.newSegment = f[1] == "1";
    GpxPoint& p = r.point;
    p.latitude = *lat;
    p.longitude = *lon;
    p.elevation = Field(f[4]);
    p.utcDate = static_cast<int32_t>(*date);
    p.utcSeconds = *seconds;
    p.fixMode = static_cast<int32_t>(*mode);
    p.satellites = static_cast<int32_t>(*sats);
    p.hdop = *hdop;
    p.speed = Field(f[10]);
    p.course = Field(f[11]);
    return r;
}

// Replaces all earlier text, so earlier points and waypoints are dropped.
void GpxDocument::Begin(std::string_view name) {
    head_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
            "<gpx version=\"1.1\" creator=\"Quorvane\" xmlns=\"http://www.topografix.com/GPX/1/1\" "
            "xmlns:gpxtpx=\"http://www.garmin.com/xmlschemas/TrackPointExtension/v2\" "
            "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
            "xsi:schemaLocation=\"http://www.topografix.com/GPX/1/1 http://www.topografix.com/GPX/1/1/gpx.xsd "
            "http://www.garmin.com/xmlschemas/TrackPointExtension/v2 "
            "https://www8.garmin.com/xmlschemas/TrackPointExtensionv2.xsd\">\r\n";
    // Marks the end of the <gpx> opening, where waypoints are inserted.
    trackAt_ = head_.size();
    head_ += "<trk>\r\n<name>" + XmlEscaped(name) + "</name>\r\n<trkseg>";
    // Closes the <trkseg> that the head leaves open; FileImage puts a CR LF between head and tail.
    tail_ = "</trkseg>\r\n</trk>\r\n</gpx>";
    points_ = 0;
    segmentOpen_ = false;
    breakPending_ = false;
    figures_ = DriveFigures();
}

void GpxDocument::AddWaypoint(double latitude, double longitude, std::string_view time, std::string_view kind) {
    char place[96];
    // Waypoints are written as given: no longitude wrap and no check of the range.
    std::snprintf(place, sizeof place, "<wpt lat=\"%.7f\" lon=\"%.7f\">", latitude, longitude);
    std::string line = std::string(place) + (time.empty() ? "" : "<time>" + std::string(time) + "</time>") + "<name>" +
                       XmlEscaped(kind) + "</name><type>" + XmlEscaped(kind) + "</type></wpt>\r\n";
    // Each waypoint goes after the earlier ones, still before <trk>, because trackAt_ moves past
    // it.
    head_.insert(trackAt_, line);
    trackAt_ += line.size();
}

void GpxDocument::AppendPoint(const GpxPoint& p, bool newSegment) {
    // A position no place has (a receiver's rubbish) is no point of a GPX file; a loss of fix it came with holds.
    if (!GpxPointInRange(p)) {
        // A point out of range is dropped, but its loss of fix is kept for the next point that is
        // written.
        breakPending_ = breakPending_ || newSegment;
        return;
    }
    // The pending break is used once and then cleared.
    newSegment = std::exchange(breakPending_, false) || newSegment;
    // A segment is begun by its first point: a loss of fix before any point, or two in a row, make no empty one.
    std::string line = GpxPointLine(p);
    // Grown by half its size at a time, as the KML is: a long track wastes little memory.
    if (head_.capacity() - head_.size() < line.size() + 24) head_.reserve(head_.size() + head_.size() / 2 + line.size() + 24);
    // The first point goes into the <trkseg> that Begin opened, so no empty segment is closed.
    if (newSegment && segmentOpen_) head_ += "\r\n</trkseg>\r\n<trkseg>";
    // The figures start a new segment at a break or at the document's first point.
    figures_.Add(DrivePointOf(p), newSegment || !segmentOpen_);
    head_ += "\r\n";
    // head_ thus always ends right after the last </trkpt>.
    head_.append(line, 0, line.size() - 2);  // the line end goes before the next line
    segmentOpen_ = true;
    ++points_;
}

std::string GpxDocument::FileImage() const { return head_ + "\r\n" + tail_ + "\r\n"; }

}  // namespace qv
