"""Vector maps (MBTiles made by GDAL, PMTiles in the Protomaps schema, a schema the page does not know) served by
the real Quorvane.exe under Wine and drawn by headless Chromium with the provider's tiles out of reach: roads,
water and Chinese place names where the file has them, upright labels in heading-up, a user's own style, the night
look, and nothing asked of anything but Quorvane."""
import http.client
import json
import math
import shutil

import pytest
from selenium.webdriver.common.by import By

from browser import Browser, TileServer
from harness import ROOT, check, check_equal, fix, kill, open_link
from nmea_model import sentence
from test_offline_maps import choose
from test_web_map import HEADING_UP, NORTH_UP, page_address, settled, web_config, web_port
from vectormaps import LAKE, PLACE_AT, ROAD_SOUTH, write_vector_mbtiles, write_vector_pmtiles

# The styles' colours where the tests look (the page's own style for OpenMapTiles; Protomaps' light basemap).
OMT_PRIMARY, OMT_WATER, OMT_NIGHT_WATER = (0xf6, 0xc9, 0x8a), (0x9c, 0xc7, 0xe8), (0x1d, 0x3a, 0x57)
PM_ROAD, PM_WATER = (0xff, 0xff, 0xff), (0x80, 0xde, 0xea)
PLAIN_LINE = (0x8a, 0x8a, 0x8a)
MAGENTA = (0xff, 0x00, 0xff)
RECORD = 130  # the panel's track button


def near(a, b, tolerance=10):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


def drawn(browser, wine, name):
    """A screenshot once the map is drawn whole, with nothing drawn since for a moment."""
    browser.wait(lambda: browser.driver.execute_script("return quorvane.stillFor") > 300, 10, "the map drawn")
    return browser.screenshot(wine.work / name)


def at(browser, lon, lat):
    x, y = browser.driver.execute_script("return quorvane.pixelAt(arguments[0], arguments[1])", lon, lat)
    return round(x), round(y)


def road_at(picture, x, y, colour):
    """The road's colour across it (the road is a few pixels wide: looked for 6 above and below)."""
    return any(near(picture.pixel(x, y + d), colour) for d in range(-6, 7))


def dark_box(picture, x, y, half=(90, 60)):
    """The box around the dark pixels (a label's letters) within `half` of (x, y): (width, height, count)."""
    xs, ys = [], []
    for px in range(x - half[0], x + half[0]):
        for py in range(y - half[1], y + half[1]):
            r, g, b = picture.pixel(px, py)
            if max(r, g, b) < 120:
                xs.append(px)
                ys.append(py)
    return (max(xs) - min(xs) + 1, max(ys) - min(ys) + 1, len(xs)) if xs else (0, 0, 0)


def check_map(browser, wine, name, lon, lat, road, water, what):
    picture = drawn(browser, wine, name)
    x, y = at(browser, lon + 0.004, lat - ROAD_SOUTH)
    check(road_at(picture, x, y, road), f"{what}: the road's colour {road} under the road at {x},{y}: "
                                         f"{[picture.pixel(x, y + d) for d in range(-6, 7)]}")
    lake = at(browser, lon + (LAKE[0] + LAKE[2]) / 2, lat + (LAKE[1] + LAKE[3]) / 2)
    check(near(picture.pixel(*lake), water), f"{what}: the lake's colour {water} in the lake: {picture.pixel(*lake)}")
    place = at(browser, lon + PLACE_AT[0], lat + PLACE_AT[1])
    width, height, count = dark_box(picture, *place)
    # "深圳湾" is about 50 pixels wide; the file's other name for it, "Shenzhen Bay", twice that. One line: a
    # name the same in Chinese and in the file's own is not written under itself.
    check(count > 20 and 2 * height < width < 80, f"{what}: the Chinese name at the place, on one line: {count} "
                                                  f"dark pixels, {width}x{height}")
    return picture


@pytest.mark.heavy  # Chromium drawing the map takes both cores
def test_vector_maps_are_drawn_with_chinese_labels_and_fetch_nothing_from_the_internet(wine, serial):
    wine.uninstall_standin()
    tiles = TileServer()
    tiles.down = True  # no network: the provider cannot be reached
    cable = serial(35)
    port = web_port() + 8
    browser = Browser()
    process = None
    folder = wine.app_folder("vector-maps")
    maps = folder / "Maps"
    maps.mkdir()
    line, (lat, lon) = fix(0)
    write_vector_mbtiles(maps / "omt.mbtiles", "openmaptiles", lon, lat, name="珠三角矢量")
    write_vector_pmtiles(maps / "osm.pmtiles", "protomaps", lon, lat, name="广东 OSM")
    # Layers of unknown names, and a file that does not even list them: its tiles tell.
    write_vector_pmtiles(maps / "pipes.pmtiles", "unknown", lon, lat, name="管网", list_layers=False)
    try:
        process = open_link(wine, None, cable.number, folder=folder,
                            more=web_config(tiles, port, b"Map=omt.mbtiles\r\nNight=0\r\n"))
        address = page_address(folder)
        browser.open(address)
        browser.wait(lambda: (browser.status() or {}).get("maps"), 10, "the maps listed")
        cable.send(line)
        status = settled(browser, lat, lon, "following on the vector file")
        listed = {m["file"]: m for m in status["maps"]}
        check_equal((listed["omt.mbtiles"]["kind"], listed["osm.pmtiles"]["kind"]), ("vector", "vector"), "kinds")
        check_equal(browser.driver.execute_script("return quorvane.vectorStyle.schema"), "openmaptiles", "style")

        # The OpenMapTiles file (GDAL's gzipped tiles), in the page's own style for that schema.
        check_map(browser, wine, "vector-omt.png", lon, lat, OMT_PRIMARY, OMT_WATER, "OpenMapTiles MBTiles")

        # Heading-up at course 60: the view turns, the label stays upright (wider than tall).
        wine.driver("click", "Quorvane", str(HEADING_UP))
        cable.send(sentence("GPRMC,040001,A,2230.0000,N,11403.0000,E,30.0,60.0,081226,,"))
        browser.wait(lambda: abs((browser.status()["rotation"] + 60 + 180) % 360 - 180) < 0.5, 10,
                     "heading-up: the view turned to -60°")
        picture = drawn(browser, wine, "vector-heading-up.png")
        place = at(browser, lon + PLACE_AT[0], lat + PLACE_AT[1])
        check(60 < place[0] < 940 and 60 < place[1] < 640 and browser.map_at(*place), f"the place on screen: {place}")
        width, height, count = dark_box(picture, *place)
        check(count > 20 and width > 1.5 * height, f"heading-up: the label upright: {count} pixels, {width}x{height}")
        wine.driver("click", "Quorvane", str(NORTH_UP))
        browser.wait(lambda: abs(browser.status()["rotation"]) < 0.5, 10, "north-up again")
        settled(browser, lat, lon, "north-up at the start")

        # The night look, from the page's switch: the lake in the night style's water.
        browser.driver.find_element(By.ID, "night").click()
        browser.wait(lambda: browser.driver.execute_script("return quorvane.night"), 5, "night")
        picture = drawn(browser, wine, "vector-night.png")
        lake = at(browser, lon + (LAKE[0] + LAKE[2]) / 2, lat + (LAKE[1] + LAKE[3]) / 2)
        check(near(picture.pixel(*lake), OMT_NIGHT_WATER), f"the night style's water: {picture.pixel(*lake)}")
        browser.driver.find_element(By.ID, "night").click()
        browser.wait(lambda: not browser.driver.execute_script("return quorvane.night"), 5, "day")

        # The Protomaps extract (PMTiles), in the basemap's light style, Chinese names first.
        choose(browser, listed["osm.pmtiles"]["id"])
        check_equal(browser.driver.execute_script("return quorvane.vectorStyle.schema"), "protomaps", "style")
        check_map(browser, wine, "vector-protomaps.png", lon, lat, PM_ROAD, PM_WATER, "Protomaps PMTiles")

        # A schema the page does not know: every line drawn plainly.
        choose(browser, listed["pipes.pmtiles"]["id"])
        browser.wait(lambda: (lambda v: v["schema"] == "plain" and sorted(v["layers"]) == ["pipes", "tanks", "valves"])(
            browser.driver.execute_script("return quorvane.vectorStyle")), 10, "the plain style for its tiles' layers")
        picture = drawn(browser, wine, "vector-plain.png")
        x, y = at(browser, lon + 0.004, lat - ROAD_SOUTH)
        check(road_at(picture, x, y, PLAIN_LINE), f"the unknown file's line: {[picture.pixel(x, y + d) for d in range(-6, 7)]}")

        # A style beside a file wins: its road magenta. Its sprite, glyphs and sources elsewhere are never asked for.
        own = {"version": 8, "sprite": "https://styles.example.com/sprite",
               "glyphs": "https://styles.example.com/fonts/{fontstack}/{range}.pbf",
               "sources": {"openmaptiles": {"type": "vector", "url": "https://tiles.example.com/tiles.json"}},
               "layers": [{"id": "bg", "type": "background", "paint": {"background-color": "#ffffff"}},
                          {"id": "roads", "type": "line", "source": "openmaptiles", "source-layer": "transportation",
                           "paint": {"line-color": "#ff00ff", "line-width": 6}}]}
        (maps / "omt.style.json").write_text(json.dumps(own), "utf-8")
        choose(browser, listed["omt.mbtiles"]["id"])
        browser.driver.refresh()  # the list read afresh: the style is taken up
        browser.wait(lambda: (browser.driver.execute_script("return quorvane.vectorStyle") or {}).get("schema") == "own",
                     10, "the style beside the file used")
        settled(browser, lat, lon, "on the file with its own style")
        picture = drawn(browser, wine, "vector-own-style.png")
        x, y = at(browser, lon + 0.004, lat - ROAD_SOUTH)
        check(road_at(picture, x, y, MAGENTA), f"the own style's road: {[picture.pixel(x, y + d) for d in range(-6, 7)]}")

        # Nothing but Quorvane was asked for: no tiles from the provider, no fonts, sprites or glyphs.
        strays = [u for u in browser.requests() if not u.startswith((address, "data:", "blob:"))]
        check_equal(strays, [], "requests to anywhere but Quorvane")
        # GDAL stores its tiles gzipped: they are sent as they are, and said to be.
        n = 2 ** 14
        x, y = int((lon + 180) / 360 * n), int((1 - math.asinh(math.tan(math.radians(lat))) / math.pi) / 2 * n)
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
        connection.request("GET", f"/tiles/{listed['omt.mbtiles']['id']}/14/{x}/{y}")
        answer = connection.getresponse()
        body = answer.read()
        check_equal((answer.status, answer.getheader("Content-Type"), answer.getheader("Content-Encoding"), body[:2]),
                    (200, "application/vnd.mapbox-vector-tile", "gzip", b"\x1f\x8b"), "a vector tile's answer")

        # The README's picture: a short drive over the Protomaps extract, recorded and drawn.
        choose(browser, listed["osm.pmtiles"]["id"])
        wine.driver("click", "Quorvane", str(RECORD))
        for i in range(1, 6):
            cable.send(fix(i)[0])
        settled(browser, *fix(5)[1], "after a short drive")
        drawn(browser, wine, "vector-map.png")
        shutil.copyfile(wine.work / "vector-map.png", ROOT / "docs" / "vector-map.png")
        check(process.poll() is None, "Quorvane runs on")
    finally:
        browser.close()
        tiles.close()
        if process:
            kill(process)
