/*
 * Reads GPX or KML bytes into a RouteFile. ReadRouteFile checks the size and entity declarations,
 * parses with pugixml and checks the nesting depth. It then dispatches on the root's local name to
 * a Reader, which appends points through Add and named places as it walks the tree. Each Reader
 * step that fails sets error and returns false, and the walk stops there, so the caller refuses
 * the file whole. Results with no points or only one point are refused afterwards.
 */
#include "route/route_file.h"

#include <pugixml.hpp>

#include <cmath>
#include <cstdio>

#include "base/messages.h"
#include "base/number_text.h"
#include "track/drive_reader.h"
#include "track/xml_nodes.h"

namespace qv {
namespace {

std::string_view Local(const pugi::xml_node& node) { return LocalName(node); }
pugi::xml_node Child(const pugi::xml_node& node, std::string_view name) { return ChildNamed(node, name); }

std::optional<double> Number(const char* text) { return ParseDecimal(text ? text : ""); }

// The bounds are inclusive. NaN fails both tests, so it counts as out of range.
bool InRange(double lat, double lon) { return std::fabs(lat) <= 90 && std::fabs(lon) <= 180; }

RouteRead Refused(std::string error) { return {std::nullopt, std::move(error)}; }

// number is the 1-based position the point would take: the third point gives "3", with the place
// printed to six decimals.
std::string OutOfRange(size_t number, double lat, double lon) {
    char where[96];
    std::snprintf(where, sizeof where, "%.6f, %.6f", lat, lon);
    return text::Fill(text::kRouteOutOfRange, std::to_string(number), where);
}

struct Reader {
    RouteFile file;
    std::string error;

    // Any bad place refuses the whole file through error. A non-finite elevation is dropped while
    // the point itself is kept.
    bool Add(double lat, double lon, std::optional<double> ele, std::optional<double> time) {
        if (!std::isfinite(lat) || !std::isfinite(lon) || !InRange(lat, lon)) {
            error = OutOfRange(file.points.size() + 1, lat, lon);
            return false;
        }
        if (ele && !std::isfinite(*ele)) ele.reset();
        file.points.push_back({lat, lon, ele, time});
        return true;
    }

    // A GPX point's place, or the reason it has none.
    bool Point(const pugi::xml_node& pt, bool& hasPlace, double& lat, double& lon) {
        std::optional<double> la = Number(pt.attribute("lat").value()), lo = Number(pt.attribute("lon").value());
        hasPlace = la && lo;
        // A point lacking lat or lon, or with either unparseable, is skipped rather than refused.
        if (!hasPlace) return true;  // no place: not a point
        lat = *la;
        lon = *lo;
        if (!InRange(lat, lon)) {
            error = OutOfRange(file.points.size() + 1, lat, lon);
            return false;
        }
        return true;
    }

    bool GpxPoint(const pugi::xml_node& pt, bool named) {
        bool has = false;
        double lat = 0, lon = 0;
        if (!Point(pt, has, lat, lon)) return false;
        if (!has) return true;
        std::optional<double> time;
        if (pugi::xml_node t = Child(pt, "time")) time = ParseXmlTime(t.text().get());
        if (!Add(lat, lon, Number(Child(pt, "ele").text().get()), time)) return false;
        std::string name = Child(pt, "name").text().get();
        // Only route points pass named. The vertex is the index just added, so Route places the
        // name at that point's distance rather than by projection.
        if (named && !name.empty()) file.places.push_back({name, lat, lon, file.points.size() - 1});
        return true;
    }

    bool Gpx(const pugi::xml_node& gpx) {
        for (pugi::xml_node trk = gpx.first_child(); trk; trk = trk.next_sibling()) {
            if (trk.type() != pugi::node_element || Local(trk) != "trk") continue;
            // The first non-empty track name wins.
            if (file.name.empty()) file.name = Child(trk, "name").text().get();
            for (pugi::xml_node seg = trk.first_child(); seg; seg = seg.next_sibling()) {
                if (seg.type() != pugi::node_element || Local(seg) != "trkseg") continue;
                // Points of every segment of every track join into one line, with no break between
                // segments.
                for (pugi::xml_node pt = seg.first_child(); pt; pt = pt.next_sibling())
                    if (pt.type() == pugi::node_element && Local(pt) == "trkpt" && !GpxPoint(pt, false)) return false;
            }
        }
        // A file with tracks follows them; one with only routes follows those, their points named as they are.
        if (file.points.empty()) {
            for (pugi::xml_node rte = gpx.first_child(); rte; rte = rte.next_sibling()) {
                if (rte.type() != pugi::node_element || Local(rte) != "rte") continue;
                if (file.name.empty()) file.name = Child(rte, "name").text().get();
                for (pugi::xml_node pt = rte.first_child(); pt; pt = pt.next_sibling())
                    if (pt.type() == pugi::node_element && Local(pt) == "rtept" && !GpxPoint(pt, true)) return false;
            }
        }
        // Waypoints carry no vertex and are placed later by projection. An out-of-range waypoint
        // refuses the file, while an unnamed or unplaced one is dropped.
        for (pugi::xml_node wpt = gpx.first_child(); wpt; wpt = wpt.next_sibling()) {
            if (wpt.type() != pugi::node_element || Local(wpt) != "wpt") continue;
            bool has = false;
            double lat = 0, lon = 0;
            if (!Point(wpt, has, lat, lon)) return false;
            std::string name = Child(wpt, "name").text().get();
            if (has && !name.empty()) file.places.push_back({name, lat, lon, std::nullopt});
        }
        // A missing metadata element gives pugixml's empty node, whose child text is empty, so the
        // name stays empty.
        if (file.name.empty()) file.name = Child(Child(gpx, "metadata"), "name").text().get();
        return true;
    }

    // "lon,lat[,alt]" tuples apart by blanks (a LineString), or one "lon lat [alt]" (a gx:coord).
    bool Tuple(std::string_view tuple, char separator, std::optional<double> time) {
        // "12.5,45.1,300" gives c1 = 4 and c2 = 9: lon "12.5", lat "45.1", ele "300". A token
        // without the separator is ignored.
        size_t c1 = tuple.find(separator);
        if (c1 == std::string_view::npos) return true;
        size_t c2 = tuple.find(separator, c1 + 1);
        std::optional<double> lon = ParseDecimal(tuple.substr(0, c1));
        std::optional<double> lat =
            ParseDecimal(tuple.substr(c1 + 1, c2 == std::string_view::npos ? std::string_view::npos : c2 - c1 - 1));
        // An unreadable coordinate skips the tuple rather than refusing the file. An unreadable
        // elevation just leaves the elevation empty.
        if (!lat || !lon) return true;
        std::optional<double> ele;
        if (c2 != std::string_view::npos) ele = ParseDecimal(tuple.substr(c2 + 1));
        return Add(*lat, *lon, ele, time);
    }

    bool Coordinates(std::string_view all) {
        return ForEachWord(all, [&](std::string_view tuple) { return Tuple(tuple, ',', std::nullopt); });
    }

    bool GxTrack(const pugi::xml_node& track) {
        // Times are gathered first and matched to coords by position, the i-th coord taking the
        // i-th when. Extra coords get no time, and an unreadable when keeps its slot as empty.
        std::vector<std::optional<double>> whens;
        for (pugi::xml_node c = track.first_child(); c; c = c.next_sibling())
            if (c.type() == pugi::node_element && Local(c) == "when") whens.push_back(ParseXmlTime(c.text().get()));
        size_t i = 0;
        for (pugi::xml_node c = track.first_child(); c; c = c.next_sibling()) {
            if (c.type() != pugi::node_element || Local(c) != "coord") continue;
            std::string_view text = c.text().get();
            // The text is trimmed because the separator is a blank: a leading space would leave an
            // empty longitude and drop the point.
            size_t begin = text.find_first_not_of(" \t\r\n");
            // A blank coord is skipped without using up a when.
            if (begin == std::string_view::npos) continue;
            text = text.substr(begin, text.find_last_not_of(" \t\r\n") + 1 - begin);
            if (!Tuple(text, ' ', i < whens.size() ? whens[i] : std::nullopt)) return false;
            ++i;
        }
        return true;
    }

    bool Kml(pugi::xml_node kml) {
        // The Document's name becomes the route's name; without a Document it stays empty.
        if (pugi::xml_node document = Child(kml, "Document")) file.name = Child(document, "name").text().get();
        struct Walker : pugi::xml_tree_walker {
            Reader& r;
            bool ok = true;
            explicit Walker(Reader& reader) : r(reader) {}
            // traverse visits every descendant in document order and stops when this returns
            // false. ok carries that failure back to Kml.
            bool for_each(pugi::xml_node& node) override {
                if (node.type() != pugi::node_element) return true;
                std::string_view name = Local(node);
                // Each LineString and gx:Track, in document order, appends to the same point list.
                // The gx: prefix is matched on the raw name, not resolved.
                if (name == "coordinates" && Local(node.parent()) == "LineString") ok = r.Coordinates(node.text().get());
                else if (name == "Track" && std::string_view(node.name()).starts_with("gx:")) ok = r.GxTrack(node);
                else if (name == "Point" && Local(node.parent()) == "Placemark") ok = r.Place(node);
                return ok;
            }
        } walker(*this);
        kml.traverse(walker);
        return walker.ok;
    }

    // The name comes from the enclosing Placemark. A Point with no name or unreadable coordinates
    // is skipped, so this step never refuses the file.
    bool Place(pugi::xml_node point) {
        std::string name = Child(point.parent(), "name").text().get();
        if (name.empty()) return true;
        std::optional<DrivePoint> p = ParsePointCoordinates(Child(point, "coordinates").text().get());
        if (!p) return true;
        file.places.push_back({name, p->latitude, p->longitude, std::nullopt});
        return true;
    }
};

}  // namespace

RouteRead ReadRouteFile(std::string_view bytes) {
    // kRouteMostBytes is 64 << 20 bytes, which the message gives as 64.
    if (bytes.size() > kRouteMostBytes) return Refused(text::Fill(text::kRouteTooLarge, "64"));
    // Checked on the raw bytes before parsing.
    if (DeclaresEntities(bytes)) return Refused(text::kRouteEntities);
    pugi::xml_document doc;
    pugi::xml_parse_result result = doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default);
    if (!result) {
        char where[160];
        // Reports pugixml's description and the byte offset where parsing stopped.
        std::snprintf(where, sizeof where, "%s, byte %lld", result.description(), static_cast<long long>(result.offset));
        return Refused(text::Fill(text::kRouteNotXml, where));
    }
    if (DeeperThan(doc, kMostXmlDepth)) return Refused(text::Fill(text::kRouteTooDeep, std::to_string(kMostXmlDepth)));
    pugi::xml_node root = doc.document_element();
    Reader r;
    // A document without a root element gives an empty kind and is refused below.
    std::string_view kind = root ? Local(root) : std::string_view();
    if (kind == "gpx") {
        if (!r.Gpx(root)) return Refused(r.error);
    } else if (kind == "kml") {
        if (!r.Kml(root)) return Refused(r.error);
    } else {
        return Refused(text::kRouteNotGpxKml);
    }
    // At least two points are required, since Route measures n - 1 segments.
    if (r.file.points.empty()) return Refused(text::kRouteNoTrack);
    if (r.file.points.size() == 1) return Refused(text::kRouteOnePoint);
    return {std::move(r.file), {}};
}

}  // namespace qv
