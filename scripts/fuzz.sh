#!/usr/bin/env bash
# Builds every fuzz/fuzz_*.cpp as a libFuzzer target under ASan and UBSan
# (clang from Debian, installed when missing) and runs each for a while.
# Run by hand, not in CI:
#   bash scripts/fuzz.sh            # every target, 300 s each
#   bash scripts/fuzz.sh 60 text    # targets whose name holds "text", 60 s each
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
mkdir -p "$out/obj" "$out/corpus"
flags=(-std=c++20 -O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined
       -fno-sanitize-recover=undefined -Isrc -Itests/cpp)

# The core once, instrumented; each target links it.
objects=()
for src in $(find src/core -name '*.cpp' | sort); do
  obj="$out/obj/$(echo "$src" | tr '/' '_').o"
  if [ ! -f "$obj" ] || [ "$src" -nt "$obj" ] || [ -n "$(find src/core -name '*.hpp' -newer "$obj" -print -quit)" ]; then
    "$clang" "${flags[@]}" -c "$src" -o "$obj"
  fi
  objects+=("$obj")
done

for target in fuzz/fuzz_*.cpp; do
  name=$(basename "$target" .cpp)
  case "$name" in *"$filter"*) ;; *) continue ;; esac
  "$clang" "${flags[@]}" -fsanitize=fuzzer "$target" "${objects[@]}" -lcrypto -lpthread -o "$out/$name"
  mkdir -p "$out/corpus/$name"
  [ -d "fuzz/seeds/$name" ] && cp -n fuzz/seeds/"$name"/* "$out/corpus/$name/" 2>/dev/null || true
  echo "== $name: $seconds s"
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$out/$name" "$out/corpus/$name" -max_total_time="$seconds" -print_final_stats=1 -max_len=4096 \
      -artifact_prefix="$out/$name-" 2>&1 | grep -E "stat::number_of_executed_units|stat::peak_rss|ERROR|contract broken|SUMMARY" || true
done
