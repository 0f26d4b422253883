"""The registry's venue table, the one list of venues, for the tests of the
built module, which does not export it: the venue_table tool of the same build
prints it (tests/cpp/tools/venue_table.cpp). The tool is found beside the
module in the build tree (<build>/python and <build>/tests/cpp) or named by
OLVANE_VENUE_TABLE; without it these tests cannot know the venues, and fail.

One dict a venue, in the order the Python API lists them: "name" (as connect
takes it), "reports" (its client's name()), "display", "routed" and "ws_place"
(market kinds: "Spot", "UsdMFutures"), "serves_services", "has_testnet",
"built" and "hosts"."""
import json
import os
import re
import subprocess
from pathlib import Path

import _olvane_exchange as ox

# The market argument of connect for each market kind of the table.
MARKETS = {"Spot": "spot", "UsdMFutures": "usdm_futures"}
NUMBERS = {"six": 6, "seven": 7, "eight": 8, "nine": 9, "ten": 10, "eleven": 11, "twelve": 12}


def _tool():
    named = os.environ.get("OLVANE_VENUE_TABLE")
    if named:
        if not Path(named).is_file():
            raise RuntimeError(f"OLVANE_VENUE_TABLE names no file: {named}")
        return Path(named)
    tools = Path(ox.__file__).resolve().parent.parent / "tests" / "cpp"
    for name in ("venue_table", "venue_table.exe"):
        if (tools / name).is_file():
            return tools / name
    raise RuntimeError(f"no venue_table tool beside the module in {tools}: build the tests with the module "
                       "(-DOLVANE_BUILD_TESTS=ON) or name the tool in OLVANE_VENUE_TABLE")


def _read():
    done = subprocess.run([str(_tool())], capture_output=True, text=True, timeout=60)
    if done.returncode != 0:
        raise RuntimeError(f"venue_table failed: {done.stderr.strip()}")
    return json.loads(done.stdout)


TABLE = _read()


def words(text):
    """The names of a list as a docstring writes it: "a, b and c", "a/b/c", "a or b"."""
    return [w for w in re.split(r",\s*|\s+(?:and|or)\s+|/", " ".join(text.split())) if w]


def short(display):
    # The docstrings write Gate.io as Gate.
    return display.split(".")[0]
