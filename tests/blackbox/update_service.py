"""A stand-in for the vendor's update service, on loopback: an HTTPS server whose certificate a
test CA signed (made here with openssl), minisign keys and signatures made with Debian's
minisign, and the environment that points build/quorlix-invoke at all of it."""
import base64
import http.server
import os
import ssl
import subprocess
import threading

from harness import INVOKE

BUILD = os.path.dirname(os.path.abspath(INVOKE))
SOURCE = os.path.join(os.path.dirname(__file__), "..", "..")


def cache_value(name):
    with open(os.path.join(BUILD, "CMakeCache.txt")) as f:
        for line in f:
            if line.startswith(name + ":"):
                return line.rstrip("\n").split("=", 1)[1]
    raise KeyError(name)


# The name of this build's machine in release documents, as the build worked it out.
RELEASE_KEY = cache_value("QUORLIX_RELEASE_KEY")


def run(*argv, **kw):
    return subprocess.run(argv, check=True, capture_output=True, **kw)


class TestCA:
    """A CA and a certificate for 127.0.0.1 that it signed."""

    def __init__(self, folder):
        self.ca = os.path.join(folder, "ca.pem")
        self.cert = os.path.join(folder, "server.pem")
        self.key = os.path.join(folder, "server.key")
        ca_key = os.path.join(folder, "ca.key")
        csr = os.path.join(folder, "server.csr")
        ext = os.path.join(folder, "server.ext")
        ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
        run("openssl", "req", "-x509", *ec, "-keyout", ca_key, "-out", self.ca, "-days", "2", "-subj", "/CN=Quorlix Test CA",
            "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")
        run("openssl", "req", *ec, "-keyout", self.key, "-out", csr, "-subj", "/CN=127.0.0.1")
        with open(ext, "w") as f:
            f.write("basicConstraints=CA:FALSE\nsubjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n")
        run("openssl", "x509", "-req", "-in", csr, "-CA", self.ca, "-CAkey", ca_key, "-CAcreateserial", "-out", self.cert,
            "-days", "2", "-extfile", ext)
        for path in (self.ca, self.cert, self.key):
            os.chmod(path, 0o644)


class Keys:
    """A minisign key pair; the public key as the program's setting (Base64 of the .pub file)."""

    def __init__(self, folder, name="key"):
        self.secret = os.path.join(folder, name + ".key")
        self.public = os.path.join(folder, name + ".pub")
        run("minisign", "-G", "-W", "-p", self.public, "-s", self.secret)
        with open(self.public, "rb") as f:
            self.setting = base64.b64encode(f.read()).decode()

    def sign(self, path, legacy=False):
        """The signature setting of the file at `path` (Base64 of its .minisig file)."""
        sig = path + ".minisig"
        if os.path.exists(sig):
            os.unlink(sig)
        run("minisign", "-S", *(["-l"] if legacy else []), "-s", self.secret, "-m", path, "-x", sig)
        with open(sig, "rb") as f:
            return base64.b64encode(f.read()).decode()


class Route:
    """One answer. `body` is bytes, or an iterable of bytes pieces; `length` is the
    Content-Length header's text (None: the answer is delimited by closing the connection);
    `hold` is an Event the answer waits for after its first piece. `chunked`: an HTTP/1.1
    answer whose pieces go as chunks ("cut": the last chunk never comes, the connection ends)."""

    def __init__(self, body=b"", status=200, length="auto", headers=None, hold=None, content_type="application/octet-stream",
                 chunked=None):
        self.body, self.status, self.length, self.headers, self.hold = body, status, length, headers or {}, hold
        self.content_type, self.chunked = content_type, chunked


class Service:
    """The HTTPS server. `routes` maps a path to a Route; `requests` lists (path, headers)."""

    def __init__(self, ca):
        self.routes = {}
        self.requests = []
        service = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.0"

            def log_message(self, *args):
                pass

            def do_GET(self):
                service.requests.append((self.path, dict(self.headers)))
                route = service.routes.get(self.path)
                if route is None:
                    self.send_response(404)
                    self.send_header("Content-Length", "9")
                    self.end_headers()
                    self.wfile.write(b"not found")
                    return
                if route.chunked:
                    self.protocol_version = "HTTP/1.1"
                    self.close_connection = True
                self.send_response(route.status)
                self.send_header("Content-Type", route.content_type)
                pieces = [route.body] if isinstance(route.body, bytes) else route.body
                if route.chunked:
                    self.send_header("Transfer-Encoding", "chunked")
                    self.send_header("Connection", "close")
                    pieces = [b"%x\r\n%s\r\n" % (len(p), p) for p in pieces if p]
                    if route.chunked != "cut":
                        pieces.append(b"0\r\n\r\n")
                if route.length == "auto" and isinstance(route.body, bytes):
                    self.send_header("Content-Length", str(len(route.body)))
                elif route.length not in (None, "auto"):
                    self.send_header("Content-Length", route.length)
                for k, v in route.headers.items():
                    self.send_header(k, v)
                self.end_headers()
                try:
                    for i, piece in enumerate(pieces):
                        self.wfile.write(piece)
                        self.wfile.flush()
                        if i == 0 and route.hold is not None:
                            route.hold.wait(60)
                except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                    pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(ca.cert, ca.key)
        self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def url(self, path):
        return f"https://127.0.0.1:{self.port}{path}"

    def paths(self):
        return [p for p, _ in self.requests]

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


def release(version, url, signature, notes=None, pub_date=None, platform=RELEASE_KEY):
    doc = {"version": version}
    if notes is not None:
        doc["notes"] = notes
    if pub_date is not None:
        doc["pub_date"] = pub_date
    doc["platforms"] = {platform: {"url": url, "signature": signature}}
    return doc


def build_package(out, keys):
    """The program itself, packed by scripts/package from this build and signed with `keys`:
    (the .tar.gz's path, its signature setting, the latest.json it wrote)."""
    run(os.path.join(SOURCE, "scripts", "package"), "--build", BUILD, "--out", out, "--key", keys.secret,
        "--url", "https://example.invalid/releases", "--notes", "Test release")
    names = [n for n in os.listdir(out) if n.endswith(".tar.gz")]
    path = os.path.join(out, names[0])
    with open(path + ".minisig", "rb") as f:
        return path, base64.b64encode(f.read()).decode(), os.path.join(out, "latest.json")


def tree_state(root):
    """Everything a tree is, without following links: kind, mode and bytes or target."""
    state = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(folder, name)
            st = os.lstat(path)
            rel = os.path.relpath(path, root)
            if os.path.islink(path):
                state[rel] = ("link", os.readlink(path))
            elif os.path.isdir(path):
                state[rel] = ("dir", st.st_mode)
            else:
                with open(path, "rb") as f:
                    state[rel] = ("file", st.st_mode, f.read())
    return state

