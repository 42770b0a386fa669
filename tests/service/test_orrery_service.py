#!/usr/bin/env python3
"""The local Orrery service, checked by peers that share none of its code: Python's HTTP
client and zlib, `openssl enc`, `protoc --encode/--decode` and Debian's `bspatch`."""

import concurrent.futures
import hashlib
import http.client
import json
import os
import re
import secrets
import shutil
import signal
import socket
import string
import subprocess
import tempfile
import time
import unittest
import urllib.parse
import zlib

SERVICE = os.environ.get("ORRERY_SERVICE", "kpallex-orrery-service")
PROTO_DIR = os.environ.get("ORRERY_PROTO_DIR", "src/exchange/proto")
PROJECT = 60

VERSION_1 = """
content {
  mg_id: 1
  mg_name: "main"
  modules { id: 101 name: "alpha" expire_time: 4102444800
            value { fields { key: "on" value { bool_value: true } } } }
}
"""
VERSION_2 = """
content {
  mg_id: 1
  mg_name: "main"
  modules { id: 101 name: "alpha" expire_time: 4102444800
            value { fields { key: "on" value { bool_value: false } } } }
  modules { id: 102 name: "beta" is_filtered: true expire_time: 4102444800
            value { fields { key: "level" value { number_value: 3 } } } }
}
"""
PACK_3 = 'translation { key: "greeting" value: "Hello" }\n'
PACK_4 = 'translation { key: "greeting" value: "Hello there" }\n'
RULES = {"rules": [{"ids": [101]}, {"ids": [102], "match": {"os": ["linux", "mac"]}},
                   {"ids": [103], "match": {"uid": "*"}}]}


def random_text(length):
    return "".join(secrets.choice(string.ascii_letters + string.digits) for _ in range(length))


def run(arguments, data=b""):
    return subprocess.run(arguments, input=data, capture_output=True, check=True).stdout


def aes(decrypt, key, iv, data):
    return run(["openssl", "enc", "-d" if decrypt else "-e", "-aes-128-cbc",
                "-K", key.encode().hex(), "-iv", iv.encode().hex()], data)


def protoc(mode, message, data):
    schema = {"GetIDSRequest": "ids.proto", "GetIDSResponse": "ids.proto",
              "GetI18nData": "base.proto"}.get(message, "version.proto")
    return run(["protoc", "--proto_path=" + PROTO_DIR, "--proto_path=/usr/include",
                "--%s=clientv3.%s" % (mode, message), schema], data)


def field(text, name):
    """A scalar of protoc's text output; proto3 leaves zero values out."""
    found = re.search(r"\b%s: (\"[^\"]*\"|\S+)" % name, text)
    return found.group(1).strip('"') if found else None


def md5(data):
    return hashlib.md5(data).hexdigest()


def bspatch(old, patch):
    with tempfile.TemporaryDirectory() as folder:
        paths = [os.path.join(folder, name) for name in ("old", "new", "patch")]
        with open(paths[0], "wb") as out:
            out.write(old)
        with open(paths[2], "wb") as out:
            out.write(patch)
        if subprocess.run(["bspatch"] + paths, capture_output=True).returncode != 0:
            return None
        with open(paths[1], "rb") as result:
            return result.read()


class Answer:
    def __init__(self, status, headers, body):
        self.status = status
        self.headers = {name.lower(): value for name, value in headers}
        self.body = body

    def header(self, name):
        return self.headers.get(name.lower())


class OrreryServiceTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="orrery-test-")
        self.keys = {"skv": random_text(10), "skvTest": random_text(10),
                     "responseKey": random_text(16), "responseKeyTest": random_text(16),
                     "fileKey": random_text(16), "iv": random_text(16)}
        provisioning = os.path.join(self.folder, "provisioning.ini")
        with open(provisioning, "w") as out:
            out.write("[keys]\n" + "".join("%s=%s\n" % item for item in self.keys.items()))
        os.chmod(provisioning, 0o600)
        self.root = os.path.join(self.folder, "published")
        self.publish("1.txtpb", VERSION_1)
        self.publish("2.txtpb", VERSION_2)
        self.publish("lang/en_US/3.txtpb", PACK_3)
        self.publish("lang/en_US/4.txtpb", PACK_4)
        self.publish("project.json", json.dumps(RULES))
        self.log_file = os.path.join(self.folder, "requests.jsonl")
        self.process = subprocess.Popen(
            [SERVICE, "--root", self.root, "--provisioning", provisioning,
             "--log-file", self.log_file, "--lifetime", "120"],
            stdout=subprocess.PIPE)
        self.port = json.loads(self.process.stdout.readline())["port"]

    def tearDown(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        self.assertEqual(self.process.wait(timeout=20), 0)
        self.process.stdout.close()
        shutil.rmtree(self.folder)

    def publish(self, name, text):
        path = os.path.join(self.root, str(PROJECT), name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as out:
            out.write(text)

    def request(self, method, target, query=None, body=None, headers=None):
        if query:
            target += "?" + urllib.parse.urlencode(query)
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=20)
        try:
            connection.request(method, target, body=body, headers=headers or {})
            response = connection.getresponse()
            return Answer(response.status, response.getheaders(), response.read())
        finally:
            connection.close()

    def fetch(self, url):
        parts = urllib.parse.urlsplit(url)
        self.assertEqual((parts.hostname, parts.port), ("127.0.0.1", self.port))
        return self.request("GET", parts.path)

    def raw_get(self, target):
        """An answer read off the socket, its header values untrimmed (http.client trims)."""
        with socket.create_connection(("127.0.0.1", self.port), timeout=20) as connection:
            connection.sendall(("GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                "Connection: close\r\n\r\n" % target).encode())
            received = b""
            while True:
                chunk = connection.recv(65536)
                if not chunk:
                    break
                received += chunk
        head, _, body = received.partition(b"\r\n\r\n")
        lines = head.decode().split("\r\n")
        headers = [(name, value[1:] if value.startswith(" ") else value)
                   for name, _, value in (line.partition(":") for line in lines[1:])]
        return Answer(int(lines[0].split()[1]), headers, body)

    def plan(self, **fault):
        self.assertEqual(self.request("POST", "/_control", body=json.dumps(fault)).status, 200)

    def decrypt(self, data, key="responseKey"):
        return aes(True, self.keys[key], self.keys["iv"], data)

    def probe(self, version, **extra):
        query = {"diff_on": "true", "diff_ver": "1", "compress": "1", "client_ver": "6.0.0",
                 "format_type": "1", "ver": str(version), "skv": self.keys["skv"],
                 "with_is_filter": "true"}
        query.update(extra)
        return self.request("GET", "/api/v3/project/%d/bucket/7/ver" % PROJECT,
                            {k: v for k, v in query.items() if v is not None})

    def probe_text(self, version, **extra):
        answer = self.probe(version, **extra)
        self.assertEqual(answer.status, 200)
        self.assertEqual(answer.header("X-Vane-Encrypted"), "true")
        return protoc("decode", "GetVersionResponse", self.decrypt(answer.body)).decode()

    def ids_request(self, filters_text, format_type="1", skv=None):
        body = aes(False, self.keys["responseKey"], self.keys["iv"],
                   protoc("encode", "GetIDSRequest", filters_text.encode())
                   if format_type == "1" else filters_text.encode())
        query = {"client_ver": "6.0.0", "format_type": format_type, "ver": "2",
                 "skv": skv or self.keys["skv"], "with_is_filter": "true",
                 "encryption_off": "true"}
        return body, self.request("POST", "/api/v3/project/%d/ids" % PROJECT, query, body,
                                  {"Client-Ver": "6.0.0", "X-Ratelimit-Pass": "20",
                                   "Content-Type": "application/octet-stream"})

    def document_bytes(self, text, version):
        return protoc("encode", "GetVersionData", (text + "ver: %d\n" % version).encode())

    def check_download(self, answer, encrypted=True):
        self.assertEqual(answer.status, 200)
        self.assertEqual(answer.header("Etag"), '"%s"' % md5(answer.body))
        self.assertEqual(answer.header("X-Vane-Encrypted"), "true" if encrypted else None)
        return self.decrypt(answer.body) if encrypted else answer.body

    def log(self, since=0):
        text = self.request("GET", "/_log", {"since": since}).body.decode()
        return [json.loads(line) for line in text.splitlines()]

    def test_probe_for_an_old_version_offers_the_full_document_and_a_patch_bspatch_applies(self):
        text = self.probe_text(1)
        self.assertIsNone(field(text, "code"))
        self.assertEqual(field(text, "ver"), "2")
        self.assertEqual(field(text, "ret_type"), "3")
        self.assertEqual(field(text, "diff_ver"), "1")

        document = zlib.decompress(self.check_download(self.fetch(field(text, "url"))))
        self.assertEqual(md5(document), field(text, "md5"))
        self.assertEqual(document, self.document_bytes(VERSION_2, 2))

        patch = self.check_download(self.fetch(field(text, "diff_url")))
        self.assertTrue(patch.startswith(b"BSDIFF40"))
        self.assertEqual(bspatch(self.document_bytes(VERSION_1, 1), patch), document)

    def test_up_to_date_probe_says_unchanged(self):
        text = self.probe_text(2)
        self.assertEqual(field(text, "code"), "1110")
        self.assertIsNone(field(text, "url"))
        self.assertIsNone(field(text, "diff_url"))

    def test_probe_offers_only_the_full_document_when_no_patch_fits(self):
        cases = {"patch format 2": dict(diff_ver="2"), "no diff_on": dict(diff_on=None),
                 "unknown base version": dict(version=7), "first download": dict(version=0)}
        for name, case in cases.items():
            with self.subTest(name):
                text = self.probe_text(case.pop("version", 1), **case)
                self.assertEqual(field(text, "ret_type"), "2")
                self.assertIsNotNone(field(text, "url"))
                self.assertIsNone(field(text, "diff_url"))

    def test_uncompressed_probe_names_a_plain_download_and_no_compression_header(self):
        answer = self.probe(1, compress=None)
        self.assertIsNone(answer.header("X-Vane-Compress-On"))
        text = protoc("decode", "GetVersionResponse", self.decrypt(answer.body)).decode()
        document = self.check_download(self.fetch(field(text, "url")))
        self.assertEqual(document, self.document_bytes(VERSION_2, 2))

    def test_json_mode_answers_and_documents_are_json_with_declared_field_names(self):
        answer = self.probe(1, format_type="0")
        self.assertEqual(answer.header("Content-Type"), "application/json")
        self.assertEqual(answer.header("X-Vane-Compress-On"), "1")
        data = json.loads(self.decrypt(answer.body))["data"]
        self.assertEqual((data["code"], data["ver"], data["ret_type"]), (0, 2, 3))
        document = zlib.decompress(self.check_download(self.fetch(data["url"])))
        self.assertEqual(md5(document), data["md5"])
        parsed = json.loads(document)
        self.assertEqual(parsed["ver"], 2)
        module = parsed["content"][0]["modules"][1]
        self.assertEqual((module["id"], module["is_filtered"], module["value"]),
                         (102, True, {"level": 3}))
        old = self.fetch(data["url"].replace("/2.json.z", "/1.json"))
        patch = self.check_download(self.fetch(data["diff_url"]))
        self.assertEqual(bspatch(self.check_download(old), patch), document)

    def test_a_bin_document_is_sent_in_either_mode_exactly_as_published(self):
        published = bytes(range(256)) * 3
        path = os.path.join(self.root, str(PROJECT), "3.bin")
        with open(path, "wb") as out:
            out.write(published)
        for format_type in ("1", "0"):
            with self.subTest(format_type=format_type):
                answer = self.probe(2, format_type=format_type, compress=None)
                plain = self.decrypt(answer.body)
                url = (field(protoc("decode", "GetVersionResponse", plain).decode(), "url")
                       if format_type == "1" else json.loads(plain)["data"]["url"])
                document = self.check_download(self.fetch(url))
                self.assertEqual(document, published)

    def test_a_language_outside_the_address_form_reaches_no_folder(self):
        os.makedirs(os.path.join(self.root, "61", "lang", "en_US"))
        with open(os.path.join(self.root, "61", "lang", "en_US", "9.txtpb"), "w") as out:
            out.write(PACK_3)
        text = self.probe_text(1, i18n_lan="../../61/lang/en_US", i18n_format="1", i18n_ver="0")
        self.assertIsNone(field(text, "i18n_ver"))
        self.assertIsNone(field(text, "i18n_url"))
        self.assertEqual(field(self.probe_text(1, i18n_lan="en_US"), "i18n_ver"), "4")

    def test_ids_request_gets_an_encrypted_answer_with_the_ids_its_filters_choose(self):
        cases = [('filters { key: "os" value: "linux" }', [101, 102]),
                 ('filters { key: "os" value: "windows" }', [101]),
                 ('filters { key: "os" value: "mac" } filters { key: "uid" value: "42" }',
                  [101, 102, 103]),
                 ('filters { key: "uid" value: "" }', [101])]
        for filters, ids in cases:
            with self.subTest(filters):
                _, answer = self.ids_request(filters)
                self.assertEqual(answer.status, 200)
                self.assertEqual(answer.header("X-Vane-Encrypted"), "true")
                self.assertEqual(answer.header("Content-Type"), "application/x-protobuf")
                plain = self.decrypt(answer.body)
                self.assertEqual(answer.header("X-Vane-Original-Length"), str(len(plain)))
                text = protoc("decode", "GetIDSResponse", plain).decode()
                self.assertEqual([int(i) for i in re.findall(r"ids: (\d+)", text)], ids)
                self.assertEqual(field(text, "ver"), "2")
                self.assertIsNone(field(text, "code"))

    def test_ids_request_in_json_mode_gets_a_flat_json_answer(self):
        _, answer = self.ids_request('{"filters":{"os":"mac"}}', format_type="0")
        self.assertEqual(answer.header("Content-Type"), "application/json")
        self.assertEqual(json.loads(self.decrypt(answer.body)),
                         {"code": 0, "msg": "", "ver": 2, "ids": [101, 102]})

    def test_requests_with_an_unknown_skv_or_an_unreadable_body_are_refused(self):
        self.assertEqual(self.ids_request('filters { key: "os" value: "mac" }',
                                          skv="wrongvalue")[1].status, 403)
        self.assertEqual(self.probe(1, skv="wrongvalue").status, 403)
        answer = self.request("POST", "/api/v3/project/%d/ids" % PROJECT,
                              {"skv": self.keys["skv"]}, b"not encrypted at all")
        self.assertEqual(answer.status, 400)
        self.assertEqual(self.probe(1).status, 200)

    def test_test_skv_selects_the_test_response_key(self):
        answer = self.probe(1, skv=self.keys["skvTest"])
        text = protoc("decode", "GetVersionResponse",
                      self.decrypt(answer.body, "responseKeyTest")).decode()
        download = self.fetch(field(text, "url"))
        document = zlib.decompress(self.decrypt(download.body, "responseKeyTest"))
        self.assertEqual(md5(document), field(text, "md5"))

    def test_language_probe_and_packs_travel_in_the_clear_with_their_etag(self):
        answer = self.request("GET", "/api/v3/project/%d/lan/en_US" % PROJECT,
                              {"i18n_ver": 0, "ver": "2", "i18n_format": 1, "compress": "1"})
        self.assertEqual(answer.status, 200)
        self.assertIsNone(answer.header("X-Vane-Encrypted"))
        self.assertEqual(answer.header("X-Vane-Compress-On"), "1")
        text = protoc("decode", "GetI18nPackage", answer.body).decode()
        self.assertEqual(field(text, "i18n_ver"), "4")
        self.assertIsNone(field(text, "i18n_diff_url"))
        pack = zlib.decompress(self.check_download(self.fetch(field(text, "i18n_url")), False))
        self.assertEqual(md5(pack), field(text, "i18n_md5"))
        self.assertIn(b"Hello there", pack)

        probe = self.probe_text(2, i18n_lan="en_US", i18n_format="1", i18n_ver="3")
        self.assertEqual(field(probe, "i18n_ver"), "4")
        old = self.check_download(self.fetch(field(probe, "i18n_url").replace("/4.z", "/3")),
                                  False)
        self.assertEqual(old, protoc("encode", "GetI18nData", PACK_3.encode()))
        patch = self.check_download(self.fetch(field(probe, "i18n_diff_url")), False)
        self.assertEqual(bspatch(old, patch), pack)

    def test_each_planned_fault_spoils_one_request_and_the_next_is_sound(self):
        full = field(self.probe_text(1), "url")
        patch = field(self.probe_text(1), "diff_url")
        probe = lambda: self.probe(1)
        download = lambda: self.fetch(full)

        def probe_code(answer):
            return field(protoc("decode", "GetVersionResponse",
                                self.decrypt(answer.body)).decode(), "code")

        cases = [
            (dict(kind="ids", fault="429", retryAfter=30),
             lambda: self.ids_request('filters { key: "os" value: "mac" }')[1],
             lambda a: (a.status, a.header("X-Retry-After")) == (429, "30")),
            (dict(kind="ids", fault="429", retryAfter="soon"),
             lambda: self.ids_request('filters { key: "os" value: "mac" }')[1],
             lambda a: (a.status, a.header("X-Retry-After")) == (429, "soon")),
            (dict(kind="probe", fault="503"), probe, lambda a: a.status == 503),
            (dict(kind="config", fault="status", status=404), download,
             lambda a: a.status == 404),
            (dict(kind="config", fault="etag", etag="   "),
             lambda: self.raw_get(urllib.parse.urlsplit(full).path),
             lambda a: a.header("Etag") == "   "),
            (dict(kind="config", fault="etag-missing"), download,
             lambda a: a.status == 200 and a.header("Etag") is None),
            (dict(path="/cdn/*", fault="etag-wrong"), download,
             lambda a: a.header("Etag").strip('"') != md5(a.body)),
            (dict(kind="config", fault="no-encryption-flag"), download,
             lambda a: a.header("X-Vane-Encrypted") is None and a.header("Etag") is not None),
            (dict(kind="probe", fault="compress-header", value="yes"), probe,
             lambda a: a.header("X-Vane-Compress-On") == "yes"),
            (dict(kind="config", fault="truncate", bytes=16), download,
             lambda a: len(a.body) == 16 and a.header("Etag").strip('"') != md5(a.body)),
            (dict(kind="patch", fault="corrupt"), lambda: self.fetch(patch),
             lambda a: a.header("Etag").strip('"') == md5(a.body) and bspatch(
                 self.document_bytes(VERSION_1, 1), self.decrypt(a.body))
             != self.document_bytes(VERSION_2, 2)),
            (dict(kind="probe", fault="code", code=4001, msg="busy"), probe,
             lambda a: probe_code(a) == "4001"),
            (dict(kind="probe", fault="fields", fields={"diff_ver": 2, "url": ""}), probe,
             lambda a: re.search(r"diff_ver: 2\b", protoc("decode", "GetVersionResponse",
                                 self.decrypt(a.body)).decode()) is not None),
        ]
        for fault, send, spoilt in cases:
            with self.subTest(fault):
                self.plan(**fault)
                self.assertTrue(spoilt(send()))
                sound = send()
                self.assertEqual(sound.status, 200)
                if sound.header("Etag"):
                    self.assertEqual(sound.header("Etag"), '"%s"' % md5(sound.body))
                self.assertEqual(self.request("GET", "/_control").body, b"[]")
        self.assertEqual(probe_code(self.probe(1)), None)

    def test_a_stalled_answer_waits_and_a_dropped_one_breaks_off_mid_body(self):
        url = urllib.parse.urlsplit(field(self.probe_text(1), "url")).path
        self.plan(kind="config", fault="stall", seconds=1.5)
        start = time.monotonic()
        self.assertEqual(self.request("GET", url).status, 200)
        self.assertGreaterEqual(time.monotonic() - start, 1.4)

        for sent in ({}, {"bytes": 0}):
            self.plan(kind="config", fault="drop", **sent)
            with self.assertRaises((http.client.IncompleteRead, ConnectionError)):
                self.request("GET", url)
        self.assertEqual(self.request("GET", url).status, 200)

    def test_a_slow_answer_sends_the_whole_body_in_pieces_spread_over_its_seconds(self):
        url = urllib.parse.urlsplit(field(self.probe_text(1), "url")).path
        whole = self.request("GET", url).body
        self.plan(kind="config", fault="slow", seconds=2, parts=5)
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=20)
        try:
            start = time.monotonic()
            connection.request("GET", url)
            response = connection.getresponse()
            body = response.read(1)
            first_piece_at = time.monotonic() - start
            body += response.read()
            whole_at = time.monotonic() - start
        finally:
            connection.close()
        self.assertLess(first_piece_at, 1.0)
        self.assertGreaterEqual(whole_at, 1.9)
        self.assertEqual(body, whole)

    def test_parallel_clients_get_the_same_patch_and_distinct_log_entries(self):
        def fetch_patch():
            text = self.probe_text(1)
            return self.check_download(self.fetch(field(text, "diff_url")))

        with concurrent.futures.ThreadPoolExecutor(max_workers=12) as pool:
            patches = list(pool.map(lambda _: fetch_patch(), range(24)))
        self.assertEqual(len(set(patches)), 1)
        self.assertEqual(sorted(e["seq"] for e in self.log()), list(range(1, 49)))

    def test_a_fault_can_last_for_several_requests(self):
        self.plan(kind="probe", fault="503", times=2)
        self.assertEqual([self.probe(1).status for _ in range(3)], [503, 503, 200])

    def test_the_control_endpoint_refuses_an_unknown_fault(self):
        answer = self.request("POST", "/_control", body=json.dumps({"fault": "melt"}))
        self.assertEqual(answer.status, 400)
        self.assertIn(b"melt", answer.body)

    def test_the_request_log_records_each_request_without_key_material(self):
        self.probe(1)
        body, _ = self.ids_request('filters { key: "os" value: "linux" }')
        self.plan(kind="probe", fault="503")
        self.probe(1)
        entries = self.log()
        self.assertEqual([(e["seq"], e["method"], e["kind"], e["status"]) for e in entries],
                         [(1, "GET", "probe", 200), (2, "POST", "ids", 200),
                          (3, "GET", "probe", 503)])
        ids = entries[1]
        self.assertEqual((ids["bodySize"], ids["bodyMd5"]), (len(body), md5(body)))
        self.assertEqual(ids["filters"], {"os": "linux"})
        self.assertEqual(ids["headers"]["X-Ratelimit-Pass"], "20")
        self.assertEqual(ids["query"]["encryption_off"], "true")
        self.assertEqual(ids["query"]["skv"], "(skv)")
        self.assertEqual(entries[2]["fault"], "503")
        self.assertEqual(entries[0]["answerHeaders"]["X-Vane-Encrypted"], "true")
        self.assertEqual(self.log(since=2), entries[2:])
        with open(self.log_file) as lines:
            written = lines.read()
        self.assertEqual([json.loads(line) for line in written.splitlines()], entries)
        for secret in (self.keys["skv"], self.keys["responseKey"], self.keys["iv"]):
            self.assertNotIn(secret, written)

    def test_quit_ends_the_service(self):
        self.assertEqual(self.request("POST", "/_quit").status, 200)
        self.assertEqual(self.process.wait(timeout=10), 0)


if __name__ == "__main__":
    unittest.main()
