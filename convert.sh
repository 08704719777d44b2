#!/usr/bin/env bash
# Converts a recording into a BLF file with the VarnelConverter program.
#
#   ./convert.sh IN OUT   IN: the recording, a ".dli" path or "archive.zip?folder/name.dli"
#                         OUT: the output name without ".blf" (OUT.blf is written)
#   ./convert.sh          converts a sample recording (several buses, a few parts, packed)
#                         and prints a summary of the BLF file read back
#
# Installs missing packages and builds the program when needed (in build/, as
# ./test.sh does; $QLV_BUILD_DIR names another build folder). The program takes its two names from the registry: here a
# registry file of its own in a temporary folder, named by $QLV_REGISTRY.
# Exit code: the program's (0 converted, 255 failed).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${QLV_BUILD_DIR:-$here/build}

"$here/tools/install-deps.sh"

log=$(mktemp)
if [[ ! -f "$build/build.ninja" ]]; then
  echo "Configuring $build ..."
  cmake -S "$here" -B "$build" -G Ninja -DQLV_WERROR=ON -DCMAKE_BUILD_TYPE=Release \
    "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" >"$log" 2>&1 || { cat "$log"; exit 1; }
fi
cmake --build "$build" -j "$(nproc)" --target VarnelConverter qlv_recgen_cli qlv_blfsummary >"$log" 2>&1 ||
  { cat "$log"; exit 1; }
rm -f "$log"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Runs the program on $1 (input) and $2 (output); answers its exit code.
convert() {
  # Registry export format: '\' and '"' are escaped in values.
  local in=${1//\\/\\\\} out=${2//\\/\\\\}
  in=${in//\"/\\\"}
  out=${out//\"/\\\"}
  printf 'Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Kestrova\\7.0\\VarnelConverter]\n"qlvInFile"="%s"\n"qlvOutFile"="%s"\n' \
    "$in" "$out" >"$tmp/registry.reg"
  local rc=0
  QLV_REGISTRY="$tmp/registry.reg" "$build/bin/VarnelConverter" </dev/null || rc=$?
  return $rc
}

if (($# == 2)); then
  rc=0
  convert "$1" "$2" || rc=$?
  exit $rc
elif (($# != 0)); then
  sed -n '2,7p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
fi

sample="$build/sample"
rm -rf "$sample"
mkdir -p "$sample"
"$build/bin/qlv_recgen" "$here/converter/app/sample/sample-recording.txt" "$sample" >/dev/null
rc=0
convert "$sample/sample.zip?data/sample.dli" "$sample/sample" || rc=$?
if ((rc == 0)); then
  echo
  echo "BLF file: $sample/sample.blf"
  "$build/bin/qlv_blfsummary" "$sample/sample.blf"
fi
exit $rc
