#!/usr/bin/env bash
# Installs what is missing, builds, and runs every C++ and Python test, then the
# C++ tests a second time under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

py=$(command -v "${PYTHON:-python3}")
jobs=${JOBS:-$(nproc)}
gen=()
command -v ninja >/dev/null 2>&1 && gen=(-G Ninja)

# Optimised without debug information, which doubled the compile time (the
# sanitizer run below keeps it); -O2 because GCC 12 reports false array-bounds
# warnings in std::string at -O3, and warnings are errors here.
cmake -S . -B build/test "${gen[@]}" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DOLVANE_WERROR=ON \
  -DOLVANE_BUILD_TESTS=ON -DOLVANE_BUILD_PYTHON=ON -DPython_EXECUTABLE="$py"
cmake --build build/test -j "$jobs"
ctest --test-dir build/test --output-on-failure -j "$jobs"
PYTHONPATH="$PWD/build/test/python" "$py" -m pytest -q -p no:cacheprovider tests/python
# The venues' loopback runs: the loopback build of the module (real transports,
# test CA) against venues served on 127.0.0.1.
PYTHONPATH="$PWD/build/test/python-loopback:$PWD/tests/python_loopback" \
  "$py" -m pytest -q -p no:cacheprovider tests/python_loopback

# The sanitizer build only checks the code, so its core library is compiled
# as one unit per folder, which takes half the time of a source at a time.
# Its debug information is line tables only (-g1): the reports still name each
# frame's function, file and line, and full debug information was about a
# twentieth of its compile time.
cmake -S . -B build/sanitize "${gen[@]}" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DOLVANE_WERROR=ON \
  -DOLVANE_BUILD_TESTS=ON -DOLVANE_BUILD_PYTHON=OFF -DOLVANE_SANITIZE=ON -DOLVANE_UNITY=ON -DPython_EXECUTABLE="$py"
cmake --build build/sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/sanitize --output-on-failure -j "$jobs"
