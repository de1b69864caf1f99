#!/usr/bin/env bash
# Refreshes the README's pictures docs/screens/*.png: plays the whole game
# end-to-end (which keeps every screen in BUILD/screens/) and scales each
# picture up 2x with nearest-neighbour, so the pixels stay sharp.
# Usage: bash tools/update-screens.sh [BUILD-FOLDER]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

bash tools/deps.sh host e2e
cmake -S . -B "$build" -DQC_TESTS=ON -DQC_WERROR=ON
cmake --build "$build" -j"$(nproc)" --target quarryclash e2e_screen e2e_wm_close e2e_frame_step \
    e2e_refuse_video_mode
rm -rf "$build/screens"
ctest --test-dir "$build" --output-on-failure -R '^e2e_whole_game$'

mkdir -p docs/screens
for name in menu info credits pad1 pad2 battle victory; do
    [ -f "$build/screens/$name.png" ] || { echo "update-screens.sh: no $build/screens/$name.png" >&2; exit 1; }
    convert "$build/screens/$name.png" -filter point -resize 200% -strip "docs/screens/$name.png"
    echo "docs/screens/$name.png"
done
