#!/usr/bin/env bash
# Installs what the build and the tests need, and only what is missing.
set -euo pipefail

debs=(build-essential pkg-config libcurl4-openssl-dev libboost1.81-dev libssl-dev
      zlib1g-dev nlohmann-json3-dev libgtest-dev ca-certificates openssl)
missing=()
for p in "${debs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo_cmd apt-get update -qq
  $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

py=${PYTHON:-python3}
pymods=(pytest hypothesis scikit_build_core cmake ninja)
pips=(pytest hypothesis scikit-build-core "cmake>=3.26" ninja)
need=()
for i in "${!pymods[@]}"; do
  "$py" -c "import ${pymods[$i]}" 2>/dev/null || need+=("${pips[$i]}")
done
if [ ${#need[@]} -gt 0 ]; then
  "$py" -m pip install -q "${need[@]}"
fi

# The build needs CMake 3.26 or newer on PATH (for the abi3 module); Debian's is older.
if ! "$py" - <<'PYEOF' 2>/dev/null
import shutil, subprocess, sys
exe = shutil.which("cmake")
out = subprocess.run([exe, "--version"], capture_output=True, text=True).stdout.split()
major, minor = (int(x) for x in out[2].split(".")[:2])
sys.exit(0 if (major, minor) >= (3, 26) else 1)
PYEOF
then
  "$py" -m pip install -q "cmake>=3.26" ninja
fi
