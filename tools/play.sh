#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds the desktop game and starts it.
# The relay for online play is built beside it (build/relay/quarryclash-relay).
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/deps.sh host

cmake -S . -B build -DQC_TESTS=OFF
cmake --build build -j"$(nproc)" --target quarryclash quarryclash-relay
# the game opens gfx/Vera.ttf relative to its working directory
cd build
exec ./quarryclash
