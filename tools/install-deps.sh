#!/usr/bin/env bash
# Installs the Debian packages that building, testing and converting need,
# only those that are missing (a fresh machine gets them all). Used by
# ./test.sh.
#
#   tools/install-deps.sh           everything: building, tests, benchmarks, fuzzing
#   tools/install-deps.sh --build   only what building the program needs (./convert.sh)
set -euo pipefail

# Building VarnelConverter, libbinlog.so and the tools.
build_packages=(cmake ninja-build g++ zlib1g-dev libboost-dev libdeflate-dev)
# The tests (GoogleTest, the foreign BLF readers python-can and tshark,
# Info-ZIP's zip, /usr/bin/time for peak memory), the benchmarks, and clang
# with its sanitizer and libFuzzer runtimes for the fuzz targets
# (fuzz/run.sh).
test_packages=(libgtest-dev libgmock-dev libbenchmark-dev python3-can tshark zip time clang libclang-rt-14-dev)

case "${1:-}" in
  --build) packages=("${build_packages[@]}") ;;
  "") packages=("${build_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: tools/install-deps.sh [--build]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi
