"""A small W3C WebDriver client over the standard library, and a fixture that starts the real
program under WebKitWebDriver (inside Xvfb when there is no display)."""
import json
import os
import select
import shutil
import socket
import subprocess
import tempfile
import time
import urllib.error
import urllib.request

BUILD = os.environ.get("QUORLIX_BUILD_DIR") or os.path.join(os.path.dirname(__file__), "..", "..", "build")
PROGRAM = os.path.join(BUILD, "quorlix")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class WebDriverError(Exception):
    pass


KEEP_RENDERING = (
    "const until = performance.now() + 3000; const dot = document.createElement('div');"
    "dot.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none;opacity:0';"
    "document.body.appendChild(dot); let n = 0;"
    "const step = () => { dot.style.transform = `translateX(${n++ % 2}px)`;"
    "if (performance.now() < until) requestAnimationFrame(step); else dot.remove(); };"
    "requestAnimationFrame(step);")


class Session:
    """The program under WebDriver. Use as a context manager."""

    def __init__(self, args=(), home=None, env=None):
        """`env`: variables to set (a value of None unsets one) for the program."""
        self.home = home or tempfile.mkdtemp(prefix="quorlix-e2e-")
        self.env = dict(os.environ, HOME=self.home, XDG_DATA_HOME=os.path.join(self.home, ".local/share"),
                        XDG_CACHE_HOME=os.path.join(self.home, ".cache"), XDG_CONFIG_HOME=os.path.join(self.home, ".config"))
        for name, value in (env or {}).items():
            if value is None:
                self.env.pop(name, None)
            else:
                self.env[name] = value
        self.xvfb = None
        self.bus = None
        self.driver = None
        self.log = None
        try:
            if not os.environ.get("DISPLAY"):
                self.env["DISPLAY"] = self._start_xvfb()
            if "DBUS_SESSION_BUS_ADDRESS" not in (env or {}):
                self.env["DBUS_SESSION_BUS_ADDRESS"] = self._start_bus()
            self.port = free_port()
            self.log = open(os.path.join(self.home, "webdriver.log"), "w")
            self.driver = subprocess.Popen(["WebKitWebDriver", f"--port={self.port}"], env=self.env, stdout=self.log, stderr=subprocess.STDOUT)
            self.base = f"http://127.0.0.1:{self.port}"
            self._wait_ready()
            caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {"binary": os.path.abspath(PROGRAM), "args": ["--automation", *args]}}}}
            self.id = self._request("POST", "/session", caps)["sessionId"]
            # The driver's 30 s for a script is a bound a loaded machine reaches on an export: give
            # only a hang the failure.
            self._request("POST", "/timeouts", {"script": 120_000}, session=True)
            if self.xvfb and shutil.which("xdotool"):
                self._check_window_on_display()
        except BaseException:
            self.close()
            raise

    def _start_xvfb(self):
        """Starts a display of its own: Xvfb picks a free number and tells it once it accepts
        connections, so the program never joins a display that another one already runs."""
        read_end, write_end = os.pipe()
        try:
            self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1400x900x24", "-nolisten", "tcp"],
                                         pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            os.close(write_end)
            write_end = -1
            number = b""
            deadline = time.monotonic() + 60
            while not number.endswith(b"\n") and time.monotonic() < deadline:
                ready, _, _ = select.select([read_end], [], [], 1)
                if ready:
                    chunk = os.read(read_end, 16)
                    if not chunk:
                        break
                    number += chunk
        finally:
            os.close(read_end)
            if write_end >= 0:
                os.close(write_end)
        if not number.strip().isdigit():
            raise WebDriverError("Xvfb did not start a display")
        return f":{number.strip().decode()}"

    def _start_bus(self):
        """A session bus of its own. Without one, GIO starts one for the display on first use, and
        that start once never finished: WebKit waited for the bus as it loaded the first page, and
        the session was never made."""
        self.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"], env=self.env,
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        ready, _, _ = select.select([self.bus.stdout], [], [], 60)
        address = self.bus.stdout.readline().decode().strip() if ready else ""
        if not address:
            raise WebDriverError("dbus-daemon did not start a session bus")
        return address

    def program_pid(self):
        """The program this session started: the driver's own child, never another copy."""
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/stat") as f:
                    parent = int(f.read().rsplit(")", 1)[1].split()[1])
                with open(f"/proc/{entry}/cmdline", "rb") as f:
                    argv = f.read().split(b"\0")
            except (OSError, ValueError, IndexError):
                continue
            if parent == self.driver.pid and os.path.abspath(argv[0].decode(errors="replace")) == os.path.abspath(PROGRAM):
                return entry
        raise WebDriverError("the program under test is not running")

    def _check_window_on_display(self):
        """The program's window must be on this session's display, where its keys are typed."""
        try:
            found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", self.program_pid(), "--name", "Quorlix"],
                                   env=self.env, capture_output=True, text=True, timeout=60).stdout
        except subprocess.TimeoutExpired:
            found = ""
        if not found.strip():
            raise WebDriverError(f"the program's window is not on the display {self.env['DISPLAY']}")

    def _wait_ready(self):
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            try:
                self._request("GET", "/status", session=False)
                return
            except (OSError, WebDriverError):
                time.sleep(0.1)
        raise WebDriverError("WebKitWebDriver did not start")

    def _request(self, method, path, body=None, session=False):
        url = self.base + (f"/session/{self.id}" if session else "") + path
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request(url, data=data, method=method, headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=330) as r:
                return json.loads(r.read() or b"null").get("value")
        except urllib.error.HTTPError as e:
            raise WebDriverError(e.read().decode(errors="replace"))

    def url(self):
        return self._request("GET", "/url", session=True)

    def execute(self, script, *args):
        return self._request("POST", "/execute/sync", {"script": script, "args": list(args)}, session=True)

    def execute_async(self, script, *args):
        return self._request("POST", "/execute/async", {"script": script, "args": list(args)}, session=True)

    def invoke(self, cmd, args=None):
        """Calls a command through the page's bridge; returns ("ok", value) or ("err", text)."""
        return tuple(self.execute_async(
            "const done = arguments[arguments.length - 1];"
            "window.__QUORLIX_INTERNALS__.invoke(arguments[0], arguments[1])"
            ".then(v => done(['ok', v]), e => done(['err', String(e)]));", cmd, args if args is not None else {}))

    def wait_for(self, script, timeout=60):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                value = self.execute(script)
            except WebDriverError as error:
                # A script that lands while the page is being left (a reload the page made
                # itself, say) is ended with it: the next try runs in the page that comes.
                if '"no such frame"' not in str(error):
                    raise
                value = None
            if value:
                return value
            time.sleep(0.1)
        raise AssertionError(f"timed out waiting for: {script}")

    def screenshot(self, path):
        import base64
        # The driver answers with the web view's next rendering update, which a page at rest (no
        # caret blinking, say behind a dialog) never makes: a dot no one can see moves for a while.
        self.execute(KEEP_RENDERING)
        png = self._request("GET", "/screenshot", session=True)
        with open(path, "wb") as f:
            f.write(base64.b64decode(png))

    def close(self):
        if getattr(self, "id", None):
            try:
                self._request("DELETE", "", session=True)
            except Exception:
                pass
        for p in (self.driver, self.bus, self.xvfb):
            if p and p.poll() is None:
                p.terminate()
                try:
                    p.wait(10)
                except subprocess.TimeoutExpired:
                    p.kill()
        if self.bus and self.bus.stdout:
            self.bus.stdout.close()
        if self.log:
            self.log.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        shutil.rmtree(self.home, ignore_errors=True)
