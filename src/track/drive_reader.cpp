/*
 * Turns GPX or KML bytes into a DriveTrack of points, segment starts, marks and figures, or into
 * an error text. Both readers first go through Parse, which loads the XML with pugixml and rejects
 * text that is not XML or that nests deeper than kMostXmlDepth. Element names are then compared by
 * local name, so namespace prefixes do not matter. Points reach Append in document order, which
 * opens a segment at each trkseg or LineString and feeds the same point to DriveFigures. The time
 * helpers convert xsd:dateTime text to and from seconds since the epoch.
 */
#include "track/drive_reader.h"

#include <pugixml.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/messages.h"
#include "base/number_text.h"
#include "track/xml_nodes.h"

namespace qv {
namespace {

std::string_view Local(const pugi::xml_node& node) { return LocalName(node); }
pugi::xml_node Child(const pugi::xml_node& node, std::string_view name) { return ChildNamed(node, name); }

// Null text is passed on as an empty string, so ParseDecimal never sees a null pointer.
std::optional<double> Number(const char* text) { return ParseDecimal(text ? text : ""); }

// The first element called `name` anywhere below `node` (an extension's speed, whatever its schema).
pugi::xml_node Below(const pugi::xml_node& node, std::string_view name) {
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element) continue;
        if (Local(c) == name) return c;
        if (pugi::xml_node found = Below(c, name)) return found;
    }
    return {};
}

constexpr int kMostDepth = kMostXmlDepth;

// Returns none when the document is usable and an error-only DriveRead otherwise, which is why
// callers return whatever comes back.
std::optional<DriveRead> Parse(std::string_view bytes, pugi::xml_document& doc) {
    pugi::xml_parse_result result = doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default);
    if (result) {
        if (!DeeperThan(doc, kMostDepth)) return std::nullopt;
        return DriveRead{std::nullopt, text::Fill(text::kDriveTooDeep, std::to_string(kMostDepth))};
    }
    char where[160];
    // pugixml's description and the byte offset where parsing stopped go into the error text for a
    // file that is not XML.
    std::snprintf(where, sizeof where, "%s, byte %lld", result.description(), static_cast<long long>(result.offset));
    return DriveRead{std::nullopt, text::Fill(text::kDriveNotXml, where)};
}

// Besides being finite, the latitude must lie within ±90 degrees and the longitude within ±180;
// callers drop points outside these ranges.
bool Finite(double lat, double lon) { return std::isfinite(lat) && std::isfinite(lon) && std::fabs(lat) <= 90 && std::fabs(lon) <= 180; }

void Append(DriveTrack& t, const DrivePoint& p, bool& newSegment) {
    // The track's first point, or the first point after newSegment was set, begins a segment.
    // Clearing the flag afterwards records only one start per trkseg or LineString, even when
    // invalid points before it were skipped.
    if (newSegment || t.points.empty()) t.segmentStarts.push_back(static_cast<uint32_t>(t.points.size()));
    t.figures.Add(p, newSegment || t.points.empty());
    t.points.push_back(p);
    newSegment = false;
}

}  // namespace

// KML puts longitude first: "13.4,52.5" gives longitude 13.4 and latitude 52.5. Without a second
// comma the latitude runs to the end and there is no elevation. An unparsable elevation leaves the
// elevation empty but keeps the point.
std::optional<DrivePoint> ParseCoordinateTuple(std::string_view tuple) {
    size_t c1 = tuple.find(',');
    if (c1 == std::string_view::npos) return std::nullopt;
    size_t c2 = tuple.find(',', c1 + 1);
    std::optional<double> lon = ParseDecimal(tuple.substr(0, c1));
    std::optional<double> lat =
        ParseDecimal(tuple.substr(c1 + 1, c2 == std::string_view::npos ? std::string_view::npos : c2 - c1 - 1));
    if (!lat || !lon || !Finite(*lat, *lon)) return std::nullopt;
    DrivePoint p;
    p.latitude = *lat;
    p.longitude = *lon;
    if (c2 != std::string_view::npos) p.elevation = ParseDecimal(tuple.substr(c2 + 1));
    return p;
}

std::optional<DrivePoint> ParsePointCoordinates(std::string_view all) {
    std::optional<DrivePoint> p;
    // Returning false stops after the first tuple, so a bad first tuple gives none even if later
    // tuples would parse.
    ForEachWord(all, [&p](std::string_view tuple) {
        p = ParseCoordinateTuple(tuple);
        return false;
    });
    return p;
}

std::optional<double> ParseXmlTime(std::string_view s) {
    int y = 0;
    unsigned mo = 0, d = 0, h = 0, mi = 0;
    int used = 0;
    // At most 64 characters are read, and blanks on both ends are trimmed before the fixed-width
    // fields are checked.
    std::string text(s.substr(0, 64));
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.pop_back();
    size_t lead = text.find_first_not_of(" \t\r\n");
    if (lead == std::string::npos) return std::nullopt;
    text.erase(0, lead);
    // The %n count must be exactly 17, the length up to the colon before the seconds, so a
    // one-digit month or hour fails.
    if (std::sscanf(text.c_str(), "%4d-%2u-%2uT%2u:%2u:%n", &y, &mo, &d, &h, &mi, &used) != 5 || used != 17)
        return std::nullopt;
    size_t at = 17;
    while (at < text.size() && ((text[at] >= '0' && text[at] <= '9') || text[at] == '.')) ++at;
    std::optional<double> sec = ParseDecimal(std::string_view(text).substr(17, at - 17));
    // Seconds need at least two characters, so "5" is refused while "05" and "05.25" are accepted.
    // Values below 61 are kept, which admits a leap second.
    if (!sec || at - 17 < 2 || *sec >= 61) return std::nullopt;
    double offset = 0;
    std::string_view zone = std::string_view(text).substr(at);
    if (zone == "Z" || zone.empty()) offset = 0;
    else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
        std::optional<double> zh = ParseDecimal(zone.substr(1, 2)), zm = ParseDecimal(zone.substr(4, 2));
        if (!zh || !zm || *zh > 14 || *zm > 59) return std::nullopt;
        // Local time is ahead of UTC by the offset, so the offset is subtracted at the end:
        // T12:00:00+08:00 gives 28800 seconds and comes out as 04:00:00 UTC.
        offset = (zone[0] == '-' ? -1 : 1) * (*zh * 3600 + *zm * 60);
    } else return std::nullopt;
    using namespace std::chrono;
    year_month_day ymd{year(y), month(mo), day(d)};
    // year_month_day::ok rejects impossible days, such as a 31st in a 30-day month; the hour and
    // minute ranges are checked by hand.
    if (!ymd.ok() || h > 23 || mi > 59) return std::nullopt;
    double days = static_cast<double>(sys_days(ymd).time_since_epoch().count());
    return days * 86400 + h * 3600.0 + mi * 60.0 + *sec - offset;
}

std::string XmlTimeText(double seconds) {
    using namespace std::chrono;
    // Rounding to whole milliseconds first turns 0.4999999 s into 500 ms rather than 499. Flooring
    // to days puts times before the epoch on the right day with a positive time of day.
    auto ms = static_cast<int64_t>(std::llround(seconds * 1000));
    sys_time<milliseconds> t{milliseconds(ms)};
    sys_days day = floor<days>(t);
    year_month_day ymd{day};
    int64_t inDay = (t - day).count();
    char text[48];
    int n = std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(ymd.year()),
                          static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                          static_cast<int>(inDay / 3600000), static_cast<int>(inDay / 60000 % 60),
                          static_cast<int>(inDay / 1000 % 60));
    if (inDay % 1000) {
        n += std::snprintf(text + n, sizeof text - static_cast<size_t>(n), ".%03d", static_cast<int>(inDay % 1000));
        while (text[n - 1] == '0') text[--n] = '\0';
    }
    return std::string(text, static_cast<size_t>(n)) + "Z";
}

DriveRead ReadGpxDrive(std::string_view bytes) {
    pugi::xml_document doc;
    if (std::optional<DriveRead> bad = Parse(bytes, doc)) return *bad;
    pugi::xml_node gpx = doc.document_element();
    if (!gpx || Local(gpx) != "gpx") return {std::nullopt, text::kDriveNotGpx};
    DriveTrack t;
    for (pugi::xml_node wpt = gpx.first_child(); wpt; wpt = wpt.next_sibling()) {
        // Waypoints beyond kMostDriveMarks are skipped, as are waypoints without a usable place. A
        // missing name gives an empty string, and an unreadable time gives none.
        if (wpt.type() != pugi::node_element || Local(wpt) != "wpt" || t.marks.size() >= kMostDriveMarks) continue;
        std::optional<double> lat = Number(wpt.attribute("lat").value()), lon = Number(wpt.attribute("lon").value());
        if (!lat || !lon || !Finite(*lat, *lon)) continue;
        DriveMark m{Child(wpt, "name").text().get(), *lat, *lon, std::nullopt};
        if (pugi::xml_node time = Child(wpt, "time")) m.time = ParseXmlTime(time.text().get());
        t.marks.push_back(std::move(m));
    }
    for (pugi::xml_node trk = gpx.first_child(); trk; trk = trk.next_sibling()) {
        if (trk.type() != pugi::node_element || Local(trk) != "trk") continue;
        // The name comes from the first track whose name is not empty.
        if (t.name.empty()) t.name = Child(trk, "name").text().get();
        for (pugi::xml_node seg = trk.first_child(); seg; seg = seg.next_sibling()) {
            if (seg.type() != pugi::node_element || Local(seg) != "trkseg") continue;
            // Each trkseg starts afresh, so no distance or moving time is counted from the last
            // point of one segment to the first point of the next.
            bool newSegment = true;
            for (pugi::xml_node pt = seg.first_child(); pt; pt = pt.next_sibling()) {
                if (pt.type() != pugi::node_element || Local(pt) != "trkpt") continue;
                std::optional<double> lat = Number(pt.attribute("lat").value()),
                                      lon = Number(pt.attribute("lon").value());
                if (!lat || !lon || !Finite(*lat, *lon)) continue;  // no place: not a point
                DrivePoint p;
                p.latitude = *lat;
                p.longitude = *lon;
                p.elevation = Number(Child(pt, "ele").text().get());
                if (pugi::xml_node time = Child(pt, "time")) p.time = ParseXmlTime(time.text().get());
                // GPX 1.0 has them beside the time; 1.1 leaves them to extensions.
                pugi::xml_node speed = Child(pt, "speed"), course = Child(pt, "course");
                pugi::xml_node extensions = Child(pt, "extensions");
                if (!speed && extensions) speed = Below(extensions, "speed");
                if (!course && extensions) course = Below(extensions, "course");
                p.speed = Number(speed.text().get());
                // A negative or infinite speed is dropped so it cannot reach the top speed; the
                // course is kept as read.
                if (p.speed && (*p.speed < 0 || !std::isfinite(*p.speed))) p.speed.reset();
                p.course = Number(course.text().get());
                Append(t, p, newSegment);
            }
        }
    }
    return {std::move(t), {}};
}

DriveRead ReadKmlDrive(std::string_view bytes) {
    pugi::xml_document doc;
    if (std::optional<DriveRead> bad = Parse(bytes, doc)) return *bad;
    pugi::xml_node kml = doc.document_element();
    if (!kml || Local(kml) != "kml") return {std::nullopt, text::kDriveNotKml};
    DriveTrack t;
    // Only a Document directly under the root gives the name; a KML without one keeps an empty
    // name.
    if (pugi::xml_node document = Child(kml, "Document")) t.name = Child(document, "name").text().get();
    // Each LineString a segment: "lon,lat[,alt]" tuples apart by blanks.
    struct Walker : pugi::xml_tree_walker {
        DriveTrack& t;
        explicit Walker(DriveTrack& track) : t(track) {}
        // Every node below the root is visited, and true is always returned. Points under
        // Placemarks become marks, and each LineString's coordinates become one segment, in
        // document order.
        bool for_each(pugi::xml_node& node) override {
            if (node.type() == pugi::node_element && Local(node) == "Point" && Local(node.parent()) == "Placemark" &&
                t.marks.size() < kMostDriveMarks) {
                // A place marked on the way: its Placemark's name and time.
                if (std::optional<DrivePoint> p = ParsePointCoordinates(Child(node, "coordinates").text().get())) {
                    pugi::xml_node mark = node.parent();
                    DriveMark m{Child(mark, "name").text().get(), p->latitude, p->longitude, std::nullopt};
                    m.time = ParseXmlTime(Child(Child(mark, "TimeStamp"), "when").text().get());
                    t.marks.push_back(std::move(m));
                }
                return true;
            }
            // Coordinates outside a LineString, such as a Point's coordinates handled above, are
            // left alone.
            if (node.type() != pugi::node_element || Local(node) != "coordinates" || Local(node.parent()) != "LineString")
                return true;
            std::string_view all = node.text().get();
            bool newSegment = true;
            ForEachWord(all, [&](std::string_view tuple) {
                if (std::optional<DrivePoint> p = ParseCoordinateTuple(tuple)) Append(t, *p, newSegment);
                return true;
            });
            return true;
        }
    } walker(t);
    kml.traverse(walker);
    return {std::move(t), {}};
}

std::string_view LocalName(const pugi::xml_node& node) {
    std::string_view name = node.name();
    size_t colon = name.rfind(':');
    // Everything after the last colon is the local name, so "ns:speed" and "speed" compare equal.
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

pugi::xml_node ChildNamed(const pugi::xml_node& node, std::string_view name) {
    // Only direct element children are searched, and the first match wins. When none matches, a
    // null node is returned, whose text pugixml reads as empty.
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && LocalName(c) == name) return c;
    return {};
}

bool DeclaresEntities(std::string_view bytes) {
    size_t doctype = bytes.find("<!DOCTYPE");
    // Finds an entity declaration only after a DOCTYPE; this is a plain byte search.
    return doctype != std::string_view::npos && bytes.find("<!ENTITY", doctype) != std::string_view::npos;
}

bool DeeperThan(pugi::xml_document& doc, int most) {
    struct Walker : pugi::xml_tree_walker {
        int most;
        bool deep = false;
        explicit Walker(int m) : most(m) {}
        bool for_each(pugi::xml_node&) override {
            // The first node deeper than most ends the traversal and leaves deep set.
            deep = depth() > most;
            return !deep;
        }
    } walker(most);
    doc.traverse(walker);
    return walker.deep;
}

}  // namespace qv
