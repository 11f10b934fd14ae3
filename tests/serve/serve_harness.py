"""A catalogue made for the tests of `mvdb serve`, and the server running on it.

The catalogue is made with the tool's own commands (init, add-category,
add-user, import) and the fixture program for the info pieces; texts are in
code page 932, so full-width search is exercised.
"""
import http.client
import json
import os
import re
import shutil
import signal
import struct
import subprocess
import tempfile
import time
import urllib.parse
import zlib

ENV = dict(os.environ, MVDB_CODEPAGE="932")

STAR_WARS = "Star Wars"
SCRIPT_TITLE = '<script>alert("x")</script> & \'Q\''
FILMS_FILLERS = 250
ADMIN = ("alice", "wonderland", 5)
PLAIN = ("bob", "builder", 3)


def tiny_png(width=160, height=90):
    """A real PNG picture: a small colour gradient, like a thumbnail."""
    rows = b"".join(b"\x00" + b"".join(bytes((x * 255 // width, y * 255 // height, 160)) for x in range(width))
                    for y in range(height))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


class Catalogue:
    def __init__(self, tool, fixture, fillers=FILMS_FILLERS):
        self.tool = tool
        self.fixture = fixture
        self.root = tempfile.mkdtemp(prefix="mvdb-serve-test-")
        self.data = os.path.join(self.root, "data")
        self.run("init", "--yes")
        self.films = self.add_category("Films", 0)
        self.series = self.add_category("Series", 0)
        self.anime = self.add_category("Anime", self.series)
        for name, password, level in (ADMIN, PLAIN):
            self.run("add-user", name, "--level", str(level), "--password-stdin", stdin=password + "\n")
        lines = [self.media_line(STAR_WARS, "/films/star-wars.mkv", self.films),
                 self.media_line(SCRIPT_TITLE, "/films/script.mkv", self.films)]
        lines += [self.media_line("Film %04d" % i, "/films/f%04d.mkv" % i, self.films) for i in range(fillers)]
        lines += [self.media_line("Anime %d" % i, "/anime/a%d.mkv" % i, self.anime) for i in range(5)]
        self.import_lines(lines)
        items = self.json("media", "--find", STAR_WARS)["items"]
        self.star_wars = items[0]["index"]
        self.script_item = self.json("media", "--find", "<script>")["items"][0]["index"]
        self.piece(self.star_wars, 0, "A long time ago in a galaxy far, far away <b>".encode("ascii"))
        self.piece(self.star_wars, 2, tiny_png())
        self.piece(self.star_wars, 3, bytes(range(256)))

    def media_line(self, title, location, category):
        return json.dumps({"kind": "media", "title": title, "location": location, "categoryId": category,
                           "mediaType": 256, "formatVersion": 1}, ensure_ascii=False)

    def import_lines(self, lines):
        path = os.path.join(self.root, "items.jsonl")
        with open(path, "w", encoding="utf-8") as out:
            out.write("\n".join(lines) + "\n")
        self.run("import", path)

    def run(self, *args, stdin=None):
        result = subprocess.run([self.tool, "--data-dir", self.data] + list(args), input=stdin, env=ENV,
                                capture_output=True, text=True, timeout=600)
        if result.returncode != 0:
            raise RuntimeError("mvdb %s: %s%s" % (" ".join(args), result.stdout, result.stderr))
        return result.stdout

    def json(self, *args):
        return json.loads(self.run("--json", *args))

    def add_category(self, name, parent):
        return self.json("add-category", name, "--parent", str(parent))["id"]

    def piece(self, index, number, data):
        path = os.path.join(self.root, "piece.bin")
        with open(path, "wb") as out:
            out.write(data)
        subprocess.run([self.fixture, self.data, "piece", str(index), str(number), path], env=ENV, check=True,
                       timeout=60)

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


class Server:
    """`mvdb serve` on a free port of 127.0.0.1."""

    def __init__(self, catalogue, *extra):
        self.process = subprocess.Popen(
            [catalogue.tool, "--data-dir", catalogue.data, "serve", "--listen", "127.0.0.1:0"] + list(extra),
            env=ENV, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        match = re.search(r"http://127\.0\.0\.1:(\d+)/", line)
        if not match:
            self.process.kill()
            raise RuntimeError("serve did not start: %r %s" % (line, self.process.stderr.read()))
        self.port = int(match.group(1))
        self.url = "http://127.0.0.1:%d" % self.port

    def request(self, method, path, body=None, headers=None, cookie=None):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        headers = dict(headers or {})
        if cookie:
            headers["Cookie"] = "mvdb_session=" + cookie
        if isinstance(body, dict):
            body = urllib.parse.urlencode(body)
            headers.setdefault("Content-Type", "application/x-www-form-urlencoded")
        connection.request(method, path, body=body, headers=headers)
        response = connection.getresponse()
        data = response.read()
        connection.close()
        return response, data

    def get_json(self, path, cookie=None):
        response, data = self.request("GET", path, cookie=cookie)
        return response.status, json.loads(data)

    def login(self, name, password):
        response, data = self.request("POST", "/api/login", {"name": name, "password": password})
        if response.status != 200:
            raise RuntimeError("login %s: %d %s" % (name, response.status, data))
        return re.search(r"mvdb_session=([0-9a-f]{32})", response.getheader("Set-Cookie")).group(1)

    def stop(self, timeout=15):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            return None
