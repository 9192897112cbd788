"""Python's logging writing a log, in a process of its own, for the tests and benchmarks that follow
a log as another program writes it.

Run as a program (`python log_writers.py PATH [options]`) it is the writer: a RotatingFileHandler
(which appends like a FileHandler until it is asked to roll over) writing `--rate` lines a second
for `--seconds` (or until asked to stop). `LogWriter` starts it and asks it things through a file
beside the log, written whole and renamed into place: a file the writer could find before its word
was in it would be read empty and taken away, and what was asked would never happen.
  rate N        lines a second from now on
  rotate        the handler's own rollover: the log renamed to .1 and a new file begun
  copytruncate  a copy kept as .1, the log emptied under the handler, which writes on at its end
  watch         the log handed to a WatchedFileHandler, which reopens the name once another
                program renames the file
  stop          the writer ends
"""
import argparse
import logging
import logging.handlers
import os
import shutil
import subprocess
import sys
import time

FIELDS = "svc=orders worker=3"
MESSAGE = "seq=%010d user=ü 日本 🚀 served in 12 ms"


def command(path, **options):
    """The writer's command line: rate=500 is --rate 500, a True value a bare flag."""
    argv = [sys.executable, os.path.abspath(__file__), path]
    for key, value in options.items():
        flag = "--" + key.replace("_", "-")
        argv += [flag] if value is True else [flag, str(value)]
    return argv


class LogWriter:
    """The writer's process, started with `command`. Use as a context manager: it ends the writer
    however the block ends."""

    def __init__(self, path, **options):
        self.path = path
        self.proc = subprocess.Popen(command(path, **options))

    def ask(self, what, timeout=20):
        """Asks the writer `what` and returns True once the writer took the request; a request it
        never takes fails the caller rather than passing by unnoticed."""
        ask = self.path + ".ask"
        with open(ask + ".part", "w") as f:
            f.write(what)
        os.rename(ask + ".part", ask)
        deadline = time.monotonic() + timeout
        while os.path.exists(ask):
            if time.monotonic() > deadline:
                raise AssertionError(f"the log's writer did not do {what!r} within {timeout} s")
            time.sleep(0.02)
        return True

    def poll(self):
        return self.proc.poll()

    def wait(self, timeout=None):
        return self.proc.wait(timeout)

    @property
    def returncode(self):
        return self.proc.returncode

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def failing(depth):
    """A real traceback a few frames deep."""
    if depth == 0:
        raise ValueError("order 4711 has no lines: 'ü 日本 🚀'")
    failing(depth - 1)


def main(argv):
    p = argparse.ArgumentParser()
    p.add_argument("path")
    p.add_argument("--rate", type=float, default=0.0, help="lines a second")
    p.add_argument("--seconds", type=float, default=0.0, help="how long to write; 0: until asked to stop")
    p.add_argument("--fields", default=FIELDS, help="what the formatter puts between the level and the message")
    p.add_argument("--message", default=MESSAGE, help="each line's message, with %%d for its number")
    p.add_argument("--listen", action="store_true", help="take requests through the file beside the log")
    p.add_argument("--rotate-every", type=float, default=0.0, help="seconds between the handler's own rollovers")
    p.add_argument("--burst", default="", help="EVERY,SECONDS,RATE: that rate for that long, every so many seconds")
    p.add_argument("--traceback-every", type=int, default=0, help="one line in so many is an error with its traceback")
    a = p.parse_args(argv)

    fmt = logging.Formatter(f"%(asctime)s %(levelname)s {a.fields} %(message)s")
    handler = logging.handlers.RotatingFileHandler(a.path, maxBytes=0, backupCount=3, encoding="utf-8")
    handler.setFormatter(fmt)
    log = logging.getLogger("writer")
    log.addHandler(handler)
    log.setLevel(logging.INFO)
    burst_every, burst_seconds, burst_rate = (float(x) for x in a.burst.split(",")) if a.burst else (0, 0, 0)
    ask = a.path + ".ask"
    rate = a.rate
    begin = time.monotonic()
    due = begin
    next_rollover = begin + a.rotate_every if a.rotate_every else float("inf")
    n = 0
    while True:
        now = time.monotonic()
        if a.seconds and now - begin >= a.seconds:
            break
        if a.listen and os.path.exists(ask):
            with open(ask) as f:
                what = f.read().split()
            if what[0] == "rate":
                rate, due = float(what[1]), now
            elif what[0] == "rotate":
                handler.doRollover()
            elif what[0] == "copytruncate":
                shutil.copyfile(a.path, a.path + ".1")
                with open(a.path, "r+") as f:
                    f.truncate(0)
            elif what[0] == "watch":
                log.removeHandler(handler)
                handler.close()
                handler = logging.handlers.WatchedFileHandler(a.path, encoding="utf-8")
                handler.setFormatter(fmt)
                log.addHandler(handler)
            elif what[0] == "stop":
                os.unlink(ask)
                break
            os.unlink(ask)
        if now >= next_rollover:
            handler.doRollover()
            next_rollover += a.rotate_every
        current = burst_rate if burst_every and (now - begin) % burst_every < burst_seconds else rate
        if current <= 0:
            due = now
            time.sleep(0.02)
            continue
        if now >= due:
            if a.traceback_every and n % a.traceback_every == a.traceback_every - 1:
                try:
                    failing(3)
                except ValueError:
                    log.exception(a.message, n)
            else:
                log.info(a.message, n)
            n += 1
            due += 1 / current
        time.sleep(max(0.0, min(0.02, due - time.monotonic())))
    handler.close()


if __name__ == "__main__":
    main(sys.argv[1:])
