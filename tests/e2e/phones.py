"""Phones and tablets on a network of their own: each a network namespace the test makes, joined to this machine
by a veth pair with private addresses the test makes and removes (10.231.N.1 here, 10.231.N.2 there: the phone's
Wi-Fi), with headless Chromium in it, driven through a ChromeDriver that runs there too and is reached over a
second veth pair (10.232.N.1 and .2), so that cutting the Wi-Fi leaves the test in control. These addresses and
loopback are the only ones a test uses."""
import itertools
import os
import socket
import subprocess
import time

from browser import Browser
from harness import wait_until

_numbers = itertools.count(1)


def _ip(*args, check=True):
    return subprocess.run(["ip", *args], capture_output=True, text=True, check=check, timeout=30)


def _free_subnet():
    """A subnet of this test worker's own: two workers never make the same."""
    worker = int(os.environ.get("PYTEST_XDIST_WORKER", "gw0").removeprefix("gw") or 0)
    return 80 * worker + 1 + next(_numbers) % 79


class Network:
    """A namespace and its link to this machine; `up`/`down` cut and mend the link as a lost Wi-Fi would."""

    def __init__(self):
        self.n = _free_subnet()
        self.name = f"qvph{os.getpid() % 10000}x{self.n}"
        tag = f"{self.n}x{os.getpid() % 1000}"  # interface names hold 15 characters at most
        self.near, self.far = f"qvh{tag}", f"qvf{tag}"        # the Wi-Fi: this machine's end, the phone's
        self.control, self.control_far = f"qvc{tag}", f"qvd{tag}"  # the test's own line to the phone's driver
        self.host = f"10.231.{self.n}.1"     # this computer, as the phone sees it
        self.address = f"10.231.{self.n}.2"  # the phone
        self.control_host, self.control_address = f"10.232.{self.n}.1", f"10.232.{self.n}.2"
        self.close()  # what an interrupted run left
        _ip("netns", "add", self.name)
        self.run("ip", "link", "set", "lo", "up")
        for near, far, here, there in ((self.near, self.far, self.host, self.address),
                                       (self.control, self.control_far, self.control_host, self.control_address)):
            _ip("link", "add", near, "type", "veth", "peer", "name", far)
            _ip("link", "set", far, "netns", self.name)
            _ip("addr", "add", f"{here}/24", "dev", near)
            _ip("link", "set", near, "up")
            self.run("ip", "addr", "add", f"{there}/24", "dev", far)
            self.run("ip", "link", "set", far, "up")

    def run(self, *command, **kwargs):
        kwargs.setdefault("capture_output", True)
        kwargs.setdefault("timeout", 60)
        return subprocess.run(["ip", "netns", "exec", self.name, *command], **kwargs)

    def popen(self, *command, **kwargs):
        return subprocess.Popen(["ip", "netns", "exec", self.name, *command], **kwargs)

    def down(self):
        _ip("link", "set", self.near, "down")

    def up(self):
        _ip("link", "set", self.near, "up")
        _ip("addr", "replace", f"{self.host}/24", "dev", self.near)

    def fetch(self, url, method="GET", headers=(), data=None, seconds=10):
        """(status, headers text, body) of one request made from the phone's network with curl."""
        command = ["curl", "-s", "-i", "-X", method, "--max-time", str(seconds)]
        for h in headers:
            command += ["-H", h]
        if data is not None:
            command += ["--data-binary", data]
        out = self.run(*command, url).stdout
        head, _, body = out.partition(b"\r\n\r\n")
        status = int(head.split(b" ", 2)[1]) if head.startswith(b"HTTP/") else 0
        return status, head.decode("latin-1"), body

    def close(self):
        for link in (self.near, self.control):
            _ip("link", "del", link, check=False)
        _ip("netns", "del", self.name, check=False)


class Phone(Browser):
    """A browser on a Network: `model` goes into its User-Agent, as a phone's browser names it."""

    def __init__(self, network: Network, model="Pixel 7", width=412, height=915):
        self.network = network
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        self.chromedriver = network.popen("chromedriver", f"--port={port}", f"--allowed-ips={network.control_host}",
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        url = f"http://{network.control_address}:{port}"

        def ready():
            try:
                with socket.create_connection((network.control_address, port), timeout=1):
                    return True
            except OSError:
                return False
        wait_until(ready, 20, "the phone's ChromeDriver")
        agent = (f"Mozilla/5.0 (Linux; Android 14; {model}) AppleWebKit/537.36 (KHTML, like Gecko) "
                 "Chrome/156.0.0.0 Mobile Safari/537.36")
        super().__init__(width, height, driver_url=url, user_agent=agent)

    def cookie(self, name):
        found = [c for c in self.driver.get_cookies() if c["name"] == name]
        return found[0] if found else None

    def close(self):
        try:
            super().close()
        finally:
            self.chromedriver.terminate()
            try:
                self.chromedriver.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.chromedriver.kill()
