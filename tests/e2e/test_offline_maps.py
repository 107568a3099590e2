"""Offline maps from the user's own MBTiles and PMTiles files, served by the real Quorvane.exe under Wine and
drawn by headless Chromium where the map provider cannot be reached."""
import http.client
import math
import time

import pytest
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select

from browser import Browser, TileServer, mercator, metres_between, tile_at, tile_colour, wgs84_to_gcj02
from harness import check, check_equal, fix, kill, local_app_data, log_messages, memory, open_link
from mapfiles import file_colour, write_mbtiles, write_pmtiles, write_pmtiles_bomb
from test_settings import OK, SPANNER, TITLE, dialog_gone
from test_web_map import page_address, settled, web_config, web_port

ZOOMS = range(10, 17)
REGION = (113.9, 22.4, 114.2, 22.6)  # the drive, and well around it
EAST = (114.05, 22.4, 114.2, 22.6)   # a city map whose west edge is the drive's first fix


def pixel_of(picture, status, lonlat, colour, datum="WGS84", deepest=99):
    """The colour the page should show at `lonlat` (drawn in `datum`, from tiles no deeper than `deepest`), and the
    pixel there."""
    lon0, lat0 = status["center"]
    resolution = status["metresPerPixel"] / math.cos(math.radians(lat0))
    z = min(round(status["zoom"]), deepest)
    shift = (lambda p: wgs84_to_gcj02(*p)) if datum == "GCJ02" else (lambda p: p)
    cx, cy = mercator(*shift(status["center"]))
    x, y = mercator(*lonlat)
    px = picture.width // 2 + round((x - cx) / resolution)
    py = picture.height // 2 - round((y - cy) / resolution)
    return picture.pixel(px, py), colour(*tile_at(x, y, z))


def choose(browser, map_id):
    Select(browser.driver.find_element(By.ID, "mapchoice")).select_by_value(map_id)
    browser.wait(lambda: (browser.status()["map"] or {}) == "online" if map_id == "online" else
                 (browser.status()["map"] or {}).get("id") == map_id, 5, f"map {map_id} shown")


def settled_screen(browser, wine, name):
    browser.wait(lambda: browser.driver.execute_script(
        "return performance.getEntriesByType('resource').filter(e => e.name.includes('/tiles/')).length > 0"), 10,
        "tiles from the files asked for")
    browser.driver.execute_script("return new Promise(r => setTimeout(r, 1200))")  # the last tiles drawn
    return browser.screenshot(wine.work / name)


@pytest.mark.heavy  # Chromium drawing the map takes both cores
def test_map_files_are_listed_served_and_drawn_where_the_network_is_gone(wine, serial):
    wine.uninstall_standin()
    tiles = TileServer()
    tiles.down = True  # no network: the provider cannot be reached
    cable = serial(34)
    port = web_port() + 6
    browser = Browser()
    process = None
    folder = wine.app_folder("offline-maps")
    maps = folder / "Maps"
    maps.mkdir()
    write_pmtiles(maps / "region.pmtiles", REGION, ZOOMS, salt=1, name="珠三角")
    write_mbtiles(maps / "city.mbtiles", EAST, ZOOMS, salt=2, name="深圳东")
    write_mbtiles(maps / "offset.mbtiles", REGION, ZOOMS, salt=3, name="高德下载", datum="GCJ02")
    whole = (maps / "region.pmtiles").read_bytes()
    (maps / "cut.pmtiles").write_bytes(whole[:len(whole) // 2])
    write_pmtiles(maps / "brotli.pmtiles", REGION, [10], salt=4, internal=3)
    try:
        process = open_link(wine, None, cable.number, folder=folder,
                            more=web_config(tiles, port, b"Map=region.pmtiles\r\n"))
        address = page_address(folder)
        browser.open(address)
        browser.wait(lambda: (browser.status() or {}).get("maps"), 10, "the maps listed")
        line, (lat, lon) = fix(0)
        cable.send(line)
        status = settled(browser, lat, lon, "following on the files")
        listed = {m["file"]: m for m in status["maps"]}
        check_equal(sorted(listed), ["brotli.pmtiles", "city.mbtiles", "cut.pmtiles", "offset.mbtiles",
                                     "region.pmtiles"], "every map file listed")
        check_equal(listed["cut.pmtiles"].get("error"), "无法读取：文件不完整（可能没有下载或复制完）", "a file cut short")
        check_equal(listed["brotli.pmtiles"].get("error"),
                    "无法读取：文件用 brotli 压缩，本程序只读未压缩或 gzip 压缩的地图", "a brotli file")
        check_equal(listed["offset.mbtiles"]["datum"], "GCJ02", "the datum the file gives")
        options = browser.driver.execute_script(
            "return Array.from(document.querySelectorAll('#mapchoice option')).map(o => [o.text, o.disabled])")
        check(["珠三角", False] in options and any(t.startswith("cut（无法读取") and d for t, d in options),
              f"the switcher offers the maps, greyed where they cannot be read: {options}")

        # Config.ini's map first: the pixel west of the vehicle is the region file's tile there.
        check_equal(status["map"]["name"], "珠三角", "the map Config.ini names is shown first")
        picture = settled_screen(browser, wine, "offline-region.png")
        west = [lon - 0.004, lat]
        got, want = pixel_of(picture, status, west, lambda z, x, y: file_colour(z, x, y, 1))
        check_equal(got, want, "the region file's tile west of the vehicle")
        check_equal(browser.shown("tilenote"), None, "no note: the map is there")
        # Past the file's deepest level (16), its deepest tiles are enlarged.
        for level in (16, 17, 18):  # one press at a time: a press during the last one's glide lands between levels
            browser.driver.find_element(By.CSS_SELECTOR, ".ol-zoom-in").click()
            status = browser.wait(lambda: (lambda s: s if s["zoom"] == level else None)(browser.status()), 10,
                                  f"level {level}")
        picture = settled_screen(browser, wine, "offline-enlarged.png")
        got, want = pixel_of(picture, status, [lon - 0.001, lat], lambda z, x, y: file_colour(z, x, y, 1), deepest=16)
        check_equal(got, want, "level 18 on a file that goes to 16: its level 16 tile, enlarged")
        for level in (17, 16, 15):
            browser.driver.find_element(By.CSS_SELECTOR, ".ol-zoom-out").click()
            browser.wait(lambda: browser.status()["zoom"] == level, 10, f"back at level {level}")

        # A city map inside the online tiles: its own tile inside its bounds, the online tile outside them.
        tiles.down = False
        choose(browser, listed["city.mbtiles"]["id"])
        status = settled(browser, lat, lon, "on the city map")
        picture = settled_screen(browser, wine, "offline-city.png")
        got, want = pixel_of(picture, status, [lon + 0.004, lat], lambda z, x, y: file_colour(z, x, y, 2))
        check_equal(got, want, "inside the city's bounds, the city's tile")
        # The network back: the online tiles that failed are asked for again, and drawn outside the city.
        def online_outside():
            got, want = pixel_of(browser.screenshot(), status, [lon - 0.004, lat], tile_colour)
            return got == want or None
        browser.wait(online_outside, 40, "outside the city's bounds, the online tile, once the network is back")
        browser.driver.refresh()  # the choice is kept in this browser
        browser.wait(lambda: ((browser.status() or {}).get("map") or {}) != "online" and
                     browser.status()["map"].get("name") == "深圳东", 10, "the browser's choice kept")

        # A GCJ-02 file: the vehicle drawn where its tiles hold the fix; the page still tells WGS-84.
        choose(browser, listed["offset.mbtiles"]["id"])
        status = settled(browser, lat, lon, "on the GCJ-02 file")
        browser.wait(lambda: metres_between(browser.status()["vehicleDrawn"], [lon, lat]) < 0.5, 5,
                     "the arrowhead on the fix")
        check(metres_between(status["center"], [lon, lat]) < 0.5, f"the centre in WGS-84 is the fix: {status}")
        picture = settled_screen(browser, wine, "offline-gcj02.png")
        shifted = wgs84_to_gcj02(lon - 0.004, lat)
        got, want = pixel_of(picture, status, shifted, lambda z, x, y: file_colour(z, x, y, 3), datum="GCJ02")
        check_equal(got, want, "the GCJ-02 tile where the shifted place lies")

        # Nothing but Quorvane and the configured tile host is asked for.
        strays = [u for u in browser.requests() if not u.startswith((address, f"http://127.0.0.1:{tiles.port}/", "data:"))]
        check_equal(strays, [], "requests to anywhere else")
        # Hostile tile routes are refused.
        for path, status_code in (("/tiles/../../Config.ini", 404), ("/tiles/m1/99/0/0", 400),
                                  ("/tiles/m1/15/-1/0", 400), ("/tiles/m1/2/9/0", 400), ("/tiles/zzz/0/0/0", 404)):
            connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
            connection.request("GET", path)
            check_equal(connection.getresponse().status, status_code, f"GET {path}")
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
        region = listed["region.pmtiles"]["id"]
        connection.request("GET", f"/tiles/{region}/15/26763/14280")
        answer = connection.getresponse()
        answer.read()
        check_equal((answer.status, answer.getheader("Content-Type"), answer.getheader("Cache-Control")),
                    (200, "image/png", "no-cache"), "a tile's answer")
        tag = answer.getheader("ETag")
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
        connection.request("GET", f"/tiles/{region}/15/26763/14280", headers={"If-None-Match": tag})
        check_equal(connection.getresponse().status, 304, "a tile the browser has is not sent again")
        lines = [l for l in log_messages(folder / "Log.txt") if "Map Not Readable" in l]
        check(any("cut.pmtiles" in l for l in lines) and any("brotli.pmtiles" in l for l in lines),
              f"Log.txt names the files that cannot be read: {lines}")
        check(process.poll() is None, "Quorvane runs on")
    finally:
        browser.close()
        tiles.close()
        if process:
            kill(process)


def test_the_settings_list_the_maps_and_write_their_datum_and_the_first_one(wine):
    """The spanner's 离线地图… lists each map found with its state; a datum and the map shown first, chosen
    there, are written by OK as any setting is (only those lines), and the maps folder is made and opened."""
    wine.uninstall_standin()
    folder = wine.app_folder("offline-settings")
    (folder / "Maps").mkdir()
    write_mbtiles(folder / "Maps" / "city.mbtiles", EAST, [10], salt=2, name="深圳东")
    whole_file = folder / "Maps" / "region.pmtiles"
    write_pmtiles(whole_file, REGION, [10], salt=1, name="珠三角")
    (folder / "Maps" / "cut.pmtiles").write_bytes(whole_file.read_bytes()[:100])
    config = b"[GPS]\r\nPort=5\r\n[Web]\r\nEnabled=1\r\nOpenBrowser=0\r\nPort=%d\r\n" % (web_port() + 7)
    (folder / "Config.ini").write_bytes(config)
    process = wine.launch(folder / "Quorvane.exe")
    try:
        wine.shown_panel()
        wine.driver("post", "Quorvane", str(SPANNER))
        check_equal(wine.driver("wait", TITLE, "10")[0], 0, "the settings dialog")
        wine.driver("post", TITLE, "1070")
        check_equal(wine.driver("wait", "离线地图", "10")[0], 0, "the maps window")
        check_equal(wine.driver("items", "离线地图", "1101")[1].splitlines(),
                    ["*深圳东（city.mbtiles）", "cut.pmtiles：无法读取：文件不完整（可能没有下载或复制完）",
                     "珠三角（region.pmtiles）"], "each map with its state, by file name")
        check_equal(wine.driver("items", "离线地图", "1103")[1].splitlines(), ["*在线地图", "深圳东", "珠三角"],
                    "the maps that can be shown first")
        wine.driver("select", "离线地图", "1101", "cut.pmtiles：无法读取：文件不完整（可能没有下载或复制完）")
        check_equal(wine.driver("enabled", "离线地图", "1102")[1].strip(), "0", "no datum for a map that cannot be read")
        wine.driver("select", "离线地图", "1101", "深圳东（city.mbtiles）")
        check_equal(wine.driver("enabled", "离线地图", "1102")[1].strip(), "1", "a datum for a map that can")
        wine.driver("select", "离线地图", "1102", "GCJ-02（高德等国内地图）")
        wine.driver("select", "离线地图", "1103", "珠三角")
        wine.driver("click", "离线地图", "1104")  # the user's maps folder, made and opened
        maps_folder = local_app_data(wine) / "Maps"
        wine.wait_for(lambda: maps_folder.is_dir(), 10, "the maps folder made")
        # The folder's window, once the shell has opened it, is closed: it would take the focus from later tests.
        for _ in range(25):
            if wine.kill("Quorvane\\Maps"):
                break
            time.sleep(0.2)
        wine.driver("click", "离线地图", "1")
        wine.wait_for(lambda: wine.driver("windows", "离线地图")[1].strip() == "", 10, "the maps window closed")
        wine.driver("click", TITLE, str(OK))
        wine.wait_for(lambda: dialog_gone(wine), 10, "the settings dialog closed")
        wine.wait_for(lambda: (folder / "Config.ini").read_bytes() != config, 10, "Config.ini written")
        check_equal((folder / "Config.ini").read_bytes(),
                    config + b"Map=\xd6\xe9\xc8\xfd\xbd\xc7\r\n\r\n[MapDatum]\r\ncity.mbtiles=GCJ02\r\n",
                    "only the map shown first and the one datum")
    finally:
        kill(process)


@pytest.mark.heavy  # Chromium drawing the map takes both cores
def test_map_files_as_they_come_first_level_missing_metadata_the_date_line_and_bombs(wine, serial):
    """A map drawn at its own first level (before any fix too, when the whole map is shown at that level); a file
    that states no levels or bounds, one across the date line; directories that inflate to 64 MB, refused with
    their reason while memory stays bounded."""
    wine.uninstall_standin()
    tiles = TileServer()
    tiles.down = True
    cable = serial(36)
    port = web_port() + 10
    browser = Browser()
    process = None
    folder = wine.app_folder("map-files-as-they-come")
    maps = folder / "Maps"
    maps.mkdir()
    wide = (113.5, 22.2, 114.6, 22.9)  # wider than the screen at its first level, 12
    write_mbtiles(maps / "wide.mbtiles", wide, [12, 13], salt=5, name="宽")
    write_mbtiles(maps / "bare.mbtiles", EAST, [11, 12, 13], salt=6, stated=False)
    write_mbtiles(maps / "fiji.mbtiles", (178.5, -17.5, 179.9, -16.5), [8], salt=7, stated_bounds=(178.5, -18, -179.5, -16))
    write_pmtiles_bomb(maps / "bomb.pmtiles", in_leaf=False)
    write_pmtiles_bomb(maps / "leafbomb.pmtiles", in_leaf=True)
    try:
        process = open_link(wine, None, cable.number, folder=folder, more=web_config(tiles, port, b"Map=wide.mbtiles\r\n"))
        address = page_address(folder)
        before = memory(wine)
        browser.open(address)
        status = browser.wait(lambda: (lambda s: s if s and s["maps"] and s["zoom"] == 12 else None)(browser.status()),
                              10, "the whole map shown at its first level before any fix")
        listed = {m["file"]: m for m in status["maps"]}
        # Before any fix: the file's own tile under the middle of the view, at level 12.
        picture = settled_screen(browser, wine, "first-level-whole.png")
        got, want = pixel_of(picture, status, status["center"], lambda z, x, y: file_colour(z, x, y, 5))
        check_equal(got, want, "before any fix, the map at its first level")

        # Following, then at the file's first level: its colour under the vehicle.
        line, (lat, lon) = fix(0)
        cable.send(line)
        settled(browser, lat, lon, "following")
        while browser.status()["zoom"] > 12:
            level = browser.status()["zoom"] - 1
            browser.driver.find_element(By.CSS_SELECTOR, ".ol-zoom-out").click()
            browser.wait(lambda: browser.status()["zoom"] == level, 10, f"level {level}")
        status = browser.status()
        picture = settled_screen(browser, wine, "first-level-following.png")
        got, want = pixel_of(picture, status, [lon - 0.008, lat], lambda z, x, y: file_colour(z, x, y, 5))
        check_equal(got, want, "at the file's first level, its tile under the vehicle")

        # What the metadata leaves out, the tiles tell; bounds across the date line are kept.
        bare = listed["bare.mbtiles"]
        check_equal((bare["minZoom"], bare["maxZoom"]), (11, 13), "the levels of a file that does not state them")
        check(bare["bounds"] and bare["bounds"][0] <= EAST[0] and bare["bounds"][2] >= EAST[2], f"its bounds: {bare}")
        check_equal(listed["fiji.mbtiles"]["bounds"], [178.5, -18, -179.5, -16], "bounds across the date line")

        # The bombs: the root one refused with its reason, the leaf one gives no tile; memory stays bounded.
        check_equal(listed["bomb.pmtiles"].get("error"), "无法读取：文件的目录已损坏", "a root directory bomb")
        leaf = listed["leafbomb.pmtiles"]["id"]
        for _ in range(20):
            connection = http.client.HTTPConnection("127.0.0.1", port, timeout=20)
            connection.request("GET", f"/tiles/{leaf}/0/0/0")
            check_equal(connection.getresponse().status, 404, "no tile under a leaf bomb")
            connection = http.client.HTTPConnection("127.0.0.1", port, timeout=20)
            connection.request("GET", "/maps")
            check_equal(connection.getresponse().status, 200, "the list again")
        after = memory(wine)
        print(f"  working set {before['working_kb']} KB before the maps were listed, peak {after['peak_kb']} KB")
        check(after["peak_kb"] - before["working_kb"] < 64 * 1024, "memory stays under 64 MB more with the bombs")
        check(process.poll() is None, "Quorvane runs on")
    finally:
        browser.close()
        tiles.close()
        if process:
            kill(process)
