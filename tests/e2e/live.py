"""A car driven at real time for the live map's tests and bench: 30 m/s along straights and 300 m curves, its
receiver sending the true position of the moment it sends, and the page's drawn vehicle held against the truth
on every animation frame (one machine, one clock)."""
import math
import threading
import time

from browser import metres_between
from nmea_model import sentence

ORIGIN = (114.05, 22.5)   # lon, lat
SPEED = 30.0              # m/s, 108 km/h
RADIUS = 300.0
R = 6371008.8
# (kind, seconds or turn direction): straights and quarter turns right (+1) and left (-1).
COURSE = [("straight", 3), ("turn", 1), ("straight", 3)]


def path(t, course=COURSE, speed=SPEED):
    """(east, north, course in degrees) of the car `t` seconds after the start."""
    east = north = 0.0
    heading = 0.0
    for kind, arg in course:
        duration = arg if kind == "straight" else (math.pi / 2) * RADIUS / speed
        step = min(max(t, 0.0), duration)
        if kind == "straight":
            east += speed * step * math.sin(heading)
            north += speed * step * math.cos(heading)
        else:
            w = arg * speed / RADIUS
            h1 = heading + w * step
            east += speed * (math.cos(heading) - math.cos(h1)) / w
            north += speed * (math.sin(h1) - math.sin(heading)) / w
            heading = h1
        t -= step
        if t <= 0:
            return east, north, math.degrees(heading) % 360
    east += speed * t * math.sin(heading)
    north += speed * t * math.cos(heading)
    return east, north, math.degrees(heading) % 360


def duration(course=COURSE, speed=SPEED):
    return sum(arg if kind == "straight" else (math.pi / 2) * RADIUS / speed for kind, arg in course)


def lon_lat(east, north):
    return [ORIGIN[0] + math.degrees(east / (R * math.cos(math.radians(ORIGIN[1])))),
            ORIGIN[1] + math.degrees(north / R)]


def sentences(t, east, north, course, speed, valid=True):
    """The RMC and GGA a receiver sends for that moment (five decimals of a minute: 2 cm)."""
    lon, lat = lon_lat(east, north)
    clock = 4 * 3600 + t
    hhmmss = "%02d%02d%05.2f" % (clock // 3600, clock // 60 % 60, clock % 60)
    lat_text = "%02d%08.5f" % (int(lat), (lat - int(lat)) * 60)
    lon_text = "%03d%08.5f" % (int(lon), (lon - int(lon)) * 60)
    if not valid:
        return sentence("GPRMC,%s,V,,,,,,,081226,," % hhmmss)
    return (sentence("GPRMC,%s,A,%s,N,%s,E,%.3f,%.1f,081226,," % (hhmmss, lat_text, lon_text, speed / (1.852 / 3.6),
                                                                  course)) +
            sentence("GPGGA,%s,%s,N,%s,E,1,12,0.8,35.2,M,-3.1,M,," % (hhmmss, lat_text, lon_text)))


class Drive:
    """Sends the drive in the background at `every` seconds; the gap (start, end in seconds) sends nothing, or
    void fixes with `void_gap`. `where(t)` may replace the path (a car standing in a queue)."""

    def __init__(self, send, every, seconds=None, gap=None, void_gap=False, where=None):
        self.send, self.every, self.gap, self.void_gap = send, every, gap, void_gap
        self.where = where or (lambda t: (*path(t), SPEED))
        self.seconds = seconds if seconds is not None else duration()
        self.sent = []  # (epoch seconds when sent, t)
        self.thread = threading.Thread(target=self._run, daemon=True)

    def start(self):
        self.t0 = time.time()
        self.thread.start()
        return self

    def _run(self):
        k = 0
        while k * self.every <= self.seconds:
            t = k * self.every
            wait = self.t0 + t - time.time()
            if wait > 0:
                time.sleep(wait)
            east, north, course, speed = self.where(t)
            in_gap = self.gap and self.gap[0] <= t < self.gap[1]
            if not in_gap or self.void_gap:
                try:
                    self.send(sentences(t, east, north, course, speed, valid=not in_gap))
                except OSError:
                    return
                self.sent.append((time.time(), t))
            k += 1

    def join(self):
        self.thread.join()

    def truth(self, epoch):
        east, north, course, _ = self.where(epoch - self.t0)
        return lon_lat(east, north), course


SAMPLER = """
if (!window.__frames) {
  window.__frames = [];
  // Timed as the frame is (the time every callback of a frame is given), not as this callback happens to run.
  const sample = (frameTime) => {
    const v = window.quorvane && quorvane.vehicleDrawn;
    window.__frames.push([performance.timeOrigin + frameTime, v ? v[0] : null, v ? v[1] : null,
                          quorvane.estimated, quorvane.fixAgeMs, quorvane.rotation]);
    requestAnimationFrame(sample);
  };
  requestAnimationFrame(sample);
}
"""


def frames(browser, since=0.0):
    """Every frame drawn since `since` (epoch seconds): (epoch seconds, [lon, lat] or None, estimated, fix age ms,
    view rotation); the sampler is put into the page on the first call."""
    browser.driver.execute_script(SAMPLER)
    rows = browser.driver.execute_script(
        "const s = arguments[0]; const out = window.__frames.filter(f => f[0] >= s); return out;", since * 1000)
    return [(r[0] / 1000, [r[1], r[2]] if r[1] is not None else None, r[3], r[4], r[5]) for r in rows]


def errors(drive, rows, skip=3.0, until=None):
    """Each frame's drawn vehicle against the truth then, from `skip` seconds into the drive: (epoch, metres,
    metres behind along the course)."""
    out = []
    end = drive.t0 + (until if until is not None else drive.seconds)
    for epoch, drawn, *_ in rows:
        if drawn is None or epoch < drive.t0 + skip or epoch > end:
            continue
        truth, course = drive.truth(epoch)
        error = metres_between(drawn, truth)
        c = math.radians(course)
        dx = math.radians(truth[0] - drawn[0]) * math.cos(math.radians(truth[1])) * R
        dy = math.radians(truth[1] - drawn[1]) * R
        out.append((epoch, error, dx * math.sin(c) + dy * math.cos(c)))
    return out


def figures(rows):
    """median, p95, max of the errors and the median metres behind."""
    if not rows:
        return None
    e = sorted(r[1] for r in rows)
    behind = sorted(r[2] for r in rows)
    pick = lambda xs, q: xs[min(len(xs) - 1, int(q * len(xs)))]  # noqa: E731
    return {"median": pick(e, 0.5), "p95": pick(e, 0.95), "max": e[-1], "behind": pick(behind, 0.5),
            "frames": len(e)}
