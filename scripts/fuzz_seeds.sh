#!/usr/bin/env bash
# Makes fuzz/seeds/fuzz_<venue>_rest/ again from the replies the venue's client
# tests script: builds the exchange tests with the recording hook of
# tests/cpp/support/scripted_http.hpp (in build/fuzz-seeds), runs them, and
# keeps, in the REST targets' input format, each test's run of replies and
# each reply alone. Run by hand after the venue tests change:
#   bash scripts/fuzz_seeds.sh
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

out=build/fuzz-seeds
cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOLVANE_BUILD_TESTS=ON -DOLVANE_BUILD_PYTHON=OFF \
  -DCMAKE_CXX_FLAGS=-DOLVANE_RECORD_REPLIES >/dev/null
cmake --build "$out" -j "${FUZZ_JOBS:-4}" --target olvane_exchange_tests venue_table
rm -rf "$out/served"
mkdir -p "$out/served"
# A failing test still served its replies.
(cd "$out/served" && ../tests/cpp/olvane_exchange_tests --gtest_brief=1 >/dev/null 2>&1) || true

# The venues, from the registry: a venue's fuzz target, seed folder and test
# files go by the name its client reports ("gate", where connect takes "gateio").
"$out/tests/cpp/venue_table" >"$out/venues.json"

python3 - "$out/served" "$out/venues.json" <<'EOF'
import hashlib, json, os, shutil, sys

served = sys.argv[1]
venues = list(dict.fromkeys(v["reports"] for v in json.load(open(sys.argv[2]))))
limit = 16384  # the targets' -max_len
sep = b"\x1e"
# A proxy's error page, a venue error and a broken success body that quote
# the request back.
echoes = [b"502 <html><body>Bad gateway: {{ECHO}}</body></html>",
          b'400 {"code":"400","msg":"{{ECHO}}","message":"{{ECHO}}"}',
          b'200 "{{ECHO}}']
runs = {v: set() for v in venues}
for name in os.listdir(served):
    # <test file>.<suite>.<test>.<n>; the test file names its venue.
    venue = name.split("_")[0]
    if venue not in runs:
        continue
    data = open(os.path.join(served, name), "rb").read()
    runs[venue].add(data)
    runs[venue].update(data.split(sep))
for venue, seeds in runs.items():
    folder = f"fuzz/seeds/fuzz_{venue}_rest"
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for seed in list(seeds) + echoes:
        if 0 < len(seed) <= limit:
            with open(os.path.join(folder, hashlib.sha1(seed).hexdigest()[:16]), "wb") as f:
                f.write(seed)
    print(f"{folder}: {len(os.listdir(folder))} seeds")
EOF
