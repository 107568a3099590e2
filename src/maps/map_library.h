#pragma once
// The offline maps: every .mbtiles and .pmtiles file in the maps folders, each opened once and read from
// the page server's threads. The folders are looked at again whenever the page asks for the list, so a file
// added or replaced meanwhile is taken up then.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "maps/map_file.h"
#include "maps/map_reader.h"

namespace qv {

struct MapEntry {
    std::string id;    // "m1": what the page names it by; never a path
    std::string name;  // the file's own name for it, else the file name
    std::string file;  // the file name
    std::string path;
    std::string trouble;  // why it cannot be read ("无法读取：…"), or empty
    std::string stylePath;  // a vector map's own style beside it ("<file>.style.json"), or empty
    MapInfo info;         // when it can
};

struct MapTile {
    int status = 404;  // 200, or 404 for a tile (or a map) there is not
    std::string bytes;
    std::string contentType;
    bool gzipped = false;  // sent with Content-Encoding: gzip
    std::string etag;
};

class MapLibrary {
public:
    // `folders` in the order they are looked in (a file name found twice is the first folder's); `datumOf`
    // gives what Config.ini sets for a file name ("GCJ02"), or "".
    MapLibrary(const MapFileSystem& files, std::vector<std::string> folders,
               std::function<std::string(const std::string& file)> datumOf);

    // Looks at the folders again; the maps as they are now.
    std::vector<MapEntry> Refresh();
    MapTile Tile(const std::string& id, int z, uint32_t x, uint32_t y) const;
    // The style document beside a vector map, read afresh (the user may be editing it); nothing when there is
    // none or it is too large to be one.
    std::optional<std::string> Style(const std::string& id) const;
    // A troubled file once per run in the log: a sink for those lines.
    void OnTrouble(std::function<void(const std::string& file, const std::string& why)> report) {
        report_ = std::move(report);
    }

private:
    struct Open {
        MapFileInfo file;
        MapEntry entry;
        std::shared_ptr<const MapReader> reader;
    };
    const MapFileSystem& files_;
    std::vector<std::string> folders_;
    std::function<std::string(const std::string&)> datumOf_;
    std::function<void(const std::string&, const std::string&)> report_;
    mutable std::mutex mutex_;
    std::map<std::string, Open> open_;            // by path
    std::map<std::string, std::string> idOfPath_;  // ids last for the run
    int nextId_ = 1;
};

// The list as the page reads it (JSON): a vector map with its layers' names, for the page to choose a style.
std::string MapListJson(const std::vector<MapEntry>& maps);
std::string_view TileContentType(std::string_view format);

}  // namespace qv
