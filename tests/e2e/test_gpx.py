"""The GPX file and the raw log beside each track, from the real Quorvane.exe under Wine: a drive across midnight
with a loss of fix in it, read back by xmllint, GPSBabel and GDAL, its raw log replayed by quorvane-replay to the
same bytes, and a recording killed mid-drive recovered with every point in both files."""
import csv
import io
import re
import subprocess

from harness import TIME, TRACK, check, check_equal, coordinates
from nmea_model import sentence
from test_track_safety import launch
from test_web_map import web_port

PORT = 36
# Without Google Earth (every line the receiver sends is then decoded), with the map page that lets it run so.
CONFIG = (b"[GPS]\r\nPort=36\r\nSetting=4800,n,8,1\r\n[Track]\r\nGpx=1\r\nRawLog=1\r\n[Log]\r\nWriteLog=1\r\n"
          b"[Web]\r\nEnabled=1\r\nOpenBrowser=0\r\nPort=%d\r\n" % (web_port() + 9))


def second(i, valid=True):
    """The receiver's second i of the drive: GGA, GSA and RMC, 23:59:55 UTC on 8 December onwards (midnight at
    i = 5); a lost fix is a void RMC alone. (sentences, the fix as (lat, lon, ele, utc))."""
    t = 23 * 3600 + 59 * 60 + 55 + i
    day, t = (8, t) if t < 86400 else (9, t - 86400)
    hms = "%02d%02d%02d" % (t // 3600, t // 60 % 60, t % 60)
    lat, lon, ele = 22.5 + i * 0.001234567, 114.05 + i * 0.001, 12.3 + i
    lat_t = "%02d%09.6f" % (int(lat), (lat - int(lat)) * 60)
    lon_t = "%03d%09.6f" % (int(lon), (lon - int(lon)) * 60)
    date = "%02d1226" % day
    if not valid:
        return [sentence("GPRMC,%s,V,,,,,,,%s,,,N" % (hms, date))], None
    exact_lat, exact_lon = int(lat) + float(lat_t[2:]) / 60, int(lon) + float(lon_t[3:]) / 60
    return ([sentence("GPGGA,%s,%s,N,%s,E,1,%02d,0.9,%.1f,M,-2.1,M,," % (hms, lat_t, lon_t, 7 + i % 3, ele)),
             sentence("GPGSA,A,3,04,05,,09,12,,,24,,,,,1.5,0.9,1.2"),
             sentence("GPRMC,%s,A,%s,N,%s,E,%.1f,%.1f,%s,," % (hms, lat_t, lon_t, 16.2 + i, 40.0 + i, date))],
            (exact_lat, exact_lon, round(ele, 1), "2026-12-%02dT%02d:%02d:%02dZ" % (day, t // 3600, t // 60 % 60,
                                                                                    t % 60), (16.2 + i) * 0.514444,
             40.0 + i))


LOST = (4, 5)  # the fix lost for two seconds, across midnight
DRIVE = [second(i, i not in LOST) for i in range(9)]


def linked(wine, name):
    """Quorvane without Google Earth, its link open on a cable: (cable, folder)."""
    wine.uninstall_standin()
    serial = wine.serial_port(PORT)
    folder = wine.app_folder(name)
    (folder / "Config.ini").write_bytes(CONFIG)
    launch(wine, folder)
    return serial, folder


def start_recording(wine, folder):
    wine.driver("click", "Quorvane", str(TRACK))
    wine.wait_for(lambda: list(folder.glob("*.recovering")), 10, "the recording")


def recorded_lines(folder):
    files = list(folder.glob("*.recovering"))
    return len(re.findall(rb"\r\n-?\d+\.\d{4},-?\d+\.\d{4},-?\d+\r\n", b"\r\n" + files[0].read_bytes())) if files else 0


def test_a_drive_with_a_lost_fix_gives_a_gpx_others_read_and_a_raw_log_that_replays_to_the_same_bytes(
        wine, native_build):
    serial, folder = linked(wine, "gpx")
    try:
        # Before the recording: the decoder holds a height and the filter a place, which the raw log's head keeps.
        serial.send(b"".join(second(-3)[0]))
        wine.wait_for(lambda: wine.controls()[TIME][2] == "07:59:52", 10, "the fix before the recording",
                      seen=wine.controls)
        start_recording(wine, folder)
        body = b"".join(s for sentences, _ in DRIVE for s in sentences)
        serial.send(body)
        fixes = [f for _, f in DRIVE if f]
        wine.wait_for(lambda: recorded_lines(folder) == len(fixes), 10, "every fix recorded")
        wine.driver("click", "Quorvane", str(TRACK))
        wine.wait_for(lambda: list(folder.glob("Track_*.gpx")) and not list(folder.glob("*.recovering")), 10,
                      "the track saved")
    finally:
        wine.kill("Quorvane.exe")
        serial.close()
    kml, = folder.glob("Track_*.kml")
    gpx, nmea = kml.with_suffix(".gpx"), kml.with_suffix(".nmea")

    check_equal(subprocess.run(["xmllint", "--noout", str(gpx)]).returncode, 0, "xmllint finds the GPX well-formed")
    # GPSBabel reads back every point's time, position and height (it does not read the extension).
    table = subprocess.run(["gpsbabel", "-t", "-i", "gpx", "-f", str(gpx), "-o", "unicsv", "-F", "-"],
                           capture_output=True, text=True, check=True).stdout
    rows = list(csv.DictReader(io.StringIO(table)))
    check_equal(len(rows), len(fixes), f"GPSBabel's points: {table}")
    for row, (lat, lon, ele, utc, _, _) in zip(rows, fixes):
        check(abs(float(row["Latitude"]) - lat) < 1e-6 and abs(float(row["Longitude"]) - lon) < 1e-6 and
              float(row["Altitude"]) == ele and f"{row['Date'].replace('/', '-')}T{row['Time']}Z" == utc,
              f"GPSBabel's point {row} is the drive's {(lat, lon, ele, utc)}")
    # GDAL reads two segments, and each point's speed and course from Garmin's extension.
    info = subprocess.run(["ogrinfo", "-ro", "-al", "-oo", "USE_EXTENSIONS=YES", str(gpx), "track_points"],
                          capture_output=True, text=True, check=True).stdout
    segments = [int(s) for s in re.findall(r"track_seg_id \(Integer\) = (\d+)", info)]
    check_equal(segments, [0] * 4 + [1] * 3, "GDAL's segments: a new one after the loss of fix")
    extensions = re.findall(r"gpxtpx_TrackPointExtension \(String\) = <gpxtpx:speed>([\d.]+)</gpxtpx:speed>"
                            r"<gpxtpx:course>([\d.]+)</gpxtpx:course>", info)
    check_equal([(float(s), float(c)) for s, c in extensions], [(round(f[4], 2), f[5]) for f in fixes],
                "GDAL's speed (m/s) and course of each point")

    # The raw log is the bytes received while recording; replayed, it gives the same KML and GPX, byte for byte.
    raw = nmea.read_bytes()
    check(raw.startswith(b"# Quorvane raw log: started ") and raw.endswith(body), f"the raw log: {raw[:200]!r}")
    out = wine.work / "gpx-replayed"
    subprocess.run([str(native_build / "quorvane-replay"), "--config", str(folder / "Config.ini"), "--kml",
                    f"{out}.kml", "--gpx", f"{out}.gpx", "--journal", "/dev/null", str(nmea)], check=True)
    check_equal(out.with_suffix(".kml").read_bytes(), kml.read_bytes(), "the replayed KML")
    check_equal(out.with_suffix(".gpx").read_bytes(), gpx.read_bytes(), "the replayed GPX")


def test_a_recording_killed_mid_drive_is_recovered_with_every_point_in_its_gpx(wine):
    serial, folder = linked(wine, "gpx-killed")
    try:
        start_recording(wine, folder)
        serial.send(b"".join(s for sentences, _ in DRIVE for s in sentences))
        wine.wait_for(lambda: recorded_lines(folder) == 7, 10, "every fix recorded")
    finally:
        wine.kill("Quorvane.exe")
    launch(wine, folder)
    try:
        wine.wait_for(lambda: list(folder.glob("Track_*.gpx")), 10, "the recovered GPX")
        kml, = folder.glob("Track_*.kml")
        points = coordinates(kml.read_bytes())
        gpx = kml.with_suffix(".gpx").read_text("utf-8")
        recovered = re.findall(r'<trkpt lat="([-\d.]+)" lon="([-\d.]+)">', gpx)
        check_equal(len(points), 7, "the recovered KML's points")
        check_equal([(b"%.4f" % float(lon), b"%.4f" % float(lat)) for lat, lon in recovered], points,
                    "the recovered GPX has every point the recovered KML has")
        check_equal(gpx.count("<trkseg>"), 2, "and the loss of fix between them")
    finally:
        wine.kill("Quorvane.exe")
        serial.close()
