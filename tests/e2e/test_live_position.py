"""The car on the map where the car is: the real Quorvane.exe under Wine reading a receiver that reports the true
position of the moment it sends, the page in headless Chromium holding its drawn vehicle against the truth on
every animation frame."""
import math
import random
import socket
import time

import pytest

from browser import Browser, TileServer, metres_between
from harness import check, kill, log_messages, open_link, start_quorvane
from live import ORIGIN, SPEED, Drive, errors, figures, frames, lon_lat, path
from test_network_receiver import free_port
from test_web_map import HEADING_UP, page_address, web_config, web_port


def drawn_past(browser, d):
    """Waits for the page's frames to reach the drive's end."""
    browser.wait(lambda: frames(browser, d.t0 + d.seconds), 5, "a frame drawn after the drive's end")


def drawn_against_truth(browser, send, every, what, **drive):
    """Drives the course at `every` seconds a fix; the figures of the drawn vehicle's error, checked."""
    browser.driver.execute_script("window.__frames = null")
    frames(browser)
    d = Drive(send, every, **drive).start()
    d.join()
    drawn_past(browser, d)
    f = figures(errors(d, frames(browser, d.t0)))
    print(f"  {what}: error median {f['median']:.2f} m, p95 {f['p95']:.2f} m, max {f['max']:.2f} m, "
          f"{f['behind']:.2f} m ({f['behind'] / SPEED:.3f} s) behind at the median, {f['frames']} frames")
    check(f["frames"] > 20 * d.seconds, f"{what}: the page drew its frames ({f['frames']})")
    check(f["median"] <= 2 and f["p95"] <= 5, f"{what}: the drawn vehicle within 2 m (median) and 5 m (p95): {f}")
    return d, f


def page(wine, tiles, name, gps, port):
    folder = wine.app_folder(name)
    _, process = start_quorvane(wine, None, gps + web_config(tiles, port), folder)
    wine.wait_for(lambda: any(l.startswith("      - Map Page At ") for l in log_messages(folder / "Log.txt")), 20,
                  "the map page served")
    browser = Browser()
    browser.open(page_address(folder))
    browser.wait(lambda: (browser.status() or {}).get("connected"), 10, "the page connected")
    return process, browser


@pytest.mark.heavy  # Chromium drawing the map takes both cores
def test_over_the_serial_cable_at_1_and_10_hz_through_a_tunnel_and_in_a_queue(wine, serial):
    wine.uninstall_standin()
    tiles = TileServer()
    cable = serial(37)
    process = browser = None
    try:
        folder = wine.app_folder("live-serial")
        process = open_link(wine, None, cable.number, more=web_config(tiles, web_port() + 12),
                            setting=b"38400,n,8,1", folder=folder)
        browser = Browser()
        browser.open(page_address(folder))
        browser.wait(lambda: (browser.status() or {}).get("connected"), 10, "the page connected")
        drawn_against_truth(browser, cable.send, 1.0, "serial, 1 Hz")
        drawn_against_truth(browser, cable.send, 0.1, "serial, 10 Hz")

        # A 10 s tunnel on a straight at 1 Hz: drawn as an estimate within 15 m of the truth, then rejoined with
        # no jump larger than the car moves in two frames plus 2 m.
        straight = [("straight", 18)]
        frames(browser)
        d = Drive(cable.send, 1.0, seconds=18, gap=(4, 14), where=lambda t: (*path(t, straight), SPEED)).start()
        d.join()
        drawn_past(browser, d)
        rows = frames(browser, d.t0)
        inside = [r for r in rows if d.t0 + 5.5 <= r[0] <= d.t0 + 14]
        tunnel = figures(errors(d, inside, skip=0))
        check(inside and all(r[2] for r in inside), "the vehicle in the tunnel is drawn as an estimate")
        check(tunnel["max"] <= 15, f"the estimate within 15 m of the truth: {tunnel}")
        after = [r for r in rows if d.t0 + 13.5 <= r[0] <= d.t0 + 17 and r[1]]
        jumps = [(metres_between(a[1], b[1]), (b[0] - a[0]) * SPEED) for a, b in zip(after, after[1:])]
        worst = max(j - 2 * step for j, step in jumps)
        check(worst <= 2, f"rejoined with no jump beyond two frames' drive + 2 m (worst {worst:.2f} m over that)")
        check(not after[-1][2], "the fix back: no longer an estimate")
        print(f"  a 10 s tunnel at 1 Hz: error max {tunnel['max']:.2f} m inside; rejoin: worst frame "
              f"{max(j for j, _ in jumps):.2f} m")

        # In a queue at 2 km/h, the fixes wandering 3 m, their course meaningless: heading-up does not turn and
        # nothing is carried on.
        wine.driver("click", "Quorvane", str(HEADING_UP))
        browser.wait(lambda: browser.status()["headingUp"], 5, "heading-up")
        rng = random.Random(3)
        stand = path(18, straight)
        queue = lambda t: (stand[0] + rng.uniform(-3, 3), stand[1] + rng.uniform(-3, 3), rng.uniform(0, 360),  # noqa
                           2 / 3.6)
        d = Drive(cable.send, 1.0, seconds=8, where=queue).start()
        d.join()
        rows = [r for r in frames(browser, d.t0 + 3) if r[1]]
        centre = lon_lat(stand[0], stand[1])
        far = max(metres_between(r[1], centre) for r in rows)
        turned = max(r[4] for r in rows) - min(r[4] for r in rows)
        print(f"  in a queue: drawn at most {far:.2f} m from where it stands, the view turned {turned:.2f}°")
        check(far <= 3 * math.sqrt(2) + 0.1, f"drawn no further than the fixes wander: {far:.2f} m")
        check(turned < 1, f"heading-up does not turn: {turned:.2f}°")
        check(process.poll() is None, "Quorvane runs on")
    finally:
        if browser:
            browser.close()
        tiles.close()
        if process:
            kill(process)


@pytest.mark.heavy
def test_over_udp_at_1_and_10_hz(wine):
    wine.uninstall_standin()
    tiles = TileServer()
    port = free_port(socket.SOCK_DGRAM)
    process = browser = None
    sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        process, browser = page(wine, tiles, "live-udp", b"[GPS]\r\nSource=udp://127.0.0.1:%d\r\nOpenAtStart=1\r\n"
                                % port, web_port() + 13)
        send = lambda b: sender.sendto(b, ("127.0.0.1", port))  # noqa: E731
        drawn_against_truth(browser, send, 1.0, "UDP, 1 Hz")
        drawn_against_truth(browser, send, 0.1, "UDP, 10 Hz")
    finally:
        sender.close()
        if browser:
            browser.close()
        tiles.close()
        if process:
            kill(process)
