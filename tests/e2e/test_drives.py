"""行程 on the real Quorvane.exe under Wine, read by headless Chromium: two drives recorded through the serial
cable, another program's GPX made from one of them by GPSBabel, a broken GPX and a KML of the days before GPX;
the list's figures against the test's own, the drive drawn where it was driven, its profile, playback at 16×,
seeking, and the trip computer of a drive under way against the list once it is saved."""
import math
import re
import shutil
import subprocess
import time

import pytest

from browser import Browser, metres_between
from harness import ROOT, TRACK, check, check_equal
from nmea_model import sentence
from test_track_safety import launch
from test_web_map import page_address, web_port

PORT = 38
CONFIG = (b"[GPS]\r\nPort=38\r\nSetting=4800,n,8,1\r\nTimeZone=8\r\n[Track]\r\nGpx=1\r\nRawLog=1\r\n"
          b"PrecisionInTrack=0.000001\r\n[Log]\r\nWriteLog=1\r\n"
          b"[Web]\r\nEnabled=1\r\nOpenBrowser=0\r\nPort=%d\r\nTileUrl=http://127.0.0.1:9/{z}/{x}/{y}.png\r\n"
          % (web_port() + 14))
EARTH_M = 6371008.8
KNOT_KMH = 1.8519984  # the program's own factor


def drive(start_utc, seconds, lost=(), seed_lat=22.55, seed_lon=114.05):
    """A drive at 1 Hz from `start_utc` (seconds into 14 December 2026): speeding up, round bends, a stop of
    20 s where the fix wanders a little, on again; a void fix for each second in `lost`.
    (sentences, fixes: (utc seconds, lat, lon, knots, course) for each valid one)."""
    lat, lon, course, knots = seed_lat, seed_lon, 30.0, 0.0
    out, fixes = [], []
    for i in range(seconds):
        if i < 20:
            knots = 2 + i * 1.6
        elif 60 <= i < 80:
            knots = 0.4  # standing: below 3 km/h
        elif i >= 80:
            knots = 30 + 8 * math.sin(i / 9)
        else:
            knots = 34 + 4 * math.sin(i / 7)
        knots = round(knots, 1)
        if knots > 1:
            course = (course + (6 if 30 <= i < 45 else -4 if 90 <= i < 110 else 0)) % 360
            step = knots * KNOT_KMH / 3.6
            lat += step * math.cos(math.radians(course)) / (EARTH_M * math.pi / 180)
            lon += step * math.sin(math.radians(course)) / (EARTH_M * math.pi / 180 * math.cos(math.radians(lat)))
        else:
            lat += 0.000002 * (1 if i % 2 else -1)  # a receiver standing still wanders a little
        t = start_utc + i
        hms = "%02d%02d%02d" % (t // 3600 % 24, t // 60 % 60, t % 60)
        date = "%02d1226" % (14 + t // 86400)
        if i in lost:
            out.append(sentence("GPRMC,%s,V,,,,,,,%s,,,N" % (hms, date)))
            continue
        lat_t = "%02d%09.6f" % (int(lat), (lat - int(lat)) * 60)
        lon_t = "%03d%09.6f" % (int(lon), (lon - int(lon)) * 60)
        exact = (int(lat) + float(lat_t[2:]) / 60, int(lon) + float(lon_t[3:]) / 60)
        minutes = (float(lat_t[2:]) / 60, float(lon_t[3:]) / 60)
        out += [sentence("GPGGA,%s,%s,N,%s,E,1,08,0.9,%.1f,M,-2.1,M,," % (hms, lat_t, lon_t, 20 + 5 * math.sin(i / 20))),
                sentence("GPRMC,%s,A,%s,N,%s,E,%.1f,%.1f,%s,," % (hms, lat_t, lon_t, knots, course, date))]
        fixes.append((t, exact[0], exact[1], knots, course, i in [x + 1 for x in lost] or not fixes,
                      (int(lat), int(lon)), minutes))
    return b"".join(out), fixes


PRECISION = 0.000001  # Config.ini's PrecisionInTrack


def kept(fixes, stored):
    """The fixes the recording keeps: those whose place, as the panel rounds it (four decimals), moved at least
    PrecisionInTrack in either coordinate from the one stored (`stored`: [lat, lon], moved on as it goes)."""
    out = []
    broken = False
    for f in fixes:
        broken = broken or f[5]
        shown = [f[6][k] + round(f[7][k] * 10000) / 10000 for k in (0, 1)]
        moved = False
        for k in (0, 1):
            if abs(shown[k] - stored[k]) >= PRECISION:
                stored[k] = shown[k]
                moved = True
        if moved:
            out.append(f[:5] + (broken or not out,))
            broken = False
    return out


def haversine(a, b):
    p1, p2 = math.radians(a[0]), math.radians(b[0])
    h = math.sin((p2 - p1) / 2) ** 2 + math.cos(p1) * math.cos(p2) * math.sin(math.radians(b[1] - a[1]) / 2) ** 2
    return 2 * EARTH_M * math.asin(math.sqrt(h))


def own_figures(fixes):
    """The guide's definitions, on the fixes sent: (distance m, moving s, top km/h as the GPX keeps it)."""
    distance = moving = 0.0
    for a, b in zip(fixes, fixes[1:]):
        if b[5]:
            continue  # a new segment: nothing across the break
        distance += haversine(a[1:3], b[1:3])
        if a[3] * KNOT_KMH >= 3 and b[3] * KNOT_KMH >= 3:
            moving += b[0] - a[0]
    top = max(round(f[3] * KNOT_KMH / 3.6, 2) for f in fixes) * 3.6  # m/s to 2 decimals in the GPX
    return distance, moving, round(top, 3)


def record(wine, folder, serial, body, count, browser):
    """One recording of `body` (`count` points); the trip computer as the page showed it at the end."""
    before = set(folder.glob("Track_*.gpx"))
    wine.driver("click", "Quorvane", str(TRACK))
    wine.wait_for(lambda: list(folder.glob("*.recovering")), 10, "the recording")
    serial.send(body)
    trip = browser.wait(lambda: (lambda t: t if t and t["points"] == count else None)(
        browser.driver.execute_script("return quorvane.trip")), 20, f"the trip computer at {count} points")
    check(browser.driver.execute_script("return !document.getElementById('trip').hidden"), "the HUD shows the trip")
    wine.driver("click", "Quorvane", str(TRACK))
    wine.wait_for(lambda: set(folder.glob("Track_*.gpx")) - before and not list(folder.glob("*.recovering")), 10,
                  "the track saved")
    gpx, = set(folder.glob("Track_*.gpx")) - before
    return gpx, trip


def listed(browser, count):
    browser.driver.find_element("id", "drivesbutton").click()
    return browser.wait(lambda: (lambda d: d if len(d) == count else None)(
        browser.driver.execute_script("return quorvane.drives")), 10, f"{count} drives listed")


def replayed(browser):
    """The moment replayed and the vehicle drawn then, read in one go (one frame's)."""
    return browser.driver.execute_script("return [quorvane.replay, quorvane.vehicleDrawn]")


def where_at(fixes, iso):
    """Where the drive was at `iso`, between its fixes."""
    t = time_of(iso)
    for a, b in zip(fixes, fixes[1:]):
        if a[0] <= t <= b[0] and not b[5]:
            f = (t - a[0]) / (b[0] - a[0])
            return [a[2] + (b[2] - a[2]) * f, a[1] + (b[1] - a[1]) * f]
    return None


def time_of(iso):
    m = re.fullmatch(r"2026-12-(\d\d)T(\d\d):(\d\d):(\d\d(?:\.\d+)?)Z", iso)
    return (int(m[1]) - 14) * 86400 + int(m[2]) * 3600 + int(m[3]) * 60 + float(m[4])


@pytest.mark.heavy  # Chromium drawing the map and the profile takes both cores
def test_drives_are_listed_with_their_figures_drawn_profiled_and_played_back(wine):
    wine.uninstall_standin()
    serial = wine.serial_port(PORT)
    folder = wine.app_folder("drives")
    (folder / "Config.ini").write_bytes(CONFIG)
    browser = None
    try:
        launch(wine, folder)
        browser = Browser(width=1200, height=800)
        browser.open(page_address(folder))
        browser.wait(lambda: (browser.status() or {}).get("connected"), 10, "the page connected")
        check(browser.driver.execute_script("return quorvane.trip") is None, "no trip while nothing is recorded")

        # Two drives through the cable: the first across midnight UTC (08:00 in China), the second with the fix
        # lost for three seconds.
        stored = [0.0, 0.0]
        body1, sent1 = drive(86400 - 60, 150)
        fixes1 = kept(sent1, stored)
        gpx1, trip1 = record(wine, folder, serial, body1, len(fixes1), browser)
        body2, sent2 = drive(86400 + 3600, 140, lost=(100, 101, 102), seed_lat=22.6)
        fixes2 = kept(sent2, stored)
        gpx2, trip2 = record(wine, folder, serial, body2, len(fixes2), browser)
        # Another program's GPX of the first (GPSBabel, from its raw log), a broken one, and a KML from before GPX.
        subprocess.run(["gpsbabel", "-i", "nmea", "-f", str(gpx1.with_suffix(".nmea")), "-o", "gpx",
                        "-F", str(folder / "朋友的行程.gpx")], check=True)
        (folder / "坏的.gpx").write_bytes(gpx2.read_bytes()[:2000])
        shutil.copyfile(gpx2.with_suffix(".kml"), folder / "Track_20201001_070000.kml")
        (folder / "航点.gpx").write_bytes(b'<gpx version="1.1"><wpt lat="22.5" lon="114"/><trk><trkseg/></trk></gpx>')

        drives = {d["name"]: d for d in listed(browser, 6)}
        names = [d["name"] for d in browser.driver.execute_script("return quorvane.drives")]
        check(names[0] == gpx2.name and names.index(gpx1.name) < names.index("Track_20201001_070000.kml") and
              set(names[-2:]) == {"坏的.gpx", "航点.gpx"}, f"newest first, those without a start last: {names}")
        for gpx, fixes, trip in ((gpx1, fixes1, trip1), (gpx2, fixes2, trip2)):
            d = drives[gpx.name]
            distance, moving, top = own_figures(fixes)
            print(f"  {gpx.name}: distance {d['distanceM']} m (own {distance:.1f}), moving {d['movingS']} s "
                  f"(own {moving}), top {d['topKmh']} km/h (own {top})")
            check(abs(d["distanceM"] - distance) <= 0.005 * distance, f"distance within 0.5 %: {d} vs {distance}")
            check(abs(d["movingS"] - moving) <= 2, f"moving time within 2 s: {d} vs {moving}")
            check_equal(d["topKmh"], top, "the top speed")
            check_equal(d["points"], len(fixes), "every fix the recording kept a point")
            check_equal({k: trip[k] for k in ("distanceM", "movingS", "topKmh", "averageKmh")},
                        {k: d[k] for k in ("distanceM", "movingS", "topKmh", "averageKmh")},
                        "the trip computer under way and the list once saved")
            check_equal(sorted(d["files"]), sorted([gpx.name, gpx.with_suffix(".kml").name,
                                                    gpx.with_suffix(".nmea").name]), "its files")
        check_equal(drives[gpx1.name]["start"], "2026-12-14T23:59:00Z", "the first drive's start")
        check_equal(drives[gpx2.name]["durationS"], 139, "the second drive's duration")
        # GPSBabel keeps every fix the receiver sent.
        other = drives["朋友的行程.gpx"]
        distance, moving, _ = own_figures([f[:6] for f in sent1])
        check(not other["error"] and other["points"] == len(sent1) and
              abs(other["distanceM"] - distance) <= 0.005 * distance and abs(other["movingS"] - moving) <= 2,
              f"GPSBabel's GPX of the first drive is read: {other} vs {distance:.1f} m, {moving} s moving")
        check(drives["坏的.gpx"]["error"].startswith("无法读取"), f"the broken GPX says why: {drives['坏的.gpx']}")
        check(drives["航点.gpx"]["points"] == 0 and not drives["航点.gpx"]["error"], "a GPX of waypoints: no points")
        check("no drive" in browser.driver.execute_async_script(
            "var done = arguments[1]; quorvane.showDrive(arguments[0]).then(() => done('shown'), e => done(e.message))",
            "航点.gpx"), "a drive of no points is not shown")
        old = drives["Track_20201001_070000.kml"]
        check(old["kind"] == "kml" and old["topKmh"] is None and old["distanceM"] > 0,
              f"the KML gives its distance only: {old}")
        check(any("坏的.gpx" in t for t in browser.driver.execute_script(
            "return Array.from(document.querySelectorAll('#drivelist li.unreadable')).map(e => e.textContent)")),
            "the broken one greyed with its name")

        # The first drive shown: drawn where it was driven, profiled with every point.
        browser.driver.execute_script("quorvane.showDrive(arguments[0])", gpx1.name)
        shown = browser.wait(lambda: browser.driver.execute_script("return quorvane.driveShown"), 10,
                             "the drive drawn whole")
        check_equal(shown["profilePoints"], len(fixes1), "the profile's points")
        # Nothing moving (paused, the receiver still): nothing drawn, looking back as when live.
        browser.wait(lambda: browser.driver.execute_script("return quorvane.stillFor") > 1000, 10,
                     "the map still for 1 s with a drive shown")
        picture = browser.screenshot(wine.work / "drives.png")
        colours = browser.driver.execute_script(
            "return Array.from(document.querySelectorAll('#legend i')).map(e => getComputedStyle(e).backgroundColor)")
        palette = [tuple(int(x) for x in re.findall(r"\d+", c)[:3]) for c in colours]
        on_line = 0
        for t, lat, lon, *_ in fixes1[::10]:
            x, y = browser.driver.execute_script("return quorvane.pixelAt(arguments[0], arguments[1])", lon, lat)
            near = [picture.pixel(round(x) + dx, round(y) + dy) for dx in (-1, 0, 1) for dy in (-1, 0, 1)]
            on_line += any(min(sum(abs(p - q) for p, q in zip(pixel, c)) for c in palette) <= 12 for pixel in near)
        check(on_line >= len(fixes1[::10]) - 1, f"the line drawn over the drive's places: {on_line} of "
                                                  f"{len(fixes1[::10])}")
        shutil.copyfile(wine.work / "drives.png", ROOT / "docs" / "drives.png")  # the README's, kept current

        # The pointer over the profile marks a moment; a click on the line marks the point clicked.
        from selenium.webdriver.common.action_chains import ActionChains
        browser.driver.find_element("id", "drivesclose").click()
        over = browser.driver.find_element("css selector", "#profile .u-over")
        ActionChains(browser.driver).move_to_element(over).perform()
        marked = browser.wait(lambda: browser.driver.execute_script("return quorvane.driveShown.markedAt"), 5,
                              "a moment marked from the profile")
        check(fixes1[0][0] <= time_of(marked) <= fixes1[-1][0], f"the moment marked lies in the drive: {marked}")
        t, lat, lon, *_ = fixes1[len(fixes1) // 2]
        x, y = browser.driver.execute_script("return quorvane.pixelAt(arguments[0], arguments[1])", lon, lat)
        map_element = browser.driver.find_element("id", "map")
        ActionChains(browser.driver).move_to_element_with_offset(
            map_element, round(x - map_element.size["width"] / 2), round(y - map_element.size["height"] / 2)).click().perform()
        browser.wait(lambda: (lambda m: m and time_of(m) == t)(
            browser.driver.execute_script("return quorvane.driveShown.markedAt")), 5, f"the point clicked marked ({t})")

        # Played at 16×: the vehicle at the drive's place of the moment replayed.
        browser.driver.execute_script("quorvane.play(16)")
        worst, seen = 0.0, 0
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline:
            replay, drawn = replayed(browser)
            if not replay["playing"]:
                break
            truth = where_at(fixes1, replay["at"])
            if truth and time_of(replay["at"]) > fixes1[0][0] + 3:
                worst = max(worst, metres_between(drawn, truth))
                seen += 1
            time.sleep(0.05)
        check(seen >= 20, f"the playback was seen playing: {seen} frames")
        print(f"  played at 16×: the vehicle at most {worst:.2f} m from the drive's place then ({seen} readings)")
        check(worst <= 0.5, f"the replayed vehicle where the drive was: {worst:.2f} m")
        check("回放 16×" in browser.shown("replayinfo") if browser.shown("replayinfo") else False,
              "the HUD says 回放")

        # Seeking, paused: the vehicle stands where the drive was then.
        browser.driver.execute_script("quorvane.pause(); quorvane.seek('2026-12-15T00:00:30.5Z')")
        replay, drawn = browser.wait(lambda: (lambda r: r if r[0]["at"] == "2026-12-15T00:00:30.500Z" and
                                             metres_between(r[1], where_at(fixes1, r[0]["at"])) < 1 else None)(
            replayed(browser)), 5, "the vehicle at the moment sought")
        check(not replay["playing"], "paused")

        # The second drive, with its break: no line across the seconds the fix was lost, and the profile has
        # every point.
        browser.driver.execute_script("quorvane.showDrive(arguments[0])", gpx2.name)
        shown = browser.wait(lambda: (lambda s: s if s and s["name"] == gpx2.name else None)(
            browser.driver.execute_script("return quorvane.driveShown")), 10, "the second drive drawn whole")
        check_equal(shown["profilePoints"], len(fixes2), "the second profile's points")
        after = next(k for k, f in enumerate(fixes2) if f[5] and k > 0)
        a, b = fixes2[after - 1], fixes2[after]
        ends = [browser.driver.execute_script("return quorvane.pixelAt(arguments[0], arguments[1])", f[2], f[1])
                for f in (a, b)]
        picture = browser.screenshot()

        def line_near(x, y):
            return any(min(sum(abs(p - q) for p, q in zip(picture.pixel(round(x) + dx, round(y) + dy), c))
                           for c in palette) <= 12 for dx in (-1, 0, 1) for dy in (-1, 0, 1))
        gap = [(ends[0][0] + (ends[1][0] - ends[0][0]) * f, ends[0][1] + (ends[1][1] - ends[0][1]) * f)
               for f in (0.4, 0.5, 0.6)]
        check(math.dist(*ends) >= 12, f"the break spans some pixels: {ends}")
        check(line_near(*ends[0]) and line_near(*ends[1]) and not any(line_near(*p) for p in gap),
              f"a gap in the line where the fix was lost, between {ends}")
        browser.driver.execute_script("quorvane.live()")
        check(browser.driver.execute_script("return quorvane.replay === null && quorvane.driveShown === null"),
              "back to the live drive")
    finally:
        if browser:
            browser.close()
        wine.kill("Quorvane.exe")
        serial.close()
