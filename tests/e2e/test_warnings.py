"""Warning points on the real program: a folder of the driver's files (the camera text with its index column, a
header and a bad line, in GBK; a GPX of hazards), a drive past them at 144 km/h with a camera ahead, one on a
parallel road, one on the other carriageway and an average-speed section; the alarms and the page's figures; a
mark by the hotkey while another program has the focus and one by a paired phone's button, found in the saved GPX
by GPSBabel; and the mark requests the program refuses."""
import csv
import io
import math
import re
import shutil
import subprocess
import threading
import time

from browser import Browser
from harness import ROOT, TRACK, check, check_equal, log_messages, open_the_link, start_quorvane, wait_until
from nmea_model import sentence
from phones import Network, Phone
from test_gpx import start_recording
from test_phone_screen import COOKIE, config, listening, open_pairing, pair_by_code, shown_code, worker_port

LAT0, LON0 = 30.25, 120.15  # Hangzhou
M_LAT = 111194.93
M_LON = M_LAT * math.cos(math.radians(LAT0))
SPEED = 40.0  # m/s: 144 km/h
SPANNER, WARNING_LIST, WARNINGS_ON = 148, 1301, 1302


def place(east, north):
    return LAT0 + north / M_LAT, LON0 + east / M_LON


def rmc(t, north):
    lat, lon = place(0, north)
    clock = 4 * 3600 + t
    return sentence("GPRMC,%02d%02d%02d.00,A,%02d%08.5f,N,%03d%08.5f,E,%.1f,0.0,141226,," % (
        clock // 3600, clock // 60 % 60, clock % 60, int(lat), (lat - int(lat)) * 60, int(lon),
        (lon - int(lon)) * 60, SPEED / 0.514444))


def cameras():
    """The camera text as a Chinese tool writes it: GBK, a header, an index column, a bad line."""
    rows = [(8, 700, 1, 80, 1, 0),       # on the road, watching northbound
            (50, 1000, 1, 100, 1, 0),    # a parallel road 50 m east
            (-12, 1100, 1, 60, 1, 180),  # the other carriageway, watching southbound
            (6, 1300, 4, 120, 1, 0),     # an average-speed section's entrance ...
            (6, 1900, 4, 120, 1, 0)]     # ... and its exit
    lines = ["序号,经度,纬度,类型,限速,方向类型,方向"]
    for i, (east, north, kind, limit, way, direction) in enumerate(rows, 1):
        lat, lon = place(east, north)
        lines.append(f"{i},{lon:.7f},{lat:.7f},{kind},{limit},{way},{direction}")
    lines.append("6,120.1,abc,1,60,0,0")
    return ("\r\n".join(lines) + "\r\n").encode("gbk")


def hazards():
    lat, lon = place(-5, 2300)
    return (f'<?xml version="1.0" encoding="UTF-8"?><gpx version="1.1" creator="test">'
            f'<wpt lat="{lat:.7f}" lon="{lon:.7f}"><name>危险路段</name></wpt></gpx>').encode()


def warnings_of(browser):
    return browser.driver.execute_script("return window.quorvane.warnings")


def alerts_of(browser):
    return browser.driver.execute_script("return window.quorvane.alerts")


def gpx_marks(path):
    """GPSBabel's waypoints of a GPX: (name, time, lat, lon)."""
    table = subprocess.run(["gpsbabel", "-w", "-i", "gpx", "-f", str(path), "-o", "unicsv", "-F", "-"],
                           capture_output=True, text=True, check=True).stdout
    return [(r["Name"], f"{r['Date'].replace('/', '-')}T{r['Time']}Z", float(r["Latitude"]), float(r["Longitude"]))
            for r in csv.DictReader(io.StringIO(table))]


def test_warning_points_are_told_ahead_on_the_cars_road_and_marks_are_kept(wine, tmp_path):
    cable = wine.serial_port(50)
    port = worker_port(18962)
    folder = wine.app_folder("warnings")
    (folder / "警示点").mkdir()
    (folder / "警示点" / "电子眼.txt").write_bytes(cameras())
    (folder / "警示点" / "危险.gpx").write_bytes(hazards())
    folder, process = start_quorvane(wine, "warnings", config(50, port) + b"[Track]\r\nGpx=1\r\n", folder=folder)
    home = Network()
    laptop = phone = None
    try:
        wine.wait_for(lambda: listening(port), 10, "the map page served")
        open_the_link(wine)
        laptop = Browser()
        laptop.open(f"http://127.0.0.1:{port}/")
        w = wait_until(lambda: (warnings_of(laptop) or {}).get("count") == 5 and warnings_of(laptop), 15,
                       "the points read", lambda: warnings_of(laptop))
        files = {f["name"]: f for f in w["files"]}
        check_equal((files["电子眼.txt"]["points"], files["危险.gpx"]["points"]), (4, 1), "each file's points")
        check_equal(files["电子眼.txt"]["problems"], ["第 7 行：纬度不是数字"], "the bad line named")

        # A paired phone, before the drive.
        open_pairing(wine)
        phone = Phone(home, "Pixel 7")
        pair_by_code(phone, f"http://{home.host}:{port}/", shown_code(wine))
        phone.wait(lambda: (phone.status() or {}).get("connected"), 20, "the phone's page")
        check_equal(wine.driver("press", "配对手机", "关闭")[0], 0, "the pairing window closed")
        # The settings dialog's warnings window lists each file with its points and its troubles.
        check_equal(wine.driver("press", "设置", "警示点…")[0], 0, "the warnings button")
        check_equal(wine.driver("wait", "警示点", "10")[0], 0, "the warnings window")
        listed = wine.driver("items", "警示点", str(WARNING_LIST))[1].splitlines()
        check(len(listed) == 3 and "危险.gpx：1 个点" in listed and
              listed[listed.index("电子眼.txt：4 个点") + 1] == "    第 7 行：纬度不是数字", f"the files listed: {listed}")
        check_equal(wine.driver("press", "警示点", "取消")[0], 0, "the warnings window closed")
        check_equal(wine.driver("press", "设置", "取消")[0], 0, "the settings dialog cancelled")

        cable.send(rmc(0, 0))
        wait_until(lambda: (laptop.status() or {}).get("lastFix"), 10, "the first fix")
        start_recording(wine, folder)

        sent = []  # (t, north) of each fix, as sent
        pressed = []

        def drive():
            for t in range(1, 64):
                north = t * SPEED
                cable.send(rmc(t, north))
                sent.append((t, north))
                at = time.monotonic()
                if t == 10:
                    # The mark key while another program has the focus, once the page has this fix: the drive
                    # waits for the mark, so that it can only be this fix's.
                    wait_until(lambda: (laptop.status() or {}).get("lastFix", {}).get("lat", 0) > place(0, north - 1)[0],
                               10, "the fix before the key")
                    status, said = wine.driver("key", "F9")
                    check_equal(status, 0, f"F9 pressed ({said.strip()})")
                    pressed.append(t)
                    wait_until(lambda: laptop.driver.execute_script("return quorvane.marks.length"), 10,
                               "the key's mark on the page")
                    at = time.monotonic()
                time.sleep(max(0.0, 1.0 - (time.monotonic() - at)))
        driving = threading.Thread(target=drive, daemon=True)
        driving.start()

        seen = {"over": False, "section": None}
        shot = False

        def watch():
            nonlocal shot
            s = warnings_of(laptop) or {}
            if (s.get("next") or {}).get("over"):
                seen["over"] = seen["over"] or laptop.driver.execute_script(
                    "return document.getElementById('warnlimit').className") == "over"
            if s.get("section") and sent and sent[-1][1] > 1600 and not shot:
                seen["section"] = s["section"]
                laptop.screenshot(wine.work / "warnings-page.png")
                shutil.copyfile(wine.work / "warnings-page.png", ROOT / "docs" / "warnings-page.png")
                shot = True
            return not driving.is_alive()
        wait_until(watch, 120, "the drive past the points", every=0.3)

        alerts = alerts_of(laptop)
        kinds = [(a["kind"], a["text"]) for a in alerts]
        warned = [t for k, t in kinds if k == "warning"]
        check_equal(len(warned), 3, f"three points warned of, each once: {kinds}")
        camera = re.fullmatch(r"前方 (\d+) 米 测速 80", warned[0])
        check(camera and 400 <= int(camera.group(1)) <= 600,
              f"the camera warned 12 s (480 m) or more ahead, within 600 m: {warned[0]}")
        check(re.fullmatch(r"前方 \d+ 米 区间测速 120", warned[1]), f"the section's entrance: {warned[1]}")
        check(re.fullmatch(r"前方 \d+ 米 危险", warned[2]), f"the hazard of the GPX: {warned[2]}")
        check_equal([t for k, t in kinds if k == "overspeed"], ["超速，限速 80"], "over the limit at the camera")
        check(seen["over"], "the limit shown red on the page near the camera")
        check_equal([t for k, t in kinds if k == "section"], ["进入区间测速，限速 120"], "the section entered")
        check_equal([t for k, t in kinds if k == "sectionEnd"], ["区间测速结束，平均速度 144"], "its average said")
        sec = seen["section"]
        check(sec and abs(sec["avgKmh"] - 144) < 3 and sec["limit"] == 120 and 0 < sec["toGoM"] <= 340 and
              sec["adviceKmh"] is not None, f"the section's figures on the page: {sec}")
        logged = [m.strip() for m in log_messages(folder / "Log.txt") if m.strip().startswith("Alert: ")]
        check(f"Alert: {warned[0]}" in logged and "Alert: 超速，限速 80" in logged and
              "Alert: 区间测速结束，平均速度 144" in logged, f"the alarms in Log.txt: {logged}")

        # The phone's big button: a 危险 mark where the car stands now.
        phone.driver.execute_script(
            "document.getElementById('markkind').value = '危险'; document.getElementById('markbutton').click()")
        wait_until(lambda: len(laptop.driver.execute_script("return quorvane.marks")) == 2, 10,
                   "both marks on the laptop's page", lambda: laptop.driver.execute_script("return quorvane.marks"))
        marks = laptop.driver.execute_script("return quorvane.marks")
        check_equal([m["kind"] for m in marks], ["标记", "危险"], "the marks' kinds")
        check_equal(len(phone.driver.execute_script("return quorvane.marks")), 2, "the phone shows them too")
        # A 危险 mark is a warning point from then on.
        wine.wait_for(lambda: (folder / "警示点" / "我的标记.gpx").exists(), 10, "我的标记.gpx")
        wait_until(lambda: warnings_of(laptop)["count"] == 6, 10, "the mark read as a point", lambda: warnings_of(laptop))

        # What a mark request may not be.
        token = phone.driver.get_cookie(COOKIE)["value"]
        base = f"http://{home.host}:{port}/mark"
        own = f"Origin: http://{home.host}:{port}"
        cookie = f"Cookie: {COOKIE}={token}"
        kind = "kind=%E6%A0%87%E8%AE%B0"
        check_equal(home.fetch(base, "POST", [own], kind)[0], 401, "an unpaired device")
        check_equal(home.fetch(base, "POST", [cookie, "Origin: http://evil.example"], kind)[0], 403, "another origin")
        check_equal(home.fetch(base, "POST", [cookie], kind)[0], 403, "no origin")
        check_equal(home.fetch(base, "POST", [cookie, own], "lat=1&lon=2")[0], 400, "a place instead of a kind")
        check_equal(home.fetch(base, "POST", [cookie, own], kind + "&lat=1")[0], 400, "a place besides the kind")
        check_equal(home.fetch(base, "POST", [cookie, own], "kind=%E5%88%AB%E7%9A%84")[0], 400, "a kind not offered")
        check_equal(home.fetch(base, "GET", [cookie, own])[0], 405, "GET")
        # Two in one curl, milliseconds apart.
        twice = home.run("curl", "-s", "-o", "/dev/null", "-o", "/dev/null", "-w", "%{http_code}\n", "-X", "POST", "-H", cookie, "-H", own,
                         "--data-binary", kind, base, base, timeout=30).stdout.split()
        check_equal(twice, [b"200", b"429"], "two within a second: the second refused")

        # Switched off in the warnings window: written, and nothing of them shown on the page any more.
        check(warnings_of(laptop)["drawn"] > 0, f"points drawn near the car: {warnings_of(laptop)}")
        wine.driver("post", "Quorvane", str(SPANNER))
        check_equal(wine.driver("wait", "设置", "10")[0], 0, "the settings dialog")
        check_equal(wine.driver("press", "设置", "警示点…")[0], 0, "the warnings button")
        check_equal(wine.driver("wait", "警示点", "10")[0], 0, "the warnings window")
        check_equal(wine.driver("click", "警示点", str(WARNINGS_ON))[0], 0, "the switch turned off")
        check_equal(wine.driver("press", "警示点", "确定")[0], 0, "the warnings window closed")
        check_equal(wine.driver("press", "设置", "确定")[0], 0, "the settings dialog closed")
        wine.wait_for(lambda: b"Warnings=0" in (folder / "Config.ini").read_bytes(), 10, "Warnings=0 written")
        wait_until(lambda: warnings_of(laptop)["enabled"] is False and warnings_of(laptop)["count"] == 0 and
                   warnings_of(laptop)["drawn"] == 0, 10, "the points hidden", lambda: warnings_of(laptop))

        wine.driver("click", "Quorvane", str(TRACK))
        wine.wait_for(lambda: list(folder.glob("Track_*.gpx")) and not list(folder.glob("*.recovering")), 10,
                      "the track saved")
        # In 行程 the drive shows its marks where they were made.
        saved = next(folder.glob("Track_*.gpx")).name
        laptop.driver.execute_script("quorvane.showDrive(arguments[0])", saved)
        shown = wait_until(lambda: laptop.driver.execute_script("return quorvane.driveShown"), 10, "the drive shown")
        check_equal([m["name"] for m in shown["marks"]], ["标记", "危险", "标记"], "the drive's marks in 行程")
        check_equal(shown["marks"][0]["t"], float(pressed[0]), "the key's mark, in seconds from the drive's start (fix 0)")
    finally:
        for b in (laptop, phone):
            if b:
                b.close()
        home.close()
        process.kill()
        cable.close()

    gpx, = folder.glob("Track_*.gpx")
    found = gpx_marks(gpx)
    check_equal([f[0] for f in found], ["标记", "危险", "标记"], f"GPSBabel's waypoints: {found}")
    t = pressed[0]
    name, when, lat, lon = found[0]
    clock = 4 * 3600 + t
    check_equal(when, f"2026-12-14T{clock // 3600:02d}:{clock // 60 % 60:02d}:{clock % 60:02d}Z",
                f"the hotkey's mark has the time of the newest fix at the press ({t} s)")
    at = place(0, t * SPEED)
    check(math.hypot((lat - at[0]) * M_LAT, (lon - at[1]) * M_LON) < 1,
          f"and its place (the key was pressed before the next fix was sent): {(lat, lon)} against {at}")
    end = place(0, 63 * SPEED)
    check(all(math.hypot((f[2] - end[0]) * M_LAT, (f[3] - end[1]) * M_LON) < 1 for f in found[1:]),
          f"the phone's marks where the car stood: {found[1:]}")
    check_equal([m[0] for m in gpx_marks(folder / "警示点" / "我的标记.gpx")], ["危险"], "我的标记.gpx")
