"""The program's GCJ-02 and the map page's: the same formulas, so that a route turned in the program lies where
the page draws the car. Both on the same 2,000 points across China and its edges, each way."""
import json
import random
import subprocess
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]


def test_the_program_and_the_page_turn_the_same_points_to_the_same_places(native_build):
    rng = random.Random(5)
    points = [(rng.uniform(0, 58), rng.uniform(70, 140)) for _ in range(2000)]
    text = "".join(f"{lat:.9f} {lon:.9f}\n" for lat, lon in points)
    ours = [list(map(float, line.split())) for line in
            subprocess.run([str(native_build / "datum_probe")], input=text, capture_output=True, text=True,
                           check=True).stdout.splitlines()]
    script = ("import('./src/geo.js').then((g) => { const out = JSON.parse(require('fs').readFileSync(0, 'utf8'))"
              ".map(([lat, lon]) => [...g.wgs84ToGcj02(lon, lat), ...g.gcj02ToWgs84(lon, lat)]);"
              "process.stdout.write(JSON.stringify(out)); });")
    page = json.loads(subprocess.run(["node", "-e", script], input=json.dumps(points), capture_output=True, text=True,
                                     check=True, cwd=ROOT / "web").stdout)
    assert len(ours) == len(page) == len(points)
    worst = 0.0
    for (glat, glon, wlat, wlon), (plon, plat, qlon, qlat) in zip(ours, page):
        worst = max(worst, abs(glat - plat), abs(glon - plon), abs(wlat - qlat), abs(wlon - qlon))
    assert worst < 1e-9, f"the two differ by up to {worst} degrees"
    assert sum(1 for (glat, glon, *_), (lat, lon) in zip(ours, points) if (glat, glon) != (lat, lon)) > 1000
