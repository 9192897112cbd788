"""Drives build/quorlix-invoke: the real dispatcher on the headless host, over JSON lines."""
import json
import os
import queue
import random
import subprocess
import threading
import time

INVOKE = os.environ.get("QUORLIX_INVOKE") or os.path.join(
    os.path.dirname(__file__), "..", "..", "build", "quorlix-invoke")


# Runs its arguments with a session bus of their own. The bus, and the services it starts (the
# accessibility registry says hello on its standard output), write to standard error: the
# harness's standard output carries its replies and nothing else.
WITH_BUS = """exec 3>&1; exec dbus-run-session -- sh -c 'exec "$@" >&3 3>&-' sh "$@" >&2"""


def under_display(*then):
    """A wrapper that runs the harness on a virtual display and a session bus of its own, then
    under `then` (a command such as env or prlimit). Without a bus of its own, GIO starts one for
    the display on first use, and that start once never finished: the program waited in its first
    page load. A start number of our own keeps parallel runs from racing for the same display."""
    return ("xvfb-run", "-a", "-n", str(random.randint(200, 4000)), "-s", "-screen 0 1280x1024x24",
            "sh", "-c", WITH_BUS, "with-bus", *then)


class Invoke:
    """One running harness. Use as a context manager; call() waits for its reply, events are
    collected as they arrive and can be awaited with wait_event()."""

    def __init__(self, *argv, env=None, cwd=None, wrapper=()):
        """`wrapper`: a command that runs the harness (as another user, say)."""
        self.proc = subprocess.Popen([*wrapper, INVOKE, *argv], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True, env=env, cwd=cwd)
        self.lines = queue.Queue()
        self.replies = {}
        # When each reply's line was read, whether or not a call had been waiting for it.
        self.answered_at = {}
        self.events = []
        self.channel = []
        self.next_id = 1
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            try:
                item = json.loads(line)
            except ValueError:
                # Said at the next wait, rather than every wait running out its time.
                self.lines.put(ValueError(f"quorlix-invoke wrote a line that is not JSON: {line!r}"))
                continue
            if "id" in item and "event" not in item and "channel" not in item:
                self.answered_at[item["id"]] = time.monotonic()
            self.lines.put(item)
        self.lines.put(None)

    def _pump(self, timeout):
        item = self.lines.get(timeout=timeout)
        if item is None:
            raise EOFError("quorlix-invoke ended")
        if isinstance(item, ValueError):
            raise item
        if "event" in item:
            self.events.append(item)
        elif "channel" in item:
            self.channel.append(item)
        else:
            self.replies[item["id"]] = item

    def send(self, cmd, args=None, window=None):
        rid = self.next_id
        self.next_id += 1
        req = {"id": rid, "cmd": cmd, "args": {} if args is None else args}
        if window is not None:
            req["window"] = window
        self.proc.stdin.write(json.dumps(req) + "\n")
        self.proc.stdin.flush()
        return rid

    def reply(self, rid, timeout=60):
        deadline = time.monotonic() + timeout
        while rid not in self.replies:
            self._pump(max(0.01, deadline - time.monotonic()))
        return self.replies.pop(rid)

    def answer(self, rid, timeout=60):
        """Waits for the reply to `rid`: ("ok", value) or ("err", text)."""
        r = self.reply(rid, timeout)
        return ("ok", r["ok"]) if "ok" in r else ("err", r["err"])

    def call(self, cmd, args=None, window=None, timeout=60):
        """Returns ("ok", value) or ("err", text)."""
        return self.answer(self.send(cmd, args, window), timeout)

    def calls(self, requests, in_flight=2, timeout=60):
        """Sends (cmd, args) pairs with up to `in_flight` of them unanswered at a time, and yields
        each one's ("ok", value) or ("err", text) in the order sent. One answered out of turn
        makes room for the next at once, and the next ones run while the caller looks at an
        answer."""
        requests, sent, running = iter(requests), [], set()

        def fill():
            running.difference_update(self.replies)
            while len(running) < in_flight and (request := next(requests, None)) is not None:
                sent.append(self.send(*request))
                running.add(sent[-1])
        fill()
        for rid in sent:  # grows as it goes
            deadline = time.monotonic() + timeout
            while rid not in self.replies:
                self._pump(max(0.01, deadline - time.monotonic()))
                fill()
            fill()
            yield self.answer(rid)

    def settle(self, timeout=60):
        """Waits until every request sent so far has been answered."""
        for rid in range(1, self.next_id):
            deadline = time.monotonic() + timeout
            while rid not in self.answered_at:
                self._pump(max(0.01, deadline - time.monotonic()))

    def ok(self, cmd, args=None, window=None, timeout=60):
        kind, value = self.call(cmd, args, window, timeout)
        if kind != "ok":
            raise AssertionError(f"{cmd} failed: {value}")
        return value

    def err(self, cmd, args=None, window=None, timeout=60):
        kind, value = self.call(cmd, args, window, timeout)
        if kind != "err":
            raise AssertionError(f"{cmd} answered {value!r}, expected an error")
        return value

    def wait_event(self, name, pred=lambda e: True, timeout=60):
        deadline = time.monotonic() + timeout
        while True:
            for e in self.events:
                if e["event"] == name and pred(e):
                    return e
            self._pump(max(0.01, deadline - time.monotonic()))

    def close(self, timeout=60):
        """Closes stdin and collects everything until the harness exits."""
        if self.proc.stdin and not self.proc.stdin.closed:
            self.proc.stdin.close()
        try:
            while True:
                self._pump(timeout)
        except EOFError:
            pass
        self.proc.wait(timeout)
        return self.proc.returncode

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.proc.poll() is None:
            try:
                self.close(timeout=30)
            except Exception:
                self.proc.kill()
        for stream in (self.proc.stdout, self.proc.stderr):
            if stream:
                stream.close()
