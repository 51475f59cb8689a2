#!/usr/bin/env bash
# Installs what is missing, builds the program and starts the demo: the program with two simulated ESCs attached.
# For real hardware start build/src/orvanto-kelmo instead.
set -euo pipefail
cd "$(dirname "$0")"

./tools/install-deps.sh

build=build
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELMO_BUILD_TESTS=OFF
cmake --build "$build" --parallel "$(nproc)"

demo="$build/demo/orvanto-kelmo-demo"
if [ ! -x "$demo" ]; then
  echo "The build did not produce $demo." >&2
  exit 1
fi
exec "$demo" "$@"
