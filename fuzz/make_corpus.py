#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz harnesses into corpus/<harness>/seed-*.

Every seed is crafted here, so the corpora can be rebuilt and read: run this script after
changing it and commit what it writes. Files that do not start with "seed-" (inputs a fuzzer
found, kept so that their faults stay fixed) are left alone. The output is the same on every
run: archives carry fixed times.
"""
import gzip
import io
import json
import pathlib
import tarfile
import zipfile

HERE = pathlib.Path(__file__).resolve().parent
FIXED_TIME = (2024, 1, 2, 3, 4, 6)


def json_documents():
    app = {
        "id": "hello-shell", "name": "Hello Shell", "shortDescription": "A shell",
        "category": "Tools", "tags": ["cli", "demo"], "minRole": "Guest",
        "launch": {"type": "executable", "entry": "bin/hello"},
        "install": {"args": ["--quiet", "two words"], "workingDir": ".", "executable": "bin/hello"},
        "latest": {"version": "1.3.0", "publishedAt": "2024-01-02T03:04:05Z",
                   "asset": {"name": "hello-1.3.0.zip", "sizeBytes": 1234, "sha256": "ab" * 32,
                             "downloadUrl": "http://127.0.0.1:8787/a/hello.zip", "source": "server"}},
    }
    catalog = {"schemaVersion": 1, "generatedAt": "2024-01-02T03:04:05Z", "platform": "linux-x64",
               "user": {"role": "Developer"}, "client": {"latestVersion": "1.1.0"}, "apps": [app]}
    state = {
        "schemaVersion": 1,
        "settings": {"apiBaseUrl": "http://127.0.0.1:8787", "installRootDir": "/home/u/apps",
                     "downloadsDir": "/home/u/dl", "preferredPlatform": "linux-x64"},
        "auth": {"role": "Developer", "expiresAt": "2030-01-01T00:00:00Z"},
        "installedApps": {"hello-shell": {
            "version": "1.2.0", "platform": "linux-x64", "installDir": "/home/u/apps/hello-shell",
            "installedAt": "2024-01-02T03:04:05Z", "lastLaunchAt": None,
            "launch": {"type": "executable", "entry": "bin/hello", "args": ["-v"], "workingDir": "."},
            "history": [{"version": "1.1.0", "installedAt": "2023-12-01T00:00:00Z"}]}},
        "session": {"startedAt": "2024-01-02T03:04:05Z", "updatedThisSession": ["hello-shell"]},
    }
    update = {"latestVersion": "1.2.0", "downloadUrl": "http://127.0.0.1/c.zip",
              "sha256Url": "http://127.0.0.1/c.zip.sha256", "proxyDownloadUrl": "",
              "publishedAt": "2024-01-02", "releaseNotes": "Fixes \u00e9\U0001F600"}
    login = {"jwt": "a.b.c", "role": "Tester", "expiresAt": "2030-01-01T00:00:00Z"}
    seeds = {
        "catalog": json.dumps(catalog),
        "state": json.dumps(state, indent=2),
        "update": json.dumps(update),
        "login": json.dumps(login),
        "empty-object": "{}",
        "not-an-object": "[1, \"two\", null]",
        "nulls": json.dumps({k: None for k in ("apps", "settings", "auth", "installedApps", "jwt")}),
        "wrong-types": json.dumps({"apps": {"x": 1}, "settings": [], "installedApps": [1],
                                   "schemaVersion": "1", "jwt": 5, "latestVersion": 1.5}),
        "deep-arrays": "[" * 300 + "]" * 300,
        "deep-objects": '{"a":' * 300 + "1" + "}" * 300,
        "just-deep-enough": "[" * 255 + "]" * 255,
        "surrogates": '{"jwt": "\\ud83d\\ude00", "role": "\\u00e9\\u0000x"}',
        "lone-surrogate": '{"jwt": "\\ud800"}',
        "nul-in-id": json.dumps({"apps": [dict(app, id="..\u0000x")]}),
        "big-numbers": '{"schemaVersion": 18446744073709551616, "apps": [{"latest": {"asset": '
                       '{"sizeBytes": -9223372036854775809}}}]}',
        "float-integer": '{"schemaVersion": 1.0, "apps": [{"latest": {"asset": {"sizeBytes": 1e3}}}]}',
        "truncated": json.dumps(catalog)[:70],
        "duplicate-keys": '{"jwt": "a", "jwt": "b", "installedApps": {"x": {}, "x": {"version": "2"}}}',
        "bad-args": json.dumps({"apps": [dict(app, install={"args": ["ok", 1, None, {}]})]}),
    }
    return {name: text.encode("utf-8") for name, text in seeds.items()}


def version_order():
    pairs = [
        ("1.10", "1.9"), ("1.0", "1"), ("v2.0.1", "2.0.1"), ("0x10", "16"), ("-1", "+1"),
        ("9223372036854775807", "9223372036854775808"), ("0xffffffffffffffff", "1"),
        ("1.2.3-beta", "1.2.3"), ("ABC", "abc"), ("", "0"), ("1..2", "1.0.2"), (" 1.2 ", "1.2"),
        ("\u00c9", "\u00e9"), ("\U0001F600", "\uffff"), ("1.2.", "1.2"), ("v", ""),
    ]
    seeds = {f"pair-{i:02d}": (a + "\0" + b).encode("utf-8") for i, (a, b) in enumerate(pairs)}
    seeds["invalid-utf8"] = b"1.\xff\0" + b"1.\xc0\xaf"
    # Three texts each: versions, pre-releases and texts that are no version, mixed.
    triples = [
        ("2", "10", "1x"), ("1.0.0-rc.1", "1.0.0", "1.0.0-rc.1+b"), ("1.9.0-hotfix", "1.10.0", "1.9"),
        ("1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta"), ("", "0.1", "\u2026"),
        ("1.0-9", "1.0-10", "1.0-a"), ("0x8000000000000000", "99", "1..2"),
    ]
    for i, (a, b, c) in enumerate(triples):
        seeds[f"triple-{i:02d}"] = (a + "\0" + b + "\0" + c).encode("utf-8")
    return seeds


def path_rules():
    paths = [
        "app/bin/run", "../evil", "a/../../b", "a/./b//c/", "/etc/passwd", "\\\\server\\share\\x",
        "C:\\Windows\\x", "C:relative", "c:", "dir\\..\\..\\up", "a:b", "..", ".", "./", "",
        "//", "\\", "x" * 300, "/".join(["deep"] * 64), "\u00e9t\u00e9/\u65e5\u672c.txt",
        "con", "name.", "a\0b", "..\0x", "\\\\?\\C:\\x", "a/b/../../..",
    ]
    return {f"path-{i:02d}": p.encode("utf-8") for i, p in enumerate(paths)}


def command_quoting():
    groups = [
        ["plain", "two words", "tab\there", 'say "hi"', '"', "back\\slash", "trailing\\", ""],
        ["C:\\Program Files\\App\\", '\\"quoted\\"', 'a\\\\"b', "  lead  "],
        ["%PATH%", "%%", "%%%", "%cd:~,%", "%~1", "a%b%c%d", "%NOPE%PATH%", "&|<>^()!TMP!"],
        ["line\nbreak", "cr\rhere", "nul\0here"],
        ["J\u00f6rg \u20ac \u65e5\u672c", "\u00e9%\u00e9%"],
        [],
    ]
    return {f"arguments-{i:02d}": "\x1f".join(g).encode("utf-8") for i, g in enumerate(groups)}


def body_text():
    bodies = [
        ("application/json", "{\"error\": \"nope\"}".encode()),
        ("application/json; charset=utf-8", "\ufeff{\"e\": \"\u00e9\"}".encode("utf-8")),
        ("text/plain; charset=\"ISO-8859-1\"", b"caf\xe9"),
        ("text/plain; charset=us-ascii", b"plain ascii"),
        ("text/plain; charset=us-ascii", b"high \xe9 byte"),
        ("text/html; charset=UTF8", b"\xed\xa0\x80 encoded surrogate"),
        ("text/html; charset=utf-8", b"\xc0\xaf overlong"),
        ("text/plain; charset=utf-8", ("x" * 199 + "\U0001F600" + "tail").encode("utf-8")),
        ("text/plain; charset=utf-8", ("\U0001F600" * 120).encode("utf-8")),
        ("text/plain; charset=latin1", bytes(range(256))),
        ("text/plain;;charset=;charset=\"", b"odd parameters"),
        ("", b"no content type"),
        ("  42  ", b"a Content-Length"),
        ("-1", b""),
        ("99999999999999999999", b""),
        ("text/plain; charset=windows-1252", b"\x80\x81"),
    ]
    return {f"body-{i:02d}": (head + "\n").encode("utf-8") + body
            for i, (head, body) in enumerate(bodies)}


def _zip(entries, flag_utf8=True):
    """entries: (name, data, unix_mode or None)."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data, mode in entries:
            info = zipfile.ZipInfo(name, FIXED_TIME)
            info.compress_type = zipfile.ZIP_DEFLATED
            if mode is not None:
                info.create_system = 3
                info.external_attr = mode << 16
            archive.writestr(info, data)
    data = out.getvalue()
    if not flag_utf8:
        # Clear the UTF-8 name flag (bit 11) in every header: the names stay in their bytes.
        data = data.replace(b"PK\x03\x04\x14\x00\x00\x08", b"PK\x03\x04\x14\x00\x00\x00")
        data = data.replace(b"\x14\x00\x00\x08\x08\x00", b"\x14\x00\x00\x00\x08\x00")
    return data


def _tar_gz(entries):
    """entries: (name, data, type, linkname)."""
    raw = io.BytesIO()
    with tarfile.open(fileobj=raw, mode="w", format=tarfile.PAX_FORMAT) as archive:
        for name, data, kind, link in entries:
            info = tarfile.TarInfo(name)
            info.mtime = 1704164645
            info.type = kind
            info.linkname = link
            info.mode = 0o755 if kind == tarfile.DIRTYPE or name.endswith(".sh") else 0o644
            info.size = len(data) if kind == tarfile.REGTYPE else 0
            archive.addfile(info, io.BytesIO(data) if kind == tarfile.REGTYPE else None)
    out = io.BytesIO()
    with gzip.GzipFile(fileobj=out, mode="wb", mtime=0) as stream:
        stream.write(raw.getvalue())
    return out.getvalue()


def archive_extractor():
    zip_kind, tar_kind = b"\x00", b"\x01"
    good_zip = _zip([("app/", b"", 0o40755), ("app/run.sh", b"#!/bin/sh\necho hi\n", 0o100755),
                     ("app/readme.txt", b"hello" * 20, None)])
    good_tar = _tar_gz([("app", b"", tarfile.DIRTYPE, ""),
                        ("app/run.sh", b"#!/bin/sh\necho hi\n", tarfile.REGTYPE, ""),
                        ("app/data/x.txt", b"x", tarfile.REGTYPE, "")])
    seeds = {
        "zip-good": zip_kind + good_zip,
        "zip-utf8-names": zip_kind + _zip([("\u00e9t\u00e9/\u65e5\u672c.txt", b"utf8", None)]),
        "zip-unflagged-names": zip_kind + _zip([("caf\u00e9.txt", b"x", None)], flag_utf8=False),
        "zip-traversal": zip_kind + _zip([("ok.txt", b"1", None), ("../evil.txt", b"2", None)]),
        "zip-absolute": zip_kind + _zip([("/tmp/evil.txt", b"x", None)]),
        "zip-drive": zip_kind + _zip([("C:\\evil.txt", b"x", None)]),
        "zip-backslashes": zip_kind + _zip([("a\\..\\..\\evil.txt", b"x", None)]),
        "zip-symlink": zip_kind + _zip([("link", b"/etc/passwd", 0o120777), ("link/x", b"y", None)]),
        "zip-long-name": zip_kind + _zip([("n" * 250 + "/" + "m" * 250, b"x", None)]),
        "zip-file-then-folder": zip_kind + _zip([("a", b"file", None), ("a/b", b"x", None)]),
        "zip-dot-names": zip_kind + _zip([("./", b"", None), ("a/./b/../c.txt", b"x", None)]),
        "zip-truncated": zip_kind + good_zip[: len(good_zip) // 2],
        "zip-empty": zip_kind + b"PK\x05\x06" + b"\x00" * 18,
        "tar-good": tar_kind + good_tar,
        "tar-symlink": tar_kind + _tar_gz([("link", b"", tarfile.SYMTYPE, "/etc/passwd"),
                                           ("hard", b"", tarfile.LNKTYPE, "link")]),
        "tar-traversal": tar_kind + _tar_gz([("../../evil", b"x", tarfile.REGTYPE, "")]),
        "tar-absolute": tar_kind + _tar_gz([("/etc/evil", b"x", tarfile.REGTYPE, "")]),
        "tar-fifo": tar_kind + _tar_gz([("pipe", b"", tarfile.FIFOTYPE, "")]),
        "tar-truncated": tar_kind + good_tar[: len(good_tar) - 30],
        "tar-not-gzip": tar_kind + b"plain text, not gzip",
    }
    return seeds


HARNESSES = {
    "json_documents": json_documents,
    "version_order": version_order,
    "path_rules": path_rules,
    "command_quoting": command_quoting,
    "body_text": body_text,
    "archive_extractor": archive_extractor,
}


def main():
    for harness, make in HARNESSES.items():
        folder = HERE / "corpus" / harness
        folder.mkdir(parents=True, exist_ok=True)
        for old in folder.glob("seed-*"):
            old.unlink()
        for name, data in make().items():
            (folder / f"seed-{name}").write_bytes(data)


if __name__ == "__main__":
    main()
