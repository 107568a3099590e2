import subprocess, threading, time
from harness import drive, log_messages, state_text, wait_until, Failure
from test_receiver_field import quorvane, play

def backtraces(wine):
    out = subprocess.run(["winedbg", "--command", "info process"], env=wine.env, capture_output=True, text=True, timeout=60).stdout
    lines = [l for l in out.splitlines() if "Quorvane.exe" in l]
    dumps = [out]
    for l in lines:
        pid = l.split()[0]
        r = subprocess.run(["winedbg"], input=f"attach 0x{pid}\nbt all\ndetach\nquit\n", env=wine.env, capture_output=True, text=True, timeout=120)
        dumps.append(r.stdout[-20000:])
    return "\n".join(dumps)

def test_repro(wine):
    config = b"[GPS]\r\nPort=0\r\nOpenAtStart=1\r\n"
    seconds, places = drive(60)
    for attempt in range(8):
        receiver_port = 7 + 2 * (attempt % 2)
        with quorvane(wine, "search", config, ports=[3, 5, receiver_port], announce=True) as run:
            stop = threading.Event()
            run.stops.append(stop)
            run.serial[3].babble(480, stop)
            play(run, receiver_port, seconds, baud=9600)
            seen = []
            def found_it():
                t = state_text(wine); seen.append((round(time.monotonic(), 1), t))
                return t == f"已找到 GPS 设备：COM{receiver_port} 9600"
            try:
                wait_until(found_it, 20, "found")
            except Failure:
                open("/tmp/repro_fail.txt", "w").write(repr(seen[-40:]) + "\n" + "\n".join(log_messages(run.folder / "Log.txt")) + "\n" + backtraces(wine))
                raise
