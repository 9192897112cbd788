"""The update service through the real dispatcher, against a service of the test's own on
loopback (update_service.py): checks and their daily record, downloads with progress and
signatures, installs into a temporary tree and the restart, and bad input of every kind from the
service, which must never harm the installed tree."""
import base64
import io
import json
import os
import subprocess
import tarfile
import tempfile
import threading
import time
import unittest

from harness import Invoke
from update_service import RELEASE_KEY, Keys, Route, Service, TestCA, build_package, release, tree_state

RUNNING = "0.1.8"
FRESH = {}  # made once for the module: the CA, keys, the service and the program's own package


def setUpModule():
    FRESH["tmp"] = tempfile.TemporaryDirectory(prefix="qx-update-")
    folder = FRESH["tmp"].name
    os.chmod(folder, 0o755)
    FRESH["ca"] = TestCA(folder)
    FRESH["keys"] = Keys(folder)
    FRESH["other_keys"] = Keys(folder, "other")
    FRESH["service"] = Service(FRESH["ca"])
    out = os.path.join(folder, "dist")
    FRESH["package"], FRESH["package_sig"], FRESH["latest"] = build_package(out, FRESH["keys"])


def tearDownModule():
    FRESH["service"].stop()
    FRESH["tmp"].cleanup()


def now():
    return int(time.time())


class UpdateCase(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="qx-update-case-")
        os.chmod(self.tmp.name, 0o755)
        self.home = os.path.join(self.tmp.name, "home")
        os.mkdir(self.home)
        self.service = FRESH["service"]
        self.service.routes.clear()
        self.service.requests.clear()
        self.keys = FRESH["keys"]
        self.root = os.path.join(self.tmp.name, "opt", "quorlix")
        self.env = dict(os.environ, HOME=self.home,
                        QUORLIX_TEST_UPDATE_ENDPOINT=self.service.url("/latest.json"),
                        QUORLIX_TEST_UPDATE_PUBKEY=self.keys.setting,
                        QUORLIX_TEST_UPDATE_CA=FRESH["ca"].ca,
                        QUORLIX_TEST_INSTALL_ROOT=self.root)
        self.record = os.path.join(self.home, "Library", "Application Support", "Quorlix", "updater.json")

    def tearDown(self):
        self.tmp.cleanup()

    def invoke(self, **env):
        return Invoke(env=dict(self.env, **env))

    def serve_release(self, doc):
        self.service.routes["/latest.json"] = Route(json.dumps(doc).encode(), content_type="application/json")

    def serve_signed(self, name, data, version="0.2.0", legacy=False, **route):
        """Serves `data` under /name, signed, and a release document offering it."""
        path = os.path.join(self.tmp.name, name)
        with open(path, "wb") as f:
            f.write(data)
        signature = self.keys.sign(path, legacy)
        self.service.routes["/" + name] = Route(data, **route)
        self.serve_release(release(version, self.service.url("/" + name), signature))
        return signature

    def write_record(self, text):
        os.makedirs(os.path.dirname(self.record), exist_ok=True)
        with open(self.record, "w") as f:
            f.write(text)

    def read_record(self):
        with open(self.record) as f:
            return f.read()

    def install_old_tree(self):
        """The installed tree: the package unpacked, with an older program in it."""
        os.makedirs(os.path.dirname(self.root))
        with tarfile.open(FRESH["package"]) as tar:
            top = tar.getnames()[0].split("/")[0]
            tar.extractall(os.path.dirname(self.root))
        os.rename(os.path.join(os.path.dirname(self.root), top), self.root)
        program = os.path.join(self.root, "bin", "quorlix")
        with open(program, "w") as f:
            f.write("#!/bin/sh\necho Quorlix 0.1.7\n")
        os.chmod(program, 0o755)
        with open(os.path.join(self.root, "share", "only-in-0.1.7"), "w") as f:
            f.write("old")

    def installed_version(self):
        return subprocess.run([os.path.join(self.root, "bin", "quorlix"), "--version"], capture_output=True, text=True,
                              timeout=60).stdout.strip()

    @staticmethod
    def messages(q):
        """The download channel's messages so far (the transport's end marker left out)."""
        return [m["message"] for m in q.channel if "message" in m]


class Check(UpdateCase):
    def test_results_and_their_key_order(self):
        cases = [
            (Route(b"", status=204), {"status": "upToDate", "currentVersion": RUNNING}),
            ({"version": RUNNING}, {"status": "upToDate", "currentVersion": RUNNING}),
            ({"version": "0.1.7"}, {"status": "upToDate", "currentVersion": RUNNING}),
            ({"version": "0.1.8-rc.1"}, {"status": "upToDate", "currentVersion": RUNNING}),
            ({"version": "0.2.0", "notes": " \n\t\u3000 "},
             {"status": "available", "update": {"version": "0.2.0", "currentVersion": RUNNING, "notes": None, "pubDate": None}}),
            ({"version": "0.1.9", "notes": "  Faster saves \n", "pub_date": "2025-01-31t12:00:00.250+01:00"},
             {"status": "available", "update": {"version": "0.1.9", "currentVersion": RUNNING, "notes": "  Faster saves \n",
                                                "pubDate": "2025-01-31T12:00:00.25+01:00"}}),
        ]
        with self.invoke() as q:
            for answer, expected in cases:
                with self.subTest(answer=answer):
                    if isinstance(answer, Route):
                        self.service.routes["/latest.json"] = answer
                    else:
                        self.serve_release(release(**answer, url="https://example.org/p.tar.gz", signature="c2ln"))
                    result = q.ok("update_check", {"manual": True})
                    self.assertEqual(result, expected)
                    self.assertEqual(list(result), list(expected))
                    if "update" in result:
                        self.assertEqual(list(result["update"]), ["version", "currentVersion", "notes", "pubDate"])
        path, headers = self.service.requests[0]
        self.assertEqual(path, "/latest.json")
        self.assertEqual(headers["Accept"], "application/json")
        self.assertEqual(headers["User-Agent"], "Quorlix/" + RUNNING)

    def test_the_daily_record(self):
        self.service.routes["/latest.json"] = Route(b"", status=204)
        # Boundaries to the second are the unit tests' (a fixed clock); here with a margin.
        cases = [
            (f'{{"lastCheck":{now() - 60}}}', False, "skipped"),
            (f'{{"lastCheck":{now() - 86400 - 60}}}', False, "upToDate"),
            (f'{{"lastCheck":{now() + 3600}}}', False, "upToDate"),
            ('{"lastCheck":null,"keep":1}', False, "upToDate"),
            ('{"lastCheck":1.5}', False, "upToDate"),
            ('{"lastCheck":-5}', False, "upToDate"),
            ("not json", False, "upToDate"),
            (None, False, "upToDate"),
            (f'{{"lastCheck":{now() - 60}}}', True, "upToDate"),
        ]
        with self.invoke() as q:
            for record, manual, status in cases:
                with self.subTest(record=record, manual=manual):
                    if record is None:
                        if os.path.exists(self.record):
                            os.unlink(self.record)
                    else:
                        self.write_record(record)
                    asked = len(self.service.requests)
                    before = now()
                    self.assertEqual(q.ok("update_check", {"manual": manual})["status"], status)
                    if status == "skipped":
                        self.assertEqual(len(self.service.requests), asked)
                        self.assertEqual(self.read_record(), record)
                    else:
                        self.assertEqual(len(self.service.requests), asked + 1)
                        written = self.read_record()
                        self.assertRegex(written, r'^\{"lastCheck":\d+\}$')
                        self.assertTrue(before <= json.loads(written)["lastCheck"] <= now())

    def test_a_failed_check_leaves_the_record_and_is_not_throttled(self):
        old = f'{{"lastCheck":{now() - 90000}}}'
        self.write_record(old)
        self.service.routes["/latest.json"] = Route(b"oops", status=500)
        with self.invoke() as q:
            for _ in range(2):
                self.assertEqual(q.err("update_check", {"manual": False}),
                                 "Could not fetch a valid release JSON from the remote: the update service answered 500 Internal Server Error")
        self.assertEqual(self.read_record(), old)
        self.assertEqual(self.service.paths(), ["/latest.json", "/latest.json"])

    def test_only_https_and_only_trusted_certificates(self):
        http_endpoint = f"http://127.0.0.1:{self.service.port}/latest.json"
        with self.invoke(QUORLIX_TEST_UPDATE_ENDPOINT=http_endpoint) as q:
            self.assertEqual(q.err("update_check", {"manual": True}), "The update endpoint must be an https URL: " + http_endpoint)
        self.service.routes["/latest.json"] = Route(b"", status=302, headers={"Location": http_endpoint})
        with self.invoke() as q:
            self.assertIn('Protocol "http" not supported', q.err("update_check", {"manual": True}))
        self.service.routes["/latest.json"] = Route(b"", status=204)
        with self.invoke(QUORLIX_TEST_UPDATE_CA="") as q:
            self.assertIn("SSL certificate problem", q.err("update_check", {"manual": True}))
        self.assertFalse(os.path.exists(self.record))

    def test_a_release_document_of_no_end_and_a_download_before_any_offer(self):
        # (Documents the updater cannot use are Install.test_bad_input_from_the_service_never_harms_the_tree.)
        self.service.routes["/latest.json"] = Route(b"[" * 2_000_000, content_type="application/json")
        with self.invoke() as q:
            self.assertEqual(q.err("update_check", {"manual": True}),
                             "Could not fetch a valid release JSON from the remote: the answer is larger than 1 MiB")
            self.assertEqual(q.err("update_download", {"onEvent": "__CHANNEL__:1"}), "No update to download. Check for updates first.")


class Download(UpdateCase):
    DATA = os.urandom(300_000)

    def test_progress_sums_to_the_size_then_finished(self):
        # Content-Length as given, with "+" (still a size), and absent (the connection ends the body).
        for length, total in [("auto", len(self.DATA)), ("+%d" % len(self.DATA), len(self.DATA)), (None, None)]:
            with self.subTest(length=length), self.invoke() as q:
                self.serve_signed("p.bin", self.DATA, length=length)
                q.ok("update_check", {"manual": True})
                self.assertIsNone(q.ok("update_download", {"onEvent": "__CHANNEL__:7"}))
                messages = self.messages(q)
                self.assertEqual(messages[-1], {"event": "finished"})
                progress = messages[:-1]
                self.assertTrue(progress)
                self.assertEqual([list(m) for m in progress], [["event", "downloaded", "total"]] * len(progress))
                self.assertEqual({m["total"] for m in progress}, {total})
                sizes = [m["downloaded"] for m in progress]
                self.assertEqual(sizes, sorted(set(sizes)))
                self.assertEqual(sizes[-1], len(self.DATA))
                self.assertEqual({m["channel"] for m in q.channel}, {7})
                self.assertEqual({m["target"] for m in q.channel}, {"main"})
                self.assertEqual(q.channel[-1].get("end"), True)
                self.assertEqual(self.service.requests[-1][1]["Accept"], "application/octet-stream")

                # Asked again: only "finished", and nothing fetched.
                q.channel.clear()
                asked = len(self.service.requests)
                self.assertIsNone(q.ok("update_download", {"onEvent": "__CHANNEL__:8"}))
                self.assertEqual(self.messages(q), [{"event": "finished"}])
                self.assertEqual(len(self.service.requests), asked)

    def test_a_chunked_body_is_whole_whatever_its_content_length_says(self):
        # The chunks end the body, not the length beside them (which an answer must not carry):
        # a length that is wrong, or unreadable, is ignored, and the progress has no total.
        data = os.urandom(3000)
        cases = [(None, {}), ("1000", {}), ("5000", {}), ("3000", {}), ("-1", {}), ("1e3", {}), ("abc", {}),
                 ("1000", {"Content-Length": "999"})]
        with self.invoke() as q:
            for length, headers in cases:
                with self.subTest(length=length, headers=headers):
                    self.serve_signed("c.bin", data, version="0.2.%d" % len(self.service.requests), chunked=True,
                                      length=length, headers=headers)
                    self.service.routes["/c.bin"].body = [data[:1000], data[1000:2500], data[2500:]]
                    self.assertEqual(q.ok("update_check", {"manual": True})["status"], "available")
                    q.channel.clear()
                    self.assertIsNone(q.ok("update_download", {"onEvent": "__CHANNEL__:4"}))
                    messages = self.messages(q)
                    self.assertEqual(messages[-1], {"event": "finished"})
                    self.assertEqual({m["total"] for m in messages[:-1]}, {None})
                    self.assertEqual(messages[-2]["downloaded"], len(data))

    def test_failures_send_no_finished_and_keep_the_slot(self):
        data = os.urandom(1000)
        path = os.path.join(self.tmp.name, "p.bin")

        def missing():
            self.serve_release(release("0.2.0", self.service.url("/gone"), "c2ln"))

        def tampered():
            self.serve_signed("p.bin", data)
            self.service.routes["/p.bin"] = Route(data[:-1] + bytes([data[-1] ^ 1]))

        def another_key():
            self.serve_signed("p.bin", data)
            self.serve_release(release("0.2.0", self.service.url("/p.bin"), FRESH["other_keys"].sign(path)))

        def truncated():
            self.serve_signed("p.bin", data, length="2000")

        def chunks_cut_short():
            # Its length is right, but the last chunk never comes.
            self.serve_signed("p.bin", data, length="1000", chunked="cut")
            self.service.routes["/p.bin"].body = [data[:500], data[500:]]

        def length(text, **route):
            def serve():
                self.serve_signed("p.bin", data, length=text, **route)
            serve.__name__ = "Content-Length " + repr(text)
            return serve

        # A length the transfer cannot be measured by is a failed transfer, not a package that
        # fails its signature: lengths libcurl refuses, or reads only the start of ("1e3" as 1),
        # two lengths that disagree, and one the body falls short of. Their progress has no total.
        refused = "Invalid Content-Length: value"
        cases = [(missing, "`Download request failed with status: 404 Not Found`", None),
                 (tampered, "The signature verification failed", 1000),
                 (another_key, "The signature was created with a different key than the one provided", 1000),
                 (truncated, "transfer closed with 1000 bytes remaining to read", 2000),
                 (chunks_cut_short, "transfer closed with outstanding read data remaining", None),
                 (length("-1"), refused, None),
                 (length("1e3"), refused, None),
                 (length("0x10"), refused, None),
                 (length("1000 2"), refused, None),
                 (length("1000", headers={"Content-Length": "999"}), refused, None),
                 (length("18446744073709551615"), "transfer closed with 18446744073709550615 bytes remaining to read",
                  18446744073709551615)]
        with self.invoke() as q:
            for serve, text, total in cases:
                with self.subTest(case=serve.__name__):
                    serve()
                    self.assertEqual(q.ok("update_check", {"manual": True})["status"], "available")
                    q.channel.clear()
                    self.assertEqual(q.err("update_download", {"onEvent": "__CHANNEL__:3"}), text)
                    self.assertNotIn({"event": "finished"}, self.messages(q))
                    self.assertLessEqual({m["total"] for m in self.messages(q)}, {total})
                    # The slot is as it was: empty.
                    self.assertEqual(q.err("update_install_and_restart"), "The update hasn't been downloaded yet.")

    def test_one_download_at_a_time(self):
        hold = threading.Event()
        data = os.urandom(200_000)
        self.serve_signed("slow.bin", data)
        self.service.routes["/slow.bin"] = Route([data[:1000], data[1000:]], length=str(len(data)), hold=hold)
        with self.invoke() as q:
            q.ok("update_check", {"manual": True})
            first = q.send("update_download", {"onEvent": "__CHANNEL__:1"})
            while not self.messages(q):
                q._pump(30)
            self.assertEqual(q.err("update_download", {"onEvent": "__CHANNEL__:2"}), "The update is already downloading.")
            hold.set()
            self.assertIsNone(q.reply(first)["ok"])
            q.channel.clear()
            self.assertIsNone(q.ok("update_download", {"onEvent": "__CHANNEL__:3"}))
            self.assertEqual(self.messages(q), [{"event": "finished"}])

    def test_a_stalled_download_ends_and_a_slow_one_completes(self):
        data = os.urandom(6)
        hold = threading.Event()
        self.serve_signed("stalled.bin", data)
        self.service.routes["/stalled.bin"] = Route([data[:1], data[1:]], length=str(len(data)), hold=hold)
        with self.invoke(QUORLIX_TEST_UPDATE_STALL_SECONDS="2") as q:
            q.ok("update_check", {"manual": True})
            try:
                self.assertRegex(q.err("update_download", {"onEvent": "__CHANNEL__:1"}),
                                 r"^Operation too slow\. Less than 1 bytes/sec transferred the last 2 seconds$")
            finally:
                hold.set()

            # No overall limit: a byte every half second outlasts the 2 s and still arrives.
            def slowly():
                for byte in data:
                    time.sleep(0.5)
                    yield bytes([byte])

            self.service.routes["/stalled.bin"] = Route(slowly(), length=str(len(data)))
            q.channel.clear()
            self.assertIsNone(q.ok("update_download", {"onEvent": "__CHANNEL__:2"}))
            self.assertEqual(self.messages(q)[-2:], [{"event": "progress", "downloaded": 6, "total": 6}, {"event": "finished"}])

NOBODY = 65534
AS_NOBODY = ("setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups")
TOP = "quorlix-0.2.0-" + RELEASE_KEY


def tar_gz(entries):
    """A tar.gz from (name, kind, data or link target) entries, as a hostile service might make."""
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode="w:gz", format=tarfile.PAX_FORMAT) as tar:
        for name, kind, data in entries:
            info = tarfile.TarInfo(name)
            info.mode = 0o755
            if kind == "file":
                info.size = len(data)
                tar.addfile(info, io.BytesIO(data))
                continue
            info.type = {"link": tarfile.SYMTYPE, "hardlink": tarfile.LNKTYPE, "device": tarfile.CHRTYPE, "dir": tarfile.DIRTYPE}[kind]
            if kind in ("link", "hardlink"):
                info.linkname = data
            if kind == "device":
                info.devmajor, info.devminor = 1, 3
            tar.addfile(info)
    return buf.getvalue()


PROGRAM = (TOP + "/bin/quorlix", "file", b"#!/bin/sh\necho Quorlix 6.6.6\n")


class Install(UpdateCase):
    TAB = {"path": "/tmp/notes.md", "cursorLine": 1, "cursorColumn": 1, "scrollTop": 0, "mode": "markdown"}

    def serve_program(self, version="0.2.0"):
        with open(FRESH["package"], "rb") as f:
            self.service.routes["/q.tar.gz"] = Route(f.read())
        self.serve_release(release(version, self.service.url("/q.tar.gz"), FRESH["package_sig"]))

    def test_install_then_restart_in_order(self):
        self.install_old_tree()
        self.serve_program()
        # What an install killed half way left beside the tree: its process is gone.
        ended = subprocess.Popen(["true"])
        ended.wait()
        leftover = os.path.join(os.path.dirname(self.root), f".quorlix-update-{ended.pid}-Xy12Zq")
        os.makedirs(os.path.join(leftover, "bin"))
        with open(os.path.join(leftover, "bin", "quorlix"), "wb") as f:
            f.write(b"\0" * 65536)
        # A folder of the user's that only starts like a leftover, by the same process id.
        backup = f".quorlix-update-{ended.pid}-my-backup-of-settings"
        os.makedirs(os.path.join(os.path.dirname(self.root), backup))
        with open(os.path.join(os.path.dirname(self.root), backup, "settings.json"), "w") as f:
            f.write("{}")
        session = os.path.join(self.home, "Library", "Application Support", "Quorlix", "session.json")
        program = os.path.join(self.root, "bin", "quorlix")
        q = self.invoke()
        with q:
            # The page of `main` holds its close; window-1 has no page that listens, so it just goes.
            q.ok("plugin:event|listen", {"event": "quorlix://close-requested", "handler": 1})
            self.assertEqual(q.ok("open_new_window"), "window-1")
            q.ok("report_window_state", {"label": "window-1", "tabs": [self.TAB], "activeTabIndex": 0})
            q.ok("report_window_state", {"label": "main", "tabs": [], "activeTabIndex": 0})
            self.assertEqual(q.err("update_install_and_restart"), "The update hasn't been downloaded yet.")
            self.assertEqual(q.ok("update_check", {"manual": True})["update"]["version"], "0.2.0")
            self.assertIsNone(q.ok("update_download", {"onEvent": "__CHANNEL__:1"}))
            self.assertEqual(self.installed_version(), "Quorlix 0.1.7")

            self.assertIsNone(q.ok("update_install_and_restart"))
            # Installed: the swapped tree is the package's, whole, and the leftover is gone.
            self.assertEqual(self.installed_version(), "Quorlix " + RUNNING)
            self.assertFalse(os.path.exists(os.path.join(self.root, "share", "only-in-0.1.7")))
            self.assertEqual(sorted(os.listdir(os.path.dirname(self.root))), [backup, "quorlix"])
            with open(os.path.join(os.path.dirname(self.root), backup, "settings.json")) as f:
                self.assertEqual(f.read(), "{}")
            # Then the close requests, after quitting was set: window-1 went, and its state stays
            # for the session, as any window closed by a quit.
            self.assertEqual([e["target"] for e in q.events if e["event"] == "quorlix://close-requested"], ["main"])
            q.ok("save_session")
            with open(session) as f:
                self.assertEqual([w["tabs"] for w in json.load(f)["windows"]], [[], [self.TAB]])

            # main's page keeps its window: exactly one update-restart-cancelled, installed.
            q.ok("quit_cancelled")
            q.ok("quit_cancelled")
            cancelled = [e for e in q.events if e["event"] == "update-restart-cancelled"]
            self.assertEqual(cancelled, [{"event": "update-restart-cancelled", "target": "*", "payload": {"installed": True}}])

            # Asked again: no second install, the flags and the close request again.
            inode = os.stat(program).st_ino
            self.assertIsNone(q.ok("update_download", {"onEvent": "__CHANNEL__:2"}))
            self.assertIsNone(q.ok("update_install_and_restart"))
            self.assertEqual(os.stat(program).st_ino, inode)
            self.assertEqual(len([e for e in q.events if e["event"] == "quorlix://close-requested"]), 2)

            # Now main's page lets its window go: the last window closes and the program relaunches.
            q.ok("plugin:window|destroy")
            self.assertEqual(q.close(), 0)
            self.assertIn("quorlix-invoke: relaunch", q.proc.stderr.read())

    def test_bad_input_from_the_service_never_harms_the_tree(self):
        self.install_old_tree()
        before = tree_state(self.root)
        noise = os.urandom(64)
        hostile = [
            ("dot-dot", [PROGRAM, (TOP + "/../escaped", "file", b"x")],
             "The update package holds a path outside its folder: " + TOP + "/../escaped"),
            ("absolute", [PROGRAM, ("/tmp/qx-absolute-" + noise.hex(), "file", b"x")],
             "The update package holds a path outside its folder: /tmp/qx-absolute-" + noise.hex()),
            ("escaping link", [PROGRAM, (TOP + "/bin/out", "link", "../../../outside")],
             "The update package holds a link that leaves its folder: " + TOP + "/bin/out -> ../../../outside"),
            ("absolute link", [PROGRAM, (TOP + "/bin/out", "link", "/etc")],
             "The update package holds a link that leaves its folder: " + TOP + "/bin/out -> /etc"),
            ("device node", [PROGRAM, (TOP + "/dev/null", "device", None)],
             "The update package holds something that is not a file, a folder or a link: " + TOP + "/dev/null"),
            ("hard link", [PROGRAM, (TOP + "/bin/again", "hardlink", TOP + "/bin/quorlix")],
             "The update package holds a hard link: " + TOP + "/bin/again"),
            ("second top folder", [PROGRAM, ("other/bin/quorlix", "file", b"x")],
             "The update package holds more than one top folder: " + TOP + ", other"),
            ("no bin/quorlix", [(TOP + "/bin/quorlix-other", "file", b"x")], "The update package holds no program bin/quorlix"),
            ("not an archive", noise, None),
        ]
        with self.invoke() as q:
            for number, (name, entries, text) in enumerate(hostile):
                with self.subTest(case=name):
                    data = tar_gz(entries) if isinstance(entries, list) else entries
                    self.serve_signed(f"h{number}.tar.gz", data, version=f"0.3.{number}")
                    q.ok("update_check", {"manual": True})
                    self.assertIsNone(q.ok("update_download", {"onEvent": "__CHANNEL__:1"}))
                    error = q.err("update_install_and_restart")
                    if text is None:
                        self.assertTrue(error.startswith("The update package is not a readable tar.gz archive: "), error)
                    else:
                        self.assertEqual(error, text)
                    self.assertEqual(tree_state(self.root), before)
                    self.assertEqual(sorted(os.listdir(os.path.dirname(self.root))), ["quorlix"])
                    self.assertEqual(q.ok("quit_cancelled"), None)
            self.assertFalse(os.path.exists(os.path.join(os.path.dirname(self.root), "escaped")))
            self.assertFalse(os.path.exists("/tmp/qx-absolute-" + noise.hex()))
            self.assertEqual([e for e in q.events if e["event"] in ("quorlix://close-requested", "update-restart-cancelled")], [])

            # Release documents the updater cannot use.
            prefix = "Could not fetch a valid release JSON from the remote: "
            url = self.service.url("/q.tar.gz")
            documents = [
                (b"<html>Service unavailable</html>", "the release document is not JSON"),
                (json.dumps(release("0.5.0", url, FRESH["package_sig"], platform="darwin-x86_64")).encode(),
                 "the release document has no entry for " + RELEASE_KEY),
                (json.dumps(release("0.5", url, FRESH["package_sig"])).encode(), "the release version `0.5` is not a semantic version"),
                (json.dumps(release("0.5.0", "http://127.0.0.1/q.tar.gz", FRESH["package_sig"])).encode(),
                 "the package URL for " + RELEASE_KEY + " is not https: http://127.0.0.1/q.tar.gz"),
            ]
            for body, text in documents:
                with self.subTest(document=text):
                    self.service.routes["/latest.json"] = Route(body, content_type="application/json")
                    self.assertEqual(q.err("update_check", {"manual": True}), prefix + text)

            # A truncated package, and one that never ends (it stops at the cap, long before
            # memory runs short): refused before anything is installed.
            with open(FRESH["package"], "rb") as f:
                package = f.read()

            def endless():
                yield package
                while True:
                    yield b"\0" * (1 << 20)

            for route, text in [(Route(package[: len(package) // 2], length=str(len(package))),
                                 r"^transfer closed with \d+ bytes remaining to read$"),
                                (Route(endless(), length=None),
                                 r"^The update package is larger than 512 MiB; the download was stopped\.$")]:
                with self.subTest(package=text):
                    self.service.routes["/q.tar.gz"] = route
                    self.serve_release(release("0.4.0", url, FRESH["package_sig"]))
                    q.ok("update_check", {"manual": True})
                    q.channel.clear()
                    self.assertRegex(q.err("update_download", {"onEvent": "__CHANNEL__:1"}, timeout=300), text)
                    self.assertEqual(q.err("update_install_and_restart"), "The update hasn't been downloaded yet.")
            self.assertLessEqual(self.messages(q)[-1]["downloaded"], 512 << 20)
            self.assertGreater(self.messages(q)[-1]["downloaded"], 511 << 20)
        self.assertEqual(tree_state(self.root), before)

    def test_only_an_installed_tree_is_updated(self):
        self.serve_signed("p.tar.gz", tar_gz([PROGRAM]))
        build_folder = os.path.join(self.tmp.name, "build")
        os.makedirs(build_folder)
        cases = [
            # The harness runs from the build folder, which is no installed tree.
            ({"QUORLIX_TEST_INSTALL_ROOT": ""}, "This copy of Quorlix does not run from an installed tree, so it cannot install updates"),
            ({"QUORLIX_TEST_INSTALL_ROOT": build_folder}, f"The folder {build_folder} is not an installed Quorlix (it has no bin/quorlix)"),
        ]
        for env, text in cases:
            with self.subTest(env=env), self.invoke(**env) as q:
                q.ok("update_check", {"manual": True})
                q.ok("update_download", {"onEvent": "__CHANNEL__:1"})
                self.assertEqual(q.err("update_install_and_restart"), text)
                self.assertEqual([e for e in q.events if e["event"] == "quorlix://close-requested"], [])
        self.assertEqual(os.listdir(build_folder), [])

    def test_a_tree_the_user_may_not_write_goes_through_pkexec(self):
        self.install_old_tree()
        self.serve_program()
        fakebin = os.path.join(self.tmp.name, "fakebin")
        log = os.path.join(self.tmp.name, "pkexec-log")
        os.mkdir(fakebin)
        os.mkdir(log)
        os.chmod(log, 0o777)
        with open(os.path.join(fakebin, "pkexec"), "w") as f:
            # The dialog dismissed: pkexec's own 126. It records what it was asked to run.
            f.write('#!/bin/sh\nfor a in "$@"; do echo "$a"; done > "$QX_PKEXEC_LOG/args"\n'
                    'ls "$(dirname "$4")" > "$QX_PKEXEC_LOG/files"\nexit 126\n')
        os.chmod(os.path.join(fakebin, "pkexec"), 0o755)
        env = dict(self.env, PATH=fakebin + ":" + os.environ["PATH"], QX_PKEXEC_LOG=log)
        before = tree_state(self.root)
        parent = os.path.dirname(self.root)
        if os.geteuid() == 0:
            os.chmod(self.home, 0o777)
            wrapper = AS_NOBODY
        else:
            os.chmod(parent, 0o555)
            wrapper = ()
        try:
            with Invoke(env=env, wrapper=wrapper) as q:
                q.ok("update_check", {"manual": True})
                q.ok("update_download", {"onEvent": "__CHANNEL__:1"})
                self.assertEqual(q.err("update_install_and_restart"), "Authentication failed or was cancelled")
                self.assertEqual(q.err("update_install_and_restart"), "Authentication failed or was cancelled")
        finally:
            os.chmod(parent, 0o755)
        self.assertEqual(tree_state(self.root), before)
        with open(os.path.join(log, "args")) as f:
            args = f.read().splitlines()
        self.assertEqual(args[:2], [os.path.join(self.root, "libexec", "quorlix-install-helper"), "install"])
        self.assertEqual([os.path.basename(a) for a in args[2:]], ["update.tar.gz", "update.tar.gz.sig"])
        with open(os.path.join(log, "files")) as f:
            self.assertEqual(f.read().split(), ["update.tar.gz", "update.tar.gz.sig"])
        self.assertFalse(os.path.exists(os.path.dirname(args[2])))  # the private folder is gone

    def test_the_install_helper_verifies_the_signature_itself(self):
        self.install_old_tree()
        helper = os.path.join(self.root, "libexec", "quorlix-install-helper")
        with open(FRESH["package"], "rb") as f:
            package = bytearray(f.read())
        signature = os.path.join(self.tmp.name, "sig")
        with open(signature, "w") as f:
            f.write(FRESH["package_sig"] + "\n")
        tampered = os.path.join(self.tmp.name, "tampered.tar.gz")
        package[len(package) // 2] ^= 1
        with open(tampered, "wb") as f:
            f.write(package)
        link = os.path.join(self.tmp.name, "link.tar.gz")
        os.symlink(FRESH["package"], link)
        fifo = os.path.join(self.tmp.name, "fifo.tar.gz")
        os.mkfifo(fifo)
        missing = os.path.join(self.tmp.name, "missing.tar.gz")
        before = tree_state(self.root)
        # It installs into its own tree, whatever the environment names.
        env = dict(self.env, QUORLIX_TEST_INSTALL_ROOT=os.path.join(self.tmp.name, "elsewhere"))
        cases = [
            ([helper], 2, "usage: quorlix-install-helper install <package.tar.gz> <signature file>"),
            ([helper, "install", tampered, signature], 1, "The signature verification failed"),
            ([helper, "install", link, signature], 1, f"cannot open {link}: Too many levels of symbolic links (os error 40)"),
            ([helper, "install", missing, signature], 1, f"cannot open {missing}: No such file or directory (os error 2)"),
            ([helper, "install", fifo, signature], 1, f"cannot read {fifo}: it is not a regular file"),
            ([helper, "install", FRESH["package"], self.tmp.name], 1, f"cannot read {self.tmp.name}: it is not a regular file"),
            ([helper, "install", FRESH["package"], tampered], 1, f"cannot read {tampered}: it is larger than 65536 bytes"),
            ([helper, "install", FRESH["package"], FRESH["package"] + ".minisig"], 1,
             "The update signature is not a valid minisign signature"),
        ]
        for argv, code, said in cases:
            with self.subTest(argv=argv[1:]):
                done = subprocess.run(argv, env=env, capture_output=True, text=True, timeout=60)
                self.assertEqual((done.returncode, done.stderr), (code, said + "\n"))
                self.assertEqual(tree_state(self.root), before)
        done = subprocess.run([helper, "install", FRESH["package"], signature], env=env, capture_output=True, text=True, timeout=60)
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        self.assertEqual(self.installed_version(), "Quorlix " + RUNNING)


class Package(unittest.TestCase):
    def test_one_top_folder_that_runs_where_it_is_unpacked_and_a_signed_release_document(self):
        top = f"quorlix-{RUNNING}-{RELEASE_KEY}"
        self.assertEqual(os.path.basename(FRESH["package"]), top + ".tar.gz")
        with tarfile.open(FRESH["package"]) as tar:
            members = {m.name: m for m in tar.getmembers()}
        self.assertEqual({name.split("/")[0] for name in members}, {top})
        for name in ("bin/quorlix", "libexec/quorlix-install-helper", "libexec/quorlix-markdown"):
            self.assertTrue(members[f"{top}/{name}"].isfile())
            self.assertEqual(members[f"{top}/{name}"].mode, 0o755)
        for name in ("share/applications/com.quorlix.app.desktop", "share/icons/hicolor/scalable/apps/com.quorlix.app.svg",
                     "share/doc/quorlix/recommended-packages"):
            self.assertTrue(members[f"{top}/{name}"].isfile(), name)
        # The fonts whoever installs it should add, by their Debian names: without them emoji,
        # Korean, Tamil, Bengali, Thai and Khmer print as empty boxes.
        with tarfile.open(FRESH["package"]) as tar:
            listed = tar.extractfile(f"{top}/share/doc/quorlix/recommended-packages").read().decode()
        names = [line for line in listed.splitlines() if line and not line.startswith("#")]
        self.assertEqual(names, ["fonts-noto-color-emoji", "fonts-noto-cjk", "fonts-noto-core"])
        self.assertEqual({(m.uid, m.gid) for m in members.values()}, {(0, 0)})

        with open(FRESH["latest"]) as f:
            doc = json.load(f)
        self.assertEqual(list(doc), ["version", "notes", "pub_date", "platforms"])
        self.assertEqual(doc["version"], RUNNING)
        self.assertEqual(doc["notes"], "Test release")
        self.assertRegex(doc["pub_date"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")
        self.assertEqual(doc["platforms"], {RELEASE_KEY: {
            "signature": FRESH["package_sig"], "url": f"https://example.invalid/releases/{top}.tar.gz"}})
        minisig = base64.b64decode(FRESH["package_sig"])
        with tempfile.NamedTemporaryFile(suffix=".minisig") as sig:
            sig.write(minisig)
            sig.flush()
            subprocess.run(["minisign", "-V", "-q", "-p", FRESH["keys"].public, "-m", FRESH["package"], "-x", sig.name], check=True)


if __name__ == "__main__":
    unittest.main()
