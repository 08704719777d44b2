#!/usr/bin/env bash
# Converts a recording into a BLF file with the VarnelConverter program.
#
#   ./convert.sh IN OUT   IN: the recording, a ".dli" path or "archive.zip?folder/name.dli"
#                         OUT: the output name without ".blf" (OUT.blf is written)
#   ./convert.sh          converts a sample recording (several buses, a few parts, packed)
#                         and prints a summary of the BLF file read back
#   ./convert.sh --help   prints this usage
#
# Installs missing packages that building needs and builds the program when
# needed (in build/, as ./test.sh does; $QLV_BUILD_DIR names another build
# folder). The program takes its two names from the registry: here a
# registry file of its own in a temporary folder, named by $QLV_REGISTRY.
# Exit code: the program's (0 converted, 255 failed), 2 for wrong arguments.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${QLV_BUILD_DIR:-$here/build}

# The comment above, without its "# ".
usage() { awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"; }
for arg in "$@"; do
  if [[ $arg == -h || $arg == --help ]]; then
    usage
    exit 0
  fi
done
if (($# != 0 && $# != 2)); then
  usage >&2
  exit 2
fi

"$here/tools/install-deps.sh" --build

log=$(mktemp)
if [[ ! -x "$build/bin/VarnelConverter" ]]; then
  # Measured on a busy machine: 1 minute on 8 processors, 2 1/4 on 2.
  echo "Building VarnelConverter in $build: a first build takes a few minutes (about 1 on 8 processors, 2-3 on 2) ..."
fi
if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S "$here" -B "$build" -G Ninja -DQLV_WERROR=ON -DQLV_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Release \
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
