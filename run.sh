#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it with a simulated ESC attached.
set -euo pipefail
cd "$(dirname "$0")"

./tools/install-deps.sh

build=build
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELMO_BUILD_TESTS=OFF
cmake --build "$build" --parallel "$(nproc)"

demo="$build/sim/orvanto-kelmo-demo"
if [ ! -x "$demo" ]; then
  echo "Built the libraries; the program itself is not part of this build yet."
  exit 0
fi
exec "$demo" "$@"
