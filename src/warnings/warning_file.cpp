/*
 * Turns the bytes of a driver's warning file into warning points, plus a list of reasons for
 * whatever was left out. ReadWarningFile checks the size, drops a UTF-8 mark and converts any
 * non-UTF-8 text from GBK. It then hands the text to ReadXml when it opens with '<', and to
 * ReadText otherwise. Both readers fill the same WarningFileRead through one Problems collector
 * and keep a line or place number beside each point. Both finish with PairSections, which joins
 * section entrances to their exits. Problems is closed once, last, so its count of unshown
 * problems follows every other message.
 */
#include "warnings/warning_file.h"

#include <pugixml.hpp>

#include <cmath>
#include <cstdio>

#include "base/messages.h"
#include "base/number_text.h"
#include "base/text_codec.h"
#include "base/unicode_text.h"
#include "track/drive_reader.h"
#include "track/xml_nodes.h"

namespace qv {
namespace {

constexpr size_t kMostLineBytes = 1024;

// Keeps the first kWarningProblemsShown reasons and only counts the rest; Close adds one line with
// that count, so the list holds at most one more than the cap.
struct Problems {
    WarningFileRead& read;
    size_t more = 0;
    void Add(std::string why) {
        if (read.problems.size() < kWarningProblemsShown) read.problems.push_back(std::move(why));
        else ++more;
    }
    void Close() {
        if (more) read.problems.push_back(text::Fill(text::kWarnMoreProblems, std::to_string(more)));
    }
};

// Strips spaces, tabs, carriage returns and double quotes from both ends, so a field written as
// 116.3 in quotes becomes 116.3; a field of nothing but these gives an empty view.
std::string_view Trim(std::string_view s) {
    size_t b = s.find_first_not_of(" \t\r\"");
    if (b == std::string_view::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r\"") + 1 - b);
}

bool InRange(double lat, double lon) {
    // A NAN from a missing or unreadable coordinate fails isfinite, so such a place is refused
    // here just like one off the globe.
    return std::isfinite(lat) && std::isfinite(lon) && std::fabs(lat) <= 90 && std::fabs(lon) <= 180;
}

// An average-speed section is an entrance line followed at once by its exit line; one without its pair is
// named and left out rather than warned of as something it is not.
void PairSections(std::vector<WarningPoint>& points, const std::vector<size_t>& lines, Problems& problems) {
    // Rebuilt as a new list because dropping a lone section shifts every later index; lines must
    // run parallel to points, one number per point.
    std::vector<WarningPoint> kept;
    kept.reserve(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        if (points[i].kind != WarningKind::section) {
            kept.push_back(points[i]);
            continue;
        }
        if (i + 1 < points.size() && points[i + 1].kind == WarningKind::section) {
            WarningPoint entrance = points[i], exit = points[i + 1];
            // The exit goes in right after the entrance, so its index is the kept size plus one:
            // with three points kept, the entrance lands at 3 and records exit 4.
            entrance.exit = static_cast<int32_t>(kept.size() + 1);
            exit.isExit = true;
            // The exit carries the entrance's limit so either end of the section has it.
            exit.limitKmh = entrance.limitKmh;
            kept.push_back(entrance);
            kept.push_back(exit);
            ++i;
            continue;
        }
        // Reached only for a section whose next point is not a section; it is named by its line
        // and dropped.
        problems.Add(text::Fill(text::kWarnNoExit, std::to_string(lines[i])));
    }
    points = std::move(kept);
}

void ReadText(std::string_view all, WarningFileRead& read, Problems& problems) {
    std::vector<size_t> lines;
    size_t number = 0, at = 0;
    bool anyRead = false;
    while (at < all.size()) {
        size_t end = all.find('\n', at);
        if (end == std::string_view::npos) end = all.size();
        std::string_view line = Trim(all.substr(at, end - at));
        // Every line counts, blank and comment lines too, so a message's number matches the file's
        // line; a final newline ends the loop without an extra empty line.
        at = end + 1;
        ++number;
        if (line.empty() || line.starts_with('#') || line.starts_with("//")) continue;
        // Measured after trimming; a long line is only reported, and it does not use up the one
        // header allowed.
        if (line.size() > kMostLineBytes) {
            problems.Add(text::Fill(text::kWarnLineTooLong, std::to_string(number)));
            continue;
        }
        std::vector<std::string_view> fields;
        // Each comma starts a field, so "a,,b" gives three fields and a trailing comma an empty
        // last one.
        for (size_t f = 0;;) {
            size_t comma = line.find(',', f);
            fields.push_back(Trim(line.substr(f, comma == std::string_view::npos ? std::string_view::npos : comma - f)));
            if (comma == std::string_view::npos) break;
            f = comma + 1;
        }
        bool allNumbers = true;
        for (std::string_view f : fields) allNumbers = allNumbers && ParseDecimal(f).has_value();
        // A header names its columns: the first line that is not numbers, before any point.
        if (!allNumbers && !anyRead) {
            // Only one header is skipped: once anyRead is set, a later line of words fails the
            // column or number checks below.
            anyRead = true;
            continue;
        }
        // Set even for a numeric line that is then refused, so no header may follow it.
        anyRead = true;
        if (fields.size() == 7) fields.erase(fields.begin());  // the index column some tools write first
        if (fields.size() != 6) {
            problems.Add(text::Fill(text::kWarnColumns, std::to_string(number)));
            continue;
        }
        // The names that problem messages give the six fields, in field order.
        static constexpr const char* kColumns[] = {"经度", "纬度", "类型", "限速", "方向类型", "方向"};
        double v[6];
        bool ok = true;
        for (size_t i = 0; i < 6 && ok; ++i) {
            std::optional<double> n = ParseDecimal(fields[i]);
            if (!n) {
                problems.Add(text::Fill(text::kWarnNotNumber, std::to_string(number), kColumns[i]));
                ok = false;
            } else {
                v[i] = *n;
            }
        }
        if (!ok) continue;
        // Only the first column out of range is named. TYPE must be a whole number from 1 to 6 and
        // the direction type one from 0 to 2, so the casts below always land on an enumerator.
        const char* bad = std::fabs(v[0]) > 180                                ? kColumns[0]
                          : std::fabs(v[1]) > 90                                ? kColumns[1]
                          : v[2] < 1 || v[2] > 6 || v[2] != std::floor(v[2])    ? kColumns[2]
                          : v[3] < 0 || v[3] > 300                              ? kColumns[3]
                          : v[4] < 0 || v[4] > 2 || v[4] != std::floor(v[4])    ? kColumns[4]
                          : v[5] < 0 || v[5] > 360                              ? kColumns[5]
                                                                                : nullptr;
        if (bad) {
            problems.Add(text::Fill(text::kWarnOutOfRange, std::to_string(number), bad));
            continue;
        }
        WarningPoint p;
        p.lon = v[0];
        p.lat = v[1];
        // TYPE 1 to 6 maps onto the enum's first six values, camera through crossing; hazard and
        // notice come only from waypoint words.
        p.kind = static_cast<WarningKind>(static_cast<int>(v[2]));
        // Rounded to the nearest km/h: 59.6 becomes 60.
        p.limitKmh = static_cast<int>(std::lround(v[3]));
        p.way = static_cast<WatchedWay>(static_cast<int>(v[4]));
        // Folds 360 onto 0, the same course.
        p.direction = std::fmod(v[5], 360);
        read.points.push_back(p);
        lines.push_back(number);
    }
    PairSections(read.points, lines, problems);
}

struct XmlReader {
    WarningFileRead& read;
    Problems& problems;
    std::vector<size_t> numbers;
    size_t seen = 0;

    void Add(double lat, double lon, std::string_view name, std::string_view type) {
        // Counts every waypoint or placemark met, refused ones included, so a message's number is
        // the place's position in the file.
        ++seen;
        if (!InRange(lat, lon)) {
            problems.Add(text::Fill(text::kWarnPlaceOutOfRange, std::to_string(seen)));
            return;
        }
        WarningPoint p;
        p.lat = lat;
        p.lon = lon;
        // The type text decides the kind, and the name is read only when the type gives nothing
        // beyond notice; for the limit the name is read first and the type only when the name has
        // none.
        p.kind = KindOfWords(type);
        if (p.kind == WarningKind::notice) p.kind = KindOfWords(name);
        p.limitKmh = LimitInWords(name);
        if (!p.limitKmh) p.limitKmh = LimitInWords(type);
        read.points.push_back(p);
        numbers.push_back(seen);
    }

    void Gpx(const pugi::xml_node& gpx) {
        // Only direct children of the root are looked at, matched by local name.
        for (pugi::xml_node wpt = gpx.first_child(); wpt; wpt = wpt.next_sibling()) {
            if (wpt.type() != pugi::node_element || LocalName(wpt) != "wpt") continue;
            std::optional<double> lat = ParseDecimal(wpt.attribute("lat").value()),
                                  lon = ParseDecimal(wpt.attribute("lon").value());
            // A missing or unparsable lat or lon becomes NAN, which Add refuses with a message
            // instead of dropping it silently.
            Add(lat.value_or(NAN), lon.value_or(NAN), ChildNamed(wpt, "name").text().get(),
                ChildNamed(wpt, "type").text().get());
        }
    }

    // Walks the whole tree, since placemarks may sit in folders at any depth; only a Point
    // directly under a Placemark counts, and the placemark's description stands in for a GPX type.
    void Kml(pugi::xml_node kml) {
        struct Walker : pugi::xml_tree_walker {
            XmlReader& r;
            explicit Walker(XmlReader& reader) : r(reader) {}
            bool for_each(pugi::xml_node& node) override {
                if (node.type() != pugi::node_element || LocalName(node) != "Point" ||
                    LocalName(node.parent()) != "Placemark")
                    return true;
                std::optional<DrivePoint> p = ParsePointCoordinates(ChildNamed(node, "coordinates").text().get());
                pugi::xml_node mark = node.parent();
                r.Add(p ? p->latitude : NAN, p ? p->longitude : NAN, ChildNamed(mark, "name").text().get(),
                      ChildNamed(mark, "description").text().get());
                return true;
            }
        } walker(*this);
        kml.traverse(walker);
    }
};

void ReadXml(std::string_view bytes, WarningFileRead& read, Problems& problems) {
    // Checked on the raw bytes before parsing, so a document that declares entities is refused
    // without being expanded.
    if (DeclaresEntities(bytes)) return problems.Add(text::kWarnEntities);
    pugi::xml_document doc;
    // UTF-8 is forced because ReadWarningFile has already converted GBK text, whatever the
    // declaration still says.
    pugi::xml_parse_result result = doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!result) {
        char where[160];
        std::snprintf(where, sizeof where, "%s, byte %lld", result.description(), static_cast<long long>(result.offset));
        return problems.Add(text::Fill(text::kWarnNotXml, where));
    }
    // Checked before either reader walks the tree, so neither ever meets one deeper than
    // kMostXmlDepth.
    if (DeeperThan(doc, kMostXmlDepth)) return problems.Add(text::Fill(text::kWarnTooDeep, std::to_string(kMostXmlDepth)));
    pugi::xml_node root = doc.document_element();
    std::string_view kind = root ? LocalName(root) : std::string_view();
    XmlReader r{read, problems, {}};
    if (kind == "gpx") r.Gpx(root);
    else if (kind == "kml") r.Kml(root);
    else return problems.Add(text::kWarnNotGpxKml);
    PairSections(read.points, r.numbers, problems);
}

}  // namespace

WarningKind KindOfWords(std::string_view w) {
    auto has = [&](std::string_view part) { return w.find(part) != std::string_view::npos; };
    // Tests run in order and the first match wins: a text with the section word is a section
    // whatever else it holds, and one with both the mobile and the camera word is mobile.
    if (has("区间")) return WarningKind::section;
    if (has("闯红灯")) return has("测速") ? WarningKind::cameraLight : WarningKind::redLight;
    if (has("流动")) return WarningKind::mobile;
    if (has("测速") || has("电子眼")) return WarningKind::camera;
    if (has("道口")) return WarningKind::crossing;
    if (has("危险")) return WarningKind::hazard;
    return WarningKind::notice;
}

int LimitInWords(std::string_view w) {
    for (size_t i = 0; i < w.size();) {
        if (w[i] < '0' || w[i] > '9') {
            ++i;
            continue;
        }
        size_t j = i;
        int n = 0;
        while (j < w.size() && w[j] >= '0' && w[j] <= '9' && n < 10000) n = n * 10 + (w[j++] - '0');
        if (n >= 5 && n <= 200) return n;
        i = j;
    }
    return 0;
}

std::string_view KindName(WarningKind kind) {
    switch (kind) {
        case WarningKind::camera: return text::kKindCamera;
        case WarningKind::cameraLight: return text::kKindCameraLight;
        case WarningKind::redLight: return text::kKindRedLight;
        case WarningKind::section: return text::kKindSection;
        case WarningKind::mobile: return text::kKindMobile;
        case WarningKind::crossing: return text::kKindCrossing;
        case WarningKind::hazard: return text::kKindHazard;
        // Notice falls through to the shared return after the switch, as does any value outside
        // the enum.
        case WarningKind::notice: break;
    }
    return text::kKindNotice;
}

std::string_view KindWord(WarningKind kind) {
    switch (kind) {
        case WarningKind::camera: return "camera";
        case WarningKind::cameraLight: return "cameraLight";
        case WarningKind::redLight: return "redLight";
        case WarningKind::section: return "section";
        case WarningKind::mobile: return "mobile";
        case WarningKind::crossing: return "crossing";
        case WarningKind::hazard: return "hazard";
        case WarningKind::notice: break;
    }
    return "notice";
}

WarningFileRead ReadWarningFile(std::string_view bytes) {
    WarningFileRead read;
    Problems problems{read};
    if (bytes.size() > kWarningFileMostBytes) {
        // Refused before any other work; the message gives the cap in MiB, 32 for 32u << 20.
        problems.Add(text::Fill(text::kWarnTooLarge, std::to_string(kWarningFileMostBytes >> 20)));
        return read;
    }
    // The UTF-8 byte-order mark is dropped so that the '<' test and the first field see the text
    // itself.
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    // Chinese tools write GBK; anything that is not UTF-8 is taken as GBK (a GPX's declaration says so too).
    std::string converted;
    if (!IsUtf8(bytes)) {
        // converted is declared outside the if because bytes views it from here on.
        converted = GbkToUtf8(bytes);
        bytes = converted;
    }
    size_t first = bytes.find_first_not_of(" \t\r\n");
    // Leading whitespace is skipped before looking for '<'; anything else, an empty file included,
    // is read as text.
    if (first != std::string_view::npos && bytes[first] == '<') ReadXml(bytes, read, problems);
    else ReadText(bytes, read, problems);
    // Only when nothing at all came of the file, so an empty or all-comment file still gets a
    // reason.
    if (read.points.empty() && read.problems.empty()) problems.Add(text::kWarnNoPoints);
    problems.Close();
    return read;
}

}  // namespace qv
