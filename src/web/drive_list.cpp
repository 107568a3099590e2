/*
 * Lists recorded drives from the track folders and serves each drive's points and files by an id
 * valid for this run. Scan groups the folders' files by lowercased stem, takes each group's GPX
 * (else its KML) as the drive, and summarises it, reusing a kept summary while the file's size and
 * time stay the same. ListJson rebuilds listed_, and PointsJson and FileOf look ids up only there,
 * so they find nothing until a list has been made. mutex_ guards the maps, the kept points and
 * reads_, while readMutex_ lets only one drive's points be read at a time.
 */
#include "web/drive_list.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "base/messages.h"

namespace qv {
namespace {

using Json = nlohmann::ordered_json;

// Hands each call straight to the file_io functions of the same purpose.
class SystemDisk final : public DriveDisk {
public:
    std::vector<FolderFile> List(const std::string& folder) const override { return ListFolderFiles(folder); }
    std::optional<std::string> Read(const std::string& path, uint64_t most) const override {
        return ReadWholeFile(path, most);
    }
    std::optional<FolderFile> Stat(const std::string& path) const override { return StatFile(path); }
    bool Stream(const std::string& path, uint64_t most,
                const std::function<bool(std::string_view)>& sink) const override {
        return StreamFile(path, most, sink);
    }
};

// Only ASCII A–Z are lowered; other bytes stay as they are, so non-ASCII names still compare by
// case.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// "track_20261214_081500" of "Track_20261214_081500.gpx", and ".gpx".
std::pair<std::string, std::string> StemAndExtension(const std::string& name) {
    // The last dot splits the name: "a.b.GPX" gives "a.b" and ".gpx"; a name with no dot has an
    // empty extension.
    size_t dot = name.rfind('.');
    if (dot == std::string::npos) return {Lower(name), ""};
    return {Lower(name.substr(0, dot)), Lower(name.substr(dot))};
}

// Quorvane's own track names: a KML or raw log of another name is not taken for a drive.
bool OurTrackName(const std::string& stem) { return stem.starts_with("track_"); }

// The local start a track's name gives ("Track_20261214_081500"), as seconds since 1970 in UTC by `timeZone`.
std::optional<double> StartFromName(const std::string& stem, int32_t timeZone) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, used = 0;
    // %n is not counted in sscanf's result, so 6 fields must be read, and used must be 21, the
    // length of "track_" plus 8 digits, "_" and 6 digits; characters after those 21 are not
    // checked.
    if (std::sscanf(stem.c_str(), "track_%4d%2d%2d_%2d%2d%2d%n", &y, &mo, &d, &h, &mi, &s, &used) != 6 || used != 21)
        return std::nullopt;
    char iso[40];
    // The local digits are written with a Z so ParseXmlTime reads them as UTC; an invalid date or
    // time it rejects leaves no start.
    std::snprintf(iso, sizeof iso, "%04d-%02d-%02dT%02d:%02d:%02dZ", y, mo, d, h, mi, s);
    std::optional<double> local = ParseXmlTime(iso);
    if (!local) return std::nullopt;
    // With timeZone 8, a name reading 08:15:00 gives 00:15:00 UTC that day.
    return *local - timeZone * 3600.0;
}

Json Rounded(const std::optional<double>& v, double scale) {
    std::optional<double> r = RoundedFigure(v, scale);
    // An absent figure becomes a JSON null rather than a number.
    return r ? Json(*r) : Json(nullptr);
}

// A number as the points' columns give it: fixed decimals, the fewest that hold them.
void Column(std::string& out, double v, int decimals) {
    char text[64];
    // Fixed notation with exactly `decimals` places; if it does not fit in 64 characters, null is
    // written instead.
    auto [end, ec] = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, decimals);
    if (ec != std::errc()) {
        out += "null";
        return;
    }
    char* last = end;
    // There is a '.' whenever decimals > 0, so the zero-stripping loop stops there at the latest:
    // 12.3400000 with 7 decimals becomes "12.34", and 5.000 becomes "5".
    if (decimals > 0) {
        while (last[-1] == '0') --last;
        if (last[-1] == '.') --last;
    }
    // A small negative such as -0.0004 at 3 decimals strips to "-0", which is written as "0".
    if (last - text == 2 && text[0] == '-' && text[1] == '0') {
        out += '0';
        return;
    }
    out.append(text, static_cast<size_t>(last - text));
}

void Column(std::string& out, const std::optional<double>& v, int decimals) {
    // NaN and infinities cannot be JSON numbers, so they are written as null.
    if (v && std::isfinite(*v)) Column(out, *v, decimals);
    else out += "null";
}

}  // namespace

DriveDisk& SystemDriveDisk() {
    // One instance, made on the first call and shared by every DriveList that takes the default.
    static SystemDisk disk;
    return disk;
}

void DriveList::SetSkipped(std::string path) {
    std::lock_guard lock(mutex_);
    // Lowered so that Scan's comparison against each lowered path ignores ASCII case.
    skipped_ = Lower(std::move(path));
}

std::string DriveList::IdFor(const std::string& path) {
    auto [at, added] = ids_.try_emplace(path);
    // The first new path gets "d1", the next "d2"; a path keeps its id for the object's life, and
    // ids_ never shrinks, so a vanished drive's number is not reused.
    if (added) at->second = "d" + std::to_string(ids_.size());
    return at->second;
}

DriveSummary DriveList::Summarise(const FolderFile& file) {
    auto kept = kept_.find(file.path);
    // Both size and modified time must match for the kept summary to be reused; any change reads
    // the file again.
    if (kept != kept_.end() && kept->second.size == file.size && kept->second.modified == file.modified)
        return kept->second.summary;
    DriveSummary s;
    s.kml = StemAndExtension(file.name).second == ".kml";
    std::optional<std::string> bytes;
    // The limit in whole MiB: 512 << 20 bytes gives "512".
    const std::string tooLarge = text::Fill(text::kDriveTooLarge, std::to_string(mostBytes_ >> 20));
    // A file the listing already shows as too large is never read. When a read fails, the file is
    // checked again: if it has grown past the limit since listing, it is too large, otherwise it
    // cannot be opened; if the check fails too, the listed size decides.
    if (file.size > mostBytes_) s.error = tooLarge;
    else if (!(bytes = disk_.Read(file.path, mostBytes_)))
        s.error = disk_.Stat(file.path).value_or(file).size > mostBytes_ ? tooLarge : text::kDriveCannotOpen;
    if (bytes) {
        // Counts only real reads, not summaries taken from kept_.
        ++reads_;
        DriveRead read = s.kml ? ReadKmlDrive(*bytes) : ReadGpxDrive(*bytes);
        if (!read.track) {
            s.error = read.error;
        } else {
            const DriveFigures& f = read.track->figures;
            s.points = f.points();
            s.segments = f.segments();
            s.distanceM = f.distanceM();
            s.movingS = f.movingS();
            s.topKmh = f.topKmh();
            s.averageKmh = f.averageKmh();
            s.start = f.start();
            s.end = f.end();
        }
    }
    // A file that could not be opened (another program writing it) is tried again next time.
    if (bytes || !s.error.empty()) kept_[file.path] = {file.size, file.modified, s};
    return s;
}

std::vector<DriveList::Drive> DriveList::Scan() {
    // By name across the folders: a track whose GPX went elsewhere (its folder full) is still one drive.
    struct Group {
        // A group's first GPX and first KML, and every file of the group in listing order.
        std::optional<FolderFile> gpx, kml;
        std::vector<FolderFile> files;
    };
    std::map<std::string, Group> groups;
    for (const DriveFolder& folder : folders_) {
        if (folder.path.empty()) continue;
        for (const FolderFile& f : disk_.List(folder.path)) {
            auto [stem, extension] = StemAndExtension(f.name);
            if (Lower(f.path) == skipped_) continue;
            // Extensions are lowered, so ".GPX" counts. A GPX needs the track_ name only in an
            // ownNamesOnly folder, but KML and NMEA files need it in every folder.
            bool gpx = extension == ".gpx" && (!folder.ownNamesOnly || OurTrackName(stem));
            bool ours = OurTrackName(stem) && (extension == ".kml" || extension == ".nmea");
            if (!gpx && !ours) continue;
            // Two GPX of one name in two folders are two drives.
            std::string key = stem;
            // count() is checked first so that no empty group is made. A second GPX of the same
            // stem gets its own key, stem plus newline plus path, while later KML and raw logs of
            // that stem stay with the first group.
            if (gpx && groups.count(key) && groups[key].gpx) key += "\n" + f.path;
            Group& g = groups[key];
            if (gpx && !g.gpx) g.gpx = f;
            else if (extension == ".kml" && !g.kml) g.kml = f;
            g.files.push_back(f);
        }
    }
    std::vector<Drive> drives;
    for (auto& [stem, g] : groups) {
        if (!g.gpx && !g.kml) continue;  // a raw log alone
        Drive d;
        // The GPX when the group has one, else its KML; every other file of the group becomes one
        // of the drive's others.
        d.file = g.gpx ? *g.gpx : *g.kml;
        for (const FolderFile& f : g.files)
            if (f.path != d.file.path) d.others.push_back(f);
        d.id = IdFor(d.file.path);
        d.summary = Summarise(d.file);
        // Only a KML whose reader gave no start falls back to the time in its name; a GPX without
        // one stays unknown.
        if (d.summary.kml && !d.summary.start)
            d.summary.start = StartFromName(StemAndExtension(d.file.name).first, timeZone_);
        drives.push_back(std::move(d));
    }
    // Newest first; those whose start is not known last, by name.
    std::sort(drives.begin(), drives.end(), [](const Drive& a, const Drive& b) {
        // Drives with a known start come first, the later start before the earlier; drives with
        // equal or unknown starts follow by file name, descending.
        if (a.summary.start.has_value() != b.summary.start.has_value()) return a.summary.start.has_value();
        if (a.summary.start && *a.summary.start != *b.summary.start) return *a.summary.start > *b.summary.start;
        return a.file.name > b.file.name;
    });
    return drives;
}

std::string DriveList::ListJson() {
    std::lock_guard lock(mutex_);
    Json list = Json::array();
    std::vector<Drive> drives = Scan();
    // Replaced whole on every list: a drive gone from the folders can no longer be found by its
    // old id.
    listed_.clear();
    for (const Drive& d : drives) listed_[d.id] = d;
    for (const Drive& d : drives) {
        const DriveSummary& s = d.summary;
        Json files = Json::array({d.file.name});
        for (const FolderFile& f : d.others) files.push_back(f.name);
        Json entry = {{"id", d.id}, {"name", d.file.name}, {"kind", s.kml ? "kml" : "gpx"}, {"files", files}};
        if (!s.error.empty()) {
            entry["error"] = s.error;
        } else {
            // Given only when both start and end are known; otherwise durationS is null.
            auto duration = s.start && s.end ? std::optional<double>(*s.end - *s.start) : std::nullopt;
            entry["start"] = s.start ? Json(XmlTimeText(*s.start)) : Json(nullptr);
            entry["durationS"] = Rounded(duration, 1000);
            entry["distanceM"] = Rounded(s.distanceM, 10);
            entry["movingS"] = Rounded(s.movingS, 1000);
            entry["averageKmh"] = Rounded(s.averageKmh, 100);
            entry["topKmh"] = Rounded(s.topKmh, 1000);
            entry["points"] = s.points;
            entry["segments"] = s.segments;
        }
        list.push_back(std::move(entry));
    }
    Json all = {{"timeZone", timeZone_.load()}, {"drives", std::move(list)}};
    // Compact output; invalid UTF-8 in a file name is replaced, where the default would throw.
    return all.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// As the last list gave it: a drive is asked for by an id the page was given there, and the folders are not
// listed again for it.
std::optional<DriveList::Drive> DriveList::Find(const std::string& id) {
    // The caller must hold mutex_, as both callers do.
    auto d = listed_.find(id);
    if (d == listed_.end()) return std::nullopt;
    return d->second;
}

std::shared_ptr<const std::string> DriveList::KeptPointsOf(const FolderFile& now) {
    std::lock_guard lock(mutex_);
    for (const KeptPoints& k : points_)
        if (k.path == now.path && k.size == now.size && k.modified == now.modified) return k.json;
    return nullptr;
}

std::shared_ptr<const std::string> DriveList::PointsJson(const std::string& id) {
    std::optional<Drive> d;
    {
        std::lock_guard lock(mutex_);
        d = Find(id);
    }
    if (!d) return nullptr;
    // One at a time, outside the list's lock: a long drive does not hold up the list, and a second request for
    // it finds it kept once the first is done.
    std::lock_guard reading(readMutex_);
    // The file is checked again because it may have changed since the list; a file now over the
    // limit, or gone, gives nothing.
    std::optional<FolderFile> now = disk_.Stat(d->file.path);
    if (!now || now->size > mostBytes_) return nullptr;
    // Checked only after taking readMutex_, so a request that waited behind another for the same
    // file gets that request's kept answer.
    if (std::shared_ptr<const std::string> kept = KeptPointsOf(*now)) return kept;
    std::optional<std::string> bytes = disk_.Read(d->file.path, mostBytes_);
    if (!bytes) return nullptr;
    bool kml = StemAndExtension(d->file.name).second == ".kml";
    DriveRead read = kml ? ReadKmlDrive(*bytes) : ReadGpxDrive(*bytes);
    // The raw bytes are dropped before the output is built, so the two are not held at once.
    bytes.reset();
    if (!read.track) return nullptr;
    const std::vector<DrivePoint>& points = read.track->points;
    std::optional<double> start = read.track->figures.start();
    // Column by column, as short as the numbers allow: a 10-hour drive at 10 Hz is 360,000 points.
    std::string out;
    out.reserve(points.size() * 56 + 256);
    Json head = {{"id", id}, {"name", d->file.name}, {"start", start ? Json(XmlTimeText(*start)) : Json(nullptr)}};
    out += head.dump(-1, ' ', false, Json::error_handler_t::replace);
    // The head's closing brace is removed so the columns join the same object; the final "]}"
    // closes it again.
    out.pop_back();  // the closing brace: the columns follow
    // Writes ,"name":[v1,v2,…] with every point's value in the column's decimals.
    auto column = [&](const char* name, auto value, int decimals) {
        out += ",\"";
        out += name;
        out += "\":[";
        for (size_t i = 0; i < points.size(); ++i) {
            if (i) out += ',';
            Column(out, value(points[i]), decimals);
        }
        out += ']';
    };
    // Seconds from the first time; the seconds of a point without a time are null.
    column("t", [&](const DrivePoint& p) { return p.time && start ? std::optional<double>(*p.time - *start) : std::nullopt; }, 3);
    column("lat", [](const DrivePoint& p) { return std::optional<double>(p.latitude); }, 7);
    column("lon", [](const DrivePoint& p) { return std::optional<double>(p.longitude); }, 7);
    column("ele", [](const DrivePoint& p) { return p.elevation; }, 1);
    column("speed", [](const DrivePoint& p) { return p.speed; }, 3);
    column("course", [](const DrivePoint& p) { return p.course; }, 1);
    // The places marked on the way, with their seconds from the first time as the points have them.
    Json marks = Json::array();
    for (const DriveMark& m : read.track->marks)
        marks.push_back({{"name", m.name},
                         {"lat", m.latitude},
                         {"lon", m.longitude},
                         {"t", m.time && start ? Json(*m.time - *start) : Json(nullptr)}});
    out += ",\"marks\":" + marks.dump(-1, ' ', false, Json::error_handler_t::replace);
    out += ",\"segments\":[";
    for (size_t i = 0; i < read.track->segmentStarts.size(); ++i) {
        if (i) out += ',';
        out += std::to_string(read.track->segmentStarts[i]);
    }
    out += "]}";
    auto json = std::make_shared<const std::string>(std::move(out));
    // Locked only now: KeptPointsOf takes mutex_ itself, and std::mutex cannot be taken twice by
    // one thread.
    std::lock_guard lock(mutex_);
    points_.push_back({now->path, now->size, now->modified, json});
    // Once more than kPointsKept are held, the oldest, at the front, is dropped.
    if (points_.size() > kPointsKept) points_.erase(points_.begin());
    return json;
}

std::optional<DriveList::File> DriveList::FileOf(const std::string& id, const std::string& name) {
    std::optional<Drive> d;
    {
        std::lock_guard lock(mutex_);
        d = Find(id);
    }
    if (!d) return std::nullopt;
    std::vector<FolderFile> files = d->others;
    files.push_back(d->file);
    for (const FolderFile& f : files) {
        std::string extension = StemAndExtension(f.name).second;
        // The name must match exactly, case included, and only a .gpx or .kml is given; raw logs
        // are never returned. The path returned is always the one the listing found, never built
        // from `name`.
        if (f.name != name || (extension != ".gpx" && extension != ".kml")) continue;
        return File{f.name, f.path};
    }
    return std::nullopt;
}

bool DriveList::Send(const File& file, const std::function<bool(std::string_view)>& sink) const {
    // Streams with the same byte limit as reading; no lock is taken, since only the file's path is
    // used.
    return disk_.Stream(file.path, mostBytes_, sink);
}

}  // namespace qv
