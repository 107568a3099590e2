"""The map server of the real Quorvane.exe under Debian's Wine, loaded as several browsers and some broken
programs would: every client answered, the server still there, the panel answering throughout and the memory
not growing with the load."""
import http.client
import threading

import pytest

from harness import Watch, check, check_equal, kill, log_messages, start_quorvane
from load import bursts, half_requests, random_bytes, streams_dropped
from test_web_map import web_port


def resident_kb(wine):
    pids = wine.pids("Quorvane.exe")
    check(pids, "Quorvane.exe runs")
    for line in open(f"/proc/{pids[0]}/status"):
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    return 0


def load(port):
    """One round of it all at once; what each kind of client got."""
    pages, streams, junk, half = [], [], [], []
    work = [threading.Thread(target=bursts, args=(port, ["/", "/app.js", "/app.css", "/app.js"], 25, 4, pages))
            for _ in range(6)]
    work += [threading.Thread(target=streams_dropped, args=(port, 60, streams)) for _ in range(2)]
    work += [threading.Thread(target=random_bytes, args=(port, 100, junk)),
             threading.Thread(target=half_requests, args=(port, 6, half))]
    for t in work:
        t.start()
    for t in work:
        t.join(120)
    check(not any(t.is_alive() for t in work), "every client finished within two minutes")
    return pages, streams, junk, half


@pytest.mark.heavy  # hundreds of client threads on both cores, with the panel's answers timed
def test_a_burst_of_browsers_and_broken_clients_is_answered_and_the_server_stays(wine):
    wine.uninstall_standin()
    port = web_port() + 5
    process = None
    try:
        folder, process = start_quorvane(wine, "webload", b"[Log]\r\nWriteLog=1\r\n[Web]\r\nEnabled=1\r\nPort=%d\r\n"
                                                           b"OpenBrowser=0\r\n" % port)
        wine.wait_for(lambda: any(line.startswith("      - Map Page At ") for line in
                                  log_messages(folder / "Log.txt")), 20, "the map page served")
        script = http.client.HTTPConnection("127.0.0.1", port, timeout=20)
        script.request("GET", "/app.js")
        size = len(script.getresponse().read())
        check(size > 10000, f"the page's script served: {size} bytes")
        memory = []
        for round_ in (1, 2):
            watch = Watch(wine, 25)
            pages, streams, junk, half = load(port)
            wrong = [(p, s, len(b), round(t, 2)) for p, s, b, t in pages
                     if s != 200 or (p == "/app.js" and len(b) != size)]
            check_equal(wrong[:10], [], f"round {round_}: answers not whole among {len(pages)}")
            check_equal(len(pages), 600, f"round {round_}: every request answered")
            check_equal(sorted(set(map(str, streams)) - {"200", "503"}), [],
                        f"round {round_}: each event stream answered, or told to come back (503)")
            check(streams.count(200) > 0, f"round {round_}: streams were served")
            check_equal(junk.count("sent"), len(junk), f"round {round_}: random bytes taken")
            dropped = [r for r in half if isinstance(r, tuple)]
            check_equal(len(dropped), 6, f"round {round_}: half requests dropped by the server: {half}")
            watch.check(f"round {round_}")
            check(watch.result["worst_ms"] < 500,
                  f"round {round_}: every ping of the panel answered within 0.5 s ({watch.result['worst_ms']} ms)")
            check(process.poll() is None, f"round {round_}: Quorvane runs on")
            memory.append(resident_kb(wine))
        after = http.client.HTTPConnection("127.0.0.1", port, timeout=20)
        after.request("GET", "/")
        check_equal(after.getresponse().status, 200, "the page is still served")
        # The first round brings in what the server keeps (threads' stacks, buffers); the same load again adds
        # nothing that stays.
        check(memory[1] - memory[0] < 3 * 1024, f"resident memory after each round: {memory} KB")
    finally:
        if process:
            kill(process)
