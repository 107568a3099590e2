/*
 * Keeps the catalogue of map files found in the configured folders and serves their tiles, styles
 * and a JSON list of them. Refresh scans the folders and reuses readers whose file size and
 * modification time are unchanged. It opens the rest as MBTiles or PMTiles and publishes the new
 * set in open_ under mutex_. Tile and Style find an entry by id under the lock, then read outside
 * it. Ids live per path in idOfPath_, so a file keeps its id across refreshes.
 */
#include "maps/map_library.h"

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "base/bounded_json.h"
#include "base/messages.h"
#include "maps/gzip.h"
#include "maps/mbtiles.h"
#include "maps/pmtiles.h"

namespace qv {
namespace {

// `suffix` must already be lower case; only the tail of `s` is lowered. For example, "MAP.MBTILES"
// matches ".mbtiles".
bool EndsWithNoCase(std::string_view s, std::string_view suffix) {
    if (s.size() < suffix.size()) return false;
    for (size_t i = 0; i < suffix.size(); ++i) {
        char c = s[s.size() - suffix.size() + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i]) return false;
    }
    return true;
}

// Everything before the last dot: "a.b.mbtiles" gives "a.b", and a name without a dot is returned
// unchanged.
std::string Stem(const std::string& file) {
    size_t dot = file.rfind('.');
    return dot == std::string::npos ? file : file.substr(0, dot);
}

// 8 MiB (8 × 1,048,576 bytes); a larger style file is not served.
constexpr uint64_t kMostStyleBytes = 8u << 20;

// "深圳.mbtiles.style.json", else "深圳.style.json": the style a user put beside the map, if any.
std::string StylePathOf(const MapFileSystem& files, const std::string& path) {
    // Existence is tested by opening the file and dropping the reader at once. The first candidate
    // that opens wins.
    for (const std::string& candidate : {path + ".style.json", Stem(path) + ".style.json"})
        if (files.Open(candidate)) return candidate;
    return {};
}

// The ids of a vector map's layers, as its metadata lists them (vector_layers).
nlohmann::json VectorLayerIds(const std::string& metadataJson) {
    nlohmann::json ids = nlohmann::json::array();
    // Each level's type is checked before use. Metadata without a well-formed vector_layers array
    // gives an empty array, and layers without a string id are skipped.
    nlohmann::json meta = ParseBoundedJson(metadataJson);
    if (!meta.is_object() || !meta.contains("vector_layers") || !meta["vector_layers"].is_array()) return ids;
    for (const nlohmann::json& layer : meta["vector_layers"])
        if (layer.is_object() && layer.contains("id") && layer["id"].is_string()) ids.push_back(layer["id"]);
    return ids;
}

}  // namespace

// Any format not listed, including an empty one, is served as generic bytes.
std::string_view TileContentType(std::string_view format) {
    if (format == "png") return "image/png";
    if (format == "jpg") return "image/jpeg";
    if (format == "webp") return "image/webp";
    if (format == "pbf") return "application/vnd.mapbox-vector-tile";
    return "application/octet-stream";
}

MapLibrary::MapLibrary(const MapFileSystem& files, std::vector<std::string> folders,
                       std::function<std::string(const std::string&)> datumOf)
    : files_(files), folders_(std::move(folders)), datumOf_(std::move(datumOf)) {}

std::vector<MapEntry> MapLibrary::Refresh() {
    // The folders are read and the files opened without the lock: the page's tiles go on meanwhile.
    std::vector<MapFileInfo> found;
    std::set<std::string> names;
    // Folders are taken in order, and a name already seen in any letter case hides later ones. For
    // example, Map.mbtiles in the first folder hides map.MBTILES in the second.
    for (const std::string& folder : folders_)
        for (MapFileInfo& f : files_.List(folder)) {
            std::string lower;
            for (char c : f.name) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
            if (!names.insert(lower).second) continue;  // the same name in a later folder
            found.push_back(std::move(f));
        }
    std::map<std::string, Open> kept;
    {
        std::lock_guard lock(mutex_);
        // Kept entries copy the Open, sharing the reader through its shared_ptr. The old reader
        // therefore stays usable until open_ is replaced.
        for (const MapFileInfo& f : found)
            if (auto it = open_.find(f.path);
                it != open_.end() && it->second.file.size == f.size && it->second.file.modified == f.modified)
                kept.emplace(f.path, it->second);
    }
    std::vector<std::pair<std::string, std::string>> troubles;
    for (const MapFileInfo& f : found) {
        if (kept.count(f.path)) continue;
        Open o;
        o.file = f;
        o.entry.file = f.name;
        o.entry.path = f.path;
        MapOpen opened;
        try {
            if (EndsWithNoCase(f.name, ".mbtiles")) {
                opened = OpenMbTiles(f.path);
            } else {
                std::unique_ptr<RandomAccessFile> file = files_.Open(f.path);
                if (file) opened = OpenPmTiles(std::move(file));
                else opened = std::string(text::kMapCannotOpen);
            }
        } catch (...) {  // out of memory on a hostile file: that file is unreadable, the list and the program go on
            opened = std::string(text::kMapDirectory);
        }
        // `opened` holds either a message or a reader. A message becomes the entry's trouble and
        // is reported later. A reader becomes shared, so Tile can keep using it while a later
        // Refresh swaps open_.
        if (auto* why = std::get_if<std::string>(&opened)) {
            o.entry.trouble = *why;
            troubles.emplace_back(f.name, *why);
        } else {
            auto& reader = std::get<std::unique_ptr<MapReader>>(opened);
            o.entry.info = reader->info();
            o.reader = std::shared_ptr<const MapReader>(std::move(reader));
        }
        kept.emplace(f.path, std::move(o));
    }
    // Looked for on every list: a style put beside a map is taken up without a restart.
    std::map<std::string, std::string> styles;
    // Styles are looked for outside the lock because each candidate means opening a file. Only
    // vector maps with a reader get a style.
    for (const auto& [path, o] : kept)
        if (o.reader && o.entry.info.kind == MapKind::vector) styles[path] = StylePathOf(files_, path);
    std::vector<MapEntry> list;
    {
        std::lock_guard lock(mutex_);
        for (const MapFileInfo& f : found) {
            // This lookup cannot fail: every found path was put into kept, either reused or newly
            // opened.
            Open& o = kept.at(f.path);
            auto id = idOfPath_.find(f.path);
            // A new path gets "m" plus the next counter value. Refresh never removes from
            // idOfPath_, so a file that leaves and returns gets its old id back.
            if (id == idOfPath_.end()) id = idOfPath_.emplace(f.path, "m" + std::to_string(nextId_++)).first;
            o.entry.id = id->second;
            // A map without a name of its own is shown by its file name minus the extension:
            // "深圳.mbtiles" gives "深圳".
            o.entry.name = o.entry.info.name.empty() ? Stem(f.name) : o.entry.info.name;
            o.entry.stylePath = styles[f.path];
            // What Config.ini sets for the file wins over what the file says of itself.
            std::string configured = datumOf_ ? datumOf_(f.name) : "";
            // The datum is reset from the reader on every refresh, so a Config.ini setting that is
            // removed stops applying even to kept entries.
            o.entry.info.datum = !configured.empty() ? MapDatumOf(configured)
                                 : o.reader         ? o.reader->info().datum
                                                    : "";
            list.push_back(o.entry);
        }
        // Files no longer found drop out here; their readers live on only while a Tile call still
        // holds them.
        open_ = std::move(kept);
    }
    // Problems are reported after the lock is released, so the callback does not run under mutex_.
    if (report_)
        for (const auto& [file, why] : troubles) report_(file, why);
    return list;
}

MapTile MapLibrary::Tile(const std::string& id, int z, uint32_t x, uint32_t y) const {
    // Only what the answer needs is taken under the lock: the reader and how to name its tiles.
    std::shared_ptr<const MapReader> reader;
    std::string tag, file;
    {
        std::lock_guard lock(mutex_);
        auto open = std::find_if(open_.begin(), open_.end(), [&](const auto& o) { return o.second.entry.id == id; });
        if (open == open_.end() || !open->second.reader) return {};
        reader = open->second.reader;
        // The ETag stem changes with the file's size or modification time, so a replaced file gets
        // new tags.
        tag = id + "-" + std::to_string(open->second.file.size) + "-" + std::to_string(open->second.file.modified);
        file = open->second.file.name;
    }
    std::optional<std::string> bytes;
    try {
        bytes = reader->Tile(z, x, y);  // outside the lock: a slow disk holds one tile
    } catch (const TileTooLarge& large) {
        if (report_)
            report_(file, text::Fill(text::kMapTileTooLarge, std::to_string(z) + "/" + std::to_string(x) + "/" +
                                                                 std::to_string(y), std::to_string(large.bytes)));
        return {};
    } catch (...) {
        return {};
    }
    if (!bytes) return {};
    const MapInfo& info = reader->info();
    MapTile t;
    t.status = 200;
    t.bytes = std::move(*bytes);
    t.contentType = std::string(TileContentType(info.format));
    // Each tile by its own first bytes: files whose tiles are gzipped in part exist, and PMTiles may say "unknown".
    t.gzipped = info.kind == MapKind::vector && LooksGzipped(t.bytes);
    // For example, id m3, size 5000, modified 17 and tile 4/2/5 give "\"m3-5000-17-4-2-5\"".
    t.etag = "\"" + tag + "-" + std::to_string(z) + "-" + std::to_string(x) + "-" + std::to_string(y) + "\"";
    return t;
}

// The path is copied under the lock, and the file is opened and read outside it. A missing file,
// one over 8 MiB, or a failed read gives nothing.
std::optional<std::string> MapLibrary::Style(const std::string& id) const {
    std::string path;
    {
        std::lock_guard lock(mutex_);
        auto open = std::find_if(open_.begin(), open_.end(), [&](const auto& o) { return o.second.entry.id == id; });
        if (open == open_.end()) return std::nullopt;
        path = open->second.entry.stylePath;
    }
    if (path.empty()) return std::nullopt;
    std::unique_ptr<RandomAccessFile> file = files_.Open(path);
    if (!file || file->Size() > kMostStyleBytes) return std::nullopt;
    return file->Read(0, static_cast<size_t>(file->Size()));
}

// Entries with trouble carry only id, name, file and error. Readable ones add the map's details,
// and vector ones also their layer ids and whether a style sits beside them.
std::string MapListJson(const std::vector<MapEntry>& maps) {
    nlohmann::json list = nlohmann::json::array();
    for (const MapEntry& m : maps) {
        nlohmann::json j = {{"id", m.id}, {"name", m.name}, {"file", m.file}};
        if (!m.trouble.empty()) {
            j["error"] = m.trouble;
        } else {
            const MapInfo& i = m.info;
            j["kind"] = i.kind == MapKind::vector ? "vector" : "raster";
            j["format"] = i.format;
            j["minZoom"] = i.minZoom;
            j["maxZoom"] = i.maxZoom;
            // An unset datum is listed as WGS84.
            j["datum"] = i.datum.empty() ? "WGS84" : i.datum;
            j["attribution"] = i.attribution;
            // Missing bounds become JSON null.
            j["bounds"] = i.bounds ? nlohmann::json(*i.bounds) : nlohmann::json();
            if (i.kind == MapKind::vector) {
                j["layers"] = VectorLayerIds(i.metadataJson);
                j["style"] = !m.stylePath.empty();
            }
        }
        list.push_back(std::move(j));
    }
    // The output is compact, and invalid UTF-8 in any string, such as file metadata, is replaced
    // instead of making dump throw.
    return list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace qv
