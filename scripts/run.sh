#!/usr/bin/env bash
# Installs what is missing, installs the package, and runs the main job: a paper
# trading session and a replay of the recorded trade tape in examples/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
py=$(command -v "${PYTHON:-python3}")
"$py" -m pip install -q .
"$py" examples/paper_session.py
"$py" examples/replay_session.py examples/data/btcusdt_trades.csv
