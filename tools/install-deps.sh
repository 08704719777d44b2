#!/usr/bin/env bash
# Installs the Debian packages that building, testing and converting need,
# only those that are missing (a fresh machine gets them all). Used by
# ./test.sh and ./convert.sh.
set -euo pipefail

# clang with its sanitizer and libFuzzer runtimes builds the fuzz targets
# (fuzz/run.sh).
packages=(cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev libboost-dev
          libdeflate-dev python3-can tshark zip time clang libclang-rt-14-dev)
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
