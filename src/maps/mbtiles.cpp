/*
 * Opens MBTiles files for the map reader through SQLite, using a read-only VFS registered here, so
 * SQLite never locks, journals or writes beside a map. OpenMbTiles registers that VFS once and
 * opens the database. It turns the metadata rows into a MapInfo with MbTilesInfo and settles the
 * tile format from the metadata or the first tile. It then fills any missing zoom range and bounds
 * from the tiles themselves and hands the connection, with its prepared tile query, to an
 * MbTilesReader. The reader serves tiles from any thread under a mutex around that one shared
 * statement, turning XYZ rows into TMS rows with MbTilesRow.
 */
#include "maps/mbtiles.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

#include "base/bounded_json.h"
#include "base/messages.h"
#include "maps/map_file.h"

namespace qv {
namespace {

// Parses the whole string as a number after trimming the space character (only that) at both ends;
// leftover text, an empty string or a non-finite value gives nothing. Example: " 12 " gives 12,
// while "12px" gives nothing.
std::optional<double> Number(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    double v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Lowers ASCII only, so metadata keys and formats compare without case; every byte outside A to Z,
// including UTF-8, passes unchanged.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// SQLite reads the map through a file of ours, opened shared every way (SQLite's own Windows files refuse to
// share deletion, so a map could not be replaced while it is open), and told that the file never changes:
// SQLite then takes no lock, reads no journal and writes nothing beside it. A file replaced meanwhile keeps
// being read as it was opened, until the list is asked for again and it is opened anew.
struct ReadOnlyFile {
    // Must stay the first member: SQLite hands back a sqlite3_file pointer that is cast to
    // ReadOnlyFile, and the VFS reserves sizeof(ReadOnlyFile) for each open file.
    sqlite3_file base;
    // Owned from a successful RoOpen until RoClose deletes it.
    RandomAccessFile* file;
};

int RoClose(sqlite3_file* f) {
    delete reinterpret_cast<ReadOnlyFile*>(f)->file;
    return SQLITE_OK;
}
// SQLite requires a short read to zero the rest of the buffer and report SQLITE_IOERR_SHORT_READ.
// Example: a 1000-byte file read for 200 bytes at offset 900 copies 100 bytes and zeroes the other
// 100; a read starting at or past the end copies nothing.
int RoRead(sqlite3_file* f, void* out, int amount, sqlite3_int64 offset) {
    const RandomAccessFile& file = *reinterpret_cast<ReadOnlyFile*>(f)->file;
    uint64_t size = file.Size(), at = static_cast<uint64_t>(offset), want = static_cast<uint64_t>(amount);
    uint64_t have = at >= size ? 0 : std::min(want, size - at);
    if (have > 0) {
        std::optional<std::string> bytes = file.Read(at, static_cast<size_t>(have));
        if (!bytes) return SQLITE_IOERR_READ;
        std::memcpy(out, bytes->data(), bytes->size());
    }
    if (have == want) return SQLITE_OK;
    std::memset(static_cast<char*>(out) + have, 0, static_cast<size_t>(want - have));
    return SQLITE_IOERR_SHORT_READ;
}
int RoWrite(sqlite3_file*, const void*, int, sqlite3_int64) { return SQLITE_READONLY; }
int RoTruncate(sqlite3_file*, sqlite3_int64) { return SQLITE_READONLY; }
int RoSync(sqlite3_file*, int) { return SQLITE_OK; }
int RoFileSize(sqlite3_file* f, sqlite3_int64* size) {
    *size = static_cast<sqlite3_int64>(reinterpret_cast<ReadOnlyFile*>(f)->file->Size());
    return SQLITE_OK;
}
// Serves as both xLock and xUnlock: no lock is ever taken, so every request succeeds at once.
int RoLock(sqlite3_file*, int) { return SQLITE_OK; }
// Reports that no other connection holds a reserved lock, so SQLite never waits on one.
int RoCheckReservedLock(sqlite3_file*, int* out) {
    *out = 0;
    return SQLITE_OK;
}
// No file controls are handled; SQLITE_NOTFOUND tells SQLite the opcode is not known here.
int RoFileControl(sqlite3_file*, int, void*) { return SQLITE_NOTFOUND; }
int RoSectorSize(sqlite3_file*) { return 4096; }
int RoDeviceCharacteristics(sqlite3_file*) { return SQLITE_IOCAP_IMMUTABLE; }

// Version 1, so only the methods up to xDeviceCharacteristics are used; the shared-memory and
// memory-mapping slots are left null.
const sqlite3_io_methods kReadOnlyMethods = {1, RoClose, RoRead, RoWrite, RoTruncate, RoSync, RoFileSize,
                                             RoLock, RoLock, RoCheckReservedLock, RoFileControl, RoSectorSize,
                                             RoDeviceCharacteristics, nullptr, nullptr, nullptr, nullptr,
                                             nullptr, nullptr};

// The platform's default VFS, since ours is registered without being made the default; it lends
// randomness, sleeping and the clock.
sqlite3_vfs* Fallback() { return sqlite3_vfs_find(nullptr); }

int RoOpen(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* outFlags) {
    // Cleared first so that, if the open fails, SQLite does not call xClose on a file that holds
    // nothing.
    f->pMethods = nullptr;
    if (!name || !(flags & SQLITE_OPEN_MAIN_DB) || (flags & (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)))
        return SQLITE_CANTOPEN;  // a map only, read only: no journal, no temporary files
    std::unique_ptr<RandomAccessFile> file;
    // A throwing open is taken as a file that cannot be opened, so no exception crosses into
    // SQLite's C code.
    try {
        file = SystemMapFiles().Open(name);
    } catch (...) {
    }
    if (!file) return SQLITE_CANTOPEN;
    auto* ro = reinterpret_cast<ReadOnlyFile*>(f);
    // Ownership passes to the SQLite file object; RoClose deletes it.
    ro->file = file.release();
    ro->base.pMethods = &kReadOnlyMethods;
    if (outFlags) *outFlags = SQLITE_OPEN_READONLY;
    return SQLITE_OK;
}
// Nothing beside a map may be deleted.
int RoDelete(sqlite3_vfs*, const char*, int) { return SQLITE_IOERR_DELETE; }
int RoAccess(sqlite3_vfs*, const char*, int, int* out) {
    *out = 0;  // no journal or WAL file beside a map is ever looked at
    return SQLITE_OK;
}
// The name is passed on as given, not made absolute; a name that does not fit in `size` bytes with
// its terminator is refused.
int RoFullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
    if (static_cast<int>(std::strlen(name)) >= size) return SQLITE_CANTOPEN;
    std::strcpy(out, name);
    return SQLITE_OK;
}
int RoRandomness(sqlite3_vfs*, int n, char* out) { return Fallback()->xRandomness(Fallback(), n, out); }
int RoSleep(sqlite3_vfs*, int micro) { return Fallback()->xSleep(Fallback(), micro); }
int RoCurrentTime(sqlite3_vfs*, double* now) { return Fallback()->xCurrentTime(Fallback(), now); }
int RoGetLastError(sqlite3_vfs*, int, char*) { return 0; }

constexpr const char* kVfsName = "quorvane-map";

// Registered once, for the maps alone (not made the default).
bool ReadOnlyVfs() {
    // A function-local static runs its initializer once, even with threads racing. If initializing
    // or registering fails, false holds for the whole run and every OpenMbTiles reports
    // kMapCannotOpen.
    static const bool registered = [] {
        // A version 1 VFS with room for a ReadOnlyFile per open file, paths up to 1024 bytes and
        // no dynamic-library loading; clock, sleep and randomness are borrowed from the default
        // VFS.
        static sqlite3_vfs vfs = {1, static_cast<int>(sizeof(ReadOnlyFile)), 1024, nullptr, kVfsName, nullptr,
                                  RoOpen, RoDelete, RoAccess, RoFullPathname, nullptr, nullptr, nullptr, nullptr,
                                  RoRandomness, RoSleep, RoCurrentTime, RoGetLastError, nullptr, nullptr, nullptr,
                                  nullptr};
        return sqlite3_initialize() == SQLITE_OK && sqlite3_vfs_register(&vfs, 0) == SQLITE_OK;
    }();
    return registered;
}

struct DbCloser {
    // sqlite3_close_v2 defers the close while statements remain, so the order of release cannot
    // leave a statement on a closed handle.
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StatementCloser {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Db = std::unique_ptr<sqlite3, DbCloser>;
using Statement = std::unique_ptr<sqlite3_stmt, StatementCloser>;

Statement Prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* s = nullptr;
    // On failure the handle, possibly null, is finalized, which does nothing on null. A null
    // Statement tells the caller the SQL does not fit the file, for example because a table is
    // missing.
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) {
        sqlite3_finalize(s);
        return nullptr;
    }
    return Statement(s);
}

// Read as a blob, so text and blob values both come back byte for byte; a NULL or empty value
// gives an empty string.
std::string Column(sqlite3_stmt* s, int i) {
    const auto* p = static_cast<const char*>(sqlite3_column_blob(s, i));
    return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(s, i))) : std::string();
}

// Serves tiles from one MBTiles connection and its one prepared query, which every thread shares
// under mutex_.
class MbTilesReader final : public MapReader {
public:
    MbTilesReader(Db db, Statement tile, MapInfo info) : db_(std::move(db)), tile_(std::move(tile)), info_(std::move(info)) {}

    const MapInfo& info() const override { return info_; }

    std::optional<std::string> Tile(int z, uint32_t x, uint32_t y) const override {
        // Only levels 0 to 30 are served, and x and y must lie in that level's grid of 2^z. At
        // z=2, x=4 gives 4>>2=1 and is refused, because MbTilesRow would otherwise give a wrong
        // row.
        if (z < 0 || z > 30 || (uint64_t{x} >> z) != 0 || (uint64_t{y} >> z) != 0) return std::nullopt;
        // One statement, one thread at a time: SQLite's page cache serves the tiles a screen needs quickly.
        std::lock_guard lock(mutex_);
        sqlite3_stmt* s = tile_.get();
        // Reset before binding, since the last call may have left the statement mid-row; it is
        // also reset on every way out, so no read stays open between requests.
        sqlite3_reset(s);
        sqlite3_bind_int(s, 1, z);
        sqlite3_bind_int64(s, 2, x);
        // MBTiles rows count from the south: at z=3, XYZ row 1 is TMS row 8-1-1=6.
        sqlite3_bind_int64(s, 3, MbTilesRow(z, y));
        if (sqlite3_step(s) != SQLITE_ROW) {
            sqlite3_reset(s);
            return std::nullopt;
        }
        // The blob's length is in its row's header: known before a byte of it is read.
        if (int64_t length = sqlite3_column_int64(s, 0); length < 0 || static_cast<uint64_t>(length) > kMostTileBytes) {
            // Reset before throwing, so the statement is reusable once the caller catches
            // TileTooLarge.
            sqlite3_reset(s);
            throw TileTooLarge{static_cast<uint64_t>(length)};
        }
        std::string bytes = Column(s, 1);
        sqlite3_reset(s);
        return bytes;
    }

private:
    // Declared before tile_, so it is destroyed after it: the statement is finalized before the
    // connection closes.
    Db db_;
    Statement tile_;
    MapInfo info_;
    mutable std::mutex mutex_;
};

}  // namespace

// Keys match without case. Every row except json is also copied under its own key into the
// metadata JSON, where a later row with the same key wins.
MapInfo MbTilesInfo(const std::vector<std::pair<std::string, std::string>>& metadata, MbTilesGiven* given) {
    MbTilesGiven ignored;
    // Lets callers pass null when they do not need to know which levels were given.
    if (!given) given = &ignored;
    MapInfo info;
    info.metadataJson = "{}";
    nlohmann::json meta = nlohmann::json::object();
    for (const auto& [key, value] : metadata) {
        std::string k = Lower(key);
        if (k == "name") info.name = value;
        else if (k == "attribution") info.attribution = value;
        else if (k == "datum") info.datum = MapDatumOf(value);
        else if (k == "format") {
            std::string f = Lower(value);
            // jpeg and mvt are folded into the names TileFormatOf uses; any other format is kept
            // as written and refused later in OpenMbTiles.
            info.format = f == "jpeg" ? "jpg" : f == "mvt" ? "pbf" : f;
        } else if (k == "minzoom" || k == "maxzoom") {
            std::optional<double> n = Number(value);
            // Only whole levels from 0 to 30 count: "5" and "5.0" give 5, while "5.5", "-1" and
            // "31" leave the default and do not mark the level as given.
            if (n && *n >= 0 && *n <= 30 && *n == static_cast<int>(*n)) {
                (k == "minzoom" ? info.minZoom : info.maxZoom) = static_cast<int>(*n);
                (k == "minzoom" ? given->minZoom : given->maxZoom) = true;
            }
        } else if (k == "bounds") {
            std::array<double, 4> b{};
            size_t at = 0, i = 0;
            std::string_view v = value;
            // Reads up to four comma-separated numbers; after the last one `at` is set to size+1,
            // which the check below uses to refuse extra fields. Example: "-10,20,30,40" is
            // accepted; "1,2,3" ends with i at 3, and "1,2,3,4,5" leaves `at` on the fifth field.
            for (; i < 4 && at <= v.size(); ++i) {
                size_t comma = v.find(',', at);
                std::optional<double> n = Number(v.substr(at, comma == std::string_view::npos ? v.npos : comma - at));
                if (!n) break;
                b[i] = *n;
                at = comma == std::string_view::npos ? v.size() + 1 : comma + 1;
            }
            // West east of east: a map across the date line, kept as such.
            if (i == 4 && at == v.size() + 1 && b[0] != b[2] && b[1] < b[3] && b[0] >= -180 && b[0] <= 180 &&
                b[2] >= -180 && b[2] <= 180 && b[1] >= -90 && b[3] <= 90)
                info.bounds = b;
        } else if (k == "json") {
            // Vector maps keep their layers here (vector_layers), for the styles.
            nlohmann::json j = ParseBoundedJson(value);
            // The members of the json object are merged into the metadata JSON itself rather than
            // kept as one string, and a later row with the same name overwrites them.
            if (j.is_object())
                for (auto& [jk, jv] : j.items()) meta[jk] = jv;
            continue;
        }
        meta[key] = value;
    }
    // A reversed range is taken as swapped: minzoom 14 with maxzoom 2 becomes 2 to 14.
    if (info.minZoom > info.maxZoom) std::swap(info.minZoom, info.maxZoom);
    info.kind = info.format == "pbf" ? MapKind::vector : MapKind::raster;
    // The replace handler puts U+FFFD in place of invalid UTF-8 from the file instead of throwing
    // during dump.
    info.metadataJson = meta.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return info;
}

// Inverse Web Mercator for a block of tiles. Example: z=1, column 0 and TMS row 0 give n=2, yTop=1
// and yBottom=2, so about (-180, -85.05, 0, 0): the south-western quarter, because TMS row 0 is
// the southern row.
std::array<double, 4> MbTilesBounds(int z, uint32_t x0, uint32_t x1, uint32_t r0, uint32_t r1) {
    const double n = std::ldexp(1.0, z);
    const double pi = 3.14159265358979323846;
    auto lon = [&](double x) { return x / n * 360.0 - 180.0; };
    auto lat = [&](double y) { return std::atan(std::sinh(pi * (1 - 2 * y / n))) * 180.0 / pi; };
    // TMS rows count from the south: the northern edge is that of the highest row.
    const double yTop = n - 1 - r1, yBottom = n - r0;
    return {lon(x0), lat(yBottom), lon(x1 + 1.0), lat(yTop)};
}

namespace {

// What the metadata did not say, from the tiles: the levels they are at, and the area of the first.
void TakeRangeAndBoundsFromTiles(sqlite3* db, MapInfo& info, const MbTilesGiven& given) {
    // The tiles are asked only when a level is missing, and only the missing level is replaced:
    // minzoom 3 given with tiles at 0 to 12 gives 3 to 12. Both queries must give an integer, or
    // the defaults stay.
    if (!given.minZoom || !given.maxZoom) {
        std::optional<int> level[2];
        for (int i = 0; i < 2; ++i) {
            Statement q = Prepare(db, kMbTilesLevelQueries[i]);
            // A result that is not an integer, such as the NULL an empty table gives, leaves that
            // level unset.
            if (q && sqlite3_step(q.get()) == SQLITE_ROW && sqlite3_column_type(q.get(), 0) == SQLITE_INTEGER)
                level[i] = std::clamp(sqlite3_column_int(q.get(), 0), 0, 30);
        }
        if (level[0] && level[1]) {
            if (!given.minZoom) info.minZoom = *level[0];
            if (!given.maxZoom) info.maxZoom = *level[1];
            if (info.minZoom > info.maxZoom) std::swap(info.minZoom, info.maxZoom);
        }
    }
    if (info.bounds) return;
    Statement area = Prepare(db, "SELECT MIN(tile_column), MAX(tile_column), MIN(tile_row), MAX(tile_row) FROM tiles "
                                 "WHERE zoom_level=?1");
    if (!area) return;
    sqlite3_bind_int(area.get(), 1, info.minZoom);
    // The area is taken at minZoom only; a NULL first column means there are no tiles at that
    // level, and the bounds stay unset.
    if (sqlite3_step(area.get()) != SQLITE_ROW || sqlite3_column_type(area.get(), 0) != SQLITE_INTEGER) return;
    // minZoom is 0 to 30 here, from the metadata check or the clamp above, so the shift fits.
    const int64_t n = int64_t{1} << info.minZoom;
    int64_t v[4];
    for (int i = 0; i < 4; ++i) {
        v[i] = sqlite3_column_int64(area.get(), i);
        if (v[i] < 0 || v[i] >= n) return;  // rows not of that level's grid: no bounds rather than wrong ones
    }
    info.bounds = MbTilesBounds(info.minZoom, static_cast<uint32_t>(v[0]), static_cast<uint32_t>(v[1]),
                                static_cast<uint32_t>(v[2]), static_cast<uint32_t>(v[3]));
}

}  // namespace

// Each failure returns one of the user-facing messages instead of a reader; the Db wrapper closes
// the handle on every early return.
MapOpen OpenMbTiles(const std::string& path) {
    if (!ReadOnlyVfs()) return std::string(text::kMapCannotOpen);
    sqlite3* raw = nullptr;
    // Read-only (mode=ro): never written, never made, never locked against another program.
    int r = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, kVfsName);
    // Wrapped before the result is checked, because sqlite3_open_v2 can hand back a handle even
    // when it fails, and that handle must still be closed.
    Db db(raw);
    // CANTOPEN means the file itself could not be opened; any other error reports the file as not
    // MBTiles.
    if (r == SQLITE_CANTOPEN) return std::string(text::kMapCannotOpen);
    if (r != SQLITE_OK) return std::string(text::kMapNotMbTiles);
    // A busy database is waited on for up to 2000 ms before a step fails.
    sqlite3_busy_timeout(db.get(), 2000);
    Statement meta = Prepare(db.get(), "SELECT name, value FROM metadata");
    if (!meta) return std::string(text::kMapNotMbTiles);
    std::vector<std::pair<std::string, std::string>> rows;
    int step;
    // At most 1000 metadata rows are read; any rows beyond that are ignored, not refused.
    while ((step = sqlite3_step(meta.get())) == SQLITE_ROW && rows.size() < 1000)
        rows.emplace_back(Column(meta.get(), 0), Column(meta.get(), 1));
    // An error partway through the table refuses the file, while stopping at the cap leaves step
    // at SQLITE_ROW, which passes.
    if (step != SQLITE_ROW && step != SQLITE_DONE) return std::string(text::kMapNotMbTiles);
    MbTilesGiven given;
    MapInfo info = MbTilesInfo(rows, &given);
    // Prepared once and kept by the reader, so failing here means the tiles table or its columns
    // are missing. length() comes first so that Tile can refuse a large blob before reading it.
    Statement tile = Prepare(db.get(), "SELECT length(tile_data), tile_data FROM tiles WHERE zoom_level=?1 AND tile_column=?2 AND tile_row=?3");
    if (!tile) return std::string(text::kMapNotMbTiles);
    // A file that does not say its format: its first tile does.
    Statement first = Prepare(db.get(), "SELECT tile_data FROM tiles LIMIT 1");
    if (!first) return std::string(text::kMapNotMbTiles);
    step = sqlite3_step(first.get());
    // A tiles table with no rows gets its own message.
    if (step == SQLITE_DONE) return std::string(text::kMapNoTiles);
    if (step != SQLITE_ROW) return std::string(text::kMapNotMbTiles);
    std::string sample = Column(first.get(), 0);
    std::string_view sniffed = TileFormatOf(sample);
    // The metadata's format wins. The sniffed one fills in only when the metadata gave none; it is
    // empty for unknown bytes, which the check below refuses.
    if (info.format.empty()) info.format = std::string(sniffed);
    if (info.format != "png" && info.format != "jpg" && info.format != "webp" && info.format != "pbf")
        return std::string(text::kMapTileType);
    // Recomputed, since the format may have been sniffed after MbTilesInfo chose the kind.
    info.kind = info.format == "pbf" ? MapKind::vector : MapKind::raster;
    TakeRangeAndBoundsFromTiles(db.get(), info, given);
    return std::make_unique<MbTilesReader>(std::move(db), std::move(tile), std::move(info));
}

}  // namespace qv
