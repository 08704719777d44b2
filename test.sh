#!/usr/bin/env bash
# Sets up a fresh machine, builds everything and runs every test.
#   ./test.sh              plain build in build/
#   ./test.sh --sanitize   AddressSanitizer + UndefinedBehaviorSanitizer build in build-asan/
set -euo pipefail
cd "$(dirname "$0")"

sanitize=OFF
bench=ON
build_dir=build
# No debug info in the plain build: it more than doubles the compile time.
# -O2 rather than Release's -O3, whose std::string inlining gives false
# -Wrestrict warnings with GCC 12.
flags=(-DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG")
if [[ "${1:-}" == "--sanitize" ]]; then
  sanitize=ON
  bench=OFF   # benchmarks are built and checked by the plain build
  build_dir=build-asan
  # Line tables are enough for the sanitizers' reports.
  flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1")
fi

tools/install-deps.sh

jobs=$(nproc)
cmake -S . -B "$build_dir" -G Ninja -DQLV_WERROR=ON -DQLV_SANITIZE="$sanitize" -DQLV_BUILD_BENCH="$bench" "${flags[@]}"
cmake --build "$build_dir" -j "$jobs"
ctest --test-dir "$build_dir" --output-on-failure -j "$jobs"
