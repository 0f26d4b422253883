#!/usr/bin/env bash
# Builds every fuzz/fuzz_*.cpp as a libFuzzer target under ASan and UBSan
# (clang from Debian, installed when missing) and runs each for a while.
# Run by hand, not in CI:
#   bash scripts/fuzz.sh            # every target, 300 s each
#   bash scripts/fuzz.sh 60 text    # targets whose name holds "text", 60 s each
#   FUZZ_KEEP_GOING=dir bash scripts/fuzz.sh 60 rest
#                                   # REST targets report each broken rule once
#                                   # and keep its smallest input in dir
# FUZZ_JOBS (default 4) compiles that many files at a time.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

seconds=${1:-300}
filter=${2:-}
clang=clang++-14
if ! command -v "$clang" >/dev/null 2>&1; then
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo_cmd apt-get update -qq
  $sudo_cmd apt-get install -y -qq --no-install-recommends clang-14 libclang-rt-14-dev
fi

out=build/fuzz
jobs=${FUZZ_JOBS:-4}
mkdir -p "$out/obj" "$out/corpus"
flags=(-std=c++20 -O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined
       -fno-sanitize-recover=undefined -Isrc -Itests/cpp)

# Compiles the "-c source -o object" quadruples in the file $1, $jobs at a time.
compile_all() { xargs -0 -r -n 4 -P "$jobs" -a "$1" "$clang" "${flags[@]}"; }
# Whether object $2 of source $1 is older than the source or a header in folders $3...
stale() {
  local src=$1 obj=$2
  shift 2
  [ ! -f "$obj" ] || [ "$src" -nt "$obj" ] || [ -n "$(find "$@" -name '*.hpp' -newer "$obj" -print -quit)" ]
}

# The core once, instrumented (with the request read-back of the test
# support, which the REST targets use); each target links it.
objects=()
for src in $(find src/core -name '*.cpp' | sort) tests/cpp/support/venue_test.cpp; do
  obj="$out/obj/$(echo "$src" | tr '/' '_').o"
  objects+=("$obj")
  if stale "$src" "$obj" src/core tests/cpp/support; then printf '%s\0' -c "$src" -o "$obj"; fi
done >"$out/stale"
compile_all "$out/stale"

targets=()
for target in fuzz/fuzz_*.cpp; do
  name=$(basename "$target" .cpp)
  case "$name" in *"$filter"*) ;; *) continue ;; esac
  targets+=("$name")
  if stale "$target" "$out/obj/$name.o" src/core tests/cpp/support fuzz; then printf '%s\0' -c "$target" -o "$out/obj/$name.o"; fi
done >"$out/stale"
compile_all "$out/stale"

for name in "${targets[@]}"; do
  "$clang" "${flags[@]}" -fsanitize=fuzzer "$out/obj/$name.o" "${objects[@]}" -lcrypto -lpthread -o "$out/$name"
  mkdir -p "$out/corpus/$name"
  [ -d "fuzz/seeds/$name" ] && cp -n fuzz/seeds/"$name"/* "$out/corpus/$name/" 2>/dev/null || true
  # A REST input holds several replies; its dictionary has what breaks them.
  max_len=4096
  options=()
  case "$name" in *_rest) max_len=16384 options=(-dict=fuzz/rest.dict) ;; esac
  echo "== $name: $seconds s"
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$out/$name" "$out/corpus/$name" -max_total_time="$seconds" -print_final_stats=1 -max_len="$max_len" \
      -artifact_prefix="$out/$name-" "${options[@]}" 2>&1 |
    grep -E "stat::number_of_executed_units|stat::peak_rss|DONE|ERROR|contract broken|SUMMARY" || true
done
