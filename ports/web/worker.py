#!/usr/bin/env python3
"""Writes the web page's service worker for one folder of files:

    ports/web/worker.py TEMPLATE FOLDER [--all | FILE...]

reads TEMPLATE (ports/web/sw.js) and writes FOLDER/sw.js with the list of the files
to keep for offline play (FILE..., relative to FOLDER; --all: every file in
FOLDER but sw.js itself and the precompressed copies NAME.gz and NAME.br of
a file NAME beside them, which a server sends in its place) and, for each, its SHA-256 as the browser checks it
(Subresource Integrity), and a cache name made from all of it. Run by the
build (ports/web/port.cmake, ports/web/release.cmake) and by the tests, which make
a second release of their own.

First, where index.html is one of the files and names files to load in its
<meta name="quarryclash-files" content="install.js quarryclash.js ...">,
each of those names is given its file's SHA-256 there (NAME=HEX, replacing
any given before): the page asks for each file under its own hash, and the
worker serves exactly that file, so a page never runs files of two
releases. index.html is then hashed as written, and those files are marked
"named" in the worker's list (it asks the server for them as the page does).

The cache name must change whenever any file does, the worker's own code
included, and never otherwise: the files are taken in a fixed order and
nothing of the machine, the time or the folder's name goes in.
"""
import base64
import hashlib
import json
import os
import re
import sys

PAGE_FILES = re.compile(rb'(<meta name="quarryclash-files" content=")([^"]*)(">)')
SCRIPT_TAG = re.compile(rb'(<script src=")([^"?]+)((?:\?sha256=[0-9a-f]*)?)(">)')


def stamp_page(folder, files, loaded):
    """Writes the hash of each file index.html loads into its list, and their
    names into `loaded`; an error text, or None."""
    page = os.path.join(folder, "index.html")
    with open(page, "rb") as f:
        text = f.read()
    found = PAGE_FILES.findall(text)
    if not found:
        return None
    if len(found) > 1:
        return "index.html has more than one list of files to load"
    named = []
    for token in found[0][1].split():
        rel = token.split(b"=", 1)[0].decode("utf-8")
        if rel not in files or rel == "index.html":
            return "index.html loads %s, which is not a file of the folder to keep" % rel
        with open(os.path.join(folder, rel), "rb") as f:
            named.append("%s=%s" % (rel, hashlib.sha256(f.read()).hexdigest()))
        loaded.append(rel)
    stamped = PAGE_FILES.sub(lambda m: m.group(1) + " ".join(named).encode() + m.group(3), text)
    # the scripts the page names in its own tags are asked for by hash too,
    # or a tag's plain name could still bring another release's script
    hashes = dict(n.split("=", 1) for n in named)
    stamped = SCRIPT_TAG.sub(
        lambda m: m.group(1) + (m.group(2) + b"?sha256=" + hashes[m.group(2).decode()].encode()
                                if m.group(2).decode() in hashes else m.group(2) + m.group(3)) + m.group(4),
        stamped)
    if stamped != text:
        with open(page + ".new", "wb") as f:
            f.write(stamped)
        os.replace(page + ".new", page)
    return None


def main(argv):
    if len(argv) < 4:
        sys.stderr.write("usage: ports/web/worker.py TEMPLATE FOLDER --all | FILE...\n")
        return 2
    template_path, folder = argv[1], argv[2]
    with open(template_path, "rb") as f:
        template = f.read()
    if argv[3:] == ["--all"]:
        files = []
        for top, dirs, names in os.walk(folder):
            for name in names:
                rel = os.path.relpath(os.path.join(top, name), folder).replace(os.sep, "/")
                copy_of = os.path.splitext(os.path.join(top, name))[0]
                precompressed = name.endswith((".gz", ".br")) and os.path.isfile(copy_of)
                if rel != "sw.js" and not precompressed:
                    files.append(rel)
    else:
        files = list(argv[3:])
    files = sorted(set(files))
    for rel in files:
        if rel.startswith("/") or ".." in rel.split("/") or rel == "sw.js":
            sys.stderr.write("ports/web/worker.py: %s is not a file of the folder to keep\n" % rel)
            return 2

    loaded = []
    if "index.html" in files:
        try:
            problem = stamp_page(folder, files, loaded)
        except OSError as e:
            problem = str(e)
        if problem:
            sys.stderr.write("ports/web/worker.py: %s\n" % problem)
            return 1

    whole = hashlib.sha256()
    whole.update(hashlib.sha256(template).hexdigest().encode() + b"  sw.js\n")
    listed = []
    for rel in files:
        try:
            with open(os.path.join(folder, rel), "rb") as f:
                digest = hashlib.sha256(f.read())
        except OSError as e:
            sys.stderr.write("ports/web/worker.py: %s\n" % e)
            return 1
        whole.update(digest.hexdigest().encode() + b"  " + rel.encode() + b"\n")
        entry = [rel, "sha256-" + base64.b64encode(digest.digest()).decode()]
        if rel in loaded:
            entry.append("named")
        listed.append(entry)

    text = template.decode("utf-8")
    for key in ("@QC_CACHE@", "@QC_FILES@"):
        if text.count(key) != 1:
            sys.stderr.write("ports/web/worker.py: %s has no single %s\n" % (template_path, key))
            return 2
    files_js = "[\n" + ",\n".join("    " + json.dumps(entry) for entry in listed) + "\n]"
    text = text.replace("@QC_CACHE@", "quarryclash-" + whole.hexdigest()[:16])
    text = text.replace("@QC_FILES@", files_js)
    out = os.path.join(folder, "sw.js")
    with open(out + ".new", "wb") as f:
        f.write(text.encode("utf-8"))
    os.replace(out + ".new", out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
