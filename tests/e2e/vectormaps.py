"""Vector map files made at test time from a road, a lake and a Chinese place name around a point: an MBTiles by
GDAL's MVT driver (ogr2ogr, its tiles gzipped as GDAL stores them), and a PMTiles of GDAL's tiles through the tests'
writer. The layers are named as the schema asked for names them."""
import json
import sqlite3
import subprocess
import tempfile
from pathlib import Path

from mapfiles import write_pmtiles_of

PLACE = "深圳湾"

# Where each thing lies, as offsets in degrees from the point the drive starts at.
ROAD_SOUTH = 0.002             # an east-west road this far south
LAKE = (0.004, -0.008, 0.010, -0.0035)  # west, south, east, north of the point
AVENUE = "深南大道"              # a road along the drive (north-east through the point), named
MORE_PLACES = [((-0.012, -0.006), "南山"), ((0.010, 0.004), "福田")]
PLACE_AT = (-0.006, 0.003)     # the place name's point

SCHEMAS = {
    # the OpenMapTiles schema, as many MBTiles downloads have it
    "openmaptiles": {"road": ("transportation", {"class": "primary"}),
                     "avenue": ("transportation", {"class": "secondary"}),
                     "avenue_name": ("transportation_name", {"class": "secondary", "name": AVENUE}),
                     "lake": ("water", {"class": "lake"}),
                     "place": ("place", {"class": "city", "name": "Shenzhen Bay", "name:zh": PLACE})},
    # the OpenStreetMap extracts made with Protomaps' basemap
    "protomaps": {"land": ("earth", {"kind": "earth"}),
                  "road": ("roads", {"kind": "major_road", "min_zoom": 5}),
                  "avenue": ("roads", {"kind": "major_road", "min_zoom": 5, "name": AVENUE, "name:zh": AVENUE,
                                       "script": "Han"}),
                  "lake": ("water", {"kind": "lake"}),
                  # all its names the same and no "script", as extracts made without it have them
                  "place": ("places", {"kind": "locality", "name": PLACE, "name:zh": PLACE, "name:zh-Hans": PLACE,
                                       "min_zoom": 1, "population_rank": 10})},
    # a schema the page does not know
    "unknown": {"road": ("pipes", {"material": "steel"}),
                "lake": ("tanks", {}),
                "place": ("valves", {"name": PLACE})},
}


def _features(kind, lon, lat, properties):
    if kind == "place":
        places = [(PLACE_AT, properties)] + [(at, {**properties, "name": n, "name:zh": n}) for at, n in MORE_PLACES]
        return [{"type": "Feature", "properties": p,
                 "geometry": {"type": "Point", "coordinates": [lon + dx, lat + dy]}} for (dx, dy), p in places]
    if kind.startswith("avenue"):
        geometry = {"type": "LineString", "coordinates": [[lon - 0.03, lat - 0.03], [lon + 0.03, lat + 0.03]]}
    elif kind == "road":
        geometry = {"type": "LineString", "coordinates": [[lon - 0.04, lat - ROAD_SOUTH], [lon + 0.04, lat - ROAD_SOUTH]]}
    elif kind == "land":
        ring = [[lon - 0.1, lat - 0.1], [lon + 0.1, lat - 0.1], [lon + 0.1, lat + 0.1], [lon - 0.1, lat + 0.1],
                [lon - 0.1, lat - 0.1]]
        geometry = {"type": "Polygon", "coordinates": [ring]}
    elif kind == "lake":
        w, s, e, n = LAKE
        ring = [[lon + w, lat + s], [lon + e, lat + s], [lon + e, lat + n], [lon + w, lat + n], [lon + w, lat + s]]
        geometry = {"type": "Polygon", "coordinates": [ring]}
    return [{"type": "Feature", "properties": properties, "geometry": geometry}]


def ogr2ogr_mbtiles(path, layers, zooms, name, bounds):
    """GDAL's MVT driver: an MBTiles of `layers` ({layer name: [GeoJSON feature]})."""
    if path.exists():
        path.unlink()
    with tempfile.TemporaryDirectory() as tmp:
        parts = []
        for layer, features in layers.items():
            source = Path(tmp) / f"{layer}.geojson"
            source.write_text(json.dumps({"type": "FeatureCollection", "features": features}, ensure_ascii=False),
                              "utf-8")
            parts.append(f'<OGRVRTLayer name="{layer}"><SrcDataSource>{source}</SrcDataSource></OGRVRTLayer>')
        vrt = Path(tmp) / "layers.vrt"
        vrt.write_text("<OGRVRTDataSource>" + "".join(parts) + "</OGRVRTDataSource>", "utf-8")
        subprocess.run(["ogr2ogr", "-q", "-f", "MBTILES", str(path), str(vrt), "-dsco", f"MINZOOM={zooms[0]}",
                        "-dsco", f"MAXZOOM={zooms[1]}", "-dsco", f"NAME={name}",
                        "-dsco", "BOUNDS=%s,%s,%s,%s" % tuple(bounds)], check=True, capture_output=True)


def write_vector_mbtiles(path, schema, lon, lat, zooms=(10, 14), name=None):
    """The road, the lake and the place names in layers named as `schema` names them."""
    layers = {}
    for kind, (layer, properties) in SCHEMAS[schema].items():
        layers.setdefault(layer, []).extend(_features(kind, lon, lat, properties))
    # A region's file: it covers the whole view, not just these few things.
    ogr2ogr_mbtiles(path, layers, zooms, name or path.stem, (lon - 0.1, lat - 0.1, lon + 0.1, lat + 0.1))


def write_vector_pmtiles(path, schema, lon, lat, zooms=(10, 14), name=None, list_layers=True):
    """The same layers as a PMTiles: GDAL's tiles (gzipped) and, unless told not to, its layer list, through the
    tests' writer."""
    with tempfile.TemporaryDirectory() as tmp:
        made = Path(tmp) / "made.mbtiles"
        write_vector_mbtiles(made, schema, lon, lat, zooms, name)
        db = sqlite3.connect(made)
        tiles = {(z, x, (1 << z) - 1 - row): bytes(data)
                 for z, x, row, data in db.execute("SELECT zoom_level, tile_column, tile_row, tile_data FROM tiles")}
        meta = dict(db.execute("SELECT name, value FROM metadata"))
        db.close()
    bounds = [float(v) for v in meta["bounds"].split(",")]
    layers = json.loads(meta["json"])["vector_layers"]
    meta = {"name": name or path.stem, **({"vector_layers": layers} if list_layers else {})}
    write_pmtiles_of(path, tiles, bounds, json.dumps(meta, ensure_ascii=False), tile_type=1, tile_compression=2)


NAMES = "福田 南山 罗湖 宝安 龙岗 盐田 蛇口 西丽 布吉 横岗 沙井 松岗 观澜 龙华 坂田 平湖 葵涌 大鹏 石岩 光明".split()


def write_dense_vector_mbtiles(path, bounds, zooms=(8, 14)):
    """A city's worth of the OpenMapTiles schema over `bounds` (west, south, east, north), for the benchmarks: a
    road grid with names, lakes, woods, blocks of buildings and place names."""
    west, south, east, north = bounds
    layers = {"transportation": [], "transportation_name": [], "water": [], "landcover": [], "building": [],
              "place": []}
    step, k = 0.01, 0
    classes = ["primary", "secondary", "tertiary", "minor", "minor", "minor"]
    for i in range(int((east - west) / step) + 1):
        x = west + i * step
        for props, line in ((classes[i % 6], [[x, south], [x, north]]),):
            feature = {"type": "LineString", "coordinates": line}
            layers["transportation"].append(({"class": props}, feature))
            layers["transportation_name"].append(({"class": props, "name": f"{NAMES[i % 20]}路"}, feature))
    for j in range(int((north - south) / step) + 1):
        y = south + j * step
        feature = {"type": "LineString", "coordinates": [[west, y], [east, y]]}
        layers["transportation"].append(({"class": classes[j % 6]}, feature))
        layers["transportation_name"].append(({"class": classes[j % 6], "name": f"{NAMES[j % 20]}大道"}, feature))

    def square(x, y, size):
        return {"type": "Polygon", "coordinates": [[[x, y], [x + size, y], [x + size, y + size], [x, y + size], [x, y]]]}
    for i in range(int((east - west) / 0.05)):
        for j in range(int((north - south) / 0.05)):
            x, y = west + i * 0.05, south + j * 0.05
            layers["water"].append(({"class": "lake"}, square(x + 0.012, y + 0.012, 0.008)))
            layers["landcover"].append(({"class": "wood"}, square(x + 0.032, y + 0.032, 0.012)))
            k += 1
            layers["place"].append(({"class": "town", "name": NAMES[k % 20], "name:zh": NAMES[k % 20]},
                                    {"type": "Point", "coordinates": [x + 0.025, y + 0.025]}))
    cx, cy = (west + east) / 2, (south + north) / 2
    for i in range(60):
        for j in range(60):
            layers["building"].append(({}, square(cx - 0.06 + i * 0.002, cy - 0.06 + j * 0.002, 0.0012)))
    ogr2ogr_mbtiles(path, {layer: [{"type": "Feature", "properties": p, "geometry": g} for p, g in features]
                           for layer, features in layers.items()}, zooms, "dense", bounds)
