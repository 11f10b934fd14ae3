"""The JSON API of `mvdb serve`, its logins and sessions, how it follows the
database, and a table of hostile requests that must each get a clean
answer (never a crash or a hang)."""
import argparse
import socket
import subprocess
import sys
import time
import unittest

import serve_harness as harness

ARGS = None


def setUpModule():
    global CATALOGUE
    CATALOGUE = harness.Catalogue(ARGS.tool, ARGS.fixture)


def tearDownModule():
    CATALOGUE.remove()


class ApiTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = harness.Server(CATALOGUE)
        cls.admin = cls.server.login(*harness.ADMIN[:2])
        cls.plain = cls.server.login(*harness.PLAIN[:2])

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def test_nothing_but_the_login_page_without_a_session(self):
        for path in ("/api/categories", "/api/items/0", "/api/search?q=star", "/api/users"):
            status, body = self.server.get_json(path)
            self.assertEqual(status, 401, path)
            self.assertIn("error", body)
        for path in ("/", "/category/2", "/search", "/admin/users"):
            response, _ = self.server.request("GET", path)
            self.assertEqual((response.status, response.getheader("Location")), (303, "/login"), path)
        response, body = self.server.request("GET", "/login")
        self.assertEqual(response.status, 200)
        self.assertIn(b'name="password"', body)

    def test_session_cookie_is_random_http_only_and_strict(self):
        response, _ = self.server.request("POST", "/api/login", {"name": "ALICE", "password": "wonderland"})
        self.assertEqual(response.status, 200)
        cookie = response.getheader("Set-Cookie")
        self.assertRegex(cookie, r"^mvdb_session=[0-9a-f]{32};")
        self.assertIn("HttpOnly", cookie)
        self.assertIn("SameSite=Strict", cookie)
        self.assertNotEqual(self.server.login(*harness.ADMIN[:2]), self.server.login(*harness.ADMIN[:2]))

    def test_logout_ends_the_session(self):
        token = self.server.login(*harness.PLAIN[:2])
        self.assertEqual(self.server.get_json("/api/session", token)[0], 200)
        self.server.request("POST", "/api/logout", cookie=token)
        self.assertEqual(self.server.get_json("/api/session", token)[0], 401)

    def test_categories_with_counts(self):
        status, body = self.server.get_json("/api/categories", self.plain)
        self.assertEqual(status, 200)
        self.assertEqual(body["formatVersion"], 1)
        counts = {c["categoryName"]: c["items"] for c in body["categories"]}
        self.assertEqual(counts["Films"], harness.FILMS_FILLERS + 2)
        self.assertEqual(counts["Anime"], 5)
        depth = {c["categoryName"]: c["depth"] for c in body["categories"]}
        self.assertEqual(depth["Anime"], depth["Series"] + 1)

    def test_category_pages_of_a_hundred_sorted_by_title_or_time(self):
        films = CATALOGUE.films
        status, first = self.server.get_json("/api/categories/%d/items" % films, self.plain)
        self.assertEqual((status, first["pages"], first["total"], len(first["items"])), (200, 3, 252, 100))
        titles = [item["title"] for item in first["items"]]
        self.assertEqual(titles, sorted(titles))
        _, last = self.server.get_json("/api/categories/%d/items?page=3&sort=time" % films, self.plain)
        self.assertEqual(len(last["items"]), 52)
        times = [item["updateTime"] for item in last["items"]]
        self.assertEqual(times, sorted(times, reverse=True))
        self.assertEqual(self.server.get_json("/api/categories/%d/items?page=4" % films, self.plain)[0], 404)
        self.assertEqual(self.server.get_json("/api/categories/%d/items?sort=size" % films, self.plain)[0], 400)

    def test_item_with_its_pieces_told_apart_by_their_bytes(self):
        status, body = self.server.get_json("/api/items/%d" % CATALOGUE.star_wars, self.plain)
        self.assertEqual(status, 200)
        self.assertEqual(body["item"]["title"], harness.STAR_WARS)
        kinds = {p["number"]: (p["kind"], p.get("mediaType")) for p in body["pieces"]}
        self.assertEqual(kinds, {0: ("text", None), 2: ("picture", "image/png"), 3: ("data", None)})
        response, data = self.server.request("GET", "/api/items/%d/pieces/2" % CATALOGUE.star_wars,
                                             cookie=self.plain)
        self.assertEqual(response.getheader("Content-Type"), "image/png")
        self.assertEqual(data, harness.tiny_png())
        response, data = self.server.request("GET", "/item/%d/piece/3" % CATALOGUE.star_wars, cookie=self.plain)
        self.assertEqual(response.getheader("Content-Type"), "application/octet-stream")
        self.assertIn("attachment", response.getheader("Content-Disposition"))
        self.assertEqual(data, bytes(range(256)))
        self.assertEqual(self.server.get_json("/api/items/%d/pieces/5" % CATALOGUE.star_wars, self.plain)[0], 404)

    def test_search_ignores_case_and_width_in_the_code_page(self):
        cases = [("ｓｔａｒ　ｗａｒｓ", "", True), ("STAR WARS", "", True), ("star wars", "&matchcase=1", False),
                 ("ｓｔａｒ", "&matchwidth=1", False), ("starwars", "&skip=1", True), ("galaxy", "&info=1", True),
                 ("star-wars", "&location=1", True)]
        for text, extra, expected in cases:
            query = "/api/search?q=" + harness.urllib.parse.quote(text) + extra
            status, body = self.server.get_json(query, self.plain)
            self.assertEqual(status, 200, query)
            titles = [item["title"] for item in body["items"]]
            self.assertEqual(harness.STAR_WARS in titles, expected, query)

    def test_search_by_range_and_date_and_changed_since(self):
        status, body = self.server.get_json("/api/search?min=0&max=4294967295", self.plain)
        self.assertEqual(status, 200)
        status, body = self.server.get_json("/api/search?from=1601-01-02&to=1601-01-02", self.plain)
        self.assertEqual(status, 400)  # before 1970: not a time the tool takes
        status, body = self.server.get_json("/api/changed?since=2000-01-01", self.plain)
        self.assertEqual((status, len(body["items"]) >= 257), (200, True))
        status, body = self.server.get_json("/api/changed?since=2037-12-31", self.plain)
        self.assertEqual((status, body["items"]), (200, []))
        self.assertEqual(self.server.get_json("/api/changed?since=yesterday", self.plain)[0], 400)

    def test_administration_is_for_the_highest_level_only(self):
        for path in ("/api/users", "/api/clients", "/api/check"):
            self.assertEqual(self.server.get_json(path, self.plain)[0], 403, path)
            self.assertEqual(self.server.get_json(path, self.admin)[0], 200, path)
        response, _ = self.server.request("GET", "/admin/users", cookie=self.plain)
        self.assertEqual(response.status, 403)
        _, body = self.server.get_json("/api/users", self.admin)
        self.assertEqual(sorted(u["userName"] for u in body["users"]), ["alice", "bob"])
        self.assertNotIn("password", str(body).lower())
        response, data = self.server.request("POST", "/api/check", cookie=self.admin)
        self.assertEqual(response.status, 200)
        self.assertTrue(harness.json.loads(data)["checked"])

    def test_every_answer_carries_a_strict_policy(self):
        for path, cookie in (("/login", None), ("/", self.plain), ("/api/categories", self.plain),
                             ("/nowhere", self.plain), ("/style.css", None)):
            response, _ = self.server.request("GET", path, cookie=cookie)
            policy = response.getheader("Content-Security-Policy") or ""
            self.assertIn("default-src 'none'", policy, path)
            self.assertNotIn("script-src", policy, path)
            self.assertEqual(response.getheader("X-Content-Type-Options"), "nosniff", path)

    def test_titles_are_escaped(self):
        response, body = self.server.request("GET", "/item/%d" % CATALOGUE.script_item, cookie=self.plain)
        self.assertEqual(response.status, 200)
        self.assertNotIn(b"<script>", body)
        self.assertIn(b"&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; &#39;Q&#39;", body)


class HostileInputTest(unittest.TestCase):
    """Each row: what is sent raw, and the answers allowed. Afterwards the
    server must still answer a good request."""

    @classmethod
    def setUpClass(cls):
        cls.server = harness.Server(CATALOGUE)
        cls.token = cls.server.login(*harness.PLAIN[:2])

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def raw(self, data):
        with socket.create_connection(("127.0.0.1", self.server.port), timeout=20) as connection:
            # No half-close: the server takes a closed sending side for a
            # client that went away, and need not answer it.
            try:
                connection.sendall(data)
            except OSError:
                pass  # the server may close early on an oversized request
            answer = b""
            try:
                # The status line is the answer; the server may keep the
                # connection open a few seconds more.
                while b"\r\n" not in answer:
                    chunk = connection.recv(65536)
                    if not chunk:
                        break
                    answer += chunk
            except ConnectionResetError:
                pass
        return int(answer.split(b" ", 2)[1]) if answer.startswith(b"HTTP/1.1 ") else None

    def get(self, target, headers=""):
        cookie = "Cookie: mvdb_session=%s\r\n" % self.token
        return ("GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\n%s%sConnection: close\r\n\r\n" % (target, cookie, headers)).encode()

    def test_table(self):
        cases = [
            ("oversized header", self.get("/", "X-Big: " + "a" * 20000 + "\r\n"), {400, 413, 431, None}),
            ("many headers", self.get("/", "".join("X-%d: a\r\n" % i for i in range(500))), {431}),
            # The body is announced, not all sent: the answer comes before it is read.
            ("oversized body", b"POST /api/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-"
                               b"urlencoded\r\nContent-Length: 100000\r\nConnection: close\r\n\r\nname=aaaa",
             {413}),
            ("lying length", b"POST /api/login HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999999\r\n"
                             b"Connection: close\r\n\r\nname=a", {400, 413, None}),
            ("overlong address", self.get("/search?q=" + "a" * 9000), {400, 414, None}),
            ("long query value", self.get("/search?q=" + "a" * 1500), {400}),
            ("broken percent", self.get("/search?q=%zz"), {400}),
            ("cut percent", self.get("/search?q=abc%4"), {400}),
            ("percent in path", self.get("/item/%G1"), {400}),
            ("not utf-8", self.get("/api/search?q=%FF%FE"), {400}),
            ("NUL in query", self.get("/api/search?q=a%00b"), {400}),
            ("traversal", self.get("/../../etc/passwd"), {400, 404}),
            ("encoded traversal", self.get("/item/1/piece/..%2F..%2Fetc%2Fpasswd"), {400, 404}),
            ("backslash", self.get("/style.css\\..\\x"), {400, 404}),
            ("double slash", self.get("//etc/passwd"), {400, 404}),
            ("huge index", self.get("/api/items/99999999999999"), {404}),
            ("negative piece", self.get("/api/items/0/pieces/-1"), {404}),
            ("piece past seven", self.get("/api/items/0/pieces/8"), {404}),
            ("page zero", self.get("/api/categories/2/items?page=0"), {404}),
            ("page words", self.get("/api/categories/2/items?page=two"), {400}),
            ("page of a category's page past the last", self.get("/category/2?page=999"), {404}),
            ("unknown sort of a category's page", self.get("/category/2?sort=size"), {400}),
            ("unknown api", self.get("/api/nothing/here"), {404}),
            ("unknown page", self.get("/wp-admin.php"), {404}),
            ("wrong method", b"DELETE /api/categories HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
             {400, 404, 405}),
            ("garbage request line", b"\x00\xff garbage\r\n\r\n", {400, None}),
            ("no version", b"GET /\r\n\r\n", {400, None}),
            ("bad cookie", ("GET /api/session HTTP/1.1\r\nHost: x\r\nCookie: mvdb_session=../../x\r\n"
                            "Connection: close\r\n\r\n").encode(), {401}),
            ("unknown token", ("GET /api/session HTTP/1.1\r\nHost: x\r\nCookie: mvdb_session=%s\r\n"
                               "Connection: close\r\n\r\n" % ("0" * 32)).encode(), {401}),
            ("cookie soup", ("GET /api/session HTTP/1.1\r\nHost: x\r\nCookie: ;;=;mvdb_session;%s\r\n"
                             "Connection: close\r\n\r\n" % ("=" * 3000)).encode(), {401}),
            ("form from another site", b"POST /api/check HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: http://evil.example"
                                       b"\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", {403}),
            ("search text outside the code page", self.get("/api/search?q=%F0%9F%98%80"), {400}),
        ]
        for name, request, allowed in cases:
            with self.subTest(name):
                started = time.time()
                self.assertIn(self.raw(request), allowed, name)
                self.assertLess(time.time() - started, 15, name)
                status, _ = self.server.get_json("/api/session", self.token)
                self.assertEqual(status, 200, "after " + name)

    def test_failed_logins_are_slowed_per_address(self):
        server = harness.Server(CATALOGUE)
        try:
            first, _ = server.request("POST", "/api/login", {"name": "bob", "password": "wrong"})
            second, _ = server.request("POST", "/api/login", {"name": "bob", "password": "builder"})
            self.assertEqual((first.status, second.status), (401, 429))
            time.sleep(1.2)
            third, _ = server.request("POST", "/api/login", {"name": "bob", "password": "builder"})
            self.assertEqual(third.status, 200)
        finally:
            server.stop()


class LifeTest(unittest.TestCase):
    def test_follows_a_writer_that_holds_the_database_and_stops_on_sigterm(self):
        server = harness.Server(CATALOGUE)
        try:
            token = server.login(*harness.ADMIN[:2])

            def anime_count():
                _, body = server.get_json("/api/categories", token)
                return {c["categoryName"]: c["items"] for c in body["categories"]}["Anime"]

            before = anime_count()
            writer = subprocess.Popen([CATALOGUE.fixture, CATALOGUE.data, "write", "4", str(CATALOGUE.anime)],
                                      env=harness.ENV, stdout=subprocess.PIPE, text=True)
            seen = before
            deadline = time.time() + 20
            while time.time() < deadline and seen <= before:
                time.sleep(0.5)
                seen = anime_count()
            added = int(writer.communicate(timeout=30)[0])
            self.assertGreater(added, 0)
            self.assertGreater(seen, before)
            deadline = time.time() + 15
            while time.time() < deadline and anime_count() != before + added:
                time.sleep(0.5)
            self.assertEqual(anime_count(), before + added)
        finally:
            started = time.time()
            self.assertEqual(server.stop(), 0)
            self.assertLess(time.time() - started, 10)

    def test_no_login_only_on_this_machine(self):
        result = subprocess.run([CATALOGUE.tool, "--data-dir", CATALOGUE.data, "serve", "--no-login", "--listen",
                                 "0.0.0.0:0"], env=harness.ENV, capture_output=True, text=True, timeout=30)
        self.assertEqual(result.returncode, 2)
        self.assertIn("--no-login", result.stderr)
        server = harness.Server(CATALOGUE, "--no-login")
        try:
            self.assertEqual(server.get_json("/api/users")[0], 200)
        finally:
            server.stop()


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--fixture", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
