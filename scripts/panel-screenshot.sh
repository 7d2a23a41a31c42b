#!/usr/bin/env bash
# Remakes docs/slotpanel.png: the panel's window test runs the real slotpanel
# under Xvfb and screenshots its window with ImageMagick's import.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build/normal >/dev/null
cmake --build build/normal -j "$(nproc)" --target panel_window_test
ctest --test-dir build/normal -R '^panel\.window$' --output-on-failure
mkdir -p docs
cp build/normal/slotpanel.png docs/slotpanel.png
echo "docs/slotpanel.png"
