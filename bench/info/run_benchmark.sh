#!/usr/bin/env bash
# Long interface lists: a small recording (1,000 CAN messages) whose info
# file lists N, 2N and 4N interfaces (default N = 40,000; in falling order,
# the costly order for a sorted insert), and one at the info file's 16 MiB
# cap with the shortest lines ("0x<id>", about 1.9 million), converted by
# VarnelConverter as a whole process, three times in turn. Reading the list
# costs time in proportion to its length: the figure to watch is the time
# per 100,000 interfaces, which stays about the same from N to 4N and at the
# cap (a walk over the list per interface made it grow with N: 40,000
# interfaces took 6.7 s, 80,000 21.6 s).
#   bench/info/run_benchmark.sh [build-dir] [N]
# Work files go to $TMPDIR (default /tmp)/qlv_info_bench and are removed.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
n=${2:-40000}
work=${TMPDIR:-/tmp}/qlv_info_bench
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

"$build/bin/qlv_recgen" --bulk 1000 "$work/base" >/dev/null

# make NAME COUNT FIRST FORMAT: the base recording with an info file of
# COUNT interface lines for the ids FIRST, FIRST + 1, ..., written in falling
# order with the awk FORMAT from the id and its number.
make() {
  mkdir -p "$work/$1"
  cp "$work/base/rec_0000.dlf" "$work/base/rec.dlm" "$work/$1/"
  {
    printf '<Format-version>\n1.07\n<ConnectionInfo>\nType=Generation_2\n<Interfaces>\n'
    awk -v n="$2" -v first="$3" -v f="$4" 'BEGIN { for (i = n - 1; i >= 0; --i) printf f, first + i, i }'
    printf '<BusIds>\n<Files>\nrec_0000.dlf\n<LinkedFiles>\n'
  } >"$work/$1/rec.dli"
}
make n1 "$n" 128 '0x%X=CAN_%d\n'
make n2 $((2 * n)) 128 '0x%X=CAN_%d\n'
make n4 $((4 * n)) 128 '0x%X=CAN_%d\n'
# The most lines the cap allows: "0x100000\n" and on, 9 bytes each, the
# file within 16 MiB.
make cap $(((16 * 1024 * 1024 - 200) / 9)) $((0x100000)) '0x%X\n'

measure() { /usr/bin/time -f "%e %U %S %M" "$@" 2>&1 >/dev/null | tail -1; }
convert() {  # convert INPUT: wall user sys peak-KiB of the conversion
  printf 'Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Kestrova\\7.0\\VarnelConverter]\n"qlvInFile"="%s"\n"qlvOutFile"="%s"\n' \
    "$1" "$work/converted" >"$work/registry.reg"
  QLV_REGISTRY="$work/registry.reg" APPDATA="$work/appdata" measure "$build/bin/VarnelConverter"
  [[ -s "$work/converted.blf" ]] || { echo "conversion of $1 failed" >&2; exit 1; }
  rm -f "$work/converted.blf"
}
report() {  # report NAME LINES "wall user sys peak"
  read -r wall user sys peak <<<"$3"
  awk -v n="$1" -v l="$2" -v w="$wall" -v u="$user" -v s="$sys" -v p="$peak" \
    'BEGIN { printf "  %-10s %9d interfaces %7.2f s wall %7.2f s user %7.1f MB peak %6.3f s per 100,000\n",
             n, l, w, u, p / 1024, w * 100000 / l }'
}

echo "cores: $(nproc)   load: $(cut -d' ' -f1-3 /proc/loadavg)   N: $n"
for run in 1 2 3; do
  echo "run $run"
  for name in n1 n2 n4 cap; do
    lines=$(grep -c '^0x' "$work/$name/rec.dli")
    report "$name" "$lines" "$(convert "$work/$name/rec.dli")"
  done
done
