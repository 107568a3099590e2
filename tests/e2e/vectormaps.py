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
LAKE = (0.003, 0.0015, 0.009, 0.006)   # west, south, east, north of the point
PLACE_AT = (-0.006, 0.003)     # the place name's point

SCHEMAS = {
    # the OpenMapTiles schema, as many MBTiles downloads have it
    "openmaptiles": {"road": ("transportation", {"class": "primary"}),
                     "lake": ("water", {"class": "lake"}),
                     "place": ("place", {"class": "city", "name": PLACE, "name:zh": PLACE})},
    # the OpenStreetMap extracts made with Protomaps' basemap
    "protomaps": {"land": ("earth", {"kind": "earth"}),
                  "road": ("roads", {"kind": "major_road", "min_zoom": 5}),
                  "lake": ("water", {"kind": "lake"}),
                  "place": ("places", {"kind": "locality", "name": PLACE, "name:zh": PLACE, "script": "Han",
                                       "min_zoom": 1, "population_rank": 10})},
    # a schema the page does not know
    "unknown": {"road": ("pipes", {"material": "steel"}),
                "lake": ("tanks", {}),
                "place": ("valves", {"name": PLACE})},
}


def _geojson(kind, lon, lat, properties):
    if kind == "road":
        geometry = {"type": "LineString", "coordinates": [[lon - 0.04, lat - ROAD_SOUTH], [lon + 0.04, lat - ROAD_SOUTH]]}
    elif kind == "land":
        ring = [[lon - 0.1, lat - 0.1], [lon + 0.1, lat - 0.1], [lon + 0.1, lat + 0.1], [lon - 0.1, lat + 0.1],
                [lon - 0.1, lat - 0.1]]
        geometry = {"type": "Polygon", "coordinates": [ring]}
    elif kind == "lake":
        w, s, e, n = LAKE
        ring = [[lon + w, lat + s], [lon + e, lat + s], [lon + e, lat + n], [lon + w, lat + n], [lon + w, lat + s]]
        geometry = {"type": "Polygon", "coordinates": [ring]}
    else:
        geometry = {"type": "Point", "coordinates": [lon + PLACE_AT[0], lat + PLACE_AT[1]]}
    return {"type": "FeatureCollection",
            "features": [{"type": "Feature", "properties": properties, "geometry": geometry}]}


def write_vector_mbtiles(path, schema, lon, lat, zooms=(10, 14), name=None):
    """ogr2ogr -f MBTILES of the three layers, named as `schema` names them."""
    if path.exists():
        path.unlink()
    with tempfile.TemporaryDirectory() as tmp:
        layers = []
        for kind, (layer, properties) in SCHEMAS[schema].items():
            source = Path(tmp) / f"{layer}.geojson"
            source.write_text(json.dumps(_geojson(kind, lon, lat, properties), ensure_ascii=False), "utf-8")
            layers.append(f'<OGRVRTLayer name="{layer}"><SrcDataSource>{source}</SrcDataSource></OGRVRTLayer>')
        vrt = Path(tmp) / "layers.vrt"
        vrt.write_text("<OGRVRTDataSource>" + "".join(layers) + "</OGRVRTDataSource>", "utf-8")
        subprocess.run(["ogr2ogr", "-q", "-f", "MBTILES", str(path), str(vrt), "-dsco", f"MINZOOM={zooms[0]}",
                        "-dsco", f"MAXZOOM={zooms[1]}", "-dsco", f"NAME={name or path.stem}",
                        # a region's file: it covers the whole view, not just these few things
                        "-dsco", f"BOUNDS={lon - 0.1},{lat - 0.1},{lon + 0.1},{lat + 0.1}"],
                       check=True, capture_output=True)


def write_vector_pmtiles(path, schema, lon, lat, zooms=(10, 14), name=None):
    """The same layers as a PMTiles: GDAL's tiles (gzipped) and its layer list, through the tests' writer."""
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
    write_pmtiles_of(path, tiles, bounds, json.dumps({"name": name or path.stem, "vector_layers": layers},
                                                     ensure_ascii=False), tile_type=1, tile_compression=2)
