"""A route followed on the real program: loaded through the laptop's page, a drive that keeps to it, leaves it for a
parallel road and comes back (the alarm within 5 s, "已回到路线" when back, the figures on the page), a bad file
refused with its reason, a paired phone that shows the route and cannot load one, and a restart in the middle of
the drive that finds its place again."""
import http.client
import math
import shutil
import threading
import time

import pytest

from browser import Browser
from harness import (ROOT, check, check_equal, journal, kill, log_messages, open_the_link, start_quorvane,
                     state_text, wait_until)
from nmea_model import sentence
from phones import Network, Phone
from test_phone_screen import config, follows, listening, open_pairing, pair_by_code, shown_code, worker_port

LAT0, LON0 = 22.5, 114.05  # the route's start, in Shenzhen: its datum is found by driving
M_LAT = 111194.93
M_LON = M_LAT * math.cos(math.radians(LAT0))
SPEED = 20.0  # m/s


def place(east, north):
    return LAT0 + north / M_LAT, LON0 + east / M_LON


def rmc(t, east, north, course):
    lat, lon = place(east, north)
    clock = 4 * 3600 + t
    return sentence("GPRMC,%02d%02d%02d.00,A,%02d%08.5f,N,%03d%08.5f,E,%.1f,%.1f,141226,," % (
        clock // 3600, clock // 60 % 60, clock % 60, int(lat), (lat - int(lat)) * 60, int(lon),
        (lon - int(lon)) * 60, SPEED / 0.514444, course))


def route_gpx():
    points = "".join('<trkpt lat="%.7f" lon="%.7f"><ele>%.1f</ele></trkpt>' % (*place(0, y), 20 + y / 100)
                     for y in range(0, 4001, 50))
    lat, lon = place(5, 3000)
    return ('<?xml version="1.0" encoding="UTF-8"?><gpx version="1.1" creator="test">'
            f'<wpt lat="{lat:.7f}" lon="{lon:.7f}"><name>加油站</name></wpt>'
            f'<trk><name>去公司</name><trkseg>{points}</trkseg></trk></gpx>').encode()


class Drive:
    """One fix a second, in real time, from where the car is: the test's clock is the receiver's."""

    def __init__(self, cable, t=0, east=0.0, north=0.0):
        self.cable, self.t, self.east, self.north = cable, t, east, north

    def to(self, east, north, each=None):
        d = math.hypot(east - self.east, north - self.north)
        course = math.degrees(math.atan2(east - self.east, north - self.north)) % 360
        steps = max(1, round(d / SPEED))
        e0, n0 = self.east, self.north
        for k in range(1, steps + 1):
            self.east, self.north = e0 + (east - e0) * k / steps, n0 + (north - n0) * k / steps
            self.cable.send(rmc(self.t, self.east, self.north, course))
            sent = time.monotonic()
            self.t += 1
            if each:
                each(sent)
            time.sleep(max(0.0, 1.0 - (time.monotonic() - sent)))


def route_of(browser):
    return browser.driver.execute_script("return window.quorvane.route")


def alerts_of(browser):
    return browser.driver.execute_script("return window.quorvane.alerts")


def choose_file(browser, path):
    if browser.driver.execute_script("return document.getElementById('route').hidden"):
        browser.driver.find_element("id", "routebutton").click()
    browser.driver.find_element("id", "routefile").send_keys(str(path))


@pytest.mark.heavy  # two browsers and a receiver in real time
def test_a_route_is_loaded_followed_left_and_joined_again_and_found_again_after_a_restart(wine, tmp_path):
    cable = wine.serial_port(48)
    port = worker_port(18960)
    folder, process = start_quorvane(wine, "route", config(48, port))
    home = Network()
    laptop = phone = None
    try:
        wine.wait_for(lambda: listening(port), 10, "the map page served")
        open_the_link(wine)
        laptop = Browser()
        laptop.open(f"http://127.0.0.1:{port}/")
        laptop.wait(lambda: (laptop.status() or {}).get("connected"), 10, "the page connected")
        check(laptop.shown("soundoff") == "点按以开启声音", "the page asks for a touch before it sounds")

        # Through the page's file chooser.
        (tmp_path / "去公司.gpx").write_bytes(route_gpx())
        choose_file(laptop, tmp_path / "去公司.gpx")
        wait_until(lambda: route_of(laptop), 10, "the route followed",
                   lambda: (laptop.shown("routeerror"), laptop.driver.get_log("browser")[-5:]))
        laptop.wait(lambda: (route_of(laptop) or {}).get("name") == "去公司", 10, "the route followed")
        r = route_of(laptop)
        check(abs(r["lengthM"] - 4000) < 5 and r["reversed"] is False and r["datum"] == "WGS84",
              f"the route as loaded: {r}")
        wine.wait_for(lambda: b"File=" in (folder / "Config.ini").read_bytes() and
                      b"Routes" in (folder / "Config.ini").read_bytes(), 5, "Config.ini names the route kept")

        # A bad file: its reason, and nothing else changes.
        (tmp_path / "坏的.gpx").write_bytes(b"this is not XML")
        choose_file(laptop, tmp_path / "坏的.gpx")
        laptop.wait(lambda: (laptop.shown("routeerror") or "").startswith("无法读取路线：不是完整的 XML 文件"), 10,
                    "the reason shown")
        check_equal(route_of(laptop)["name"], "去公司", "the route followed before")

        drive = Drive(cable)
        drive.to(0, 600)
        laptop.wait(lambda: abs(route_of(laptop)["doneM"] - 600) < 30, 5, "the car's place on the route")
        r = route_of(laptop)
        check(abs(r["toGoM"] - 3400) < 40 and r["next"]["name"] == "加油站" and abs(r["next"]["distM"] - 2400) < 40,
              f"to go, and the next named place: {r}")
        check(r["etaMs"] and abs(r["etaMs"] / 1000 - 3400 / SPEED) < 20, f"the time to go at 20 m/s: {r}")

        # A paired phone shows the route and cannot load one.
        open_pairing(wine)
        phone = Phone(home, "Pixel 7")
        pair_by_code(phone, f"http://{home.host}:{port}/", shown_code(wine))
        follows(phone, "the phone follows the drive")
        check_equal(wine.driver("press", "配对手机", "关闭")[0], 0, "the pairing window closed")
        check_equal(wine.driver("press", "设置", "取消")[0], 0, "the settings dialog cancelled")
        phone.wait(lambda: (route_of(phone) or {}).get("name") == "去公司", 10, "the phone shows the route")
        phone.driver.find_element("id", "routebutton").click()
        check(phone.shown("routeload") is None and phone.shown("routeend") is None,
              "no file chooser and no end on the phone")
        status, _, _ = home.fetch(f"http://{home.host}:{port}/route?name=x.gpx", "POST",
                                  [f"Origin: http://{home.host}:{port}"], route_gpx().decode())
        check_equal(status, 405, "a route posted from the phone's network")

        # Off at a junction onto a road 80 m beside the route, along it, and back.
        off_at = []

        def away():
            drive.to(80, 660, lambda sent: off_at.append(sent) if drive.east > 50 and not off_at else None)
            drive.to(80, 900)
        driving = threading.Thread(target=away, daemon=True)
        driving.start()
        told = wait_until(lambda: next((a for a in alerts_of(laptop) if a["kind"] == "off"), None), 20,
                          "the off-route alarm on the page", lambda: route_of(laptop))
        told_after = time.monotonic() - off_at[0]
        check(told_after <= 5, f"told within 5 s of passing 50 m off ({told_after:.1f} s)")
        check(told["text"].startswith("已偏离路线，距路线 "), f"the alarm's words: {told}")
        r = route_of(laptop)
        check(r["offRoute"] and abs(r["crossTrackM"] - 80) < 10, f"off, 80 m beside it: {r}")
        check((laptop.shown("routeoff") or "").startswith("已偏离路线"), "the panel says how far off")
        check(any(a["kind"] == "off" for a in alerts_of(phone)), "the phone was told too")
        laptop.driver.find_element("id", "routebutton").click() if laptop.shown("routeinfo") is None else None
        laptop.screenshot(wine.work / "route-page.png")
        shutil.copyfile(wine.work / "route-page.png", ROOT / "docs" / "route-page.png")  # the guide's, kept current
        driving.join()
        drive.to(0, 960)
        drive.to(0, 1100)
        laptop.wait(lambda: any(a["kind"] == "back" for a in alerts_of(laptop)), 5, "已回到路线")
        check_equal([a["text"] for a in alerts_of(laptop) if a["kind"] == "back"], ["已回到路线"], "back, once")
        check(not route_of(laptop)["offRoute"], "on the route again")
        # Wine's speech API names a voice and speaks with none: the laptop chimes instead, and says so once.
        wine.wait_for(lambda: "      - Voice Cannot Speak : Error 80004001, Chime Instead" in
                      log_messages(folder / "Log.txt"), 5, "the laptop's voice tried")
        logged = [m for m in log_messages(folder / "Log.txt") if m.lstrip().startswith("Alert: ")]
        check(len(logged) == 2 and logged[0].strip().startswith("Alert: 已偏离路线，距路线 ") and
              logged[1].strip() == "Alert: 已回到路线", f"each alarm in Log.txt: {logged}")

        # A restart in the middle of the drive: the route back, and the car's place on it found again.
        kill(process)
        laptop.close()
        laptop = None
        process = wine.launch(folder / "Quorvane.exe")
        wine.shown_panel()
        wine.wait_for(lambda: listening(port), 10, "the map page served again")
        open_the_link(wine)
        drive.to(0, 1500)
        laptop = Browser()
        laptop.open(f"http://127.0.0.1:{port}/")
        laptop.wait(lambda: (route_of(laptop) or {}).get("name") == "去公司", 10, "the route back after the restart")
        laptop.wait(lambda: abs(route_of(laptop)["doneM"] - 1500) < 40, 5, "its place found again")
        check(not any(a["kind"] == "off" for a in alerts_of(laptop)), "no alarm for the restart")

        # Ended from the page: Config.ini forgets it.
        laptop.driver.find_element("id", "routebutton").click()
        laptop.driver.find_element("id", "routeend").click()
        laptop.wait(lambda: route_of(laptop) is None, 5, "the route ended")
        wine.wait_for(lambda: b"File=\r\n" in (folder / "Config.ini").read_bytes(), 5, "Config.ini without a route")
    finally:
        for b in (laptop, phone):
            if b:
                b.close()
        home.close()
        kill(process)


def test_a_route_dropped_on_the_panel_is_shown_in_google_earth_and_followed(wine, standin, tmp_path):
    """Dropped on the panel (the shell's drop, as Explorer makes it): followed, said in the status line, shown in
    Google Earth the way the track is, and gone from it when ended."""
    cable = wine.serial_port(49)
    port = worker_port(18961)
    folder, process = start_quorvane(wine, "route-drop", config(49, port, lan=0))
    try:
        wine.wait_for(lambda: listening(port), 10, "the map page served")
        route = tmp_path / "去公司.gpx"
        route.write_bytes(route_gpx())
        check_equal(wine.driver("drop", "Quorvane", wine.windows_path(route))[0], 0, "the file dropped on the panel")
        wine.wait_for(lambda: (state_text(wine) or "").startswith("沿路线行驶：去公司.gpx"), 10,
                      "the status line says the route is followed", lambda: state_text(wine))
        opened = lambda: [l for l in journal(standin) if l.startswith("control.OpenFile(") and "route.kml" in l]
        wine.wait_for(lambda: opened() and opened()[-1].endswith("ok 81 points"), 10,
                      "the route shown in Google Earth", lambda: journal(standin)[-3:])
        status, body = post(port, "/route/end")
        check_equal(status, 200, "ended from the laptop's page")
        wine.wait_for(lambda: len(opened()) >= 2 and opened()[-1].endswith("ok 0 points"), 10,
                      "the route gone from Google Earth", lambda: opened())

        # A drive of 行程 driven again: its own GPX, with its times, followed.
        timed = route_gpx().replace(b"</ele>", b"</ele><time>2026-12-14T08:00:00Z</time>")
        (folder / "Track_20261214_160000.gpx").write_bytes(timed.replace(b"<name>\xe5\x8e\xbb\xe5\x85\xac\xe5\x8f\xb8</name>", b""))
        browser = Browser()
        try:
            browser.open(f"http://127.0.0.1:{port}/")
            browser.driver.execute_script("quorvane.showDrive(arguments[0])", "Track_20261214_160000.gpx")
            browser.wait(lambda: browser.driver.execute_script("return quorvane.driveShown"), 10, "the drive shown")
            browser.driver.find_element("id", "followdrive").click()
            browser.wait(lambda: route_of(browser), 10, "the drive followed as the route")
            check_equal(route_of(browser)["lengthM"] // 10, 400, "its length")
            wine.wait_for(lambda: b"Track_20261214_160000.gpx" in (folder / "Config.ini").read_bytes(), 5,
                          "Config.ini names the drive's copy")
        finally:
            browser.close()
    finally:
        kill(process)
        cable.close()


def post(port, path, body=b""):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    connection.request("POST", path, body=body, headers={"Origin": f"http://127.0.0.1:{port}",
                                                         "Host": f"127.0.0.1:{port}"})
    answer = connection.getresponse()
    return answer.status, answer.read()
