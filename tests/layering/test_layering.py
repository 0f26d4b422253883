"""The layering of src/: every #include read against the "may include" column
of the Layout table in DEVELOPERS.md, which is where the rule is written and
the only place it is kept. A row's words name layers (the rows' own folders:
"core", "kit", "venues", ...), "everything above", headers from outside the
project ("standard library", "OpenSSL libcrypto", "curl", ...) and clauses
such as "no network or Python headers", binding every file beneath the row.

Naming a layer grants what that layer may include as well, since its headers
bring those in anyway: so the transports, which name "core", may use the
standard library. A file may include its own layer, but for a row with a
placeholder (`<venue>`) only its own folder: one venue never includes another.

Run by ctest; `python3 tests/layering/test_layering.py` lists what breaks the
rule in the working tree.
"""
import posixpath
import re
import sys
from dataclasses import dataclass, field
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]

# The table's words for headers from outside the project, as kinds of header.
KIND_WORDS = {
    "standard library": {"std"},
    "OpenSSL libcrypto": {"libcrypto"},
    "OpenSSL": {"libcrypto", "libssl"},
    "nlohmann-json": {"json"},
    "curl": {"curl"},
    "Boost": {"boost"},
    "zlib": {"zlib"},
    "Python.h": {"python"},
}
# The words of a "no ... headers" clause.
BANNED_WORDS = {"network": {"curl", "boost", "libssl"}, "Python": {"python"}}

C_STANDARD = {"assert.h", "ctype.h", "errno.h", "float.h", "inttypes.h", "limits.h", "math.h", "stdarg.h",
              "stddef.h", "stdint.h", "stdio.h", "stdlib.h", "string.h", "time.h"}
SOURCE_SUFFIXES = {".h", ".hpp", ".c", ".cc", ".cpp", ".inc", ".ipp"}
INCLUDE = re.compile(r"^\s*#\s*include\b(.*)")
INCLUDE_NAME = re.compile(r'\s*(?:<([^<>"]+)>|"([^<>"]+)")')


class TableError(Exception):
    """The Layout table says something the checker cannot read."""


def outside_kind(name):
    """The kind of a header from outside the project, or None when the table has no word for it."""
    first, _, rest = name.partition("/")
    if name == "Python.h":
        return "python"
    if first == "openssl" and rest:
        # The TLS library is a network one; the rest of OpenSSL is libcrypto.
        return "libssl" if rest.startswith(("ssl", "tls", "dtls", "srtp")) else "libcrypto"
    if first == "nlohmann" and rest:
        return "json"
    if first == "curl" and rest:
        return "curl"
    if first == "boost" and rest:
        return "boost"
    if name in ("zlib.h", "zconf.h"):
        return "zlib"
    if "/" not in name and ("." not in name or name in C_STANDARD):
        return "std"
    return None


@dataclass
class Row:
    path: str  # as the table writes it: "src/core/exchanges/<venue>/"
    layer: str  # "venue"
    pattern: re.Pattern  # a repository path of the row; its group, where it has one, the placeholder's folder
    literal: int  # characters written out: of two rows that both match, the longer is the file's
    words: list  # the layers the row names, as written ("venues")
    kinds: set = field(default_factory=set)
    banned: set = field(default_factory=set)
    layers: set = field(default_factory=set)  # resolved, with what each grants


def cells(line):
    return [c.strip() for c in line.strip().strip("|").split("|")]


def read_table(developers_text):
    """The rows of the Layout table that place folders under src/, in table order."""
    section = re.search(r"^## Layout\n(.*?)(?=^## |\Z)", developers_text, re.S | re.M)
    if not section:
        raise TableError("no '## Layout' section")
    lines = [line for line in section.group(1).splitlines() if line.startswith("|")]
    if not lines:
        raise TableError("no table in the Layout section")
    header = cells(lines[0])
    try:
        path_col, rule_col = header.index("path"), header.index("may include")
    except ValueError:
        raise TableError(f"the Layout table has no 'path' or 'may include' column: {header}") from None
    rows = []
    for line in lines[1:]:
        c = cells(line)
        if set(line) <= set("|-: "):
            continue
        path = c[path_col].strip("`")
        if not path.startswith("src/"):
            continue
        rows.append(read_row(path, c[rule_col], rows))
    resolve(rows)
    return rows


def read_row(path, rule, above):
    last = path.rstrip("/").split("/")[-1]
    layer = re.sub(r"[<>]|\.\*$", "", last)
    regex = "".join("([^/]+)" if part.startswith("<") else "[^/]*" if part == "*" else re.escape(part)
                    for part in re.split(r"(<[^>]+>|\*)", path))
    if path.endswith("/"):
        regex += ".+"
    literal = len(re.sub(r"<[^>]+>|\*", "", path))
    row = Row(path, layer, re.compile(regex), literal, [])
    for item in re.split(r"[;,]", rule.replace("**", "")):
        item = item.strip()
        if not item:
            continue
        if item.startswith("no "):
            for word in item[3:].removesuffix(" headers").split(" or "):
                if word not in BANNED_WORDS:
                    raise TableError(f"{path}: the checker does not know the headers '{word}' in '{item}'")
                row.banned |= BANNED_WORDS[word]
        elif item == "everything above":
            row.words += [r.layer for r in above]
        elif item in KIND_WORDS:
            row.kinds |= KIND_WORDS[item]
        else:
            row.words.append(item.removesuffix(" only"))
    return row


def resolve(rows):
    """Each row's layers from its words, with what those layers grant in turn."""
    by_layer = {r.layer: r for r in rows}
    for row in rows:
        for word in row.words:
            name = word if word in by_layer else word.removesuffix("s")
            if name not in by_layer:
                raise TableError(f"{row.path}: '{word}' names no layer and no header the checker knows")
            row.layers.add(name)
    changed = True
    while changed:
        changed = False
        for row in rows:
            for name in list(row.layers):
                granted = by_layer[name]
                if not (granted.layers <= row.layers and granted.kinds <= row.kinds):
                    row.layers |= granted.layers
                    row.kinds |= granted.kinds
                    changed = True


def place(rows, path):
    """(row, folder) of a repository path: the most specific row that matches, and
    the folder its placeholder stands for (None without one); (None, None) when no row does."""
    best, folder = None, None
    for row in rows:
        m = row.pattern.fullmatch(path)
        if m and (best is None or row.literal > best.literal):
            best, folder = row, (m.group(1) if m.groups() else None)
    return best, folder


def project_path(root, including, name, quoted):
    """The repository path an include names inside src/, or None for a header from outside."""
    if quoted:
        beside = posixpath.normpath(posixpath.join(posixpath.dirname(including), name))
        if (root / beside).is_file():
            return beside
    under_src = posixpath.normpath(posixpath.join("src", name))
    if (root / under_src).is_file():
        return under_src
    # A quoted name of a project folder stays the project's even when the
    # header is made by the build.
    if quoted and name.split("/")[0] in {p.name for p in (root / "src").iterdir() if p.is_dir()}:
        return under_src
    return None


def check_tree(root, developers_text):
    """(violations, includes read) of the tree at `root` against the table."""
    rows = read_table(developers_text)
    violations, count = [], 0
    for file in sorted((root / "src").rglob("*")):
        if not file.is_file() or file.suffix not in SOURCE_SUFFIXES:
            continue
        path = file.relative_to(root).as_posix()
        row, folder = place(rows, path)
        if row is None:
            violations.append(f"{path}: no row of the Layout table places this file")
            continue
        banned = set().union(*(r.banned for r in rows if r.pattern.fullmatch(path)))
        for number, line in enumerate(file.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            count += 1
            where = f"{path}:{number}"
            named = INCLUDE_NAME.match(m.group(1))
            if not named:
                violations.append(f"{where}: an include the checker cannot read: {line.strip()}")
                continue
            name, quoted = named.group(1) or named.group(2), named.group(2) is not None
            shown = f'"{name}"' if quoted else f"<{name}>"
            target = project_path(root, path, name, quoted)
            if target is None:
                kind = outside_kind(name)
                if kind is None:
                    violations.append(f"{where}: {shown} is a header no word of the Layout table names")
                elif kind in banned:
                    violations.append(f"{where}: {shown} ({kind}) is banned beneath {row.path}")
                elif kind not in row.kinds:
                    violations.append(f"{where}: {row.layer} may not include {shown} ({kind})")
                continue
            target_row, target_folder = place(rows, target)
            if target_row is None:
                violations.append(f"{where}: {shown} is a file no row of the Layout table places")
            elif target_row is row and target_folder == folder:
                continue  # its own layer (and its own folder)
            elif target_row.layer not in row.layers:
                other = f" of {target_folder}" if target_folder else ""
                violations.append(f"{where}: {row.layer}{f' {folder}' if folder else ''} may not include "
                                  f"{shown}, a header of the {target_row.layer}{other}")
    return violations, count


def developers_text():
    return (ROOT / "DEVELOPERS.md").read_text(encoding="utf-8")


def test_the_source_tree_keeps_the_layout_table():
    violations, count = check_tree(ROOT, developers_text())
    assert violations == []
    assert count > 1000, "the scan read too few includes to have seen the tree"


def write(root, path, text=""):
    file = root / path
    file.parent.mkdir(parents=True, exist_ok=True)
    file.write_text(text, encoding="utf-8")


# A small tree: one header in each layer, and the includes of one file added
# by each case.
FAKE_TREE = ["src/core/decimal.hpp", "src/core/exchanges/kit/scanner.hpp", "src/core/exchanges/binance/venue.hpp",
             "src/core/exchanges/okx/venue.hpp", "src/core/exchanges/registry.hpp", "src/net/http_client.hpp",
             "src/binding/runtime.hpp"]


@pytest.mark.parametrize("path, include, broken", [
    # A venue: core, the kit and its own folder; never another venue, however the path is written.
    ("src/core/exchanges/binance/client.cpp", '"core/exchanges/binance/venue.hpp"', None),
    ("src/core/exchanges/binance/client.cpp", '"venue.hpp"', None),
    ("src/core/exchanges/binance/client.cpp", '"core/exchanges/kit/scanner.hpp"', None),
    ("src/core/exchanges/binance/client.cpp", '<nlohmann/json.hpp>', None),
    ("src/core/exchanges/binance/client.cpp", '"core/exchanges/okx/venue.hpp"', "header of the venue of okx"),
    ("src/core/exchanges/binance/client.cpp", '"../okx/venue.hpp"', "header of the venue of okx"),
    ("src/core/exchanges/binance/client.cpp", '<core/exchanges/okx/venue.hpp>', "header of the venue of okx"),
    ("src/core/exchanges/binance/client.cpp", '"core/exchanges/registry.hpp"', "header of the registry"),
    # The kit: core only.
    ("src/core/exchanges/kit/es256.cpp", '<openssl/evp.h>', None),
    ("src/core/exchanges/kit/es256.cpp", '"core/exchanges/binance/venue.hpp"', "kit may not include"),
    # Core: no network or Python header, and no project layer above it.
    ("src/core/digest.cpp", '<openssl/hmac.h>', None),
    ("src/core/digest.cpp", '<curl/curl.h>', "(curl) is banned beneath src/core/"),
    ("src/core/exchanges/kit/wsutil.cpp", '<boost/asio/io_context.hpp>', "(boost) is banned beneath src/core/"),
    ("src/core/exchanges/okx/client.cpp", '<openssl/ssl.h>', "(libssl) is banned beneath src/core/"),
    ("src/core/exchanges/okx/client.cpp", '<Python.h>', "(python) is banned beneath src/core/"),
    ("src/core/paper.cpp", '<zlib.h>', "core may not include <zlib.h>"),
    ("src/core/paper.cpp", '"net/http_client.hpp"', "header of the net"),
    ("src/core/paper.cpp", '<windows.h>', "no word of the Layout table names"),
    # The registry: every venue. The transports: core and their libraries, never the binding.
    ("src/core/exchanges/registry.cpp", '"core/exchanges/okx/venue.hpp"', None),
    ("src/net/ws_transport.cpp", '<zlib.h>', None),
    ("src/net/ws_transport.cpp", '<string>', None),
    ("src/net/ws_transport.cpp", '"binding/runtime.hpp"', "header of the binding"),
    ("src/net/ws_transport.cpp", '<Python.h>', "net may not include <Python.h>"),
    # The binding: everything above and Python.h.
    ("src/binding/module.cpp", '<Python.h>', None),
    ("src/binding/module.cpp", '"net/http_client.hpp"', None),
    ("src/binding/module.cpp", '"core/exchanges/okx/venue.hpp"', None),
    ("src/binding/module.cpp", "SOME_HEADER", "cannot read"),
])
def test_an_include_is_held_to_its_row(tmp_path, path, include, broken):
    for header in FAKE_TREE:
        write(tmp_path, header)
    write(tmp_path, path, f"// one include\n#include {include}\n")
    violations, count = check_tree(tmp_path, developers_text())
    assert count == 1
    if broken is None:
        assert violations == []
    else:
        assert len(violations) == 1 and violations[0].startswith(f"{path}:2: ") and broken in violations[0]


def test_a_file_no_row_places_is_reported(tmp_path):
    write(tmp_path, "src/tools/gen.cpp", "#include <string>\n")
    violations, _ = check_tree(tmp_path, developers_text())
    assert violations == ["src/tools/gen.cpp: no row of the Layout table places this file"]


def table(*rows):
    lines = ["# Developers", "", "## Layout", "", "| path | what | may include |", "|---|---|---|"]
    lines += [f"| `{path}` | x | {rule} |" for path, rule in rows]
    return "\n".join(lines + ["", "## Rules of the code", "", "| not | this | table |"]) + "\n"


def test_the_rule_comes_from_the_table(tmp_path):
    write(tmp_path, "src/core/a.hpp")
    write(tmp_path, "src/core/exchanges/kit/k.cpp", '#include "core/exchanges/okx/v.hpp"\n')
    write(tmp_path, "src/core/exchanges/okx/v.hpp", '#include "core/a.hpp"\n')
    strict = table(("src/core/", "standard library"), ("src/core/exchanges/kit/", "core only"),
                   ("src/core/exchanges/<venue>/", "core, kit"))
    loose = strict.replace("core only", "core, venues")
    assert len(check_tree(tmp_path, strict)[0]) == 1
    assert check_tree(tmp_path, loose)[0] == []


@pytest.mark.parametrize("rule, refused", [
    ("core, telepathy", "'telepathy' names no layer"),
    ("standard library; **no network or quantum headers**", "headers 'quantum'"),
])
def test_table_words_the_checker_does_not_know_are_refused(rule, refused):
    with pytest.raises(TableError, match=refused):
        read_table(table(("src/core/", "standard library"), ("src/net/", rule)))


if __name__ == "__main__":
    found, _ = check_tree(ROOT, developers_text())
    print("\n".join(found) or "the layering holds")
    sys.exit(1 if found else 0)
