/*
 * Recovery files are written through DiskRecovery, which wraps DurableFile and the file helpers,
 * and read back by ReadRecovery, which keeps the header's start time and each complete coordinate
 * line with the GPX line before it. RecoverTracks, run at start, rebuilds each readable file's KML
 * document and skips the write when AlreadySaved finds a file that already begins with that
 * document's head. Otherwise it saves the track under a free name through SaveTrackSomewhere, then
 * writes the GPX. A recovery file is removed only once both are on disk; one whose header cannot
 * be read is renamed aside instead.
 */
#include "track/track_recovery.h"

#include <cstdio>

#include "base/file_io.h"
#include "track/kml_document.h"
#include "track/track_recorder.h"

namespace qv {
namespace {

// The trailing space is part of the prefix: the start time follows it directly, and sizeof minus
// one is its length without the terminator.
constexpr char kHeaderPrefix[] = "QuorvaneTrack 1 ";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "-121.4737": an optional minus, digits, a point and exactly four decimals.
bool IsDegrees(std::string_view s) {
    // A lone "-" becomes empty and fails at the find below. Example: "121.4737" has its point at 3
    // and size 8, so 8 - 3 = 5 passes; "121.47" gives 3 and fails; ".4737" fails on point 0.
    if (!s.empty() && s.front() == '-') s.remove_prefix(1);
    size_t point = s.find('.');
    if (point == 0 || point == std::string_view::npos || s.size() - point != 5) return false;
    for (size_t i = 0; i < s.size(); ++i)
        if (i != point && !IsDigit(s[i])) return false;
    return true;
}

bool IsWhole(std::string_view s) {
    // The altitude may be negative; "-" alone or an empty field is refused.
    if (!s.empty() && s.front() == '-') s.remove_prefix(1);
    if (s.empty()) return false;
    for (char c : s)
        if (!IsDigit(c)) return false;
    return true;
}

// A line exactly as the recorder writes one: "121.4737,31.2304,12" (without its CR LF).
bool IsCoordinateLine(std::string_view line) {
    // b is searched only when a was found; a third comma lands in the last field, which IsWhole
    // then refuses.
    size_t a = line.find(','), b = a == std::string_view::npos ? a : line.find(',', a + 1);
    if (b == std::string_view::npos) return false;
    return IsDegrees(line.substr(0, a)) && IsDegrees(line.substr(a + 1, b - a - 1)) && IsWhole(line.substr(b + 1));
}

std::optional<LocalDateTime> ParseStart(std::string_view s) {
    // "2026-03-07 09:05:03"
    if (s.size() != 19 || s[4] != '-' || s[7] != '-' || s[10] != ' ' || s[13] != ':' || s[16] != ':') return std::nullopt;
    // Any non-digit makes its field -1, which the range checks below refuse, the year included.
    auto number = [&](size_t at, size_t n) {
        int v = 0;
        for (size_t i = at; i < at + n; ++i) {
            if (!IsDigit(s[i])) return -1;
            v = v * 10 + (s[i] - '0');
        }
        return v;
    };
    LocalDateTime t{number(0, 4), number(5, 2), number(8, 2), number(11, 2), number(14, 2), number(17, 2)};
    // The day is checked only against 31, not against its month; a second of 60 is let through.
    if (t.year < 0 || t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour < 0 || t.hour > 23 ||
        t.minute < 0 || t.minute > 59 || t.second < 0 || t.second > 60)
        return std::nullopt;
    return t;
}

// `path`, or the first "_recovered" name beside it that is free.
// `path` when it is not taken, else the first of stem + tag + ".kml", stem + tag + "_2.kml", … (an empty
// tag starting at "_2") that is not.
template <class Taken>
std::string FirstFreeName(const std::string& path, const std::string& tag, Taken taken) {
    // Example with tag "_recovered": a taken "Track_x.kml" gives "Track_x_recovered.kml", then
    // "Track_x_recovered_2.kml" and so on; once n reaches 10000 the last candidate is returned
    // whether it is free or not.
    if (!taken(path)) return path;
    // Drops the last four characters of any path longer than four, whatever they are.
    std::string stem = path.size() > 4 ? path.substr(0, path.size() - 4) : path;  // without ".kml"
    std::string candidate = tag.empty() ? stem + "_2.kml" : stem + tag + ".kml";
    for (int n = 2; taken(candidate) && n < 10000; ++n) candidate = stem + tag + "_" + std::to_string(n) + ".kml";
    return candidate;
}

std::string FreeName(RecoveryDisk& disk, const std::string& path) {
    return FirstFreeName(path, "_recovered", [&](const std::string& name) { return disk.Exists(name); });
}

// Where a track of that name (or of the names recovery gives beside one) in any place begins with everything
// recovered: saved after all, its recovery file not deleted then (a GPX still to write, or a crash meanwhile).
std::optional<std::string> AlreadySaved(RecoveryDisk& disk, const TrackPlaces& places, const std::string& path,
                                        std::string_view head) {
    // Only the base name is kept, so the same name is looked for in each of the three places, not
    // just the program's folder.
    const std::string name = BaseName(path);
    for (const std::string* folder : {&places.program, &places.local, &places.documents}) {
        if (folder->empty()) continue;
        std::string candidate = *folder + name;
        std::optional<std::string> found;
        // FirstFreeName serves as a walker here: the lambda answers taken to go on to the next
        // name, and free both at the first name missing from the disk and at a match, which ends
        // the walk.
        FirstFreeName(candidate, "_recovered", [&](const std::string& there) {
            if (!disk.Exists(there)) return false;
            std::optional<std::string> saved = disk.ReadUnlessHeld(there);
            // A file that starts with the whole rebuilt head holds every recovered point; one that
            // a running recording holds reads as nothing and is passed over.
            if (saved && saved->compare(0, head.size(), head) == 0) {
                found = there;
                return false;  // no need to look further
            }
            return true;
        });
        if (found) return found;
    }
    return std::nullopt;
}

// The GPX beside a recovered track, else where a track would go; false when it could not be written anywhere.
bool SaveRecoveredGpx(TrackFiles& files, RecoveryDisk& disk, const TrackPlaces& places, const std::string& kml,
                      const RecoveredTrack& track, const RunLog& log) {
    // Any place holding a GPX of that base name counts as written, without its contents being
    // read.
    const std::string beside = TrackSibling(kml, ".gpx");
    for (const std::string* folder : {&places.program, &places.local, &places.documents})
        if (!folder->empty() && disk.Exists(*folder + BaseName(beside))) return true;  // written before
    GpxDocument document;
    document.Begin(TrackName(track.start));
    for (const RecoveredGpxPoint& p : track.gpx) document.AppendPoint(p.point, p.newSegment);
    // Without keepExisting, a GPX of the same name in the local or Documents place is replaced.
    std::optional<std::string> where = SaveTrackSomewhere(files, disk, places, beside, document.head(), document.tail());
    if (!where) {
        log.LogLine("      - Recovered GPX Not Written : " + beside);
        return false;
    }
    // Only a GPX that went somewhere other than beside its track is logged with its place.
    if (*where != beside) log.LogLine("      - Recovered GPX : " + *where);
    return true;
}

// Puts an unusable recovery file aside, never deleting it.
void SetAside(RecoveryDisk& disk, const std::string& path) {
    // Rename never replaces, so a free name is searched first: path + ".bad", then path + ".2.bad"
    // and on up to 999; if all are taken the rename fails and the file stays where it is.
    std::string bad = path + ".bad";
    for (int n = 2; disk.Exists(bad) && n < 1000; ++n) bad = path + "." + std::to_string(n) + ".bad";
    disk.Rename(path, bad);
}

}  // namespace

// DurableFile creates the file holding `first`; FileJournal only forwards appends and the failure
// text to it, and owns it for as long as the journal lives.
std::unique_ptr<RecoveryDisk::Journal> DiskRecovery::CreateJournal(const std::string& path, std::string_view first) {
    class FileJournal final : public Journal {
    public:
        explicit FileJournal(std::unique_ptr<DurableFile> file) : file_(std::move(file)) {}
        bool Append(std::string_view bytes) override { return file_->Append(bytes); }
        std::string Failure() const override { return file_->Failure(); }

    private:
        std::unique_ptr<DurableFile> file_;
    };
    std::unique_ptr<DurableFile> file = DurableFile::Create(path, first);
    // When the file could not be created the caller gets no journal at all, not one that fails on
    // its first append.
    if (!file) return nullptr;
    return std::make_unique<FileJournal>(std::move(file));
}
std::vector<std::string> DiskRecovery::List(const std::string& folder, std::string_view suffix) {
    return ListFiles(folder, suffix);
}
std::optional<std::string> DiskRecovery::ReadUnlessHeld(const std::string& path) { return qv::ReadUnlessHeld(path); }
bool DiskRecovery::Exists(const std::string& path) { return FileExists(path); }
bool DiskRecovery::Remove(const std::string& path) { return RemoveFile(path); }
bool DiskRecovery::Rename(const std::string& from, const std::string& to) { return RenameFile(from, to); }
bool DiskRecovery::MakeFolder(const std::string& path) { return qv::MakeFolder(path); }

std::string RecoveryHeader(const LocalDateTime& t) {
    // The prefix, nineteen characters of time and CR LF make 37 bytes, inside the buffer for
    // four-digit years; ParseStart reads exactly this layout back.
    char text[64];
    std::snprintf(text, sizeof text, "%s%04d-%02d-%02d %02d:%02d:%02d\r\n", kHeaderPrefix, t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    return text;
}

std::optional<RecoveredTrack> ReadRecovery(std::string_view bytes) {
    // The header is everything before the first CR LF; a file with none at all is refused.
    size_t end = bytes.find("\r\n");
    std::string_view header = bytes.substr(0, end);
    if (end == std::string_view::npos || header.substr(0, sizeof kHeaderPrefix - 1) != kHeaderPrefix) return std::nullopt;
    std::optional<LocalDateTime> start = ParseStart(header.substr(sizeof kHeaderPrefix - 1));
    if (!start) return std::nullopt;
    RecoveredTrack track{*start, {}, {}};
    std::optional<RecoveredGpxPoint> gpx;  // the line before the coordinate line it belongs to
    // Lines begin after the header's CR LF; each coordinate line is kept with its CR LF so it can
    // be appended to a KML document as recorded.
    for (size_t at = end + 2; at < bytes.size();) {
        size_t next = bytes.find("\r\n", at);
        if (next == std::string_view::npos) break;  // cut short: the power went while it was written
        std::string_view line = bytes.substr(at, next - at);
        if (IsCoordinateLine(line)) {
            track.lines.emplace_back(bytes.substr(at, next + 2 - at));
            // A held GPX line is paired only with the coordinate line right after it; one still
            // pending at the end of the file is dropped.
            if (gpx) track.gpx.push_back(*gpx);
            gpx.reset();
        } else {
            // Each other line replaces what is held with whatever ParseGpxRecoveryLine makes of
            // it, so of two such lines in a row only the second counts.
            gpx = ParseGpxRecoveryLine(line);
        }
        at = next + 2;
    }
    // A header with nothing after it still yields a track, one without points.
    return track;
}

std::string BaseName(const std::string& path) { return path.substr(FolderOf(path).size()); }

std::string UnusedTrackName(RecoveryDisk& disk, const std::string& path, const std::string& own) {
    // With an empty tag a taken "Track_x.kml" moves to "Track_x_2.kml", "Track_x_3.kml" and on. A
    // name counts as taken when its track exists or its recovery file does, unless that recovery
    // file is `own`, so a recording's own journal does not push its track to another name.
    return FirstFreeName(path, "", [&](const std::string& name) {
        std::string recovery = name + kRecoverySuffix;
        return disk.Exists(name) || (recovery != own && disk.Exists(recovery));
    });
}

std::optional<std::string> SaveTrackSomewhere(TrackFiles& files, RecoveryDisk& disk, const TrackPlaces& places,
                                              const std::string& path, std::string_view head, std::string_view tail,
                                              bool keepExisting) {
    // `path` itself is tried first, in whatever folder it names.
    if (files.WriteTrack(path, head, tail)) return path;
    const std::string name = BaseName(path);
    for (const std::string* folder : {&places.local, &places.documents}) {
        // A place that is unknown, or is the folder just tried, is skipped.
        if (folder->empty() || *folder == FolderOf(path)) continue;
        // The trailing separator is cut for MakeFolder; its result is not checked, and the write
        // below decides.
        disk.MakeFolder(folder->substr(0, folder->size() - 1));  // the local place may not be there yet
        // With keepExisting a taken name moves to a "_recovered" name so that nothing there is
        // replaced; otherwise the write replaces a file of that name.
        std::string there = keepExisting ? FreeName(disk, *folder + name) : *folder + name;
        if (files.WriteTrack(there, head, tail)) return there;
    }
    return std::nullopt;
}

std::string TrackSibling(const std::string& kmlPath, std::string_view extension) {
    // Only a ".kml" ending is swapped: "Track_1.kml" gives "Track_1.gpx", while a path without it
    // gets the extension appended.
    std::string stem = kmlPath.size() > 4 && kmlPath.ends_with(".kml") ? kmlPath.substr(0, kmlPath.size() - 4) : kmlPath;
    return stem + std::string(extension);
}

std::vector<std::string> RecoverTracks(TrackFiles& files, RecoveryDisk& disk, const TrackPlaces& places,
                                       const RunLog& log, bool gpx) {
    std::vector<std::string> recovered;
    // Only the program's and the local place are searched for recovery files; Documents is only a
    // place to save to.
    for (const std::string* folder : {&places.program, &places.local}) {
        if (folder->empty()) continue;
        for (const std::string& path : disk.List(*folder, kRecoverySuffix)) {
            std::optional<std::string> bytes = disk.ReadUnlessHeld(path);
            if (!bytes) continue;  // a recording of a program still running, or unreadable now
            std::optional<RecoveredTrack> track = ReadRecovery(*bytes);
            if (!track) {
                // A file whose header is unreadable is renamed aside, never deleted, so the next
                // start does not meet it again.
                SetAside(disk, path);
                continue;
            }
            // The document stopping the recording would have written.
            KmlDocument document;
            // Begin and AppendLine over the recorded lines rebuild the same head a finished
            // recording would have written, which AlreadySaved compares against.
            document.Begin(track->start);
            for (const std::string& line : track->lines) document.AppendLine(line);
            const bool wantGpx = gpx && !track->gpx.empty();
            // The recovery file holds the GPX too: it goes only once both files are written.
            if (std::optional<std::string> saved =
                    AlreadySaved(disk, places, TrackFileName(places.program, track->start), document.head())) {
                // A track saved before is neither logged nor returned again; its recovery file
                // goes once no GPX is wanted or the GPX is now written.
                if (!wantGpx || SaveRecoveredGpx(files, disk, places, *saved, *track, log)) disk.Remove(path);
                continue;
            }
            // FreeName keeps any other track of the same name: the recovered one goes beside it
            // under a "_recovered" name.
            std::string name = FreeName(disk, TrackFileName(places.program, track->start));
            std::optional<std::string> saved =
                SaveTrackSomewhere(files, disk, places, name, document.head(), document.tail(), true);
            if (!saved) continue;  // kept for the next start
            // A GPX that fails still leaves the track logged and returned, with the recovery file
            // kept; at the next start AlreadySaved finds the track and only the GPX is tried
            // again.
            if (!wantGpx || SaveRecoveredGpx(files, disk, places, *saved, *track, log)) disk.Remove(path);
            log.LogLine("      - Recovered Track : " + *saved);
            recovered.push_back(*saved);
        }
    }
    return recovered;
}

}  // namespace qv
