#pragma once
// The recorded drives the page's 行程 lists: each drive's GPX (else, from before GPX, its KML) in the track
// folders, read again for every list, its figures kept by file size and time so that only a new or changed
// file is read. A drive is named by an id given for this run, never by a path; only its own .gpx and .kml are
// handed out.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "track/drive_reader.h"

namespace qv {

// The track folders as the system has them; a fake in the tests.
class DriveDisk {
public:
    virtual ~DriveDisk() = default;
    virtual std::vector<FolderFile> List(const std::string& folder) const = 0;
    // The whole file, unless it holds more than `most` bytes as it is opened and read.
    virtual std::optional<std::string> Read(const std::string& path, uint64_t most) const = 0;
    // The file's size and time now.
    virtual std::optional<FolderFile> Stat(const std::string& path) const = 0;
    // The file a piece at a time, unless it holds more than `most` bytes; false if not sent whole.
    virtual bool Stream(const std::string& path, uint64_t most,
                        const std::function<bool(std::string_view)>& sink) const = 0;
};
DriveDisk& SystemDriveDisk();

inline constexpr uint64_t kMostDriveBytes = 512ull << 20;  // a larger file is listed, not read

struct DriveSummary {
    std::string error;  // why the file could not be read; the rest is empty then
    bool kml = false;   // a KML: places only
    size_t points = 0, segments = 0;
    double distanceM = 0;
    std::optional<double> movingS, topKmh, averageKmh;
    std::optional<double> start, end;  // seconds since 1970, UTC
};

// A folder tracks are saved in (ending in a separator); in one that holds the user's other files too (Documents,
// where tracks go only when the program's folders cannot take them), only Quorvane's own track names are drives.
struct DriveFolder {
    std::string path;
    bool ownNamesOnly = false;
};

class DriveList {
public:
    explicit DriveList(std::vector<DriveFolder> folders, DriveDisk& disk = SystemDriveDisk(),
                       uint64_t mostBytes = kMostDriveBytes)
        : folders_(std::move(folders)), disk_(disk), mostBytes_(mostBytes) {}
    // The local time the list's starts are told in ([GPS] TimeZone), for a KML whose name gives its start.
    void SetTimeZone(int32_t hours) { timeZone_ = hours; }
    // A file that is no drive: the temporary track.
    void SetSkipped(std::string path);

    // {"timeZone": 8, "drives": [...]}, newest first.
    std::string ListJson();
    // The drive's points, column by column, for the page to draw; nothing for an unknown id or a file that
    // cannot be read now. The last few answered are kept while their files stay the same, and one drive is
    // read at a time: a page asking again and again, or many at once, costs one read.
    std::shared_ptr<const std::string> PointsJson(const std::string& id);
    struct File {
        std::string name, path;
    };
    // One of the drive's own track files, by its name.
    std::optional<File> FileOf(const std::string& id, const std::string& name);
    // Sends that file to `sink` a piece at a time (never held whole); false if it was not sent whole.
    bool Send(const File& file, const std::function<bool(std::string_view)>& sink) const;

    // How many files were read (not taken from what was kept), for the tests and the benchmark.
    size_t reads() const { return reads_; }

private:
    struct Drive {
        std::string id;
        FolderFile file;                 // the GPX, else the KML
        std::vector<FolderFile> others;  // its other files (KML, raw log), by name
        DriveSummary summary;
    };
    struct Kept {
        uint64_t size = 0;
        int64_t modified = 0;
        DriveSummary summary;
    };
    std::vector<Drive> Scan();
    DriveSummary Summarise(const FolderFile& file);
    std::optional<Drive> Find(const std::string& id);
    std::string IdFor(const std::string& path);

    struct KeptPoints {
        std::string path;
        uint64_t size = 0;
        int64_t modified = 0;
        std::shared_ptr<const std::string> json;
    };
    std::shared_ptr<const std::string> KeptPointsOf(const FolderFile& now);
    static constexpr size_t kPointsKept = 2;

    std::vector<DriveFolder> folders_;
    DriveDisk& disk_;
    uint64_t mostBytes_;
    std::mutex readMutex_;              // one drive's points read at a time
    std::vector<KeptPoints> points_;    // the last answered, newest last (under mutex_)
    std::atomic<int32_t> timeZone_{0};
    std::mutex mutex_;
    std::string skipped_;
    std::map<std::string, Kept> kept_;        // by path
    std::map<std::string, std::string> ids_;  // path to id
    std::map<std::string, Drive> listed_;     // by id, as the last list gave them
    size_t reads_ = 0;
};

}  // namespace qv
