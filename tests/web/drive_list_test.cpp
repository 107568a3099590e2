// The drives the page lists: what is a drive, what is kept, what is handed out.
#include "web/drive_list.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "track/gpx_document.h"

namespace qv {
namespace {

// An in-memory disk whose paths are a folder and a file name joined; it counts reads and how many
// run at once so that caching and serialising can be checked.
class FakeDisk final : public DriveDisk {
public:
    std::map<std::string, std::map<std::string, std::pair<std::string, int64_t>>> folders;  // name: bytes, time
    // Mutable so that the const Read can count.
    mutable int reads = 0;
    // The modified time defaults to 1, and a test changes it to make a file look changed.
    void Put(const std::string& folder, const std::string& name, std::string bytes, int64_t modified = 1) {
        folders[folder][name] = {std::move(bytes), modified};
    }
    std::vector<FolderFile> List(const std::string& folder) const override {
        std::vector<FolderFile> out;
        auto f = folders.find(folder);
        if (f == folders.end()) return out;
        // Each entry's path is folder plus name, with its byte size and modified time.
        for (const auto& [name, file] : f->second) out.push_back({folder + name, name, file.first.size(), file.second});
        return out;
    }
    // A linear search over every folder, so each path must be unique across folders.
    const std::pair<std::string, int64_t>* Find(const std::string& path) const {
        for (const auto& [folder, files] : folders)
            for (const auto& [name, file] : files)
                if (folder + name == path) return &file;
        return nullptr;
    }
    std::optional<std::string> Read(const std::string& path, uint64_t most) const override {
        // reading counts reads in progress; overlapped keeps the highest such count seen.
        int now = ++reading;
        overlapped = std::max(overlapped.load(), now);
        // A delay while the read is still counted as running makes concurrent calls overlap.
        if (slowReadMs) std::this_thread::sleep_for(std::chrono::milliseconds(slowReadMs));
        --reading;
        // Counted even when the file is missing or over the bound, so a refusal that skips reading
        // shows as no change.
        ++reads;
        const auto* file = Find(path);
        if (!file || file->first.size() > most) return std::nullopt;
        return file->first;
    }
    std::optional<FolderFile> Stat(const std::string& path) const override {
        const auto* file = Find(path);
        if (!file) return std::nullopt;
        // Both path and name are set to the full path.
        return FolderFile{path, path, file->first.size(), file->second};
    }
    bool Stream(const std::string& path, uint64_t most,
                const std::function<bool(std::string_view)>& sink) const override {
        const auto* file = Find(path);
        if (!file || file->first.size() > most) return false;
        // Seven-byte pieces make Send join several calls; a sink returning false stops the stream
        // and the result.
        for (size_t at = 0; at < file->first.size(); at += 7)  // in small pieces, as a file is sent
            if (!sink(std::string_view(file->first).substr(at, 7))) return false;
        return true;
    }
    int slowReadMs = 0;
    mutable std::atomic<int> reading{0}, overlapped{0};
};

// A one-segment GPX with points one second apart from utcSeconds = seconds, 0.001 degree of
// latitude apart, all at speed 20.
std::string Drive(int32_t date, double seconds, int points) {
    GpxDocument gpx;
    gpx.Begin("Track");
    GpxPoint p;
    p.utcDate = date;
    for (int i = 0; i < points; ++i) {
        p.latitude = 22.5 + i * 0.001;
        p.longitude = 114;
        p.utcSeconds = seconds + i;
        p.speed = 20;
        gpx.AppendPoint(p, false);
    }
    return gpx.FileImage();
}

TEST(DriveList, ListsEachDriveOnceNewestFirstKeepingFiguresUntilAFileChanges) {
    FakeDisk disk;
    disk.Put("C:\\Q\\", "Track_20261213_080000.kml", "<kml/>");
    disk.Put("C:\\Q\\", "Track_20261213_080000.nmea", "$GPRMC");
    // The drive's files share a stem even across folders, so this KML joins the GPX in C:\L\.
    disk.Put("C:\\Q\\", "Track_20261214_090000.kml", "<kml/>");  // its GPX went to the local folder
    disk.Put("C:\\L\\", "Track_20261214_090000.gpx", Drive(20261214, 3600, 3));
    disk.Put("C:\\Q\\", "Track_20261213_080000.gpx", Drive(20261213, 0, 5));
    disk.Put("C:\\Q\\", "朋友的.gpx", "<gpx><trk><trkseg><trkpt lat=");  // another program's, broken
    // A KML with no GPX gets its start from the time in its name read at the +8 zone.
    disk.Put("C:\\Q\\", "Track_20201001_070000.kml",  // from before GPX: its start from its name, at +8
             "<kml><LineString><coordinates>114,22.5 114,22.501</coordinates></LineString></kml>");
    disk.Put("C:\\Q\\", "CurrentTrack.kml", "<kml/>");   // the temporary track, and any other KML: no drives
    disk.Put("C:\\Q\\", "Places.kml", "<kml/>");
    disk.Put("C:\\D\\", "Holiday.gpx", Drive(20261201, 0, 2));  // the user's own, in Documents: not ours
    disk.Put("C:\\D\\", "Track_20261210_080000.gpx", Drive(20261210, 0, 2));
    // In the folder marked true only Track_-named files are listed, so Holiday.gpx is left out
    // while the Track_ file beside it is kept.
    DriveList list({{"C:\\Q\\", false}, {"C:\\L\\", false}, {"C:\\D\\", true}}, disk);
    list.SetTimeZone(8);
    // The skipped path is matched without regard to case.
    list.SetSkipped("c:\\q\\currenttrack.KML");

    auto drives = nlohmann::json::parse(list.ListJson());
    EXPECT_EQ(drives["timeZone"], 8);
    std::vector<std::string> names;
    for (const auto& d : drives["drives"]) names.push_back(d["name"]);
    EXPECT_EQ(names, (std::vector<std::string>{"Track_20261214_090000.gpx", "Track_20261213_080000.gpx",
                                                "Track_20261210_080000.gpx", "Track_20201001_070000.kml",
                                                "朋友的.gpx"}));
    const nlohmann::json newest = drives["drives"][0];
    EXPECT_EQ(newest["files"], (nlohmann::json{"Track_20261214_090000.gpx", "Track_20261214_090000.kml"}));
    // 3600 s after midnight UTC gives 01:00:00Z.
    EXPECT_EQ(newest["start"], "2026-12-14T01:00:00Z");
    EXPECT_EQ(newest["points"], 3);
    // Three points one second apart give two moving seconds.
    EXPECT_EQ(newest["movingS"], 2);
    EXPECT_EQ(newest["topKmh"], 72);
    EXPECT_EQ(drives["drives"][1]["files"],
              (nlohmann::json{"Track_20261213_080000.gpx", "Track_20261213_080000.kml", "Track_20261213_080000.nmea"}));
    const auto& old = drives["drives"][3];
    EXPECT_EQ(old["kind"], "kml");
    // 07:00 at +8 is 23:00 UTC on the day before.
    EXPECT_EQ(old["start"], "2020-09-30T23:00:00Z");
    // The two coordinates differ by 0.001 degree of latitude, about 111.2 m.
    EXPECT_NEAR(old["distanceM"].get<double>(), 111.2, 1e-9);
    EXPECT_TRUE(old["topKmh"].is_null());
    EXPECT_NE(drives["drives"][4]["error"].get<std::string>().find("无法读取"), std::string::npos);

    // Listed again: nothing read but the file that changed.
    int before = disk.reads;
    // Figures are kept per file and reused while size and time are unchanged.
    list.ListJson();
    EXPECT_EQ(disk.reads, before);
    // A new modified time marks only this file as changed, so exactly one read follows.
    disk.Put("C:\\L\\", "Track_20261214_090000.gpx", Drive(20261214, 3600, 4), 2);
    drives = nlohmann::json::parse(list.ListJson());
    EXPECT_EQ(disk.reads, before + 1);
    EXPECT_EQ(drives["drives"][0]["points"], 4);
    // The id stays with the drive when its file changes.
    EXPECT_EQ(drives["drives"][0]["id"], newest["id"]);  // the same drive keeps its id
}

TEST(DriveList, HandsOutADrivesPointsAndItsOwnTrackFilesOnly) {
    FakeDisk disk;
    disk.Put("C:\\Q\\", "Track_20261213_080000.gpx", Drive(20261213, 86398, 3));
    disk.Put("C:\\Q\\", "Track_20261213_080000.kml", "<kml/>");
    disk.Put("C:\\Q\\", "Track_20261213_080000.nmea", "$GPRMC");
    disk.Put("C:\\Q\\", "Config.ini", "[GPS]");
    DriveList list({{"C:\\Q\\", false}}, disk);
    EXPECT_FALSE(list.PointsJson("d1"));  // no id before the list gave it
    std::string id = nlohmann::json::parse(list.ListJson())["drives"][0]["id"];
    auto points = nlohmann::json::parse(*list.PointsJson(id));
    // 86398 s is two seconds before midnight; the third point at 86400 crosses into the next day,
    // yet t keeps counting 0, 1, 2 from the start.
    EXPECT_EQ(points["start"], "2026-12-13T23:59:58Z");
    EXPECT_EQ(points["t"], (nlohmann::json{0, 1, 2}));
    EXPECT_EQ(points["lat"], (nlohmann::json{22.5, 22.501, 22.502}));
    EXPECT_EQ(points["speed"], (nlohmann::json{20, 20, 20}));
    // No elevation was set, so each entry is null, not 0.
    EXPECT_EQ(points["ele"], (nlohmann::json{nullptr, nullptr, nullptr}));
    // Segment start indexes; one segment starting at point 0.
    EXPECT_EQ(points["segments"], (nlohmann::json{0}));
    std::string sent;
    // The seven-byte pieces joined give back the whole file.
    EXPECT_TRUE(list.Send(*list.FileOf(id, "Track_20261213_080000.kml"), [&](std::string_view piece) {
        sent += piece;
        return true;
    }));
    EXPECT_EQ(sent, "<kml/>");
    EXPECT_TRUE(list.FileOf(id, "Track_20261213_080000.gpx"));
    // FileOf hands out only the drive's GPX and KML under their exact names: not the NMEA, another
    // file, a path or a name in other case.
    for (const char* other : {"Track_20261213_080000.nmea", "Config.ini", "..\\Config.ini", "track_20261213_080000.gpx"})
        EXPECT_FALSE(list.FileOf(id, other)) << other;
    EXPECT_FALSE(list.FileOf("d9", "Track_20261213_080000.gpx"));
}

TEST(DriveList, ADrivesPointsAreReadOnceAtATimeKeptWhileTheFileStaysAndItsSizeLookedAtWhenOpened) {
    FakeDisk disk;
    const std::string drive = Drive(20261213, 0, 50);
    disk.Put("C:\\Q\\", "Track_20261213_080000.gpx", drive);
    // The third argument bounds the size of file read, here 100 bytes above this drive.
    DriveList list({{"C:\\Q\\", false}}, disk, drive.size() + 100);
    std::string id = nlohmann::json::parse(list.ListJson())["drives"][0]["id"];
    // A page asking for it eight times at once: one read, one at a time, each answered.
    disk.slowReadMs = 50;
    const int before = disk.reads;
    std::vector<std::thread> pages;
    std::atomic<int> answered{0};
    // Eight concurrent requests for the same drive.
    for (int i = 0; i < 8; ++i) pages.emplace_back([&] { answered += list.PointsJson(id) != nullptr; });
    for (std::thread& page : pages) page.join();
    EXPECT_EQ(answered, 8);
    EXPECT_EQ(disk.reads, before + 1);
    // One read at a time, and the seven others are answered from it.
    EXPECT_EQ(disk.overlapped, 1);
    disk.slowReadMs = 0;
    // Changed: read again. Replaced by a file over the bound since it was listed: not read at all.
    disk.Put("C:\\Q\\", "Track_20261213_080000.gpx", drive, 2);
    // Modified time 2 differs from the cached figures, so the file is read again.
    EXPECT_TRUE(list.PointsJson(id));
    EXPECT_EQ(disk.reads, before + 2);
    // 200 bytes added take it past the bound, checked from its size before any read.
    disk.Put("C:\\Q\\", "Track_20261213_080000.gpx", drive + std::string(200, ' '), 3);
    EXPECT_FALSE(list.PointsJson(id));
    EXPECT_FALSE(list.Send(*list.FileOf(id, "Track_20261213_080000.gpx"), [](std::string_view) { return true; }));
    EXPECT_EQ(disk.reads, before + 2);
    // The bound in whole megabytes rounds down, so a bound below one megabyte is shown as 0.
    EXPECT_EQ(nlohmann::json::parse(list.ListJson())["drives"][0]["error"], "无法读取：文件超过 0 MB");
}

}  // namespace
}  // namespace qv
