#!/usr/bin/env bash
# Installs what is missing, builds the test build (AddressSanitizer and UBSan on) and runs every test.
set -euo pipefail
cd "$(dirname "$0")"

./tools/install-deps.sh

build=build-test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKELMO_SANITIZE=ON -DKELMO_BUILD_TESTS=ON
cmake --build "$build" --parallel "$(nproc)"
cd "$build"
ctest --output-on-failure --parallel "$(nproc)" "$@"
