#!/usr/bin/env bash
# Builds the release tree when needed and runs the test debugger host
# against the ARM64 service library.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "$(nproc)" >/dev/null
exec build/release/peers/debugger/cpuhost "${@:-backtrace}"
