"""No tracked file is a merge leftover or an editor backup (`*.orig`, `*.rej`,
`*~`, `*.swp`, `.#*`, `#*#`): a reader who greps for a piece of code must not
find a second copy of it that no longer builds. The files are read from
`git ls-files`, so an untracked backup in a working tree is left alone; a
source tree that is not a git checkout has nothing to read and passes.

Run by ctest; `python3 tests/leftovers/test_leftovers.py` lists what it finds.
"""
import fnmatch
import posixpath
import shutil
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]

# Matched against a path's last component, as .gitignore matches them.
LEFTOVER_NAMES = ("*.orig", "*.rej", "*~", "*.swp", ".#*", "#*#")


def tracked_files(root):
    """The paths git tracks under `root`, or [] when `root` is not the top of a checkout."""
    git = shutil.which("git")
    if not git:
        return []
    top = subprocess.run([git, "-C", str(root), "rev-parse", "--show-toplevel"], capture_output=True, text=True)
    if top.returncode != 0 or Path(top.stdout.strip()).resolve() != root.resolve():
        return []
    listed = subprocess.run([git, "-C", str(root), "ls-files", "-z"], capture_output=True, check=True)
    return [name for name in listed.stdout.decode("utf-8", "surrogateescape").split("\0") if name]


def leftovers(paths):
    return sorted(p for p in paths
                  if any(fnmatch.fnmatchcase(posixpath.basename(p), pattern) for pattern in LEFTOVER_NAMES))


def test_no_tracked_leftovers():
    found = leftovers(tracked_files(ROOT))
    assert not found, "tracked merge leftovers or editor backups (git rm them):\n" + "\n".join(found)


def test_a_tracked_leftover_is_found_and_a_plain_folder_has_none(tmp_path):
    assert tracked_files(tmp_path) == []
    if not shutil.which("git"):
        return
    subprocess.run(["git", "init", "-q", str(tmp_path)], check=True)
    for name in ("x.cpp", "x.cpp.orig", "untracked.rej"):
        (tmp_path / name).write_text("")
    subprocess.run(["git", "-C", str(tmp_path), "add", "--", "x.cpp", "x.cpp.orig"], check=True)
    assert leftovers(tracked_files(tmp_path)) == ["x.cpp.orig"]


def test_the_names_caught_and_those_let_through():
    caught = ["src/core/exchanges/okx/user_stream.cpp.orig", "a/b.rej", "README.md~", "src/.x.cpp.swp",
              "src/.#x.cpp", "src/#x.cpp#"]
    kept = ["src/core/orig.cpp", "docs/origin.md", "a/rej/b.cpp", "src/x.swp.cpp", "tests/#x.cpp", "a#b#/c.cpp"]
    assert leftovers(caught + kept) == sorted(caught)


if __name__ == "__main__":
    found = leftovers(tracked_files(ROOT))
    print("\n".join(found) if found else "no tracked leftovers")
    sys.exit(1 if found else 0)
