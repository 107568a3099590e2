// MBTiles files and the maps folders, on real files made here.
#include "maps/map_library.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <tuple>

#include <nlohmann/json.hpp>

#include "base/bounded_json.h"
#include "base/messages.h"
#include "maps/mbtiles.h"
#include "maps/pmtiles_fixture.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

using test::TempDir;

// Eight bytes of the PNG signature and then a body; the length 8 is passed explicitly. With no
// format in the metadata, these first bytes tell the format.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";

// An MBTiles file as tile downloaders write one: TMS rows, the metadata given.
void WriteMbTiles(const std::string& path, const std::vector<std::pair<std::string, std::string>>& metadata,
                  const std::vector<std::tuple<int, uint32_t, uint32_t, std::string>>& tiles) {
    // Writes the tables with parameters. Callers give XYZ rows, and each is turned into a TMS row
    // through MbTilesRow. Only the open is checked.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "CREATE TABLE metadata (name text, value text);"
                     "CREATE TABLE tiles (zoom_level integer, tile_column integer, tile_row integer, tile_data blob);",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO metadata VALUES (?, ?)", -1, &s, nullptr);
    for (const auto& [k, v] : metadata) {
        sqlite3_bind_text(s, 1, k.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 2, v.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(s);
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    sqlite3_prepare_v2(db, "INSERT INTO tiles VALUES (?, ?, ?, ?)", -1, &s, nullptr);
    for (const auto& [z, x, y, bytes] : tiles) {
        sqlite3_bind_int(s, 1, z);
        sqlite3_bind_int64(s, 2, x);
        // XYZ row to TMS row, the form MBTiles stores.
        sqlite3_bind_int64(s, 3, MbTilesRow(z, y));
        sqlite3_bind_blob(s, 4, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
        sqlite3_step(s);
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
}

// A temporary stream writes the bytes in binary and flushes when it is destroyed at the end of the
// line.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// At zoom z there are 2^z rows and the TMS row is 2^z - 1 - y; at zoom 14 that is 16383 - 7141.
// The metadata also maps JPEG to jpg and GCJ-02 to GCJ02.
TEST(MbTiles, RowsAreCountedFromTheSouthAndTheMetadataSaysWhatTheMapIs) {
    EXPECT_EQ(MbTilesRow(0, 0), 0u);
    EXPECT_EQ(MbTilesRow(1, 0), 1u);
    EXPECT_EQ(MbTilesRow(14, 7141), 16383u - 7141u);
    MapInfo info = MbTilesInfo({{"name", "广东"}, {"format", "JPEG"}, {"bounds", "113.7, 22.4,114.6,22.9"},
                                {"minzoom", "5"}, {"maxzoom", "16"}, {"attribution", "© OSM"}, {"datum", "GCJ-02"}});
    EXPECT_EQ(info.name, "广东");
    EXPECT_EQ(info.format, "jpg");
    EXPECT_EQ(info.kind, MapKind::raster);
    ASSERT_TRUE(info.bounds);
    EXPECT_EQ(*info.bounds, (std::array<double, 4>{113.7, 22.4, 114.6, 22.9}));
    EXPECT_EQ(info.minZoom, 5);
    EXPECT_EQ(info.maxZoom, 16);
    EXPECT_EQ(info.datum, "GCJ02");
    // What cannot be read is left at its default, never half taken.
    for (const char* bounds : {"1,2,3", "1,2,3,4,5", "a,b,c,d", "114,22,114,23", "114,23,115,22", "-200,0,10,10", ""})
        EXPECT_FALSE(MbTilesInfo({{"bounds", bounds}}).bounds) << bounds;
    // Across the date line, west lies east of east: kept as it is.
    EXPECT_EQ(MbTilesInfo({{"bounds", "170,-20,-175,-10"}}).bounds, (std::array<double, 4>{170, -20, -175, -10}));
    // An unreadable minzoom gives 0 and a maxzoom of 99 gives 22. pbf makes a vector map, and the
    // json key's content lands in metadataJson.
    MapInfo odd = MbTilesInfo({{"minzoom", "x"}, {"maxzoom", "99"}, {"format", "pbf"},
                               {"json", R"({"vector_layers":[{"id":"water"}]})"}});
    EXPECT_EQ(odd.minZoom, 0);
    EXPECT_EQ(odd.maxZoom, 22);
    EXPECT_EQ(odd.kind, MapKind::vector);
    EXPECT_EQ(nlohmann::json::parse(odd.metadataJson)["vector_layers"][0]["id"], "water");
    // Layers nested far deeper than any map's (a hostile file): left out, the rest of the metadata kept, and the
    // list that copies and writes it again is whole.
    std::string deep(500000, '[');
    deep = R"({"vector_layers":)" + deep + std::string(500000, ']') + "}";
    MapInfo hostile = MbTilesInfo({{"name", "深"}, {"format", "pbf"}, {"json", deep}});
    EXPECT_EQ(hostile.name, "深");
    EXPECT_EQ(nlohmann::json::parse(hostile.metadataJson).count("vector_layers"), 0u);
    EXPECT_EQ(ParseBoundedJson(deep).is_discarded(), true);
    EXPECT_EQ(ParseBoundedJson(R"({"a":[[[[1]]]]})")["a"][0][0][0][0], 1);
}

// Levels 3 to 5 come from the tiles. The bounds come from the zoom-3 tiles, x 6 to 7 and row 3:
// west 6/8 of 360 minus 180 is 90, and east 8/8 gives 180. North is atan(sinh(π/4)) ≈ 40.98, and
// south, the lower edge at y 4/8, is 0.
TEST(MbTiles, WhatTheMetadataLeavesOutTheTilesTell) {
    // No minzoom, maxzoom or bounds: levels 3 to 5 from the tiles, the area from the first level's.
    TempDir dir;
    WriteMbTiles(dir.File("bare.mbtiles"), {{"format", "png"}},
                 {{3, 6, 3, kPng}, {3, 7, 3, kPng}, {4, 13, 7, kPng}, {5, 26, 14, kPng}});
    MapOpen o = OpenMbTiles(dir.File("bare.mbtiles"));
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<MapReader>>(o));
    const MapInfo& info = std::get<std::unique_ptr<MapReader>>(o)->info();
    EXPECT_EQ(std::pair(info.minZoom, info.maxZoom), std::pair(3, 5));
    ASSERT_TRUE(info.bounds);
    EXPECT_EQ((*info.bounds)[0], 90.0);
    EXPECT_EQ((*info.bounds)[2], 180.0);
    EXPECT_NEAR((*info.bounds)[3], 40.9799, 1e-4);  // the north edge of row 3 of 8
    EXPECT_NEAR((*info.bounds)[1], 0.0, 1e-9);
    // In a large file with the usual index the levels are two look-ups in it, never a scan of every tile.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dir.File("bare.mbtiles").c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "CREATE UNIQUE INDEX tile_index ON tiles (zoom_level, tile_column, tile_row)", nullptr, nullptr,
                 nullptr);
    for (const char* query : kMbTilesLevelQueries) {
        std::string plan;
        sqlite3_stmt* s = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, (std::string("EXPLAIN QUERY PLAN ") + query).c_str(), -1, &s, nullptr),
                  SQLITE_OK);
        while (sqlite3_step(s) == SQLITE_ROW) plan += reinterpret_cast<const char*>(sqlite3_column_text(s, 3));
        sqlite3_finalize(s);
        EXPECT_EQ(plan.find("SCAN"), std::string::npos) << query << ": " << plan;
    }
    sqlite3_close(db);
    // Reopened with the index, the levels found stay the same.
    o = OpenMbTiles(dir.File("bare.mbtiles"));
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<MapReader>>(o));
    EXPECT_EQ(std::get<std::unique_ptr<MapReader>>(o)->info().maxZoom, 5);
    // What the metadata gives stands.
    WriteMbTiles(dir.File("said.mbtiles"), {{"minzoom", "2"}, {"bounds", "100,0,110,10"}}, {{3, 6, 3, kPng}, {5, 26, 14, kPng}});
    MapOpen said = OpenMbTiles(dir.File("said.mbtiles"));
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<MapReader>>(said));
    const MapInfo& s = std::get<std::unique_ptr<MapReader>>(said)->info();
    EXPECT_EQ(std::pair(s.minZoom, s.maxZoom), std::pair(2, 5));
    EXPECT_EQ(s.bounds, (std::array<double, 4>{100, 0, 110, 10}));
}

// Three folders, the last one missing. Nine entries are expected: readme.txt is not a map and the
// later region.pmtiles repeats a name. cut, brotli and notes each carry a trouble and are logged
// once.
TEST(MapLibrary, ListsEveryMapOfTheFoldersWithItsStateAndServesTheirTiles) {
    TempDir dir, other;
    WriteMbTiles(dir.File("city.mbtiles"), {{"name", "深圳市区"}, {"format", "png"}, {"bounds", "113.8,22.4,114.4,22.8"}},
                 {{1, 1, 0, kPng + "NE"}, {1, 0, 1, kPng + "SW"}, {1, 0, 0, std::string(kMostTileBytes + 1, 'x')}});
    WriteMbTiles(dir.File("gcj.MBTILES"), {}, {{0, 0, 0, kPng}});  // no metadata: the first tile tells the format
    test::Sections s;
    s.data = kPng + "pm";
    s.root = test::Gzip(test::Directory({{0, 0, static_cast<uint32_t>(s.data.size()), 1}}));
    std::string pm = test::File(s);
    WriteFile(dir.File("region.pmtiles"), pm);
    WriteFile(dir.File("cut.pmtiles"), pm.substr(0, pm.size() - 3));
    test::Sections vector = s;  // vector tiles stored gzipped: sent as they are, said to be gzipped
    // The comma operator sets both fields in one statement.
    vector.type = 1, vector.tiles = 2;
    vector.data = test::Gzip("\x1a\x05water");
    vector.root = test::Gzip(test::Directory({{0, 0, static_cast<uint32_t>(vector.data.size()), 1}}));
    vector.metadata = test::Gzip(R"({"vector_layers":[{"id":"roads","fields":{}},{"id":"places"},{"nameless":1}]})");
    WriteFile(other.File("vector.pmtiles"), test::File(vector));
    // Compression "unknown", tiles gzipped in part: each is said to be gzipped by its own bytes.
    test::Sections mixed = vector;
    mixed.tiles = 0;
    mixed.data = test::Gzip("\x1a\x05water") + "\x1a\x05roads";
    // "\x1a\x05roads" is 7 bytes, so the first entry ends where those 7 begin.
    const auto first = static_cast<uint32_t>(mixed.data.size() - 7);
    mixed.root = test::Gzip(test::Directory({{0, 0, first, 1}, {1, first, 7, 1}}));
    WriteFile(other.File("mixed.pmtiles"), test::File(mixed));
    WriteFile(other.File("vector.style.json"), R"({"version":8,"layers":[]})");
    test::Sections br = s;
    // An internal compression value of 3 gives the brotli trouble.
    br.internal = 3;
    WriteFile(dir.File("brotli.pmtiles"), test::File(br));
    WriteFile(dir.File("notes.mbtiles"), "just some text, not a database at all................................");
    WriteFile(dir.File("readme.txt"), "not a map");
    WriteFile(other.File("region.pmtiles"), "the same name in a later folder is not listed");
    WriteMbTiles(other.File("extra.mbtiles"), {{"name", "Extra"}}, {{0, 0, 0, kPng}});

    std::vector<std::pair<std::string, std::string>> logged;
    MapLibrary maps(SystemMapFiles(), {dir.path(), other.path(), dir.path() + "/missing"},
                    [](const std::string& file) { return file == "gcj.MBTILES" ? std::string("gcj02") : ""; });
    maps.OnTrouble([&](const std::string& file, const std::string& why) { logged.emplace_back(file, why); });
    std::vector<MapEntry> list = maps.Refresh();
    std::map<std::string, MapEntry> byFile;
    for (const MapEntry& m : list) byFile[m.file] = m;
    ASSERT_EQ(list.size(), 9u);
    EXPECT_EQ(byFile["city.mbtiles"].name, "深圳市区");
    EXPECT_EQ(byFile["gcj.MBTILES"].name, "gcj") << "no name: the file's";
    EXPECT_EQ(byFile["gcj.MBTILES"].info.datum, "GCJ02") << "as Config.ini sets it for the file";
    EXPECT_EQ(byFile["gcj.MBTILES"].info.format, "png");
    EXPECT_EQ(byFile["region.pmtiles"].trouble, "");
    EXPECT_EQ(byFile["cut.pmtiles"].trouble, text::kMapTruncated);
    EXPECT_EQ(byFile["brotli.pmtiles"].trouble, text::Fill(text::kMapCompression, "brotli"));
    EXPECT_EQ(byFile["notes.mbtiles"].trouble, text::kMapNotMbTiles);
    EXPECT_EQ(byFile["extra.mbtiles"].name, "Extra");
    EXPECT_EQ(logged.size(), 3u) << "each file that cannot be read, once";

    // Tiles are asked for by the entry's id and XYZ numbers.
    const std::string city = byFile["city.mbtiles"].id;
    MapTile ne = maps.Tile(city, 1, 1, 0);
    EXPECT_EQ(ne.status, 200);
    EXPECT_EQ(ne.bytes, kPng + "NE") << "XYZ row 0 is the north: TMS row 1";
    EXPECT_EQ(ne.contentType, "image/png");
    EXPECT_FALSE(ne.etag.empty());
    EXPECT_EQ(maps.Tile(city, 1, 0, 1).bytes, kPng + "SW");
    EXPECT_EQ(maps.Tile(city, 1, 1, 1).status, 404) << "a tile the file lacks";
    // A tile over 16 MB: not read, not served, and the file named in the log.
    EXPECT_EQ(maps.Tile(city, 1, 0, 0).status, 404);
    EXPECT_EQ(logged.back(), std::pair(std::string("city.mbtiles"),
                                       std::string("瓦片 1/0/0 大小为 16777217 字节，超过 16 MB，未读取")));
    EXPECT_EQ(maps.Tile(byFile["region.pmtiles"].id, 0, 0, 0).bytes, kPng + "pm");
    EXPECT_EQ(maps.Tile(byFile["cut.pmtiles"].id, 0, 0, 0).status, 404);
    // An id that is not in the list gives 404.
    EXPECT_EQ(maps.Tile("m999", 0, 0, 0).status, 404);
    MapTile mvt = maps.Tile(byFile["vector.pmtiles"].id, 0, 0, 0);
    EXPECT_EQ((std::tuple{mvt.status, mvt.contentType, mvt.gzipped, mvt.bytes}),
              (std::tuple{200, std::string("application/vnd.mapbox-vector-tile"), true, test::Gzip("\x1a\x05water")}));
    EXPECT_EQ(byFile["vector.pmtiles"].info.kind, MapKind::vector);
    const std::string mixedId = byFile["mixed.pmtiles"].id;
    EXPECT_TRUE(maps.Tile(mixedId, 0, 0, 0).gzipped);
    MapTile plain = maps.Tile(mixedId, 1, 0, 0);
    EXPECT_EQ(std::pair(plain.bytes, plain.gzipped), std::pair(std::string("\x1a\x05roads"), false));
    EXPECT_EQ(maps.Style(byFile["vector.pmtiles"].id), R"({"version":8,"layers":[]})") << "the style beside the map";
    EXPECT_EQ(maps.Style(city), std::nullopt) << "a raster map has none";

    // In MapListJson only layers with an id are listed, style shows whether a style file sits
    // beside the map, and an unreadable map has an error and no kind.
    nlohmann::json json = nlohmann::json::parse(MapListJson(list));
    for (const auto& m : json) {
        if (m["file"] == "city.mbtiles") {
            EXPECT_EQ(m["kind"], "raster");
            EXPECT_EQ(m["datum"], "WGS84");
            EXPECT_EQ(m["bounds"][2], 114.4);
        }
        if (m["file"] == "vector.pmtiles") {
            EXPECT_EQ(m["layers"], nlohmann::json({"roads", "places"}));
            EXPECT_EQ(m["style"], true);
        }
        if (m["file"] == "brotli.pmtiles") {
            EXPECT_TRUE(m.contains("error") && !m.contains("kind"));
        }
    }

    // A file replaced meanwhile (a new one copied over it) is read again when the list is next asked for; its
    // id stays. The open map does not stand in the way.
    WriteMbTiles(dir.File("city.new"), {{"name", "深圳 2"}, {"format", "png"}}, {{1, 1, 0, kPng + "new"}});
    {
        std::ifstream from(dir.File("city.new"), std::ios::binary);
        std::ofstream to(dir.File("city.mbtiles"), std::ios::binary | std::ios::trunc);
        to << from.rdbuf();
        ASSERT_TRUE(to.good()) << "copied over the open map";
    }
    list = maps.Refresh();
    auto again = std::find_if(list.begin(), list.end(), [](const MapEntry& m) { return m.file == "city.mbtiles"; });
    ASSERT_NE(again, list.end());
    EXPECT_EQ(again->id, city);
    EXPECT_EQ(again->name, "深圳 2");
    EXPECT_EQ(maps.Tile(city, 1, 1, 0).bytes, kPng + "new");
    // Completing cut.pmtiles clears its trouble, and removing the style drops it at the next
    // Refresh.
    WriteFile(dir.File("cut.pmtiles"), pm);  // the download finished
    std::filesystem::remove(other.File("vector.style.json"));
    list = maps.Refresh();
    EXPECT_EQ(maps.Style(byFile["vector.pmtiles"].id), std::nullopt) << "a style taken away is gone at the next list";
    auto whole = std::find_if(list.begin(), list.end(), [](const MapEntry& m) { return m.file == "cut.pmtiles"; });
    EXPECT_EQ(whole->trouble, "");
}

}  // namespace
}  // namespace qv
