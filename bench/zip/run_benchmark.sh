#!/usr/bin/env bash
# Packed against plain: a recording of PARTS small parts (default 20,000,
# five CAN messages each) converted by VarnelConverter as a whole process,
# once from its folder and once from a stored (uncompressed) zip archive
# that holds the same files in a folder "rec/". Both conversions run in the
# same invocation, three times in turn; the figure to watch is packed/plain
# (unpacking and reading back every part costs a little per part, never a
# walk over all the others).
#   bench/zip/run_benchmark.sh [build-dir] [parts]
# Work files go to $TMPDIR (default /tmp)/qlv_zip_bench and are removed.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
parts=${2:-20000}
work=${TMPDIR:-/tmp}/qlv_zip_bench
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

"$build/bin/qlv_recgen" --bulk $((parts * 5)) "$work/rec" --per-part 5 >/dev/null
# Stored members, the way many archivers write small files.
/usr/bin/python3 - "$work/rec" "$work/rec.zip" <<'PY'
import os, sys, zipfile
folder, archive = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(archive, "w", zipfile.ZIP_STORED) as z:
    for name in sorted(os.listdir(folder)):
        z.write(os.path.join(folder, name), "rec/" + name)
PY

measure() { /usr/bin/time -f "%e %U %S %M" "$@" 2>&1 >/dev/null | tail -1; }
convert() {  # convert INPUT: wall user sys peak-KiB of the conversion
  printf 'Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Kestrova\\7.0\\VarnelConverter]\n"qlvInFile"="%s"\n"qlvOutFile"="%s"\n' \
    "$1" "$work/converted" >"$work/registry.reg"
  QLV_REGISTRY="$work/registry.reg" APPDATA="$work/appdata" TMPDIR="$work" measure "$build/bin/VarnelConverter"
  [[ -s "$work/converted.blf" ]] || { echo "conversion of $1 failed" >&2; exit 1; }
  rm -f "$work/converted.blf"
}
report() {  # report NAME "wall user sys peak"
  read -r wall user sys peak <<<"$2"
  awk -v n="$1" -v w="$wall" -v u="$user" -v s="$sys" -v p="$peak" \
    'BEGIN { printf "  %-24s %7.2f s wall %7.2f s user %6.2f s sys %7.1f MB peak\n", n, w, u, s, p / 1024 }'
}

echo "cores: $(nproc)   load: $(cut -d' ' -f1-3 /proc/loadavg)   parts: $parts"
for run in 1 2 3; do
  echo "run $run"
  plain=$(convert "$work/rec/rec.dli")
  packed=$(convert "$work/rec.zip?rec/rec.dli")
  report "plain" "$plain"
  report "packed (stored)" "$packed"
  read -r pw _ <<<"$plain"
  read -r zw _ <<<"$packed"
  awk -v p="$pw" -v z="$zw" 'BEGIN { printf "  packed / plain: %.2f (bound: 3 x plain + 1 s = %.2f s)\n", z / p, 3 * p + 1 }'
done
